/*
 * Measures strings through Font_DrawTextCore and widens narrow text through FontWideText, checking
 * both against numbers known beforehand. The measuring tests share a fixture whose font takes its
 * glyphs from FakeGlyphSource, so a width is a sum of advances that can be added up by hand. They
 * change fields of that font between calls and its cached glyphs stay, so a later call sees what
 * an earlier one left behind. The conversion test builds a font of its own and takes
 * CharCode_ConvertString as the measure of a right result.
 */
#include "media/font/font_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "tests/media/font/font_test_support.h"

using namespace DiVod;
using FontTest::FakeGlyphSource;

namespace {

// The fake glyphs advance 7 + code % 3 pixels (a space 5): 'a' 8, 'b' 9, 'c' 7.
struct Measured {
  // What Font_DrawTextCore returns, the length along the main axis: it equals width for horizontal
  // text and height for vertical text.
  int extent;
  int width, height;
};

// Members are destroyed in reverse order, so the font is released while the fake glyph calls are
// still installed, and source then puts the previous calls back.
class TextMeasuring : public testing::Test {
 protected:
  void SetUp() override {
    CharCode_SetDefaults();
    font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 64);
    font->height = 18;  // the cache cell was sized; the line height is the font's
    // Taken off the line height: 18 - 2 gives the 16 the tests expect for one line.
    font->sizeAdjustExtra = 2;
  }
  // Applies the rate to the main axis alone, which is x for horizontal and y for vertical text. A
  // length of -1 measures up to the terminator.
  Measured Measure(const std::wstring& text, int vertical = 0, double rate = 1.0, int length = -1) {
    Measured m{};
    // Starts at -1, a size no case expects, so an entry left unwritten shows as a mismatch even
    // for the empty string.
    int size[2] = {-1, -1};
    m.extent =
        Font_DrawTextCore(0, 0, 0, 0, 0, 1, rate != 1.0, vertical ? 1.0 : rate, vertical ? rate : 1.0, 0, 0,
                          0, 0, text.c_str(), length, 0, nullptr, nullptr, 0, font.get(), 0, vertical, size);
    m.width = size[0];
    m.height = size[1];
    return m;
  }
  FakeGlyphSource source;
  FontTest::FontPtr font;
};

TEST_F(TextMeasuring, TheLayoutWalkAddsAdvancesSpacingAndLines) {
  const int line = 18 - 2;
  struct Case {
    const char* name;
    std::wstring text;
    int spacing, vertical;
    Measured expected;
  };
  // A line feed brings no advance of its own: "ab\n" stays 8 + 9 = 17 wide but is two lines, 32,
  // high. Laid out vertically, two lines make the width 32 and the longer one makes the height 17.
  const Case cases[] = {
      {"an empty string measures 0", L"", 0, 0, {0, 0, 0}},
      {"one line", L"abc", 0, 0, {8 + 9 + 7, 24, line}},
      {"the wider line of two and two lines high", L"a\nbcc", 0, 0, {9 + 7 + 7, 23, 2 * line}},
      {"a line feed at the end adds a line", L"ab\n", 0, 0, {17, 17, 2 * line}},
      {"trailing spaces count", L"a  ", 0, 0, {8 + 5 + 5, 18, line}},
      {"spacing 2 makes three characters 6 wider", L"abc", 2, 0, {24 + 6, 30, line}},
      {"spacing after the last character counts too", L"a", 3, 0, {11, 11, line}},
      {"vertical text swaps the size", L"ab\nc", 0, 1, {17, 2 * line, 17}},
      {"a tab is an ordinary character", L"\t", 0, 0, {7 + L'\t' % 3, 7 + L'\t' % 3, line}},
  };
  for (const Case& c : cases) {
    // The font is shared by the cases, so the spacing is set for each, back to 0 included.
    font->spacing = c.spacing;
    const Measured m = Measure(c.text, c.vertical);
    EXPECT_EQ(c.expected.extent, m.extent) << c.name;
    EXPECT_EQ(c.expected.width, m.width) << c.name;
    EXPECT_EQ(c.expected.height, m.height) << c.name;
  }
}

TEST_F(TextMeasuring, LineSpacingRatesAndLongStrings) {
  font->lineSpacingSet = 1;
  font->lineSpacing = 40;
  // The set spacing separates the lines, while the last line still counts with its own height: two
  // steps of 40 plus 16 give 96.
  EXPECT_EQ(16 + 2 * 40, Measure(L"a\n\nb").height) << "a set line spacing replaces the line height";
  font->lineSpacingSet = 0;

  const Measured scaled = Measure(L"abc", 0, 2.0);
  EXPECT_EQ(48, scaled.extent) << "the x rate scales the main axis";
  EXPECT_EQ(16, scaled.height);

  std::wstring longText;
  for (int i = 0; i < 1500; ++i) longText.push_back(static_cast<wchar_t>(L'a' + i % 3));
  // 1500 characters are 500 runs of "abc", each 8 + 9 + 7 = 24 wide.
  EXPECT_EQ(500 * 24, Measure(longText).extent) << "beyond the static arrays";
  EXPECT_EQ(24, Measure(longText, 0, 1.0, 3).extent) << "the length limits the walk";
}

