/*
 * Checks the CharCode_ functions, which read, write, walk, copy, compare and search text in a
 * numbered character code and turn it to and from numbers, and then the global settings that hold
 * the current codes. Small helpers build the inputs: one turns integers into bytes, one copies a
 * narrow string, and one encodes 32-bit characters through CharCode_PutChar, so a fault in that
 * function also shows up in tests of other functions. Most tests run a table of cases and name the
 * failing row through SCOPED_TRACE. Destinations are often filled with 0xEE beforehand, so that a
 * write past the expected end is noticed. The settings tests share g_CharCodeSettings and the code
 * page source, which their fixture clears and puts back around each test.
 */
#include "media/base/char_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace DiVod;

// A byte string followed by eight zero bytes, so that it ends in a terminator of every code.
std::vector<uint8_t> CodeBytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  // Four zero bytes would end even UTF-32 text; the rest lets a reader look beyond a cut-off
  // character and still stay inside the vector.
  bytes.resize(bytes.size() + 8, 0);
  return bytes;
}

// The length comes from strlen, so the text cannot hold a zero byte; cases that need text after a
// terminator use CodeBytes instead.
std::vector<uint8_t> Text(const char* text) {
  std::vector<uint8_t> bytes(text, text + std::strlen(text));
  bytes.resize(bytes.size() + 8, 0);
  return bytes;
}

// The text in UTF-16 of the given byte order, UTF-32, or as is for the byte codes.
std::vector<uint8_t> EncodeText(const std::u32string& text, CharCode code) {
  // Eight bytes per character is more than the longest encoding, six bytes in UTF-8, so
  // CharCode_PutChar can write without being told the room.
  std::vector<uint8_t> bytes(text.size() * 8 + 8, 0);
  uint8_t* p = bytes.data();
  // The returned size moves the write position. A character the code cannot hold gives 0 and is
  // left out without a gap, as 0x110000 would be in UTF-16.
  for (char32_t c : text) p += CharCode_PutChar(static_cast<uint32_t>(c), code, p);
  // Cuts the buffer to the written bytes plus eight. Those eight are still zero from the initial
  // fill and serve as the terminator.
  bytes.resize(static_cast<size_t>(p - bytes.data()) + 8, 0);
  return bytes;
}

// The bytes of a narrow text as 32-bit values, one per byte.
std::u32string Widen(const char* text) {
  std::u32string wide;
  // Reading through unsigned char keeps a byte such as 0xFF at 255; a signed char would be
  // negative and could not stand for the byte value.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) wide += char32_t{*p};
  return wide;
}

// The character size is found from the first unit alone, so byte order matters: the bytes 0x00
// 0xD8 are the high surrogate 0xD800 in 1200 and take 4 bytes, but are plain U+00D8 in 1201 and
// take 2. A size of -1 marks an unknown code or a byte that cannot start a UTF-8 character.
TEST(CharCode, UnitSizesAndCharacterSizes) {
  struct Case {
    CharCode code;
    std::vector<uint8_t> text;
    int unitSize;
    int charBytes;
  };
  const Case cases[] = {
      {932, CodeBytes({0x80}), 1, 1},        {932, CodeBytes({0x81, 0x40}), 1, 2},
      {932, CodeBytes({0x9F, 0x40}), 1, 2},  {932, CodeBytes({0xA0}), 1, 1},
      {932, CodeBytes({0xE0, 0x40}), 1, 2},  {932, CodeBytes({0xFC, 0x40}), 1, 2},
      {932, CodeBytes({0xFD}), 1, 1},        {936, CodeBytes({0x80, 0x40}), 1, 2},
      {949, CodeBytes({0x7F}), 1, 1},        {950, CodeBytes({0xFF, 0x40}), 1, 2},
      {1252, CodeBytes({0x80}), 1, 1},       {32764, CodeBytes({0xA4}), 1, 1},
      {32765, CodeBytes({0xFF}), 1, 1},      {65001, CodeBytes({0x41}), 1, 1},
      {65001, CodeBytes({0x80}), 1, -1},     {65001, CodeBytes({0xBF}), 1, -1},
      {65001, CodeBytes({0xC3}), 1, 2},      {65001, CodeBytes({0xE3}), 1, 3},
      {65001, CodeBytes({0xF0}), 1, 4},      {65001, CodeBytes({0xF8}), 1, 5},
      {65001, CodeBytes({0xFC}), 1, 6},      {65001, CodeBytes({0xFE}), 1, -1},
      {65001, CodeBytes({0xFF}), 1, -1},     {1200, CodeBytes({0x00, 0xD8}), 2, 4},
      {1200, CodeBytes({0x00, 0xDC}), 2, 2}, {1201, CodeBytes({0xD8, 0x00}), 2, 4},
      {1201, CodeBytes({0x00, 0xD8}), 2, 2}, {32766, CodeBytes({0x41}), 4, 4},
      {32767, CodeBytes({0x41}), 4, 4},      {1250, CodeBytes({0x41}), -1, -1},
      {0, CodeBytes({0x41}), -1, -1},
  };
  for (const Case& c : cases) {
    // The braces turn the byte into an int, so the trace prints a number and not a raw character.
    SCOPED_TRACE(testing::Message() << "code " << c.code << " first byte " << int{c.text[0]});
    EXPECT_EQ(CharCode_GetUnitSize(c.code), c.unitSize);
    EXPECT_EQ(CharCode_GetCharBytes(c.text.data(), c.code), c.charBytes);
  }
}

