// The tile grid shared by the hardware and software tilers: tile count, steps, phase, and the
// graphs and scales that must not make a grid.

#include "media/graphics/tile_grid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace DiVod;

// With scale 1 and no rotation the steps are the tile size itself, so the expected numbers can be
// followed by hand. The smaller tile side, 16, sets the count, since that side needs more tiles to
// cover the diagonal.
TEST(TileGrid, CountStepsAndStartOfAnUnrotatedGrid) {
  TileGrid grid = {};
  ASSERT_EQ(TileGrid_Compute(0, 0, 100, 100, 0, 0, 1.0, 0.0, 32, 16, &grid), 0);
  // Diagonal 141.42 / 16 + 2 = 10.8: 10, made odd.
  EXPECT_EQ(grid.perSide, 11);
  EXPECT_FLOAT_EQ(grid.columnStepX, 32.0f);
  EXPECT_FLOAT_EQ(grid.columnStepY, 0.0f);
  EXPECT_FLOAT_EQ(grid.rowStepX, 0.0f);
  EXPECT_FLOAT_EQ(grid.rowStepY, 16.0f);
  // Centre (50, 50) less half the grid: (32 x 11) / 2 = 176, (16 x 11) / 2 = 88.
  EXPECT_FLOAT_EQ(grid.startX, -126.0f);
  EXPECT_FLOAT_EQ(grid.startY, -38.0f);
}

TEST(TileGrid, PhaseFollowsTheOriginWithItsSign) {
  struct Case {
    const char* what;
    int originX, originY;
    float startX, startY;
  };
  // The phase is the origin's remainder by the tile size, and it is subtracted from the start. 37
  // % 32 = 5 and 19 % 16 = 3, so the second case gives the same start as (5, 3): 50 - 5 - 176 =
  // -131 and 50 - 3 - 88 = -41. For (-5, -3) the remainder stays negative: 50 + 5 - 176 = -121.
  // Wrapping it to 27 would give -153 instead.
  const Case cases[] = {
      {"origin (5, 3)", 5, 3, -131.0f, -41.0f},
      {"origin a whole tile on", 37, 19, -131.0f, -41.0f},
      {"negative origin keeps its sign", -5, -3, -121.0f, -35.0f},
  };
  for (const Case& c : cases) {
    TileGrid grid = {};
    ASSERT_EQ(TileGrid_Compute(0, 0, 100, 100, c.originX, c.originY, 1.0, 0.0, 32, 16, &grid), 0) << c.what;
    EXPECT_FLOAT_EQ(grid.startX, c.startX) << c.what;
    EXPECT_FLOAT_EQ(grid.startY, c.startY) << c.what;
  }
}

TEST(TileGrid, OddSizesLayTheGridFromTheirCentreTakenDownToAWholePixel) {
  struct Case {
    const char* what;
    int x1, y1, x2, y2;
    float startX, startY;
  };
  const Case cases[] = {
      // Centre (50, 49), not (50.5, 49.5): 11 tiles a side as for 100 x 100.
      {"101 x 99 from the screen's corner", 0, 0, 101, 99, -126.0f, -39.0f},
      // Centre (-5 + 12, -7 + 8) = (7, 1); 30.1 / 16 + 2 = 3.9: 3 tiles a side.
      {"25 x 17 across the screen's corner", -5, -7, 20, 10, -41.0f, -23.0f},
  };
  for (const Case& c : cases) {
    TileGrid grid = {};
    ASSERT_EQ(TileGrid_Compute(c.x1, c.y1, c.x2, c.y2, 0, 0, 1.0, 0.0, 32, 16, &grid), 0) << c.what;
    EXPECT_FLOAT_EQ(grid.startX, c.startX) << c.what;
    EXPECT_FLOAT_EQ(grid.startY, c.startY) << c.what;
  }
}

TEST(TileGrid, AnOriginBetweenPixelsMovesTheGridByItsFraction) {
  TileGrid grid = {};
  ASSERT_EQ(TileGrid_Compute(0, 0, 100, 100, 37.25, -3.5, 1.0, 0.0, 32, 16, &grid), 0);
  // Phase 5.25 (a whole tile less) and -3.5 with its sign: (50 - 5.25 - 176, 50 + 3.5 - 88).
  EXPECT_FLOAT_EQ(grid.startX, -131.25f);
  EXPECT_FLOAT_EQ(grid.startY, -34.5f);
}

TEST(TileGrid, QuarterTurnStepsDownAlongARowAndLeftToTheNextRow) {
  TileGrid grid = {};
  // Scale 2 doubles the steps to 64 and 32, then the turn carries (64, 0) to (0, 64) and (0, 32)
  // to (-32, 0). The steps are compared with a tolerance because the cosine of a rounded pi / 2 is
  // not exactly zero.
  ASSERT_EQ(TileGrid_Compute(0, 0, 100, 100, 0, 0, 2.0, 1.5707963267948966, 32, 16, &grid), 0);
  EXPECT_NEAR(grid.columnStepX, 0.0f, 1e-4);
  EXPECT_NEAR(grid.columnStepY, 64.0f, 1e-4);
  EXPECT_NEAR(grid.rowStepX, -32.0f, 1e-4);
  EXPECT_NEAR(grid.rowStepY, 0.0f, 1e-4);
  // 141.42 / 32 + 2 = 6.4: 6, made odd.
  EXPECT_EQ(grid.perSide, 7);
}

TEST(TileGrid, EmptyGraphsAreRefusedAndTinyScalesCapTheCount) {
  struct Case {
    const char* what;
    int width, height;
    double scale;
    int result, perSide;
  };
  // At scale 0.0001 the shorter side is 0.0016, and 141.42 / 0.0016 is over 88000 tiles, hence the
  // cap. The 1 x 1 graph needs 141.42 / 1 + 2 = 143.4, so 143, which is already odd; the cap must
  // not fall below that.
  const Case cases[] = {
      {"graph of no width", 0, 16, 1.0, -1, 0},
      {"graph of no height", 16, 0, 1.0, -1, 0},
      {"negative width", -4, 16, 1.0, -1, 0},
      {"scale 0 counts as 0.0001, then capped", 32, 16, 0.0, 0, TileGridMaxPerSide},
      {"negative scale", 32, 16, -2.0, 0, TileGridMaxPerSide},
      {"scale 1e-9", 32, 16, 1e-9, 0, TileGridMaxPerSide},
      {"1 x 1 graph at scale 1 is not capped", 1, 1, 1.0, 0, 143},
  };
  for (const Case& c : cases) {
    TileGrid grid = {};
    EXPECT_EQ(TileGrid_Compute(0, 0, 100, 100, 0, 0, c.scale, 0.0, c.width, c.height, &grid), c.result)
        << c.what;
    // A refused graph has no grid to check, so the 0 in its perSide column is never compared.
    if (c.result == 0) {
      EXPECT_EQ(grid.perSide, c.perSide) << c.what;
      EXPECT_TRUE(std::isfinite(grid.startX) && std::isfinite(grid.startY)) << c.what;
    }
  }
  // Counts are made odd so that one tile sits in the middle; an even cap would break that for the
  // capped grids.
  static_assert(TileGridMaxPerSide % 2 == 1, "the grid has a centre tile");
}

}  // namespace
