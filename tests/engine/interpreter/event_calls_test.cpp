/*
 * Exercises command 210 (calls by number), command 300 (calls by name) and label jumps by running
 * small command lists through an interpreter. A typical test fills the common events or a map,
 * starts a list on a fresh parallel interpreter or on the main one, steps it frame by frame and
 * then reads variables, recorded errors and interpreter state. That world is global, so the
 * fixture builds it before a test and tears it down after. The interpreter only refers to its
 * list, which is why lists are kept in list_ for the length of a run. The later fixture adds
 * common events read from a data file and imports of .common files.
 */
#include "engine/interpreter/event_calls.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/data/common_event_list.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/state/engine_globals.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace InterpreterHarness;

class EventCallsTest : public InterpreterTest {
 protected:
  void TearDown() override {
    // Cleared here because a test may switch test play on, and the base teardown does not reset
    // the flag itself.
    TestPlayFlag = 0;
    InterpreterTest::TearDown();
  }

  // Common events 0 .. count-1, each storing 100 + its number into normal variable 1.
  void NumberedCommonEvents(int32_t count) {
    // Counts down so that the list grows at most once: with 10 events, index 9 resizes it and the
    // rest fit. SetCommonEvent resets the whole variable store whenever it has to grow the list.
    for (int32_t index = count - 1; index >= 0; --index) SetCommonEvent(index, {Set(Normal(1), 100 + index)});
  }
};

// For a map event the descriptor is the page, counted from 0, with -1 for the active page. For a
// common event it holds the argument counts and flags.
EventCommand CallNumber(int32_t number, int32_t descriptor = 0) { return Command(210, {number, descriptor}); }

// The number slot stays 0, since the callee is found through the first string argument.
EventCommand CallByName(const std::string& name, int32_t descriptor = 0, std::vector<int32_t> rest = {}) {
  std::vector<int32_t> args = {0, descriptor};
  args.insert(args.end(), rest.begin(), rest.end());
  return Command(300, args, 0, {name});
}

TEST_F(EventCallsTest, RelativeEventNumbersCountFromTheRunningCommonEvent) {
  NumberedCommonEvents(10);
  struct Case {
    int32_t caller;  // -1: a map event
    int32_t number;
    int32_t called;
  };
  // 600100 means the running event itself, and the distance from it is added to the caller's
  // number: 600099 from 7 gives 6. Results are held within the list, so 600000 gives 7 - 100,
  // raised to 0, and 601000 gives 907, lowered to 9. A map event counts from -1, so 600105 gives
  // 4. 500008 is absolute and ignores the caller.
  const Case cases[] = {{7, 600100, 7}, {7, 600099, 6},  {7, 600000, 0},  {7, 600102, 9},
                        {7, 601000, 9}, {-1, 600100, 0}, {-1, 600105, 4}, {3, 500008, 8}};
  for (const Case& c : cases) {
    // Without the reset, a call that did nothing could pass on the value left by the case before.
    GameVariableStore.WriteIntVariable(Normal(1), 0);
    Run(Program({CallNumber(c.number)}), 1, c.caller);
    EXPECT_EQ(Read(Normal(1)), 100 + c.called) << c.caller << " " << c.number;
  }
}

