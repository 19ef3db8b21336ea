// YUV frames to BGRA: the Y graph is the source (Y in each pixel's blue byte), the UV graph holds
// U in blue and V in green at full, half or quarter resolution. The alpha types carry a second
// frame in the right half whose red result becomes the alpha of the left half. BT.601 in 15-bit
// fixed point.
#include <emmintrin.h>

#include <cstring>
#include <vector>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/image/graph_filter.h"
#include "media/image/graph_filter_pixels.h"

namespace DiVod {

namespace {

// (Y x 32768 + c) >> 15 is Y + (c >> 15) exactly, Y x 32768 being a whole multiple of 2^15: the
// chroma terms become byte offsets, added to Y and clamped to 0-255.
inline int16_t ChromaOffset(int32_t term) { return static_cast<int16_t>(term >> 15); }

// The offsets of one row of UV pixels, one per group of output pixels, with room for a last
// vector's reads past the end.
struct RowOffsets {
  std::vector<int16_t> blue, green, red, alpha;
  explicit RowOffsets(int groups) : blue(groups + 8), green(groups + 8), red(groups + 8), alpha(groups + 8) {}
};

// The blue offset of each U and the red (or alpha) offset of each V.
struct ChromaTables {
  int16_t blue[256], red[256];
  ChromaTables() {
    for (int c = 0; c < 256; ++c) {
      blue[c] = ChromaOffset(c * 58064 - 7432192);
      red[c] = ChromaOffset(c * 45940 - 5880320);
    }
  }
};
const ChromaTables g_chromaTables;

// How many output columns and rows one UV pixel serves; false for a size without a layout.
bool ChooseLayout(int uvWidth, int uvHeight, int width, int height, int* groupWidth, int* groupHeight) {
  struct Layout {
    int uw, uh, gw, gh;
  };
  const Layout layouts[] = {
      {width, height, 1, 1},         {width / 2, height / 2, 2, 2}, {width / 2, height, 2, 1},
      {width, height / 2, 1, 2},     {width / 4, height, 4, 1},
  };
  for (const Layout& l : layouts) {
    if (uvWidth == l.uw && uvHeight == l.uh) {
      *groupWidth = l.gw;
      *groupHeight = l.gh;
      return true;
    }
  }
  return false;
}

// The offsets of UV row j for each of the groups of output pixels; groups past the last whole one
// take the last chroma pixel.
template <bool WithAlpha>
void FillRowOffsets(const BASEIMAGE& uv, int j, int groups, RowOffsets* row) {
  const int uvHalfWidth = WithAlpha ? uv.width / 2 : 0;
  const int lastColumn = (WithAlpha ? uvHalfWidth : uv.width) - 1;
  const uint8_t* chromaRow = FilterPixelAt(uv, 0, j);
  for (int i = 0; i < groups; ++i) {
    const uint8_t* chroma = chromaRow + 4 * (i < lastColumn ? i : lastColumn);
    row->blue[i] = g_chromaTables.blue[chroma[0]];
    row->green[i] = ChromaOffset(4437504 - chroma[0] * 11272 - chroma[1] * 23396);
    row->red[i] = g_chromaTables.red[chroma[1]];
    row->alpha[i] = WithAlpha ? g_chromaTables.red[chroma[4 * uvHalfWidth + 1]] : 0;
  }
}

// The Y bytes (each pixel's blue) of eight pixels as 16-bit lanes.
inline __m128i LoadLuma8(const uint8_t* pixels) {
  const __m128i mask = _mm_set1_epi32(0xFF);
  const __m128i low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), mask);
  const __m128i high = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16)), mask);
  return _mm_packs_epi32(low, high);
}

// The offsets of eight output pixels from x on, each group's offset repeated across the group.
template <int GroupWidth>
inline __m128i LoadOffsets8(const std::vector<int16_t>& offsets, int x) {
  const int16_t* first = offsets.data() + x / GroupWidth;
  if (GroupWidth == 1) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
  if (GroupWidth == 2) {
    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first));
    return _mm_unpacklo_epi16(four, four);
  }
  int32_t two;
  std::memcpy(&two, first, 4);
  const __m128i pairs = _mm_unpacklo_epi16(_mm_cvtsi32_si128(two), _mm_cvtsi32_si128(two));
  return _mm_unpacklo_epi32(pairs, pairs);
}

