/*
 * Reads and writes single pixels in packed, palette, float and block-compressed images and checks
 * both the values and the memory around them. Each test gets a format from AccessFormat,
 * FloatFormat or a ColorData setter and wraps it in a TestImage, which supplies zeroed pixels with
 * guard bytes behind them. Values then go through BaseImage_SetPixel and BaseImage_GetPixel, while
 * Pixel_Store, Pixel_Load or memcpy reach the raw bytes, so that an error in one direction cannot
 * hide behind the same error in the other.
 */
#include "media/image/pixel_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/base/memory.h"
#include "media/image/color_value.h"

namespace {

using namespace DiVod;

// An image whose pixels live in a vector with guard bytes after the last row.
struct TestImage {
  BASEIMAGE img;
  std::vector<uint8_t> bytes;
  size_t dataBytes;

  // img.pixels points into the vector of the same object, so a copied TestImage would still
  // address the original's memory. A pitch of 0, as in the compressed test, leaves just the 16
  // guard bytes.
  TestImage(const ColorData& format, int width, int height, int pitch) {
    std::memset(&img, 0, sizeof(img));
    img.format = format;
    img.width = width;
    img.height = height;
    img.pitch = pitch;
    dataBytes = static_cast<size_t>(pitch) * height;
    bytes.assign(dataBytes + 16, 0xCC);
    // Pixels start at 0 and the guard at 0xCC, so an untouched pixel reads as 0 and a write past
    // the last row changes the guard.
    std::memset(bytes.data(), 0, dataBytes);
    img.pixels = bytes.data();
  }
  bool GuardIntact() const {
    for (size_t i = dataBytes; i < bytes.size(); ++i) {
      if (bytes[i] != 0xCC) return false;
    }
    return true;
  }
};

// Clears the struct before the setter runs, so a field the setter leaves alone is 0 rather than
// stack contents.
ColorData AccessFormat(int (*set)(ColorData*)) {
  ColorData cd;
  std::memset(&cd, 0, sizeof(cd));
  set(&cd);
  return cd;
}

// Depth and masks are 0 here; channel count and bits give the pixel size. Four channels of 32 bits
// make 16 bytes.
ColorData FloatFormat(int channels, int bits) {
  ColorData cd;
  ColorData_FromMasks(&cd, 0, 0, 0, 0, 0, channels, bits, 1);
  return cd;
}

TEST(PixelAccess, ReadPixelARGBPlacesChannelsInTheirTopBits) {
  struct Case {
    const char* name;
    ColorData cd;
    uint32_t value;
    uint32_t expected;
  };
  ColorData a1r5g5b5;
  ColorData_FromMasks(&a1r5g5b5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0);
  // Narrow channels are shifted up and their low bits stay 0. R5G6B5 white has red 31 << 3 = 0xF8
  // and green 63 << 2 = 0xFC, and a set one-bit alpha becomes 0x80, not 0xFF.
  const Case cases[] = {
      {"R5G6B5 white", AccessFormat(ColorData_SetR5G6B5), 0xFFFF, 0x00F8FCF8},
      {"A1R5G5B5 opaque blue", a1r5g5b5, 0x801F, 0x800000F8},
      {"RGB8", AccessFormat(ColorData_SetRGB8), 0x123456, 0x00123456},
      {"BGR8", AccessFormat(ColorData_SetBGR8), 0x123456, 0x00563412},
      {"ARGB8", AccessFormat(ColorData_SetARGB8), 0x80123456, 0x80123456},
      {"XRGB8 drops the spare byte", AccessFormat(ColorData_SetXRGB8), 0xFF123456, 0x00123456},
  };
  for (const Case& c : cases) {
    TestImage t(c.cd, 2, 2, 8);
    // Writes pixel (1, 1) alone. The 0 expected from (0, 0) below then shows that both coordinates
    // take part in the address.
    Pixel_Store(t.img.pixels + t.img.pitch + c.cd.bytesPerPixel, c.cd.bytesPerPixel, c.value);
    EXPECT_EQ(BaseImage_ReadPixelARGB(&t.img, 1, 1), c.expected) << c.name;
    EXPECT_EQ(BaseImage_ReadPixelARGB(&t.img, 0, 0), 0u) << c.name;
  }
  BASEIMAGE empty;
  std::memset(&empty, 0, sizeof(empty));
  EXPECT_EQ(BaseImage_ReadPixelARGB(&empty, 0, 0), 0u);
}

TEST(PixelAccess, GetPixelRefusesOutsideTheImage) {
  TestImage t(AccessFormat(ColorData_SetARGB8), 3, 2, 12);
  struct Case {
    int x, y;
  };
  // Valid x is 0 to 2 and valid y 0 to 1, so four cases lie one step outside. The last is the
  // smallest int, written as a subtraction because 2147483648 does not fit an int.
  for (const Case& c : {Case{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {-2147483647 - 1, 0}}) {
    int red = 77, green = 77, blue = 77, alpha = 77;
    EXPECT_EQ(BaseImage_GetPixel(&t.img, c.x, c.y, &red, &green, &blue, &alpha), -1) << c.x << "," << c.y;
    EXPECT_EQ(red + green + blue + alpha, 4 * 77) << "nothing written";
    EXPECT_EQ(BaseImage_SetPixel(&t.img, c.x, c.y, 1, 2, 3, 4), -1);
  }
  EXPECT_TRUE(t.GuardIntact());
}

TEST(PixelAccess, SetAndGetByPixelSize) {
  struct Case {
    const char* name;
    ColorData cd;
    int red, green, blue, alpha;
    int readRed, readGreen, readBlue, readAlpha;
    uint32_t stored;
  };
  // GetPixel rescales to 0-255, unlike ReadPixelARGB. Green 128 is stored in six bits as 32 and
  // returns as 32 x 255 / 63 = 129; blue 8 is stored as 1 and returns as 255 / 31 = 8.
  const Case cases[] = {
      {"ARGB8", AccessFormat(ColorData_SetARGB8), 1, 2, 3, 4, 1, 2, 3, 4, 0x04010203},
      {"RGB8 stores 3 bytes", AccessFormat(ColorData_SetRGB8), 0x12, 0x34, 0x56, 0, 0x12, 0x34, 0x56, 0,
       0x123456},
      {"R5G6B5 drops low bits", AccessFormat(ColorData_SetR5G6B5), 255, 128, 8, 0, 255, 129, 8, 0, 0xFC01},
      {"X1R5G5B5 sets the spare bit", AccessFormat(ColorData_SetX1R5G5B5), 0, 0, 0, 0, 0, 0, 0, 0, 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage t(c.cd, 3, 3, 12);
    ASSERT_EQ(BaseImage_SetPixel(&t.img, 2, 1, c.red, c.green, c.blue, c.alpha), 0);
    const int bytes = c.cd.bytesPerPixel;
    EXPECT_EQ(Pixel_Load(t.img.pixels + t.img.pitch + 2 * bytes, bytes), c.stored);
    int red, green, blue, alpha;
    ASSERT_EQ(BaseImage_GetPixel(&t.img, 2, 1, &red, &green, &blue, &alpha), 0);
    EXPECT_EQ(red, c.readRed);
    EXPECT_EQ(green, c.readGreen);
    EXPECT_EQ(blue, c.readBlue);
    EXPECT_EQ(alpha, c.readAlpha);
    EXPECT_TRUE(t.GuardIntact());
  }
}

TEST(PixelAccess, PaletteImagesStoreTheNearestIndex) {
  ColorData cd;
  std::memset(&cd, 0, sizeof(cd));
  ColorData_SetPal8(&cd, 1);
  TestImage t(cd, 4, 1, 4);
  ASSERT_EQ(BaseImage_SetPixel(&t.img, 1, 0, 255, 0, 0, 0), 0);
  // Alpha was written as 0 but reads back as 255 below: the pixel holds an index alone, so alpha
  // comes from the palette entry.
  EXPECT_EQ(t.img.pixels[1], 7) << "pure red of the 3-3-2 palette";
  int red, green, blue, alpha;
  ASSERT_EQ(BaseImage_GetPixel(&t.img, 1, 0, &red, &green, &blue, &alpha), 0);
  EXPECT_EQ(red, 255);
  EXPECT_EQ(green, 0);
  EXPECT_EQ(blue, 0);
  EXPECT_EQ(alpha, 255) << "the entry's alpha byte";
}

TEST(PixelAccess, FloatPixelsAreNotClamped) {
  TestImage t(FloatFormat(4, 32), 2, 1, 32);
  // Scaled by 255 and truncated: 0.5 gives 127 and 2.0 gives 510. In the other direction 510 is
  // stored as 2.0.
  const float values[4] = {0.5f, 1.0f, 2.0f, 0.0f};
  std::memcpy(t.img.pixels + 16, values, sizeof(values));
  int red, green, blue, alpha;
  ASSERT_EQ(BaseImage_GetPixel(&t.img, 1, 0, &red, &green, &blue, &alpha), 0);
  EXPECT_EQ(red, 127);
  EXPECT_EQ(green, 255);
  EXPECT_EQ(blue, 510);
  EXPECT_EQ(alpha, 0);
  ASSERT_EQ(BaseImage_SetPixel(&t.img, 0, 0, 255, 51, 0, 510), 0);
  float stored[4];
  std::memcpy(stored, t.img.pixels, sizeof(stored));
  EXPECT_EQ(stored[0], 1.0f);
  EXPECT_EQ(stored[1], 51.0f / 255.0f);
  EXPECT_EQ(stored[3], 2.0f);
}

// Images of fewer than four float channels are addressed at their own pixel size: every pixel
// of the last row is reachable and nothing beyond the pixel memory is touched.
TEST(PixelAccess, FloatImagesOfFewerChannelsUseTheirOwnStride) {
  struct Case {
    const char* name;
    int channels, bits;
  };
  const Case cases[] = {{"one single", 1, 32},
                        {"two singles", 2, 32},
                        {"three halves", 3, 16},
                        {"one half", 1, 16},
                        {"four halves", 4, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = 5, height = 3;
    // Three halves take 6 bytes, so a row of five takes 30. With a fixed four-channel stride of 16
    // bytes, pixel 4 of the "one single" image would start at byte 64 of a 20-byte row.
    const int pixelBytes = c.channels * c.bits / 8;
    TestImage t(FloatFormat(c.channels, c.bits), width, height, width * pixelBytes);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(BaseImage_SetPixel(&t.img, x, y, 10 * x + y, 100, 200, 255), 0);
      }
    }
    EXPECT_TRUE(t.GuardIntact());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // -1 cannot result from the non-negative values stored above, so it marks outputs that
        // GetPixel left alone.
        int values[4] = {-1, -1, -1, -1};
        ASSERT_EQ(BaseImage_GetPixel(&t.img, x, y, &values[0], &values[1], &values[2], &values[3]), 0);
        const int expected[4] = {10 * x + y, 100, 200, 255};
        for (int k = 0; k < 4; ++k) {
          if (k < c.channels) {
            // value / 255 is truncated on the way back (and halves keep 11 bits): at most one lower.
            EXPECT_LE(values[k], expected[k]) << x << "," << y << " channel " << k;
            EXPECT_GE(values[k], expected[k] - 1) << x << "," << y << " channel " << k;
          } else {
            EXPECT_EQ(values[k], -1) << "channels beyond the count stay unwritten";
          }
        }
      }
    }
  }
}

