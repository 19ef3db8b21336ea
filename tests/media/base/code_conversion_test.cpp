#include "media/base/code_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/source_folder.h"

namespace {

using namespace DiVod;
using ByteString = std::vector<uint8_t>;

const CharCode kAllCodes[] = {932, 936, 949, 950, 1252, 32764, 32765, 1200, 1201, 32766, 32767, 65001};
const CharCode kUnicodeCodes[] = {1200, 1201, 32766, 32767, 65001};

ByteString FromHex(const std::string& hex) {
  ByteString bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Lines of a reference file made by tools/charcode/make_fixtures.py, comments left out.
std::vector<std::vector<std::string>> ReadFixture(const char* name) {
  std::string path = TestSupport::SourceFolder() + "\\tests\\fixtures\\charcode\\";
  path += name;
  std::ifstream file(path);
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field);
    lines.push_back(row);
  }
  return lines;
}

// The terminator of a code appended to a text of that code.
ByteString Terminated(ByteString text, CharCode code) {
  text.resize(text.size() + static_cast<size_t>(CharCode_GetUnitSize(code)), 0);
  return text;
}

ByteString Encode(const std::u32string& text, CharCode code) {
  ByteString bytes(text.size() * 8 + 8, 0);
  uint8_t* p = bytes.data();
  for (char32_t c : text) p += CharCode_PutChar(static_cast<uint32_t>(c), code, p);
  bytes.resize(static_cast<size_t>(p - bytes.data()));
  return bytes;
}

// Converts a terminated source into a fresh buffer of destBytes (filled with 0xEE); the result
// holds the bytes the call reported as written. A second call without a destination must agree.
struct Converted {
  int result;
  ByteString bytes;
};

Converted Convert(const ByteString& source, CharCode from, CharCode to, int destBytes = 4096, int srcUnits = -1) {
  ByteString padded = source;
  padded.resize(padded.size() + 8, 0);
  ByteString dest(static_cast<size_t>(destBytes) + 16, 0xEE);
  const int result = CharCode_ConvertString(padded.data(), srcUnits, from, dest.data(), destBytes, to);
  Converted converted{result, {}};
  if (result > 0) converted.bytes.assign(dest.begin(), dest.begin() + result);
  EXPECT_EQ(dest[static_cast<size_t>(destBytes)], 0xEE) << "wrote past the destination";
  return converted;
}

TEST(CodeConversion, UnicodeCodesMatchTheReferenceCodecs) {
  const auto lines = ReadFixture("unicode.txt");
  ASSERT_GT(lines.size(), 1000u) << "reference file missing: run tools/charcode/make_fixtures.py";
  std::map<CharCode, ByteString> wholeText;
  for (const auto& row : lines) {
    ASSERT_EQ(row.size(), 6u);
    const uint32_t point = static_cast<uint32_t>(std::stoul(row[0], nullptr, 16));
    std::map<CharCode, ByteString> encoded;
    const CharCode columns[] = {65001, 1200, 1201, 32766, 32767};
    for (int i = 0; i < 5; ++i) encoded[columns[i]] = FromHex(row[1 + i]);
    for (CharCode from : kUnicodeCodes) {
      wholeText[from].insert(wholeText[from].end(), encoded[from].begin(), encoded[from].end());
      for (CharCode to : kUnicodeCodes) {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << point << std::dec << " " << from << " -> " << to);
        const Converted converted = Convert(Terminated(encoded[from], from), from, to);
        EXPECT_EQ(converted.bytes, Terminated(encoded[to], to));
        EXPECT_EQ(CharCode_ConvertString(Terminated(encoded[from], from).data(), -1, from, nullptr, 0, to),
                  converted.result);
      }
    }
  }
  // All characters at once, in every direction.
  for (CharCode from : kUnicodeCodes) {
    for (CharCode to : kUnicodeCodes) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      const ByteString source = Terminated(wholeText[from], from);
      const int needed = CharCode_ConvertString(source.data(), -1, from, nullptr, 0, to);
      EXPECT_EQ(needed, static_cast<int>(Terminated(wholeText[to], to).size()));
      EXPECT_EQ(Convert(source, from, to, needed).bytes, Terminated(wholeText[to], to));
    }
  }
}

// Wine's table for 932 has no character for the single bytes 0xA0 and 0xFD-0xFF, which Python's
// codec maps to private-use characters; everything else agrees.
bool IsPythonOnlySjisByte(const std::string& hex) {
  return hex == "A0" || hex == "FD" || hex == "FE" || hex == "FF";
}

