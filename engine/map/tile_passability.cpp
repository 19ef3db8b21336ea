/*
 * Answers questions about half-tile positions on the current map: may a character step there, is
 * the spot open, does it hold a counter, which terrain tag does it carry. A position is wrapped to
 * a cell, the cell's value on a layer becomes an attribute index, and that index reads the
 * attribute or tag table. Searches run from the top layer down. The queries are const and keep no
 * state between calls, so they need no order among themselves.
 */
#include <algorithm>
#include <array>

#include "engine/data/game_basic_data.h"
#include "engine/map/current_map.h"
#include "engine/map/map_arithmetic.h"

namespace {

constexpr int32_t kTopLayer = kMapLayerCount - 1;
using TilePass::kDirectionBits;
constexpr int32_t kDrawnAbove = 0x010;
using TilePass::kQuarterMode;
constexpr int32_t kCounterFlag = 0x080;
using TilePass::kLayerBelowDecides;

bool IsOdd(int32_t value) { return (value & 1) != 0; }

int32_t DirectionBit(int32_t direction) {
  // Any other direction gives no bit, so the tests against it never match; fully closed tiles and
  // quarter bits can still block.
  switch (direction) {
    case 2: return 0x1;
    case 4: return 0x2;
    case 6: return 0x4;
    case 8: return 0x8;
    default: return 0;
  }
}

// Parity picks the quarter: x = 6, y = 3 is the left half of the lower row and tests 0x2.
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

// Wraps on plain maps too, so a caller that must refuse outside positions has to check them first.
// With a width of 20 the span is 40, and x = -1 lands in cell 19.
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
  // Autotile 1 with any pattern gives index 0, the empty tile; base chip 5 gives 37 below. Values
  // under -33 are held at -1, which no table accepts.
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
  // An index of -1 also ends the search, and the callers then treat the position as blocked.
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

}  // namespace

bool CurrentMap::CanPassTileOnAnyMap(int32_t x, int32_t y, int32_t direction, int32_t mode) const {
  const int32_t footY = static_cast<int32_t>(static_cast<int64_t>(y) + 1);
  // The limit is one short so that x + 1 still fits: at width 20, x = 38 is the last one allowed.
  if (OutsidePlainMap(loopX, x, 2 * static_cast<int64_t>(GetMapWidth()) - 1)) return false;
  if (OutsidePlainMap(loopY, footY, 2 * static_cast<int64_t>(GetMapHeight()))) return false;
  const std::array<int32_t, 2> columns{x, static_cast<int32_t>(static_cast<int64_t>(x) + 1)};
  const int32_t bit = DirectionBit(direction);
  for (const int32_t column : columns) {
    const bool firstColumn = column == columns[0];
    const Cell cell = CellAt(*this, column, footY);
    int32_t layer = kTopLayer;
    for (;;) {
      const FoundTile tile = SearchLayers(*this, cell, layer);
      if (!ValidIndex(tileAttributes, tile.index)) return false;
      const int32_t a = tileAttributes[static_cast<size_t>(tile.index)];
      if ((a & kQuarterMode) != 0) {
        // Mode 2 lets any direction bit of a quarter tile block; the other modes test only the
        // quarter under this column.
        if (mode == 2 && (a & kDirectionBits) != 0) return false;
        if (QuarterBlocked(a, column, footY)) return false;
      } else {
        // With odd x the two columns lie in different cells, so in every mode a step right asks
        // the left cell and a step left the right one. For x = 5 these are cells 2 and 3.
        if (direction == 6 && firstColumn && (a & 0x4) != 0 && IsOdd(x)) return false;
        if (direction == 4 && !firstColumn && (a & 0x2) != 0 && IsOdd(x)) return false;
        if (mode == 1 && (a & bit) != 0) {
          if ((direction == 4 || direction == 6) && firstColumn && !IsOdd(x)) return false;
          // Even y puts the foot row in the lower half of its cell: y = 4 gives row 5, in cell 2.
          if (direction == 2 && !IsOdd(y)) return false;
          if (direction == 8 && IsOdd(y)) return false;
        }
        if (mode == 2 && (a & bit) != 0) return false;
        if ((a & kDirectionBits) == kDirectionBits) return false;
      }
      // Reached only when this tile did not block, so bit 0x200 can add blockers from below but
      // never lift one.
      if ((a & kLayerBelowDecides) == 0 || tile.layer == 0) break;
      layer = tile.layer - 1;
    }
  }
  return true;
}

int32_t CurrentMap::TileAttributeIndex(int32_t x, int32_t y, int32_t layer) const {
  return CellAttributeIndex(*this, CellAt(*this, x, y), layer);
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
    // Tested before the pass-down bits, so a fully closed tile blocks even when it carries 0x200.
    if ((a & kDirectionBits) == kDirectionBits) return false;
    // A tile that passes the decision down skips its own quarter test, and on layer 0 it leaves
    // the position open.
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
    // In half-tile movement a layer counts only if all six positions around the spot have valid
    // attributes; one counter among them is then enough.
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
    // Tags of 0 and 3 under the two foot columns give 3, and lower layers are no longer asked.
    // Empty tiles are not skipped here: they read the tag at index 0.
    const uint8_t tag = std::max(tagAt(TileAttributeIndex(x, footY, layer)), tagAt(TileAttributeIndex(x + 1, footY, layer)));
    if (tag != 0) return tag;
  }
  return 0;
}
