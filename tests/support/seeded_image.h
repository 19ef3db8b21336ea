#pragma once
// A 32-bit ARGB image of seeded random colours, held with the BASEIMAGE that describes it, for
// tests and benchmarks that make graphs of known pixels.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/color_data.h"

namespace TestSupport {

struct SeededImage {
  std::vector<uint32_t> pixels;
  DiVod::BASEIMAGE base = {};
  // Opaque images get alpha 0xFF; the others take all 32 bits from the generator.
  SeededImage(int width, int height, unsigned seed, bool opaque = true)
      : pixels(static_cast<size_t>(width) * height) {
    std::mt19937 random(seed);
    for (uint32_t& pixel : pixels) pixel = opaque ? 0xFF000000u | (random() & 0xFFFFFF) : random();
    DiVod::ColorData_SetARGB8(&base.format);
    base.width = width;
    base.height = height;
    base.pitch = width * 4;
    base.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  }
  // 0x00RRGGBB of a pixel.
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * base.width + x] & 0xFFFFFF; }
};

}  // namespace TestSupport