TEST_F(EventCallsTest, ACalledCommonEventGetsItsArgumentsInItsSelfVariables) {
  SetCommonEvent(2, {SetSum(Normal(1), ThisCommonSelf(0), ThisCommonSelf(2))});
  GameVariableStore.WriteIntVariable(Normal(9), 40);
  GameVariableStore.WriteStringVariable(StringVar(1), nullptr, "by reference");
  // Two strings: the first from a variable, the second literal (descriptor bit 13) with a code.
  EventCommand call = CallCommon(2, {5, 6, Normal(9)}, {StringVar(1), 0});
  // Index 2 is the descriptor, because index 0 holds the command code and index 1 the callee.
  // CallCommon made it 3 | 2 << 4 = 35, for three integers and two strings.
  call.intArgs[2] |= 1 << 13;
  // The literal for the second string sits at index 2; index 0 belongs to no string argument here.
  call.stringArgs = {"", "", "literal \\self"};
  Run(Program({call}), 1, 3);

  EXPECT_EQ(Read(CommonSelfVariableId(2, 0)), 5);
  EXPECT_EQ(Read(CommonSelfVariableId(2, 1)), 6);
  // The third integer was passed as a variable ID, and the callee receives that variable's value,
  // 40. The sum in variable 1 is therefore 5 + 40.
  EXPECT_EQ(Read(CommonSelfVariableId(2, 2)), 40);
  EXPECT_EQ(Read(Normal(1)), 45);
  // String arguments start at self variable 5, even though only three integers came before them.
  EXPECT_EQ(ReadText(CommonSelfVariableId(2, 5)), "by reference");
  EXPECT_EQ(ReadText(CommonSelfVariableId(2, 6)), "literal <c:3>");  // converted in the caller's context
}

TEST_F(EventCallsTest, ACommonEventCalledFromAMapEventWorksOnThatMapEvent) {
  LoadTestMap(1, {{4, "", {{0, {CallCommon(1)}}}}});
  SetCommonEvent(1, {Set(ThisMapSelf(2), 9)});
  CommandInterpreter& main = MainInterpreter();
  // The main interpreter picks up the requested event in the next frame, which gives the called
  // common event a map event to work on.
  GameCurrentMap.FindEvent(4)->startRequested = true;
  RunFrames(main, 1);
  // A map-self ID names an event and a slot but no map, so the map to read from is chosen first.
  GameVariableStore.accessMapId = 1;
  EXPECT_EQ(Read(MapSelfVariableId(4, 2)), 9);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(EventCallsTest, AReturnValueReachesTheCallersOwnSelfVariables) {
  SetCommonEvent(1, {Set(ThisCommonSelf(4), 44)});
  CommonEventList[1].returnSlot = 4;
  // The destination is a "this common event" ID, so it has to be resolved for caller 3. Resolved
  // for callee 1, the 44 would land in the wrong event's slot 12.
  Run(Program({CallCommon(1, {}, {}, ThisCommonSelf(12))}), 1, 3);
  EXPECT_EQ(Read(CommonSelfVariableId(3, 12)), 44);
  EXPECT_EQ(interpreter_.returnTarget, 0);
}

TEST_F(EventCallsTest, WithoutAReturnSlotNothingIsReturned) {
  SetCommonEvent(1, {Set(ThisCommonSelf(4), 44)});
  CommonEventList[1].returnSlot = -1;
  list_ = Program({CallCommon(1, {}, {}, Normal(2))});
  StartOn(interpreter_, list_);
  // A leftover target is planted after the start to show that a call without a return slot clears
  // it instead of writing to it later.
  interpreter_.returnTarget = 123;
  RunFrames(interpreter_, 1);
  EXPECT_EQ(Read(Normal(2)), 0);
  EXPECT_EQ(interpreter_.returnTarget, 0);
}

TEST_F(EventCallsTest, AReturnIntoAMapEventsSelfVariableNeedsACallingMapEvent) {
  SetCommonEvent(1, {Set(ThisCommonSelf(0), 1)});
  CommonEventList[1].returnSlot = 0;
  // Run starts the list without a map event, so the destination 1100003 has no event to belong to.
  Run(Program({CallCommon(1, {}, {}, ThisMapSelf(3))}));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].first.find("=> 1100003"), std::string::npos);
  EXPECT_EQ(Read(CommonSelfVariableId(1, 0)), 1);  // the call itself was made
}

