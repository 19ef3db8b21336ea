#pragma once

// Command 242: paints one chip of the current tileset into a rectangle of one layer of the
// current map, then gives the autotiles of the painted cells and of the ring around them the
// shapes that join their neighbours. Returns 1 (complete).

#include <array>
#include <cstdint>

class CommandInterpreter;

bool ExecuteChipWriteCommand(CommandInterpreter& interpreter);

// The four quarter digits of an autotile cell from the 3 x 3 block around it (rows from the top,
// left to right; flags[4], the cell itself, is not used): upper-left x 1000 + upper-right x 100 +
// lower-left x 10 + lower-right. Each digit: vertical and horizontal neighbour both present 4
// with the diagonal one, else 3; only the vertical one 1; only the horizontal one 2; neither 0.
int32_t ComputeAutotileQuarters(const std::array<bool, 9>& flags);

// The chip a tile command names: a literal (raw argument below 1,000,000) converted with
// ConvertChipNumber; a chip from a variable unchanged, except that 16 and above move up by 16 in
// games whose data predates the UTF-8 tile numbering.
int32_t ResolveChipArgument(CommandInterpreter& interpreter, int32_t argument);

// In the map-setting image mode the renderer keeps a table of the blank cells of every row; a
// change of the map's tiles (commands 240, 241 and 242) asks it to build that table again, so a
// cell written from blank to a chip is drawn on the next frame. Nothing in the tile mode.
void FlagChangedCellsForImageMode();
