/*
 * Runs event command 242 on a small map and checks the cell values it leaves behind. The tests
 * share global map and state records, so the fixture refills the map before each test and puts
 * changed flags back afterwards. A base chip is stored as a small number, an autotile as (number +
 * 1) * 100000 plus four digits that say how the quarters of the cell join its neighbours. Chip
 * number conversion, refused writes and the request for a new blank cell table are checked on the
 * same map.
 */
#include "engine/interpreter/chip_write_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/engine/map/map_test_support.h"

namespace {

using namespace InterpreterHarness;

// A base chip that is no autotile, as the map around the writes holds it.
constexpr int32_t kOtherChip = 5;
constexpr int32_t kLayer1 = 1;

// The command counts layers from 1 while Cell counts from 0, so a write to layer 2 is read back
// with Cell(1, x, y).
EventCommand WriteChip(int32_t layer, int32_t x, int32_t y, int32_t w, int32_t h, int32_t chip) {
  return Command(242, {layer, x, y, w, h, chip});
}

class ChipWriteCommandTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    // With this version and the UTF-8 flag together, a chip number from a variable is taken as it
    // stands. If either is missing, 16 is added first.
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 230;
    GameBasicDataRecord.utf8Flag = 1;
    FillMap();
    // 32 autotiles and 32 base chips.
    GameCurrentMap.tileAttributes.assign(64, 0);
  }
  void TearDown() override {
    // These records are global and outlive the fixture, so a mode left behind would reach the next
    // test.
    GameSystemState.mapSettingMode = 0;
    GameRuntimeState.skipTableDirty = true;
    InterpreterTest::TearDown();
  }

  // A 10 x 8 map of other chips on every layer.
  static void FillMap() {
    MapTest::SetMapSize(10, 8);
    for (MapLayer& layer : GameCurrentMap.mapData.layers) {
      for (auto& column : layer) std::fill(column.begin(), column.end(), kOtherChip);
    }
  }
  static int32_t Cell(int32_t layer, int32_t x, int32_t y) {
    return GameCurrentMap.mapData
        .layers[static_cast<size_t>(layer)][static_cast<size_t>(x)][static_cast<size_t>(y)];
  }
  // Returned by value: the caller keeps a snapshot that later writes to the map cannot change.
  static std::vector<MapLayer> Layers() { return GameCurrentMap.mapData.layers; }
};

// Run by chip_write_command_test.py, which compares the table with its own reference.
TEST_F(ChipWriteCommandTest, QuarterTableForTheReference) {
  const char* path = std::getenv("GAME_QUARTER_TABLE");
  if (path == nullptr) {
    GTEST_SKIP() << "run by chip_write_command_test.py";
  }
  // Binary mode keeps each line end a single byte on Windows too.
  FILE* out = std::fopen(path, "wb");
  ASSERT_NE(out, nullptr);
  for (int32_t mask = 0; mask < 512; ++mask) {
    std::array<bool, 9> flags{};
    // Bit n of the mask becomes flag n, so mask 5 sets flags 0 and 2.
    for (size_t bit = 0; bit < 9; ++bit) flags[bit] = (mask >> bit & 1) != 0;
    std::fprintf(out, "%d %d\n", mask, ComputeAutotileQuarters(flags));
  }
  std::fclose(out);
}

TEST_F(ChipWriteCommandTest, TheExamplesOfTheQuarterCodes) {
  // Autotile 3 alone among other chips: every quarter isolated.
  Run(Program({WriteChip(kLayer1, 4, 4, 1, 1, 3)}));
  EXPECT_EQ(Cell(0, 4, 4), 400000);
  EXPECT_EQ(Cell(0, 4, 3), kOtherChip) << "the ring of other chips stays";

  // A 3 x 3 block: its corners join inward, its centre keeps the written value.
  FillMap();
  Run(Program({WriteChip(kLayer1, 1, 1, 3, 3, 3)}));
  // The digits run upper left, upper right, lower left, lower right. In the upper left cell of the
  // block they are 0 (isolated), 2 (joined sideways), 1 (joined up or down) and 4 (joined all
  // round), which after (3 + 1) * 100000 gives 400214.
  EXPECT_EQ(Cell(0, 1, 1), 400214);
  EXPECT_EQ(Cell(0, 2, 2), 404444);
  EXPECT_EQ(Cell(0, 3, 3), 404120);
  EXPECT_EQ(Cell(0, 2, 1), 402244) << "upper edge";
}