TEST_F(EventCallsTest, CallDepthFiveHundredPassesAndFiveHundredOneIsRefused) {
  SetCommonEvent(1, {Set(Normal(1), 1)});
  for (const int32_t depth : {500, 501}) {
    for (const bool byName : {false, true}) {
      // Rebuilt for each case, so that neither variable 1 nor a recorded error carries over; the
      // callee must then be set again.
      BuildInterpreterWorld();
      SetCommonEvent(1, {Set(Normal(1), 1)}, "one");
      list_ = Program({byName ? CallByName("one") : CallCommon(1)});
      interpreter_ = CommandInterpreter();
      StartOn(interpreter_, list_);
      // Set after StartOn, so that starting the run cannot overwrite it.
      interpreter_.callDepth = depth;
      RunFrames(interpreter_, 1);
      // The limit differs by kind of call: at depth 501 a call by number is refused, while a call
      // by name reports an error and still runs.
      const bool refused = depth == 501 && !byName;
      EXPECT_EQ(Read(Normal(1)), refused ? 0 : 1) << depth << " " << byName;
      EXPECT_EQ(Errors().size(), depth == 501 ? 1u : 0u) << depth << " " << byName;
      if (depth == 501 && byName) {
        EXPECT_EQ(Errors()[0].first,
                  "コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。");
      }
      if (refused) {
        EXPECT_EQ(Errors()[0].second, "コモンイベント 1 [one]");
      }
    }
  }
}

TEST_F(EventCallsTest, AChildGetsTheCallersDepthPlusOneAndItsMainFlag) {
  // The wait keeps the child alive past the frame, so that it can still be inspected in the
  // children list.
  SetCommonEvent(1, {Wait(5)});
  list_ = Program({CallCommon(1)});
  StartOn(interpreter_, list_);
  interpreter_.callDepth = 7;
  interpreter_.isMain = 1;
  RunFrames(interpreter_, 1);
  ASSERT_EQ(interpreter_.children.size(), 1u);
  EXPECT_EQ(interpreter_.children[0].callDepth, 8);
  EXPECT_EQ(interpreter_.children[0].isMain, 1);
  EXPECT_EQ(interpreter_.children[0].parent, &interpreter_);
}

TEST_F(EventCallsTest, EndlessSelfCallsStopAtTheChainLimitWithoutExhaustingTheStack) {
  // A common event that calls itself by name never passes the depth check; a map-event page
  // that calls itself has no depth at all.
  SetCommonEvent(1, {CallByName("self")}, "self");
  Run(Program({CallCommon(1)}));
  EXPECT_FALSE(Errors().empty());
  // Looks at the last error only, since a call by name beyond the depth limit records an error of
  // its own and goes on.
  EXPECT_EQ(
      Errors().back().first,
      "【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。");

  Errors().clear();
  // Event number -1 means the running map event and page -1 its active page, so the page calls
  // itself.
  LoadTestMap(1, {{2, "", {{0, {CallNumber(-1, -1)}}}}});
  list_ = Program({CallNumber(2, -1)});
  interpreter_ = CommandInterpreter();
  // Started by hand because Run always starts without a map event.
  StartOn(interpreter_, list_, 2);
  RunFrames(interpreter_, 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].second, "マップEv 2 ");
}

TEST_F(EventCallsTest, MapEventPagesAreCalledByNumberOrAsTheActivePage) {
  LoadTestMap(1, {{2, "", {{0, {Set(Normal(1), 10)}}, {0, {Set(Normal(1), 11)}}}}, {3, "", {{0, {}}}}});
  GameCurrentMap.FindEvent(3)->commands.clear();  // no active page
  struct Case {
    int32_t event;
    int32_t page;
    int32_t expected;
  };
  // Both pages of event 2 qualify and the later one is active, so -1 gives 11. The last three
  // cases have no active page, no page 2 and no event 7, and leave the variable at 0.
  const Case cases[] = {{2, 0, 10}, {2, 1, 11}, {2, -1, 11}, {3, -1, 0}, {2, 2, 0}, {7, 0, 0}};
  for (const Case& c : cases) {
    GameVariableStore.WriteIntVariable(Normal(1), 0);
    Run(Program({CallNumber(c.event, c.page)}));
    EXPECT_EQ(Read(Normal(1)), c.expected) << c.event << " " << c.page;
    EXPECT_TRUE(interpreter_.children.empty()) << c.event << " " << c.page;
  }
  EXPECT_TRUE(Errors().empty());  // outside test play missing pages are silent
}

