#include "media/image/yuv_convert.h"

#include <immintrin.h>

#include <cstring>

#include "media/image/pixel_convert_internal.h"

namespace DiVod {

namespace {

// BT.601 in units of 1/32768: luma scale and offset, then the chroma factors.
struct YuvMatrix {
  int32_t lumaScale;
  int lumaOffset;
  int32_t uToBlue, uToGreen, vToGreen, vToRed;
};
// Full range: Y taken as it is. Limited: Y 16-235 and chroma 16-240 stretched to 0-255.
constexpr YuvMatrix kFullRange = {32768, 0, 58064, -11272, -23396, 45940};
constexpr YuvMatrix kLimitedRange = {38142, 16, 66126, -12812, -26640, 52298};

const YuvMatrix& MatrixFor(YuvRange range) { return range == YuvRange_Limited ? kLimitedRange : kFullRange; }

// The chroma terms shared by the pixels of one U, V pair.
struct ChromaTerms {
  int32_t blue, green, red;
  const YuvMatrix* matrix;
};

ChromaTerms Terms(int u, int v, const YuvMatrix& m) {
  const int32_t du = u - 128, dv = v - 128;
  return {m.uToBlue * du, m.uToGreen * du + m.vToGreen * dv, m.vToRed * dv, &m};
}

uint8_t Clamp15(int32_t sum) {
  if (sum < 0) return 0;
  if (sum > 255 * 32768) return 255;
  return static_cast<uint8_t>(sum >> 15);
}

void WritePixel(uint8_t* p, int luma, const ChromaTerms& t) {
  const int32_t y = (luma - t.matrix->lumaOffset) * t.matrix->lumaScale;
  p[0] = Clamp15(y + t.blue);
  p[1] = Clamp15(y + t.green);
  p[2] = Clamp15(y + t.red);
  p[3] = 255;
}

uint8_t* OutRow(BASEIMAGE* out, int y) { return out->pixels + static_cast<ptrdiff_t>(y) * out->pitch; }

// Chroma shared by 2 x 2 blocks: NV12 reads an interleaved plane, YV12 two separate ones.
template <typename ChromaAt>
void BlockChromaToXRGB(const uint8_t* frame, int width, int height, BASEIMAGE* out, const YuvMatrix& matrix,
                       ChromaAt chromaAt) {
  for (int pair = 0; pair < height / 2; ++pair) {
    const uint8_t* luma0 = frame + static_cast<ptrdiff_t>(2 * pair) * width;
    const uint8_t* luma1 = luma0 + width;
    uint8_t* row0 = OutRow(out, 2 * pair);
    uint8_t* row1 = OutRow(out, 2 * pair + 1);
    for (int column = 0; column < width / 2; ++column) {
      int u, v;
      chromaAt(pair, column, &u, &v);
      const ChromaTerms t = Terms(u, v, matrix);
      WritePixel(row0 + 8 * column, luma0[2 * column], t);
      WritePixel(row0 + 8 * column + 4, luma0[2 * column + 1], t);
      WritePixel(row1 + 8 * column, luma1[2 * column], t);
      WritePixel(row1 + 8 * column + 4, luma1[2 * column + 1], t);
    }
  }
}

// Packed 4-byte groups of two pixels; the offsets say where Y0, Y1, U and V lie in a group.
struct PackedLayout {
  int y0, y1, u, v;
};
constexpr PackedLayout kUYVY = {1, 3, 0, 2};
constexpr PackedLayout kYUY2 = {0, 2, 1, 3};
constexpr PackedLayout kYVYU = {0, 2, 3, 1};

// A factor c of the matrix applied to a 16-bit x through one pairwise multiply-add of (x, 2x):
// c = first + 2 x second, both halves within 16 bits for every factor of the two matrices.
__m128i PairFactor(int32_t c) {
  const int32_t second = c / 3, first = c - 2 * second;
  return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(second) << 16 | (first & 0xFFFF)));
}

