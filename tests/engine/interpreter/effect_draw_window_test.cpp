// ctest: RUN_SERIAL (reads its window back from the screen, which another test's window may cover)
// Driven by effect_draw_window_test.py (EFFECT_DRAW_OUT set): the picture flash, the character
// flash and the screen zoom of the effect command, with the fixture's arguments, as the map scene
// draws them on the software renderer, each frame read back from the window with GDI. The scene
// game of make_scene_fixtures.py is drawn with the player standing, without the player and with
// the player blinking in red (period 20) ten updates into its period; zoomed to 200 percent about
// (160, 120) and, from the same state, unzoomed; and with three pictures of a character sheet,
// without pictures 1 and 2, and with the flash on pictures 2 .. 1 (red and blue offsets 100 and
// -100). The frames go out as PPM files with the effects' state, for the script to compute the
// blinking, the zoomed and the flashing frames from the others. On its own it only checks that
// the commands reached the scene.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/map/map_scene.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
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
  std::vector<uint32_t> Shown(bool pictures = false) {
    scene_.DrawMapScene();
    // The pictures of numbers 0 .. 99,999, which the frame draws over the map.
    if (pictures) DrawAllPictures(0);
    DiVod::DrawScreen_Flip();
    DiVod::Library_ProcessMessages();
    return TestSupport::ReadWindowPixels(kWidth, kHeight);
  }
  static void WritePpm(const fs::path& file, const std::vector<uint32_t>& pixels) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
    for (const uint32_t pixel : pixels) {
      const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                           static_cast<char>(pixel)};
      out.write(rgb, 3);
    }
  }
  MapScene scene_;
};

TEST_F(EffectDrawWindowTest, TheBlinkingPlayerIsDrawnWithItsColourAdded) {
  // The player alone: no shadow, no overlay, so that hiding it uncovers exactly what it drew.
  GameBasicDataRecord.basicBytes[kBasicByteCharacterShadows] = 0;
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
  const std::vector<EventCommand> list =
      InterpreterHarness::Program({InterpreterHarness::Command(290, {1 | 2 << 4, 20, -2, 0, 100, 0, 0})});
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
  const std::vector<EventCommand> list =
      InterpreterHarness::Program({InterpreterHarness::Command(290, {2 | 0 << 4, 10, 0, 0, 160, 120, 200})});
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

TEST_F(EffectDrawWindowTest, FlashedPicturesHaveTheFlashColourAddedAndTheOthersStay) {
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_EQ(GameCurrentMap.mapId, SceneGame::kSceneMapId);
  for (int32_t number : {1, 2, 3}) {
    PictureShowRequest sheet;
    sheet.source = "CharaChip/hero.png";
    sheet.x = 40 + 150 * number;
    sheet.y = 120;
    ShowPicture(number, number, sheet);
    ASSERT_NE(GamePictureList.Find(number), nullptr);
  }
  Frame();
  const std::vector<uint32_t> plain = Shown(true);
  for (int32_t number : {1, 2}) GamePictureList.Find(number)->hidden = 1;
  const std::vector<uint32_t> hidden = Shown(true);
  for (int32_t number : {1, 2}) GamePictureList.Find(number)->hidden = 0;
  EXPECT_NE(plain, hidden) << "the pictures are drawn";

  // The fixture's command: picture effect 0 (flash) on pictures 2 .. 1, 30 frames, colour
  // offsets (100, 0, -100).
  const std::vector<EventCommand> list =
      InterpreterHarness::Program({InterpreterHarness::Command(290, {0 | 0 << 4, 30, 2, 1, 100, 0, -100})});
  CommandInterpreter interpreter;
  InterpreterHarness::StartOn(interpreter, list, -1, 0);
  InterpreterHarness::RunFrames(interpreter, 1);
  const PictureRecord& flashed = *GamePictureList.Find(1);
  ASSERT_EQ(flashed.effects.flash[1], 30) << flashed.effects.flash[2];
  ASSERT_EQ(GamePictureList.Find(3)->effects.flash[1], 0);
  const std::array<int32_t, 3> flash = flashed.effects.flash;
  const std::vector<uint32_t> flashing = Shown(true);
  EXPECT_NE(flashing, plain);
  ClearPictures(true);

  const char* out = std::getenv("EFFECT_DRAW_OUT");
  if (out == nullptr) return;
  const fs::path folder(out);
  WritePpm(folder / "plain.ppm", plain);
  WritePpm(folder / "pictures_hidden.ppm", hidden);
  WritePpm(folder / "flashing.ppm", flashing);
  std::ofstream state(folder / "flash.txt");
  state << flash[0] << ' ' << flash[1] << ' ' << flash[2] << '\n';
}

}  // namespace