// One output row: Y plus each offset, clamped by the saturating packs, eight pixels at a time.
template <bool WithAlpha, int GroupWidth>
void ConvertRow(const uint8_t* luma, const uint8_t* alphaLuma, const RowOffsets& row, int width, uint8_t* out) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i y = LoadLuma8(luma + 4 * x);
    const __m128i blue = _mm_add_epi16(y, LoadOffsets8<GroupWidth>(row.blue, x));
    const __m128i green = _mm_add_epi16(y, LoadOffsets8<GroupWidth>(row.green, x));
    const __m128i red = _mm_add_epi16(y, LoadOffsets8<GroupWidth>(row.red, x));
    const __m128i alpha = WithAlpha ? _mm_add_epi16(LoadLuma8(alphaLuma + 4 * x), LoadOffsets8<GroupWidth>(row.alpha, x))
                                    : _mm_set1_epi16(255);
    const __m128i blueRed = _mm_packus_epi16(blue, red);
    const __m128i greenAlpha = _mm_packus_epi16(green, alpha);
    const __m128i blueGreen = _mm_unpacklo_epi8(blueRed, greenAlpha);
    const __m128i redAlpha = _mm_unpackhi_epi8(blueRed, greenAlpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_unpacklo_epi16(blueGreen, redAlpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 16), _mm_unpackhi_epi16(blueGreen, redAlpha));
  }
  for (; x < width; ++x) {
    const int y = luma[4 * x], i = x / GroupWidth;
    out[4 * x] = static_cast<uint8_t>(FilterClampByte(y + row.blue[i]));
    out[4 * x + 1] = static_cast<uint8_t>(FilterClampByte(y + row.green[i]));
    out[4 * x + 2] = static_cast<uint8_t>(FilterClampByte(y + row.red[i]));
    out[4 * x + 3] = static_cast<uint8_t>(WithAlpha ? FilterClampByte(alphaLuma[4 * x] + row.alpha[i]) : 255);
  }
}

// Rows past the last whole group take the last chroma row.
template <bool WithAlpha, int GroupWidth>
void Convert(FilterJob* job, const BASEIMAGE& uv, int groupHeight, int yHalfWidth) {
  const int groups = (job->width + GroupWidth - 1) / GroupWidth;
  RowOffsets row(groups);
  int filledFor = -1;
  for (int y = 0; y < job->height; ++y) {
    int j = y / groupHeight;
    if (j > uv.height - 1) j = uv.height - 1;
    if (j != filledFor) {
      FillRowOffsets<WithAlpha>(uv, j, groups, &row);
      filledFor = j;
    }
    const uint8_t* luma = FilterPixelAt(job->sourceImage, 0, y);
    ConvertRow<WithAlpha, GroupWidth>(luma, luma + 4 * yHalfWidth, row, job->width,
                                      FilterPixelAt(job->destImage, 0, y));
  }
}

template <bool WithAlpha>
void Convert(FilterJob* job, const BASEIMAGE& uv, int groupWidth, int groupHeight, int yHalfWidth) {
  switch (groupWidth) {
    case 1:
      return Convert<WithAlpha, 1>(job, uv, groupHeight, yHalfWidth);
    case 2:
      return Convert<WithAlpha, 2>(job, uv, groupHeight, yHalfWidth);
    default:
      return Convert<WithAlpha, 4>(job, uv, groupHeight, yHalfWidth);
  }
}

}  // namespace

int Filter_YuvToRgb(FilterJob* job, int uvGraph) {
  if (Filter_UsesHardware(job)) return Filter_YuvToRgb_PF(job, uvGraph), 0;
  const bool withAlpha = job->type == FilterType_YuvToRgbAlpha || job->type == FilterType_YuvToRgbUvAlpha;
  int width = 0, height = 0;
  if (GraphHandle_GetSize(job->sourceHandle, &width, &height) < 0) return -1;
  if (withAlpha) {
    if (job->srcX1 != 0 || job->srcY1 != 0 || job->srcX2 != width / 2 || job->srcY2 != height) return -1;
    const IntRect whole = {0, 0, width, height};
    if (FilterJob_AcquireImages(job, kFilterDestFilled, -1, -1, &whole) < 0) return -1;
  } else if (FilterJob_AcquireImages(job, kFilterDestFilled, -1, -1, nullptr) < 0) {
    return -1;
  }
  BASEIMAGE uv;
  std::memset(&uv, 0, sizeof(uv));
  if (uvGraph < 0 || GraphImage_ReadRectToBaseImage(uvGraph, &uv, nullptr) < 0) {
    FilterJob_ReleaseImages(job);
    return -1;
  }
  int groupWidth = 0, groupHeight = 0;
  if (!ChooseLayout(uv.width, uv.height, width, height, &groupWidth, &groupHeight)) {
    // No layout serves this size: the destination stays as it was.
    BaseImage_Free(&uv);
    FilterJob_ReleaseImages(job);
    return 0;
  }
  if (withAlpha) {
    Convert<true>(job, uv, groupWidth, groupHeight, width / 2);
  } else {
    Convert<false>(job, uv, groupWidth, groupHeight, 0);
  }
  BaseImage_Free(&uv);
  FilterJob_StoreResult(job);
  return 0;
}

}  // namespace DiVod
