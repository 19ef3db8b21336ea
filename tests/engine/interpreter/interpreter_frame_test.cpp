/*
 * Drives an interpreter frame by frame over small command lists and checks when it runs, pauses,
 * resumes or stops. A test builds its list with Program, starts it with Run or StartOn, advances
 * it with RunFrames or RunInterpreterFrame, and reads variables that later commands would have
 * written: a value still at 0 shows that the interpreter was held before that command. The frame
 * step, the command count, the reload flag and the wait conditions are shared global state, so
 * tests set them before the frame they are meant to affect. Table tests rebuild the world for a
 * case wherever an earlier case's variables would spoil the result.
 */
#include "engine/interpreter/interpreter_frame.h"

#include <gtest/gtest.h>

#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/interpreter/system_variables.h"
#include "engine/map/current_map.h"
#include "engine/state/system_state.h"
#include "engine/presentation/choice_window.h"
#include "engine/presentation/message_window.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/runtime_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

// Records the handlers a test installs, so that TearDown can take them out again. Handlers should
// go in through Register, because a direct SetCommandHandler call would not be undone here.
class InterpreterFrameTest : public InterpreterTest {
 protected:
  // The handlers and the basic data are put back before the base class tears down its own part.
  // The basic data matters because the string input test writes a data version into it.
  void TearDown() override {
    for (const int32_t code : registered_) SetCommandHandler(code, nullptr);
    GameBasicDataRecord = GameBasicData();
    InterpreterTest::TearDown();
  }

  void Register(int32_t code, CommandHandler handler) {
    SetCommandHandler(code, handler);
    registered_.push_back(code);
  }

  std::vector<int32_t> registered_;
};

const char kBudgetMessage[] = "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります";

// Each turn costs two commands, the Add and the loop end, so the variable stops near half the
// budget: about 2,500,000 for the 5,000,000 named in the message. The report resets the frame's
// count and sets a wait of three frames. The reporting frame is the first of them, so the next two
// change nothing and the one after them continues the loop from where it stood.
TEST_F(InterpreterFrameTest, AnEndlessLoopIsStoppedByTheBudgetAndResumesThreeFramesLater) {
  CommandInterpreter& interpreter = Run(Program({LoopForever(), Add(Normal(1), 1, 1), LoopEnd()}), 1);

  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, kBudgetMessage);
  EXPECT_EQ(Errors()[0].second, "");  // the fixed clock says no time passed
  EXPECT_NE(Errors()[0].third.find("処理地点"), std::string::npos);
  EXPECT_EQ(FrameCommandCount, 0);
  const int32_t afterFirstFrame = Read(Normal(1));
  // Every command of the frame counted: the loop start, then pairs of body and loop end.
  EXPECT_NEAR(afterFirstFrame, kFrameCommandBudget / 2, 2);

  RunFrames(interpreter, 2);
  EXPECT_EQ(Read(Normal(1)), afterFirstFrame);
  RunFrames(interpreter, 1);
  EXPECT_GT(Read(Normal(1)), afterFirstFrame);
}

// The budget is per frame: the map update starts every frame's count from 0, so a parallel event
// that runs 20,000 commands a frame runs past 5,000,000 commands in all without a report, and
// system variable 108 shows the frame's count, not the running total.
TEST_F(InterpreterFrameTest, TheMapUpdateStartsEveryFramesBudgetAfresh) {
  constexpr int32_t kLoopsPerFrame = 10000;
  // 300 frames of about 20,000 commands make about 6,000,000, more than one frame's budget. If the
  // count carried over between frames, the report would appear before the last frame.
  constexpr int32_t kFrames = 300;
  constexpr int32_t kParallelTrigger = 2;
  LoadTestMap(1, {{1, "", {{kParallelTrigger, {LoopCount(kLoopsPerFrame), Add(Normal(1), 1, 1), LoopEnd(),
                                                SetSum(Normal(2), kSystemVariableFirst + kSysFrameCommandCount, 0)}}}}});
  for (int32_t frame = 0; frame < kFrames; ++frame) {
    // Deferred changes are applied and the flag is lowered before each update, because a raised
    // StateReloadFlag keeps interpreters from running commands.
    ApplyDeferredStateChanges();
    StateReloadFlag = false;
    UpdateMap();
  }
  EXPECT_TRUE(Errors().empty());
  // The exact product, 3,000,000, shows that no turn was cut off in any frame.
  EXPECT_EQ(Read(Normal(1)), kLoopsPerFrame * kFrames);
  // The loop start, body and end of every turn, and the copy itself.
  EXPECT_NEAR(Read(Normal(2)), 2 * kLoopsPerFrame, 4);
}

