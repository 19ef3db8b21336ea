#pragma once

#include <cstddef>
#include <cstdint>

// Character codes: every string the library handles is tagged at the call with the number of
// the encoding its bytes are in. This module measures, walks, compares, copies and parses text
// in any of them, and keeps the process-wide current narrow and wide codes.
namespace DiVod {

// A code-page number; see the constants below. Any other number is not recognised.
using CharCode = int;

constexpr CharCode kCharCodeShiftJis = 932;
constexpr CharCode kCharCodeGb2312 = 936;
constexpr CharCode kCharCodeUhc = 949;
constexpr CharCode kCharCodeBig5 = 950;
constexpr CharCode kCharCodeWindows1252 = 1252;
constexpr CharCode kCharCodeIso8859_15 = 32764;
constexpr CharCode kCharCodeAscii = 32765;
constexpr CharCode kCharCodeUtf16Le = 1200;
constexpr CharCode kCharCodeUtf16Be = 1201;
constexpr CharCode kCharCodeUtf32Le = 32766;
constexpr CharCode kCharCodeUtf32Be = 32767;
constexpr CharCode kCharCodeUtf8 = 65001;

// ---- Character level ----

// 1, 2 or 4 bytes per code unit; -1 for an unrecognised code.
int CharCode_GetUnitSize(CharCode code);
// Bytes of the character that starts at text, judged from its first unit alone; -1 for an
// invalid UTF-8 first byte or an unrecognised code.
int CharCode_GetCharBytes(const void* text, CharCode code);
// The value of the character at text; bytes (may be null) receives its size. At the terminator
// 0 with bytes = the unit size; for an invalid character 0 with bytes = 0. A character whose
// second half would be the terminator is invalid, so no walk ever steps past the end.
uint32_t CharCode_ReadChar(const void* text, CharCode code, int* bytes);
// The same, adding the code units consumed to *unitCounter (may be null).
uint32_t CharCode_ReadCharCore(const void* text, CharCode code, int* bytes, int* unitCounter);
// Encodes one character into at most destBytes bytes: the bytes it takes, or 0 when it does not
// fit or cannot be encoded. A null dest only measures (still against destBytes).
int CharCode_WriteChar(uint32_t value, CharCode code, void* dest, int destBytes);
int CharCode_WriteCharCore(uint32_t value, CharCode code, void* dest, int destBytes);
// The same without a size limit; a null dest measures.
int CharCode_PutChar(uint32_t value, CharCode code, void* dest);

// Address of the n-th character (0-based); the terminator's address when the string has exactly
// n characters; null when it ends or meets an invalid or zero character before that.
const void* CharCode_SkipChars(const void* text, CharCode code, int n);
int CharCode_CountChars(const void* text, CharCode code);
// Decodes into 32-bit values followed by one 0; returns the array size in bytes (4 per
// character plus 4). A null out only measures.
int CharCode_ToCodePoints(const void* text, CharCode code, uint32_t* out);

// ---- String functions (units are code units of the code; destBytes are bytes) ----

int CharCode_StrLength(CharCode code, const void* s);
void CharCode_StrCopy(CharCode code, void* dest, const void* src);
void CharCode_StrCopyS(CharCode code, void* dest, int destBytes, const void* src);
void CharCode_StrConcat(CharCode code, void* dest, const void* src);
void CharCode_StrConcatS(CharCode code, void* dest, int destBytes, const void* src);
void CharCode_StrNCopy(CharCode code, void* dest, const void* src, int n);
void CharCode_StrNCopyS(CharCode code, void* dest, int destBytes, const void* src, int n);
int CharCode_StrCompare(CharCode code, const void* a, const void* b);
int CharCode_StrCompareAscii(CharCode code, const void* s, const char* ascii);
int CharCode_StrNCompare(CharCode code, const void* a, const void* b, int n);
int CharCode_StrCompareNoCase(CharCode code, const void* a, const void* b);
const void* CharCode_StrFindChar(CharCode code, const void* s, uint32_t value);
const void* CharCode_StrFindStr(CharCode code, const void* s, const void* sub);
void* CharCode_StrUpper(CharCode code, void* s);
void* CharCode_StrLower(CharCode code, void* s);
int CharCode_StrToInt(CharCode code, const void* s);
int64_t CharCode_StrToInt64(CharCode code, const void* s);
void* CharCode_IntToStr(CharCode code, int value, void* dest, int radix);

// Work buffers of the string, conversion and formatting functions (blocks tagged CharCode).
void* CharCode_AllocWork(size_t bytes);
void CharCode_FreeWork(void* block);

// ---- Settings ----

// The process-wide current codes; all start at 0 (not yet chosen).
struct CharCodeSettings {
  CharCode narrowCode;
  CharCode wideCode;
  int charSet;      // 1..7 by the narrow code (font creation reads it), 0 until set
  int initialized;  // set at library start and by the first conversion; nothing reads it
};
extern CharCodeSettings g_CharCodeSettings;

int SetNarrowCharCode(CharCode code);
void Base_SetNarrowCharCodeCore(CharCode code);
void Base_SetWideCharCode(CharCode code);
void Base_SetCharSet(int charSet);
int Base_GetCharSet();
// The current codes; when one is still 0 the defaults are chosen first.
CharCode Base_GetNarrowCharCode();
CharCode Base_GetWideCharCode();
// Chooses the defaults once from the system's OEM code page (nothing when CharSet is set).
void CharCode_SetDefaults();
void CharCode_Initialize();

// Platform: the system's OEM code page. Tests replace it through the seam below.
int CharCode_GetOemCodePage_PF();
using OemCodePageSource = int (*)();
// Installs a replacement for the OEM code page query; null restores the system. Returns the
// previous replacement.
OemCodePageSource CharCode_SetOemCodePageSource(OemCodePageSource source);

}  // namespace DiVod
