#pragma once

// The pixel rule of the drawers of one colour (boxes, lines, circles, ovals), one template per
// colour type and blend mode. The brightness and the per-mode source words are worked out once per
// call; the pixel step is the mode's formula alone.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "media/soft/mem_image_draw_state.h"

namespace DiVod::SoftSolid {

struct SolidValues {
  uint32_t colour;      // after the brightness, fourth byte kept
  int32_t channel[3];   // blue, green, red of the colour (inverted for mode 10)
  uint32_t packedWord;  // modes 2 and 3: Tp[P][channel] in place
  int32_t param;
  const int32_t* paramSigned;  // Ts row of the parameter at its centre
};

template <int ColorType, int Mode>
struct SolidPixel {
  using F = SoftPixelFormat<ColorType>;
  using Pixel = typename F::Pixel;
  static constexpr int bytes = sizeof(Pixel);

  static inline void Draw(uint8_t* at, const SolidValues& v) {
    constexpr bool is32 = ColorType == 1;
    if constexpr (Mode == 0) {
      Pixel value = static_cast<Pixel>(v.colour);
      std::memcpy(at, &value, bytes);
    } else {
      Pixel stored;
      std::memcpy(&stored, at, bytes);
      const uint32_t d = stored;
      uint32_t result;
      if constexpr (Mode == 2) {
        result = is32 ? PackedAdd32(d, v.packedWord) : PackedAdd16(d, v.packedWord);
      } else if constexpr (Mode == 3) {
        result = is32 ? PackedSub32(d, v.packedWord) : PackedSub16(d, v.packedWord);
      } else {
        result = is32 ? (d & 0xFF000000u) : 0;
        for (int k = 0; k < 3; ++k) {
          const int32_t dk = (d >> F::shift[k]) & F::max[k];
          const int32_t s = v.channel[k];
          int32_t out;
          if constexpr (Mode == 4) {
            out = (dk * s) >> F::bits[k];
          } else {
            int32_t y = s;
            if constexpr (Mode == 11) y = (dk * s) >> F::bits[k];
            if constexpr (is32) {
              out = (dk * 256 + (y - dk) * v.param) >> 8;
            } else {
              out = dk + v.paramSigned[y - dk];
            }
          }
          result |= static_cast<uint32_t>(out) << F::shift[k];
        }
      }
      Pixel value = static_cast<Pixel>(result);
      std::memcpy(at, &value, bytes);
    }
  }
};

// Brightness and per-mode words of one call for a colour in the target's format.
SolidValues MakeSolidValues(int colorType, int mode, uint32_t colour);

// Calls f with the SolidPixel type of (colour type, mode); false when nothing can be drawn.
template <typename F>
bool WithSolidPixel(int colorType, int mode, F&& f) {
  auto withMode = [&](auto ct) {
    switch (mode) {
      case 0:
        f(SolidPixel<ct.value, 0>{});
        return true;
      case 1:
        f(SolidPixel<ct.value, 1>{});
        return true;
      case 2:
        f(SolidPixel<ct.value, 2>{});
        return true;
      case 3:
        f(SolidPixel<ct.value, 3>{});
        return true;
      case 4:
        f(SolidPixel<ct.value, 4>{});
        return true;
      case 10:
        f(SolidPixel<ct.value, 10>{});
        return true;
      case 11:
        f(SolidPixel<ct.value, 11>{});
        return true;
      default:
        return false;
    }
  };
  if (colorType == 0) return withMode(std::integral_constant<int, 0>{});
  if (colorType == 1) return withMode(std::integral_constant<int, 1>{});
  return false;
}

}  // namespace DiVod::SoftSolid
