/*
 * Converts strings and single characters between codes, with UTF-16 units as the meeting point of
 * the legacy code pages. CharCode_ConvertString copies when both codes are equal; otherwise it
 * builds the tables it needs, tries a routine compiled for that pair, and falls back to
 * ConvertGeneric, which goes character by character through CharCode_ConvertChar. The tables are
 * filled once from the platform decoder, and a 0 entry means no counterpart. The direct routines
 * read the Shift-JIS tables without checking, so EnsureTables has to run before them.
 */
#include "media/base/code_conversion.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace DiVod {

namespace {

// One code page's tables: code value to UTF-16 unit, and UTF-16 unit back to code value.
struct CodePageTables {
  CharCode code;
  uint16_t* forward;
  // 65536 for the double-byte codes, 256 for the single-byte ones; ReadCodePageChar also takes 256
  // as the sign that the code has no pairs.
  int forwardSize;
  uint16_t* reverse;
  std::atomic<bool> built;
};

uint16_t forward932[65536], reverse932[65536];
uint16_t forward936[65536], reverse936[65536];
uint16_t forward949[65536], reverse949[65536];
uint16_t forward950[65536], reverse950[65536];
uint16_t forward1252[256], reverse1252[65536];
uint16_t forward32764[256], reverse32764[65536];

CodePageTables tables932{kCharCodeShiftJis, forward932, 65536, reverse932, {false}};
CodePageTables tables936{kCharCodeGb2312, forward936, 65536, reverse936, {false}};
CodePageTables tables949{kCharCodeUhc, forward949, 65536, reverse949, {false}};
CodePageTables tables950{kCharCodeBig5, forward950, 65536, reverse950, {false}};
CodePageTables tables1252{kCharCodeWindows1252, forward1252, 256, reverse1252, {false}};
CodePageTables tables32764{kCharCodeIso8859_15, forward32764, 256, reverse32764, {false}};

std::mutex tableBuildMutex;

CodePageTables* TablesOf(CharCode code) {
  switch (code) {
    case kCharCodeShiftJis:
      return &tables932;
    case kCharCodeGb2312:
      return &tables936;
    case kCharCodeUhc:
      return &tables949;
    case kCharCodeBig5:
      return &tables950;
    case kCharCodeWindows1252:
      return &tables1252;
    case kCharCodeIso8859_15:
      return &tables32764;
    default:
      return nullptr;
  }
}

bool IsUnicodeCode(CharCode code) {
  return code == kCharCodeUtf16Le || code == kCharCodeUtf16Be || code == kCharCodeUtf32Le ||
         code == kCharCodeUtf32Be || code == kCharCodeUtf8;
}

bool IsLeadByte(uint8_t byte, CharCode code) {
  const uint8_t text[2] = {byte, 0};
  return CharCode_GetCharBytes(text, code) == 2;
}

// Asks the platform decoder about every candidate byte sequence of the code page. A two-byte
// candidate counts only when both bytes make one character: a second byte of 0 would put a
// terminator inside the character, and "80 41" read as two characters is no pair at all.
void FillFromPlatform(CharCode platformCode, CharCode ruleCode, uint16_t* forward, int candidates,
                      uint16_t* reverse) {
  constexpr unsigned int kErrorOnInvalidChars = 8;
  // Starts at 1 because 0 is the terminator, which leaves entry 0 of both arrays at 0. Values from
  // 256 up are tried only if the upper byte is a lead byte: in Shift-JIS 0x4142 is skipped and
  // 0x82A0 goes out as 82 A0.
  for (int value = 1; value < candidates; ++value) {
    char bytes[3] = {0, 0, 0};
    if (value > 255) {
      const uint8_t lead = static_cast<uint8_t>(value >> 8);
      const uint8_t second = static_cast<uint8_t>(value);
      if (second == 0 || !IsLeadByte(lead, ruleCode)) continue;
      bytes[0] = static_cast<char>(lead);
      bytes[1] = static_cast<char>(second);
    } else {
      bytes[0] = static_cast<char>(value);
    }
    uint16_t decoded[8];
    const int units =
        CharCode_MultiByteToWide_PF(static_cast<unsigned int>(platformCode), kErrorOnInvalidChars, bytes, -1, decoded, 8);
    if (units != 2) continue;  // one character and the terminator
    forward[value] = decoded[0];
    // Candidates rise, so when two code values decode to the same unit the reverse table keeps the
    // higher one, while forward holds both.
    reverse[decoded[0]] = static_cast<uint16_t>(value);
  }
}

void BuildTables(CodePageTables* tables) {
  if (tables->code != kCharCodeIso8859_15) {
    FillFromPlatform(tables->code, tables->code, tables->forward, tables->forwardSize, tables->reverse);
    return;
  }
  // ISO-8859-15 is Windows-1252 with eight positions replaced.
  FillFromPlatform(kCharCodeWindows1252, kCharCodeWindows1252, tables->forward, 256, tables->reverse);
  static const uint16_t kReplacements[8][2] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                               {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
  // Has to follow the Windows-1252 fill in order to override it. The euro sign 0x20AC first maps
  // back to 0x80, its Windows-1252 position; the first replacement makes reverse give 0xA4
  // instead.
  for (const auto& replacement : kReplacements) {
    tables->forward[replacement[0]] = replacement[1];
    tables->reverse[replacement[1]] = replacement[0];
  }
}

// Builds a code page's tables once; readers see either no table or the whole of it.
CodePageTables* EnsureTables(CharCode code) {
  CodePageTables* tables = TablesOf(code);
  // The acquire load pairs with the release store below: a reader that sees true also sees the
  // filled arrays and skips the mutex. Codes without tables return null here.
  if (tables == nullptr || tables->built.load(std::memory_order_acquire)) return tables;
  std::lock_guard<std::mutex> guard(tableBuildMutex);
  // Checked again under the mutex, because another thread may have finished the build while this
  // one waited. Relaxed is enough, as the mutex already orders the two threads.
  if (!tables->built.load(std::memory_order_relaxed)) {
    BuildTables(tables);
    tables->built.store(true, std::memory_order_release);
  }
  return tables;
}

uint32_t ForwardLookup(const CodePageTables* tables, uint32_t value) {
  return value < static_cast<uint32_t>(tables->forwardSize) ? tables->forward[value] : 0;
}

// Reads one character of a table code for conversion; returns its bytes (0 at the end) and its
// code value. A lead byte that the code page also knows as a character of its own (0x80 in 936)
// stands alone when no known pair follows it.
int ReadCodePageChar(const uint8_t* p, int64_t unitsLeft, const CodePageTables* tables, uint32_t* value) {
  if (unitsLeft < 1 || p[0] == 0) return 0;
  const uint32_t lead = p[0];
  if (tables->forwardSize == 256 || !IsLeadByte(p[0], tables->code)) {
    *value = lead;
    return 1;
  }
  const bool pairReadable = unitsLeft >= 2 && p[1] != 0;
  const uint32_t pair = pairReadable ? (lead << 8 | p[1]) : 0;
  // An unknown pair is still taken whole when its lead byte means nothing alone, so the caller
  // drops both bytes rather than reading the second as a character. In 936, 80 41 is no known pair
  // but 80 is known, so 80 is returned alone and 41 comes next.
  if (pairReadable && (tables->forward[pair] != 0 || tables->forward[lead] == 0)) {
    *value = pair;
    return 2;
  }
  if (tables->forward[lead] != 0) {
    *value = lead;
    return 1;
  }
  // A lead byte with no readable second byte and no meaning of its own ends the text like a
  // terminator.
  return 0;
}

// ---- Direct routines: one decoder and one encoder, inlined per pair ----

struct DecodeShiftJis {
  // Contract of the decoders: Next returns the bytes consumed, or 0 to end the text at its
  // terminator, its unit limit or a broken character. ConvertDirect divides by kUnit to turn those
  // bytes back into source units.
  static constexpr int kUnit = 1;
  static int Next(const uint8_t* p, int64_t unitsLeft, uint32_t* value) {
    uint32_t codeValue = 0;
    const int bytes = ReadCodePageChar(p, unitsLeft, &tables932, &codeValue);
    *value = bytes != 0 ? forward932[codeValue] : 0;
    // Non-zero bytes with value 0 mean a character that was read but has no counterpart;
    // ConvertDirect steps over it.
    return bytes;
  }
};

template <bool kBigEndian>
struct DecodeUtf16 {
  static constexpr int kUnit = 2;
  static uint32_t Unit(const uint8_t* p) {
    return kBigEndian ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
  }
  static int Next(const uint8_t* p, int64_t unitsLeft, uint32_t* value) {
    if (unitsLeft < 1) return 0;
    const uint32_t first = Unit(p);
    if (first == 0) return 0;
    if (first < 0xD800 || first > 0xDBFF) {
      *value = first;
      return 2;
    }
    // A high surrogate needs its partner inside the limit; otherwise the text ends before it and
    // nothing beyond srcUnits is read.
    if (unitsLeft < 2) return 0;
    const uint32_t second = Unit(p + 2);
    if (second == 0) return 0;
    *value = (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
    return 4;
  }
};

template <bool kBigEndian>
struct DecodeUtf32 {
  static constexpr int kUnit = 4;
  static int Next(const uint8_t* p, int64_t unitsLeft, uint32_t* value) {
    if (unitsLeft < 1) return 0;
    const uint32_t v = kBigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                                  : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    if (v == 0) return 0;
    *value = v;
    return 4;
  }
};

struct DecodeUtf8 {
  static constexpr int kUnit = 1;
  static int Next(const uint8_t* p, int64_t unitsLeft, uint32_t* value) {
    if (unitsLeft < 1) return 0;
    const uint32_t lead = p[0];
    if (lead < 0x80) {
      *value = lead;
      return lead != 0 ? 1 : 0;
    }
    int size;
    uint32_t v;
    if ((lead & 0xE0) == 0xC0) size = 2, v = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) size = 3, v = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) size = 4, v = lead & 0x07;
    else if ((lead & 0xFC) == 0xF8) size = 5, v = lead & 0x03;
    else if ((lead & 0xFE) == 0xFC) size = 6, v = lead & 0x01;
    else return 0;
    // Tested before the loop so that a sequence split by srcUnits is dropped whole: with E2 82 and
    // two units left, size 3 ends the text.
    if (unitsLeft < size) return 0;
    for (int i = 1; i < size; ++i) {
      if (p[i] == 0) return 0;  // cut short by the terminator
      v = v << 6 | (p[i] & 0x3F);
    }
    *value = v;
    return size;
  }
};

struct EncodeShiftJis {
  // Contract of the encoders: Put writes at out and returns the bytes written, or 0 when the value
  // has no form in the code. kUnit is also the size of the terminator.
  static constexpr int kUnit = 1;
  static int Put(uint32_t value, uint8_t* out) {
    if (value > 0xFFFF) return 0;
    const uint32_t r = reverse932[value];
    if (r >= 256) {
      out[0] = static_cast<uint8_t>(r >> 8);
      out[1] = static_cast<uint8_t>(r);
      return 2;
    }
    if (r == 0) return 0;
    out[0] = static_cast<uint8_t>(r);
    return 1;
  }
};

struct EncodeAscii {
  static constexpr int kUnit = 1;
  static int Put(uint32_t value, uint8_t* out) {
    if (value > 255) return 0;
    out[0] = static_cast<uint8_t>(value);
    return 1;
  }
};

template <bool kBigEndian>
struct EncodeUtf16 {
  static constexpr int kUnit = 2;
  static void Store(uint8_t* out, uint32_t unit) {
    out[kBigEndian ? 0 : 1] = static_cast<uint8_t>(unit >> 8);
    out[kBigEndian ? 1 : 0] = static_cast<uint8_t>(unit);
  }
  static int Put(uint32_t value, uint8_t* out) {
    if (value <= 0xFFFF) {
      Store(out, value);
      return 2;
    }
    // The surrogate form ends here: 0x10FFFF minus 0x10000 is 0xFFFFF, which splits into 0x3FF and
    // 0x3FF and gives DBFF DFFF, the last possible pair.
    if (value > 0x10FFFF) return 0;
    Store(out, 0xD800 | ((value - 0x10000) >> 10));
    Store(out + 2, 0xDC00 | (value & 0x3FF));
    return 4;
  }
};

template <bool kBigEndian>
struct EncodeUtf32 {
  static constexpr int kUnit = 4;
  static int Put(uint32_t value, uint8_t* out) {
    for (int i = 0; i < 4; ++i) out[kBigEndian ? 3 - i : i] = static_cast<uint8_t>(value >> (8 * i));
    return 4;
  }
};

struct EncodeUtf8 {
  static constexpr int kUnit = 1;
  static int Put(uint32_t value, uint8_t* out) {
    if (value < 0x80) {
      out[0] = static_cast<uint8_t>(value);
      return 1;
    }
    if (value < 0x800) {
      out[0] = static_cast<uint8_t>(0xC0 | (value >> 6));
      out[1] = static_cast<uint8_t>(0x80 | (value & 0x3F));
      return 2;
    }
    if (value < 0x10000) {
      out[0] = static_cast<uint8_t>(0xE0 | (value >> 12));
      out[1] = static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | (value & 0x3F));
      return 3;
    }
    return CharCode_PutChar(value, kCharCodeUtf8, out);
  }
};

