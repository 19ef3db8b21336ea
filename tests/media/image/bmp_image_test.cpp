/*
 * Feeds small BMP files built in memory to the reader and checks pixel format, row order,
 * run-length decoding and the handling of short or wrong data. Further tests convert between
 * images and Windows DIB headers, where the return value tells whether pixels are shared or newly
 * allocated. The writer tests save to a scratch folder, read the bytes or the picture back, and
 * make writes fail part way. Expected pixels are written out by hand, in blue, green, red byte
 * order.
 */
#include "media/image/bmp_image.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "media/base/memory.h"
#include "media/image/image_loader.h"
#include "media/image/pixel_access.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/image_test_files.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;
using TestSupport::Bytes;
using TestSupport::MakeBmp;
using TestSupport::OwnedImage;
using TestSupport::PixelArgb;
using TestSupport::PutU32;
using TestSupport::RunReader;

// Each entry is four bytes with the last one 0. The grey level wraps at 256, so it rises only up
// to entry 25 (250) and entry 26 is 4.
Bytes GreyPalette(int count) {
  Bytes p;
  for (int i = 0; i < count; ++i) p.insert(p.end(), {uint8_t(i * 10), uint8_t(i * 10), uint8_t(i * 10), 0});
  return p;
}

// The masks go into the MakeBmp argument that otherwise carries the palette.
Bytes MaskBytes(uint32_t r, uint32_t g, uint32_t b) {
  Bytes m;
  PutU32(m, r);
  PutU32(m, g);
  PutU32(m, b);
  return m;
}

// Copies one byte per pixel and leaves out the padding, so it suits 8-bit images only.
std::vector<uint8_t> Row(const BASEIMAGE* img, int y) {
  const uint8_t* p = img->pixels + static_cast<size_t>(y) * img->pitch;
  return std::vector<uint8_t>(p, p + img->width);
}

TEST(BmpReader, BottomUp24BitGivesRgb8WithTheLastFileRowOnTop) {
  // Rows of 9 bytes padded to 12; the file's first row is the bottom of the picture.
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Bmp, MakeBmp(3, 2, 24, 0, {}, data), img.get()), 0);
  EXPECT_EQ(img->pitch, 12);
  EXPECT_EQ(img->format.colorBitDepth, 24);
  EXPECT_EQ(img->format.redMask, 0xFF0000u);
  // Row 0 in memory is the second row of the file, because a positive height means the file starts
  // at the bottom.
  EXPECT_EQ(img->pixels[0], 11);
  EXPECT_EQ(img->pixels[12], 1);
}

// The negative height keeps the file's row order. Bytes 10, 20, 30, 40 are blue, green, red and
// alpha, which read as one value give 0x281E140A.
TEST(BmpReader, TopDown32BitIsArgb8WithTheFourthByteAsAlpha) {
  const Bytes data = {10, 20, 30, 40, 50, 60, 70, 80};
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Bmp, MakeBmp(1, -2, 32, 0, {}, data), img.get()), 0);
  EXPECT_EQ(img->format.alphaMask, 0xFF000000u);
  EXPECT_EQ(PixelArgb(img.get(), 0, 0), 0x281E140Au);
  EXPECT_EQ(PixelArgb(img.get(), 0, 1), 0x50463C32u);
}

TEST(BmpReader, SixteenBitFormatsFollowTheirMasks) {
  struct Case {
    Bytes masks;
    int compression, depth;
    uint32_t red, spare;
  };
  // Without masks, 16 bits means 5-5-5, so the first two cases must give the same format. Only the
  // resulting format is checked, not the pixels.
  const Case cases[] = {
      {MaskBytes(0x7C00, 0x3E0, 0x1F), 3, 16, 0x7C00, 0x8000},
      {{}, 0, 16, 0x7C00, 0x8000},
      {MaskBytes(0xF800, 0x7E0, 0x1F), 3, 16, 0xF800, 0},
      {MaskBytes(0x0F00, 0xF0, 0xF), 3, 24, 0xFF0000, 0},  // no format of its own: converted to RGB8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.red);
    const Bytes data = {0xFF, 0x7F, 0xFF, 0x7F};
    OwnedImage img;
    ASSERT_EQ(RunReader(ImageLoader_Bmp, MakeBmp(2, 1, 16, c.compression, c.masks, data), img.get()), 0);
    EXPECT_EQ(img->format.colorBitDepth, c.depth);
    EXPECT_EQ(img->format.redMask, c.red);
    EXPECT_EQ(img->format.spareMask, c.spare);
  }
}