TEST(CharCode, ReadsOneCharacterInEveryCode) {
  struct Case {
    CharCode code;
    std::vector<uint8_t> text;
    uint32_t value;
    // The byte count tells the two zero results apart: a terminator still reports the bytes of its
    // unit, while an invalid character reports 0. The unit count is 0 for both.
    int bytes;
    int units;
  };
  // A surrogate pair gives ((high & 0x3FF) << 10) + (low & 0x3FF) + 0x10000: for 0xD83D 0xDE00
  // that is 0xF400 + 0x200 + 0x10000 = 0x1F600. The second unit is not checked to be a low
  // surrogate, hence the row that pairs 0xD83D with 0x0041. Likewise in UTF-8, 0xC3 0x41 gives (3
  // << 6) | (0x41 & 0x3F) = 0xC1.
  const Case cases[] = {
      {932, CodeBytes({0x82, 0xA0}), 0x82A0, 2, 2},
      {932, CodeBytes({0x41}), 0x41, 1, 1},
      {936, CodeBytes({0xB0, 0xA1}), 0xB0A1, 2, 2},
      {1252, CodeBytes({0x80}), 0x80, 1, 1},
      {32765, CodeBytes({0xFF}), 0xFF, 1, 1},
      {65001, CodeBytes({0xE3, 0x81, 0x82}), 0x3042, 3, 3},
      {65001, CodeBytes({0xF0, 0x9F, 0x98, 0x80}), 0x1F600, 4, 4},
      {65001, CodeBytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), 0x7FFFFFFF, 6, 6},
      {65001, CodeBytes({0xC0, 0x80}), 0, 2, 2},     // overlong forms are accepted: this one is a zero
      {65001, CodeBytes({0xC3, 0x41}), 0xC1, 2, 2},  // trailing bytes are not tested for their top bits
      {1200, CodeBytes({0x42, 0x30}), 0x3042, 2, 1},
      {1200, CodeBytes({0x3D, 0xD8, 0x00, 0xDE}), 0x1F600, 4, 2},
      {1201, CodeBytes({0xD8, 0x3D, 0xDE, 0x00}), 0x1F600, 4, 2},
      {1200, CodeBytes({0x3D, 0xD8, 0x41, 0x00}), ((0x3D << 10) | 0x41) + 0x10000, 4, 2},
      {32766, CodeBytes({0x00, 0xF6, 0x01, 0x00}), 0x1F600, 4, 1},
      {32767, CodeBytes({0x00, 0x01, 0xF6, 0x00}), 0x1F600, 4, 1},
      // Terminators: value 0, one unit, no units counted.
      {932, CodeBytes({}), 0, 1, 0},
      {1200, CodeBytes({}), 0, 2, 0},
      {32766, CodeBytes({}), 0, 4, 0},
      // Invalid first bytes and unknown codes: value 0, no bytes.
      {65001, CodeBytes({0x80}), 0, 0, 0},
      {65001, CodeBytes({0xFF}), 0, 0, 0},
      {1250, CodeBytes({0x41}), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " first byte " << int{c.text[0]});
    // No case expects -7, so a call that fails to set the byte count is caught even where 0 is
    // expected.
    int bytes = -7;
    int units = 0;
    EXPECT_EQ(CharCode_ReadCharCore(c.text.data(), c.code, &bytes, &units), c.value);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(units, c.units);
    EXPECT_EQ(CharCode_ReadChar(c.text.data(), c.code, nullptr), c.value);
  }
}

