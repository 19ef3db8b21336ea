#pragma once

#include <cstddef>
#include <cstdint>

#include "media/image/color_data.h"

// Images held in ordinary memory in any pixel format: the record every reader fills and every
// writer reads, its allocators, views and data size, and the start and end of the image module
// with the lookup tables other modules read. A BASEIMAGE is a plain value copied whole; the
// pixels belong to whoever allocated them, and views are never freed.
namespace DiVod {

struct BASEIMAGE {
  ColorData format;
  int32_t width;
  int32_t height;
  // Bytes from one row to the next; 0 for block-compressed images.
  int32_t pitch;
  uint8_t* pixels;
  // 0 or 1: one level; n >= 2: n levels stored one after another, each half the size before.
  int32_t mipmapCount;
  // 0: one image; 6: a cube map, six faces each with all its levels.
  int32_t imageCount;
};

static_assert(offsetof(BASEIMAGE, format) == 0);
static_assert(offsetof(BASEIMAGE, width) == sizeof(ColorData));
static_assert(offsetof(BASEIMAGE, height) == sizeof(ColorData) + 4);
static_assert(offsetof(BASEIMAGE, pitch) == sizeof(ColorData) + 8);
static_assert(offsetof(BASEIMAGE, pixels) % alignof(uint8_t*) == 0);
static_assert(offsetof(BASEIMAGE, mipmapCount) == offsetof(BASEIMAGE, pixels) + sizeof(uint8_t*));
static_assert(offsetof(BASEIMAGE, imageCount) == offsetof(BASEIMAGE, mipmapCount) + 4);

// Allocators: write the format, width, height and pitch (rows padded to 4 bytes), then allocate
// pitch x height bytes, not cleared. -1 with a null pixel pointer when the size is refused or the
// allocation fails; on success the mipmap and image counts are 0.
int BaseImage_AllocFormat(int width, int height, const ColorData* format, BASEIMAGE* out);
int BaseImage_AllocXRGB8(int width, int height, BASEIMAGE* out);
int BaseImage_AllocARGB8(int width, int height, BASEIMAGE* out);
int BaseImage_AllocRGB8(int width, int height, BASEIMAGE* out);
int BaseImage_AllocPal8(int width, int height, BASEIMAGE* out, int alphaFlag);
// Four 32-bit float channels, red, green, blue, alpha.
int BaseImage_AllocARGBF32(int width, int height, BASEIMAGE* out);

// Frees the pixels (when any) and zeroes the record. Always 0.
int BaseImage_Free(BASEIMAGE* img);

// A view of [x1, x2) x [y1, y2) sharing the source's pixels and pitch; -1 (out untouched) for a
// bad rectangle, a compressed image or one with several levels.
int BaseImage_MakeSub(const BASEIMAGE* src, int x1, int y1, int x2, int y2, BASEIMAGE* out);

// Bytes of one image (one face) with all its levels as the readers store it; -1 for an unknown
// format kind or a size beyond an int.
int BaseImage_DataSize(const BASEIMAGE* img);

// Highest index an 8-bit palette image uses; -1 when the image is not plain with 1 byte per pixel.
int BaseImage_MaxPaletteIndex(const BASEIMAGE* img);

// Module start and end, called by the library start and end. A second start, or an end without a
// start, gives -1 and changes nothing.
int BaseImage_InitSystem();
int BaseImage_TerminateSystem();
int BaseImage_IsStarted();

}  // namespace DiVod