// The largest character any encoder writes; with this much room left no size test is needed.
constexpr int64_t kMaxEncodedBytes = 6;

// Returns the bytes including the terminator. A null dest runs the same decoding into a scratch
// buffer and ignores destBytes, so the result is the size the whole text needs. With a dest, the
// terminator's room is set aside first, so the closing memset fits however the loop ends.
template <class Decoder, class Encoder>
int ConvertDirect(const uint8_t* src, int64_t srcUnits, uint8_t* dest, int destBytes) {
  constexpr int kTerminator = Encoder::kUnit;
  if (dest != nullptr && destBytes < kTerminator) return 0;
  // A negative count means up to the terminator. Any other count is an upper limit, since a
  // terminator inside it still ends the text.
  int64_t unitsLeft = srcUnits < 0 ? INT64_MAX : srcUnits;
  int64_t written = 0;
  uint32_t value = 0;
  if (dest == nullptr) {
    uint8_t scratch[8];
    while (const int bytes = Decoder::Next(src, unitsLeft, &value)) {
      src += bytes;
      unitsLeft -= bytes / Decoder::kUnit;
      if (value != 0) written += Encoder::Put(value, scratch);
    }
    return static_cast<int>(written + kTerminator);
  }
  const int64_t room = static_cast<int64_t>(destBytes) - kTerminator;
  while (const int bytes = Decoder::Next(src, unitsLeft, &value)) {
    src += bytes;
    unitsLeft -= bytes / Decoder::kUnit;
    if (value == 0) continue;  // no counterpart
    if (room - written >= kMaxEncodedBytes) {
      written += Encoder::Put(value, dest + written);
      continue;
    }
    // Near the end a character that does not fit is skipped; a shorter one may still go in.
    uint8_t encoded[8];
    const int size = Encoder::Put(value, encoded);
    // Example: UTF-8 into 5 bytes leaves room 4. After a three-byte character 1 is left, so a
    // second three-byte one is skipped, while an A after it still goes in; the result is 3 + 1 + 1
    // = 5.
    if (size != 0 && room - written >= size) {
      std::memcpy(dest + written, encoded, static_cast<size_t>(size));
      written += size;
    }
  }
  std::memset(dest + written, 0, kTerminator);
  return static_cast<int>(written + kTerminator);
}

