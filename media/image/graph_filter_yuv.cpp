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

inline uint8_t ClipYuv(int32_t value) {
  if (value < 0) return 0;
  if (value > 255 * 32768) return 255;
  return static_cast<uint8_t>(value >> 15);
}

inline int32_t BlueTerm(int y, int u) { return y * 32768 + u * 58064 - 7432192; }
inline int32_t GreenTerm(int y, int u, int v) { return y * 32768 + 4437504 - u * 11272 - v * 23396; }
inline int32_t RedTerm(int y, int v) { return y * 32768 + v * 45940 - 5880320; }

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

void FreeWorkImages(FilterJob* job) {
  BaseImage_Free(&job->sourceImage);
  BaseImage_Free(&job->blendImage);
  BaseImage_Free(&job->destImage);
}

// One UV pixel's group of output pixels at a time; columns and rows past the last whole group
// take the last chroma pixel.
template <bool WithAlpha>
void Convert(FilterJob* job, const BASEIMAGE& uv, int groupWidth, int groupHeight, int yHalfWidth) {
  const int uvHalfWidth = WithAlpha ? uv.width / 2 : 0;
  const int lastColumn = (WithAlpha ? uvHalfWidth : uv.width) - 1;
  const int lastRow = uv.height - 1;
  for (int y = 0; y < job->height; ++y) {
    int j = y / groupHeight;
    if (j > lastRow) j = lastRow;
    const uint8_t* luma = FilterPixelAt(job->sourceImage, 0, y);
    uint8_t* out = FilterPixelAt(job->destImage, 0, y);
    for (int x = 0; x < job->width; ++x, out += 4) {
      int i = x / groupWidth;
      if (i > lastColumn) i = lastColumn;
      const uint8_t* chroma = FilterPixelAt(uv, i, j);
      const int lumaValue = luma[4 * x];
      out[0] = ClipYuv(BlueTerm(lumaValue, chroma[0]));
      out[1] = ClipYuv(GreenTerm(lumaValue, chroma[0], chroma[1]));
      out[2] = ClipYuv(RedTerm(lumaValue, chroma[1]));
      if (WithAlpha) {
        const uint8_t* right = FilterPixelAt(uv, i + uvHalfWidth, j);
        out[3] = ClipYuv(RedTerm(luma[4 * (x + yHalfWidth)], right[1]));
      } else {
        out[3] = 255;
      }
    }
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
    if (FilterJob_AcquireImages(job, 1, -1, -1, &whole) < 0) return -1;
  } else if (FilterJob_AcquireImages(job, 1, -1, -1, nullptr) < 0) {
    return -1;
  }
  BASEIMAGE uv;
  std::memset(&uv, 0, sizeof(uv));
  if (uvGraph < 0 || GraphImage_ReadRectToBaseImage(uvGraph, &uv, nullptr) < 0) {
    FreeWorkImages(job);
    return -1;
  }
  int groupWidth = 0, groupHeight = 0;
  if (!ChooseLayout(uv.width, uv.height, width, height, &groupWidth, &groupHeight)) {
    // No layout serves this size: the destination stays as it was.
    BaseImage_Free(&uv);
    FreeWorkImages(job);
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
