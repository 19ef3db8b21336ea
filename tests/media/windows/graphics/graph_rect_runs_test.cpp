// A map-like frame drawn with graph rectangles on each renderer (the frame of
// tests/support/map_like_frame.h). Cutting a rectangle narrows the draw area for the draw only, so
// on the hardware renderers the frame takes at most one draw call per run of rectangles from one
// texture, and every pixel is the sheet's pixel the rectangle asks for (nothing of the
// neighbouring cells leaks in, the draw area is whole after), column for column in the mirrored
// cuts too.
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
#include "tests/support/map_like_frame.h"
#include "tests/support/renderer_session.h"
#include "tests/support/screen_lock_pixels.h"

namespace {

using namespace DiVod;

constexpr int kRunsWidth = TestSupport::kMapFrameWidth, kRunsHeight = TestSupport::kMapFrameHeight,
              kTile = TestSupport::kMapFrameTile;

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

// The software renderer draws a mirrored graph through its scaled walk, which blends a sheet that
// keeps its alpha by that alpha on every pixel, 255 included: each channel of the target moves
// 255/256 of the way toward the sheet's, truncated.
uint32_t BlendedAtFullAlpha(uint32_t target, uint32_t sheet) {
  uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int(target >> shift & 0xFF), s = int(sheet >> shift & 0xFF);
    result |= uint32_t((d * 256 + (s - d) * 255) >> 8) << shift;
  }
  return result;
}

using TestSupport::Renderer;
using TestSupport::kD3D11;
using TestSupport::kD3D9;
using TestSupport::kSoftware;

class GraphRectRuns : public ::testing::TestWithParam<Renderer> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestSupport::StartLibraryOn(GetParam(), kRunsWidth, kRunsHeight, "graph_rect_runs"));
    DrawState_SetSampleFilter(0);
  }
  void TearDown() override {
    Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
    GraphicsConfig_SetUseHardware(1);
  }
};

TEST_P(GraphRectRuns, OneDrawCallPerTextureRunAndTheCellsPixels) {
  TestSupport::MapFrameSheets sheetImages;
  const int sheets[2] = {GraphHandle_CreateFromBaseImage(&sheetImages.images[0].base, nullptr, 1, 0),
                         GraphHandle_CreateFromBaseImage(&sheetImages.images[1].base, nullptr, 1, 0)};
  ASSERT_GE(sheets[0], 0);
  ASSERT_GE(sheets[1], 0);
  const std::vector<TestSupport::MapFrameCut> cuts = TestSupport::MapLikeFrameCuts();
  const int textureRuns = TestSupport::kMapFrameSheetRuns;

  int area[4] = {};
  {
    DrawCounter counter;
    for (const TestSupport::MapFrameCut& c : cuts)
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
  EXPECT_EQ(std::vector<int>(area, area + 4), (std::vector<int>{0, 0, kRunsWidth, kRunsHeight}));

  std::vector<uint32_t> expected(size_t(kRunsWidth) * kRunsHeight, 0);
  for (const TestSupport::MapFrameCut& c : cuts)
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) {
        const int sx = c.mirrorX ? kTile - 1 - x : x;
        if (c.x + x >= kRunsWidth || c.y + y >= kRunsHeight) continue;
        const size_t at = size_t(c.y + y) * kRunsWidth + c.x + x;
        const uint32_t cell = sheetImages.images[c.sheet].At(c.sourceX + sx, c.sourceY + y);
        expected[at] = c.mirrorX && GetParam() == kSoftware ? BlendedAtFullAlpha(expected[at], cell) : cell;
      }
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kRunsWidth, kRunsHeight);
  ASSERT_EQ(screen.size(), expected.size());
  int differ = 0, first = -1;
  for (size_t i = 0; i < screen.size(); ++i)
    if (screen[i] != expected[i]) {
      if (first < 0) first = int(i);
      ++differ;
    }
  EXPECT_EQ(differ, 0) << "first at (" << first % kRunsWidth << ", " << first / kRunsWidth << ")";
}

INSTANTIATE_TEST_SUITE_P(Renderers, GraphRectRuns, ::testing::Values(kD3D11, kD3D9, kSoftware),
                         TestSupport::RendererName);

}  // namespace
