/*
 * Checks block copy, fill and compare, 128-bit arithmetic, the mathematics wrappers, the sine
 * table and the string wrappers, mostly against literal results and otherwise against the standard
 * library. Many cases are tables run through one loop, and outputs are often preset to a value the
 * call must replace or leave alone, so that a missing or stray write shows. The string case
 * depends on global character code settings, which its fixture sets before the case and puts back
 * after it.
 */
#include "media/base/base_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace DiVod;

// Counts up from 1 in uint8_t, so the values wrap: index 254 holds 255, index 255 holds 0 and
// index 256 holds 1 again.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  return bytes;
}

TEST(BaseFunctions, CopiesFillsAndComparesBlocks) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{3}, size_t{16}, size_t{1000}, size_t{4 << 20}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> source = Pattern(size);
    // The extra byte past the end must keep 0xEE; a copy that writes one byte too many changes it.
    std::vector<uint8_t> dest(size + 1, 0xEE);
    Mem_Copy(dest.data(), source.data(), size);
    EXPECT_EQ(Mem_Compare(dest.data(), source.data(), size), 0);
    EXPECT_EQ(dest[size], 0xEE);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), dest.begin()));
    if (size > 0) {
      dest[size - 1] ^= 0x80;  // differing only in the last byte
      EXPECT_NE(Mem_Compare(dest.data(), source.data(), size), 0);
    }
  }
  // Read as signed, 0x80 would be -128 and the two orders below would swap. The expected results
  // are exactly -1 and 1, not just any negative or positive number.
  const uint8_t low[] = {1, 2, 0x7F};
  const uint8_t high[] = {1, 2, 0x80};
  EXPECT_EQ(Mem_Compare(low, high, 3), -1);  // bytes compare unsigned
  EXPECT_EQ(Mem_Compare(high, low, 3), 1);
  EXPECT_EQ(Mem_Compare(low, high, 2), 0);
  EXPECT_EQ(Mem_Compare(nullptr, nullptr, 0), 0);

  std::vector<uint8_t> block(11, 0);
  // Only the low byte of the value is used, so 0x1A5 fills with 0xA5. The fill covers indices 1 to
  // 9 of 11, leaving a zero on each side as a guard.
  Mem_Fill(block.data() + 1, 0x1A5, 9);
  EXPECT_EQ(block, (std::vector<uint8_t>{0, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0}));
  std::vector<uint32_t> words(5, 0);
  // The count is in 32-bit words, not bytes: 4 fills four words and the fifth stays 0.
  Mem_FillInt32(words.data(), 0xDEADBEEF, 4);
  EXPECT_EQ(words, (std::vector<uint32_t>{0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0}));
}

TEST(BaseFunctions, OverlappingBlocks) {
  struct Case {
    const char* name;
    int destOffset;
    int srcOffset;
    bool move;
    const char* expected;
  };
  const Case cases[] = {
      {"move up by one", 1, 0, true, "aabcdefgh"},
      {"move down by one", 0, 1, true, "bcdefghii"},
      {"move onto itself", 0, 0, true, "abcdefghi"},
      {"move up by three", 3, 0, true, "abcabcdef"},
      // The forward copy repeats a pattern when dest lies just above src, byte by byte.
      {"copy up by one", 1, 0, false, "aaaaaaaaa"},
      {"copy up by two", 2, 0, false, "ababababa"},
      {"copy down by one", 0, 1, false, "bcdefghii"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char text[] = "abcdefghi";
    // The larger offset is taken off the nine letters so that neither range reaches the
    // terminator. Moving up by three handles 6 letters and writes indices 3 to 8.
    const size_t size = 9 - static_cast<size_t>(std::max(c.destOffset, c.srcOffset));
    if (c.move) Mem_MoveOverlap(text + c.destOffset, text + c.srcOffset, size);
    else Mem_Copy(text + c.destOffset, text + c.srcOffset, size);
    EXPECT_STREQ(text, c.expected);
  }
}

TEST(BaseFunctions, WideArithmetic) {
  struct MulCase {
    uint64_t a;
    uint64_t b;
    // Lowest word first: 2^32 times 2^32 is 2^64, which is a 1 in words[2].
    uint32_t words[4];
  };
  const MulCase products[] = {
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, {0x00000001, 0x00000000, 0xFFFFFFFE, 0xFFFFFFFF}},
      {0, 12345, {0, 0, 0, 0}},
      {0x100000000ull, 0x100000000ull, {0, 0, 1, 0}},
      {123456789, 1000000000, {0xA5749200, 0x1B69B4B, 0, 0}},
  };
  for (const MulCase& c : products) {
    // Preset to 9 so that a word the call leaves unwritten fails even where 0 is expected.
    uint32_t words[4] = {9, 9, 9, 9};
    Base_Mul64To128(c.a, c.b, words);
    EXPECT_EQ(std::vector<uint32_t>(words, words + 4), std::vector<uint32_t>(c.words, c.words + 4));
  }
  struct DivCase {
    uint32_t dividend[4];
    uint64_t divisor;
    uint64_t quotient;
  };
  const DivCase quotients[] = {
      {{5, 0, 1, 0}, 2, 0x8000000000000002ull},                 // 2^64 + 5 by 2
      {{0xA5749200, 0x1B69B4B, 0, 0}, 1000000000, 123456789},
      {{7, 0, 0, 0}, 8, 0},
      {{0, 0, 0, 0x80000000}, 0x8000000000000000ull, 0},        // 2^127 / 2^63 = 2^64: the high bit is lost
      {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0}, 0x100000000ull, 0xFFFFFFFFFFFFFFFFull},
      {{1, 2, 3, 4}, 0, 0},                                     // a zero divisor gives 0
  };
  for (const DivCase& c : quotients) {
    // The divisor and the quotient are passed as two 32-bit halves, low half first, like the
    // dividend's words.
    const uint32_t divisor[2] = {static_cast<uint32_t>(c.divisor), static_cast<uint32_t>(c.divisor >> 32)};
    uint32_t quotient[2] = {9, 9};
    Base_Div128By64(c.dividend, divisor, quotient);
    EXPECT_EQ(uint64_t{quotient[1]} << 32 | quotient[0], c.quotient);
  }
  // A counter of 30 days at 10 MHz in nanoseconds: the product needs more than 64 bits.
  EXPECT_EQ(Base_MulDiv64(25920000000000ull, 1000000000ull, 10000000ull), 2592000000000000ull);
}

