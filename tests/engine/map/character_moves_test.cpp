/*
 * Checks how a character turns, approaches, flees, backs off, jumps and shifts by pixels, mostly
 * through tables of cases. A case sets the movement settings and the player's place, puts a fresh
 * character on the map, makes the call and compares the position, facing and counters it leaves.
 * Settings, player and map events are globals that carry over from case to case, so whatever a
 * case depends on has to be set before its call. Places count half tiles; one half tile is 16
 * pixels, or 64 units of the drawn position.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/data/engine_random.h"
#include "engine/data/game_basic_data.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/map/game_player.h"
#include "engine/state/engine_globals.h"
#include "engine/state/system_state.h"
#include "tests/engine/map/character_test_support.h"

namespace {

// Adds a fixed random seed and two helpers for the global settings and the player to the shared
// character set-up.
class CharacterMovesTest : public CharacterTest::CharacterTestBase {
 protected:
  void SetUp() override {
    CharacterTest::CharacterTestBase::SetUp();
    // The same seed before each test makes the random steps draw the same numbers on every run.
    EngineRandom(2, 12345);
  }

  // The tests pass 8 or 4 for eight-way or four-way moves and 6 for a setting that is neither. The
  // versions 219 and 10000 lie on the two sides of 220, where turning away and fleeing change.
  static void Settings(int8_t moveDirections, int16_t version) {
    GameBasicDataRecord.basicBytes[kBasicByteMoveDirections] = moveDirections;
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = version;
  }
  // Sets the half-tile place only. The player's pixel offset stays, so a test that changes subX
  // has to set it back itself.
  static void PlacePlayer(int32_t x, int32_t y) {
    GamePlayer.x = x;
    GamePlayer.y = y;
  }
};

// Eight-direction chips go round in eighths, clockwise 2, 1, 4, 7, 8, 9, 6, 3. Four-direction
// chips go 2, 4, 8, 6 and leave a diagonal facing alone. Facing 5 is no direction and stays in
// each table.
TEST_F(CharacterMovesTest, TurnsByTheTableOfFacings) {
  struct Case {
    const char* name;
    bool eightDirChip, clockwise;
    std::vector<int16_t> results;  // for the facings 1, 2, 3, 4, 5, 6, 7, 8, 9
  } cases[] = {
      {"clockwise by 45 degrees", true, true, {4, 1, 2, 7, 5, 3, 8, 9, 6}},
      {"clockwise by 90 degrees", false, true, {1, 4, 3, 8, 5, 2, 7, 6, 9}},
      {"counter-clockwise by 45 degrees", true, false, {2, 3, 6, 1, 5, 9, 4, 7, 8}},
      {"counter-clockwise by 90 degrees", false, false, {1, 6, 3, 2, 5, 8, 7, 4, 9}},
  };
  for (const Case& c : cases) {
    Game_Character character = At(10, 10);
    character.eightDirChip = c.eightDirChip;
    for (int16_t facing = 1; facing <= 9; ++facing) {
      character.direction = facing;
      // A marker value: a turn that changes the facing sets the count to 0, while one that changes
      // nothing must leave the 7.
      character.stopCount = 7;
      c.clockwise ? character.TurnClockwise() : character.TurnCounterclockwise();
      const int16_t expected = c.results[static_cast<size_t>(facing - 1)];
      EXPECT_EQ(character.direction, expected) << c.name << " from " << facing;
      EXPECT_EQ(character.stopCount, expected == facing ? 7 : 0) << c.name << " from " << facing;
    }
    // Facing 2 turns in all four tables, so keeping it can only come from the fixed direction.
    character.direction = 2;
    character.directionFix = true;
    c.clockwise ? character.TurnClockwise() : character.TurnCounterclockwise();
    EXPECT_EQ(character.direction, 2) << c.name << ": a fixed direction stays";
  }
}

// A diagonal is faced unless one distance is more than three times the other. The player at (17,
// 12) is 7 right and 2 down, and 7 exceeds 3 x 2, so the character looks straight right; at (13,
// 13) both distances are 3 and it looks down-right.
TEST_F(CharacterMovesTest, TurningTowardAndAwayFromThePlayer) {
  struct Case {
    const char* name;
    int32_t playerX, playerY;  // the character stands at (10, 10)
    // In pixels. From 8 on, half of a half tile, the player counts as one column further right:
    // column 9 with offset 8 is taken as 10, with offset 7 as 9.
    int32_t playerSubX;
    bool eightDirChip;
    int16_t facingBefore;
    int8_t moveDirections;
    int16_t version;
    int16_t toward, away;
  } cases[] = {
      {"straight right", 16, 10, 0, true, 2, 8, 10000, 6, 4},
      {"straight up", 10, 4, 0, true, 2, 8, 10000, 8, 2},
      {"more than three times as wide", 17, 12, 0, true, 2, 8, 10000, 6, 4},
      {"down-right within the ratio", 13, 13, 0, true, 2, 8, 10000, 3, 7},
      {"up-right", 13, 7, 0, true, 2, 8, 10000, 9, 1},
      {"down-left", 7, 13, 0, true, 2, 8, 10000, 1, 9},
      {"up-left", 7, 7, 0, true, 2, 8, 10000, 7, 3},
      {"four-direction chips look sideways when turned the other way", 13, 13, 0, false, 4, 8, 10000, 6, 8},
      {"four-direction chips otherwise look vertically", 13, 13, 0, false, 8, 8, 10000, 2, 8},
      {"four-way moves turn away straight", 13, 12, 0, true, 2, 4, 10000, 3, 4},
      {"before version 220 turning away is straight", 12, 13, 0, true, 2, 8, 219, 3, 8},
      {"the player's offset of a quarter tile puts it on this place", 9, 10, 8, true, 2, 8, 10000, 2, 2},
      {"an offset below a quarter tile does not", 9, 10, 7, true, 2, 8, 10000, 4, 6},
  };
  for (const Case& c : cases) {
    Settings(c.moveDirections, c.version);
    PlacePlayer(c.playerX, c.playerY);
    // Written for every case, so that an offset from the case before cannot move the player.
    GamePlayer.subX = c.playerSubX;
    Game_Character character = At(10, 10);
    character.eightDirChip = c.eightDirChip;
    character.direction = c.facingBefore;
    character.TurnTowardPlayer();
    EXPECT_EQ(character.direction, c.toward) << c.name;
    // Set back because the first turn changed it, and a four-direction chip chooses between
    // sideways and vertical by the facing it had before.
    character.direction = c.facingBefore;
    character.TurnAwayFromPlayer();
    EXPECT_EQ(character.direction, c.away) << c.name;
  }
  // On the player's own place nothing turns; a fixed direction never does.
  PlacePlayer(10, 10);
  // The last case left an offset of 7 pixels here.
  GamePlayer.subX = 0;
  Game_Character character = At(10, 10);
  character.direction = 4;
  character.TurnTowardPlayer();
  character.TurnAwayFromPlayer();
  EXPECT_EQ(character.direction, 4);
  // The player is now to the right, where a character free to turn would face 6, as the last check
  // of this test shows.
  PlacePlayer(20, 10);
  character.directionFix = true;
  character.TurnTowardPlayer();
  EXPECT_EQ(character.direction, 4);
  // The interpreter's turn reaches the same operation.
  character.directionFix = false;
  TurnTowardPlayer(character);
  EXPECT_EQ(character.direction, 6);
}

// An eight-way approach steps diagonally, while a flee follows the ratio of three: from a player 8
// left and 2 up it goes straight right. Four-way steps take the longer axis, so a player 3 left
// and 2 up is also fled to the right.
TEST_F(CharacterMovesTest, ApproachAndFleeStepsByTheSettings) {
  struct Case {
    const char* name;
    int8_t moveDirections;
    int16_t version;
    int32_t playerX, playerY;  // the character stands at (10, 10)
    bool flee;
    int32_t x, y;
    int16_t facing;
  } cases[] = {
      {"eight-way approach straight up", 8, 10000, 10, 4, false, 10, 9, 8},
      {"eight-way approach up-right", 8, 10000, 14, 5, false, 11, 9, 9},
      {"eight-way approach down-left", 8, 10000, 4, 14, false, 9, 11, 1},
      {"four-way approach along the longer axis", 4, 10000, 18, 12, false, 11, 10, 6},
      {"four-way approach vertically", 4, 10000, 11, 2, false, 10, 9, 8},
      {"eight-way flee diagonally", 8, 10000, 8, 8, true, 11, 11, 3},
      {"eight-way flee outside the ratio", 8, 10000, 2, 8, true, 11, 10, 6},
      {"eight-way flee vertically", 8, 10000, 10, 14, true, 10, 9, 8},
      {"before version 220 the flee is four-way", 8, 219, 7, 8, true, 11, 10, 6},
      {"another setting: no approach", 6, 10000, 14, 10, false, 10, 10, 2},
      {"another setting: the flee is four-way", 6, 10000, 10, 14, true, 10, 9, 8},
  };
  for (const Case& c : cases) {
    Settings(c.moveDirections, c.version);
    PlacePlayer(c.playerX, c.playerY);
    // A fresh character faces down, which is why the case without any step expects the facing 2.
    Game_Character character = At(10, 10);
    c.flee ? character.StepAwayFromPlayer() : character.StepTowardPlayer();
    EXPECT_EQ(character.x, c.x) << c.name;
    EXPECT_EQ(character.y, c.y) << c.name;
    EXPECT_EQ(character.direction, c.facing) << c.name;
  }
}

TEST_F(CharacterMovesTest, ABlockedApproachTurnsButABlockedRandomStepDoesNot) {
  Settings(4, 10000);
  // A character covers two columns, so a half step from column 10 to 11 would already reach into
  // column 12.
  Wall(12, 10);  // the tile of columns 12, 13
  PlacePlayer(18, 10);
  Game_Character walker = At(10, 10);
  walker.StepTowardPlayer();  // right is blocked; standing, with dy 0 nothing else is tried
  EXPECT_EQ(walker.x, 10);
  EXPECT_EQ(walker.direction, 6);

  // Enclosed on all four sides, the random steps never turn the character.
  SetMapSize(20, 15);
  for (int32_t x : {8, 12}) Wall(x, 10);
  Wall(10, 8);
  Wall(10, 12);
  Game_Character boxed = At(10, 10);
  // Whole-tile steps are needed for the wall above. The feet stand one row below the character's
  // own row, so after a half step up to row 9 they would be on row 10, still clear of the wall on
  // rows 8 and 9.
  boxed.stepSize = 2;
  boxed.direction = 2;
  // Each step draws its direction, so a single try would meet only one of the walls.
  for (int i = 0; i < 20; ++i) {
    boxed.StepRandom();
    EXPECT_EQ(boxed.x, 10);
    EXPECT_EQ(boxed.y, 10);
    EXPECT_EQ(boxed.direction, 2);
  }
  // Another movement setting takes no random step and draws no number.
  Settings(6, 10000);
  EngineRandom(2, 777);
  // Nothing stands around this place, so staying here is due to the setting and not to a wall.
  Game_Character free = At(4, 4);
  free.StepRandom();
  EXPECT_EQ(free.x, 4);
  EXPECT_EQ(free.y, 4);
  // Mode 1 reads the generator's state. It is still the seed set above, so no number was drawn.
  EXPECT_EQ(EngineRandom(1), 777u);
}

TEST_F(CharacterMovesTest, ApproachingTakesTheShortWayRoundALoopingMap) {
  GameCurrentMap.loopX = true;
  // The map has 40 half columns. From column 1 to 37 it is 36 to the right, or 36 - 40 = -4 across
  // the seam, so the shorter way leads left.
  PlacePlayer(37, 4);
  Game_Character character = At(1, 4);
  character.StepTowardPlayer();
  EXPECT_EQ(character.x, 0) << "distance 4 across the seam, not -36";
  EXPECT_EQ(character.direction, 4);
  GameCurrentMap.loopX = false;
  character = At(1, 4);
  character.StepTowardPlayer();
  EXPECT_EQ(character.x, 2);
}

TEST_F(CharacterMovesTest, StepTowardTargetByCharacterOrTile) {
  // Same row and further right, so reaching this event means a step straight right.
  AddEvent(3, 20, 10, true);
  GamePlayer.followers[1].x = 10;
  GamePlayer.followers[1].y = 2;
  struct Case {
    const char* name;
    bool byCharacter;
    // For a character, a is its number: 3 is the event added above and -4 the follower at index 1.
    // For a tile, a and b count whole tiles, so (5, 10) is the place (10, 20) and the step goes
    // straight down.
    int32_t a, b;
    int32_t x, y;
  } cases[] = {
      {"a map event", true, 3, 0, 11, 10},
      {"the second follower", true, -4, 0, 10, 9},
      {"a tile", false, 5, 10, 10, 11},
      {"the running event itself: nothing", true, -1, 0, 10, 10},
      {"below the followers: nothing", true, -8, 0, 10, 10},
      {"far below: nothing", true, std::numeric_limits<int32_t>::min(), 0, 10, 10},
      {"an event the map lacks: nothing", true, 4, 0, 10, 10},
  };
  for (const Case& c : cases) {
    Game_Character character = At(10, 10);
    character.StepTowardTarget(c.byCharacter, c.a, c.b);
    EXPECT_EQ(character.x, c.x) << c.name;
    EXPECT_EQ(character.y, c.y) << c.name;
  }
  // A target a quarter tile into its half tile counts one half tile further right.
  GameCurrentMap.events.back().x = 10;
  GameCurrentMap.events.back().y = 14;
  // The target counts as column 11, so it is 1 right and 4 down. The approach goes diagonally
  // although 4 is more than three times 1; with an offset below 8 it would go straight down and x
  // would stay 10.
  GameCurrentMap.events.back().subX = 8;
  Game_Character character = At(10, 10);
  character.StepTowardTarget(true, 3, 0);
  EXPECT_EQ(character.x, 11);
  EXPECT_EQ(character.y, 11);
  // Without events on the map there is no character to go to, not even the player.
  GameCurrentMap.events.clear();
  // Straight above the character, so a step toward the player would show in y.
  PlacePlayer(10, 4);
  character = At(10, 10);
  character.StepTowardTarget(true, kPlayerCharacterId, 0);
  EXPECT_EQ(character.y, 10);
}

// The step goes opposite to the facing: from facing 1, down-left, it leads up-right to (11, 9).
// Facing 5 has no opposite, and the character stays.
TEST_F(CharacterMovesTest, StepBackKeepsTheFacingAndTheFix) {
  struct Case {
    int16_t facing;
    int32_t x, y;
  } cases[] = {{2, 10, 9}, {4, 11, 10}, {6, 9, 10}, {8, 10, 11}, {1, 11, 9}, {9, 9, 11}, {5, 10, 10}};
  // Both values are tried to show that the step leaves the fix as it found it, neither switched on
  // nor cleared.
  for (bool fixed : {false, true}) {
    for (const Case& c : cases) {
      Game_Character character = At(10, 10);
      character.direction = c.facing;
      character.directionFix = fixed;
      character.StepBack();
      EXPECT_EQ(character.x, c.x) << c.facing;
      EXPECT_EQ(character.y, c.y) << c.facing;
      EXPECT_EQ(character.direction, c.facing);
      EXPECT_EQ(character.directionFix, fixed);
    }
  }
}

// The peak is (length - 3 + 15) / 2, with the length in half tiles and 3 as the speed. In place
// that is 12 / 2 = 6. Two half tiles give 14 / 2 = 7. With step size 2 the same jump is 4 half
// tiles long and gives 16 / 2 = 8.
TEST_F(CharacterMovesTest, JumpsInPlaceAcrossAndOntoBlockedPlaces) {
  struct Case {
    const char* name;
    int32_t stepSize;
    int32_t dx, dy;
    int32_t x, y;
    int16_t facing;
    int32_t peak;
  } cases[] = {
      {"in place", 1, 0, 0, 10, 10, 2, 6},
      {"two half tiles right", 1, 2, 0, 12, 10, 6, 7},
      {"two whole tiles right", 2, 2, 0, 14, 10, 6, 8},
      {"up, the longer axis decides the facing", 1, 1, -3, 11, 7, 8, 7},
      {"onto a wall: facing only", 1, 0, 4, 10, 10, 2, 0},
  };
  // Covers rows 14 and 15, where the last case would land. The refused jump still turns the
  // character but leaves both jump counters at 0.
  Wall(10, 14);
  for (const Case& c : cases) {
    Game_Character character = At(10, 10);
    character.stepSize = c.stepSize;
    character.direction = 4;
    character.pattern = 0;
    character.Jump(c.dx, c.dy);
    EXPECT_EQ(character.x, c.x) << c.name;
    EXPECT_EQ(character.y, c.y) << c.name;
    // A jump in place has no direction to face, so the 4 set above stays. The table's facing is
    // compared only for jumps that go somewhere.
    EXPECT_EQ(character.direction, c.dx == 0 && c.dy == 0 ? 4 : c.facing) << c.name;
    EXPECT_EQ(character.jumpPeak, c.peak) << c.name;
    EXPECT_EQ(character.jumpCount, 2 * c.peak) << c.name;
  }
  // A jump in place with speed 3 lasts 12 frames and lands where it started.
  Game_Character character = At(10, 10);
  character.Jump(0, 0);
  int frames = 0;
  // The count starts at twice the peak and falls by one with each update, so a peak of 6 gives the
  // 12 frames.
  while (character.jumpCount > 0) {
    character.UpdateCharacter();
    ++frames;
  }
  EXPECT_EQ(frames, 12);
  EXPECT_EQ(character.preciseX, 10 * 64);
  // Distances from event commands are squared in 64 bits: no overflow, the length of the diagonal.
  GameCurrentMap.loopX = GameCurrentMap.loopY = true;
  character = At(0, 0);
  // Lets the landing place be accepted whatever lies there, so that only the arithmetic is tested.
  character.passThrough = true;
  character.Jump(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max());
  // 3037000498 is the largest int32_t times the square root of 2, without its fraction. The sum is
  // halved to 1518500255, which fits into 32 bits again.
  EXPECT_EQ(character.jumpPeak, (3037000498 - 3 + 15) / 2);
  EXPECT_EQ(character.x, std::numeric_limits<int32_t>::max());
  character = At(0, 0);
  character.passThrough = true;
  // The lowest int32_t has no positive counterpart in 32 bits; its length 2147483648 needs the
  // wider type.
  character.Jump(std::numeric_limits<int32_t>::min(), 0);
  EXPECT_EQ(character.jumpPeak, (2147483648 - 3 + 15) / 2);
  EXPECT_EQ(character.direction, 4);
}

TEST_F(CharacterMovesTest, PixelShiftsCrossHalfTilesAndStopAtWalls) {
  struct Case {
    const char* name;
    int32_t subX, subY;
    int32_t dx, dy;
    // The offset at the end lies between 0 and 15, also after a shift left or up. From 3, 5 pixels
    // left give -2, which is offset 14 one column further left.
    int32_t x, y, endSubX, endSubY;
    // The pixels really covered, less than the request at a wall. From column 10, offset 5, the
    // character gets as far as column 12, offset 0: 2 x 16 - 5 = 27 of the 40 pixels.
    int32_t doneX, doneY;
  } cases[] = {
      {"20 right from 3 enters the next half tile", 3, 0, 20, 0, 11, 10, 7, 0, 20, 0},
      {"exactly half a tile", 3, 0, 16, 0, 11, 10, 3, 0, 16, 0},
      {"5 left from 3 enters the half tile on the left", 3, 0, -5, 0, 9, 10, 14, 0, -5, 0},
      {"down across two half tiles, then back by 2", 0, 4, 0, 30, 10, 12, 0, 2, 0, 30},
      {"up across two half tiles", 0, 0, 0, -33, 10, 7, 0, 15, 0, -33},
      {"right into the wall snaps back to the column", 5, 0, 40, 0, 12, 10, 0, 0, 27, 0},
      {"left into the wall uses up the offset only", 5, 0, -40, 0, 8, 10, 0, 0, -37, 0},
  };
  Wall(14, 10);  // columns 14, 15
  Wall(6, 10);   // columns 6, 7
  for (const Case& c : cases) {
    Game_Character character = At(10, 10);
    // Differs from the single half tile a fresh character steps, so the check below can tell
    // whether the shift restored it.
    character.stepSize = 2;
    character.subX = c.subX;
    character.subY = c.subY;
    // One pixel is 4 units of the drawn position. Without this the drawn position would lag behind
    // the offset and the character would count as moving.
    character.preciseX += 4 * c.subX;
    character.preciseY += 4 * c.subY;
    character.ShiftCharacterByPixels(c.dx, c.dy);
    EXPECT_EQ(character.x, c.x) << c.name;
    EXPECT_EQ(character.y, c.y) << c.name;
    EXPECT_EQ(character.subX, c.endSubX) << c.name;
    EXPECT_EQ(character.subY, c.endSubY) << c.name;
    EXPECT_EQ(character.shiftDoneX, c.doneX) << c.name;
    EXPECT_EQ(character.shiftDoneY, c.doneY) << c.name;
    EXPECT_EQ(character.shiftRequestX, c.dx) << c.name;
    EXPECT_EQ(character.shiftMoving, 1) << c.name;
    EXPECT_EQ(character.stepSize, 2) << c.name << ": the step size comes back";
    EXPECT_FALSE(character.UpdateMovingFlag()) << c.name << ": a shift moves the drawn position with it";
  }
}

TEST_F(CharacterMovesTest, AHugeShiftOnALoopingMapEndsAtOnce) {
  // Every crossing is tested against 1,000 events; one test per half tile would take hours.
  GameCurrentMap.loopX = GameCurrentMap.loopY = true;
  // Off the row and the column along which the shifts below run, as are the events.
  PlacePlayer(30, 4);
  for (int32_t i = 0; i < 1000; ++i) AddEvent(i, 30, i % 5, true);  // never in the way
  struct Case {
    int32_t dx, dy;
    // The place is the start plus the pixels divided by 16, rounded down, and is not wrapped to
    // the map: 2147483647 is 134217727 x 16 + 15, and -1000 is -63 x 16 + 8.
    int32_t x, y, subX, subY;
  } cases[] = {
      {std::numeric_limits<int32_t>::max(), 0, 10 + 134217727, 10, 15, 0},
      {std::numeric_limits<int32_t>::min(), 0, 10 - 134217728, 10, 0, 0},
      {0, std::numeric_limits<int32_t>::max(), 10, 10 + 134217727, 0, 15},
      {0, -1000, 10, 10 - 63, 0, 8},
  };
  for (const Case& c : cases) {
    Game_Character character = At(10, 10);
    character.ShiftCharacterByPixels(c.dx, c.dy);
    EXPECT_EQ(character.x, c.x) << c.dx << "," << c.dy;
    EXPECT_EQ(character.y, c.y) << c.dx << "," << c.dy;
    EXPECT_EQ(character.subX, c.subX) << c.dx << "," << c.dy;
    EXPECT_EQ(character.subY, c.subY) << c.dx << "," << c.dy;
  }
  // The same shift round a small looping map, skipped or not, ends in the same place.
  SetMapSize(3, 3);
  GameCurrentMap.events.clear();
  Game_Character skipped = At(1, 1);
  // 1000 pixels are 62 half tiles and 8 pixels, more than ten times round a map of 6 half columns.
  skipped.ShiftCharacterByPixels(1000, 0);
  Game_Character stepped = At(1, 1);
  // Shifts of 10 pixels cross at most one half tile each, so this character has no full rounds to
  // skip.
  for (int i = 0; i < 100; ++i) stepped.ShiftCharacterByPixels(10, 0);
  EXPECT_EQ(skipped.x, stepped.x);
  EXPECT_EQ(skipped.subX, stepped.subX);
  EXPECT_EQ(skipped.preciseX, stepped.preciseX);
}

// The number of calls and the arguments of the latest one.
struct FollowCall {
  int32_t calls = 0;
  int32_t oldX = 0;
  int32_t oldY = 0;
};

// The follower is a plain function without data of its own, so it shares this one object with the
// test. The object outlives a test and has to be reset before use.
FollowCall& Follows() {
  static FollowCall call;
  return call;
}

void RecordFollow(int32_t oldX, int32_t oldY) {
  Follows().calls += 1;
  Follows().oldX = oldX;
  Follows().oldY = oldY;
}

TEST_F(CharacterMovesTest, ThePlayersShiftDragsTheScrollUnlessLocked) {
  // The follower is global; the previous one is kept here and put back at the end of the test.
  const PlayerScrollFollower previous = SetPlayerScrollFollower(&RecordFollow);
  Follows() = FollowCall();
  GamePlayer.SetCharacterPosition(10, 10, 1);
  GamePlayer.ShiftCharacterByPixels(4, 0);
  EXPECT_EQ(Follows().calls, 1);
  // The follower receives the drawn position from before the shift, so the 4 pixels do not show in
  // it yet.
  EXPECT_EQ(Follows().oldX, 10 * 64);
  EXPECT_EQ(Follows().oldY, 10 * 64);
  GameSystemState.scrollLocked = 1;
  GamePlayer.ShiftCharacterByPixels(4, 0);
  EXPECT_EQ(Follows().calls, 1) << "the scroll lock keeps the scroll";
  // Unlocked again, so that the next check depends on who is shifted and not on the lock.
  GameSystemState.scrollLocked = 0;
  Game_Character event = At(4, 4);
  event.ShiftCharacterByPixels(4, 0);
  EXPECT_EQ(Follows().calls, 1) << "only the player drags the scroll";
  // The checks above are all EXPECT, so this line is reached even when one fails. An ASSERT would
  // return early and leave RecordFollow installed for later tests.
  SetPlayerScrollFollower(previous);
}

}  // namespace
