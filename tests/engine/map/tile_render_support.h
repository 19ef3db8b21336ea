#pragma once

// What the tile-drawing tests share: the library started on the software renderer with a
// 640 x 480 window (for each case, or once for the cases of a suite), the game of
// make_tile_images.py as the data folder, error boxes recorded, a map and tileset of that game
// made current, the map-setting image lists of the image cases (ref_compose.py holds the same
// table) and the drawing passes of one frame.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/map_data.h"
#include "engine/data/tile_set.h"
#include "engine/map/current_map.h"
#include "engine/map/tile_map.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_flip.h"
#include "media/system/system_core.h"
#include "tests/engine/interpreter/variable_test_world.h"
#include "tests/support/library_session.h"
#include "tests/support/shared_library_start.h"
#include "tests/support/source_folder.h"

namespace TileRenderSupport {

inline std::vector<VariableTestWorld::RecordedError>& Boxes() { return VariableTestWorld::Errors(); }

inline std::string FixtureDataFolder() {
  return TestSupport::SourceFolder() + "\\tests\\fixtures\\tile_render\\Data\\";
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    DiVod::GraphicsConfig_SetUseHardware(0);
    DiVod::GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("tile_render"), 0);
    UseGame();
  }

  void TearDown() override {
    LeaveGame();
    DiVod::Library_End();
  }

  // The game's state for a case on a running library, and back.
  void UseGame() {
    SetMessageLanguage(0);
    GameRuntimeState.RunMode = 1;
    TestPlayFlag = 0;
    previousPresenter_ = SetErrorBoxPresenter(&VariableTestWorld::RecordError);
    Boxes().clear();
    DataFolderPath = FixtureDataFolder();
    ScreenWidth = 640;
    ScreenHeight = 480;
    FrameStep = 1;
    GameIni.SoftModeFlag = 0;
    GameSystemState = SystemState();
    GameEventRuntimeState = EventRuntimeState();
    GameRuntimeState.visibleFirstColumn = kVisibleRangeUnset;
  }

  void LeaveGame() {
    GameGraphicCache.ClearGraphicCache();
    SetErrorBoxPresenter(previousPresenter_);
    GameRuntimeState.RunMode = 0;
    ScreenScale = 1;
    TileSize = 32;
  }

 private:
  ErrorBoxPresenter previousPresenter_ = nullptr;
};

// The same on one start shared by the cases of a suite (tests/support/shared_library_start.h):
// each case gives back its graphs with the game's state.
class SharedSession : public Session {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedLibraryOn(TestSupport::kSoftware, 640, 480, "tile_render"));
    UseGame();
  }
  void TearDown() override {
    LeaveGame();
    if (DiVod::System_State().started == 1) DiVod::GraphHandle_DeleteAll();
    TestSupport::LeaveSharedLibrary();
  }
};

// Makes map file MapData/<name>.mps with tileset `tileset` of the game current.
inline void UseMap(const std::string& name, int32_t tileset, int32_t chip, int32_t scale) {
  // A game has one chip size; the cache keeps an image cut as it was first loaded.
  GameGraphicCache.ClearGraphicCache();
  TileSize = chip;
  ScreenScale = scale;
  CurrentMap& map = GameCurrentMap;
  map = CurrentMap();
  LoadTileSets(map.tileSets);
  ASSERT_LT(tileset, static_cast<int32_t>(map.tileSets.size()));
  map.tileSet = map.tileSets[tileset];
  map.TakeTileSetImagesAndTables();
  ASSERT_TRUE(LoadMapFile(map.mapData, "MapData/" + name + ".mps"));
}

// The map-setting lists of the image cases: entry, file, x and y offset, frames, interval.
struct MapSettingEntry {
  int32_t entry;
  const char* file;
  int32_t offsetX, offsetY, frames, interval;
};
inline constexpr MapSettingEntry kMapSettingEntries[] = {
    {2, "MapSetting/m0.png", 0, 0, 1, 1},    {3, "MapSetting/m1.png", -4, 8, 3, 5},
    {7, "MapSetting/m2.png", 6, -10, 2, 10}, {34, "MapSetting/m3.png", 0, 0, 4, 0},
    {40, "MapSetting/m1.png", 3, 3, 3, 20},  {45, "", 0, 0, 1, 1},
};

inline void UseMapSettingImages(bool on) {
  SystemState& state = GameSystemState;
  state.mapSettingMode = on ? kMapSettingImageMode : 0;
  const size_t entries = on ? 46 : 0;
  state.mapSettingFileNames.assign(entries, "");
  state.mapSettingOffsetsX.assign(entries, 0);
  state.mapSettingOffsetsY.assign(entries, 0);
  state.mapSettingFrameCounts.assign(entries, 1);
  state.mapSettingFrameIntervals.assign(entries, 1);
  if (!on) return;
  for (const MapSettingEntry& e : kMapSettingEntries) {
    state.mapSettingFileNames[e.entry] = e.file;
    state.mapSettingOffsetsX[e.entry] = e.offsetX;
    state.mapSettingOffsetsY[e.entry] = e.offsetY;
    state.mapSettingFrameCounts[e.entry] = e.frames;
    state.mapSettingFrameIntervals[e.entry] = e.interval;
  }
}

// One frame's tile passes as the scene runs them: "012" pass 0, pass 1 for every visible map row,
// pass 2; "0" pass 0 alone; "1" or "2" that pass after a pass 0 whose drawing is cleared.
inline void DrawPasses(TileMap& tiles, const std::string& passes, int32_t originX, int32_t originY) {
  tiles.originX = originX;
  tiles.originY = originY;
  tiles.DrawTileLayers(0, 0);
  if (passes == "0") return;
  if (passes != "012") DiVod::DrawScreen_ClearAll();
  const RuntimeState& range = GameRuntimeState;
  if (passes == "012" || passes == "1") {
    const int32_t top = tiles.originY / TileSize;
    for (int32_t r = range.visibleFirstRow; r < range.visibleRowCount; ++r) tiles.DrawTileLayers(1, top + r);
  }
  if (passes == "012" || passes == "2") tiles.DrawTileLayers(2, 0);
}

}  // namespace TileRenderSupport
