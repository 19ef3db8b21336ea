// The event commands with the conversion in place of the harness's recording stand-in: the
// message command takes its "@" number line into system variable 0 and converts the rest.
#include <gtest/gtest.h>

#include <string>

#include "engine/presentation/text_codes.h"
#include "engine/state/event_runtime_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

class TextCodeCommands : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    SetTextCodeConverter(nullptr);
  }
};

TEST_F(TextCodeCommands, TheMessageCommandTakesItsNumberLineAndConvertsTheRest) {
  Run(Program({Set(Normal(1), 42), Message("@37\nHP \\v[1]\\c[2]")}));
  EXPECT_EQ(GameEventRuntimeState.messageText, "HP 42\x01\x06\x02\x0E\x0E\x10\x01");
  EXPECT_EQ(GameVariableStore.ReadIntVariable(9000000), 37);
}

}  // namespace
