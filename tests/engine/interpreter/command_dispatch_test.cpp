/*
 * Runs short command lists through the interpreter and checks which lines ran, mostly by the
 * values they leave in normal variables. Execute drives ExecuteCommand directly for tests that
 * look at single calls, while the harness's Run plays a list by frames. The first tests cover
 * control flow, event reservation, run modes and handler lookup, followed by the map commands. The
 * last group covers the fast codes, whose jump targets and operands are filled in by hand here.
 * The world is global, so loops over cases rebuild it where an earlier case would change the
 * result.
 */
#include "engine/interpreter/command_dispatch.h"

#include <gtest/gtest.h>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/tile_set.h"
#include "engine/interpreter/command_handlers.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

class CommandDispatchTest : public InterpreterTest {
 protected:
  // Some tests set the data version, which decides how chip numbers are converted, so the record
  // goes back to its defaults.
  void TearDown() override {
    GameBasicDataRecord = GameBasicData();
    InterpreterTest::TearDown();
  }

  // Runs the list from line 0 through ExecuteCommand alone, count times.
  CommandInterpreter& Execute(std::vector<EventCommand> list, int32_t calls = 1) {
    // The list is kept in the fixture rather than in a local, so it is still there when the test
    // examines the returned interpreter.
    list_ = std::move(list);
    interpreter_ = CommandInterpreter();
    StartOn(interpreter_, list_);
    CurrentInterpreter = &interpreter_;
    for (int32_t call = 0; call < calls; ++call) {
      // ExecuteCommand leaves the final step to its caller: the line moves on when it returns true
      // and stays where it is when it returns false.
      if (ExecuteCommand(interpreter_)) ++interpreter_.line;
    }
    return interpreter_;
  }
};

EventCommand WithJumps(EventCommand command, std::vector<int32_t> jumps) {
  command.jumpTargets = std::move(jumps);
  return command;
}

TEST_F(CommandDispatchTest, ContinuingCommandsRunInOneCallUntilAMessage) {
  CommandInterpreter& interpreter = Execute(Program(
      {Comment(), Set(Normal(1), 1), Label("x"), Set(Normal(2), 2), Message("hi"), Set(Normal(3), 3)}));
  EXPECT_EQ(Read(Normal(1)), 1);
  EXPECT_EQ(Read(Normal(2)), 2);
  EXPECT_EQ(Read(Normal(3)), 0);
  EXPECT_EQ(interpreter.line, 5);  // past the message, which the call ended with
  EXPECT_EQ(FrameCommandCount, 4);
  EXPECT_EQ(CurrentLocation.line, 4);
}

TEST_F(CommandDispatchTest, ACountedLoopRunsItsBodyCountTimes) {
  struct Case {
    int32_t count;
    int32_t expected;
  };
  // A count of zero or less skips the body and goes on after the loop end. The last case reads its
  // count, 4, from variable 5.
  const Case cases[] = {{3, 3}, {1, 1}, {0, 0}, {-2, 0}, {Normal(5), 4}};
  for (const Case& c : cases) {
    // The body adds to variable 1, so each case needs it back at 0.
    BuildInterpreterWorld();
    GameVariableStore.WriteIntVariable(Normal(5), 4);
    CommandInterpreter& interpreter =
        Run(Program({LoopCount(c.count), Add(Normal(1), 1, 1), LoopEnd(), Set(Normal(2), 1)}));
    EXPECT_EQ(Read(Normal(1)), c.expected) << c.count;
    EXPECT_EQ(Read(Normal(2)), 1) << c.count;
    EXPECT_TRUE(interpreter.loopIndents.empty());
    EXPECT_TRUE(interpreter.loopCounters.empty());
  }
}

TEST_F(CommandDispatchTest, AnEndlessLoopRunsUntilItsBreak) {
  // The comparison first holds when the counter reaches 5. The break sits at indent 2, inside a
  // case of the branch, and has to leave both that branch and the loop at indent 0 to reach the
  // last line.
  Run(Program({LoopForever(), Add(Normal(1), 1, 1), IfNumber(Normal(1), 1, 5, 1), CaseHeader(1, 1), Break(2),
               BranchEnd(1), LoopEnd(), Set(Normal(2), 1)}));
  EXPECT_EQ(Read(Normal(1)), 5);
  EXPECT_EQ(Read(Normal(2)), 1);
}

