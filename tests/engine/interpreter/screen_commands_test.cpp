/*
 * Runs the tone, flash, transition, erase and forced-route commands through an interpreter and
 * checks what they leave in GameSystemState, GameRuntimeState and the events of the current map.
 * Small builders make the commands, and a test sets the state, runs a program for a number of
 * frames and compares the result. In many tests the command under test is followed by a write to
 * Normal(1), so that variable tells whether the interpreter went on or is still waiting. The
 * states and variables are global: the fixture resets the states around each test, and loops that
 * reuse Normal(1) put it back to 0 between cases.
 */
#include "engine/interpreter/screen_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/data/game_basic_data.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

using Levels = std::array<int16_t, 3>;

// With no percents the argument list ends after the time, and the command then takes red, green
// and blue from the three low bytes of the flags. Given percents take the place of those bytes.
EventCommand Tone(int32_t flags, int32_t time, std::vector<int32_t> percents = {}) {
  std::vector<int32_t> args = {flags, time};
  args.insert(args.end(), percents.begin(), percents.end());
  return Command(151, args);
}
// Event -1 stands for the event that is running the command. The fade is a number of frames.
EventCommand Erase(int32_t event, int32_t fade) { return Command(173, {event, fade}); }

RouteCommand Step(uint8_t code, std::vector<int32_t> args) {
  RouteCommand command;
  command.code = code;
  command.args = std::move(args);
  return command;
}

// Command 201 on a character with a route of the given commands and route flags.
EventCommand ForceRoute(int32_t character, std::vector<RouteCommand> steps, uint8_t routeFlags = 0) {
  EventCommand command = Command(201, {character});
  MoveRoute route;
  route.routeFlags = routeFlags;
  route.commands = std::move(steps);
  command.moveRoutes.push_back(std::move(route));
  return command;
}

class ScreenCommandsTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    GameSystemState = SystemState();
    FreshRuntimeState();
    // Copied after the base SetUp, so TearDown can undo what a test changes in the basic data,
    // such as the data version.
    savedData_ = GameBasicDataRecord;
  }
  void TearDown() override {
    GameBasicDataRecord = savedData_;
    GameSystemState = SystemState();
    GameRuntimeState = RuntimeState();
    InterpreterTest::TearDown();
  }

  // Transitions idle, the game running.
  static void FreshRuntimeState() {
    GameRuntimeState = RuntimeState();
    GameRuntimeState.RunMode = 1;
  }

  GameBasicData savedData_;
};

TEST_F(ScreenCommandsTest, PercentagesBecomeToneLevels) {
  struct Case {
    const char* name;
    EventCommand command;
    Levels target;
    int16_t frames;
  };
  // A level is (percent - 100) * 255 / 100, cut toward zero: 50 gives -127.5 and so -127, 99 gives
  // -2.55 and so -2, 1 gives -252. The frame count is the time plus one, so a time of 0 still
  // takes one frame. Red is the lowest byte of the flags.
  const Case cases[] = {
      {"50 % red over time 0 gives -127 over 1 frame", Tone(50 | 100 << 8 | 100 << 16, 0), {-127, 0, 0}, 1},
      {"0 %, 150 % and 200 % from the flag bytes", Tone(0 | 150 << 8 | 200 << 16, 29), {-255, 127, 255}, 30},
      {"arguments win over the flag bytes", Tone(0xFFFFFF, 5, {100, 99, 1}), {0, -2, -252}, 6},
  };
  for (const Case& c : cases) {
    // The current tone differs from all targets, so the check of tone.start proves that the
    // command begins from the tone on screen and not from the last target.
    GameSystemState.screenTone.current = {11, 22, 33};
    Run(Program({c.command}));
    const ScreenTone& tone = GameSystemState.screenTone;
    EXPECT_EQ(tone.target, c.target) << c.name;
    EXPECT_EQ(tone.start, (Levels{11, 22, 33})) << c.name;
    EXPECT_EQ(tone.totalFrames, c.frames) << c.name;
    EXPECT_EQ(tone.remainingFrames, c.frames) << c.name;
  }
  // Percentages below 0 are not clamped: (-100 - 100) * 255 / 100 is -510.
  EXPECT_EQ(ToneLevel(-100), -510);
  // INT32_MIN - 100 does not fit in 32 bits, so the expected value is worked out in 64 bits and
  // then cut down to its low 32.
  EXPECT_EQ(ToneLevel(INT32_MIN), static_cast<int32_t>((int64_t{INT32_MIN} - 100) * 255 / 100));
}