// The frame time is cut to whole milliseconds and named once it reaches 17 times the frame step:
// 16999 microseconds count as 16 ms and stay unnamed, 17000 reach the limit. At step 2 the limit
// is 34 ms, so 33999 gives an empty detail and 40000 gives one. The advice inside the text uses 16
// times the step instead, hence 32 ms there.
TEST_F(InterpreterFrameTest, TheBudgetReportNamesTheFrameTimeFromSeventeenFrameSteps) {
  struct Case {
    int64_t elapsedMicroseconds;
    int32_t frameStep;
    const char* detail;
  };
  const Case cases[] = {
      {0, 1, ""},
      {16999, 1, ""},
      {17000, 1,
       "1フレームの処理時間が 17 msになっています、1フレームの処理はなるべく16ms以下にしてください"},
      {33999, 2, ""},
      {40000, 2,
       "1フレームの処理時間が 40 msになっています、1フレームの処理はなるべく32ms以下にしてください"},
  };
  for (const Case& c : cases) {
    Errors().clear();
    FrameStep = c.frameStep;
    ClockMicroseconds() = 1000000 + c.elapsedMicroseconds;
    FrameStartMicroseconds = 1000000;
    const std::vector<EventCommand> list = Program({Set(Normal(1), 1)});
    CommandInterpreter interpreter;
    StartOn(interpreter, list);
    // Starting with the budget already used up brings the report in this frame, without running
    // millions of commands for each case.
    FrameCommandCount = kFrameCommandBudget;
    RunInterpreterFrame(interpreter);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].second, c.detail) << c.elapsedMicroseconds;
    // The wait set by the report is three frames long and the reporting frame already takes its
    // step off: 2 remain at step 1, and 1 at step 2.
    EXPECT_EQ(interpreter.waitFrames, 3 - c.frameStep);
  }
}

// The frame that executes the wait counts as its first blocked frame, and each blocked frame takes
// off the frame step. A wait of 5 at step 2 goes 5, 3, 1, -1 and blocks three frames, while 4 goes
// 4, 2, 0 and blocks two. Zero and negative waits block nothing, so the next command runs in the
// same frame.
TEST_F(InterpreterFrameTest, WaitFramesCountDownByTheFrameStep) {
  struct Case {
    int32_t frameStep;
    int32_t wait;
    int32_t blockedFrames;
  };
  const Case cases[] = {{1, 1, 1}, {1, 3, 3}, {2, 5, 3}, {2, 4, 2}, {1, 0, 0}, {1, -5, 0}};
  for (const Case& c : cases) {
    BuildInterpreterWorld();
    FrameStep = c.frameStep;
    // Zero frames only start the list, so the loop below sees the wait from its very first frame.
    CommandInterpreter& interpreter = Run(Program({Wait(c.wait), Set(Normal(1), 1)}), 0);
    for (int32_t frame = 0; frame < c.blockedFrames; ++frame) {
      RunFrames(interpreter, 1);
      EXPECT_EQ(Read(Normal(1)), 0) << c.wait << " frame " << frame;
    }
    RunFrames(interpreter, 1);
    EXPECT_EQ(Read(Normal(1)), 1) << c.wait;
  }
}

