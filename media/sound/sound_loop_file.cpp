/*
 * Turns a sound's path into the loop range written in the text file beside it. Sound_ReadLoopFile
 * drives the rest: it builds the name, reads the whole stream into memory, closes it and hands the
 * bytes to Sound_ParseLoopText, which converts a bounded piece to UTF-16 and scans forward for the
 * two keys. No state is kept between calls. The outputs are written only once a valid pair is
 * found, so the caller's values survive a -1.
 */
#include "media/sound/sound_loop_file.h"

#include <cwchar>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/file_stream.h"
#include "media/base/memory.h"
#include "media/sound/sound_handle.h"

namespace DiVod {

namespace {
// At most this much of the file is looked at, and it becomes at most this many UTF-16 units,
// the last of them always the terminator.
constexpr int kLoopTextBytes = 480;
// 480 bytes of UTF-16 make 240 units and fit; 480 one-byte characters do not, so there this size
// is the limit.
constexpr int kLoopTextUnits = 256;

// Stops on the terminator when wanted is absent, so skips can be chained and the caller tests *at
// once at the end.
const char16_t* SkipTo(const char16_t* at, char16_t wanted) {
  while (*at != 0 && *at != wanted) ++at;
  return at;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

const char16_t* SkipToDigit(const char16_t* at) {
  while (*at != 0 && !IsDigit(*at)) ++at;
  return at;
}

bool StartsWith(const char16_t* at, const char16_t* key) {
  for (; *key != 0; ++at, ++key) {
    if (*at != *key) return false;
  }
  return true;
}

// The decimal number of digits starting at `at` (they fit an int in every file that makes sense;
// longer runs saturate instead of overflowing).
int ReadNumber(const char16_t* at, const char16_t** end) {
  int64_t value = 0;
  while (IsDigit(*at)) {
    // The test comes before the multiplication, so the product stays far inside 64 bits. Further
    // digits are still consumed, which leaves *end behind the whole run.
    if (value < 0x7FFFFFFF) value = value * 10 + (*at - u'0');
    ++at;
  }
  *end = at;
  return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value);
}

CharCode CodeOfBom(const unsigned char* bytes, size_t size, size_t* bomBytes) {
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    *bomBytes = 2;
    return kCharCodeUtf16Le;
  }
  if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    *bomBytes = 2;
    return kCharCodeUtf16Be;
  }
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    *bomBytes = 3;
    return kCharCodeUtf8;
  }
  *bomBytes = 0;
  return kCharCodeShiftJis;
}
}  // namespace

bool Sound_MakeLoopFileName(const wchar_t* soundPath, wchar_t* name, size_t nameUnits) {
  const size_t length = std::wcslen(soundPath);
  // Only a "." in the file name starts an extension: one in a folder name stays.
  size_t cut = length;
  // "a.b.ogg" is cut to "a.b", while "v1.2/theme" reaches the slash first and keeps its full
  // length.
  for (size_t index = length; index > 0; --index) {
    const wchar_t c = soundPath[index - 1];
    if (c == L'\\' || c == L'/') break;
    if (c == L'.') {
      cut = index - 1;
      break;
    }
  }
  static const wchar_t kSuffix[] = L"_loop.txt";
  const size_t suffixUnits = sizeof(kSuffix) / sizeof(wchar_t);  // with the terminator
  // The suffix takes 10 units with its terminator, so "theme.ogg" (cut 5) needs 15.
  if (cut + suffixUnits > nameUnits) return false;
  std::wmemcpy(name, soundPath, cut);
  std::wmemcpy(name + cut, kSuffix, suffixUnits);
  return true;
}

int Sound_ParseLoopText(const unsigned char* bytes, size_t size, int* loopStart, int* loopEnd) {
  if (size <= 2) return -1;
  size_t bomBytes = 0;
  const CharCode code = CodeOfBom(bytes, size, &bomBytes);
  size_t textBytes = size - bomBytes;
  if (textBytes > kLoopTextBytes) textBytes = kLoopTextBytes;
  char16_t text[kLoopTextUnits] = {};
  const int unitSize = CharCode_GetUnitSize(code);
  // The source length is counted in units, so an odd last byte of UTF-16 is dropped; the target
  // size is in bytes.
  CharCode_ConvertString(bytes + bomBytes, static_cast<int>(textBytes) / unitSize, code, text,
                         static_cast<int>(sizeof(text)), kCharCodeUtf16Le);
  text[kLoopTextUnits - 1] = 0;

  // The first capital L in the text must begin LOOPSTART; an earlier one ends the parse with -1.
  const char16_t* at = SkipTo(text, u'L');
  if (!StartsWith(at, u"LOOPSTART")) return -1;
  at = SkipToDigit(SkipTo(at, u'='));
  if (*at == 0) return -1;
  const char16_t* after = nullptr;
  const int start = ReadNumber(at, &after);
  // The start's number must be followed by something: the end's key.
  if (*after == 0) return -1;

  // One unit is skipped unread, so the keys need a separator between them. *after is not 0 here,
  // so after + 1 is at most the terminator.
  at = SkipTo(after + 1, u'L');
  bool isLength;
  if (StartsWith(at, u"LOOPEND")) {
    isLength = false;
  } else if (StartsWith(at, u"LOOPLENGTH")) {
    isLength = true;
  } else {
    return -1;
  }
  at = SkipTo(at, u'=');
  if (*at == 0) return -1;
  at = SkipToDigit(at);
  if (*at == 0) return -1;
  const int number = ReadNumber(at, &after);
  // LOOPSTART=1000 with LOOPLENGTH=500 gives end 1500. The sum is 64-bit because two saturated
  // numbers would overflow an int.
  const int64_t end = isLength ? static_cast<int64_t>(start) + number : number;
  if (!(start < end) || end > 0x7FFFFFFF) return -1;
  *loopStart = start;
  *loopEnd = static_cast<int>(end);
  return 0;
}

int Sound_ReadLoopFile(const wchar_t* soundPath, int* loopStart, int* loopEnd) {
  wchar_t name[3072 / sizeof(wchar_t)];
  if (!Sound_MakeLoopFileName(soundPath, name, sizeof(name) / sizeof(name[0]))) return -1;
  void* stream = FileAccess_Open(name, 0, 1, 0);
  if (stream == nullptr) return -1;
  int64_t size = 0;
  unsigned char* bytes = Sound_ReadStreamAll(File_GetStreamFunctions(), stream, &size, nullptr);
  // Closed before the result is tested, so a failed read closes the stream too.
  FileStream_Close(stream);
  if (bytes == nullptr) return -1;
  const int result = Sound_ParseLoopText(bytes, static_cast<size_t>(size), loopStart, loopEnd);
  DV_FREE(bytes);
  return result;
}

}  // namespace DiVod