TEST_F(CommandDispatchTest, ContinueOnTheLastPassLeavesTheCountedLoop) {
  // A continue uses up a pass just as the loop end does. On the third pass none is left, so it has
  // to go past the loop end instead of back to the start; otherwise the body would run a fourth
  // time.
  CommandInterpreter& interpreter = Run(Program({LoopCount(3), Add(Normal(1), 1, 1), ContinueLoop(1),
                                                 Add(Normal(2), 1, 1), LoopEnd(), Set(Normal(3), 1)}));
  EXPECT_EQ(Read(Normal(1)), 3);
  EXPECT_EQ(Read(Normal(2)), 0);
  EXPECT_EQ(Read(Normal(3)), 1);
  EXPECT_TRUE(interpreter.loopIndents.empty());
}

TEST_F(CommandDispatchTest, ABreakLeavesOnlyTheInnerLoop) {
  // The inner loop starts at indent 1, so the break at indent 2 looks for the loop end at indent 1
  // and not the one at 0. The outer loop then makes both of its passes, adding 1 to each variable
  // every time.
  Run(Program({LoopCount(2), LoopForever(1), Add(Normal(1), 1, 2), Break(2), LoopEnd(1), Add(Normal(2), 1, 1),
               LoopEnd()}));
  EXPECT_EQ(Read(Normal(1)), 2);
  EXPECT_EQ(Read(Normal(2)), 2);
}

TEST_F(CommandDispatchTest, ABreakWithoutALoopEndAtItsIndentChangesNothing) {
  // No loop end follows at indent 0, so the break finds no target and the next line runs as if the
  // break were not there.
  CommandInterpreter& interpreter = Run(Program({LoopForever(), Break(1), Set(Normal(1), 1, 1)}));
  EXPECT_EQ(Read(Normal(1)), 1);
  EXPECT_EQ(interpreter.loopIndents.size(), 0u);  // the event ended, which empties the stacks
}

TEST_F(CommandDispatchTest, TheFirstComparisonThatHoldsPicksItsCase) {
  struct Case {
    int32_t value;
    int32_t expected;
  };
  const Case cases[] = {{10, 1}, {20, 2}, {30, 3}, {99, -1}};
  for (const Case& c : cases) {
    BuildInterpreterWorld();
    GameVariableStore.WriteIntVariable(Normal(1), c.value);
    // The 3 leads three groups of variable, value and operator. Value 20 fails the first group and
    // matches the second, so the body under CaseHeader(2) stores 2. Value 99 matches none and
    // takes the else body, which stores -1.
    Run(Program({Command(111, {3, Normal(1), 10, 0x12, Normal(1), 20, 0x12, Normal(1), 30, 0x12}),
                 CaseHeader(1), Set(Normal(2), 1, 1), CaseHeader(2), Set(Normal(2), 2, 1), CaseHeader(3),
                 Set(Normal(2), 3, 1), Else(), Set(Normal(2), -1, 1), BranchEnd(), Set(Normal(3), 1)}));
    EXPECT_EQ(Read(Normal(2)), c.expected) << c.value;
    // Shows that the lines after the branch end run whichever case was taken.
    EXPECT_EQ(Read(Normal(3)), 1) << c.value;
  }
}

TEST_F(CommandDispatchTest, ABranchThatMatchesNoCaseRunsNoBody) {
  // Variable 1 is 0 and does not equal 5, and there is no else, so control goes from the case
  // header to the branch end.
  CommandInterpreter& interpreter = Run(Program(
      {IfNumber(Normal(1), 2, 5), CaseHeader(1), Set(Normal(2), 1, 1), BranchEnd(), Set(Normal(3), 1)}));
  EXPECT_EQ(Read(Normal(2)), 0);
  EXPECT_EQ(Read(Normal(3)), 1);
  EXPECT_EQ(interpreter.branchStates[0], kBranchTaken);  // left by the branch end
}

TEST_F(CommandDispatchTest, ACaseWithoutItsBranchEndEndsTheEvent) {
  // The list is written out with its own end command. The branch sits at indent 1 and has no
  // branch end there, so the search for one runs out and the event stops.
  std::vector<EventCommand> list = {Comment(), IfNumber(Normal(1), 2, 5, 1), CaseHeader(1, 1),
                                    Set(Normal(2), 1, 2), Command(kEndCommandCode)};
  CommandInterpreter& interpreter = Run(list);
  EXPECT_EQ(Read(Normal(2)), 0);
  EXPECT_FALSE(interpreter.commands);
  EXPECT_EQ(interpreter.line, 0);  // the frame runner moved on from -1
}

