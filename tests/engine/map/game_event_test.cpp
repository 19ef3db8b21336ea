/*
 * Follows map events through page selection, erase fades, parallel commands, movement of their own
 * and the frame update. A test describes pages with PageSpec, AddEvent puts the event on the map,
 * and the test then changes a variable or a field and drives the event through RefreshMapEvents,
 * UpdateEvent or UpdateMap. AddEvent takes whole tiles, while an event's x and y count half tiles,
 * so tile 8 becomes 16. Random movement is made repeatable by seeding EngineRandom again before
 * each run to be compared.
 */
#include "engine/map/game_event.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/engine_random.h"
#include "engine/presentation/sound_calls.h"
#include "tests/engine/map/map_world_support.h"

namespace {

using InterpreterHarness::Add;
using InterpreterHarness::Wait;
using MapWorld::kVariable0;
using MapWorld::kVariable1;
using MapWorld::PageSpec;
using MapWorld::Route;
using GameEventTest = MapWorld::MapWorldTest;

// The page holds only while the variable equals value. The graphic carries the value in its name,
// so two pages with the same value look alike and have to be told apart by activePage.
PageSpec Conditional(int32_t value, int32_t trigger = kTriggerDecide) {
  PageSpec page;
  page.conditionValue = value;
  page.trigger = trigger;
  page.graphic = "CharaChip/page" + std::to_string(value) + ".png";
  return page;
}

// The write has to come first, because the refresh picks the pages from the variable's current
// value.
void SetVariableAndRefresh(int32_t value) {
  GameVariableStore.WriteIntVariable(kVariable0, value);
  RefreshMapEvents();
}

TEST_F(GameEventTest, TheLastEligiblePageIsSelected) {
  PageSpec first;
  first.graphic = "CharaChip/first.png";
  AddEvent(1, 3, 3, {first, Conditional(1), Conditional(2), Conditional(1)});
  struct Case {
    int32_t value;
    int32_t page;
    const char* graphic;
  } cases[] = {
      {0, 0, "CharaChip/first.png"},
      {1, 3, "CharaChip/page1.png"},  // pages 1 and 3 hold: the last wins
      {2, 2, "CharaChip/page2.png"},
  };
  for (const Case& c : cases) {
    SetVariableAndRefresh(c.value);
    EXPECT_EQ(EventById(1).activePage, c.page) << c.value;
    EXPECT_EQ(EventById(1).graphicName, c.graphic) << c.value;
  }
  // An erased event selects no page and loses its look and commands.
  EventById(1).erased = true;
  EventById(1).Refresh();
  EXPECT_EQ(EventById(1).activePage, -1);
  EXPECT_TRUE(EventById(1).graphicName.empty());
  EXPECT_TRUE(EventById(1).commands.empty());
  EXPECT_TRUE(EventById(1).passThrough);
}

TEST_F(GameEventTest, TheSamePageAgainChangesNothingAndANewPageCancelsTheErase) {
  PageSpec walking = Conditional(0);
  walking.moveType = 1;
  walking.route = {Route(0), Route(3), Route(0)};
  AddEvent(1, 3, 3, {walking, Conditional(5)});
  Game_Event& event = EventById(1);
  // These values differ from what the page would set, so a repeated page setup would overwrite
  // them and be noticed.
  event.routePos = 2;
  event.direction = kDirectionLeft;
  event.opacity = 17;
  RefreshMapEvents();
  EXPECT_EQ(event.routePos, 2) << "the route is not restarted";
  EXPECT_EQ(event.direction, kDirectionLeft) << "nor the facing taken again";
  EXPECT_EQ(event.opacity, 17);

  // An erase fade under way is dropped by a page change.
  event.eraseStartOpacity = 255;
  event.eraseRemaining = event.eraseTotal = 10;
  SetVariableAndRefresh(5);
  EXPECT_EQ(event.activePage, 1);
  // A total of -1 means that no fade is under way.
  EXPECT_EQ(event.eraseTotal, -1);
  EXPECT_EQ(event.eraseRemaining, -1);
  EXPECT_EQ(event.opacity, 255);

  // A forced route goes on; the new page's route waits behind it as the own route.
  SetVariableAndRefresh(0);
  // The forced route has two commands and the page's own has three, so the sizes below tell which
  // is active and which is saved. Going to page 1 and back makes the page set its route again
  // while the forced one runs, and that copy starts at position 0.
  event.StartForcedMoveRoute(MapWorld::ForcedRoute({Route(8), Route(9)}));
  SetVariableAndRefresh(5);
  SetVariableAndRefresh(0);
  EXPECT_TRUE(event.forcedRoute);
  EXPECT_EQ(event.route.commands.size(), 2u);
  EXPECT_EQ(event.savedRoute.commands.size(), 3u);
  EXPECT_EQ(event.savedRoutePos, 0);
}

// The opacity falls by equal parts of the start value: 200 over 4 frames gives 200 x 3 / 4 = 150,
// then 100, 50 and 0. The loop runs two frames past the end to show that it stays at 0 once the
// event is erased.
TEST_F(GameEventTest, TheEraseFadeNeverGoesBelowZeroAndEndsThePage) {
  AddEvent(1, 3, 3, {PageSpec{}});
  Game_Event& event = EventById(1);
  event.eraseStartOpacity = 200;
  event.eraseRemaining = event.eraseTotal = 4;
  std::vector<int16_t> opacities;
  for (int32_t frame = 0; frame < 6; ++frame) {
    event.UpdateEvent();
    opacities.push_back(event.opacity);
  }
  EXPECT_EQ(opacities, (std::vector<int16_t>{150, 100, 50, 0, 0, 0}));
  EXPECT_TRUE(event.erased);
  EXPECT_EQ(event.activePage, -1);
}

// The single command adds 1, so the variable counts how often the list has run from its start:
// three frames give 3, and the frame with the fade adds nothing.
TEST_F(GameEventTest, AParallelEventRunsEveryFrameUntilItsFadeBegins) {
  PageSpec parallel;
  parallel.trigger = kTriggerParallel;
  parallel.commands = {Add(kVariable1, 1)};
  AddEvent(1, 3, 3, {parallel});
  ASSERT_EQ(EventById(1).parallelInterpreters.size(), 1u);
  for (int32_t frame = 0; frame < 3; ++frame) UpdateMap();
  EXPECT_EQ(GameVariableStore.ReadIntVariable(kVariable1), 3);
  EventById(1).eraseStartOpacity = 255;
  EventById(1).eraseRemaining = EventById(1).eraseTotal = 10;
  UpdateMap();
  EXPECT_EQ(GameVariableStore.ReadIntVariable(kVariable1), 3);
  // A page without the parallel trigger drops the interpreter.
  EventById(1).erased = true;
  EventById(1).Refresh();
  EXPECT_TRUE(EventById(1).parallelInterpreters.empty());
}

TEST_F(GameEventTest, FlagBitsShiftTheStartHalfATileUpAndLeft) {
  struct Case {
    uint8_t flags;
    int32_t x, y;
  } cases[] = {{0x00, 6, 8}, {0x40, 6, 7}, {0x80, 5, 8}, {0xC0, 5, 7}};
  // The events of earlier cases stay on the map, so each case needs an ID of its own.
  int32_t id = 1;
  for (const Case& c : cases) {
    PageSpec page;
    page.flags = c.flags;
    Game_Event& event = AddEvent(id, 3, 4, {page});
    EXPECT_EQ(event.x, c.x) << int{c.flags};
    EXPECT_EQ(event.y, c.y) << int{c.flags};
    EXPECT_EQ(event.preciseX, c.x * 64);
    EXPECT_EQ(event.preciseY, c.y * 64);
    // The precise position is shifted as well, so the event starts at rest and does not glide to
    // its place.
    EXPECT_FALSE(event.UpdateMovingFlag());
    ++id;
  }
}

TEST_F(GameEventTest, AutorunAndWalkOnStartRequests) {
  PageSpec autorun;
  autorun.trigger = kTriggerAutorun;
  AddEvent(1, 8, 8, {autorun});
  EXPECT_TRUE(EventById(1).startRequested);
  EventById(1).startRequested = false;
  EventById(1).UpdateEvent();
  EXPECT_TRUE(EventById(1).startRequested) << "asked again every frame";
  EventById(1).startRequested = false;
  // The trigger is still autorun here; with no commands left there is nothing to request.
  EventById(1).commands.clear();
  EventById(1).UpdateEvent();
  EXPECT_FALSE(EventById(1).startRequested) << "never without commands";

  // An event-touch page without a graphic under the player starts when it is selected.
  GamePlayer.SetCharacterPosition(4, 4, 0);
  // A walk-on event has no graphic, but Conditional always sets one, so it is cleared here. The
  // first page has no trigger to fire under the player, so the request can only come from the page
  // change.
  PageSpec walkOnPage = Conditional(1, kTriggerEventTouch);
  walkOnPage.graphic.clear();
  AddEvent(2, 4, 4, {PageSpec{}, walkOnPage});
  Game_Event& walkOn = EventById(2);
  EXPECT_FALSE(walkOn.startRequested);
  SetVariableAndRefresh(1);
  EXPECT_TRUE(walkOn.IsWalkOnEvent());
  EXPECT_TRUE(walkOn.startRequested);
  // Not while an event runs.
  walkOn.startRequested = false;
  RunMainFrame();
  EXPECT_FALSE(walkOn.startRequested);
}

// The first draw modulo 6 decides: 5 pauses, 4 steps forward and 0 to 3 take a random step. The
// test knows the draw beforehand by seeding, drawing once and seeding again with the same number
// before the update.
TEST_F(GameEventTest, RandomAndApproachingMoversByTheRoll) {
  GameBasicDataRecord.basicBytes[kBasicByteMoveDirections] = 4;
  // The roll each seed gives is looked up first; the event then acts on it.
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    EngineRandom(2, seed);
    const uint32_t roll = EngineRandom(0) % 6;
    GameCurrentMap.mapData.events.clear();
    PageSpec random;
    random.moveType = 2;
    random.moveFrequency = 0;
    random.graphic = "CharaChip/walker.png";
    Game_Event& event = AddEvent(1, 8, 7, {random});
    event.direction = kDirectionRight;
    event.stopCount = 1;
    // The copy has to be taken before the update, so that both start from the same state.
    Game_Event twin = event;
    EngineRandom(2, seed);
    event.UpdateEvent();
    if (roll == 5) {
      EXPECT_EQ(event.stopCount, 0) << "seed " << seed << ": a pause";
      EXPECT_EQ(event.x, 16);
    } else if (roll == 4) {
      EXPECT_EQ(event.x, 17) << "seed " << seed << ": forward";
    } else {
      EngineRandom(2, seed);
      // Drops the draw that the event used for its roll, so that the twin's random step reads the
      // same next number.
      EngineRandom(0);
      twin.UpdateCharacter();
      twin.TryStepRandom();
      EXPECT_EQ(event.x, twin.x) << "seed " << seed;
      EXPECT_EQ(event.y, twin.y) << "seed " << seed;
    }
  }
  // Twenty half tiles away an approaching event walks at random.
  GameCurrentMap.mapData.events.clear();
  PageSpec approach;
  approach.moveType = 3;
  approach.moveFrequency = 0;
  approach.graphic = "CharaChip/walker.png";
  Game_Event& event = AddEvent(1, 10, 7, {approach});
  GamePlayer.SetCharacterPosition(0, 14, 1);  // 20 + 0 half tiles away
  event.stopCount = 1;
  Game_Event twin = event;
  EngineRandom(2, 99);
  event.UpdateEvent();
  // No draw is dropped this time: at this distance the event takes its random step without a roll,
  // so the twin has to use the first number of the seed.
  EngineRandom(2, 99);
  twin.UpdateCharacter();
  twin.TryStepRandom();
  EXPECT_EQ(event.x, twin.x);
  EXPECT_EQ(event.y, twin.y);
}

