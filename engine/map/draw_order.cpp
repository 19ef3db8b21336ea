/*
 * Sorts the map's characters into buckets by their base line, then walks the buckets to hand out
 * draw codes one at a time. BuildDrawOrder fills the three lists through Append and rewinds the
 * cursors, so it must run before each walk. NextDrawItem moves the cursors on with each call and,
 * once per tile's worth of woven buckets, asks TileRowCode which map row's upper tiles come next.
 * Filling and walking share rowOffset, which makes room for characters above the map's top.
 */
#include "engine/map/draw_order.h"

#include <algorithm>

#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/state/engine_globals.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"

namespace {

// These index lists and also give the order of the walk, so codes in a later list come after all
// codes in the earlier ones.
constexpr int32_t kListUnder = 0;
constexpr int32_t kListWoven = 1;
constexpr int32_t kListAbove = 2;

int32_t UnscaledScreenHeight() { return ScreenHeight / std::max(1, ScreenScale); }

int32_t Tile() { return std::max(1, TileSize); }

}  // namespace

int32_t BucketHeightForTileSize(int32_t tileSize) {
  switch (tileSize) {
    case 16: return 2;
    case 32: return 4;
    case 40: return 5;
    case 48: return 4;
    default: return std::max(1, tileSize / 8);
  }
}

int32_t DrawOrder::BucketsPerTile() const { return std::max(1, Tile() / std::max(1, bucketHeight)); }

void DrawOrder::Append(int32_t list, int32_t y, int32_t chipHeight, int32_t visibleRows, int32_t bucketCount,
                       bool raiseNegative, bool alwaysVisible, int32_t code) {
  const int32_t bucketHeightPixels = std::max(1, bucketHeight);
  // Division truncates toward zero: with 4-pixel buckets y = -3 lands in bucket 0 but y = -4 in
  // bucket -1, which is dropped unless rowOffset is at least 1 or raiseNegative lifts it.
  int32_t bucket = y / bucketHeightPixels;
  if (raiseNegative && bucket < 0) bucket = 0;
  bucket %= bucketCount;
  const int32_t row = rowOffset + bucket;
  // A tall chip still reaches onto the screen from below it, so its height in tiles widens the
  // limit.
  const bool visible = alwaysVisible || bucket <= (chipHeight / Tile() + visibleRows) * BucketsPerTile();
  if (!visible || row < 0) return;
  lists[static_cast<size_t>(list)][static_cast<size_t>(row)].push_back(code);
}

void DrawOrder::BuildDrawOrder() {
  const int32_t tile = Tile();
  const int32_t screenHeight = UnscaledScreenHeight();
  const int32_t screenRows = screenHeight / tile;
  const int32_t bucketHeightPixels = std::max(1, bucketHeight);
  const int32_t perTile = BucketsPerTile();
  const CurrentMap& map = GameCurrentMap;
  int32_t visibleRows = screenRows + 2;
  rowCursor = itemCursor = listCursor = spare = rowOffset = 0;
  int32_t bucketCount = perTile * (map.GetMapHeight() + 1);
  // The first visible row is only read here; the tile map keeps its own range.
  int32_t firstRow = GameRuntimeState.visibleFirstRow;
  if (GameSystemState.zoomedDrawing == 1) {
    firstRow = std::min(firstRow, -1);
    // For firstRow -3 with 32-pixel tiles and 4-pixel buckets this is 24, so bucket -24 is stored
    // at index 0.
    rowOffset = std::max(0, -(firstRow * tile / bucketHeightPixels));
    const int32_t zoom = std::max(1, map.zoom.percent);
    visibleRows = std::max(visibleRows, (screenHeight * 100 / zoom) / tile + 200 / zoom);
  }
  if (GameSystemState.mapSettingMode == kMapSettingImageMode) {
    firstRow = std::min(firstRow, -1);
    rowOffset = -(firstRow * tile / bucketHeightPixels);
    // Unclamped like the image mode's own drawing, but a zoom of 0 must not divide.
    const int32_t zoom = map.zoom.percent == 0 ? 1 : map.zoom.percent;
    visibleRows = (screenHeight * 100 / zoom) / tile + 200 / zoom;
  }
  if (map.GetMapHeight() <= screenRows) bucketCount += 2 * perTile;
  bucketCount = std::max(1, bucketCount);
  const size_t rows = static_cast<size_t>(std::max(0, bucketCount + rowOffset + 1));
  for (auto& list : lists) {
    // The resize keeps the rows already there, so without this their codes from the last frame
    // would be handed out again.
    for (auto& row : list) row.clear();
    list.resize(rows);
  }
  rowLimit = visibleRows + 1;

  const auto& events = map.events;
  // The codes are indices into events, not event IDs, so they hold only until that list changes.
  for (size_t i = 0; i < events.size(); ++i) {
    const Game_Event& event = events[i];
    if (event.passThrough && !event.aboveAll)
      Append(kListUnder, event.GetCharacterDrawOrderY(), event.chipHeight, visibleRows, bucketCount, false, false,
             static_cast<int32_t>(i));
  }
  for (size_t i = 0; i < events.size(); ++i) {
    const Game_Event& event = events[i];
    if (!event.passThrough && !event.aboveAll)
      Append(kListWoven, event.GetCharacterDrawOrderY(), event.chipHeight, visibleRows, bucketCount, false, false,
             static_cast<int32_t>(i));
  }
  const Game_Player& player = GamePlayer;
  const int32_t partyList = player.aboveAll ? kListAbove : (player.passThrough ? kListUnder : kListWoven);
  // The last follower goes in first and the player after them all: within one bucket a later code
  // is drawn later, so the player covers the followers.
  for (int32_t i = kFollowerCount - 1; i >= 0; --i) {
    const Game_Character& follower = player.followers[static_cast<size_t>(i)];
    Append(partyList, follower.GetCharacterDrawOrderY(), follower.chipHeight, visibleRows, bucketCount, true, false,
           kDrawCodeFirstFollower - i);
  }
  Append(partyList, player.GetCharacterDrawOrderY(), player.chipHeight, visibleRows, bucketCount, true, true,
         kDrawCodePlayer);
  for (size_t i = 0; i < events.size(); ++i) {
    const Game_Event& event = events[i];
    if (event.aboveAll)
      Append(kListAbove, event.GetCharacterDrawOrderY(), event.chipHeight, visibleRows, bucketCount, false, false,
             static_cast<int32_t>(i));
  }
}