TEST(CodeConversion, ShiftJisMatchesTheReferenceCodec) {
  const auto lines = ReadFixture("cp932.txt");
  ASSERT_GT(lines.size(), 7000u) << "reference file missing: run tools/charcode/make_fixtures.py";
  std::map<uint32_t, uint32_t> highestEncoding;  // code point -> highest byte value decoding to it
  std::set<uint32_t> knownValues;
  for (const auto& row : lines) {
    if (IsPythonOnlySjisByte(row[0])) continue;
    const uint32_t value = static_cast<uint32_t>(std::stoul(row[0], nullptr, 16));
    const uint32_t point = static_cast<uint32_t>(std::stoul(row[1], nullptr, 16));
    SCOPED_TRACE(row[0]);
    knownValues.insert(value);
    EXPECT_EQ(CharCode_ConvertChar(value, 932, 1200), point);
    const ByteString bytes = FromHex(row[0]);
    EXPECT_EQ(Convert(Terminated(bytes, 932), 932, 65001).bytes, Terminated(Encode(std::u32string(1, point), 65001), 65001));
    uint32_t& highest = highestEncoding[point];
    if (value > highest) highest = value;
  }
  // Of several byte sequences that decode to one character, encoding gives the highest.
  for (const auto& [point, value] : highestEncoding) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << point);
    EXPECT_EQ(CharCode_ConvertChar(point, 1200, 932), value);
    const ByteString expected = value > 255 ? ByteString{static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}
                                            : ByteString{static_cast<uint8_t>(value)};
    EXPECT_EQ(Convert(Terminated(Encode(std::u32string(1, point), 65001), 65001), 65001, 932).bytes,
              Terminated(expected, 932));
  }
  // No other two-byte value has a character.
  int extra = 0;
  for (uint32_t value = 0x100; value <= 0xFFFF; ++value) {
    if (!knownValues.count(value) && CharCode_ConvertChar(value, 932, 1200) != 0) ++extra;
  }
  EXPECT_EQ(extra, 0);
}

TEST(CodeConversion, Windows1252MatchesTheReferenceCodec) {
  const auto lines = ReadFixture("cp1252.txt");
  ASSERT_GT(lines.size(), 200u) << "reference file missing: run tools/charcode/make_fixtures.py";
  std::set<uint32_t> known;
  for (const auto& row : lines) {
    const uint32_t value = static_cast<uint32_t>(std::stoul(row[0], nullptr, 16));
    const uint32_t point = static_cast<uint32_t>(std::stoul(row[1], nullptr, 16));
    SCOPED_TRACE(row[0]);
    known.insert(value);
    EXPECT_EQ(CharCode_ConvertChar(value, 1252, 65001), point);
    EXPECT_EQ(CharCode_ConvertChar(point, 1200, 1252), value);
    EXPECT_EQ(Convert(Terminated(FromHex(row[0]), 1252), 1252, 1200).bytes,
              Terminated(Encode(std::u32string(1, point), 1200), 1200));
  }
  // The five bytes Python leaves undefined stand for the same C1 control characters here.
  for (uint32_t value : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) {
    EXPECT_FALSE(known.count(value));
    EXPECT_EQ(CharCode_ConvertChar(value, 1252, 1200), value);
  }
}

TEST(CodeConversion, Iso8859_15IsWindows1252WithEightPositionsReplaced) {
  struct Case {
    uint32_t value;
    uint32_t point;
  };
  const Case replaced[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                           {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
  for (const Case& c : replaced) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CharCode_ConvertChar(c.value, 32764, 1200), c.point);
    EXPECT_EQ(CharCode_ConvertChar(c.point, 65001, 32764), c.value);
  }
  // The rest keeps the Windows-1252 build, including the old reverse entries.
  EXPECT_EQ(CharCode_ConvertChar(0x80, 1252, 1200), 0x20ACu);
  EXPECT_EQ(CharCode_ConvertChar(0x80, 32764, 1200), 0x20ACu);
  EXPECT_EQ(CharCode_ConvertChar(0x20AC, 1200, 1252), 0x80u);
  EXPECT_EQ(CharCode_ConvertChar(0x20AC, 1200, 32764), 0xA4u);
  EXPECT_EQ(CharCode_ConvertChar(0x00A4, 1200, 32764), 0xA4u);
  EXPECT_EQ(CharCode_ConvertChar(0x00E9, 1200, 32764), 0xE9u);
  EXPECT_EQ(CharCode_ConvertChar(0x9E, 32764, 1252), 0x9Eu);
}