// 32-bit lanes holding a 16-bit value x in their low half become (x, 2x) pairs.
__m128i WithDouble(__m128i lowHalves) { return _mm_or_si128(lowHalves, _mm_slli_epi32(lowHalves, 17)); }

// Eight pixels (four groups, 16 bytes) per step in 32-bit integer lanes: the same sums as
// WritePixel, shifted, then clamped to 0..255 by saturating packs, so every byte is the same.
// Returns the first pair left for the plain loop.
int PackedRowToXRGB(const uint8_t* source, int pairs, uint8_t* row, const PackedLayout& layout,
                    const YuvMatrix& matrix) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF), centre = _mm_set1_epi16(128);
  const __m128i lumaOffset = _mm_set1_epi16(static_cast<int16_t>(matrix.lumaOffset));
  const __m128i lumaFactor = PairFactor(matrix.lumaScale), blueFactor = PairFactor(matrix.uToBlue);
  const __m128i redFactor = PairFactor(matrix.vToRed);
  const __m128i greenFactors = _mm_set1_epi32(static_cast<int32_t>(
      static_cast<uint32_t>(matrix.vToGreen) << 16 | (static_cast<uint32_t>(matrix.uToGreen) & 0xFFFF)));
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(-1)), zero = _mm_setzero_si128();
  const bool lumaLow = layout.y0 == 0;
  const bool swapChroma = layout.u > layout.v;
  int pair = 0;
  for (; pair + 4 <= pairs; pair += 4) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * pair));
    const __m128i luma = lumaLow ? _mm_and_si128(group, lowBytes) : _mm_srli_epi16(group, 8);
    __m128i chroma = _mm_sub_epi16(lumaLow ? _mm_srli_epi16(group, 8) : _mm_and_si128(group, lowBytes), centre);
    // Chroma words run U, V per group; a layout with V first has them swapped in each lane.
    if (swapChroma) chroma = _mm_or_si128(_mm_slli_epi32(chroma, 16), _mm_srli_epi32(chroma, 16));
    const __m128i green = _mm_madd_epi16(chroma, greenFactors);
    const __m128i blue = _mm_madd_epi16(WithDouble(_mm_srli_epi32(_mm_slli_epi32(chroma, 16), 16)), blueFactor);
    const __m128i red = _mm_madd_epi16(WithDouble(_mm_srli_epi32(chroma, 16)), redFactor);
    const __m128i l16 = _mm_sub_epi16(luma, lumaOffset);
    const __m128i lLow = _mm_madd_epi16(_mm_unpacklo_epi16(l16, _mm_add_epi16(l16, l16)), lumaFactor);
    const __m128i lHigh = _mm_madd_epi16(_mm_unpackhi_epi16(l16, _mm_add_epi16(l16, l16)), lumaFactor);
    const auto channel = [&](__m128i terms) {
      return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lLow, _mm_unpacklo_epi32(terms, terms)), 15),
                             _mm_srai_epi32(_mm_add_epi32(lHigh, _mm_unpackhi_epi32(terms, terms)), 15));
    };
    const __m128i blueGreen = _mm_packus_epi16(channel(blue), channel(green));
    const __m128i redAlpha = _mm_unpacklo_epi8(_mm_packus_epi16(channel(red), zero), opaque);
    const __m128i bgPairs = _mm_unpacklo_epi8(blueGreen, _mm_srli_si128(blueGreen, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8 * pair), _mm_unpacklo_epi16(bgPairs, redAlpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8 * pair + 16), _mm_unpackhi_epi16(bgPairs, redAlpha));
  }
  return pair;
}

// Full range has a luminance scale of 2^15, so the luminance's part of each sum has no bits below
// the shift: every channel is the luminance plus its chroma term shifted down, saturated to a
// byte. The terms fit 16-bit lanes: blue and red as the high half of 4 x chroma times half the
// factor, green from one pairwise multiply-add. The same bytes as WritePixel, with no 32-bit lanes.
static_assert(kFullRange.lumaScale == 32768 && kFullRange.lumaOffset == 0,
              "full range keeps the luminance whole");