int32_t DrawOrder::TileRowCode(int32_t finishedRow, int32_t scrollRow) const {
  const int32_t tile = Tile();
  const int32_t bucketHeightPixels = std::max(1, bucketHeight);
  const int32_t column = (finishedRow - rowOffset) / BucketsPerTile();
  int32_t row;
  // Truncation would make the negative quotient 0, so a scroll under one bucket takes the extra 1
  // off by hand: with 8 buckets per tile and scroll 0, bucket 8 gives 1 + 0 - 1 = row 0.
  if (scrollRow >= 0 && scrollRow < bucketHeightPixels)
    row = column + (scrollRow - bucketHeightPixels) / tile - 1;
  else if (finishedRow < rowOffset)
    row = column + scrollRow / tile - 1;
  else
    row = column + (scrollRow - bucketHeightPixels) / tile;
  const int32_t mapHeight = GameCurrentMap.GetMapHeight();
  if (GameCurrentMap.loopY && mapHeight > 0)
    while (row < 0) row += mapHeight;
  if (row <= -1) row = -2;
  return kDrawCodeTileRowBase - row;
}

int32_t DrawOrder::NextDrawItem(int32_t scrollRow) {
  const int32_t tile = Tile();
  const int32_t screenHeight = UnscaledScreenHeight();
  const int32_t bucketHeightPixels = std::max(1, bucketHeight);
  const int32_t perTile = BucketsPerTile();
  int32_t mostRows = screenHeight / tile + 30;
  if (GameSystemState.zoomedDrawing == 1) {
    const int32_t zoom = std::max(1, GameCurrentMap.zoom.percent);
    mostRows = std::max(mostRows, (screenHeight * 100 / zoom) / tile + 3000 / zoom);
  }
  const int32_t rowsPerList = mostRows * tile / bucketHeightPixels;
  // With 32-pixel tiles, 4-pixel buckets and scrollRow 40 the phase is 8 - 10 % 8 = 6. Bucket 6
  // starts at screen y 24, and TileRowCode then gives row 0 + 36 / 32 = 1, whose lower edge is at
  // 64 - 40 = 24. scrollRow must stay the same through one walk, or the phase shifts midway.
  const int32_t phase = (perTile - (scrollRow / bucketHeightPixels) % perTile) % perTile;
  for (;;) {
    if (listCursor < 0 || listCursor > kListAbove) return kDrawCodeEnd;
    const auto& list = lists[static_cast<size_t>(listCursor)];
    const int32_t limit = std::min(static_cast<int32_t>(list.size()), rowsPerList);
    if (rowCursor >= limit) {
      // The cursors stay where they are, so further calls return the end code again until the next
      // build.
      if (listCursor == kListAbove) return kDrawCodeEnd;
      ++listCursor;
      rowCursor = itemCursor = 0;
      continue;
    }
    const Row& row = list[static_cast<size_t>(rowCursor)];
    if (itemCursor >= 0 && itemCursor < static_cast<int32_t>(row.size())) return row[static_cast<size_t>(itemCursor++)];
    const int32_t finished = rowCursor;
    ++rowCursor;
    itemCursor = 0;
    if (rowCursor > limit || listCursor != kListWoven) continue;
    if (finished % perTile == phase) return TileRowCode(finished, scrollRow);
  }
}
