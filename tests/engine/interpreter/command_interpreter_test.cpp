/*
 * Checks the interpreter object itself: how it turns arguments into values and characters, what
 * clearing and resetting leave in place, which event the main interpreter starts next, and what
 * copying, moving and destroying do to what it owns. StartRun sets the running map event and
 * common event, on which the relative ids depend. StartNextEvent consults the global reservation,
 * the start requests of map events and the common events that ResetInterpreter collected. Tests on
 * the string-input handle count deletions, since each handle may be deleted once.
 */
#include "engine/interpreter/command_interpreter.h"

#include <gtest/gtest.h>

#include "engine/interpreter/location_text.h"
#include "engine/state/event_runtime_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

class CommandInterpreterTest : public InterpreterTest {};

TEST_F(CommandInterpreterTest, ResolveIntArgumentTakesLiteralsAndRebasesTheRelativeForms) {
  LoadTestMap(3, {{5, "", {{0, {}}}}, {0, "", {{0, {}}}}});
  GameVariableStore.accessMapId = 3;
  GameVariableStore.WriteIntVariable(MapSelfVariableId(0, 0), 70);
  // The id of a map self variable holds the event and the slot but not the map, so the map is
  // named before each access here.
  GameVariableStore.accessMapId = 3;
  GameVariableStore.WriteIntVariable(MapSelfVariableId(5, 2), 52);
  GameVariableStore.WriteIntVariable(CommonSelfVariableId(2, 3), 23);

  CommandInterpreter interpreter;
  interpreter.StartRun(nullptr, 5, 2);
  struct Case {
    VariableCallId id;
    int32_t expected;
  };
  // Numbers up to 999999 are literals and 1000000 is the first variable id. In the relative forms
  // the event part is ignored: 99992 keeps its last digit, slot 2, and 99903 ends in slot 3.
  const Case cases[] = {
      {999999, 999999},             // the largest literal
      {-123, -123},                 // negative literals too
      {1000000, 70},                // map event 0's self variable 0
      {ThisMapSelf(2), 52},         // this map event (5), slot 2
      {ThisMapSelf(99992), 52},     // only the slot counts
      {ThisCommonSelf(3), 23},      // this common event (2), slot 3
      {ThisCommonSelf(99903), 23},  // only the slot counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(interpreter.ResolveIntArgument(c.id), c.expected) << c.id;
  }
}

TEST_F(CommandInterpreterTest, StoreIntResultRebasesToTheRunningEvent) {
  LoadTestMap(1, {{4, "", {{0, {}}}}});
  SetCommonEvent(12, {});
  CommandInterpreter interpreter;
  interpreter.StartRun(nullptr, 4, 12);

  interpreter.StoreIntResult(ThisCommonSelf(3), 33);
  interpreter.StoreIntResult(ThisMapSelf(7), 47);
  // A common event has 100 self variables, so event 12, slot 3 lies 12 * 100 + 3 above the base of
  // 15000000.
  EXPECT_EQ(Read(15000000 + 1200 + 3), 33);
  GameVariableStore.accessMapId = 1;
  EXPECT_EQ(Read(MapSelfVariableId(4, 7)), 47);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(CommandInterpreterTest, StoringAMapSelfVariableWithoutAMapEventReportsAndStoresNothing) {
  LoadTestMap(1, {{0, "", {{0, {}}}}});
  CommandInterpreter interpreter;
  // The -1 means that no map event is running, so an id relative to this map event has nothing to
  // refer to.
  interpreter.StartRun(nullptr, -1, 1);
  interpreter.StoreIntResult(ThisMapSelf(3), 9);

  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].first.find("1100003"), std::string::npos);
  EXPECT_NE(Errors()[0].second.find("処理地点"), std::string::npos);
  GameVariableStore.accessMapId = 1;
  // Event 0 is on the map, so a store that fell back to it would show here.
  for (int32_t slot = 0; slot < 10; ++slot) EXPECT_EQ(Read(MapSelfVariableId(0, slot)), 0);
}

