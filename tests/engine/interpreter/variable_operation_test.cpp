#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "engine/data/engine_random.h"
#include "engine/interpreter/variable_operation.h"

namespace {

constexpr int32_t Flags(int32_t assignment, int32_t operation, int32_t extra = 0) {
  return (assignment << 8) | (operation << 12) | extra;
}

constexpr int32_t kClamp = kOperationClampFlag;
constexpr int32_t kReal = kOperationRealFlag;

struct OperationCase {
  const char* what;
  int32_t c, a, b, flags;
  bool stores;
  int32_t expected;
};

const OperationCase kOperationCases[] = {
    {"A + B", 0, 3, 4, Flags(kAssign, kOperationAdd), true, 7},
    {"A - B", 0, 3, 10, Flags(kAssign, kOperationSubtract), true, -7},
    {"A x B", 0, 6, 7, Flags(kAssign, kOperationMultiply), true, 42},
    {"A / B truncates", 0, 7, 2, Flags(kAssign, kOperationDivide), true, 3},
    {"A / B truncates toward zero", 0, -7, 2, Flags(kAssign, kOperationDivide), true, -3},
    {"A / 0 gives A", 0, 7, 0, Flags(kAssign, kOperationDivide), true, 7},
    {"A mod B", 0, 7, 3, Flags(kAssign, kOperationModulo), true, 1},
    {"A mod B keeps the sign of A", 0, -7, 3, Flags(kAssign, kOperationModulo), true, -1},
    {"A mod 0 gives 0", 0, 7, 0, Flags(kAssign, kOperationModulo), true, 0},
    {"A AND B", 0, 12, 10, Flags(kAssign, kOperationAnd), true, 8},
    {"sum saturates", 0, 1500000000, 1500000000, Flags(kAssign, kOperationAdd), true, 2000000000},
    {"difference saturates", 0, -1500000000, 1500000000, Flags(kAssign, kOperationSubtract), true, -2000000000},
    {"product saturates", 0, 100000, 100000, Flags(kAssign, kOperationMultiply), true, 2000000000},
    {"negative product saturates", 0, -100000, 100000, Flags(kAssign, kOperationMultiply), true, -2000000000},
    {"clamped sum", 0, 1500000000, 1500000000, Flags(kAssign, kOperationAdd, kClamp), true, 999999},
    {"clamped negative", 0, -5000000, 0, Flags(kAssign, kOperationAdd, kClamp), true, -999999},
    {"lowest / -1 saturates", 0, INT_MIN, -1, Flags(kAssign, kOperationDivide), true, 2000000000},
    {"lowest mod -1 is 0", 0, INT_MIN, -1, Flags(kAssign, kOperationModulo), true, 0},
    {"+=", 10, 5, 0, Flags(kAddAssign, kOperationAdd), true, 15},
    {"+= saturates", 1900000000, 200000000, 0, Flags(kAddAssign, kOperationAdd), true, 2000000000},
    {"-=", 10, 15, 0, Flags(kSubtractAssign, kOperationAdd), true, -5},
    {"x=", -3, 4, 0, Flags(kMultiplyAssign, kOperationAdd), true, -12},
    {"/=", 10, 3, 0, Flags(kDivideAssign, kOperationAdd), true, 3},
    {"/= 0 keeps the value", 10, 0, 0, Flags(kDivideAssign, kOperationAdd), true, 10},
    {"lowest /= -1 saturates", INT_MIN, -1, 0, Flags(kDivideAssign, kOperationAdd), true, 2000000000},
    {"modulo=", 10, 3, 0, Flags(kModuloAssign, kOperationAdd), true, 1},
    {"modulo= 0 gives 0", 10, 0, 0, Flags(kModuloAssign, kOperationAdd), true, 0},
    {"keep the larger", 3, 8, 0, Flags(kKeepLarger, kOperationAdd), true, 8},
    {"keep the smaller", 3, 8, 0, Flags(kKeepSmaller, kOperationAdd), true, 3},
    {"absolute value", 0, -5, 0, Flags(kAbsolute, kOperationAdd), true, 5},
    {"absolute value of the lowest saturates", 0, INT_MIN, -1, Flags(kAbsolute, kOperationAnd), true, 2000000000},
    {"angle straight up", 0, 0, 10, Flags(kAngle, kOperationAdd), true, 900},
    {"angle to the left", 0, -10, 0, Flags(kAngle, kOperationAdd), true, 1800},
    {"angle straight down", 0, 0, -10, Flags(kAngle, kOperationAdd), true, 2700},
    {"angle down left", 0, -1, -1, Flags(kAngle, kOperationAdd), true, 2250},
    {"angle just below the axis rounds to 0", 0, 10000, -1, Flags(kAngle, kOperationAdd), true, 0},
    {"angle of nothing", 0, 0, 0, Flags(kAngle, kOperationAdd, kClamp), true, 0},
    {"sine of 30 degrees", 0, 300, 0, Flags(kSine, kOperationAdd), true, 499},
    {"sine of 90 degrees", 0, 900, 0, Flags(kSine, kOperationAdd), true, 1000},
    {"cosine of 180 degrees", 0, 1800, 0, Flags(kCosine, kOperationAdd), true, -1000},
    {"assignment 12 stores nothing", 5, 1, 1, Flags(12, kOperationAdd), false, 0},
    {"operation 7 gives 0", 5, 1, 1, Flags(kAssign, 7), true, 0},
    {"real division", 0, 7, 2, Flags(kAssign, kOperationDivide, kReal), true, 3},
    {"real += adds the fraction", 1, 7, 2, Flags(kAddAssign, kOperationDivide, kReal), true, 4},
    {"real x= a fraction", 3, 5, 2, Flags(kMultiplyAssign, kOperationDivide, kReal), true, 7},
    {"real -= truncates toward zero", 0, 7, 2, Flags(kSubtractAssign, kOperationDivide, kReal), true, -3},
    {"real modulo by a fraction below 1 gives 0", 10, 1, 2, Flags(kModuloAssign, kOperationDivide, kReal), true, 0},
    {"real /= 0 keeps the value", 9, 0, 5, Flags(kDivideAssign, kOperationMultiply, kReal), true, 9},
    {"real sine of 45 degrees", 0, 900, 2, Flags(kSine, kOperationDivide, kReal), true, 707},
    {"real product saturates", 0, 100000, 100000, Flags(kAssign, kOperationMultiply, kReal), true, 2000000000},
    {"real sum beyond the limit saturates", 0, 1500000000, 1500000000, Flags(kAssign, kOperationAdd, kReal), true,
     2000000000},
    {"real random gives 0", 4, 5, 9, Flags(kAssign, kOperationRandom, kReal), true, 0},
    {"real clamp", 0, 5000000, 0, Flags(kAssign, kOperationAdd, kReal | kClamp), true, 999999},
};

TEST(VariableOperation, OperationTable) {
  for (const OperationCase& c : kOperationCases) {
    int32_t result = -12345;
    EXPECT_EQ(ComputeVariableOperation(c.c, c.a, c.b, c.flags, result), c.stores) << c.what;
    if (c.stores) {
      EXPECT_EQ(result, c.expected) << c.what;
    }
  }
}

TEST(VariableOperation, RandomBetweenCoversBothBoundsInEitherOrder) {
  EngineRandom(2, 777);
  std::set<int32_t> seen;
  for (int i = 0; i < 400; ++i) {
    int32_t result = 0;
    ASSERT_TRUE(ComputeVariableOperation(0, 5, 2, Flags(kAssign, kOperationRandom), result));
    EXPECT_GE(result, 2);
    EXPECT_LE(result, 5);
    seen.insert(result);
  }
  EXPECT_EQ(seen, (std::set<int32_t>{2, 3, 4, 5}));
  // The widest span stays inside its bounds.
  for (int i = 0; i < 50; ++i) {
    int32_t result = 0;
    ASSERT_TRUE(ComputeVariableOperation(0, INT_MIN, INT_MAX, Flags(kAssign, kOperationRandom), result));
  }
}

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
      {"abc", "", 3, true},      {"abc", "", 2, true},      {"", "", 0, true},      {"abc", "abc", 4, false},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareTexts(c.left, c.right, c.op), c.holds) << c.left << " " << c.op;
}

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

TEST(VariableOperation, DecimalValueOfText) {
  EXPECT_EQ(DecimalValueOfText("123abc"), 123);
  EXPECT_EQ(DecimalValueOfText("-45"), -45);
  EXPECT_EQ(DecimalValueOfText("abc"), 0);
  EXPECT_EQ(DecimalValueOfText("99999999999"), INT_MAX);
}

}  // namespace
