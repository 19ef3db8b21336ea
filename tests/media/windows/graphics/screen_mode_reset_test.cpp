// A screen-mode change on each renderer leaves the draw settings a restart of the graphics system
// gives, whatever the game had set, whether the size changes or only the colour depth: the front
// screen as draw target over its whole area, blend mode 0 at 255, white brightness and point
// sampling; and the device draws with them, so a white box drawn next lands white. The model maths
// take the new screen's shape.
#include <gtest/gtest.h>

#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_value.h"
#include "media/model/matrix_math.h"
#include "media/system/system_core.h"
#include "tests/support/renderer_session.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/shared_library_start.h"

namespace {

using namespace DiVod;

constexpr int kResetStartWidth = 320, kResetStartHeight = 240, kResetWidth = 400, kResetHeight = 300;

class ScreenModeReset : public ::testing::TestWithParam<TestSupport::Renderer> {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(
        TestSupport::UseSharedLibraryOn(GetParam(), kResetStartWidth, kResetStartHeight, "screen_mode_reset"));
  }
  // The screen mode of the start given back, for the next case on the same start.
  void TearDown() override {
    if (System_State().started == 1 && !HasFailure()) {
      EXPECT_EQ(GraphicsConfig_SetScreenMode(kResetStartWidth, kResetStartHeight, 32, 60), 0) << "mode given back";
    }
    TestSupport::LeaveSharedLibrary();
  }
};

// The game's own draw settings: a partial draw area on the back screen (where the session
// started), another blend mode, dimmed and bilinear; then the mode change, whose result `changed`
// receives.
void ChangeModeFromGameSettings(int width, int height, int colorBits, int* changed) {
  ASSERT_EQ(DrawScreen_GetTarget(), kDrawTargetBackScreen);
  ASSERT_EQ(DrawState_SetDrawArea(10, 20, 100, 90), 0);
  ASSERT_EQ(DrawState_SetBlendMode(2, 100), 0);
  ASSERT_EQ(DrawState_SetBrightness(128, 128, 128), 0);
  ASSERT_EQ(DrawState_SetSampleFilter(1), 0);
  *changed = GraphicsConfig_SetScreenMode(width, height, colorBits, 60);
}

void ExpectTheSettingsOfARestart(int width, int height) {
  EXPECT_EQ(DrawScreen_GetTarget(), kDrawTargetFrontScreen);
  int area[4] = {};
  DrawState_GetDrawArea(area);
  EXPECT_EQ(area[0], 0);
  EXPECT_EQ(area[1], 0);
  EXPECT_EQ(area[2], width);
  EXPECT_EQ(area[3], height);
  int mode = -1, param = -1, red = -1, green = -1, blue = -1;
  DrawState_GetBlendMode(&mode, &param);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(param, 255);
  DrawState_GetBrightness(&red, &green, &blue);
  EXPECT_EQ(red, 255);
  EXPECT_EQ(green, 255);
  EXPECT_EQ(blue, 255);
  EXPECT_EQ(g_GraphicsSystem.drawSettings.sampleMode, 0);
}

// The game selects its back screen again, as the engine does after every change, and draws: the
// box lands white on the cleared screen.
void ExpectAWhiteBoxDraws(int width, int height) {
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  DrawScreen_ClearAll();
  const IntRect box = {30, 40, 90, 80};
  ASSERT_EQ(Draw2D_Box(box.left, box.top, box.right, box.bottom, Color_PackScreen(255, 255, 255), 1), 0);
  DrawBatch_Flush();
  EXPECT_EQ(TestSupport::PixelsOffABoxOnBlack(width, height, box, 0xFFFFFF), 0);
}

TEST_P(ScreenModeReset, AModeChangeLeavesTheDrawSettingsOfARestart) {
  int changed = -9;
  ASSERT_NO_FATAL_FAILURE(ChangeModeFromGameSettings(kResetWidth, kResetHeight, 32, &changed));
  ASSERT_EQ(changed, 0);
  ExpectTheSettingsOfARestart(kResetWidth, kResetHeight);
  ExpectAWhiteBoxDraws(kResetWidth, kResetHeight);
}

// The screens keep their size: the rebuild alone would bind the back screen again over the
// game's partial draw area. Direct3D 9 draws a window at the desktop's depth, so there the change
// runs but the depth stays 32 and the setter answers -1; the settings are those of a restart all
// the same.
TEST_P(ScreenModeReset, AColourDepthChangeAloneLeavesTheDrawSettingsOfARestart) {
  int changed = -9;
  ASSERT_NO_FATAL_FAILURE(ChangeModeFromGameSettings(kResetStartWidth, kResetStartHeight, 16, &changed));
  const bool desktopDepth = GetParam() == TestSupport::kD3D9;
  EXPECT_EQ(changed, desktopDepth ? -1 : 0);
  EXPECT_EQ(ScreenMode_GetColorBitDepth(), desktopDepth ? 32 : 16);
  ExpectTheSettingsOfARestart(kResetStartWidth, kResetStartHeight);
  ExpectAWhiteBoxDraws(kResetStartWidth, kResetStartHeight);
}

// The projection builders of the model maths take the screen's shape when none is named: after the
// change it is the new screen's.
TEST_P(ScreenModeReset, AModeChangeGivesTheModelMathsTheNewScreensShape) {
  constexpr int kWideWidth = 480, kWideHeight = 240;
  ASSERT_EQ(GraphicsConfig_SetScreenMode(kWideWidth, kWideHeight, 32, 60), 0);
  Mat4D screenShaped{}, wide{};
  ASSERT_EQ(Mat4D_PerspectiveFov(&screenShaped, 1.0, 10.0, 1000.0, -1.0), 0);
  ASSERT_EQ(Mat4D_PerspectiveFov(&wide, 1.0, 10.0, 1000.0, static_cast<double>(kWideHeight) / kWideWidth), 0);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(screenShaped.m[r][c], wide.m[r][c]) << r << "," << c;
  }
}

// One instantiation a renderer, so that each renderer's cases run one after another on one start.
INSTANTIATE_TEST_SUITE_P(Direct3D11, ScreenModeReset, ::testing::Values(TestSupport::kD3D11), TestSupport::RendererName);
INSTANTIATE_TEST_SUITE_P(Direct3D9, ScreenModeReset, ::testing::Values(TestSupport::kD3D9), TestSupport::RendererName);
INSTANTIATE_TEST_SUITE_P(Software, ScreenModeReset, ::testing::Values(TestSupport::kSoftware), TestSupport::RendererName);

}  // namespace
