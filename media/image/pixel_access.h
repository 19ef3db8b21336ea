#pragma once

#include <cstdint>

#include "media/image/base_image.h"

// Reading and writing single pixels of a BASEIMAGE. Float images are addressed at their own
// pixel size (channel count x channel bytes), so images of fewer than four channels stay inside
// their rows.
namespace DiVod {

// 0xAARRGGBB of the pixel, narrow channels in the top bits of their byte; 0 without pixels. No
// bounds check: the caller keeps (x, y) inside the image.
uint32_t BaseImage_ReadPixelARGB(const BASEIMAGE* img, int x, int y);

// A compressed image is first decoded in place to ARGB8. -1 outside the image or for an
// unsupported pixel size; any output may be null.
int BaseImage_GetPixel(BASEIMAGE* img, int x, int y, int* red, int* green, int* blue, int* alpha);
int BaseImage_SetPixel(BASEIMAGE* img, int x, int y, int red, int green, int blue, int alpha);

// Channel k of a float pixel of 16-bit (half) or 32-bit channels, as a float.
float Pixel_LoadFloatChannel(const uint8_t* pixel, int k, int channelBits);
void Pixel_StoreFloatChannel(uint8_t* pixel, int k, int channelBits, float value);

// Little-endian pixel values of 1-4 bytes at p.
inline uint32_t Pixel_Load(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return static_cast<uint32_t>(p[0] | p[1] << 8);
    case 3:
      return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    case 4:
      return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    default:
      return 0;
  }
}

inline void Pixel_Store(uint8_t* p, int bytes, uint32_t value) {
  for (int i = 0; i < bytes && i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace DiVod
