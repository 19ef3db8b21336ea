#pragma once

// Shared by the map and character tests: the engine values of a 640 x 480 game with 32-pixel
// tiles at 60 frames per second, fresh basic game data (restored afterwards) and a loaded
// 20 x 15 map of empty cells that does not loop.

#include <gtest/gtest.h>

#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/map/current_map.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"

namespace MapTest {

inline void SetMapSize(int32_t width, int32_t height) {
  CurrentMap& map = GameCurrentMap;
  map.mapData.header.width = width;
  map.mapData.header.height = height;
  map.mapData.layers.assign(
      kMapLayerCount, std::vector<std::vector<int32_t>>(width, std::vector<int32_t>(height, kEmptyMapCell)));
}

class MapTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    savedData_ = GameBasicDataRecord;
    GameBasicDataRecord = GameBasicData();
    TileSize = 32;
    ScreenScale = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    FrameStep = 1;
    CurrentMap& map = GameCurrentMap;
    map.ResetCurrentMap();
    map.mapId = 1;
    map.loopX = false;
    map.loopY = false;
    SetMapSize(20, 15);
    map.tileAttributes.assign(48, 0);
  }
  void TearDown() override {
    GameBasicDataRecord = savedData_;
    GameCurrentMap.ResetCurrentMap();
  }

 private:
  GameBasicData savedData_;
};

}  // namespace MapTest
