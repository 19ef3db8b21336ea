/*
 * Drives the player frame by frame through input, event triggers, followers, scrolling, loop
 * wrapping and pixel shifts. The tests write direction or button state into the input globals,
 * call UpdatePlayer and then look at the player's position, an event's start request or the map's
 * scroll. Player positions given with a last argument of 1 count half tiles, while AddEvent takes
 * whole tiles, so an event at tile (3, 2) is at (6, 4) for the player. A step changes x and y at
 * once, and the precise position catches up over the following frames.
 */
#include "engine/map/game_player.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/state/event_runtime_state.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "tests/engine/map/map_world_support.h"

namespace {

using MapWorld::PageSpec;

class GamePlayerTest : public MapWorld::MapWorldTest {
 protected:
  void SetUp() override {
    MapWorld::MapWorldTest::SetUp();
    // Input is taken only for enabled directions and buttons, so everything is switched on here
    // and a case turns off what it wants to test.
    for (uint8_t& enabled : GameInputState.playerDirEnabled) enabled = 1;
    for (uint8_t& enabled : GameInputState.playerButtonEnabled) enabled = 1;
  }

  // Both readings are set, so the same helper works with four-way and eight-way movement; 0
  // releases the direction.
  static void Hold(int32_t direction) {
    GameInputState.dir4 = direction;
    GameInputState.dir8 = direction;
  }

  static void PressDecide() { GameInputState.buttonPressed[kButtonDecide] = 1; }

