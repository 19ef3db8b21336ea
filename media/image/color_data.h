#pragma once

#include <cstddef>
#include <cstdint>

// The description of a pixel format. Its bytes are also a file format (raw DBIM images store the
// record as it stands), so every field keeps its offset and width.
namespace DiVod {

// Format kinds: plain pixels, or block-compressed data kept compressed until software needs pixels.
enum ColorFormatKind : uint8_t {
  kColorFormatPlain = 0,
  kColorFormatDxt1 = 1,
  kColorFormatDxt2 = 2,
  kColorFormatDxt3 = 3,
  kColorFormatDxt4 = 4,
  kColorFormatDxt5 = 5,
  kColorFormatBc7 = 6,
  kColorFormatBc7Srgb = 7,
};

// A mask format (channel count or channel bits 0) reads a 1-4 byte little-endian value and splits
// it with the masks; a per-channel format lays its channels out in memory as red, green, blue, alpha.
struct ColorData {
  uint8_t formatKind;
  uint8_t channelCount;
  uint8_t channelBits;
  uint8_t floatFlag;
  uint8_t bytesPerPixel;
  uint8_t colorBitDepth;
  uint8_t spareShift;
  uint8_t spareWidth;
  uint8_t redWidth, greenWidth, blueWidth, alphaWidth;
  uint8_t redShift, greenShift, blueShift, alphaShift;
  uint32_t redMask, greenMask, blueMask, alphaMask;
  // Bits of the value that belong to no channel; the packers set them to 1.
  uint32_t spareMask;
  int32_t maxPaletteIndex;
  // Entry i as the value 0xAARRGGBB (bytes blue, green, red, alpha in memory).
  uint32_t palette[256];
};

static_assert(offsetof(ColorData, formatKind) == 0);
static_assert(offsetof(ColorData, channelCount) == 1);
static_assert(offsetof(ColorData, channelBits) == 2);
static_assert(offsetof(ColorData, floatFlag) == 3);
static_assert(offsetof(ColorData, bytesPerPixel) == 4);
static_assert(offsetof(ColorData, colorBitDepth) == 5);
static_assert(offsetof(ColorData, spareShift) == 6);
static_assert(offsetof(ColorData, spareWidth) == 7);
static_assert(offsetof(ColorData, redWidth) == 8);
static_assert(offsetof(ColorData, alphaWidth) == 11);
static_assert(offsetof(ColorData, redShift) == 12);
static_assert(offsetof(ColorData, alphaShift) == 15);
static_assert(offsetof(ColorData, redMask) == 16);
static_assert(offsetof(ColorData, greenMask) == 20);
static_assert(offsetof(ColorData, blueMask) == 24);
static_assert(offsetof(ColorData, alphaMask) == 28);
static_assert(offsetof(ColorData, spareMask) == 32);
static_assert(offsetof(ColorData, maxPaletteIndex) == 36);
static_assert(offsetof(ColorData, palette) == 40);
static_assert(sizeof(ColorData) == 1064, "ColorData is stored byte for byte in DBIM files");

// Builds a format from scratch: per-channel when channelCount and channelBits are both set,
// otherwise a mask format of bitDepth. Always 0.
int ColorData_FromMasks(ColorData* out, int bitDepth, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                        uint32_t alphaMask, int channelCount, int channelBits, int floatFlag);

// A device's table of pixel formats: each row a platform format code with the arguments of
// ColorData_FromMasks. The formats are built once, when the table is made, and looked up by code.
struct ColorDataRow {
  int format;
  int bitDepth;
  uint32_t red, green, blue, alpha;
  int channels, channelBits, floatFlag;
};

template <int Count>
class ColorDataTable {
 public:
  explicit ColorDataTable(const ColorDataRow (&rows)[Count]) : rows_(rows) {
    for (int index = 0; index < Count; ++index) {
      const ColorDataRow& row = rows[index];
      ColorData_FromMasks(&built_[index], row.bitDepth, row.red, row.green, row.blue, row.alpha, row.channels,
                          row.channelBits, row.floatFlag);
    }
  }
  // The format of the row with that code; null when no row has it.
  const ColorData* Find(int format) const {
    for (int index = 0; index < Count; ++index) {
      if (rows_[index].format == format) return &built_[index];
    }
    return nullptr;
  }

 private:
  const ColorDataRow* rows_;
  ColorData built_[Count] = {};
};

// The standard formats. Each writes the kind, sizes, masks, widths, shifts, spare mask and highest
// palette index, and leaves the palette alone unless it says otherwise. Always 0.
int ColorData_SetXRGB8(ColorData* out);
int ColorData_SetARGB8(ColorData* out);
int ColorData_SetABGR8(ColorData* out);
int ColorData_SetRGB8(ColorData* out);
int ColorData_SetBGR8(ColorData* out);
int ColorData_SetR5G6B5(ColorData* out);
int ColorData_SetX1R5G5B5(ColorData* out);
int ColorData_SetPalette(ColorData* out);
// Also writes the grey ramp palette (entry i = i, i, i, alpha 0).
int ColorData_SetGray(ColorData* out);
// Also writes the 3-3-2 palette; alpha 255 in every entry when alphaFlag is set.
int ColorData_SetPal8(ColorData* out, int alphaFlag);

// Recomputes the spare-bit mask from the depth and the four masks (the spare shift and width stay).
void ColorData_UpdateNoneMask(ColorData* cd);

// (value & mask) >> shift; 0 for a shift beyond the value (a record read from a file may hold any).
inline uint32_t ColorData_Channel(uint32_t value, uint32_t mask, int shift) {
  return shift >= 32 ? 0 : (value & mask) >> shift;
}

// 1 when every shift and width fits a 32-bit value, so that the conversions may shift freely.
inline int ColorData_ShiftsFit(const ColorData* cd) {
  const uint8_t shifts[4] = {cd->redShift, cd->greenShift, cd->blueShift, cd->alphaShift};
  const uint8_t widths[4] = {cd->redWidth, cd->greenWidth, cd->blueWidth, cd->alphaWidth};
  for (int i = 0; i < 4; ++i) {
    if (shifts[i] >= 32 || widths[i] > 32 || shifts[i] + widths[i] > 32) return 0;
  }
  return 1;
}

// Lowest set bit and the length of the run of set bits from there (both 0 for a zero mask).
void ColorData_MaskRun(uint32_t mask, uint8_t* shift, uint8_t* width);

}  // namespace DiVod
