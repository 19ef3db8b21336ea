#pragma once

// Software drawing without the graphics start: the screens made at a chosen size and memory
// graphs made straight from the handle manager, filled with a pattern that shows every
// misplaced, mirrored or transposed pixel.

#include <cstdint>
#include <cstring>

#include "media/base/handle.h"
#include "media/base/memory.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_draw.h"
#include "media/soft/mem_image.h"
#include "media/soft/mem_image_draw_state.h"

namespace DrawTest {

// Pattern pixels: distinct per position, with every seventh pixel the transparent colour 0.
inline uint32_t PatternPixel(int x, int y, uint32_t seed) {
  if ((x * 3 + y * 5) % 7 == 0) return 0;
  uint32_t v = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ seed;
  v ^= v >> 13;
  return (v * 0xC2B2AE3Du & 0x00FFFFFF) | 0x00010101;
}

inline uint32_t Pixel(const DiVod::MEMIMG& image, int x, int y) {
  uint32_t value = 0;
  std::memcpy(&value, image.pixels + y * image.base->pitch + x * image.base->bytesPerPixel,
              image.base->bytesPerPixel);
  return value;
}

inline void SetPixel(DiVod::MEMIMG& image, int x, int y, uint32_t value) {
  std::memcpy(image.pixels + y * image.base->pitch + x * image.base->bytesPerPixel, &value,
              image.base->bytesPerPixel);
}

inline void FillPattern(DiVod::MEMIMG& image, uint32_t seed) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) SetPixel(image, x, y, PatternPixel(x, y, seed));
}

// The software screens at width x height (colorBits 16 or 32), the main one the target with the
// whole screen as draw area, and the draw settings at their defaults.
inline int SetUpSoftScreens(int width, int height, int colorBits = 32) {
  using namespace DiVod;
  MemImg_InitTables();
  g_GraphicsSystem.screenWidth = width;
  g_GraphicsSystem.screenHeight = height;
  g_GraphicsSystem.colorBits = colorBits;
  if (SoftScreen_Create() != 0) return -1;
  DrawState_SetDrawArea(0, 0, width, height);
  DrawState_SetBlendMode(0, 255);
  DrawState_SetBrightness(255, 255, 255);
  DrawState_SetBlendGraph(-1, 0, 0, 0);
  return 0;
}

// A memory graph of width x height made by the image set-up from the current creation settings,
// filled with the pattern of `seed`; -1 when it cannot be made.
inline int MakeMemoryGraph(int width, int height, uint32_t seed, bool alphaPlane = false) {
  using namespace DiVod;
  GraphCreateParams params;
  GraphCreateParams_FromSettings(&params);
  const int graph = Handle_Create(HandleType_Graph, 0, -1);
  if (graph < 0) return -1;
  if (GraphHandle_SetupImage(&params, graph, width, height, 1, alphaPlane ? 1 : 0, 0, 0, 0, -1, 0) < 0) {
    GraphHandle_Delete(graph);
    return -1;
  }
  FillPattern(GraphHandle_GetRecord(graph, 0)->memImage, seed);
  return graph;
}

inline const DiVod::MEMIMG& GraphImage(int graph) { return DiVod::GraphHandle_GetRecord(graph, 0)->memImage; }

}  // namespace DrawTest
