#include <algorithm>
#include <array>

#include "engine/data/game_basic_data.h"
#include "engine/map/current_map.h"
#include "engine/map/map_arithmetic.h"

namespace {

constexpr int32_t kTopLayer = kMapLayerCount - 1;
constexpr int32_t kDirectionBits = 0x00F;
constexpr int32_t kDrawnAbove = 0x010;
constexpr int32_t kQuarterMode = 0x020;
constexpr int32_t kCounterFlag = 0x080;
constexpr int32_t kLayerBelowDecides = 0x200;

bool IsOdd(int32_t value) { return (value & 1) != 0; }

int32_t DirectionBit(int32_t direction) {
  switch (direction) {
    case 2: return 0x1;
    case 4: return 0x2;
    case 6: return 0x4;
    case 8: return 0x8;
    default: return 0;
  }
}

bool QuarterBlocked(int32_t attribute, int32_t x, int32_t y) {
  if (!IsOdd(x)) return (attribute & (IsOdd(y) ? 0x2 : 0x8)) != 0;
  return (attribute & (IsOdd(y) ? 0x1 : 0x4)) != 0;
}

// A half-tile position wrapped into the map, as the cell it lies in; none on a map of no size.
struct Cell {
  bool exists;
  size_t x;
  size_t y;
};

Cell CellAt(const CurrentMap& map, int32_t x, int32_t y) {
  const int64_t spanX = 2 * static_cast<int64_t>(map.GetMapWidth());
  const int64_t spanY = 2 * static_cast<int64_t>(map.GetMapHeight());
  // A map of no width or height (the reader accepts one) has no cells.
  if (spanX <= 0 || spanY <= 0) return {false, 0, 0};
  return {true, static_cast<size_t>(WrapInto(x, spanX) / 2), static_cast<size_t>(WrapInto(y, spanY) / 2)};
}

// Attribute index of the cell on a layer; -1 when the layer does not hold it.
int32_t CellAttributeIndex(const CurrentMap& map, const Cell& cell, int32_t layer) {
  if (!cell.exists || layer < 0 || static_cast<size_t>(layer) >= map.mapData.layers.size()) return -1;
  const MapLayer& cells = map.mapData.layers[static_cast<size_t>(layer)];
  if (cell.x >= cells.width() || cell.y >= cells.height()) return -1;
  const int32_t value = cells.Cell(cell.x, cell.y);
  if (value >= kEmptyMapCell) return value / kEmptyMapCell - 1;
  return static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(value) + 32, -1));
}

struct FoundTile {
  int32_t layer;
  int32_t index;
};

// From layer down, the first cell that is not the empty autotile; index 0 when all are empty.
FoundTile SearchLayers(const CurrentMap& map, const Cell& cell, int32_t layer) {
  int32_t index = CellAttributeIndex(map, cell, layer);
  while (index == 0 && layer > 0) {
    --layer;
    index = CellAttributeIndex(map, cell, layer);
  }
  return {layer, index};
}

bool ValidIndex(const std::vector<int32_t>& attributes, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < attributes.size();
}

bool OutsidePlainMap(bool loops, int32_t value, int64_t limit) { return !loops && (value < 0 || value >= limit); }

// ---- CanPassTile without branches on the cells ----
// Every character step asks this for many positions, and the cells it meets are as good as
// random, so the walk down the layers is done as arithmetic on all three layers at once: the
// same answers as the step by step search below, without mispredicted branches.

// Whether every layer holds the cell and the tile table has an entry to stand in for bad indexes.
bool HoldsEveryLayer(const CurrentMap& map, const Cell& cell) {
  const auto& layers = map.mapData.layers;
  if (!cell.exists || layers.size() < static_cast<size_t>(kMapLayerCount) || map.tileAttributes.empty()) return false;
  for (int32_t layer = 0; layer < kMapLayerCount; ++layer) {
    const MapLayer& cells = layers[static_cast<size_t>(layer)];
    if (cell.x >= cells.width() || cell.y >= cells.height()) return false;
  }
  return true;
}

// The bits of an attribute word that block the step: in plain tiles per column, in quarter tiles
// (added to the quarter of the half-tile position).
struct BlockMasks {
  int32_t first;
  int32_t second;
  int32_t quarter;
};

