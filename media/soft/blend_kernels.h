#pragma once

// The per-pixel blend kernels of the software blits, written once as templates. A member of a
// blit is one combination of colour type, source kind, blend mode, blend graph, white brightness
// and transparent flag, all compile-time: the blit picks its member once per call, so the pixel
// loop tests nothing but the transparent colour and the source alpha.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "media/soft/mem_image_draw_state.h"

namespace DiVod::SoftBlit {

enum SourceKind : int {
  Source_Palette = 0,
  Source_Direct = 1,
  Source_DirectAlpha = 2,
  // A source with alpha drawn by the unscaled mode-0 copy: its colour is copied, its alpha ignored.
  Source_DirectAlphaCopied = 3,
};

// Values of one draw, fetched once before the first pixel.
struct BlitValues {
  int param;
  const int32_t* paramRow;      // Tp row of the blend parameter
  const int32_t* paramSigned;   // Ts row of the blend parameter, at its centre
  const int32_t* brightRow[3];  // Tp rows of the blue, green and red brightness bytes
  const uint8_t* palette;
  uint32_t transparentColor;
  // For BlendWord32: the target's and the colour's weights per byte (256 - P and P for the
  // colour bytes, 256 and 0 for the fourth), as 16-bit lanes of two 64-bit halves.
  alignas(16) uint16_t wordWeights[2][8];
};

// Fills the word weights from the parameter (only used for parameters 0 to 256).
inline void SetWordWeights(BlitValues& values) {
  const uint16_t p = static_cast<uint16_t>(values.param), q = static_cast<uint16_t>(256 - values.param);
  for (int lane = 0; lane < 8; ++lane) {
    const bool fourth = lane % 4 == 3;
    values.wordWeights[0][lane] = fourth ? 256 : q;
    values.wordWeights[1][lane] = fourth ? 0 : p;
  }
}

template <int ColorType>
using PixelFormat = SoftPixelFormat<ColorType>;

template <typename T>
inline T LoadPixel(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

template <typename T>
inline void StorePixel(uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof(T));
}

// d moved toward y by the weight w / 2^n; the sum is never negative.
inline int32_t WeightedBlend(int32_t d, int32_t y, int64_t w, int n) {
  return static_cast<int32_t>(((static_cast<int64_t>(d) << n) + (y - d) * w) >> n);
}

// ((d << 8) + (y - d) * P) >> 8 on each colour byte of two 32-bit pixels, the fourth byte of d
// kept; with Multiply, y is first (x * d) >> 8 per byte. Valid for 0 <= P <= 256, where
// d * (256 - P) + y * P fits the 16-bit lanes.
template <bool Multiply>
inline uint32_t BlendWord32(uint32_t d, uint32_t x, const BlitValues& v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i target = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(d)), zero);
  __m128i colour = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(x)), zero);
  if constexpr (Multiply) colour = _mm_srli_epi16(_mm_mullo_epi16(colour, target), 8);
  const __m128i targetWeights = _mm_load_si128(reinterpret_cast<const __m128i*>(v.wordWeights[0]));
  const __m128i colourWeights = _mm_load_si128(reinterpret_cast<const __m128i*>(v.wordWeights[1]));
  const __m128i sum =
      _mm_add_epi16(_mm_mullo_epi16(target, targetWeights), _mm_mullo_epi16(colour, colourWeights));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_srli_epi16(sum, 8), zero)));
}