// While the main interpreter runs an event, events move by themselves only when the system
// state's event flag (commands 230 and 231) is set.
TEST_F(GameEventTest, AutonomousMovementDuringAnEventFollowsTheSystemStatesEventFlag) {
  GameBasicDataRecord.basicBytes[kBasicByteMoveDirections] = 4;
  // A seed whose first roll walks a random mover forward.
  uint32_t seed = 1;
  // The condition uses up a draw, so the generator is seeded again for every number tried. The
  // loop ends with that draw spent, which is why the seed is set once more before the update
  // below.
  for (EngineRandom(2, seed); EngineRandom(0) % 6 != 4; EngineRandom(2, seed)) ++seed;
  const std::vector<EventCommand> running = InterpreterHarness::Program({Wait(100)});
  // A wait of 100 frames keeps the main interpreter busy through both passes.
  InterpreterHarness::StartOn(MainInterpreter(), running);
  ASSERT_TRUE(EventIsRunning());
  for (const uint8_t flag : {0, 1}) {
    GameSystemState.autonomousMoveDuringEvents = flag;
    GameCurrentMap.mapData.events.clear();
    PageSpec random;
    random.moveType = 2;
    random.moveFrequency = 0;
    random.graphic = "CharaChip/walker.png";
    Game_Event& event = AddEvent(1, 8, 7, {random});
    event.direction = kDirectionRight;
    event.stopCount = 1;
    EngineRandom(2, seed);
    event.UpdateEvent();
    EXPECT_EQ(event.x, flag != 0 ? 17 : 16) << "event flag " << int{flag};
  }
  // The main interpreter is global, so it is emptied here before another test uses it.
  MainInterpreter() = CommandInterpreter();
  GameSystemState.autonomousMoveDuringEvents = 0;
}

