// The draw-setting, transform, light and fog dispatchers: Direct3D 11 and Direct3D 9 run their
// bodies (an API with nothing to do answers 0); without a hardware API each answers 0.
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graphics_start.h"
#include "media/windows/d3d11/d3d11_graph_draw.h"
#include "media/windows/d3d11/d3d11_present.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d9/d3d9_3d_state.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_present.h"
#include "media/windows/d3d9/d3d9_render_target.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

namespace {
// Reads the global on each call instead of keeping an answer, so a dispatcher follows the API that
// is in use at that moment, also after a start has moved on to another one. While no hardware API
// is in use both this and D3D9() are false, and the dispatchers fall through to their 0.
bool D3D11() { return g_GraphicsApiType == GraphicsApi_D3D11; }
bool D3D9() { return g_GraphicsApiType == GraphicsApi_D3D9; }
}  // namespace

// At most one body runs, and its result goes back unchanged. The 0 at the end stands for no
// hardware API, so it tells the caller nothing about a device.
int Graphics_Hardware_UpdateDiffuseColor_PF() {
  if (D3D9()) return Graphics_Hardware_D3D9_UpdateDiffuseColor_PF();
  return D3D11() ? Graphics_Hardware_D3D11_UpdateDiffuseColor_PF() : 0;
}
// Only Direct3D 11 gets the three components from the arguments. The draw settings must therefore
// hold the new colour before this call, or Direct3D 9 applies the previous one.
int Graphics_Hardware_ApplyColorAdd_PF(int red, int green, int blue) {
  // The Direct3D 9 body reads the added colour from the draw settings.
  if (D3D9()) return Graphics_Hardware_D3D9_ApplyColorAdd_PF();
  return D3D11() ? Graphics_Hardware_D3D11_ApplyColorAdd_PF(red, green, blue) : 0;
}
int Graphics_Hardware_ApplySampleFilter_PF(int mode) {
  if (D3D9()) return Graphics_Hardware_D3D9_ApplySampleFilter_PF(mode);
  return D3D11() ? Graphics_Hardware_D3D11_ApplySampleFilter_PF(mode) : 0;
}
int Graphics_Hardware_ApplyFogEnable_PF(int flag) {
  if (D3D9()) return Graphics_Hardware_D3D9_ApplyFogEnable_PF(flag);
  return D3D11() ? Graphics_Hardware_D3D11_ApplyFogEnable_PF(flag) : 0;
}
int Graphics_Hardware_ApplyFogMode_PF(int mode) {
  if (D3D9()) return Graphics_Hardware_D3D9_ApplyFogMode_PF(mode);
  return D3D11() ? Graphics_Hardware_D3D11_ApplyFogMode_PF(mode) : 0;
}
int Graphics_Hardware_ApplyFogColor_PF(uint32_t colour) {
  if (D3D9()) return Graphics_Hardware_D3D9_ApplyFogColor_PF(colour);
  return D3D11() ? Graphics_Hardware_D3D11_ApplyFogColor_PF(colour) : 0;
}
int Graphics_Hardware_ApplyFogRange_PF(float start, float end) {
  if (D3D9()) return Graphics_Hardware_D3D9_ApplyFogRange_PF(start, end);
  return D3D11() ? Graphics_Hardware_D3D11_ApplyFogRange_PF(start, end) : 0;
}
int Graphics_Hardware_ApplyFogDensity_PF(float density) {
  if (D3D9()) return Graphics_Hardware_D3D9_ApplyFogDensity_PF(density);
  return D3D11() ? Graphics_Hardware_D3D11_ApplyFogDensity_PF(density) : 0;
}
// The modes and the stage go on without a range check or translation here; that is left to the
// bodies.
int Graphics_Hardware_ApplyTextureAddressUV_PF(int modeU, int modeV, int stage) {
  if (D3D9()) return Graphics_Hardware_D3D9_ApplyTextureAddressUV_PF(modeU, modeV, stage);
  return D3D11() ? Graphics_Hardware_D3D11_ApplyTextureAddressUV_PF(modeU, modeV, stage) : 0;
}
// The stage reaches only Direct3D 9. On Direct3D 11 a call for stage 1 passes on the same
// arguments as one for stage 0.
int Graphics_Hardware_ApplyTextureTransform_PF(int use, const Mat4F* matrix, int stage) {
  if (D3D9()) return Graphics_Hardware_D3D9_ApplyTextureTransform_PF(use, matrix, stage);
  return D3D11() ? Graphics_Hardware_D3D11_ApplyTextureTransform_PF(use, matrix) : 0;
}
// Direct3D 11 shares the 0 of the software renderer here: the value is dropped, and the result
// doesn't show it.
int Graphics_Hardware_ApplyMaxAnisotropy_PF(int value) {
  return D3D9() ? Graphics_Hardware_D3D9_ApplyMaxAnisotropy_PF(value) : 0;
}
int Graphics_Hardware_SetBlendGraphTexture_PF(GraphHandleData* blendGraph, int blendType, const int* params) {
  if (D3D9()) return Graphics_Hardware_D3D9_SetBlendGraphTexture_PF(blendGraph, blendType, params);
  return D3D11() ? Graphics_Hardware_D3D11_SetBlendGraphTexture_PF(blendGraph, blendType, params) : 0;
}
// Takes no flag, unlike Graphics_Hardware_ApplyFogEnable_PF, so the bodies must find the fog state
// themselves.
int Graphics_Hardware_SyncFogEnable_PF() {
  if (D3D9()) return Graphics_Hardware_D3D9_SyncFogEnable_PF();
  return D3D11() ? Graphics_Hardware_D3D11_SyncFogEnable_PF() : 0;
}
// Direct3D 11 keeps this apart from Graphics_Hardware_CommitWorldMatrix_PF: here it runs a body of
// its own, there the matrix goes straight to the state cache. The two calls are interchangeable
// only on Direct3D 9.
int Graphics_Hardware_SetWorldTransform_PF(const Mat4F* matrix) {
  // Setting the world matrix now and committing it lazily are the same on Direct3D 9.
  if (D3D9()) return Graphics_D3D9_StateCache_SetWorldMatrix(matrix);
  return D3D11() ? Graphics_Hardware_D3D11_SetWorldTransform_PF(matrix) : 0;
}
int Graphics_Hardware_CommitWorldMatrix_PF(const Mat4F* matrix) {
  if (D3D9()) return Graphics_D3D9_StateCache_SetWorldMatrix(matrix);
  // The matrix is dereferenced here for its elements, so it must not be null on Direct3D 11; the
  // Direct3D 9 path hands over the pointer as it came.
  return D3D11() ? Graphics_D3D11_StateCache_SetWorldMatrix(matrix->m) : 0;
}
int Graphics_Hardware_CommitViewMatrix_PF(const Mat4F* matrix) {
  if (D3D9()) return Graphics_D3D9_StateCache_SetViewMatrix(matrix);
  return D3D11() ? Graphics_D3D11_StateCache_SetViewMatrix(matrix->m) : 0;
}
// The argument is unnamed and unused, so its value, even null, makes no difference. The transform
// state must be up to date before the call, since a matrix given only here is lost.
int Graphics_Hardware_CommitProjectionMatrix_PF(const Mat4F*) {
  // Both bodies compose the projection from the front end's transform state.
  if (D3D9()) return Graphics_Hardware_D3D9_CommitProjectionMatrix_PF();
  return D3D11() ? Graphics_Hardware_D3D11_CommitProjectionMatrix_PF() : 0;
}
// Both APIs run a body of their own here, whereas Graphics_Hardware_CommitViewMatrix_PF writes
// directly to the state caches.
int Graphics_Hardware_SetViewTransform_PF(const Mat4F* matrix) {
  if (D3D9()) return Graphics_Hardware_D3D9_SetViewTransform_PF(matrix);
  return D3D11() ? Graphics_Hardware_D3D11_SetViewTransform_PF(matrix) : 0;
}
int Graphics_Hardware_SetLightParams_PF(int deviceSlot, const LightParams* params) {
  if (D3D9()) return Graphics_Hardware_D3D9_SetLightParams_PF(deviceSlot, params);
  return D3D11() ? Graphics_Hardware_D3D11_SetLightParams_PF(deviceSlot, params) : 0;
}
// Goes straight to the state cache of the API for lighting as a whole; single lights go by slot
// through Graphics_Hardware_EnableLight_PF.
int Graphics_Hardware_EnableLighting_PF(int flag) {
  if (D3D9()) return Graphics_D3D9_StateCache_SetLighting(flag);
  return D3D11() ? Graphics_D3D11_StateCache_SetLighting(flag) : 0;
}
int Graphics_Hardware_EnableLight_PF(int deviceSlot, int enable) {
  if (D3D9()) return Graphics_Hardware_D3D9_EnableLight_PF(deviceSlot, enable);
  return D3D11() ? Graphics_Hardware_D3D11_EnableLight_PF(deviceSlot, enable) : 0;
}
// The argument is ignored on both APIs, as neither body takes one.
int Graphics_Hardware_SetupSubBackBuffer_PF(int) {
  if (D3D9()) return Graphics_Hardware_D3D9_SetupSubBackBuffer_PF();
  return D3D11() ? Graphics_Hardware_D3D11_SetupSubBackBuffer_PF() : 0;
}
// A 0 can also mean that no check was made, so it is no proof that the depth buffer was looked at.
int Graphics_Hardware_CheckDepthBufferUsable_PF(int handle, GraphHandleData* graph) {
  // Direct3D 11 has nothing to check.
  return D3D9() ? Graphics_Hardware_D3D9_CheckDepthBufferUsable_PF(handle, graph) : 0;
}
// The four values are dropped and the bodies take no arguments, so the area must already be stored
// where they read it when this is called.
int Graphics_Hardware_ApplyDrawArea_PF(int, int, int, int) {
  if (D3D9()) return Graphics_Hardware_D3D9_ApplyDrawArea_PF();
  return D3D11() ? Graphics_Hardware_D3D11_ApplyDrawArea_PF() : 0;
}

}  // namespace DiVod