// Writes one target pixel from the source colour (the palette entry or the source pixel, for a
// 32-bit source with its fourth byte), the source alpha a (alpha form only) and the graph weight g.
template <int ColorType, int Mode, bool Graph, bool White, bool AlphaForm>
inline void BlendPixel(uint8_t* target, uint32_t colour, uint32_t a, uint32_t g, const BlitValues& v) {
  using F = PixelFormat<ColorType>;
  using Pixel = typename F::Pixel;
  constexpr bool is32 = ColorType == 1;
  constexpr int weights = (Graph ? 1 : 0) + (AlphaForm ? 1 : 0);

  if constexpr (Mode == 0 && !Graph && !AlphaForm && White) {
    StorePixel<Pixel>(target, static_cast<Pixel>(colour));
    return;
  } else {
    const uint32_t d = LoadPixel<Pixel>(target);

    // Weights in force scale the source (modes 2, 3, 4) or set how far the target moves.
    uint32_t weight = 1;
    if constexpr (Graph) weight *= g;
    if constexpr (AlphaForm) weight *= a;

    if constexpr (Mode == 2 || Mode == 3) {
      uint32_t t = 0;
      for (int k = 0; k < 3; ++k) {
        int32_t s = (colour >> F::shift[k]) & F::max[k];
        int32_t x = White ? s : v.brightRow[k][s];
        int32_t tk;
        if constexpr (weights == 0) {
          tk = v.paramRow[x];
        } else if constexpr (is32) {
          tk = static_cast<int32_t>((static_cast<uint32_t>(x) * weight * static_cast<uint32_t>(v.param)) >>
                                    (8 * (weights + 1)));
        } else if constexpr (AlphaForm && !Graph) {
          // The 16-bit alpha form weights the raw channel first and applies the brightness after.
          int32_t weighted = static_cast<int32_t>((static_cast<uint32_t>(s) * a) >> 8);
          tk = v.paramRow[White ? weighted : v.brightRow[k][weighted]];
        } else {
          tk = v.paramRow[(static_cast<uint32_t>(x) * weight) >> (8 * weights)];
        }
        t |= static_cast<uint32_t>(tk) << F::shift[k];
      }
      uint32_t result;
      if constexpr (Mode == 2) {
        result = is32 ? PackedAdd32(d, t) : PackedAdd16(d, t);
      } else {
        result = is32 ? PackedSub32(d, t) : PackedSub16(d, t);
      }
      StorePixel<Pixel>(target, static_cast<Pixel>(result));
      return;
    } else {
      if constexpr (is32 && weights == 0 && (Mode == 1 || Mode == 10 || Mode == 11)) {
        // The same blend as below with the three channels of one word at a time; it holds for
        // parameters 0 to 256, where d * (256 - p) + y * p keeps every channel in 16 bits.
        if (static_cast<uint32_t>(v.param) <= 256) {
          uint32_t x = 0;
          if constexpr (White && Mode == 10) {
            x = ~colour & 0xFFFFFFu;
          } else if constexpr (White) {
            x = colour & 0xFFFFFFu;
          } else {
            for (int k = 0; k < 3; ++k) {
              int32_t s = (colour >> F::shift[k]) & F::max[k];
              if constexpr (Mode == 10) s = F::max[k] - s;
              x |= static_cast<uint32_t>(v.brightRow[k][s]) << F::shift[k];
            }
          }
          StorePixel<Pixel>(target, BlendWord32<Mode == 11>(d, x, v));
          return;
        }
      }
      uint32_t result = is32 ? (d & 0xFF000000u) : 0;
      for (int k = 0; k < 3; ++k) {
        int32_t s = (colour >> F::shift[k]) & F::max[k];
        if constexpr (Mode == 10) s = F::max[k] - s;
        const int32_t x = White ? s : v.brightRow[k][s];
        const int32_t dk = (d >> F::shift[k]) & F::max[k];
        int32_t out;
        if constexpr (Mode == 0) {
          out = weights == 0 ? x : WeightedBlend(dk, x, weight, 8 * weights);
        } else if constexpr (Mode == 4) {
          out = static_cast<int32_t>((static_cast<uint32_t>(x) * weight * static_cast<uint32_t>(dk)) >>
                                     (F::bits[k] + 8 * weights));
        } else {
          // Modes 1, 10 and 11 move the target toward y by the parameter and the weights.
          int32_t y = x;
          if constexpr (Mode == 11) y = (x * dk) >> F::bits[k];
          if constexpr (weights == 0 && !is32) {
            out = dk + v.paramSigned[y - dk];
          } else if constexpr (Mode == 11 && !is32 && AlphaForm && !Graph && White) {
            if (k == 1) {
              // Green of this member is blended at five more bits of precision.
              int64_t step = ((static_cast<int64_t>(s) * dk) >> 1) - (static_cast<int64_t>(dk) << 5);
              out = static_cast<int32_t>(((static_cast<int64_t>(dk) << 21) + step * v.param * a) >> 21);
            } else {
              out = WeightedBlend(dk, y, static_cast<int64_t>(v.param) * weight, 8 * (weights + 1));
            }
          } else {
            out = WeightedBlend(dk, y, static_cast<int64_t>(v.param) * weight, 8 * (weights + 1));
          }
        }
        result |= static_cast<uint32_t>(out) << F::shift[k];
      }
      StorePixel<Pixel>(target, static_cast<Pixel>(result));
    }
  }
}

// One member: fetch, transparent and alpha tests, then the kernel.
template <int ColorType, int Kind, int Mode, bool Graph, bool White, bool Transparent>
struct BlitMember {
  using Pixel = typename PixelFormat<ColorType>::Pixel;
  static constexpr int targetBytes = sizeof(Pixel);
  static constexpr int sourceBytes = Kind == Source_Palette ? 1 : (Kind == Source_Direct ? targetBytes : 4);
  // Rows of this member can be copied whole.
  static constexpr bool rowCopy = Kind == Source_Direct && Mode == 0 && !Graph && White && !Transparent;
  static constexpr bool hasGraph = Graph;
  // Each written pixel depends on its source pixel alone, so a repeated source row gives a
  // repeated target row.
  static constexpr bool sourceOnly =
      Mode == 0 && !Graph && White && !Transparent && Kind != Source_DirectAlpha;