TEST_F(ScreenCommandsTest, AFlashAtZeroIsBlackAndAt150White) {
  struct Case {
    int32_t percent;
    Levels colour;
  };
  // Bit 24 of the flags makes the command a flash. Its colour is percent * 255 / 100 without the
  // offset of 100 that a tone has, and it is not capped at 255: 150 gives 382.5, stored as 382.
  const Case cases[] = {{0, {0, 0, 0}}, {100, {255, 255, 255}}, {150, {382, 382, 382}}};
  for (const Case& c : cases) {
    Run(Program({Tone(1 << 24, 9, {c.percent, c.percent, c.percent})}));
    const ScreenFlash& flash = GameSystemState.screenFlash;
    EXPECT_EQ(flash.colour, c.colour) << c.percent;
    EXPECT_EQ(flash.totalFrames, 10) << c.percent;
    EXPECT_EQ(flash.remainingFrames, 10) << c.percent;
    EXPECT_EQ(GameSystemState.screenTone.totalFrames, -1) << "a flash leaves the tone";
  }
}

TEST_F(ScreenCommandsTest, ATransitionWaitsForTheOneRunningThenStarts) {
  struct Case {
    const char* name;
    bool frozen;
    bool messageShown;
    bool running;
    bool started;
  };
  const Case cases[] = {
      {"idle: hold and start", false, false, false, true},
      {"held already: start", true, false, false, true},
      {"a message is shown: start with the last capture", false, true, false, true},
      {"one runs: wait", false, false, true, false},
      {"one runs while held: wait", true, false, true, false},
  };
  for (const Case& c : cases) {
    GameRuntimeState.screenFrozen = c.frozen;
    GameRuntimeState.messageWindowShown = c.messageShown;
    GameRuntimeState.transitionRunning = c.running;
    // 17 is the time prepared for the new transition and 3 is what the running one has left.
    // transitionRunning ends up true in all cases, so runningRemaining is what tells a new start
    // from the old transition going on.
    GameRuntimeState.transitionTime = 17;
    GameRuntimeState.runningRemaining = 3;
    Run(Program({Command(162), Set(Normal(1), 1)}));
    EXPECT_EQ(Read(Normal(1)), c.started ? 1 : 0) << c.name;
    EXPECT_TRUE(GameRuntimeState.transitionRunning) << c.name;
    EXPECT_EQ(GameRuntimeState.runningRemaining, c.started ? 17 : 3) << c.name;
    if (c.started) {
      EXPECT_FALSE(GameRuntimeState.screenFrozen) << c.name;
      EXPECT_EQ(GameRuntimeState.transitionCountdown, 17) << c.name;
    }
    GameVariableStore.WriteIntVariable(Normal(1), 0);
  }
  // The running transition ends: the waiting command goes on.
  FreshRuntimeState();
  GameRuntimeState.transitionRunning = true;
  // Two frames pass with the transition still running, which shows that the command is tried again
  // and keeps waiting instead of giving up after one frame.
  CommandInterpreter& interpreter = Run(Program({Command(162), Set(Normal(1), 1)}), 2);
  EXPECT_EQ(Read(Normal(1)), 0);
  GameRuntimeState.transitionRunning = false;
  RunFrames(interpreter, 1);
  EXPECT_EQ(Read(Normal(1)), 1);
}

