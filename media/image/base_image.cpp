/*
 * Allocates, frees, crops and measures images in ordinary memory, and starts and ends the image
 * module. Each allocator fills in the pixel format first and then calls one shared routine that
 * derives the pitch from it, so that order matters. Sizes are worked out in 64 bits and refused
 * when they do not fit. A single started flag pairs the module's start with its end.
 */
#include "media/image/base_image.h"

#include <algorithm>
#include <cstring>

#include "media/base/memory.h"
#include "media/image/image_size.h"
#include "media/image/image_tables.h"
#include "media/image/wic_factory.h"

namespace DiVod {

namespace {

struct BaseImageModuleState {
  int started;
};

BaseImageModuleState g_baseImageModule;

// Needs out->format filled in beforehand, because the pitch comes from its bytes per pixel: 5
// pixels of 3 bytes are 15, padded to 16. On failure the mipmap and image counts keep what they
// held before.
int AllocatePixels(int width, int height, BASEIMAGE* out) {
  out->width = width;
  out->height = height;
  out->pixels = nullptr;
  const int64_t pitch = ImageSize_Pitch(out->format.bytesPerPixel, width);
  const int64_t bytes = pitch < 0 ? -1 : ImageSize_Product(pitch, height);
  out->pitch = pitch < 0 ? 0 : static_cast<int32_t>(pitch);
  if (bytes < 0) return -1;
  out->pixels = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(bytes)));
  if (out->pixels == nullptr) return -1;
  out->mipmapCount = 0;
  out->imageCount = 0;
  return 0;
}

int LevelCount(const BASEIMAGE* img) { return img->mipmapCount >= 2 ? img->mipmapCount : 1; }

}  // namespace

int BaseImage_AllocFormat(int width, int height, const ColorData* format, BASEIMAGE* out) {
  out->format = *format;
  return AllocatePixels(width, height, out);
}

int BaseImage_AllocXRGB8(int width, int height, BASEIMAGE* out) {
  ColorData_SetXRGB8(&out->format);
  return AllocatePixels(width, height, out);
}

int BaseImage_AllocARGB8(int width, int height, BASEIMAGE* out) {
  ColorData_SetARGB8(&out->format);
  return AllocatePixels(width, height, out);
}

int BaseImage_AllocRGB8(int width, int height, BASEIMAGE* out) {
  ColorData_SetRGB8(&out->format);
  return AllocatePixels(width, height, out);
}

int BaseImage_AllocPal8(int width, int height, BASEIMAGE* out, int alphaFlag) {
  ColorData_SetPal8(&out->format, alphaFlag);
  return AllocatePixels(width, height, out);
}

int BaseImage_AllocARGBF32(int width, int height, BASEIMAGE* out) {
  std::memset(&out->format, 0, sizeof(out->format));
  out->format.channelCount = 4;
  out->format.channelBits = 32;
  out->format.floatFlag = 1;
  out->format.bytesPerPixel = 16;
  return AllocatePixels(width, height, out);
}

// Zeroing the record makes a second call on it do nothing more, but other copies of the record
// still hold the old pixel pointer.
int BaseImage_Free(BASEIMAGE* img) {
  if (img->pixels != nullptr) DV_FREE(img->pixels);
  std::memset(img, 0, sizeof(*img));
  return 0;
}

int BaseImage_MakeSub(const BASEIMAGE* src, int x1, int y1, int x2, int y2, BASEIMAGE* out) {
  if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || x2 > src->width || y2 > src->height) return -1;
  if (src->format.formatKind != kColorFormatPlain || LevelCount(src) != 1) return -1;
  *out = *src;
  out->width = x2 - x1;
  out->height = y2 - y1;
  // With 4-byte pixels, a pitch of 40 and the corner (2, 1), the view starts 2 x 4 + 1 x 40 = 48
  // bytes into the source.
  out->pixels = src->pixels + static_cast<ptrdiff_t>(x1) * src->format.bytesPerPixel +
                static_cast<ptrdiff_t>(y1) * src->pitch;
  return 0;
}

// In a plain image level 0 counts its padded pitch, while the lower levels are packed tightly. A 5
// x 4 image of 3-byte pixels with two levels takes 16 x 4 + 2 x 3 x 2 = 76 bytes.
int BaseImage_DataSize(const BASEIMAGE* img) {
  const int kind = img->format.formatKind;
  if (kind > kColorFormatBc7Srgb) return -1;
  const int64_t blockBytes = kind == kColorFormatDxt1 ? 8 : 16;
  int64_t total = 0;
  const int levels = LevelCount(img);
  for (int k = 0; k < levels; ++k) {
    // Shifting a 32-bit value by 32 or more is undefined, and by level 31 every side has shrunk to
    // 1 anyway.
    const int64_t w = k >= 31 ? 1 : std::max<int64_t>(1, img->width >> k);
    const int64_t h = k >= 31 ? 1 : std::max<int64_t>(1, img->height >> k);
    int64_t bytes;
    if (kind != kColorFormatPlain) {
      // Partly covered 4 x 4 blocks count whole: 5 x 5 pixels need 2 x 2 blocks, 32 bytes at 8
      // bytes a block.
      bytes = ImageSize_Product((w + 3) / 4, (h + 3) / 4, blockBytes);
    } else if (k == 0) {
      bytes = ImageSize_Product(img->pitch, img->height);
    } else {
      bytes = ImageSize_Product(w, img->format.bytesPerPixel, h);
    }
    if (bytes < 0 || total + bytes > kImageSizeLimit) return -1;
    total += bytes;
  }
  return static_cast<int>(total);
}

int BaseImage_MaxPaletteIndex(const BASEIMAGE* img) {
  if (img->format.formatKind != kColorFormatPlain || img->format.bytesPerPixel != 1) return -1;
  int highest = 0;
  for (int y = 0; y < img->height; ++y) {
    const uint8_t* row = img->pixels + static_cast<ptrdiff_t>(y) * img->pitch;
    for (int x = 0; x < img->width; ++x) {
      // No byte can be higher, so the rest of the image need not be read.
      if (row[x] == 255) return 255;
      highest = std::max<int>(highest, row[x]);
    }
  }
  return highest;
}

int BaseImage_InitSystem() {
  if (g_baseImageModule.started) return -1;
  Wic_CreateFactory();
  ImageTables_Build();
  g_baseImageModule.started = 1;
  return 0;
}

// The lookup tables stay as built; a later start builds them again.
int BaseImage_TerminateSystem() {
  if (!g_baseImageModule.started) return -1;
  Wic_ReleaseFactory();
  g_baseImageModule.started = 0;
  return 0;
}

int BaseImage_IsStarted() { return g_baseImageModule.started; }

}  // namespace DiVod
