/*
 * Checks which cell a character sprite shows and which draw calls its Draw makes for opacity,
 * blend kind, bush, zoom, screen edges, shadow and flash. Recording functions stand in for the
 * real draw calls and write their arguments as lines to one shared log, which the tests compare
 * with expected lines. The fixture fills the global map, graphic cache and system state by hand
 * and joins one character to one sprite, so a test changes a few fields, draws and reads the log.
 * Because that state is global, whatever a case relies on must be set before it draws.
 */
#include "engine/map/character_sprite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/data/map_data.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"

namespace {

constexpr int32_t kTile = 32;
// Handle 1000 + n stands for cell n, so the last number of a "graph" line shows which cell was
// chosen.
constexpr int32_t kFirstHandle = 1000;

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}
std::string Text(const char* name, std::initializer_list<int32_t> values) {
  std::string text = name;
  for (const int32_t v : values) text += " " + std::to_string(v);
  return text;
}
// The comma operator logs the arguments first and then yields 0 as the result of the call.
int32_t BlendMode(int32_t mode, int32_t param) { return Log().push_back(Text("blend", {mode, param})), 0; }
int32_t Brightness(int32_t r, int32_t g, int32_t b) { return Log().push_back(Text("bright", {r, g, b})), 0; }
// Logs nothing, so calls to it never appear in the expected lists, while a call to MaskUse would
// add a "mask" line and fail the exact comparisons.
int32_t MaskOff() { return 0; }
int32_t MaskUse(int32_t flag) { return Log().push_back(Text("mask", {flag})), 0; }
// The unnamed last argument is left out of the log, so no test here checks it.
int32_t Graph(int32_t x, int32_t y, int32_t graph, int32_t) { return Log().push_back(Text("graph", {x, y, graph})), 0; }
int32_t Stretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph, int32_t) {
  return Log().push_back(Text("stretched", {x1, y1, x2, y2, graph})), 0;
}
int32_t GraphRect(int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t graph, int32_t) {
  return Log().push_back(Text("rect", {x, y, sx, sy, w, h, graph})), 0;
}
// Returns 7, a number outside the cached handles, so the log can show that the derived graph is
// the one drawn and then deleted.
int32_t Derive(int32_t x, int32_t y, int32_t w, int32_t h, int32_t source) {
  Log().push_back(Text("derive", {x, y, w, h, source}));
  return 7;
}
int32_t Delete(int32_t graph) { return Log().push_back(Text("delete", {graph})), 0; }

// Placed at screen (176, 192): the centre bottom of tile (5, 5).
void PlaceOnTile(Game_Character& c, int32_t tileX, int32_t tileY) {
  // x and y count half tiles, while preciseX and preciseY count quarter pixels: tile 5 gives x =
  // 10 and preciseX = 5 * 32 * 4 = 640. On screen that is 640 / 4 = 160 plus half a tile, 176, and
  // the base lies a whole tile lower, 160 + 32 = 192.
  c.x = 2 * tileX;
  c.y = 2 * tileY;
  c.preciseX = tileX * kTile * 4;
  c.preciseY = tileY * kTile * 4;
}