static_assert(kFullRange.uToBlue % 2 == 0 && kFullRange.uToBlue / 2 < 32768 && kFullRange.vToRed % 2 == 0 &&
                  kFullRange.vToRed / 2 < 32768,
              "blue and red factors halve into 16 bits");
static_assert(kFullRange.uToGreen >= -32768 && kFullRange.vToGreen >= -32768, "green factors fit 16 bits");

// The factors of the two chroma words of a group, in the order the layout holds them (U first
// unless VFirst): halved blue/red factors for the high multiply, green factors for the multiply-add.
template <bool VFirst>
int32_t ChromaWordPair(int32_t uFactor, int32_t vFactor) {
  const int32_t first = VFirst ? vFactor : uFactor, second = VFirst ? uFactor : vFactor;
  return static_cast<int32_t>(static_cast<uint32_t>(second) << 16 | (static_cast<uint32_t>(first) & 0xFFFF));
}
template <bool VFirst>
int32_t HalfFactors() {
  return ChromaWordPair<VFirst>(kFullRange.uToBlue / 2, kFullRange.vToRed / 2);
}
template <bool VFirst>
int32_t GreenFactors() {
  return ChromaWordPair<VFirst>(kFullRange.uToGreen, kFullRange.vToGreen);
}

// Word 0 or 1 of each group's two, in both of them.
template <int Word>
__m128i BothWordsOf(__m128i v) {
  constexpr int pick = Word == 0 ? _MM_SHUFFLE(2, 2, 0, 0) : _MM_SHUFFLE(3, 3, 1, 1);
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, pick), pick);
}

// Four groups (eight pixels) per step. Returns the first pair left for the plain loop.
template <bool LumaLow, bool VFirst>
int PackedRowToXRGBFullRange(const uint8_t* source, int pairs, uint8_t* row) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF), centre = _mm_set1_epi16(128), opaque = _mm_set1_epi16(255);
  const __m128i halves = _mm_set1_epi32(HalfFactors<VFirst>()),
                greens = _mm_set1_epi32(GreenFactors<VFirst>());
  int pair = 0;
  for (; pair + 4 <= pairs; pair += 4) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * pair));
    const __m128i luma = LumaLow ? _mm_and_si128(group, lowBytes) : _mm_srli_epi16(group, 8);
    const __m128i chroma =
        _mm_sub_epi16(LumaLow ? _mm_srli_epi16(group, 8) : _mm_and_si128(group, lowBytes), centre);
    // Words: the term of each group's first chroma byte, then of its second.
    const __m128i terms = _mm_mulhi_epi16(_mm_slli_epi16(chroma, 2), halves);
    const __m128i green = _mm_srai_epi32(_mm_madd_epi16(chroma, greens), 15);
    const __m128i first = BothWordsOf<0>(terms), second = BothWordsOf<1>(terms);
    const __m128i blue = _mm_add_epi16(luma, VFirst ? second : first);
    const __m128i red = _mm_add_epi16(luma, VFirst ? first : second);
    const __m128i greenSum = _mm_add_epi16(luma, BothWordsOf<0>(green));
    const __m128i blueRed = _mm_packus_epi16(blue, red), greenAlpha = _mm_packus_epi16(greenSum, opaque);
    const __m128i blueGreen = _mm_unpacklo_epi8(blueRed, greenAlpha),
                  redAlpha = _mm_unpackhi_epi8(blueRed, greenAlpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8 * pair), _mm_unpacklo_epi16(blueGreen, redAlpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8 * pair + 16),
                     _mm_unpackhi_epi16(blueGreen, redAlpha));
  }
  return pair;
}

#define DIVOD_AVX2 __attribute__((target("avx2")))