TEST_F(TextMeasuring, KerningMovesTheNextGlyphButNeverAfterTheLast) {
  // The pairs are directional: "ab" moves by -3 and "ba" by 2, so "aba" comes to 8 - 3 + 9 + 2 + 8
  // = 24.
  KerningPair pairs[] = {{'a', 'b', -3}, {'b', 'a', 2}, {'x', 'a', -1}};
  font->kerningPairs = pairs;
  font->kerningPairCount = 3;
  EXPECT_EQ(8 + 9 - 3, Measure(L"ab").extent);
  EXPECT_EQ(8 + 9 - 3 + 2 + 8, Measure(L"aba").extent);
  EXPECT_EQ(8, Measure(L"ab", 0, 1.0, 1).extent)
      << "the pair with a character beyond the length is not applied";
  // 'x' has not been measured before, so no cached glyph hides the failure. It adds no advance,
  // yet its pair still pulls 'a' back by 1, which leaves 7.
  FakeGlyphSource::failing = {'x'};
  EXPECT_EQ(8 - 1, Measure(L"xa").extent) << "a character without glyph still finds its pair in the font";
  // The array lives on this function's stack and the font is released after it, so the font must
  // not keep the pointer.
  font->kerningPairs = nullptr;
  font->kerningPairCount = 0;
}

// Narrow text for drawing and measuring comes out as the general conversion makes it, whether it
// is plain ASCII (widened unit by unit) or not, inside the local buffer or past it, whole or cut
// at a unit limit.
TEST(FontWideTextConversion, NarrowTextWidensLikeTheGeneralConversion) {
  CharCode_SetDefaults();
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 64);
  struct Case {
    const char* name;
    CharCode code;
    std::string text;
    int maxUnits;
  };
  const std::string ascii = "Hello, world\\~\x01\x7F";
  const Case cases[] = {
      {"UTF-8 ASCII", kCharCodeUtf8, ascii, -1},
      {"Shift-JIS ASCII, backslash and tilde included", kCharCodeShiftJis, ascii, -1},
      {"Windows-1252 ASCII", kCharCodeWindows1252, ascii, -1},
      {"cut at a unit limit", kCharCodeUtf8, ascii, 5},
      {"a limit past the end", kCharCodeUtf8, ascii, 100},
      {"a limit of 0", kCharCodeUtf8, ascii, 0},
      {"empty", kCharCodeUtf8, "", -1},
      {"filling the local buffer", kCharCodeUtf8, std::string(504, 'a'), -1},
      {"one past the local buffer", kCharCodeUtf8, std::string(505, 'a'), -1},
      {"far past the local buffer", kCharCodeUtf8, std::string(2000, 'b'), -1},
      {"a long text cut to the local buffer", kCharCodeUtf8, std::string(600, 'c'), 504},
      {"a long text cut one past it", kCharCodeUtf8, std::string(600, 'c'), 505},
      {"UTF-8 with a three-byte character", kCharCodeUtf8, "ab\xE3\x81\x82" "cd", -1},
      {"UTF-8 cut before its three-byte character", kCharCodeUtf8, "ab\xE3\x81\x82" "cd", 2},
      {"Shift-JIS with a two-byte character", kCharCodeShiftJis, "ab\x82\xA0" "cd", -1},
      {"Windows-1252 with an accented letter", kCharCodeWindows1252, "caf\xE9", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The override selects the encoding FontWideText reads the text in, so one font serves every
    // case.
    font->charCodeOverride = c.code;
    FontWideText wide(font.get(), c.text.c_str(), c.maxUnits);
    ASSERT_FALSE(wide.failed());
    // A limit counts bytes of the narrow text: 2 keeps "ab" and stops before the three-byte
    // character.
    const int units = c.maxUnits >= 0 ? std::min(c.maxUnits, static_cast<int>(c.text.size()))
                                      : static_cast<int>(c.text.size());
    std::vector<char16_t> expected(2 * c.text.size() + 2);
    // The capacity is passed in bytes, two for each char16_t.
    const int written = CharCode_ConvertString(c.text.c_str(), units, c.code, expected.data(),
                                               static_cast<int>(expected.size() * 2), kCharCodeUtf16Le);
    ASSERT_GT(written, 0);
    // The result is in bytes and includes the terminator: the 16 ASCII characters give 34, and 34
    // / 2 - 1 is 16 again.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.data()), static_cast<size_t>(wide.length())),
              std::u16string(expected.data(), static_cast<size_t>(written / 2 - 1)));
  }
}

}  // namespace
