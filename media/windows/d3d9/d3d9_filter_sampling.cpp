// The filters on Direct3D 9 whose pixels read neighbouring texels: the Gaussian blur in two passes
// and the down-scale by 2, 4 or 8.
#include <cstring>

#include "media/base/handle.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/shader_handles.h"
#include "media/image/graph_filter.h"
#include "media/windows/d3d9/d3d9_filter.h"

namespace DiVod {

namespace {

using Registers = float[4];

bool IsShadowMap(int handle) {
  return handle >= 0 && ((handle & HandleTypeMask) >> HandleTypeShift) == HandleType_ShadowMap;
}

int PassTextureSize(int handle, int* width, int* height) {
  if (IsShadowMap(handle)) return ShadowMapHandle_GetSize(handle, width, height);
  return GraphHandle_GetTextureSize(handle, width, height);
}

// The 84-byte vertex of the eight-coordinate rectangle.
struct Vertex8 {
  float x, y, z, rhw;
  uint32_t diffuse;
  float uv[8][2];
};
static_assert(sizeof(Vertex8) == 84, "the eight-coordinate vertices");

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
  if (PassTextureSize(pass.sourceHandle, &tw, &th) < 0 || tw <= 0 || th <= 0) return -1;
  if (pass.destHandle != kFilterDrawScreen && PassTextureSize(pass.destHandle, &targetWidth, &targetHeight) < 0) {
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
  const int w = pass.srcX2 - pass.srcX1, h = pass.srcY2 - pass.srcY1;
  const int bottom = pass.destY + h;
  if (across && pass.destHandle != kFilterDrawScreen && bottom < targetHeight) {
    Vertex8 vertices[4];
    std::memset(vertices, 0, sizeof(vertices));
    const float v = (static_cast<float>(pass.srcY2) - 0.5f) / static_cast<float>(th);
    for (int i = 0; i < 4; ++i) {
      const bool right = (i % 2) == 1, lower = i >= 2;
      vertices[i].x = static_cast<float>(right ? pass.destX + w : pass.destX) - 0.5f;
      vertices[i].y = static_cast<float>(lower ? targetHeight : bottom) - 0.5f;
      vertices[i].rhw = 1.0f;
      vertices[i].diffuse = 0xFFFFFFFFu;
      vertices[i].uv[0][0] = static_cast<float>(right ? pass.srcX2 : pass.srcX1) / static_cast<float>(tw);
      vertices[i].uv[0][1] = v;
    }
    Filter_D3D9_RunPass(&pass, shader, constants, 21, -1, 0, 1, vertices);
  }
  return 0;
}

int Filter_D3D9_DownScale_PF(FilterJob* job, int factor) {
  if (!Filter_D3D9_DeviceReady(job)) return -1;
  if (IsShadowMap(job->sourceHandle)) return -1;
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
  // Only whole blocks are read, as in software.
  FilterJob pass = *job;
  pass.srcX2 = pass.srcX1 + (job->srcX2 - job->srcX1) / step * step;
  pass.srcY2 = pass.srcY1 + (job->srcY2 - job->srcY1) / step * step;
  Filter_D3D9_RunPass(&pass, shader, constants, tap, -1, 0, step);
  return 0;
}

}  // namespace DiVod
