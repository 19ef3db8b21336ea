// Fonts from font data images made by tools/fontdata (tests/media/font/make_font_data.py): the
// cells equal the rasteriser reference over the bitmaps the maker was given, records above
// U+FFFF and version 0 images are read, and every cut or damaged image is refused.
#include "media/font/font_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/font/font_text.h"
#include "media/font/glyph_cache.h"
#include "media/system/system_core.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/font/glyph_reference.h"
#include "tests/support/library_session.h"
#include "tests/support/source_folder.h"

using namespace DiVod;

namespace {

// Lies above U+FFFF, so UTF-16 text spells it as the pair D83D DE00. By MakerSource's rules its
// glyph is 3 + 4 = 7 wide and 11 high, with an advance of 8.
constexpr uint32_t kSmile = 0x1F600;

// The same rule as glyph_pixel in make_font_data.py.
int GlyphPixel(uint32_t code, int x, int y, int format) {
  // Blank pixels come first, in the same places for the three formats. For code 65 the term code %
  // 7 is 2, so pixel (0, 1) gives 0 + 5 + 2 = 7 and stays empty.
  if ((x * 3 + y * 5 + static_cast<int>(code % 7)) % 7 == 0) return 0;
  if (format == 0) return (x + y + static_cast<int>(code % 3)) % 3 ? 1 : 0;
  if (format == 1) return (x + 2 * y + static_cast<int>(code % 16)) % 16;
  // Covers 0 to 255. Code 65 gives 65 * 5 % 256 = 69 at pixel (0, 0).
  return (x * 37 + y * 11 + static_cast<int>(code * 5 % 256)) % 256;
}

// The maker's bitmap of a code as a rasteriser source.
FontTest::Source MakerSource(uint32_t code, int format) {
  FontTest::Source s{};
  s.kind = format == 0 ? GlyphSource_Bits1 : format == 1 ? GlyphSource_Nibbles : GlyphSource_Levels255;
  // The size follows from the code, so neighbouring codes differ: 65 is 8 x 7, 66 is 3 x 8 and 67
  // is 4 x 9.
  s.width = 3 + static_cast<int>(code % 6);
  s.height = 5 + static_cast<int>(code % 7);
  // Rows are padded to whole bytes and no further. A glyph 3 pixels wide takes 1, 2 or 3 bytes a
  // row in formats 0, 1 and 2.
  s.pitch = format == 0 ? (s.width + 7) / 8 : format == 1 ? (s.width + 1) / 2 : s.width;
  s.originX = static_cast<int>(code % 3) - 1;
  s.topOffset = 1 + static_cast<int>(code % 4);
  s.advance = s.width + 1;
  // The zero fill matters for formats 0 and 1, which OR several pixels into one byte.
  s.bits.assign(static_cast<size_t>(s.pitch) * s.height, 0);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const int v = GlyphPixel(code, x, y, format);
      uint8_t& byte = s.bits[y * s.pitch + (format == 0 ? x / 8 : format == 1 ? x / 2 : x)];
      // The leftmost pixel is the highest bit: x = 0 sets 0x80 and x = 7 sets 0x01.
      if (format == 0) byte |= v ? static_cast<uint8_t>(0x80 >> (x % 8)) : 0;
      // Even x goes to the high four bits and odd x to the low four.
      if (format == 1) byte |= static_cast<uint8_t>(v << ((x & 1) ? 0 : 4));
      if (format == 2) byte = static_cast<uint8_t>(v);
    }
  }
  return s;
}

// A file that cannot be opened gives an empty vector rather than an error, so callers check for
// that or for a failed creation. Binary mode keeps Windows from translating line ends in the data.
std::vector<uint8_t> ReadFixture(const char* name) {
  const std::string path = TestSupport::SourceFolder() + "\\tests\\media\\font\\fixtures\\" + name;
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

class FontDataImage : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle("font_data_test")); }
  static void TearDownTestSuite() { Library_End(); }
  static int Create(const std::vector<uint8_t>& image, int edge = 0) {
    return Font_CreateHandleFromFontData(nullptr, image.data(), image.size(), edge, -1, 0);
  }
};