  // The graphic is what makes an event solid, and without one the player can walk onto it. The
  // wait gives the event a command to run once it is started.
  static PageSpec Page(int32_t trigger, bool solid) {
    PageSpec page;
    page.trigger = trigger;
    page.commands = {InterpreterHarness::Wait(1)};
    if (solid) page.graphic = "CharaChip/guard.png";
    return page;
  }
};

// A startFrame of -2 stands for the frame of arrival, which is measured in the loop and not fixed.
// The solid event stops the step, so the player stays at x 5 and the request comes in frame 0; the
// walk-on event lets the player reach 6 and waits until the glide has ended.
TEST_F(GamePlayerTest, TouchAndArrivalTriggersStartOnTheirFrames) {
  struct Case {
    const char* name;
    bool solid;
    int32_t startFrame;  // frame of the start request; -1 never
    int32_t playerX;     // after the frames
  } cases[] = {
      {"a solid player-touch event starts on the bump", true, 0, 5},
      {"a walk-on player-touch event starts on arrival", false, -2, 6},
  };
  for (const Case& c : cases) {
    GameCurrentMap.mapData.events.clear();
    Game_Event& event = AddEvent(1, 3, 2, {Page(kTriggerPlayerTouch, c.solid)});
    GamePlayer.SetCharacterPosition(5, 4, 1);
    Hold(kDirectionRight);
    int32_t started = -1;
    int32_t arrived = -1;
    for (int32_t frame = 0; frame < 40 && started < 0; ++frame) {
      GamePlayer.UpdatePlayer(1, 1);
      // Released after the first frame, so that the player takes a single step.
      Hold(0);
      // Arrival needs both conditions: x is already 6 in the first frame, while the player is
      // still gliding there.
      if (arrived < 0 && GamePlayer.x == 6 && !GamePlayer.UpdateMovingFlag()) arrived = frame;
      if (event.startRequested) started = frame;
    }
    const int32_t expected = c.startFrame == -2 ? arrived : c.startFrame;
    EXPECT_GT(started, -1) << c.name;
    EXPECT_EQ(started, expected) << c.name;
    EXPECT_EQ(GamePlayer.x, c.playerX) << c.name;
  }
}

// From half tile 4 facing right, the next tile starts at 6 and the event stands at 8. Only a
// counter at 6 carries the reach on to the event.
TEST_F(GamePlayerTest, DecideReachesAcrossACounterTile) {
  struct Case {
    const char* name;
    bool counter;
    bool starts;
  } cases[] = {{"across a counter one tile further", true, true},
               {"without the counter nothing", false, false}};
  for (const Case& c : cases) {
    GameCurrentMap.mapData.events.clear();
    // The other branch empties the cell, as the counter of the case before would still be there.
    SetChip(6, 4, c.counter ? MapWorld::kCounterChip : kEmptyMapCell);
    Game_Event& event = AddEvent(1, 4, 2, {Page(kTriggerDecide, true)});
    GamePlayer.SetCharacterPosition(4, 4, 1);
    GamePlayer.direction = kDirectionRight;
    PressDecide();
    GamePlayer.UpdatePlayer(1, 1);
    EXPECT_EQ(event.startRequested, c.starts) << c.name;
  }
  // Facing the event directly, and not while input is refused.
  GameCurrentMap.mapData.events.clear();
  Game_Event& adjacent = AddEvent(1, 3, 2, {Page(kTriggerDecide, true)});
  GamePlayer.SetCharacterPosition(4, 4, 1);
  GamePlayer.direction = kDirectionRight;
  PressDecide();
  // The refused update leaves the press in place, so the next call, which allows input, starts the
  // event without a new press.
  GamePlayer.UpdatePlayer(0, 1);
  EXPECT_FALSE(adjacent.startRequested);
  GamePlayer.UpdatePlayer(1, 0);
  EXPECT_TRUE(adjacent.startRequested);
}

// The request is cleared before every frame, so each pass shows a new one and not the last one
// still standing.
TEST_F(GamePlayerTest, AnEventTouchEventUnderAStandingPlayerIsFoundEveryFrame) {
  Game_Event& event = AddEvent(1, 2, 2, {Page(kTriggerEventTouch, false)});
  GamePlayer.SetCharacterPosition(4, 4, 1);
  for (int32_t frame = 0; frame < 3; ++frame) {
    event.startRequested = false;
    GamePlayer.UpdatePlayer(1, 1);
    EXPECT_TRUE(event.startRequested) << frame;
  }
  // While an event runs nothing is found.
  event.startRequested = true;
  // This frame lets the main interpreter take up the requested event; the assertion makes sure
  // that it holds commands, since the check after it would prove nothing otherwise.
  RunMainFrame();
  ASSERT_TRUE(static_cast<bool>(MainInterpreter().commands));
  EXPECT_FALSE(GamePlayer.CheckTriggersAtPlayer({true, true, true, true, true}));
}

// Each prepare function changes the state of a free player in one respect. A running transition
// does not block input by itself; it takes the flag or the restart request as well.
TEST_F(GamePlayerTest, InputIsTakenOnlyWhenEverythingAllowsIt) {
  struct Case {
    const char* name;
    void (*prepare)();
    int32_t allowInput;
    bool steps;
  } cases[] = {
      {"free", [] {}, 1, true},
      {"not asked for", [] {}, 0, false},
      {"a forced route", [] { GamePlayer.forcedRoute = true; }, 1, false},
      {"a busy window", [] { GameRuntimeState.windowBusy = true; }, 1, false},
      {"a transition with its flag",
       [] {
         GameEventRuntimeState.transitionRunning = true;
         GameEventRuntimeState.transitionFlag = 1;
       },
       1, false},
      {"a transition with a restart request",
       [] {
         GameEventRuntimeState.transitionRunning = true;
         GameRuntimeState.transitionRestartRequest = true;
       },
       1, false},
      {"a plain transition", [] { GameEventRuntimeState.transitionRunning = true; }, 1, true},
      {"the direction switched off", [] { GameInputState.playerDirEnabled[kDirRight] = 0; }, 1, false},
  };
  for (const Case& c : cases) {
    // Everything a prepare function may have changed is put back before the next one runs, so the
    // cases do not depend on their order.
    GamePlayer = Game_Player();
    GamePlayer.SetCharacterGraphic("CharaChip/hero.png");
    GamePlayer.SetCharacterPosition(4, 4, 1);
    GameRuntimeState.windowBusy = false;
    GameRuntimeState.transitionRestartRequest = false;
    GameEventRuntimeState = EventRuntimeState();
    GameInputState.playerDirEnabled = {1, 1, 1, 1};
    c.prepare();
    Hold(kDirectionRight);
    GamePlayer.UpdatePlayer(c.allowInput, 0);
    EXPECT_EQ(GamePlayer.x == 5, c.steps) << c.name;
  }
}

// Direction 9 is up and right together. When one part is switched off the step falls back to the
// other, so with right alone the player goes from (4, 4) to (5, 4).
TEST_F(GamePlayerTest, EightWayInputStepsDiagonallyOnlyWithBothDirectionsEnabled) {
  GameBasicDataRecord.basicBytes[kBasicByteMoveDirections] = 8;
  struct Case {
    const char* name;
    bool upEnabled, rightEnabled;
    int32_t x, y;
  } cases[] = {{"both", true, true, 5, 3},
               {"right only", false, true, 5, 4},
               {"up only", true, false, 4, 3},
               {"neither", false, false, 4, 4}};
  for (const Case& c : cases) {
    GamePlayer.SetCharacterPosition(4, 4, 1);
    // The first entry is up and the last is right; the two between stay on.
    GameInputState.playerDirEnabled = {c.upEnabled, 1, 1, c.rightEnabled};
    Hold(9);
    GamePlayer.UpdatePlayer(1, 0);
    EXPECT_EQ(GamePlayer.x, c.x) << c.name;
    EXPECT_EQ(GamePlayer.y, c.y) << c.name;
  }
}

// The history keeps a fixed length, and follower n reads it at index 2 x n, so each follower
// trails two steps behind the one before.
TEST_F(GamePlayerTest, FollowersTrailTheStepsAtTheirSpacingOrCopyThemInFormation) {
  GamePlayer.SetCharacterPosition(10, 10, 1);
  GamePlayer.GatherFollowers();
  ASSERT_EQ(GamePlayer.stepHistory.size(), kGatheredStepHistory);
  // Steps A, B, C (right, down, left): follower 1 takes A when C is recorded (index 2 x 1),
  // follower 2 needs two more steps (index 2 x 2).
  const int32_t steps[] = {6, 2, 4, 8, 8};
  std::vector<int32_t> firstX;
  std::vector<int32_t> secondX;
  for (const int32_t step : steps) {
    GamePlayer.RecordPlayerStep(step);
    GamePlayer.UpdateFollowers();
    EXPECT_EQ(GamePlayer.stepHistory.size(), kGatheredStepHistory);
    firstX.push_back(GamePlayer.followers[0].x);
    secondX.push_back(GamePlayer.followers[1].x);
  }
  // Follower 1 goes right at the third step, down at the fourth and left at the fifth, so x
  // returns to 10 while y stays at 11. Follower 2 gets its first step, the one to the right, at
  // the fifth.
  EXPECT_EQ(firstX, (std::vector<int32_t>{10, 10, 11, 11, 10}));
  EXPECT_EQ(secondX, (std::vector<int32_t>{10, 10, 10, 10, 11}));
  EXPECT_EQ(GamePlayer.followers[0].y, 11) << "follower 1 took B as its fourth";

  // Formation mode: all five take the step at once and the history stays.
  GamePlayer.GatherFollowers();
  // The gathering before this brought the followers back to x 10 and filled the history with
  // zeros, so 11 for all of them means one step to the right.
  GamePlayer.formationMode = true;
  GamePlayer.RecordPlayerStep(6);
  GamePlayer.UpdateFollowers();
  for (const Game_Character& follower : GamePlayer.followers) EXPECT_EQ(follower.x, 11);
  EXPECT_EQ(GamePlayer.stepHistory, std::vector<int32_t>(kGatheredStepHistory, 0));
  EXPECT_EQ(GamePlayer.lastStepDirection, 6);

  // With the player flag off the followers stand.
  GamePlayer.formationMode = false;
  GameSystemState.followersFollowPlayer = 0;
  GamePlayer.RecordPlayerStep(6);
  GamePlayer.UpdateFollowers();
  EXPECT_EQ(GamePlayer.followers[0].x, 11);
}

// -1 takes over the player's number 7, and -2 gives 255, which is not its low byte 254. Other
// numbers keep their low byte, so 300 becomes 300 - 256 = 44.
TEST_F(GamePlayerTest, FollowerShadowsComeFromTheirGraphicsValues) {
  GameSystemState.playerShadowNumber = 7;
  GameSystemState.followerShadowNumbers = {-1, -2, 3, 300, 0};
  GamePlayer.UpdateFollowers();
  std::vector<int32_t> shadows;
  for (const Game_Character& follower : GamePlayer.followers) shadows.push_back(follower.extraBytes[0]);
  EXPECT_EQ(shadows, (std::vector<int32_t>{7, 255, 3, 300 & 0xFF, 0}));
  GamePlayer.UpdatePlayer(0, 1);
  EXPECT_EQ(GamePlayer.extraBytes[0], 7);
}

// A map 60 tiles wide leaves 1920 - 640 = 1280 pixels to scroll, far more than the walk covers, so
// the map's edge does not stop the scroll early.
TEST_F(GamePlayerTest, TheScrollFollowsThePlayerUnlessLocked) {
  MapTest::SetMapSize(60, 40);
  for (const bool locked : {false, true}) {
    GameSystemState.scrollLocked = locked ? 1 : 0;
    GameCurrentMap.scrollX = 0;
    GameCurrentMap.scrollY = 0;
    // The centre of a 640 x 480 view is column 10 of 32-pixel tiles: start at 20 half tiles.
    GamePlayer.SetCharacterPosition(20, 16, 1);
    int32_t frames = 0;
    // The limit of 200 frames ends the loop if the player gets stuck before half tile 30.
    for (; frames < 200 && GamePlayer.x < 30; ++frames) {
      Hold(kDirectionRight);
      GamePlayer.UpdatePlayer(1, 1);
    }
    for (int32_t frame = 0; frame < 20; ++frame) GamePlayer.UpdatePlayer(1, 1);
    Hold(0);
    // Without input the last step runs out, so the distance is read with the player at rest. It is
    // in quarter pixels like scrollX, and the two can be compared directly.
    for (int32_t frame = 0; frame < 20; ++frame) GamePlayer.UpdatePlayer(1, 1);
    const int32_t walked = GamePlayer.preciseX - 20 * 64;
    EXPECT_GT(walked, 0);
    EXPECT_EQ(GameCurrentMap.scrollX, locked ? 0 : walked) << (locked ? "locked" : "free");
  }
}

// Player and scroll move by the same map width, 40 x 64 = 20 x 32 x 4 = 2560. Their difference is
// -64 - 100 = -164 before and 2496 - 2660 = -164 after, so nothing jumps on the screen.
TEST_F(GamePlayerTest, TheLoopWrapKeepsTheView) {
  GameCurrentMap.loopX = true;
  GamePlayer.SetCharacterPosition(0, 10, 1);
  GameCurrentMap.scrollX = 100;
  GamePlayer.x = -1;
  GamePlayer.preciseX = -64;
  GamePlayer.UpdatePlayer(0, 1);
  EXPECT_EQ(GamePlayer.x, 39);
  EXPECT_EQ(GamePlayer.preciseX, 39 * 64);
  EXPECT_EQ(GameCurrentMap.scrollX, 100 + 20 * 32 * 4);
}

}  // namespace

