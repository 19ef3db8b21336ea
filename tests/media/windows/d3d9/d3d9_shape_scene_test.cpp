// The shape scene in every blend mode, drawn through the front end and presented on the machine's
// Direct3D 11 and on its Direct3D 9 with programmable shaders on and off, each read back through
// the renderer's read lock. Direct3D 9 with shaders on and off agree within 1 per channel; against
// Direct3D 11, boxes and frames cover the same pixels, lines, triangles, circles and ellipses lie
// within one pixel, colours within 2. Each renderer's opaque triangle covers the pixels computed
// here by its own pixel centres (Direct3D 9 at whole coordinates, Direct3D 11 half a pixel on), the
// calibrated span start puts the left end of every filled circle and ellipse row where Direct3D 11
// puts it, and the boxes of modes 0-3 hold the blend computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/library_session.h"
#include "tests/support/screen_lock_pixels.h"

namespace {

using namespace DiVod;
using TestSupport::LogCapture;
using TestSupport::Utf8;

// Each blend mode 0-31 in a cell of its own over two background colours: a filled box, a frame,
// a line, a filled triangle, a filled circle and a filled ellipse at parameter 160.
constexpr int kCell = 48, kColumns = 8, kModes = 32;
constexpr int kSceneWidth = kCell * kColumns, kSceneHeight = kCell * kModes / kColumns;
constexpr int kBackLeft[3] = {40, 80, 120}, kBackRight[3] = {220, 200, 30}, kShape[3] = {200, 100, 50};
constexpr int kParam = 160;

// Where each shape lies in a cell, and how close the renderers must come there: reach 0 is the
// same pixels, reach 1 a pixel of the same colour within one pixel. A filled triangle's slanted
// edge differs by the half pixel between the two renderers' pixel centres (the corners go to both
// unchanged); the right end of a span lies on its last pixel's edge, which Direct3D 9 lights or not
// by the rounding of the position.
struct Region {
  const char* name;
  int left, top, right, bottom, reach;
};
constexpr Region kRegions[] = {
    {"box", 1, 1, 47, 12, 0},      {"frame", 1, 12, 22, 24, 0},  {"line", 22, 12, 47, 24, 1},
    {"triangle", 1, 24, 22, 47, 1}, {"circle", 22, 24, 47, 38, 1}, {"ellipse", 21, 38, 47, 47, 1},
};

void DrawShapeScene() {
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(DrawScreen_ClearAll(), 0);
  const uint32_t left = Color_PackScreen(kBackLeft[0], kBackLeft[1], kBackLeft[2]);
  const uint32_t right = Color_PackScreen(kBackRight[0], kBackRight[1], kBackRight[2]);
  const uint32_t shape = Color_PackScreen(kShape[0], kShape[1], kShape[2]);
  for (int mode = 0; mode < kModes; ++mode) {
    const int x = mode % kColumns * kCell, y = mode / kColumns * kCell;
    DrawState_SetBlendMode(0, 255);
    ASSERT_EQ(Draw2D_Box(x, y, x + kCell / 2, y + kCell, left, 1), 0);
    ASSERT_EQ(Draw2D_Box(x + kCell / 2, y, x + kCell, y + kCell, right, 1), 0);
    DrawState_SetBlendMode(mode, kParam);
    ASSERT_EQ(Draw2D_Box(x + 3, y + 3, x + 45, y + 11, shape, 1), 0);
    ASSERT_EQ(Draw2D_Box(x + 3, y + 13, x + 20, y + 23, shape, 0), 0);
    ASSERT_EQ(Draw2D_Line(x + 23, y + 14, x + 45, y + 22, shape, 1), 0);
    ASSERT_EQ(Draw2D_Triangle(x + 3, y + 25, x + 21, y + 25, x + 3, y + 45, shape, 1), 0);
    ASSERT_EQ(Draw2D_Circle(x + 34, y + 31, 6, shape, 1, 1), 0);
    ASSERT_EQ(Draw2D_Oval(x + 33, y + 42, 11, 4, shape, 1, 1), 0);
  }
  DrawState_SetBlendMode(0, 255);
  ASSERT_EQ(DrawBatch_Flush(), 0);
}

// The scene presented, then read back.
std::vector<uint32_t> PresentAndRead() {
  EXPECT_EQ(DrawScreen_Flip(), 0);
  return TestSupport::ReadLockedScreen(kSceneWidth, kSceneHeight);
}

std::vector<uint32_t> Direct3D11Scene() {
  TestSupport::SetDirect3D11Available(1);
  GraphicsConfig_SetUseDirect3D11(1);
  EXPECT_EQ(GraphicsConfig_SetScreenMode(640, 480, 32, 60), 0);
  EXPECT_EQ(TestSupport::StartLibraryWithTitle("d3d9_shape_scene_d3d11"), 0);
  std::vector<uint32_t> pixels;
  if (g_GraphicsApiType == GraphicsApi_D3D11) {
    DrawShapeScene();
    pixels = PresentAndRead();
  }
  Library_End();
  return pixels;
}

int Channel(uint32_t pixel, int index) { return static_cast<int>(pixel >> (16 - 8 * index) & 0xFF); }
int ChannelDistance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(Channel(a, c) - Channel(b, c)));
  return most;
}
uint32_t SceneAt(const std::vector<uint32_t>& image, int x, int y) {
  return image[static_cast<size_t>(y) * kSceneWidth + x];
}

