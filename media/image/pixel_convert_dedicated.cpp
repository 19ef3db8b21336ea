// The dedicated conversions of the common format pairs. Each pair is one instantiation of the
// shift rule with its formats as compile-time constants, so every loop folds to a few shifts and
// masks per pixel: a narrower destination channel keeps the high bits of the source channel, a
// wider one gets the value shifted left with zero low bits.
#include <immintrin.h>

#include <bit>

#include "media/image/pixel_convert_internal.h"

namespace DiVod::PixelConvert {

namespace {

constexpr int MaskShift(uint32_t mask) { return mask == 0 ? 0 : std::countr_zero(mask); }
constexpr int MaskWidth(uint32_t mask) { return mask == 0 ? 0 : std::popcount(mask); }

template <uint32_t SrcMask, uint32_t DstMask>
inline uint32_t MoveChannel(uint32_t v) {
  if constexpr (SrcMask == 0 || DstMask == 0) {
    return 0;
  } else {
    constexpr int sourceWidth = MaskWidth(SrcMask), destWidth = MaskWidth(DstMask);
    uint32_t c = (v & SrcMask) >> MaskShift(SrcMask);
    if constexpr (sourceWidth > destWidth) {
      c >>= sourceWidth - destWidth;
    } else {
      c <<= destWidth - sourceWidth;
    }
    return c << MaskShift(DstMask);
  }
}

template <NamedFormat S, NamedFormat D>
inline uint32_t MoveColour(uint32_t v) {
  return MoveChannel<S.red, D.red>(v) | MoveChannel<S.green, D.green>(v) | MoveChannel<S.blue, D.blue>(v);
}

// A destination alpha is all ones without a source alpha; a 1-bit source alpha is all or nothing.
template <NamedFormat S, NamedFormat D>
inline uint32_t MoveAlpha(uint32_t v) {
  if constexpr (D.alpha == 0) {
    return 0;
  } else if constexpr (S.alpha == 0) {
    return D.alpha;
  } else if constexpr (MaskWidth(S.alpha) == 1) {
    return (v & S.alpha) ? D.alpha : 0;
  } else {
    return MoveChannel<S.alpha, D.alpha>(v);
  }
}

template <NamedFormat S, NamedFormat D, uint32_t Extra>
inline uint32_t ShiftRule(uint32_t v) {
  return MoveColour<S, D>(v) | MoveAlpha<S, D>(v) | Extra;
}

// One channel of four 32-bit pixels moved by the shift rule (a narrowing channel only): the kept
// high bits go straight to their place, one shift and one mask.
template <uint32_t SrcMask, uint32_t DstMask>
inline __m128i MoveChannels(__m128i v) {
  constexpr int sourceTop = MaskShift(SrcMask) + MaskWidth(SrcMask);
  constexpr int destTop = MaskShift(DstMask) + MaskWidth(DstMask);
  const __m128i mask = _mm_set1_epi32(static_cast<int>(DstMask));
  if constexpr (sourceTop > destTop) {
    return _mm_and_si128(_mm_srli_epi32(v, sourceTop - destTop), mask);
  } else if constexpr (sourceTop < destTop) {
    return _mm_and_si128(_mm_slli_epi32(v, destTop - sourceTop), mask);
  } else {
    return _mm_and_si128(v, mask);
  }
}

// Four 24- or 32-bit pixels from p as 32-bit lanes, their fourth byte left as it comes (every
// user masks the channels it takes). A 24-bit pixel j is lane j of the 16 bytes read j bytes
// before p, so the reads start up to 3 bytes before p and end 13 bytes after the four pixels.
template <int SrcBytes>
inline __m128i LoadFour(const uint8_t* p) {
  auto read = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  if constexpr (SrcBytes == 4) {
    return read(p);
  } else {
    const __m128i lane0 = _mm_setr_epi32(-1, 0, 0, 0), lane1 = _mm_setr_epi32(0, -1, 0, 0);
    const __m128i lane2 = _mm_setr_epi32(0, 0, -1, 0), lane3 = _mm_setr_epi32(0, 0, 0, -1);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(read(p), lane0), _mm_and_si128(read(p - 1), lane1)),
                        _mm_or_si128(_mm_and_si128(read(p - 2), lane2), _mm_and_si128(read(p - 3), lane3)));
  }
}

