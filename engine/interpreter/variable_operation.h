#pragma once

// Commands 111 (compare integers), 112 (compare strings) and 121 (variable operation), in their
// plain form and in the precompiled forms of common events. Both forms compute through the same
// functions below, so a game gives the same results whether its common events are precompiled or
// not.

#include <cstdint>
#include <string>

class CommandInterpreter;

// Flags of command 121 (integer argument 4).
inline constexpr int32_t kOperationClampFlag = 0x1;        // result clamped to +-999,999
inline constexpr int32_t kOperationRealFlag = 0x2;         // computed in real numbers
inline constexpr int32_t kOperationPlainAFlag = 0x4;       // operand A is a plain number
inline constexpr int32_t kOperationPlainBFlag = 0x8;       // operand B is a plain number
inline constexpr int32_t kOperationIndirectTargetFlag = 0x10;
inline constexpr int32_t kOperationIndirectAFlag = 0x20;
inline constexpr int32_t kOperationIndirectBFlag = 0x40;
inline constexpr int32_t kOperationRangeFlag = 0x10000;
inline constexpr int32_t kClampLimit = 999999;

// Assignments (flag bits 8-11).
enum OperationAssignment : int32_t {
  kAssign = 0,
  kAddAssign = 1,
  kSubtractAssign = 2,
  kMultiplyAssign = 3,
  kDivideAssign = 4,
  kModuloAssign = 5,
  kKeepLarger = 6,
  kKeepSmaller = 7,
  kAbsolute = 8,
  kAngle = 9,
  kSine = 10,
  kCosine = 11,
};

// Operations between A and B (flag bits 12-15).
enum OperationKind : int32_t {
  kOperationAdd = 0,
  kOperationSubtract = 1,
  kOperationMultiply = 2,
  kOperationDivide = 3,
  kOperationModulo = 4,
  kOperationAnd = 5,
  kOperationRandom = 6,
};

// Comparison operators of conditions and start conditions: 0 greater, 1 greater or equal, 2 equal,
// 3 less or equal, 4 less, 5 not equal, 6 (left AND right) equals right; others never hold.
bool CompareIntegers(int32_t left, int32_t right, int32_t op);

// String operators of command 112: 0 equal, 1 different, 2 left contains right, 3 left starts
// with right; others never hold.
bool CompareTexts(const std::string& left, const std::string& right, int32_t op);

// One integer result of command 121: target's current value c, operands a and b, the flags of
// argument 4. False when the assignment stores nothing (12 to 15). Integer mode saturates sums,
// differences and products at +-2,000,000,000; a divisor of 0 counts as 1.
bool ComputeVariableOperation(int32_t c, int32_t a, int32_t b, int32_t flags, int32_t& result);

// The eight operators of the database command on integers (current c, operand v): 0 =, 1 +=,
// 2 -=, 3 x=, 4 /=, 5 modulo=, 6 larger, 7 smaller; a divisor of 0 counts as 1 (so modulo gives
// 0); the arithmetic wraps in 32 bits. False for other operators (nothing stored).
bool ApplyDatabaseOperator(int32_t c, int32_t op, int32_t v, int32_t& result);

// The handlers of commands 111, 112 and 121 (plain and precompiled); each continues.
void ExecuteCondition(CommandInterpreter& interpreter);
void ExecuteStringCondition(CommandInterpreter& interpreter);
void ExecuteVariableOperation(CommandInterpreter& interpreter);

// The precompiled codes: 111000 .. 111006 (one comparison) and 210000 .. 210043.
void ExecuteFastCondition(CommandInterpreter& interpreter);
void ExecuteFastVariableOperation(CommandInterpreter& interpreter);

// The decimal value at the start of a text (sign and digits), saturated to 32 bits; 0 when there
// is none.
int32_t DecimalValueOfText(const std::string& text);
