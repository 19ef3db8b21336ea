// The back-end halves of the shader, buffer and shadow-map handles. Direct3D 11 and Direct3D 9
// have bodies (Direct3D 9 has no constant-buffer objects nor shader render targets); elsewhere
// nothing is made (-1) and releases and notices have nothing to do (0).
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/shader_handles.h"
#include "media/windows/d3d11/d3d11_handle_objects.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d9/d3d9_buffers.h"
#include "media/windows/d3d9/d3d9_render_target.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_shadow_maps.h"
#include "media/windows/d3d9/d3d9_user_shaders.h"

namespace DiVod {

// Passes the making, filling and release of shader, buffer and shadow-map objects to the Direct3D
// 9 or Direct3D 11 body. The choice depends on g_GraphicsApiType at the moment of the call and not
// on anything in the record. An object therefore has to be released while the API that made it is
// still selected. Records and results pass through unchanged, which leaves the bookkeeping to the
// bodies.
int Graphics_Hardware_CreateUserShader_PF(int handle, int kind, const void* code, int size, int freeCode,
                                          int onLoaderThread) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_CreateUserShader_PF(handle, kind, code, size, freeCode, onLoaderThread);
  // The refusal comes before code is touched, so freeCode has no effect here and the buffer stays
  // with the caller.
  if (g_GraphicsApiType != GraphicsApi_D3D11) return -1;
  return Graphics_Hardware_D3D11_CreateUserShader_PF(handle, kind, code, size, freeCode, onLoaderThread);
}

int Graphics_Hardware_ReleaseUserShader_PF(ShaderHandleData* record) {
  if (g_GraphicsApiType == GraphicsApi_D3D9) return Graphics_Hardware_D3D9_ReleaseUserShader_PF(record);
  return g_GraphicsApiType == GraphicsApi_D3D11 ? Graphics_Hardware_D3D11_ReleaseUserShader_PF(record) : 0;
}

namespace {

bool D3D11() { return g_GraphicsApiType == GraphicsApi_D3D11; }
bool D3D9() { return g_GraphicsApiType == GraphicsApi_D3D9; }

}  // namespace

int Graphics_Hardware_ReleaseConstantBuffer_PF(ShaderConstantBufferHandleData* record) {
  // Direct3D 9 makes no constant-buffer objects, so it has none to release.
  if (D3D9()) return -1;
  // With neither API the answer is 0, which differs from the -1 given under Direct3D 9, so the
  // result does not simply mean that an object was released.
  return D3D11() ? Graphics_Hardware_D3D11_ReleaseConstantBuffer_PF(record) : 0;
}
int Graphics_Hardware_CreateBufferObject_PF(BufferHandleData* record, int indexBuffer, int loaderThread) {
  // One creation body per API serves both kinds of buffer, and indexBuffer tells them apart. The
  // release below gets no such flag, only the record.
  if (D3D9()) return Graphics_D3D9_BufferObject_Create(record, indexBuffer, loaderThread);
  return D3D11() ? Graphics_D3D11_BufferObject_Create(record, indexBuffer, loaderThread) : -1;
}
int Graphics_Hardware_ReleaseBufferObject_PF(BufferHandleData* record) {
  if (D3D9()) return Graphics_Hardware_D3D9_ReleaseBufferObject_PF(record);
  return D3D11() ? Graphics_Hardware_D3D11_ReleaseBufferObject_PF(record) : 0;
}
int Graphics_Hardware_SetVertexBufferData_PF(BufferHandleData* record, int start, const void* data, int count) {
  if (D3D9()) return Graphics_Hardware_D3D9_SetVertexBufferData_PF(record, start, data, count);
  // Direct3D 11 fills vertex and index buffers through one body, where Direct3D 9 has one for each
  // kind.
  return D3D11() ? Graphics_Hardware_D3D11_SetBufferData_PF(record, start, data, count) : 0;
}
int Graphics_Hardware_SetIndexBufferData_PF(BufferHandleData* record, int start, const void* data, int count) {
  if (D3D9()) return Graphics_Hardware_D3D9_SetIndexBufferData_PF(record, start, data, count);
  // This is the same Direct3D 11 body as for vertex data. The kind of buffer is not passed, so
  // nothing but the record can tell it.
  return D3D11() ? Graphics_Hardware_D3D11_SetBufferData_PF(record, start, data, count) : 0;
}
int Graphics_Hardware_SetShaderRenderTarget_PF(int slot, int graph, int surface, int mipLevel) {
  // mipLevel is not handed to Direct3D 9, which agrees with Graphics_Hardware_HasTargetLevel_PF
  // accepting any level there.
  if (g_GraphicsApiType == GraphicsApi_D3D9) return Graphics_Hardware_D3D9_SetShaderRenderTarget_PF(slot, graph, surface);
  if (g_GraphicsApiType != GraphicsApi_D3D11) return -1;
  return Graphics_Hardware_D3D11_SetShaderRenderTarget_PF(slot, graph, surface, mipLevel);
}
int Graphics_Hardware_HasTargetLevel_PF(int graph, int surface, int mipLevel) {
  // Direct3D 9 draws into the face's top level whatever the level is.
  if (!D3D11()) return 1;
  // Under Direct3D 11 a level counts as present exactly when a target view is found for that
  // surface and level.
  return Graphics_D3D11_GraphTargetView(GraphHandle_GetRecord(graph, 0), surface, mipLevel) != nullptr ? 1 : 0;
}
int Graphics_Hardware_CreateShadowMapTextures_PF(ShadowMapHandleData* record, int loaderThread) {
  if (D3D9()) return Graphics_D3D9_CreateShadowMapTextures(record, loaderThread);
  // A creation that no back end can carry out answers -1, whereas the release below answers 0
  // because there is nothing to undo.
  return D3D11() ? Graphics_D3D11_ShadowMap_CreateTextures(record, loaderThread) : -1;
}
int Graphics_Hardware_ReleaseShadowMapTextures_PF(ShadowMapHandleData* record) {
  if (D3D9()) return Graphics_Hardware_D3D9_ReleaseShadowMapTextures_PF(record);
  return D3D11() ? Graphics_Hardware_D3D11_ReleaseShadowMapTextures_PF(record) : 0;
}
int Graphics_Hardware_NotifyShadowMapSlot_PF(int slot, int handle) {
  if (g_GraphicsApiType == GraphicsApi_D3D9) return Graphics_Hardware_D3D9_NotifyShadowMapSlot_PF(slot, handle);
  // The Direct3D 11 body learns neither the slot nor the handle, only that some slot was notified.
  return D3D11() ? Graphics_Hardware_D3D11_NotifyShadowMapSlot_PF() : 0;
}
int Graphics_Hardware_UpdateShadowMapMatrices_PF() {
  if (D3D9()) return Graphics_Hardware_D3D9_UpdateShadowMapMatrices_PF();
  return D3D11() ? Graphics_Hardware_D3D11_UpdateShadowMapMatrices_PF() : 0;
}
int Graphics_Hardware_UpdateShadowMapParams_PF() {
  if (D3D9()) return Graphics_Hardware_D3D9_UpdateShadowMapParams_PF();
  return D3D11() ? Graphics_Hardware_D3D11_UpdateShadowMapParams_PF() : 0;
}
int Graphics_Hardware_RefreshShaderUse_PF() {
  // Only Direct3D 9 has a body for this notice; under Direct3D 11 the call does nothing and
  // answers 0.
  return g_GraphicsApiType == GraphicsApi_D3D9 ? Graphics_Hardware_D3D9_RefreshShaderUse_PF() : 0;
}

}  // namespace DiVod
