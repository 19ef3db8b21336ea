#include "media/graphics/g_state_stand_in.h"

#include "media/graphics/graphics_system.h"

namespace DiVod {

// stand-in: see the header.
int Graphics_Hardware_UpdateDiffuseColor_PF() { return 0; }
int Graphics_Hardware_ApplyColorAdd_PF(int, int, int) { return 0; }
int Graphics_Hardware_ApplySampleFilter_PF(int) { return 0; }
int Graphics_Hardware_ApplyFogEnable_PF(int) { return 0; }
int Graphics_Hardware_SyncFogEnable_PF() { return 0; }
int Graphics_Hardware_ApplyFogMode_PF(int) { return 0; }
int Graphics_Hardware_ApplyFogColor_PF(uint32_t) { return 0; }
int Graphics_Hardware_ApplyFogRange_PF(float, float) { return 0; }
int Graphics_Hardware_ApplyTextureAddressUV_PF(int, int, int) { return 0; }
int Graphics_Hardware_ApplyTextureTransform_PF(int, const Mat4F*, int) { return 0; }
int Graphics_Hardware_ApplyMaxAnisotropy_PF(int) { return 0; }
int Graphics_Hardware_SetBlendGraphTexture_PF(GraphHandleData*, int, const int*) { return 0; }
int Graphics_Hardware_SetWorldTransform_PF(const Mat4F*) { return 0; }
int Graphics_Hardware_SetViewTransform_PF(const Mat4F*) { return 0; }
int Graphics_Hardware_CommitProjectionMatrix_PF(const Mat4F*) { return 0; }
int Graphics_Hardware_CommitWorldMatrix_PF(const Mat4F*) { return 0; }
int Graphics_Hardware_CommitViewMatrix_PF(const Mat4F*) { return 0; }
int Graphics_Hardware_EnableLighting_PF(int) { return 0; }
int Graphics_Hardware_SetLightParams_PF(int, const LightParams*) { return 0; }
int Graphics_Hardware_EnableLight_PF(int, int) { return 0; }
int Graphics_Hardware_UpdateShadowMapParams_PF() { return 0; }
int Graphics_Hardware_SetupSubBackBuffer_PF(int) { return 0; }
int Graphics_Hardware_ApplyDrawArea_PF(int, int, int, int) { return 0; }
int DrawScreen_D3D11_Present_PF() { return 0; }
int DrawScreen_D3D9_Present_PF() { return 0; }
int ScreenLog_Draw() { return 0; }

}  // namespace DiVod
