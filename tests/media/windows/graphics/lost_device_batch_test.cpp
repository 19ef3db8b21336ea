// A device lost while vertices wait in the batch: the rebuild drops them, with whatever its own
// reset left queued, so the first draws on the new device show only what was drawn after it.
// (Today's rebuild flushes or clears before its first draw, so this guards the rule rather than
// shows a picture that differed.)
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_flip.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"
#include "tests/support/library_session.h"
#include "tests/support/renderer_session.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/seeded_image.h"

namespace {

using namespace DiVod;

constexpr int kLostWidth = 320, kLostHeight = 240;

class LostDeviceBatch : public ::testing::TestWithParam<TestSupport::Renderer> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestSupport::StartLibraryOn(GetParam(), kLostWidth, kLostHeight, "lost_device_batch"));
  }
  void TearDown() override {
    if (System_State().started == 1) Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
  }
};

TEST_P(LostDeviceBatch, VerticesPendingAtTheLossAreNotDrawnOnTheNewDevice) {
  TestSupport::SeededImage image(16, 16, 3);
  for (uint32_t& pixel : image.pixels) pixel = 0xFFFFFFFFu;
  const int graph = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
  ASSERT_GE(graph, 0);
  // A white box drawn, then a graph drawn and left in the batch, white in its vertex colour.
  ASSERT_EQ(Draw2D_FillBox(250, 30, 260, 40, Color_PackScreen(255, 255, 255)), 0);
  DrawBatch_Flush();
  ASSERT_EQ(Draw2D_Graph(200, 150, graph, 0), 0);
  ASSERT_EQ(GraphicsSystem_RebuildDevice_PF(0, kLostWidth, kLostHeight, 32, 60), 0);
  // The first draw after it: a box of 10 x 10 away from the graph and from the origin.
  ASSERT_EQ(Draw2D_FillBox(100, 100, 110, 110, Color_PackScreen(255, 255, 255)), 0);
  DrawBatch_Flush();
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kLostWidth, kLostHeight);
  ASSERT_EQ(screen.size(), static_cast<size_t>(kLostWidth) * kLostHeight);
  int lit = 0, outsideTheBox = 0;
  for (int y = 0; y < kLostHeight; ++y) {
    for (int x = 0; x < kLostWidth; ++x) {
      if (screen[static_cast<size_t>(y) * kLostWidth + x] == 0) continue;
      ++lit;
      if (x < 100 || x >= 110 || y < 100 || y >= 110) ++outsideTheBox;
    }
  }
  EXPECT_EQ(lit, 100);
  EXPECT_EQ(outsideTheBox, 0) << "pixels of vertices queued before the loss";
  EXPECT_EQ(GraphHandle_Delete(graph), 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, LostDeviceBatch,
                         ::testing::Values(TestSupport::kD3D11, TestSupport::kD3D9),
                         TestSupport::RendererName);

}  // namespace
