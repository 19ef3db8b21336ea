/*
 * Creates, shares, fills and copies pixel buffers in memory, and keeps an optional run-length
 * table of their transparent, opaque and translucent stretches. Setup allocates one shared base
 * with its buffers, further views point into the same pixels and raise its count, and the release
 * of the last view frees everything. Copies check their rectangles first and then leave the pixel
 * work to the converter, which is given the colour data of both sides. A copy from a base image
 * also refreshes the palette, the transparency flag and the run table, in that order, since the
 * table is built from the finished pixels.
 */
#include "media/soft/mem_image.h"

#include <cstring>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/pixel_convert.h"
#include "media/soft/standard_color_data.h"

namespace DiVod {

namespace {

int defaultColorType = 0;

// Serves both the last release and a setup that failed halfway, so each buffer may still be null.
void FreeBase(MemImgBase* base) {
  if (base->pixels) DV_FREE(base->pixels);
  if (base->runTable) DV_FREE(base->runTable);
  if (base->palette) DV_FREE(base->palette);
  DV_FREE(base);
}

// Class code of one pixel for the run table.
uint8_t RunClass(const MemImgBase* base, const uint8_t* pixel) {
  // A 16-bit image with alpha keeps its colour in bytes 0 and 1 and the alpha in byte 2; a 32-bit
  // one has alpha in byte 3.
  if (base->alphaFlag) {
    uint8_t alpha = pixel[base->colorType == MemImgColor_16 ? 2 : 3];
    return alpha == 0 ? 0x00 : alpha == 255 ? 0x40 : 0x80;
  }
  // Without alpha the stored value itself is compared, which for a palette image is the index and
  // not the colour behind it.
  uint32_t value = 0;
  if (base->bytesPerPixel == 1) value = pixel[0];
  if (base->bytesPerPixel == 2) value = pixel[0] | (pixel[1] << 8);
  if (base->bytesPerPixel == 4) std::memcpy(&value, pixel, 4);
  return value == base->transparentColor ? 0x00 : 0x40;
}

}  // namespace

// The palette flag wins over the colour type because such pixels are one-byte indices. A result of
// 0 means the type is unknown, and MemImg_Setup turns that into a failure.
int MemImg_BytesPerPixel(int colorType, int paletteFlag, int alphaFlag) {
  if (paletteFlag) return 1;
  switch (colorType) {
    case MemImgColor_16:
      return alphaFlag ? 4 : 2;
    case MemImgColor_32:
      return 4;
    case MemImgColor_8OneChannel:
      return 1;
    case MemImgColor_16OneChannel:
      return 2;
    default:
      return 0;
  }
}

int MemImg_Setup(MEMIMG* image, int width, int height, uint32_t transparentColor, int colorType,
                 int paletteFlag, int alphaFlag, int runTableFlag) {
  // The tag is read before anything is written, so the caller must pass a zeroed or released
  // image. One that is still set up is refused rather than leaked.
  if (image->setupTag == MemImgSetupTag) return -1;
  if (width < 0 || height < 0) return -1;
  // Conflicting flags are settled before the pixel size and colour data are derived from them:
  // one-channel types drop both flags, and a palette drops alpha.
  if (colorType == MemImgColor_8OneChannel || colorType == MemImgColor_16OneChannel) {
    paletteFlag = 0;
    alphaFlag = 0;
  }
  if (paletteFlag) alphaFlag = 0;
  int bytesPerPixel = MemImg_BytesPerPixel(colorType, paletteFlag, alphaFlag);
  if (bytesPerPixel == 0) return -1;
  // Rounds the row up to a multiple of 16 bytes: 5 pixels of 4 bytes are 20, and (20 + 15) & ~15
  // gives 32.
  int64_t pitch = (static_cast<int64_t>(bytesPerPixel) * width + 15) & ~int64_t{15};
  // The pitch is tested first, so the product multiplies two values that each fit 31 bits and
  // cannot overflow 64.
  if (pitch > INT32_MAX || pitch * height > INT32_MAX) return -1;

  // A base already present is reused, and it is later freed like one allocated here, so it must
  // come from the same allocator.
  if (!image->base) {
    image->base = static_cast<MemImgBase*>(DV_ALLOC_ZERO(sizeof(MemImgBase)));
    if (!image->base) return -1;
  }
  MemImgBase* base = image->base;
  // Clearing the base first leaves null pointers for buffers not yet allocated, which FreeBase
  // relies on if a later step fails.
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
    // Room for 256 four-byte entries is taken for either colour type; a 16-bit image uses only the
    // first half.
    base->palette = DV_ALLOC_ZERO(256 * 4);
    failed = !base->palette;
  }
  if (!failed) {
    // At least one byte so an empty image still owns a buffer.
    base->pixels = static_cast<uint8_t*>(DV_ALLOC(pitch * height > 0 ? pitch * height : 1));
    failed = !base->pixels;
  }
  if (!failed && runTableFlag && colorType != MemImgColor_8OneChannel) {
    // The worst row has a run per pixel plus its end mark, width + 1 bytes, so width + 5 is
    // enough.
    int64_t size = (static_cast<int64_t>(width) + 5) * height;
    base->runTable = static_cast<uint8_t*>(DV_ALLOC(size > 0 ? size : 1));
    failed = !base->runTable;
  }
  // The tag has not been set at this point, so after a failure the image stays invalid and can be
  // set up again.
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
  // Wipes whatever the image held without releasing it, so a live image must be released before
  // this call.
  std::memset(image, 0, sizeof(MEMIMG));
  if (colorType == -1) colorType = defaultColorType;
  return MemImg_Setup(image, width, height, 0, colorType, 0, 0, 0);
}