class CharacterSpriteTest : public ::testing::Test {
 protected:
  // Tests also call this themselves to start a case afresh. It does not reset the character's
  // opacity, blend kind or height, so a loop that changes them must set them for each case.
  void SetUp() override {
    TileSize = kTile;
    ScreenScale = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    GameIni.SoftModeFlag = 0;
    GameBasicDataRecord.basicBytes[kBasicByteAnimationPatterns] = 3;
    GameRuntimeState.characterGraphicsChanged = false;
    GameSystemState.spriteOffsetY = 0;
    GameSystemState.screenTone.current = {0, 0, 0};
    GameCurrentMap.ResetCurrentMap();
    GameCurrentMap.mapId = 1;
    GameCurrentMap.mapData.header.width = 20;
    GameCurrentMap.mapData.header.height = 15;
    ASSERT_TRUE(ResetMapLayers(GameCurrentMap.mapData));
    // Zeroing the attributes also takes back the bush of an earlier case. Chip 1 reads entry 33,
    // so the table needs at least 34 entries.
    GameCurrentMap.tileAttributes.assign(40, 0);
    // One cached sheet of 3 x 4 cells of 32 x 48 pixels: handles 1000 (whole) and 1001 .. 1012.
    GameGraphicCache.indexMap = {{"chara.png", 0}};
    GameGraphicCache.graphLists = {{}};
    // One whole sheet and 3 * 4 cells make 13 handles, so a cell number, counted from 1, is also
    // its index in this list.
    for (int32_t i = 0; i <= 12; ++i) GameGraphicCache.graphLists[0].push_back(kFirstHandle + i);
    GameGraphicCache.columnCounts = {3};
    GameGraphicCache.rowCounts = {4};
    // The functions are matched by position. MaskUse and Delete have the same signature, so
    // swapping them would still compile.
    previous = SetSpriteDrawCalls({BlendMode, Brightness, MaskUse, MaskOff, Graph, Stretched, GraphRect, Derive, Delete});
    character.graphicName = "chara.png";
    PlaceOnTile(character, 5, 5);
    // The sprite as its refresh leaves it for that sheet.
    sprite.character = &character;
    sprite.fileName = "chara.png";
    sprite.imageSlot = 0;
    sprite.cellsPerRow = 3;
    sprite.shadowCellsPerRow = 3;
    sprite.chipWidth = 32;
    sprite.chipHeight = 48;
    sprite.halfWidth = 16;
    sprite.height = 48;
    character.appliedExtraGraphic = character.extraBytes[0];
    Log().clear();
  }
  void TearDown() override {
    SetSpriteDrawCalls(previous);
    GameGraphicCache = GraphicCache();
    GameCurrentMap.ResetCurrentMap();
    GameIni.SoftModeFlag = 0;
  }
  // Empties the log first, so the returned copy holds the calls of this one Draw.
  std::vector<std::string> DrawLog() {
    Log().clear();
    sprite.Draw();
    return Log();
  }
  void MakeBush(int32_t tileX, int32_t tileY) {
    // The bush mark belongs to the chip, not to the tile: the tile gets chip 1 and attribute 32 +
    // 1 carries the mark, so every layer 0 tile with chip 1 turns into bush.
    GameCurrentMap.mapData.layers[0][static_cast<size_t>(tileX)][static_cast<size_t>(tileY)] = 1;
    GameCurrentMap.tileAttributes[33] = 0x40;
  }
  // The sprite points to the character and Draw stores the sprite's address in the character, so
  // both live side by side in the fixture.
  Game_Character character;
  CharacterSprite sprite;
  SpriteDrawCalls previous;
};

TEST(CharacterSpriteCells, CellsByLayoutFacingAndMotion) {
  struct Case {
    const char* what;
    int16_t direction;
    int16_t pattern;
    bool eightDir;
    bool moving;
    int32_t layout;
    int32_t columns;
    int32_t cell;
    int32_t shadowCell;
  };
  // The cell is row * columns + offset + pattern + 1. Directions 2, 4, 6 and 8 take rows 0 to 3,
  // so direction 6 with pattern 1 is 2 * 3 + 1 + 1 = 8. On an 8-direction sheet a diagonal starts
  // in the right half: direction 9 is 3 * 6 + 3 + 0 + 1 = 22. Layout 1 in motion skips one cell, 1
  // * 4 + 1 + 2 + 1 = 8. A moving diagonal in layout 2 adds both offsets, 1 * 12 + 6 + 3 + 0 + 1 =
  // 22.
  const Case cases[] = {
      {"direction 6 pattern 1 with C = 3 gives cell 8", 6, 1, false, false, 0, 3, 8, 8},
      {"direction 9 on an 8-direction sheet: q = 3", 9, 0, true, false, 0, 6, 22, 22},
      {"direction 1 on an 8-direction sheet: row 0, right half", 1, 2, true, false, 0, 6, 6, 6},
      {"layout 1 standing shows the standing cell", 4, 2, false, false, 1, 4, 5, 6},
      {"layout 1 moving skips it", 4, 2, false, true, 1, 4, 8, 6},
      {"layout 2 on a 4-direction sheet moves by C / 2", 8, 0, false, true, 2, 6, 22, 10},
      {"layout 2 standing", 8, 0, false, false, 2, 6, 19, 10},
      {"layout 2 on an 8-direction sheet moves by the patterns", 2, 2, true, true, 2, 12, 6, 3},
      {"layout 2 diagonal moves by C / 4", 3, 0, true, true, 2, 12, 22, 10},
      {"a diagonal on a 4-direction sheet keeps a straight row", 3, 0, false, false, 0, 3, 1, 1},
  };
  for (const Case& c : cases) {
    Game_Character character;
    character.direction = c.direction;
    character.pattern = c.pattern;
    character.eightDirChip = c.eightDir;
    character.moving = c.moving;
    // The shadow has its own column count, 6 or 3, and ignores layout and motion: direction 4 with
    // pattern 2 gives 1 * 3 + 2 + 1 = 6 both standing and moving.
    const SpriteCells cells = SelectSpriteCells(character, c.layout, c.columns, c.eightDir ? 6 : 3, 3);
    EXPECT_EQ(cells.cell, c.cell) << c.what;
    EXPECT_EQ(cells.shadowCell, c.shadowCell) << c.what;
  }
  Game_Character stepping;
  // With animMode 1 layout 1 skips the standing cell even though the character stays put: 0 * 4 +
  // 1 + 0 + 1 = 2.
  stepping.animMode = 1;
  stepping.pattern = 0;
  EXPECT_EQ(SelectSpriteCells(stepping, 1, 4, 3, 3).cell, 2) << "stepping in place counts as moving";
}

