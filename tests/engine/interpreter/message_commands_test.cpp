/*
 * Checks how message and choice commands fill GameEventRuntimeState and hold the interpreter until
 * the windows close. Run starts a command list and plays frames; the command stores its texts and
 * registers the interpreter as the waiter. The test then plays the user by setting the selected
 * choice and closing the windows, and a further RunFrames shows where the event goes on. Normal(1)
 * and Normal(2) serve as markers for which commands have run.
 */
#include "engine/interpreter/message_commands.h"

#include <gtest/gtest.h>

#include "engine/presentation/choice_window.h"
#include "engine/presentation/message_window.h"
#include "engine/state/event_runtime_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

class MessageCommandsTest : public InterpreterTest {};

TEST_F(MessageCommandsTest, AMessageThatConvertsToNothingOpensAWindowWithOneSpace) {
  CommandInterpreter& interpreter = Run(Program({Message("")}));
  const EventRuntimeState& runtime = GameEventRuntimeState;
  // The window text becomes one space, while lastMessageText keeps the real, empty result.
  EXPECT_EQ(runtime.messageText, " ");
  EXPECT_EQ(runtime.lastMessageText, "");
  EXPECT_TRUE(runtime.messageWindowShown);
  EXPECT_EQ(runtime.messageWaiter, &interpreter);
  EXPECT_EQ(interpreter.waitMessage, 1);
  ASSERT_EQ(Conversions().size(), 1u);
  EXPECT_EQ(Conversions()[0].mode, kTextCodesMessage);
}

TEST_F(MessageCommandsTest, AMessageIsConvertedInTheRunningEventsContext) {
  LoadTestMap(6, {});
  Run(Program({Message("from \\self")}), 1, 3);
  // The harness converter replaces \self with a mark that holds the common event number, here the
  // 3 passed to Run.
  EXPECT_EQ(GameEventRuntimeState.messageText, "from <c:3>");
  ASSERT_EQ(Conversions().size(), 1u);
  EXPECT_EQ(Conversions()[0].commonEventId, 3);
  EXPECT_EQ(Conversions()[0].mapId, 6);
  EXPECT_EQ(Conversions()[0].mapEventId, -1);
}

TEST_F(MessageCommandsTest, TheInterpreterWaitsUntilTheMessageWindowCloses) {
  // Three frames pass with the window open and the Set after the message still has not run.
  CommandInterpreter& interpreter = Run(Program({Message("a"), Set(Normal(1), 1)}), 3);
  EXPECT_EQ(Read(Normal(1)), 0);
  CloseMessageWindow();
  RunFrames(interpreter, 1);
  EXPECT_EQ(Read(Normal(1)), 1);
  EXPECT_EQ(GameEventRuntimeState.messageWaiter, nullptr);
}

TEST_F(MessageCommandsTest, AMessageRetriesWhileAWindowIsStillOpen) {
  // A choice text that is not empty counts as an open window. The message command then leaves the
  // line at 0 and tries again in the next frame.
  GameEventRuntimeState.choiceText = "other\n";
  CommandInterpreter& interpreter = Run(Program({Message("mine")}), 2);
  EXPECT_EQ(interpreter.line, 0);
  EXPECT_EQ(GameEventRuntimeState.messageText, "");
  GameEventRuntimeState.choiceText.clear();
  RunFrames(interpreter, 1);
  EXPECT_EQ(GameEventRuntimeState.messageText, "mine");
}

// Appends the cases 2 to 4 to the given head, each adding its own number to what Normal(1) shows,
// then a Set behind the branch that proves the event left it. The end command is added here
// because the list goes to Run without passing through Program.
std::vector<EventCommand> ChoiceBranch(std::vector<EventCommand> head) {
  std::vector<EventCommand> list = std::move(head);
  for (int32_t number = 2; number <= 4; ++number) {
    list.push_back(CaseHeader(number));
    list.push_back(Set(Normal(1), number, 1));
  }
  list.push_back(BranchEnd());
  list.push_back(Set(Normal(2), 1));
  list.push_back(Command(kEndCommandCode));
  return list;
}