int MemImg_SetDefaultColorType(int colorType) {
  // The value is stored unchecked; an unknown type only shows when MemImg_SetupOfType is called
  // with -1 and fails.
  defaultColorType = colorType;
  return 0;
}

int MemImg_GetDefaultColorType() { return defaultColorType; }

int MemImg_IsValid(const MEMIMG* image) {
  return image->setupTag == MemImgSetupTag && image->base != nullptr ? 1 : 0;
}

// The rectangle is relative to the given view, so views can be nested. On a bad image or rectangle
// sub is left untouched, and the caller can only tell by its earlier contents.
void MemImg_MakeSub(MEMIMG* sub, const MEMIMG* image, int x, int y, int width, int height) {
  if (!MemImg_IsValid(image)) return;
  if (x < 0 || y < 0 || width < 0 || height < 0) return;
  if (static_cast<int64_t>(x) + width > image->width || static_cast<int64_t>(y) + height > image->height)
    return;
  MemImgBase* base = image->base;
  sub->setupTag = MemImgSetupTag;
  sub->width = width;
  sub->height = height;
  sub->pixels =
      image->pixels + static_cast<intptr_t>(x) * base->bytesPerPixel + static_cast<intptr_t>(y) * base->pitch;
  sub->base = base;
  // Each view counts as one owner and needs its own MemImg_Release; the first image may be
  // released before its views.
  base->referenceCount += 1;
}

void MemImg_Release(MEMIMG* image) {
  if (!MemImg_IsValid(image)) return;
  MemImgBase* base = image->base;
  base->referenceCount -= 1;
  if (base->referenceCount <= 0) FreeBase(base);
  // Clearing the base and tag turns a second release of the same view into a no-op instead of
  // lowering the count twice.
  image->base = nullptr;
  image->setupTag = 0;
}

// The value is written as a raw pixel, cut to the low one or two bytes for smaller formats, with
// no colour conversion. The rectangle is relative to the view and clipped to it.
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

namespace {

// The 64-bit parameters keep x + width from wrapping when a position lies near the int limit.
bool RectInside(int64_t x, int64_t y, int64_t width, int64_t height, int64_t areaWidth, int64_t areaHeight) {
  return x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= areaWidth && y + height <= areaHeight;
}

// Palette entries of a BASEIMAGE (0xAARRGGBB) in the image's own palette form, alpha dropped.
void RebuildPalette(MemImgBase* base, const ColorData& format) {
  for (int i = 0; i < 256; ++i) {
    const uint32_t entry = format.palette[i];
    const uint32_t red = (entry >> 16) & 0xFF, green = (entry >> 8) & 0xFF, blue = entry & 0xFF;
    // Entry 0xFF336699 becomes 0x3333 in 16 bits (0x3000 | 0x0320 | 0x13) and 0x00336699 in 32
    // bits.
    if (base->colorType == MemImgColor_16) {
      static_cast<uint16_t*>(base->palette)[i] =
          static_cast<uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
    } else {
      static_cast<uint32_t*>(base->palette)[i] = (red << 16) | (green << 8) | blue;
    }
  }
}

}  // namespace

