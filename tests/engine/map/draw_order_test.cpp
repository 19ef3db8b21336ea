/*
 * Checks the order in which map characters and upper tile rows are handed out for drawing, by
 * filling in global state, building the lists and comparing the stream of integer codes that comes
 * out. The fixture writes the map, player and system values, and Walk turns one build into a
 * vector of codes that stops before kDrawCodeEnd. In that vector an event appears as its index in
 * the event list, while followers and tile rows have negative codes. The expected numbers hold for
 * 32-pixel tiles, where a bucket is 4 pixels high and a tile row spans 8 buckets.
 */
#include "engine/map/draw_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/state/engine_globals.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"

namespace {

constexpr int32_t kOrderTile = 32;

// Puts a character's base line (its draw-order Y with the scroll at 0) at pixel row y.
void PlaceBaseLine(Game_Character& character, int32_t y) { character.preciseY = (y - kOrderTile) * 4; }

// The inputs are globals that outlive a test, so SetUp writes the ones the cases rely on and
// TearDown resets the map, the player and the two mode flags.
class DrawOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TileSize = kOrderTile;
    ScreenScale = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    GameCurrentMap.ResetCurrentMap();
    GameCurrentMap.mapId = 1;
    GameCurrentMap.mapData.header.width = 20;
    GameCurrentMap.mapData.header.height = 20;
    GameSystemState.zoomedDrawing = 0;
    GameSystemState.mapSettingMode = 0;
    GameRuntimeState.visibleFirstRow = 0;
    GamePlayer = Game_Player();
    // Party far below the screen unless a case places it.
    PlaceBaseLine(GamePlayer, 600);
    for (auto& follower : GamePlayer.followers) PlaceBaseLine(follower, 600);
    // 32 / 8 gives 4 pixels, so a base line of 100 falls into bucket 100 / 4 = 25.
    order.bucketHeight = BucketHeightForTileSize(kOrderTile);
  }
  void TearDown() override {
    GameCurrentMap.ResetCurrentMap();
    GamePlayer = Game_Player();
    GameSystemState.zoomedDrawing = 0;
    GameSystemState.mapSettingMode = 0;
  }
  // The event is stored as a copy, so the returned reference is to the list's element and not to
  // the local one.
  Game_Event& AddEvent(int32_t baseLine, bool passThrough, bool aboveAll) {
    Game_Event event;
    PlaceBaseLine(event, baseLine);
    event.passThrough = passThrough;
    event.aboveAll = aboveAll;
    GameCurrentMap.events.push_back(event);
    return GameCurrentMap.events.back();
  }
  std::vector<int32_t> Walk(int32_t scrollRow) {
    order.BuildDrawOrder();
    std::vector<int32_t> codes;
    for (int32_t code = order.NextDrawItem(scrollRow); code != kDrawCodeEnd; code = order.NextDrawItem(scrollRow)) {
      codes.push_back(code);
      // Ends the loop even if the end code never comes, so that such a walk fails a comparison
      // instead of hanging.
      if (codes.size() > 100000) break;
    }
    return codes;
  }
  // The codes between two walk results.
  static std::vector<int32_t> Between(const std::vector<int32_t>& codes, int32_t first, int32_t last) {
    // Both end codes are left out of the result. If first is missing, or last does not follow it,
    // the result is empty and a comparison with a filled list fails.
    auto begin = std::find(codes.begin(), codes.end(), first);
    auto end = std::find(begin, codes.end(), last);
    if (begin == codes.end() || end == codes.end()) return {};
    return std::vector<int32_t>(begin + 1, end);
  }
  // This also takes in kDrawCodeTileRowBase + 2, which stands for a list row without a tile row;
  // the follower codes -15 to -11 lie above the bound.
  static bool IsTileRow(int32_t code) { return code <= -20; }
  // Several walks in one test share this object, so they also show that a rebuild keeps nothing of
  // the build before.
  DrawOrder order;
};