TEST_F(EventCallsTest, MissingCalleesAreReportedOnlyInTestPlay) {
  TestPlayFlag = 1;
  LoadTestMap(1, {{2, "", {{0, {}}}}});
  Run(Program({CallNumber(2, 3), CallNumber(500050)}));
  ASSERT_EQ(Errors().size(), 2u);
  // The message counts pages from 1, so page 3 is reported as 4.
  EXPECT_EQ(Errors()[0].second, "存在しないマップEv2,ページ4を呼び出そうとしました");
  EXPECT_EQ(Errors()[1].second, "存在しないコモンEv50を呼び出そうとしました");
}

// --- Calls by name ---

TEST_F(EventCallsTest, ACallByNameFindsTheCommonEventOrDoesNothing) {
  SetCommonEvent(1, {Set(Normal(1), 1)}, "first");
  SetCommonEvent(2, {Set(Normal(2), 2)}, "sec<c:5>");
  // The caller is common event 5, so the third name becomes "sec<c:5>" and finds event 2. That it
  // runs at all shows that the missing name before it did not stop the list.
  Run(Program(
          {CallByName("first"), CallByName("missing"), CallByName("sec\\self", kCallNameThroughTextCodes)}),
      1, 5);
  EXPECT_EQ(Read(Normal(1)), 1);
  EXPECT_EQ(Read(Normal(2)), 2);
  EXPECT_TRUE(Errors().empty());
  ASSERT_FALSE(Conversions().empty());
  EXPECT_EQ(Conversions().back().mode, kTextCodesName);
}

TEST_F(EventCallsTest, ACommonFileCannotBeImportedByAParallelEventOrFromOutside) {
  Run(Program({CallByName("Import/extra.common")}));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "【エラー】並列イベント中では.commonファイルの読み込みはできません。");

  Errors().clear();
  const size_t before = CommonEventList.size();
  list_ = Program({CallByName("../outside.common")});
  // The main interpreter gets past the check for parallel events, so this error comes from the
  // path check.
  StartOn(MainInterpreter(), list_);
  RunFrames(MainInterpreter(), 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first,
            "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
  EXPECT_EQ(CommonEventList.size(), before);
}

// Copies the fixtures into a scratch game folder, makes it the current folder (error logs are
// written there) and loads the fixture common events.
class FixtureCallsTest : public EventCallsTest {
 protected:
  void SetUp() override {
    // The base setup must come first because it empties the common-event list, and the folder
    // change must precede the load because the data folder is the relative path "Data/".
    EventCallsTest::SetUp();
    previousFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(gameFolder_.path());
    const std::string fixtures = InterpreterFixtureRoot();
    previousDataFolder_ = LoadFixtureCommonEvents(fixtures.substr(0, fixtures.size() - 1), gameFolder_.path());
  }
  void TearDown() override {
    // Leaves the scratch folder before gameFolder_ is destroyed with the fixture, since Windows
    // does not remove a folder that is a process's current one.
    std::filesystem::current_path(previousFolder_);
    DataFolder = previousDataFolder_;
    EventCallsTest::TearDown();
  }

  TestSupport::ScratchFolder gameFolder_{L"interpreter_calls"};
  std::filesystem::path previousFolder_;
  std::string previousDataFolder_;
};