TEST(BmpReader, Rle8RunsLinesAndTheEnd) {
  OwnedImage img;
  // A run of three 5s, an end of line, then the end of the picture. The first line is the bottom
  // one, and pixels that no code reaches stay 0.
  const Bytes rle = {3, 5, 0, 0, 0, 1};
  ASSERT_EQ(RunReader(ImageLoader_Bmp, MakeBmp(4, 2, 8, 1, GreyPalette(256), rle), img.get()), 0);
  EXPECT_EQ(Row(img.get(), 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Row(img.get(), 1), (std::vector<uint8_t>{5, 5, 5, 0}));
  EXPECT_EQ(img->format.palette[5] >> 24, 0u) << "palette alpha is 0";
}

TEST(BmpReader, Rle8DeltaMovesRightAndOn) {
  OwnedImage img;
  // After two 7s the move code 0, 2 goes 2 right and 0 rows on, from column 2 to column 4. The 9
  // lands there and the skipped columns stay 0.
  const Bytes rle = {2, 7, 0, 2, 2, 0, 1, 9, 0, 1};
  ASSERT_EQ(RunReader(ImageLoader_Bmp, MakeBmp(6, 1, 8, 1, GreyPalette(256), rle), img.get()), 0);
  EXPECT_EQ(Row(img.get(), 0), (std::vector<uint8_t>{7, 7, 0, 0, 9, 0}));
}

TEST(BmpReader, Rle4LiteralsAndRunsAlternateNibbles) {
  OwnedImage img;
  // A run of 3 of 0x12, then a literal of 3 nibbles 4, 5, 6 padded to an even byte count.
  const Bytes rle = {3, 0x12, 0, 3, 0x45, 0x60, 0, 1};
  ASSERT_EQ(RunReader(ImageLoader_Bmp, MakeBmp(6, -1, 4, 2, GreyPalette(16), rle), img.get()), 0);
  // The run starts with the high nibble of 0x12 and ends on it after three pixels. The low nibble
  // of 0x60 is only filler and must not become a seventh pixel.
  EXPECT_EQ(Row(img.get(), 0), (std::vector<uint8_t>{1, 2, 1, 4, 5, 6}));
  EXPECT_EQ(img->pitch, 8);
}

// Runs, moves and literals that leave the image or the data are cut, never written past it.
TEST(BmpReader, RleStaysInsideTheImageAndTheData) {
  const Bytes streams[] = {
      {255, 1, 255, 2, 0, 1},             // runs longer than the row
      {0, 2, 255, 255, 1, 3, 0, 1},       // a move far outside the image
      {0, 200, 1, 2, 3},                  // a literal past the end of the data
      {0, 2},                             // a move without its two bytes
      {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 7},  // more lines than rows, no end code
  };
  for (const Bytes& rle : streams) {
    // Damaged streams are still accepted with the full height. The inner scope ends the image's
    // life before the blocks are counted again.
    const int before = Mem_GetBlockCount();
    {
      OwnedImage img;
      ASSERT_EQ(RunReader(ImageLoader_Bmp, MakeBmp(3, 2, 8, 1, GreyPalette(256), rle), img.get()), 0);
      EXPECT_EQ(img->height, 2);
    }
    EXPECT_EQ(Mem_GetBlockCount(), before);
  }
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Bmp, MakeBmp(3, 1, 8, 1, GreyPalette(256), {255, 4, 0, 1}), img.get()), 0);
  EXPECT_EQ(Row(img.get(), 0), (std::vector<uint8_t>{4, 4, 4}));
}

