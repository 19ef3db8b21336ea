#pragma once

// stand-in until the hardware back ends, the mask screen and the on-screen log drawing land: the
// calls that the draw settings, draw target, transforms and screen flip make into them, answering
// as if they were absent (no device, nothing pending, nothing to draw).

#include <cstdint>

#include "media/graphics/graphics_hardware.h"
#include "media/model/math_types.h"

namespace DiVod {

struct GraphHandleData;
struct LightParams;

// Hardware back-end dispatchers of the draw settings. Direct3D 11 has bodies for the vertex
// colour, added colour, sampling, fog, texture address and transform, blend graph, world and view
// transforms, lights, sub back buffer and draw area (media/windows/graphics/
// draw_state_hardware_win.cpp); the rest answer 0 on every API until their bodies land.
int Graphics_Hardware_UpdateDiffuseColor_PF();
int Graphics_Hardware_ApplyColorAdd_PF(int red, int green, int blue);
int Graphics_Hardware_ApplySampleFilter_PF(int mode);
int Graphics_Hardware_ApplyFogEnable_PF(int flag);
int Graphics_Hardware_SyncFogEnable_PF();
int Graphics_Hardware_ApplyFogMode_PF(int mode);
int Graphics_Hardware_ApplyFogColor_PF(uint32_t color);
int Graphics_Hardware_ApplyFogRange_PF(float start, float end);
int Graphics_Hardware_ApplyTextureAddressUV_PF(int modeU, int modeV, int stage);
int Graphics_Hardware_ApplyTextureTransform_PF(int use, const Mat4F* matrix, int stage);
int Graphics_Hardware_ApplyMaxAnisotropy_PF(int value);
int Graphics_Hardware_SetBlendGraphTexture_PF(GraphHandleData* blendGraph, int blendType, const int* params);
int Graphics_Hardware_FlushPendingVertices_PF(int flag);
int Graphics_Hardware_SetWorldTransform_PF(const Mat4F* matrix);
int Graphics_Hardware_SetViewTransform_PF(const Mat4F* matrix);
int Graphics_Hardware_CommitProjectionMatrix_PF(const Mat4F* matrix);
int Graphics_Hardware_CommitWorldMatrix_PF(const Mat4F* matrix);
int Graphics_Hardware_CommitViewMatrix_PF(const Mat4F* matrix);
int Graphics_Hardware_EnableLighting_PF(int flag);
int Graphics_Hardware_SetLightParams_PF(int deviceSlot, const LightParams* params);
int Graphics_Hardware_EnableLight_PF(int deviceSlot, int enable);
int Graphics_Hardware_UpdateShadowMapParams_PF();
int Graphics_Hardware_SetupSubBackBuffer_PF(int create);
int Graphics_Hardware_ApplyDrawArea_PF(int left, int top, int right, int bottom);
int DrawScreen_D3D11_Present_PF();
int DrawScreen_D3D9_Present_PF();

// On-screen log: nothing to draw.
int ScreenLog_Draw();


}  // namespace DiVod
