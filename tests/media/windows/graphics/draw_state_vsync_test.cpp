// A draw-settings restore sets the vertical-sync flag only where the device in use can change it:
// the software present and the Direct3D 11 present read it at every flip; Direct3D 9 fixed its
// present interval when the device was made, so the flag stays as the device is.
#include <gtest/gtest.h>

#include "media/graphics/draw_state.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/system/system_core.h"
#include "tests/support/renderer_session.h"

namespace {

using namespace DiVod;
using TestSupport::kD3D11;
using TestSupport::kD3D9;
using TestSupport::kSoftware;

class DrawStateVSyncRestore : public ::testing::TestWithParam<TestSupport::Renderer> {
 protected:
  void TearDown() override {
    Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
    GraphicsConfig_SetUseHardware(1);
    GraphicsConfig_SetWaitVSync(1);
  }
};

TEST_P(DrawStateVSyncRestore, TheFlagFollowsTheSnapshotWhereTheDeviceCanChangeIt) {
  ASSERT_EQ(GraphicsConfig_SetWaitVSync(1), 0);
  ASSERT_TRUE(TestSupport::StartLibraryOn(GetParam(), 320, 240, "draw_state_vsync"));
  const bool changeable = GetParam() != kD3D9;
  EXPECT_EQ(GraphicsCaps_CanChangeVSync(), changeable ? 1 : 0);

  DrawSettingsSnapshot waiting{};
  ASSERT_EQ(DrawState_Save(&waiting), 0);
  ASSERT_EQ(waiting.waitVSync, 1);
  DrawSettingsSnapshot notWaiting = waiting;
  notWaiting.waitVSync = 0;
  ASSERT_EQ(DrawState_Restore(&notWaiting), 0);
  EXPECT_EQ(g_GraphicsSystem.vsyncOff, changeable ? 1 : 0);
  ASSERT_EQ(DrawScreen_Flip(), 0) << "a present with the flag as it ends";
  ASSERT_EQ(DrawState_Restore(&waiting), 0);
  EXPECT_EQ(g_GraphicsSystem.vsyncOff, 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, DrawStateVSyncRestore, ::testing::Values(kD3D11, kD3D9, kSoftware),
                         TestSupport::RendererName);

}  // namespace
