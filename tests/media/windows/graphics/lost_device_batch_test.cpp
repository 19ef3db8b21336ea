// A device lost while vertices wait in the batch: the rebuild drops them, with whatever its own
// reset left queued, so the first draws on the new device show only what was drawn after it.
// On Direct3D 9 vertices still queued when the rebuild sends the states again are dropped there.
// On Direct3D 9 the loss is also found the way the player finds it: the window activated again,
// the device reporting that it must be reset.
#include <windows.h>

#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_reload_source.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_flip.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"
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

// The box (100, 100)-(110, 110) drawn after the rebuild is all the screen shows.
void ExpectOnlyTheBoxDrawnAfterTheLoss() {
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
}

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
  ExpectOnlyTheBoxDrawnAfterTheLoss();
  EXPECT_EQ(GraphHandle_Delete(graph), 0);
}


// The device as a lost one answers: it must be reset before it draws again.
HRESULT LostDeviceAnswer() { return D3DERR_DEVICENOTRESET; }

int restoreRuns = 0;
void CountRestore() {
  ++restoreRuns;
  GraphicsSystem_RestoreAllGraphs();
}

class LostDeviceOnActivation : public LostDeviceBatch {
 protected:
  void TearDown() override {
    g_D3D9Calls.TestCooperativeLevel = D3D9Api_RealCalls().TestCooperativeLevel;
    GraphicsConfig_SetRestoreCallback(nullptr);
    LostDeviceBatch::TearDown();
  }
};

// A box left in the batch when the window loses the focus and the device is lost: activated again,
// the window finds the loss and the renderer is made anew once; the box is not drawn on the new
// device.
TEST_P(LostDeviceOnActivation, VerticesPendingAtTheLossAreNotDrawnOnTheNewDevice) {
  GraphicsConfig_SetRestoreCallback(CountRestore);
  restoreRuns = 0;
  ASSERT_EQ(Draw2D_FillBox(250, 30, 260, 40, Color_PackScreen(255, 255, 255)), 0);
  ASSERT_GT(g_D3D9VertexBatch.pendingCount, 0) << "the box waits in the batch";
  ASSERT_EQ(Window_ProcessActivation(WA_INACTIVE), 0);
  g_D3D9Calls.TestCooperativeLevel = LostDeviceAnswer;
  ASSERT_EQ(Window_ProcessActivation(WA_ACTIVE), 0);
  g_D3D9Calls.TestCooperativeLevel = D3D9Api_RealCalls().TestCooperativeLevel;
  EXPECT_EQ(restoreRuns, 1) << "the renderer is made anew once";
  ASSERT_EQ(Draw2D_FillBox(100, 100, 110, 110, Color_PackScreen(255, 255, 255)), 0);
  DrawBatch_Flush();
  ExpectOnlyTheBoxDrawnAfterTheLoss();
}

// The rebuild sends the whole device state again once the new device exists; whatever waits in the
// batch then was queued for a state that is being replaced, and is dropped, not drawn by the first
// state setter's flush.
using LostDeviceRestore = LostDeviceBatch;

TEST_P(LostDeviceRestore, VerticesQueuedWhenTheStatesAreSentAgainAreNotDrawn) {
  ASSERT_EQ(Draw2D_FillBox(250, 30, 260, 40, Color_PackScreen(255, 255, 255)), 0);
  ASSERT_GT(g_D3D9VertexBatch.pendingCount, 0) << "the box waits in the batch";
  ASSERT_EQ(Graphics_D3D9_RestoreStates(), 0);
  EXPECT_EQ(g_D3D9VertexBatch.pendingCount, 0);
  ASSERT_EQ(Draw2D_FillBox(100, 100, 110, 110, Color_PackScreen(255, 255, 255)), 0);
  DrawBatch_Flush();
  ExpectOnlyTheBoxDrawnAfterTheLoss();
}

INSTANTIATE_TEST_SUITE_P(Renderers, LostDeviceBatch,
                         ::testing::Values(TestSupport::kD3D11, TestSupport::kD3D9),
                         TestSupport::RendererName);
// Only a Direct3D 9 device is ever lost.
INSTANTIATE_TEST_SUITE_P(Renderers, LostDeviceOnActivation, ::testing::Values(TestSupport::kD3D9),
                         TestSupport::RendererName);
INSTANTIATE_TEST_SUITE_P(Renderers, LostDeviceRestore, ::testing::Values(TestSupport::kD3D9),
                         TestSupport::RendererName);

}  // namespace