// The call, the whole child list and the caller's next command all fit in a single frame, and the
// finished child is removed from the caller.
TEST_F(InterpreterFrameTest, ACallerGoesOnInTheFrameItsChildEnds) {
  SetCommonEvent(1, {Set(Normal(2), 2)});
  CommandInterpreter& interpreter = Run(Program({CallCommon(1), Set(Normal(3), 3)}), 1);
  EXPECT_EQ(Read(Normal(2)), 2);
  EXPECT_EQ(Read(Normal(3)), 3);
  EXPECT_TRUE(interpreter.children.empty());
}

// The child's wait of 2 blocks the first and second frame. In the third the child writes its
// variable and ends, and the caller goes on in that same frame.
TEST_F(InterpreterFrameTest, ACallerWaitsWhileItsChildWaits) {
  SetCommonEvent(1, {Wait(2), Set(Normal(2), 2)});
  CommandInterpreter& interpreter = Run(Program({CallCommon(1), Set(Normal(3), 3)}), 1);
  EXPECT_EQ(interpreter.children.size(), 1u);
  EXPECT_EQ(interpreter.line, 1);  // already past the call while the child runs
  RunFrames(interpreter, 1);
  EXPECT_EQ(Read(Normal(3)), 0);
  RunFrames(interpreter, 1);
  EXPECT_EQ(Read(Normal(2)), 2);
  EXPECT_EQ(Read(Normal(3)), 3);
}

// The event's return slot picks which of its own variables is handed to the caller's destination.
// The boundary slots 4, 5, 9 and 10 are tested on both sides, so a range that is off by one shows
// up.
TEST_F(InterpreterFrameTest, TheReturnValueIsAStringFromSlotsFiveToNineAndAnIntegerOtherwise) {
  struct Case {
    int32_t returnSlot;
    bool isString;
  };
  const Case cases[] = {{0, false}, {4, false}, {5, true}, {9, true}, {10, false}, {99, false}};
  for (const Case& c : cases) {
    BuildInterpreterWorld();
    GameVariableStore.WriteStringVariable(StringVar(1), nullptr, "first");
    GameVariableStore.WriteStringVariable(StringVar(2), nullptr, "second");
    // Each integer slot gets a different value, so returning the wrong slot cannot pass unnoticed.
    SetCommonEvent(1, {Set(ThisCommonSelf(0), 70), Set(ThisCommonSelf(4), 74), Set(ThisCommonSelf(10), 80),
                       Set(ThisCommonSelf(99), 99)});
    CommonEventList[1].returnSlot = c.returnSlot;
    const VariableCallId destination = c.isString ? StringVar(9) : Normal(9);
    Run(Program({CallCommon(1, {}, {StringVar(1), StringVar(2), StringVar(1), StringVar(2), StringVar(1)},
                            destination)}),
        1);
    if (c.isString) {
      // The five string arguments fill slots 5 to 9 in order, alternating between the two texts.
      // Odd slots therefore hold "first": slot 5 takes the first argument and slot 9 the fifth.
      EXPECT_EQ(ReadText(destination), c.returnSlot % 2 == 1 ? "first" : "second") << c.returnSlot;
    } else {
      EXPECT_EQ(Read(destination), c.returnSlot == 0    ? 70
                                   : c.returnSlot == 4  ? 74
                                   : c.returnSlot == 10 ? 80
                                                        : 99)
          << c.returnSlot;
    }
  }
}

// --- String input ---

struct StringInputCase {
  const char* name;
  bool escape;
  bool enterForced;
  // Refuses the escape key when it is 1, but only with data version 203 in these cases; with
  // version 202 escape still cancels.
  int32_t noCancel;
  int32_t dataVersion;
  // What the input handle reports: 0 while typing goes on, 1 when confirmed, 2 when cancelled.
  int32_t handleState;
  const char* typed;
  int32_t expectedResult;    // -1 cancelled, 0 confirmed, 1 still typing
  const char* expectedText;  // stored text ("" = nothing stored when typing)
};

