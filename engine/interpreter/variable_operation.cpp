/*
 * Evaluates the conditions and the variable assignments of event commands. The arithmetic works on
 * plain numbers in two stages: a and b are combined first, then the outcome is applied to the
 * target's old value c. The handlers take operands from the interpreter, or through resolved
 * pointers when jumpTargets holds a precompiled form, and fall back to the plain reading when an
 * operand does not resolve. Conditions leave their outcome in the interpreter's branch state for
 * the command's indent, and the precompiled ones also move the current line. Command assignments
 * saturate, whereas the database operators wrap in their additions, subtractions and products.
 */
#include "engine/interpreter/variable_operation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_random.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/interpreter/variable_store.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/error_report.h"

namespace {

// The value of pi the angle, sine and cosine assignments use.
constexpr double kPi = 3.1415926535;

// Callers compute in 64 bits, where a sum or product of two 32-bit numbers is exact, and only then
// limit the result. Both bounds have the same magnitude.
int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, -kSaturationLimit, kSaturationLimit));
}

// Truncated toward zero and saturated; NaN (an angle or a division of nothing) gives 0.
int32_t SaturateReal(double value) {
  // NaN fails every comparison, so it would slip past both limits into the cast, where converting
  // it is undefined. The limits must precede the cast for the same reason.
  if (std::isnan(value)) return 0;
  if (value >= kSaturationLimit) return kSaturationLimit;
  if (value <= -kSaturationLimit) return -kSaturationLimit;
  return static_cast<int32_t>(std::trunc(value));
}

// Truncating division and remainder with a divisor of 0 taken as 1. The one quotient that does
// not fit 32 bits (the lowest value by -1) saturates, its remainder is 0.
int32_t Divide(int32_t a, int32_t b) {
  if (b == 0) b = 1;
  // The division is done in 64 bits because the lowest value by -1 overflows in 32.
  return Saturate(static_cast<int64_t>(a) / b);
}

int32_t Modulo(int32_t a, int32_t b) {
  if (b == 0) b = 1;
  // The remainder takes the sign of a: -7 by 3 gives -1. A divisor of 0 counts as 1 and gives 0.
  return static_cast<int32_t>(static_cast<int64_t>(a) % b);
}

// A value from min(a, b) to max(a, b), both included.
int32_t RandomBetween(int32_t a, int32_t b) {
  const int64_t low = std::min(a, b);
  // The span is 64 bits wide since the full range holds 2^32 values, one more than 32 bits can
  // express. For 7 and 3 low is 3 and the span 5, so offsets 0 to 4 give 3 to 7; the order of the
  // operands does not matter.
  const uint64_t span = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(a) - b)) + 1;
  return static_cast<int32_t>(low + static_cast<int64_t>(EngineRandom(0) % span));
}

// Tenths of a degree of the vector (a, b), 0 .. 3599.
int32_t AngleOf(int32_t a, int32_t b) {
  const double radians = std::atan2(static_cast<double>(b), static_cast<double>(a));
  // Dividing by -kPi flips the sign, so subtracting from 3600 adds the angle and keeps the sum
  // positive. The vector (0, 1) gives -900, then 4500, then 900; (0, -1) gives 900, then 2700. The
  // last remainder turns 3600 into 0.
  return (3600 - static_cast<int32_t>(std::trunc(radians / -kPi * 1800.0))) % 3600;
}

// The result is in thousandths and truncated, so it depends on the exact digits of kPi: 900 gives
// 1000, but 300 gives 499, because kPi lies just below pi and the product just below 500.
int32_t SineOf(double tenthsOfDegree) { return SaturateReal(std::sin(tenthsOfDegree * kPi / 1800.0) * 1000.0); }
int32_t CosineOf(double tenthsOfDegree) { return SaturateReal(std::cos(tenthsOfDegree * kPi / 1800.0) * 1000.0); }

