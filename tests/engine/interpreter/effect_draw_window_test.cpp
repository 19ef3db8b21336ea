// Driven by effect_draw_window_test.py (EFFECT_DRAW_OUT set): the character flash and the screen
// zoom of the effect command, with the fixture's arguments, as the map scene draws them on the
// software renderer, each frame read back from the window with GDI. The scene game of
// make_scene_fixtures.py is drawn with the player standing, without the player and with the
// player blinking in red (period 20) ten updates into its period; and zoomed to 200 percent about
// (160, 120) and, from the same state, unzoomed. The frames go out as PPM files with the effects'
// state, for the script to compute the blinking and the zoomed frames from the others. On its own
// it only checks that the commands reached the scene.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/map/map_scene.h"
#include "media/graphics/screen_flip.h"
#include "media/system/system_core.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/engine/map/scene_game_support.h"
#include "tests/support/window_pixels.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Updates of the blink before the drawn frame.
constexpr int32_t kBlinkUpdates = 10;

class EffectDrawWindowTest : public SceneGame::SceneGameTest {
 protected:
  void Frame() {
    InterpreterHarness::BeginFrame();
    scene_.pacing.drawThisFrame = true;
    scene_.UpdateAndDrawFrame();
  }
  // The scene drawn once more from the same state, shown and read back.
  std::vector<uint32_t> Shown() {
    scene_.DrawMapScene();
    DiVod::DrawScreen_Flip();
    DiVod::Library_ProcessMessages();
    return TestSupport::ReadWindowPixels(kWidth, kHeight);
  }
  static void WritePpm(const fs::path& file, const std::vector<uint32_t>& pixels) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
    for (const uint32_t pixel : pixels) {
      const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8), static_cast<char>(pixel)};
      out.write(rgb, 3);
    }
  }
  MapScene scene_;
};

TEST_F(EffectDrawWindowTest, TheBlinkingPlayerIsDrawnWithItsColourAdded) {
  // The player alone: no shadow, no overlay, so that hiding it uncovers exactly what it drew.
  CharacterShadowSetting = 0;
  GamePlayer.overlayChips.clear();
  GamePlayer.graphicReload = 1;
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_EQ(GameCurrentMap.mapId, SceneGame::kSceneMapId);

  const std::vector<uint32_t> standing = Shown();
  const uint8_t opacity = GamePlayer.opacity;
  GamePlayer.opacity = 0;
  const std::vector<uint32_t> hidden = Shown();
  GamePlayer.opacity = opacity;

  // The fixture's command: character effect 2 (blink) on the player (-2), 20 frames, colour
  // offsets (100, 0, 0).
  const std::vector<EventCommand> list = InterpreterHarness::Program(
      {InterpreterHarness::Command(290, {1 | 2 << 4, 20, -2, 0, 100, 0, 0})});
  CommandInterpreter interpreter;
  InterpreterHarness::StartOn(interpreter, list, -1, 0);
  InterpreterHarness::RunFrames(interpreter, 1);
  ASSERT_EQ(GamePlayer.blinkPeriod, 20);
  ASSERT_EQ(GamePlayer.blinkColour, static_cast<uint32_t>(200 * 65536 + 100 * 256 + 100));
  ASSERT_EQ(GamePlayer.blinkPhase, 0);
  GamePlayer.blinkPhase = kBlinkUpdates;  // where ten updates of the character leave it
  const std::vector<uint32_t> blinking = Shown();
  EXPECT_NE(blinking, standing);

  const char* out = std::getenv("EFFECT_DRAW_OUT");
  if (out == nullptr) return;
  const fs::path folder(out);
  WritePpm(folder / "standing.ppm", standing);
  WritePpm(folder / "hidden.ppm", hidden);
  WritePpm(folder / "blinking.ppm", blinking);
  std::ofstream state(folder / "blink.txt");
  state << GamePlayer.blinkColour << ' ' << GamePlayer.blinkPeriod << ' ' << GamePlayer.blinkPhase << ' '
        << GamePlayer.blinkMode << '\n';
}

TEST_F(EffectDrawWindowTest, TheZoomedSceneIsTheSceneMagnifiedAboutItsCentre) {
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_EQ(GameCurrentMap.mapId, SceneGame::kSceneMapId);
  // The fixture's command: zoom to 200 percent about (160, 120) over 10 frames.
  const std::vector<EventCommand> list = InterpreterHarness::Program(
      {InterpreterHarness::Command(290, {2 | 0 << 4, 10, 0, 0, 160, 120, 200})});
  InterpreterHarness::StartOn(MainInterpreter(), list, -1, 0);
  for (int i = 0; i < 12; ++i) Frame();
  ASSERT_EQ(GameCurrentMap.zoom.framesLeft, 0);
  ASSERT_EQ(GameCurrentMap.zoom.percent, 200);
  const std::vector<uint32_t> zoomed = Shown();
  const int32_t centreX = GameCurrentMap.zoom.centreX, centreY = GameCurrentMap.zoom.centreY;
  GameCurrentMap.zoom.percent = 100;
  const std::vector<uint32_t> flat = Shown();
  GameCurrentMap.zoom.percent = 200;
  EXPECT_NE(zoomed, flat);

  const char* out = std::getenv("EFFECT_DRAW_OUT");
  if (out == nullptr) return;
  const fs::path folder(out);
  WritePpm(folder / "zoomed.ppm", zoomed);
  WritePpm(folder / "flat.ppm", flat);
  std::ofstream state(folder / "zoom.txt");
  state << 200 << ' ' << centreX << ' ' << centreY << '\n';
}

}  // namespace