BlockMasks MasksFor(int32_t x, int32_t y, int32_t direction, int32_t mode) {
  const int32_t bit = DirectionBit(direction);
  const bool oddX = IsOdd(x);
  const bool rowBlocks = (direction == 2 && !IsOdd(y)) || (direction == 8 && IsOdd(y));
  const bool firstBlocks = rowBlocks || ((direction == 4 || direction == 6) && !oddX);
  int32_t first = direction == 6 && oddX ? 0x4 : 0;
  int32_t second = direction == 4 && oddX ? 0x2 : 0;
  if ((mode == 1 && firstBlocks) || mode == 2) first |= bit;
  if ((mode == 1 && rowBlocks) || mode == 2) second |= bit;
  return {first, second, mode == 2 ? kDirectionBits : 0};
}

int32_t QuarterBit(int32_t x, int32_t y) {
  if (!IsOdd(x)) return IsOdd(y) ? 0x2 : 0x8;
  return IsOdd(y) ? 0x1 : 0x4;
}

// What the search needs of one layer's tile, as bits: kTileEmpty (the empty autotile, the search
// goes on below), kTileBlocks (a bad index, or attribute bits that block), kTileGoesBelow (bit
// 0x200: the layer below decides too). Selects instead of branches.
constexpr uint32_t kTileEmpty = 1;
constexpr uint32_t kTileBlocks = 2;
constexpr uint32_t kTileGoesBelow = 4;

struct PassQuery {
  const int32_t* attributes;
  uint64_t attributeCount;  // above 0
  int32_t quarterMask;
};

[[gnu::always_inline]] inline uint32_t TileBits(const PassQuery& query, int32_t value, int32_t plainMask) {
  // The attribute index as CellAttributeIndex gives it.
  const int64_t chip = std::max<int64_t>(static_cast<int64_t>(value) + 32, -1);
  const int64_t autotile = value / kEmptyMapCell - 1;
  const int64_t index = value >= kEmptyMapCell ? autotile : chip;
  const uint32_t valid = static_cast<uint64_t>(index) < query.attributeCount;
  const int32_t a = query.attributes[valid != 0 ? index : 0];
  const uint32_t quarter = static_cast<uint32_t>(a >> 5) & 1;
  const int32_t mask = quarter != 0 ? query.quarterMask : plainMask;
  const uint32_t blocked = (a & mask) != 0;
  const uint32_t wall = (quarter ^ 1) & static_cast<uint32_t>((a & kDirectionBits) == kDirectionBits);
  const uint32_t goesBelow = static_cast<uint32_t>(a >> 9) & 1;
  return static_cast<uint32_t>(index == 0) | (((valid ^ 1) | blocked | wall) << 1) | (goesBelow << 2);
}

static_assert(kMapLayerCount == 3, "the search below is written out for three layers");

// Whether the layers of one cell block the step: from the top layer down, an empty tile passes
// the search on (layer 0 decides when all are empty) and a tile with bit 0x200 lets the layer
// below decide too.
[[gnu::always_inline]] inline bool ColumnBlocks(const CurrentMap& map, const Cell& cell, const PassQuery& query,
                                                int32_t plainMask, int32_t quarterBit) {
  const MapLayer* layers = map.mapData.layers.data();
  PassQuery here = query;
  here.quarterMask |= quarterBit;
  for (int32_t layer = kTopLayer; layer >= 0; --layer) {
    const uint32_t tile = TileBits(here, layers[layer].Cell(cell.x, cell.y), plainMask);
    if ((tile & kTileEmpty) != 0 && layer > 0) continue;
    if ((tile & kTileBlocks) != 0) return true;
    if ((tile & kTileGoesBelow) == 0) return false;
  }
  return false;
}

}  // namespace

int32_t CurrentMap::TileAttributeIndex(int32_t x, int32_t y, int32_t layer) const {
  return CellAttributeIndex(*this, CellAt(*this, x, y), layer);
}

