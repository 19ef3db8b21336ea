#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/map/current_map.h"
#include "engine/map/map_update.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"

namespace {

constexpr int32_t kQuartersPerTile = 32 * 4;

class MapUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TileSize = 32;
    ScreenScale = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    FrameStep = 1;
    GameCurrentMap.ResetCurrentMap();
    GameCurrentMap.mapId = 1;
    GameCurrentMap.mapData.header.width = 40;
    GameCurrentMap.mapData.header.height = 30;
    GameCurrentMap.loopX = false;
    GameCurrentMap.loopY = false;
    GameCurrentMap.scrollRemaining = {0, 0};
  }
  void TearDown() override { GameCurrentMap.ResetCurrentMap(); }
  CurrentMap& map = GameCurrentMap;
};

TEST_F(MapUpdateTest, ScrollSpeedsByDistanceAndSpeed) {
  StartMapScroll(4 * kQuartersPerTile, 0, 8);
  UpdateMap();
  EXPECT_EQ(map.scrollX, 4 * kQuartersPerTile);  // speed 8 finishes in one frame
  EXPECT_EQ(map.scrollRemaining[kAxisX], 0);

  map.scrollX = 0;
  StartMapScroll(4 * kQuartersPerTile, 0, 2);
  EXPECT_EQ(map.scrollSpeeds[kAxisX], 8);
  EXPECT_EQ(map.scrollSpeeds[kAxisY], 1);
  UpdateMap();
  UpdateMap();
  EXPECT_EQ(map.scrollX, 16);
  EXPECT_EQ(map.scrollRemaining[kAxisX], 4 * kQuartersPerTile - 16);

  // A diagonal splits the step by 1/sqrt(2): 32 x 400 / 565.7 = 22.6.
  StartMapScroll(400, 400, 4);
  EXPECT_EQ(map.scrollSpeeds[kAxisX], 22);
  EXPECT_EQ(map.scrollSpeeds[kAxisY], 22);
  EXPECT_EQ(map.scrollDirections[kAxisX], 6);
  EXPECT_EQ(map.scrollDirections[kAxisY], 2);
}

TEST_F(MapUpdateTest, ScrollEdgesOfLoopingNarrowAndEmptyMaps) {
  // Left past 0 on a looping map wraps to the far edge; right keeps growing.
  map.mapData.header.width = 20;
  map.loopX = true;
  StartMapScroll(-16, 0, 2);
  UpdateMap();
  EXPECT_EQ(map.scrollX, 20 * kQuartersPerTile - 8);
  map.scrollX = 20 * kQuartersPerTile;
  StartMapScroll(8, 0, 2);
  UpdateMap();
  EXPECT_EQ(map.scrollX, 20 * kQuartersPerTile + 8);

  // A plain map narrower than the screen stays at 0; left stops at 0.
  map.loopX = false;
  map.mapData.header.width = 10;
  map.scrollX = 0;
  StartMapScroll(64, 0, 8);
  UpdateMap();
  EXPECT_EQ(map.scrollX, 0);
  map.mapData.header.width = 40;
  StartMapScroll(-64, 0, 8);
  UpdateMap();
  EXPECT_EQ(map.scrollX, 0);

  // No distance scrolls nothing; a huge speed neither overflows nor stalls.
  StartMapScroll(0, 0, 3);
  UpdateMap();
  EXPECT_EQ(map.scrollX, 0);
  EXPECT_EQ(map.scrollY, 0);
  StartMapScroll(0, 400, 40);
  EXPECT_GE(map.scrollSpeeds[kAxisY], 400);
  UpdateMap();
  EXPECT_EQ(map.scrollY, 400);

  // A looping map of no width has nothing to wrap around.
  map.loopX = true;
  map.mapData.header.width = 0;
  StartMapScroll(-8, 0, 2);
  UpdateMap();
  EXPECT_EQ(map.scrollX, 0);
}

TEST_F(MapUpdateTest, ShakeRunsOutAtTheCentreOrNeverEnds) {
  // Strength 2, speed 4: 4 x 2 x 64 / 10 = 51 per frame, turning beyond 256.
  map.shake.strengthX = 2;
  map.shake.speedX = 4;
  map.shake.directionX = 1;
  map.shake.durationX = 3;
  const int32_t expected[] = {51, 102, 153, 204, 255, 306, 255, 204, 153, 102, 51, 0, 0};
  for (const int32_t accumulator : expected) {
    UpdateMap();
    EXPECT_EQ(map.shake.accumulatorX, accumulator);
  }
  EXPECT_EQ(map.shake.durationX, 0);
  EXPECT_EQ(map.shakeOffset[kAxisX], 0);

  map.shake.strengthY = 2;
  map.shake.speedY = 4;
  map.shake.directionY = 1;
  map.shake.durationY = 100000;
  for (int i = 0; i < 6; ++i) UpdateMap();
  EXPECT_EQ(map.shake.accumulatorY, 306);
  EXPECT_EQ(map.shakeOffset[kAxisY], 32 * 306 / 2048);
  for (int i = 0; i < 1000; ++i) UpdateMap();
  EXPECT_EQ(map.shake.durationY, 100000);
  EXPECT_NE(map.shake.accumulatorY, 0);

  // A frame step of 0 and values too large for 32 bits saturate.
  FrameStep = 0;
  map.shake.strengthY = 1 << 15;
  map.shake.speedY = 1 << 15;
  map.shake.accumulatorY = 0;
  map.shake.directionY = 1;
  UpdateMap();
  EXPECT_EQ(map.shake.accumulatorY, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(map.shake.directionY, -1);
}

TEST_F(MapUpdateTest, ZoomEventsAndFrameCounter) {
  map.zoom.targetPercent = 200;
  map.zoom.startPercent = 100;
  map.zoom.targetCentreX = 40;
  map.zoom.duration = 4;
  map.zoom.framesLeft = 4;
  UpdateMap();
  EXPECT_EQ(map.zoom.percent, 125);
  EXPECT_EQ(map.zoom.centreX, 10);
  for (int i = 0; i < 3; ++i) UpdateMap();
  EXPECT_EQ(map.zoom.percent, 200);
  EXPECT_EQ(map.zoom.startPercent, 200);

  // A damaged save: frames left without a duration takes the targets.
  map.zoom.duration = 0;
  map.zoom.framesLeft = 5;
  map.zoom.targetPercent = 150;
  UpdateMap();
  EXPECT_EQ(map.zoom.percent, 150);

  map.events.resize(3);
  map.refreshPending = true;
  map.frameCounter = kFrameCounterPeriod - 1;
  UpdateMap();
  EXPECT_FALSE(map.refreshPending);
  EXPECT_EQ(map.frameCounter, 0);
  // Every event had its frame: a standing character counts its stop time.
  for (const Game_Event& event : map.events) EXPECT_GT(event.stopCount, 0);
}

}  // namespace
