#include "media/font/font_text.h"

#include <gtest/gtest.h>

#include <string>

#include "media/base/char_code.h"
#include "tests/media/font/font_test_support.h"

using namespace DiVod;
using FontTest::FakeGlyphSource;

namespace {

// The fake glyphs advance 7 + code % 3 pixels (a space 5): 'a' 8, 'b' 9, 'c' 7.
struct Measured {
  int extent;
  int width, height;
};

class TextMeasuring : public testing::Test {
 protected:
  void SetUp() override {
    CharCode_SetDefaults();
    font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 64);
    font->height = 18;  // the cache cell was sized; the line height is the font's
    font->sizeAdjustExtra = 2;
  }
  Measured Measure(const std::wstring& text, int vertical = 0, double rate = 1.0, int length = -1) {
    Measured m{};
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
  EXPECT_EQ(16 + 2 * 40, Measure(L"a\n\nb").height) << "a set line spacing replaces the line height";
  font->lineSpacingSet = 0;

  const Measured scaled = Measure(L"abc", 0, 2.0);
  EXPECT_EQ(48, scaled.extent) << "the x rate scales the main axis";
  EXPECT_EQ(16, scaled.height);

  std::wstring longText;
  for (int i = 0; i < 1500; ++i) longText.push_back(static_cast<wchar_t>(L'a' + i % 3));
  EXPECT_EQ(500 * 24, Measure(longText).extent) << "beyond the static arrays";
  EXPECT_EQ(24, Measure(longText, 0, 1.0, 3).extent) << "the length limits the walk";
}

TEST_F(TextMeasuring, KerningMovesTheNextGlyphButNeverAfterTheLast) {
  KerningPair pairs[] = {{'a', 'b', -3}, {'b', 'a', 2}, {'x', 'a', -1}};
  font->kerningPairs = pairs;
  font->kerningPairCount = 3;
  EXPECT_EQ(8 + 9 - 3, Measure(L"ab").extent);
  EXPECT_EQ(8 + 9 - 3 + 2 + 8, Measure(L"aba").extent);
  EXPECT_EQ(8, Measure(L"ab", 0, 1.0, 1).extent)
      << "the pair with a character beyond the length is not applied";
  FakeGlyphSource::failing = {'x'};
  EXPECT_EQ(8 - 1, Measure(L"xa").extent) << "a character without glyph still finds its pair in the font";
  font->kerningPairs = nullptr;
  font->kerningPairCount = 0;
}

}  // namespace
