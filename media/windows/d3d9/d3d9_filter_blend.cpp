// The graph blends on Direct3D 9: one pixel-shader pass each, with the blend graph as the second
// texture at the job's blend position. c0 holds the blend ratio four times; the basic blends take
// c1 = 1.0 four times, the RGBA mix its selectors. The RGBA mix takes its shader by family
// (rgba_mix_shader.h), reads with point sampling and, for a mirrored selection, exchanges source
// and blend graph for the pass so that one shader serves both.
#include <utility>

#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/shader_handles.h"
#include "media/image/graph_blend.h"
#include "media/image/graph_filter.h"
#include "media/image/rgba_mix_shader.h"
#include "media/windows/d3d9/d3d9_filter.h"
#include "media/windows/d3d9/d3d9_shaders.h"

namespace DiVod {

namespace {

using Registers = float[4];

constexpr int kBasicBlendSlot = 50;
constexpr const wchar_t* kRgbaMixFailure = L"RGBAMixS フィルター用シェーダーの作成に失敗しました %s";

// The shader of a code-table selection, made from the back end's code table on first use. Without
// the table the slot keeps -1 and the pass draws without a filter shader.
int FetchCodeTableShader(const RgbaMixShaderChoice& choice, int* shader) {
  int32_t& slot = FilterShaderCache[choice.slot];
  const D3D9ShaderCode& code = g_D3D9ColourMixCodes[choice.codeIndex];
  if (slot < 0 && code.code != nullptr) {
    slot = ShaderHandle_LoadPixelShaderFromMemory(code.code, code.size);
    if (slot < 0) {
      slot = -1;
      Log_AddFormatUtf16(L"RGBAMixS フィルター用シェーダーの作成に失敗しました");
      return -1;
    }
    Handle_SetDeleteNotify(slot, &slot);
  }
  *shader = slot;
  return 0;
}

}  // namespace

int Filter_D3D9_BasicBlend_PF(FilterJob* job, int premultiplied) {
  if (!Filter_D3D9_DeviceReady(job)) return -1;
  // A straight type with the premultiplied flag runs as its premultiplied type.
  const int type = premultiplied && job->type < BlendType_PremultipliedFirst
                       ? job->type + BlendType_PremultipliedFirst
                       : job->type;
  if (type < 0 || type >= kBlendTypeCount || type == BlendType_RgbaMix || type == BlendType_RgbaMixPremultiplied)
    return -1;
  const int shader =
      Filter_D3D9_FetchShader(kBasicBlendSlot + type, FilterShaderNames.d3d9[kFilterShaderBlendBaseD3D9 + type]);
  if (shader < 0) return -1;
  const float ratio = job->blendRatio;
  const Registers constants[2] = {{ratio, ratio, ratio, ratio}, {1.0f, 1.0f, 1.0f, 1.0f}};
  // The run's linear sampling stays.
  return Filter_D3D9_RunPass(job, shader, constants, 2, -1, 0);
}

int Filter_D3D9_RgbaMixBlend_PF(FilterJob* job, int selR, int selG, int selB, int selA, int premultiplied) {
  if (!Filter_D3D9_DeviceReady(job)) return -1;
  DrawState_SetSampleFilter(0);
  const int selectors[4] = {selR, selG, selB, selA};
  RgbaMixShaderChoice choice;
  Filter_ChooseRgbaMixShader(selectors, premultiplied, &choice);
  int shader = -1;
  if (choice.family == RgbaMixFamily_CodeTable) {
    if (FetchCodeTableShader(choice, &shader) < 0) return -1;
  } else {
    shader = Filter_D3D9_FetchShader(choice.slot, choice.fileName,
                                     choice.family == RgbaMixFamily_Generic ? nullptr : kRgbaMixFailure);
    if (shader < 0) return -1;
  }
  const float ratio = job->blendRatio;
  Registers constants[2] = {{ratio, ratio, ratio, ratio}, {}};
  for (int i = 0; i < 4; ++i) constants[1][i] = static_cast<float>(choice.selectors[i]) + 0.5f;
  // The swapped pass reads the blend graph at the source rectangle and the source at the blend
  // position.
  if (choice.swapped) std::swap(job->sourceHandle, job->blendHandle);
  Filter_D3D9_RunPass(job, shader < 0 ? 0 : shader, constants, 2, -1, 1);
  if (choice.swapped) std::swap(job->sourceHandle, job->blendHandle);
  return 0;
}

}  // namespace DiVod