TEST_F(CharacterSpriteTest, OpacityAndBlendByKind) {
  struct Case {
    const char* what;
    int32_t softMode;
    int16_t opacity;
    int16_t kind;
    bool bush;
    std::string blend;
  };
  // Kinds 0 to 2 use blend mode kind + 1 and kind 3 uses 11; mode 0 is kept for kind 0 at the full
  // 255. The 254 of the software renderer is below that, so it ends in mode 1. A bush divides the
  // opacity by 3, 255 to 85 and 150 to 50.
  const Case cases[] = {
      {"opaque plain draws without blending", 0, 255, 0, false, "blend 0 255"},
      {"the software renderer draws at 254", 1, 255, 0, false, "blend 1 254"},
      {"a bush draws at a third", 0, 255, 0, true, "blend 1 85"},
      {"additive", 0, 200, 1, false, "blend 2 200"},
      {"subtractive in a bush", 0, 150, 2, true, "blend 3 50"},
      {"the fourth kind", 0, 90, 3, false, "blend 11 90"},
  };
  for (const Case& c : cases) {
    // Removes the bush of the case before, which would otherwise cut the opacity of the next one
    // to a third.
    SetUp();
    GameIni.SoftModeFlag = c.softMode;
    character.opacity = c.opacity;
    character.blendMode = c.kind;
    if (c.bush) MakeBush(5, 5);
    const auto log = DrawLog();
    ASSERT_FALSE(log.empty()) << c.what;
    EXPECT_EQ(log.front(), c.blend) << c.what;
    // The sprite keeps the opacity from before the division by 3, so it stays 255 or 150 in the
    // bush cases.
    EXPECT_EQ(sprite.opacity, c.softMode ? 254 : c.opacity) << c.what;
  }
  SetUp();
  character.opacity = 0;
  EXPECT_TRUE(DrawLog().empty()) << "opacity 0 draws nothing";
}

TEST_F(CharacterSpriteTest, PlainDrawPatternOverrideAndSpriteOffset) {
  character.direction = 6;
  // The 32 x 48 cell is centred on x and stands on the base: 176 - 16 = 160 and 192 - 48 = 144.
  EXPECT_EQ(DrawLog(), (std::vector<std::string>{"blend 0 255", "graph 160 144 1008"}));
  EXPECT_EQ(character.sprite, &sprite);
  EXPECT_EQ(character.chipHeight, 48) << "the draw order reads the chip height";
  character.patternOverride = 5;
  EXPECT_EQ(DrawLog().back(), "graph 160 144 1005");
  // The valid indices are 0 to 12, so 13 is the first one out of range, and the cell of direction
  // and pattern is used again.
  character.patternOverride = 13;
  EXPECT_EQ(DrawLog().back(), "graph 160 144 1008") << "an override past the handles is ignored";
  character.patternOverride = 0;
  GameSystemState.spriteOffsetY = 5;
  EXPECT_EQ(DrawLog().back(), "graph 160 149 1008");
}