// Eight 16-bit values held in two sets of 32-bit lanes, narrowed in order. The signed pack is
// exact once the values are moved down by 0x8000; the top bit is flipped back after.
inline __m128i NarrowEight(__m128i low, __m128i high) {
  const __m128i bias = _mm_set1_epi32(0x8000);
  return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(low, bias), _mm_sub_epi32(high, bias)),
                       _mm_set1_epi16(static_cast<int16_t>(0x8000)));
}

// 24- and 32-bit sources into 16-bit destinations, eight pixels at a time: lanes() builds the
// 16-bit values in 32-bit lanes; scalar() does the row's tail (and the pixels whose 16-byte reads
// would pass the row's end).
template <int SrcBytes, typename Lanes, typename Scalar>
void WideToNarrowRows(const Request& r, Lanes lanes, Scalar scalar) {
  const int width = r.width, height = r.height;
  // 24-bit reads begin 3 bytes before the pixels: the first pixel of a row goes with the tail.
  const int firstVector = SrcBytes == 4 ? 0 : 1;
  const int lastVector = SrcBytes == 4 ? width - 8 : width - 10;
  for (int row = 0; row < height; ++row) {
    const uint8_t* s = r.SrcRow(row, SrcBytes);
    uint8_t* d = r.DstRow(row, 2);
    int x = 0;
    if (firstVector > 0 && lastVector >= firstVector) {
      Store<2>(d, scalar(Load<SrcBytes>(s)));
      x = firstVector;
    }
    for (; x <= lastVector; x += 8) {
      const __m128i low = lanes(LoadFour<SrcBytes>(s + SrcBytes * x));
      const __m128i high = lanes(LoadFour<SrcBytes>(s + SrcBytes * (x + 4)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * x), NarrowEight(low, high));
    }
    for (; x < width; ++x) Store<2>(d + 2 * x, scalar(Load<SrcBytes>(s + SrcBytes * x)));
  }
}

template <NamedFormat S, NamedFormat D>
inline __m128i MoveColours(__m128i v) {
  return _mm_or_si128(_mm_or_si128(MoveChannels<S.red, D.red>(v), MoveChannels<S.green, D.green>(v)),
                      MoveChannels<S.blue, D.blue>(v));
}

// Pairs whose colour channels all narrow from a 24- or 32-bit source into 16 bits.
template <NamedFormat S, NamedFormat D>
constexpr bool kNarrowsToSixteen = (S.depth == 24 || S.depth == 32) && D.depth == 16 &&
                                   MaskWidth(S.red) >= MaskWidth(D.red) &&
                                   MaskWidth(S.green) >= MaskWidth(D.green) &&
                                   MaskWidth(S.blue) >= MaskWidth(D.blue);

// The same narrowing sixteen pixels at a time on processors with AVX2, chosen once at run time;
// the SSE2 loops above stay for the others (and the scalar shift rule is the reference of both).
#define DIVOD_AVX2 __attribute__((target("avx2")))

template <uint32_t SrcMask, uint32_t DstMask>
DIVOD_AVX2 inline __m256i MoveChannelsAvx2(__m256i v) {
  constexpr int sourceTop = MaskShift(SrcMask) + MaskWidth(SrcMask);
  constexpr int destTop = MaskShift(DstMask) + MaskWidth(DstMask);
  const __m256i mask = _mm256_set1_epi32(static_cast<int>(DstMask));
  if constexpr (sourceTop > destTop) {
    return _mm256_and_si256(_mm256_srli_epi32(v, sourceTop - destTop), mask);
  } else if constexpr (sourceTop < destTop) {
    return _mm256_and_si256(_mm256_slli_epi32(v, destTop - sourceTop), mask);
  } else {
    return _mm256_and_si256(v, mask);
  }
}

