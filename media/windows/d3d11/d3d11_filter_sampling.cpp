// The filters on Direct3D 11 whose pixels read neighbouring texels: the Gaussian blur in two
// passes, the down-scale by 2, 4 or 8, and the bicubic and Lanczos-3 rescaling drawn from
// eight-coordinate vertices.
#include <cstring>

#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/graphics_system.h"
#include "media/image/filter_vertices.h"
#include "media/image/graph_filter.h"
#include "media/windows/d3d11/d3d11_filter.h"
#include "media/windows/d3d11/d3d11_present.h"

namespace DiVod {

namespace {

using Registers = float[4];

int NoDevice(const FilterJob* job) {
  Log_AddFormatUtf16(L"グラフィックフィルターの処理に失敗しました Type:%d Blend:%d Pass:%d", job->type, job->isBlend,
                     job->passIndex);
  return -1;
}

// The sixteen tap distances of the blur: the centre, then midway between texels 2j + 1 and 2j + 2.
float GaussTapDistance(int tap) { return tap == 0 ? 0.0f : 1.5f + 2.0f * static_cast<float>(tap - 1); }

// Writes (u, v) pairs two to a register from register `first`.
void SetPair(Registers* registers, int first, int index, float u, float v) {
  registers[first + index / 2][2 * (index % 2)] = u;
  registers[first + index / 2][2 * (index % 2) + 1] = v;
}

int DrawResampled(FilterJob* job, int width, int height, int slot, int nameNumber, bool lanczos) {
  if (!Filter_D3D11_HasDevice()) return NoDevice(job);
  FilterRegisters_Resample registers;
  FilterVertex8 vertices[4];
  if (Filter_PrepareResample(GraphicsApi_D3D11, job->sourceHandle, width, height, lanczos ? 1 : 0, &registers,
                             vertices) < 0) {
    return -1;
  }
  const int shader = Filter_D3D11_FetchShader(slot, FilterShaderNames.d3d11[nameNumber]);
  if (shader < 0) return -1;
  Filter_D3D11_SetConstants(registers.registers, registers.count);
  Filter_D3D11_DrawFilterQuad(shader, job, 0, 1, -1, 0, vertices, -1, 0);
  return 0;
}

}  // namespace

// The job as this pass reads it: a later pass reads what the pass before drew, which lies at the
// destination position of its target, not at the caller's source rectangle.
FilterJob Filter_D3D11_PassJob(const FilterJob* job) {
  FilterJob pass = *job;
  if (job->passIndex > 0) {
    pass.srcX1 = job->destX;
    pass.srcY1 = job->destY;
    pass.srcX2 = job->destX + (job->srcX2 - job->srcX1);
    pass.srcY2 = job->destY + (job->srcY2 - job->srcY1);
  }
  return pass;
}

int Filter_D3D11_Gauss_PF(FilterJob* job, int pixelWidth, float, const float* weights) {
  if (!Filter_D3D11_HasDevice()) return NoDevice(job);
  FilterJob pass = Filter_D3D11_PassJob(job);
  int tw = 0, th = 0;
  if (GraphHandle_GetTextureSize(pass.sourceHandle, &tw, &th) < 0 || tw <= 0 || th <= 0) return -1;
  // The target is checked before the pass draws, so that the row fill below cannot fail after it.
  int targetWidth = 0, targetHeight = 0;
  if (pass.destHandle != kFilterDrawScreen && GraphHandle_GetTextureSize(pass.destHandle, &targetWidth, &targetHeight) < 0) {
    return -1;
  }
  const int k = pixelWidth == 16 ? 1 : (pixelWidth == 32 ? 2 : 0);
  const int shader = Filter_D3D11_FetchShader(k, FilterShaderNames.d3d11[1 + k]);
  if (shader < 0) return -1;
  Registers constants[12];
  std::memset(constants, 0, sizeof(constants));
  for (int j = 0; j < 16; ++j) constants[j / 4][j % 4] = weights != nullptr ? weights[j] : 0.0f;
  const bool across = pass.passIndex == 0;
  for (int tap = 0; tap < 16; ++tap) {
    const float d = GaussTapDistance(tap);
    SetPair(constants, 4, tap, across ? d / static_cast<float>(tw) : 0.0f, across ? 0.0f : d / static_cast<float>(th));
  }
  Filter_D3D11_SetConstants(constants, 12);
  Filter_D3D11_DrawFilterQuad(shader, &pass, 1, 1, -1, 0, nullptr, -1, 0);

  // The vertical pass reads below the rectangle: the rows there repeat the last row of this pass's
  // result, drawn by the same shader from the source's last row (a copy of the unblurred source row
  // would leak unblurred pixels into the bottom of the result).
  const int bottom = pass.destY + (pass.srcY2 - pass.srcY1);
  if (across && pass.destHandle != kFilterDrawScreen && bottom < targetHeight) {
    FilterVertex8 vertices[4];
    Filter_RowFillVertices(GraphicsApi_D3D11, &pass, tw, th, targetHeight, vertices);
    Filter_D3D11_DrawFilterQuad(shader, &pass, 1, 1, -1, 0, vertices, -1, 0);
  }
  return 0;
}

int Filter_D3D11_DownScale_PF(FilterJob* job, int factor) {
  if (!Filter_D3D11_HasDevice()) return NoDevice(job);
  if (ShadowMapHandle_IsShadowMap(job->sourceHandle)) return -1;
  int tw = 0, th = 0;
  if (GraphHandle_GetTextureSize(job->sourceHandle, &tw, &th) < 0 || tw <= 0 || th <= 0) return -1;
  const int k = factor == 4 ? 1 : (factor == 8 ? 2 : 0);
  const int step = 2 << k;
  const int shader = Filter_D3D11_FetchShader(13 + k, FilterShaderNames.d3d11[4 + k]);
  if (shader < 0) return -1;
  // Taps in texels from the centre of each output pixel's block: one, a 2 x 2 or a 4 x 4 grid,
  // each read midway between four texels.
  Registers constants[8];
  std::memset(constants, 0, sizeof(constants));
  const int side = 1 << k;
  int tap = 0;
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column, ++tap) {
      const float x = static_cast<float>(2 * column - (side - 1)), y = static_cast<float>(2 * row - (side - 1));
      SetPair(constants, 0, tap, x / static_cast<float>(tw), y / static_cast<float>(th));
    }
  }
  Filter_D3D11_SetConstants(constants, (tap + 1) / 2);
  // The whole rectangle is drawn into the reduced size: a width or height that is no multiple of
  // the step spreads its last columns and rows over the result rather than losing them.
  Filter_D3D11_DrawFilterQuad(shader, job, 1, step, -1, 0, nullptr, -1, 0);
  return 0;
}

int Filter_D3D11_Bicubic_PF(FilterJob* job, int width, int height) {
  return DrawResampled(job, width, height, 43, 41, false);
}

int Filter_D3D11_Lanczos3_PF(FilterJob* job, int width, int height) {
  return DrawResampled(job, width, height, 44, 42, true);
}

}  // namespace DiVod
