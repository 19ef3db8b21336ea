// Software images: set-up, pitches, sub views, release, fill and the run table.

#include "media/soft/mem_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/image/base_image.h"

namespace {

using namespace DiVod;

// Exercises the image record through its public calls, from set-up through sub views, raw fills
// and run tables to copies from a base image. Each test starts from a zeroed record, sets it up
// and then reads the shared base directly. The guard releases its record when the scope ends, so
// an ASSERT that leaves a test early still frees the image. The sub view test releases by hand
// instead, because the order of the releases is what it checks.
struct ImageGuard {
  MEMIMG image = {};
  ~ImageGuard() { MemImg_Release(&image); }
};

TEST(MemImg, SetUpGivesPitchesAndFlagsOfEachCombination) {
  struct Case {
    const char* name;
    int width, colorType, palette, alpha;
    int pitch, bytesPerPixel, paletteFlag, alphaFlag;
  };
  // The expected pitches are the row bytes rounded up to a multiple of 16: 10 pixels of 2 bytes
  // are 20, giving 32, while 100 pixels of 4 bytes are exactly 400. Alpha widens a 16-bit pixel to
  // 4 bytes, so width 3 needs 12 bytes and gets 16.
  const Case cases[] = {
      {"16-bit, width 10", 10, 0, 0, 0, 32, 2, 0, 0},
      {"32-bit, width 100", 100, 1, 0, 0, 400, 4, 0, 0},
      {"8-bit, width 1", 1, 2, 0, 0, 16, 1, 0, 0},
      {"16-bit with alpha, width 3", 3, 0, 0, 1, 16, 4, 0, 1},
      {"palette and alpha give a palette", 5, 1, 1, 1, 16, 1, 1, 0},
      {"8-bit ignores palette and alpha", 5, 2, 1, 1, 16, 1, 0, 0},
      {"16-bit one channel", 9, 3, 1, 1, 32, 2, 0, 0},
  };
  for (const Case& c : cases) {
    ImageGuard g;
    ASSERT_EQ(MemImg_Setup(&g.image, c.width, 4, 0x1234, c.colorType, c.palette, c.alpha, 0), 0) << c.name;
    const MemImgBase* base = g.image.base;
    EXPECT_EQ(base->pitch, c.pitch) << c.name;
    EXPECT_EQ(base->bytesPerPixel, c.bytesPerPixel) << c.name;
    EXPECT_EQ(base->paletteFlag, c.paletteFlag) << c.name;
    EXPECT_EQ(base->alphaFlag, c.alphaFlag) << c.name;
    // The palette pointer must agree with the flag that was granted, not the one requested: the
    // 8-bit and one-channel cases ask for a palette and get none.
    EXPECT_EQ(base->palette != nullptr, c.paletteFlag == 1) << c.name;
    EXPECT_EQ(base->useTransparentColor, 1) << c.name;
    EXPECT_EQ(base->transparentColor, 0x1234u) << c.name;
    EXPECT_EQ(base->referenceCount, 1) << c.name;
    EXPECT_EQ(g.image.setupTag, MemImgSetupTag) << c.name;
    EXPECT_EQ(g.image.pixels, base->pixels) << c.name;
    EXPECT_EQ(MemImg_IsValid(&g.image), 1) << c.name;
  }
}

TEST(MemImg, SetUpRefusesARecordAlreadySetUpAndUnknownColourTypes) {
  ImageGuard g;
  ASSERT_EQ(MemImg_Setup(&g.image, 4, 4, 0, 1, 0, 0, 0), 0);
  MemImgBase* base = g.image.base;
  // A second set-up must fail before it touches the record. Replacing the base here would lose the
  // only pointer through which the first one is released.
  EXPECT_EQ(MemImg_Setup(&g.image, 8, 8, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(g.image.base, base);
  EXPECT_EQ(g.image.width, 4);
  MEMIMG other = {};
  EXPECT_EQ(MemImg_Setup(&other, 4, 4, 0, 7, 0, 0, 0), -1);
  EXPECT_EQ(MemImg_IsValid(&other), 0);
}

TEST(MemImg, DefaultColourTypeServesSetupOfTypeMinusOne) {
  ImageGuard a, b;
  // The default belongs to no image and stays in force between calls, so the test finishes with it
  // back at 0.
  MemImg_SetDefaultColorType(1);
  ASSERT_EQ(MemImg_SetupOfType(&a.image, 3, 3, -1), 0);
  EXPECT_EQ(a.image.base->colorType, 1);
  MemImg_SetDefaultColorType(0);
  ASSERT_EQ(MemImg_SetupOfType(&b.image, 3, 3, -1), 0);
  EXPECT_EQ(b.image.base->colorType, 0);
  EXPECT_EQ(b.image.base->transparentColor, 0u);
}

TEST(MemImg, SubViewsShareTheBaseAndOutliveTheirParent) {
  MEMIMG parent = {}, sub = {}, subOfSub = {}, refused = {};
  ASSERT_EQ(MemImg_Setup(&parent, 8, 8, 0, 1, 0, 0, 0), 0);
  MemImgBase* base = parent.base;
  MemImg_MakeSub(&sub, &parent, 2, 3, 4, 4);
  ASSERT_EQ(MemImg_IsValid(&sub), 1);
  // With 8 pixels of 4 bytes the pitch is 32, so the view at (2, 3) starts 2 * 4 + 3 * 32 = 104
  // bytes into the parent.
  EXPECT_EQ(sub.pixels, parent.pixels + 2 * 4 + 3 * base->pitch);
  EXPECT_EQ(base->referenceCount, 2);
  MemImg_MakeSub(&refused, &parent, 5, 0, 4, 4);  // one past the width
  EXPECT_EQ(MemImg_IsValid(&refused), 0);
  MemImg_MakeSub(&refused, &parent, -1, 0, 2, 2);
  EXPECT_EQ(MemImg_IsValid(&refused), 0);
  MemImg_MakeSub(&subOfSub, &sub, 1, 1, 2, 2);
  // Origins add up through nested views: (2, 3) plus (1, 1) is (3, 4) in the parent. The count is
  // 3 afterwards, which also shows that the two refused views took no reference.
  EXPECT_EQ(subOfSub.pixels, parent.pixels + 3 * 4 + 4 * base->pitch);
  EXPECT_EQ(base->referenceCount, 3);

  // The fill goes through the parent before its release, so reading the value through the nested
  // view later proves that both use the same memory and that it is still held.
  MemImg_FillArea(&parent, nullptr, 0xAABBCCDD);
  MemImg_Release(&parent);
  EXPECT_EQ(MemImg_IsValid(&parent), 0);
  EXPECT_EQ(parent.base, nullptr);
  // The base may still be read here because two views hold it. Nothing below reads it once they
  // are released.
  EXPECT_EQ(base->referenceCount, 2);
  uint32_t value;
  std::memcpy(&value, subOfSub.pixels, 4);
  EXPECT_EQ(value, 0xAABBCCDDu);
  MemImg_Release(&sub);
  MemImg_Release(&subOfSub);
  MemImg_Release(&subOfSub);  // not set up any more: no effect
}

TEST(MemImg, FillAreaWritesTheRawValueIntoTheClippedRectangle) {
  ImageGuard g;
  ASSERT_EQ(MemImg_Setup(&g.image, 6, 6, 0, 0, 0, 0, 0), 0);
  MemImg_FillArea(&g.image, nullptr, 0);
  // Clipping to the 6 x 6 image leaves columns and rows 4 and 5. The 16-bit pixels keep the low
  // half of the value, 0x5678.
  IntRect rect = {4, 4, 10, 10};
  MemImg_FillArea(&g.image, &rect, 0x12345678);
  // Left is greater than right, so nothing may be written. If the edges were swapped instead,
  // 0xFFFF would appear in row 5, columns 2 to 4.
  IntRect reversed = {5, 5, 2, 9};
  MemImg_FillArea(&g.image, &reversed, 0xFFFF);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      uint16_t value;
      std::memcpy(&value, g.image.pixels + y * g.image.base->pitch + x * 2, 2);
      EXPECT_EQ(value, (x >= 4 && y >= 4) ? 0x5678 : 0) << x << "," << y;
    }
  }
}

TEST(MemImg, RunTableCutsRowsIntoRunsOfUpTo64) {
  struct Case {
    const char* name;
    int colorType, alpha;
    std::vector<uint32_t> row;  // pixel values (alpha in its byte)
    std::vector<uint8_t> codes;
  };
  std::vector<uint32_t> seventyOne(71, 7);
  seventyOne[70] = 1;
  // A code holds the pixel class in its top two bits and the run length minus one in the low six.
  // Seventy transparent pixels therefore need 0x3F (64) and 0x05 (6), then 0x40 is one opaque
  // pixel and 0xC0 ends the row.
  const Case cases[] = {
      {"70 transparent then 1 opaque", 1, 0, seventyOne, {0x3F, 0x05, 0x40, 0xC0}},
      {"fourth byte counts", 1, 0, {7, 0xFF000007, 7}, {0x00, 0x40, 0x00, 0xC0}},
      {"32-bit alpha classes",
       1,
       1,
       {0x00FFFFFF, 0xFF000000, 0x80000000, 0x01000000},
       {0x00, 0x40, 0x81, 0xC0}},
      {"16-bit alpha in byte 2", 0, 1, {0x00FF0000, 0x00FF1234, 0x00000000}, {0x41, 0x00, 0xC0}},
  };
  for (const Case& c : cases) {
    ImageGuard g;
    int width = static_cast<int>(c.row.size());
    // The transparent colour is 7, which is why pixels of value 7 fall in class 0 in the images
    // without alpha.
    ASSERT_EQ(MemImg_Setup(&g.image, width, 1, 7, c.colorType, 0, c.alpha, 1), 0) << c.name;
    for (int x = 0; x < width; ++x) {
      // The test is on bytes per pixel, not colour type, because a 16-bit image with alpha also
      // stores 4 bytes and needs its alpha byte copied.
      if (g.image.base->bytesPerPixel == 4)
        std::memcpy(g.image.pixels + 4 * x, &c.row[x], 4);
      else
        std::memcpy(g.image.pixels + 2 * x, &c.row[x], 2);
    }
    MemImg_BuildRunTable(g.image.base);
    std::vector<uint8_t> codes(g.image.base->runTable, g.image.base->runTable + c.codes.size());
    EXPECT_EQ(codes, c.codes) << c.name;
  }
}

struct BaseImageGuard {
  BASEIMAGE image = {};
  ~BaseImageGuard() { BaseImage_Free(&image); }
};

TEST(MemImgCopy, PaletteImagesTakeTheirEntriesAndCountUsed) {
  BaseImageGuard palette;
  ASSERT_EQ(BaseImage_AllocPal8(4, 4, &palette.image, 0), 0);
  std::memset(palette.image.pixels, 3, palette.image.pitch * 4);
  // Index 17 is the highest in use, so paletteUsed becomes 18, although only two different indices
  // occur.
  palette.image.pixels[5] = 17;
  palette.image.format.palette[3] = 0xFFFF0000;  // pure red
  for (int colorType = 0; colorType < 2; ++colorType) {
    ImageGuard g;
    ASSERT_EQ(MemImg_Setup(&g.image, 4, 4, 0, colorType, 1, 0, 0), 0);
    ASSERT_EQ(MemImg_CopyFromBaseImage(&palette.image, nullptr, &g.image, 0, 0, 4, 4, 0, 0, 1), 0);
    EXPECT_EQ(g.image.base->paletteUsed, 18) << colorType;
    EXPECT_EQ(g.image.pixels[g.image.base->pitch + 1], 17) << colorType;
    if (colorType == 0) {
      // Pure red becomes 31 in the top five bits, 0xF800. The 32-bit palette below keeps the
      // colour but clears the top byte.
      EXPECT_EQ(static_cast<uint16_t*>(g.image.base->palette)[3], 0xF800);
    }
    if (colorType == 1) {
      EXPECT_EQ(static_cast<uint32_t*>(g.image.base->palette)[3], 0x00FF0000u);
    }
    EXPECT_EQ(g.image.base->useTransparentColor, 1);
  }
}

TEST(MemImgCopy, ConvertsColourAndSetsTransparentUse) {
  BaseImageGuard xrgb;
  ASSERT_EQ(BaseImage_AllocXRGB8(3, 2, &xrgb.image), 0);
  for (int i = 0; i < 6; ++i) {
    uint32_t value = i == 4 ? 0x00FF0000 : 0x0000FF00;
    std::memcpy(xrgb.image.pixels + (i / 3) * xrgb.image.pitch + (i % 3) * 4, &value, 4);
  }
  ImageGuard sixteen, thirtyTwo;
  ASSERT_EQ(MemImg_Setup(&sixteen.image, 5, 5, 0, 0, 0, 0, 1), 0);
  ASSERT_EQ(MemImg_Setup(&thirtyTwo.image, 3, 2, 0, 1, 0, 0, 1), 0);
  MemImg_FillArea(&sixteen.image, nullptr, 0);
  // Copies a 2 x 1 piece from (1, 1) to (2, 3). Source pixel 4 is the red one at row 1, column 1,
  // so red lands in column 2 and green in column 3.
  EXPECT_EQ(MemImg_CopyFromBaseImage(&xrgb.image, nullptr, &sixteen.image, 1, 1, 2, 1, 2, 3, 0), 0);
  uint16_t pixel;
  std::memcpy(&pixel, sixteen.image.pixels + 3 * sixteen.image.base->pitch + 2 * 2, 2);
  EXPECT_EQ(pixel, 0xF800);
  std::memcpy(&pixel, sixteen.image.pixels + 3 * sixteen.image.base->pitch + 3 * 2, 2);
  EXPECT_EQ(pixel, 0x07E0);
  EXPECT_EQ(sixteen.image.base->useTransparentColor, 0);
  EXPECT_EQ(sixteen.image.base->runTableValid, 0) << "not the whole image";

  EXPECT_EQ(MemImg_CopyFromBaseImage(&xrgb.image, nullptr, &thirtyTwo.image, 0, 0, 3, 2, 0, 0, 1), 0);
  EXPECT_EQ(thirtyTwo.image.base->useTransparentColor, 1);
  EXPECT_EQ(thirtyTwo.image.base->runTableValid, 1);
  // All three pixels of the top row are green, so one opaque run of three gives 0x40 + 2.
  EXPECT_EQ(thirtyTwo.image.base->runTable[0], 0x42) << "three pixels that differ from colour 0";

  EXPECT_EQ(MemImg_CopyFromBaseImage(&xrgb.image, nullptr, &thirtyTwo.image, 2, 0, 2, 1, 0, 0, 1), -1)
      << "a source rectangle past the image";
  EXPECT_EQ(MemImg_CopyFromBaseImage(&xrgb.image, nullptr, &thirtyTwo.image, 0, 0, 2, 1, 2, 0, 1), -1)
      << "a target rectangle past the image";

  ImageGuard copy;
  ASSERT_EQ(MemImg_Setup(&copy.image, 3, 2, 0, 0, 0, 0, 0), 0);
  EXPECT_GE(MemImg_CopyRect(&copy.image, &thirtyTwo.image, nullptr, 0, 0), 0);
  std::memcpy(&pixel, copy.image.pixels + copy.image.base->pitch + 2, 2);
  EXPECT_EQ(pixel, 0xF800);
  // The rectangle is one column wider than the source and is refused, not clipped as a fill would
  // be.
  IntRect outside = {0, 0, 4, 2};
  EXPECT_EQ(MemImg_CopyRect(&copy.image, &thirtyTwo.image, &outside, 0, 0), -1);
}

TEST(MemImgCopy, OneChannelImagesReportAFailedConversion) {
  BaseImageGuard xrgb;
  ASSERT_EQ(BaseImage_AllocXRGB8(2, 2, &xrgb.image), 0);
  uint32_t values[4] = {0x00400000, 0x00800000, 0x00C00000, 0x00FF0000};
  for (int i = 0; i < 4; ++i)
    std::memcpy(xrgb.image.pixels + (i / 2) * xrgb.image.pitch + (i % 2) * 4, &values[i], 4);
  ImageGuard gray;
  ASSERT_EQ(MemImg_Setup(&gray.image, 2, 2, 0, 2, 0, 0, 0), 0);
  EXPECT_EQ(MemImg_CopyFromBaseImage(&xrgb.image, nullptr, &gray.image, 0, 0, 2, 2, 0, 0, 0), 0);
  // The gray value equals the red byte itself, 0x40, with no weighting against the empty green and
  // blue.
  EXPECT_EQ(gray.image.pixels[0], 0x40);
  EXPECT_EQ(gray.image.pixels[gray.image.base->pitch + 1], 0xFF);
  EXPECT_LT(MemImg_CopyFromBaseImage(&xrgb.image, nullptr, &gray.image, 0, 0, 0, 2, 0, 0, 0), 0)
      << "an empty rectangle fails the conversion";
}

}  // namespace
