#pragma once

// The Direct3D 9 half of the hardware graph filters: the pass plan (every pass through work
// targets), each pass's source and target, the power-of-two work render targets, the filter
// shaders made from the back end's filter shader archive, the draw settings saved around a run and
// put back after it, one pass drawn as a textured rectangle with DrawPrimitiveUP and the result
// copied into place. The bodies write their float4 constants into usage set 1 of the constant
// bank and draw through Filter_D3D9_RunPass.
#include <d3d9.h>

#include "media/image/graph_filter.h"

namespace DiVod {

// Shader numbers of the Direct3D 9 table of FilterShaderNames.
constexpr int kFilterShaderNamesD3D9 = 84;
constexpr int kFilterShaderBlendBaseD3D9 = 44;
// The FilterShaderCache slot (one the table leaves unused) of the pass-through vertex shader that
// a shader model 3 pass pairs with its pixel shader.
constexpr int kFilterD3D9VertexShaderSlot = 118;
// The pixel-shader register that carries the texture sizes of the source (.xy) and of the extra
// graph (.zw) for the shaders that read single texels.
constexpr int kFilterD3D9TextureSizeRegister = 21;

// The draw settings of the run, saved when its passes are planned and put back at their end.
struct FilterSavedDrawState {
  IDirect3DSurface9* renderTargets[8];
  IDirect3DSurface9* depthStencil;  // a reference is held
  int blendMode, blendParam;
  int alphaTestMode, alphaTestRef;
  int useDepthBuffer3D;
  int sampleMode;
  int fogEnable;
  int lightingEnable;
};
extern FilterSavedDrawState g_FilterSavedDrawState;

// The user-shader setting a body changes, saved before and put back after its pass.
struct FilterShaderSettingSave {
  int vertexShader, pixelShader;
  int textures[8];
  int count;
};

int Filter_D3D9_BeginPasses_PF(FilterJob* job, const FilterArgs* args);
int Filter_D3D9_PreparePassTarget_PF(FilterJob* job, int* passSource, int* passTarget);
int Filter_D3D9_CopyPassResult_PF(FilterJob* job, int target, int result);
int Filter_D3D9_EndPasses_PF();

void Filter_D3D9_SaveDrawState(FilterSavedDrawState* record, int blendMode);
void Filter_D3D9_RestoreDrawState(FilterSavedDrawState* record);
void Filter_D3D9_SaveShaderSetting(FilterShaderSettingSave* save, int count);
void Filter_D3D9_RestoreShaderSetting(const FilterShaderSettingSave* save);

// A Shader handle of kind `kind` made from the archive's file `fileName`, or -1 when the archive
// is not ready or holds no such file.
int Filter_D3D9_CreateShader(const char* fileName, int kind);
// The drawable power-of-two work target of the key's size, format and slot (0 or 1), made on first
// use; -1 (logged) when it cannot be made or a side is beyond the cache's largest size.
int Filter_D3D9_GetWorkTarget(int floatFlag, int bitsPerChannel, int width, int height, int slot);
// The shader of FilterShaderCache slot `slot`, made from `fileName` when the slot is empty; -1
// (logged with the file name, by `failure` when given) when it cannot be made.
int Filter_D3D9_FetchShader(int slot, const char* fileName, const wchar_t* failure = nullptr);
// 1 when the device exists; otherwise logs the job's failure and answers 0.
int Filter_D3D9_DeviceReady(const FilterJob* job);
// Draws the pass: the job's source rectangle (divided by scale) at (destX, destY) of the pass
// target with the user pixel shader and textures set, or the four 84-byte vertices given. 0, or -1
// for an invalid source, destination or blend graph.
int Filter_D3D9_DrawFilterQuad(FilterJob* job, int scale, const void* vertices);

// One body's pass as the protocol runs it: the shader setting saved (texture slots 0 and 1 when
// `second` is 0 or more or the job is a blend), `count` constants from c0 and the texture sizes in
// c24 written into usage set 1, the shader and the extra graph set, point sampling when asked,
// the draw, then the setting put back and the constants removed. 0.
int Filter_D3D9_RunPass(FilterJob* job, int shader, const float (*constants)[4], int count, int second,
                        int pointSampling, int scale = 1, const void* vertices = nullptr);
// The destination the caller of the running filter named (the pass loop changes the job's).
int Filter_D3D9_CallerDest();

// The colour filter bodies.
int Filter_D3D9_Mono_PF(FilterJob* job, float cb, float cr);
int Filter_D3D9_BrightClip_PF(FilterJob* job, int compare, float threshold, int fill, const ColorF* fillColor,
                              int premultiplied);
int Filter_D3D9_BrightnessScale_PF(FilterJob* job, int minimum, int maximum, int premultiplied);
int Filter_D3D9_Hsb_PF(FilterJob* job, int mode, float hue, float saturation, float brightness, int premultiplied);
int Filter_D3D9_Invert_PF(FilterJob* job, int premultiplied);
int Filter_D3D9_Level_PF(FilterJob* job, float minimum, float maximum, float gamma, float outMin, float outMax,
                         int premultiplied);
int Filter_D3D9_TwoColor_PF(FilterJob* job, float threshold, const ColorF* below, const ColorF* above,
                            int premultiplied);
int Filter_D3D9_GradientMap_PF(FilterJob* job, int gradientGraph, int reverse, int premultiplied);
int Filter_D3D9_Replacement_PF(FilterJob* job, uint32_t target, uint32_t replacement, int premultiplied);
int Filter_D3D9_PremultipliedAlpha_PF(FilterJob* job);
int Filter_D3D9_InterpolatedAlpha_PF(FilterJob* job);
int Filter_D3D9_YuvToRgb_PF(FilterJob* job, int uvGraph);

// The blend bodies.
int Filter_D3D9_BasicBlend_PF(FilterJob* job, int premultiplied);
int Filter_D3D9_RgbaMixBlend_PF(FilterJob* job, int selR, int selG, int selB, int selA, int premultiplied);

// The sampling filters: the Gaussian blur (pass 0 across, pass 1 down), the down-scale, and the
// bicubic and Lanczos-3 rescaling to width x height at the target's origin.
int Filter_D3D9_Gauss_PF(FilterJob* job, int pixelWidth, float strength, const float* weights);
int Filter_D3D9_DownScale_PF(FilterJob* job, int factor);
int Filter_D3D9_Bicubic_PF(FilterJob* job, int width, int height);
int Filter_D3D9_Lanczos3_PF(FilterJob* job, int width, int height);

}  // namespace DiVod