// A character whose later half would be the terminator is invalid, so no walk steps past the
// end of the string into whatever follows it.
TEST(CharCode, TruncatedCharactersEndEveryWalk) {
  struct Case {
    CharCode code;
    std::vector<uint8_t> text;  // 'a', a truncated character, the terminator, then more text
    // Byte offset of the terminating unit. From here on the text must come through the in-place
    // case change untouched.
    size_t terminatorOffset;
  };
  const Case cases[] = {
      {65001, CodeBytes({0x61, 0xE3, 0x81, 0x00, 0x61, 0x62, 0x00}), 3},
      {65001, CodeBytes({0x61, 0xF0, 0x00, 0x61, 0x62, 0x00}), 2},
      {932, CodeBytes({0x61, 0x82, 0x00, 0x61, 0x62, 0x00}), 2},
      {936, CodeBytes({0x61, 0xB0, 0x00, 0x61, 0x62, 0x00}), 2},
      {1200, CodeBytes({0x61, 0x00, 0x00, 0xD8, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x00, 0x00}), 4},
      {1201, CodeBytes({0x00, 0x61, 0xD8, 0x00, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x00}), 4},
  };
  // Taken by value, because CharCode_StrUpper below writes into the text.
  for (Case c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    // The leading 'a' takes one unit in each of these codes, so text + unit is where the truncated
    // character starts.
    const int unit = CharCode_GetUnitSize(c.code);
    const std::vector<uint8_t> original = c.text;
    uint8_t* text = c.text.data();
    int bytes = -1;
    EXPECT_EQ(CharCode_ReadChar(text + unit, c.code, &bytes), 0u);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(CharCode_CountChars(text, c.code), 1);
    // The walk may land on the truncated character but not step over it, so one skip succeeds and
    // two give null.
    EXPECT_EQ(CharCode_SkipChars(text, c.code, 1), text + unit);
    EXPECT_EQ(CharCode_SkipChars(text, c.code, 2), nullptr);
    // Two 32-bit values, 'a' and the closing zero, make 8 bytes.
    EXPECT_EQ(CharCode_ToCodePoints(text, c.code, nullptr), 8);
    // There is a 'b' behind the terminator, so finding one would mean that the search had run past
    // the end.
    EXPECT_EQ(CharCode_StrFindChar(c.code, text, 'b'), nullptr);
    EXPECT_EQ(CharCode_StrCompareNoCase(c.code, text, original.data()), 0);
    // Must come after the checks above, which rely on the text still being equal to the original.
    CharCode_StrUpper(c.code, text);
    EXPECT_EQ(CharCode_ReadChar(text, c.code, nullptr), uint32_t{'A'});
    EXPECT_TRUE(std::equal(c.text.begin() + static_cast<long>(c.terminatorOffset), c.text.end(),
                           original.begin() + static_cast<long>(c.terminatorOffset)))
        << "the text after the terminator was changed";
  }
}

