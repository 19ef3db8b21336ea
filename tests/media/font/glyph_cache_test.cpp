/*
 * Follows glyphs through the font's cache: how the cells are laid out, which slot a new glyph
 * takes, when one is rendered and which one gives way. A string goes through Font_PrepareString,
 * which splits it into codes and selectors and renders missing glyphs in one pass, while
 * Font_FindGlyph fetches a single glyph and renders it if needed. FakeGlyphSource stands behind
 * both, and its counters of passes and renders tell a cached glyph from a new one. Since a lookup
 * can change the cache, the order of the calls in a test is part of what it checks.
 */
#include "media/font/glyph_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/base/char_code.h"
#include "tests/media/font/font_test_support.h"

using namespace DiVod;
using FontTest::FakeGlyphSource;
using FontTest::FontPtr;

namespace {

// The tests hold their fonts as locals, so a font is released before the fixture's source restores
// the previous platform calls.
class GlyphCache : public testing::Test {
 protected:
  void SetUp() override {
    CharCode_SetDefaults();
    // The fake source hands its bits to Font_RasterizeGlyph, so the tables are built before a test
    // renders a glyph.
    Font_BuildRasterizerTables();
  }
  FakeGlyphSource source;
  // Font_PrepareString is given no size for these two arrays, so a test string must stay within
  // 4096 characters.
  uint32_t codes[4096];
  uint32_t selectors[4096];
  // Characters found in the string, repeated and unrendered ones included, not the number of new
  // glyphs.
  int count = 0;