// Pairs the given decoder with an encoder at compile time. The caller must look at handled and not
// at the result, because 0 is also what ConvertDirect returns when dest cannot hold a terminator.
template <class Decoder>
int DispatchDirect(CharCode destCode, const uint8_t* src, int64_t srcUnits, uint8_t* dest, int destBytes,
                   bool* handled) {
  *handled = true;
  switch (destCode) {
    case kCharCodeShiftJis:
      return ConvertDirect<Decoder, EncodeShiftJis>(src, srcUnits, dest, destBytes);
    case kCharCodeAscii:
      return ConvertDirect<Decoder, EncodeAscii>(src, srcUnits, dest, destBytes);
    case kCharCodeUtf16Le:
      return ConvertDirect<Decoder, EncodeUtf16<false>>(src, srcUnits, dest, destBytes);
    case kCharCodeUtf16Be:
      return ConvertDirect<Decoder, EncodeUtf16<true>>(src, srcUnits, dest, destBytes);
    case kCharCodeUtf32Le:
      return ConvertDirect<Decoder, EncodeUtf32<false>>(src, srcUnits, dest, destBytes);
    case kCharCodeUtf32Be:
      return ConvertDirect<Decoder, EncodeUtf32<true>>(src, srcUnits, dest, destBytes);
    case kCharCodeUtf8:
      return ConvertDirect<Decoder, EncodeUtf8>(src, srcUnits, dest, destBytes);
    default:
      *handled = false;
      return 0;
  }
}