TEST(CharCode, WritesOneCharacterWithinTheRoomGiven) {
  struct Case {
    uint32_t value;
    CharCode code;
    int destBytes;
    std::vector<uint8_t> expected;  // empty: result 0, nothing written
  };
  // Values too large for a byte code lose their upper bits, but a Unicode form that cannot hold a
  // value refuses it: UTF-16 ends at 0x10FFFF and the six-byte UTF-8 form at 0x7FFFFFFF. The UTF-8
  // rows sit on both sides of each change of length, for example 0x7FF as 0xDF 0xBF and 0x800 as
  // 0xE0 0xA0 0x80.
  const Case cases[] = {
      {0x41, 932, 1, {0x41}},
      {0x82A0, 932, 2, {0x82, 0xA0}},
      {0x82A0, 932, 1, {}},
      {0x123456, 936, 4, {0x34, 0x56}},  // higher bits are dropped
      {0x1E9E, 1252, 1, {0x9E}},
      {0x3042, 1200, 2, {0x42, 0x30}},
      {0x3042, 1201, 2, {0x30, 0x42}},
      {0xD800, 1200, 2, {0x00, 0xD8}},  // a lone surrogate is written as it is
      {0x1F600, 1200, 4, {0x3D, 0xD8, 0x00, 0xDE}},
      {0x1F600, 1201, 4, {0xD8, 0x3D, 0xDE, 0x00}},
      {0x1F600, 1200, 3, {}},
      {0x110000, 1200, 8, {}},
      {0x110000, 32766, 4, {0x00, 0x00, 0x11, 0x00}},
      {0xFFFFFFFF, 32767, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x7F, 65001, 1, {0x7F}},
      {0x80, 65001, 2, {0xC2, 0x80}},
      {0x7FF, 65001, 2, {0xDF, 0xBF}},
      {0x800, 65001, 3, {0xE0, 0xA0, 0x80}},
      {0xFFFF, 65001, 3, {0xEF, 0xBF, 0xBF}},
      {0x10000, 65001, 4, {0xF0, 0x90, 0x80, 0x80}},
      {0x1FFFFF, 65001, 4, {0xF7, 0xBF, 0xBF, 0xBF}},
      {0x200000, 65001, 5, {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {0x4000000, 65001, 6, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
      {0x7FFFFFFF, 65001, 6, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
      {0x7FFFFFFF, 65001, 5, {}},
      {0x80000000, 65001, 8, {}},
      {0x41, 1250, 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "value " << c.value << std::dec << " code " << c.code
                                    << " room " << c.destBytes);
    uint8_t dest[8];
    std::memset(dest, 0xEE, sizeof(dest));
    const int size = static_cast<int>(c.expected.size());
    EXPECT_EQ(CharCode_WriteChar(c.value, c.code, dest, c.destBytes), size);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + size), c.expected);
    // The first byte after the result must keep its fill; when nothing fits, that is the very
    // first byte. The longest result is six bytes, so the index stays inside dest.
    EXPECT_EQ(dest[size], 0xEE);
    // Without a destination the call only measures, yet the same room limit applies.
    EXPECT_EQ(CharCode_WriteChar(c.value, c.code, nullptr, c.destBytes), size);
  }
  // CharCode_PutChar takes no room limit, so its caller must provide enough space; 0 still means
  // that the code cannot hold the value.
  EXPECT_EQ(CharCode_PutChar(0x7FFFFFFF, 65001, nullptr), 6);
  EXPECT_EQ(CharCode_PutChar(0x110000, 1200, nullptr), 0);
}

TEST(CharCode, SkipsCountsAndDecodesCharacters) {
  // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
  // \x82 escape. The characters start at offsets 0, 1 and 4, and the terminator is at 5.
  const std::vector<uint8_t> three = Text("a\xE3\x81\x82" "b");
  EXPECT_EQ(CharCode_SkipChars(three.data(), 65001, 0), three.data());
  EXPECT_EQ(CharCode_SkipChars(three.data(), 65001, 1), three.data() + 1);
  EXPECT_EQ(CharCode_SkipChars(three.data(), 65001, 2), three.data() + 4);
  EXPECT_EQ(CharCode_SkipChars(three.data(), 65001, 3), three.data() + 5);  // the terminator
  EXPECT_EQ(CharCode_SkipChars(three.data(), 65001, 4), nullptr);
  EXPECT_EQ(CharCode_CountChars(three.data(), 65001), 3);

  uint32_t points[8];
  // The result is in bytes and includes the closing zero: (3 + 1) * 4 = 16. Measuring first
  // confirms that it fits into points.
  ASSERT_EQ(CharCode_ToCodePoints(three.data(), 65001, nullptr), 16);
  ASSERT_EQ(CharCode_ToCodePoints(three.data(), 65001, points), 16);
  EXPECT_EQ(points[0], 'a');
  EXPECT_EQ(points[1], 0x3042u);
  EXPECT_EQ(points[2], 'b');
  EXPECT_EQ(points[3], 0u);

  // An invalid byte and a zero character (overlong) end the walk like the terminator.
  const std::vector<uint8_t> invalid = Text("ab\x80" "cd");
  EXPECT_EQ(CharCode_CountChars(invalid.data(), 65001), 2);
  // Two skips use up 'a' and 'b'; the third would have to step over the invalid byte, so the
  // result is null.
  EXPECT_EQ(CharCode_SkipChars(invalid.data(), 65001, 3), nullptr);
  const std::vector<uint8_t> overlongZero = Text("ab\xC0\x80" "cd");
  EXPECT_EQ(CharCode_CountChars(overlongZero.data(), 65001), 2);
  EXPECT_EQ(CharCode_ToCodePoints(overlongZero.data(), 65001, nullptr), 12);

  const std::vector<uint8_t> sjis = CodeBytes({0x82, 0xA0, 0x41, 0x82, 0xA2});
  EXPECT_EQ(CharCode_CountChars(sjis.data(), 932), 3);
  const std::vector<uint8_t> wide = EncodeText(U"x\U0001F600y", 1201);
  EXPECT_EQ(CharCode_CountChars(wide.data(), 1201), 3);
  // 'x' takes 2 bytes and the surrogate pair 4, so the third character starts at offset 6.
  EXPECT_EQ(CharCode_SkipChars(wide.data(), 1201, 2), wide.data() + 6);
  EXPECT_EQ(CharCode_CountChars(wide.data(), 4242), 0);
  // With an unknown code even a skip of zero characters gives null, not the start of the text.
  EXPECT_EQ(CharCode_SkipChars(wide.data(), 4242, 0), nullptr);
}

TEST(CharCode, CopiesWithinTheByteLimits) {
  struct Case {
    const char* name;
    CharCode code;
    int destBytes;
    int n;  // for the N form; -1 uses the S form
    std::vector<uint8_t> written;
  };
  // Room is given in bytes and rounded down to whole units, while n counts units. In the S form 7
  // bytes hold 3 UTF-16 units: 'a', 'b' and the terminator. In the N form 4 bytes lower n from 10
  // to 2, and both units go to text, which leaves no terminator.
  const Case cases[] = {
      {"CopyS room for all", 1200, 16, -1, {'a', 0, 'b', 0, 'c', 0, 0, 0}},
      {"CopyS cut", 1200, 6, -1, {'a', 0, 'b', 0, 0, 0}},
      {"CopyS odd room keeps whole units", 1200, 7, -1, {'a', 0, 'b', 0, 0, 0}},
      {"CopyS one byte writes nothing", 1200, 1, -1, {}},
      {"CopyS one unit writes the terminator", 1200, 2, -1, {0, 0}},
      {"CopyS UTF-32", 32766, 12, -1, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0, 0, 0}},
      {"NCopyS lowers n to the room, no terminator", 1200, 4, 10, {'a', 0, 'b', 0}},
      {"NCopyS pads to n", 1200, 16, 5, {'a', 0, 'b', 0, 'c', 0, 0, 0, 0, 0}},
      {"NCopyS too small", 1200, 1, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> source = EncodeText(U"abc", c.code);
    // Larger than the room in each case, so an overrun lands in the 0xEE fill, where the check
    // after the copy sees it.
    std::vector<uint8_t> dest(64, 0xEE);
    if (c.n < 0) CharCode_StrCopyS(c.code, dest.data(), c.destBytes, source.data());
    else CharCode_StrNCopyS(c.code, dest.data(), c.destBytes, source.data(), c.n);
    EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + static_cast<long>(c.written.size())), c.written);
    EXPECT_EQ(dest[c.written.size()], 0xEE);
  }
}