  int Prepare(FontHandleData* font, const std::wstring& text, int length = -1) {
    return Font_PrepareString(font, text.c_str(), length, codes, selectors, &count);
  }
  static std::wstring Letters(wchar_t first, int n) {
    std::wstring text;
    for (int i = 0; i < n; ++i) text.push_back(static_cast<wchar_t>(first + i));
    return text;
  }
  // Looks into the direct index without rendering, unlike Font_FindGlyph, which would fill the gap
  // a test wants to see. The code indexes the table unchecked; the tests pass plain letters.
  static const FontGlyphSlot* Cached(const FontHandleData* font, uint32_t code) {
    const FontDirectIndexEntry& entry = font->directIndex[code];
    return entry.present ? entry.slot : nullptr;
  }
};

// With 4 rows, slot n lies in column n / 4 and row n % 4, so slot 11 is in column 2, row 3.
TEST_F(GlyphCache, SlotsRunDownTheColumnsOfTheCache) {
  FontTest::FontPtr font = FontTest::MakeTextureFont(DX_FONTTYPE_NORMAL, 0, 16, 3, 4);
  EXPECT_EQ(12, font->slotCapacity);
  for (int slot : {0, 3, 4, 11}) {
    EXPECT_EQ(slot / 4, font->slots[slot].column) << slot;
    EXPECT_EQ(slot % 4, font->slots[slot].row) << slot;
    EXPECT_EQ(slot, font->slots[slot].slotIndex);
  }
}

// For the automatic count, a 16 pixel cell gives 327680 / 256 = 1280. A cell of 160 would give 12
// and is raised to 20, and one of 8 would give 5120 and is cut to 2024. A row takes one bit per
// pixel for the normal type, so 16 pixels need 2 bytes, and one byte per pixel for the others.
TEST_F(GlyphCache, MemoryFormSizesItsCacheFromTheCell) {
  struct Case {
    const char* name;
    int type, cell, count, capacity, bits, rowBytes;
  };
  const Case cases[] = {
      {"automatic count: 327680 / cell squared", DX_FONTTYPE_NORMAL, 16, 0, 1280, 1, 2},
      {"automatic count is at least 20", DX_FONTTYPE_ANTIALIASING, 160, 0, 20, 8, 160},
      {"automatic count is at most 2024", DX_FONTTYPE_NORMAL, 8, 0, 2024, 1, 1},
      {"a set count is taken", DX_FONTTYPE_EDGE, 24, 20, 20, 8, 24},
      {"a set count is capped", DX_FONTTYPE_ANTIALIASING_8X8, 24, 5000, 2024, 8, 24},
  };
  for (const Case& c : cases) {
    FontTest::FontPtr font = FontTest::MakeMemoryFont(c.type, 1, c.cell, c.count);
    EXPECT_EQ(c.capacity, font->slotCapacity) << c.name;
    // One cell per cache row: the memory form is a single column of glyphs.
    EXPECT_EQ(c.capacity, font->cacheRows) << c.name;
    EXPECT_EQ(c.bits, font->memoryBitsPerPixel) << c.name;
    EXPECT_EQ(c.rowBytes, font->memoryRowBytes) << c.name;
    EXPECT_EQ(0, font->useTexture) << c.name;
  }
}

// The height gains the edge on both sides and is rounded up to an even number: 13 + 2 is 15, kept
// as 16. The cell is square and a multiple of 8 that holds the larger side: 30 by 17 gives a cell
// of 32 but a height of 18.
TEST_F(GlyphCache, TheFontKeepsTheCellsEvenHeight) {
  struct Case {
    const char* name;
    int type, edgeSize, maxWidth, height;
    int cell, keptHeight;
  };
  const Case cases[] = {
      {"odd height", DX_FONTTYPE_NORMAL, 0, 10, 15, 16, 16},
      {"even height stays", DX_FONTTYPE_NORMAL, 0, 7, 16, 16, 16},
      {"odd height below a wide cell", DX_FONTTYPE_ANTIALIASING, 0, 30, 17, 32, 18},
      {"edge added, then rounded", DX_FONTTYPE_EDGE, 1, 12, 13, 16, 16},
      {"edge added to an even height", DX_FONTTYPE_ANTIALIASING_EDGE, 2, 20, 12, 24, 16},
  };
  for (const Case& c : cases) {
    // Filled in by hand because MakeMemoryFont starts from a finished cell and makes width and
    // height equal. The edge sizes stay below 5, so there is no edge circle for the deleter to
    // free.
    FontPtr font(new FontHandleData{});
    font->gdi = &font->gdiState;
    font->charCodeOverride = -1;
    font->fontType = static_cast<uint32_t>(c.type);
    font->edgeSize = c.edgeSize;
    font->maxWidth = static_cast<uint16_t>(c.maxWidth);
    font->height = static_cast<uint16_t>(c.height);
    FontCreateParams params{};
    params.memoryImageOnly = 1;
    params.cacheCharCount = 20;
    ASSERT_EQ(0, Font_SetupCache(&params, font.get(), 0)) << c.name;
    EXPECT_EQ(c.cell, font->maxWidth) << c.name;
    EXPECT_EQ(c.keptHeight, font->height) << c.name;
  }
}

// Slots are handed out in turn, whatever was used last. Twenty letters fill slots 0 to 19 and the
// turn wraps to 0, so 'U' replaces 'A'; asking for 'A' again then takes slot 1 and pushes out 'B'.
TEST_F(GlyphCache, TheTwentyFirstNewGlyphTakesSlotZero) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 20);
  ASSERT_EQ(0, Prepare(font.get(), Letters(L'A', 20)));
  EXPECT_EQ(20, count);
  EXPECT_EQ(1, FakeGlyphSource::passes) << "one batch for the string";
  EXPECT_EQ(0, font->nextSlot);
  EXPECT_EQ(&font->slots[0], Cached(font.get(), 'A'));

  ASSERT_EQ(0, Prepare(font.get(), L"U"));
  EXPECT_EQ('U', font->slots[0].code);
  EXPECT_EQ(nullptr, Cached(font.get(), 'A')) << "the oldest glyph was replaced";
  EXPECT_EQ(&font->slots[1], Cached(font.get(), 'B'));
  const FontGlyphSlot* again = Font_FindGlyph(font.get(), 'A', 0, 1);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(1, again->slotIndex) << "rendered again into the next slot in turn";
  EXPECT_EQ(nullptr, Cached(font.get(), 'B'));
}

