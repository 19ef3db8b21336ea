/*
 * Blurs a 32-bit image with a Gaussian split into a horizontal and a vertical pass, which meet in
 * a temporary image. The pixel width picks the kernel size, the strength gives float weights kept
 * in one process-wide cache, and these are turned into 16.16 integers before the passes run. A
 * weight past the centre serves two neighbouring pixels on either side, so n weights reach 2n - 2
 * pixels each way.
 */
#include "media/image/gauss_blur.h"

#include <cmath>
#include <cstring>

namespace DiVod {

namespace {

// Starts with a strength no call can match.
struct GaussKernelCache {
  float strength = -10000000.0f;
  int kernelSize = 0;
  float weights[kGaussMaxWeights] = {};
};

GaussKernelCache g_gaussKernel;

// The row number is widened before the multiplication, so the byte offset is not limited to the
// range of int.
const uint8_t* RowAt(const BASEIMAGE* img, int y) {
  return img->pixels + static_cast<ptrdiff_t>(y) * img->pitch;
}
uint8_t* RowAt(BASEIMAGE* img, int y) { return img->pixels + static_cast<ptrdiff_t>(y) * img->pitch; }

// Needs last >= 0, which holds because empty images return before any pass.
int Clamp(int i, int last) { return i < 0 ? 0 : (i > last ? last : i); }

// The sum of one channel at a centre, the four neighbours that share each weight added first.
template <int Weights, typename At>
inline uint8_t BlurAt(const int32_t* w, int centre, int last, At at) {
  int32_t sum = 0;
  for (int j = 1; j < Weights; ++j) {
    // Weight j covers distances 2j - 1 and 2j on both sides: w[1] takes the pixels 1 and 2 away,
    // w[2] those 3 and 4 away.
    sum += w[j] * (at(Clamp(centre - 2 * j + 1, last)) + at(Clamp(centre - 2 * j, last)) +
                   at(Clamp(centre + 2 * j - 1, last)) + at(Clamp(centre + 2 * j, last)));
  }
  // The weights are normalised as w[0] + 2 x tail = 1, but four samples were added per weight, so
  // the sum is halved. An even area of 255 thus stays at about 255 and fits the byte.
  return static_cast<uint8_t>(((sum >> 1) + w[0] * at(centre)) >> 16);
}

// Along each row; each of the four bytes of a pixel separately; the edge pixels repeat.
template <int Weights>
void HorizontalPass(const BASEIMAGE* from, BASEIMAGE* to, const int32_t* w) {
  const int last = from->width - 1;
  for (int y = 0; y < from->height; ++y) {
    const uint8_t* in = RowAt(from, y);
    uint8_t* out = RowAt(to, y);
    for (int x = 0; x < from->width; ++x) {
      for (int byte = 0; byte < 4; ++byte) {
        out[4 * x + byte] =
            BlurAt<Weights>(w, x, last, [in, byte](int i) { return int32_t{in[4 * i + byte]}; });
      }
    }
  }
}

// Along each column, walked row by row; the edge rows repeat.
template <int Weights>
void VerticalPass(const BASEIMAGE* from, BASEIMAGE* to, const int32_t* w) {
  const int last = from->height - 1;
  const int rowBytes = 4 * from->width;
  for (int y = 0; y < from->height; ++y) {
    uint8_t* out = RowAt(to, y);
    for (int i = 0; i < rowBytes; ++i) {
      out[i] = BlurAt<Weights>(w, y, last, [from, i](int row) { return int32_t{RowAt(from, row)[i]}; });
    }
  }
}

void CopyImage(const BASEIMAGE* from, BASEIMAGE* to) {
  // Goes row by row because the two images may differ in pitch.
  for (int y = 0; y < from->height; ++y)
    std::memcpy(RowAt(to, y), RowAt(from, y), static_cast<size_t>(4 * from->width));
}

template <int Weights>
void Blur(const BASEIMAGE* source, BASEIMAGE* middle, BASEIMAGE* dest, const int32_t* w) {
  HorizontalPass<Weights>(source, middle, w);
  VerticalPass<Weights>(middle, dest, w);
}

}  // namespace

int Filter_GaussKernelSize(int pixelWidth) {
  if (pixelWidth <= 8) return 8;
  if (pixelWidth <= 16) return 16;
  return 32;
}

const float* Filter_GaussWeights(int kernelSize, float strength) {
  GaussKernelCache& cache = g_gaussKernel;
  // The comparison is with the strength of the last rebuild, not of the last call, so small
  // changes add up until they pass the limit. A rebuild overwrites the table that earlier callers
  // were handed.
  if (std::fabs(cache.strength - strength) > 2e-4f || cache.kernelSize != kernelSize) {
    cache.strength = strength;
    cache.kernelSize = kernelSize;
    const int n = kernelSize / 2 < kGaussMaxWeights ? kernelSize / 2 : kGaussMaxWeights;
    // The floor avoids a division by zero; at 1e-10 every weight but the first becomes 0 and w[0]
    // becomes 1.
    const float variance = strength > 1e-10f ? strength : 1e-10f;
    float tail = 0.0f;
    for (int j = 0; j < n; ++j) {
      const float exponent = -0.5f * static_cast<float>(j * j) / variance;
      cache.weights[j] = static_cast<float>(std::exp(static_cast<double>(exponent)));
      if (j > 0) tail += cache.weights[j];
    }
    const float total = cache.weights[0] + 2.0f * tail;
    // Only the first n entries are renewed. After a larger kernel the rest hold old values, so
    // read no further than kernelSize / 2.
    for (int j = 0; j < n; ++j) cache.weights[j] /= total;
  }
  return cache.weights;
}

void Filter_GaussFixedWeights(const float* weights, int kernelSize, int32_t fixedWeights[kGaussMaxWeights]) {
  std::memset(fixedWeights, 0, sizeof(int32_t) * kGaussMaxWeights);
  for (int j = 0; j < kernelSize / 2 && j < kGaussMaxWeights; ++j) {
    // Truncating keeps the fixed weights from adding up to more than the float ones, at the cost
    // of a slight darkening.
    fixedWeights[j] = static_cast<int32_t>(weights[j] * 65536.0);
  }
}

int Filter_GaussSoftware(const BASEIMAGE* source, BASEIMAGE* dest, int passIndex, int pixelWidth,
                         float strength) {
  if (source->width != dest->width || source->height != dest->height || source->format.bytesPerPixel != 4 ||
      dest->format.bytesPerPixel != 4 || source->pixels == nullptr || dest->pixels == nullptr) {
    return -1;
  }
  if (passIndex != 0) return 0;
  if (source->width <= 0 || source->height <= 0) return 0;
  // Written as a negation so that a NaN strength also takes the copy.
  if (!(strength >= 1e-7f)) {
    CopyImage(source, dest);
    return 0;
  }
  const int kernelSize = Filter_GaussKernelSize(pixelWidth);
  int32_t w[kGaussMaxWeights];
  Filter_GaussFixedWeights(Filter_GaussWeights(kernelSize, strength), kernelSize, w);
  BASEIMAGE middle;
  std::memset(&middle, 0, sizeof(middle));
  if (BaseImage_AllocARGB8(source->width, source->height, &middle) != 0) {
    CopyImage(source, dest);
    return -1;
  }
  // The template argument is kernelSize / 2, the number of weights, which fixes the inner loop's
  // length at compile time.
  switch (kernelSize) {
    case 8:
      Blur<4>(source, &middle, dest, w);
      break;
    case 16:
      Blur<8>(source, &middle, dest, w);
      break;
    default:
      Blur<16>(source, &middle, dest, w);
      break;
  }
  BaseImage_Free(&middle);
  return 0;
}

}  // namespace DiVod
