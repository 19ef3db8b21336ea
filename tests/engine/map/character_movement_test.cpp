#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/game_basic_data.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/map/game_player.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/frame_timing.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/map/character_test_support.h"

namespace {

using CharacterTest::ErrorBoxes;

// A 20 x 15 map of passable tiles; chip 1 blocks every direction.
class CharacterMovementTest : public CharacterTest::CharacterTestBase {};

TEST_F(CharacterMovementTest, MapEdgesAndTiles) {
  SetMapSize(10, 15);
  Game_Character walker = At(16, 4);
  EXPECT_TRUE(walker.CanStep(17, 4, 6)) << "column 18 is the last a character steps into";
  EXPECT_FALSE(walker.CanStep(18, 4, 6));
  EXPECT_FALSE(walker.CanStep(0, 4, 4));
  EXPECT_FALSE(walker.CanStep(4, 0, 8));
  EXPECT_TRUE(walker.CanStep(4, 28, 0));
  EXPECT_FALSE(walker.CanStep(4, 29, 2));
  GameCurrentMap.loopX = true;
  EXPECT_TRUE(walker.CanStep(18, 4, 6)) << "a looping map wraps";
  EXPECT_TRUE(walker.CanStep(0, 4, 4));
  Wall(6, 5);  // the tile of columns 6, 7 and rows 4, 5
  EXPECT_FALSE(walker.CanStep(4, 4, 6)) << "the tile stepped into";
  EXPECT_FALSE(walker.CanStep(7, 4, 6)) << "the tile stepped out of";
  walker.passThrough = true;
  EXPECT_TRUE(walker.CanStep(4, 4, 6));
  SetMapSize(0, 15);
  GameCurrentMap.loopX = true;
  EXPECT_FALSE(walker.CanStep(0, 4, 6)) << "a map of no size blocks every step";
}

TEST_F(CharacterMovementTest, EventsAndThePlayerBlockByGraphicAndRole) {
  struct Case {
    const char* name;
    bool eventGraphic, eventPassThrough, moverIsPlayer, moverGraphic;
    int32_t eventX;
    bool canStep;
  } cases[] = {
      {"an event blocks an event", false, false, false, true, 6, false},
      {"columns one apart meet", true, false, false, true, 7, false},
      {"columns two apart do not", true, false, false, true, 8, true},
      {"a pass-through event never blocks", true, true, false, true, 6, true},
      {"the player walks through an event without graphic", false, false, true, true, 6, true},
      {"but not through one with a graphic", true, false, true, true, 6, false},
  };
  for (const Case& c : cases) {
    GameCurrentMap.events.clear();
    Game_Event& event = AddEvent(3, c.eventX, 4, c.eventGraphic);
    event.passThrough = c.eventPassThrough;
    Game_Character mover = At(4, 4);
    mover.isPlayer = c.moverIsPlayer;
    mover.id = c.moverIsPlayer ? kPlayerCharacterId : 50;
    if (!c.moverGraphic) mover.SetCharacterGraphic("");
    // Stepping right from column 5 lands on column 6.
    EXPECT_EQ(mover.CanStep(5, 4, 6), c.canStep) << c.name;
  }
  // The player blocks characters that show a graphic only.
  GameCurrentMap.events.clear();
  GamePlayer.x = 7;
  GamePlayer.y = 4;
  Game_Character mover = At(5, 4);
  EXPECT_FALSE(mover.CanStep(5, 4, 6));
  mover.SetCharacterGraphic("");
  EXPECT_TRUE(mover.CanStep(5, 4, 6));
  // An event never blocks itself.
  Game_Event& self = AddEvent(50, 6, 4, true);
  (void)self;
  EXPECT_TRUE(mover.CanStep(5, 4, 6));
}

// The half-tile position command reaches the last half column, 2 x width - 1, which no step
// reaches. Someone standing there blocks the columns next to it, across the seam only on a
// looping map.
TEST_F(CharacterMovementTest, TheLastHalfColumnBlocksTheFirstColumnOnlyOnALoopingMap) {
  SetMapSize(10, 15);
  struct Case {
    const char* name;
    bool loopX;
    bool player;  // the player stands there, else an event
    int32_t fromX, direction;
    bool canStep;
  } cases[] = {
      {"an event there leaves the first column of a plain map free", false, false, 2, 4, true},
      {"across the seam of a looping map it blocks it", true, false, 2, 4, false},
      {"the column beside it is blocked on a plain map", false, false, 16, 6, false},
      {"the player there leaves the first column of a plain map free", false, true, 2, 4, true},
      {"and blocks it across the seam of a looping map", true, true, 2, 4, false},
  };
  for (const Case& c : cases) {
    GameCurrentMap.events.clear();
    GameCurrentMap.loopX = c.loopX;
    GamePlayer.x = GamePlayer.y = 100;
    Game_Character& there = c.player ? static_cast<Game_Character&>(GamePlayer) : AddEvent(3, 0, 0, true);
    there.SetCharacterPosition(19, 4, 1);
    ASSERT_EQ(there.x, 19) << c.name;
    ASSERT_TRUE(ErrorBoxes().empty()) << c.name;
    Game_Character walker = At(c.fromX, 4);
    walker.stepSize = 2;  // a whole tile: from column 2 into column 0, from 16 into 18
    EXPECT_EQ(walker.CanStep(c.fromX, 4, c.direction), c.canStep) << c.name;
  }
}

// The half-tile position command puts a character at column -1 as well, half over column 0. A
// step into column 0 and the position query of columns 0 and 1 meet whoever stands there, on
// every kind of map, and both compare the columns the same way: across the seam only on a map
// that loops horizontally.
TEST_F(CharacterMovementTest, AStepIntoTheFirstColumnAndThePositionQueryAgree) {
  SetMapSize(10, 15);
  struct Case {
    const char* name;
    bool loopX, loopY;
    int32_t occupantX;
    bool blocked;  // a step into column 0
  } cases[] = {
      {"column -1 of a plain map takes column 0", false, false, -1, true},
      {"and on a map looping vertically", false, true, -1, true},
      {"column -1 is the last on a map looping horizontally", true, false, -1, true},
      {"and on a map looping both ways", true, true, -1, true},
      {"the last half column leaves column 0 of a plain map free", false, false, 19, false},
      {"and of a map looping vertically", false, true, 19, false},
      {"it takes it across the seam of a map looping horizontally", true, false, 19, true},
      {"and of a map looping both ways", true, true, 19, true},
      {"the last whole column is two away on a plain map", false, false, 18, false},
      {"and across the seam", true, true, 18, false},
      {"column 1 takes column 0", false, false, 1, true},
      {"column 2 does not", true, true, 2, false},
  };
  for (const Case& c : cases) {
    GameCurrentMap.events.clear();
    GameCurrentMap.loopX = c.loopX;
    GameCurrentMap.loopY = c.loopY;
    GamePlayer.x = GamePlayer.y = 100;
    Game_Event& occupant = AddEvent(3, 0, 0, true);
    occupant.SetCharacterPosition(c.occupantX, 4, 1);
    ASSERT_EQ(occupant.x, c.occupantX) << c.name;
    ASSERT_TRUE(ErrorBoxes().empty()) << c.name;
    Game_Character walker = At(2, 4);
    walker.stepSize = 2;  // a whole tile: from column 2 into column 0
    EXPECT_EQ(walker.CanStep(2, 4, 4), !c.blocked) << c.name;
    // The step's two columns, 0 and 1, are what the query asks about.
    const bool queryBlocked = !IsPositionFreeOfEvents(0, 4) || !IsPositionFreeOfEvents(1, 4);
    EXPECT_EQ(queryBlocked, c.blocked) << c.name;
  }
}

TEST_F(CharacterMovementTest, TallCharactersAndTallEvents) {
  // Standing at row 7 the feet are on row 8; the row above checks feet on row 7 (tile row 3).
  Game_Character tall = At(4, 7);
  tall.tallCollision = true;
  Wall(6, 6);
  EXPECT_FALSE(tall.CanStep(4, 7, 6)) << "the row above is blocked";
  tall.tallCollision = false;
  EXPECT_TRUE(tall.CanStep(4, 7, 6));
  // A tall event standing one row below the tested row blocks it.
  Game_Event& event = AddEvent(3, 12, 9, true);
  event.tallCollision = true;
  EXPECT_FALSE(tall.CanStep(11, 8, 6));
  event.tallCollision = false;
  EXPECT_TRUE(tall.CanStep(11, 8, 6));
}

TEST_F(CharacterMovementTest, PositionFreeOfEvents) {
  AddEvent(1, 10, 10, true);
  AddEvent(2, 20, 10, false);
  Game_Event& tall = AddEvent(3, 30, 10, true);
  tall.tallCollision = true;
  struct Case {
    int32_t x, y;
    bool free;
  } cases[] = {
      {10, 10, false}, {11, 10, false}, {9, 10, true}, {10, 11, true},
      {20, 10, true},  {30, 11, false}, {30, 9, true}, {31, 11, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPositionFreeOfEvents(c.x, c.y), c.free) << c.x << "," << c.y;
}

// The query's row above and its own column wrap only on a looping map; its own row and the
// column to the left wrap on every map.
TEST_F(CharacterMovementTest, PositionFreeOfEventsAtTheMapEdges) {
  Game_Event& tall = AddEvent(1, 12, 29, true);  // on the last half row of 30
  tall.tallCollision = true;
  AddEvent(2, 0, 10, true);   // on the first half column of 40
  AddEvent(3, 39, 20, true);  // on the last
  struct Case {
    const char* name;
    bool loopX, loopY;
    int32_t x, y;
    bool free;
  } cases[] = {
      {"a tall event on the last row leaves the first free", false, false, 12, 0, true},
      {"but not on a map looping vertically", false, true, 12, 0, false},
      {"the tall event's own place is taken", false, false, 12, 29, false},
      {"a column beyond the map is not the first one", false, false, 40, 10, true},
      {"but it is on a map looping horizontally", true, false, 40, 10, false},
      {"a row beyond the map wraps on every map", false, false, 0, 40, false},
      {"the last column does not adjoin the first on a plain map", false, false, 0, 20, true},
      {"it does on a map looping horizontally", true, false, 0, 20, false},
  };
  for (const Case& c : cases) {
    GameCurrentMap.loopX = c.loopX;
    GameCurrentMap.loopY = c.loopY;
    EXPECT_EQ(IsPositionFreeOfEvents(c.x, c.y), c.free) << c.name;
  }
}

// A tall event on the first row stands one row below the last row only on a looping map. On a
// plain map no step reaches the last row at all: a character there stands with its feet off the
// map, which the tiles refuse.
TEST_F(CharacterMovementTest, ATallEventOnTheFirstRowAndTheLastRow) {
  SetMapSize(10, 15);
  struct Case {
    const char* name;
    bool loopY, tallEvent;
    int32_t stepSize;
    bool tall;
    int32_t fromY;
    bool canStep;
  } cases[] = {
      {"a half step onto the row before the last", false, true, 1, false, 27, true},
      {"a half step onto the last row is refused", false, false, 1, false, 28, false},
      {"and so with a tall event on the first row", false, true, 1, false, 28, false},
      {"a whole step onto the last row is refused", false, false, 2, false, 27, false},
      {"a tall character's half step too", false, false, 1, true, 28, false},
      {"a looping map lets the step onto the last row", true, false, 1, false, 28, true},
      {"where the tall event on the first row blocks it", true, true, 1, false, 28, false},
  };
  for (const Case& c : cases) {
    GameCurrentMap.events.clear();
    GameCurrentMap.loopY = c.loopY;
    if (c.tallEvent) AddEvent(3, 4, 0, true).tallCollision = true;
    Game_Character walker = At(4, c.fromY);
    walker.stepSize = c.stepSize;
    walker.tallCollision = c.tall;
    EXPECT_EQ(walker.CanStep(4, c.fromY, 2), c.canStep) << c.name;
  }
}

TEST_F(CharacterMovementTest, SetPositionReportsAndClampsOutsideTheMap) {
  Game_Character character = At(0, 0);
  character.id = 7;
  character.subX = 3;
  character.facingBeforeStart = 4;
  character.SetCharacterPosition(25, 3, 0);
  EXPECT_EQ(character.x, 38);
  EXPECT_EQ(character.y, 6);
  EXPECT_EQ(character.subX, 0);
  EXPECT_EQ(character.facingBeforeStart, 0);
  EXPECT_EQ(character.preciseX, 38 * 64);
  ASSERT_EQ(ErrorBoxes().size(), 1u);
  EXPECT_NE(ErrorBoxes()[0].find("7"), std::string::npos);
  EXPECT_NE(ErrorBoxes()[0].find("[19,14]"), std::string::npos) << ErrorBoxes()[0];
  ErrorBoxes().clear();
  character.SetCharacterPosition(25, 3, 1);
  EXPECT_EQ(character.x, 25);
  EXPECT_EQ(character.y, 3);
  character.SetCharacterPosition(-3, -41, 1);
  EXPECT_EQ(character.x, -3) << "negative places stay negative";
  EXPECT_EQ(character.y, -11);
  EXPECT_TRUE(ErrorBoxes().empty());
}

TEST_F(CharacterMovementTest, AHalfTileStepAtSpeedFourTakesFourFrames) {
  Game_Character character = At(4, 4);
  character.moveSpeed = 4;
  character.StepRight(false);
  EXPECT_EQ(character.x, 5);
  EXPECT_EQ(character.direction, 6);
  std::vector<int32_t> drawn;
  for (int frame = 0; frame < 5; ++frame) {
    character.UpdateCharacter();
    drawn.push_back(character.preciseX);
  }
  EXPECT_EQ(drawn, (std::vector<int32_t>{4 * 64 + 16, 4 * 64 + 32, 4 * 64 + 48, 5 * 64, 5 * 64}));
  EXPECT_FALSE(character.moving);
  // Out-of-range levels read the nearest table entry; the stored value stays.
  character.moveSpeed = 99;
  character.StepRight(false);
  character.UpdateCharacter();
  EXPECT_EQ(character.preciseX, 6 * 64);
  EXPECT_EQ(character.moveSpeed, 99);
}

TEST_F(CharacterMovementTest, DiagonalsGlideByThePercentagesAndBlockedOnesSlide) {
  Game_Character character = At(4, 4);
  character.moveSpeed = 4;  // 16 quarter pixels a frame
  GameSystemState.variables[kSysDiagonalSpeedX] = 50;
  character.StepDownRight(false);
  EXPECT_EQ(character.x, 5);
  EXPECT_EQ(character.y, 5);
  EXPECT_EQ(character.direction, 3) << "eight-direction chips face the diagonal";
  character.UpdateCharacter();
  EXPECT_EQ(character.preciseY, 4 * 64 + 16);
  EXPECT_EQ(character.preciseX, 4 * 64 + 8);

  // Chip 2 refuses a step down from the upper half of its tile: the down-left diagonal from
  // (10, 10) is refused there, while down and left alone are free.
  GameCurrentMap.tileAttributes[32 + 2] = 0x01;
  GameCurrentMap.mapData.layers[0][4][5] = 2;
  Game_Character slider = At(10, 10);
  slider.eightDirChip = false;
  slider.StepDownLeft(false);
  EXPECT_EQ(slider.x, 10) << "no slide flag: nothing moves";
  EXPECT_EQ(slider.y, 10);
  slider.slideAlong = true;
  slider.StepDownLeft(false);
  EXPECT_EQ(slider.x, 10);
  EXPECT_EQ(slider.y, 11) << "down first when the last step was not down";
  EXPECT_EQ(slider.lastStepDir, 2);
  slider.SetCharacterPosition(10, 10, 1);
  slider.StepDownLeft(false);
  EXPECT_EQ(slider.x, 9) << "after a step down it slides left";
  EXPECT_EQ(slider.y, 10);
  EXPECT_EQ(slider.lastStepDir, 4);
}

TEST_F(CharacterMovementTest, FourDirectionChipsFaceSidewaysOnlyWhenTurnedTheOtherWay) {
  Game_Character character = At(10, 10);
  character.eightDirChip = false;
  character.direction = 6;
  character.StepDownLeft(true);
  EXPECT_EQ(character.direction, 4);
  character.direction = 8;
  character.StepDownLeft(true);
  EXPECT_EQ(character.direction, 2);
  character.directionFix = true;
  character.direction = 8;
  character.StepDown(true);
  EXPECT_EQ(character.direction, 8);
  EXPECT_EQ(character.y, 13);
}

TEST_F(CharacterMovementTest, ShakeHalfSwingsAndTheEndlessShake) {
  Game_Character character;
  character.shakeAmpX = 4;
  character.shakePeriod = 2;
  character.shakePhase = 4;
  character.shakeCount = 3;
  std::vector<int32_t> shifts;
  for (int frame = 0; frame < 14; ++frame) {
    character.UpdateCharacter();
    shifts.push_back(character.shiftX);
  }
  EXPECT_EQ(shifts, (std::vector<int32_t>{0, 2, 4, 2, 0, -2, -4, -2, 0, 2, 4, 2, 0, 0}));
  EXPECT_EQ(character.shakeCount, 0);

  character.shakeCount = kEndlessShake;
  character.shakePhase = 4;
  for (int frame = 0; frame < 1000; ++frame) character.UpdateCharacter();
  EXPECT_GE(character.shakeCount, kEndlessShake - 1);
  character.shakePeriod = 0;
  character.UpdateCharacter();  // counted as 1, no division by zero
}

TEST_F(CharacterMovementTest, WalkingCyclesOfThreeAndFivePatterns) {
  struct Case {
    int8_t patterns;
    std::vector<int16_t> cycle;
  } cases[] = {
      {3, {2, 1, 0, 1, 2, 1, 0, 1}},
      {5, {3, 4, 3, 2, 1, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    GameBasicDataRecord.basicBytes[kBasicByteAnimationPatterns] = c.patterns;
    Game_Character character = At(4, 4);
    character.stepAnim = true;
    character.animSpeed = 0;
    std::vector<int16_t> shown;
    for (size_t frame = 0; frame < c.cycle.size(); ++frame) {
      character.UpdateCharacter();
      shown.push_back(character.pattern);
    }
    EXPECT_EQ(shown, c.cycle) << int{c.patterns};
    // Standing for more than a frame step without step animation returns to the standing pattern.
    character.stepAnim = false;
    character.pattern = 0;
    character.stopCount = 5;
    character.UpdateCharacter();
    EXPECT_EQ(character.pattern, character.standPattern);
  }
  GameBasicDataRecord.basicBytes[kBasicByteLoopingAnimation] = 1;
  GameBasicDataRecord.basicBytes[kBasicByteAnimationPatterns] = 0;
  Game_Character looping = At(4, 4);
  looping.stepAnim = true;
  looping.animSpeed = 0;
  looping.UpdateCharacter();  // a count of 0 is taken as 1
  EXPECT_EQ(looping.pattern, 0);
}

TEST_F(CharacterMovementTest, AJumpClosesTheDistanceLinearly) {
  Game_Character character = At(4, 4);
  character.x = 8;
  character.jumpCount = 3;
  std::vector<int32_t> drawn;
  for (int frame = 0; frame < 4; ++frame) {
    character.UpdateCharacter();
    drawn.push_back(character.preciseX);
  }
  EXPECT_EQ(drawn,
            (std::vector<int32_t>{256 + 256 / 3, 256 + 256 / 3 + (512 - 256 - 256 / 3) / 2, 512, 512}));
  EXPECT_EQ(character.jumpCount, 0);
}

}  // namespace