TEST(CodeConversion, CharacterConversionFollowsTheCodeKinds) {
  struct Case {
    uint32_t value;
    CharCode from;
    CharCode to;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x10000, 1200, 932, 0},      {0x41, 65001, 32765, 0x41}, {0x1E9E, 1200, 32765, 0},
      {0xFF, 1200, 32765, 0xFF},    {0x82A0, 932, 1200, 0x3042}, {0x82A0, 932, 32765, 0},
      {0x41, 932, 32765, 0x41},     {0x3042, 65001, 1201, 0x3042}, {0x1F600, 32766, 65001, 0x1F600},
      {0x1234, 32765, 932, 0x1234}, {0x1234, 32765, 65001, 0x1234}, {0x82A0, 932, 932, 0x82A0},
      {0x41, 1250, 1200, 0},        {0x41, 1200, 1250, 0},       {0x300, 1252, 1200, 0},
      {0x12345, 932, 1200, 0},      {0xE9, 1252, 32764, 0xE9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value << std::dec << " " << c.from << " -> " << c.to);
    EXPECT_EQ(CharCode_ConvertChar(c.value, c.from, c.to), c.expected);
  }
  // Shift-JIS to another double-byte code goes through UTF-16: あ is A4A2 in GB2312 and Big5.
  EXPECT_EQ(CharCode_ConvertChar(0x82A0, 932, 936), 0xA4A2u);
  EXPECT_EQ(CharCode_ConvertChar(0x82A0, 932, 949), 0xAAA2u);
}

// A second byte of 0 is never part of a character: in these code pages the byte 0x80 alone may
// be a character (the euro sign in 936), and must not come back as 0x80 0x00.
TEST(CodeConversion, DoubleByteTablesNeverUseAZeroSecondByte) {
  for (CharCode code : {932, 936, 949, 950}) {
    SCOPED_TRACE(code);
    for (uint32_t lead = 0x80; lead <= 0xFF; ++lead) EXPECT_EQ(CharCode_ConvertChar(lead << 8, code, 1200), 0u) << lead;
    // No character of the Basic Multilingual Plane encodes with a zero byte inside it.
    int zeroInside = 0;
    for (uint32_t point = 1; point <= 0xFFFF; ++point) {
      const uint32_t value = CharCode_ConvertChar(point, 1200, code);
      if (value > 0xFF && (value & 0xFF) == 0) ++zeroInside;
    }
    EXPECT_EQ(zeroInside, 0);
  }
  const ByteString euro = Terminated(Encode(U"a\u20ACb", 65001), 65001);
  const Converted gb = Convert(euro, 65001, 936);
  EXPECT_EQ(gb.bytes, Terminated(ByteString({'a', 0x80, 'b'}), 936));
  EXPECT_EQ(Convert(gb.bytes, 936, 65001).bytes, euro);
  EXPECT_EQ(Convert(gb.bytes, 936, 1200).bytes, Terminated(Encode(U"a\u20ACb", 1200), 1200));
  // The lone byte before the terminator and before a character it cannot pair with.
  EXPECT_EQ(Convert(Terminated({0x80}, 936), 936, 65001).bytes, Terminated(Encode(U"\u20AC", 65001), 65001));
  EXPECT_EQ(Convert(Terminated({0x80, 0x41}, 936), 936, 65001).bytes, Terminated(Encode(U"\u20ACA", 65001), 65001));
}