int32_t IntegerOperation(int32_t a, int32_t b, int32_t operation) {
  switch (operation) {
    case kOperationAdd:
      return Saturate(static_cast<int64_t>(a) + b);
    case kOperationSubtract:
      return Saturate(static_cast<int64_t>(a) - b);
    case kOperationMultiply:
      return Saturate(static_cast<int64_t>(a) * b);
    case kOperationDivide:
      return Divide(a, b);
    case kOperationModulo:
      return Modulo(a, b);
    case kOperationAnd:
      return a & b;
    case kOperationRandom:
      return RandomBetween(a, b);
    default:
      // The data defines no result for operations 7 to 15.
      return 0;
  }
}

// Here c is the target's old value and t the outcome of the operation; a and b are needed only for
// the angle, which ignores t. An unknown assignment returns false and leaves result unwritten.
bool IntegerAssignment(int32_t c, int32_t t, int32_t a, int32_t b, int32_t assignment, int32_t& result) {
  switch (assignment) {
    case kAssign:
      result = t;
      return true;
    case kAddAssign:
      result = Saturate(static_cast<int64_t>(c) + t);
      return true;
    case kSubtractAssign:
      result = Saturate(static_cast<int64_t>(c) - t);
      return true;
    case kMultiplyAssign:
      result = Saturate(static_cast<int64_t>(c) * t);
      return true;
    case kDivideAssign:
      result = Divide(c, t);
      return true;
    case kModuloAssign:
      result = Modulo(c, t);
      return true;
    case kKeepLarger:
      result = std::max(c, t);
      return true;
    case kKeepSmaller:
      result = std::min(c, t);
      return true;
    case kAbsolute:
      // Taken in 64 bits because the lowest 32-bit value has no positive counterpart.
      result = Saturate(std::llabs(static_cast<int64_t>(t)));
      return true;
    case kAngle:
      result = AngleOf(a, b);
      return true;
    case kSine:
      result = SineOf(t);
      return true;
    case kCosine:
      result = CosineOf(t);
      return true;
    default:
      return false;
  }
}

double RealOperation(int32_t a, int32_t b, int32_t operation) {
  switch (operation) {
    case kOperationAdd:
      return static_cast<double>(a) + b;
    case kOperationSubtract:
      return static_cast<double>(a) - b;
    case kOperationMultiply:
      // The product saturates in real mode too, and the remainder and bitwise AND below also stay
      // in integers; only division yields a fraction here.
      return Saturate(static_cast<int64_t>(a) * b);
    case kOperationDivide:
      return static_cast<double>(a) / (b == 0 ? 1 : b);
    case kOperationModulo:
      return Modulo(a, b);
    case kOperationAnd:
      return a & b;
    default:
      // The real-number path computes no random number, and nothing for 7 to 15.
      return 0.0;
  }
}

// The fraction of x survives until the final truncation, which is what sets this mode apart: with
// c 10, a 7 and b 2, divide then multiply-assign gives 10 * 3.5 = 35, where integer mode gives 10
// * 3 = 30.
bool RealAssignment(int32_t c, double x, int32_t a, int32_t b, int32_t assignment, int32_t& result) {
  double value = 0.0;
  switch (assignment) {
    case kAssign:
      value = x;
      break;
    case kAddAssign:
      value = c + x;
      break;
    case kSubtractAssign:
      value = c - x;
      break;
    case kMultiplyAssign:
      value = c * x;
      break;
    case kDivideAssign:
      // Only an exact 0 is replaced, so 0.5 really divides and doubles c, unlike in the remainder
      // below.
      value = c / (x == 0.0 ? 1.0 : x);
      break;
    case kModuloAssign: {
      // A divisor that truncates to 0 (0.5 as well as 0) counts as 1, as in integer mode.
      const int32_t divisor = SaturateReal(x);
      value = Modulo(c, divisor);
      break;
    }
    case kKeepLarger:
      value = x > c ? x : c;
      break;
    case kKeepSmaller:
      value = x < c ? x : c;
      break;
    case kAbsolute:
      value = std::fabs(x);
      break;
    case kAngle:
      result = AngleOf(a, b);
      return true;
    case kSine:
      result = SineOf(x);
      return true;
    case kCosine:
      result = CosineOf(x);
      return true;
    default:
      return false;
  }
  result = SaturateReal(value);
  return true;
}

}  // namespace

