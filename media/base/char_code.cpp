/*
 * Walks, edits, compares and parses zero-terminated text whose encoding is named in each call, and
 * holds the process-wide current codes. CharCode_ReadCharCore decodes and EncodeChar encodes;
 * counting, character search, case changing and number parsing are loops over these two. Copying
 * and plain comparing work lower down, in code units, and stop at a unit whose bytes are all zero.
 * CharCode_GetUnitSize doubles as the test for a recognised code. The settings are one plain
 * global that CharCode_SetDefaults fills on the first request.
 */
#include "media/base/char_code.h"

#include <atomic>
#include <cstring>

#include "media/base/memory.h"

namespace DiVod {

CharCodeSettings g_CharCodeSettings = {0, 0, 0, 0};

namespace {

// Null means that CharCode_SetDefaults asks the platform.
std::atomic<OemCodePageSource> oemCodePageSource{nullptr};

inline uint32_t Load16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
}

inline uint32_t Load32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                   : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

inline void Store16(uint8_t* p, uint32_t v, bool bigEndian) {
  p[bigEndian ? 0 : 1] = static_cast<uint8_t>(v >> 8);
  p[bigEndian ? 1 : 0] = static_cast<uint8_t>(v);
}

inline void Store32(uint8_t* p, uint32_t v, bool bigEndian) {
  for (int i = 0; i < 4; ++i) p[bigEndian ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

// True when the byte starts a two-byte character of the double-byte code.
inline bool IsLeadByte(uint32_t byte, CharCode code) {
  // The gap between the ranges matters: 0xA1 to 0xDF are single-byte half-width katakana and must
  // not swallow the byte after them.
  if (code == kCharCodeShiftJis) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  return byte >= 0x80;
}

inline bool IsDoubleByteCode(CharCode code) {
  return code == kCharCodeShiftJis || code == kCharCodeGb2312 || code == kCharCodeUhc || code == kCharCodeBig5;
}

// Continuation bytes 0x80 to 0xBF and the bytes 0xFE and 0xFF match no pattern and give -1. Five-
// and six-byte forms are accepted, matching the range that EncodeChar writes.
inline int Utf8SizeByLead(uint32_t b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  if ((b & 0xFC) == 0xF8) return 5;
  if ((b & 0xFE) == 0xFC) return 6;
  return -1;
}

// Reads one code unit as an unsigned number in the code's byte order.
inline uint32_t LoadUnit(const uint8_t* p, int unit, CharCode code) {
  switch (unit) {
    case 1:
      return p[0];
    case 2:
      return Load16(p, code == kCharCodeUtf16Be);
    default:
      return Load32(p, code == kCharCodeUtf32Be);
  }
}

inline bool UnitIsZero(const uint8_t* p, int unit) {
  for (int i = 0; i < unit; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Encodes one character into out (8 bytes of room); returns its size or 0 when it cannot be
// encoded in the code.
int EncodeChar(uint32_t value, CharCode code, uint8_t* out) {
  switch (code) {
    case kCharCodeShiftJis:
    case kCharCodeGb2312:
    case kCharCodeUhc:
    case kCharCodeBig5:
      // A double-byte value holds the lead byte in its upper half, the layout
      // CharCode_ReadCharCore returns: 0x41 becomes one byte, 0x82A0 becomes 82 A0. Zero takes the
      // one-byte branch and so writes a terminator.
      if (value < 256) {
        out[0] = static_cast<uint8_t>(value);
        return 1;
      }
      out[0] = static_cast<uint8_t>(value >> 8);
      out[1] = static_cast<uint8_t>(value);
      return 2;
    case kCharCodeWindows1252:
    case kCharCodeIso8859_15:
    case kCharCodeAscii:
      out[0] = static_cast<uint8_t>(value);
      return 1;
    case kCharCodeUtf16Le:
    case kCharCodeUtf16Be: {
      const bool bigEndian = code == kCharCodeUtf16Be;
      if (value <= 0xFFFF) {
        Store16(out, value, bigEndian);
        return 2;
      }
      if (value > 0x10FFFF) return 0;
      // Example: 0x1F600 minus 0x10000 is 0xF600; its upper ten bits are 0x3D, giving D83D, and
      // its lower ten are 0x200, giving DE00. The second half needs no subtraction because 0x10000
      // has no bits among the lower ten.
      Store16(out, 0xD800 | ((value - 0x10000) >> 10), bigEndian);
      Store16(out + 2, 0xDC00 | (value & 0x3FF), bigEndian);
      return 4;
    }
    case kCharCodeUtf32Le:
    case kCharCodeUtf32Be:
      Store32(out, value, code == kCharCodeUtf32Be);
      return 4;
    case kCharCodeUtf8: {
      int size;
      uint32_t lead;
      if (value < 0x80) {
        out[0] = static_cast<uint8_t>(value);
        return 1;
      } else if (value < 0x800) {
        size = 2, lead = 0xC0;
      } else if (value < 0x10000) {
        size = 3, lead = 0xE0;
      } else if (value < 0x200000) {
        size = 4, lead = 0xF0;
      } else if (value < 0x4000000) {
        size = 5, lead = 0xF8;
      } else if (value < 0x80000000u) {
        size = 6, lead = 0xFC;
      } else {
        return 0;
      }
      // Fills from the last byte backwards, six bits at a time, until the rest fits beside the
      // lead marker. For 0x20AC, size 3: AC is stored and 0x82 remains, then 82 is stored and 2
      // remains, and the first byte becomes E0 | 2 = E2.
      for (int i = size - 1; i > 0; --i) {
        out[i] = static_cast<uint8_t>(0x80 | (value & 0x3F));
        value >>= 6;
      }
      out[0] = static_cast<uint8_t>(lead | value);
      return size;
    }
    default:
      return 0;
  }
}

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }
bool IsSpaceForNumbers(uint32_t c) { return (c >= 9 && c <= 13) || c == 32; }

// Leading white space and an optional sign; returns the address of the first digit, or null when
// no digit follows (the number is then 0).
const uint8_t* ScanNumberStart(const uint8_t* p, CharCode code, bool* negative) {
  // The terminator and invalid characters read as 0, which is neither space, sign nor digit, and
  // so end the scan. One sign is taken: in "+-5" the character after the plus is no digit and the
  // result is null.
  int bytes = 0;
  uint32_t c = CharCode_ReadChar(p, code, &bytes);
  while (c != 0 && IsSpaceForNumbers(c)) {
    p += bytes;
    c = CharCode_ReadChar(p, code, &bytes);
  }
  *negative = false;
  if (c == '+' || c == '-') {
    *negative = c == '-';
    p += bytes;
    c = CharCode_ReadChar(p, code, &bytes);
  }
  return IsDigit(c) ? p : nullptr;
}

}  // namespace

// ---- Character level ----

int CharCode_GetUnitSize(CharCode code) {
  switch (code) {
    case kCharCodeShiftJis:
    case kCharCodeGb2312:
    case kCharCodeUhc:
    case kCharCodeBig5:
    case kCharCodeWindows1252:
    case kCharCodeIso8859_15:
    case kCharCodeAscii:
    case kCharCodeUtf8:
      return 1;
    case kCharCodeUtf16Le:
    case kCharCodeUtf16Be:
      return 2;
    case kCharCodeUtf32Le:
    case kCharCodeUtf32Be:
      return 4;
    default:
      return -1;
  }
}

int CharCode_GetCharBytes(const void* text, CharCode code) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  switch (code) {
    case kCharCodeShiftJis:
    case kCharCodeGb2312:
    case kCharCodeUhc:
    case kCharCodeBig5:
      return IsLeadByte(p[0], code) ? 2 : 1;
    case kCharCodeWindows1252:
    case kCharCodeIso8859_15:
    case kCharCodeAscii:
      return 1;
    case kCharCodeUtf8:
      return Utf8SizeByLead(p[0]);
    case kCharCodeUtf16Le:
    case kCharCodeUtf16Be: {
      const uint32_t unit = Load16(p, code == kCharCodeUtf16Be);
      return unit >= 0xD800 && unit <= 0xDBFF ? 4 : 2;
    }
    case kCharCodeUtf32Le:
    case kCharCodeUtf32Be:
      return 4;
    default:
      return -1;
  }
}

// Settles the terminator, then decodes by encoding family. A broken character leaves value, size
// and units at 0, so a loop that advanced by bytes without testing the value would stand still;
// the walkers here stop on value 0.
uint32_t CharCode_ReadCharCore(const void* text, CharCode code, int* bytes, int* unitCounter) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  int size = 0;
  int units = 0;
  uint32_t value = 0;
  const int unit = CharCode_GetUnitSize(code);
  // Returns before the counter is touched, so *unitCounter ends up with text units only. The unit
  // > 0 test matters for an unrecognised code: with -1 UnitIsZero would check no byte, answer true
  // and report a size of -1.
  if (unit > 0 && UnitIsZero(p, unit)) {
    if (bytes != nullptr) *bytes = unit;
    return 0;
  }
  switch (code) {
    case kCharCodeShiftJis:
    case kCharCodeGb2312:
    case kCharCodeUhc:
    case kCharCodeBig5:
      value = p[0];
      size = units = 1;
      if (IsLeadByte(value, code)) {
        // A lead byte right before the terminator has no second half.
        if (p[1] == 0) size = units = 0, value = 0;
        else value = value << 8 | p[1], size = units = 2;
      }
      break;
    case kCharCodeWindows1252:
    case kCharCodeIso8859_15:
    case kCharCodeAscii:
      value = p[0];
      size = units = 1;
      break;
    case kCharCodeUtf8: {
      const int n = Utf8SizeByLead(p[0]);
      if (n < 0) break;
      static const uint8_t kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
      value = p[0] & kLeadMask[n];
      int i = 1;
      // Each byte is tested for zero before use, so a sequence cut by the terminator is not read
      // beyond it. For E2 82 AC the value goes 2, then 2 << 6 | 2 = 0x82, then 0x82 << 6 | 0x2C =
      // 0x20AC.
      for (; i < n && p[i] != 0; ++i) value = value << 6 | (p[i] & 0x3F);
      if (i < n) {
        value = 0;  // cut short by the terminator
        break;
      }
      size = units = n;
      break;
    }
    case kCharCodeUtf16Le:
    case kCharCodeUtf16Be: {
      const bool bigEndian = code == kCharCodeUtf16Be;
      value = Load16(p, bigEndian);
      size = 2, units = 1;
      if (value >= 0xD800 && value <= 0xDBFF) {
        const uint32_t second = Load16(p + 2, bigEndian);
        if (second == 0) {
          size = units = 0, value = 0;
        } else {
          // Undoes the split made in EncodeChar: D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, and
          // adding 0x10000 gives 0x1F600.
          value = (((value & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
          size = 4, units = 2;
        }
      }
      break;
    }
    case kCharCodeUtf32Le:
    case kCharCodeUtf32Be:
      value = Load32(p, code == kCharCodeUtf32Be);
      size = 4, units = 1;
      break;
    default:
      break;
  }
  if (bytes != nullptr) *bytes = size;
  if (unitCounter != nullptr) *unitCounter += units;
  return value;
}

uint32_t CharCode_ReadChar(const void* text, CharCode code, int* bytes) {
  return CharCode_ReadCharCore(text, code, bytes, nullptr);
}

int CharCode_WriteCharCore(uint32_t value, CharCode code, void* dest, int destBytes) {
  // Encoding goes to a local buffer first, so a character that does not fit leaves dest untouched
  // instead of half written. The longest form is six bytes.
  uint8_t encoded[8];
  const int size = EncodeChar(value, code, encoded);
  if (size == 0 || size > destBytes) return 0;
  if (dest != nullptr) std::memcpy(dest, encoded, static_cast<size_t>(size));
  return size;
}

int CharCode_WriteChar(uint32_t value, CharCode code, void* dest, int destBytes) {
  return CharCode_WriteCharCore(value, code, dest, destBytes);
}

int CharCode_PutChar(uint32_t value, CharCode code, void* dest) {
  uint8_t encoded[8];
  const int size = EncodeChar(value, code, encoded);
  if (size != 0 && dest != nullptr) std::memcpy(dest, encoded, static_cast<size_t>(size));
  return size;
}

const void* CharCode_SkipChars(const void* text, CharCode code, int n) {
  if (text == nullptr || CharCode_GetUnitSize(code) < 0) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(text);
  // With n of 0 or less text itself comes back. The value is tested before stepping, so a step can
  // land on the terminator but not pass it: for "AB", n = 2 gives the terminator and n = 3 gives
  // null.
  for (int i = 0; i < n; ++i) {
    int bytes = 0;
    if (CharCode_ReadChar(p, code, &bytes) == 0) return nullptr;
    p += bytes;
  }
  return p;
}

int CharCode_CountChars(const void* text, CharCode code) {
  if (text == nullptr || CharCode_GetUnitSize(code) < 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(text);
  int count = 0;
  for (;;) {
    int bytes = 0;
    if (CharCode_ReadChar(p, code, &bytes) == 0) return count;
    p += bytes;
    ++count;
  }
}

// out needs one entry per character plus the closing 0; a call with null out gives that size. "AB"
// takes (2 + 1) * 4 = 12 bytes; null text or an unrecognised code gives 4.
int CharCode_ToCodePoints(const void* text, CharCode code, uint32_t* out) {
  int count = 0;
  if (text != nullptr && CharCode_GetUnitSize(code) > 0) {
    const uint8_t* p = static_cast<const uint8_t*>(text);
    for (;;) {
      int bytes = 0;
      const uint32_t value = CharCode_ReadChar(p, code, &bytes);
      if (value == 0) break;
      if (out != nullptr) out[count] = value;
      ++count;
      p += bytes;
    }
  }
  if (out != nullptr) out[count] = 0;
  return (count + 1) * 4;
}

// ---- String functions ----

int CharCode_StrLength(CharCode code, const void* s) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0 || s == nullptr) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(s);
  switch (unit) {
    case 1:
      return static_cast<int>(std::strlen(reinterpret_cast<const char*>(p)));
    default: {
      int length = 0;
      while (!UnitIsZero(p + static_cast<size_t>(length) * unit, unit)) ++length;
      return length;
    }
  }
}

void CharCode_StrCopy(CharCode code, void* dest, const void* src) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0) return;
  // The length is taken before anything moves, so overlapping src and dest copy correctly. src
  // must not be null: its length would count as 0, yet the terminator would still be copied from
  // it.
  const size_t bytes = (static_cast<size_t>(CharCode_StrLength(code, src)) + 1) * unit;
  std::memmove(dest, src, bytes);
}

void CharCode_StrCopyS(CharCode code, void* dest, int destBytes, const void* src) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0 || destBytes < unit) return;
  // Whole units that fit, less one for the terminator: 7 bytes of UTF-16 give 7 / 2 - 1 = 2. The
  // cut goes by units, so it can fall inside a character of several units.
  const int maxUnits = destBytes / unit - 1;
  const uint8_t* from = static_cast<const uint8_t*>(src);
  int units = 0;
  while (units < maxUnits && !UnitIsZero(from + static_cast<size_t>(units) * unit, unit)) ++units;
  uint8_t* to = static_cast<uint8_t*>(dest);
  std::memmove(to, from, static_cast<size_t>(units) * unit);
  std::memset(to + static_cast<size_t>(units) * unit, 0, static_cast<size_t>(unit));
}

