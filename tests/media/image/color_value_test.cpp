/*
 * Checks how colours become packed integers and back, for the current screen and for a described
 * pixel format, and how 16-bit half floats convert to and from 32-bit floats. Many tests loop over
 * a table of named cases so that a failure can be told apart. The screen functions take no format
 * argument, so their tests set the global g_GraphicsSystem through a scoped guard, while the
 * format tests pass a ColorData. Two tests run through all 65536 16-bit values to show which ones
 * survive a round trip.
 */
#include "media/image/color_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "media/graphics/graphics_system.h"

namespace {

using namespace DiVod;

// Puts the screen state of a test in place and restores the previous one.
class ScreenState {
 public:
  // The initializer list copies the whole global before the body changes two of its fields. In the
  // other order the destructor would restore the test's own settings.
  ScreenState(int hardwareInUse, int colorBits) : saved_(g_GraphicsSystem) {
    g_GraphicsSystem.hardwareInUse = hardwareInUse;
    g_GraphicsSystem.colorBits = colorBits;
  }
  ~ScreenState() { g_GraphicsSystem = saved_; }

 private:
  GraphicsSystemState saved_;
};

ColorData Format(int (*set)(ColorData*)) {
  ColorData cd;
  // Gives a defined value to any field that the setter leaves alone.
  std::memset(&cd, 0, sizeof(cd));
  set(&cd);
  return cd;
}

TEST(ColorValue, PackScreenFollowsTheRenderer) {
  struct Case {
    const char* name;
    int hardware, bits;
    int red, green, blue;
    uint32_t expected;
  };
  // Hardware cases use 8 bits per channel under a 0xFF top byte, even at a depth of 16. In
  // software a depth of 16 means 5-6-5: red 7 and blue 7 lose their low 3 bits and green 3 its low
  // 2, so all become 0.
  const Case cases[] = {
      {"hardware red", 1, 16, 255, 0, 0, 0xFFFF0000},
      {"hardware mixed", 1, 32, 0x12, 0x34, 0x56, 0xFF123456},
      {"software 16-bit red", 0, 16, 255, 0, 0, 0xF800},
      {"software 16-bit drops low bits", 0, 16, 7, 3, 7, 0x0000},
      {"software 16-bit white", 0, 16, 255, 255, 255, 0xFFFF},
      {"software 32-bit red sets the spare byte", 0, 32, 255, 0, 0, 0xFFFF0000},
      {"software 32-bit black", 0, 32, 0, 0, 0, 0xFF000000},
      {"software 8-bit screen uses the 32-bit format", 0, 8, 1, 2, 3, 0xFF010203},
      {"software keeps only the low byte", 0, 32, 0x1FF, 0, 0, 0xFFFF0000},
  };
  for (const Case& c : cases) {
    // The guard lives for one pass of the loop, so each case starts from the original state and
    // nothing leaks into later tests.
    ScreenState state(c.hardware, c.bits);
    EXPECT_EQ(Color_PackScreen(c.red, c.green, c.blue), c.expected) << c.name;
  }
}

TEST(ColorValue, UnpackScreenRescales) {
  struct Case {
    const char* name;
    int hardware, bits;
    uint32_t colour;
    int red, green, blue;
  };
  // Narrow channels are stretched to 0-255: green 1 of 63 gives 4 (255 / 63 is just over 4) and
  // blue 1 of 31 gives 8.
  const Case cases[] = {
      {"16-bit red", 0, 16, 0xF800, 255, 0, 0},          {"16-bit green 1", 0, 16, 0x0020, 0, 4, 0},
      {"16-bit blue 1", 0, 16, 0x0001, 0, 0, 8},         {"32-bit", 0, 32, 0xFF123456, 0x12, 0x34, 0x56},
      {"hardware", 1, 16, 0x00ABCDEF, 0xAB, 0xCD, 0xEF},
  };
  for (const Case& c : cases) {
    ScreenState state(c.hardware, c.bits);
    // Starting at -1 makes an output that is never written fail, even where the expected channel
    // is 0.
    int red = -1, green = -1, blue = -1;
    EXPECT_EQ(Color_UnpackScreen(c.colour, &red, &green, &blue), 0);
    EXPECT_EQ(red, c.red) << c.name;
    EXPECT_EQ(green, c.green) << c.name;
    EXPECT_EQ(blue, c.blue) << c.name;
  }
}

TEST(ColorValue, PackColorByFormat) {
  struct Case {
    const char* name;
    ColorData cd;
    int red, green, blue, alpha;
    uint32_t expected;
  };
  // These formats have no masks, just a channel count and a width. Red fills the lowest bits and
  // later channels go above it, so 9, 2, 3, 4 packs to 0x0209 with two channels; those past the
  // count are dropped.
  ColorData grey, pair, rgb, rgba, halves;
  ColorData_FromMasks(&grey, 0, 0, 0, 0, 0, 1, 8, 0);
  ColorData_FromMasks(&pair, 0, 0, 0, 0, 0, 2, 8, 0);
  ColorData_FromMasks(&rgb, 0, 0, 0, 0, 0, 3, 8, 0);
  ColorData_FromMasks(&rgba, 0, 0, 0, 0, 0, 4, 8, 0);
  ColorData_FromMasks(&halves, 0, 0, 0, 0, 0, 4, 16, 1);
  // Bits that no channel owns are set: XRGB8 puts 0xFF in its top byte and ignores alpha 4. ARGB8
  // and ABGR8 get the same input, so swapping red and blue would show.
  const Case cases[] = {
      {"R5G6B5 white", Format(ColorData_SetR5G6B5), 255, 255, 255, 0, 0xFFFF},
      {"X1R5G5B5 black sets the spare bit", Format(ColorData_SetX1R5G5B5), 0, 0, 0, 0, 0x8000},
      {"XRGB8", Format(ColorData_SetXRGB8), 1, 2, 3, 4, 0xFF010203},
      {"ARGB8", Format(ColorData_SetARGB8), 1, 2, 3, 4, 0x04010203},
      {"ABGR8", Format(ColorData_SetABGR8), 1, 2, 3, 4, 0x04030201},
      {"one 8-bit channel", grey, 9, 2, 3, 4, 9},
      {"two 8-bit channels", pair, 9, 2, 3, 4, 0x0209},
      {"three 8-bit channels", rgb, 9, 2, 3, 4, 0x030209},
      {"four 8-bit channels", rgba, 9, 2, 3, 4, 0x04030209},
      {"half floats pack to their spare mask", halves, 9, 2, 3, 4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColorData_PackColor(&c.cd, c.red, c.green, c.blue, c.alpha), c.expected) << c.name;
  }
}

TEST(ColorValue, PackColorFindsTheFirstNearestPaletteEntry) {
  ColorData cd = Format(ColorData_SetPalette);
  std::memset(cd.palette, 0, sizeof(cd.palette));
  for (int i = 0; i < 256; ++i) cd.palette[i] = 0x00404040;
  cd.palette[3] = 0x00FF0000;
  cd.palette[9] = 0x00FF0000;
  cd.palette[200] = 0xFF00FF00;  // beyond any highest index: still searched
  cd.maxPaletteIndex = 15;
  // Entries 3 and 9 hold the same red, so an equally near later entry must not replace an earlier
  // one.
  EXPECT_EQ(ColorData_PackColor(&cd, 255, 0, 0, 0), 3u);
  EXPECT_EQ(ColorData_PackColor(&cd, 250, 10, 0, 0), 3u);
  EXPECT_EQ(ColorData_PackColor(&cd, 0, 255, 0, 0), 200u);
  EXPECT_EQ(ColorData_PackColor(&cd, 0x40, 0x40, 0x40, 0), 0u);
}

TEST(ColorValue, UnpackColor) {
  struct Case {
    const char* name;
    ColorData cd;
    uint32_t value;
    int red, green, blue, alpha;
  };
  ColorData a4r4g4b4, grey;
  ColorData_FromMasks(&a4r4g4b4, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0);
  ColorData_FromMasks(&grey, 0, 0, 0, 0, 0, 1, 8, 0);
  ColorData argb1;
  ColorData_FromMasks(&argb1, 32, 0xFF0000, 0xFF00, 0xFF, 0x80000000, 0, 0, 0);
  // A 4-bit channel scales by 17, so the 8 in 0xF18F becomes 0x88. Formats without an alpha mask
  // report alpha 0, not 255. The grey format has no masks at all, so unpacking does not undo its
  // packing.
  const Case cases[] = {
      {"X1R5G5B5 white", Format(ColorData_SetX1R5G5B5), 0x7FFF, 255, 255, 255, 0},
      {"R5G6B5 green 1", Format(ColorData_SetR5G6B5), 0x0020, 0, 4, 0, 0},
      {"ARGB8", Format(ColorData_SetARGB8), 0x80102030, 0x10, 0x20, 0x30, 0x80},
      {"XRGB8 without alpha reads alpha 0", Format(ColorData_SetXRGB8), 0xFF102030, 0x10, 0x20, 0x30, 0},
      {"8-bit colour, 1-bit alpha rescaled", argb1, 0x80102030, 0x10, 0x20, 0x30, 255},
      {"A4R4G4B4", a4r4g4b4, 0xF18F, 0x11, 0x88, 0xFF, 0xFF},
      {"0-width channels unpack as 0", grey, 0xFFFFFFFF, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int red = -1, green = -1, blue = -1, alpha = -1;
    EXPECT_EQ(ColorData_UnpackColor(&c.cd, c.value, &red, &green, &blue, &alpha), 0);
    EXPECT_EQ(red, c.red) << c.name;
    EXPECT_EQ(green, c.green) << c.name;
    EXPECT_EQ(blue, c.blue) << c.name;
    EXPECT_EQ(alpha, c.alpha) << c.name;
  }
  const ColorData cd = Format(ColorData_SetARGB8);
  EXPECT_EQ(ColorData_UnpackColor(&cd, 0x12345678, nullptr, nullptr, nullptr, nullptr), 0)
      << "outputs optional";
}

// Every 16-bit value unpacks to 0-255 channels that pack back to the same value (the spare bit
// of X1R5G5B5 set), and the rescaled channels keep the value's bits on top.
TEST(ColorValue, EverySixteenBitValueRoundTrips) {
  struct Case {
    const char* name;
    ColorData cd;
  };
  const Case cases[] = {{"R5G6B5", Format(ColorData_SetR5G6B5)}, {"X1R5G5B5", Format(ColorData_SetX1R5G5B5)}};
  for (const Case& c : cases) {
    int mismatches = 0;
    for (uint32_t v = 0; v < 0x10000; ++v) {
      int red, green, blue, alpha;
      ColorData_UnpackColor(&c.cd, v, &red, &green, &blue, &alpha);
      const uint32_t packed = ColorData_PackColor(&c.cd, red, green, blue, alpha);
      // Packing sets the spare bit, so X1R5G5B5 value 0x0000 has to come back as 0x8000.
      if (packed != (v | c.cd.spareMask) || alpha != 0) {
        // All mismatches are counted but just the first four are printed, which keeps one broken
        // shift from flooding the log.
        if (++mismatches < 5) {
          ADD_FAILURE() << c.name << " value " << v << " packs back to " << packed;
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << c.name;
  }
}

// A record read from a file may hold any shift: channels beyond the value read as 0.
TEST(ColorValue, ShiftsBeyondTheValueReadZero) {
  ColorData cd = Format(ColorData_SetARGB8);
  // Shifting a 32-bit value by 32 or more is undefined in C++, so shifts of 200 and 40 have to be
  // caught before they are applied.
  cd.redShift = 200;
  cd.alphaShift = 40;
  int red = -1, green = -1, blue = -1, alpha = -1;
  EXPECT_EQ(ColorData_UnpackColor(&cd, 0xFFFFFFFF, &red, &green, &blue, &alpha), 0);
  EXPECT_EQ(red, 0);
  EXPECT_EQ(green, 255);
  EXPECT_EQ(alpha, 0);
  // Channels of 8 bits need no scaling; a green width of 3 calls for it, and the large red shift
  // must be handled there too.
  cd.greenWidth = 3;  // the rescaling branch
  EXPECT_EQ(ColorData_UnpackColor(&cd, 0xFFFFFFFF, &red, &green, &blue, &alpha), 0);
  EXPECT_EQ(red, 0);
  // The mask keeps the blue byte, the one channel whose shift and width are both untouched so far.
  EXPECT_EQ(ColorData_PackColor(&cd, 255, 255, 255, 255) & 0xFF, 0xFFu) << "packing ignores the bad shifts";
  cd.blueWidth = 200;
  EXPECT_EQ(ColorData_PackColor(&cd, 255, 255, 255, 255) & 0xFF, 0u) << "and widths beyond the value";
}

TEST(ColorValue, PackARGBKeepsLowBytes) {
  EXPECT_EQ(Color_PackARGB(0x12, 0x34, 0x56, 0x78), 0x78123456u);
  // Arguments are cut to their low byte, not clamped: 0x100 becomes 0 and -1 becomes 0xFF.
  EXPECT_EQ(Color_PackARGB(0x1FF, -1, 0x100, 0x2AB), 0xABFFFF00u);
}

// Comparing bits tells 0.0 from -0.0, which == treats as equal. NaN comes first because it has
// many bit patterns, and any of them is accepted.
bool SameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

TEST(ColorValue, HalfToFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    int half;
    float expected;
  };
  // A half has 1 sign, 5 exponent and 10 mantissa bits. Exponent 15 is the bias, so 0x3C00 is 1.0.
  // With exponent 0 the mantissa counts steps of 2^-24, so 0x8200 is -512 of them.
  const Case cases[] = {
      {"zero", 0x0000, 0.0f},
      {"negative zero", 0x8000, -0.0f},
      {"one", 0x3C00, 1.0f},
      {"minus two", 0xC000, -2.0f},
      {"one half", 0x3800, 0.5f},
      {"smallest subnormal", 0x0001, 0x1p-24f},
      {"largest subnormal", 0x03FF, 1023 * 0x1p-24f},
      {"negative subnormal", 0x8200, -512 * 0x1p-24f},
      {"smallest normal", 0x0400, 0x1p-14f},
      {"largest finite", 0x7BFF, 65504.0f},
      {"infinity", 0x7C00, inf},
      {"negative infinity", 0xFC00, -inf},
      {"not a number", 0x7E00, std::numeric_limits<float>::quiet_NaN()},
      {"high bits ignored", 0x13C00, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameFloat(Color_HalfToFloat(c.half), c.expected))
        << c.name << ": " << Color_HalfToFloat(c.half);
  }
}

TEST(ColorValue, FloatToHalf) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float value;
    int expected;
  };
  // The mantissa is cut, not rounded, so 1 + 2^-11, halfway to the next half, falls back to
  // 0x3C00. Values nearer zero than 2^-14 become 0 and lose their sign; overflow keeps it.
  const Case cases[] = {
      {"one", 1.0f, 0x3C00},
      {"minus two", -2.0f, 0xC000},
      {"zero", 0.0f, 0},
      {"negative zero", -0.0f, 0},
      {"too large becomes infinity", 65536.0f, 0x7C00},
      {"far too large", 1e30f, 0x7C00},
      {"far too negative", -1e30f, 0xFC00},
      {"largest finite", 65504.0f, 0x7BFF},
      {"truncated below the next step", 65519.0f, 0x7BFF},
      {"infinity", inf, 0x7C00},
      {"negative infinity", -inf, 0xFC00},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), 0x7E00},
      {"smallest normal", 0x1p-14f, 0x0400},
      {"below the normal range", 0x1p-15f, 0},
      {"tiny", 1e-6f, 0},
      {"tiny negative", -1e-6f, 0},
      {"mantissa truncated", 1.0f + 0x1p-11f, 0x3C00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Color_FloatToHalf(c.value), c.expected) << c.name;
  }
}

// Normal halves and infinities survive the trip through a float; subnormals and zeros come back 0.
TEST(ColorValue, EveryHalfThroughAFloat) {
  int mismatches = 0;
  for (int half = 0; half < 0x10000; ++half) {
    const int exponent = (half >> 10) & 0x1F;
    const int back = Color_FloatToHalf(Color_HalfToFloat(half));
    int expected = half;
    if (exponent == 0) expected = 0;
    const bool nan = exponent == 0x1F && (half & 0x3FF) != 0;
    // A NaN has to stay a NaN, but its mantissa bits may change; other values are compared
    // exactly.
    const bool ok = nan ? ((back & 0x7C00) == 0x7C00 && (back & 0x3FF) != 0) : back == expected;
    if (!ok && ++mismatches < 5) {
      ADD_FAILURE() << "half " << half << " came back " << back;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ColorValue, MakeF) {
  // The four values are exact in binary and all different, so == is reliable and swapped channels
  // would show.
  const ColorF c = Color_MakeF(0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(c.red, 0.25f);
  EXPECT_EQ(c.green, 0.5f);
  EXPECT_EQ(c.blue, 0.75f);
  EXPECT_EQ(c.alpha, 1.0f);
}

}  // namespace
