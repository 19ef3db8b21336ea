/*
 * Forwards fog, texture addressing, texture transform, view and light settings to the Direct3D 9
 * state cache, keeping no state of its own. Values pass through unconverted apart from casts, so
 * callers must supply numbers that Direct3D 9 understands. The light calls return the cache's
 * result; the others return 0 whatever happens.
 */
#include "media/windows/d3d9/d3d9_3d_state.h"

#include <d3d9.h>

#include "media/graphics/transform_state.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

// The pointer cast in SetLightParams relies on both structures having the same layout. This check
// catches a difference in size only, so the order and types of the fields must be kept in step by
// hand.
static_assert(sizeof(LightParams) == sizeof(D3DLIGHT9), "the front end's light is sent as it lies");

int Graphics_Hardware_D3D9_ApplyFogColor_PF(uint32_t colour) {
  Graphics_D3D9_StateCache_SetFogColor(colour);
  return 0;
}
int Graphics_Hardware_D3D9_ApplyFogEnable_PF(int flag) {
  Graphics_D3D9_StateCache_SetFogEnable(flag);
  return 0;
}
int Graphics_Hardware_D3D9_ApplyFogMode_PF(int mode) {
  Graphics_D3D9_StateCache_SetFogVertexMode(static_cast<D3DFOGMODE>(mode));
  return 0;
}
int Graphics_Hardware_D3D9_ApplyFogRange_PF(float start, float end) {
  Graphics_D3D9_StateCache_SetFogStartEnd(start, end);
  return 0;
}
int Graphics_Hardware_D3D9_ApplyFogDensity_PF(float density) {
  Graphics_D3D9_StateCache_SetFogDensity(density);
  return 0;
}
int Graphics_Hardware_D3D9_ApplyMaxAnisotropy_PF(int value) {
  Graphics_D3D9_StateCache_SetMaxAnisotropy(value, -1);
  return 0;
}
int Graphics_Hardware_D3D9_ApplyTextureAddressUV_PF(int modeU, int modeV, int sampler) {
  Graphics_D3D9_StateCache_SetTextureAddressU(modeU, sampler);
  Graphics_D3D9_StateCache_SetTextureAddressV(modeV, sampler);
  return 0;
}
int Graphics_Hardware_D3D9_ApplyTextureTransform_PF(int use, const Mat4F* matrix, int sampler) {
  Graphics_D3D9_StateCache_SetTexCoordTransform(use, matrix, sampler);
  return 0;
}
int Graphics_Hardware_D3D9_SetViewTransform_PF(const Mat4F* matrix) {
  Graphics_D3D9_StateCache_SetViewMatrix(matrix);
  return 0;
}
int Graphics_Hardware_D3D9_EnableLight_PF(int index, int flag) {
  return Graphics_D3D9_StateCache_SetLightEnable(index, flag);
}
int Graphics_Hardware_D3D9_SetLightParams_PF(int index, const LightParams* light) {
  return Graphics_D3D9_StateCache_SetLight(index, reinterpret_cast<const D3DLIGHT9*>(light));
}

}  // namespace DiVod