TEST_F(CommandDispatchTest, ReservingACommonEventTakesRelativeNumbersFromTheRunningOne) {
  // Event 9 becomes the last common event, which sets the upper bound for the relative numbers
  // below.
  SetCommonEvent(9, {});
  struct Case {
    int32_t number;
    int32_t reserved;
  };
  // 600100 stands for the running event, here 7, and the distance from it is added: 600099 gives 6
  // and 600102 gives 9. The result is held within the list, so 600000 (7 - 100) gives 0 and 600900
  // (7 + 800) gives 9. Numbers from 500000 lose that base and are not held: 599999 gives 99999.
  const Case cases[] = {{600100, 7}, {600099, 6}, {600000, 0},    {600102, 9},
                        {600900, 9}, {500003, 3}, {599999, 99999}};
  for (const Case& c : cases) {
    GameEventRuntimeState.ReservedCommonEvent = -1;
    Run(Program({Command(211, {c.number})}), 1, 7);
    EXPECT_EQ(GameEventRuntimeState.ReservedCommonEvent, c.reserved) << c.number;
  }
}

TEST_F(CommandDispatchTest, ReservingAMapEventRequestsItsStart) {
  LoadTestMap(1, {{2, "", {{0, {Set(Normal(1), 1)}}, {0, {}}}}, {3, "", {{0, {}}}}});
  // Event 3 stays on the map but has no commands to run, which is a reason to refuse the request.
  GameCurrentMap.FindEvent(3)->commands.clear();
  struct Case {
    int32_t event;
    int32_t page;
    bool requested;
  };
  // Pages count from 0, so page 1 is the second and last of event 2 and page 2 is past its end.
  // Event 4 is not on the map.
  const Case cases[] = {{2, 1, true}, {2, 2, false}, {3, 0, false}, {4, 0, false}};
  for (const Case& c : cases) {
    for (Game_Event& event : GameCurrentMap.events) event.startRequested = false;
    Run(Program({Command(211, {c.event, c.page})}));
    // Looked up afresh because the event may be missing; the null test below makes that count as
    // not requested.
    const Game_Event* event = GameCurrentMap.FindEvent(c.event);
    EXPECT_EQ(event != nullptr && event->startRequested, c.requested) << c.event << " " << c.page;
  }
  GameCurrentMap.FindEvent(2)->eraseTotal = 10;
  Run(Program({Command(211, {2, 0})}));
  EXPECT_FALSE(GameCurrentMap.FindEvent(2)->startRequested);  // being erased
}

TEST_F(CommandDispatchTest, TitleAndEndCommandsSetTheRunModeAndEndTheEvent) {
  CommandInterpreter& title = Run(Program({Command(174), Set(Normal(1), 1)}));
  EXPECT_EQ(GameRuntimeState.RunMode, 0);
  EXPECT_EQ(GameSystemState.variables[kSysResetHistory], 2);
  EXPECT_FALSE(title.commands);
  // Set to a value that neither command stores, so the -1 below must come from command 175.
  GameRuntimeState.RunMode = 1;
  CommandInterpreter& end = Run(Program({Command(175), Set(Normal(1), 1)}));
  EXPECT_EQ(GameRuntimeState.RunMode, -1);
  EXPECT_FALSE(end.commands);
  EXPECT_EQ(Read(Normal(1)), 0);
}

TEST_F(CommandDispatchTest, TheRemovedSpeechCommandIsReportedAndSkipped) {
  // The error does not end the event: the line after the removed command still runs.
  Run(Program({Command(141), Set(Normal(1), 1)}));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].second, "この処理は実行されません。");
  EXPECT_EQ(Read(Normal(1)), 1);
}