TEST(CharCode, NCopyPadsOrLeavesUnterminated) {
  const std::vector<uint8_t> source = EncodeText(U"abc", 1200);
  std::vector<uint8_t> dest(20, 0xEE);
  // With n equal to the text length, exactly 6 bytes are written and no terminator follows.
  CharCode_StrNCopy(1200, dest.data(), source.data(), 3);
  EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + 8),
            (std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0, 0xEE, 0xEE}));
  std::fill(dest.begin(), dest.end(), 0xEE);
  // Three units of text and two of zero padding make 10 bytes; the fill begins again right after
  // them.
  CharCode_StrNCopy(1200, dest.data(), source.data(), 5);
  EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + 12),
            (std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0, 0, 0, 0, 0, 0xEE, 0xEE}));
  std::fill(dest.begin(), dest.end(), 0xEE);
  CharCode_StrNCopy(1200, dest.data(), source.data(), 0);
  EXPECT_EQ(dest[0], 0xEE);
}

TEST(CharCode, ConcatenatesWithinTheByteLimit) {
  char buffer[8] = "abc";
  // The limit is the size of the whole destination, not the space left in it: 8 bytes hold the 3
  // present, 4 new ones and the terminator.
  CharCode_StrConcatS(65001, buffer, 8, "defgh");
  EXPECT_STREQ(buffer, "abcdefg");
  CharCode_StrConcatS(65001, buffer, 8, "x");  // already full: left as is
  EXPECT_STREQ(buffer, "abcdefg");
  char small[8] = "abc";
  // The limit counts, not the array size: "abc" and its terminator already fill the 4 bytes
  // allowed.
  CharCode_StrConcatS(65001, small, 4, "x");
  EXPECT_STREQ(small, "abc");
  char room[16] = "ab";
  CharCode_StrConcat(65001, room, "cd");
  EXPECT_STREQ(room, "abcd");
  char16_t wide[8] = u"ab";
  // The limit is in bytes here too. Eight bytes are four UTF-16 units, so only 'c' fits between
  // "ab" and the terminator.
  CharCode_StrConcatS(1200, wide, 8, u"cdef");
  EXPECT_EQ(std::u16string(wide), u"abc");
}

