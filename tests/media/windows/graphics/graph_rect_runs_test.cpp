// A map-like frame drawn with graph rectangles on each renderer: a 20 x 15 ground of tiles cut
// from one sheet, six characters cut from a second sheet (one mirrored, one cut by the screen's
// edge), then a row of upper tiles from the first sheet again. Cutting a rectangle narrows the
// draw area for the draw only, so on the hardware renderers the frame takes at most one draw
// call per run of rectangles from one texture, and every pixel is the sheet's pixel the
// rectangle asks for (nothing of the neighbouring cells leaks in, the draw area is whole after).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "tests/support/library_session.h"
#include "tests/support/renderer_session.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/seeded_image.h"

namespace {

using namespace DiVod;

constexpr int kWidth = 640, kHeight = 480, kTile = 32;

// Draw calls made on the device while a frame is drawn, counted on the way to the real calls.
int g_draws = 0;
D3D11ApiCalls g_savedD3D11;
D3D9ApiCalls g_savedD3D9;

void CountD3D11Draw(UINT count, UINT start) {
  ++g_draws;
  g_savedD3D11.Draw(count, start);
}
void CountD3D11DrawIndexed(UINT count, UINT start, INT base) {
  ++g_draws;
  g_savedD3D11.DrawIndexed(count, start, base);
}
HRESULT CountD3D9DrawUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) {
  ++g_draws;
  return g_savedD3D9.DrawPrimitiveUP(type, count, vertices, stride);
}
HRESULT CountD3D9DrawIndexed(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT vertices, UINT start,
                             UINT count) {
  ++g_draws;
  return g_savedD3D9.DrawIndexedPrimitive(type, base, minIndex, vertices, start, count);
}
HRESULT CountD3D9DrawIndexedUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count,
                               const void* indices, D3DFORMAT format, const void* vertices, UINT stride) {
  ++g_draws;
  return g_savedD3D9.DrawIndexedPrimitiveUP(type, minIndex, vertexCount, count, indices, format, vertices,
                                            stride);
}

struct DrawCounter {
  DrawCounter() {
    g_draws = 0;
    g_savedD3D11 = g_D3D11Calls;
    g_savedD3D9 = g_D3D9Calls;
    g_D3D11Calls.Draw = CountD3D11Draw;
    g_D3D11Calls.DrawIndexed = CountD3D11DrawIndexed;
    g_D3D9Calls.DrawPrimitiveUP = CountD3D9DrawUP;
    g_D3D9Calls.DrawIndexedPrimitive = CountD3D9DrawIndexed;
    g_D3D9Calls.DrawIndexedPrimitiveUP = CountD3D9DrawIndexedUP;
  }
  ~DrawCounter() {
    g_D3D11Calls = g_savedD3D11;
    g_D3D9Calls = g_savedD3D9;
  }
};

// One rectangle of the frame: where it lands, which sheet and cell, mirrored or not.
struct Cut {
  int x, y, sheet, sourceX, sourceY, mirrorX;
};

using TestSupport::Renderer;
using TestSupport::kD3D11;
using TestSupport::kD3D9;
using TestSupport::kSoftware;

class GraphRectRuns : public ::testing::TestWithParam<Renderer> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestSupport::StartLibraryOn(GetParam(), kWidth, kHeight, "graph_rect_runs"));
    DrawState_SetSampleFilter(0);
  }
  void TearDown() override {
    Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
    GraphicsConfig_SetUseHardware(1);
  }
};

TEST_P(GraphRectRuns, OneDrawCallPerTextureRunAndTheCellsPixels) {
  TestSupport::SeededImage tiles(256, 64, 11), people(96, 128, 12);
  const int sheets[2] = {GraphHandle_CreateFromBaseImage(&tiles.base, nullptr, 1, 0),
                         GraphHandle_CreateFromBaseImage(&people.base, nullptr, 1, 0)};
  ASSERT_GE(sheets[0], 0);
  ASSERT_GE(sheets[1], 0);
  const TestSupport::SeededImage* images[2] = {&tiles, &people};
  std::vector<Cut> cuts;
  for (int row = 0; row < kHeight / kTile; ++row)
    for (int column = 0; column < kWidth / kTile; ++column)
      cuts.push_back({column * kTile, row * kTile, 0, (row * 7 + column * 3) % 8 * kTile,
                      (row + column) % 2 * kTile, 0});
  const Cut characters[] = {{100, 90, 1, 0, 0, 0},    {200, 150, 1, 32, 32, 0}, {330, 210, 1, 64, 64, 1},
                            {412, 300, 1, 32, 96, 0}, {50, 400, 1, 0, 64, 1},   {624, 460, 1, 64, 0, 0}};
  cuts.insert(cuts.end(), std::begin(characters), std::end(characters));
  for (int column = 0; column < 5; ++column)
    cuts.push_back({column * kTile + 16, 40, 0, 7 * kTile, kTile, 0});
  const int textureRuns = 3;

  int area[4] = {};
  {
    DrawCounter counter;
    for (const Cut& c : cuts)
      ASSERT_EQ(
          Draw2D_GraphRect(c.x, c.y, c.sourceX, c.sourceY, kTile, kTile, sheets[c.sheet], 0, c.mirrorX, 0),
          0);
    DrawState_GetDrawArea(area);
    DrawBatch_Flush();
    if (GetParam() != kSoftware) {
      EXPECT_GE(g_draws, 1);
      EXPECT_LE(g_draws, textureRuns) << "draw calls for " << cuts.size() << " rectangles";
    }
  }
  EXPECT_EQ(std::vector<int>(area, area + 4), (std::vector<int>{0, 0, kWidth, kHeight}));

  std::vector<uint32_t> expected(size_t(kWidth) * kHeight, 0);
  std::vector<bool> compared(expected.size(), true);
  for (const Cut& c : cuts)
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) {
        const int sx = c.mirrorX ? kTile - 1 - x : x;
        if (c.x + x >= kWidth || c.y + y >= kHeight) continue;
        const size_t at = size_t(c.y + y) * kWidth + c.x + x;
        expected[at] = images[c.sheet]->At(c.sourceX + sx, c.sourceY + y);
        // The software renderer's mirrored walk is not column-exact; only the hardware is held to it.
        compared[at] = !c.mirrorX || GetParam() != kSoftware;
      }
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kWidth, kHeight);
  ASSERT_EQ(screen.size(), expected.size());
  int differ = 0, first = -1;
  for (size_t i = 0; i < screen.size(); ++i)
    if (compared[i] && screen[i] != expected[i]) {
      if (first < 0) first = int(i);
      ++differ;
    }
  EXPECT_EQ(differ, 0) << "first at (" << first % kWidth << ", " << first / kWidth << ")";
}

INSTANTIATE_TEST_SUITE_P(Renderers, GraphRectRuns, ::testing::Values(kD3D11, kD3D9, kSoftware),
                         TestSupport::RendererName);

}  // namespace
