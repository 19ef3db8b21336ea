#pragma once

// Conversions between engine text (UTF-8), wide text for Win32 calls (UTF-16) and the game's
// code pages, and small utilities over engine text that may hold embedded text-code runs
// (byte 1, a length byte n, then n - 1 bytes: the code and its arguments).
//
// The conversions that return a pointer keep their results in a ring of 10 slots: a result stays
// valid through 9 further calls of the same conversion on the same thread and is overwritten by
// the 10th. Each thread has its own rings, so the download worker converts safely beside the
// main thread.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kConversionRingSize = 10;

// Frees the calling thread's rings (they are made at its first conversion). A worker thread
// that converts calls this before it ends; the results it handed out become invalid.
void ReleaseThreadConversionRings();

// The code page a locale text names: the decimal number after its first '.' ("jpn_jpn.932" gives
// 932); a text without '.' is parsed whole, which gives 0, the system's ANSI code page.
uint32_t LocaleCodePage(const char* localeText);

const wchar_t* Utf8ToWide(const char* text);
const wchar_t* Utf8ToWide(const std::string& text);
const char* WideToUtf8(const wchar_t* text);
const char* WideToUtf8(const std::wstring& text);
// A leading U+FEFF or U+FFFE is skipped when the text has at least 2 characters.
const char* WideToCodePage(const wchar_t* text, const char* localeText);
// An empty input gives an empty result and length 0 without touching the ring. resultLength
// (may be null) receives the byte length of the result without terminator.
std::string CodePageToUtf8(const char* text, int32_t* resultLength, const char* localeText);
std::string CodePageToUtf8(const std::string& text, int32_t* resultLength, const char* localeText);
const char* Utf8ToCodePage(const char* text, const char* localeText);
const char* Utf8ToCodePage(const std::string& text, const char* localeText);
// Converts the plain parts and copies the text-code runs unchanged; a run whose length byte is
// 16 or more makes the whole text convert as plain text.
std::string CodePageToUtf8KeepCodes(const char* text, const char* localeText);
std::string CodePageToUtf8KeepCodes(const std::string& text, const char* localeText);

// Null gives false, an empty text true. Overlong forms and surrogates are not looked at.
bool IsValidUtf8(const char* text);
// Width in half-width units: ASCII and half-width katakana count 1, other characters 2, control
// and stray bytes 0.
int32_t CountHalfWidthUnits(std::string_view text);
// Index of the first match at or after start, or -1. Patterns of 1 to 3 bytes that do not start
// with byte 1 step over text-code runs, so they never match inside one.
int32_t FindInCodedText(std::string_view text, std::string_view pattern, int32_t start);
// The text without its runs; a ruby run (code 9) keeps its base text, image runs (codes 23 and
// 34) lose their bracketed file argument too.
std::string StripTextCodes(std::string_view text);
