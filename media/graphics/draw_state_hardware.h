#pragma once

// The hardware back-end dispatchers of the draw settings, transforms, lights and fog. Each
// switches on g_GraphicsApiType: Direct3D 9 and Direct3D 11 run their bodies (an API with
// nothing to do for a call has a body that answers 0); the software renderer (no API) answers 0
// and changes nothing. Their bodies live in media/windows/graphics/draw_state_hardware_win.cpp.

#include <cstdint>

#include "media/graphics/graphics_hardware.h"
#include "media/model/math_types.h"

namespace DiVod {

struct GraphHandleData;
struct LightParams;

int Graphics_Hardware_UpdateDiffuseColor_PF();
int Graphics_Hardware_ApplyColorAdd_PF(int red, int green, int blue);
int Graphics_Hardware_ApplySampleFilter_PF(int mode);
int Graphics_Hardware_ApplyFogEnable_PF(int flag);
// Hands the stored fog flag to the device-state cache when the cached value differs.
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
// The projection of the current transform state (the 2-D projection in 2-D mode, else projection
// x viewport), composed with the draw area; the back ends read it from the front end, so the
// matrix argument only names what the caller meant.
int Graphics_Hardware_CommitProjectionMatrix_PF(const Mat4F* matrix);
int Graphics_Hardware_CommitWorldMatrix_PF(const Mat4F* matrix);
int Graphics_Hardware_CommitViewMatrix_PF(const Mat4F* matrix);
int Graphics_Hardware_EnableLighting_PF(int flag);
int Graphics_Hardware_SetLightParams_PF(int deviceSlot, const LightParams* params);
int Graphics_Hardware_EnableLight_PF(int deviceSlot, int enable);
int Graphics_Hardware_UpdateShadowMapParams_PF();
int Graphics_Hardware_SetupSubBackBuffer_PF(int create);
int Graphics_Hardware_ApplyDrawArea_PF(int left, int top, int right, int bottom);
// Whether graph (null: none) can serve as the depth buffer of the draw target: 0 usable, -1 not.
int Graphics_Hardware_CheckDepthBufferUsable_PF(int handle, GraphHandleData* graph);

}  // namespace DiVod
