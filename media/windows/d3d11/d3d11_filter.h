#pragma once

// The Direct3D 11 half of the hardware graph filters: the pass plan, each pass's source and
// target, the power-of-two work render targets, the filter pixel shaders made from the back
// end's filter shader archive, one pass drawn as a textured rectangle and the result copied into
// place. The filter and blend bodies draw through Filter_D3D11_DrawFilterQuad after writing their
// float4 constants with Filter_D3D11_SetConstants.
#include "media/image/graph_filter.h"

namespace DiVod {

struct FilterVertex8;

// Shader numbers of the Direct3D 11 table of FilterShaderNames.
constexpr int kFilterShaderNamesD3D11 = 88;
constexpr int kFilterShaderBlendBaseD3D11 = 48;

int Filter_D3D11_BeginPasses_PF(FilterJob* job, const FilterArgs* args);
int Filter_D3D11_PreparePassTarget_PF(FilterJob* job, int* passSource, int* passTarget);
int Filter_D3D11_CopyPassResult_PF(FilterJob* job, int target, int result);

// A pixel Shader handle made from the archive's file `fileName` (kind 1, pixel), or -1 when the
// archive is not ready or holds no such file.
int Filter_D3D11_CreateShader(const char* fileName, int kind);
// The drawable power-of-two work target of the key's size, float value and slot (0 or 1), made on
// first use; -1 (logged) when it cannot be made or a side is beyond the cache's largest size.
int Filter_D3D11_GetWorkTarget(int floatFlag, int width, int height, int slot);
// The shader of FilterShaderCache slot `slot`, made from `fileName` when the slot is empty; -1
// (logged with the file name, by `failure` when given) when it cannot be made, so the next call
// tries again.
int Filter_D3D11_FetchShader(int slot, const char* fileName, const wchar_t* failure = nullptr);
// 1 when the back end's device exists.
int Filter_D3D11_HasDevice();
// Writes `count` float4 registers from register 0 of the filter constant buffer and uploads them.
void Filter_D3D11_SetConstants(const float (*registers)[4], int count);
// Draws the pass: the job's source rectangle (divided by scale) at (destX, destY) of the job's
// destination with the pixel Shader handle; second graph at t1 (the blend graph for a blend job;
// secondDepth: its depth view), third at t2. 0, or -1 for an invalid handle.
int Filter_D3D11_DrawFilterQuad(int shader, FilterJob* job, int linear, int scale, int secondGraph, int secondDepth,
                                const FilterVertex8* vertices, int thirdGraph, int thirdPointWrap);
// The destination the caller of the running filter named (the pass loop changes the job's).
int Filter_D3D11_CallerDest();

// The colour filter bodies.
int Filter_D3D11_Mono_PF(FilterJob* job, float cb, float cr);
int Filter_D3D11_BrightClip_PF(FilterJob* job, int compare, float threshold, int fill, const ColorF* fillColor,
                               int premultiplied);
int Filter_D3D11_BrightnessScale_PF(FilterJob* job, int minimum, int maximum, int premultiplied);
int Filter_D3D11_Hsb_PF(FilterJob* job, int mode, float hue, float saturation, float brightness, int premultiplied);
int Filter_D3D11_Invert_PF(FilterJob* job, int premultiplied);
int Filter_D3D11_Level_PF(FilterJob* job, float minimum, float maximum, float gamma, float outMin, float outMax,
                          int premultiplied);
int Filter_D3D11_TwoColor_PF(FilterJob* job, float threshold, const ColorF* below, const ColorF* above,
                             int premultiplied);
int Filter_D3D11_GradientMap_PF(FilterJob* job, int gradientGraph, int reverse, int premultiplied);
int Filter_D3D11_Replacement_PF(FilterJob* job, uint32_t target, uint32_t replacement, int premultiplied);
int Filter_D3D11_PremultipliedAlpha_PF(FilterJob* job);
int Filter_D3D11_InterpolatedAlpha_PF(FilterJob* job);
int Filter_D3D11_YuvToRgb_PF(FilterJob* job, int uvGraph);
int Filter_D3D11_FloatColorScale_PF(FilterJob* job, const float* values);

// The blend bodies.
int Filter_D3D11_BasicBlend_PF(FilterJob* job, int premultiplied);
int Filter_D3D11_RgbaMixBlend_PF(FilterJob* job, int selR, int selG, int selB, int selA, int premultiplied);

// The job as a pass of a multi-pass filter reads it: after the first pass the source rectangle is
// where the pass before drew, at the destination position of its target.
FilterJob Filter_D3D11_PassJob(const FilterJob* job);

// The sampling filters: the Gaussian blur (pass 0 across, pass 1 down), the down-scale and the
// bicubic and Lanczos-3 rescaling to width x height at the target's origin.
int Filter_D3D11_Gauss_PF(FilterJob* job, int pixelWidth, float strength, const float* weights);
int Filter_D3D11_DownScale_PF(FilterJob* job, int factor);
int Filter_D3D11_Bicubic_PF(FilterJob* job, int width, int height);
int Filter_D3D11_Lanczos3_PF(FilterJob* job, int width, int height);
// Screen-space ambient occlusion, pass = the job's passIndex: 0 the occlusion from the scene
// graph's depth, 1 its blur, 2 the mix of the colour graph with `colour` (p0-p3: radius, bias,
// strength and range in radii; p4 the mix strength).
int Filter_D3D11_Ssao_PF(FilterJob* job, int sceneGraph, float p0, float p1, float p2, float p3, int colour,
                         float p4, int colourGraph);
// The 64 kernel samples of the occlusion pass, (x, y, z, 1) each.
const float (*Filter_D3D11_SsaoKernel())[4];

}  // namespace DiVod