void CharCode_StrConcat(CharCode code, void* dest, const void* src) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0) return;
  CharCode_StrCopy(code, static_cast<uint8_t*>(dest) + static_cast<size_t>(CharCode_StrLength(code, dest)) * unit,
                   src);
}

void CharCode_StrConcatS(CharCode code, void* dest, int destBytes, const void* src) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0) return;
  const int usedBytes = CharCode_StrLength(code, dest) * unit;
  // Leaves dest as it is unless one more unit and the terminator fit. For UTF-16 in 8 bytes, 6
  // used bytes stop here (6 >= 8 - 2), while 4 used bytes leave room for one unit and the
  // terminator.
  if (usedBytes >= destBytes - unit) return;
  CharCode_StrCopyS(code, static_cast<uint8_t*>(dest) + usedBytes, destBytes - usedBytes, src);
}

// Follows the strncpy rule: exactly n units are written, padded with zeros when src is shorter,
// and without a terminator when src has n units or more.
void CharCode_StrNCopy(CharCode code, void* dest, const void* src, int n) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0 || n <= 0) return;
  const uint8_t* from = static_cast<const uint8_t*>(src);
  uint8_t* to = static_cast<uint8_t*>(dest);
  int units = 0;
  while (units < n && !UnitIsZero(from + static_cast<size_t>(units) * unit, unit)) ++units;
  std::memmove(to, from, static_cast<size_t>(units) * unit);
  std::memset(to + static_cast<size_t>(units) * unit, 0, static_cast<size_t>(n - units) * unit);
}

