/*
 * Converts colours between separate components and packed pixel values, and floats to and from
 * 16-bit halves. The screen functions read g_GraphicsSystem on each call: with hardware in use the
 * layout is fixed at 8 bits per component, otherwise it is the software format for the current
 * colour depth. A packed screen value therefore has to be unpacked under the same mode. The
 * ColorData functions do the same work for a format the caller supplies, sharing the channel
 * helpers with the software path.
 */
#include "media/image/color_value.h"

#include <bit>

#include "media/graphics/graphics_system.h"
#include "media/soft/standard_color_data.h"

namespace DiVod {

namespace {

// The top (width) bits of an 8-bit value placed at shift; a channel wider than 8 bits gets the
// byte in its top bits.
uint32_t PackChannel(int value, int width, int shift) {
  // Keeps the low byte only, so out-of-range input wraps instead of clamping: 256 packs as 0.
  const uint32_t byte = static_cast<uint32_t>(value) & 0xFFu;
  if (width == 0 || width > 32) return 0;
  // With width 5, 200 becomes 200 >> 3 = 25; with width 10 it becomes 200 << 2 = 800.
  const uint32_t bits = width <= 8 ? byte >> (8 - width) : byte << (width - 8);
  return shift >= 32 ? 0 : bits << shift;
}

uint32_t ChannelMax(int width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

// The channel rescaled to 0-255; a channel of width 0 reads as 0.
int RescaleChannel(uint32_t value, uint32_t mask, int shift, int width) {
  // Width 0 has to leave here, since ChannelMax would return 0 as the divisor below.
  if (width == 0 || width > 32) return 0;
  // 64 bits leave room for a 32-bit channel times 255. The division rounds down: 25 in a 5-bit
  // channel gives 25 * 255 / 31 = 205, so 200 packed to 5 bits comes back as 205.
  const uint64_t channel = ColorData_Channel(value, mask, shift);
  return static_cast<int>(channel * 255u / ChannelMax(width));
}

// Any depth other than 16 selects the 32-bit software format.
const ColorData& ScreenFormat() {
  return *MemImg_StandardColorData(g_GraphicsSystem.colorBits == 16 ? kSoftColor16 : kSoftColor32, 0, 0);
}

}  // namespace

ColorF Color_MakeF(float red, float green, float blue, float alpha) {
  return ColorF{red, green, blue, alpha};
}

uint32_t Color_PackScreen(int red, int green, int blue) {
  if (g_GraphicsSystem.hardwareInUse) {
    // The ones ORed in above red end up as a top byte of 0xFF after both shifts, the rest falling
    // off the end. Nothing masks the components here, so they must be 0 to 255; a larger green
    // would spill into red.
    return ((static_cast<uint32_t>(red) | 0xFFFFFF00u) << 8 | static_cast<uint32_t>(green)) << 8 |
           static_cast<uint32_t>(blue);
  }
  const ColorData& s = ScreenFormat();
  // Adding equals ORing as long as the channel fields and the spare bits do not overlap.
  return PackChannel(blue, s.blueWidth, s.blueShift) + PackChannel(green, s.greenWidth, s.greenShift) +
         PackChannel(red, s.redWidth, s.redShift) + s.spareMask;
}

// All three pointers must be valid, unlike those of ColorData_UnpackColor.
int Color_UnpackScreen(uint32_t colour, int* red, int* green, int* blue) {
  if (g_GraphicsSystem.hardwareInUse) {
    *red = static_cast<int>((colour >> 16) & 0xFF);
    *green = static_cast<int>((colour >> 8) & 0xFF);
    *blue = static_cast<int>(colour & 0xFF);
    return 0;
  }
  const ColorData& s = ScreenFormat();
  *red = RescaleChannel(colour, s.redMask, s.redShift, s.redWidth);
  *green = RescaleChannel(colour, s.greenMask, s.greenShift, s.greenWidth);
  *blue = RescaleChannel(colour, s.blueMask, s.blueShift, s.blueWidth);
  return 0;
}

uint32_t ColorData_PackColor(const ColorData* cd, int red, int green, int blue, int alpha) {
  const uint32_t r = static_cast<uint32_t>(red), g = static_cast<uint32_t>(green);
  const uint32_t b = static_cast<uint32_t>(blue), a = static_cast<uint32_t>(alpha);
  // Tested before the palette case because a single 8-bit channel also has one byte per pixel. Red
  // goes in the lowest byte, which is first in little-endian memory.
  if (cd->channelBits == 8) {
    switch (cd->channelCount) {
      case 1:
        return r;
      case 2:
        return r | g << 8;
      case 3:
        return r | g << 8 | b << 16;
      case 4:
        return r | g << 8 | b << 16 | a << 24;
      default:
        break;
    }
  }
  // One-byte formats that get here are taken as palette formats: the result is an index, and alpha
  // plays no part in the match.
  if (cd->bytesPerPixel == 1) {
    // Nearest palette entry over all 256 entries; the first of equal distances wins.
    uint32_t best = 0xFFFFFF;
    uint32_t bestIndex = 0;
    for (uint32_t i = 0; i < 256; ++i) {
      const int entryRed = static_cast<int>((cd->palette[i] >> 16) & 0xFF);
      const int entryGreen = static_cast<int>((cd->palette[i] >> 8) & 0xFF);
      const int entryBlue = static_cast<int>(cd->palette[i] & 0xFF);
      // For components of 0 to 255 the squared distance is at most 3 * 255 * 255 = 195075, below
      // the starting best, so entry 0 is always accepted first.
      const uint32_t distance = static_cast<uint32_t>((entryGreen - green) * (entryGreen - green) +
                                                      (entryBlue - blue) * (entryBlue - blue) +
                                                      (entryRed - red) * (entryRed - red));
      if (distance < best) {
        best = distance;
        bestIndex = i;
      }
    }
    return bestIndex;
  }
  return PackChannel(red, cd->redWidth, cd->redShift) + PackChannel(green, cd->greenWidth, cd->greenShift) +
         PackChannel(blue, cd->blueWidth, cd->blueShift) +
         PackChannel(alpha, cd->alphaWidth, cd->alphaShift) + cd->spareMask;
}

// Splits the value by masks alone. For a palette format that means passing the palette entry, not
// the index.
int ColorData_UnpackColor(const ColorData* cd, uint32_t value, int* red, int* green, int* blue, int* alpha) {
  int r, g, b, a;
  // Eight-bit channels already span 0 to 255 and need no rescaling. Alpha is tested separately
  // because it may be absent, in which case it reads as 0.
  if (cd->redWidth == 8 && cd->greenWidth == 8 && cd->blueWidth == 8) {
    r = static_cast<int>(ColorData_Channel(value, cd->redMask, cd->redShift));
    g = static_cast<int>(ColorData_Channel(value, cd->greenMask, cd->greenShift));
    b = static_cast<int>(ColorData_Channel(value, cd->blueMask, cd->blueShift));
    a = cd->alphaWidth == 8 ? static_cast<int>(ColorData_Channel(value, cd->alphaMask, cd->alphaShift))
                            : RescaleChannel(value, cd->alphaMask, cd->alphaShift, cd->alphaWidth);
  } else {
    r = RescaleChannel(value, cd->redMask, cd->redShift, cd->redWidth);
    g = RescaleChannel(value, cd->greenMask, cd->greenShift, cd->greenWidth);
    b = RescaleChannel(value, cd->blueMask, cd->blueShift, cd->blueWidth);
    a = RescaleChannel(value, cd->alphaMask, cd->alphaShift, cd->alphaWidth);
  }
  if (red) *red = r;
  if (green) *green = g;
  if (blue) *blue = b;
  if (alpha) *alpha = a;
  return 0;
}

uint32_t Color_PackARGB(int red, int green, int blue, int alpha) {
  return (static_cast<uint32_t>(alpha) & 0xFF) << 24 | (static_cast<uint32_t>(red) & 0xFF) << 16 |
         (static_cast<uint32_t>(green) & 0xFF) << 8 | (static_cast<uint32_t>(blue) & 0xFF);
}

float Color_HalfToFloat(int halfBits) {
  const uint32_t half = static_cast<uint32_t>(halfBits) & 0xFFFF;
  const uint32_t sign = (half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1F;
  const uint32_t mantissa = half & 0x3FF;
  if (exponent == 0) {
    // Zero and subnormals: mantissa x 2^-24, exact in single precision.
    const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
    return sign ? -magnitude : magnitude;
  }
  // Exponent 31 marks infinity or NaN and maps to the all-ones float exponent, keeping the
  // mantissa bits.
  if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | mantissa << 13);
  // 112 is the difference between the exponent biases, 127 - 15: 0x3C00 has exponent 15, which
  // becomes 127, giving 1.0.
  return std::bit_cast<float>(sign | (exponent + 112) << 23 | mantissa << 13);
}

int Color_FloatToHalf(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const uint32_t floatExponent = (bits >> 23) & 0xFF;
  // Drops the low 13 mantissa bits, so values are cut toward zero, not rounded. 1.5 has exponent
  // 127 - 112 = 15 and mantissa 0x200, giving 0x3E00.
  const uint32_t mantissa = (bits >> 13) & 0x3FF;
  if (floatExponent == 0xFF) {
    // Infinity stays infinity; a NaN stays a (quiet) NaN.
    return static_cast<int>(sign | 0x7C00u | ((bits & 0x7FFFFF) != 0 ? 0x200u | mantissa : 0u));
  }
  const int exponent = static_cast<int>(floatExponent) - 112;
  // Magnitudes below 2^-14 and zeros of either sign become plain 0, without the sign bit.
  if (exponent <= 0) return 0;
  // Magnitudes from 65536 up become infinity; 65535 still fits and is cut to 65504.
  if (exponent >= 31) return static_cast<int>(sign | 0x7C00u);
  return static_cast<int>(sign | static_cast<uint32_t>(exponent) << 10 | mantissa);
}

}  // namespace DiVod
