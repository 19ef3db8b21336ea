// Screen-space ambient occlusion on Direct3D 11: three passes over a drawable graph with its own
// depth buffer (occlusion from the depth, a blur, the mix with the colour), one call per pass.
#include <cmath>
#include <cstring>

#include "media/base/log.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/image/color_value.h"
#include "media/image/graph_filter.h"
#include "media/model/matrix_math.h"
#include "media/windows/d3d11/d3d11_filter.h"

namespace DiVod {

namespace {

using Registers = float[4];

// The kernel takes one register per sample, so this count also sizes the constant block of the
// first pass: 10 + 64 = 74 registers.
constexpr int kSsaoSamples = 64;
constexpr int kSsaoKernelRegister = 10;

// The 64 kernel samples (x, y, z, 1): sample i lies above the surface (z > 0) at 0.1 + 0.9 (i / 64)^2
// from the centre, in a fixed pseudo-random direction; the first three and the last are set.
const Registers* SsaoKernel() {
  // The table is built on the first call and kept in static storage, so the returned pointer stays
  // good and later calls cost only the flag test.
  static Registers kernel[kSsaoSamples];
  static bool made = false;
  if (made) return kernel;
  // A constant seed gives the same directions on every run, so the occlusion pattern does not
  // change between starts.
  uint32_t seed = 0x2545F491u;
  auto next = [&seed]() {
    // The multiplication wraps modulo 2^32 by unsigned arithmetic. Dropping the low 8 bits leaves
    // 24, which a float holds exactly, so the result lies in [0, 1) and never rounds up to 1.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int i = 0; i < kSsaoSamples; ++i) {
    float x = 0.0f, y = 0.0f, z = 0.0f, length = 0.0f;
    // Points outside the unit sphere are drawn again so that directions do not crowd towards the
    // corners of the cube. The lower limit on the length keeps the division below well away from
    // zero, and the one on z keeps samples off the surface plane.
    do {
      x = next() * 2.0f - 1.0f;
      y = next() * 2.0f - 1.0f;
      z = next();
      length = std::sqrt(x * x + y * y + z * z);
    } while (length < 0.05f || length > 1.0f || z < 0.05f);
    const float t = static_cast<float>(i) / kSsaoSamples;
    // Dividing by the length makes the sample's distance exactly the wanted one: for i = 32, t is
    // 0.5 and the distance 0.1 + 0.9 * 0.25 = 0.325. The square packs samples near the centre.
    const float scale = (0.1f + 0.9f * t * t) / length;
    kernel[i][0] = x * scale;
    kernel[i][1] = y * scale;
    kernel[i][2] = z * scale;
    kernel[i][3] = 1.0f;
  }
  const Registers fixed[4] = {{-0.0791f, 0.0577f, 0.0203f, 1.0f},
                              {-0.0263f, 0.0967f, 0.0005f, 1.0f},
                              {0.0720f, -0.0707f, 0.0013f, 1.0f},
                              {-0.2304f, 0.9245f, 0.1928f, 1.0f}};
  // The set samples replace generated ones only after the loop, so the random sequence behind
  // samples 3 to 62 is unaffected. Their lengths still follow the formula: about 0.1 for sample 0
  // and 0.972 for sample 63.
  std::memcpy(kernel[0], fixed[0], sizeof(Registers) * 3);
  std::memcpy(kernel[kSsaoSamples - 1], fixed[3], sizeof(Registers));
  made = true;
  return kernel;
}

// Register `first` + j = column j of the matrix (rows 0 to 3).
void SetColumns(Registers* registers, int first, const Mat4F& matrix) {
  // The indices are exchanged on the way: m[3][0] lands in the fourth component of register
  // `first`.
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) registers[first + column][row] = matrix.m[row][column];
}

}  // namespace

const float (*Filter_D3D11_SsaoKernel())[4] { return SsaoKernel(); }