TEST_F(CommandDispatchTest, EveryHandlerCodeHasItsHandlerInThisBuild) {
  for (int32_t code : {122, 123, 124, 125, 126, 130, 140, 151, 162, 173, 201, 220, 221, 222, 242, 250, 251, 252,
                       260, 270, 281, 290, 10001}) {
    EXPECT_TRUE(IsRegisteredHandlerCode(code)) << code;
    EXPECT_NE(BuiltInCommandHandler(code), nullptr) << code;
  }
  // So no command is skipped with the log line of a missing handler (looked for in English).
  const int32_t previousLanguage = GetMessageLanguage();
  SetMessageLanguage(1);
  Run(Program({Command(290), Command(10001, {19}), Command(250), Set(Normal(1), 1)}), 3);
  SetMessageLanguage(previousLanguage);
  EXPECT_EQ(Read(Normal(1)), 1);
  EXPECT_EQ(DebugLogText.find("has no handler"), std::string::npos);
}

TEST_F(CommandDispatchTest, NothingRunsWhileATitleRestartIsInProgress) {
  GameEventRuntimeState.titleRestartInProgress = true;
  CommandInterpreter& interpreter = Execute(Program({Set(Normal(1), 1)}));
  EXPECT_EQ(Read(Normal(1)), 0);
  EXPECT_EQ(interpreter.line, 0);
}

// --- Map commands ---

TEST_F(CommandDispatchTest, TileAttributesChangeByChipNumberAndComeBackFromTheBackup) {
  LoadTestMap(1, {});
  GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 200;
  // The backup holds 1 everywhere while the live table is filled with 0, so the restore at the end
  // can be told from the changes.
  GameCurrentMap.loadedTileAttributes.assign(64, 1);
  GameVariableStore.WriteIntVariable(Normal(1), 20);
  struct Case {
    int32_t mapSettingMode;
    int32_t argument;
    int32_t changedIndex;  // -1: none
  };
  // Negative numbers lose their sign and then 3, so -34 gives 31. Variable value 20 gives 20 + 16
  // = 36 at this data version. Literal 40 gives 40 + 24 = 64, one past the last of the 64 entries,
  // and changes nothing.
  const Case cases[] = {
      {0, 3, 3},           // a literal chip number below 8 stays
      {0, 9, 33},          // 8 and above are shifted by 24
      {0, -34, 31},        // negative chip numbers
      {1, 3, 4},           // the map-setting image mode shifts by one
      {0, Normal(1), 36},  // a variable of old data: 16 and above shifted by 16
      {0, 40, -1},         // beyond the table
  };
  for (const Case& c : cases) {
    GameCurrentMap.tileAttributes.assign(64, 0);
    GameSystemState.mapSettingMode = c.mapSettingMode;
    GameRuntimeState.tileImagesChanged = false;
    Run(Program({Command(240, {c.argument, 77})}));
    // The whole table is checked, so a write to a wrong index shows as well as a missing one.
    for (int32_t i = 0; i < 64; ++i) {
      EXPECT_EQ(GameCurrentMap.tileAttributes[static_cast<size_t>(i)], i == c.changedIndex ? 77 : 0)
          << c.argument;
    }
    // The flag is raised in each case, including the one whose index lies outside the table.
    EXPECT_TRUE(GameRuntimeState.tileImagesChanged);
  }
  GameSystemState.mapSettingMode = 0;
  // This number is not a chip: it copies the loaded attributes over the live table.
  Run(Program({Command(240, {-1000000, 0})}));
  EXPECT_EQ(GameCurrentMap.tileAttributes, GameCurrentMap.loadedTileAttributes);
}

TEST_F(CommandDispatchTest, ATilesetChangeTakesOverTheWholeTileset) {
  LoadTestMap(1, {});
  TileSetList& tileSets = GameCurrentMap.tileSets;
  tileSets.assign(2, TileSet());
  // Name 0 is the base image and the names after it belong to the autotiles, so name 3 arrives as
  // autotile image 2.
  tileSets[1].imageNames[0] = "caves.png";
  tileSets[1].imageNames[3] = "cave.png";
  tileSets[1].tileAttributes.assign(40, 5);
  GameRuntimeState.tileImagesChanged = false;
  Run(Program({Command(241, {1})}));
  EXPECT_EQ(GameCurrentMap.baseImageName, "caves.png");
  EXPECT_EQ(GameCurrentMap.autotileImageNames[2], "cave.png");
  EXPECT_EQ(GameCurrentMap.tileAttributes.size(), 40u);
  // The backup is replaced too, so a later restore brings back the attributes of the new tileset
  // and not those of the old one.
  EXPECT_EQ(GameCurrentMap.loadedTileAttributes, GameCurrentMap.tileAttributes);
  EXPECT_TRUE(GameRuntimeState.tileImagesChanged);

  GameCurrentMap.baseImageName = "kept";
  // Only tilesets 0 and 1 exist. Number 2 is ignored and the names stay.
  Run(Program({Command(241, {2})}));
  EXPECT_EQ(GameCurrentMap.baseImageName, "kept");
}

