/*
 * Edits images in place: copying between formats, clearing, filling, mirroring, drawing circles
 * and multiplying colours by alpha. Fills and circles turn the colour into one stored pixel value
 * and write it through a shared span routine that does no clipping, so each caller cuts its
 * coordinates to the image first. Copies decode compressed images before clipping and leave the
 * conversion to the pixel blit. Premultiplying builds on the allocator and the copy to reach a
 * fixed byte order.
 */
#include "media/image/base_image_edit.h"

#include <algorithm>
#include <cstring>

#include "media/base/memory.h"
#include "media/image/color_value.h"
#include "media/image/dds_image.h"
#include "media/image/pixel_access.h"
#include "media/image/pixel_convert.h"

namespace DiVod {

namespace {

uint8_t* PixelAt(const BASEIMAGE* img, int x, int y) {
  return img->pixels + static_cast<ptrdiff_t>(y) * img->pitch +
         static_cast<ptrdiff_t>(x) * img->format.bytesPerPixel;
}

// The stored value of a colour: a palette image stores the red argument itself as the index.
uint32_t FillValue(const BASEIMAGE* img, int red, int green, int blue, int alpha) {
  if (img->format.bytesPerPixel == 1) return static_cast<uint32_t>(red);
  return ColorData_PackColor(&img->format, red, green, blue, alpha);
}

// Writes columns x0 up to but not including x1, without any clipping. Pixels wider than 4 bytes,
// such as float ones, are left as they are.
void FillSpan(BASEIMAGE* img, int x0, int x1, int y, uint32_t value) {
  const int bytes = img->format.bytesPerPixel;
  if (bytes < 1 || bytes > 4) return;
  uint8_t* p = PixelAt(img, x0, y);
  for (int x = x0; x < x1; ++x, p += bytes) Pixel_Store(p, bytes, value);
}

// One axis of a rectangle cut to [0, size): false when nothing of it is inside.
bool ClipSpan(int start, int length, int size, int* first, int* end) {
  // 64-bit sums keep start + length from overflowing. A start of -3 and a length of 10 on a size
  // of 5 give 0 to 5.
  const int64_t from = std::max<int64_t>(start, 0);
  const int64_t to = std::min<int64_t>(int64_t{start} + length, size);
  if (to <= from) return false;
  *first = static_cast<int>(from);
  *end = static_cast<int>(to);
  return true;
}

// The shared clipping of ZeroRect and FillRect: -1 for an empty or off-image rectangle, else 0
// with the part inside the image (possibly nothing).
int ClipRect(const BASEIMAGE* img, int x, int y, int width, int height, int* x0, int* x1, int* y0, int* y1,
             bool* inside) {
  // A rectangle that ends left of or above the image passes this test and comes out with inside
  // false. The bounds may then be unset, so callers look at inside before using them.
  if (x >= img->width || width <= 0 || y >= img->height || height <= 0) return -1;
  *inside = ClipSpan(x, width, img->width, x0, x1) && ClipSpan(y, height, img->height, y0, y1);
  return 0;
}

// The masks are compared as well as the depth, because the premultiply loop addresses the channels
// by byte position, with alpha in byte 3.
bool IsExactlyARGB8(const ColorData& cd) {
  return cd.colorBitDepth == 32 && cd.bytesPerPixel == 4 && !cd.floatFlag && cd.spareMask == 0 &&
         cd.alphaMask == 0xFF000000 && cd.redMask == 0xFF0000 && cd.greenMask == 0xFF00 &&
         cd.blueMask == 0xFF && cd.channelCount == 0;
}

void SwapBytes(uint8_t* a, uint8_t* b, int count) {
  for (int i = 0; i < count; ++i) std::swap(a[i], b[i]);
}

}  // namespace

int BaseImage_CopyAt(int x, int y, BASEIMAGE* src, BASEIMAGE* dst) {
  return BaseImage_CopyRect(0, 0, src->width, src->height, x, y, src, dst);
}

int BaseImage_CopyRect(int srcX, int srcY, int width, int height, int dstX, int dstY, BASEIMAGE* src,
                       BASEIMAGE* dst) {
  // Neither image is const because a compressed one is decoded within its own record; the blit
  // below then reads both as plain rows.
  if (src->format.formatKind != kColorFormatPlain && BaseImage_DecodeDxt(src, 1) != 0) return -1;
  if (dst->format.formatKind != kColorFormatPlain && BaseImage_DecodeDxt(dst, 1) != 0) return -1;
  int64_t sx = srcX, sy = srcY, w = width, h = height, dx = dstX, dy = dstY;
  // Cutting the source start moves the destination by the same amount, so pixels keep their
  // places: a source x of -3, width 10 and destination x 2 become 0, 7 and 5.
  if (sx < 0) {
    w += sx;
    dx -= sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    dy -= sy;
    sy = 0;
  }
  // Runs after the source cut, which may already have raised the destination start. A destination
  // x of -4 with width 10 and source x 0 becomes 0, 6 and 4.
  if (dx < 0) {
    w += dx;
    sx -= dx;
    dx = 0;
  }
  if (dy < 0) {
    h += dy;
    sy -= dy;
    dy = 0;
  }
  w = std::min({w, dst->width - dx, src->width - sx});
  h = std::min({h, dst->height - dy, src->height - sy});
  // Nothing left to copy counts as success, even when an image has no pixels.
  if (w <= 0 || h <= 0) return 0;
  if (src->pixels == nullptr || dst->pixels == nullptr) return -1;
  const PixelRect rect = {static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<int32_t>(sx + w),
                          static_cast<int32_t>(sy + h)};
  Pixels_ConvertBlt(dst->pixels, dst->pitch, &dst->format, src->pixels, src->pitch, &src->format, nullptr, 0,
                    nullptr, static_cast<int>(dx), static_cast<int>(dy), &rect, 0, 0, 0, kDitherNone, 0, 0, 0,
                    1);
  return 0;
}

int BaseImage_ZeroRect(BASEIMAGE* img, int x, int y, int width, int height) {
  int x0, x1, y0, y1;
  bool inside;
  if (ClipRect(img, x, y, width, height, &x0, &x1, &y0, &y1, &inside) != 0) return -1;
  if (!inside || img->pixels == nullptr) return 0;
  // Zero bytes are written whatever the format, so float pixels are cleared too and a palette
  // image gets index 0.
  const size_t bytes = static_cast<size_t>(x1 - x0) * img->format.bytesPerPixel;
  for (int row = y0; row < y1; ++row) std::memset(PixelAt(img, x0, row), 0, bytes);
  return 0;
}

int BaseImage_Fill(BASEIMAGE* img, int red, int green, int blue, int alpha) {
  if (img->pixels == nullptr) return 0;
  const uint32_t value = FillValue(img, red, green, blue, alpha);
  for (int row = 0; row < img->height; ++row) FillSpan(img, 0, img->width, row, value);
  return 0;
}

int BaseImage_FillRect(BASEIMAGE* img, int x, int y, int width, int height, int red, int green, int blue,
                       int alpha) {
  int x0, x1, y0, y1;
  bool inside;
  if (ClipRect(img, x, y, width, height, &x0, &x1, &y0, &y1, &inside) != 0) return -1;
  if (!inside || img->pixels == nullptr) return 0;
  const uint32_t value = FillValue(img, red, green, blue, alpha);
  for (int row = y0; row < y1; ++row) FillSpan(img, x0, x1, row, value);
  return 0;
}

int BaseImage_MirrorX(BASEIMAGE* img) {
  if (img->width == 0 || img->height == 0) return -1;
  const int bytes = img->format.bytesPerPixel;
  if (bytes < 1 || bytes > 4 || img->pixels == nullptr) return 0;
  for (int row = 0; row < img->height; ++row) {
    // Stops before the middle, so an odd width keeps its centre column: with 5 columns, 0 swaps
    // with 4 and 1 with 3.
    for (int i = 0; i < img->width / 2; ++i)
      SwapBytes(PixelAt(img, i, row), PixelAt(img, img->width - 1 - i, row), bytes);
  }
  return 0;
}

int BaseImage_MirrorY(BASEIMAGE* img) {
  if (img->format.formatKind != kColorFormatPlain) return -1;
  const int bytes = img->format.bytesPerPixel;
  if (bytes < 1 || bytes > 4 || img->pixels == nullptr) return 0;
  // The padding at the end of each row is left out of the swap.
  const int rowBytes = img->width * bytes;
  for (int i = 0; i < img->height / 2; ++i)
    SwapBytes(PixelAt(img, 0, i), PixelAt(img, 0, img->height - 1 - i), rowBytes);
  return 0;
}

// Walks one eighth of the circle from (0, radius) to the diagonal and mirrors each step into the
// other seven. Radius 3 visits (0, 3), (1, 3) and (2, 2). A negative radius draws nothing.
int BaseImage_DrawCircle(BASEIMAGE* img, int cx, int cy, int radius, int red, int green, int blue, int alpha,
                         int fill) {
  if (img->pixels == nullptr) return 0;
  // Unlike the fills, a circle on a palette image takes the nearest palette entry.
  const uint32_t value = ColorData_PackColor(&img->format, red, green, blue, alpha);
  uint8_t* rowDone = nullptr;
  if (fill) {
    rowDone = static_cast<uint8_t*>(DV_ALLOC_ZERO(static_cast<size_t>(std::max(img->height, 0))));
    if (rowDone == nullptr) return -1;
  }
  auto plot = [&](int64_t x, int64_t y) {
    if (x >= 0 && x < img->width && y >= 0 && y < img->height) {
      FillSpan(img, static_cast<int>(x), static_cast<int>(x) + 1, static_cast<int>(y), value);
    }
  };
  // Each row receives one span, the first one reached.
  auto span = [&](int64_t left, int64_t right, int64_t y) {
    if (y < 0 || y >= img->height || rowDone[y] || right < 0 || left >= img->width) return;
    FillSpan(img, static_cast<int>(std::max<int64_t>(left, 0)),
             static_cast<int>(std::min<int64_t>(right, img->width - 1)) + 1, static_cast<int>(y), value);
    rowDone[y] = 1;
  };
  int64_t x = 0, y = radius, d = 3 - 2 * int64_t{radius};
  while (y >= x) {
    if (fill) {
      span(cx - y, cx + y, cy + x);
      span(cx - y, cx + y, cy - x);
      // The rows at distance y are drawn only when y is about to shrink, since x is then the
      // widest it gets for them. Drawing earlier would mark the row done with too short a span.
      if (d >= 0) {
        span(cx - x, cx + x, cy + y);
        span(cx - x, cx + x, cy - y);
      }
    } else {
      plot(cx + y, cy + x);
      plot(cx - y, cy + x);
      plot(cx + y, cy - x);
      plot(cx - y, cy - x);
      plot(cx + x, cy + y);
      plot(cx - x, cy + y);
      plot(cx + x, cy - y);
      plot(cx - x, cy - y);
    }
    if (d >= 0) {
      d += 4 * (x - y) + 10;
      --y;
    } else {
      d += 4 * x + 6;
    }
    ++x;
  }
  if (rowDone != nullptr) DV_FREE(rowDone);
  return 0;
}

int BaseImage_PremultiplyAlpha(BASEIMAGE* img) {
  if (img->format.alphaWidth == 0) return 0;
  if (img->format.formatKind != kColorFormatPlain && BaseImage_DecodeDxt(img, 1) != 0) return -1;
  if (!IsExactlyARGB8(img->format)) {
    // The old record is kept by value because the allocator overwrites img. It is put back if the
    // allocation fails, and its pixels are freed only after the copy.
    BASEIMAGE original = *img;
    if (BaseImage_AllocARGB8(original.width, original.height, img) != 0) {
      *img = original;
      return -1;
    }
    BaseImage_CopyRect(0, 0, original.width, original.height, 0, 0, &original, img);
    BaseImage_Free(&original);
  }
  if (img->pixels == nullptr) return 0;
  for (int row = 0; row < img->height; ++row) {
    uint8_t* p = PixelAt(img, 0, row);
    for (int x = 0; x < img->width; ++x, p += 4) {
      const uint32_t alpha = p[3];
      // The division rounds down: 200 at alpha 128 becomes 25600 / 255 = 100. No mark is left on
      // the image, so a second call darkens it again.
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(p[k] * alpha / 255);
    }
  }
  return 0;
}

}  // namespace DiVod
