#pragma once

// The rescaling filters worked out independently of the shaders, in double precision: bicubic as
// Keys' cubic with a = -0.5 over 4 x 4 texels, Lanczos-3 as sinc(x) sinc(x / 3) over 6 x 6 texels,
// each output pixel's weights divided by their sum, the picture's edges repeated beyond it. Also
// the largest per-channel difference over a rectangle, for comparing a renderer with them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/media/image/filter_test_support.h"

namespace FilterTestSupport {

inline double KeysCubic(double x) {
  const double a = -0.5;
  x = std::fabs(x);
  if (x <= 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
  return 0.0;
}

inline double Lanczos3Kernel(double x) {
  const double pi = 3.14159265358979323846;
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  return 3.0 * std::sin(pi * x) * std::sin(pi * x / 3.0) / (pi * pi * x * x);
}

// Output pixel (X, Y) of a width x height picture resampled to outW x outH: the texel centres
// nearest its place in the picture, the edges repeated.
inline Pixels Resample(const Pixels& in, int outW, int outH, bool lanczos) {
  const int taps = lanczos ? 6 : 4, before = lanczos ? 2 : 1;
  Pixels out = Solid(outW, outH, 0);
  for (int Y = 0; Y < outH; ++Y) {
    for (int X = 0; X < outW; ++X) {
      const double qx = (X + 0.5) * in.width / outW - 0.5, qy = (Y + 0.5) * in.height / outH - 0.5;
      const int ix = static_cast<int>(std::floor(qx)) - before, iy = static_cast<int>(std::floor(qy)) - before;
      double wx[6], wy[6], sumX = 0, sumY = 0;
      for (int i = 0; i < taps; ++i) {
        wx[i] = lanczos ? Lanczos3Kernel(qx - (ix + i)) : KeysCubic(qx - (ix + i));
        wy[i] = lanczos ? Lanczos3Kernel(qy - (iy + i)) : KeysCubic(qy - (iy + i));
        sumX += wx[i];
        sumY += wy[i];
      }
      uint32_t pixel = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        double sum = 0;
        for (int j = 0; j < taps; ++j) {
          const int y = std::min(std::max(iy + j, 0), in.height - 1);
          for (int i = 0; i < taps; ++i) {
            const int x = std::min(std::max(ix + i, 0), in.width - 1);
            sum += wx[i] * wy[j] * static_cast<double>((in.At(x, y) >> shift) & 0xFF);
          }
        }
        const double value = std::min(255.0, std::max(0.0, sum / (sumX * sumY)));
        pixel |= static_cast<uint32_t>(std::lround(value)) << shift;
      }
      out.argb[static_cast<size_t>(Y) * outW + X] = pixel;
    }
  }
  return out;
}

// The largest per-channel difference over the rectangle, with the first pixel beyond the limit.
inline int LargestDifference(const Pixels& got, const Pixels& want, int x1, int y1, int x2, int y2, int limit,
                             std::string* first) {
  int largest = 0;
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) {
      int d = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((got.At(x, y) >> shift) & 0xFF), b = static_cast<int>((want.At(x, y) >> shift) & 0xFF);
        d = std::max(d, std::abs(a - b));
      }
      if (d > limit && first->empty()) {
        char text[96];
        std::snprintf(text, sizeof(text), "(%d,%d) %08x wanted %08x", x, y, got.At(x, y), want.At(x, y));
        *first = text;
      }
      largest = std::max(largest, d);
    }
  }
  return largest;
}

}  // namespace FilterTestSupport
