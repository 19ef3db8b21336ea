#pragma once

#include <cstdint>

// Byte counts of pixel data, computed in 64 bits and refused above the largest int: every
// allocator and reader sizes its pixel memory through these, so a hostile header can neither
// wrap a product nor ask for more than an int can address.
namespace DiVod {

constexpr int64_t kImageSizeLimit = 0x7FFFFFFF;

// a x b x c, or -1 when a factor is negative or the product exceeds kImageSizeLimit.
constexpr int64_t ImageSize_Product(int64_t a, int64_t b, int64_t c = 1) {
  if (a < 0 || b < 0 || c < 0) return -1;
  if (a > kImageSizeLimit || b > kImageSizeLimit || c > kImageSizeLimit) return -1;
  const int64_t ab = a * b;
  if (ab > kImageSizeLimit) return -1;
  if (c != 0 && ab > kImageSizeLimit / c) return -1;
  return ab * c;
}

// Bytes of one row of width pixels padded to 4 bytes, or -1 when refused.
constexpr int64_t ImageSize_Pitch(int64_t bytesPerPixel, int64_t width) {
  const int64_t row = ImageSize_Product(bytesPerPixel, width);
  if (row < 0 || row + 3 > kImageSizeLimit) return -1;
  return (row + 3) & ~int64_t{3};
}

}  // namespace DiVod
