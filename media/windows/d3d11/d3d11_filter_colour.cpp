// The colour filters on Direct3D 11: one pixel-shader pass each, the shader chosen by its
// FilterShaderCache slot and FilterShaderNames number, its float4 constants written from register
// 0 on. Registers past the ones the filter's definition names carry the integer forms of the
// software filter's arithmetic, so that the shader truncates where the software filter does.
#include <cstring>

#include "media/base/log.h"
#include "media/graphics/graph_handle.h"
#include "media/image/filter_shader_registers.h"
#include "media/image/graph_filter.h"
#include "media/windows/d3d11/d3d11_filter.h"

namespace DiVod {

namespace {

using Registers = float[4];

// Draws one pass with the shader of the slot: 0, or -1 without a device or shader (logged).
int DrawColourPass(FilterJob* job, int slot, int nameNumber, const Registers* constants, int count, int linear,
                   int secondGraph = -1) {
  if (!Filter_D3D11_HasDevice()) {
    Log_AddFormatUtf16(L"グラフィックフィルターの処理に失敗しました Type:%d Blend:%d Pass:%d", job->type, job->isBlend,
                       job->passIndex);
    return -1;
  }
  const int shader = Filter_D3D11_FetchShader(slot, FilterShaderNames.d3d11[nameNumber]);
  if (shader < 0) return -1;
  Filter_D3D11_SetConstants(constants, count);
  Filter_D3D11_DrawFilterQuad(shader, job, linear, 1, secondGraph, 0, nullptr, -1, 0);
  return 0;
}

}  // namespace

int Filter_D3D11_Mono_PF(FilterJob* job, float cb, float cr) {
  Registers constants[2];
  FilterRegisters_Mono(cb, cr, constants);
  return DrawColourPass(job, 22, 0, constants, 2, 0);
}

int Filter_D3D11_Invert_PF(FilterJob* job, int premultiplied) {
  const int pma = premultiplied ? 1 : 0;
  return DrawColourPass(job, 23 + pma, 23 + pma, nullptr, 0, 0);
}

int Filter_D3D11_BrightClip_PF(FilterJob* job, int compare, float threshold, int fill, const ColorF* fillColor,
                               int premultiplied) {
  // Comparison 5 clips the brighter pixels; 2 and every other value the darker ones (the front
  // end lets only 2 and 5 through, but a caller of the pass itself may hand any value).
  const int pma = premultiplied ? 1 : 0, withFill = fill == 1 ? 1 : 0, greater = compare == 5 ? 1 : 0;
  Registers constants[4];
  FilterRegisters_BrightClip(threshold, fillColor, constants);
  // The software filter leaves the pixels it clips as the destination held them: when the pass
  // draws into a work target the shader takes them from the caller's destination.
  int keep = -1;
  const int callerDest = Filter_D3D11_CallerDest();
  if (!withFill && job->destHandle != callerDest && callerDest >= 0 && GraphHandle_GetRecord(callerDest, 0) != nullptr) {
    keep = callerDest;
    constants[1][3] = 1.0f;
    FilterRegisters_PiecePosition(callerDest, &constants[3][0], &constants[3][1]);
  }
  const int variant = pma + 2 * withFill + 4 * greater;
  return DrawColourPass(job, 3 + variant, 7 + variant, constants, 4, 0, keep);
}

int Filter_D3D11_BrightnessScale_PF(FilterJob* job, int minimum, int maximum, int premultiplied) {
  const int pma = premultiplied ? 1 : 0;
  Registers constants[2];
  FilterRegisters_BrightnessScale(minimum, maximum, constants);
  return DrawColourPass(job, 11 + pma, 15 + pma, constants, 2, 0);
}

int Filter_D3D11_Hsb_PF(FilterJob* job, int mode, float hue, float saturation, float brightness, int premultiplied) {
  const int pma = premultiplied ? 1 : 0, variant = mode == 1 ? 1 : 0;
  Registers constants[3];
  FilterRegisters_Hsb(hue, saturation, brightness, constants);
  return DrawColourPass(job, 16 + pma + 2 * variant, 17 + pma + 2 * variant, constants, 3, 0);
}

int Filter_D3D11_Level_PF(FilterJob* job, float minimum, float maximum, float, float outMin, float outMax,
                          int premultiplied) {
  const int pma = premultiplied ? 1 : 0;
  Registers constants[2];
  FilterRegisters_Level(minimum, maximum, outMin, outMax, constants);
  return DrawColourPass(job, 25 + pma, 25 + pma, constants, 2, 1, FilterShaderCache[kFilterLevelGammaGraphSlot]);
}

int Filter_D3D11_TwoColor_PF(FilterJob* job, float threshold, const ColorF* below, const ColorF* above,
                             int premultiplied) {
  const int pma = premultiplied ? 1 : 0;
  Registers constants[4];
  FilterRegisters_TwoColor(threshold, below, above, constants);
  return DrawColourPass(job, 29 + pma, 27 + pma, constants, 4, 0);
}

int Filter_D3D11_GradientMap_PF(FilterJob* job, int gradientGraph, int reverse, int premultiplied) {
  const int pma = premultiplied ? 1 : 0, reversed = reverse != 0 ? 1 : 0;
  Registers constants[2];
  FilterRegisters_GradientMap(gradientGraph, constants);
  return DrawColourPass(job, 31 + pma + 2 * reversed, 29 + pma + 2 * reversed, constants, 2, 0, gradientGraph);
}

int Filter_D3D11_Replacement_PF(FilterJob* job, uint32_t target, uint32_t replacement, int premultiplied) {
  const int pma = premultiplied ? 1 : 0;
  Registers constants[2];
  FilterRegisters_Replacement(target, replacement, constants);
  return DrawColourPass(job, 35 + pma, 33 + pma, constants, 2, 0);
}

int Filter_D3D11_PremultipliedAlpha_PF(FilterJob* job) { return DrawColourPass(job, 37, 35, nullptr, 0, 0); }

int Filter_D3D11_InterpolatedAlpha_PF(FilterJob* job) { return DrawColourPass(job, 38, 36, nullptr, 0, 0); }

int Filter_D3D11_FloatColorScale_PF(FilterJob* job, const float* values) {
  Registers constants[2];
  std::memcpy(constants, values, sizeof(constants));
  return DrawColourPass(job, 49, 46, constants, 2, 0);
}

int Filter_D3D11_YuvToRgb_PF(FilterJob* job, int uvGraph) {
  const int rra = (job->type == FilterType_YuvToRgbAlpha || job->type == FilterType_YuvToRgbUvAlpha) ? 1 : 0;
  Registers constants[8];
  const int made = FilterRegisters_YuvToRgb(job, uvGraph, job->destX, job->destY, constants);
  if (made <= 0) return made;
  const int withUv = uvGraph >= 0 ? 1 : 0;
  return DrawColourPass(job, 39 + 2 * rra + withUv, 37 + 2 * rra + withUv, constants, 8, 0, uvGraph);
}

}  // namespace DiVod
