/*
 * Binds string, memory, 128-bit and maths helpers to simple calls. The string functions look up
 * the current narrow or wide code at each call and hand it to a CharCode_ function, so a changed
 * code takes effect from the next call and existing text is not converted here. Base_MulDiv64
 * chains the multiplication and the division through arrays of 32-bit words, lowest first. The
 * conversions to integers share one range-checked template. SinTable is the state defined here,
 * and it holds zeros until Base_InitSinTable has run.
 */
#include "media/base/base_functions.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "media/base/format_text.h"

namespace DiVod {

float SinTable[kSinTableSize];

int GetCharByteCount(CharCode code, const void* text) { return CharCode_GetCharBytes(text, code); }

// ---- Strings in the current narrow code ----

int Str_FormatN(char* dest, int size, const char* format, ...) {
  const CharCode narrow = Base_GetNarrowCharCode();
  va_list args;
  va_start(args, format);
  const int result = CharCode_VFormat(narrow, 0, narrow, Base_GetWideCharCode(), dest, size, format, args);
  va_end(args);
  return result;
}

void Str_ConcatS(char* dest, int destBytes, const char* src) {
  CharCode_StrConcatS(Base_GetNarrowCharCode(), dest, destBytes, src);
}

int Str_Compare(const char* a, const char* b) { return CharCode_StrCompare(Base_GetNarrowCharCode(), a, b); }

void Str_Copy(char* dest, const char* src) { CharCode_StrCopy(Base_GetNarrowCharCode(), dest, src); }

void Str_CopyS(char* dest, int destBytes, const char* src) {
  CharCode_StrCopyS(Base_GetNarrowCharCode(), dest, destBytes, src);
}

int Str_Length(const char* s) { return CharCode_StrLength(Base_GetNarrowCharCode(), s); }

// ---- Strings in the current wide code ----

int WStr_VFormatN(wchar_t* dest, int size, const wchar_t* format, va_list args) {
  // The call uses up args, so a caller must not read from it again afterwards except to end it
  // with va_end.
  const CharCode wide = Base_GetWideCharCode();
  return CharCode_VFormat(wide, 1, Base_GetNarrowCharCode(), wide, dest, size, format, args);
}

int WStr_FormatN(wchar_t* dest, int size, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = WStr_VFormatN(dest, size, format, args);
  va_end(args);
  return result;
}

int WStr_Format(wchar_t* dest, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // The size given is the largest int, so in practice nothing limits the output: the caller must
  // know that dest can hold the whole result.
  const int result = WStr_VFormatN(dest, 0x7FFFFFFF, format, args);
  va_end(args);
  return result;
}

void WStr_Concat(wchar_t* dest, const wchar_t* src) { CharCode_StrConcat(Base_GetWideCharCode(), dest, src); }

void WStr_ConcatS(wchar_t* dest, int destBytes, const wchar_t* src) {
  CharCode_StrConcatS(Base_GetWideCharCode(), dest, destBytes, src);
}

const wchar_t* WStr_FindChar(const wchar_t* s, wchar_t value) {
  // The value is cut to 16 bits before the search, so 0x10041 would look for 0x0041.
  return static_cast<const wchar_t*>(CharCode_StrFindChar(Base_GetWideCharCode(), s, static_cast<uint16_t>(value)));
}

wchar_t* WStr_FindChar(wchar_t* s, wchar_t value) {
  // The cast to const selects the other overload; without it this function would call itself
  // without end.
  return const_cast<wchar_t*>(WStr_FindChar(static_cast<const wchar_t*>(s), value));
}

int WStr_Compare(const wchar_t* a, const wchar_t* b) { return CharCode_StrCompare(Base_GetWideCharCode(), a, b); }

void WStr_Copy(wchar_t* dest, const wchar_t* src) { CharCode_StrCopy(Base_GetWideCharCode(), dest, src); }

void WStr_CopyS(wchar_t* dest, int destBytes, const wchar_t* src) {
  CharCode_StrCopyS(Base_GetWideCharCode(), dest, destBytes, src);
}

int WStr_CompareNoCase(const wchar_t* a, const wchar_t* b) {
  return CharCode_StrCompareNoCase(Base_GetWideCharCode(), a, b);
}

void WStr_NCopyS(wchar_t* dest, int destBytes, const wchar_t* src, int n) {
  CharCode_StrNCopyS(Base_GetWideCharCode(), dest, destBytes, src, n);
}

const wchar_t* WStr_FindStr(const wchar_t* s, const wchar_t* sub) {
  return static_cast<const wchar_t*>(CharCode_StrFindStr(Base_GetWideCharCode(), s, sub));
}

wchar_t* WStr_FindStr(wchar_t* s, const wchar_t* sub) {
  return const_cast<wchar_t*>(WStr_FindStr(static_cast<const wchar_t*>(s), sub));
}

wchar_t* WStr_Upper(wchar_t* s) { return static_cast<wchar_t*>(CharCode_StrUpper(Base_GetWideCharCode(), s)); }

wchar_t* WStr_FromInt(int value, wchar_t* dest, int radix) {
  // No size is passed, so dest must have room for the longest result: a 32-bit value in radix 2
  // can take 32 digits plus the terminator.
  return static_cast<wchar_t*>(CharCode_IntToStr(Base_GetWideCharCode(), value, dest, radix));
}

// ---- Memory ----

void Mem_Copy(void* dest, const void* src, size_t size) {
  uint8_t* to = static_cast<uint8_t*>(dest);
  const uint8_t* from = static_cast<const uint8_t*>(src);
  if (size == 0 || to == from) return;
  // Overlapping blocks keep the byte-by-byte forward result (a repeated pattern when dest is
  // just above src); separate blocks take the fast copy, which gives the same bytes.
  if (to > from && to < from + size) {
    // With bytes A B C D, dest one above src and size 3, each step reads the byte just written and
    // leaves A A A A. Mem_MoveOverlap would give A A B C.
    for (size_t i = 0; i < size; ++i) to[i] = from[i];
    return;
  }
  std::memmove(to, from, size);
}

void Mem_MoveOverlap(void* dest, const void* src, size_t size) {
  // The test lets a caller pass null pointers with size 0, which memmove itself does not allow.
  if (size != 0) std::memmove(dest, src, size);
}

void Mem_Fill(void* dest, int value, size_t size) {
  if (size != 0) std::memset(dest, value & 0xFF, size);
}

void Mem_FillInt32(void* dest, uint32_t value, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(dest);
  // count is in 4-byte values, so 3 writes 12 bytes. Going through memcpy means dest needs no
  // 4-byte alignment.
  for (size_t i = 0; i < count; ++i) std::memcpy(to + i * 4, &value, 4);
}

int Mem_Compare(const void* a, const void* b, size_t size) {
  if (size == 0) return 0;
  const int result = std::memcmp(a, b, size);
  // memcmp promises just the sign of its answer, so it is reduced to -1, 0 or 1 for callers that
  // compare with exact values.
  return result == 0 ? 0 : result < 0 ? -1 : 1;
}

// ---- Wide integer arithmetic ----

void Base_Mul64To128(uint64_t a, uint64_t b, uint32_t product[4]) {
  // One operand is widened before multiplying; otherwise the product would be cut to 64 bits.
  const unsigned __int128 result = static_cast<unsigned __int128>(a) * b;
  // For a = 0x100000000 and b = 3 the words are 0, 3, 0, 0.
  for (int i = 0; i < 4; ++i) product[i] = static_cast<uint32_t>(result >> (32 * i));
}

void Base_Div128By64(const uint32_t dividend[4], const uint32_t divisor[2], uint32_t quotient[2]) {
  unsigned __int128 numerator = 0;
  // Starts at the highest word, so each shift makes room for the next lower one.
  for (int i = 3; i >= 0; --i) numerator = numerator << 32 | dividend[i];
  // The high word is widened first, since shifting a 32-bit value by 32 is undefined.
  const uint64_t denominator = uint64_t{divisor[1]} << 32 | divisor[0];
  // Bits of the quotient above 63 are not kept; a zero divisor gives 0.
  const uint64_t result = denominator == 0 ? 0 : static_cast<uint64_t>(numerator / denominator);
  // A dividend of 2^64 divided by 1 therefore stores 0 in both words.
  quotient[0] = static_cast<uint32_t>(result);
  quotient[1] = static_cast<uint32_t>(result >> 32);
}

// The result is rounded down. With value 2^40, multiplier 2^30 and divisor 2^20 the product 2^70
// would overflow 64 bits, yet the answer 2^50 is exact.
uint64_t Base_MulDiv64(uint64_t value, uint64_t multiplier, uint64_t divisor) {
  uint32_t product[4];
  Base_Mul64To128(value, multiplier, product);
  const uint32_t divisorWords[2] = {static_cast<uint32_t>(divisor), static_cast<uint32_t>(divisor >> 32)};
  uint32_t quotient[2];
  Base_Div128By64(product, divisorWords, quotient);
  return uint64_t{quotient[1]} << 32 | quotient[0];
}

// ---- Mathematics ----

float Base_SqrtF(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
double Base_Sqrt(double x) { return std::sqrt(x); }
float Base_ExpF(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float Base_PowF(float x, float y) { return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))); }
double Base_Log10(double x) { return std::log10(x); }
// An x outside -1 to 1, even by a rounding error, gives NaN.
float Base_ACosF(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
double Base_Atan2(double y, double x) { return std::atan2(y, x); }

void Base_SinCosF(float angle, float* sine, float* cosine) {
  *sine = static_cast<float>(std::sin(static_cast<double>(angle)));
  *cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
}

void Base_SinCos(double angle, double* sine, double* cosine) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}

