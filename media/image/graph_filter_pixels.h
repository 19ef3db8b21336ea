#pragma once

// What the software filter bodies share: the pixel walk over the job's work images and the
// premultiplied-alpha lookups. Work pixels are four bytes: blue, green, red, alpha.

#include <cstdint>

#include "media/image/graph_filter.h"
#include "media/image/image_tables.h"

namespace DiVod {

inline uint8_t* FilterPixelAt(const BASEIMAGE& image, int x, int y) {
  return image.pixels + static_cast<intptr_t>(y) * image.pitch + 4 * static_cast<intptr_t>(x);
}

// Mul(v, a) = v x a / 255 and Div(v, a) = min(255, v x 255 / a), 0 for a = 0.
inline int FilterMul(int value, int alpha) { return AlphaMulTable[value][alpha]; }
inline int FilterDiv(int value, int alpha) { return AlphaDivTable[value][alpha]; }

inline int FilterClampByte(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }
inline float FilterClampF(float value, float low, float high) {
  return value < low ? low : (value > high ? high : value);
}

// A ColorF channel as a byte: clamp(trunc(x x 255.0)).
inline int FilterColorByte(float channel) { return FilterClampByte(static_cast<int>(channel * 255.0)); }

// The usual software body: work images of the source rectangle's size, `pixel(in, out)` for
// each pixel, the result stored. With a fresh destination the function writes every pixel; in and
// out may be the same pixel. -1 when the work images cannot be had.
template <typename PixelFunction>
int Filter_RunPixelLoop(FilterJob* job, int freshDest, PixelFunction pixel) {
  const int use = (freshDest ? kFilterDestFilled : kFilterDestRead) | kFilterSamePixel;
  if (FilterJob_AcquireImages(job, use, -1, -1, nullptr) < 0) return -1;
  for (int y = 0; y < job->height; ++y) {
    const uint8_t* in = FilterPixelAt(job->sourceImage, 0, y);
    uint8_t* out = FilterPixelAt(job->destImage, 0, y);
    for (int x = 0; x < job->width; ++x, in += 4, out += 4) pixel(in, out);
  }
  FilterJob_StoreResult(job);
  return 0;
}

// As Filter_RunPixelLoop on a fresh destination with whole pixels as 0xAARRGGBB words, so that
// simple filters compile to vector loops.
template <typename WordFunction>
int Filter_RunWordLoop(FilterJob* job, WordFunction word) {
  if (FilterJob_AcquireImages(job, kFilterDestFilled | kFilterSamePixel, -1, -1, nullptr) < 0) return -1;
  const int width = job->width;
  for (int y = 0; y < job->height; ++y) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(FilterPixelAt(job->sourceImage, 0, y));
    uint32_t* out = reinterpret_cast<uint32_t*>(FilterPixelAt(job->destImage, 0, y));
    for (int x = 0; x < width; ++x) out[x] = word(in[x]);
  }
  FilterJob_StoreResult(job);
  return 0;
}

}  // namespace DiVod