TEST_F(ScreenCommandsTest, TheChosenTransitionIsRememberedInTheSavedState) {
  struct Case {
    const char* name;
    std::vector<int32_t> args;
    int32_t kind, frames, flag;
  };
  // The low 16 bits of argument 2 are the time and bit 16 is the flag, so 90 | 1 << 16 means 90
  // frames with flag 1. With four arguments the time moves to argument 3, while the flag is still
  // read from argument 2.
  const Case cases[] = {
      {"plain fade, time in argument 2", {-1, 90 | 1 << 16}, -1, 90, 1},
      {"no flag", {-1, 45}, -1, 45, 0},
      {"time from argument 3 when there are four", {-1, 1 << 16, 240, 0}, -1, 240, 1},
  };
  for (const Case& c : cases) {
    GameSystemState = SystemState();
    Run(Program({Command(160, c.args)}));
    EXPECT_EQ(GameSystemState.transitionRuleNumber, c.kind) << c.name;
    EXPECT_EQ(GameSystemState.transitionTime, c.frames) << c.name;
    EXPECT_EQ(GameSystemState.transitionFlag, c.flag) << c.name;
    EXPECT_EQ(GameRuntimeState.transitionTime, c.frames) << c.name << ": and prepared";
    EXPECT_EQ(GameRuntimeState.transitionFlag, c.flag) << c.name;
  }
}

TEST_F(ScreenCommandsTest, ErasingAnotherEventFadesItAndGoesOnNextFrame) {
  struct Case {
    const char* name;
    int32_t fade;
    int16_t opacity;
    int32_t total;
  };
  const Case cases[] = {{"fade 0 hides at once", 0, 0, 0},
                        {"a negative fade counts as 0", -4, 0, 0},
                        {"fade 12 keeps the opacity", 12, 200, 12}};
  for (const Case& c : cases) {
    // The map is loaded again for each case, so the erase counters left by the case before do not
    // reach this one.
    LoadTestMap(1, {{5, "", {{0, {Comment()}}}}});
    GameCurrentMap.FindEvent(5)->opacity = 200;
    CommandInterpreter& interpreter = Run(Program({Erase(5, c.fade), Set(Normal(1), 1)}));
    const Game_Event& event = *GameCurrentMap.FindEvent(5);
    EXPECT_EQ(event.opacity, c.opacity) << c.name;
    EXPECT_EQ(event.eraseTotal, c.total) << c.name;
    EXPECT_EQ(event.eraseRemaining, c.total) << c.name;
    // The starting opacity is recorded even when a fade of 0 has already hidden the event.
    EXPECT_EQ(event.eraseStartOpacity, 200) << c.name;
    EXPECT_EQ(Read(Normal(1)), 0) << c.name << ": the next command waits for the next frame";
    RunFrames(interpreter, 1);
    EXPECT_EQ(Read(Normal(1)), 1) << c.name;
    // Back to 0, because the next case expects to find it unset, and so does the check of the
    // missing event after the loop.
    GameVariableStore.WriteIntVariable(Normal(1), 0);
  }
  // A missing event: nothing, and the interpreter goes on.
  Run(Program({Erase(8, 0), Set(Normal(1), 1)}), 2);
  EXPECT_EQ(Read(Normal(1)), 1);
}

TEST_F(ScreenCommandsTest, AnEventErasingItselfEndsAndTheNextTriggeredEventStarts) {
  LoadTestMap(1, {{3, "", {{0, {Erase(-1, 0), Set(Normal(1), 1)}}}}, {6, "", {{0, {Set(Normal(2), 6)}}}}});
  GameCurrentMap.FindEvent(3)->startRequested = true;
  CommandInterpreter& main = MainInterpreter();
  main.StartNextEvent();
  ASSERT_EQ(main.mapEventId, 3);
  // Event 6 asks to start only after event 3 has been picked, so the order of the two does not
  // depend on how StartNextEvent chooses.
  GameCurrentMap.FindEvent(6)->startRequested = true;
  RunFrames(main, 1);
  EXPECT_EQ(GameCurrentMap.FindEvent(3)->opacity, 0);
  EXPECT_TRUE(GameCurrentMap.FindEvent(3)->IsBeingErased());
  EXPECT_EQ(main.mapEventId, 6) << "the next event starts in the same call";
  // Event 6 has been started but has run nothing yet. Its command runs in the next frame, while
  // the command after the erase in event 3 is dropped.
  EXPECT_EQ(main.line, 0);
  RunFrames(main, 1);
  EXPECT_EQ(Read(Normal(1)), 0);
  EXPECT_EQ(Read(Normal(2)), 6);
}