TEST(CharCode, ComparesUnitsAndCharacters) {
  struct Case {
    const char* a;
    const char* b;
    int compare;
    int noCase;
  };
  // The plain comparison works on unit values, the other on decoded characters with letters folded
  // to upper case. The row "[" against "a" shows the direction: 0x5B is below 0x61, but above the
  // folded 'A', 0x41.
  const Case cases[] = {
      {"abc", "abc", 0, 0},     {"abc", "ABD", 1, -1},  {"abc", "ABC", 1, 0},        {"ab", "abc", -1, -1},
      {"", "", 0, 0},           {"\xE3\x81\x82", "a", 1, 1},                         {"a", "\xC3\xA9", -1, -1},
      {"Z", "a", -1, 1},        {"[", "a", -1, 1},
      {"\xFF", "\xFE", 1, 0},  // both invalid in UTF-8: equal without case
      {"\xFF", "\x01", 1, -1},  // an invalid character has no bytes and sorts first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
    EXPECT_EQ(CharCode_StrCompare(65001, c.a, c.b), c.compare);
    EXPECT_EQ(CharCode_StrCompareNoCase(65001, c.a, c.b), c.noCase);
    // Each byte becomes a 16-bit unit of the same value, so the order must match the byte
    // comparison. This holds only if units are compared by value in the byte order of the code.
    EXPECT_EQ(
        CharCode_StrCompare(1201, EncodeText(Widen(c.a), 1201).data(), EncodeText(Widen(c.b), 1201).data()),
        c.compare);
  }
  EXPECT_EQ(CharCode_StrNCompare(65001, "abcX", "abcY", 3), 0);
  EXPECT_EQ(CharCode_StrNCompare(65001, "abcX", "abcY", 4), -1);
  EXPECT_EQ(CharCode_StrNCompare(65001, "abcX", "abcY", 0), 0);
  // The second text is narrow whatever the code of the first, so a wide text can be checked
  // against a plain literal.
  EXPECT_EQ(CharCode_StrCompareAscii(1200, u"Log", "Log"), 0);
  EXPECT_EQ(CharCode_StrCompareAscii(1201, EncodeText(U"Log", 1201).data(), "Log"), 0);
  EXPECT_EQ(CharCode_StrCompareAscii(1200, u"Lo", "Log"), -1);
  EXPECT_EQ(CharCode_StrCompareAscii(32766, EncodeText(U"M", 32766).data(), "L"), 1);
}

TEST(CharCode, FindsCharactersAndSubstrings) {
  const char* text = "a\xE3\x81\x82" "bcb";
  EXPECT_EQ(CharCode_StrFindChar(65001, text, 0x3042), text + 1);
  EXPECT_EQ(CharCode_StrFindChar(65001, text, 'b'), text + 4);
  EXPECT_EQ(CharCode_StrFindChar(65001, text, 'z'), nullptr);
  EXPECT_EQ(CharCode_StrFindStr(65001, text, "cb"), text + 5);
  EXPECT_EQ(CharCode_StrFindStr(65001, text, "cbx"), nullptr);
  // An empty search text is found at the start of a text, but not in an empty one, where the
  // result is null.
  EXPECT_EQ(CharCode_StrFindStr(65001, text, ""), text);
  EXPECT_EQ(CharCode_StrFindStr(65001, "", ""), nullptr);
  EXPECT_EQ(CharCode_StrFindStr(65001, "", "a"), nullptr);
  // Units are matched one by one: a match may start inside a two-byte character.
  const char sjis[] = "\x82\xA0\xA0";
  // This search steps by whole characters: it passes 0x82 0xA0 as one and finds the single byte
  // 0xA0 at offset 2. The substring search below matches at offset 1, inside that character.
  EXPECT_EQ(CharCode_StrFindChar(932, sjis, 0xA0), sjis + 2);
  EXPECT_EQ(CharCode_StrFindStr(932, sjis, "\xA0"), sjis + 1);
}

TEST(CharCode, ChangesCaseOfAsciiLettersOnly) {
  char text[] = "abz\xC3\xA9[AZ]";
  // The change is made in place and the argument is returned. The brackets lie just outside the
  // letter ranges, and the bytes of the accented letter must stay as they are.
  EXPECT_EQ(CharCode_StrUpper(65001, text), text);
  EXPECT_STREQ(text, "ABZ\xC3\xA9[AZ]");
  CharCode_StrLower(65001, text);
  EXPECT_STREQ(text, "abz\xC3\xA9[az]");
  // In Shift-JIS the second byte of 0x8261 is 'a' but belongs to the double-byte character.
  char sjis[] = "\x82\x61" "a";
  CharCode_StrUpper(932, sjis);
  EXPECT_STREQ(sjis, "\x82\x61" "A");
  std::vector<uint8_t> wide = EncodeText(U"mIx\U0001F600d", 1201);
  CharCode_StrUpper(1201, wide.data());
  // Compares the whole vector, so the surrogate pair and the zero bytes at the end are checked as
  // well.
  EXPECT_EQ(wide, EncodeText(U"MIX\U0001F600D", 1201));
}

