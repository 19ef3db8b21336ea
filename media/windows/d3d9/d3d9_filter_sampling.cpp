// The filters on Direct3D 9 whose pixels read neighbouring texels: the Gaussian blur in two passes,
// the down-scale by 2, 4 or 8, and the bicubic and Lanczos-3 rescaling drawn from eight-coordinate
// vertices.
#include <cstring>

#include "media/base/handle.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/graphics_system.h"
#include "media/image/filter_vertices.h"
#include "media/image/graph_filter.h"
#include "media/windows/d3d9/d3d9_filter.h"

namespace DiVod {

namespace {

using Registers = float[4];

// The sixteen tap distances of the blur: the centre, then midway between texels 2j + 1 and 2j + 2.
float GaussTapDistance(int tap) { return tap == 0 ? 0.0f : 1.5f + 2.0f * static_cast<float>(tap - 1); }

}  // namespace

int Filter_D3D9_Gauss_PF(FilterJob* job, int pixelWidth, float, const float* weights) {
  if (!Filter_D3D9_DeviceReady(job)) return -1;
  // A later pass reads what the pass before drew, at the destination position of its target.
  FilterJob pass = *job;
  if (job->passIndex > 0) {
    pass.srcX1 = job->destX;
    pass.srcY1 = job->destY;
    pass.srcX2 = job->destX + (job->srcX2 - job->srcX1);
    pass.srcY2 = job->destY + (job->srcY2 - job->srcY1);
  }
  int tw = 0, th = 0, targetWidth = 0, targetHeight = 0;
  if (GraphHandle_GetTextureSize(pass.sourceHandle, &tw, &th) < 0 || tw <= 0 || th <= 0) return -1;
  if (pass.destHandle != kFilterDrawScreen && GraphHandle_GetTextureSize(pass.destHandle, &targetWidth, &targetHeight) < 0) {
    return -1;
  }
  const int k = pixelWidth == 16 ? 1 : (pixelWidth == 32 ? 2 : 0);
  const int shader = Filter_D3D9_FetchShader(k, FilterShaderNames.d3d9[1 + k]);
  if (shader < 0) return -1;
  Registers constants[21];
  std::memset(constants, 0, sizeof(constants));
  constants[0][0] = static_cast<float>(tw);
  constants[0][1] = static_cast<float>(th);
  for (int j = 0; j < 16; ++j) constants[1 + j / 4][j % 4] = weights != nullptr ? weights[j] : 0.0f;
  const bool across = pass.passIndex == 0;
  for (int tap = 0; tap < 16; ++tap) {
    const float d = GaussTapDistance(tap);
    constants[5 + tap][0] = across ? d / static_cast<float>(tw) : 0.0f;
    constants[5 + tap][1] = across ? 0.0f : d / static_cast<float>(th);
  }
  Filter_D3D9_RunPass(&pass, shader, constants, 21, -1, 0);

  // The vertical pass reads below the rectangle: the rows there repeat the last row of this pass's
  // result, drawn by the same shader from the source's last row.
  const int bottom = pass.destY + (pass.srcY2 - pass.srcY1);
  if (across && pass.destHandle != kFilterDrawScreen && bottom < targetHeight) {
    FilterVertex8 vertices[4];
    Filter_RowFillVertices(GraphicsApi_D3D9, &pass, tw, th, targetHeight, vertices);
    Filter_D3D9_RunPass(&pass, shader, constants, 21, -1, 0, 1, vertices);
  }
  return 0;
}

int Filter_D3D9_DownScale_PF(FilterJob* job, int factor) {
  if (!Filter_D3D9_DeviceReady(job)) return -1;
  if (ShadowMapHandle_IsShadowMap(job->sourceHandle)) return -1;
  int tw = 0, th = 0;
  if (GraphHandle_GetTextureSize(job->sourceHandle, &tw, &th) < 0 || tw <= 0 || th <= 0) return -1;
  const int k = factor == 4 ? 1 : (factor == 8 ? 2 : 0);
  const int step = 2 << k;
  const int shader = Filter_D3D9_FetchShader(13 + k, FilterShaderNames.d3d9[4 + k]);
  if (shader < 0) return -1;
  // Taps in texels from the centre of each output pixel's block, one register each.
  Registers constants[16];
  std::memset(constants, 0, sizeof(constants));
  const int side = 1 << k;
  int tap = 0;
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column, ++tap) {
      constants[tap][0] = static_cast<float>(2 * column - (side - 1)) / static_cast<float>(tw);
      constants[tap][1] = static_cast<float>(2 * row - (side - 1)) / static_cast<float>(th);
    }
  }
  // The whole rectangle is drawn into the reduced size, its last columns and rows included.
  Filter_D3D9_RunPass(job, shader, constants, tap, -1, 0, step);
  return 0;
}

namespace {

int Resample(FilterJob* job, int width, int height, int slot, int nameNumber, int lanczos) {
  if (!Filter_D3D9_DeviceReady(job)) return -1;
  FilterRegisters_Resample registers;
  FilterVertex8 vertices[4];
  if (Filter_PrepareResample(GraphicsApi_D3D9, job->sourceHandle, width, height, lanczos, &registers, vertices) < 0) {
    return -1;
  }
  const int shader = Filter_D3D9_FetchShader(slot, FilterShaderNames.d3d9[nameNumber]);
  if (shader < 0) return -1;
  // Each texel is read whole at its centre: point sampling.
  Filter_D3D9_RunPass(job, shader, registers.registers, registers.count, -1, 1, 1, vertices);
  return 0;
}

}  // namespace

int Filter_D3D9_Bicubic_PF(FilterJob* job, int width, int height) { return Resample(job, width, height, 43, 41, 0); }

int Filter_D3D9_Lanczos3_PF(FilterJob* job, int width, int height) { return Resample(job, width, height, 44, 42, 1); }

}  // namespace DiVod