// Eight 24- or 32-bit pixels as 32-bit lanes, their fourth byte left as it comes; 24-bit ones
// read 32 bytes, of which each 128-bit half keeps its four pixels' twelve.
template <int SrcBytes>
DIVOD_AVX2 inline __m256i LoadEight(const uint8_t* p) {
  const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if constexpr (SrcBytes == 4) {
    return u;
  } else {
    const __m256i halves = _mm256_permutevar8x32_epi32(u, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1,
                                            3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm256_shuffle_epi8(halves, spread);
  }
}

// Colours by the shift rule, Extra or'd in; with a key, alpha D.alpha where the colour bits differ
// from the key.
template <NamedFormat S, NamedFormat D, uint32_t Extra, bool Keyed, typename Scalar>
DIVOD_AVX2 void WideToNarrowRowsAvx2(const Request& r, uint32_t keyCompared, Scalar scalar) {
  constexpr int SrcBytes = S.depth / 8;
  const __m256i colours = _mm256_set1_epi32(static_cast<int>(S.red | S.green | S.blue));
  const __m256i keyLanes = _mm256_set1_epi32(static_cast<int>(keyCompared));
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(D.alpha));
  const __m256i extra = _mm256_set1_epi32(static_cast<int>(Extra));
  const __m256i bias = _mm256_set1_epi32(0x8000);
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  auto lanes = [&](__m256i v) DIVOD_AVX2 {
    __m256i out = _mm256_or_si256(
        _mm256_or_si256(MoveChannelsAvx2<S.red, D.red>(v), MoveChannelsAvx2<S.green, D.green>(v)),
        MoveChannelsAvx2<S.blue, D.blue>(v));
    if constexpr (Extra != 0) out = _mm256_or_si256(out, extra);
    if constexpr (Keyed) {
      const __m256i matches = _mm256_cmpeq_epi32(_mm256_and_si256(v, colours), keyLanes);
      out = _mm256_or_si256(out, _mm256_andnot_si256(matches, alpha));
    }
    return _mm256_sub_epi32(out, bias);
  };
  const int width = r.width, height = r.height;
  // The last sixteen pixels whose reads stay inside the row (24-bit reads run 8 bytes past).
  const int lastVector = SrcBytes == 4 ? width - 16 : width - 19;
  for (int row = 0; row < height; ++row) {
    const uint8_t* s = r.SrcRow(row, SrcBytes);
    uint8_t* d = r.DstRow(row, 2);
    int x = 0;
    for (; x <= lastVector; x += 16) {
      const __m256i low = lanes(LoadEight<SrcBytes>(s + SrcBytes * x));
      const __m256i high = lanes(LoadEight<SrcBytes>(s + SrcBytes * (x + 8)));
      // The pack interleaves the halves of its two sources; the permute puts them back in order.
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * x), _mm256_xor_si256(packed, flip));
    }
    for (; x < width; ++x) Store<2>(d + 2 * x, scalar(Load<SrcBytes>(s + SrcBytes * x)));
  }
}

template <NamedFormat S, NamedFormat D, uint32_t Extra = 0>
void ShiftRows(const Request& r) {
  if constexpr (kNarrowsToSixteen<S, D> && D.alpha == 0) {
    if (g_PixelConvertHasWideVectors()) {
      WideToNarrowRowsAvx2<S, D, Extra, false>(r, 0, [](uint32_t v) { return ShiftRule<S, D, Extra>(v); });
      return;
    }
    WideToNarrowRows<S.depth / 8>(
        r,
        [](__m128i v) {
          if constexpr (Extra == 0) {
            return MoveColours<S, D>(v);
          } else {
            return _mm_or_si128(MoveColours<S, D>(v), _mm_set1_epi32(static_cast<int>(Extra)));
          }
        },
        [](uint32_t v) { return ShiftRule<S, D, Extra>(v); });
  } else {
    ForEachPixel<S.depth / 8, D.depth / 8>(r, [](uint32_t v) { return ShiftRule<S, D, Extra>(v); });
  }
}