TEST(CharCode, ParsesDecimalNumbers) {
  struct Case {
    const char* text;
    int value;
    int64_t value64;
  };
  const std::string manyDigits(255, '7');
  const std::string tooManyDigits(256, '1');
  // The int reader stops at the limits of int, while the 64-bit reader wraps: 18446744073709551617
  // is 2^64 + 1 and gives 1. The -1 expected for 256 digits is a result of its own, not the
  // wrapped number.
  const Case cases[] = {
      {" \t-12abc", -12, -12},
      {"+", 0, 0},
      {"-", 0, 0},
      {"+5", 5, 5},
      {"x5", 0, 0},
      {"99999999999", 2147483647, 99999999999LL},
      {"-99999999999", -2147483647 - 1, -99999999999LL},
      {"2147483646", 2147483646, 2147483646},
      {"2147483647", 2147483647, 2147483647},
      {"-2147483647", -2147483647, -2147483647},
      {"-2147483648", -2147483647 - 1, -2147483648LL},
      {"0000000000000000000012", 12, 12},
      {"\n\v\f\r 42", 42, 42},
      {"9223372036854775807", 2147483647, 9223372036854775807LL},
      {"18446744073709551617", 2147483647, 1},  // the 64-bit reader wraps around
      {manyDigits.c_str(), 2147483647, 0},
      {tooManyDigits.c_str(), 2147483647, -1},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CharCode_StrToInt(65001, c.text), c.value);
    // Compares pointers, not text, to pick out the row with 255 digits, whose 64-bit value is not
    // checked. The row holds the pointer from manyDigits itself, so that string must not change
    // while the table is in use.
    if (c.text != manyDigits.c_str()) {
      EXPECT_EQ(CharCode_StrToInt64(65001, c.text), c.value64);
    }
    EXPECT_EQ(CharCode_StrToInt(32767, EncodeText(Widen(c.text), 32767).data()), c.value);
  }
  EXPECT_EQ(CharCode_StrToInt(65001, nullptr), 0);
  EXPECT_EQ(CharCode_StrToInt64(65001, nullptr), 0);
  // Text much longer than the local buffers of the reader.
  const std::string longNumber = "  -" + std::string(5000, '0') + "77 tail";
  // The leading zeros add nothing to the value and the space ends the number, so only the sign and
  // 77 count.
  EXPECT_EQ(CharCode_StrToInt(65001, longNumber.c_str()), -77);
}

TEST(CharCode, WritesNumbersInAnyRadix) {
  struct Case {
    int value;
    int radix;
    const char* expected;
  };
  // A negative value is written as a minus sign and its magnitude in each radix, so -255 gives
  // "-ff" and not a two's complement pattern.
  const Case cases[] = {
      {0, 10, "0"},        {-2147483647 - 1, 10, "-2147483648"}, {255, 16, "ff"},   {-255, 16, "-ff"},
      {5, 2, "101"},       {35, 36, "z"},                        {2147483647, 10, "2147483647"},
      {1234, 1, "1234"},   {1234, 99, "1234"},  // an unusable radix writes decimal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The call is not told the buffer size. The longest 32-bit result, in radix 2, needs a sign,
    // 32 digits and a terminator, which is 34 units.
    char narrow[40];
    EXPECT_EQ(CharCode_IntToStr(65001, c.value, narrow, c.radix), narrow);
    EXPECT_STREQ(narrow, c.expected);
    uint8_t utf32[200];
    CharCode_IntToStr(32766, c.value, utf32, c.radix);
    const std::vector<uint8_t> expected = EncodeText(Widen(c.expected), 32766);
    // EncodeText appends eight zero bytes, but a UTF-32 terminator has four. The last four are
    // left out, since the call does not write them and utf32 is uninitialized there.
    EXPECT_EQ(std::vector<uint8_t>(utf32, utf32 + expected.size() - 4),
              std::vector<uint8_t>(expected.begin(), expected.end() - 4));
  }
}

// Starts each test with settings of zero, meaning nothing chosen yet, and puts the earlier ones
// back afterwards. Without this a test would see the codes chosen by the one before it.
class CharCodeSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_CharCodeSettings;
    g_CharCodeSettings = {0, 0, 0, 0};
  }
  void TearDown() override {
    g_CharCodeSettings = saved_;
    // Takes the fake source out again, so that later tests do not get their code page from
    // FakeOemCodePage.
    CharCode_SetOemCodePageSource(nullptr);
  }
  CharCodeSettings saved_{};
};

