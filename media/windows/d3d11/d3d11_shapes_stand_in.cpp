/*
 * Draws filled and outlined boxes by queuing untextured triangles in the pending Direct3D 11
 * vertex batch. Each entry point checks for a device, has BeginShape drop the texture, prepare the
 * draw and work out the vertex colour, and then hands its rectangles to WriteRectangles. The draw
 * settings, the draw area and the batch's diffuse colour are read from the shared graphics state
 * at call time, so a queued box keeps the values in force when it was drawn. The state must be
 * prepared before vertices are reserved.
 */
#include "media/windows/d3d11/d3d11_shapes_stand_in.h"

#include <algorithm>
#include <cstring>

#include "media/graphics/graphics_system.h"
#include "media/image/color_value.h"
#include "media/model/model_stand_in.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

namespace {

constexpr uint32_t kShapeFlags = 0x20;

// The field order and the 20-byte size are what WriteRectangles copies into the batch byte for
// byte, so neither may change alone.
struct ShapeVertex {
  float x, y, z, rhw;
  uint32_t colour;
};
static_assert(sizeof(ShapeVertex) == 20, "the batch layout of kind 0");

// Untextured, prepared for shapes; the colour scaled by the brightness, with the draw alpha.
uint32_t BeginShape(uint32_t colour) {
  if (g_D3D11DrawParams.texture != nullptr) Graphics_D3D11_DrawParams_SetTexture(nullptr, nullptr);
  if (Graphics_D3D11_DrawNeedsPreparation(kShapeFlags)) Graphics_D3D11_PrepareDraw(kShapeFlags);
  int red = 0, green = 0, blue = 0;
  Color_UnpackScreen(colour, &red, &green, &blue);
  const uint32_t d = g_D3D11VertexBatch.diffuseColour;
  const bool bgra = g_GraphicsSystem.vertexColourBgra != 0;
  const uint32_t redBrightness = bgra ? d >> 16 & 255 : d & 255, greenBrightness = d >> 8 & 255,
                 blueBrightness = bgra ? d & 255 : d >> 16 & 255;
  // Each product is at most 255 * 255 = 65025, so nothing overflows, and a brightness of 255
  // returns the channel unchanged.
  const uint32_t r = redBrightness * red / 255, g = greenBrightness * green / 255, b = blueBrightness * blue / 255;
  return (d & 0xFF000000u) | (bgra ? r << 16 | g << 8 | b : b << 16 | g << 8 | r);
}

// Rectangles as the triangles (upper-left, upper-right, lower-left), (lower-right, lower-left, upper-right).
void WriteRectangles(const float (*rectangles)[4], int count, uint32_t colour) {
  // Runs before the reservation, and so also when the reservation then yields nothing.
  MV1_FlushDeferredDraw();
  uint8_t* write = Graphics_D3D11_VertexBatch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, count * 6);
  if (write == nullptr) return;
  const float z = g_GraphicsSystem.drawSettings.drawDepth2D;
  for (int index = 0; index < count; ++index) {
    const float left = rectangles[index][0], top = rectangles[index][1];
    const float right = rectangles[index][2], bottom = rectangles[index][3];
    // Both triangles turn clockwise on screen as long as left < right and top < bottom, so callers
    // must pass ordered edges.
    const ShapeVertex vertices[6] = {{left, top, z, 1.0f, colour},     {right, top, z, 1.0f, colour},
                                     {left, bottom, z, 1.0f, colour},  {right, bottom, z, 1.0f, colour},
                                     {left, bottom, z, 1.0f, colour},  {right, top, z, 1.0f, colour}};
    std::memcpy(write, vertices, sizeof(vertices));
    write += sizeof(vertices);
  }
  Graphics_D3D11_VertexBatch_Commit(count * 6);
}

}  // namespace

int Graphics_Hardware_D3D11_FillBox_PF(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (g_GraphicsApi.device == nullptr) return -1;
  const IntRect& area = g_GraphicsSystem.drawTarget.area;
  // Ordering comes first, then clamping; std::clamp needs the area's left and top not to exceed
  // its right and bottom. A box wholly outside collapses to zero width or height and is dropped
  // below.
  const int left = std::clamp(std::min(x1, x2), area.left, area.right);
  const int right = std::clamp(std::max(x1, x2), area.left, area.right);
  const int top = std::clamp(std::min(y1, y2), area.top, area.bottom);
  const int bottom = std::clamp(std::max(y1, y2), area.top, area.bottom);
  if (left == right || top == bottom) return 0;
  const uint32_t shapeColour = BeginShape(colour);
  const float box[1][4] = {{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                            static_cast<float>(bottom)}};
  WriteRectangles(box, 1, shapeColour);
  return 0;
}

int Graphics_Hardware_D3D11_FrameBox_PF(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (g_GraphicsApi.device == nullptr) return -1;
  const uint32_t shapeColour = BeginShape(colour);
  // Ordered but not clamped, so an edge outside the draw area stays outside instead of appearing
  // on its border.
  const float left = static_cast<float>(std::min(x1, x2)), right = static_cast<float>(std::max(x1, x2));
  const float top = static_cast<float>(std::min(y1, y2)), bottom = static_cast<float>(std::max(y1, y2));
  // Each outline pixel once: the top row, the right and left columns below it, the bottom row between them.
  const float edges[4][4] = {{left, top, right, top + 1},
                             {right - 1, top + 1, right, bottom},
                             {left, top + 1, left + 1, bottom},
                             {left + 1, bottom - 1, right - 1, bottom}};
  WriteRectangles(edges, 4, shapeColour);
  return 0;
}

}  // namespace DiVod
