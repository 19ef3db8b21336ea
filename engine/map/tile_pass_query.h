#pragma once

// The common case of CurrentMap::CanPassTile, inline so that a caller's loop over positions
// keeps the map's sizes and tables in registers: a map whose three layers hold every cell of its
// size. Every character step asks this for many positions, and the cells it meets are as good as
// random: the three cells of a column are read at once, the first one from the top that is not
// the empty autotile is picked without a search loop, and only that one is looked up. Bit 0x200, which lets
// the layer below decide too, continues the search cell by cell. The answers are those of the
// step by step search of tile_passability.cpp, which serves every other map.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/data/map_data.h"
#include "engine/map/map_arithmetic.h"

namespace TilePass {

inline constexpr int32_t kDirectionBits = 0x00F;
inline constexpr int32_t kQuarterMode = 0x020;
inline constexpr int32_t kLayerBelowDecides = 0x200;

static_assert(kMapLayerCount == 3, "the search below is written out for three layers");

// The bits of an attribute word that block the step: in plain tiles per column (first, second),
// in quarter tiles (added to the quarter bit of the half-tile position).
struct BlockMasks {
  int32_t first;
  int32_t second;
  int32_t quarter;
};

inline BlockMasks MasksFor(int32_t x, int32_t y, int32_t direction, int32_t mode) {
  const bool oddX = (x & 1) != 0;
  const bool oddY = (y & 1) != 0;
  const int32_t bit = direction == 2 ? 0x1 : direction == 4 ? 0x2 : direction == 6 ? 0x4 : direction == 8 ? 0x8 : 0;
  const bool rowBlocks = (direction == 2 && !oddY) || (direction == 8 && oddY);
  const bool firstBlocks = rowBlocks || ((direction == 4 || direction == 6) && !oddX);
  int32_t first = direction == 6 && oddX ? 0x4 : 0;
  int32_t second = direction == 4 && oddX ? 0x2 : 0;
  if ((mode == 1 && firstBlocks) || mode == 2) first |= bit;
  if ((mode == 1 && rowBlocks) || mode == 2) second |= bit;
  return {first, second, mode == 2 ? kDirectionBits : 0};
}

// The quarter of a tile a half-tile position lies in, as the attribute bit that blocks it.
inline int32_t QuarterBit(int32_t x, int32_t y) {
  if ((x & 1) == 0) return (y & 1) != 0 ? 0x2 : 0x8;
  return (y & 1) != 0 ? 0x1 : 0x4;
}

// Whether a cell holds the empty autotile (attribute index 0).
inline bool IsEmptyTile(int32_t value) {
  return static_cast<uint32_t>(value) - static_cast<uint32_t>(kEmptyMapCell) < static_cast<uint32_t>(kEmptyMapCell) ||
         value == -32;
}

struct Query {
  const int32_t* attributes;
  uint64_t attributeCount;  // above 0
  int32_t quarterMask;
};

// Whether the tile of a cell value blocks the step (a bad attribute index, or attribute bits that
// block), and whether bit 0x200 lets the layer below decide too.
struct TileAnswer {
  bool blocks;
  bool goesBelow;
};

inline TileAnswer AnswerOf(const Query& query, int32_t quarterBit, int32_t value, int32_t plainMask) {
  // The attribute index: an autotile's number, or the chip's number + 32 (none below -1).
  const int64_t chip = std::max<int64_t>(static_cast<int64_t>(value) + 32, -1);
  const int64_t autotile = value / kEmptyMapCell - 1;
  const int64_t index = value >= kEmptyMapCell ? autotile : chip;
  const bool valid = static_cast<uint64_t>(index) < query.attributeCount;
  const int32_t a = query.attributes[valid ? index : 0];
  const bool quarter = (a & kQuarterMode) != 0;
  const bool blocked = (a & (quarter ? query.quarterMask | quarterBit : plainMask)) != 0;
  const bool wall = !quarter && (a & kDirectionBits) == kDirectionBits;
  return {!valid || blocked || wall, (a & kLayerBelowDecides) != 0};
}

// Whether the layers of the cell (x, y) block the step: from the top layer down, an empty tile
// passes the search on (layer 0 decides when all are empty) and a tile with bit 0x200 lets the
// layer below decide too.
inline bool ColumnBlocks(const MapLayer* layers, size_t x, size_t y, const Query& query, int32_t plainMask,
                         int32_t quarterBit) {
  const int32_t top = layers[2].Cell(x, y);
  const int32_t middle = layers[1].Cell(x, y);
  const int32_t bottom = layers[0].Cell(x, y);
  const bool topEmpty = IsEmptyTile(top);
  const bool middleEmpty = IsEmptyTile(middle);
  int32_t layer = topEmpty ? (middleEmpty ? 0 : 1) : 2;
  int32_t value = topEmpty ? (middleEmpty ? bottom : middle) : top;
  for (;;) {
    const TileAnswer answer = AnswerOf(query, quarterBit, value, plainMask);
    if (answer.blocks) return true;
    if (!answer.goesBelow || layer == 0) return false;
    --layer;
    while (layer > 0 && IsEmptyTile(layers[layer].Cell(x, y))) --layer;
    value = layers[layer].Cell(x, y);
  }
}

// Whether layers 0-2 hold every cell of a map of that size (above 0).
inline bool LayersHoldMap(const std::vector<MapLayer>& layers, int64_t width, int64_t height) {
  if (layers.size() < static_cast<size_t>(kMapLayerCount)) return false;
  for (size_t layer = 0; layer < static_cast<size_t>(kMapLayerCount); ++layer) {
    if (layers[layer].width() < static_cast<uint64_t>(width) || layers[layer].height() < static_cast<uint64_t>(height))
      return false;
  }
  return true;
}

// CanPassTile on a map of that size whose layers hold every cell and whose attribute table is
// not empty: 1 or 0; -1 for any other map.
inline int32_t PassOnWholeLayers(const MapData& map, const std::vector<int32_t>& attributes, bool loopX, bool loopY,
                                 int32_t x, int32_t y, int32_t direction, int32_t mode) {
  const int64_t width = map.header.width;
  const int64_t height = map.header.height;
  if (width <= 0 || height <= 0 || attributes.empty() || !LayersHoldMap(map.layers, width, height)) return -1;
  const int64_t spanX = 2 * width;
  const int64_t spanY = 2 * height;
  const int32_t footY = static_cast<int32_t>(static_cast<int64_t>(y) + 1);
  if (!loopX && (x < 0 || x >= spanX - 1)) return 0;
  if (!loopY && (footY < 0 || footY >= spanY)) return 0;
  const int32_t second = static_cast<int32_t>(static_cast<int64_t>(x) + 1);
  const size_t row = static_cast<size_t>(WrapInto(footY, spanY) / 2);
  const BlockMasks masks = MasksFor(x, y, direction, mode);
  const Query query{attributes.data(), attributes.size(), masks.quarter};
  const MapLayer* layers = map.layers.data();
  return !ColumnBlocks(layers, static_cast<size_t>(WrapInto(x, spanX) / 2), row, query, masks.first,
                       QuarterBit(x, footY)) &&
         !ColumnBlocks(layers, static_cast<size_t>(WrapInto(second, spanX) / 2), row, query, masks.second,
                       QuarterBit(second, footY));
}

}  // namespace TilePass