TEST_F(FixtureCallsTest, CommonEventsFromTheDataFileCallEachOtherAndImportAFile) {
  ASSERT_EQ(CommonEventList.size(), 3u);
  list_ = Program({CallByName("caller")});
  StartOn(MainInterpreter(), list_);
  RunFrames(MainInterpreter(), 1);
  EXPECT_EQ(Read(Normal(5)), 55);  // triangle of 10 by a label loop
  EXPECT_EQ(Read(Normal(6)), 7);   // add(3, 4)
  EXPECT_EQ(Read(Normal(7)), 77);  // the imported common event ran
  ASSERT_EQ(CommonEventList.size(), 4u);
  EXPECT_EQ(CommonImportIndex.at("Import/extra.common"), 3);
  EXPECT_EQ(CommonEventNameIndex.at("imported"), 3);
  // The self-variable storage must grow together with the list, or the imported event would have
  // no variables of its own.
  EXPECT_EQ(GameVariableStore.commonSelfInts.size(), 4u);
  EXPECT_TRUE(Errors().empty());

  // A second call of the same file runs the imported event again without a second import.
  GameVariableStore.WriteIntVariable(Normal(7), 0);
  StartOn(MainInterpreter(), list_);
  RunFrames(MainInterpreter(), 1);
  EXPECT_EQ(Read(Normal(7)), 77);
  EXPECT_EQ(CommonEventList.size(), 4u);
}

TEST_F(FixtureCallsTest, AnImportDoesNotPullTheListFromUnderRunningInterpreters) {
  // A parallel interpreter in the middle of common event 1 (waiting), and a caller waiting for
  // its child in common event 0: the import grows (and may move) the common-event list.
  SetCommonEvent(1, {Wait(1), Set(Normal(1), 1), Wait(1), Set(Normal(2), 2)}, "waiter");
  CommonEventList.reserve(CommonEventList.size());  // no spare room: the import must move it
  CommandInterpreter parallel;
  // Names the commands by common-event index. A pointer to the list, as StartOn passes, would
  // dangle once the import moved the events.
  parallel.StartRun(CommandListRef::CommonEvent(1), -1, 1);
  RunFrames(parallel, 1);
  // The run now stands just past its first wait, so its remaining commands are fetched after the
  // import.
  ASSERT_EQ(parallel.line, 1);

  list_ = Program({CallByName("Import/extra.common")});
  StartOn(MainInterpreter(), list_);
  RunFrames(MainInterpreter(), 1);
  ASSERT_EQ(CommonEventList.size(), 4u);

  RunFrames(parallel, 3);
  EXPECT_EQ(Read(Normal(1)), 1);
  EXPECT_EQ(Read(Normal(2)), 2);
}

TEST_F(FixtureCallsTest, PrecompiledFixtureEventsGiveTheSameResults) {
  // Covers the three events loaded by the setup; the fourth is imported only during the run.
  PrecompileCommonEvents();
  list_ = Program({CallByName("caller")});
  StartOn(MainInterpreter(), list_);
  RunFrames(MainInterpreter(), 1);
  EXPECT_EQ(Read(Normal(5)), 55);
  EXPECT_EQ(Read(Normal(6)), 7);
  EXPECT_EQ(Read(Normal(7)), 77);
}

// --- Label jumps ---

TEST_F(EventCallsTest, TheLabelAboveTheJumpWinsOverTheOneBelow) {
  // Variable 2 is raised on each pass and the list ends once it exceeds 2: the jump goes up at 1
  // and at 2, and the third pass stops. Had the lower label won, variable 2 would be 1 and
  // variable 3 would be 1.
  Run(Program({Add(Normal(1), 1), Label("L"), Add(Normal(2), 1), IfNumber(Normal(2), 0, 2), CaseHeader(1),
               Command(172, {}, 1), BranchEnd(), Jump("L"), Label("L"), Set(Normal(3), 1)}));
  EXPECT_EQ(Read(Normal(1)), 1);
  EXPECT_EQ(Read(Normal(2)), 3);
  EXPECT_EQ(Read(Normal(3)), 0);
}

