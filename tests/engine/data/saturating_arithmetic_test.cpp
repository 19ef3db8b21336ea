/*
 * Runs tables of boundary values through the functions that narrow to int32_t, interpolate a
 * running change and read a leading number. The tables concentrate on the limits, where a plain
 * cast or 32-bit arithmetic would wrap. Each row carries a description that is printed when it
 * fails, and EXPECT lets the remaining rows run.
 */
#include "engine/data/saturating_arithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace {

// The 32-bit limits are held as int64_t so that kHigh32 + 1 and kLow32 - 1 are computed wide. The
// same sums on int would overflow, which is undefined.
constexpr int64_t kLow32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kHigh32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kLow64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kHigh64 = std::numeric_limits<int64_t>::max();

struct SaturateCase {
  const char* what;
  int64_t value;
  int32_t expected;
};

// The row (1 << 32) + 5 catches a plain cast: its low 32 bits are 5, but the result must be
// INT32_MAX.
const SaturateCase kSaturateCases[] = {
    {"0 stays", 0, 0},
    {"the int32 maximum stays", kHigh32, INT32_MAX},
    {"just inside the maximum stays", kHigh32 - 1, INT32_MAX - 1},
    {"just above the maximum saturates", kHigh32 + 1, INT32_MAX},
    {"the int32 minimum stays", kLow32, INT32_MIN},
    {"just inside the minimum stays", kLow32 + 1, INT32_MIN + 1},
    {"just below the minimum saturates", kLow32 - 1, INT32_MIN},
    {"a value whose low 32 bits are small saturates", (int64_t{1} << 32) + 5, INT32_MAX},
    {"the int64 maximum saturates", kHigh64, INT32_MAX},
    {"the int64 minimum saturates", kLow64, INT32_MIN},
};

TEST(SaturatingArithmetic, SaturateToInt32KeepsTheRangeAndClampsBeyondIt) {
  for (const SaturateCase& c : kSaturateCases) {
    EXPECT_EQ(SaturateToInt32(c.value), c.expected) << c.what;
  }
}

struct TruncateCase {
  const char* what;
  double value;
  int32_t expected;
};

// A double holds the .5 values next to the limits exactly, so these rows test the function and not
// rounding. -2147483646.5 drops its fraction and gives -2147483646, which is INT32_MIN + 2. NaN
// compares false with every limit, so clamping alone would not catch it.
const TruncateCase kTruncateCases[] = {
    {"a fraction truncates toward zero", 2.75, 2},
    {"a negative fraction truncates toward zero", -2.75, -2},
    {"the int32 maximum stays", 2147483647.0, INT32_MAX},
    {"just below the maximum truncates inside", 2147483646.5, INT32_MAX - 1},
    {"a fraction above the maximum saturates", 2147483647.5, INT32_MAX},
    {"just above the maximum saturates", 2147483648.0, INT32_MAX},
    {"the int32 minimum stays", -2147483648.0, INT32_MIN},
    {"a fraction below the minimum truncates to it", -2147483648.5, INT32_MIN},
    {"just below the minimum saturates", -2147483649.0, INT32_MIN},
    {"just inside the minimum truncates inside", -2147483646.5, INT32_MIN + 2},
    {"the largest double saturates", std::numeric_limits<double>::max(), INT32_MAX},
    {"the lowest double saturates", std::numeric_limits<double>::lowest(), INT32_MIN},
    {"plus infinity saturates", std::numeric_limits<double>::infinity(), INT32_MAX},
    {"minus infinity saturates", -std::numeric_limits<double>::infinity(), INT32_MIN},
    {"not a number gives 0", std::numeric_limits<double>::quiet_NaN(), 0},
};

TEST(SaturatingArithmetic, SaturateDoubleToInt32TruncatesAndSaturates) {
  for (const TruncateCase& c : kTruncateCases) {
    EXPECT_EQ(SaturateDoubleToInt32(c.value), c.expected) << c.what;
  }
}

struct InForceCase {
  const char* what;
  // The rows follow target + (start - target) * remaining / total, with a total below 1 taken as
  // 1. For 10, 0, 1, 3 this is 10 + (-10 / 3) = 10 - 3 = 7.
  int32_t target, start, remaining, total;
  int32_t expected;
};

