#include "media/windows/d3d9/d3d9_startup_stand_in.h"

#include "media/graphics/graphics_system.h"

namespace DiVod {

int Graphics_D3D9_CreateBaseShaders() {
  g_GraphicsSystem.shaderSupport = 0;
  return 1;
}
int Graphics_D3D9_ReleaseShaders() { return 0; }
int Graphics_D3D9_ShaderArchive_Release() { return 1; }
int Graphics_D3D9_CreateVertexDeclarations() { return 0; }
int Graphics_D3D9_ReleaseVertexDeclarations() { return 0; }
IDirect3DPixelShader9* Graphics_D3D9_Shader_NoTexture(int) { return nullptr; }
IDirect3DPixelShader9* Graphics_D3D9_Shader_OneTexture(int, int, int) { return nullptr; }
IDirect3DBaseTexture9* Graphics_D3D9_WhiteTexture() { return nullptr; }
IDirect3DBaseTexture9* Graphics_D3D9_HandleTexture(int) { return nullptr; }
int Graphics_D3D9_ReleaseHandleObjects() { return 0; }
int Graphics_D3D9_RecreateHandleObjects() { return 0; }

}  // namespace DiVod
