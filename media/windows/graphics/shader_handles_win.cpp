// The back-end halves of the shader, buffer and shadow-map handles. Direct3D 11 makes and
// releases the shader objects; Direct3D 9 follows the shader-use and shadow-map-slot notices; the
// rest has no back-end body yet: nothing is made (-1), releases
// and notices have nothing to do (0); the back ends add their cases here when they land.
#include "media/graphics/graphics_start.h"
#include "media/graphics/shader_handles.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d9/d3d9_shaders.h"

namespace DiVod {

int Graphics_Hardware_CreateUserShader_PF(int handle, int kind, const void* code, int size, int freeCode,
                                          int onLoaderThread) {
  if (g_GraphicsApiType != GraphicsApi_D3D11) return -1;
  return Graphics_Hardware_D3D11_CreateUserShader_PF(handle, kind, code, size, freeCode, onLoaderThread);
}

int Graphics_Hardware_ReleaseUserShader_PF(ShaderHandleData* record) {
  return g_GraphicsApiType == GraphicsApi_D3D11 ? Graphics_Hardware_D3D11_ReleaseUserShader_PF(record) : 0;
}
int Graphics_Hardware_ReleaseConstantBuffer_PF(ShaderConstantBufferHandleData*) { return 0; }
int Graphics_Hardware_ReleaseBufferObject_PF(BufferHandleData*) { return 0; }
int Graphics_Hardware_SetVertexBufferData_PF(BufferHandleData*, int, const void*, int) { return 0; }
int Graphics_Hardware_SetIndexBufferData_PF(BufferHandleData*, int, const void*, int) { return 0; }
int Graphics_Hardware_SetShaderRenderTarget_PF(int slot, int graph, int surface, int mipLevel) {
  if (g_GraphicsApiType != GraphicsApi_D3D11) return -1;
  return Graphics_Hardware_D3D11_SetShaderRenderTarget_PF(slot, graph, surface, mipLevel);
}
int Graphics_Hardware_ReleaseShadowMapTextures_PF(ShadowMapHandleData*) { return 0; }
int Graphics_Hardware_NotifyShadowMapSlot_PF(int slot, int handle) {
  return g_GraphicsApiType == GraphicsApi_D3D9 ? Graphics_Hardware_D3D9_NotifyShadowMapSlot_PF(slot, handle) : 0;
}
int Graphics_Hardware_UpdateShadowMapMatrices_PF() { return 0; }
int Graphics_Hardware_RefreshShaderUse_PF() {
  return g_GraphicsApiType == GraphicsApi_D3D9 ? Graphics_Hardware_D3D9_RefreshShaderUse_PF() : 0;
}

}  // namespace DiVod
