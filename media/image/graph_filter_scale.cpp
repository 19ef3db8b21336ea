// The Gauss blur body and the scaling filters. In software only the down-scale by 2, 4 or 8
// changes sizes; the bicubic and Lanczos-3 scalings exist on the hardware path alone.
#include <cstring>

#include "media/image/gauss_blur.h"
#include "media/image/graph_filter.h"
#include "media/image/graph_filter_pixels.h"

namespace DiVod {

namespace {

// Each byte of an output pixel is the truncating average of its Step x Step block.
template <int Step, int Shift>
void DownScaleRows(const BASEIMAGE& source, BASEIMAGE& dest, int width, int height) {
  for (int y = 0; y < height; ++y) {
    uint8_t* out = FilterPixelAt(dest, 0, y);
    for (int x = 0; x < width; ++x, out += 4) {
      uint32_t sums[4] = {0, 0, 0, 0};
      for (int row = 0; row < Step; ++row) {
        const uint8_t* in = FilterPixelAt(source, x * Step, y * Step + row);
        for (int column = 0; column < Step; ++column, in += 4) {
          sums[0] += in[0];
          sums[1] += in[1];
          sums[2] += in[2];
          sums[3] += in[3];
        }
      }
      for (int byte = 0; byte < 4; ++byte) out[byte] = static_cast<uint8_t>(sums[byte] >> Shift);
    }
  }
}

}  // namespace

int Filter_Gauss(FilterJob* job, int pixelWidth, float strength) {
  const int kernelSize = Filter_GaussKernelSize(pixelWidth);
  const float* weights = Filter_GaussWeights(kernelSize, strength);
  if (Filter_UsesHardware(job)) return Filter_Gauss_PF(job, kernelSize, strength, weights), 0;
  // The software body blurs both ways in the first pass; the second pass has nothing left to do,
  // so one call blurs once on every API.
  if (job->passIndex != 0) return 0;
  if (FilterJob_AcquireImages(job, kFilterDestFilled, -1, -1, nullptr) < 0) return -1;
  Filter_GaussSoftware(&job->sourceImage, &job->destImage, 0, pixelWidth, strength);
  FilterJob_StoreResult(job);
  return 0;
}

int Filter_DownScale(FilterJob* job, int step) {
  if (Filter_UsesHardware(job)) return Filter_DownScale_PF(job, step), 0;
  if (step != 2 && step != 4 && step != 8) return -1;
  const int width = static_cast<int>(static_cast<unsigned>(job->srcX2 - job->srcX1) / static_cast<unsigned>(step));
  const int height = static_cast<int>(static_cast<unsigned>(job->srcY2 - job->srcY1) / static_cast<unsigned>(step));
  // A rectangle smaller than one block has no output pixel.
  if (width <= 0 || height <= 0) return 0;
  if (FilterJob_AcquireImages(job, kFilterDestFilled, width, height, nullptr) < 0) return -1;
  switch (step) {
    case 2:
      DownScaleRows<2, 2>(job->sourceImage, job->destImage, width, height);
      break;
    case 4:
      DownScaleRows<4, 4>(job->sourceImage, job->destImage, width, height);
      break;
    default:
      DownScaleRows<8, 6>(job->sourceImage, job->destImage, width, height);
      break;
  }
  FilterJob_StoreResult(job);
  return 0;
}

int Filter_Bicubic(FilterJob* job, int width, int height) {
  if (Filter_UsesHardware(job)) Filter_Bicubic_PF(job, width, height);
  return 0;
}

int Filter_Lanczos3(FilterJob* job, int width, int height) {
  if (Filter_UsesHardware(job)) Filter_Lanczos3_PF(job, width, height);
  return 0;
}

}  // namespace DiVod