TEST_F(EventCallsTest, AJumpGoesDownWhenNoLabelIsAboveAndIgnoresMissingLabels) {
  Run(Program({Jump("nowhere"), Jump("down"), Set(Normal(1), 1), Label("down"), Set(Normal(2), 2)}));
  EXPECT_EQ(Read(Normal(1)), 0);
  EXPECT_EQ(Read(Normal(2)), 2);
}

TEST_F(EventCallsTest, ALabelNameIsComparedAfterItsTextCodes) {
  // Run as common event 6, the jump's name becomes "at<c:6>", which matches the label's plain
  // text.
  Run(Program({Jump("at\\self"), Set(Normal(1), 1), Label("at<c:6>"), Set(Normal(2), 2)}), 1, 6);
  EXPECT_EQ(Read(Normal(1)), 0);
  EXPECT_EQ(Read(Normal(2)), 2);
}

TEST_F(EventCallsTest, JumpsIntoAndOutOfLoopsFixTheLoopStacks) {
  struct Case {
    const char* name;
    std::vector<EventCommand> list;
    std::vector<int32_t> indents;
    std::vector<int32_t> counters;
  };
  // Each list stops at a wait, so the stacks can be read as the jump left them. A jump into a loop
  // skips its header, so the loop is entered with count 0 rather than 5 or 3. Leaving loops must
  // drop their entries, or a later loop end would act on the wrong loop.
  const Case cases[] = {
      {"into an endless loop below",
       Program({Jump("in"), LoopForever(), Label("in", 1), Wait(1, 1), LoopEnd()}),
       {0},
       {kEndlessLoopCount}},
      {"into a counted loop below",
       Program({Jump("in"), LoopCount(5), Label("in", 1), Wait(1, 1), LoopEnd()}),
       {0},
       {0}},
      {"out of two loops down",
       Program(
           {LoopForever(), LoopCount(9, 1), Jump("out", 2), LoopEnd(1), LoopEnd(), Label("out"), Wait(1)}),
       {},
       {}},
      {"back into a loop above",
       Program(
           {Jump("skip"), LoopCount(3), Label("up", 1), Wait(1, 1), LoopEnd(), Label("skip"), Jump("up")}),
       {0},
       {0}},
      {"out of a loop to a label above",
       Program(
           {Jump("start"), Label("top"), Wait(1), Label("start"), LoopForever(), Jump("top", 1), LoopEnd()}),
       {},
       {}},
  };
  for (const Case& c : cases) {
    CommandInterpreter& interpreter = Run(c.list);
    EXPECT_EQ(interpreter.loopIndents, c.indents) << c.name;
    EXPECT_EQ(interpreter.loopCounters, c.counters) << c.name;
  }
}

TEST_F(EventCallsTest, APrecompiledJumpAppliesItsLoopPairs) {
  // Jump data: [1, target, pair count, (indent, count) ...]; -1 leaves a loop.
  EventCommand jump = Jump("x");
  // The first pair drops the inner loop, turning indents {0, 1} into {0}; the second adds a loop
  // at indent 4 with count 7. Target 3 is the label's line, past both assignments.
  jump.jumpTargets = {1, 3, 2, -1, -1, 4, 7};
  list_ = Program({jump, Set(Normal(1), 1), Set(Normal(1), 2), Label("x"), Wait(1)});
  StartOn(interpreter_, list_);
  // Two open loops are faked after the start, to give the pairs something to remove and something
  // to keep.
  interpreter_.loopIndents = {0, 1};
  interpreter_.loopCounters = {5, 6};
  RunFrames(interpreter_, 1);
  EXPECT_EQ(Read(Normal(1)), 0);
  EXPECT_EQ(interpreter_.loopIndents, (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(interpreter_.loopCounters, (std::vector<int32_t>{5, 7}));
}

}  // namespace