TEST_F(CommandDispatchTest, AScreenShakeTakesPowersOfTwoAndStopsBoth) {
  LoadTestMap(1, {});
  GameVariableStore.WriteIntVariable(Normal(1), 2147483647);
  // In 0x123 the digits are axis 1 (x), speed 2 and strength 3, giving 2^2 = 4 and 2^3 = 8. In
  // 0x045 the axis is 0 (y), with speed 2^4 = 16 and strength 2^5 = 32. The duration is stored
  // with one added, so 30 becomes 31.
  Run(Program({Command(280, {0x123, 30}), Command(280, {0x045, Normal(1)})}));
  EXPECT_EQ(GameCurrentMap.shake.strengthX, 8);
  EXPECT_EQ(GameCurrentMap.shake.speedX, 4);
  EXPECT_EQ(GameCurrentMap.shake.durationX, 31);
  RunFrames(interpreter_, 1);
  EXPECT_EQ(GameCurrentMap.shake.strengthY, 32);
  EXPECT_EQ(GameCurrentMap.shake.speedY, 16);
  // Adding one to the largest 32-bit value would overflow, so it is kept as it is.
  EXPECT_EQ(GameCurrentMap.shake.durationY, 2147483647);  // no overflow
  // Axis digit 2 acts on both directions, here with duration 0, which ends the running shakes.
  Run(Program({Command(280, {0x200, 0})}));
  EXPECT_EQ(GameCurrentMap.shake.durationY, 0);
  EXPECT_EQ(GameCurrentMap.shake.durationX, 0);
}

// --- Fast codes ---

TEST_F(CommandDispatchTest, ASkippedRunContinuesAfterItsLastLine) {
  Run(Program({WithJumps(Command(103000), {2}), Set(Normal(1), 1), Set(Normal(1), 2), Set(Normal(2), 1)}));
  EXPECT_EQ(Read(Normal(1)), 0);
  EXPECT_EQ(Read(Normal(2)), 1);
}

TEST_F(CommandDispatchTest, FastLoopCodesFollowTheirJumpTargets) {
  // A counted loop closed by 498001, an empty counted loop skipped by 179000, an endless loop left
  // by 171000, and 176000 going back to its loop start.
  CommandInterpreter& interpreter = Run(Program({
      LoopCount(3),                                 // 0
      Add(Normal(1), 1, 1),                         // 1
      WithJumps(Command(498001), {0}),              // 2
      WithJumps(Command(179000, {0}), {5}),         // 3
      Add(Normal(2), 1, 1),                         // 4
      LoopEnd(),                                    // 5
      LoopForever(),                                // 6
      Add(Normal(3), 1, 1),                         // 7
      WithJumps(Command(171000, {}, 1), {9}),       // 8
      WithJumps(Command(498000), {6}),              // 9
      LoopCount(2),                                 // 10
      Add(Normal(4), 1, 1),                         // 11
      WithJumps(Command(176000, {}, 1), {10, 14}),  // 12
      Add(Normal(5), 1, 1),                         // 13
      LoopEnd(),                                    // 14
  }));
  EXPECT_EQ(Read(Normal(1)), 3);
  EXPECT_EQ(Read(Normal(2)), 0);
  EXPECT_EQ(Read(Normal(3)), 1);
  EXPECT_EQ(Read(Normal(4)), 2);
  EXPECT_EQ(Read(Normal(5)), 0);
  EXPECT_TRUE(interpreter.loopIndents.empty());
}

