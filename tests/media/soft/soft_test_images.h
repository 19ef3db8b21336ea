#pragma once

// Random software images for the renderer's tests: odd sizes, odd pitches through sub views,
// random palettes with random fourth bytes, alpha that favours 0 and 255, and transparent colours
// inside and outside the data. Each image is released by its owner.

#include <cstdint>
#include <cstring>
#include <random>

#include "media/soft/mem_image.h"

namespace SoftTest {

using DiVod::MEMIMG;

class RandomImages {
 public:
  explicit RandomImages(uint32_t seed) : rng_(seed) {}

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Between(0, 99) < percent; }
  uint32_t Word() { return static_cast<uint32_t>(rng_()); }
  std::mt19937& rng() { return rng_; }

  // A set-up image of the combination, often a sub view of a larger one; pixels random.
  MEMIMG Make(int colorType, int paletteFlag, int alphaFlag, int width, int height) {
    MEMIMG image = {};
    if (Chance(50)) {
      MEMIMG parent = {};
      int extraX = Between(0, 9), extraY = Between(0, 5);
      DiVod::MemImg_Setup(&parent, width + extraX, height + extraY, 0, colorType, paletteFlag, alphaFlag, 0);
      Scramble(parent);
      DiVod::MemImg_MakeSub(&image, &parent, Between(0, extraX), Between(0, extraY), width, height);
      DiVod::MemImg_Release(&parent);
    } else {
      DiVod::MemImg_Setup(&image, width, height, 0, colorType, paletteFlag, alphaFlag, 0);
      Scramble(image);
    }
    return image;
  }

  // A source: random transparent colour (often one of its own pixels) and transparent-colour use.
  MEMIMG MakeSource(int colorType, int paletteFlag, int alphaFlag, int width, int height) {
    MEMIMG image = Make(colorType, paletteFlag, alphaFlag, width, height);
    DiVod::MemImgBase* base = image.base;
    if (Chance(70)) {
      uint32_t raw = 0;
      const uint8_t* at = image.pixels + static_cast<intptr_t>(Between(0, height - 1)) * base->pitch +
                          static_cast<intptr_t>(Between(0, width - 1)) * base->bytesPerPixel;
      std::memcpy(&raw, at, base->bytesPerPixel == 4 ? 4 : base->bytesPerPixel);
      base->transparentColor = raw;
    } else {
      base->transparentColor = Chance(50) ? Word() : Word() & 0x1FFFF;
    }
    base->useTransparentColor = Chance(85) ? 1 : 0;
    return image;
  }

 private:
  void Scramble(MEMIMG& image) {
    DiVod::MemImgBase* base = image.base;
    size_t size = static_cast<size_t>(base->pitch) * base->height;
    for (size_t i = 0; i < size; ++i) base->pixels[i] = static_cast<uint8_t>(rng_());
    if (base->alphaFlag) {
      int alphaByte = base->colorType == 0 ? 2 : 3;
      for (int y = 0; y < base->height; ++y) {
        for (int x = 0; x < base->width; ++x) {
          uint8_t& alpha = base->pixels[static_cast<size_t>(y) * base->pitch + x * 4 + alphaByte];
          int pick = Between(0, 3);
          if (pick == 0) alpha = 0;
          if (pick == 1) alpha = 255;
        }
      }
    }
    if (base->palette) {
      auto* palette = static_cast<uint8_t*>(base->palette);
      for (int i = 0; i < 1024; ++i) palette[i] = static_cast<uint8_t>(rng_());
    }
  }

  std::mt19937 rng_;
};

}  // namespace SoftTest