// Pixels of a's region with no pixel of b within reach whose channels are within 2.
int Unmatched(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int left, int top, int right, int bottom,
              int reach) {
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      bool found = false;
      for (int dy = -reach; dy <= reach && !found; ++dy)
        for (int dx = -reach; dx <= reach && !found; ++dx)
          found = ChannelDistance(SceneAt(a, x, y), SceneAt(b, x + dx, y + dy)) <= 2;
      count += found ? 0 : 1;
    }
  }
  return count;
}

// Every region of every mode's cell, both ways; the names of those that differ.
std::string Differences(const std::vector<uint32_t>& d3d9, const std::vector<uint32_t>& d3d11) {
  std::string out;
  for (int mode = 0; mode < kModes; ++mode) {
    const int x = mode % kColumns * kCell, y = mode / kColumns * kCell;
    for (const Region& r : kRegions) {
      const int reach = r.reach;
      const int missing = Unmatched(d3d9, d3d11, x + r.left, y + r.top, x + r.right, y + r.bottom, reach) +
                          Unmatched(d3d11, d3d9, x + r.left, y + r.top, x + r.right, y + r.bottom, reach);
      if (missing != 0) out += " mode " + std::to_string(mode) + " " + r.name + " (" + std::to_string(missing) + ")";
    }
  }
  return out;
}

// Whether the mode 0 triangle, corners (3, 25), (21, 25), (3, 45) of the cell, covers a pixel whose
// centre is (x + centre, y + centre): inside or on its top and left edges, not on its slanted right edge.
bool InTriangle(int x, int y, double centre) {
  const double px = x + centre, py = y + centre;
  return px >= 3 && py >= 25 && 10 * px + 9 * py < 435;
}

// Pixels of the mode 0 cell's triangle region that differ from the computed cover.
int OffTriangle(const std::vector<uint32_t>& picture, double centre) {
  const uint32_t shape = static_cast<uint32_t>(kShape[0] << 16 | kShape[1] << 8 | kShape[2]);
  int off = 0;
  for (int y = 24; y < 47; ++y)
    for (int x = 1; x < 22; ++x) off += (SceneAt(picture, x, y) == shape) != InTriangle(x, y, centre);
  return off;
}

// Rows of the mode 0 cell's filled circle and ellipse whose leftmost shape pixel differs.
std::string LeftEndsApart(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  const uint32_t shape = static_cast<uint32_t>(kShape[0] << 16 | kShape[1] << 8 | kShape[2]);
  const auto leftEnd = [&](const std::vector<uint32_t>& picture, int y) {
    for (int x = 21; x < 47; ++x)
      if (SceneAt(picture, x, y) == shape) return x;
    return -1;
  };
  std::string rows;
  for (int y = 24; y < 47; ++y)
    if (leftEnd(a, y) != leftEnd(b, y)) rows += " " + std::to_string(y);
  return rows;
}