TEST(BmpReader, OneBitGivesIndexBytesWithHighestIndex15) {
  // Bits are read from the highest down, so 0xA0 starts with 1 0 1 0 0, and each becomes an index
  // byte of its own. The highest index is 15 even though this file has just two palette entries.
  const Bytes data = {0xA0, 0, 0, 0};  // 1 0 1 0 0
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Bmp, MakeBmp(5, 1, 1, 0, GreyPalette(2), data), img.get()), 0);
  EXPECT_EQ(img->format.colorBitDepth, 8);
  EXPECT_EQ(img->format.maxPaletteIndex, 15);
  EXPECT_EQ(img->pitch, 8);
  EXPECT_EQ(Row(img.get(), 0), (std::vector<uint8_t>{1, 0, 1, 0, 0}));
  EXPECT_EQ(img->format.palette[1], 0x000A0A0Au);
}

TEST(BmpReader, RowsMissingFromAShortFileAreZero) {
  // A bottom-up file stores the top of the picture last, so a cut file loses its upper rows.
  Bytes data = {1, 2, 3, 0};  // only the bottom row of two (8-bit, width 3, rows of 4 bytes)
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Bmp, MakeBmp(3, 2, 8, 0, GreyPalette(256), data), img.get()), 0);
  EXPECT_EQ(Row(img.get(), 1), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Row(img.get(), 0), (std::vector<uint8_t>{0, 0, 0}));
}

// A V5 header has 124 bytes and the plain one 40. A palette read at a fixed offset of 40 would
// take header fields for colours, so both fixtures must give the same palette and pixels.
TEST(BmpReader, AV5PaletteIsReadAfterTheHeadersOwnSize) {
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Bmp, TestSupport::ImageFixture("bmp_8bit_v5.bmp"), img.get()), 0);
  OwnedImage plain;
  ASSERT_EQ(RunReader(ImageLoader_Bmp, TestSupport::ImageFixture("bmp_8bit.bmp"), plain.get()), 0);
  EXPECT_EQ(std::memcmp(img->format.palette, plain->format.palette, 1024), 0);
  EXPECT_EQ(std::memcmp(img->pixels, plain->pixels, static_cast<size_t>(img->pitch) * img->height), 0);
}

TEST(BmpReader, RefusesOtherDataWithoutReadingOn) {
  Bytes notBmp = MakeBmp(1, 1, 24, 0, {}, {1, 2, 3, 0});
  notBmp[1] = 'N';
  BASEIMAGE img;
  EXPECT_EQ(RunReader(ImageLoader_Bmp, notBmp, &img), -1);
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(RunReader(ImageLoader_Bmp, {'B', 'M'}, &img), -1);
}

// The last argument asks for the header only. The pitch is still worked out, but no pixels are
// allocated, so there is nothing to free.
TEST(BmpReader, HeaderOnlyGivesFormatAndSize) {
  BASEIMAGE img;
  ASSERT_EQ(RunReader(ImageLoader_Bmp, MakeBmp(3, 2, 24, 0, {}, Bytes(24)), &img, 1), 0);
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.pitch, 12);
}

TEST(BmpDib, ToDibInfoConvertsOrHandsOver) {
  OwnedImage xrgb;
  ASSERT_EQ(BaseImage_AllocXRGB8(3, 2, xrgb.get()), 0);
  std::memset(xrgb->pixels, 0x40, static_cast<size_t>(xrgb->pitch) * 2);
  DibInfo info;
  uint8_t* bits = nullptr;
  // A return of 1 means the bits are a new block that the caller must release with Mem_Free. The
  // 32-bit pixels were converted to 24 bits, and the negative height marks the rows as top-down.
  ASSERT_EQ(BaseImage_ToDibInfo(xrgb.get(), &info, &bits, 0, 0), 1);
  EXPECT_EQ(info.header.bitCount, 24);
  EXPECT_EQ(info.header.height, -2);
  EXPECT_EQ(bits[0], 0x40);
  Mem_Free(bits);

  OwnedImage pal;
  ASSERT_EQ(BaseImage_AllocPal8(4, 2, pal.get(), 0), 0);
  ASSERT_EQ(pal->pitch, 4);
  // A return of 0 means the bits are the image's own pixels, so the caller must not free them and
  // may use them only while the image lives.
  ASSERT_EQ(BaseImage_ToDibInfo(pal.get(), &info, &bits, 0, 0), 0);
  EXPECT_EQ(bits, pal->pixels);
  EXPECT_EQ(info.header.bitCount, 8);
}