// The input is set up directly on the interpreter, as if a command had opened it, and one frame is
// run. When it ends, the prefix and the text are stored, with the text left out on a cancel; while
// typing goes on nothing is stored and the list stays blocked.
TEST_F(InterpreterFrameTest, AStringInputEndsByItsHandleByEscapeOrByAHeldEnter) {
  // In the case with special bytes, the typed byte 01 is dropped and the backslash is stored as
  // the three bytes 01 02 01. The literals are split after \x01 because the letters b and c are
  // hex digits and would otherwise be read as part of the escape.
  const StringInputCase cases[] = {
      {"typing", false, false, 0, 203, 0, "ab", 1, ""},
      {"confirmed", false, false, 0, 203, 1, "ab", 0, "P:ab"},
      {"backslash and 01", false, false, 0, 203, 1,
       "a\\b\x01"
       "c",
       0,
       "P:a\x01\x02\x01"
       "bc"},
      {"cancelled by the handle", false, false, 0, 203, 2, "ab", -1, "P:"},
      {"escape", true, false, 0, 203, 0, "ab", -1, "P:"},
      {"escape refused", true, false, 1, 203, 0, "ab", 1, ""},
      {"escape on old data", true, false, 1, 202, 0, "ab", -1, "P:"},
      {"enter held", false, true, 0, 203, 0, "xy", 0, "P:xy"},
  };
  for (const StringInputCase& c : cases) {
    BuildInterpreterWorld();
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = static_cast<int16_t>(c.dataVersion);
    GameInputState.escPressed = c.escape;
    GameInputState.enterSimulated = c.enterForced;
    KeyInputs().state = c.handleState;
    KeyInputs().typed = c.typed;
    StringInputOpen = 1;
    StringInputResult = 1;

    list_ = Program({Set(Normal(1), 1)});
    interpreter_ = CommandInterpreter();
    StartOn(interpreter_, list_);
    interpreter_.stringInputHandle = 12;
    interpreter_.stringInputTarget = StringVar(4);
    interpreter_.stringInputPrefix = "P:";
    interpreter_.stringInputNoCancel = c.noCancel;
    RunFrames(interpreter_, 1);

    EXPECT_EQ(StringInputResult, c.expectedResult) << c.name;
    EXPECT_EQ(ReadText(StringVar(4)), c.expectedText) << c.name;
    const bool finished = c.expectedResult != 1;
    EXPECT_EQ(interpreter_.stringInputHandle, finished ? 0 : 12) << c.name;
    // A finished input deletes its key input exactly once; an unfinished one must keep it for the
    // next frame.
    EXPECT_EQ(KeyInputs().deleted.size(), finished ? 1u : 0u) << c.name;
    // A finished input lets the next command run in the same frame.
    EXPECT_EQ(Read(Normal(1)), finished ? 1 : 0) << c.name;
    interpreter_.stringInputHandle = 0;
  }
}

// --- Waits ---

struct WaitCase {
  // One wait condition: hold sets it up after the interpreter has started, and release ends it.
  // The lambdas are plain function pointers and cannot capture, so whatever they share has to be
  // global.
  const char* name;
  void (*hold)(CommandInterpreter&);
  void (*release)(CommandInterpreter&);
};

// Read by the download service that a wait case installs, and lowered by that case's release.
bool downloadStillRuns = false;

