#include "engine/interpreter/variable_operation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/data/engine_random.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/variable_reference.h"

namespace {

// The value of pi the angle, sine and cosine assignments use.
constexpr double kPi = 3.1415926535;

int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, -kSaturationLimit, kSaturationLimit));
}

// Truncated toward zero and saturated; NaN (an angle or a division of nothing) gives 0.
int32_t SaturateReal(double value) {
  if (std::isnan(value)) return 0;
  if (value >= kSaturationLimit) return kSaturationLimit;
  if (value <= -kSaturationLimit) return -kSaturationLimit;
  return static_cast<int32_t>(std::trunc(value));
}

// Truncating division and remainder with a divisor of 0 taken as 1. The one quotient that does
// not fit 32 bits (the lowest value by -1) saturates, its remainder is 0.
int32_t Divide(int32_t a, int32_t b) {
  if (b == 0) b = 1;
  return Saturate(static_cast<int64_t>(a) / b);
}

int32_t Modulo(int32_t a, int32_t b) {
  if (b == 0) b = 1;
  return static_cast<int32_t>(static_cast<int64_t>(a) % b);
}

// A value from min(a, b) to max(a, b), both included.
int32_t RandomBetween(int32_t a, int32_t b) {
  const int64_t low = std::min(a, b);
  const uint64_t span = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(a) - b)) + 1;
  return static_cast<int32_t>(low + static_cast<int64_t>(EngineRandom(0) % span));
}

// Tenths of a degree of the vector (a, b), 0 .. 3599.
int32_t AngleOf(int32_t a, int32_t b) {
  const double radians = std::atan2(static_cast<double>(b), static_cast<double>(a));
  return (3600 - static_cast<int32_t>(std::trunc(radians / -kPi * 1800.0))) % 3600;
}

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
      return right.empty() || FindInCodedText(left, right, 0) >= 0;
    case 3:
      return right.empty() || FindInCodedText(left, right, 0) == 0;
    default:
      return false;
  }
}

bool ComputeVariableOperation(int32_t c, int32_t a, int32_t b, int32_t flags, int32_t& result) {
  const int32_t assignment = (flags >> 8) & 15;
  const int32_t operation = (flags >> 12) & 15;
  bool stores = false;
  if ((flags & kOperationRealFlag) != 0) {
    stores = RealAssignment(c, RealOperation(a, b, operation), a, b, assignment, result);
  } else {
    stores = IntegerAssignment(c, IntegerOperation(a, b, operation), a, b, assignment, result);
  }
  if (stores && (flags & kOperationClampFlag) != 0 && assignment != kAngle) {
    result = std::clamp(result, -kClampLimit, kClampLimit);
  }
  return stores;
}

bool ApplyDatabaseOperator(int32_t c, int32_t op, int32_t v, int32_t& result) {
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
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}