TEST(BmpDib, FromBitmapInfoTakesTopDownBitsDirectly) {
  DibInfo info{};
  info.header = {40, 2, -1, 1, 24, 0, 0, 0, 0, 0, 0};
  // Two 24-bit pixels take 6 bytes, padded to a row of 8.
  uint8_t bits[8] = {1, 2, 3, 4, 5, 6, 0, 0};
  BASEIMAGE img;
  ASSERT_EQ(BaseImage_FromBitmapInfo(&info, bits, &img, 0), 0);
  // The image points straight into the caller's array here, so it must not be passed to
  // BaseImage_Free. After the return of 1 further down, the image has its own pixels and is freed.
  EXPECT_EQ(img.pixels, bits);
  EXPECT_EQ(img.pitch, 8);
  EXPECT_EQ(PixelArgb(&img, 1, 0) & 0xFFFFFF, 0x060504u);
  info.header.bitCount = 32;
  EXPECT_EQ(BaseImage_FromBitmapInfo(&info, bits, &img, 0), -1) << "32 bits without masks";
  info.header = {40, 2, 1, 1, 24, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(BaseImage_FromBitmapInfo(&info, bits, &img, 0), 1) << "bottom-up goes through the platform";
  EXPECT_EQ(PixelArgb(&img, 1, 0) & 0xFFFFFF, 0x060504u);
  BaseImage_Free(&img);
}

class BmpWriter : public testing::Test {
 protected:
  TestSupport::ScratchFolder folder_{L"bmpwriter"};
};

// The file is 54 header bytes plus one row of 6 bytes padded to 8, which makes 62. Channels are
// shifted up without filling the low bits, so full red or blue, 31, becomes 31 x 8 = 0xF8 and full
// green, 63, becomes 63 x 4 = 0xFC.
TEST_F(BmpWriter, R5G6B5PixelsBecome24BitRows) {
  OwnedImage img;
  ColorData cd{};
  ColorData_SetR5G6B5(&cd);
  ASSERT_EQ(BaseImage_AllocFormat(2, 1, &cd, img.get()), 0);
  std::memset(img->pixels, 0xFF, 4);
  const std::wstring path = folder_.File(L"a.bmp");
  ASSERT_EQ(BaseImage_WriteBmp(path.c_str(), img.get()), 0);
  const Bytes file = TestSupport::ReadFileBytes(path);
  ASSERT_EQ(file.size(), 62u);
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{0xF8, 0xFC, 0xF8, 0xF8, 0xFC, 0xF8, 0, 0}));
}

TEST_F(BmpWriter, FloatImagesWriteNothing) {
  OwnedImage img;
  ASSERT_EQ(BaseImage_AllocARGBF32(1, 1, img.get()), 0);
  const std::wstring path = folder_.File(L"f.bmp");
  // A return of 0 doesn't prove that a file was written: float pixels are skipped without an
  // error.
  EXPECT_EQ(BaseImage_WriteBmp(path.c_str(), img.get()), 0);
  EXPECT_TRUE(TestSupport::ReadFileBytes(path).empty());
}