// The map is 40 half tiles wide, so -1 becomes 39. The precise position moves by the same width,
// from just under 0 to just under 2560, and then glides down to 39 x 64 = 2496.
TEST_F(GameEventTest, AnEventSteppingOffAnEdgeOfALoopingMapGlidesInFromTheOtherSide) {
  GameCurrentMap.loopX = true;
  PageSpec page;
  page.graphic = "CharaChip/walker.png";
  Game_Event& event = AddEvent(1, 0, 3, {page});
  event.TryStepLeft(true);
  EXPECT_EQ(event.x, -1);
  event.UpdateEvent();
  EXPECT_EQ(event.x, 39) << "wrapped in the same frame";
  EXPECT_GT(event.preciseX, 39 * 64) << "drawn beyond the right edge, gliding in";
  for (int32_t frame = 0; frame < 40; ++frame) event.UpdateEvent();
  EXPECT_EQ(event.preciseX, 39 * 64);
}

TEST_F(GameEventTest, CopiesCarryThePageCommandsAndInterpreter) {
  PageSpec parallel;
  parallel.trigger = kTriggerParallel;
  parallel.commands = {Add(kVariable1, 1), Wait(5)};
  AddEvent(1, 3, 3, {parallel});
  // One frame runs the addition and enters the wait, so the copy is taken from an interpreter that
  // is in the middle of its list.
  UpdateMap();
  const Game_Event copy = EventById(1);
  EXPECT_EQ(copy.commands.size(), EventById(1).commands.size());
  EXPECT_EQ(copy.mapEvent.pages.size(), 1u);
  ASSERT_EQ(copy.parallelInterpreters.size(), 1u);
  EXPECT_EQ(copy.parallelInterpreters[0].waitFrames, EventById(1).parallelInterpreters[0].waitFrames);
  EXPECT_EQ(copy.page.trigger, kTriggerParallel);
}

}  // namespace