TEST(BaseFunctions, MathematicsWrappers) {
  EXPECT_FLOAT_EQ(Base_SqrtF(2.0f), 1.41421356f);
  EXPECT_DOUBLE_EQ(Base_Sqrt(2.0), std::sqrt(2.0));
  EXPECT_FLOAT_EQ(Base_ExpF(1.0f), 2.71828183f);
  EXPECT_FLOAT_EQ(Base_PowF(2.0f, 10.0f), 1024.0f);
  EXPECT_DOUBLE_EQ(Base_Log10(1000.0), 3.0);
  EXPECT_FLOAT_EQ(Base_ACosF(-1.0f), 3.14159265f);
  EXPECT_DOUBLE_EQ(Base_Atan2(1.0, -1.0), 3.0 * std::atan(1.0));
  float s = 0, c = 0;
  Base_SinCosF(0.5f, &s, &c);
  EXPECT_FLOAT_EQ(s, std::sin(0.5f));
  EXPECT_FLOAT_EQ(c, std::cos(0.5f));
  double sd = 0, cd = 0;
  // At -2 radians sine and cosine are both negative, so a lost sign shows in either output.
  Base_SinCos(-2.0, &sd, &cd);
  EXPECT_DOUBLE_EQ(sd, std::sin(-2.0));
  EXPECT_DOUBLE_EQ(cd, std::cos(-2.0));

  struct Case {
    double value;
    int64_t expected;
  };
  // Conversion drops the fraction toward zero. The literal 9007199254740993 is 2^53 + 1, which a
  // double cannot hold, so it is already 9007199254740992 before the call. Values out of range and
  // NaN give INT64_MIN.
  const Case conversions[] = {{2.9, 2}, {-2.9, -2}, {0.0, 0}, {-0.5, 0}, {9007199254740993.0, 9007199254740992},
                              {1e30, INT64_MIN}, {-1e30, INT64_MIN}, {NAN, INT64_MIN}};
  for (const Case& conversion : conversions) EXPECT_EQ(Base_DoubleToInt64(conversion.value), conversion.expected);
  // 3e9 is above INT32_MAX and gives INT32_MIN. The last value loses its fraction and becomes
  // -2147483648, which is that same number.
  const double doubles[4] = {1.9, -1.9, 3e9, -2147483648.5};
  const float floats[4] = {1.9f, -1.9f, 3e9f, NAN};
  int results[4];
  Base_Double4ToInt4(doubles, results);
  EXPECT_EQ(std::vector<int>(results, results + 4), (std::vector<int>{1, -1, INT32_MIN, INT32_MIN}));
  Base_Float4ToInt4(floats, results);
  EXPECT_EQ(std::vector<int>(results, results + 4), (std::vector<int>{1, -1, INT32_MIN, INT32_MIN}));
}