// A box of blend modes 0-3 over the background, computed here: none, alpha, add, subtract.
int Expected(int mode, int shape, int back) {
  switch (mode) {
    case 0: return shape;
    case 1: return (shape * kParam + back * (255 - kParam)) / 255;
    case 2: return std::min(255, back + shape * kParam / 255);
    default: return std::max(0, back - shape * kParam / 255);
  }
}

TEST(D3D9ShapeScene, EveryBlendModeWithShadersOnAndOffEqualsDirect3D11) {
  const std::vector<uint32_t> d3d11 = Direct3D11Scene();
  ASSERT_EQ(d3d11.size(), static_cast<size_t>(kSceneWidth * kSceneHeight)) << "Direct3D 11 drew the scene";

  LogCapture log;
  ASSERT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(1), 0);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d9_shape_scene"), 0);
  ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D9);
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
  DrawShapeScene();
  EXPECT_NE(g_D3D9StateCache.pixelShader, nullptr);
  const std::vector<uint32_t> withShaders = PresentAndRead();

  // Without pixel shader 2.0 the same device draws on the fixed-function stages.
  g_D3D9Renderer.pixelShader20 = 0;
  Graphics_D3D9_CreateBaseShaders();
  EXPECT_EQ(g_GraphicsSystem.shaderSupport, 0);
  EXPECT_TRUE(log.Contains(Utf8(u8"プログラマブルシェーダーを使用しません")));
  Graphics_D3D9_StateCache_ReapplyAll();
  DrawShapeScene();
  EXPECT_EQ(g_D3D9StateCache.pixelShader, nullptr);
  const std::vector<uint32_t> fixed = PresentAndRead();
  Library_End();
  GraphicsConfig_SetUseDirect3D11(1);
  ASSERT_EQ(withShaders.size(), d3d11.size());
  ASSERT_EQ(fixed.size(), d3d11.size());
  if (const char* dump = std::getenv("DV_SHAPE_SCENE_DUMP")) {
    // Direct3D 11, then Direct3D 9 with shaders on and off, as 32-bit pixels.
    if (FILE* file = std::fopen(dump, "wb")) {
      for (const std::vector<uint32_t>* picture : {&d3d11, &withShaders, &fixed})
        std::fwrite(picture->data(), 4, picture->size(), file);
      std::fclose(file);
    }
  }

  int apart = 0;
  std::string first;
  for (int y = 0; y < kSceneHeight; ++y) {
    for (int x = 0; x < kSceneWidth; ++x) {
      if (ChannelDistance(SceneAt(withShaders, x, y), SceneAt(fixed, x, y)) > 1 && apart++ == 0)
        first = std::to_string(x) + "," + std::to_string(y);
    }
  }
  EXPECT_EQ(apart, 0) << "shaders on and off, first at " << first;
  EXPECT_EQ(Differences(withShaders, d3d11), "") << "shaders on against Direct3D 11";
  EXPECT_EQ(Differences(fixed, d3d11), "") << "shaders off against Direct3D 11";

  EXPECT_EQ(OffTriangle(d3d11, 0.5), 0);
  EXPECT_EQ(OffTriangle(withShaders, 0.0), 0);
  EXPECT_EQ(OffTriangle(fixed, 0.0), 0);
  EXPECT_EQ(LeftEndsApart(withShaders, d3d11), "") << "rows whose span starts elsewhere";
  EXPECT_EQ(LeftEndsApart(fixed, d3d11), "") << "rows whose span starts elsewhere";

  // Inside the boxes of modes 0-3, over both backgrounds, against the blend computed here.
  int wrong = 0;
  for (int mode = 0; mode < 4; ++mode) {
    for (const std::vector<uint32_t>* picture : {&withShaders, &fixed, &d3d11}) {
      const int x = mode % kColumns * kCell, y = mode / kColumns * kCell + 7;
      for (const auto& [px, back] : {std::pair{x + 10, kBackLeft}, std::pair{x + 36, kBackRight}}) {
        for (int c = 0; c < 3; ++c)
          wrong += std::abs(Channel(SceneAt(*picture, px, y), c) - Expected(mode, kShape[c], back[c])) > 2;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