// Every case must block two frames and then run the next command in the first frame after its
// release. The releases often change only outside state, so the interpreter itself has to notice
// the end and clear its own wait fields, which the last two checks confirm.
TEST_F(InterpreterFrameTest, EveryWaitHoldsTheInterpreterUntilItEnds) {
  const SystemVariableServices previousServices = GetSystemVariableServices();
  const WaitCase cases[] = {
      {"download", [](CommandInterpreter& i) { i.waitDownload = 1; },
       [](CommandInterpreter& i) { i.waitDownload = 0; }},
      {"download request the shell ends",
       [](CommandInterpreter& i) {
         SystemVariableServices services = GetSystemVariableServices();
         // The service answers for request 7 alone. The case's release only lowers the flag, so
         // the interpreter must ask again each frame and reset waitDownload by itself.
         services.downloadWaitPending = [](int32_t request) { return request == 7 && downloadStillRuns; };
         SetSystemVariableServices(services);
         downloadStillRuns = true;
         i.waitDownload = 7;
       },
       [](CommandInterpreter&) { downloadStillRuns = false; }},
      {"message",
       [](CommandInterpreter& i) {
         i.waitMessage = 1;
         GameEventRuntimeState.messageWaiter = &i;
         GameEventRuntimeState.messageText = "hello";
       },
       [](CommandInterpreter&) { CloseMessageWindow(); }},
      {"transition with its flag",
       [](CommandInterpreter&) {
         GameEventRuntimeState.transitionRunning = true;
         GameEventRuntimeState.transitionFlag = 1;
       },
       [](CommandInterpreter&) { GameEventRuntimeState.transitionRunning = false; }},
      {"transition before a transfer",
       [](CommandInterpreter&) {
         // Only transferPending is cleared on release, while the transition keeps running. A
         // running transition therefore blocks here because a transfer is waiting behind it.
         GameEventRuntimeState.transitionRunning = true;
         GameEventRuntimeState.transferPending = true;
       },
       [](CommandInterpreter&) { GameEventRuntimeState.transferPending = false; }},
      {"awaited character",
       [](CommandInterpreter& i) {
         i.awaitedCharacter = -2;
         GamePlayer.forcedRoute = true;
       },
       [](CommandInterpreter&) { GamePlayer.forcedRoute = false; }},
      {"move routes of a follower",
       [](CommandInterpreter& i) {
         i.waitMoveRoutes = 1;
         GamePlayer.followers[3].forcedRoute = true;
       },
       [](CommandInterpreter&) { GamePlayer.followers[3].forcedRoute = false; }},
      {"move routes of a map event",
       [](CommandInterpreter& i) {
         i.waitMoveRoutes = 1;
         GameCurrentMap.FindEvent(1)->forcedRoute = true;
       },
       [](CommandInterpreter&) { GameCurrentMap.FindEvent(1)->forcedRoute = false; }},
      {"scroll",
       [](CommandInterpreter& i) {
         i.waitScroll = 1;
         GameCurrentMap.scrollRemaining[kAxisY] = 4;
       },
       [](CommandInterpreter&) { GameCurrentMap.scrollRemaining[kAxisY] = 0; }},
  };
  for (const WaitCase& c : cases) {
    BuildInterpreterWorld();
    // The map needs event 1, even with an empty page, because a case dereferences what
    // FindEvent(1) returns.
    LoadTestMap(1, {{1, "", {{0, {}}}}});
    // The awaited character comes from argument 1 of the command before the current one.
    list_ = Program({Command(201, {-2}), Set(Normal(1), 1)});
    interpreter_ = CommandInterpreter();
    StartOn(interpreter_, list_);
    // The interpreter is placed on the second command with the first as its current one, as if
    // command 201 had just run and started the wait.
    interpreter_.line = 1;
    interpreter_.SetCurrentCommand(list_, 0);
    c.hold(interpreter_);
    RunFrames(interpreter_, 2);
    EXPECT_EQ(Read(Normal(1)), 0) << c.name;
    c.release(interpreter_);
    RunFrames(interpreter_, 1);
    EXPECT_EQ(Read(Normal(1)), 1) << c.name;
    EXPECT_EQ(interpreter_.awaitedCharacter, kNoAwaitedCharacter) << c.name;
    EXPECT_EQ(interpreter_.waitMoveRoutes + interpreter_.waitScroll + interpreter_.waitDownload, 0) << c.name;
  }
  SetSystemVariableServices(previousServices);
}

// --- Stopping ---

int32_t handlerCalls = 0;