// Palette sources: the entry's value split as the palette format splits it.
template <NamedFormat Entry, NamedFormat D, uint32_t Extra = 0>
void PaletteRows(const Request& r) {
  const uint32_t* palette = r.srcFormat.palette;
  ForEachPixel<1, D.depth / 8>(
      r, [palette](uint32_t index) { return ShiftRule<Entry, D, Extra>(palette[index]); });
}

void CopyValueRows(const Request& r) {
  ForEachPixel<4, 4>(r, [](uint32_t v) { return v; });
}

// Green widened by repeating its lowest bit, the one exception to the shift rule.
void X1R5G5B5ToR5G6B5(const Request& r) {
  ForEachPixel<2, 2>(r, [](uint32_t v) {
    const uint32_t green5 = (v >> 5) & 0x1F;
    return (v & 0x7C00) << 1 | ((green5 << 1) | (green5 & 1)) << 5 | (v & 0x1F);
  });
}

// Table A: 8-bit per-channel sources.
void ByteRows(const Request& r, int bytes) {
  for (int row = 0; row < r.height; ++row) {
    std::memcpy(r.DstRow(row, bytes), r.SrcRow(row, bytes), static_cast<size_t>(r.width) * bytes);
  }
}
void OneToOne(const Request& r) { ByteRows(r, 1); }
void TwoToTwo(const Request& r) { ByteRows(r, 2); }
void OneToTwo(const Request& r) {
  ForEachPixel<1, 2>(r, [](uint32_t v) { return v * 0x0101u; });
}
void OneToFour(const Request& r) {
  ForEachPixel<1, 4>(r, [](uint32_t v) { return v * 0x01010101u; });
}
void TwoToFour(const Request& r) {
  ForEachPixel<2, 4>(r, [](uint32_t v) { return v * 0x00010001u; });
}

// Table C: the colour by the shift rule, alpha 0 where the source matches the key, else full.
enum class KeyMatch {
  kPaletteEntry,  // the whole 32-bit palette entry equals the key
  kSourceWidths,  // the colour at the source's widths equals the key cut to them
  kFiveFiveFive,  // both reduced to 5-5-5
};

// The key 0x00RRGGBB cut to the source's channel widths, at the source's positions.
template <NamedFormat S>
uint32_t KeyAtSourceWidths(uint32_t key) {
  return MoveColour<kX8R8G8B8, S>(key);
}