namespace {

// Truncation toward zero; a NaN or a value out of range gives the processor's answer, the
// lowest value of the type.
template <typename Integer>
Integer TruncateToInteger(double value) {
  // Taken from the minimum, a power of two that double holds exactly; the int64_t maximum would be
  // rounded.
  constexpr double kLimit = -static_cast<double>(std::numeric_limits<Integer>::min());
  // The negated test also catches NaN, for which both comparisons are false. For int,
  // -2147483648.5 passes and truncates to the minimum. For int64_t the 1.0 is lost to rounding, so
  // -2^63 itself fails the test, but the value returned is the same.
  if (!(value > -kLimit - 1.0 && value < kLimit)) return std::numeric_limits<Integer>::min();
  return static_cast<Integer>(value);
}

}  // namespace

int64_t Base_DoubleToInt64(double value) { return TruncateToInteger<int64_t>(value); }

void Base_Double4ToInt4(const double values[4], int results[4]) {
  for (int i = 0; i < 4; ++i) results[i] = TruncateToInteger<int>(values[i]);
}

void Base_Float4ToInt4(const float values[4], int results[4]) {
  // Widening float to double is exact, so the range test sees the original value.
  for (int i = 0; i < 4; ++i) results[i] = TruncateToInteger<int>(values[i]);
}

int Base_InitSinTable() {
  // Each product is rounded to single precision, as the table has always been computed.
  const float pi = 3.14159265358979323846f;
  const float step = 1.0f / 65536.0f;
  for (int i = 0; i < kSinTableSize; i += 2) {
    for (int k = 0; k < 2; ++k) {
      float angle = static_cast<float>(i + k) * pi;
      angle = angle * 2.0f;
      angle = angle * step;
      // Entry 0x4000 has the angle pi/2 and becomes 1. Entry 0x8000 is a tiny negative number
      // instead of 0, because pi in single precision lies slightly above the true value.
      SinTable[i + k] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
  }
  return 0;
}

}  // namespace DiVod
