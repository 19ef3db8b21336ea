#include "engine/interpreter/location_text.h"

#include <gtest/gtest.h>

#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

class LocationTextTest : public InterpreterTest {};

// Gives the caller a called child running the given event at the given line.
CommandInterpreter& AddCallee(CommandInterpreter& caller, int32_t mapEventId, int32_t commonEventId, int32_t line) {
  caller.children.emplace_back();
  CommandInterpreter& callee = caller.children.front();
  callee.parent = &caller;
  callee.mapEventId = mapEventId;
  callee.commonEventId = commonEventId;
  callee.line = line;
  return callee;
}

TEST_F(LocationTextTest, ACalledCommonEventNamesItselfAndItsCaller) {
  LoadTestMap(1, {{3, "", {{0, {}}}}});
  CommandInterpreter caller;
  caller.StartRun(nullptr, 3, -1);
  caller.line = 5;  // already past the call command at line 4
  // A called common event takes its caller's map event.
  CurrentInterpreter = &AddCallee(caller, 3, 12, 8);

  EXPECT_EQ(ProcessLocationText(), "処理地点:【マップEv 3 コモンEv 12 行 8 】       <=[ Ev3  line4 ]");
}

TEST_F(LocationTextTest, WithoutAnInterpreterTheCurrentLocationIsUsed) {
  CurrentInterpreter = nullptr;
  CurrentLocation = {-1, 7, 2};
  EXPECT_EQ(ProcessLocationText(), "処理地点:【コモンEv 7 行 2 】");
}

TEST_F(LocationTextTest, TheTraceRunsUpOrDownTheWholeChain) {
  CommandInterpreter top;
  top.mapEventId = 1;
  top.line = 3;
  CommandInterpreter& middle = AddCallee(top, 1, 4, 7);
  CommandInterpreter& bottom = AddCallee(middle, -1, 9, 0);

  EXPECT_EQ(CallTraceText(&bottom, true), "Common9 line0 <- \r\nEv1 Common4 line6 <- \r\nEv1  line2");
  // Downward from any member of the chain starts at its top.
  EXPECT_EQ(CallTraceText(&middle, false), "Ev1  line2 -> \r\nEv1 Common4 line6 -> \r\nCommon9 line0");
  CommandInterpreter alone;
  alone.line = 5;
  EXPECT_EQ(CallTraceText(&alone, false), " line5");
  EXPECT_EQ(CallTraceText(nullptr, true), "");
}

TEST_F(LocationTextTest, AnErrorInACalledEventCarriesTheTrace) {
  SetCommonEvent(2, {Comment(), Command(141)});
  Run(Program({Comment(), CallCommon(2)}), 1, 5);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].third, "処理地点:【コモンEv 2 行 1 】       <=[ Common5 line1 ]");
}

}  // namespace