// The same sixteen pixels a step where AVX2 is present; each 128-bit half works as above on its
// four groups, and the halves' results are put back in pixel order when stored.
template <bool LumaLow, bool VFirst>
DIVOD_AVX2 int PackedRowToXRGBFullRangeAvx2(const uint8_t* source, int pairs, uint8_t* row) {
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF), centre = _mm256_set1_epi16(128);
  const __m256i opaque = _mm256_set1_epi16(255);
  const __m256i halves = _mm256_set1_epi32(HalfFactors<VFirst>());
  const __m256i greens = _mm256_set1_epi32(GreenFactors<VFirst>());
  const __m256i firstWord = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1,
                                             4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
  const __m256i secondWord = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2, 3, 2,
                                              3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
  int pair = 0;
  for (; pair + 8 <= pairs; pair += 8) {
    const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * pair));
    const __m256i luma = LumaLow ? _mm256_and_si256(group, lowBytes) : _mm256_srli_epi16(group, 8);
    const __m256i chroma =
        _mm256_sub_epi16(LumaLow ? _mm256_srli_epi16(group, 8) : _mm256_and_si256(group, lowBytes), centre);
    const __m256i terms = _mm256_mulhi_epi16(_mm256_slli_epi16(chroma, 2), halves);
    const __m256i green = _mm256_srai_epi32(_mm256_madd_epi16(chroma, greens), 15);
    const __m256i first = _mm256_shuffle_epi8(terms, firstWord);
    const __m256i second = _mm256_shuffle_epi8(terms, secondWord);
    const __m256i blue = _mm256_add_epi16(luma, VFirst ? second : first);
    const __m256i red = _mm256_add_epi16(luma, VFirst ? first : second);
    const __m256i greenSum = _mm256_add_epi16(luma, _mm256_shuffle_epi8(green, firstWord));
    const __m256i blueRed = _mm256_packus_epi16(blue, red),
                  greenAlpha = _mm256_packus_epi16(greenSum, opaque);
    const __m256i blueGreen = _mm256_unpacklo_epi8(blueRed, greenAlpha);
    const __m256i redAlpha = _mm256_unpackhi_epi8(blueRed, greenAlpha);
    const __m256i low = _mm256_unpacklo_epi16(blueGreen, redAlpha),
                  high = _mm256_unpackhi_epi16(blueGreen, redAlpha);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 8 * pair),
                        _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 8 * pair + 32),
                        _mm256_permute2x128_si256(low, high, 0x31));
  }
  return pair;
}

template <bool LumaLow, bool VFirst>
int FullRangeRow(const uint8_t* source, int pairs, uint8_t* row) {
  const int wide = PixelConvert::g_PixelConvertHasWideVectors()
                       ? PackedRowToXRGBFullRangeAvx2<LumaLow, VFirst>(source, pairs, row)
                       : 0;
  return wide + PackedRowToXRGBFullRange<LumaLow, VFirst>(source + 4 * wide, pairs - wide, row + 8 * wide);
}

using PackedRow = int (*)(const uint8_t* source, int pairs, uint8_t* row);

PackedRow FullRangeRowFor(const PackedLayout& layout) {
  if (layout.y0 != 0) return FullRangeRow<false, false>;
  return layout.u > layout.v ? FullRangeRow<true, true> : FullRangeRow<true, false>;
}

void PackedToXRGB(const uint8_t* frame, int width, int height, BASEIMAGE* out, const PackedLayout& layout,
                  const YuvMatrix& matrix) {
  const PackedRow fullRange = &matrix == &kFullRange ? FullRangeRowFor(layout) : nullptr;
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = frame + static_cast<ptrdiff_t>(y) * 2 * width;
    uint8_t* row = OutRow(out, y);
    const int vectorPairs = fullRange != nullptr ? fullRange(source, width / 2, row)
                                                 : PackedRowToXRGB(source, width / 2, row, layout, matrix);
    for (int pair = vectorPairs; pair < width / 2; ++pair) {
      const uint8_t* group = source + 4 * pair;
      const ChromaTerms t = Terms(group[layout.u], group[layout.v], matrix);
      WritePixel(row + 8 * pair, group[layout.y0], t);
      WritePixel(row + 8 * pair + 4, group[layout.y1], t);
    }
  }
}

