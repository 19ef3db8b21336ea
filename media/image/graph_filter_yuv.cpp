// YUV frames to BGRA: the Y graph is the source (Y in each pixel's blue byte), the UV graph holds
// U in blue and V in green at full, half or quarter resolution. The alpha types carry a second
// frame in the right half whose red result becomes the alpha of the left half. BT.601 in 15-bit
// fixed point.
#include <cstring>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/image/graph_filter.h"
#include "media/image/graph_filter_pixels.h"

namespace DiVod {

namespace {

// 0 below 0, 255 above 255 x 32768, else value >> 15; written without branches.
inline uint32_t ClipYuv(int32_t value) {
  const int32_t shifted = value >> 15;
  return static_cast<uint32_t>(shifted < 0 ? 0 : (shifted > 255 ? 255 : shifted));
}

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

// One UV pixel's group of output pixels at a time; columns and rows past the last whole group
// take the last chroma pixel.
template <bool WithAlpha, int groupWidth, int groupHeight>
void Convert(FilterJob* job, const BASEIMAGE& uv, int yHalfWidth) {
  const int uvHalfWidth = WithAlpha ? uv.width / 2 : 0;
  const int lastColumn = (WithAlpha ? uvHalfWidth : uv.width) - 1;
  const int lastRow = uv.height - 1;
  const int width = job->width;
  for (int y = 0; y < job->height; ++y) {
    int j = y / groupHeight;
    if (j > lastRow) j = lastRow;
    const uint8_t* luma = FilterPixelAt(job->sourceImage, 0, y);
    const uint8_t* chromaRow = FilterPixelAt(uv, 0, j);
    uint32_t* out = reinterpret_cast<uint32_t*>(FilterPixelAt(job->destImage, 0, y));
    for (int x0 = 0; x0 < width; x0 += groupWidth) {
      int i = x0 / groupWidth;
      if (i > lastColumn) i = lastColumn;
      const uint8_t* chroma = chromaRow + 4 * i;
      // The chroma terms once for the group.
      const int32_t blueChroma = chroma[0] * 58064 - 7432192;
      const int32_t greenChroma = 4437504 - chroma[0] * 11272 - chroma[1] * 23396;
      const int32_t redChroma = chroma[1] * 45940 - 5880320;
      const int32_t alphaChroma = WithAlpha ? chroma[4 * uvHalfWidth + 1] * 45940 - 5880320 : 0;
      const int end = x0 + groupWidth < width ? x0 + groupWidth : width;
      for (int x = x0; x < end; ++x) {
        const int32_t lumaTerm = luma[4 * x] * 32768;
        const uint32_t alpha = WithAlpha ? ClipYuv(luma[4 * (x + yHalfWidth)] * 32768 + alphaChroma) : 255;
        out[x] = alpha << 24 | ClipYuv(lumaTerm + redChroma) << 16 | ClipYuv(lumaTerm + greenChroma) << 8 |
                 ClipYuv(lumaTerm + blueChroma);
      }
    }
  }
}

// Each layout its own loop, so the group divisions become shifts.
template <bool WithAlpha>
void ConvertLayout(FilterJob* job, const BASEIMAGE& uv, int layout, int yHalfWidth) {
  switch (layout) {
    case 1 * 4 + 1:
      Convert<WithAlpha, 1, 1>(job, uv, yHalfWidth);
      break;
    case 2 * 4 + 2:
      Convert<WithAlpha, 2, 2>(job, uv, yHalfWidth);
      break;
    case 2 * 4 + 1:
      Convert<WithAlpha, 2, 1>(job, uv, yHalfWidth);
      break;
    case 1 * 4 + 2:
      Convert<WithAlpha, 1, 2>(job, uv, yHalfWidth);
      break;
    default:
      Convert<WithAlpha, 4, 1>(job, uv, yHalfWidth);
      break;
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
  const int layout = groupWidth * 4 + groupHeight;
  if (withAlpha) {
    ConvertLayout<true>(job, uv, layout, width / 2);
  } else {
    ConvertLayout<false>(job, uv, layout, 0);
  }
  BaseImage_Free(&uv);
  FilterJob_StoreResult(job);
  return 0;
}

}  // namespace DiVod