TEST_F(ChipWriteCommandTest, ARectanglePastTheRightEdgeIsCutAndTheOutsideCountsAsTheSameAutotile) {
  // Of the five columns from x = 8, two fit on the map. Row 0 has the outside above it, which
  // counts as joined, so cell 8 has upper quarters 1 and 4 and lower quarters 0 and 2.
  Run(Program({WriteChip(2, 8, 0, 5, 1, 3)}));
  EXPECT_EQ(Cell(1, 7, 0), kOtherChip);
  EXPECT_EQ(Cell(1, 8, 0), 401402);
  EXPECT_EQ(Cell(1, 9, 0), 404422);
  EXPECT_EQ(Cell(1, 9, 1), kOtherChip);
  EXPECT_EQ(Cell(0, 9, 0), kOtherChip) << "other layers stay";
}

TEST_F(ChipWriteCommandTest, ChipNumbersFromLiteralsAndVariables) {
  struct Case {
    const char* name;
    int32_t dataVersion;
    int32_t utf8;
    int32_t chipArgument;  // a literal, or normal variable 0 holding 40
    int32_t expected;
  };
  // Chips from 32 up are base chips, stored less 32. Variable value 40 gives 8 directly, or 40 +
  // 16 - 32 = 24 for older data. Literal 9 gives 9 + 24 - 32 = 1, and literal -11 gives autotile
  // 11 - 3 = 8, stored as 900000.
  const Case cases[] = {
      {"40 from a variable at version 230 with UTF-8 is base chip 8", 230, 1, Normal(0), 8},
      {"40 from a variable before version 230 is chip 56, base 24", 229, 1, Normal(0), 24},
      {"40 from a variable without UTF-8 is chip 56, base 24", 250, 0, Normal(0), 24},
      {"literal 9 converts to chip 33, base 1", 230, 1, 9, 1},
      {"literal -11 converts to autotile 8, shaped alone", 230, 1, -11, 900000},
      {"autotile 0 is written whole and never reshaped", 230, 1, 0, 104444},
  };
  for (const Case& c : cases) {
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = c.dataVersion;
    GameBasicDataRecord.utf8Flag = c.utf8;
    GameVariableStore.WriteIntVariable(Normal(0), 40);
    Run(Program({WriteChip(kLayer1, 5, 5, 1, 1, c.chipArgument)}));
    EXPECT_EQ(Cell(0, 5, 5), c.expected) << c.name;
  }
}

TEST_F(ChipWriteCommandTest, RefusedWritesChangeNothing) {
  struct Case {
    const char* name;
    EventCommand command;
  };
  // A start cell outside the map refuses the whole write, even at x = -1, where a width of 2 would
  // still reach column 0. That differs from a rectangle that starts inside and runs over the edge,
  // which is cut.
  const Case cases[] = {
      {"layer 0", WriteChip(0, 1, 1, 2, 2, 3)},
      {"layer 4", WriteChip(4, 1, 1, 2, 2, 3)},
      {"a chip beyond the tileset's chips", WriteChip(kLayer1, 1, 1, 2, 2, 64)},
      {"a negative chip from a variable", WriteChip(kLayer1, 1, 1, 2, 2, Normal(1))},
      {"x left of the map", WriteChip(kLayer1, -1, 1, 2, 2, 3)},
      {"x right of the map", WriteChip(kLayer1, 10, 1, 2, 2, 3)},
      {"y below the map", WriteChip(kLayer1, 1, 8, 2, 2, 3)},
  };
  GameVariableStore.WriteIntVariable(Normal(1), -3);
  const std::vector<MapLayer> before = Layers();
  for (const Case& c : cases) {
    Run(Program({c.command}));
    EXPECT_TRUE(Layers() == before) << c.name;
  }
}

// In the map-setting image mode the renderer's table of blank cells is built again after every
// change of the map's tiles: the chip write, the tile attribute change and the tileset change.
TEST_F(ChipWriteCommandTest, TileChangesInTheImageModeAskForTheBlankCellTable) {
  GameCurrentMap.tileSets.assign(1, TileSet());
  struct Case {
    const char* name;
    EventCommand command;
  };
  // The tileset change last: it takes the (empty) tileset's attribute table.
  const Case cases[] = {
      {"chip write", WriteChip(kLayer1, 1, 1, 1, 1, 9)},
      {"tile attribute change", Command(240, {3, 1})},
      {"tileset change", Command(241, {0})},
  };
  for (const int32_t mode : {0, kMapSettingImageMode}) {
    GameSystemState.mapSettingMode = mode;
    // Filled again for each mode, because the tileset change that ends a round leaves an empty
    // table, and a chip beyond the table is refused.
    GameCurrentMap.tileAttributes.assign(64, 0);
    for (const Case& c : cases) {
      // Cleared before each command, so that a request made by one case cannot pass for the next.
      GameRuntimeState.skipTableDirty = false;
      Run(Program({c.command}));
      EXPECT_EQ(GameRuntimeState.skipTableDirty, mode == kMapSettingImageMode) << c.name << " in mode " << mode;
    }
  }
}

}  // namespace