// The rule is a height of tileSize / 8 with two exceptions: 48 gives 4 and not 6, and 4 / 8 = 0 is
// raised to 1.
TEST(DrawOrderBuckets, BucketHeightByTileSize) {
  struct Case {
    const char* what;
    int32_t tileSize;
    int32_t height;
  };
  const Case cases[] = {
      {"16 gives 2", 16, 2},         {"32 gives 4", 32, 4},
      {"40 gives 5", 40, 5},         {"48 gives 4 (12 buckets a tile)", 48, 4},
      {"24 gives 24 / 8", 24, 3},    {"4 gives at least 1", 4, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(BucketHeightForTileSize(c.tileSize), c.height) << c.what;
}

// At scroll 0, list row 24 gives tile row 2 and list row 32 gives tile row 3, so everything in
// bucket 25 must appear between those two codes.
TEST_F(DrawOrderTest, EventsOfOneBucketInEventOrderThenFollowersThenPlayer) {
  AddEvent(100, false, false);
  AddEvent(100, false, false);
  PlaceBaseLine(GamePlayer, 100);
  for (auto& follower : GamePlayer.followers) PlaceBaseLine(follower, 100);
  const auto codes = Walk(0);
  // Bucket 25 lies between the upper tiles of tile rows 2 and 3.
  EXPECT_EQ(Between(codes, kDrawCodeTileRowBase - 2, kDrawCodeTileRowBase - 3),
            (std::vector<int32_t>{0, 1, -15, -14, -13, -12, -11, kDrawCodePlayer}));
}

TEST_F(DrawOrderTest, AboveAllPartyComesBeforeAboveAllEventsOfTheBucket) {
  AddEvent(100, false, true);
  AddEvent(100, true, false);
  // The followers' own flag is left unset: they go above the tiles because the player does.
  GamePlayer.aboveAll = true;
  PlaceBaseLine(GamePlayer, 100);
  for (auto& follower : GamePlayer.followers) PlaceBaseLine(follower, 100);
  const auto codes = Walk(0);
  // The pass-through event lies under every upper tile; list 2 follows the last tile row.
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 1);
  // The reverse search stops at the last tile row and base() points one past it, so the vector
  // holds just what comes after the tiles.
  const auto lastTile = std::find_if(codes.rbegin(), codes.rend(), IsTileRow);
  const std::vector<int32_t> above(lastTile.base(), codes.end());
  EXPECT_EQ(above, (std::vector<int32_t>{-15, -14, -13, -12, -11, kDrawCodePlayer, 0}));
}

// A base line of -8 gives bucket -8 / 4 = -2. A first visible row of -1 adds one tile row of 8
// buckets, and -2 + 8 = 6 is a row that exists.
TEST_F(DrawOrderTest, NegativeBaseLineNeedsTheRowOffset) {
  AddEvent(-8, false, false);
  auto codes = Walk(0);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 0) << "bucket -2 has no row";
  EXPECT_EQ(order.rowOffset, 0);

  GameSystemState.zoomedDrawing = 1;
  GameRuntimeState.visibleFirstRow = -1;
  codes = Walk(0);
  EXPECT_EQ(order.rowOffset, 8);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 1) << "row offset 8 brings it to row 6";
  // The party is raised to bucket 0 instead of dropped.
  PlaceBaseLine(GamePlayer, -40);
  GameSystemState.zoomedDrawing = 0;
  codes = Walk(0);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kDrawCodePlayer), 1);
  // Followers below the visible rows are left out; the player never is.
  PlaceBaseLine(GamePlayer, 4000);
  codes = Walk(0);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kDrawCodePlayer), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kDrawCodeFirstFollower), 0);
}