template <NamedFormat S, NamedFormat D, KeyMatch Match, bool PaletteSource = false>
void KeyedRows(const Request& r) {
  constexpr uint32_t colourMask = S.red | S.green | S.blue;
  constexpr NamedFormat kReduced = {16, 0x7C00, 0x03E0, 0x001F, 0};
  const uint32_t key = r.keyColor;
  const uint32_t keyCompared =
      Match == KeyMatch::kFiveFiveFive ? MoveColour<kX8R8G8B8, kReduced>(key) : KeyAtSourceWidths<S>(key);
  auto convert = [key, keyCompared](uint32_t v) {
    bool matches;
    if constexpr (Match == KeyMatch::kPaletteEntry) {
      matches = v == key;
    } else if constexpr (Match == KeyMatch::kFiveFiveFive) {
      matches = MoveColour<S, kReduced>(v) == keyCompared;
    } else {
      matches = (v & colourMask) == keyCompared;
    }
    return MoveColour<S, D>(v) | (D.alpha & (static_cast<uint32_t>(matches) - 1u));
  };
  if constexpr (PaletteSource) {
    const uint32_t* palette = r.srcFormat.palette;
    ForEachPixel<1, D.depth / 8>(r, [palette, convert](uint32_t index) { return convert(palette[index]); });
  } else if constexpr (Match == KeyMatch::kSourceWidths && kNarrowsToSixteen<S, D>) {
    if (g_PixelConvertHasWideVectors()) {
      WideToNarrowRowsAvx2<S, D, 0, true>(r, keyCompared, convert);
      return;
    }
    const __m128i colours = _mm_set1_epi32(static_cast<int>(colourMask));
    const __m128i keyLanes = _mm_set1_epi32(static_cast<int>(keyCompared));
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(D.alpha));
    auto lanes = [=](__m128i v) {
      const __m128i matches = _mm_cmpeq_epi32(_mm_and_si128(v, colours), keyLanes);
      return _mm_or_si128(MoveColours<S, D>(v), _mm_andnot_si128(matches, alpha));
    };
    WideToNarrowRows<S.depth / 8>(r, lanes, convert);
  } else {
    ForEachPixel<S.depth / 8, D.depth / 8>(r, convert);
  }
}

// A destination that is any 16-bit format with the colour masks of X1R5G5B5.
bool IsX1R5G5B5Colour16(const ColorData& cd) {
  return cd.colorBitDepth == 16 && cd.redMask == 0x7C00 && cd.greenMask == 0x03E0 && cd.blueMask == 0x001F;
}

bool IsArgbOrderAlpha0OrFull(const ColorData& cd) {
  return IsArgbOrder32(cd) && (cd.alphaMask == 0 || cd.alphaMask == 0xFF000000);
}

}  // namespace

Converter FindTableA(const Request& r) {
  const ColorData& s = r.srcFormat;
  const ColorData& d = r.dstFormat;
  const bool dstArgbOrAbgr = IsArgbOrder32(d) || IsAbgrOrder32(d);
  if (IsByteChannels(s, 1)) {
    if (IsByteChannels(d, 1)) return OneToOne;
    if (IsByteChannels(d, 2)) return OneToTwo;
    if (dstArgbOrAbgr && d.channelCount == 0) return OneToFour;
  } else if (IsByteChannels(s, 2)) {
    if (IsByteChannels(d, 2)) return TwoToTwo;
    if (dstArgbOrAbgr && d.channelCount == 0) return TwoToFour;
  }
  return nullptr;
}

