/*
 * Checks how common event command lists are rewritten into fast forms. A test fills entries of the
 * global CommonEventList, runs PrecompileCommonEvents over all of them, and reads the outcome from
 * three places in a command: the code in intArgs[0], the jumpTargets and the operandRefs. The
 * fixture rebuilds the world, empties the event lists and swaps in recording services before each
 * case, because the lists, the variable store, the databases and TestPlayFlag are globals shared
 * by the cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/data/database_name_index.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/state/engine_globals.h"
#include "tests/engine/interpreter/variable_test_world.h"

namespace {

using namespace VariableTestWorld;

// The command of the integer arguments given. Named apart from VariableTestWorld::Command: in the
// folder's unity unit InterpreterHarness::Command (code, then arguments) is visible too, and a call
// with one braced value would pick that one.
EventCommand CommandOf(std::vector<int32_t> args, uint8_t indent = 0, std::vector<std::string> texts = {}) {
  return VariableTestWorld::Command(std::move(args), indent, std::move(texts));
}

// The lists built here close with this command of code -1, which SlowCommandCode passes through
// unchanged.
EventCommand End() { return CommandOf({-1}); }

constexpr int32_t kMessage = 101;
constexpr int32_t kComment = 103;
constexpr int32_t kDebugText = 106;
constexpr int32_t kCondition = 111;
constexpr int32_t kOperation = 121;

// A 121 with operands a and b and the assignment and operation given.
EventCommand Operation(int32_t target, int32_t a, int32_t b, int32_t assignment, int32_t operation, int32_t extra = 0) {
  // The assignment starts at bit 8 and the operation at bit 12 of one word, so assignment 3 with
  // operation 2 gives 0x2300. The extra bits are ored in unchanged; the cases below use 1 and
  // 0x10000, and both keep the command from getting any fast data.
  return CommandOf({kOperation, target, a, b, (assignment << 8) | (operation << 12) | extra});
}

// Operation takes no indent, so nested operations get theirs here. The command is passed by value,
// which leaves the caller's copy as it was.
EventCommand Indented(EventCommand command, uint8_t indent) {
  command.indent = indent;
  return command;
}

struct TitleLog {
  std::vector<std::string> titles;
  std::vector<int32_t> waits;
};

// The function-local static lets service lambdas that capture nothing reach the log. It outlives a
// case, so SetUp has to replace it, or the title counts would carry over into the next one.
TitleLog& Titles() {
  static TitleLog log;
  return log;
}

class Precompiler : public testing::Test {
 protected:
  void SetUp() override {
    // The cases use common event indexes 0 to 7.
    BuildWorld(8);
    // Every case starts from empty common events, whatever a case before it left there.
    for (CommonEvent& event : CommonEventList) event.commands.clear();
    GameVariableStore.ResetVariableStore();
    Titles() = TitleLog();
    PrecompilerServices services;
    services.setWindowTitle = [](const std::string& title) { Titles().titles.push_back(title); };
    services.processMessages = [] {};
    // The wait is only recorded, so the case that expects 400 ms does not spend them.
    services.waitMs = [](int32_t ms) { Titles().waits.push_back(ms); };
    // The call hands back the services it replaces. TearDown installs them again, otherwise later
    // tests would go on writing into this log.
    previous_ = SetPrecompilerServices(services);
    // Cases that need test play raise the flag after SetUp and before they precompile; TearDown
    // lowers it again even when an assertion has ended the case early.
    TestPlayFlag = 0;
  }
  void TearDown() override {
    SetPrecompilerServices(previous_);
    TestPlayFlag = 0;
    TearDownWorld();
  }

  // Puts the commands into common event index and precompiles everything.
  std::vector<EventCommand>& Precompile(int32_t index, std::vector<EventCommand> commands) {
    // The result refers to the live list, not to a copy. A second call with the same index
    // replaces the commands behind an earlier reference, so finish the checks on one list before
    // building the next.
    CommonEventList[static_cast<size_t>(index)].commands = std::move(commands);
    PrecompileCommonEvents();
    return CommonEventList[static_cast<size_t>(index)].commands;
  }

  PrecompilerServices previous_;
};

int32_t CodeAt(const std::vector<EventCommand>& commands, size_t line) { return commands[line].intArgs[0]; }

TEST_F(Precompiler, CommentRunsBecomeOneSkip) {
  auto& commands =
      Precompile(0, {CommandOf({kComment}), CommandOf({kComment}), CommandOf({kComment}),
                     CommandOf({kMessage}), CommandOf({kComment}), CommandOf({kMessage}), End()});
  // Commands 0 to 2 form the run. Its target is 2, the last comment of the run, not 3, the message
  // that follows.
  EXPECT_EQ(CodeAt(commands, 0), kFastSkipRun);
  EXPECT_EQ(commands[0].jumpTargets, std::vector<int32_t>{2});
  // Only the head of a run is rewritten; the comments after it keep their own code.
  EXPECT_EQ(CodeAt(commands, 1), kComment);
  // A comment standing alone between two messages is no run and gets no target.
  EXPECT_EQ(CodeAt(commands, 4), kComment);
  EXPECT_TRUE(commands[4].jumpTargets.empty());
}

TEST_F(Precompiler, DebugTextOutsideTestPlay) {
  auto& commands = Precompile(
      0, {CommandOf({kMessage}), CommandOf({kDebugText}, 0, {"ValWatch:ON=2000000"}), CommandOf({kMessage}),
          CommandOf({kComment}), CommandOf({kDebugText}, 0, {"MessageBox:hello"}), CommandOf({kComment}),
          CommandOf({kMessage}), End()});
  // Without test play a ValWatch text counts as a plain comment, and between two messages it stays
  // a single one.
  EXPECT_EQ(CodeAt(commands, 1), kComment);
  // A debug text that shows a message box is neither a comment nor swallowed by a skipped run.
  EXPECT_EQ(CodeAt(commands, 3), kComment);
  EXPECT_EQ(CodeAt(commands, 4), kDebugText);
  // Had the message box text been turned into a comment, commands 3 to 5 would have joined into
  // one run and command 3 would carry the skip code.
  EXPECT_EQ(CodeAt(commands, 5), kComment);
}

TEST_F(Precompiler, ValWatchInTestPlayLeavesEveryCommonEventSlow) {
  TestPlayFlag = 1;
  CommonEventList[0].commands = {CommandOf({kComment}), CommandOf({kComment}), CommandOf({kComment}),
                                 Operation(2000001, 2000002, 5, 0, 0), End()};
  // The watch sits in event 5 while the commands that could become fast are in event 0, so the
  // case shows that one watch anywhere holds back the other lists too.
  CommonEventList[5].commands = {CommandOf({kDebugText}, 0, {"ValWatch:ON=2000001"}), End()};
  // A copy is needed because precompiling rewrites the commands in place.
  const std::vector<EventCommand> first = CommonEventList[0].commands;
  PrecompileCommonEvents();
  // This must be an ASSERT, since the loop below indexes both lists with one counter.
  ASSERT_EQ(CommonEventList[0].commands.size(), first.size());
  for (size_t line = 0; line < first.size(); ++line) {
    EXPECT_EQ(CommonEventList[0].commands[line].intArgs, first[line].intArgs) << line;
    EXPECT_TRUE(CommonEventList[0].commands[line].jumpTargets.empty()) << line;
    EXPECT_TRUE(CommonEventList[0].commands[line].operandRefs.empty()) << line;
  }
  EXPECT_EQ(CodeAt(CommonEventList[5].commands, 0), kDebugText);
  ASSERT_EQ(Titles().titles.size(), 1u);
  EXPECT_EQ(Titles().titles[0], "* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。");
  EXPECT_EQ(Titles().waits, std::vector<int32_t>{400});

  // Every later run turns it off again.
  PrecompileCommonEvents();
  EXPECT_EQ(CodeAt(CommonEventList[0].commands, 0), kComment);
  // The log was not cleared in between, so the second title proves that the notice is shown once
  // per run.
  EXPECT_EQ(Titles().titles.size(), 2u);
}

TEST_F(Precompiler, ValWatchAddedLaterUndoesEarlierFastForms) {
  TestPlayFlag = 1;
  CommonEventList[0].commands = {CommandOf({kComment}), CommandOf({kComment}),
                                 Operation(2000001, 2000002, 5, 0, 0), End()};
  PrecompileCommonEvents();
  // These two assertions make sure that fast forms exist first; without them the checks after the
  // second run could pass with nothing undone.
  ASSERT_EQ(CodeAt(CommonEventList[0].commands, 0), kFastSkipRun);
  ASSERT_EQ(CodeAt(CommonEventList[0].commands, 2), kFastVariableOperationFirst);
  // Common events imported with a watch: the next run leaves every list slow.
  CommonEventList[7].commands = {CommandOf({kDebugText}, 0, {"ValWatch:ON=2000001"}), End()};
  PrecompileCommonEvents();
  EXPECT_EQ(CodeAt(CommonEventList[0].commands, 0), kComment);
  EXPECT_EQ(CodeAt(CommonEventList[0].commands, 2), kOperation);
  // Going back to the plain code is not enough: the operand references have to go as well.
  EXPECT_TRUE(CommonEventList[0].commands[2].operandRefs.empty());
}

TEST_F(Precompiler, SingleComparisonBecomesFast) {
  // The condition's arguments are the number of comparisons, then a left side, a right side and a
  // comparison word for each of them. Header 401 opens the case and 499 ends the branch.
  auto& commands = Precompile(7, {CommandOf({kCondition, 1, 2000005, 3, 0}), CommandOf({401, 1}),
                                  CommandOf({kMessage}, 1), CommandOf({499}), End()});
  // The operator is added to the first fast code, so operator 0 gives the first code itself.
  ASSERT_EQ(CodeAt(commands, 0), kFastConditionFirst + 0);
  ASSERT_EQ(commands[0].operandRefs.size(), 2u);
  // Number 2000005 names entry 5 of the first numbered list, counted from 2000000.
  EXPECT_EQ(ResolveIntOperand(commands[0], 0), &GameVariableStore.numberedLists[0][5]);
  // A literal right side has no variable behind it, so the reference leads to the command's own
  // argument. The pointer is valid only while that argument vector stays where it is.
  EXPECT_EQ(ResolveIntOperand(commands[0], 1), &commands[0].intArgs[3]);
  const std::vector<int32_t>& j = commands[0].jumpTargets;
  ASSERT_EQ(j.size(), 12u);
  EXPECT_EQ(j[0], 1);
  EXPECT_EQ(j[1], 1);
  // Slot 6 holds the header of the first case. Slot 10 holds where to go when no comparison is
  // true, here the branch end at 3 because there is no 420.
  EXPECT_EQ(j[6], 1);
  EXPECT_EQ(j[10], 3);
  // A header owned by a resolved condition starts with 2 and names the branch end, so a finished
  // case body leaves the whole branch at once.
  EXPECT_EQ(commands[1].jumpTargets, (std::vector<int32_t>{2, 3}));

  // A right side flagged as a plain number is the argument itself, whatever its size.
  auto& plain = Precompile(7, {CommandOf({kCondition, 1, 2000005, 1500000, 0x10 | 2}), CommandOf({401, 1}),
                               CommandOf({kMessage}, 1), CommandOf({499}), End()});
  // The comparison word is 0x10 | 2 = 18, yet only the operator 2 reaches the code; the flag bit
  // is masked off.
  ASSERT_EQ(CodeAt(plain, 0), kFastConditionFirst + 2);
  EXPECT_EQ(ResolveIntOperand(plain[0], 1), &plain[0].intArgs[3]);
}

TEST_F(Precompiler, ComparisonsThatCannotBeResolvedStaySlow) {
  // Three conditions in a row: a literal 5 on the left, the number 1100000000 on the left, and two
  // variables compared by operator 4. Only the last one gets a fast form.
  auto& commands = Precompile(1, {CommandOf({kCondition, 1, 5, 3, 0}), CommandOf({401, 1}), CommandOf({499}),
                                  CommandOf({kCondition, 1, 1100000000, 3, 0}), CommandOf({401, 1}),
                                  CommandOf({499}), CommandOf({kCondition, 1, 2000001, 2000002, 4}),
                                  CommandOf({401, 1}), CommandOf({420, 0}), CommandOf({499}), End()});
  EXPECT_EQ(CodeAt(commands, 0), kCondition);
  EXPECT_TRUE(commands[0].jumpTargets.empty());
  // The header of an unresolved condition gets the plain jump instead: a leading 1 and the next
  // header or branch end, here command 2.
  EXPECT_EQ(commands[1].jumpTargets, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(CodeAt(commands, 3), kCondition);
  EXPECT_TRUE(commands[3].jumpTargets.empty());
  EXPECT_EQ(CodeAt(commands, 6), kFastConditionFirst + 4);
  EXPECT_EQ(commands[6].jumpTargets[10], 8);
  EXPECT_EQ(commands[8].jumpTargets, (std::vector<int32_t>{2, 9}));
  // An else header that belongs to a fast condition keeps code 420; it is rewritten only where no
  // such condition owns it.
  EXPECT_EQ(CodeAt(commands, 8), 420);
}

TEST_F(Precompiler, ConditionsWithoutTheirCaseHeadersOrBranchEndStaySlow) {
  // Two comparisons but one case header: the second comparison would have no body to jump to.
  auto& missingCase = Precompile(1, {CommandOf({kCondition, 2, 2000001, 3, 0, 2000002, 4, 0}),
                                     CommandOf({401, 1}), CommandOf({kMessage}, 1), CommandOf({499}), End()});
  EXPECT_EQ(CodeAt(missingCase, 0), kCondition);
  EXPECT_TRUE(missingCase[0].jumpTargets.empty());
  // Losing the fast condition does not cost the header its own data: it still jumps to the branch
  // end at 3.
  EXPECT_EQ(missingCase[1].jumpTargets, (std::vector<int32_t>{1, 3}));

  // A branch whose end is missing before its indent closes.
  auto& missingEnd = Precompile(1, {CommandOf({kCondition, 1, 2000001, 3, 0}, 1), CommandOf({401, 1}, 1),
                                    CommandOf({kMessage}, 2), CommandOf({kMessage}, 0), End()});
  EXPECT_EQ(CodeAt(missingEnd, 0), kCondition);
  EXPECT_TRUE(missingEnd[0].jumpTargets.empty());
}

TEST_F(Precompiler, MultipleComparisonsKeepTheirCodeWithFullData) {
  auto& commands = Precompile(
      2, {CommandOf({kCondition, 2, 2000001, 1600003, 1, 2000002, 7, 0x10 | 5}), CommandOf({401, 1}),
          CommandOf({kMessage}, 1), CommandOf({401, 2}), CommandOf({kMessage}, 1), CommandOf({420, 0}),
          CommandOf({kMessage}, 1), CommandOf({499}), End()});
  // The code stays 111 here, so the filled jumpTargets are what tells this condition from an
  // unresolved one.
  ASSERT_EQ(CodeAt(commands, 0), kCondition);
  const std::vector<int32_t>& j = commands[0].jumpTargets;
  ASSERT_EQ(j.size(), 12u);
  // Slot 1 is the number of comparisons. Slots 2 and 3 equal the operators 1 and 5, the second
  // without its 0x10 flag. Slots 6 and 7 are the case headers at 1 and 3, and slot 10 is the 420
  // at 5.
  EXPECT_EQ(j[1], 2);
  EXPECT_EQ(j[2], 1);
  EXPECT_EQ(j[3], 5);
  EXPECT_EQ(j[6], 1);
  EXPECT_EQ(j[7], 3);
  EXPECT_EQ(j[10], 5);
  // Number 1600003 depends on the event that holds the command: in common event 2 it means entry 3
  // of that event's own values.
  EXPECT_EQ(ResolveIntOperand(commands[0], 1), &GameVariableStore.commonSelfInts[2][3]);
  for (size_t line : {1u, 3u, 5u}) EXPECT_EQ(commands[line].jumpTargets, (std::vector<int32_t>{2, 7})) << line;

  // More than five case headers: slow, and the headers get their plain jump data.
  std::vector<EventCommand> many = {CommandOf({kCondition, 1, 2000001, 3, 0})};
  // Six headers follow a condition that counts one comparison, so it is the number of headers that
  // is tested here.
  for (int32_t k = 1; k <= 6; ++k) many.push_back(CommandOf({401, k}));
  many.push_back(CommandOf({499}));
  many.push_back(End());
  auto& slow = Precompile(2, many);
  EXPECT_EQ(CodeAt(slow, 0), kCondition);
  EXPECT_TRUE(slow[0].jumpTargets.empty());
  EXPECT_EQ(slow[1].jumpTargets, (std::vector<int32_t>{1, 2}));
}

TEST_F(Precompiler, VariableOperationForms) {
  struct Case {
    const char* what;
    EventCommand command;
    int32_t code;
    int32_t form;  // J[0], 0 for none
  };
  // A fast code is 210000 plus ten times the assignment plus the operation, so assignment 3 with
  // operation 2 gives 210032. Division is fast only if the operands show beforehand that the
  // divisor is not zero: 4 - 1 = 3 passes, 4 + -4 = 0 does not, and variables cannot be known.
  // Those rows keep code 121 but still get form 1, unlike the rows with form 0, which get no data
  // at all.
  const Case cases[] = {
      {"sum", Operation(2000001, 2000002, 2000003, 0, 0), 210000, 1},
      {"single operand", Operation(2000001, 2000002, 0, 1, 1), 210011, 2},
      {"product assigned by x=", Operation(2000001, 2000002, 3, 3, 2), 210032, 1},
      {"division by a zero sum", Operation(2000001, 4, -4, 4, 0), kOperation, 1},
      {"division by a difference", Operation(2000001, 4, 1, 4, 1), 210041, 1},
      {"division by a variable", Operation(2000001, 2000002, 2000003, 4, 0), kOperation, 1},
      {"modulo keeps its data", Operation(2000001, 2000002, 2000003, 5, 4), kOperation, 1},
      {"clamped", Operation(2000001, 2000002, 3, 0, 0, 1), kOperation, 0},
      {"range of targets", Operation(2000001, 2000002, 3, 0, 0, 0x10000), kOperation, 0},
      {"string operand", Operation(2000001, 3000000, 3, 0, 0), kOperation, 0},
      {"database operand", Operation(2000001, 1000000000, 3, 0, 0), kOperation, 0},
      {"changeable cell by arguments", Operation(1100000000, 2, 3, 0, 0), kOperation, 0},
      {"literal target", Operation(5, 2, 3, 0, 0), kOperation, 0},
      {"target beyond its list", Operation(2000100, 2, 3, 0, 0), kOperation, 0},
      {"database target", Operation(1000000100, 2, 3, 1, 0), 210010, 1},
  };
  for (const Case& c : cases) {
    // Each case overwrites event 3, and the data of the case before must not show through.
    auto& commands = Precompile(3, {c.command, End()});
    EXPECT_EQ(CodeAt(commands, 0), c.code) << c.what;
    if (c.form == 0) {
      EXPECT_TRUE(commands[0].jumpTargets.empty()) << c.what;
      EXPECT_TRUE(commands[0].operandRefs.empty()) << c.what;
    } else {
      ASSERT_EQ(commands[0].jumpTargets.size(), 8u) << c.what;
      EXPECT_EQ(commands[0].jumpTargets[0], c.form) << c.what;
      // Three references are expected even for the form with a single operand.
      ASSERT_EQ(commands[0].operandRefs.size(), 3u) << c.what;
    }
  }
}

TEST_F(Precompiler, LoopsGetTheirTargets) {
  // Code 170 opens an endless loop, 179 a counted one, 498 closes either, 176 continues and 171
  // breaks.
  auto& commands =
      Precompile(4, {CommandOf({170}), CommandOf({176}, 1), CommandOf({171}, 1), CommandOf({498}),  // 0 .. 3
                     CommandOf({179, 0}), CommandOf({kMessage}, 1), CommandOf({498}),               // 4 .. 6
                     CommandOf({179, 3}), CommandOf({176}, 1), CommandOf({498}),                    // 7 .. 9
                     CommandOf({176}), End()});
  EXPECT_EQ(CodeAt(commands, 1), kFastLoopContinue);
  // A continue needs both ends of its loop, the start at 0 and the end at 3, while a break needs
  // only the end.
  EXPECT_EQ(commands[1].jumpTargets, (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(CodeAt(commands, 2), kFastLoopBreak);
  EXPECT_EQ(commands[2].jumpTargets, std::vector<int32_t>{3});
  EXPECT_EQ(CodeAt(commands, 3), kFastEndlessLoopEnd);
  EXPECT_EQ(commands[3].jumpTargets, std::vector<int32_t>{0});
  // A count of literal 0 is known beforehand, so the loop can be skipped by going to its end at 6.
  // The loop that counts 3 keeps its plain code.
  EXPECT_EQ(CodeAt(commands, 4), kFastEmptyCountedLoop);
  EXPECT_EQ(commands[4].jumpTargets, std::vector<int32_t>{6});
  EXPECT_EQ(CodeAt(commands, 6), kFastCountedLoopEnd);
  EXPECT_EQ(commands[6].jumpTargets, std::vector<int32_t>{4});
  EXPECT_EQ(CodeAt(commands, 7), 179);
  EXPECT_EQ(commands[8].jumpTargets, (std::vector<int32_t>{7, 9}));
  // This continue stands outside any loop and has nothing to point to.
  EXPECT_EQ(CodeAt(commands, 10), 176);

  // A continue inside a loop whose end is missing goes back to its plain form.
  auto& open = Precompile(4, {CommandOf({170}), CommandOf({176}, 1), End()});
  EXPECT_EQ(CodeAt(open, 1), 176);
  EXPECT_TRUE(open[1].jumpTargets.empty());

  // An empty counted loop without its end has nowhere to skip to and stays plain.
  auto& endless = Precompile(4, {CommandOf({179, 0}), CommandOf({kMessage}, 1), End()});
  EXPECT_EQ(CodeAt(endless, 0), 179);
  EXPECT_TRUE(endless[0].jumpTargets.empty());
}

TEST_F(Precompiler, CaseHeadersOutsideFastConditionsJumpToTheNextHeader) {
  // These headers belong to a 102 and not to a 111, so no fast condition claims them, and the 420
  // gets a code of its own.
  auto& commands = Precompile(5, {CommandOf({102}), CommandOf({401, 1}), CommandOf({kMessage}, 1),
                                  CommandOf({420, 0}), CommandOf({kMessage}, 1), CommandOf({499}), End()});
  EXPECT_EQ(commands[1].jumpTargets, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(CodeAt(commands, 3), kFastCaseHeader);
  EXPECT_EQ(commands[3].jumpTargets, (std::vector<int32_t>{1, 5}));
}

TEST_F(Precompiler, JumpsToLabels) {
  // A resolved jump holds 1, the label's index, the number of loop steps, and then a pair for each
  // step. The pair -1, -1 leaves a loop; 0, 0 enters the counted loop at indent 0. So the jump to
  // "down" reads 1, label 8, two steps, leave, enter.
  auto& commands = Precompile(
      6, {CommandOf({212}, 0, {"top"}), CommandOf({170}), CommandOf({213}, 1, {"top"}),
          CommandOf({213}, 1, {"down"}), CommandOf({213}, 1, {"a\\v[1]"}), CommandOf({213}, 1, {"nowhere"}),
          CommandOf({498}), CommandOf({179, 2}), CommandOf({212}, 1, {"down"}), CommandOf({498}), End()});
  // Up to a label outside the loop: leave the loop.
  EXPECT_EQ(commands[2].jumpTargets, (std::vector<int32_t>{1, 0, 1, -1, -1}));
  // Down into another loop: leave this one, enter the counted one at indent 0.
  EXPECT_EQ(commands[3].jumpTargets, (std::vector<int32_t>{1, 8, 2, -1, -1, 0, 0}));
  // A label name that contains a variable code can change while the event runs, so it is left for
  // run time, like the name that matches no label.
  EXPECT_TRUE(commands[4].jumpTargets.empty());
  EXPECT_TRUE(commands[5].jumpTargets.empty());
}

TEST_F(Precompiler, DatabaseCellAccessesByName) {
  // The index has to exist before precompiling, since the type is found by its name.
  BuildDatabaseNameIndex();
  // Operator 1 (+=), direction 0 (store), database selector 2 (user), type given by name.
  const int32_t flags = (1 << 4) | (0 << 12) | (2 << 8) | 0x10000;
  auto& commands = Precompile(3, {CommandOf({250, 99, 1, 2, flags, 2000004}, 0, {"", "Items"}), End()});
  ASSERT_EQ(CodeAt(commands, 0), kFastDatabaseCellFirst);
  // The type argument 99 is overwritten with 0, the number found for "Items", and the name flag is
  // cleared with it, so the command now goes by number.
  EXPECT_EQ(commands[0].intArgs[1], 0);
  EXPECT_EQ(commands[0].intArgs[4] & 0x10000, 0);
  EXPECT_EQ(commands[0].jumpTargets, (std::vector<int32_t>{1, 1, 1, 0, 1}));
  // The references stand in a fixed order: the database, the row, the value and the field's
  // initial value. The row is the literal 1, so it resolves to the argument itself.
  EXPECT_EQ(ResolveDatabaseOperand(commands[0], 0), &UserDatabase);
  EXPECT_EQ(ResolveIntOperand(commands[0], 1), &commands[0].intArgs[2]);
  EXPECT_EQ(ResolveIntOperand(commands[0], 2), &GameVariableStore.numberedLists[0][4]);
  EXPECT_EQ(ResolveFieldInitialValueOperand(commands[0], 3), &UserDatabase.types[0].initialValues[2]);

  // A string field has no fast form.
  auto& text = Precompile(3, {CommandOf({250, 0, 1, 1, 2 << 8, 2000004}), End()});
  EXPECT_EQ(CodeAt(text, 0), 250);
  EXPECT_TRUE(text[0].jumpTargets.empty());
}

TEST_F(Precompiler, PrecompilingTwiceGivesTheSameResult) {
  auto build = [] {
    // The list mixes the rewritten kinds, so the second run meets fast codes, changed arguments
    // and stored jumps as its input and must arrive at the same commands.
    return std::vector<EventCommand>{CommandOf({kComment}),
                                     CommandOf({kComment}),
                                     CommandOf({170}),
                                     CommandOf({kCondition, 1, 2000001, 3, 0}, 1),
                                     CommandOf({401, 1}, 1),
                                     CommandOf({171}, 2),
                                     CommandOf({420, 0}, 1),
                                     Indented(Operation(2000001, 2000001, 1, 1, 0, 0), 2),
                                     CommandOf({499}, 1),
                                     CommandOf({498}),
                                     CommandOf({179, 0}),
                                     CommandOf({498}),
                                     CommandOf({213}, 0, {"end"}),
                                     CommandOf({212}, 0, {"end"}),
                                     CommandOf({250, 0, 1, 0, 2 << 8, 2000002}),
                                     Operation(1600004, 1600004, 2, 2, 1),
                                     End()};
  };
  CommonEventList[1].commands = build();
  CommonEventList[6].commands = build();
  PrecompileCommonEvents();
  // The first result is copied because the second run works on the same list; the later reference
  // reads the live one.
  const std::vector<EventCommand> once = CommonEventList[1].commands;
  PrecompileCommonEvents();
  const std::vector<EventCommand>& twice = CommonEventList[1].commands;
  ASSERT_EQ(once.size(), twice.size());
  for (size_t line = 0; line < once.size(); ++line) {
    EXPECT_EQ(once[line].intArgs, twice[line].intArgs) << line;
    EXPECT_EQ(once[line].jumpTargets, twice[line].jumpTargets) << line;
    EXPECT_EQ(once[line].operandRefs, twice[line].operandRefs) << line;
  }
  // Two runs that changed nothing would also be equal, so these checks make sure that the first
  // one did rewrite.
  EXPECT_EQ(CodeAt(once, 0), kFastSkipRun);
  EXPECT_EQ(CodeAt(once, 3), kFastConditionFirst);
}

TEST_F(Precompiler, OperandsFollowTheStoreAndTheDatabasesAfterTheyChange) {
  // The target is row 1 of a changeable type, the operands are entry 7 of the first list and the
  // event's own value 2. Each lives in a container that is changed below.
  auto& commands = Precompile(2, {Operation(1100000100, 2000007, 1600002, 0, 0), End()});
  ASSERT_EQ(CodeAt(commands, 0), kFastVariableOperationFirst);

  // Rows inserted before the cell, a reset of the store and a load: every operand names what its
  // number names now, never memory the old containers held.
  ASSERT_TRUE(ChangeableDatabase.InsertChangeableDatabaseData(0, 0, 50));
  GameVariableStore.ResetVariableStore();
  VariableStore saved;
  saved.numberedLists[0][7] = 70;
  SaveCursor cursor;
  cursor.BeginWrite(true);
  saved.SaveVariableStore(cursor);
  cursor.BeginWrite(false);
  saved.SaveVariableStore(cursor);
  // Only the bytes up to the cursor's position belong to the save, so the reader gets a copy cut
  // to that length.
  cursor.BeginRead(std::vector<uint8_t>(cursor.buffer.begin(), cursor.buffer.begin() + cursor.position));
  ASSERT_TRUE(GameVariableStore.LoadVariableStore(false, cursor));

  // The expected address is looked up again, since a pointer taken before the insert or the reset
  // could be stale.
  EXPECT_EQ(ResolveIntOperand(commands[0], 0), GameVariableStore.GetVariableAddress(1100000100, 2));
  EXPECT_EQ(ResolveIntOperand(commands[0], 1), &GameVariableStore.numberedLists[0][7]);
  // The loaded 70 proves that the reference reaches the new contents and not just an address of
  // the right shape.
  EXPECT_EQ(*ResolveIntOperand(commands[0], 1), 70);
  EXPECT_EQ(ResolveIntOperand(commands[0], 2), &GameVariableStore.commonSelfInts[2][2]);

  // A cell that is gone resolves to nothing.
  ChangeableDatabase.ResizeDatabaseData(0, 1);
  // With one row left, row 1 no longer exists. Whoever resolves an operand must therefore be ready
  // for a null pointer.
  EXPECT_EQ(ResolveIntOperand(commands[0], 0), nullptr);
  GameVariableStore.numberedLists[0].resize(3);
  EXPECT_EQ(ResolveIntOperand(commands[0], 1), nullptr);
}

TEST_F(Precompiler, SlowCodesOfFastCodes) {
  struct Case {
    int32_t fast, slow;
  };
  // For most fast codes the plain one is the code divided by 1000, such as 111006 to 111 and
  // 250101 to 250. The 210000 group is the exception and leads back to 121. Plain codes and the
  // closing -1 come back unchanged.
  const Case cases[] = {{103000, 103}, {111000, 111}, {111006, 111}, {171000, 171}, {176000, 176},
                        {179000, 179}, {210000, 121}, {210043, 121}, {250100, 250}, {250101, 250},
                        {420000, 420}, {498000, 498}, {498001, 498}, {101, 101},    {-1, -1}};
  for (const Case& c : cases) EXPECT_EQ(SlowCommandCode(c.fast), c.slow) << c.fast;
}

}  // namespace
