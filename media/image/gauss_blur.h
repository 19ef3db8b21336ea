#pragma once

#include <cstdint>

#include "media/image/base_image.h"

// The kernel and the software body of the Gaussian blur filter. The kernel is cached for the
// process (main thread only) and shared with the hardware bodies; the software body blurs 32-bit
// work images in 16.16 fixed point, a horizontal then a vertical pass.
namespace DiVod {

constexpr int kGaussMaxWeights = 16;

// Kernel size from the pixel-width argument: 8 up to 8, 16 up to 16, else 32.
int Filter_GaussKernelSize(int pixelWidth);

// The normalised weights w[0 .. kernelSize / 2 - 1] for the strength (already divided by 100:
// the variance in units of weights). Rebuilt only when the strength moves by more than 2e-4 or
// the kernel size changes; the table is the cache itself (16 floats).
const float* Filter_GaussWeights(int kernelSize, float strength);

// W[j] = trunc(w[j] x 65536) for the kernel's weights.
void Filter_GaussFixedWeights(const float* weights, int kernelSize, int32_t fixedWeights[kGaussMaxWeights]);

// The software body for one filter pass over two ARGB8 work images of the same size. Pass 0 blurs
// both ways (a strength below 1e-7 copies the source); any later pass leaves the destination as
// it is, so one filter call blurs once. -1 when the images do not match or the intermediate image
// cannot be had (the destination then receives a copy of the source).
int Filter_GaussSoftware(const BASEIMAGE* source, BASEIMAGE* dest, int passIndex, int pixelWidth,
                         float strength);

}  // namespace DiVod