TEST_F(CommandDispatchTest, AFastElseHeaderJumpsToTheBranchEndOnceACaseRan) {
  for (const int32_t value : {5, 4}) {
    BuildInterpreterWorld();
    GameVariableStore.WriteIntVariable(Normal(1), value);
    // The second jump target, 5, is the line of the branch end. With value 5 the case body has run
    // and the header jumps there; with value 4 it lets the else body store 2.
    Run(Program({IfNumber(Normal(1), 2, 5), CaseHeader(1), Set(Normal(2), 1, 1),
                 WithJumps(Command(420000, {0}), {1, 5}), Set(Normal(2), 2, 1), BranchEnd(),
                 Set(Normal(3), 1)}));
    EXPECT_EQ(Read(Normal(2)), value == 5 ? 1 : 2);
    EXPECT_EQ(Read(Normal(3)), 1);
  }
}

// A fast database command on the changeable database's type 0, field 0 (rows start at 7).
EventCommand FastDatabaseCommand(int32_t code, int32_t data, int32_t op, int32_t value) {
  // Command puts the code itself at argument 0, so the data number is argument 2 and the value
  // argument 5, as the operands below expect.
  EventCommand command = Command(code, {0, data, 0, 0, value});
  // The third entry is the operator. The fourth is 0 for the store code 250100 and 1 for the load
  // code 250101.
  command.jumpTargets = {1, 0, op, code - 250100, 0};
  command.operandRefs = {DatabaseOperand(1), ArgumentOperand(2), ArgumentOperand(5)};
  return command;
}

TEST_F(CommandDispatchTest, FastDatabaseStoresComputeAsThePlainCommandDoes) {
  struct Case {
    int32_t op;
    int32_t value;
    int32_t expected;
  };
  // From the starting 7, operators 0 to 5 set, add, subtract, multiply, divide and take the
  // remainder. Dividing by 0 keeps 7, the remainder by 0 is 0, and 7 / 2 drops its fraction to
  // give 3.
  const Case cases[] = {{0, 3, 3}, {1, 5, 12}, {2, 9, -2}, {3, 3, 21}, {4, 0, 7}, {4, 2, 3},
                        {5, 0, 0}, {5, 4, 3},  {6, 9, 9},  {7, 9, 7},  {8, 9, 7}};
  for (const Case& c : cases) {
    BuildInterpreterWorld();
    Run(Program({FastDatabaseCommand(250100, 1, c.op, c.value)}));
    EXPECT_EQ(ChangeableDatabase.tables[0].rows[1].integers[0], c.expected) << c.op << " " << c.value;
  }
}

TEST_F(CommandDispatchTest, AFastDatabaseStoreGrowsTheRowsAndRefusesNegativeRows) {
  // Row 5 does not exist yet, so the table grows to the six rows 0 to 5. Row -1 is reported and
  // adds no row.
  Run(Program({FastDatabaseCommand(250100, 5, 0, 44), FastDatabaseCommand(250100, -1, 0, 44)}));
  ASSERT_EQ(ChangeableDatabase.tables[0].rows.size(), 6u);
  EXPECT_EQ(ChangeableDatabase.tables[0].rows[5].integers[0], 44);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "DB操作：データ番号がマイナスです！ => データ -1");
}

TEST_F(CommandDispatchTest, AFastDatabaseLoadOfAMissingRowReadsAsThePlainCommand) {
  for (const int32_t data : {1, 10}) {
    BuildInterpreterWorld();
    ChangeableDatabase.tables[0].rows[1].integers[0] = 30;
    // Differs from the 30 in row 1, so the sum shows whether the value came from a stored row or
    // from the field's initial value.
    ChangeableDatabase.types[0].initialValues[0] = 11;
    EventCommand load = FastDatabaseCommand(250101, data, 1, 0);
    // The stored flags say what the fast form says: read, +=, the changeable database.
    load.intArgs[4] = 1 << 4 | 1 << 12;
    load.intArgs[5] = Normal(1);
    // A load needs other operands than a store: the variable it writes to takes the place of the
    // value, and the field's initial value is added for a row that is missing.
    load.operandRefs = {DatabaseOperand(1), ArgumentOperand(2), *VariableOperand(Normal(1), -1),
                        *FieldInitialValueOperand(1, 0, 0)};
    GameVariableStore.WriteIntVariable(Normal(1), 2);
    Run(Program({load}));
    // A missing row of the changeable database grows with the field's initial value.
    EXPECT_EQ(Read(Normal(1)), data == 1 ? 32 : 13) << data;
    EXPECT_EQ(ChangeableDatabase.GetDatabaseDataCount(0), data == 1 ? 3 : 11) << data;
  }
}

}  // namespace