TEST_F(BmpWriter, RoundTripsThroughTheReader) {
  struct Case {
    const char* name;
    int (*alloc)(int, int, BASEIMAGE*);
  };
  const Case cases[] = {
      {"xrgb", BaseImage_AllocXRGB8}, {"argb", BaseImage_AllocARGB8}, {"rgb", BaseImage_AllocRGB8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage img;
    ASSERT_EQ(c.alloc(5, 3, img.get()), 0);
    for (int y = 0; y < 3; ++y) {
      // The three channels grow differently with x and y and stay below 256, so swapped channels,
      // flipped rows or a wrong pitch would show. A width of 5 makes the 24-bit rows need padding.
      for (int x = 0; x < 5; ++x) BaseImage_SetPixel(img.get(), x, y, x * 40, y * 70, x * y * 9, 255);
    }
    const std::wstring path = folder_.File(L"r.bmp");
    ASSERT_EQ(BaseImage_WriteBmp(path.c_str(), img.get()), 0);
    OwnedImage back;
    ASSERT_EQ(RunReader(ImageLoader_Bmp, TestSupport::ReadFileBytes(path), back.get()), 0);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(PixelArgb(back.get(), x, y) & 0xFFFFFF, PixelArgb(img.get(), x, y) & 0xFFFFFF);
      }
    }
  }
  OwnedImage pal;
  ASSERT_EQ(BaseImage_AllocPal8(3, 2, pal.get(), 0), 0);
  // The index i * 40 is stored row by row using the pitch, so row 1 holds 120, 160 and 200.
  for (int i = 0; i < 6; ++i) pal->pixels[(i / 3) * pal->pitch + i % 3] = static_cast<uint8_t>(i * 40);
  const std::wstring path = folder_.File(L"p.bmp");
  ASSERT_EQ(BaseImage_WriteBmp(path.c_str(), pal.get()), 0);
  OwnedImage back;
  ASSERT_EQ(RunReader(ImageLoader_Bmp, TestSupport::ReadFileBytes(path), back.get()), 0);
  EXPECT_EQ(Row(back.get(), 1), Row(pal.get(), 1));
  EXPECT_EQ(back->format.palette[40] & 0xFFFFFF, pal->format.palette[40] & 0xFFFFFF);
}

// The writer doesn't create missing folders.
TEST_F(BmpWriter, AFileThatCannotBeOpenedIsMinusOne) {
  OwnedImage img;
  ASSERT_EQ(BaseImage_AllocRGB8(1, 1, img.get()), 0);
  const std::wstring path = folder_.File(L"missing\\dir\\x.bmp");
  EXPECT_EQ(BaseImage_WriteBmp(path.c_str(), img.get()), -1);
}

// A write that stops part way (a full disk) in the headers, the palette or the rows fails the
// writer, which deletes the partial file.
TEST_F(BmpWriter, FailedWriteDeletesThePartialFile) {
  struct Case {
    const char* name;
    int (*alloc)(int, int, BASEIMAGE*);
    // The number of bytes that may be written before writes start to fail. Headers end at 54 and a
    // palette at 54 + 1024 = 1078, so the values fall inside each section or on its edge.
    size_t allowed;
  };
  const Case cases[] = {
      {"rgb, nothing written", BaseImage_AllocRGB8, 0},
      {"rgb, inside the headers", BaseImage_AllocRGB8, 20},
      {"rgb, before the first row", BaseImage_AllocRGB8, 54},
      {"rgb, inside the rows", BaseImage_AllocRGB8, 5000},
      {"rgb, one byte short", BaseImage_AllocRGB8, 54 + 64 * 64 * 3 - 1},
      {"palette, inside the palette", nullptr, 500},
      {"palette, inside the rows", nullptr, 54 + 1024 + 100},
  };
  const std::wstring path = folder_.File(L"short.bmp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage img;
    // A null allocator stands for the palette image, whose function has an extra argument and
    // doesn't fit the pointer type.
    ASSERT_EQ(c.alloc != nullptr ? c.alloc(64, 64, img.get()) : BaseImage_AllocPal8(64, 64, img.get(), 0), 0);
    const int blocks = Mem_GetBlockCount();
    {
      TestSupport::FailingFileOut full(c.allowed);
      EXPECT_EQ(BaseImage_WriteBmp(path.c_str(), img.get()), -1);
    }
    // From the second case on, a complete file from the previous round lies at this path, and it
    // must be gone too.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Mem_GetBlockCount(), blocks);
    // The same image and path work once writes succeed again, so the failure left nothing behind
    // that blocks the file.
    EXPECT_EQ(BaseImage_WriteBmp(path.c_str(), img.get()), 0);
    EXPECT_FALSE(TestSupport::ReadFileBytes(path).empty());
  }
}

}  // namespace