TEST(CodeConversion, EdgeCasesOfStringConversion) {
  const ByteString abc = Terminated({'a', 'b', 'c'}, 65001);
  Converted cut = Convert(abc, 65001, 1200, 6);
  EXPECT_EQ(cut.result, 6);
  EXPECT_EQ(cut.bytes, ByteString({'a', 0, 'b', 0, 0, 0}));
  EXPECT_EQ(CharCode_ConvertString(abc.data(), -1, 65001, nullptr, 6, 1200), 8);

  // Characters above U+00FF are dropped on the way to ASCII.
  EXPECT_EQ(Convert(Terminated(Encode(U"a\u3042\u00FFb\U0001F600", 1200), 1200), 1200, 32765).bytes,
            ByteString({'a', 0xFF, 'b', 0}));
  // A character Shift-JIS lacks is dropped, the rest kept.
  EXPECT_EQ(Convert(Terminated(Encode(U"x\u00E9\u3042y", 65001), 65001), 65001, 932).bytes,
            ByteString({'x', 0x82, 0xA0, 'y', 0}));
  // With room for one more byte before the terminator a double-byte character is skipped and a
  // following ASCII character still written (direct routine).
  EXPECT_EQ(Convert(Terminated(Encode(U"a\u3042b", 65001), 65001), 65001, 932, 3).bytes,
            ByteString({'a', 'b', 0}));
  // The generic path measures only within the room it is given, even without a destination.
  EXPECT_EQ(CharCode_ConvertString(abc.data(), -1, 65001, nullptr, 0, 936), 0);
  EXPECT_EQ(CharCode_ConvertString(abc.data(), -1, 65001, nullptr, 3, 936), 3);
  EXPECT_EQ(CharCode_ConvertString(abc.data(), -1, 65001, nullptr, 100, 936), 4);
  // The generic path stops at the first character that does not fit.
  EXPECT_EQ(Convert(Terminated(Encode(U"a\u3042b", 65001), 65001), 65001, 936, 3).bytes, ByteString({'a', 0}));
  // Same code on both sides.
  EXPECT_EQ(CharCode_ConvertString(abc.data(), -1, 65001, ByteString(4).data(), 0, 65001), 0);
  EXPECT_EQ(Convert(abc, 65001, 65001, 3).bytes, ByteString({'a', 'b', 0}));
  EXPECT_EQ(CharCode_ConvertString(abc.data(), -1, 65001, nullptr, 0, 65001), 4);
  EXPECT_EQ(Convert(abc, 65001, 65001, 100, 2).bytes, ByteString({'a', 'b', 0}));
  EXPECT_EQ(CharCode_ConvertString(abc.data(), -1, 1250, nullptr, 0, 1250), -1);
  EXPECT_EQ(Convert(Terminated(Encode(U"abc", 1200), 1200), 1200, 1200, 5).bytes, ByteString({'a', 0, 0, 0}));
  // Destinations too small for the terminator, and unknown destination codes.
  EXPECT_EQ(Convert(abc, 65001, 1200, 1).result, 0);
  EXPECT_EQ(Convert(abc, 65001, 936, 0).result, 0);
  EXPECT_EQ(Convert(abc, 65001, 1250).result, 0);
  EXPECT_EQ(Convert(abc, 1250, 65001).bytes, ByteString({0}));
}

