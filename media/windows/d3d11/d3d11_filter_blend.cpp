// The graph blends on Direct3D 11: one pixel-shader pass each, with the blend graph as the second
// texture at the job's blend position. The basic blends take the ratio in register 0; the RGBA mix
// takes its shader by family (rgba_mix_shader.h) and, for a mirrored selection, exchanges source
// and blend graph for the pass so that one shader serves both.
#include <cstring>
#include <utility>

#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/graphics/shader_handles.h"
#include "media/image/graph_blend.h"
#include "media/image/graph_filter.h"
#include "media/image/rgba_mix_shader.h"
#include "media/windows/d3d11/d3d11_filter.h"
#include "media/windows/d3d11/d3d11_shaders.h"

namespace DiVod {

namespace {

using Registers = float[4];

constexpr int kBasicBlendSlot = 50;
constexpr const wchar_t* kRgbaMixFailure = L"RGBAMixS フィルター用シェーダーの作成に失敗しました %s";

bool DeviceReady(const FilterJob* job) {
  if (Filter_D3D11_HasDevice()) return true;
  Log_AddFormatUtf16(L"グラフィックフィルターの処理に失敗しました Type:%d Blend:%d Pass:%d", job->type,
                     job->isBlend, job->passIndex);
  return false;
}

// The shader of a code-table selection, made from the back end's code table on first use. -1 is
// also what an absent table leaves in the slot: the pass then draws nothing.
int FetchCodeTableShader(const RgbaMixShaderChoice& choice, int* shader) {
  int32_t& slot = FilterShaderCache[choice.slot];
  if (slot < 0 && g_D3D11RgbaMixCodesPresent) {
    const D3D11ShaderCode& code = Graphics_D3D11_RgbaMixCodes()[choice.codeIndex];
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

int Filter_D3D11_BasicBlend_PF(FilterJob* job, int premultiplied) {
  if (!DeviceReady(job)) return -1;
  // A straight type with the premultiplied flag runs as its premultiplied type.
  const int type = premultiplied && job->type < BlendType_PremultipliedFirst
                       ? job->type + BlendType_PremultipliedFirst
                       : job->type;
  if (type < 0 || type >= kBlendTypeCount || type == BlendType_RgbaMix ||
      type == BlendType_RgbaMixPremultiplied)
    return -1;
  const int shader = Filter_D3D11_FetchShader(kBasicBlendSlot + type,
                                              FilterShaderNames.d3d11[kFilterShaderBlendBaseD3D11 + type]);
  if (shader < 0) return -1;
  const Registers constants[1] = {{job->blendRatio, job->blendRatio, job->blendRatio, job->blendRatio}};
  Filter_D3D11_SetConstants(constants, 1);
  Filter_D3D11_DrawFilterQuad(shader, job, job->linearSampling, 1, -1, 0, nullptr, -1, 0);
  return 0;
}

int Filter_D3D11_RgbaMixBlend_PF(FilterJob* job, int selR, int selG, int selB, int selA, int premultiplied) {
  if (!DeviceReady(job)) return -1;
  const int selectors[4] = {selR, selG, selB, selA};
  RgbaMixShaderChoice choice;
  Filter_ChooseRgbaMixShader(selectors, premultiplied, &choice);
  int shader = -1;
  if (choice.family == RgbaMixFamily_CodeTable) {
    if (FetchCodeTableShader(choice, &shader) < 0) return -1;
  } else {
    shader = Filter_D3D11_FetchShader(choice.slot, choice.fileName,
                                      choice.family == RgbaMixFamily_Generic ? nullptr : kRgbaMixFailure);
    if (shader < 0) return -1;
  }
  Registers constants[1];
  for (int i = 0; i < 4; ++i) constants[0][i] = static_cast<float>(choice.selectors[i]) + 0.5f;
  Filter_D3D11_SetConstants(constants, 1);
  // The swapped pass reads the blend graph at the source rectangle and the source at the blend
  // position.
  if (choice.swapped) std::swap(job->sourceHandle, job->blendHandle);
  Filter_D3D11_DrawFilterQuad(shader, job, job->linearSampling, 1, -1, 0, nullptr, -1, 0);
  if (choice.swapped) std::swap(job->sourceHandle, job->blendHandle);
  return 0;
}

}  // namespace DiVod