TEST_F(CommandInterpreterTest, ResolveCharacterNamesPlayerFollowersAndMapEvents) {
  LoadTestMap(1, {{2, "", {{0, {}}}}, {7, "", {{0, {}}}}});
  CommandInterpreter interpreter;
  interpreter.StartRun(nullptr, 7, -1);
  // The argument is resolved as a number first, so a variable can name a character too.
  GameVariableStore.WriteIntVariable(Normal(1), -4);

  EXPECT_EQ(interpreter.ResolveCharacter(-2), &GamePlayer);
  // Follower n is named by -3 - n: -3 is the first and -7 the fifth. -8 is past the last one and
  // gives null.
  EXPECT_EQ(interpreter.ResolveCharacter(-3), &GamePlayer.followers[0]);
  EXPECT_EQ(interpreter.ResolveCharacter(-7), &GamePlayer.followers[4]);
  EXPECT_EQ(interpreter.ResolveCharacter(Normal(1)), &GamePlayer.followers[1]);
  EXPECT_EQ(interpreter.ResolveCharacter(-8), nullptr);
  EXPECT_EQ(interpreter.ResolveCharacter(-1), GameCurrentMap.FindEvent(7));
  EXPECT_EQ(interpreter.ResolveCharacter(2), GameCurrentMap.FindEvent(2));
  EXPECT_EQ(interpreter.ResolveCharacter(3), nullptr);
  // Without a running map event, -1 names nobody, although event 7 is still on the map.
  interpreter.mapEventId = -1;
  EXPECT_EQ(interpreter.ResolveCharacter(-1), nullptr);
}

TEST_F(CommandInterpreterTest, ClearingKeepsTheDeepBranchStatesAndTheCallFields) {
  CommandInterpreter interpreter;
  // Clearing covers indents 0 to 49. These two values sit on either side of that limit, so the
  // test fails if it moves.
  interpreter.branchStates[49] = 5;
  interpreter.branchStates[50] = 6;
  interpreter.callDepth = 3;
  interpreter.line = 8;
  interpreter.loopIndents = {1};
  interpreter.loopCounters = {2};
  interpreter.children.emplace_back();
  interpreter.ClearInterpreterState();

  EXPECT_EQ(interpreter.branchStates[49], 0);
  EXPECT_EQ(interpreter.branchStates[50], 6);
  EXPECT_EQ(interpreter.callDepth, 3);
  EXPECT_EQ(interpreter.line, 8);
  EXPECT_TRUE(interpreter.loopIndents.empty());
  EXPECT_TRUE(interpreter.children.empty());
  EXPECT_EQ(interpreter.mapEventId, -1);
  EXPECT_FALSE(interpreter.commands);
  // A new interpreter's deep branch states start at 0 as well.
  EXPECT_EQ(CommandInterpreter().branchStates[kBranchStateCount - 1], 0);
}

// --- Choosing the main interpreter's next event ---

TEST_F(CommandInterpreterTest, AReservedCommonEventWinsOverARequestedMapEventAndIsConsumed) {
  SetCommonEvent(2, {Set(Normal(1), 22)});
  LoadTestMap(1, {{3, "", {{0, {Set(Normal(2), 33)}}}}});
  GameCurrentMap.FindEvent(3)->startRequested = true;
  GameEventRuntimeState.ReservedCommonEvent = 2;
  CommandInterpreter& main = MainInterpreter();
  // Starting a common event does not touch the map event id, so a recognisable value is placed
  // here first.
  main.mapEventId = 9;

  main.StartNextEvent();
  EXPECT_EQ(main.commonEventId, 2);
  EXPECT_EQ(main.mapEventId, 9);  // kept from before the start
  EXPECT_EQ(GameEventRuntimeState.ReservedCommonEvent, -1);
  // The map event was passed over, not refused: its request has to stay or it would be lost.
  EXPECT_TRUE(GameCurrentMap.FindEvent(3)->startRequested);

  RunFrames(main, 2);
  EXPECT_EQ(Read(Normal(1)), 22);
  EXPECT_EQ(Read(Normal(2)), 33);  // the map event starts once the common event ended
}

TEST_F(CommandInterpreterTest, AReservationOfAMissingCommonEventIsDropped) {
  GameEventRuntimeState.ReservedCommonEvent = 99;
  MainInterpreter().StartNextEvent();
  EXPECT_FALSE(MainInterpreter().commands);
  // The reservation is used up even though nothing starts, so it is not tried again on later
  // frames.
  EXPECT_EQ(GameEventRuntimeState.ReservedCommonEvent, -1);
}