namespace {

// A sound that replaces the map's events as a loaded save would: three events, IDs 9 to 11.
void ReplaceTheMap(int32_t, int32_t, int32_t, int32_t, int32_t) {
  // The five integers are there to fit the play callback and are not used. The map data has to be
  // replaced before BuildMapEvents makes the running events from it.
  GameCurrentMap.mapData.events.clear();
  for (int32_t id = 9; id <= 11; ++id) {
    MapEvent replacement;
    replacement.id = id;
    GameCurrentMap.mapData.events.push_back(replacement);
  }
  // This runs inside the update of an event in the old list, so that event and the list being
  // walked are replaced while the walk is still under way.
  BuildMapEvents();
}

// The route command of event 1 calls the play service, which swaps the map. The old and the new
// list both have three events, so the update cannot notice the swap from the number of events.
TEST_F(GameEventTest, TheMapUpdateStopsWhenAnEventReplacedTheMap) {
  PageSpec sounding;
  sounding.moveType = 1;
  sounding.moveFrequency = 0;
  sounding.route = {Route(46, {3})};
  sounding.routeFlags = 1;
  AddEvent(1, 2, 2, {sounding});
  AddEvent(2, 5, 5, {PageSpec{}});
  AddEvent(3, 7, 5, {PageSpec{}});
  UpdateMap();  // the route waits for its first frame at rest
  SoundCallServices services;
  services.play = &ReplaceTheMap;
  // The service is swapped in after the first update and put back right after the second, so
  // ReplaceTheMap is called in one frame only and does not reach other tests.
  const SoundCallServices previous = SetSoundCallServices(services);
  UpdateMap();
  SetSoundCallServices(previous);
  ASSERT_EQ(GameCurrentMap.events.size(), 3u);
  EXPECT_EQ(GameCurrentMap.events[0].mapEvent.id, 9);
  for (const Game_Event& event : GameCurrentMap.events)
    EXPECT_EQ(event.stopCount, 0) << event.mapEvent.id << ": the new list is not walked in the same frame";
}

}  // namespace