// The source is a plain function without arguments, so its answer and its call count have to live
// outside it.
int oemAnswer = 0;
int oemCalls = 0;
int FakeOemCodePage() {
  ++oemCalls;
  return oemAnswer;
}

TEST_F(CharCodeSettingsTest, DefaultsFollowTheOemCodePageOnce) {
  struct Case {
    int oem;
    CharCode narrow;
    int charSet;
  };
  // A code page with no row of its own falls back to 932 and character set 1. This includes 65001,
  // although it can be chosen explicitly as the narrow code.
  const Case cases[] = {{936, 936, 4}, {949, 949, 2}, {950, 950, 3}, {1252, 1252, 5},
                        {32764, 32764, 6}, {437, 932, 1}, {932, 932, 1}, {65001, 932, 1}};
  CharCode_SetOemCodePageSource(FakeOemCodePage);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oem);
    // Cleared for each row, because defaults that are already set would not be chosen again.
    g_CharCodeSettings = {0, 0, 0, 0};
    oemAnswer = c.oem;
    oemCalls = 0;
    CharCode_SetDefaults();
    EXPECT_EQ(g_CharCodeSettings.narrowCode, c.narrow);
    EXPECT_EQ(g_CharCodeSettings.wideCode, 1200);
    EXPECT_EQ(Base_GetCharSet(), c.charSet);
    // A second query would now return 1252 and change the narrow code. In the row that already
    // expects 1252, only the call count would show it.
    oemAnswer = 1252;
    CharCode_SetDefaults();  // a second call changes nothing
    EXPECT_EQ(g_CharCodeSettings.narrowCode, c.narrow);
    EXPECT_EQ(oemCalls, 1);
  }
}

TEST_F(CharCodeSettingsTest, EngineChoiceSurvivesTheDefaults) {
  CharCode_SetOemCodePageSource(FakeOemCodePage);
  oemAnswer = 1252;
  // Choosing the narrow code also sets the character set and fills in the wide code, before any
  // initialization has run.
  EXPECT_EQ(SetNarrowCharCode(65001), 0);
  EXPECT_EQ(Base_GetCharSet(), 7);
  EXPECT_EQ(g_CharCodeSettings.wideCode, 1200);
  // Both calls come after the choice and must keep it; the fake source would otherwise turn the
  // narrow code into 1252.
  CharCode_Initialize();
  CharCode_SetDefaults();
  EXPECT_EQ(Base_GetNarrowCharCode(), 65001);
  EXPECT_EQ(Base_GetWideCharCode(), 1200);
  EXPECT_EQ(g_CharCodeSettings.initialized, 1);
}

TEST_F(CharCodeSettingsTest, NarrowCodeDecidesTheCharSet) {
  struct Case {
    CharCode code;
    int before;
    int after;
  };
  // A code with no character set of its own, such as 1200 or 32765, keeps the one already set and
  // turns only an unset 0 into 1.
  const Case cases[] = {{932, 0, 1},  {949, 0, 2},   {950, 0, 3}, {936, 0, 4},  {1252, 0, 5},
                        {32764, 0, 6}, {65001, 0, 7}, {1200, 0, 1}, {1200, 5, 5}, {32765, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The third value is the character set. The wide code, the second value, is 0 here, so the
    // call is expected to fill in 1200.
    g_CharCodeSettings = {0, 0, c.before, 0};
    Base_SetNarrowCharCodeCore(c.code);
    EXPECT_EQ(g_CharCodeSettings.narrowCode, c.code);
    EXPECT_EQ(Base_GetCharSet(), c.after);
    EXPECT_EQ(g_CharCodeSettings.wideCode, 1200);
  }
  // A wide code that is already set must survive a change of the narrow one.
  g_CharCodeSettings = {0, 1201, 0, 0};
  Base_SetNarrowCharCodeCore(932);
  EXPECT_EQ(g_CharCodeSettings.wideCode, 1201);
  Base_SetCharSet(3);
  EXPECT_EQ(Base_GetCharSet(), 3);
  Base_SetWideCharCode(1200);
  EXPECT_EQ(Base_GetWideCharCode(), 1200);
}

TEST_F(CharCodeSettingsTest, ReadingAnUnsetCodeChoosesDefaults) {
  CharCode_SetOemCodePageSource(FakeOemCodePage);
  oemAnswer = 949;
  // The getter itself triggers the choice of defaults when the narrow code is still 0; the
  // character set checked next was set by this read.
  EXPECT_EQ(Base_GetNarrowCharCode(), 949);
  EXPECT_EQ(Base_GetCharSet(), 2);
}

}  // namespace
