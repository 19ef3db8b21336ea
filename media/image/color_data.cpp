/*
 * Fills in ColorData records, either from masks and channel sizes given by the caller or from a
 * fixed table of standard formats. ColorData_FromMasks clears the record first, so nothing of its
 * old content survives. The standard setters go through ApplyStandard, which overwrites the format
 * fields in place and leaves the palette alone; the grey and 3-3-2 setters then write all 256
 * entries. On both paths shifts and widths are derived from the masks, so the two cannot disagree.
 */
#include "media/image/color_data.h"

#include <cstring>

namespace DiVod {

// Counts only the lowest unbroken run: 0xF800 gives shift 11 and width 5, while set bits above a
// gap are not counted in the width.
void ColorData_MaskRun(uint32_t mask, uint8_t* shift, uint8_t* width) {
  uint8_t low = 0;
  uint8_t run = 0;
  // A zero mask has no set bit to stop the first loop, which would go on to shift by 32 or more.
  if (mask != 0) {
    while (((mask >> low) & 1u) == 0) ++low;
    while (low + run < 32 && ((mask >> (low + run)) & 1u) != 0) ++run;
  }
  *shift = low;
  *width = run;
}

namespace {

void SetChannelMasks(ColorData* cd, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                     uint32_t alphaMask) {
  cd->redMask = redMask;
  cd->greenMask = greenMask;
  cd->blueMask = blueMask;
  cd->alphaMask = alphaMask;
  ColorData_MaskRun(redMask, &cd->redShift, &cd->redWidth);
  ColorData_MaskRun(greenMask, &cd->greenShift, &cd->greenWidth);
  ColorData_MaskRun(blueMask, &cd->blueShift, &cd->blueWidth);
  ColorData_MaskRun(alphaMask, &cd->alphaShift, &cd->alphaWidth);
}

// One row of the standard-format table. The spare shift and width are written only by the
// setters that name them; the others leave those two bytes as they were.
struct StandardFormat {
  uint8_t bytesPerPixel;
  uint8_t depth;
  uint32_t redMask, greenMask, blueMask, alphaMask;
  uint32_t spareMask;
  int32_t maxPaletteIndex;
  bool writesSpareRun;
  uint8_t spareShift, spareWidth;
};

int ApplyStandard(ColorData* out, const StandardFormat& format) {
  out->formatKind = kColorFormatPlain;
  // Zero count and bits mark a mask format; a leftover 8 in channelBits could send
  // ColorData_PackColor down its per-channel branch.
  out->channelCount = 0;
  out->channelBits = 0;
  out->floatFlag = 0;
  out->bytesPerPixel = format.bytesPerPixel;
  out->colorBitDepth = format.depth;
  SetChannelMasks(out, format.redMask, format.greenMask, format.blueMask, format.alphaMask);
  out->spareMask = format.spareMask;
  out->maxPaletteIndex = format.maxPaletteIndex;
  if (format.writesSpareRun) {
    out->spareShift = format.spareShift;
    out->spareWidth = format.spareWidth;
  }
  return 0;
}

constexpr StandardFormat kXRGB8 = {4, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 0, true, 24, 8};
constexpr StandardFormat kARGB8 = {4, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, true, 0, 0};
constexpr StandardFormat kABGR8 = {4, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, true, 0, 0};
constexpr StandardFormat kRGB8 = {3, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, false, 0, 0};
constexpr StandardFormat kBGR8 = {3, 24, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, true, 0, 0};
constexpr StandardFormat kR5G6B5 = {2, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, false, 0, 0};
constexpr StandardFormat kX1R5G5B5 = {2, 16, 0x7C00, 0x3E0, 0x1F, 0, 0x8000, 0, false, 0, 0};
// In the two palette rows the masks describe a 32-bit palette entry, not the one-byte pixel, which
// is an index.
constexpr StandardFormat kPaletteNoAlpha = {1, 8, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 255, false, 0, 0};
constexpr StandardFormat kPaletteAlpha = {1, 8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 255, false, 0, 0};

uint32_t PaletteEntry(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  return alpha << 24 | red << 16 | green << 8 | blue;
}

}  // namespace

int ColorData_FromMasks(ColorData* out, int bitDepth, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                        uint32_t alphaMask, int channelCount, int channelBits, int floatFlag) {
  std::memset(out, 0, sizeof(*out));
  // Per-channel formats return with masks, widths and colorBitDepth still 0 from the clearing.
  // Four channels of 16 bits give 4 * 16 / 8 = 8 bytes per pixel.
  if (channelCount != 0 && channelBits != 0) {
    out->channelCount = static_cast<uint8_t>(channelCount);
    out->channelBits = static_cast<uint8_t>(channelBits);
    out->floatFlag = static_cast<uint8_t>(floatFlag);
    out->bytesPerPixel = static_cast<uint8_t>(channelCount * channelBits / 8);
    return 0;
  }
  out->colorBitDepth = static_cast<uint8_t>(bitDepth);
  out->bytesPerPixel = static_cast<uint8_t>(bitDepth / 8);
  SetChannelMasks(out, redMask, greenMask, blueMask, alphaMask);
  // Shifting a 32-bit value by 32 is undefined, so full depth gets its own case. Depth 16 gives
  // 0xFFFF; with masks 0x7C00, 0x3E0 and 0x1F that leaves 0x8000 spare, shift 15 and width 1.
  const uint32_t depthBits = bitDepth >= 32 ? 0xFFFFFFFFu : bitDepth <= 0 ? 0u : (1u << bitDepth) - 1u;
  out->spareMask = depthBits & ~(redMask | greenMask | blueMask | alphaMask);
  ColorData_MaskRun(out->spareMask, &out->spareShift, &out->spareWidth);
  return 0;
}

int ColorData_SetXRGB8(ColorData* out) { return ApplyStandard(out, kXRGB8); }
int ColorData_SetARGB8(ColorData* out) { return ApplyStandard(out, kARGB8); }
int ColorData_SetABGR8(ColorData* out) { return ApplyStandard(out, kABGR8); }
int ColorData_SetRGB8(ColorData* out) { return ApplyStandard(out, kRGB8); }
int ColorData_SetBGR8(ColorData* out) { return ApplyStandard(out, kBGR8); }
int ColorData_SetR5G6B5(ColorData* out) { return ApplyStandard(out, kR5G6B5); }
int ColorData_SetX1R5G5B5(ColorData* out) { return ApplyStandard(out, kX1R5G5B5); }
int ColorData_SetPalette(ColorData* out) { return ApplyStandard(out, kPaletteNoAlpha); }

int ColorData_SetGray(ColorData* out) {
  ApplyStandard(out, kPaletteNoAlpha);
  for (uint32_t i = 0; i < 256; ++i) out->palette[i] = PaletteEntry(i, i, i, 0);
  return 0;
}

int ColorData_SetPal8(ColorData* out, int alphaFlag) {
  ApplyStandard(out, alphaFlag ? kPaletteAlpha : kPaletteNoAlpha);
  const uint32_t alpha = alphaFlag ? 255 : 0;
  for (uint32_t i = 0; i < 256; ++i) {
    // The index holds red in its low three bits, green in the next three and blue in the top two.
    // Multiplying before dividing keeps the precision: index 10 has red 2 and green 1, giving 72,
    // 36, 0.
    out->palette[i] = PaletteEntry((i & 7) * 255 / 7, ((i >> 3) & 7) * 255 / 7, ((i >> 5) & 3) * 85, alpha);
  }
  return 0;
}

void ColorData_UpdateNoneMask(ColorData* cd) {
  uint32_t mask = 0;
  const int widths = cd->redWidth + cd->greenWidth + cd->blueWidth + cd->alphaWidth;
  // Widths that add up to the depth leave no bit spare, and depth 0 has no bits to share out; both
  // give mask 0.
  if (widths != cd->colorBitDepth && cd->colorBitDepth != 0) {
    const uint32_t depthBits = cd->colorBitDepth >= 32 ? 0xFFFFFFFFu : (1u << cd->colorBitDepth) - 1u;
    mask = depthBits & ~(cd->redMask | cd->greenMask | cd->blueMask | cd->alphaMask);
  }
  cd->spareMask = mask;
}

}  // namespace DiVod