bool CompareIntegers(int32_t left, int32_t right, int32_t op) {
  switch (op) {
    case 0:
      return left > right;
    case 1:
      return left >= right;
    case 2:
      return left == right;
    case 3:
      return left <= right;
    case 4:
      return left < right;
    case 5:
      return left != right;
    case 6:
      // Holds when every bit set in right is also set in left: 6 against 2 holds, 4 against 6 does
      // not, and a right side of 0 holds for any left.
      return (left & right) == right;
    default:
      return false;
  }
}

bool CompareTexts(const std::string& left, const std::string& right, int32_t op) {
  switch (op) {
    case 0:
      return left == right;
    case 1:
      return left != right;
    case 2:
      // The search gives a position, so 0 is a match at the start and only a negative value means
      // not found.
      return FindInCodedText(left, right, 0) >= 0;
    case 3:
      // Every text starts with the empty one, though the search finds nothing in it.
      return right.empty() || FindInCodedText(left, right, 0) == 0;
    default:
      return false;
  }
}

bool ComputeVariableOperation(int32_t c, int32_t a, int32_t b, int32_t flags, int32_t& result) {
  // Bits 8 to 11 select the assignment and bits 12 to 15 the operation. With flags 0x2100 the
  // assignment is 1 and the operation 2.
  const int32_t assignment = (flags >> 8) & 15;
  const int32_t operation = (flags >> 12) & 15;
  bool stores = false;
  if ((flags & kOperationRealFlag) != 0) {
    stores = RealAssignment(c, RealOperation(a, b, operation), a, b, assignment, result);
  } else {
    stores = IntegerAssignment(c, IntegerOperation(a, b, operation), a, b, assignment, result);
  }
  // The clamp applies to the finished result, not to the stage between. Angles are exempt, and
  // result is left alone when the assignment wrote nothing.
  if (stores && (flags & kOperationClampFlag) != 0 && assignment != kAngle) {
    result = std::clamp(result, -kClampLimit, kClampLimit);
  }
  return stores;
}

bool ApplyDatabaseOperator(int32_t c, int32_t op, int32_t v, int32_t& result) {
  // Unsigned arithmetic wraps in a defined way where signed overflow would be undefined:
  // 2147483647 plus 1 gives -2147483648. Replacing it with the saturating helpers would change
  // stored values.
  const uint32_t uc = static_cast<uint32_t>(c);
  const uint32_t uv = static_cast<uint32_t>(v);
  switch (op) {
    case 0:
      result = v;
      return true;
    case 1:
      result = static_cast<int32_t>(uc + uv);
      return true;
    case 2:
      result = static_cast<int32_t>(uc - uv);
      return true;
    case 3:
      result = static_cast<int32_t>(uc * uv);
      return true;
    case 4:
      // The one quotient beyond 32 bits wraps, as the rest of this arithmetic does.
      result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(c) / (v == 0 ? 1 : v)));
      return true;
    case 5:
      result = Modulo(c, v);
      return true;
    case 6:
      result = std::max(c, v);
      return true;
    case 7:
      result = std::min(c, v);
      return true;
    default:
      return false;
  }
}

int32_t DecimalValueOfText(const std::string& text) {
  // Parsing stops at the first character that is not part of the number, so "12abc" gives 12 and
  // "abc" gives 0. Numbers too long even for 64 bits come back as the 64-bit limit and are then
  // saturated.
  return SaturateToInt32(std::strtoll(text.c_str(), nullptr, 10));
}

// ---------------------------------------------------------------------------------------------
// Command handlers