Converter FindTableB(const Request& r) {
  const ColorData& s = r.srcFormat;
  const ColorData& d = r.dstFormat;
  if (s.channelCount != 0 || d.channelCount != 0) return nullptr;
  if (IsP8(s)) {
    if (Is(d, kR5G6B5)) return PaletteRows<kPaletteEntry, kR5G6B5>;
    if (Is(d, kX1R5G5B5)) return PaletteRows<kPaletteEntry, kX1R5G5B5>;
    if (Is(d, kX8R8G8B8)) return PaletteRows<kPaletteEntry, kX8R8G8B8, 0xFF000000>;
    const bool entryAlpha = s.alphaWidth != 0;
    if (Is(d, kA8R8G8B8)) {
      return entryAlpha ? PaletteRows<kPaletteEntryAlpha, kA8R8G8B8> : PaletteRows<kPaletteEntry, kA8R8G8B8>;
    }
    if (Is(d, kA8B8G8R8)) {
      return entryAlpha ? PaletteRows<kPaletteEntryAlpha, kA8B8G8R8> : PaletteRows<kPaletteEntry, kA8B8G8R8>;
    }
  } else if (Is(s, kR8G8B8)) {
    if (Is(d, kR5G6B5)) return ShiftRows<kR8G8B8, kR5G6B5>;
    if (Is(d, kX1R5G5B5)) return ShiftRows<kR8G8B8, kX1R5G5B5>;
    if (IsArgbOrder32(d)) return ShiftRows<kR8G8B8, kX8R8G8B8, 0xFF000000>;
    if (IsAbgrOrder32(d)) return ShiftRows<kR8G8B8, kX8B8G8R8, 0xFF000000>;
  } else if (Is(s, kB8G8R8)) {
    if (Is(d, kR5G6B5)) return ShiftRows<kB8G8R8, kR5G6B5>;
    if (IsX1R5G5B5Colour16(d)) return ShiftRows<kB8G8R8, kX1R5G5B5, 0x8000>;
    if (IsArgbOrder32(d)) return ShiftRows<kB8G8R8, kX8R8G8B8, 0xFF000000>;
    if (IsAbgrOrder32(d)) return ShiftRows<kB8G8R8, kX8B8G8R8, 0xFF000000>;
  } else if (Is(s, kA8R8G8B8)) {
    if (Is(d, kA8B8G8R8)) return ShiftRows<kA8R8G8B8, kA8B8G8R8>;
    if (Is(d, kX8R8G8B8)) return CopyValueRows;
  } else if (Is(s, kA1R5G5B5)) {
    if (Is(d, kA8B8G8R8)) return ShiftRows<kA1R5G5B5, kA8B8G8R8>;
  } else if (Is(s, kX8R8G8B8)) {
    if (Is(d, kR5G6B5)) return ShiftRows<kX8R8G8B8, kR5G6B5>;
    if (Is(d, kX1R5G5B5)) return ShiftRows<kX8R8G8B8, kX1R5G5B5>;
    if (Is(d, kA8B8G8R8)) return ShiftRows<kX8R8G8B8, kA8B8G8R8>;
  } else if (Is(s, kX8B8G8R8)) {
    if (IsArgbOrderAlpha0OrFull(d)) return ShiftRows<kX8B8G8R8, kX8R8G8B8, 0xFF000000>;
    if (Is(d, kR5G6B5)) return ShiftRows<kX8B8G8R8, kR5G6B5>;
    if (Is(d, kX1R5G5B5)) return ShiftRows<kX8B8G8R8, kX1R5G5B5>;
  } else if (Is(s, kR5G6B5)) {
    if (Is(d, kR8G8B8)) return ShiftRows<kR5G6B5, kR8G8B8>;
    if (Is(d, kX8R8G8B8)) return ShiftRows<kR5G6B5, kX8R8G8B8>;
    if (Is(d, kA8B8G8R8)) return ShiftRows<kR5G6B5, kA8B8G8R8>;
    if (Is(d, kX1R5G5B5)) return ShiftRows<kR5G6B5, kX1R5G5B5>;
    if (Is(d, kA1R5G5B5)) return ShiftRows<kR5G6B5, kA1R5G5B5>;
  } else if (Is(s, kX1R5G5B5)) {
    if (Is(d, kR5G6B5)) return X1R5G5B5ToR5G6B5;
    if (Is(d, kA1R5G5B5)) return ShiftRows<kX1R5G5B5, kA1R5G5B5>;
    if (Is(d, kA4R4G4B4)) return ShiftRows<kX1R5G5B5, kA4R4G4B4>;
    if (Is(d, kA8R8G8B8)) return ShiftRows<kX1R5G5B5, kA8R8G8B8>;
    if (Is(d, kA8B8G8R8)) return ShiftRows<kX1R5G5B5, kA8B8G8R8>;
  } else if (Is(s, kR5G5B5X1)) {
    if (Is(d, kR5G6B5)) return ShiftRows<kR5G5B5X1, kR5G6B5>;
    if (Is(d, kA1R5G5B5)) return ShiftRows<kR5G5B5X1, kA1R5G5B5>;
    if (Is(d, kA4R4G4B4)) return ShiftRows<kR5G5B5X1, kA4R4G4B4>;
    if (Is(d, kA8R8G8B8)) return ShiftRows<kR5G5B5X1, kA8R8G8B8>;
    if (Is(d, kA8B8G8R8)) return ShiftRows<kR5G5B5X1, kA8B8G8R8>;
  }
  return nullptr;
}

