// The tile map's and the panorama and fog layers' tables and reports, on the game of
// make_tile_images.py: the tile-drawing query for every kind and quarter, the pass flags, the
// map-setting skip table against a brute-force search, the layers' scroll per frame, parallax,
// file text and blend, the size and missing-image error boxes, and the faults mended (wide
// screens, far scrolls, frame counts of 0).

#include "engine/map/tile_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/map/scrolling_image_layer.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "tests/engine/map/tile_render_support.h"
#include "tests/support/child_program.h"

namespace {

using TileRenderSupport::Boxes;

// The cases share one start; each gives back its graphs and the game's state.
class TileMapTest : public TileRenderSupport::SharedSession {};

// The queries read state left by the constructor and the last draw, so the test fixes the cell
// value, the autotile image and the frame counter, draws once, and only then asks. Half
// coordinates count half cells: 2 and 3 are the left and right (or top and bottom) halves of
// column or row 1.
TEST_F(TileMapTest, QueryTileDrawInfoAnswersEveryKindAndQuarter) {
  TileRenderSupport::UseMap("single201234", 3, 16, 1);
  GameCurrentMap.autotileImageNames[0] = "AutoTile/three16.png";  // 48 x 80: 3 frames at 16 pixels
  GameCurrentMap.frameCounter = 100;                              // animation step 5, frame 2
  TileMap tiles;
  ASSERT_EQ(tiles.autotileFrameCounts[0], 3);
  // The draw sets animationStep, which the frame-dependent kinds use. A counter of 100 gives step
  // 100 / 20 = 5, in line with the cycle length of F x 20 that kind 4 answers.
  tiles.DrawTileLayers(0, 0);
  ASSERT_EQ(tiles.animationStep, 5);
  struct Case {
    const char* what;
    int32_t kind, halfX, halfY;
    bool quarterFlag;
    int32_t expected;
  };
  // Value 201234: patterns 1, 2, 3, 4; f = 5 mod 3 = 2, F = 3.
  const Case cases[] = {
      {"kind 0 top-left digit + 1", 0, 2, 2, true, 2},
      {"kind 0 top-right digit + 1", 0, 3, 2, true, 3},
      {"kind 0 bottom-left digit + 1", 0, 2, 3, true, 4},
      {"kind 0 bottom-right digit + 1", 0, 3, 3, true, 5},
      {"kind 0 without quarter: pattern + 1111", 0, 2, 2, false, 2345},
      {"kind 1 frame counted from 1", 1, 2, 2, true, 3},
      {"kind 2 frame count", 2, 2, 2, false, 3},
      {"kind 3 without quarter", 3, 2, 2, false, -1},
      {"kind 3 top-left element 2(2 + 2x1x3) + 1", 3, 2, 2, true, 17},
      {"kind 3 top-right element 2(2 + 2x2x3) + 2", 3, 3, 2, true, 30},
      {"kind 3 bottom-left element 2(2 + 7x3) + 1", 3, 2, 3, true, 47},
      {"kind 3 bottom-right element 2(2 + 9x3) + 2", 3, 3, 3, true, 60},
      {"kind 4 cycle length F x 20", 4, 2, 2, false, 60},
      {"kind 5 gives the autotile number back", 5, 2, 2, false, 1},
      {"other kinds give the kind", 9, 2, 2, false, 9},
  };
  // Kind 3 counts half-chip elements from 1: 2(f + row x F), plus 1 for a left quarter or 2 for a
  // right one. The row is 2 x pattern for the top quarters and 2 x pattern + 1 for the bottom
  // ones. Bottom-left has pattern 3, so row 7: 2(2 + 7 x 3) + 1 = 47.
  for (const Case& c : cases) {
    EXPECT_EQ(tiles.QueryTileDrawInfo(c.kind, 1, c.halfX, c.halfY, 0, c.quarterFlag), c.expected) << c.what;
  }
  // A frame count of 0 (an image narrower than a chip) counts as 1 instead of dividing by 0.
  tiles.autotileFrameCounts[0] = 0;
  // With F taken as 1, frame 5 mod 1 is 0. The bottom-right pattern 4 lies in row 9, so the
  // element is 20, and the frame counted from 1 is 1.
  EXPECT_EQ(tiles.QueryTileDrawInfo(3, 1, 3, 3, 0, true), 2 * (0 + 9 * 1) + 2);
  EXPECT_EQ(tiles.QueryTileDrawInfo(1, 1, 3, 3, 0, true), 1);
}

// A low part of five digits (a value a chip write may leave) gives the top-left quarter all its
// thousands, not their last digit: its pattern lies beyond the image and nothing shows there.
TEST_F(TileMapTest, AFiveDigitLowPartTakesItsThousandsWholeForTheTopLeftQuarter) {
  TileRenderSupport::UseMap("single201234", 3, 16, 1);
  GameCurrentMap.autotileImageNames[0] = "AutoTile/three16.png";  // 3 frames at 16 pixels
  GameCurrentMap.frameCounter = 100;                              // animation step 5, frame 2
  // The cell is addressed as layer, x, y, and (1, 1) is the one that halves 2 and 3 fall in. The
  // low part 12345 / 1000 gives pattern 12 for the top-left quarter, while the top-right takes the
  // single digit 3. Kind 0 first cuts the value to 2345, so its top-left answer is 2 + 1 = 3.
  GameCurrentMap.mapData.layers[0][1][1] = 212345;
  TileMap tiles;
  tiles.DrawTileLayers(0, 0);
  struct Case {
    const char* what;
    int32_t kind, halfX, halfY, expected;
  } cases[] = {
      {"top-left: pattern 12, element 2(2 + 2x12x3) + 1", 3, 2, 2, 149},
      {"top-right: pattern 3 of 345, element 2(2 + 2x3x3) + 2", 3, 3, 2, 42},
      {"the digits of kind 0 come from the value mod 10000", 0, 2, 2, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tiles.QueryTileDrawInfo(c.kind, 1, c.halfX, c.halfY, 0, true), c.expected) << c.what;
  }
}

// The constructor reduces each attribute word to one small flag: 2 if bit 0x10 is set, otherwise 1
// if bit 0x100 is set, otherwise 0. The order matters for 0x110, which has both bits and must give
// 2. 0x1EF has many bits but not 0x10, so it gives 1.
TEST_F(TileMapTest, PassFlagsComeFromBits0x10And0x100) {
  TileRenderSupport::UseMap("passes", 6, 16, 1);
  GameCurrentMap.tileAttributes = {0, 0x10, 0x100, 0x110, 0x200, 0x12, 0x1EF};
  TileMap tiles;
  EXPECT_EQ(tiles.passFlags, (std::vector<uint8_t>{0, 2, 1, 2, 0, 2, 1}));
}

TEST_F(TileMapTest, MapSettingImagesAreCutIntoFramesWithTheirSizes) {
  TileRenderSupport::UseMap("images", 0, 32, 1);
  TileRenderSupport::UseMapSettingImages(true);
  TileMap tiles;
  const std::vector<int32_t>& sizes = GameSystemState.mapSettingSizes;
  ASSERT_EQ(sizes.size(), 46u);
  // A size is packed into one integer as width x 10000 + height, and the height is that of one
  // frame, not of the whole image. Entry 3 is 40 wide and 24 high, so it holds 400024.
  EXPECT_EQ(sizes[2], 32 * 10000 + 32);
  EXPECT_EQ(sizes[3], 40 * 10000 + 24);  // 3 frames of 24 rows
  EXPECT_EQ(sizes[7], 16 * 10000 + 48);
  // An entry without a file keeps its slot, with size and handle 0, so the indices of the other
  // entries do not shift.
  EXPECT_EQ(sizes[45], 0) << "an entry without a file";
  EXPECT_EQ(sizes[0], 0);
  EXPECT_EQ(tiles.imageFrames[3].size(), 3u);
  EXPECT_EQ(tiles.imageFrames[34].size(), 4u);
  EXPECT_EQ(tiles.imageHandles[45], 0);
}

// Two kinds of unusable map are drawn, first one of width 0 and then one that lacks its third
// layer, each with and without map-setting images. The same TileMap serves both draws, so the
// check has to hold at draw time and not only at construction.
TEST_F(TileMapTest, MapsWithoutCellsDrawNothing) {
  TileRenderSupport::UseMap("random32", 1, 32, 1);
  for (const bool images : {false, true}) {
    TileRenderSupport::UseMapSettingImages(images);
    GameCurrentMap.mapData.header.width = 0;
    TileMap tiles;
    TileRenderSupport::DrawPasses(tiles, "012", -50, -50);
    GameCurrentMap.mapData.header.width = 20;
    GameCurrentMap.mapData.layers.resize(2);
    TileRenderSupport::DrawPasses(tiles, "012", 10, 10);
    // The edits above changed the global map data, so the file is loaded again to give the next
    // round a whole map.
    ASSERT_TRUE(LoadMapFile(GameCurrentMap.mapData, "MapData/random32.mps"));
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TileMapTest, NegativeTileValueReportsTheCellAndEnds) {
  TileRenderSupport::UseMap("random32", 1, 32, 1);
  // Layer index 1, x 3, y 2: the box counts the layer from 1 but the cell from 0, hence "2 X:3
  // Y:2" in the pattern below.
  GameCurrentMap.mapData.layers[1][3][2] = -7;
  TileMap tiles;
  // The box's third line names the value, the layer counted from 1 and the map cell.
  const TestSupport::ChildEnd end = TestSupport::RunInChildProgram([&] {
    // The draw is expected to end the process, so it runs in a child, and the box's text has to
    // leave through stderr to reach end.output. The flush puts it out before the process ends.
    SetErrorBoxPresenter([](const std::string&, const std::string&, const std::string& third) {
      std::fprintf(stderr, "box %s\n", third.c_str());
      std::fflush(stderr);
    });
    TileRenderSupport::DrawPasses(tiles, "012", 0, 0);
  });
  EXPECT_EQ(end.exitCode, 1) << end.output;
  EXPECT_TRUE(std::regex_search(end.output, std::regex("box .*ID -7 .*2 X:3 Y:2"))) << end.output;
}

// The skip table gives, for a visible row and column, the next column worth visiting. Each round
// builds a random map and origin, lets a draw fill the table, and compares every visible entry
// with a plain search to the right. The fixed seed makes a failing round repeatable.
TEST_F(TileMapTest, SkipTableEqualsABruteForceSearch) {
  TileRenderSupport::UseMap("images", 0, 32, 1);
  TileRenderSupport::UseMapSettingImages(true);
  std::mt19937 random(41);
  CurrentMap& map = GameCurrentMap;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int32_t width = 5 + static_cast<int32_t>(random() % 40),
                  height = 5 + static_cast<int32_t>(random() % 30);
    map.mapData.header.width = width;
    map.mapData.header.height = height;
    map.mapData.layers.assign(3, std::vector<std::vector<int32_t>>(width, std::vector<int32_t>(height)));
    for (auto& layer : map.mapData.layers)
      for (auto& column : layer)
        for (int32_t& cell : column) {
          const uint32_t roll = random() % 10;
          // Seven cells in ten get a value from 100000 to 199999, which counts as empty, so that
          // long gaps appear. The rest are a plain chip (5) or a non-empty autotile (300000).
          cell = roll < 7 ? 100000 + static_cast<int32_t>(random() % 100000) : roll < 9 ? 5 : 300000;
        }
    // The visible range and the table live in global state and would carry over from the round
    // before. Both are marked stale so the draw works them out for this map and origin.
    GameRuntimeState.visibleFirstColumn = kVisibleRangeUnset;
    GameRuntimeState.skipTableDirty = true;
    TileMap tiles;
    // Origins run from -200 to 599 across and -150 to 449 down, so the view may start before the
    // map or run past its far edge.
    tiles.originX = static_cast<int32_t>(random() % 800) - 200;
    tiles.originY = static_cast<int32_t>(random() % 600) - 150;
    tiles.DrawTileLayers(0, 0);
    const RuntimeState& range = GameRuntimeState;
    // A cell counts as drawn if at least one of its layers holds something other than the empty
    // autotile range.
    const auto drawn = [&](int32_t mx, int32_t my) {
      for (const auto& layer : map.mapData.layers)
        if (layer[mx][my] < 100000 || layer[mx][my] >= 200000) return true;
      return false;
    };
    // visibleRowCount and visibleColumnCount serve as end bounds here, not as lengths counted from
    // the first row or column.
    for (int32_t r = range.visibleFirstRow; r < range.visibleRowCount; ++r) {
      // Integer division rounds toward zero, so an origin of -150 gives row -4, not -5. The search
      // and the table must round alike or the rows would be off by one.
      const int32_t my = tiles.originY / 32 + r;
      for (int32_t c = range.visibleFirstColumn; c < range.visibleColumnCount; ++c) {
        // A row outside the map skips nothing and answers the next column. Inside the map the
        // answer is the nearest drawn column strictly to the right, or visibleColumnCount if none
        // is left. With drawn columns 4 and 9, column 3 answers 4, column 4 answers 9 and column 9
        // answers the end.
        int32_t expected = c + 1;
        if (my >= 0 && my < height) {
          expected = range.visibleColumnCount;
          for (int32_t next = c + 1; next < range.visibleColumnCount; ++next) {
            const int32_t mx = tiles.originX / 32 + next;
            if (mx >= 0 && mx < width && drawn(mx, my)) {
              expected = next;
              break;
            }
          }
        }
        ASSERT_EQ(tiles.NextImageColumn(r, c), expected) << "row " << r << " column " << c;
      }
    }
  }
}

// Loads the layer from a file text with the given speeds and returns its x position after n
// updates, in eighths of a pixel.
template <typename Layer>
std::vector<int32_t> PositionsAfterUpdates(Layer& layer, int32_t updates) {
  // Draw loads the image and speeds from the pending file text, so it must come before the first
  // Update. It leaves the position at 0 in this case, and the first entry is therefore exactly one
  // step.
  layer.Draw();
  std::vector<int32_t> positions;
  for (int32_t i = 0; i < updates; ++i) {
    layer.Update();
    positions.push_back(layer.positionX);
  }
  return positions;
}

// Speeds are in eighths of a pixel. The panorama multiplies its speed by the frame step (8 x 2 =
// 16), whereas the fog divides by it (8 / 2 = 4) and must not divide by a step of 0.
TEST_F(TileMapTest, LayersScrollByTheFrameStep) {
  TileRenderSupport::UseMap("random32", 1, 32, 1);
  struct Case {
    const char* what;
    bool fog;
    int32_t frameStep;
    std::vector<int32_t> positions;
  };
  const Case cases[] = {
      {"panorama speed 8 at 60 frames: 1 pixel a frame", false, 1, {8, 16, 24}},
      {"panorama speed 8 at 30 frames: 2 pixels a frame", false, 2, {16, 32, 48}},
      {"fog speed 8 at 30 frames: half a pixel a frame", true, 2, {4, 8, 12}},
      {"fog with a frame step of 0 moves by the whole speed", true, 0, {8, 16, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameStep = c.frameStep;
    // Number -1 together with the changed flag selects loading by text: the file name, x speed, y
    // speed and parallax divisor, one per line.
    GameSystemState.variables[c.fog ? kSysFogNumber : kSysPanoramaNumber] = -1;
    (c.fog ? GameSystemState.fogFileName : GameSystemState.panoramaFileName) = "Panorama/sky.png\n8\n0\n0";
    (c.fog ? GameEventRuntimeState.fogChanged : GameEventRuntimeState.panoramaChanged) = true;
    PanoramaLayer panorama;
    FogLayer fog;
    EXPECT_EQ(c.fog ? PositionsAfterUpdates(fog, 3) : PositionsAfterUpdates(panorama, 3), c.positions);
  }
}

TEST_F(TileMapTest, ParallaxFollowsTheMapScroll) {
  TileRenderSupport::UseMap("random32", 1, 32, 1);
  struct Case {
    int32_t divisor;
    int32_t eighthsMoved;  // when the map scrolls 10 pixels right
  };
  const Case cases[] = {{0, 0}, {1, -80}, {2, -40}, {-4, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE("divisor " + std::to_string(c.divisor));
    GameCurrentMap.scrollX = 0;
    GameSystemState.variables[kSysPanoramaNumber] = -1;
    GameSystemState.panoramaFileName = "Panorama/sky.png\n0\n0\n" + std::to_string(c.divisor);
    GameEventRuntimeState.panoramaChanged = true;
    PanoramaLayer panorama;
    panorama.Draw();
    // This update takes in the scroll of 0, so the next one sees only the change to 40. Both
    // speeds are 0, which leaves parallax as the sole movement.
    panorama.Update();
    const int32_t before = panorama.positionX;
    // 40 scroll units are 10 pixels, or 80 eighths. The layer moves against the scroll by 80 /
    // divisor: 2 gives -40, -4 gives +20, and 0 turns parallax off.
    GameCurrentMap.scrollX = 40;
    panorama.Update();
    // Positions wrap at the image width, 5600 eighths, so both sides are compared modulo that
    // span: a move of -80 from 0 shows as 5520.
    const int32_t span = 700 * 8;
    EXPECT_EQ((panorama.positionX - before + span) % span, (c.eighthsMoved + span) % span);
  }
}

TEST_F(TileMapTest, FileTextSetsSpeedsAndClampsTheDivisor) {
  TileRenderSupport::UseMap("random32", 1, 32, 1);
  GameSystemState.variables[kSysPanoramaNumber] = -1;
  GameSystemState.panoramaFileName = "Panorama/sky.png\r\n4\r\n-2\r\n5000";
  GameEventRuntimeState.panoramaChanged = true;
  PanoramaLayer panorama;
  panorama.Draw();
  // Loading uses up the request: the flag is cleared, the text is cut down to the file name, and
  // the number goes from -1 to -2 in both the variable and the layer. The text has CR LF line
  // ends, which must not end up in the name.
  EXPECT_FALSE(GameEventRuntimeState.panoramaChanged);
  EXPECT_EQ(GameSystemState.variables[kSysPanoramaSpeedX], 4);
  EXPECT_EQ(GameSystemState.variables[kSysPanoramaSpeedY], -2);
  EXPECT_EQ(GameSystemState.panoramaParallax, 999);
  EXPECT_EQ(GameSystemState.panoramaFileName, "Panorama/sky.png");
  EXPECT_EQ(GameSystemState.variables[kSysPanoramaNumber], -2);
  EXPECT_EQ(panorama.number, -2);
  EXPECT_EQ(panorama.width, 700);
  EXPECT_EQ(panorama.height, 520);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TileMapTest, FogBlendFollowsKindOpacityAndSoftMode) {
  TileRenderSupport::UseMap("random32", 1, 32, 1);
  struct Case {
    const char* what;
    int32_t softMode, kind, opacity, mode, param;
  };
  const Case cases[] = {
      {"opacity 300 in software mode draws at 254", 1, 0, 300, 1, 254},
      {"opacity 300 in hardware mode draws at 255", 0, 0, 300, 1, 255},
      {"negative opacity draws at 0", 0, 0, -5, 1, 0},
      {"kind 1 adds", 0, 1, 128, 2, 128},
      {"kind 2 subtracts", 0, 2, 128, 3, 128},
      {"kind 7 multiplies", 0, 7, 255, 4, 255},
      {"kind -3 is alpha", 0, -3, 90, 1, 90},
  };
  ASSERT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
  // Draw leaves its blend mode set, so the result can be read back from the draw state. Opacity is
  // clamped to 0 through 255, with 254 as the top in software mode, and an unknown kind falls back
  // to alpha.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameIni.SoftModeFlag = c.softMode;
    GameSystemState.variables[kSysFogNumber] = -1;
    GameSystemState.fogFileName = "Fog/mist.png";
    GameEventRuntimeState.fogChanged = true;
    GameSystemState.variables[kSysFogDrawType] = c.kind;
    GameSystemState.variables[kSysFogOpacity] = c.opacity;
    FogLayer fog;
    fog.Draw();
    int mode = -1, param = -1;
    DiVod::DrawState_GetBlendMode(&mode, &param);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(param, c.param);
  }
  // The panorama in software mode draws with alpha at 254.
  GameIni.SoftModeFlag = 1;
  GameSystemState.variables[kSysPanoramaNumber] = -1;
  GameSystemState.panoramaFileName = "Panorama/sky.png";
  GameEventRuntimeState.panoramaChanged = true;
  PanoramaLayer panorama;
  panorama.Draw();
  int mode = -1, param = -1;
  DiVod::DrawState_GetBlendMode(&mode, &param);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(param, 254);
}

TEST_F(TileMapTest, SizeErrorsAreReportedAndTheMapStillLoads) {
  struct Case {
    const char* map;
    int32_t tileset;
    std::string first;
  };
  const Case cases[] = {
      {"narrow", 4, "基本タイルセットの横サイズが128ピクセルになっていません！ => 横120ピクセル"},
      {"passes", 5,
       "オートタイル「AutoTile/small16.png」が既定値より小さいサイズです！ => 横16 x 縦32ピクセル(既定 16 x "
       "80)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    Boxes().clear();
    TileRenderSupport::UseMap(c.map, c.tileset, 16, 1);
    TileMap tiles;
    // Constructing the TileMap reports the size, and exactly one box may appear. The base width
    // must be 8 chips of 16 pixels, and an autotile needs at least one chip across and five down,
    // 16 x 80.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].first, c.first);
    EXPECT_EQ(Boxes()[0].second, "このままでは強制終了の可能性があります。");
    EXPECT_EQ(Boxes()[0].third, "「タイルセット設定」で適切なタイル用ファイルを選択してください");
    EXPECT_GE(tiles.baseImageEntry, 0);
  }
}

TEST_F(TileMapTest, ATilesetChangeReloadsAtTheNextDraw) {
  TileRenderSupport::UseMap("random16", 0, 16, 1);
  TileMap tiles;
  EXPECT_EQ(tiles.baseImageName, "MapChip/chips16.png");
  EXPECT_TRUE(Boxes().empty());
  CurrentMap& map = GameCurrentMap;
  map.tileSet = map.tileSets[6];
  map.TakeTileSetImagesAndTables();
  // The change is seen by the base image's name: a tileset on the same image keeps the flags
  // until the tile-images-changed reload.
  TileRenderSupport::DrawPasses(tiles, "0", 0, 0);
  // Tileset 6 uses the same base image, so the draw sees no change and the old flag stays until
  // ReloadTileMap is called.
  EXPECT_EQ(tiles.passFlags[38], 0);
  tiles.ReloadTileMap();
  EXPECT_EQ(tiles.passFlags[38], 1);
  map.tileSet = map.tileSets[4];
  map.TakeTileSetImagesAndTables();
  // Tileset 4 has another base image, so this draw alone reloads the tiles and raises the width
  // box, with no call to ReloadTileMap.
  TileRenderSupport::DrawPasses(tiles, "0", 0, 0);
  EXPECT_EQ(tiles.baseImageName, "MapChip/narrow16.png");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].first, "基本タイルセットの横サイズが128ピクセルになっていません！ => 横120ピクセル");
}

TEST_F(TileMapTest, MissingLayerImagesAreReported) {
  TileRenderSupport::UseMap("random32", 1, 32, 1);
  VariableTestWorld::ClearDatabase(SystemDatabase, kSystemDatabaseKind);
  // Thirteen filler types put the next one at index 13, where both layers look up their rows.
  // Field 0 holds the file name, field 1 the x speed and field 3 the divisor.
  for (int32_t type = 0; type < 13; ++type) VariableTestWorld::AddType(SystemDatabase, {1000}, 1);
  VariableTestWorld::AddType(SystemDatabase, {2000, 1000, 1001, 1002}, 4);
  ASSERT_TRUE(SystemDatabase.WriteDatabaseString(13, 3, 0, "Panorama/none.png"));
  ASSERT_TRUE(SystemDatabase.WriteDatabaseString(13, 2, 0, "Fog/mist.png"));
  *SystemDatabase.GetDatabaseIntAddress(13, 2, 1) = 6;
  *SystemDatabase.GetDatabaseIntAddress(13, 2, 3) = 3;

  // By number: the box names the number and the file; nothing is drawn.
  GameSystemState.variables[kSysPanoramaNumber] = 3;
  PanoramaLayer panorama;
  panorama.Draw();
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().first, "遠景画像3番に変更されましたが、画像がありません！");
  EXPECT_EQ(Boxes().back().second, "Panorama/none.png");
  // The layer takes the number even though the image is missing. The next draw then sees no change
  // and does not report it again.
  EXPECT_EQ(panorama.number, 3);
  EXPECT_EQ(panorama.imageEntry, -1);
  const size_t shown = Boxes().size();
  panorama.Draw();
  EXPECT_EQ(Boxes().size(), shown) << "reported once, not every frame";

  // By text.
  GameSystemState.variables[kSysFogNumber] = -1;
  GameSystemState.fogFileName = "Fog/none.png";
  GameEventRuntimeState.fogChanged = true;
  FogLayer fog;
  fog.Draw();
  EXPECT_EQ(Boxes().back().first, "フォグ画像が変更されましたが、以下の画像はありません！");
  EXPECT_EQ(Boxes().back().second, "Fog/none.png");
  EXPECT_EQ(fog.imageEntry, -1);

  // A fog by number takes its speeds and divisor from the row and runs one update at once.
  Boxes().clear();
  // The same layer recovers from the failed load by a change of number. No Update is called here,
  // so the position of 6 below comes from the update that Draw runs itself.
  GameSystemState.variables[kSysFogNumber] = 2;
  fog.Draw();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(GameSystemState.variables[kSysFogSpeedX], 6);
  EXPECT_EQ(GameSystemState.fogParallax, 3);
  EXPECT_EQ(GameSystemState.fogFileName, "Fog/mist.png");
  EXPECT_EQ(fog.positionX, 6);

  // A fog image smaller than the screen is reported and still used.
  GameSystemState.variables[kSysFogNumber] = -1;
  GameSystemState.fogFileName = "Fog/tiny.png";
  GameEventRuntimeState.fogChanged = true;
  FogLayer tiny;
  tiny.Draw();
  EXPECT_EQ(Boxes().back().first,
            "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横100 縦60 (必須 640x480以上)");
  EXPECT_GE(tiny.imageEntry, 0);
}

// Each position must stay within 0 and the image size in eighths, whatever the scroll. A scroll of
// 2000000000 units is 4000000000 eighths, more than 32 signed bits hold. The later updates add
// only the speeds, and the -3 also has to wrap below 0.
TEST_F(TileMapTest, LayerPositionsStayInsideTheImageAfterFarScrolls) {
  TileRenderSupport::UseMap("random32", 1, 32, 1);
  const int32_t scrolls[] = {-2000000000, -123456789, 0, 987654321, 2000000000};
  for (const int32_t scroll : scrolls) {
    SCOPED_TRACE(scroll);
    GameCurrentMap.scrollX = 0;
    GameCurrentMap.scrollY = 0;
    GameSystemState.variables[kSysPanoramaNumber] = -1;
    GameSystemState.panoramaFileName = "Panorama/sky.png\n-3\n5\n1";
    GameEventRuntimeState.panoramaChanged = true;
    PanoramaLayer panorama;
    panorama.Draw();
    GameCurrentMap.scrollX = scroll;
    GameCurrentMap.scrollY = -scroll / 3;
    for (int i = 0; i < 3; ++i) {
      panorama.Update();
      EXPECT_GE(panorama.positionX, 0);
      EXPECT_LT(panorama.positionX, 700 * 8);
      EXPECT_GE(panorama.positionY, 0);
      EXPECT_LT(panorama.positionY, 520 * 8);
    }
  }
}

TEST_F(TileMapTest, WideScreensAndFarScrollsStayInsideTheTables) {
  // A logical width of 4000 pixels at 16-pixel chips needs more than 200 cell columns.
  ScreenWidth = 4000;
  // The width is set before the map and the TileMap are made because the cell table is sized from
  // it: 4000 / 16 + 4 = 254 columns.
  TileRenderSupport::UseMap("random16", 0, 16, 1);
  GameCurrentMap.loopX = true;
  GameCurrentMap.loopY = true;
  TileMap tiles;
  EXPECT_GE(tiles.cellColumns, 4000 / 16 + 4);
  // Looping both ways makes even the far origins fall on map cells. The last pair starts one pixel
  // past a chip edge, on the negative side for x and the positive side for y.
  const int32_t origins[][2] = {{0, 0}, {-2000000000, -2000000000}, {2000000000, 1999999999}, {-17, 33}};
  for (const auto& origin : origins) {
    // The visible range is global and kept between draws, so it is unset to make each origin work
    // out its own.
    GameRuntimeState.visibleFirstColumn = kVisibleRangeUnset;
    TileRenderSupport::DrawPasses(tiles, "012", origin[0], origin[1]);
    EXPECT_GT(GameRuntimeState.visibleColumnCount, 200);
    for (size_t i = 0; i < tiles.tileCellMemory.size(); ++i) ASSERT_LE(tiles.tileCellMemory[i], 2);
  }
  // The screen width is global and the cases share one session; others count on 640, as the fog
  // size box that asks for 640x480 does.
  ScreenWidth = 640;
}

}  // namespace