TEST(CodeConversion, SourceUnitLimitsAreNeverOverstepped) {
  struct Case {
    const char* name;
    ByteString source;
    CharCode from;
    int srcUnits;
    std::u32string expected;
  };
  const Case cases[] = {
      {"UTF-8 bytes", Encode(U"a\u3042b", 65001), 65001, 4, U"a\u3042"},
      {"UTF-8 character across the limit", Encode(U"a\u3042b", 65001), 65001, 3, U"a"},
      {"UTF-16 pair across the limit", Encode(U"a\U0001F600", 1200), 1200, 2, U"a"},
      {"UTF-16 pair inside the limit", Encode(U"a\U0001F600b", 1200), 1200, 3, U"a\U0001F600"},
      {"UTF-32 units", Encode(U"abc", 32767), 32767, 2, U"ab"},
      {"Shift-JIS pair across the limit", {'a', 0x82, 0xA0}, 932, 2, U"a"},
      {"GB2312 pair across the limit (generic)", {'a', 0xB0, 0xA1}, 936, 2, U"a"},
      {"Windows-1252 (generic)", {'a', 0x80, 'c'}, 1252, 2, U"a\u20AC"},
      {"zero units", {'a'}, 65001, 0, U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (CharCode to : {1200, 65001, 32766}) {
      if (to == c.from) continue;  // the same code copies units, not characters
      const Converted converted = Convert(c.source, c.from, to, 4096, c.srcUnits);  // no terminator in reach
      EXPECT_EQ(converted.bytes, Terminated(Encode(c.expected, to), to)) << "to " << to;
    }
  }
}

// A truncated character before the terminator ends the conversion there; the text after the
// terminator is never read as its continuation.
TEST(CodeConversion, TruncatedSourceCharactersEndAtTheTerminator) {
  struct Case {
    CharCode from;
    ByteString source;  // 'a', a character cut short by the terminator, then "bc"
  };
  const Case cases[] = {
      {65001, {'a', 0xE3, 0x81, 0, 'b', 'c', 0}},
      {65001, {'a', 0xFC, 0, 'b', 'c', 0}},
      {932, {'a', 0x82, 0, 'b', 'c', 0}},
      {949, {'a', 0xB0, 0, 'b', 'c', 0}},
      {1200, {'a', 0, 0x3D, 0xD8, 0, 0, 'b', 0, 'c', 0, 0, 0}},
      {1201, {0, 'a', 0xD8, 0x3D, 0, 0, 0, 'b', 0, 'c', 0, 0}},
  };
  for (const Case& c : cases) {
    for (CharCode to : kAllCodes) {
      if (to == c.from) continue;
      SCOPED_TRACE(testing::Message() << c.from << " -> " << to);
      EXPECT_EQ(Convert(c.source, c.from, to).bytes, Terminated(Encode(U"a", to), to));
    }
  }
}

// Every pair of codes converts a text each side can hold, and measuring agrees with writing.
TEST(CodeConversion, EveryPairRoundTripsCommonText) {
  const std::u32string text = U"Save01 [a-z] ~!";
  for (CharCode from : kAllCodes) {
    for (CharCode to : kAllCodes) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      const ByteString source = Terminated(Encode(text, from), from);
      const Converted converted = Convert(source, from, to);
      EXPECT_EQ(converted.bytes, Terminated(Encode(text, to), to));
      EXPECT_EQ(CharCode_ConvertString(source.data(), -1, from, nullptr, 4096, to), converted.result);
    }
  }
  // Japanese text through every code that holds it (Big5 has no kana).
  const std::u32string japanese = U"\u3042\u30A2\u6F22\u5B57";
  const CharCode holders[] = {932, 936, 949, 1200, 1201, 32766, 32767, 65001};
  for (CharCode from : holders) {
    for (CharCode to : holders) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      ByteString source(64, 0);
      CharCode_ConvertString(Terminated(Encode(japanese, 32766), 32766).data(), -1, 32766, source.data(), 64, from);
      source.resize(static_cast<size_t>(CharCode_StrLength(from, source.data()) * CharCode_GetUnitSize(from)));
      const Converted converted = Convert(Terminated(source, from), from, 32766);
      const Converted there = Convert(Terminated(source, from), from, to);
      const Converted again = Convert(there.bytes, to, 32766);
      EXPECT_EQ(converted.bytes, Terminated(Encode(japanese, 32766), 32766));
      EXPECT_EQ(again.bytes, converted.bytes);
    }
  }
}

// Each output buffer size: the output is what fits, whole characters only, always terminated.
TEST(CodeConversion, EveryDestinationSizeIsRespected) {
  const std::u32string text = U"a\u3042b\U0001F600c";
  for (CharCode from : {65001, 1200, 932}) {
    for (CharCode to : {65001, 1200, 1201, 32766, 932, 936}) {
      if (to == from) continue;
      const ByteString source = Terminated(Encode(text, from), from);
      const int full = CharCode_ConvertString(source.data(), -1, from, nullptr, 4096, to);
      for (int size = 0; size <= full + 2; ++size) {
        SCOPED_TRACE(testing::Message() << from << " -> " << to << " size " << size);
        const Converted converted = Convert(source, from, to, size);
        const int unit = CharCode_GetUnitSize(to);
        if (size < unit) {
          EXPECT_EQ(converted.result, 0);
          continue;
        }
        ASSERT_GE(converted.result, unit);
        EXPECT_LE(converted.result, size);
        EXPECT_EQ(CharCode_StrLength(to, converted.bytes.data()) * unit + unit, converted.result);
        if (size >= full) {
          EXPECT_EQ(converted.result, full);
        }
      }
    }
  }
}

// Several threads meet a code page for the first time together; each sees the whole table.
TEST(CodeConversion, FirstUseFromManyThreadsBuildsOneTable) {
  const ByteString hangul = Terminated(Encode(U"\uD55C\uAE00 abc", 65001), 65001);
  std::vector<ByteString> results(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      ByteString dest(64, 0);
      const int size = CharCode_ConvertString(hangul.data(), -1, 65001, dest.data(), 64, 949);
      dest.resize(static_cast<size_t>(size > 0 ? size : 0));
      results[i] = dest;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const ByteString& result : results) EXPECT_EQ(result, ByteString({0xC7, 0xD1, 0xB1, 0xDB, ' ', 'a', 'b', 'c', 0}));
}

}  // namespace