Converter FindTableC(const Request& r) {
  const ColorData& s = r.srcFormat;
  const ColorData& d = r.dstFormat;
  if (s.channelCount != 0 || d.channelCount != 0) return nullptr;
  if (IsP8(s)) {
    if (Is(d, kA1R5G5B5)) return KeyedRows<kPaletteEntry, kA1R5G5B5, KeyMatch::kPaletteEntry, true>;
    if (Is(d, kA8R8G8B8)) return KeyedRows<kPaletteEntry, kA8R8G8B8, KeyMatch::kPaletteEntry, true>;
    if (Is(d, kA8B8G8R8)) return KeyedRows<kPaletteEntry, kA8B8G8R8, KeyMatch::kPaletteEntry, true>;
  } else if (Is(s, kR8G8B8)) {
    if (Is(d, kA1R5G5B5)) return KeyedRows<kR8G8B8, kA1R5G5B5, KeyMatch::kSourceWidths>;
    if (Is(d, kA8R8G8B8)) return KeyedRows<kR8G8B8, kA8R8G8B8, KeyMatch::kSourceWidths>;
    if (Is(d, kA8B8G8R8)) return KeyedRows<kR8G8B8, kA8B8G8R8, KeyMatch::kSourceWidths>;
  } else if (Is(s, kB8G8R8)) {
    if (Is(d, kA1R5G5B5)) return KeyedRows<kB8G8R8, kA1R5G5B5, KeyMatch::kSourceWidths>;
    if (Is(d, kA8R8G8B8)) return KeyedRows<kB8G8R8, kA8R8G8B8, KeyMatch::kSourceWidths>;
    if (Is(d, kA8B8G8R8)) return KeyedRows<kB8G8R8, kA8B8G8R8, KeyMatch::kSourceWidths>;
  } else if (Is(s, kR5G6B5)) {
    if (Is(d, kR5G5B5A1)) return KeyedRows<kR5G6B5, kR5G5B5A1, KeyMatch::kFiveFiveFive>;
    if (Is(d, kA1R5G5B5)) return KeyedRows<kR5G6B5, kA1R5G5B5, KeyMatch::kFiveFiveFive>;
    if (Is(d, kA8R8G8B8)) return KeyedRows<kR5G6B5, kA8R8G8B8, KeyMatch::kSourceWidths>;
    if (Is(d, kA8B8G8R8)) return KeyedRows<kR5G6B5, kA8B8G8R8, KeyMatch::kSourceWidths>;
  } else if (Is(s, kX1R5G5B5)) {
    if (Is(d, kR5G5B5A1)) return KeyedRows<kX1R5G5B5, kR5G5B5A1, KeyMatch::kSourceWidths>;
    if (Is(d, kA1R5G5B5)) return KeyedRows<kX1R5G5B5, kA1R5G5B5, KeyMatch::kSourceWidths>;
    if (Is(d, kA8R8G8B8)) return KeyedRows<kX1R5G5B5, kA8R8G8B8, KeyMatch::kSourceWidths>;
    if (Is(d, kA8B8G8R8)) return KeyedRows<kX1R5G5B5, kA8B8G8R8, KeyMatch::kSourceWidths>;
  } else if (Is(s, kX8R8G8B8)) {
    if (Is(d, kA8B8G8R8)) return KeyedRows<kX8R8G8B8, kA8B8G8R8, KeyMatch::kSourceWidths>;
  }
  return nullptr;
}

bool ProcessorHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

bool (*g_PixelConvertHasWideVectors)() = ProcessorHasAvx2;

}  // namespace DiVod::PixelConvert