  static inline void Draw(uint8_t* target, const uint8_t* source, const uint8_t* graph, const BlitValues& v) {
    const uint32_t g = Graph ? BlendGraphThresholdTable[*graph] : 0;
    if constexpr (Kind == Source_Palette) {
      const uint32_t index = *source;
      if (Transparent && index == v.transparentColor) return;
      const uint32_t colour = LoadPixel<Pixel>(v.palette + index * targetBytes);
      BlendPixel<ColorType, Mode, Graph, White, false>(target, colour, 0, g, v);
    } else if constexpr (Kind == Source_Direct) {
      const uint32_t colour = LoadPixel<Pixel>(source);
      if (Transparent && colour == v.transparentColor) return;
      BlendPixel<ColorType, Mode, Graph, White, false>(target, colour, 0, g, v);
    } else {
      const uint32_t word = LoadPixel<uint32_t>(source);
      const uint32_t colour = ColorType == 0 ? (word & 0xFFFF) : word;
      if constexpr (Kind == Source_DirectAlphaCopied) {
        BlendPixel<ColorType, Mode, Graph, White, false>(target, colour, 0, g, v);
      } else {
        const uint32_t a = ColorType == 0 ? ((word >> 16) & 0xFF) : (word >> 24);
        if constexpr (Transparent) {
          if (a == 0) return;
          if (a == 255) {
            BlendPixel<ColorType, Mode, Graph, White, false>(target, colour, 0, g, v);
            return;
          }
        }
        BlendPixel<ColorType, Mode, Graph, White, true>(target, colour, a, g, v);
      }
    }
  }
};

template <typename Result, typename F>
Result WithBool(bool value, F&& f) {
  return value ? f(std::true_type{}) : f(std::false_type{});
}

// Calls f with the blend mode as an integral constant; null for a mode no blit has.
template <typename Result, typename F>
Result WithMode(int mode, F&& f) {
  switch (mode) {
    case 0:
      return f(std::integral_constant<int, 0>{});
    case 1:
      return f(std::integral_constant<int, 1>{});
    case 2:
      return f(std::integral_constant<int, 2>{});
    case 3:
      return f(std::integral_constant<int, 3>{});
    case 4:
      return f(std::integral_constant<int, 4>{});
    case 10:
      return f(std::integral_constant<int, 10>{});
    case 11:
      return f(std::integral_constant<int, 11>{});
    default:
      return Result{};
  }
}

// SelectMember for one blend mode, given as an integral constant: a source that compiles the
// members of one mode instantiates no other.
template <typename Result, typename Mode, typename F>
Result SelectMemberOfMode(int colorType, int kind, Mode m, bool graph, bool white, bool transparent, F&& f) {
  auto withFlags = [&](auto ct, auto k) -> Result {
    return WithBool<Result>(graph, [&](auto gr) -> Result {
      return WithBool<Result>(white, [&](auto wh) -> Result {
        return WithBool<Result>(transparent, [&](auto tr) -> Result {
          if constexpr (k.value == Source_DirectAlphaCopied &&
                        (m.value != 0 || gr.value || !wh.value || tr.value)) {
            return Result{};
          } else {
            return f(ct, k, m, gr, wh, tr);
          }
        });
      });
    });
  };
  auto withKind = [&](auto ct) -> Result {
    switch (kind) {
      case Source_Palette:
        return withFlags(ct, std::integral_constant<int, Source_Palette>{});
      case Source_Direct:
        return withFlags(ct, std::integral_constant<int, Source_Direct>{});
      case Source_DirectAlpha:
        return withFlags(ct, std::integral_constant<int, Source_DirectAlpha>{});
      case Source_DirectAlphaCopied:
        return withFlags(ct, std::integral_constant<int, Source_DirectAlphaCopied>{});
      default:
        return Result{};
    }
  };
  if (colorType == 0) return withKind(std::integral_constant<int, 0>{});
  if (colorType == 1) return withKind(std::integral_constant<int, 1>{});
  return Result{};
}

// Calls f with the member's template arguments as integral constants; null for a combination
// that no blit asks for.
template <typename Result, typename F>
Result SelectMember(int colorType, int kind, int mode, bool graph, bool white, bool transparent, F&& f) {
  return WithMode<Result>(mode, [&](auto m) -> Result {
    return SelectMemberOfMode<Result>(colorType, kind, m, graph, white, transparent, f);
  });
}

}  // namespace DiVod::SoftBlit