// The widest difference is 2^32 - 1 and the largest count is 2^31 in size, so the product reaches
// 2^63 - 2^31 and still fits int64_t. Adding the target INT32_MAX then gives exactly 2^63 - 1. The
// order matters: the product is taken before the division, and clamping comes last, since clamping
// the difference first would spoil the halfway rows.
const InForceCase kInForceCases[] = {
    {"a finished change shows its target", 10, 0, 0, 30, 10},
    {"a change not begun shows its start", 10, 0, 30, 30, 0},
    {"halfway", 10, 0, 15, 30, 5},
    {"the division truncates toward zero", 10, 0, 1, 3, 7},
    {"a falling change truncates toward zero too", 0, 10, 1, 3, 3},
    {"a total of 0 counts as 1", 10, 0, 1, 0, 0},
    {"the lowest total counts as 1", 10, 0, 1, INT32_MIN, 0},
    {"a negative remaining count moves past the target", 0, 10, -1, 1, -10},
    {"the widest move, halfway", INT32_MAX, INT32_MIN, 1, 2, 0},
    {"the widest move the other way, halfway", INT32_MIN, INT32_MAX, 1, 2, -1},
    {"a product near 2^63 divides back to the minimum", INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN},
    {"a product near 2^63 divides back to just inside", INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MAX,
     INT32_MIN + 3},
    {"a product near 2^63 divides back to just outside", INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX - 1,
     INT32_MIN},
    {"a product near 2^63 undivided saturates low", INT32_MAX, INT32_MIN, INT32_MAX, 1, INT32_MIN},
    {"the product at the int64 maximum saturates high", INT32_MAX, INT32_MIN, INT32_MIN, 1, INT32_MAX},
    {"the product at the int64 minimum saturates low", INT32_MIN, INT32_MAX, INT32_MIN, 1, INT32_MIN},
    {"a value landing on the maximum stays", 0, INT32_MAX, INT32_MAX - 1, INT32_MAX - 1, INT32_MAX},
    {"a value landing one above the maximum saturates", 0, INT32_MAX, INT32_MAX, INT32_MAX - 1, INT32_MAX},
    {"a value landing on the minimum stays", 0, INT32_MIN, INT32_MAX - 1, INT32_MAX - 1, INT32_MIN},
    {"a value landing one below the minimum saturates", 0, INT32_MIN, INT32_MAX, INT32_MAX - 1, INT32_MIN},
    {"one step beyond the maximum saturates", INT32_MAX - 1, INT32_MAX, 2, 1, INT32_MAX},
    {"equal ends at the maximum stay", INT32_MAX, INT32_MAX, INT32_MAX, 1, INT32_MAX},
    {"equal ends at the minimum stay", INT32_MIN, INT32_MIN, INT32_MAX, 1, INT32_MIN},
};

TEST(SaturatingArithmetic, ValueInForceTakesTheProductWideAndSaturates) {
  for (const InForceCase& c : kInForceCases) {
    EXPECT_EQ(ValueInForce(c.target, c.start, c.remaining, c.total), c.expected) << c.what;
  }
}

struct LeadingDecimalCase {
  const char* what;
  // A string_view carries its own length, so a text may contain a NUL byte.
  std::string_view text;
  // The set of bytes skipped before the sign; the same text can give 7 or 0 depending on it.
  std::string_view blanks;
  int32_t expected;
};

// Literals such as "\xFF" "7" are split because the escape would otherwise take in the following
// digit. 4294967301 is 2^32 + 5, so keeping only the low 32 bits would give 5. The forty-digit row
// exceeds int64_t as well, so the reader must saturate while it goes through the digits. The row
// of leading zeros shows that the number of digits alone must not trigger that.
const LeadingDecimalCase kLeadingDecimalCases[] = {
    {"digits up to the first other byte", "123abc", kBlanksSpaceTab, 123},
    {"a plus sign", "+45", kBlanksSpaceTab, 45},
    {"a minus sign", "-45", kBlanksSpaceTab, -45},
    {"one sign only", "--45", kBlanksSpaceTab, 0},
    {"a sign without digits", "-", kBlanksSpaceTab, 0},
    {"no digits", "x1", kBlanksSpaceTab, 0},
    {"empty", "", kBlanksSpaceTab, 0},
    {"blanks and tabs before the sign", " \t -7", kBlanksSpaceTab, -7},
    {"no blank between sign and digits", "- 7", kBlanksSpaceTab, 0},
    {"a line end stops a reader that skips only blanks", "\n7", kBlanksSpaceTab, 0},
    {"a line end is skipped where line ends are blanks", "\r\n7", kBlanksWithLineEnds, 7},
    {"a vertical tab stops all but the C set", "\v7", kBlanksWithLineEnds, 0},
    {"the C set skips a vertical tab and a form feed", "\v\f7", kBlanksOfC, 7},
    {"a NUL byte is no blank", std::string_view("\0" "7", 2), kBlanksOfC, 0},
    {"byte 255 is no blank", "\xFF" "7", kBlanksOfC, 0},
    {"the int32 maximum", "2147483647", kBlanksSpaceTab, INT32_MAX},
    {"one above the maximum saturates", "2147483648", kBlanksSpaceTab, INT32_MAX},
    {"the int32 minimum", "-2147483648", kBlanksSpaceTab, INT32_MIN},
    {"one below the minimum saturates", "-2147483649", kBlanksSpaceTab, INT32_MIN},
    {"a number whose low 32 bits are small saturates", "4294967301", kBlanksSpaceTab, INT32_MAX},
    {"forty digits saturate", "-9999999999999999999999999999999999999999", kBlanksSpaceTab, INT32_MIN},
    {"leading zeros", "-0000000000000000000012", kBlanksSpaceTab, -12},
};

TEST(SaturatingArithmetic, ReadLeadingDecimalSkipsItsBlanksAndSaturates) {
  for (const LeadingDecimalCase& c : kLeadingDecimalCases) {
    EXPECT_EQ(ReadLeadingDecimal(c.text, c.blanks), c.expected) << c.what;
  }
  // Read through a byte source that ends with -1: the digits stop there.
  const std::string_view digits = " 42";
  // For " 42" the indices 0 to 2 give the bytes and index 3 gives -1, which is no digit and ends
  // the number.
  const auto byteAt = [digits](size_t i) { return i < digits.size() ? int32_t{digits[i]} : -1; };
  EXPECT_EQ(ReadLeadingDecimal(byteAt, kBlanksSpaceTab), 42);
}

}  // namespace
