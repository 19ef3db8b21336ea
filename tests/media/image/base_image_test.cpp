/*
 * Checks the image core from the bottom up: how ColorData setters fill masks, widths, shifts and
 * palettes, how sizes are multiplied without overflow, how BASEIMAGE records are allocated,
 * viewed, measured and freed, and how the colour tables are built. Most tests walk a table of
 * cases and fill records with a marker byte first, so a field that was never written shows up.
 * Tests that allocate compare the library's block count before and after to catch leaks. The last
 * test starts and ends the module and needs it to be stopped when the test begins.
 */
#include "media/image/base_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/base/memory.h"
#include "media/image/image_size.h"
#include "media/image/image_tables.h"

namespace {

using namespace DiVod;

// The field order matters: the case tables fill this by position as red, green, blue, alpha,
// spare.
struct Masks {
  uint32_t red, green, blue, alpha, spare;
};

Masks MasksOf(const ColorData& cd) {
  return {cd.redMask, cd.greenMask, cd.blueMask, cd.alphaMask, cd.spareMask};
}

TEST(ColorData, StandardSettersWriteTheirRows) {
  struct Case {
    const char* name;
    int (*set)(ColorData*);
    int bytes, depth;
    Masks masks;
    int maxIndex;
    // Some setters never write these two fields. For them the check expects the 0xA5 fill to be
    // still there, so callers can't rely on the values after such a setter.
    int spareShift, spareWidth;  // -1: left as it was
    uint8_t widths[4], shifts[4];
  };
  // clang-format off
  const Case cases[] = {
      {"XRGB8", ColorData_SetXRGB8, 4, 32, {0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000}, 0, 24, 8, {8, 8, 8, 0}, {16, 8, 0, 0}},
      {"ARGB8", ColorData_SetARGB8, 4, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0}, 0, 0, 0, {8, 8, 8, 8}, {16, 8, 0, 24}},
      {"ABGR8", ColorData_SetABGR8, 4, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0}, 0, 0, 0, {8, 8, 8, 8}, {0, 8, 16, 24}},
      {"RGB8", ColorData_SetRGB8, 3, 24, {0xFF0000, 0xFF00, 0xFF, 0, 0}, 0, -1, -1, {8, 8, 8, 0}, {16, 8, 0, 0}},
      {"BGR8", ColorData_SetBGR8, 3, 24, {0xFF, 0xFF00, 0xFF0000, 0, 0}, 0, 0, 0, {8, 8, 8, 0}, {0, 8, 16, 0}},
      {"R5G6B5", ColorData_SetR5G6B5, 2, 16, {0xF800, 0x7E0, 0x1F, 0, 0}, 0, -1, -1, {5, 6, 5, 0}, {11, 5, 0, 0}},
      {"X1R5G5B5", ColorData_SetX1R5G5B5, 2, 16, {0x7C00, 0x3E0, 0x1F, 0, 0x8000}, 0, -1, -1, {5, 5, 5, 0}, {10, 5, 0, 0}},
      {"palette", ColorData_SetPalette, 1, 8, {0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000}, 255, -1, -1, {8, 8, 8, 0}, {16, 8, 0, 0}},
      {"grey", ColorData_SetGray, 1, 8, {0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000}, 255, -1, -1, {8, 8, 8, 0}, {16, 8, 0, 0}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorData cd;
    // A non-zero fill proves that the zeros checked below were written by the setter and weren't
    // there by chance.
    std::memset(&cd, 0xA5, sizeof(cd));
    EXPECT_EQ(c.set(&cd), 0);
    EXPECT_EQ(cd.formatKind, 0);
    EXPECT_EQ(cd.channelCount, 0);
    EXPECT_EQ(cd.channelBits, 0);
    EXPECT_EQ(cd.floatFlag, 0);
    EXPECT_EQ(cd.bytesPerPixel, c.bytes);
    EXPECT_EQ(cd.colorBitDepth, c.depth);
    const Masks m = MasksOf(cd);
    EXPECT_EQ(m.red, c.masks.red);
    EXPECT_EQ(m.green, c.masks.green);
    EXPECT_EQ(m.blue, c.masks.blue);
    EXPECT_EQ(m.alpha, c.masks.alpha);
    EXPECT_EQ(m.spare, c.masks.spare);
    EXPECT_EQ(cd.maxPaletteIndex, c.maxIndex);
    EXPECT_EQ(cd.spareShift, c.spareShift < 0 ? 0xA5 : c.spareShift);
    EXPECT_EQ(cd.spareWidth, c.spareWidth < 0 ? 0xA5 : c.spareWidth);
    const uint8_t widths[4] = {cd.redWidth, cd.greenWidth, cd.blueWidth, cd.alphaWidth};
    const uint8_t shifts[4] = {cd.redShift, cd.greenShift, cd.blueShift, cd.alphaShift};
    EXPECT_EQ(0, std::memcmp(widths, c.widths, 4));
    EXPECT_EQ(0, std::memcmp(shifts, c.shifts, 4));
  }
}

