#pragma once

// The grid of tiled graph drawing: an odd number n x n of rotated, scaled copies of a graph laid
// over a rectangle, phased by an origin. The hardware and software tilers walk the same grid.

namespace DiVod {

// No grid has more than this many tiles a side (odd), so tiny scales cannot ask for billions of
// tiles; a 1 x 1 graph at scale 1 still covers a rectangle whose diagonal is below 4093.
constexpr int TileGridMaxPerSide = 4095;

struct TileGrid {
  int perSide;                     // n: n rows of n tiles
  float startX, startY;            // top-left corner of the first tile of the first row
  float columnStepX, columnStepY;  // one tile along a row
  float rowStepX, rowStepY;        // one row down
};

// The rectangle is ordered by the caller (x1 <= x2, y1 <= y2). The grid is laid from the
// rectangle's centre taken down to a whole pixel, so an upright grid at a whole scale has its
// corners on whole pixels whatever the rectangle's size. The origin may lie between graph pixels
// (a caller that cuts a turned grid's rectangle carries the centre's move in it). -1 for a graph
// of no width or no height (nothing to tile, and the phase would divide by zero), else 0.
int TileGrid_Compute(int x1, int y1, int x2, int y2, double originX, double originY, double scale,
                     double angle, int graphWidth, int graphHeight, TileGrid* grid);

}  // namespace DiVod