bool CurrentMap::CanPassTile(int32_t x, int32_t y, int32_t direction, int32_t mode) const {
  const int32_t footY = static_cast<int32_t>(static_cast<int64_t>(y) + 1);
  if (OutsidePlainMap(loopX, x, 2 * static_cast<int64_t>(GetMapWidth()) - 1)) return false;
  if (OutsidePlainMap(loopY, footY, 2 * static_cast<int64_t>(GetMapHeight()))) return false;
  const std::array<int32_t, 2> columns{x, static_cast<int32_t>(static_cast<int64_t>(x) + 1)};
  const std::array<Cell, 2> cells{CellAt(*this, columns[0], footY), CellAt(*this, columns[1], footY)};
  if (HoldsEveryLayer(*this, cells[0]) && HoldsEveryLayer(*this, cells[1])) {
    const BlockMasks masks = MasksFor(x, y, direction, mode);
    const PassQuery query{tileAttributes.data(), tileAttributes.size(), masks.quarter};
    return !ColumnBlocks(*this, cells[0], query, masks.first, QuarterBit(columns[0], footY)) &&
           !ColumnBlocks(*this, cells[1], query, masks.second, QuarterBit(columns[1], footY));
  }
  // A map whose layers do not all hold the cells (only a damaged one): the step by step search.
  const int32_t bit = DirectionBit(direction);
  for (const int32_t column : columns) {
    const bool firstColumn = column == columns[0];
    const Cell cell = cells[firstColumn ? 0 : 1];
    int32_t layer = kTopLayer;
    for (;;) {
      const FoundTile tile = SearchLayers(*this, cell, layer);
      if (!ValidIndex(tileAttributes, tile.index)) return false;
      const int32_t a = tileAttributes[static_cast<size_t>(tile.index)];
      if ((a & kQuarterMode) != 0) {
        if (mode == 2 && (a & kDirectionBits) != 0) return false;
        if (QuarterBlocked(a, column, footY)) return false;
      } else {
        if (direction == 6 && firstColumn && (a & 0x4) != 0 && IsOdd(x)) return false;
        if (direction == 4 && !firstColumn && (a & 0x2) != 0 && IsOdd(x)) return false;
        if (mode == 1 && (a & bit) != 0) {
          if ((direction == 4 || direction == 6) && firstColumn && !IsOdd(x)) return false;
          if (direction == 2 && !IsOdd(y)) return false;
          if (direction == 8 && IsOdd(y)) return false;
        }
        if (mode == 2 && (a & bit) != 0) return false;
        if ((a & kDirectionBits) == kDirectionBits) return false;
      }
      if ((a & kLayerBelowDecides) == 0 || tile.layer == 0) break;
      layer = tile.layer - 1;
    }
  }
  return true;
}

bool CurrentMap::IsTilePassable(int32_t x, int32_t y) const {
  if (OutsidePlainMap(loopX, x, 2 * static_cast<int64_t>(GetMapWidth()))) return false;
  if (OutsidePlainMap(loopY, y, 2 * static_cast<int64_t>(GetMapHeight()))) return false;
  const Cell cell = CellAt(*this, x, y);
  int32_t layer = kTopLayer;
  for (;;) {
    const FoundTile tile = SearchLayers(*this, cell, layer);
    if (!ValidIndex(tileAttributes, tile.index)) return false;
    const int32_t a = tileAttributes[static_cast<size_t>(tile.index)];
    if ((a & kDirectionBits) == kDirectionBits) return false;
    if ((a & kLayerBelowDecides) != 0 || ((a & kDrawnAbove) != 0 && (a & kQuarterMode) == 0)) {
      if (tile.layer == 0) return true;
      layer = tile.layer - 1;
      continue;
    }
    if ((a & kQuarterMode) != 0) return !QuarterBlocked(a, x, y);
    return true;
  }
}

bool CurrentMap::IsCounterTile(int32_t x, int32_t y) const {
  if (mapId == -1) return false;
  const bool wholeTile = static_cast<size_t>(kBasicByteWholeTileMovement) < GameBasicDataRecord.basicBytes.size() &&
                         GameBasicDataRecord.Byte(kBasicByteWholeTileMovement) != 0;
  const auto hasCounter = [this](int32_t index) {
    return ValidIndex(tileAttributes, index) && (tileAttributes[static_cast<size_t>(index)] & kCounterFlag) != 0;
  };
  for (int32_t layer = kTopLayer; layer >= 0; --layer) {
    if (wholeTile) {
      if (hasCounter(TileAttributeIndex(x, y, layer))) return true;
      continue;
    }
    bool allValid = true;
    bool anyCounter = false;
    for (int32_t row = 0; row <= 1; ++row) {
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t index = TileAttributeIndex(x + dx, y + row, layer);
        allValid = allValid && ValidIndex(tileAttributes, index);
        anyCounter = anyCounter || hasCounter(index);
      }
    }
    if (allValid && anyCounter) return true;
  }
  return false;
}

uint8_t CurrentMap::GetTileTag(int32_t x, int32_t y) const {
  if (mapId == -1) return 0;
  const int32_t footY = y + 1;
  const auto tagAt = [this](int32_t index) -> uint8_t {
    return index >= 0 && static_cast<size_t>(index) < terrainTags.size() ? terrainTags[static_cast<size_t>(index)] : 0;
  };
  for (int32_t layer = kTopLayer; layer >= 0; --layer) {
    const uint8_t tag = std::max(tagAt(TileAttributeIndex(x, footY, layer)), tagAt(TileAttributeIndex(x + 1, footY, layer)));
    if (tag != 0) return tag;
  }
  return 0;
}