TEST(PixelAccess, HalfChannelsReadByValue) {
  TestImage t(FloatFormat(4, 16), 1, 1, 8);
  // As half floats these are 1.0, negative zero, infinity and the smallest subnormal, 2^-24, which
  // times 255 still truncates to 0.
  const uint16_t halves[4] = {0x3C00, 0x8000, 0x7C00, 0x0001};
  std::memcpy(t.img.pixels, halves, sizeof(halves));
  int red, green, blue, alpha;
  ASSERT_EQ(BaseImage_GetPixel(&t.img, 0, 0, &red, &green, &blue, &alpha), 0);
  EXPECT_EQ(red, 255);
  EXPECT_EQ(green, 0) << "negative zero";
  EXPECT_EQ(blue, 2147483647) << "infinity saturates";
  EXPECT_EQ(alpha, 0) << "subnormal";
}

TEST(PixelAccess, CompressedImagesWithoutADecoderAreRefused) {
  TestImage t(AccessFormat(ColorData_SetARGB8), 4, 4, 0);
  // Depth and masks still describe ARGB8, so the refusal has to come from the format kind alone.
  t.img.format.formatKind = kColorFormatBc7;  // the one kind the block decoder does not decode
  int red = 0;
  EXPECT_EQ(BaseImage_GetPixel(&t.img, 0, 0, &red, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(BaseImage_SetPixel(&t.img, 0, 0, 1, 2, 3, 4), -1);
  EXPECT_EQ(t.img.format.formatKind, kColorFormatBc7);
}

TEST(PixelAccess, UnsupportedSizes) {
  ColorData wide = FloatFormat(4, 8);  // a float flag with 8-bit channels
  TestImage t(wide, 1, 1, 4);
  int red;
  EXPECT_EQ(BaseImage_GetPixel(&t.img, 0, 0, &red, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(BaseImage_SetPixel(&t.img, 0, 0, 1, 1, 1, 1), -1);
  // Reading and writing differ for this size: GetPixel returns -1, while SetPixel returns 0. A
  // result of 0 therefore does not prove that a value was stored.
  ColorData big;
  ColorData_FromMasks(&big, 0, 0, 0, 0, 0, 4, 16, 0);  // 8 bytes of integer channels
  TestImage u(big, 1, 1, 8);
  EXPECT_EQ(BaseImage_GetPixel(&u.img, 0, 0, &red, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(BaseImage_SetPixel(&u.img, 0, 0, 1, 1, 1, 1), 0) << "stores nothing";
  EXPECT_TRUE(u.GuardIntact());
}

}  // namespace