TEST_F(ScreenCommandsTest, AnEventOfAnotherMapErasingItselfOnlyEnds) {
  LoadTestMap(1, {{3, "", {{0, {Comment()}}}}});
  list_ = Program({Erase(-1, 0), Set(Normal(1), 1)});
  StartOn(interpreter_, list_, 3);
  // The interpreter belongs to map 2 while map 1 is loaded. Map 1 also has an event 3, which must
  // keep its opacity of 255: a lookup by event number alone would hide the wrong event.
  interpreter_.mapId = 2;
  RunFrames(interpreter_, 2);
  EXPECT_FALSE(interpreter_.commands);
  EXPECT_EQ(Read(Normal(1)), 0);
  EXPECT_EQ(GameCurrentMap.FindEvent(3)->opacity, 255);
}

TEST_F(ScreenCommandsTest, ACommonEventErasingItselfIsReportedOnceAndGoesOn) {
  struct Case {
    const char* name;
    int32_t commonEventId;
  };
  const Case cases[] = {{"a common event", 1}, {"neither a map nor a common event", -1}};
  for (const Case& c : cases) {
    // Four frames are run so that an error reported again in a later frame would raise the count
    // above 1.
    Run(Program({Erase(-1, 0), Set(Normal(1), 1)}), 4, c.commonEventId);
    EXPECT_EQ(VariableTestWorld::TakeErrorCount(), 1u) << c.name;
    EXPECT_EQ(Read(Normal(1)), 1) << c.name;
    GameVariableStore.WriteIntVariable(Normal(1), 0);
  }
}

TEST_F(ScreenCommandsTest, RouteArgumentsAreReadInTheTargetsContext) {
  struct Case {
    const char* name;
    int32_t version;
    std::vector<int32_t> waitArgs;     // route code 47
    std::vector<int32_t> setArgs;      // route code 28
    std::vector<int32_t> waitAfter;
    std::vector<int32_t> setAfter;
  };
  constexpr int32_t kSelf = kThisMapSelfFirst;  // this event's self variable 0
  // The value to set is read twice: self variable 2 of event 5 holds the ID of Normal(5), which
  // holds 9, so the result is 9. The first argument of code 28 names the variable to write and
  // therefore stays an ID. Before version 230 the arguments reach the route unread.
  const Case cases[] = {
      {"the target's self variable", 230, {kSelf}, {kSelf + 1, kSelf}, {70}, {kSelf + 1, 70}},
      {"twice for the set value", 230, {4}, {Normal(3), kSelf + 2}, {4}, {Normal(3), 9}},
      {"before 230 as stored", 229, {kSelf}, {kSelf + 1, kSelf}, {kSelf}, {kSelf + 1, kSelf}},
  };
  for (const Case& c : cases) {
    LoadTestMap(1, {{2, "", {{0, {Comment()}}}}, {5, "", {{0, {Comment()}}}}});
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = static_cast<int16_t>(c.version);
    // Self variable 0 is 30 for the running event 2 and 70 for the target event 5. A result of 30
    // would mean that the argument was read for the wrong event.
    GameVariableStore.WriteIntVariable(MapSelfVariableId(2, 0), 30);
    GameVariableStore.WriteIntVariable(MapSelfVariableId(5, 0), 70);
    GameVariableStore.WriteIntVariable(MapSelfVariableId(5, 2), Normal(5));
    GameVariableStore.WriteIntVariable(Normal(5), 9);
    list_ = Program({ForceRoute(5, {Step(47, c.waitArgs), Step(28, c.setArgs)}), Set(Normal(1), 1)});
    StartOn(interpreter_, list_, 2);
    BeginFrame();
    RunInterpreterFrame(interpreter_);
    const Game_Event& target = *GameCurrentMap.FindEvent(5);
    ASSERT_EQ(target.route.commands.size(), 2u) << c.name;
    EXPECT_EQ(target.route.commands[0].args, c.waitAfter) << c.name;
    EXPECT_EQ(target.route.commands[1].args, c.setAfter) << c.name;
    EXPECT_TRUE(target.forcedRoute) << c.name;
    // Reading for event 5 must not leave the interpreter attached to it, or the commands that
    // follow would use the self variables of event 5.
    EXPECT_EQ(interpreter_.mapEventId, 2) << c.name;
    EXPECT_EQ(Read(Normal(1)), 1) << c.name;
    GameVariableStore.WriteIntVariable(Normal(1), 0);
  }
}