namespace {

constexpr char kErrorText[] = "<<ERROR>>";

int32_t ArgumentOf(const EventCommand& command, size_t index) {
  // An argument the command does not carry reads as 0, which lets the handlers treat short
  // commands as having no flags set.
  return index < command.intArgs.size() ? command.intArgs[index] : 0;
}

int32_t& BranchStateOf(CommandInterpreter& interpreter, const EventCommand& command) {
  // The state is kept per indent, so a nested condition does not overwrite that of the one around
  // it. The reference lets callers assign to it directly.
  return interpreter.branchStates[command.indent];
}

// One comparison of command 111 read through the interpreter.
bool PlainComparison(CommandInterpreter& interpreter, const EventCommand& command, int32_t i) {
  // Comparisons are triples starting at argument 2: left, right, flags. Comparison 1 therefore
  // reads arguments 5, 6 and 7. In the flags the low four bits are the operator, and 0x10 marks
  // the right side as a literal number.
  const size_t leftIndex = static_cast<size_t>(2 + 3 * i);
  const int32_t flags = ArgumentOf(command, leftIndex + 2);
  const int32_t left = interpreter.ResolveIntArgument(ArgumentOf(command, leftIndex));
  const int32_t rightId = ArgumentOf(command, leftIndex + 1);
  const int32_t right = (flags & 0x10) != 0 ? rightId : interpreter.ResolveIntArgument(rightId);
  return CompareIntegers(left, right, flags & 15);
}

// The comparisons of a precompiled condition; a side whose operand no longer resolves is read the
// plain way, which gives the same value.
bool PrecompiledComparison(CommandInterpreter& interpreter, const EventCommand& command, int32_t i) {
  const int32_t* left = ResolveIntOperand(command, static_cast<size_t>(2 * i));
  const int32_t* right = ResolveIntOperand(command, static_cast<size_t>(2 * i + 1));
  if (left == nullptr || right == nullptr) return PlainComparison(interpreter, command, i);
  return CompareIntegers(*left, *right, command.jumpTargets[static_cast<size_t>(2 + i)]);
}

// The branch state is taken and the run continues in the body of the first comparison that holds,
// or at the else header or branch end.
void RunPrecompiledCondition(CommandInterpreter& interpreter, const EventCommand& command) {
  // Layout of jumpTargets here: 0 the marker, 1 the comparison count, 2 to 5 the operators, 6 to 9
  // the body lines, 10 the line taken when nothing holds.
  const std::vector<int32_t>& jump = command.jumpTargets;
  // Set whichever way the comparisons go, because the jump itself selects the body.
  BranchStateOf(interpreter, command) = kBranchTaken;
  // There are four slots each for operators and body lines, so a larger count would run from one
  // group into the next.
  const int32_t count = std::clamp(jump[1], 0, 4);
  for (int32_t i = 0; i < count; ++i) {
    if (PrecompiledComparison(interpreter, command, i)) {
      interpreter.line = jump[static_cast<size_t>(6 + i)];
      return;
    }
  }
  interpreter.line = jump[10];
}

bool HasPrecompiledCondition(const EventCommand& command) {
  // The size test must come first: it covers the marker read here and the highest index the run
  // uses, 10.
  return command.jumpTargets.size() >= 12 && command.jumpTargets[0] == 1;
}

// An operand of command 121: the number itself, or the value of the variable it names (a string
// variable gives the decimal value of its text).
int32_t OperandValue(CommandInterpreter& interpreter, int32_t id) {
  if (GameVariableStore.IsIntegerVariable(id)) return interpreter.ResolveIntArgument(id);
  return DecimalValueOfText(interpreter.ResolveStringArgument(id));
}

void ReportLowPlace(const wchar_t* message, int32_t id) {
  ShowErrorBox(FormatText(GetMessageText(message), id), ProcessLocationText(), "");
}

// The target of range step k: argument 1 + k, or the changeable-database cell of arguments 5 to 7.
int32_t OperationTarget(CommandInterpreter& interpreter, const EventCommand& command, int32_t k) {
  const int32_t first = ArgumentOf(command, 1);
  // The first changeable-database id is a marker here: the cell comes from arguments 5 to 7 and k
  // is not used. Type 2, data 3, field 4 adds 2000304. The unsigned arithmetic wraps on extreme
  // values instead of being undefined.
  if (first == kChangeableDatabaseFirst) {
    const uint32_t type = static_cast<uint32_t>(interpreter.ResolveIntArgument(ArgumentOf(command, 5)));
    const uint32_t data = static_cast<uint32_t>(interpreter.ResolveIntArgument(ArgumentOf(command, 6)));
    const uint32_t field = static_cast<uint32_t>(interpreter.ResolveIntArgument(ArgumentOf(command, 7)));
    return static_cast<int32_t>(static_cast<uint32_t>(kChangeableDatabaseFirst) + type * 1000000u + data * 100u + field);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(k));
}

// False when an error ended the command.
bool IntegerOperation(CommandInterpreter& interpreter, const EventCommand& command, int32_t target) {
  const int32_t flags = ArgumentOf(command, 4);
  int32_t c = interpreter.ResolveIntArgument(target);
  // With an indirect target, the first value read is the id of the real target, so c has to be
  // read again from there. Ids below the first variable id are plain numbers and cannot be stored
  // to.
  if ((flags & kOperationIndirectTargetFlag) != 0) {
    if (c < kFirstVariableId) {
      ReportLowPlace(L"変数操作エラーD：999999以下の場所に格納しようとしました > %d", c);
      return false;
    }
    target = c;
    c = interpreter.ResolveIntArgument(target);
  }
  const int32_t aId = ArgumentOf(command, 2);
  const int32_t bId = ArgumentOf(command, 3);
  // The plain flag takes the argument as the value, otherwise its variable is read. The indirect
  // flag then treats that value as an id and reads once more, so both flags together read exactly
  // once.
  int32_t a = (flags & kOperationPlainAFlag) != 0 ? aId : OperandValue(interpreter, aId);
  int32_t b = (flags & kOperationPlainBFlag) != 0 ? bId : OperandValue(interpreter, bId);
  if ((flags & kOperationIndirectAFlag) != 0) {
    if (a < kFirstVariableId) {
      ReportLowPlace(L"変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d", a);
      return false;
    }
    a = OperandValue(interpreter, a);
  }
  if ((flags & kOperationIndirectBFlag) != 0) {
    if (b < kFirstVariableId) {
      ReportLowPlace(L"変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d", b);
      return false;
    }
    b = OperandValue(interpreter, b);
  }
  int32_t result = 0;
  // An assignment with no defined result leaves the target untouched, but the command goes on with
  // its range.
  if (ComputeVariableOperation(c, a, b, flags, result)) interpreter.StoreIntResult(target, result);
  return true;
}

void StringOperation(CommandInterpreter& interpreter, const EventCommand& command, int32_t target) {
  const int32_t flags = ArgumentOf(command, 4);
  const int32_t assignment = (flags >> 8) & 15;
  const int32_t operation = (flags >> 12) & 15;
  // Only add-assign keeps the old text and appends to it; any other assignment starts empty and so
  // replaces it.
  std::string text = assignment == kAddAssign ? interpreter.ResolveStringArgument(target) : std::string();
  int32_t a = ArgumentOf(command, 2);
  if ((flags & kOperationIndirectAFlag) != 0) a = interpreter.ResolveIntArgument(a);
  // The text comes from argument 3 alone. A non-zero argument 2 that is an integer variable or a
  // plain number is reported, and the target keeps its text.
  if (a != 0 && (GameVariableStore.IsIntegerVariable(a) || (flags & kOperationPlainAFlag) != 0)) {
    ShowErrorBox(GetMessageText(L"エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                 GetMessageText(L"格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"), ProcessLocationText());
    return;
  }
  std::string source;
  // Stays empty for an operation other than 0, for a right side of 0 and when the read gives the
  // error text. A replacing assignment then clears the target.
  if (operation == 0) {
    int32_t b = ArgumentOf(command, 3);
    if ((flags & kOperationIndirectBFlag) != 0) b = interpreter.ResolveIntArgument(b);
    if (b != 0) {
      std::string read = interpreter.ResolveStringArgument(b);
      if (read != kErrorText) source = std::move(read);
    }
  }
  // Codes are converted in the new part only; the old text in front of it is not converted a
  // second time.
  text += ConvertTextCodes(source, interpreter.commonEventId, interpreter.mapId, interpreter.mapEventId, kTextCodesPlain);
  interpreter.StoreStringResult(target, text);
}

void PlainVariableOperation(CommandInterpreter& interpreter, const EventCommand& command) {
  const int32_t flags = ArgumentOf(command, 4);
  const bool range = (flags & kOperationRangeFlag) != 0;
  // The range is inclusive: a size of 3 covers four targets, and a negative size still covers the
  // first.
  const int32_t rangeSize = range ? std::max(ArgumentOf(command, 5), 0) : 0;
  for (int32_t k = 0; k <= rangeSize; ++k) {
    const int32_t target = OperationTarget(interpreter, command, k);
    // The kind of variable is judged at the place an indirect target points to. StringOperation
    // receives that resolved id, whereas IntegerOperation receives the original target and follows
    // the indirection itself; handing it the resolved id would follow it twice.
    const int32_t decided =
        (flags & kOperationIndirectTargetFlag) != 0 ? interpreter.ResolveIntArgument(target) : target;
    if (!GameVariableStore.IsIntegerVariable(decided)) {
      // A string target is written once by a single command and skipped inside a range.
      if (range) continue;
      StringOperation(interpreter, command, decided);
      return;
    }
    // An error ends the whole range, while the steps before it remain stored.
    if (!IntegerOperation(interpreter, command, target)) return;
  }
}

}  // namespace

void ExecuteCondition(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  if (HasPrecompiledCondition(command)) {
    RunPrecompiledCondition(interpreter, command);
    return;
  }
  const int32_t count = ArgumentOf(command, 1) & 15;
  // The state is the 1-based number of the first comparison that holds, and 0 if none does. Later
  // comparisons are not evaluated, so their order decides which branch wins.
  int32_t state = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (PlainComparison(interpreter, command, i)) {
      state = i + 1;
      break;
    }
  }
  BranchStateOf(interpreter, command) = state;
}

void ExecuteFastCondition(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  if (HasPrecompiledCondition(command)) {
    RunPrecompiledCondition(interpreter, command);
  } else {
    ExecuteCondition(interpreter);
  }
}

void ExecuteStringCondition(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t count = ArgumentOf(command, 1) & 15;
  int32_t state = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Each word packs the left id in bits 0 to 23, a right-side-is-a-variable mark in bits 24 to
    // 27 and the operator in bits 28 to 31. It is unsigned so that operators from 8 up do not turn
    // negative in the shift.
    const uint32_t word = static_cast<uint32_t>(ArgumentOf(command, static_cast<size_t>(2 + i)));
    const std::string left = interpreter.ResolveStringArgument(static_cast<int32_t>(word & 0xFFFFFF));
    std::string right;
    if (((word >> 24) & 15) != 0) {
      // The right-side ids follow all the words: with a count of 2, comparison 1 finds its id in
      // argument 5. Literal texts are taken from stringArgs under the comparison's own index.
      right = interpreter.ResolveStringArgument(ArgumentOf(command, static_cast<size_t>(2 + count + i)));
    } else if (static_cast<size_t>(i) < command.stringArgs.size()) {
      right = command.stringArgs[static_cast<size_t>(i)];
    }
    // Only the right side has its text codes converted; the left is compared as it was read.
    right = ConvertTextCodes(right, interpreter.commonEventId, interpreter.mapId, interpreter.mapEventId, kTextCodesPlain);
    if (CompareTexts(left, right, static_cast<int32_t>(word >> 28))) {
      state = i + 1;
      break;
    }
  }
  BranchStateOf(interpreter, command) = state;
}

void ExecuteVariableOperation(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const std::vector<int32_t>& jump = command.jumpTargets;
  // Entry 0 marks a precompiled operation with 1 or 2, entry 1 is the assignment and entry 2 the
  // operation.
  if (jump.size() >= 3 && (jump[0] == 1 || jump[0] == 2)) {
    int32_t* target = ResolveTargetOperand(command, 0);
    const int32_t* a = ResolveIntOperand(command, 1);
    const int32_t* b = ResolveIntOperand(command, 2);
    // All three operands must resolve; if one does not, nothing has been written yet and the plain
    // route below does the whole command.
    if (target != nullptr && a != nullptr && b != nullptr) {
      int32_t result = 0;
      // The flags are rebuilt from the assignment and operation alone, so this route computes in
      // integer mode without the clamp. It writes straight through the pointer instead of calling
      // StoreIntResult.
      if (ComputeVariableOperation(*target, *a, *b, (jump[1] << 8) | (jump[2] << 12), result)) *target = result;
      return;
    }
  }
  PlainVariableOperation(interpreter, command);
}

void ExecuteFastVariableOperation(CommandInterpreter& interpreter) { ExecuteVariableOperation(interpreter); }