TEST_F(MessageCommandsTest, AMessageFollowedByChoicesShowsBothAndTheChosenCaseRuns) {
  // In 0x23 the low digit is the number of choices and the high digit the case taken on cancel.
  // Case numbers start at 2, so cancel case 2 is stored as choice index 0.
  CommandInterpreter& interpreter =
      Run(ChoiceBranch({Message("Which?"), Choices(0x23, {"one", "two", "three"})}), 1);
  const EventRuntimeState& runtime = GameEventRuntimeState;
  EXPECT_TRUE(runtime.messageWithChoices);
  EXPECT_EQ(runtime.choiceText, "one\ntwo\nthree\n");
  EXPECT_EQ(runtime.choiceTexts[1], "two");
  EXPECT_EQ(runtime.choiceCount, 3);
  EXPECT_EQ(runtime.choiceCancelNumber, 0);
  EXPECT_EQ(runtime.choiceWaiter, &interpreter);
  EXPECT_EQ(interpreter.line, 2);  // both commands consumed

  // Index 1 is the second choice and runs case 3. Both windows have to be closed before the event
  // goes on.
  GameChoiceWindow().selected = 1;
  CloseChoiceWindow();
  CloseMessageWindow();
  RunFrames(interpreter, 1);
  EXPECT_EQ(Read(Normal(1)), 3);
  EXPECT_EQ(Read(Normal(2)), 1);
}

TEST_F(MessageCommandsTest, CancellingAChoiceRunsTheCancelCase) {
  CommandInterpreter& interpreter = Run(ChoiceBranch({Choices(0x43, {"one", "two", "three"})}), 1);
  EXPECT_FALSE(GameEventRuntimeState.messageWithChoices);
  // 0x43 names case 4 for cancel, which is choice index 2.
  GameChoiceWindow().selected = GameEventRuntimeState.choiceCancelNumber;
  CloseChoiceWindow();
  RunFrames(interpreter, 1);
  EXPECT_EQ(Read(Normal(1)), 4);
}

TEST_F(MessageCommandsTest, ChoicesWithOnlyEmptyTextsTakeTheCancelCaseAtOnce) {
  CommandInterpreter& interpreter = Run(ChoiceBranch({Choices(0x23, {"", "", ""})}), 1);
  // Case 2 comes from the cancel digit of 0x23, and it runs in the very frame of the command, with
  // no wait.
  EXPECT_EQ(Read(Normal(1)), 2);
  EXPECT_EQ(Read(Normal(2)), 1);
  EXPECT_EQ(interpreter.waitMessage, 0);
  EXPECT_TRUE(GameEventRuntimeState.choiceCloseWhenShown);
  EXPECT_EQ(GameEventRuntimeState.choiceText, "");
}

TEST_F(MessageCommandsTest, AMessageFollowedByEmptyChoicesDropsTheChoiceFlag) {
  // The message command looks ahead to the choices, but with no text to show the message stands
  // alone.
  Run(ChoiceBranch({Message("Which?"), Choices(0x23, {""})}), 1);
  EXPECT_FALSE(GameEventRuntimeState.messageWithChoices);
  EXPECT_EQ(GameEventRuntimeState.messageText, "Which?");
}

TEST_F(MessageCommandsTest, ChoicesBeyondTenHaveNoSlotButStayInTheText) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < 12; ++i) texts.push_back("c" + std::to_string(i));
  // 0x0C asks for twelve choices. The last slot, index 9, holds "c9", while the joined text still
  // ends in "c11".
  Run(Program({Choices(0x0C, texts)}));
  EXPECT_EQ(GameEventRuntimeState.choiceTexts[9], "c9");
  EXPECT_EQ(GameEventRuntimeState.choiceText.substr(GameEventRuntimeState.choiceText.size() - 4), "c11\n");
}

// messageWaiter is a plain pointer to the interpreter, so it has to be cleared when the
// interpreter is destroyed at the end of the inner block. Otherwise closing the window would write
// through a dangling pointer.
TEST_F(MessageCommandsTest, AWaitingInterpreterThatDiesLeavesNoWaiterBehind) {
  {
    CommandInterpreter interpreter;
    const std::vector<EventCommand> list = Program({Message("bye")});
    StartOn(interpreter, list);
    RunFrames(interpreter, 1);
    EXPECT_EQ(GameEventRuntimeState.messageWaiter, &interpreter);
  }
  EXPECT_EQ(GameEventRuntimeState.messageWaiter, nullptr);
  CloseMessageWindow();  // must not touch the dead interpreter
}

}  // namespace