// Eight pairs (32 bytes) per step: the luminance bytes and the chroma bytes of the groups
// gathered by masks, shifts and packs, chroma put in U, V order. Returns the first pair left for
// the plain loop.
int PackedRowToPlanes(const uint8_t* source, int pairs, uint8_t* lumaRow, uint8_t* chromaRow,
                      const PackedLayout& layout) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const bool lumaLow = layout.y0 == 0;
  const bool swapChroma = layout.u > layout.v;
  const auto split = [&](__m128i group, __m128i* luma, __m128i* chroma) {
    const __m128i low = _mm_and_si128(group, lowBytes), high = _mm_srli_epi16(group, 8);
    *luma = lumaLow ? low : high;
    *chroma = lumaLow ? high : low;
    // Chroma words run V, U in a layout with V first: swap each pair of words.
    if (swapChroma) {
      *chroma = _mm_shufflehi_epi16(_mm_shufflelo_epi16(*chroma, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    }
  };
  int pair = 0;
  for (; pair + 8 <= pairs; pair += 8) {
    __m128i luma0, chroma0, luma1, chroma1;
    split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * pair)), &luma0, &chroma0);
    split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * pair + 16)), &luma1, &chroma1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaRow + 2 * pair), _mm_packus_epi16(luma0, luma1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chromaRow + 2 * pair), _mm_packus_epi16(chroma0, chroma1));
  }
  return pair;
}

void PackedToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane,
                    const PackedLayout& layout) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = frame + static_cast<ptrdiff_t>(y) * 2 * width;
    uint8_t* lumaRow = yPlane + static_cast<ptrdiff_t>(y) * width;
    uint8_t* chromaRow = uvPlane + static_cast<ptrdiff_t>(y) * width;
    for (int pair = PackedRowToPlanes(source, width / 2, lumaRow, chromaRow, layout); pair < width / 2; ++pair) {
      const uint8_t* group = source + 4 * pair;
      lumaRow[2 * pair] = group[layout.y0];
      lumaRow[2 * pair + 1] = group[layout.y1];
      chromaRow[2 * pair] = group[layout.u];
      chromaRow[2 * pair + 1] = group[layout.v];
    }
  }
}

// Copies the luminance of the rows and columns a layout converts.
void CopyLuma(const uint8_t* frame, int width, int rows, int columns, uint8_t* yPlane) {
  for (int y = 0; y < rows; ++y) {
    std::memcpy(yPlane + static_cast<ptrdiff_t>(y) * width, frame + static_cast<ptrdiff_t>(y) * width,
                static_cast<size_t>(columns));
  }
}

}  // namespace

int Yuv_NV11ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range) {
  const YuvMatrix& matrix = MatrixFor(range);
  const uint8_t* chroma = frame + static_cast<ptrdiff_t>(width) * height;
  for (int y = 0; y < height; ++y) {
    const uint8_t* luma = frame + static_cast<ptrdiff_t>(y) * width;
    const uint8_t* pairs = chroma + static_cast<ptrdiff_t>(y) * (width / 2);
    uint8_t* row = OutRow(out, y);
    for (int group = 0; group < width / 4; ++group) {
      const ChromaTerms t = Terms(pairs[2 * group], pairs[2 * group + 1], matrix);
      for (int i = 0; i < 4; ++i) WritePixel(row + 16 * group + 4 * i, luma[4 * group + i], t);
    }
  }
  return 0;
}

int Yuv_NV12ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range) {
  const uint8_t* chroma = frame + static_cast<ptrdiff_t>(width) * height;
  BlockChromaToXRGB(frame, width, height, out, MatrixFor(range), [&](int pair, int column, int* u, int* v) {
    const uint8_t* p = chroma + static_cast<ptrdiff_t>(pair) * width + 2 * column;
    *u = p[0];
    *v = p[1];
  });
  return 0;
}