TEST_F(FontDataImage, CellsEqualTheMakersBitmapsThroughTheRasteriserReference) {
  struct Case {
    const char* name;
    int format, edge;
    std::vector<uint32_t> codes;
  };
  const Case cases[] = {
      {"v1_format0_plain.fntf", 0, 0, {65, 66, 67, kSmile}},
      {"v1_format0_plain.fntf", 0, 2, {65, 66, 67, kSmile}},
      {"v1_format1_packed.fntf", 1, 0, {65, 66, 67, kSmile}},
      {"v1_format1_packed.fntf", 1, 3, {65, 66, 67}},
      {"v1_format2_mixed.fntf", 2, 0, {65, 66, 67}},
      {"v0_format1.fntf", 1, 0, {65, 66}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " edge " + std::to_string(c.edge));
    const std::vector<uint8_t> image = ReadFixture(c.name);
    ASSERT_FALSE(image.empty());
    const int handle = Create(image, c.edge);
    ASSERT_GE(handle, 0);
    FontHandleData* font = Font_GetHandleData(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fromFontData, 1);
    EXPECT_EQ(font->size, 16);
    EXPECT_EQ(font->ascent, 15);
    EXPECT_EQ(font->imageGlyphFormat, c.format) << "version 0 reads its format where version 1 does";
    // Indexed by the glyph format. An edge is expected to set the lowest bit of the type on top of
    // the plain value.
    const int types[3] = {DX_FONTTYPE_NORMAL, DX_FONTTYPE_ANTIALIASING_4X4, DX_FONTTYPE_ANTIALIASING_8X8};
    EXPECT_EQ(static_cast<int>(font->fontType), types[c.format] | (c.edge > 0 ? 1 : 0));
    for (uint32_t code : c.codes) {
      SCOPED_TRACE(code);
      const FontGlyphSlot* slot = Font_FindGlyph(font, code, 0, 1);
      ASSERT_NE(slot, nullptr);
      const FontTest::Source source = MakerSource(code, c.format);
      // The edge widens the advance on both sides: code 65 has an advance of 9, so an edge size of
      // 2 makes it 13. The x origin below is expected without any shift for the edge.
      EXPECT_EQ(slot->advance, source.advance + 2 * font->edgeSize);
      EXPECT_EQ(slot->drawX, source.originX);
      // maxWidth includes the edge on both sides, so it is taken off again to get the width limit
      // of the bare glyph. The clamp keeps the limit from going negative.
      const FontTest::Grid grid =
          FontTest::ReferenceGrid(source, false, std::max(0, font->maxWidth - 2 * font->edgeSize));
      const std::vector<uint8_t> expected = FontTest::ReferenceMemory(*font, grid, slot->slotIndex);
      // A cell is maxWidth rows of memoryRowBytes each, and slot->row counts in whole cells from
      // the start of the memory.
      const size_t cellBytes = static_cast<size_t>(font->maxWidth) * font->memoryRowBytes;
      const uint8_t* cell = Font_MemoryCell(font, slot);
      const uint8_t* reference = expected.data() + static_cast<size_t>(slot->row) * cellBytes;
      // The whole cell is compared, blank margin included, so stray pixels outside the glyph fail
      // the test too.
      EXPECT_EQ(std::vector<uint8_t>(cell, cell + cellBytes),
                std::vector<uint8_t>(reference, reference + cellBytes));
    }
    EXPECT_EQ(Font_FindGlyph(font, 65, kFontSelectorFirst, 1), nullptr) << "a selector gives no glyph";
    EXPECT_EQ(Font_FindGlyph(font, 0x4E00, 0, 1), nullptr) << "a code without record";
    Handle_Delete(handle);
  }
}

TEST_F(FontDataImage, KerningAndSpacesMeasureFromTheImage) {
  const int handle = Create(ReadFixture("v1_format0_plain.fntf"));
  ASSERT_GE(handle, 0);
  // The advances are width + 1, which gives a = 9, b = 4 and c = 5. The pair AB then measures 9 +
  // 4 - 2 = 11 and BC measures 4 + 5 + 3 = 12.
  const int a = 3 + 65 % 6 + 1, b = 3 + 66 % 6 + 1, c = 3 + 67 % 6 + 1;
  EXPECT_EQ(Font_GetTextWidthW(L"AB", 0, -1, handle, 0), a + b - 2);
  EXPECT_EQ(Font_GetTextWidthW(L"BC", 0, -1, handle, 0), b + c + 3);
  EXPECT_EQ(Font_GetTextWidthW(L"CB", 0, -1, handle, 0), c + b) << "pairs are ordered";
  // The space has no maker's bitmap in this sum; it adds 5 between the two letters, 23 in total.
  EXPECT_EQ(Font_GetTextWidthW(L"A A", 0, -1, handle, 0), 2 * a + 5);
  // Two UTF-16 units must measure as one glyph, 3 + 4 + 1 = 8.
  EXPECT_EQ(Font_GetTextWidthW(L"\xD83D\xDE00", 0, -1, handle, 0), 3 + kSmile % 6 + 1)
      << "U+1F600 through the list";
  Handle_Delete(handle);
}

