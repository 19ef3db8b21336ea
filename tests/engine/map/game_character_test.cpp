/*
 * Pins down what a map character works out for itself, apart from events and the player: its
 * defaults from the system options, whether it is moving, its screen position, its chip layout and
 * its facing. Most tests write fields directly, call one method and compare the result with values
 * worked out by hand. Logical positions count half tiles, and precise positions count quarter
 * pixels, 64 to a half tile on 32-pixel tiles. The map size, loop flags and scroll are globals, so
 * a case has to set those it depends on before it asks for a screen position.
 */
#include "engine/map/game_character.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/map/current_map.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/map/map_test_support.h"

namespace {

class GameCharacterTest : public MapTest::MapTestBase {
 protected:
  void SetUp() override {
    MapTest::MapTestBase::SetUp();
    GameSystemState.zoomedDrawing = 0;
    GameRuntimeState.visibleFirstRow = 0;
  }

  // This hides the MapTest function of the same name, which is why the call inside is qualified.
  // Both loop flags are written each time, so none is left over from an earlier size.
  static void SetMapSize(int32_t width, int32_t height, bool loopX, bool loopY) {
    MapTest::SetMapSize(width, height);
    GameCurrentMap.loopX = loopX;
    GameCurrentMap.loopY = loopY;
  }
};

// The option bytes have to be written before the character is constructed, because its constructor
// takes the values over. The two switches count as on at 1 alone: the last case sets them to 2 and
// still gets a step of 1 and no tall collision.
TEST_F(GameCharacterTest, SystemOptionsGiveStepSizeCollisionAndStandingPattern) {
  struct Case {
    const char* name;
    int8_t chipDirections, patterns, wholeTile, tall;
    bool eightDirChip;
    int32_t stepSize;
    bool tallCollision;
    int16_t standPattern;
  } cases[] = {
      {"defaults: 8-way chips, 3 patterns", 8, 3, 0, 0, true, 1, false, 1},
      {"five patterns stand on 2", 4, 5, 0, 0, false, 1, false, 2},
      {"whole tiles and tall collision", 8, 3, 1, 1, true, 2, true, 1},
      {"other pattern counts keep 1", 8, 4, 2, 2, true, 1, false, 1},
  };
  for (const Case& c : cases) {
    GameBasicDataRecord.basicBytes[kBasicByteChipDirections] = c.chipDirections;
    GameBasicDataRecord.basicBytes[kBasicByteAnimationPatterns] = c.patterns;
    GameBasicDataRecord.basicBytes[kBasicByteWholeTileMovement] = c.wholeTile;
    GameBasicDataRecord.basicBytes[kBasicByteTallCollision] = c.tall;
    const Game_Character character;
    EXPECT_EQ(character.eightDirChip, c.eightDirChip) << c.name;
    EXPECT_EQ(character.stepSize, c.stepSize) << c.name;
    EXPECT_EQ(character.tallCollision, c.tallCollision) << c.name;
    EXPECT_EQ(character.standPattern, c.standPattern) << c.name;
    EXPECT_EQ(character.cycleMiddle, c.standPattern) << c.name;
    EXPECT_EQ(character.pattern, c.standPattern) << c.name;
    EXPECT_EQ(character.id, kPlayerCharacterId) << c.name;
    EXPECT_EQ(character.extraBytes, std::vector<uint8_t>{0}) << c.name;
    EXPECT_EQ(character.route.routeFlags, 2) << c.name;
  }
}

// The place of rest is 64 per half tile plus 4 per sub-tile pixel: subX 3 adds 12 and subY 5 adds
// 20. One quarter pixel off that sum already counts as moving.
TEST_F(GameCharacterTest, ACharacterAtRestWithSubTileOffsetsIsNotMoving) {
  Game_Character character;
  character.x = 7;
  character.y = 4;
  character.subX = 3;
  character.subY = 5;
  character.preciseX = 7 * 64 + 12;
  character.preciseY = 4 * 64 + 20;
  EXPECT_FALSE(character.UpdateMovingFlag());
  character.preciseX -= 1;
  EXPECT_TRUE(character.UpdateMovingFlag());
  EXPECT_TRUE(character.moving);
}

TEST_F(GameCharacterTest, ScreenPositionsRoundJumpAndWrap) {
  Game_Character character;
  CurrentMap& map = GameCurrentMap;
  map.scrollX = 400;
  map.scrollY = 0;
  character.preciseX = 401;
  // The 16 is half a tile, since X is measured to the middle of the character.
  EXPECT_EQ(character.GetCharacterScreenX(false), 1 + 16) << "q(1) = 1";
  character.preciseX = 399;
  EXPECT_EQ(character.GetCharacterScreenX(false), 0 + 16) << "q(-1) = 0";

  // A looping map exactly as wide as the view: -10 wraps to 630 only when asked.
  SetMapSize(20, 15, true, false);
  map.scrollX = 0;
  character.preciseX = (-10 - 16) * 4;
  EXPECT_EQ(character.GetCharacterScreenX(true), 630);
  EXPECT_EQ(character.GetCharacterScreenX(false), -10);
  // This map is 1280 pixels wide, wider than the view, so -10 stays even when the wrap is asked
  // for.
  SetMapSize(40, 15, true, false);
  EXPECT_EQ(character.GetCharacterScreenX(true), -10);
  EXPECT_EQ(character.GetCharacterScreenX(false), -10);
  // Far to the left the same wrap comes at once; a map of no width leaves the position.
  character.preciseX = -2000000000;
  // -2000000000 quarter pixels are -500000000 pixels, exactly 390625 widths of 1280, so only the
  // half tile of 16 remains.
  EXPECT_EQ(character.GetCharacterScreenX(true), 16);
  // With no width there is nothing to divide by, so the wrap has to be skipped although looping is
  // on.
  SetMapSize(0, 15, true, true);
  EXPECT_EQ(character.GetCharacterScreenX(true), -500000000 + 16);

  // The top of a jump with peak 10 on 32-pixel tiles: 3 * (0 - 100) / 5 = -60.
  SetMapSize(20, 15, false, false);
  character.preciseY = 0;
  character.jumpPeak = 10;
  character.jumpCount = 10;
  character.height = 4;
  character.shiftY = 2;
  // The sum is -30: the jump lifts by 60 and the height by 4, while the tile size and shiftY push
  // down by 34.
  EXPECT_EQ(character.GetCharacterScreenY(false), -60 + 0 - 4 + 32 + 2);
  // Leaving the lift out keeps a jumping character sorted by the ground it is over.
  EXPECT_EQ(character.GetCharacterDrawOrderY(), 32 + 2) << "no jump, no height";
  character.jumpCount = 0;
  EXPECT_EQ(character.GetCharacterScreenY(false), -4 + 32 + 2);
}

// In the last case -3 x 480 - 100 = -1540 comes round to -68 + 480 = 412, the same place as -100.
TEST_F(GameCharacterTest, ScreenYOnAVerticallyLoopingMap) {
  Game_Character character;
  SetMapSize(20, 15, false, true);  // 480 pixels high
  const int32_t m = 15 * 32;
  struct Case {
    int32_t pixelY;  // q(preciseY) before the tile size is added
    bool wrapNegative;
    int32_t screenY;
  } cases[] = {
      {-100, true, -100 + 32 + m}, {-100, false, -100 + 32 + m},  // at or above the top it comes round anyway
      {10, false, 10 + 32},        {m + 10, false, 10 + 32},     {-3 * m - 100, true, -100 + 32 + m},
  };
  for (const auto& c : cases) {
    character.preciseY = c.pixelY * 4;
    EXPECT_EQ(character.GetCharacterScreenY(c.wrapNegative), c.screenY) << c.pixelY << " " << c.wrapNegative;
  }
}

// The mark counts only directly before the extension, and only with png or PNG: a leading $ and
// the ending Png both give 0. One character goes through all the names, so a layout also has to be
// replaced by the next name.
TEST_F(GameCharacterTest, ChipLayoutsFromTheFileName) {
  struct Case {
    const char* name;
    int16_t layout;
  } cases[] = {
      {"CharaChip/hero.png", 0},   {"CharaChip/heroT.png", 1},
      {"CharaChip/heroT.PNG", 1},  {"CharaChip/heroTX.png", 2},
      {"CharaChip/heroTX.PNG", 2}, {"CharaChip/hero$.png", -1},
      {"CharaChip/hero$.PNG", -1}, {"CharaChip/$hero.png", 0},
      {"CharaChip/heroT.Png", 0},  {"", 0},
  };
  Game_Character character;
  for (const Case& c : cases) {
    character.SetCharacterGraphic(c.name);
    EXPECT_EQ(character.graphicName, c.name);
    EXPECT_EQ(character.chipLayout, c.layout) << c.name;
  }
}

// Slots count from 1 to 5, so slot 3 is index 2, slot 0 is taken as 1 and slot 9 as 5. Emptying
// slot 3 leaves three empty names, and dropping them from the end clears the whole list.
TEST_F(GameCharacterTest, OverlayChipSlotsAreClampedAndTrailingEmptiesDropped) {
  Game_Character character;
  character.SetOverlayChip("cape.png", 3);
  EXPECT_EQ(character.overlayChips, (std::vector<std::string>{"", "", "cape.png"}));
  EXPECT_EQ(character.graphicReload, 1);
  character.SetOverlayChip("", 3);
  EXPECT_TRUE(character.overlayChips.empty());
  character.SetOverlayChip("hat.png", 0);
  character.SetOverlayChip("boots.png", 9);
  EXPECT_EQ(character.overlayChips, (std::vector<std::string>{"hat.png", "", "", "", "boots.png"}));
}

// Directions are laid out as on a number pad and dy grows downwards. A sector reaches 22.5 degrees
// to either side: (-3, 1) is about 18 degrees off the axis and stays 4, while (9, -4) is about 24
// degrees off and becomes 9.
TEST_F(GameCharacterTest, FacingByVectorInEightSectors) {
  struct Case {
    int32_t dx, dy;
    int16_t facing;
  } cases[] = {
      {0, 0, 8},  {0, -5, 8}, {1, -1, 9}, {5, 0, 6},   {1, 1, 3},   {0, 5, 2},
      {-1, 1, 1}, {-5, 0, 4}, {-3, 1, 4}, {-1, -1, 7}, {-1, -9, 8}, {9, -4, 9},
  };
  Game_Character character;
  character.eightDirChip = true;
  for (const Case& c : cases) {
    // No case expects 5, so a call that leaves the direction alone is noticed.
    character.direction = 5;
    character.stopCount = 9;
    character.FaceByVector(c.dx, c.dy);
    EXPECT_EQ(character.direction, c.facing) << c.dx << "," << c.dy;
    EXPECT_EQ(character.stopCount, 0);
  }
  character.direction = 5;
  character.directionFix = true;
  character.FaceByVector(1, 0);
  EXPECT_EQ(character.direction, 5) << "a fixed direction stays";
  // The fix is lifted first, so that the last check depends on the chip setting alone.
  character.directionFix = false;
  character.eightDirChip = false;
  character.FaceByVector(1, 0);
  EXPECT_EQ(character.direction, 5) << "four-direction chips keep their facing";
}

}  // namespace