namespace {

// Sideways the place touched lies two half tiles on, 10 + 2 = 12, and upwards one, 10 - 1 = 9.
// With a vertical offset the player also covers row 11, so going up touches 11 - 1 = 10.
TEST_F(GamePlayerTest, APixelShiftTouchesThePlaceItHeadsForAndFacesThatWay) {
  GameBasicDataRecord.basicBytes[kBasicByteChipDirections] = 8;
  struct Case {
    const char* name;
    int32_t dx, dy;
    int32_t subX, subY;
    int32_t eventX, eventY;  // half tiles; the player stands at (10, 10)
    int16_t facing;
  } cases[] = {
      {"right", 4, 0, 0, 0, 12, 10, 6},
      {"up", 0, -4, 0, 0, 10, 9, 8},
      {"up with a vertical offset counts from the row below", 0, -4, 0, 5, 10, 10, 8},
      {"left-down", -4, 4, 0, 0, 8, 11, 1},
      {"left with a horizontal offset", -4, 0, 3, 0, 11, 10, 4},
  };
  for (const Case& c : cases) {
    GameCurrentMap.mapData.events.clear();
    Game_Event& event = AddEvent(1, 0, 0, {Page(kTriggerPlayerTouch, true)});
    // The position is written straight into the event because the cases use odd half tiles, which
    // AddEvent's whole tiles cannot give.
    event.x = c.eventX;
    event.y = c.eventY;
    // The constructor reads the chip direction byte, so the player is made again after it was set
    // to 8. Four-direction chips would keep their facing and fail the diagonal case.
    GamePlayer = Game_Player();
    GamePlayer.SetCharacterPosition(10, 10, 1);
    GamePlayer.subX = c.subX;
    GamePlayer.subY = c.subY;
    GamePlayer.shiftRequestX = c.dx;
    GamePlayer.shiftRequestY = c.dy;
    // Input is refused here, so the touch and the turn come from the shift request alone.
    GamePlayer.UpdatePlayer(0, 1);
    EXPECT_TRUE(event.startRequested) << c.name;
    EXPECT_EQ(GamePlayer.direction, c.facing) << c.name;
    EXPECT_EQ(GamePlayer.shiftRequestX, 0) << c.name << ": cleared for the next frame";
    // Three half tiles further the event is out of reach.
    event.startRequested = false;
    event.x = c.eventX + (c.dx < 0 ? -3 : 3);
    // The first update cleared the request, so it is set again for the second try.
    GamePlayer.shiftRequestX = c.dx;
    GamePlayer.shiftRequestY = c.dy;
    GamePlayer.UpdatePlayer(0, 1);
    EXPECT_FALSE(event.startRequested) << c.name;
  }
}

TEST_F(GamePlayerTest, TheCameraOffsetMovesThePlaceTheScrollFollowsFrom) {
  MapTest::SetMapSize(60, 40);
  int32_t scrolled[2] = {0, 0};
  for (const int32_t offset : {0, 64}) {
    GameSystemState.cameraOffset = {offset, 0};
    GameCurrentMap.scrollX = 0;
    GamePlayer.SetCharacterPosition(20, 16, 1);
    for (int32_t frame = 0; frame < 60; ++frame) {
      // 40 held frames of 8 quarter pixels make 320, which is exactly five steps of 64; the other
      // 20 frames stand still and should add no scroll.
      Hold(frame < 40 ? kDirectionRight : 0);
      GamePlayer.UpdatePlayer(1, 1);
    }
    scrolled[offset == 0 ? 0 : 1] = GameCurrentMap.scrollX;
  }
  // Five half-tile steps of 64 quarter pixels, 8 a frame.
  EXPECT_EQ(scrolled[0], 5 * 64) << "from the centre the scroll follows every frame";
  // The view's centre 64 pixels further right: the scroll starts to follow once the player is
  // 370 pixels in (its 25th frame of 2 pixels) and moves with it for the last 16 frames.
  EXPECT_EQ(scrolled[1], 16 * 8);
}

}  // namespace