// One record goes through all three setters in turn, so each must overwrite what the one before it
// left behind.
TEST(ColorData, PaletteSetters) {
  ColorData cd;
  std::memset(&cd, 0, sizeof(cd));
  cd.palette[9] = 0x12345678;
  ColorData_SetPalette(&cd);
  EXPECT_EQ(cd.palette[9], 0x12345678u) << "SetPalette leaves the palette";

  // Entry i holds i in its three low bytes and 0 in the top byte, so 0x80 gives 0x00808080.
  ColorData_SetGray(&cd);
  EXPECT_EQ(cd.palette[0], 0x00000000u);
  EXPECT_EQ(cd.palette[0x80], 0x00808080u);
  EXPECT_EQ(cd.palette[255], 0x00FFFFFFu);

  struct Case {
    int index;
    int alphaFlag;
    uint32_t entry;
  };
  // Red is the low three bits of the index, green the three bits from bit 3, each scaled by 255 /
  // 7. Blue starts at bit 5 and is scaled by 255 / 3. Index 0x20 therefore gives green 4 x 255 / 7
  // = 145 (0x91) and blue 1 x 255 / 3 = 85 (0x55).
  const Case cases[] = {
      {0, 0, 0x00000000},    {7, 0, 0x00FF0000},  // red 7 x 255 / 7
      {1, 0, 0x00240000},                         // red 255 / 7 = 36
      {8, 0, 0x00002400},                         // green 1
      {0x20, 0, 0x00009155},                      // bit 5 is green's top bit and blue's low bit
      {0x60, 1, 0xFF0091FF},                      // green (0x60 >> 3) & 7 = 4 -> 145, blue 3 -> 255
      {255, 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    ColorData_SetPal8(&cd, c.alphaFlag);
    EXPECT_EQ(cd.palette[c.index], c.entry) << c.index;
    // The top byte belongs to exactly one mask: alpha when the flag is set, spare otherwise.
    EXPECT_EQ(cd.alphaMask, c.alphaFlag ? 0xFF000000u : 0u);
    EXPECT_EQ(cd.spareMask, c.alphaFlag ? 0u : 0xFF000000u);
    EXPECT_EQ(cd.maxPaletteIndex, 255);
  }
}

TEST(ColorData, FromMasks) {
  ColorData cd;
  std::memset(&cd, 0xEE, sizeof(cd));
  // The colour masks cover 0x7FFF of the 16 bits, so the one bit left over becomes the spare mask
  // 0x8000 with shift 15 and width 1.
  ColorData_FromMasks(&cd, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
  EXPECT_EQ(cd.redWidth, 5);
  EXPECT_EQ(cd.greenWidth, 5);
  EXPECT_EQ(cd.blueWidth, 5);
  EXPECT_EQ(cd.alphaWidth, 0);
  EXPECT_EQ(cd.redShift, 10);
  EXPECT_EQ(cd.greenShift, 5);
  EXPECT_EQ(cd.alphaShift, 0);
  EXPECT_EQ(cd.spareMask, 0x8000u);
  EXPECT_EQ(cd.spareShift, 15);
  EXPECT_EQ(cd.spareWidth, 1);
  EXPECT_EQ(cd.bytesPerPixel, 2);
  EXPECT_EQ(cd.palette[100], 0u) << "the whole record is zeroed first";

  // The four masks fill all 32 bits. Spare shift and width must go back to 0 and not keep the 15
  // and 1 from the call above.
  ColorData_FromMasks(&cd, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0);
  EXPECT_EQ(cd.spareMask, 0u);
  EXPECT_EQ(cd.spareShift, 0);
  EXPECT_EQ(cd.spareWidth, 0);

  // With a depth of 0 the pixel size comes from the channels: 4 channels x 32 bits / 8 = 16 bytes.
  // Such a format has no masks at all.
  ColorData_FromMasks(&cd, 0, 0, 0, 0, 0, 4, 32, 1);
  EXPECT_EQ(cd.bytesPerPixel, 16);
  EXPECT_EQ(cd.channelCount, 4);
  EXPECT_EQ(cd.channelBits, 32);
  EXPECT_EQ(cd.floatFlag, 1);
  EXPECT_EQ(cd.redMask | cd.greenMask | cd.blueMask | cd.alphaMask | cd.spareMask, 0u);
  EXPECT_EQ(cd.colorBitDepth, 0);

  // A mask with a gap counts only its lowest run.
  ColorData_FromMasks(&cd, 16, 0x0B00, 0, 0, 0, 0, 0, 0);
  // 0x0B00 has bits 8, 9 and 11 set. Counting starts at bit 8 and stops at the gap, so the width
  // is 2 and bit 11 is left out.
  EXPECT_EQ(cd.redShift, 8);
  EXPECT_EQ(cd.redWidth, 2);
}

// The spare mask is worked out again from the channel widths and the depth, whatever it held
// before. For X1R5G5B5 the widths add up to 15 of 16 bits, which leaves 0x8000.
TEST(ColorData, UpdateNoneMask) {
  ColorData cd;
  ColorData_SetX1R5G5B5(&cd);
  cd.spareMask = 0;
  ColorData_UpdateNoneMask(&cd);
  EXPECT_EQ(cd.spareMask, 0x8000u);
  ColorData_SetARGB8(&cd);
  cd.spareMask = 0x1234;
  ColorData_UpdateNoneMask(&cd);
  EXPECT_EQ(cd.spareMask, 0u) << "widths fill the depth";
  ColorData_SetXRGB8(&cd);
  ColorData_UpdateNoneMask(&cd);
  EXPECT_EQ(cd.spareMask, 0xFF000000u);
}

// A product above 0x7FFFFFFF or with a negative factor gives -1, while 0 is a valid result.
// 0x10000 x 0x10000 is 2^32, which 32-bit arithmetic would turn into 0 and let pass as an empty
// image.
TEST(ImageSize, ProductsAreCheckedIn64Bits) {
  struct Case {
    const char* name;
    int64_t a, b, c;
    int64_t expected;
  };
  const Case cases[] = {
      {"small", 3, 4, 5, 60},
      {"zero", 0, 0x7FFFFFFF, 7, 0},
      {"the largest int", 0x7FFFFFFF, 1, 1, 0x7FFFFFFF},
      {"one past", 0x40000000, 2, 1, -1},
      {"wraps in 32 bits", 0x10000, 0x10000, 1, -1},
      {"2^20 x 2^20 x 4", 1 << 20, 1 << 20, 4, -1},
      {"third factor overflows", 0x10000, 0x100, 0x100, -1},
      {"negative", -1, 4, 1, -1},
      {"negative third", 4, 4, -4, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageSize_Product(c.a, c.b, c.c), c.expected) << c.name;
  }
  // The pitch is the product of both arguments rounded up to a multiple of 4: 3 x 3 = 9 becomes
  // 12, and 20 stays 20. The limit applies after rounding, so 0x7FFFFFFE fails although it fits in
  // an int itself.
  EXPECT_EQ(ImageSize_Pitch(3, 3), 12);
  EXPECT_EQ(ImageSize_Pitch(4, 5), 20);
  EXPECT_EQ(ImageSize_Pitch(1, 0), 0);
  EXPECT_EQ(ImageSize_Pitch(4, 0x20000000), -1);
  EXPECT_EQ(ImageSize_Pitch(1, 0x7FFFFFFE), -1) << "padding would pass the limit";
}

TEST(BaseImage, AllocatorsPadRowsToFourBytes) {
  struct Case {
    const char* name;
    int (*alloc)(int, int, BASEIMAGE*);
    int width, height;
    int pitch, bytesPerPixel;
  };
  const Case cases[] = {
      {"RGB8 3 x 2", BaseImage_AllocRGB8, 3, 2, 12, 3},
      {"XRGB8 5 x 1", BaseImage_AllocXRGB8, 5, 1, 20, 4},
      {"ARGB8 1 x 1", BaseImage_AllocARGB8, 1, 1, 4, 4},
      {"ARGBF32 3 x 2", BaseImage_AllocARGBF32, 3, 2, 48, 16},
  };
  const int blocksBefore = Mem_GetBlockCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BASEIMAGE img;
    // The marker shows that the allocator itself clears mipmapCount and imageCount, so callers may
    // pass an uninitialised record.
    std::memset(&img, 0x5A, sizeof(img));
    ASSERT_EQ(c.alloc(c.width, c.height, &img), 0);
    EXPECT_NE(img.pixels, nullptr);
    EXPECT_EQ(img.pitch, c.pitch);
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, c.height);
    EXPECT_EQ(img.format.bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(img.mipmapCount, 0);
    EXPECT_EQ(img.imageCount, 0);
    EXPECT_EQ(BaseImage_DataSize(&img), c.pitch * c.height);
    std::memset(img.pixels, 0xFF, static_cast<size_t>(c.pitch) * c.height);  // every byte is ours
    EXPECT_EQ(BaseImage_Free(&img), 0);
    // Freeing clears the whole record, not just the pixel pointer. Both records were filled with
    // memset, so the byte comparison also has defined values in any padding between fields.
    BASEIMAGE zero;
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(0, std::memcmp(&img, &zero, sizeof(img)));
  }
  EXPECT_EQ(Mem_GetBlockCount(), blocksBefore);

  BASEIMAGE pal;
  // Five index bytes are padded to 8. The last argument asks for palette alpha, which makes entry
  // 255 opaque white.
  ASSERT_EQ(BaseImage_AllocPal8(5, 2, &pal, 1), 0);
  EXPECT_EQ(pal.pitch, 8);
  EXPECT_EQ(pal.format.alphaMask, 0xFF000000u);
  EXPECT_EQ(pal.format.palette[255], 0xFFFFFFFFu);
  BaseImage_Free(&pal);

  BASEIMAGE zero;
  std::memset(&zero, 0, sizeof(zero));
  EXPECT_EQ(BaseImage_Free(&zero), 0) << "an empty record frees to itself";
}

TEST(BaseImage, AllocatorsRefuseSizesBeyondAnInt) {
  struct Case {
    const char* name;
    int width, height;
  };
  // The first case passes the row check, as 2^20 x 4 is 2^22 bytes, and fails only when multiplied
  // by the height. The second already fails on the row: 0x20000000 x 4 = 2^31.
  const Case cases[] = {
      {"2^20 x 2^20", 1 << 20, 1 << 20},
      {"row beyond an int", 0x20000000, 1},
      {"negative width", -4, 4},
      {"negative height", 4, -1},
  };
  const int blocksBefore = Mem_GetBlockCount();
  for (const Case& c : cases) {
    BASEIMAGE img;
    std::memset(&img, 0, sizeof(img));
    EXPECT_EQ(BaseImage_AllocARGB8(c.width, c.height, &img), -1) << c.name;
    EXPECT_EQ(img.pixels, nullptr) << c.name;
    // A refused record isn't empty, so a caller must go by the return value or the null pixels and
    // not by the width.
    EXPECT_EQ(img.width, c.width) << "the format and sizes stay written";
    EXPECT_EQ(img.format.bytesPerPixel, 4);
  }
  EXPECT_EQ(Mem_GetBlockCount(), blocksBefore);
}

// A view is a second record over the same pixel memory. Only the original image is freed here;
// freeing a view as well would release the block twice.
TEST(BaseImage, MakeSubViews) {
  BASEIMAGE img;
  ASSERT_EQ(BaseImage_AllocXRGB8(6, 7, &img), 0);
  BASEIMAGE view;
  ASSERT_EQ(BaseImage_MakeSub(&img, 0, 0, 6, 7, &view), 0);
  EXPECT_EQ(0, std::memcmp(&view, &img, sizeof(img))) << "the whole rectangle is the image";

  // The right and bottom edges are exclusive, so 2..5 by 3..7 is 3 x 4 pixels. The view keeps the
  // parent's pitch of 24, and its first pixel lies 2 x 4 + 3 x 24 = 80 bytes in.
  ASSERT_EQ(BaseImage_MakeSub(&img, 2, 3, 5, 7, &view), 0);
  EXPECT_EQ(view.width, 3);
  EXPECT_EQ(view.height, 4);
  EXPECT_EQ(view.pitch, img.pitch);
  EXPECT_EQ(view.pixels, img.pixels + 2 * 4 + 3 * img.pitch);

  struct Case {
    const char* name;
    int x1, y1, x2, y2;
  };
  const Case refused[] = {
      {"empty width", 2, 2, 2, 5},        {"empty height", 1, 4, 3, 4},
      {"one past the right", 0, 0, 7, 7}, {"one past the bottom", 0, 0, 6, 8},
      {"negative x", -1, 0, 3, 3},        {"negative y", 0, -1, 3, 3},
      {"reversed", 4, 0, 2, 3},
  };
  for (const Case& c : refused) {
    BASEIMAGE out;
    std::memset(&out, 0x77, sizeof(out));
    EXPECT_EQ(BaseImage_MakeSub(&img, c.x1, c.y1, c.x2, c.y2, &out), -1) << c.name;
    EXPECT_EQ(out.width, 0x77777777) << "out untouched: " << c.name;
  }

  // Both copies share the pixels of img and are never freed. The rectangle is valid, so the
  // refusal comes from the mipmap count and from the block-compressed format.
  BASEIMAGE levels = img;
  levels.mipmapCount = 2;
  EXPECT_EQ(BaseImage_MakeSub(&levels, 0, 0, 1, 1, &view), -1);
  BASEIMAGE compressed = img;
  compressed.format.formatKind = kColorFormatDxt1;
  EXPECT_EQ(BaseImage_MakeSub(&compressed, 0, 0, 1, 1, &view), -1);
  BaseImage_Free(&img);
}

TEST(BaseImage, DataSizeOfLevelsAndBlocks) {
  struct Case {
    const char* name;
    uint8_t kind;
    int width, height, pitch, bytesPerPixel, mipmaps;
    int expected;
  };
  // Compressed kinds ignore the pitch and count 4 x 4 blocks, rounded up: 6 x 6 DXT1 is 2 x 2
  // blocks of 8 bytes = 32. Levels smaller than a block still take a whole one, so 4 x 4, 2 x 2
  // and 1 x 1 in DXT5 cost 3 x 16 = 48. A mipmap count of 0 means one level.
  const Case cases[] = {
      {"6 x 6 DXT1", kColorFormatDxt1, 6, 6, 0, 0, 0, 32},
      {"4 x 4 DXT5, 3 levels", kColorFormatDxt5, 4, 4, 0, 0, 3, 48},
      {"1 x 1 DXT3", kColorFormatDxt3, 1, 1, 0, 0, 1, 16},
      {"BC7 8 x 4", kColorFormatBc7, 8, 4, 0, 0, 0, 32},
      {"plain 5 x 3 XRGB8", kColorFormatPlain, 5, 3, 20, 4, 0, 60},
      // Level 0 at its pitch, then 2 x 1 and 1 x 1 unpadded: 12 x 4 + 2 x 3 + 1 x 3.
      {"plain 4 x 3 RGB8, 3 levels", kColorFormatPlain, 4, 3, 12, 3, 3, 36 + 6 + 3},
      {"unknown kind", 8, 4, 4, 0, 0, 0, -1},
      {"beyond an int", kColorFormatPlain, 0x10000, 0x10000, 0x40000, 4, 0, -1},
  };
  for (const Case& c : cases) {
    BASEIMAGE img;
    std::memset(&img, 0, sizeof(img));
    img.format.formatKind = c.kind;
    img.format.bytesPerPixel = static_cast<uint8_t>(c.bytesPerPixel);
    img.width = c.width;
    img.height = c.height;
    img.pitch = c.pitch;
    img.mipmapCount = c.mipmaps;
    EXPECT_EQ(BaseImage_DataSize(&img), c.expected) << c.name;
  }
}

TEST(BaseImage, MaxPaletteIndex) {
  BASEIMAGE img;
  ASSERT_EQ(BaseImage_AllocPal8(3, 2, &img, 0), 0);
  std::memset(img.pixels, 7, static_cast<size_t>(img.pitch) * img.height);
  EXPECT_EQ(BaseImage_MaxPaletteIndex(&img), 7);
  img.pixels[3] = 255;  // padding beyond the width is not looked at
  EXPECT_EQ(BaseImage_MaxPaletteIndex(&img), 7);
  // This is the last pixel of the last row, so the scan must reach both far edges.
  img.pixels[img.pitch + 2] = 200;
  EXPECT_EQ(BaseImage_MaxPaletteIndex(&img), 200);
  img.pixels[1] = 255;
  EXPECT_EQ(BaseImage_MaxPaletteIndex(&img), 255);
  // An image without rows gives 0, while -1 is kept for images that have no palette indices.
  BASEIMAGE noRows = img;
  noRows.height = 0;
  EXPECT_EQ(BaseImage_MaxPaletteIndex(&noRows), 0);
  BaseImage_Free(&img);

  ASSERT_EQ(BaseImage_AllocXRGB8(2, 2, &img), 0);
  EXPECT_EQ(BaseImage_MaxPaletteIndex(&img), -1);
  BaseImage_Free(&img);
}

// The start flag is shared by the whole process and doesn't count calls: a second start fails but
// leaves the module started, and one end stops it.
TEST(BaseImage, StartAndEndBuildTheTables) {
  EXPECT_EQ(BaseImage_TerminateSystem(), -1) << "end before any start";
  ASSERT_EQ(BaseImage_InitSystem(), 0);
  EXPECT_EQ(BaseImage_IsStarted(), 1);
  EXPECT_EQ(BaseImage_InitSystem(), -1) << "second start";
  EXPECT_EQ(BaseImage_IsStarted(), 1);

  struct ClampCase {
    int index;
    int expected;
  };
  for (const ClampCase& c :
       {ClampCase{-512, 0}, {-1, 0}, {0, 0}, {128, 128}, {255, 255}, {256, 255}, {767, 255}}) {
    EXPECT_EQ(ByteClamp(c.index), c.expected) << c.index;
  }
  // The checked chroma entries are a factor times the distance from 128, and luma times the
  // distance from 16. Entry 255 is therefore 127 steps up, entry 0 is 128 steps down, and a
  // negative factor turns uToGreen[0] positive.
  EXPECT_EQ(YuvToRgbTables.vToRed[255], 26148 * 127);
  EXPECT_EQ(YuvToRgbTables.uToGreen[0], 6406 * 128);
  EXPECT_EQ(YuvToRgbTables.vToGreen[128], 0);
  EXPECT_EQ(YuvToRgbTables.uToBlue[0], -33062 * 128);
  EXPECT_EQ(YuvToRgbTables.luma[16], 0);
  EXPECT_EQ(YuvToRgbTables.luma[0], -19070 * 16);

  EXPECT_EQ(AlphaMulTable[255][255], 255);
  EXPECT_EQ(AlphaMulTable[128][255], 128);
  EXPECT_EQ(AlphaMulTable[128][128], 64);  // 16384 / 255 = 64.25
  EXPECT_EQ(AlphaMulTable[0][200], 0);
  // Division by an alpha of 0 is defined as 0. Other entries are value x 255 / alpha, rounded down
  // and capped: 200 x 255 / 100 = 510 becomes 255.
  EXPECT_EQ(AlphaDivTable[100][0], 0);
  EXPECT_EQ(AlphaDivTable[64][128], 127);  // 16320 / 128 = 127.5
  EXPECT_EQ(AlphaDivTable[200][100], 255);
  EXPECT_EQ(AlphaDivTable[255][255], 255);

  EXPECT_EQ(BaseImage_TerminateSystem(), 0);
  EXPECT_EQ(BaseImage_IsStarted(), 0);
  EXPECT_EQ(BaseImage_TerminateSystem(), -1);
  EXPECT_EQ(AlphaMulTable[128][128], 64) << "the tables outlive the module";
}

}  // namespace