TEST_F(CharacterSpriteTest, BushStripsAndTheFourthKind) {
  // The lower strip is 48 / 3 = 16 rows, starting at row 32 of the cell and at 192 - 16 = 176 on
  // screen. Strips are cut from the whole sheet, handle 1000, where cell 2 begins at x = 32.
  MakeBush(5, 5);
  character.direction = 2;
  // Cell 2: column 1 of row 0. Lower 16 rows at a third, the upper 32 in mode kind + 1.
  EXPECT_EQ(DrawLog(), (std::vector<std::string>{"blend 1 85", "blend 1 85", "rect 160 176 32 32 32 16 1000",
                                                  "blend 1 255", "rect 160 144 32 0 32 32 1000"}));
  character.blendMode = 3;
  const auto log = DrawLog();
  EXPECT_EQ(log[0], "blend 11 85");
  EXPECT_EQ(log[3], "blend 4 255") << "kind + 1, not the 11 of the body";

  struct Case {
    const char* what;
    int32_t jumpCount;
    int32_t height;
    bool layerAbove;
  };
  const Case noBush[] = {
      {"jumping", 3, 0, false},
      {"raised", 0, 1, false},
  };
  character.blendMode = 0;
  for (const Case& c : noBush) {
    // Both fields are written for each case, so the jump of the first does not carry over and
    // height 1 alone is shown to be enough.
    character.jumpCount = c.jumpCount;
    character.height = c.height;
    EXPECT_EQ(DrawLog().front(), "blend 0 255") << c.what;
  }
  character.jumpCount = 0;
  character.height = 0;
  // One foot outside the map (the -1 of an outside cell) is no bush.
  PlaceOnTile(character, 19, 5);
  // Half tile 39 is the last one of a map 20 tiles wide, so the other foot falls on half tile 40,
  // outside. The inner foot does stand on the bush set next, so one foot in it is not enough.
  character.x = 39;
  MakeBush(19, 5);
  EXPECT_FALSE(IsCharacterInBush(character));
}

TEST_F(CharacterSpriteTest, ZoomScalesAboutTheCentreAndMakesStripGraphs) {
  character.direction = 2;
  GameCurrentMap.zoom.percent = 200;
  GameCurrentMap.zoom.centreX = 320;
  GameCurrentMap.zoom.centreY = 240;
  // (176, 192) moves to (32, 144); the cell doubles to 64 x 96.
  EXPECT_EQ(DrawLog().back(), "stretched 0 48 64 144 1002");
  MakeBush(5, 5);
  // Stretched takes no source rectangle, so each zoomed strip is first cut out as a graph of its
  // own and deleted right after its draw. The 16 lower rows become 32, from 112 to 144, and the 32
  // upper rows become 64, from 48 to 112, so the strips meet without a gap.
  EXPECT_EQ(DrawLog(), (std::vector<std::string>{"blend 1 85", "blend 1 85", "derive 32 32 32 16 1000",
                                                  "stretched 0 112 64 144 7", "delete 7", "blend 1 255",
                                                  "derive 32 0 32 32 1000", "stretched 0 48 64 112 7", "delete 7"}));
}

TEST_F(CharacterSpriteTest, CullingAtEachEdge) {
  struct Case {
    const char* what;
    int32_t screenX;
    int32_t baseY;
    bool drawn;
  };
  // The limits are 64 pixels past the left and right edges (640 + 64 = 704), 128 above the top and
  // 80 below the bottom (480 + 80 = 560). The limit itself still draws, so each pair lies one
  // pixel apart.
  const Case cases[] = {
      {"left edge kept", -64, 200, true},   {"left edge culled", -65, 200, false},
      {"right edge kept", 704, 200, true},  {"right edge culled", 705, 200, false},
      {"top kept", 100, -128, true},        {"top culled", 100, -129, false},
      {"bottom kept", 100, 560, true},      {"bottom culled", 100, 561, false},
  };
  for (const Case& c : cases) {
    // Turns the wanted screen position back into quarter pixels: 704 becomes (704 - 16) * 4 =
    // 2752.
    character.preciseX = (c.screenX - kTile / 2) * 4;
    character.preciseY = (c.baseY - kTile) * 4;
    const auto log = DrawLog();
    // Other calls may be logged before the sprite is culled, so only a last line beginning with
    // "graph" counts as drawn.
    const bool drawn = !log.empty() && log.back().rfind("graph", 0) == 0;
    EXPECT_EQ(drawn, c.drawn) << c.what;
  }
}