TEST(BaseFunctions, SineTableFollowsItsSinglePrecisionRecipe) {
  EXPECT_EQ(Base_InitSinTable(), 0);
  EXPECT_EQ(SinTable[0], 0.0f);
  EXPECT_EQ(SinTable[16384], 1.0f);
  EXPECT_NEAR(SinTable[32768], 0.0f, 1e-6f);
  EXPECT_NE(SinTable[32768], 0.0f);  // the sine of pi rounded to single precision
  EXPECT_EQ(SinTable[49152], -1.0f);
  // Each entry: the angle rounded to single precision after each product, the sine in double.
  for (int i = 0; i < kSinTableSize; i += 97) {
    // Only this product can round: the factors 2 and 1/65536 below are powers of two and change
    // just the exponent.
    float angle = static_cast<float>(i) * 3.14159265358979323846f;
    angle *= 2.0f;
    angle *= 1.0f / 65536.0f;
    EXPECT_EQ(SinTable[i], static_cast<float>(std::sin(static_cast<double>(angle)))) << i;
  }
  for (int i = 0; i < kSinTableSize; i += 1021) {
    // A quarter turn is 0x4000 entries, so reading that far ahead gives the cosine; the modulo
    // wraps indices that pass the table's end.
    EXPECT_NEAR(SinTable[(i + 0x4000) % kSinTableSize], std::cos(i * 2.0 * 3.14159265358979323846 / 65536.0), 1e-6) << i;
  }
}

class StringWrappers : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_CharCodeSettings;
    // Cleared first so that settings left by an earlier test cannot affect the case; only the
    // narrow code is then set, to UTF-8.
    g_CharCodeSettings = {0, 0, 0, 0};
    SetNarrowCharCode(65001);
  }
  void TearDown() override { g_CharCodeSettings = saved_; }
  CharCodeSettings saved_{};
};

TEST_F(StringWrappers, WorkInTheCurrentCodes) {
  EXPECT_EQ(GetCharByteCount(932, "\x82\xA0"), 2);
  EXPECT_EQ(GetCharByteCount(65001, "\xE3\x81\x82"), 3);
  // 0x80 is a UTF-8 continuation byte and cannot start a character.
  EXPECT_EQ(GetCharByteCount(65001, "\x80"), -1);

  char narrow[16];
  Str_Copy(narrow, "abc");
  // The size is that of the whole buffer with its terminator: "abc" leaves room for two more
  // letters in 6.
  Str_ConcatS(narrow, 6, "defg");
  EXPECT_STREQ(narrow, "abcde");
  EXPECT_EQ(Str_Length(narrow), 5);
  EXPECT_EQ(Str_Compare(narrow, "abcdf"), -1);
  Str_CopyS(narrow, 3, "xyz");
  EXPECT_STREQ(narrow, "xy");
  // In a narrow format %S takes a wide string and converts it to the narrow code. The result
  // counts bytes: 3 + 1 + 3 + 1 + 1 = 9.
  EXPECT_EQ(Str_FormatN(narrow, 16, "%s:%S:%d", "\xE3\x81\x82", L"\u3044", 5), 9);
  EXPECT_STREQ(narrow, "\xE3\x81\x82:\xE3\x81\x84:5");

  wchar_t wide[32];
  WStr_Copy(wide, L"Data");
  WStr_Concat(wide, L"/map");
  EXPECT_EQ(std::wstring(wide), L"Data/map");
  // Sizes here are in bytes, not characters: 20 bytes hold 10 two-byte characters, so nine letters
  // and the terminator fit.
  WStr_ConcatS(wide, 20, L".mps.bak");
  EXPECT_EQ(std::wstring(wide), L"Data/map.");
  EXPECT_EQ(WStr_FindChar(wide, L'/'), wide + 4);
  EXPECT_EQ(WStr_FindStr(wide, L"map"), wide + 5);
  EXPECT_EQ(WStr_FindStr(static_cast<const wchar_t*>(wide), L"zip"), nullptr);
  EXPECT_EQ(WStr_Compare(L"a", L"b"), -1);
  EXPECT_EQ(WStr_CompareNoCase(L"Data/MAP.", wide), 0);
  EXPECT_EQ(WStr_Upper(wide), wide);
  EXPECT_EQ(std::wstring(wide), L"DATA/MAP.");
  WStr_CopyS(wide, 2, L"abc");
  EXPECT_EQ(wide[0], 0);  // room for the terminator only
  wchar_t unterminated[4] = {L'x', L'x', L'x', L'x'};
  // The 4 bytes hold two characters, and both go to letters: no terminator is written and the
  // third element keeps its x.
  WStr_NCopyS(unterminated, 4, L"abc", 3);
  EXPECT_EQ(std::wstring(unterminated, 4), std::wstring(L"ab") + L'x' + L'x');
  // A negative number in base 16 is written as a minus sign and its magnitude, not as two's
  // complement.
  EXPECT_EQ(WStr_FromInt(-255, wide, 16), wide);
  EXPECT_EQ(std::wstring(wide), L"-ff");
  // In a wide format the roles swap: %s takes a wide string and %S a narrow one, read here as
  // UTF-8. The result counts characters, so the three-byte narrow character adds 1 to the total of
  // 8.
  EXPECT_EQ(WStr_FormatN(wide, 32, L"%s=%S %04d", L"\u65E5", "\xE6\x9C\xAC", 7), 8);
  EXPECT_EQ(std::wstring(wide), L"\u65E5=\u672C 0007");
  EXPECT_EQ(WStr_Format(wide, L"%c%C", L'w', 'n'), 2);
  EXPECT_EQ(std::wstring(wide), L"wn");
}

}  // namespace