TEST_F(GlyphCache, ABatchHoldsAtMostTheCapacityAndTheRestComeOneAtATime) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 20);
  const std::wstring text = Letters(L'a', 26);
  ASSERT_EQ(0, Prepare(font.get(), text));
  // All 26 codes are reported although just 20 glyphs were rendered, so a caller must still look
  // up the rest.
  EXPECT_EQ(26, count);
  EXPECT_EQ(1, FakeGlyphSource::passes);
  EXPECT_EQ(20, FakeGlyphSource::renders);
  EXPECT_EQ(nullptr, Cached(font.get(), 'u'));
  // Each of the six lookups opens a pass of its own: 1 + 6 = 7 passes and 20 + 6 = 26 renders.
  for (int i = 20; i < 26; ++i) ASSERT_NE(nullptr, Font_FindGlyph(font.get(), codes[i], 0, 1));
  EXPECT_EQ(7, FakeGlyphSource::passes);
  EXPECT_EQ(26, FakeGlyphSource::renders);
}

TEST_F(GlyphCache, DuplicatesAndCachedGlyphsAreNotRenderedAgain) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 20);
  ASSERT_EQ(0, Prepare(font.get(), L"abcabca"));
  // The repeats stay in the code list, because it describes the text and not the glyphs to make.
  EXPECT_EQ(7, count);
  EXPECT_EQ(3, FakeGlyphSource::renders);
  ASSERT_EQ(0, Prepare(font.get(), L"cab"));
  EXPECT_EQ(1, FakeGlyphSource::passes) << "nothing missing: no glyph pass";
  for (uint32_t code : {'a', 'b', 'c'}) EXPECT_EQ(1, font->directIndex[code].present);
  EXPECT_EQ(0, font->directIndex['d'].present) << "the duplicate marks of the walk are cleared";
}

TEST_F(GlyphCache, AGlyphThatCannotBeMadeKeepsTheNextSlot) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 20);
  FakeGlyphSource::failing = {'x'};
  // A failed glyph does not fail the string. 'a' takes slot 0, 'x' takes none and 'b' follows in
  // slot 1, so the next free slot is 2.
  ASSERT_EQ(0, Prepare(font.get(), L"axb"));
  EXPECT_EQ(2, font->nextSlot);
  EXPECT_EQ(nullptr, Font_FindGlyph(font.get(), 'x', 0, 1));
  EXPECT_EQ('b', font->slots[1].code);
}

// Lengths count UTF-16 units, so a limit can fall inside a pair. The pair D840 DC0B gives 0x10000
// + (0x40 << 10) + 0x0B = 0x2000B. DB40 DD00 gives 0xE0100, which is stored as the selector of the
// character before it and takes no entry of its own.
TEST_F(GlyphCache, SurrogatesAndVariationSelectors) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 64);
  struct Case {
    const char* name;
    std::wstring text;
    int length;
    std::vector<uint32_t> codes, selectors;
  };
  const Case cases[] = {
      {"a pair is one code point", L"A\xD840\xDC0B", 3, {'A', 0x2000B}, {0, 0}},
      {"a high surrogate at the end of the length is taken alone",
       L"A\xD840\xDC0B",
       2,
       {'A', 0xD840},
       {0, 0}},
      {"a selector joins the character before it", L"\x845B\xDB40\xDD00z", -1, {0x845B, 'z'}, {0xE0100, 0}},
      {"the last selector of the range", L"\x845B\xDB40\xDDEF", -1, {0x845B}, {0xE01EF}},
      {"beyond the range it is a character", L"\x845B\xDB40\xDDF0", -1, {0x845B, 0xE01F0}, {0, 0}},
      {"a selector cut off by the length is not read", L"\x845B\xDB40\xDD00", 2, {0x845B, 0xDB40}, {0, 0}},
      {"the terminator ends the string", std::wstring(L"ab\0c", 4), 4, {'a', 'b'}, {0, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, Prepare(font.get(), c.text, c.length)) << c.name;
    // Checked with ASSERT, since the loop below indexes the expected lists by count.
    ASSERT_EQ(static_cast<int>(c.codes.size()), count) << c.name;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(c.codes[i], codes[i]) << c.name << " " << i;
      EXPECT_EQ(c.selectors[i], selectors[i]) << c.name << " " << i;
    }
  }
}