TEST_F(DrawOrderTest, ListSizesRowOffsetsAndLimits) {
  struct Case {
    const char* what;
    int32_t mapHeight;
    int32_t zoomed;
    int32_t mapSettingMode;
    int32_t firstRow;
    int32_t zoomPercent;
    size_t rows;
    int32_t rowOffset;
    int32_t rowLimit;
  };
  // A 20-row map needs 8 x 21 + 1 = 169 list rows. In zoomed or image mode the row offset is added
  // on top: first row -3 gives 3 x 8 = 24, while first rows 0 and 2 still give 8.
  const Case cases[] = {
      {"tall map: 8 x 21 buckets", 20, 0, 0, 0, 100, 169, 0, 18},
      {"map no taller than the screen gets 2K more", 15, 0, 0, 0, 100, 8 * 16 + 16 + 1, 0, 18},
      {"zoomed 50 from row -3", 20, 1, 0, -3, 50, 169 + 24, 24, 35},
      {"zoomed keeps at least the screen rows", 20, 1, 0, 0, 200, 169 + 8, 8, 18},
      {"image mode at 200 from row 2", 20, 0, 1, 2, 200, 169 + 8, 8, 9},
  };
  for (const Case& c : cases) {
    GameCurrentMap.mapData.header.height = c.mapHeight;
    GameSystemState.zoomedDrawing = c.zoomed;
    GameSystemState.mapSettingMode = c.mapSettingMode;
    GameRuntimeState.visibleFirstRow = c.firstRow;
    GameCurrentMap.zoom.percent = c.zoomPercent;
    order.BuildDrawOrder();
    for (const auto& list : order.lists) EXPECT_EQ(list.size(), c.rows) << c.what;
    EXPECT_EQ(order.rowOffset, c.rowOffset) << c.what;
    EXPECT_EQ(order.rowLimit, c.rowLimit) << c.what;
    EXPECT_EQ(GameRuntimeState.visibleFirstRow, c.firstRow) << c.what << ": the tile map's range is left alone";
  }
}

// The phase is where the first tile row falls in list 1. Scroll 12 is 12 / 4 = 3 buckets into a
// tile, so tile rows sit at 8 - 3 = 5, 13, 21 and so on.
TEST_F(DrawOrderTest, TileRowsComeFromListOneAtTheScrollPhase) {
  AddEvent(100, true, false);   // list 0
  AddEvent(100, false, true);   // list 2
  struct Case {
    const char* what;
    int32_t scrollRow;
    int32_t firstTileCode;
    int32_t secondTileCode;
  };
  const Case cases[] = {
      {"scroll 0: rows 0, 8, ... give none, then rows 0, 1", 0, kDrawCodeTileRowBase + 2, kDrawCodeTileRowBase},
      {"scroll 12: phase 5, rows 5, 13 give rows 0, 1", 12, kDrawCodeTileRowBase, kDrawCodeTileRowBase - 1},
      {"scroll 2 lies inside the first bucket", 2, kDrawCodeTileRowBase + 2, kDrawCodeTileRowBase},
  };
  for (const Case& c : cases) {
    const auto codes = Walk(c.scrollRow);
    ASSERT_GE(codes.size(), 4u) << c.what;
    EXPECT_EQ(codes.front(), 0) << c.what;
    EXPECT_EQ(codes.back(), 1) << c.what;
    EXPECT_EQ(codes[1], c.firstTileCode) << c.what;
    EXPECT_EQ(codes[2], c.secondTileCode) << c.what;
    // One tile row per 8 buckets of list 1's 169 rows.
    EXPECT_EQ(std::count_if(codes.begin(), codes.end(), IsTileRow), c.scrollRow == 12 ? 21 : 22) << c.what;
  }
}

TEST_F(DrawOrderTest, LoopingMapRaisesNegativeTileRows) {
  GameCurrentMap.loopY = true;
  const auto codes = Walk(0);
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[0], kDrawCodeTileRowBase - 19) << "row -1 of a 20-row looping map is row 19";
}

}  // namespace
