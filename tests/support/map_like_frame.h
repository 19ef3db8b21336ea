#pragma once
// A map-like frame of graph rectangles, as the map scene draws its tiles and characters, for the
// test that checks its draw calls and pixels and the benchmark that times it: a 20 x 15 ground of
// 32-pixel tiles cut from one sheet, six characters cut from a second sheet (two mirrored, one cut
// by the screen's edge), then a row of upper tiles from the first sheet again.
#include <iterator>
#include <vector>

#include "tests/support/seeded_image.h"

namespace TestSupport {

constexpr int kMapFrameWidth = 640, kMapFrameHeight = 480, kMapFrameTile = 32;
// Runs of rectangles from one sheet in the frame's order: ground, characters, upper tiles.
constexpr int kMapFrameSheetRuns = 3;

// The two sheets' pixels: [0] the tiles, [1] the characters.
struct MapFrameSheets {
  SeededImage images[2] = {{256, 64, 11}, {96, 128, 12}};
};

// One rectangle of the frame: where it lands, which sheet and cell, mirrored or not.
struct MapFrameCut {
  int x, y, sheet, sourceX, sourceY, mirrorX;
};

inline std::vector<MapFrameCut> MapLikeFrameCuts() {
  constexpr int kTile = kMapFrameTile;
  std::vector<MapFrameCut> cuts;
  for (int row = 0; row < kMapFrameHeight / kTile; ++row)
    for (int column = 0; column < kMapFrameWidth / kTile; ++column)
      cuts.push_back({column * kTile, row * kTile, 0, (row * 7 + column * 3) % 8 * kTile,
                      (row + column) % 2 * kTile, 0});
  const MapFrameCut characters[] = {{100, 90, 1, 0, 0, 0},    {200, 150, 1, 32, 32, 0},
                                    {330, 210, 1, 64, 64, 1}, {412, 300, 1, 32, 96, 0},
                                    {50, 400, 1, 0, 64, 1},   {624, 460, 1, 64, 0, 0}};
  cuts.insert(cuts.end(), std::begin(characters), std::end(characters));
  for (int column = 0; column < 5; ++column)
    cuts.push_back({column * kTile + 16, 40, 0, 7 * kTile, kTile, 0});
  return cuts;
}

}  // namespace TestSupport
