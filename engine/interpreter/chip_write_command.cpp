/*
 * Paints a rectangle of a map layer with one chip and mends the autotile shapes in and around it.
 * Arguments are resolved, checked against the map and clipped, then the whole rectangle is
 * written, and only after that are cells reshaped, since a shape depends on the final values of
 * its neighbours. A stored autotile holds its kind and four quarter digits in one number;
 * reshaping replaces the digits and keeps the kind.
 */
#include "engine/interpreter/chip_write_command.h"

#include <algorithm>

#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/map/current_map.h"
#include "engine/map/tile_map.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"

namespace {

constexpr int32_t kFirstUtf8TileDataVersion = 230;
constexpr int32_t kAutotileCount = 32;
constexpr int32_t kLayerCount = 3;
// An autotile written whole: every quarter joined on all sides.
constexpr int32_t kWholeAutotile = 4444;

int32_t QuarterDigit(bool vertical, bool horizontal, bool diagonal) {
  if (vertical && horizontal) return diagonal ? 4 : 3;
  if (vertical) return 1;
  if (horizontal) return 2;
  return 0;
}

// The value a chip writes: an autotile with all quarters joined, or a base chip.
int32_t WrittenValue(int32_t chip) {
  // Autotile chip n is stored as kind n + 1, which leaves kind 0 to the base chips: chip 40 is
  // stored as plain 8.
  if (chip < kAutotileCount) return chip * kAutotileValueBase + kAutotileValueBase + kWholeAutotile;
  return chip - kAutotileCount;
}

// Gives one autotile cell the shape of its neighbourhood; base chips and autotile 0 stay.
void ReshapeCell(MapLayer& layer, int32_t width, int32_t height, int32_t cx, int32_t cy) {
  const int32_t value = layer[static_cast<size_t>(cx)][static_cast<size_t>(cy)];
  const int32_t kind = value / kAutotileValueBase;
  if (kind < 2) return;
  // Near the int32_t maximum the upper end of a kind's range would overflow, hence 64 bits.
  const int64_t low = int64_t{kind} * kAutotileValueBase;
  std::array<bool, 9> flags{};
  for (int32_t dy = -1; dy <= 1; ++dy) {
    for (int32_t dx = -1; dx <= 1; ++dx) {
      const int32_t x = cx + dx, y = cy + dy;
      // Cells outside the map count as joined, so an autotile gets no border along the map's edge.
      bool present = true;
      if (x >= 0 && x < width && y >= 0 && y < height) {
        const int32_t other = layer[static_cast<size_t>(x)][static_cast<size_t>(y)];
        // Only the kind is compared, not the quarter digits, so reshaping one cell does not affect
        // the next and the order of the cells is free.
        present = other >= low && other <= low + kAutotileValueBase - 1;
      }
      flags[static_cast<size_t>((dy + 1) * 3 + dx + 1)] = present;
    }
  }
  layer[static_cast<size_t>(cx)][static_cast<size_t>(cy)] =
      static_cast<int32_t>(low + ComputeAutotileQuarters(flags));
}

}  // namespace

int32_t ComputeAutotileQuarters(const std::array<bool, 9>& f) {
  // With just the upper, left and upper-left cells present the digits are 4, 1, 2 and 0, which
  // gives 4120.
  return QuarterDigit(f[1], f[3], f[0]) * 1000 + QuarterDigit(f[1], f[5], f[2]) * 100 +
         QuarterDigit(f[7], f[3], f[6]) * 10 + QuarterDigit(f[7], f[5], f[8]);
}

int32_t ResolveChipArgument(CommandInterpreter& interpreter, int32_t argument) {
  int32_t chip = interpreter.ResolveIntArgument(argument);
  if (argument < kFirstVariableId) return ConvertChipNumber(chip);
  // In these games a variable holding 15 stays 15, while one holding 16 gives 32.
  if ((GameBasicDataRecord.Number(kBasicNumberDataVersion) < kFirstUtf8TileDataVersion ||
       GameBasicDataRecord.utf8Flag == 0) &&
      chip >= 16) {
    chip += 16;
  }
  return chip;
}

void FlagChangedCellsForImageMode() {
  if (GameSystemState.mapSettingMode == kMapSettingImageMode) GameRuntimeState.skipTableDirty = true;
}

// Each exit returns true: for code 242 the dispatcher takes false as a wish to run the command
// again, so arguments that cannot be used must count as done.
bool ExecuteChipWriteCommand(CommandInterpreter& interpreter) {
  if (interpreter.currentCommand == nullptr) return true;
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t layerIndex = interpreter.ResolveIntArgument(CommandArg(command, 1)) - 1;
  const int32_t x = interpreter.ResolveIntArgument(CommandArg(command, 2));
  const int32_t y = interpreter.ResolveIntArgument(CommandArg(command, 3));
  int32_t w = interpreter.ResolveIntArgument(CommandArg(command, 4));
  int32_t h = interpreter.ResolveIntArgument(CommandArg(command, 5));
  const int32_t chip = ResolveChipArgument(interpreter, CommandArg(command, 6));

  CurrentMap& map = GameCurrentMap;
  const int32_t width = map.GetMapWidth();
  const int32_t height = map.GetMapHeight();
  if (layerIndex < 0 || layerIndex >= kLayerCount || chip < 0 ||
      chip >= static_cast<int32_t>(map.tileAttributes.size()) || x < 0 || x >= width || y < 0 ||
      y >= height) {
    return true;
  }
  if (static_cast<int32_t>(map.mapData.layers.size()) <= layerIndex) return true;
  MapLayer& layer = map.mapData.layers[static_cast<size_t>(layerIndex)];
  // A layer that does not have the header's size is left alone rather than read past.
  if (static_cast<int32_t>(layer.width()) != width || static_cast<int32_t>(layer.height()) != height)
    return true;

  // Clipping by subtraction cannot overflow as x + w could: x 18 and w 5 on a map 20 wide leave w
  // 2. A width of 0 or less stays as it is and paints nothing.
  w = std::min(w, width - x);
  h = std::min(h, height - y);
  const int32_t value = WrittenValue(chip);
  for (int32_t cx = x; cx < x + w; ++cx) {
    for (int32_t cy = y; cy < y + h; ++cy) layer[static_cast<size_t>(cx)][static_cast<size_t>(cy)] = value;
  }
  const int64_t right = std::min<int64_t>(width, int64_t{x} + w + 1);
  const int64_t bottom = std::min<int64_t>(height, int64_t{y} + h + 1);
  for (int32_t cx = std::max(x - 1, 0); cx < right; ++cx) {
    for (int32_t cy = std::max(y - 1, 0); cy < bottom; ++cy) {
      // An interior cell has all eight neighbours inside the painted rectangle, so the whole shape
      // written above is already right. With x 5 and w 3 the loop visits columns 4 to 8, and only
      // column 6 can be interior.
      const bool interior = x < cx && cx < x + w - 1 && y < cy && cy < y + h - 1;
      if (!interior) ReshapeCell(layer, width, height, cx, cy);
    }
  }
  FlagChangedCellsForImageMode();
  return true;
}