TEST_F(FontDataImage, CutAndDamagedImagesAreRefused) {
  for (const char* name :
       {"v1_format0_plain.fntf", "v1_format1_packed.fntf", "v1_format2_mixed.fntf", "v0_format1.fntf"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> image = ReadFixture(name);
    ASSERT_FALSE(image.empty());
    const int before = Handle_GetCount(HandleType_Font);
    // Every cut that loses a byte the image uses.
    for (size_t cut = 0; cut + 1 < image.size(); ++cut) {
      // The lengths run from 0 to size - 2, so an image that lacks just its last byte is not among
      // them.
      const std::vector<uint8_t> shorter(image.begin(), image.begin() + cut);
      const int handle = Create(shorter);
      // A wrongly taken cut is reported and the loop goes on. Its handle is deleted so that the
      // handle count at the end still tells about refused images.
      if (handle >= 0) {
        ADD_FAILURE() << "a cut at " << cut << " was taken";
        Handle_Delete(handle);
      }
    }
    // Random byte changes: refused or taken, never a crash; whatever is taken draws safely.
    std::mt19937 random(1234);
    // The generator starts from a fixed seed for each fixture, so a failing round can be repeated.
    // A round writes one to four random bytes.
    for (int round = 0; round < 400; ++round) {
      std::vector<uint8_t> damaged = image;
      for (int k = 0; k < 1 + round % 4; ++k)
        damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
      const int handle = Create(damaged);
      if (handle >= 0) {
        // The width is not checked, as damaged bytes may rightly change it. The text reaches for
        // three letters, the code above U+FFFF and a space.
        Font_GetTextWidthW(L"ABC\xD83D\xDE00 ", 0, -1, handle, 0);
        Handle_Delete(handle);
      }
    }
    EXPECT_EQ(Handle_GetCount(HandleType_Font), before) << "refused images leave no handle";
  }
  const std::vector<uint8_t> image = ReadFixture("v1_format0_plain.fntf");
  std::vector<uint8_t> version2 = image;
  version2[4] = 2;
  EXPECT_EQ(Create(version2), -1);
  std::vector<uint8_t> magic = image;
  magic[3] = 'X';
  EXPECT_EQ(Create(magic), -1);
  std::vector<uint8_t> extraCount = image;
  // The count now claims one record more than the image has above U+FFFF, and the creation must
  // notice the mismatch.
  extraCount[20] = 2;  // one record lies above U+FFFF
  EXPECT_EQ(Create(extraCount), -1);
  EXPECT_EQ(Create(std::vector<uint8_t>()), -1);
}

}  // namespace

namespace {

TEST_F(FontDataImage, RecreatingAllMakesTheFontAgainFromItsImage) {
  // The vector from ReadFixture is gone after this statement, so the later re-creation cannot lean
  // on the caller's buffer.
  const int handle = Create(ReadFixture("v1_format1_packed.fntf"), 1);
  ASSERT_GE(handle, 0);
  // Spacing is set after creation and is not part of the image, so it has to be carried over
  // separately. The width below is measured with it in place.
  ASSERT_EQ(0, Font_SetSpacing(2, handle));
  const int width = Font_GetTextWidthW(L"ABC", 0, -1, handle, 0);
  ASSERT_EQ(0, Font_RecreateAll());
  // Looked up again after the re-creation instead of keeping an older pointer.
  FontHandleData* font = Font_GetHandleData(handle);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->fromFontData, 1);
  EXPECT_EQ(font->edgeSize, 1);
  EXPECT_EQ(font->spacing, 2);
  EXPECT_EQ(Font_GetTextWidthW(L"ABC", 0, -1, handle, 0), width);
  Handle_Delete(handle);
}

}  // namespace

namespace {

// A font whose image cannot be copied for its re-creation is left as it is, with a log line.
TEST_F(FontDataImage, RecreatingAllSkipsAFontWhoseImageCannotBeCopied) {
  const int handle = Create(ReadFixture("v1_format1_packed.fntf"), 0);
  ASSERT_GE(handle, 0);
  FontHandleData* font = Font_GetHandleData(handle);
  ASSERT_NE(font, nullptr);
  const int64_t size = font->imageSize;
  font->imageSize = int64_t{1} << 46;  // no heap has room for a copy of this
  TestSupport::LogCapture log;
  const int result = Font_RecreateAll();
  // Put back right after the call, before the font is looked at or deleted with a false size.
  font->imageSize = size;
  // One skipped font does not make the whole call fail.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Font_GetHandleData(handle), font) << "the font lives on untouched";
  EXPECT_EQ(1u, log.Count(TestSupport::Utf8(u8"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました")));
  Handle_Delete(handle);
}

TEST_F(FontDataImage, AnAsynchronousCreationIsWaitedForAndABadImageLeavesNoHandle) {
  const std::vector<uint8_t> image = ReadFixture("v1_format2_mixed.fntf");
  // Both this switch and the last argument of the two creations are 1 here; Create in the fixture
  // passes 0.
  System_SetAsyncLoadOn(1);
  const int font = Font_CreateHandleFromFontData(nullptr, image.data(), image.size(), 0, -1, 1);
  std::vector<uint8_t> bad = image;
  bad[0] = 'X';
  const int refused = Font_CreateHandleFromFontData(nullptr, bad.data(), bad.size(), 0, -1, 1);
  // Switched off before the first ASSERT, which would otherwise leave the test early with the mode
  // still on for later tests.
  System_SetAsyncLoadOn(0);
  ASSERT_GE(font, 0);
  EXPECT_EQ(Font_GetHandleSize(font), 16) << "the query waits for the loader";
  EXPECT_EQ(Font_GetTextWidthW(L"AB", 0, -1, font, 0), (3 + 65 % 6 + 1) + (3 + 66 % 6 + 1));
  // The value returned for the bad image is not tested itself, since the refusal may come after
  // the call. What counts is that the handle is no longer valid.
  EXPECT_EQ(Font_IsValidHandle(refused), 0);
  Handle_Delete(font);
}

}  // namespace