TEST_F(CommandInterpreterTest, TheEarlierOfTwoRequestedMapEventsStartsAndTheOtherKeepsItsRequest) {
  LoadTestMap(1, {{4, "", {{0, {Set(Normal(1), 4)}}}}, {6, "", {{0, {Set(Normal(1), 6)}}}}});
  GameCurrentMap.FindEvent(4)->startRequested = true;
  GameCurrentMap.FindEvent(6)->startRequested = true;
  // Puts the player to the right of the event, so turning toward the player changes its direction
  // from 2 to 6.
  GamePlayer.x = 20;
  GameCurrentMap.FindEvent(4)->direction = 2;

  MainInterpreter().StartNextEvent();
  EXPECT_EQ(MainInterpreter().mapEventId, 4);
  EXPECT_FALSE(GameCurrentMap.FindEvent(4)->startRequested);
  EXPECT_TRUE(GameCurrentMap.FindEvent(6)->startRequested);
  // It turned toward the player and turns back when it ends.
  EXPECT_TRUE(GameCurrentMap.FindEvent(4)->turnedToPlayer);
  EXPECT_EQ(GameCurrentMap.FindEvent(4)->direction, 6);
  // The original direction comes back when the event ends, not when it starts, so a frame has to
  // run first.
  RunFrames(MainInterpreter(), 1);
  EXPECT_EQ(GameCurrentMap.FindEvent(4)->direction, 2);
  EXPECT_FALSE(GameCurrentMap.FindEvent(4)->turnedToPlayer);
}

TEST_F(CommandInterpreterTest, AnAutomaticStartEventKeepsItsRequest) {
  LoadTestMap(1, {{4, "", {{1, {Add(Normal(1), 1), Wait(1)}}}}});
  // Loading the map raised the request by itself, since the page has start kind 1.
  ASSERT_TRUE(GameCurrentMap.FindEvent(4)->startRequested);
  // The wait ends each frame's work, so the addition happens once a frame and three frames give 3.
  RunFrames(MainInterpreter(), 3);
  EXPECT_EQ(Read(Normal(1)), 3);  // starts again after each end while its page stays
}

TEST_F(CommandInterpreterTest, StartKindOneCommonEventsStartWhenTheirConditionHolds) {
  struct Case {
    int32_t operatorNibble;
    int32_t conditionValue;
    int32_t variable;
    bool starts;
  };
  // With the variable and the condition value both 3, operators 1 and 2 start the event while 0
  // and 5 do not. With 4 against 3, operator 0 starts it and operator 3 does not.
  const Case cases[] = {
      {6, 5, 7, true}, {6, 5, 4, false}, {0, 3, 4, true}, {0, 3, 3, false}, {1, 3, 3, true},
      {2, 3, 3, true}, {3, 3, 4, false}, {4, 3, 2, true}, {5, 3, 3, false}, {7, 0, 0, false},
  };
  for (const Case& c : cases) {
    BuildInterpreterWorld();
    // The start byte packs two values: the comparison operator in the upper four bits and the
    // start kind, here 1, in the lower four.
    SetCommonEvent(1, {Set(Normal(2), 1)}, "", static_cast<uint8_t>(c.operatorNibble << 4 | 1));
    CommonEventList[1].conditionVariable = Normal(1);
    CommonEventList[1].conditionValue = c.conditionValue;
    // The reset gathers the common events of start kind 1, so the event must be set up before it.
    // The variable is written after it and still decides, because the condition is tested when the
    // next event is chosen.
    MainInterpreter().ResetInterpreter(1);
    GameVariableStore.WriteIntVariable(Normal(1), c.variable);

    MainInterpreter().StartNextEvent();
    EXPECT_EQ(static_cast<bool>(MainInterpreter().commands), c.starts)
        << c.operatorNibble << " " << c.variable;
    if (c.starts) {
      EXPECT_EQ(MainInterpreter().commonEventId, 1);
    }
  }
}

// --- Copies and the string-input handle ---

TEST_F(CommandInterpreterTest, DestroyingARunningStringInputStoresThePrefixAlone) {
  {
    CommandInterpreter interpreter;
    interpreter.stringInputHandle = 41;
    interpreter.stringInputTarget = StringVar(2);
    interpreter.stringInputPrefix = "Name:";
    StringInputOpen = 1;
  }
  // The destructor at the end of the block stores the prefix without any typed text, reports -1,
  // marks the input closed and deletes the handle.
  EXPECT_EQ(ReadText(StringVar(2)), "Name:");
  EXPECT_EQ(StringInputResult, -1);
  EXPECT_EQ(StringInputOpen, 0);
  EXPECT_EQ(KeyInputs().deleted, std::vector<int32_t>{41});
}