TEST_F(CharacterSpriteTest, ShadowShrinksWithHeight) {
  // The handle list and both counts are looked up by the same slot, so all three must grow
  // together for slot 1.
  GameGraphicCache.graphLists.push_back({2000, 2001, 2002, 2003});
  GameGraphicCache.columnCounts.push_back(3);
  GameGraphicCache.rowCounts.push_back(1);
  sprite.shadowSlot = 1;
  sprite.shadowHalfWidth = 16;
  sprite.shadowHeight = 12;
  character.direction = 2;
  character.pattern = 0;
  struct Case {
    const char* what;
    int32_t height;
    std::string shadow;
  };
  // Height 16 pulls the sides in by 16 / 4 = 4. At 400 that would be 100, but it is held at 16 * 4
  // / 5 = 12, which gives 160 + 12 = 172 and 192 - 12 = 180.
  const Case cases[] = {
      {"on the ground", 0, "stretched 160 180 192 192 2001"},
      {"raised 16: 4 in from each side, 2 down from the top", 16, "stretched 164 182 188 190 2001"},
      {"raised 400: at most 4/5 of the half width and half of it", 400, "stretched 172 188 180 184 2001"},
  };
  for (const Case& c : cases) {
    character.height = c.height;
    const auto log = DrawLog();
    ASSERT_GE(log.size(), 2u) << c.what;
    // Entry 0 is the blend call; the shadow follows it and comes before the body, so the body is
    // drawn over it.
    EXPECT_EQ(log[1], c.shadow) << c.what;
  }
}

TEST_F(CharacterSpriteTest, FlashDrawsAnAdditiveSecondPassAndRestoresTheTone) {
  character.direction = 2;
  character.pattern = 0;
  // Red +100 %, green neutral, blue -100 %, half way through.
  character.flashColour = (200u << 16) | (100u << 8) | 0u;
  character.flashTotal = 10;
  character.flashRemaining = 5;
  character.blinkMode = 2;
  character.blinkColour = 0x646464;  // neutral; mode 2 repeats the flash's share
  GameSystemState.screenTone.current = {10, 0, -50};
  // Brightness can only darken, so the blue loss goes into the first pass, 255 - 127 = 128, and
  // the red gain of half of 255, 127, into a second additive pass. The last call returns to the
  // tone's brightness, 255 - 50 = 205 for blue; without it later draws would keep the flash's 127
  // 0 0.
  EXPECT_EQ(DrawLog(), (std::vector<std::string>{"blend 0 255", "bright 255 255 128", "graph 160 144 1001",
                                                  "blend 2 255", "bright 127 0 0", "graph 160 144 1001",
                                                  "bright 255 255 205"}));
}

TEST_F(CharacterSpriteTest, FlashInABushLightsOnlyTheAddedStrips) {
  MakeBush(5, 5);
  character.direction = 2;
  character.flashColour = (200u << 16) | (100u << 8) | 0u;
  character.flashTotal = 10;
  character.flashRemaining = 5;
  character.blinkMode = 2;
  character.blinkColour = 0x646464;
  GameSystemState.screenTone.current = {10, 0, -50};
  // The strips keep the brightness they were given; only the added pass carries the flash.
  EXPECT_EQ(DrawLog(), (std::vector<std::string>{"blend 1 85", "blend 1 85", "rect 160 176 32 32 32 16 1000",
                                                  "blend 1 255", "rect 160 144 32 0 32 32 1000", "bright 127 0 0",
                                                  "blend 2 255", "rect 160 176 32 32 32 16 1000", "blend 2 255",
                                                  "rect 160 144 32 0 32 32 1000", "bright 255 255 205"}));
}

TEST(CharacterSpriteTone, BrightnessFromTone) {
  struct Case {
    const char* what;
    std::array<int16_t, 3> tone;
    std::vector<std::string> log;
  };
  // A channel above 0 counts as 0, since brightness stops at 255: {10, 0, -50} gives 255, 255 and
  // 255 - 50 = 205.
  const Case cases[] = {
      {"all above 0 sets nothing", {10, 10, 10}, {}},
      {"darker channels lower the brightness", {10, 0, -50}, {"bright 255 255 205"}},
  };
  // Only the first two calls are supplied, as setting the brightness draws nothing. With no
  // fixture here, the test puts the calls and the tone back itself.
  const SpriteDrawCalls previous = SetSpriteDrawCalls({BlendMode, Brightness});
  for (const Case& c : cases) {
    Log().clear();
    GameSystemState.screenTone.current = c.tone;
    SetBrightnessFromTone();
    EXPECT_EQ(Log(), c.log) << c.what;
  }
  SetSpriteDrawCalls(previous);
  GameSystemState.screenTone.current = {0, 0, 0};
}

}  // namespace
