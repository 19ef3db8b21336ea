#pragma once

// The common case of CurrentMap::CanPassTile, inline so that a caller's loop over positions
// keeps the map's sizes and tables in registers: a map whose three layers hold every cell of its
// size. Every character step asks this for many positions, and the cells it meets are as good as
// random, so a query costs a few table reads and no decisions it can take beforehand: which
// attribute words block a step is worked out at compile time for every direction, step mode and
// half-tile parity; the three cells of a column are read at once and the first one from the top
// that is not the empty autotile is picked without a search loop; on an even column both halves
// of the character stand on one cell, which is then walked once. Bit 0x200, which lets the layer
// below decide too, continues the search cell by cell. The answers are those of the step by step
// search of tile_passability.cpp, which serves every other map.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/data/map_data.h"
#include "engine/map/map_arithmetic.h"

namespace TilePass {

inline constexpr int32_t kDirectionBits = 0x00F;
inline constexpr int32_t kQuarterMode = 0x020;
inline constexpr int32_t kLayerBelowDecides = 0x200;

static_assert(kMapLayerCount == 3, "the search below is written out for three layers");

// The bits of an attribute word that decide whether its tile blocks a step (the four direction
// bits and quarter mode) as a number below 32; a set of such numbers fits in 32 bits.
constexpr uint32_t BlockKey(int32_t attribute) {
  return static_cast<uint32_t>((attribute & kDirectionBits) | ((attribute & kQuarterMode) >> 1));
}
inline constexpr uint32_t kQuarterKey = BlockKey(kQuarterMode);

// The keys that block: in plain tiles the given direction bits and a tile closed on all four
// sides, in quarter tiles the given quarter bits.
constexpr uint32_t BlockingKeys(int32_t plainBits, int32_t quarterBits) {
  uint32_t keys = 0;
  for (uint32_t key = 0; key < 32; ++key) {
    const int32_t bits = static_cast<int32_t>(key) & kDirectionBits;
    const bool blocks = (key & kQuarterKey) != 0 ? (bits & quarterBits) != 0
                                                 : (bits & plainBits) != 0 || bits == kDirectionBits;
    if (blocks) keys |= 1u << key;
  }
  return keys;
}

// The quarter of a tile a half-tile position of that parity lies in, as the attribute bit that
// blocks it.
constexpr int32_t QuarterBit(bool oddX, bool oddY) {
  if (!oddX) return oddY ? 0x2 : 0x8;
  return oddY ? 0x1 : 0x4;
}

// The blocking keys of the character's two columns (x and x + 1 on the foot row y + 1).
struct StepKeys {
  uint32_t first;
  uint32_t second;
};

// Only directions 2, 4, 6 and 8 and step modes 1 and 2 read direction bits: a direction below 0
// or above 9 takes the slot of direction 0, a mode outside 0-2 that of mode 0.
inline constexpr int32_t kDirectionSlots = 10;
inline constexpr int32_t kModeSlots = 3;

constexpr StepKeys StepKeysFor(int32_t direction, int32_t mode, bool oddX, bool oddY) {
  const int32_t bit = direction == 2   ? 0x1
                      : direction == 4 ? 0x2
                      : direction == 6 ? 0x4
                      : direction == 8 ? 0x8
                                       : 0;
  const bool rowBlocks = (direction == 2 && !oddY) || (direction == 8 && oddY);
  const bool firstBlocks = rowBlocks || ((direction == 4 || direction == 6) && !oddX);
  int32_t first = direction == 6 && oddX ? 0x4 : 0;
  int32_t second = direction == 4 && oddX ? 0x2 : 0;
  if ((mode == 1 && firstBlocks) || mode == 2) first |= bit;
  if ((mode == 1 && rowBlocks) || mode == 2) second |= bit;
  const int32_t quarter = mode == 2 ? kDirectionBits : 0;
  // The foot row is y + 1, so its parity is the other one.
  return {BlockingKeys(first, quarter | QuarterBit(oddX, !oddY)),
          BlockingKeys(second, quarter | QuarterBit(!oddX, !oddY))};
}

// By direction slot, mode slot, then parity of x and of y.
using StepKeyTable = std::array<StepKeys, kDirectionSlots * kModeSlots * 4>;

constexpr StepKeyTable MakeStepKeyTable() {
  StepKeyTable table{};
  size_t slot = 0;
  for (int32_t direction = 0; direction < kDirectionSlots; ++direction) {
    for (int32_t mode = 0; mode < kModeSlots; ++mode) {
      for (int32_t parity = 0; parity < 4; ++parity)
        table[slot++] = StepKeysFor(direction, mode, parity >= 2, parity & 1);
    }
  }
  return table;
}

inline constexpr StepKeyTable kStepKeys = MakeStepKeyTable();

inline const StepKeys& StepKeysOf(int32_t x, int32_t y, int32_t direction, int32_t mode) {
  const uint32_t directionSlot =
      static_cast<uint32_t>(direction) < kDirectionSlots ? static_cast<uint32_t>(direction) : 0;
  const uint32_t modeSlot = static_cast<uint32_t>(mode) < kModeSlots ? static_cast<uint32_t>(mode) : 0;
  const uint32_t parity = (static_cast<uint32_t>(x) & 1) * 2 + (static_cast<uint32_t>(y) & 1);
  return kStepKeys[(directionSlot * kModeSlots + modeSlot) * 4 + parity];
}

// Whether a cell holds the empty autotile (attribute index 0).
inline bool IsEmptyTile(int32_t value) {
  return static_cast<uint32_t>(value) - static_cast<uint32_t>(kEmptyMapCell) <
             static_cast<uint32_t>(kEmptyMapCell) ||
         value == -32;
}

// Whether the tile of a cell value blocks (a bad attribute index, or a blocking key) and whether
// bit 0x200 lets the layer below decide too.
struct TileAnswer {
  bool blocks;
  bool goesBelow;
};

inline TileAnswer AnswerOf(const int32_t* attributes, uint64_t attributeCount, int32_t value,
                           uint32_t blockingKeys) {
  // The attribute index: an autotile's number, or the chip's number + 32 (none below -1).
  const int64_t chip = std::max<int64_t>(static_cast<int64_t>(value) + 32, -1);
  const int64_t autotile = value / kEmptyMapCell - 1;
  const int64_t index = value >= kEmptyMapCell ? autotile : chip;
  const bool valid = static_cast<uint64_t>(index) < attributeCount;
  const int32_t a = attributes[valid ? index : 0];
  return {!valid || ((blockingKeys >> BlockKey(a)) & 1) != 0, (a & kLayerBelowDecides) != 0};
}

// The three layers of a map that hold every cell, and its attribute table (not empty).
struct WholeLayers {
  const MapLayer* layers;
  const int32_t* attributes;
  uint64_t attributeCount;
};

// Whether the layers of the cell (x, y) block the step: from the top layer down, an empty tile
// passes the search on (layer 0 decides when all are empty) and a tile with bit 0x200 lets the
// layer below decide too.
inline bool ColumnBlocks(const WholeLayers& map, size_t x, size_t y, uint32_t blockingKeys) {
  const MapLayer* layers = map.layers;
  const int32_t top = layers[2].Cell(x, y);
  const int32_t middle = layers[1].Cell(x, y);
  const int32_t bottom = layers[0].Cell(x, y);
  const bool topEmpty = IsEmptyTile(top);
  const bool middleEmpty = IsEmptyTile(middle);
  int32_t layer = topEmpty ? (middleEmpty ? 0 : 1) : 2;
  int32_t value = topEmpty ? (middleEmpty ? bottom : middle) : top;
  for (;;) {
    const TileAnswer answer = AnswerOf(map.attributes, map.attributeCount, value, blockingKeys);
    if (answer.blocks) return true;
    if (!answer.goesBelow || layer == 0) [[likely]]
      return false;
    --layer;
    while (layer > 0 && IsEmptyTile(layers[layer].Cell(x, y))) --layer;
    value = layers[layer].Cell(x, y);
  }
}

// Whether layers 0-2 hold every cell of a map of that size (above 0).
inline bool LayersHoldMap(const std::vector<MapLayer>& layers, uint64_t width, uint64_t height) {
  if (layers.size() < static_cast<size_t>(kMapLayerCount)) return false;
  const MapLayer* layer = layers.data();
  return (layer[0].width() >= width) & (layer[1].width() >= width) & (layer[2].width() >= width) &
         (layer[0].height() >= height) & (layer[1].height() >= height) & (layer[2].height() >= height);
}

// A half-tile position as the position inside a map span of 2 x size: unchanged inside, wrapped
// on a looping axis; -1 outside a plain one (limit: the first position outside it).
inline int64_t PlaceOnAxis(int32_t value, bool loops, int64_t span, int64_t limit) {
  if (value >= 0 && value < limit) return value;
  if (!loops) return -1;
  return WrapInto(value, span);
}

// CanPassTile on a map of that size whose layers hold every cell and whose attribute table is
// not empty: 1 or 0; -1 for any other map.
inline int32_t PassOnWholeLayers(const MapData& map, const std::vector<int32_t>& attributes, bool loopX,
                                 bool loopY, int32_t x, int32_t y, int32_t direction, int32_t mode) {
  const int64_t width = map.header.width;
  const int64_t height = map.header.height;
  if (width <= 0 || height <= 0 || attributes.empty() ||
      !LayersHoldMap(map.layers, static_cast<uint64_t>(width), static_cast<uint64_t>(height))) [[unlikely]]
    return -1;
  const int64_t spanX = 2 * width;
  const int64_t spanY = 2 * height;
  const int32_t footY = static_cast<int32_t>(static_cast<int64_t>(y) + 1);
  // A plain map lets the character's second column stand on the last position, not past it.
  const int64_t placeX = PlaceOnAxis(x, loopX, spanX, loopX ? spanX : spanX - 1);
  const int64_t placeY = PlaceOnAxis(footY, loopY, spanY, spanY);
  if (placeX < 0 || placeY < 0) return 0;
  const WholeLayers layers{map.layers.data(), attributes.data(), attributes.size()};
  const StepKeys& keys = StepKeysOf(x, y, direction, mode);
  const size_t column = static_cast<size_t>(placeX / 2);
  const size_t row = static_cast<size_t>(placeY / 2);
  // On an even position both columns lie on one cell: it blocks when it blocks either column.
  if ((x & 1) == 0) return ColumnBlocks(layers, column, row, keys.first | keys.second) ? 0 : 1;
  // x + 1 as a 32-bit position, which after the largest one is the smallest.
  const int64_t secondX = x == std::numeric_limits<int32_t>::max()
                              ? WrapInto(std::numeric_limits<int32_t>::min(), spanX)
                          : placeX + 1 == spanX ? 0
                                                : placeX + 1;
  return !ColumnBlocks(layers, column, row, keys.first) &&
         !ColumnBlocks(layers, static_cast<size_t>(secondX / 2), row, keys.second);
}

}  // namespace TilePass