int ConvertByDirectRoutine(CharCode srcCode, CharCode destCode, const uint8_t* src, int64_t srcUnits,
                           uint8_t* dest, int destBytes, bool* handled) {
  switch (srcCode) {
    case kCharCodeShiftJis:
      return DispatchDirect<DecodeShiftJis>(destCode, src, srcUnits, dest, destBytes, handled);
    case kCharCodeUtf16Le:
      return DispatchDirect<DecodeUtf16<false>>(destCode, src, srcUnits, dest, destBytes, handled);
    case kCharCodeUtf16Be:
      return DispatchDirect<DecodeUtf16<true>>(destCode, src, srcUnits, dest, destBytes, handled);
    case kCharCodeUtf32Le:
      return DispatchDirect<DecodeUtf32<false>>(destCode, src, srcUnits, dest, destBytes, handled);
    case kCharCodeUtf32Be:
      return DispatchDirect<DecodeUtf32<true>>(destCode, src, srcUnits, dest, destBytes, handled);
    case kCharCodeUtf8:
      return DispatchDirect<DecodeUtf8>(destCode, src, srcUnits, dest, destBytes, handled);
    default:
      *handled = false;
      return 0;
  }
}

int CopySameCode(CharCode code, const uint8_t* src, int srcUnits, uint8_t* dest, int destBytes) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0) return -1;
  if (dest != nullptr && destBytes < unit) return 0;
  int64_t limit = srcUnits < 0 ? INT64_MAX : srcUnits;
  // Cuts to whole units and keeps one for the terminator: 7 bytes of UTF-32 give 7 / 4 - 1 = 0
  // units, just the terminator.
  if (dest != nullptr && destBytes / unit - 1 < limit) limit = destBytes / unit - 1;
  int64_t units = 0;
  while (units < limit) {
    bool zero = true;
    for (int i = 0; i < unit; ++i) zero = zero && src[units * unit + i] == 0;
    if (zero) break;
    ++units;
  }
  if (dest != nullptr) {
    std::memmove(dest, src, static_cast<size_t>(units * unit));
    std::memset(dest + units * unit, 0, static_cast<size_t>(unit));
  }
  return static_cast<int>((units + 1) * unit);
}

