#pragma once

// The Direct3D 9 bodies of the hardware interface's fog, light, anisotropy, texture-address,
// texture-transform and view settings: each hands its values to the device-state cache, which
// keeps the device and the built-in shaders' constants current.
#include <cstdint>

#include "media/model/math_types.h"

namespace DiVod {

struct LightParams;

int Graphics_Hardware_D3D9_ApplyFogColor_PF(uint32_t colour);
int Graphics_Hardware_D3D9_ApplyFogEnable_PF(int flag);
int Graphics_Hardware_D3D9_ApplyFogMode_PF(int mode);
int Graphics_Hardware_D3D9_ApplyFogRange_PF(float start, float end);
int Graphics_Hardware_D3D9_ApplyFogDensity_PF(float density);
// For every sampler.
int Graphics_Hardware_D3D9_ApplyMaxAnisotropy_PF(int value);
int Graphics_Hardware_D3D9_ApplyTextureAddressUV_PF(int modeU, int modeV, int sampler);
int Graphics_Hardware_D3D9_ApplyTextureTransform_PF(int use, const Mat4F* matrix, int sampler);
int Graphics_Hardware_D3D9_SetViewTransform_PF(const Mat4F* matrix);
// The setter's result.
int Graphics_Hardware_D3D9_EnableLight_PF(int index, int flag);
int Graphics_Hardware_D3D9_SetLightParams_PF(int index, const LightParams* light);

}  // namespace DiVod