TEST_F(CommandInterpreterTest, ACopyDoesNotOwnTheKeyInputHandle) {
  {
    CommandInterpreter original;
    original.stringInputHandle = 41;
    original.stringInputTarget = StringVar(1);
    CommandInterpreter copy(original);
    CommandInterpreter assigned;
    assigned = original;
    // The handle has a single owner. If a copy kept the number, its destructor would delete an
    // input that the original still uses.
    EXPECT_EQ(copy.stringInputHandle, 0);
    EXPECT_EQ(assigned.stringInputHandle, 0);
    EXPECT_EQ(original.stringInputHandle, 41);
  }
  // Three interpreters died; the handle was deleted once.
  EXPECT_EQ(KeyInputs().deleted, std::vector<int32_t>{41});
}

TEST_F(CommandInterpreterTest, AMoveHandsTheKeyInputHandleOver) {
  std::vector<CommandInterpreter> interpreters(1);
  interpreters[0].stringInputHandle = 7;
  // Growing the list moves the interpreter; the handle must stay alive.
  for (int32_t i = 0; i < 20; ++i) interpreters.emplace_back();
  EXPECT_TRUE(KeyInputs().deleted.empty());
  EXPECT_EQ(interpreters[0].stringInputHandle, 7);
  interpreters.clear();
  // One deletion: the interpreters that were moved from no longer held the handle, and the twenty
  // added ones had none.
  EXPECT_EQ(KeyInputs().deleted, std::vector<int32_t>{7});
}

TEST_F(CommandInterpreterTest, ACopyRunsItsOwnListAndItsChildrenPointAtIt) {
  CommandInterpreter original;
  original.ownCommands = Program({Set(Normal(1), 1), Set(Normal(2), 2)});
  // Own() stands for the list inside the interpreter itself, so it has to lead to the list of
  // whichever object holds the reference.
  original.StartRun(CommandListRef::Own(), -1, -1);
  original.children.emplace_back();
  original.children.front().parent = &original;
  original.children.front().line = 4;
  original.line = 1;
  original.SetCurrentCommand(original.ownCommands, 1);

  CommandInterpreter copy(original);
  // These are addresses inside the object. Taken over unchanged, they would point into the
  // original and dangle once it is gone, so the copy must aim them at its own list, at the same
  // index, and at itself as parent.
  EXPECT_EQ(copy.CommandList(), &copy.ownCommands);
  EXPECT_EQ(copy.currentCommand, &copy.ownCommands[1]);
  EXPECT_EQ(copy.children.front().parent, &copy);

  CommandInterpreter moved(std::move(copy));
  EXPECT_EQ(moved.CommandList(), &moved.ownCommands);
  EXPECT_EQ(moved.children.front().parent, &moved);
  EXPECT_EQ(CallTraceText(&moved.children.front(), true), " line4 <- \r\n line0");
}

TEST_F(CommandInterpreterTest, ResetCollectsTheStartKindOneCommonEvents) {
  // The lower digit is the start kind and the upper one the comparison operator. 0x01 and 0x21 are
  // kind 1 and are collected in list order; 0x02 and 0x13 are kinds 2 and 3 and are left out.
  SetCommonEvent(0, {}, "a", 0x01);
  SetCommonEvent(1, {}, "b", 0x02);
  SetCommonEvent(2, {}, "c", 0x21);
  SetCommonEvent(3, {}, "d", 0x13);
  CommandInterpreter main;
  main.stringInputHandle = 0;
  main.callDepth = 4;
  main.ResetInterpreter(1);
  ASSERT_EQ(main.autoStartCommonEvents.size(), 2u);
  EXPECT_EQ(main.autoStartCommonEvents[0].name, "a");
  EXPECT_EQ(main.autoStartCommonEvents[1].name, "c");
  // A reset clears the call depth, which ClearInterpreterState leaves alone.
  EXPECT_EQ(main.callDepth, 0);
  EXPECT_EQ(main.isMain, 1);
}

}  // namespace
