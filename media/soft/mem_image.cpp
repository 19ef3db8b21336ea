#include "media/soft/mem_image.h"

#include <cstring>

#include "media/base/memory.h"
#include "media/soft/standard_color_data.h"

namespace DiVod {

namespace {

int defaultColorType = 0;

void FreeBase(MemImgBase* base) {
  if (base->pixels) DV_FREE(base->pixels);
  if (base->runTable) DV_FREE(base->runTable);
  if (base->palette) DV_FREE(base->palette);
  DV_FREE(base);
}

// Class code of one pixel for the run table.
uint8_t RunClass(const MemImgBase* base, const uint8_t* pixel) {
  if (base->alphaFlag) {
    uint8_t alpha = pixel[base->colorType == MemImgColor_16 ? 2 : 3];
    return alpha == 0 ? 0x00 : alpha == 255 ? 0x40 : 0x80;
  }
  uint32_t value = 0;
  if (base->bytesPerPixel == 1) value = pixel[0];
  if (base->bytesPerPixel == 2) value = pixel[0] | (pixel[1] << 8);
  if (base->bytesPerPixel == 4) std::memcpy(&value, pixel, 4);
  return value == base->transparentColor ? 0x00 : 0x40;
}

}  // namespace

int MemImg_BytesPerPixel(int colorType, int paletteFlag, int alphaFlag) {
  if (paletteFlag) return 1;
  switch (colorType) {
    case MemImgColor_16: return alphaFlag ? 4 : 2;
    case MemImgColor_32: return 4;
    case MemImgColor_8OneChannel: return 1;
    case MemImgColor_16OneChannel: return 2;
    default: return 0;
  }
}

int MemImg_Setup(MEMIMG* image, int width, int height, uint32_t transparentColor, int colorType,
                 int paletteFlag, int alphaFlag, int runTableFlag) {
  if (image->setupTag == MemImgSetupTag) return -1;
  if (width < 0 || height < 0) return -1;
  if (colorType == MemImgColor_8OneChannel || colorType == MemImgColor_16OneChannel) {
    paletteFlag = 0;
    alphaFlag = 0;
  }
  if (paletteFlag) alphaFlag = 0;
  int bytesPerPixel = MemImg_BytesPerPixel(colorType, paletteFlag, alphaFlag);
  if (bytesPerPixel == 0) return -1;
  int64_t pitch = (static_cast<int64_t>(bytesPerPixel) * width + 15) & ~int64_t{15};
  if (pitch > INT32_MAX || pitch * height > INT32_MAX) return -1;

  if (!image->base) {
    image->base = static_cast<MemImgBase*>(DV_ALLOC_ZERO(sizeof(MemImgBase)));
    if (!image->base) return -1;
  }
  MemImgBase* base = image->base;
  std::memset(base, 0, sizeof(MemImgBase));
  base->width = width;
  base->height = height;
  base->referenceCount = 1;
  base->useTransparentColor = 1;
  base->transparentColor = transparentColor;
  base->colorType = colorType;
  base->paletteFlag = paletteFlag ? 1 : 0;
  base->alphaFlag = alphaFlag ? 1 : 0;
  base->bytesPerPixel = bytesPerPixel;
  base->pitch = static_cast<int32_t>(pitch);
  base->colorData = MemImg_StandardColorData(colorType, base->alphaFlag, base->paletteFlag);

  bool failed = false;
  if (base->paletteFlag) {
    base->palette = DV_ALLOC_ZERO(256 * 4);
    failed = !base->palette;
  }
  if (!failed) {
    // At least one byte so an empty image still owns a buffer.
    base->pixels = static_cast<uint8_t*>(DV_ALLOC(pitch * height > 0 ? pitch * height : 1));
    failed = !base->pixels;
  }
  if (!failed && runTableFlag && colorType != MemImgColor_8OneChannel) {
    int64_t size = (static_cast<int64_t>(width) + 5) * height;
    base->runTable = static_cast<uint8_t*>(DV_ALLOC(size > 0 ? size : 1));
    failed = !base->runTable;
  }
  if (failed) {
    FreeBase(base);
    image->base = nullptr;
    return -1;
  }
  image->width = width;
  image->height = height;
  image->setupTag = MemImgSetupTag;
  image->pixels = base->pixels;
  return 0;
}

int MemImg_SetupOfType(MEMIMG* image, int width, int height, int colorType) {
  std::memset(image, 0, sizeof(MEMIMG));
  if (colorType == -1) colorType = defaultColorType;
  return MemImg_Setup(image, width, height, 0, colorType, 0, 0, 0);
}

int MemImg_SetDefaultColorType(int colorType) {
  defaultColorType = colorType;
  return 0;
}

int MemImg_GetDefaultColorType() { return defaultColorType; }

int MemImg_IsValid(const MEMIMG* image) {
  return image->setupTag == MemImgSetupTag && image->base != nullptr ? 1 : 0;
}

void MemImg_MakeSub(MEMIMG* sub, const MEMIMG* image, int x, int y, int width, int height) {
  if (!MemImg_IsValid(image)) return;
  if (x < 0 || y < 0 || width < 0 || height < 0) return;
  if (static_cast<int64_t>(x) + width > image->width || static_cast<int64_t>(y) + height > image->height) return;
  MemImgBase* base = image->base;
  sub->setupTag = MemImgSetupTag;
  sub->width = width;
  sub->height = height;
  sub->pixels = image->pixels + static_cast<intptr_t>(x) * base->bytesPerPixel +
                static_cast<intptr_t>(y) * base->pitch;
  sub->base = base;
  base->referenceCount += 1;
}

void MemImg_Release(MEMIMG* image) {
  if (!MemImg_IsValid(image)) return;
  MemImgBase* base = image->base;
  base->referenceCount -= 1;
  if (base->referenceCount <= 0) FreeBase(base);
  image->base = nullptr;
  image->setupTag = 0;
}

void MemImg_FillArea(MEMIMG* image, const IntRect* rect, uint32_t value) {
  if (!MemImg_IsValid(image)) return;
  IntRect area = {0, 0, image->width, image->height};
  if (rect) {
    IntRect whole = area;
    area = *rect;
    Rect_ClipToRect(&area, &whole);
  }
  int width = area.right - area.left;
  int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return;
  const MemImgBase* base = image->base;
  int bytesPerPixel = base->bytesPerPixel;
  if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4) return;
  for (int row = area.top; row < area.bottom; ++row) {
    uint8_t* pixel = image->pixels + static_cast<intptr_t>(row) * base->pitch +
                     static_cast<intptr_t>(area.left) * bytesPerPixel;
    if (bytesPerPixel == 1) {
      std::memset(pixel, static_cast<uint8_t>(value), width);
    } else if (bytesPerPixel == 2) {
      uint16_t low = static_cast<uint16_t>(value);
      for (int i = 0; i < width; ++i) std::memcpy(pixel + 2 * i, &low, 2);
    } else {
      for (int i = 0; i < width; ++i) std::memcpy(pixel + 4 * i, &value, 4);
    }
  }
}

void MemImg_BuildRunTable(MemImgBase* base) {
  if (!base->runTable) return;
  uint8_t* out = base->runTable;
  for (int row = 0; row < base->height; ++row) {
    const uint8_t* pixel = base->pixels + static_cast<intptr_t>(row) * base->pitch;
    int column = 0;
    while (column < base->width) {
      uint8_t runClass = RunClass(base, pixel + column * base->bytesPerPixel);
      int length = 1;
      while (length < 64 && column + length < base->width &&
             RunClass(base, pixel + (column + length) * base->bytesPerPixel) == runClass) {
        ++length;
      }
      *out++ = static_cast<uint8_t>((length - 1) | runClass);
      column += length;
    }
    *out++ = 0xC0;
  }
}

}  // namespace DiVod
