// ctest: RUN_BY_SCRIPT (effect_commands_window_test.py, which gives its cases what they read)
// Driven by effect_commands_window_test.py: a screen of coloured bands and boxes is drawn, the
// fixture's common event saves it with the screenshot sub-command into Shots/window.jpg of the
// game folder, the frame is flipped and the script reads the window. On its own it has nothing
// to show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/graphics/draw_settings.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_core.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/support/library_session.h"
#include "tests/support/window_readback.h"

namespace {

using namespace InterpreterHarness;

constexpr int32_t kWindowEvent = 1;

// Bands of changing colour with boxes over them, so the picture has edges and gradients.
void DrawPattern() {
  for (int band = 0; band < 32; ++band) {
    const uint32_t colour =
        static_cast<uint32_t>((band * 8) << 16 | (255 - band * 8) << 8 | (band * 5 % 256));
    DiVod::Draw2D_Box(band * 20, 0, band * 20 + 20, 480, colour, 1);
  }
  DiVod::Draw2D_Box(100, 100, 300, 220, 0xF0F0F0, 1);
  DiVod::Draw2D_Box(360, 260, 560, 420, 0x202080, 1);
  DiVod::Draw2D_Box(40, 300, 200, 460, 0xC04020, 1);
}

class EffectCommandsWindowTest : public InterpreterTest {};

TEST_F(EffectCommandsWindowTest, TheScreenshotShowsTheDrawnScreen) {
  const char* folderText = std::getenv("GAME_WINDOW_FOLDER");
  if (folderText == nullptr) {
    FAIL() << "run by effect_commands_window_test.py";
  }
  const std::string folder = folderText;
  // The game folder is made by the copy of the fixture.
  GameFolder = folder + "\\game\\";
  std::filesystem::copy(DataTest::PathOf(InterpreterFixtureRoot() + "effect_commands"),
                        DataTest::PathOf(GameFolder), std::filesystem::copy_options::recursive);
  ASSERT_TRUE(SetCurrentFolder(GameFolder));
  const std::string previousDataFolder = DataFolder;
  DataFolder = "Data/";
  ASSERT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
  GameVariableStore.ResetVariableStore();

  ASSERT_EQ(0, DiVod::GraphicsConfig_SetScreenMode(640, 480, 32, 60));
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle("EffectCommandsWindowTest"));
  ASSERT_EQ(0, DiVod::DrawScreen_SetTarget(DiVod::kDrawTargetBackScreen));
  ASSERT_EQ(0, DiVod::DrawScreen_ClearAll());
  DrawPattern();

  list_ = CommonEventList[kWindowEvent].commands;
  StartOn(interpreter_, list_, -1, kWindowEvent);
  RunFrames(interpreter_, 1);
  EXPECT_FALSE(interpreter_.commands);
  EXPECT_TRUE(Errors().empty());

  ASSERT_EQ(0, DiVod::DrawScreen_Flip());
  EXPECT_TRUE(TestSupport::ShowUntilRead(folder));
  EXPECT_EQ(0, DiVod::Library_End());
  DataFolder = previousDataFolder;
}

}  // namespace