TEST_F(ScreenCommandsTest, TheRunningEventComesBackAfterAReportedRouteArgument) {
  LoadTestMap(1, {{2, "", {{0, {Comment()}}}}, {5, "", {{0, {Comment()}}}}});
  GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 230;
  // A cell of a changeable-database type that does not exist: reported while it is read.
  constexpr int32_t kMissingCell = kChangeableDatabaseFirst + 90 * 1000000;
  // The second step reads a self variable after the first has reported its error, so the target's
  // context is still needed once the error has passed.
  list_ = Program({ForceRoute(5, {Step(47, {kMissingCell}), Step(47, {kThisMapSelfFirst})})});
  StartOn(interpreter_, list_, 2);
  BeginFrame();
  RunInterpreterFrame(interpreter_);
  EXPECT_GE(VariableTestWorld::TakeErrorCount(), 1u);
  EXPECT_EQ(interpreter_.mapEventId, 2);
}

TEST_F(ScreenCommandsTest, ASecondForcedRouteKeepsTheFirstSavedRoute) {
  LoadTestMap(1, {{5, "", {{0, {Comment()}}}}});
  Game_Event& target = *GameCurrentMap.FindEvent(5);
  // The route that must survive has two steps and stands at position 1, so it cannot be mistaken
  // for either forced route, which have one step each.
  target.route.commands = {Step(47, {100}), Step(47, {100})};
  target.routePos = 1;
  // Neither route has the wait bit, so both commands run in the same frame. The second replaces
  // the active route but must not save the first forced route over the original.
  Run(Program({ForceRoute(5, {Step(47, {50})}), ForceRoute(5, {Step(47, {60})})}));
  ASSERT_EQ(target.savedRoute.commands.size(), 2u);
  EXPECT_EQ(target.savedRoutePos, 1);
  ASSERT_EQ(target.route.commands.size(), 1u);
  EXPECT_EQ(target.route.commands[0].args, std::vector<int32_t>{60});
}

TEST_F(ScreenCommandsTest, TheWaitBitHoldsTheInterpreterUntilTheRouteEnds) {
  LoadTestMap(1, {{5, "", {{0, {Comment()}}}}});
  CommandInterpreter& interpreter =
      Run(Program({ForceRoute(5, {Step(47, {3})}, 0x04), Set(Normal(1), 1)}), 1);
  EXPECT_EQ(interpreter.awaitedCharacter, 5);
  EXPECT_EQ(Read(Normal(1)), 0);
  // The end of the route is played by hand: clearing forcedRoute is what lets the waiting
  // interpreter go on.
  GameCurrentMap.FindEvent(5)->forcedRoute = false;
  RunFrames(interpreter, 1);
  EXPECT_EQ(Read(Normal(1)), 1);
  // A missing character: the command is done.
  Run(Program({ForceRoute(9, {Step(47, {3})}, 0x04), Set(Normal(1), 2)}));
  // The value 2 differs from the 1 left by the first part, so an old value cannot satisfy this
  // check.
  EXPECT_EQ(Read(Normal(1)), 2);
}

}  // namespace