int Yuv_YV12ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range) {
  const ptrdiff_t lumaBytes = static_cast<ptrdiff_t>(width) * height;
  const uint8_t* vPlane = frame + lumaBytes;
  const uint8_t* uPlane = frame + lumaBytes + lumaBytes / 4;
  BlockChromaToXRGB(frame, width, height, out, MatrixFor(range), [&](int pair, int column, int* u, int* v) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(pair) * (width / 2) + column;
    *u = uPlane[at];
    *v = vPlane[at];
  });
  return 0;
}

int Yuv_UYVYToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range) {
  PackedToXRGB(frame, width, height, out, kUYVY, MatrixFor(range));
  return 0;
}

int Yuv_YUY2ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range) {
  PackedToXRGB(frame, width, height, out, kYUY2, MatrixFor(range));
  return 0;
}

int Yuv_YVYUToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range) {
  PackedToXRGB(frame, width, height, out, kYVYU, MatrixFor(range));
  return 0;
}

int Yuv_NV11ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out) {
  return Yuv_NV11ToXRGB32(frame, width, height, out, YuvRange_Full);
}
int Yuv_NV12ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out) {
  return Yuv_NV12ToXRGB32(frame, width, height, out, YuvRange_Full);
}
int Yuv_YV12ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out) {
  return Yuv_YV12ToXRGB32(frame, width, height, out, YuvRange_Full);
}
int Yuv_UYVYToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out) {
  return Yuv_UYVYToXRGB32(frame, width, height, out, YuvRange_Full);
}
int Yuv_YUY2ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out) {
  return Yuv_YUY2ToXRGB32(frame, width, height, out, YuvRange_Full);
}
int Yuv_YVYUToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out) {
  return Yuv_YVYUToXRGB32(frame, width, height, out, YuvRange_Full);
}

int Yuv_NV11ToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
  const int columns = width / 4 * 4;
  CopyLuma(frame, width, height, columns, yPlane);
  const uint8_t* chroma = frame + static_cast<ptrdiff_t>(width) * height;
  for (int y = 0; y < height; ++y) {
    std::memcpy(uvPlane + static_cast<ptrdiff_t>(y) * (width / 2),
                chroma + static_cast<ptrdiff_t>(y) * (width / 2), static_cast<size_t>(columns / 2));
  }
  return 0;
}

int Yuv_NV12ToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
  const int columns = width / 2 * 2;
  CopyLuma(frame, width, height / 2 * 2, columns, yPlane);
  const uint8_t* chroma = frame + static_cast<ptrdiff_t>(width) * height;
  for (int pair = 0; pair < height / 2; ++pair) {
    std::memcpy(uvPlane + static_cast<ptrdiff_t>(pair) * width, chroma + static_cast<ptrdiff_t>(pair) * width,
                static_cast<size_t>(columns));
  }
  return 0;
}

int Yuv_YV12ToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
  CopyLuma(frame, width, height / 2 * 2, width / 2 * 2, yPlane);
  const ptrdiff_t lumaBytes = static_cast<ptrdiff_t>(width) * height;
  const uint8_t* vPlane = frame + lumaBytes;
  const uint8_t* uPlane = frame + lumaBytes + lumaBytes / 4;
  for (int pair = 0; pair < height / 2; ++pair) {
    uint8_t* row = uvPlane + static_cast<ptrdiff_t>(pair) * width;
    for (int column = 0; column < width / 2; ++column) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(pair) * (width / 2) + column;
      row[2 * column] = uPlane[at];
      row[2 * column + 1] = vPlane[at];
    }
  }
  return 0;
}

int Yuv_UYVYToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
  PackedToPlanes(frame, width, height, yPlane, uvPlane, kUYVY);
  return 0;
}

int Yuv_YUY2ToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
  PackedToPlanes(frame, width, height, yPlane, uvPlane, kYUY2);
  return 0;
}

int Yuv_YVYUToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
  PackedToPlanes(frame, width, height, yPlane, uvPlane, kYVYU);
  return 0;
}

}  // namespace DiVod