int MemImg_CopyFromBaseImage(const BASEIMAGE* source, const BASEIMAGE* alpha, MEMIMG* image, int sourceX,
                             int sourceY, int width, int height, int targetX, int targetY,
                             int transparentFlag) {
  if (!MemImg_IsValid(image) || !source) return -1;
  // The conversion does not clip: rectangles reaching outside either image are refused.
  if (!RectInside(sourceX, sourceY, width, height, source->width, source->height) ||
      !RectInside(targetX, targetY, width, height, image->width, image->height)) {
    return -1;
  }
  MemImgBase* base = image->base;
  const PixelRect rect = {sourceX, sourceY, sourceX + width, sourceY + height};
  if (base->colorType == MemImgColor_8OneChannel || base->colorType == MemImgColor_16OneChannel) {
    // One channel: colour cleared and the alpha taken from red, which every channel reads.
    int result = Pixels_ConvertBlt(image->pixels, base->pitch, base->colorData, source->pixels, source->pitch,
                                   &source->format, nullptr, 0, nullptr, targetX, targetY, &rect, 0, 0, 0, 0,
                                   1, 1, 0, 0);
    if (result < 0) return result;
  } else {
    // The alpha image is read at the same source rectangle, so it must cover that area too.
    if (alpha && !RectInside(sourceX, sourceY, width, height, alpha->width, alpha->height)) return -1;
    int result = Pixels_ConvertBlt(image->pixels, base->pitch, base->colorData, source->pixels, source->pitch,
                                   &source->format, alpha ? alpha->pixels : nullptr, alpha ? alpha->pitch : 0,
                                   alpha ? &alpha->format : nullptr, targetX, targetY, &rect, 0,
                                   transparentFlag, base->transparentColor, 0, 0, 0, 0, 0);
    if (result < 0) return result;
    if (!alpha && base->paletteFlag) base->paletteUsed = result + 1;
    // All 256 entries are replaced even when only a small rectangle was copied, so indices written
    // earlier now show the new colours.
    if (base->paletteFlag) RebuildPalette(base, source->format);
    if (!base->alphaFlag) base->useTransparentColor = transparentFlag != 0 ? 1 : 0;
  }
  MemImg_NotePixelsWritten(image, width, height);
  return 0;
}

void MemImg_NotePixelsWritten(MEMIMG* image, int width, int height) {
  MemImgBase* base = image->base;
  base->runTableValid = 0;
  // The size is compared with the view while the rebuild scans the entire base, so filling a
  // sub-view completely also yields a valid table.
  if (width == image->width && height == image->height && base->runTable &&
      (base->colorType == MemImgColor_16 || base->colorType == MemImgColor_32)) {
    MemImg_BuildRunTable(base);
    base->runTableValid = 1;
  }
}

int MemImg_CopyRect(MEMIMG* target, const MEMIMG* source, const IntRect* sourceRect, int targetX,
                    int targetY) {
  if (!MemImg_IsValid(target) || !MemImg_IsValid(source)) return -1;
  IntRect rect = sourceRect ? *sourceRect : IntRect{0, 0, source->width, source->height};
  // An inverted rectangle gives a negative size here and is refused by RectInside.
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
  const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
  if (!RectInside(rect.left, rect.top, width, height, source->width, source->height) ||
      !RectInside(targetX, targetY, width, height, target->width, target->height)) {
    return -1;
  }
  const PixelRect pixelRect = {rect.left, rect.top, rect.right, rect.bottom};
  return Pixels_ConvertBlt(target->pixels, target->base->pitch, target->base->colorData, source->pixels,
                           source->base->pitch, source->base->colorData, nullptr, 0, nullptr, targetX,
                           targetY, &pixelRect, 0, 0, 0, 0, 0, 0, 0, 0);
}

void MemImg_BuildRunTable(MemImgBase* base) {
  if (!base->runTable) return;
  uint8_t* out = base->runTable;
  // Rows are packed one after another with no fixed stride, so a row is found only by walking past
  // the end marks before it.
  for (int row = 0; row < base->height; ++row) {
    const uint8_t* pixel = base->pixels + static_cast<intptr_t>(row) * base->pitch;
    int column = 0;
    while (column < base->width) {
      uint8_t runClass = RunClass(base, pixel + column * base->bytesPerPixel);
      int length = 1;
      // A run stops at 64 because length - 1 must fit the six bits below the class. Seventy opaque
      // pixels give 0x7F for 64 and 0x45 for 6. The largest run code is 0xBF, so 0xC0 stays unique
      // as the end mark.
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
