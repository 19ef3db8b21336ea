/*
 * Checks variable arithmetic at two levels. The first tests call the computing and comparing
 * functions directly with tables of numbers or texts, covering saturation, division by zero and
 * unknown operator numbers. The second group builds commands as integer lists, hands them to a
 * handler through an interpreter standing in common event 1, and then inspects the global variable
 * store, a database cell, the branch states or the error list. The last two tests precompile
 * command lists first and then drive the fast handlers. Since store, world and error list are
 * globals, the fixture rebuilds them and TakeErrorCount empties the reports between steps.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "engine/data/engine_random.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/interpreter/variable_operation.h"
#include "engine/interpreter/variable_reference.h"
#include "tests/engine/interpreter/variable_test_world.h"

namespace {

// Packs the flag word of a variable operation: the assignment sits from bit 8 and the operation
// between A and B from bit 12. Assignment 12 with operation 0 gives 0xC00, and operation 7 alone
// gives 0x7000. An assignment above 15 would spill into the operation bits. The extra flags are
// OR-ed in unshifted, so they must already be in their final position.
constexpr int32_t AssignFlags(int32_t assignment, int32_t operation, int32_t extra = 0) {
  return (assignment << 8) | (operation << 12) | extra;
}

constexpr int32_t kClamp = kOperationClampFlag;
constexpr int32_t kReal = kOperationRealFlag;

// One call of ComputeVariableOperation. The operation first combines a and b, then the assignment
// combines that result with c, the value the target held before. For "real x= a fraction" this is
// 5 / 2 = 2.5, then 3 x 2.5 = 7.5, stored as 7; without the real flag the fraction would be lost
// before the multiplication.
struct OperationCase {
  const char* what;
  int32_t c, a, b, flags;
  // The expected return value of the call. When it is false, as for assignment 12, the result is
  // not compared, so the expected number in that row has no meaning.
  bool stores;
  int32_t expected;
};

// Plain and real results are limited to 2000000000 either way, and the clamp flag narrows that to
// 999999. Angles and sine inputs are in tenths of a degree, and sines are scaled by 1000. "Real
// sine of 45 degrees" divides 900 by 2 to get 450 tenths, whose sine 0.7071 becomes 707. The angle
// of (10000, -1) is about 3599.94 tenths, which rounds to a full turn and must come back as 0, not
// 3600.
const OperationCase kOperationCases[] = {
    {"A + B", 0, 3, 4, AssignFlags(kAssign, kOperationAdd), true, 7},
    {"A - B", 0, 3, 10, AssignFlags(kAssign, kOperationSubtract), true, -7},
    {"A x B", 0, 6, 7, AssignFlags(kAssign, kOperationMultiply), true, 42},
    {"A / B truncates", 0, 7, 2, AssignFlags(kAssign, kOperationDivide), true, 3},
    {"A / B truncates toward zero", 0, -7, 2, AssignFlags(kAssign, kOperationDivide), true, -3},
    {"A / 0 gives A", 0, 7, 0, AssignFlags(kAssign, kOperationDivide), true, 7},
    {"A mod B", 0, 7, 3, AssignFlags(kAssign, kOperationModulo), true, 1},
    {"A mod B keeps the sign of A", 0, -7, 3, AssignFlags(kAssign, kOperationModulo), true, -1},
    {"A mod 0 gives 0", 0, 7, 0, AssignFlags(kAssign, kOperationModulo), true, 0},
    {"A AND B", 0, 12, 10, AssignFlags(kAssign, kOperationAnd), true, 8},
    {"sum saturates", 0, 1500000000, 1500000000, AssignFlags(kAssign, kOperationAdd), true, 2000000000},
    {"difference saturates", 0, -1500000000, 1500000000, AssignFlags(kAssign, kOperationSubtract), true,
     -2000000000},
    {"product saturates", 0, 100000, 100000, AssignFlags(kAssign, kOperationMultiply), true, 2000000000},
    {"negative product saturates", 0, -100000, 100000, AssignFlags(kAssign, kOperationMultiply), true,
     -2000000000},
    {"clamped sum", 0, 1500000000, 1500000000, AssignFlags(kAssign, kOperationAdd, kClamp), true, 999999},
    {"clamped negative", 0, -5000000, 0, AssignFlags(kAssign, kOperationAdd, kClamp), true, -999999},
    {"lowest / -1 saturates", 0, INT_MIN, -1, AssignFlags(kAssign, kOperationDivide), true, 2000000000},
    {"lowest mod -1 is 0", 0, INT_MIN, -1, AssignFlags(kAssign, kOperationModulo), true, 0},
    {"+=", 10, 5, 0, AssignFlags(kAddAssign, kOperationAdd), true, 15},
    {"+= saturates", 1900000000, 200000000, 0, AssignFlags(kAddAssign, kOperationAdd), true, 2000000000},
    {"-=", 10, 15, 0, AssignFlags(kSubtractAssign, kOperationAdd), true, -5},
    {"x=", -3, 4, 0, AssignFlags(kMultiplyAssign, kOperationAdd), true, -12},
    {"/=", 10, 3, 0, AssignFlags(kDivideAssign, kOperationAdd), true, 3},
    {"/= 0 keeps the value", 10, 0, 0, AssignFlags(kDivideAssign, kOperationAdd), true, 10},
    {"lowest /= -1 saturates", INT_MIN, -1, 0, AssignFlags(kDivideAssign, kOperationAdd), true, 2000000000},
    {"modulo=", 10, 3, 0, AssignFlags(kModuloAssign, kOperationAdd), true, 1},
    {"modulo= 0 gives 0", 10, 0, 0, AssignFlags(kModuloAssign, kOperationAdd), true, 0},
    {"keep the larger", 3, 8, 0, AssignFlags(kKeepLarger, kOperationAdd), true, 8},
    {"keep the smaller", 3, 8, 0, AssignFlags(kKeepSmaller, kOperationAdd), true, 3},
    {"absolute value", 0, -5, 0, AssignFlags(kAbsolute, kOperationAdd), true, 5},
    {"absolute value of the lowest saturates", 0, INT_MIN, -1, AssignFlags(kAbsolute, kOperationAnd), true,
     2000000000},
    {"angle straight up", 0, 0, 10, AssignFlags(kAngle, kOperationAdd), true, 900},
    {"angle to the left", 0, -10, 0, AssignFlags(kAngle, kOperationAdd), true, 1800},
    {"angle straight down", 0, 0, -10, AssignFlags(kAngle, kOperationAdd), true, 2700},
    {"angle down left", 0, -1, -1, AssignFlags(kAngle, kOperationAdd), true, 2250},
    {"angle just below the axis rounds to 0", 0, 10000, -1, AssignFlags(kAngle, kOperationAdd), true, 0},
    {"angle of nothing", 0, 0, 0, AssignFlags(kAngle, kOperationAdd, kClamp), true, 0},
    {"sine of 30 degrees", 0, 300, 0, AssignFlags(kSine, kOperationAdd), true, 499},
    {"sine of 90 degrees", 0, 900, 0, AssignFlags(kSine, kOperationAdd), true, 1000},
    {"cosine of 180 degrees", 0, 1800, 0, AssignFlags(kCosine, kOperationAdd), true, -1000},
    {"assignment 12 stores nothing", 5, 1, 1, AssignFlags(12, kOperationAdd), false, 0},
    {"operation 7 gives 0", 5, 1, 1, AssignFlags(kAssign, 7), true, 0},
    {"real division", 0, 7, 2, AssignFlags(kAssign, kOperationDivide, kReal), true, 3},
    {"real += adds the fraction", 1, 7, 2, AssignFlags(kAddAssign, kOperationDivide, kReal), true, 4},
    {"real x= a fraction", 3, 5, 2, AssignFlags(kMultiplyAssign, kOperationDivide, kReal), true, 7},
    {"real -= truncates toward zero", 0, 7, 2, AssignFlags(kSubtractAssign, kOperationDivide, kReal), true,
     -3},
    {"real modulo by a fraction below 1 gives 0", 10, 1, 2,
     AssignFlags(kModuloAssign, kOperationDivide, kReal), true, 0},
    {"real /= 0 keeps the value", 9, 0, 5, AssignFlags(kDivideAssign, kOperationMultiply, kReal), true, 9},
    {"real sine of 45 degrees", 0, 900, 2, AssignFlags(kSine, kOperationDivide, kReal), true, 707},
    {"real product saturates", 0, 100000, 100000, AssignFlags(kAssign, kOperationMultiply, kReal), true,
     2000000000},
    {"real sum beyond the limit saturates", 0, 1500000000, 1500000000,
     AssignFlags(kAssign, kOperationAdd, kReal), true, 2000000000},
    {"real random gives 0", 4, 5, 9, AssignFlags(kAssign, kOperationRandom, kReal), true, 0},
    {"real clamp", 0, 5000000, 0, AssignFlags(kAssign, kOperationAdd, kReal | kClamp), true, 999999},
};

// Runs the whole table with EXPECT rather than ASSERT, so one failing row does not hide the rows
// after it; the row's text names it in the failure output.
TEST(VariableOperation, OperationTable) {
  for (const OperationCase& c : kOperationCases) {
    // No row expects -12345, so a call that returns true without writing its result is caught.
    int32_t result = -12345;
    EXPECT_EQ(ComputeVariableOperation(c.c, c.a, c.b, c.flags, result), c.stores) << c.what;
    if (c.stores) {
      EXPECT_EQ(result, c.expected) << c.what;
    }
  }
}

// Passes the bounds as 5 and 2, larger first, so the function has to order them itself. Both ends
// count as possible results, which makes four values.
TEST(VariableOperation, RandomBetweenCoversBothBoundsInEitherOrder) {
  // Called with fixed arguments before the draws start, so that the random sequence does not
  // depend on the tests that ran earlier.
  EngineRandom(2, 777);
  std::set<int32_t> seen;
  for (int i = 0; i < 400; ++i) {
    int32_t result = 0;
    ASSERT_TRUE(ComputeVariableOperation(0, 5, 2, AssignFlags(kAssign, kOperationRandom), result));
    EXPECT_GE(result, 2);
    EXPECT_LE(result, 5);
    seen.insert(result);
  }
  // Comparing the whole set proves both directions: nothing outside 2 to 5 came up, and none of
  // the four values was missed. With 400 evenly spread draws, missing one is practically
  // impossible.
  EXPECT_EQ(seen, (std::set<int32_t>{2, 3, 4, 5}));
  // The widest span stays inside its bounds.
  for (int i = 0; i < 50; ++i) {
    // Any int32_t lies between these two operands, so the return value is what is left to check.
    // The span holds 4294967296 values, one more than an unsigned 32-bit count can express.
    int32_t result = 0;
    ASSERT_TRUE(
        ComputeVariableOperation(0, INT_MIN, INT_MAX, AssignFlags(kAssign, kOperationRandom), result));
  }
}

// Operators 0 to 5 are >, >=, ==, <=, < and !=. Operator 6 asks whether all bits of the right side
// are set in the left: 13 & 5 is 5 and holds, while 4 & 5 is 4, which is not zero but still fails.
// The unknown numbers 7 and 15 give false even for equal operands.
TEST(VariableOperation, Comparisons) {
  struct Case {
    int32_t left, right, op;
    bool holds;
  };
  const Case cases[] = {
      {5, 3, 0, true},  {3, 3, 0, false}, {3, 3, 1, true},  {2, 3, 1, false}, {3, 3, 2, true},
      {3, 4, 2, false}, {3, 3, 3, true},  {4, 3, 3, false}, {2, 3, 4, true},  {3, 3, 4, false},
      {3, 4, 5, true},  {3, 3, 5, false}, {7, 5, 6, true},  {4, 5, 6, false}, {13, 5, 6, true},
      {3, 3, 7, false}, {3, 3, 15, false},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareIntegers(c.left, c.right, c.op), c.holds) << c.left << " " << c.op;
}

// Operators 0 to 3 are equal, not equal, contains and starts with. An empty right side splits the
// last two: "abc" starts with "" but does not contain it. Operator 4 is unknown and gives false,
// even for equal texts.
TEST(VariableOperation, TextComparisons) {
  struct Case {
    const char* left;
    const char* right;
    int32_t op;
    bool holds;
  };
  const Case cases[] = {
      {"abc", "abc", 0, true},   {"abc", "abd", 0, false}, {"abc", "ab", 1, true},  {"abc", "abc", 1, false},
      {"xabcx", "abc", 2, true}, {"xabx", "abc", 2, false}, {"abc", "ab", 3, true}, {"xab", "ab", 3, false},
      {"abc", "", 3, true},      {"abc", "", 2, false},      {"", "", 0, true},      {"abc", "abc", 4, false},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareTexts(c.left, c.right, c.op), c.holds) << c.left << " " << c.op;
}

// These operators follow other limits than the variable operations above. Addition wraps, so
// INT_MAX + 1 becomes INT_MIN instead of stopping at 2000000000, and INT_MIN / -1 stays INT_MIN.
// Division by zero keeps the old value (9 stays 9), modulo by zero gives 0, and 6 and 7 keep the
// larger and the smaller value. Operator 8 returns false, and its result is then ignored.
TEST(VariableOperation, DatabaseOperators) {
  struct Case {
    int32_t c, op, v;
    bool stores;
    int32_t expected;
  };
  const Case cases[] = {
      {3, 0, 8, true, 8},           {3, 1, 8, true, 11},          {3, 2, 8, true, -5},
      {3, 3, 8, true, 24},          {9, 4, 2, true, 4},           {9, 4, 0, true, 9},
      {9, 5, 4, true, 1},           {9, 5, 0, true, 0},           {3, 6, 8, true, 8},
      {3, 7, 8, true, 3},           {3, 8, 8, false, 0},          {INT_MAX, 1, 1, true, INT_MIN},
      {INT_MIN, 4, -1, true, INT_MIN}, {INT_MIN, 5, -1, true, 0},
  };
  for (const Case& c : cases) {
    int32_t result = 0;
    EXPECT_EQ(ApplyDatabaseOperator(c.c, c.op, c.v, result), c.stores) << c.c << " " << c.op << " " << c.v;
    if (c.stores) {
      EXPECT_EQ(result, c.expected) << c.c << " " << c.op << " " << c.v;
    }
  }
}

// Reading stops at the first character that is not part of the number, so "123abc" is 123. A text
// without leading digits is 0, and a number too large for 32 bits ends at INT_MAX instead of
// wrapping.
TEST(VariableOperation, DecimalValueOfText) {
  EXPECT_EQ(DecimalValueOfText("123abc"), 123);
  EXPECT_EQ(DecimalValueOfText("-45"), -45);
  EXPECT_EQ(DecimalValueOfText("abc"), 0);
  EXPECT_EQ(DecimalValueOfText("99999999999"), INT_MAX);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The handlers, through an interpreter running common event 1.

namespace {

using namespace VariableTestWorld;

// VariableTestWorld::Command is called by its full name: in the folder's unity unit
// InterpreterHarness::Command (code, then arguments) is visible too and would take a call with one
// braced value.
EventCommand OperationCommand(int32_t target, int32_t a, int32_t b, int32_t flags, int32_t extra = 0) {
  return VariableTestWorld::Command({121, target, a, b, flags, extra});
}

// Gives each test a fresh world and variable store and an interpreter that counts as running
// common event 1. That event number is why ids from 1600000 on resolve to commonSelfInts[1] and
// commonSelfStrings[1] in these tests.
class OperationHandlers : public testing::Test {
 protected:
  void SetUp() override {
    BuildWorld(3);
    GameVariableStore.ResetVariableStore();
    interpreter_.commonEventId = 1;
    interpreter_.mapEventId = -1;
    interpreter_.line = 0;
  }
  void TearDown() override { TearDownWorld(); }

  // Calls a handler directly, without the interpreter's own command loop. The interpreter keeps
  // the address of the command, so the command must live until the handler returns; a temporary
  // built in the argument list does.
  void Run(const EventCommand& command, void (*handler)(CommandInterpreter&)) {
    interpreter_.currentCommand = &command;
    handler(interpreter_);
  }
  // Gives direct access to normal variable 2000000 + index, bypassing the code under test. The
  // index is not checked, and the reference becomes invalid when the list is resized.
  int32_t& Normal(int32_t index) { return GameVariableStore.numberedLists[0][static_cast<size_t>(index)]; }

  CommandInterpreter interpreter_;
};

// The numbers after the count are triples of left side, right side and operator. With variable 1
// holding 5, the triples ask 5 > 9, 5 < 5 and 5 == 5, so the third one decides and its one-based
// position 3 is stored. The state goes into the slot of the command's indent, here 3. If no triple
// holds, 0 is stored and replaces the 3 of the earlier run.
TEST_F(OperationHandlers, ConditionStoresTheFirstComparisonThatHolds) {
  Normal(1) = 5;
  const EventCommand three =
      VariableTestWorld::Command({111, 3, 2000001, 9, 0, 2000001, 5, 4, 2000001, 5, 2}, 3);
  Run(three, ExecuteCondition);
  EXPECT_EQ(interpreter_.branchStates[3], 3);
  const EventCommand none = VariableTestWorld::Command({111, 2, 2000001, 9, 0, 2000001, 5, 4}, 3);
  Run(none, ExecuteCondition);
  EXPECT_EQ(interpreter_.branchStates[3], 0);
  // The right side as a plain number even where it looks like a variable.
  Normal(2) = 2000003;
  // Bit 0x10 beside operator 2 marks the right side as a literal. Variable 2 holds the number
  // 2000003, so the comparison holds; without the bit the content of variable 3 would be compared
  // instead.
  const EventCommand plain = VariableTestWorld::Command({111, 1, 2000002, 2000003, 0x10 | 2}, 2);
  Run(plain, ExecuteCondition);
  EXPECT_EQ(interpreter_.branchStates[2], 1);
}

// Each condition word carries the variable id in its low 24 bits, the operator from bit 28 and, in
// bit 24, whether the right side is a variable instead of a text argument. The id 3000000 fits
// below 16777216, so the parts do not overlap. In the third case "hello world" is not equal to
// "hello" but contains "lo w", so the state is 2.
TEST_F(OperationHandlers, StringConditionOperators) {
  GameVariableStore.WriteStringVariable(3000000, nullptr, "hello world");
  GameVariableStore.WriteStringVariable(3000001, nullptr, "world");
  struct Case {
    EventCommand command;
    int32_t state;
  };
  const Case cases[] = {
      {VariableTestWorld::Command({112, 1, 3000000 | (3 << 28)}, 1, {""}), 1},
      {VariableTestWorld::Command({112, 1, 3000000 | (3 << 28)}, 1, {"world"}), 0},
      {VariableTestWorld::Command({112, 2, 3000000 | (0 << 28), 3000000 | (2 << 28)}, 1, {"hello", "lo w"}),
       2},
      {VariableTestWorld::Command({112, 1, 3000000 | (2 << 28) | (1 << 24), 3000001}, 1), 1},
      {VariableTestWorld::Command({112, 1, 3000000 | (1 << 28)}, 1, {"hello world"}), 0},
      {VariableTestWorld::Command({112, 0}, 1), 0},
  };
  for (const Case& c : cases) {
    // The cases that expect 0 need this: the handler must write the 0 itself, because leaving the
    // slot untouched would keep -7.
    interpreter_.branchStates[1] = -7;
    Run(c.command, ExecuteStringCondition);
    EXPECT_EQ(interpreter_.branchStates[1], c.state);
  }
}

// An extra number of 3 means three targets after the first, so variables 1 to 4 are each raised by
// 10: 1 becomes 11 and 4 becomes 14. Variable 0 and self variable 11 lie just outside their ranges
// and show that neither end is overrun.
TEST_F(OperationHandlers, RangeAppliesToEveryTargetButStrings) {
  for (int32_t i = 0; i < 5; ++i) Normal(i) = i;
  Run(OperationCommand(2000001, 10, 0, (kAddAssign << 8) | kOperationPlainAFlag | kOperationRangeFlag, 3),
      ExecuteVariableOperation);
  EXPECT_EQ(Normal(0), 0);
  EXPECT_EQ(Normal(1), 11);
  EXPECT_EQ(Normal(4), 14);
  // A range over common self variables 3 .. 10 of this event skips the string slots 5 .. 9.
  GameVariableStore.commonSelfStrings[1][0] = "text";
  // Assignment and operation bits are both 0 here, which stores A + B, so 7 + 0 lands in every
  // integer slot of the range.
  Run(OperationCommand(1600003, 7, 0, kOperationPlainAFlag | kOperationRangeFlag, 7), ExecuteVariableOperation);
  EXPECT_EQ(GameVariableStore.commonSelfInts[1][3], 7);
  EXPECT_EQ(GameVariableStore.commonSelfInts[1][4], 7);
  EXPECT_EQ(GameVariableStore.commonSelfStrings[1][0], "text");
  EXPECT_EQ(GameVariableStore.commonSelfInts[1][10], 7);
  EXPECT_EQ(GameVariableStore.commonSelfInts[1][11], 0);
  EXPECT_EQ(TakeErrorCount(), 0u);
}

// With an indirect flag, the value found is taken as the id of the real place. Variable 1 holds 5,
// so the target would be place 5, which is a literal and no storage. The plain flag on an operand
// makes its number itself the place, so 5 and 6 appear in the messages. Reports are cleared after
// the first two steps because each check expects exactly one.
TEST_F(OperationHandlers, IndirectPlacesBelowAMillionAreRefused) {
  Normal(1) = 5;
  Run(OperationCommand(2000001, 1, 0, kOperationIndirectTargetFlag | kOperationPlainAFlag), ExecuteVariableOperation);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "変数操作エラーD：999999以下の場所に格納しようとしました > 5");
  TakeErrorCount();
  Run(OperationCommand(2000002, 5, 0, kOperationIndirectAFlag | kOperationPlainAFlag), ExecuteVariableOperation);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > 5");
  TakeErrorCount();
  Run(OperationCommand(2000002, 0, 6, kOperationIndirectBFlag | kOperationPlainBFlag), ExecuteVariableOperation);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > 6");

  // Pointers that name variables work: normal 3 := value of the variable normal 4 names.
  Normal(2) = 2000003;
  Normal(4) = 2000005;
  Normal(5) = 55;
  // Both sides go through a pointer: variable 2 names variable 3 as target, and variable 4 names
  // variable 5, which holds 55. Without the flag on A, the number 2000005 itself would be stored.
  Run(OperationCommand(2000002, 2000004, 0, kOperationIndirectTargetFlag | kOperationIndirectAFlag),
      ExecuteVariableOperation);
  EXPECT_EQ(Normal(3), 55);
}

// For a string target the source text is taken from B while A stays 0. Add-assign appends it,
// giving "abc" + "def", and plain assign replaces the content.
TEST_F(OperationHandlers, StringTargets) {
  GameVariableStore.WriteStringVariable(3000000, nullptr, "abc");
  GameVariableStore.WriteStringVariable(3000001, nullptr, "def");
  Run(OperationCommand(3000000, 0, 3000001, kAddAssign << 8), ExecuteVariableOperation);
  EXPECT_EQ(GameVariableStore.stringVariables[0], "abcdef");
  Run(OperationCommand(3000000, 0, 3000001, kAssign << 8), ExecuteVariableOperation);
  EXPECT_EQ(GameVariableStore.stringVariables[0], "def");
  // An operation between the operands gives an empty source.
  Run(OperationCommand(3000000, 0, 3000001, kOperationMultiply << 12), ExecuteVariableOperation);
  EXPECT_EQ(GameVariableStore.stringVariables[0], "");
  EXPECT_EQ(TakeErrorCount(), 0u);
  // A number on the left is refused.
  Run(OperationCommand(3000000, 2000001, 3000001, 0), ExecuteVariableOperation);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました");
  EXPECT_EQ(Errors()[0].second, "格納したい場合は、「右辺の左」にだけ、数値を格納して下さい");
  // A string variable as a number operand gives its decimal value.
  GameVariableStore.WriteStringVariable(3000002, nullptr, "42 apples");
  Run(OperationCommand(2000001, 3000002, 1, kOperationPlainBFlag), ExecuteVariableOperation);
  EXPECT_EQ(Normal(1), 43);
}

TEST_F(OperationHandlers, ChangeableCellByArguments) {
  // The two trailing numbers redirect the write to row 2, field 2, although the id itself names
  // row 0, field 0. The array counts integer fields alone, which is why the value is found at
  // index 1.
  Run(VariableTestWorld::Command({121, 1100000000, 9, 0, (kAssign << 8) | kOperationPlainAFlag, 0, 2, 2}),
      ExecuteVariableOperation);
  EXPECT_EQ(ChangeableDatabase.tables[0].rows[2].integers[1], 9);
}

// The plain flags are needed because 1500000000 would otherwise be looked up as an id. The sum
// 3000000000 stops at 2000000000, or at 999999 with the clamp flag. In the division, 17 is below
// the variable ids and counts as a literal without any flag.
TEST_F(OperationHandlers, SaturationAndDivisionByZeroThroughTheHandler) {
  constexpr int32_t kPlain = kOperationPlainAFlag | kOperationPlainBFlag;
  Run(OperationCommand(2000001, 1500000000, 1500000000, kPlain), ExecuteVariableOperation);
  EXPECT_EQ(Normal(1), 2000000000);
  Run(OperationCommand(2000001, 1500000000, 1500000000, kPlain | kOperationClampFlag), ExecuteVariableOperation);
  EXPECT_EQ(Normal(1), 999999);
  Run(OperationCommand(2000001, 17, 0, kOperationDivide << 12), ExecuteVariableOperation);
  EXPECT_EQ(Normal(1), 17);
}

// Every fast form computes what the plain command computes, also where the old fast forms
// wrapped around, rounded angles differently or stored 0 for a modulo by zero.
TEST_F(OperationHandlers, PrecompiledAndPlainFormsAgree) {
  // Here c is what the target holds before the command, as in the operation table. The row with 4
  // - 4 under divide-assign makes a zero divisor out of two nonzero operands, so 99 has to
  // survive.
  struct Case {
    int32_t assignment, operation, a, b, c;
  };
  const Case cases[] = {
      {kAssign, kOperationAdd, 1500000000, 1500000000, 0},
      {kAddAssign, kOperationMultiply, 100000, 100000, 5},
      {kSubtractAssign, kOperationSubtract, -2000000000, 2000000000, -1500000000},
      {kMultiplyAssign, kOperationAdd, 70000, 0, 70000},
      {kDivideAssign, kOperationSubtract, 4, 4, 99},
      {kDivideAssign, kOperationAdd, 4, 1, 99},
      {kModuloAssign, kOperationAdd, 0, 0, 7},
      {kAssign, kOperationDivide, 9, 0, 3},
      {kAssign, kOperationModulo, 9, 0, 3},
      {kAngle, kOperationAdd, 10000, -1, 0},
      {kAngle, kOperationAdd, -3, -7, 0},
      {kSine, kOperationAdd, -300, 0, 0},
      {kAbsolute, kOperationAnd, INT_MIN, -1, 0},
      {kKeepSmaller, kOperationSubtract, 5, 9, 1},
  };
  for (const Case& c : cases) {
    const int32_t flags = (c.assignment << 8) | (c.operation << 12);
    CommonEventList[1].commands = {OperationCommand(2000001, 2000002, 2000003, flags),
                                   VariableTestWorld::Command({-1})};
    // Operands as literals where they are small enough to be literals.
    const bool literals = c.a < kFirstVariableId && c.b < kFirstVariableId;
    CommonEventList[2].commands = {
        OperationCommand(2000001, literals ? c.a : 2000002, literals ? c.b : 2000003, flags),
        VariableTestWorld::Command({-1})};
    PrecompileCommonEvents();
    for (int32_t event : {1, 2}) {
      const EventCommand& fast = CommonEventList[static_cast<size_t>(event)].commands[0];
      // The plain command is derived from the precompiled one by restoring code 121 and dropping
      // both precompiled lists. The operands and flags stay the same, so any difference in the
      // result comes from the path taken.
      EventCommand plain = fast;
      plain.intArgs[0] = 121;
      plain.jumpTargets.clear();
      plain.operandRefs.clear();
      // Proves that the precompiler really touched the command; otherwise the plain form would be
      // compared with itself.
      ASSERT_FALSE(fast.jumpTargets.empty()) << c.assignment << " " << c.operation;

      Normal(1) = c.c;
      Normal(2) = c.a;
      Normal(3) = c.b;
      Run(plain, ExecuteVariableOperation);
      const int32_t expected = Normal(1);
      // The plain run has overwritten the target, so its old value must be put back before the
      // second run. Variables 2 and 3 are operands and still hold their values.
      Normal(1) = c.c;
      // Some forms keep code 121 after precompiling and others get a new code, so the code decides
      // which handler fits.
      Run(fast, fast.intArgs[0] == 121 ? ExecuteVariableOperation : ExecuteFastVariableOperation);
      EXPECT_EQ(Normal(1), expected) << "event " << event << " assignment " << c.assignment << " operation "
                                     << c.operation;
    }
  }
}

TEST_F(OperationHandlers, PrecompiledConditionJumpsAndFallsBackWhenItsOperandIsGone) {
  CommonEventList[1].commands = {VariableTestWorld::Command({111, 1, 2000001, 3, 0}),
                                 VariableTestWorld::Command({401, 1}),
                                 VariableTestWorld::Command({101}, 1),
                                 VariableTestWorld::Command({420, 0}),
                                 VariableTestWorld::Command({101}, 1),
                                 VariableTestWorld::Command({499}),
                                 VariableTestWorld::Command({-1})};
  PrecompileCommonEvents();
  const EventCommand& fast = CommonEventList[1].commands[0];
  ASSERT_EQ(fast.intArgs[0], kFastConditionFirst);
  Normal(1) = 5;
  Run(fast, ExecuteFastCondition);
  EXPECT_EQ(interpreter_.branchStates[0], kBranchTaken);
  EXPECT_EQ(interpreter_.line, 1);
  Normal(1) = 2;
  Run(fast, ExecuteFastCondition);
  EXPECT_EQ(interpreter_.line, 3);

  // The normal variables shrink under the precompiled list: the comparison reads them the plain
  // way (0 beyond the list) and still jumps.
  GameVariableStore.numberedLists[0].resize(1);
  Run(fast, ExecuteFastCondition);
  EXPECT_EQ(interpreter_.line, 3);
  EXPECT_EQ(TakeErrorCount(), 0u);
}

}  // namespace