void CharCode_StrNCopyS(CharCode code, void* dest, int destBytes, const void* src, int n) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0 || destBytes < unit) return;
  if (n > destBytes / unit) n = destBytes / unit;
  CharCode_StrNCopy(code, dest, src, n);
}

namespace {

// Compares numbers, not raw bytes, so the order follows the unit values in either byte order. In
// UTF-16LE 00FF is stored as FF 00 and 0100 as 00 01; memcmp would put 0100 first, this puts 00FF
// first. A difference returns before the zero test, so neither pointer passes its own terminator.
// An unrecognised code reports equal.
int CompareUnits(CharCode code, const void* a, const void* b, int64_t limit) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(a);
  const uint8_t* q = static_cast<const uint8_t*>(b);
  for (int64_t i = 0; i < limit; ++i, p += unit, q += unit) {
    const uint32_t x = LoadUnit(p, unit, code);
    const uint32_t y = LoadUnit(q, unit, code);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

}  // namespace

int CharCode_StrCompare(CharCode code, const void* a, const void* b) {
  return CompareUnits(code, a, b, INT64_MAX);
}

int CharCode_StrNCompare(CharCode code, const void* a, const void* b, int n) {
  return n <= 0 ? 0 : CompareUnits(code, a, b, n);
}

int CharCode_StrCompareAscii(CharCode code, const void* s, const char* ascii) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(s);
  const uint8_t* q = reinterpret_cast<const uint8_t*>(ascii);
  for (;; p += unit, ++q) {
    const uint32_t x = LoadUnit(p, unit, code);
    const uint32_t y = *q;
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// Walks by characters rather than units, so a second byte that happens to equal a letter is not
// folded. Only a to z are raised.
int CharCode_StrCompareNoCase(CharCode code, const void* a, const void* b) {
  if (CharCode_GetUnitSize(code) < 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(a);
  const uint8_t* q = static_cast<const uint8_t*>(b);
  uint32_t x;
  uint32_t y;
  int bytesA;
  int bytesB;
  for (;;) {
    x = CharCode_ReadChar(p, code, &bytesA);
    y = CharCode_ReadChar(q, code, &bytesB);
    if (x >= 'a' && x <= 'z') x -= 0x20;
    if (y >= 'a' && y <= 'z') y -= 0x20;
    if (x != y) break;
    // Equal values can still differ in size: in UTF-8 the terminator is 0 with one byte and a
    // broken character is 0 with none, so the string with the broken one sorts first.
    if (bytesA != bytesB) return bytesA < bytesB ? -1 : 1;
    if (x == 0) break;
    p += bytesA;
    q += bytesB;
  }
  // The character with fewer bytes sorts first, then the smaller value.
  if (bytesA != bytesB) return bytesA < bytesB ? -1 : 1;
  if (x == y) return 0;
  return x < y ? -1 : 1;
}

const void* CharCode_StrFindChar(CharCode code, const void* s, uint32_t value) {
  if (s == nullptr || CharCode_GetUnitSize(code) < 0) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(s);
  for (;;) {
    int bytes = 0;
    const uint32_t c = CharCode_ReadChar(p, code, &bytes);
    if (c == 0) return nullptr;
    // Whole characters are compared, so in Shift-JIS a search for 0x5C does not hit the second
    // half of 83 5C. A search for 0 finds nothing, because the walk has already returned at the
    // terminator.
    if (c == value) return p;
    p += bytes;
  }
}

const void* CharCode_StrFindStr(CharCode code, const void* s, const void* sub) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0 || s == nullptr || sub == nullptr) return nullptr;
  const uint8_t* text = static_cast<const uint8_t*>(s);
  const uint8_t* pattern = static_cast<const uint8_t*>(sub);
  // Tries each code unit as a start, not each character. An empty sub matches at the start of a
  // non-empty text, but an empty text gives null for any sub because the loop does not run.
  for (const uint8_t* start = text; !UnitIsZero(start, unit); start += unit) {
    const uint8_t* p = start;
    const uint8_t* q = pattern;
    while (!UnitIsZero(q, unit) && std::memcmp(p, q, static_cast<size_t>(unit)) == 0) p += unit, q += unit;
    if (UnitIsZero(q, unit)) return start;
    if (UnitIsZero(p, unit)) return nullptr;  // the text ran out before the pattern
  }
  return nullptr;
}

namespace {

void* ChangeCase(CharCode code, void* s, uint32_t from, uint32_t to) {
  if (s == nullptr || CharCode_GetUnitSize(code) < 0) return s;
  uint8_t* p = static_cast<uint8_t*>(s);
  for (;;) {
    int bytes = 0;
    const uint32_t c = CharCode_ReadChar(p, code, &bytes);
    if (c == 0) return s;
    // The start of the range tells the direction: with from = 'a', 'b' becomes 0x62 - 0x61 + 0x41
    // = 0x42. Both cases of a letter encode to the same size, so nothing after it has to move.
    // Reading by characters leaves a second byte such as the 61 in 83 61 alone.
    if (c >= from && c <= to) CharCode_PutChar(c - from + (from == 'a' ? 'A' : 'a'), code, p);
    p += bytes;
  }
}

}  // namespace

void* CharCode_StrUpper(CharCode code, void* s) { return ChangeCase(code, s, 'a', 'z'); }

void* CharCode_StrLower(CharCode code, void* s) { return ChangeCase(code, s, 'A', 'Z'); }

int CharCode_StrToInt(CharCode code, const void* s) {
  if (s == nullptr || CharCode_GetUnitSize(code) < 0) return 0;
  bool negative = false;
  const uint8_t* p = ScanNumberStart(static_cast<const uint8_t*>(s), code, &negative);
  if (p == nullptr) return 0;
  // Reaching the limit saturates; later digits can only make the magnitude larger.
  const int64_t limit = negative ? 0x80000000LL : 0x7FFFFFFFLL;
  // Before each step the magnitude is below 0x80000000, so times ten plus nine stays far within 64
  // bits. The negative limit is one larger: "-2147483648" reaches it and returns INT32_MIN,
  // "-2147483647" leaves by the normal exit.
  int64_t magnitude = 0;
  for (;;) {
    int bytes = 0;
    const uint32_t c = CharCode_ReadChar(p, code, &bytes);
    if (!IsDigit(c)) break;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude >= limit) return negative ? INT32_MIN : INT32_MAX;
    p += bytes;
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

int64_t CharCode_StrToInt64(CharCode code, const void* s) {
  if (s == nullptr || CharCode_GetUnitSize(code) < 0) return 0;
  bool negative = false;
  const uint8_t* p = ScanNumberStart(static_cast<const uint8_t*>(s), code, &negative);
  if (p == nullptr) return 0;
  // Unlike CharCode_StrToInt this does not saturate: the unsigned sum wraps modulo 2 to the 64th,
  // which is well defined where signed overflow is not.
  uint64_t sum = 0;
  int digits = 0;
  for (;;) {
    int bytes = 0;
    const uint32_t c = CharCode_ReadChar(p, code, &bytes);
    if (!IsDigit(c)) break;
    if (++digits >= 256) return -1;
    sum = sum * 10 + (c - '0');
    p += bytes;
  }
  return static_cast<int64_t>(negative ? 0 - sum : sum);
}

// dest must hold up to 34 units: a sign, 32 digits in radix 2 and the terminator. Negative values
// are a minus sign and the magnitude in every radix, so -255 in radix 16 gives "-ff".
void* CharCode_IntToStr(CharCode code, int value, void* dest, int radix) {
  if (dest == nullptr || CharCode_GetUnitSize(code) < 0) return dest;
  if (radix < 2 || radix > 36) radix = 10;
  uint8_t* out = static_cast<uint8_t*>(dest);
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    out += CharCode_PutChar('-', code, out);
    // Negating the unsigned copy also works for INT32_MIN, whose positive value does not fit in an
    // int: 0 - 0x80000000 is 0x80000000, the right magnitude.
    magnitude = 0u - magnitude;
  }
  char digits[33];
  int count = 0;
  // Digits come out lowest first and are written back in reverse. The body runs once even for 0,
  // which therefore prints as "0".
  do {
    const uint32_t d = magnitude % static_cast<uint32_t>(radix);
    digits[count++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude != 0);
  while (count > 0) out += CharCode_PutChar(static_cast<uint8_t>(digits[--count]), code, out);
  CharCode_PutChar(0, code, out);
  return dest;
}

// ---- Work buffers ----

void* CharCode_AllocWork(size_t bytes) { return DV_ALLOC(bytes); }

// The block must come from CharCode_AllocWork, since DV_FREE pairs with its DV_ALLOC.
void CharCode_FreeWork(void* block) {
  if (block != nullptr) DV_FREE(block);
}

// ---- Settings ----

namespace {

// The font character set that goes with a narrow code; 0 for codes without one.
int CharSetOfCode(CharCode code) {
  switch (code) {
    case kCharCodeShiftJis:
      return 1;
    case kCharCodeUhc:
      return 2;
    case kCharCodeBig5:
      return 3;
    case kCharCodeGb2312:
      return 4;
    case kCharCodeWindows1252:
      return 5;
    case kCharCodeIso8859_15:
      return 6;
    case kCharCodeUtf8:
      return 7;
    default:
      return 0;
  }
}

}  // namespace

void Base_SetNarrowCharCodeCore(CharCode code) {
  CharCodeSettings& settings = g_CharCodeSettings;
  settings.narrowCode = code;
  const int charSet = CharSetOfCode(code);
  // ASCII, UTF-16 and UTF-32 have no set of their own and keep the current one, or take 1 when
  // nothing is set. charSet is therefore non-zero afterwards, which stops CharCode_SetDefaults
  // from overriding an explicit choice.
  if (charSet != 0) settings.charSet = charSet;
  else if (settings.charSet == 0) settings.charSet = 1;
  if (settings.wideCode == 0) settings.wideCode = kCharCodeUtf16Le;
}

int SetNarrowCharCode(CharCode code) {
  Base_SetNarrowCharCodeCore(code);
  return 0;
}

void Base_SetWideCharCode(CharCode code) { g_CharCodeSettings.wideCode = code; }

void Base_SetCharSet(int charSet) { g_CharCodeSettings.charSet = charSet; }

int Base_GetCharSet() { return g_CharCodeSettings.charSet; }

CharCode Base_GetNarrowCharCode() {
  if (g_CharCodeSettings.narrowCode == 0) CharCode_SetDefaults();
  return g_CharCodeSettings.narrowCode;
}

CharCode Base_GetWideCharCode() {
  if (g_CharCodeSettings.wideCode == 0) CharCode_SetDefaults();
  return g_CharCodeSettings.wideCode;
}

void CharCode_SetDefaults() {
  CharCodeSettings& settings = g_CharCodeSettings;
  // A non-zero charSet marks the choice as made, by an earlier run or by a setter, and the OEM
  // code page is then not queried.
  if (settings.charSet != 0) return;
  settings.wideCode = kCharCodeUtf16Le;
  const OemCodePageSource source = oemCodePageSource.load();
  const int oem = source != nullptr ? source() : CharCode_GetOemCodePage_PF();
  // The OEM code page is taken when it is one of the double-byte or Latin codes, else Shift-JIS.
  const bool known = oem == kCharCodeGb2312 || oem == kCharCodeUhc || oem == kCharCodeBig5 ||
                     oem == kCharCodeWindows1252 || oem == kCharCodeIso8859_15;
  const CharCode narrow = known ? oem : kCharCodeShiftJis;
  const int charSet = CharSetOfCode(narrow);
  settings.charSet = charSet;
  Base_SetNarrowCharCodeCore(narrow);
}

void CharCode_Initialize() { g_CharCodeSettings.initialized = 1; }

// A new source counts only while charSet is still 0, since CharCode_SetDefaults does not query
// later. Passing the returned pointer back restores the earlier state.
OemCodePageSource CharCode_SetOemCodePageSource(OemCodePageSource source) {
  return oemCodePageSource.exchange(source);
}

}  // namespace DiVod