// A load that replaces the running state from inside a command: the replacement is deferred,
// so the interpreter that runs the command is intact until its command has returned.
bool LoadReplacingTheMainInterpreter(CommandInterpreter& interpreter) {
  ++handlerCalls;
  // The replacement writes variable 5 as a marker, so the test can tell exactly when the queued
  // change was applied.
  DeferUntilInterpretersIdle([] {
    MainInterpreter() = CommandInterpreter();
    MainInterpreter().ResetInterpreter(1);
    GameVariableStore.WriteIntVariable(Normal(5), 55);
  });
  // Still the same, live interpreter.
  EXPECT_EQ(&interpreter, &MainInterpreter());
  EXPECT_EQ(interpreter.line, 0);
  return true;
}

// The handler raises the reload flag by deferring its change. The current list then stops after
// that command, and an unrelated interpreter runs nothing either. BeginFrame applies the change,
// after which the new main interpreter has no commands, so the rest of the old list never runs.
TEST_F(InterpreterFrameTest, ALoadDuringACommandReplacesTheInterpreterOnlyAfterTheFrame) {
  Register(222, &LoadReplacingTheMainInterpreter);
  handlerCalls = 0;
  std::vector<EventCommand> list = Program({Command(222), Set(Normal(1), 1)});
  StartOn(MainInterpreter(), list);

  RunFrames(MainInterpreter(), 1);
  EXPECT_EQ(handlerCalls, 1);
  EXPECT_TRUE(StateReloadFlag);
  EXPECT_EQ(Read(Normal(1)), 0);  // stopped at once, in the middle of the list
  EXPECT_EQ(Read(Normal(5)), 0);  // not replaced yet
  EXPECT_TRUE(MainInterpreter().commands);

  // Every other interpreter stops for the rest of the frame.
  std::vector<EventCommand> other = Program({Set(Normal(2), 2)});
  CommandInterpreter parallel;
  StartOn(parallel, other);
  RunInterpreterFrame(parallel);
  EXPECT_EQ(Read(Normal(2)), 0);

  BeginFrame();
  EXPECT_EQ(Read(Normal(5)), 55);
  EXPECT_FALSE(MainInterpreter().commands);
  RunInterpreterFrame(MainInterpreter());
  EXPECT_EQ(Read(Normal(1)), 0);
}

// With no interpreter executing there is nothing to protect, so the change is applied within the
// call itself and the reload flag stays down.
TEST_F(InterpreterFrameTest, AChangeOutsideEveryInterpreterRunsAtOnce) {
  bool ran = false;
  DeferUntilInterpretersIdle([&ran] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(StateReloadFlag);
  EXPECT_FALSE(InterpreterIsExecuting());
}

bool MissingDatabaseRead(CommandInterpreter&) {
  DatabaseReadError = 1;
  return true;
}

TEST_F(InterpreterFrameTest, AMissingDatabaseCellIsReportedAfterItsCommandWithTheEventsPlace) {
  Register(10001, &MissingDatabaseRead);
  Run(Program({Comment(), Command(10001), Set(Normal(1), 1)}), 1, 3);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "Ev-1 Common3 Line1 DBの存在しない部分を読みに行こうとしました");
  EXPECT_EQ(Errors()[0].second, "");
  EXPECT_EQ(DatabaseReadError, 0);
  EXPECT_EQ(Read(Normal(1)), 1);
}

// Being marked as main is not enough to take the reserved common event: at call depth 1 the
// reservation stays untouched, and the real main interpreter then starts it.
TEST_F(InterpreterFrameTest, AnIdleChildOfTheMainInterpreterStartsNothing) {
  SetCommonEvent(1, {Set(Normal(1), 1)});
  GameEventRuntimeState.ReservedCommonEvent = 1;
  CommandInterpreter child;
  child.isMain = 1;
  child.callDepth = 1;
  RunFrames(child, 1);
  EXPECT_EQ(GameEventRuntimeState.ReservedCommonEvent, 1);
  RunFrames(MainInterpreter(), 1);
  EXPECT_EQ(Read(Normal(1)), 1);
}

TEST_F(InterpreterFrameTest, ARunModeBelowOneStopsTheFrame) {
  GameRuntimeState.RunMode = 0;
  Run(Program({Set(Normal(1), 1)}), 1);
  EXPECT_EQ(Read(Normal(1)), 0);
}

}  // namespace
