// Graphs on the machine's Direct3D 9 (under Wine), read back through the back end's own screen
// read lock: whole-position draws under point sampling equal the image pixel for pixel, doubled
// stretches repeat each pixel, a quarter turn moves every pixel exactly, a draw cut by the area's edge shows its remaining part, a graph cut
// into several textures lands seamless, and single-pixel reads agree with the lock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_save.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/system/system_core.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "tests/support/graphics_caps_forcing.h"
#include "tests/support/library_session.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/seeded_image.h"

namespace {

using namespace DiVod;

using Image = TestSupport::SeededImage;

class D3D9GraphPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphicsConfig_SetUseDirect3D11(0);
    ASSERT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(1), 0);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d9_graph_pixels"), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D9);
    DrawScreen_SetTarget(kDrawTargetBackScreen);
    DrawScreen_ClearAll();
    DrawState_SetBlendMode(0, 255);
  }
  void TearDown() override {
    Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
  }
};

TEST_F(D3D9GraphPixels, WholePositionDrawsEqualTheImage) {
  Image image(100, 60, 17);
  const int graph = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(Draw2D_Graph(5, 7, graph, 0), 0);
  ASSERT_EQ(Draw2D_GraphStretched(200, 10, 400, 130, graph, 0), 0);
  ASSERT_EQ(Draw2D_Graph(-30, 300, graph, 0), 0);
  // A quarter turn about (250, 250): graph pixel (px, py) lands on (279 - py, 200 + px).
  ASSERT_EQ(Draw2D_GraphRotated(250.0f, 250.0f, 1.0, std::acos(-1.0) / 2.0, graph, 0, 0, 0), 0);
  const int width = 420, height = 380;
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(width, height);
  ASSERT_EQ(screen.size(), static_cast<size_t>(width) * height);
  const auto at = [&](int x, int y) { return screen[static_cast<size_t>(y) * width + x]; };
  int plain = 0, stretched = 0, cut = 0, turned = 0, outside = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = at(x, y);
      if (x >= 5 && x < 105 && y >= 7 && y < 67) {
        plain += pixel != image.At(x - 5, y - 7);
      } else if (x >= 200 && x < 400 && y >= 10 && y < 130) {
        stretched += pixel != image.At((x - 200) / 2, (y - 10) / 2);
      } else if (x < 70 && y >= 300 && y < 360) {
        cut += pixel != image.At(x + 30, y - 300);
      } else if (x >= 220 && x < 280 && y >= 200 && y < 300) {
        turned += pixel != image.At(y - 200, 279 - x);
      } else {
        outside += pixel != 0;
      }
    }
  }
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(stretched, 0) << "each pixel twice in both directions";
  EXPECT_EQ(cut, 0) << "the part right of the edge";
  EXPECT_EQ(turned, 0) << "a quarter turn is exact";
  EXPECT_EQ(outside, 0);
  uint32_t colour = 0;
  ASSERT_EQ(DrawScreen_GetPixel(5 + 37, 7 + 21, &colour), 0);
  EXPECT_EQ(colour & 0xFFFFFF, image.At(37, 21));
}

TEST_F(D3D9GraphPixels, AGraphCutIntoSeveralTexturesLandsSeamless) {
  TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
  caps.maxTextureSize = 64;
  TestSupport::SetGraphicsCapsOverride(&caps);
  Image image(150, 90, 23);
  const int graph = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
  TestSupport::SetGraphicsCapsOverride(nullptr);
  ASSERT_GE(graph, 0);
  ASSERT_GT(GraphHandle_GetRecord(graph, 0)->drawPieceCount, 1);
  ASSERT_EQ(Draw2D_Graph(10, 20, graph, 0), 0);
  const int width = 170, height = 120;
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(width, height);
  ASSERT_EQ(screen.size(), static_cast<size_t>(width) * height);
  int wrong = 0;
  for (int y = 20; y < 110; ++y)
    for (int x = 10; x < 160; ++x) wrong += screen[static_cast<size_t>(y) * width + x] != image.At(x - 10, y - 20);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