// Each pass uses only some of the arguments: pass 0 takes p0 to p3 and sceneGraph, pass 1
// sceneGraph alone, pass 2 colour, p4 and colourGraph.
int Filter_D3D11_Ssao_PF(FilterJob* job, int sceneGraph, float p0, float p1, float p2, float p3, int colour,
                         float p4, int colourGraph) {
  if (!Filter_D3D11_HasDevice()) {
    Log_AddFormatUtf16(L"グラフィックフィルターの処理に失敗しました Type:%d Blend:%d Pass:%d", job->type, job->isBlend,
                       job->passIndex);
    return -1;
  }
  // Work goes on in a copy, so moving the source rectangle for a later pass leaves the caller's
  // job unchanged.
  FilterJob pass = Filter_D3D11_PassJob(job);
  int tw = 0, th = 0;
  if (GraphHandle_GetTextureSize(pass.sourceHandle, &tw, &th) < 0 || tw <= 0 || th <= 0) return -1;
  // A pass number out of range is clamped, so -1 draws the occlusion and 5 the mix. The cache slot
  // and the name number run in step from different bases: pass 1 uses slot 46 and name 44.
  const int index = pass.passIndex < 0 ? 0 : (pass.passIndex > 2 ? 2 : pass.passIndex);
  const int shader = Filter_D3D11_FetchShader(45 + index, FilterShaderNames.d3d11[43 + index]);
  if (shader < 0) return -1;
  const float fw = static_cast<float>(tw), fh = static_cast<float>(th);
  if (index == 0) {
    // Register layout: 0 and 1 hold the parameters, depth range and texture size, 2 to 5 the
    // projection, 6 to 9 its inverse, 10 to 73 the kernel. The block is static, thus shared by all
    // calls and refilled on each.
    static Registers constants[kSsaoKernelRegister + kSsaoSamples];
    std::memset(constants, 0, sizeof(constants));
    const TransformMatrices& t = g_GraphicsSystem.transform.matrices;
    const Registers first[2] = {{p0, p1, p2, p3},
                                {static_cast<float>(t.nearZ), static_cast<float>(t.farZ), fw, fh}};
    std::memcpy(constants, first, sizeof(first));
    SetColumns(constants, 2, t.projectionF);
    // A projection that cannot be inverted leaves the identity, never undefined values.
    Mat4F inverse = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    if (Mat4F_Invert(&inverse, &t.projectionF) < 0) {
      // The identity is assigned again here because the failed call was handed the matrix to write
      // into.
      inverse = Mat4F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    }
    SetColumns(constants, 6, inverse);
    std::memcpy(constants[kSsaoKernelRegister], SsaoKernel(), sizeof(Registers) * kSsaoSamples);
    Filter_D3D11_SetConstants(constants, kSsaoKernelRegister + kSsaoSamples);
    Filter_D3D11_DrawFilterQuad(shader, &pass, 0, 1, sceneGraph, 1, nullptr, GraphHandle_GetSsaoRandomTexture(), 1);
  } else if (index == 1) {
    const Registers constants[2] = {{0.1f, 0.0f, 0.0f, 0.0f}, {fw, fh, 0.0f, 0.0f}};
    Filter_D3D11_SetConstants(constants, 2);
    Filter_D3D11_DrawFilterQuad(shader, &pass, 0, 1, sceneGraph, 1, nullptr, -1, 0);
  } else {
    // The colour arrives packed with channels of 0 to 255 and the shader gets them as 0 to 1, so
    // 51 becomes 0.2.
    int red = 0, green = 0, blue = 0;
    Color_UnpackScreen(static_cast<uint32_t>(colour), &red, &green, &blue);
    const Registers constants[2] = {{red / 255.0f, green / 255.0f, blue / 255.0f, 0.0f}, {p4, 0.0f, 0.0f, 0.0f}};
    Filter_D3D11_SetConstants(constants, 2);
    Filter_D3D11_DrawFilterQuad(shader, &pass, 0, 1, colourGraph, 0, nullptr, -1, 0);
  }
  return 0;
}

}  // namespace DiVod
