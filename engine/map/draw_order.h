#pragma once

// The order in which the scene draws its characters: every frame each character goes into a
// bucket a few pixels high by the screen row of its base line, in three lists (under the upper
// tiles, woven with them, above everything). A walk over the buckets then gives, one at a time,
// a character to draw or a tile row whose upper tiles must be drawn now, so that a character
// stands behind a tree top on the row in front of it and in front of the one behind it. The
// lists keep their memory from frame to frame.

#include <array>
#include <cstdint>
#include <vector>

// Codes of the walk: 0 or more a map event, then these.
inline constexpr int32_t kDrawCodePlayer = -10;
// Follower i is kDrawCodeFirstFollower - i.
inline constexpr int32_t kDrawCodeFirstFollower = -11;
inline constexpr int32_t kDrawCodeEnd = -1;
// Upper tiles of tile row r: kDrawCodeTileRowBase - r (r = -2 for none).
inline constexpr int32_t kDrawCodeTileRowBase = -1000;

// Pixels per bucket for a tile size: 16 gives 2, 32 gives 4, 40 gives 5, 48 gives 4; any other
// size tile size / 8, at least 1.
int32_t BucketHeightForTileSize(int32_t tileSize);

class DrawOrder {
 public:
  using Row = std::vector<int32_t>;
  std::array<std::vector<Row>, 3> lists;
  int32_t rowCursor = 0;
  int32_t itemCursor = 0;
  int32_t rowLimit = 0;
  int32_t listCursor = 0;
  int32_t bucketHeight = 4;
  // Buckets in front of bucket 0, for characters above the top of a zoomed or image-mode map.
  int32_t rowOffset = 0;
  int32_t spare = 0;

  // Sorts the player, its followers and the current map's events into the lists and resets the
  // walk.
  void BuildDrawOrder();
  // The next code of the walk; scrollRow is the scroll Y in pixels brought into the map's pixel
  // height.
  int32_t NextDrawItem(int32_t scrollRow);

 private:
  int32_t BucketsPerTile() const;
  void Append(int32_t list, int32_t y, int32_t chipHeight, int32_t visibleRows, int32_t bucketCount,
              bool raiseNegative, bool alwaysVisible, int32_t code);
  int32_t TileRowCode(int32_t finishedRow, int32_t scrollRow) const;
};