// Reads one source character for the generic path without going past srcUnits; 0 at the end.
uint32_t ReadGenericChar(const uint8_t* p, int64_t unitsLeft, CharCode code, const CodePageTables* tables,
                         int* bytes) {
  if (unitsLeft < 1) return 0;
  if (tables != nullptr) {
    uint32_t value = 0;
    *bytes = ReadCodePageChar(p, unitsLeft, tables, &value);
    return *bytes != 0 ? value : 0;
  }
  const int unit = CharCode_GetUnitSize(code);
  const int size = CharCode_GetCharBytes(p, code);
  // CharCode_ReadChar knows no limit but the terminator, so the size is held against unitsLeft
  // first. A surrogate pair with one unit left ends the text here.
  if (unit < 0 || size < 0 || size / unit > unitsLeft) return 0;
  return CharCode_ReadChar(p, code, bytes);
}

int ConvertGeneric(const uint8_t* src, int64_t srcUnits, CharCode srcCode, uint8_t* dest, int destBytes,
                   CharCode destCode) {
  // Finds the terminator's size and, when there is a dest, makes it an empty string at once. 0
  // means an unrecognised target code or too little room; a null dest is still measured against
  // destBytes.
  const int terminator = CharCode_WriteChar(0, destCode, dest, destBytes);
  if (terminator == 0) return 0;
  const int srcUnit = CharCode_GetUnitSize(srcCode);
  const CodePageTables* srcTables = TablesOf(srcCode);
  int64_t unitsLeft = srcUnits < 0 ? INT64_MAX : srcUnits;
  int written = 0;
  for (;;) {
    int bytes = 0;
    const uint32_t value = ReadGenericChar(src, unitsLeft, srcCode, srcTables, &bytes);
    if (value == 0) break;
    src += bytes;
    unitsLeft -= bytes / srcUnit;
    const uint32_t converted = CharCode_ConvertChar(value, srcCode, destCode);
    if (converted == 0) continue;
    const int size = CharCode_WriteChar(converted, destCode, nullptr, destBytes - written);
    // Unlike in ConvertDirect, the first character that does not fit ends the text, even if a
    // shorter one follows. The terminator's room stays reserved for the write after the loop.
    if (size == 0 || destBytes - written - size < terminator) break;
    if (dest != nullptr) CharCode_WriteChar(converted, destCode, dest + written, destBytes - written);
    written += size;
    if (destBytes - written <= terminator) break;
  }
  if (dest != nullptr) CharCode_WriteChar(0, destCode, dest + written, destBytes - written);
  return written + terminator;
}

}  // namespace

