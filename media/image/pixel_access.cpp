/*
 * Reads and writes one pixel at a time in images whose pixels are palette indices, packed values
 * of 2 to 4 bytes, or half and float channels. The get and set calls first pass through one shared
 * gate, which decodes a compressed image in place and tests the coordinates, and then branch on
 * the float flag and the pixel size. The plain ARGB read skips that gate and handles packed pixels
 * only. Colours cross the interface as integers where 255 is full intensity.
 */
#include "media/image/pixel_access.h"

#include <cstring>

#include "media/base/saturate.h"
#include "media/image/color_value.h"
#include "media/image/dds_image.h"

namespace DiVod {

namespace {

// The channel moved so that its top bit lands on bit (topBit - 1).
uint32_t PlaceChannel(uint32_t value, uint32_t mask, int shift, int width, int topBit) {
  // A 5-bit channel bound for the byte ending at bit 8 moves up by 3, so 31 becomes 0xF8 and not
  // 0xFF: the low bits stay zero.
  const uint32_t channel = ColorData_Channel(value, mask, shift);
  const int move = topBit - width;
  // Shifting a 32-bit value by 32 or more is undefined in C++, so such distances give 0.
  if (move >= 32 || move <= -32) return 0;
  return move >= 0 ? channel << move : channel >> -move;
}

uint8_t* PixelAddress(const BASEIMAGE* img, int x, int y, int pixelBytes) {
  // Both products are widened before multiplying, so a large image cannot overflow int, and a
  // negative pitch steps backwards through memory.
  return img->pixels + static_cast<ptrdiff_t>(y) * img->pitch + static_cast<ptrdiff_t>(x) * pixelBytes;
}

// Decodes a compressed image and checks (x, y) lies inside it: 0 or -1.
int PrepareAccess(BASEIMAGE* img, int x, int y) {
  if (img->format.formatKind != kColorFormatPlain && BaseImage_DecodeDxt(img, 1) != 0) return -1;
  // As unsigned numbers, negative coordinates become huge, so one comparison rejects both ends.
  // The decode has already run by now: a coordinate outside the image still leaves it decoded.
  if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(img->width) ||
      static_cast<uint32_t>(y) >= static_cast<uint32_t>(img->height) || img->pixels == nullptr) {
    return -1;
  }
  return 0;
}

// Float channels beyond an int read as the nearest int value instead of overflowing.
int FloatToChannelInt(float value) { return SaturateDoubleToInt32(static_cast<double>(value) * 255.0); }

}  // namespace

uint32_t BaseImage_ReadPixelARGB(const BASEIMAGE* img, int x, int y) {
  if (img->pixels == nullptr) return 0;
  const ColorData& cd = img->format;
  const int bytes = cd.bytesPerPixel;
  if (bytes < 2 || bytes > 4) return 0;
  const uint32_t v = Pixel_Load(PixelAddress(img, x, y, bytes), bytes);
  uint32_t result = PlaceChannel(v, cd.blueMask, cd.blueShift, cd.blueWidth, 8) |
                    PlaceChannel(v, cd.greenMask, cd.greenShift, cd.greenWidth, 16) |
                    PlaceChannel(v, cd.redMask, cd.redShift, cd.redWidth, 24);
  // A format without alpha leaves the top byte 0, so its opaque pixels read as 0x00RRGGBB.
  if (cd.alphaWidth != 0) result |= PlaceChannel(v, cd.alphaMask, cd.alphaShift, cd.alphaWidth, 32);
  return result;
}

int BaseImage_GetPixel(BASEIMAGE* img, int x, int y, int* red, int* green, int* blue, int* alpha) {
  if (PrepareAccess(img, x, y) != 0) return -1;
  const ColorData& cd = img->format;
  int* outputs[4] = {red, green, blue, alpha};
  if (cd.floatFlag) {
    if (cd.channelBits != 16 && cd.channelBits != 32) return -1;
    // Outputs for channels the image lacks are left untouched: a two-channel image fills red and
    // green only.
    const int channels = cd.channelCount < 4 ? cd.channelCount : 4;
    const uint8_t* pixel = PixelAddress(img, x, y, cd.channelCount * cd.channelBits / 8);
    for (int k = 0; k < channels; ++k) {
      if (outputs[k]) *outputs[k] = FloatToChannelInt(Pixel_LoadFloatChannel(pixel, k, cd.channelBits));
    }
    return 0;
  }
  const int bytes = cd.bytesPerPixel;
  if (bytes == 1) {
    const uint32_t entry = cd.palette[*PixelAddress(img, x, y, 1)];
    // Palette entries are laid out as 0xAARRGGBB; the array follows the order of the outputs.
    const int channels[4] = {static_cast<int>((entry >> 16) & 0xFF), static_cast<int>((entry >> 8) & 0xFF),
                             static_cast<int>(entry & 0xFF), static_cast<int>(entry >> 24)};
    for (int k = 0; k < 4; ++k) {
      if (outputs[k]) *outputs[k] = channels[k];
    }
    return 0;
  }
  if (bytes < 2 || bytes > 4) return -1;
  return ColorData_UnpackColor(&cd, Pixel_Load(PixelAddress(img, x, y, bytes), bytes), red, green, blue,
                               alpha);
}

int BaseImage_SetPixel(BASEIMAGE* img, int x, int y, int red, int green, int blue, int alpha) {
  if (PrepareAccess(img, x, y) != 0) return -1;
  const ColorData& cd = img->format;
  if (cd.floatFlag) {
    if (cd.channelBits != 16 && cd.channelBits != 32) return -1;
    const int channels = cd.channelCount < 4 ? cd.channelCount : 4;
    uint8_t* pixel = PixelAddress(img, x, y, cd.channelCount * cd.channelBits / 8);
    // Values are not clamped for float images: 510 is stored as 2.0.
    const int values[4] = {red, green, blue, alpha};
    for (int k = 0; k < channels; ++k) {
      Pixel_StoreFloatChannel(pixel, k, cd.channelBits, static_cast<float>(values[k]) / 255.0f);
    }
    return 0;
  }
  const int bytes = cd.bytesPerPixel;
  if (bytes >= 1 && bytes <= 4) {
    // For a one-byte image the packed value is a palette index.
    Pixel_Store(PixelAddress(img, x, y, bytes), bytes, ColorData_PackColor(&cd, red, green, blue, alpha));
  }
  return 0;
}

float Pixel_LoadFloatChannel(const uint8_t* pixel, int k, int channelBits) {
  // Widths other than 16 are taken as 32, so callers check the width first. The bytes are copied
  // because a channel address need not be aligned.
  if (channelBits == 16) {
    uint16_t half;
    std::memcpy(&half, pixel + 2 * k, 2);
    return Color_HalfToFloat(half);
  }
  float value;
  std::memcpy(&value, pixel + 4 * k, 4);
  return value;
}

void Pixel_StoreFloatChannel(uint8_t* pixel, int k, int channelBits, float value) {
  if (channelBits == 16) {
    const uint16_t half = static_cast<uint16_t>(Color_FloatToHalf(value));
    std::memcpy(pixel + 2 * k, &half, 2);
  } else {
    std::memcpy(pixel + 4 * k, &value, 4);
  }
}

}  // namespace DiVod
