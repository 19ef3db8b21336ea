#pragma once

// The game of make_scene_fixtures.py made current for a test of the map scene: the interpreter's
// world, the library started on the software renderer with a 640 x 480 window, the game's data
// folder, Game.dat's tile and screen size, the System database, the tilesets, and the party (the
// player, with an overlay, and two followers with sheets of layouts 0, 1 and 2) standing at tile
// (3, 3) with the first frame's transfer onto the scene's map requested. The scene's sounds are no
// part of these tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/data/database_file.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/tile_set.h"
#include "engine/map/character_sprite.h"
#include "engine/map/map_scene.h"
#include "engine/map/map_scene_services.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "media/base/char_code.h"
#include "media/graphics/draw_screen_capture.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_start.h"
#include "media/image/base_image.h"
#include "media/image/png_image.h"
#include "tests/engine/map/map_world_support.h"
#include "tests/support/library_session.h"
#include "tests/support/source_folder.h"

namespace SceneGame {

inline constexpr int32_t kSceneMapId = 0;

inline std::string FixtureData() { return TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\scene\\Data\\"; }

inline void NoSoundPlay(int32_t, int32_t, int32_t, int32_t, int32_t) {}
inline void NoSoundRelease(bool) {}
inline void NoSoundFades() {}

// The back screen as 0x00RRGGBB pixels, top row first, read into image (an XRGB8 image of the
// screen's size); empty when it cannot be read.
inline std::vector<uint32_t> BackScreen(DiVod::BASEIMAGE& image) {
  std::vector<uint32_t> pixels;
  if (DiVod::DrawScreen_CaptureToBaseImage(0, 0, image.width, image.height, &image) != 0) return pixels;
  for (int32_t y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch);
    for (int32_t x = 0; x < image.width; ++x) pixels.push_back(row[x] & 0xFFFFFF);
  }
  return pixels;
}

inline void WriteCharacter(std::ofstream& out, const char* kind, const Game_Character& c) {
  out << kind << ' ' << (c.graphicName.empty() ? "-" : c.graphicName) << ' ' << c.x << ' ' << c.y << ' ' << c.preciseX
      << ' ' << c.preciseY << ' ' << c.direction << ' ' << c.pattern << ' ' << c.moving << ' ' << c.movingPrev << ' '
      << c.movingPrev2 << ' ' << c.jumpCount << ' ' << c.height << ' ' << c.passThrough << ' ' << c.aboveAll << ' '
      << c.opacity << ' ' << c.jumpPeak << ' ';
  std::string overlays;
  for (const std::string& name : c.overlayChips) overlays += (overlays.empty() ? "" : ",") + name;
  out << (overlays.empty() ? "-" : overlays) << '\n';
}

// The state a frame is drawn from, as scene_compose.py's read_view reads it: the scroll, the
// screen tone, then every event in list order, the followers and the player.
inline void WriteView(const std::wstring& file) {
  std::ofstream out{std::filesystem::path(file)};
  out << "scroll " << GameCurrentMap.scrollX << ' ' << GameCurrentMap.scrollY << '\n';
  const auto& tone = GameSystemState.screenTone.current;
  out << "tone " << tone[0] << ' ' << tone[1] << ' ' << tone[2] << '\n';
  for (const Game_Event& event : GameCurrentMap.events) WriteCharacter(out, "event", event);
  for (const Game_Character& follower : GamePlayer.followers) WriteCharacter(out, "follower", follower);
  WriteCharacter(out, "player", GamePlayer);
}

class SceneGameTest : public MapWorld::MapWorldTest {
 protected:
  void SetUp() override {
    MapWorld::MapWorldTest::SetUp();
    DiVod::GraphicsConfig_SetUseHardware(0);
    DiVod::GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("scene_game"), 0);
    started_ = true;
    DiVod::SetNarrowCharCode(DiVod::kCharCodeUtf8);
    CharsetIndex = 1;
    DataFolder = FixtureData();
    DataFolderPath = FixtureData();
    MapSceneServices services;
    services.playSound = NoSoundPlay;
    services.releaseSoundHandles = NoSoundRelease;
    services.updateSoundFades = NoSoundFades;
    previousServices_ = SetMapSceneServices(services);

    // What the shell's start takes from the game data.
    ASSERT_EQ(GameBasicDataRecord.LoadGameDat(FixtureData() + "BasicData\\Game.dat", true), 1);
    TileSize = GameBasicDataRecord.Byte(kBasicByteTileSize);
    ScreenWidth = GameBasicDataRecord.Number(kBasicNumberScreenWidth);
    ScreenHeight = GameBasicDataRecord.Number(kBasicNumberScreenHeight);
    ASSERT_EQ(TileSize, 32);
    ASSERT_EQ(ScreenWidth, 640);
    ASSERT_EQ(ScreenHeight, 480);
    ASSERT_EQ(LoadDatabaseFile(SystemDatabase, kSystemDatabaseBase), 1);
    GameIni.SoftModeFlag = 0;
    GameCurrentMap = CurrentMap();
    LoadTileSets(GameCurrentMap.tileSets);
    ASSERT_FALSE(GameCurrentMap.tileSets.empty());

    GamePlayer = Game_Player();
    GamePlayer.SetCharacterGraphic("CharaChip/hero.png");
    GamePlayer.followers[0].SetCharacterGraphic("CharaChip/allyT.png");
    GamePlayer.followers[1].SetCharacterGraphic("CharaChip/mageTX.png");
    GamePlayer.overlayChips = {"CharaChip/heroHat.png"};
    GamePlayer.graphicReload = 1;
    GamePlayer.moveSpeed = 4;
    GamePlayer.SetCharacterPosition(6, 6, 1);
    GamePlayer.GatherFollowers();
    GameInputState.playerDirEnabled = {1, 1, 1, 1};
    GameInputState.playerButtonEnabled = {1, 1, 1};
    // No map yet: the first frame transfers the player onto the scene's map.
    GameRuntimeState.transferMapId = kSceneMapId;
    GameRuntimeState.transferX = 6;
    GameRuntimeState.transferY = 6;
    ASSERT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
    ASSERT_EQ(DiVod::BaseImage_AllocXRGB8(ScreenWidth, ScreenHeight, &screen_), 0);
  }
  void TearDown() override {
    DiVod::BaseImage_Free(&screen_);
    SetMapSceneServices(previousServices_);
    GameGraphicCache.ClearGraphicCache();
    SystemDatabase = Database();
    if (started_) DiVod::Library_End();
    MapWorld::MapWorldTest::TearDown();
  }

  // Saves the back screen as a PNG file.
  bool SaveBackScreen(const std::wstring& file) {
    return DiVod::DrawScreen_CaptureToBaseImage(0, 0, screen_.width, screen_.height, &screen_) == 0 &&
           DiVod::Png_WriteImage(file.c_str(), nullptr, &screen_, 1) == 0;
  }

  MapSceneServices previousServices_;
  DiVod::BASEIMAGE screen_{};
  bool started_ = false;
};

}  // namespace SceneGame