void CharCode_BuildTable(CharCode code) { EnsureTables(code); }

uint32_t CharCode_ConvertChar(uint32_t value, CharCode srcCode, CharCode destCode) {
  if (srcCode == destCode) return value;
  const CodePageTables* srcTables = EnsureTables(srcCode);
  const CodePageTables* destTables = EnsureTables(destCode);
  if (srcTables != nullptr) {
    // ASCII takes the raw code value, not its Unicode meaning: below 256 it passes unchanged,
    // anything higher gives 0.
    if (destCode == kCharCodeAscii) return value < 256 ? value : 0;
    const uint32_t unicode = ForwardLookup(srcTables, value);
    if (IsUnicodeCode(destCode)) return unicode;
    // Example: Shift-JIS 0x82A0 becomes 0x3042, which GB2312 holds as 0xA4A2. An unmapped value
    // gives unicode 0, and reverse entry 0 is 0, so the miss carries through.
    if (destTables != nullptr) return destTables->reverse[unicode];
    return 0;
  }
  if (IsUnicodeCode(srcCode)) {
    if (IsUnicodeCode(destCode)) return value;
    if (destCode == kCharCodeAscii) return value < 256 ? value : 0;
    if (destTables != nullptr) return value > 0xFFFF ? 0 : destTables->reverse[value];
    return 0;
  }
  if (srcCode == kCharCodeAscii) return value;
  return 0;
}

int CharCode_ConvertString(const void* src, int srcUnits, CharCode srcCode, void* dest, int destBytes,
                           CharCode destCode) {
  const uint8_t* from = static_cast<const uint8_t*>(src);
  uint8_t* to = static_cast<uint8_t*>(dest);
  // The field is a plain int that conversions on several threads may set at once, so the store is
  // made atomic. Relaxed suffices, as no other data depends on it.
  std::atomic_ref<int>(g_CharCodeSettings.initialized).store(1, std::memory_order_relaxed);
  // A null src gives 0 when the codes are equal, but counts as an empty string when they differ,
  // and the result is then just a terminator.
  if (srcCode == destCode) return from == nullptr ? 0 : CopySameCode(srcCode, from, srcUnits, to, destBytes);
  // Both ends need their tables before the dispatch: the direct Shift-JIS routines index
  // forward932 and reverse932 as they stand, and ConvertGeneric fetches the source entry with
  // TablesOf, which builds nothing.
  EnsureTables(srcCode);
  EnsureTables(destCode);
  if (from == nullptr) {
    static const uint8_t kEmpty[4] = {0, 0, 0, 0};
    from = kEmpty;
  }
  bool handled = false;
  const int result = ConvertByDirectRoutine(srcCode, destCode, from, srcUnits, to, destBytes, &handled);
  if (handled) return result;
  return ConvertGeneric(from, srcUnits, srcCode, to, destBytes, destCode);
}

int CharCode_MeasureConvertedString(const void* src, int srcUnits, CharCode srcCode, CharCode destCode) {
  // INT_MAX stands for no limit, since ConvertGeneric checks destBytes even without a dest. The
  // size includes the terminator; the -1 that CopySameCode gives for an unrecognised code becomes
  // 0.
  const int bytes = CharCode_ConvertString(src, srcUnits, srcCode, nullptr, INT_MAX, destCode);
  return bytes > 0 ? bytes : 0;
}

}  // namespace DiVod
