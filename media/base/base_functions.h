#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "media/base/char_code.h"

// The small layer the whole library calls: string functions bound to the current narrow and wide
// codes, byte-block copy/move/fill/compare, 128-bit helpers for timer arithmetic, mathematics
// wrappers and the sine table.
namespace DiVod {

// ---- Public entry points ----

// Bytes of the character at text in code, or -1.
int GetCharByteCount(CharCode code, const void* text);
// SetNarrowCharCode (declared in char_code.h) is the other public entry point.

// ---- Strings in the current narrow code ----

int Str_FormatN(char* dest, int size, const char* format, ...);
void Str_ConcatS(char* dest, int destBytes, const char* src);
int Str_Compare(const char* a, const char* b);
void Str_Copy(char* dest, const char* src);
void Str_CopyS(char* dest, int destBytes, const char* src);
int Str_Length(const char* s);

// ---- Strings in the current wide code ----

int WStr_FormatN(wchar_t* dest, int size, const wchar_t* format, ...);
int WStr_Format(wchar_t* dest, const wchar_t* format, ...);
int WStr_VFormatN(wchar_t* dest, int size, const wchar_t* format, va_list args);
void WStr_Concat(wchar_t* dest, const wchar_t* src);
void WStr_ConcatS(wchar_t* dest, int destBytes, const wchar_t* src);
const wchar_t* WStr_FindChar(const wchar_t* s, wchar_t value);
wchar_t* WStr_FindChar(wchar_t* s, wchar_t value);
int WStr_Compare(const wchar_t* a, const wchar_t* b);
void WStr_Copy(wchar_t* dest, const wchar_t* src);
void WStr_CopyS(wchar_t* dest, int destBytes, const wchar_t* src);
int WStr_CompareNoCase(const wchar_t* a, const wchar_t* b);
void WStr_NCopyS(wchar_t* dest, int destBytes, const wchar_t* src, int n);
const wchar_t* WStr_FindStr(const wchar_t* s, const wchar_t* sub);
wchar_t* WStr_FindStr(wchar_t* s, const wchar_t* sub);
wchar_t* WStr_Upper(wchar_t* s);
wchar_t* WStr_FromInt(int value, wchar_t* dest, int radix);

// ---- Memory ----

// Copies size bytes from the first to the last (not meant for overlapping blocks).
void Mem_Copy(void* dest, const void* src, size_t size);
// Copies so that overlapping blocks come out right.
void Mem_MoveOverlap(void* dest, const void* src, size_t size);
// Sets size bytes to the low 8 bits of value.
void Mem_Fill(void* dest, int value, size_t size);
void Mem_FillInt32(void* dest, uint32_t value, size_t count);
// 0 when equal, else -1 or 1 by the first differing byte (unsigned).
int Mem_Compare(const void* a, const void* b, size_t size);

// ---- Wide integer arithmetic (words least significant first) ----

void Base_Mul64To128(uint64_t a, uint64_t b, uint32_t product[4]);
// The low 64 bits of the quotient; a divisor of 0 gives 0.
void Base_Div128By64(const uint32_t dividend[4], const uint32_t divisor[2], uint32_t quotient[2]);
// value * multiplier / divisor with a 128-bit intermediate (the timer conversions' use of the pair).
uint64_t Base_MulDiv64(uint64_t value, uint64_t multiplier, uint64_t divisor);

// ---- Mathematics (float forms compute in double and round to float) ----

float Base_SqrtF(float x);
double Base_Sqrt(double x);
float Base_ExpF(float x);
float Base_PowF(float x, float y);
double Base_Log10(double x);
float Base_ACosF(float x);
double Base_Atan2(double y, double x);
void Base_SinCosF(float angle, float* sine, float* cosine);
void Base_SinCos(double angle, double* sine, double* cosine);
int64_t Base_DoubleToInt64(double value);
void Base_Double4ToInt4(const double values[4], int results[4]);
void Base_Float4ToInt4(const float values[4], int results[4]);

// Sine of i * 2 pi / 65536; entry i + 0x4000 is the cosine of entry i's angle.
constexpr int kSinTableSize = 65536;
extern float SinTable[kSinTableSize];
int Base_InitSinTable();

}  // namespace DiVod