TEST_F(GlyphCache, ASequenceAndItsBaseCharacterAreTwoEntries) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 64);
  ASSERT_EQ(0, Prepare(font.get(), L"\x845B\xDB40\xDD00\x845B\xD840\xDC0B"));
  EXPECT_EQ(3, FakeGlyphSource::renders);
  // The extra list holds the sequence and 0x2000B; the plain 0x845B goes into the direct index.
  EXPECT_EQ(2, font->extraCount);
  const FontGlyphSlot* plain = Font_FindGlyph(font.get(), 0x845B, 0, 1);
  const FontGlyphSlot* sequence = Font_FindGlyph(font.get(), 0x845B, 0xE0100, 1);
  ASSERT_NE(nullptr, plain);
  ASSERT_NE(nullptr, sequence);
  EXPECT_NE(plain, sequence);
  // A slot in the extra list has no entry in the direct index to point back to.
  EXPECT_EQ(nullptr, sequence->indexEntry);
  EXPECT_EQ(3, FakeGlyphSource::renders) << "both were found cached";
}

TEST_F(GlyphCache, TheExtraListDropsItsOldestEntryBeyond1024) {
  // An 8 pixel cell with the automatic count gives 2024 slots, more than the list's 1024 entries,
  // so a glyph leaves because the list is full and not because its slot is reused.
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 8, 0);
  ASSERT_EQ(2024, font->slotCapacity);
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 1025; ++i) many.push_back(0x20000 + i);
  std::vector<uint32_t> none(many.size(), 0);
  ASSERT_NE(nullptr, Font_CacheGlyphs(1024, many.data(), none.data(), font.get(), 1));
  EXPECT_EQ(1024, font->extraCount);
  ASSERT_NE(nullptr, Font_CacheGlyphs(1, &many[1024], &none[1024], font.get(), 1));
  EXPECT_EQ(1024, font->extraCount);
  EXPECT_EQ(0, font->slots[0].inUse) << "the first entry left the list";
  // The list moved up by one: 0x20001 is now first and the new 0x20400 is last, at 1023.
  EXPECT_EQ(0x20001u, font->extraSlots[0]->code);
  EXPECT_EQ(0x20000u + 1024, font->extraSlots[1023]->code);
  const int rendersBefore = FakeGlyphSource::renders;
  ASSERT_NE(nullptr, Font_FindGlyph(font.get(), 0x20000, 0, 1));
  EXPECT_EQ(rendersBefore + 1, FakeGlyphSource::renders) << "the dropped glyph is rendered again";
}

TEST_F(GlyphCache, ANewGlyphLinksItsKerningRun) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 20);
  // Pairs with the same first character lie together, so a glyph needs just a pointer to its first
  // pair and a count. 'o' gets neither, as it is just the second character of a pair.
  KerningPair pairs[] = {{'A', 'V', -2}, {'A', 'W', -1}, {'T', 'o', -3}};
  font->kerningPairs = pairs;
  font->kerningPairCount = 3;
  ASSERT_EQ(0, Prepare(font.get(), L"ATo"));
  const FontGlyphSlot* a = Font_FindGlyph(font.get(), 'A', 0, 1);
  const FontGlyphSlot* t = Font_FindGlyph(font.get(), 'T', 0, 1);
  const FontGlyphSlot* o = Font_FindGlyph(font.get(), 'o', 0, 1);
  EXPECT_EQ(&pairs[0], a->kerning);
  EXPECT_EQ(2u, a->kerningCount);
  EXPECT_EQ(&pairs[2], t->kerning);
  EXPECT_EQ(1u, t->kerningCount);
  EXPECT_EQ(nullptr, o->kerning);
  // The font was declared before the array and is released after it, so the pointer is dropped
  // here.
  font->kerningPairs = nullptr;
}

TEST_F(GlyphCache, Utf16ReadingInBothByteOrders) {
  const wchar_t little[] = {0xD840, 0xDC0B, 0};
  // The same two units with their bytes swapped, as a little-endian machine loads big-endian text.
  const wchar_t big[] = {0x40D8, 0x0BDC, 0};
  int bytes = 0;
  EXPECT_EQ(0x2000Bu, Font_ReadUtf16Char(little, kCharCodeUtf16Le, 2, &bytes));
  EXPECT_EQ(4, bytes);
  EXPECT_EQ(0x2000Bu, Font_ReadUtf16Char(big, kCharCodeUtf16Be, 2, &bytes));
  // The terminator reads as code 0 and still reports its 2 bytes.
  EXPECT_EQ(0u, Font_ReadUtf16Char(little + 2, kCharCodeUtf16Le, 1, &bytes));
  EXPECT_EQ(2, bytes);
}

}  // namespace
