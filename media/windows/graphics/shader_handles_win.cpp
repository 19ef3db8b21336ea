// The back-end halves of the shader, buffer and shadow-map handles. No Direct3D back end has
// bodies for them yet: nothing is made (-1), releases and notices have nothing to do (0); the
// back ends add their cases here when they land.
#include "media/graphics/shader_handles.h"

namespace DiVod {

int Graphics_Hardware_CreateUserShader_PF(int, int, const void*, int, int, int) { return -1; }
int Graphics_Hardware_ReleaseUserShader_PF(ShaderHandleData*) { return 0; }
int Graphics_Hardware_ReleaseConstantBuffer_PF(ShaderConstantBufferHandleData*) { return 0; }
int Graphics_Hardware_ReleaseBufferObject_PF(BufferHandleData*) { return 0; }
int Graphics_Hardware_SetVertexBufferData_PF(BufferHandleData*, int, const void*, int) { return 0; }
int Graphics_Hardware_SetIndexBufferData_PF(BufferHandleData*, int, const void*, int) { return 0; }
int Graphics_Hardware_SetShaderRenderTarget_PF(int, int, int, int) { return -1; }
int Graphics_Hardware_ReleaseShadowMapTextures_PF(ShadowMapHandleData*) { return 0; }
int Graphics_Hardware_NotifyShadowMapSlot_PF(int, int) { return 0; }
int Graphics_Hardware_UpdateShadowMapMatrices_PF() { return 0; }
int Graphics_Hardware_RefreshShaderUse_PF() { return 0; }

}  // namespace DiVod
