#pragma once

// The draw parameters' setters and the draw preparation: every draw first brings the device
// into the state the front end's draw settings ask for, comparing each value with the cache so
// that runs of draws with the same settings stay in one batch.
#include <d3d9.h>

namespace DiVod {

struct GraphHandleData;

// PrepareFlags bits.
enum : unsigned {
  D3D9Prepare_Transparent = 0x1,
  D3D9Prepare_PixelExact = 0x2,
  D3D9Prepare_Gouraud = 0x8,
  D3D9Prepare_CallerVertices = 0x10,
  D3D9Prepare_VertexColour = 0x20,
  D3D9Prepare_VertexAlpha = 0x40,
  D3D9Prepare_Fog = 0x80,
  D3D9Prepare_KeepBlend = 0x100,
  D3D9Prepare_Lit = 0x200,
  D3D9Prepare_Specular = 0x400,
  D3D9Prepare_3D = 0x800,
  D3D9Prepare_AddressModes = 0x1000,
  D3D9Prepare_KeepUserShaders = 0x2000,
  D3D9Prepare_Cull = 0x4000,
  D3D9Prepare_Texture = 0x8000,
  D3D9Prepare_TextureAlpha = 0x10000,
  D3D9Prepare_TextureAlphaTest = 0x20000,
};

// Setters: -1 without a device; 0 when unchanged (unless forced); else flush, store, and flag
// the stage set-up for a rebuild.
int Graphics_D3D9_DrawParams_SetBlendMode(int blendMode, int customEnable, const int* custom, int alphaTestTexture,
                                          int alphaChannelBlend);
int Graphics_D3D9_DrawParams_SetAlphaTest(int function, int reference);
int Graphics_D3D9_DrawParams_SetUseVertexColor(int flag);
int Graphics_D3D9_DrawParams_SetUseVertexAlpha(int flag);
int Graphics_D3D9_DrawParams_SetTextureColorOverride(int flag);
int Graphics_D3D9_DrawParams_SetKeepTargetAlpha(int flag);
int Graphics_D3D9_DrawParams_SetTexture(IDirect3DBaseTexture9* texture);
int Graphics_D3D9_DrawParams_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height);
int Graphics_D3D9_DrawParams_SetBlendGraphParams(int kind, const int* params);

void Graphics_D3D9_PrepareDraw(unsigned flags);
// Whether a draw with this word must prepare first.
bool Graphics_D3D9_PrepareNeeded(unsigned flags);
// A draw with the user's vertex and pixel shaders and the textures of the shader settings:
// declarationIndex >= 0 binds that user vertex declaration and the user vertex shader, < 0 the
// fixed vertex format of a 2D (vertex2D) or 3D vertex; limitSets picks the constant usage sets 0
// and 1 instead of 0 and 3. Returns the result of binding the user pixel shader.
int Graphics_D3D9_PrepareDrawForUserShader(unsigned flags, int declarationIndex, int vertex2D, int limitSets);

// The values of the state reset; the next draw prepares again after a scene begins.
int Graphics_D3D9_DrawParams_ResetForDevice();
void Graphics_D3D9_DrawParams_ForgetPrepareFlags();
// After a device rebuild: texture none and the pending vertices dropped; the stored blend mode
// (and with ResendBlend the texture-colour override and keep-target-alpha) sent again.
int Graphics_D3D9_DrawParams_DropPending();
int Graphics_D3D9_DrawParams_ResendBlendMode();
int Graphics_D3D9_DrawParams_ResendBlend();

int Graphics_Hardware_D3D9_ApplyColorAdd_PF();
int Graphics_Hardware_D3D9_ApplySampleFilter_PF(int drawMode);
int Graphics_Hardware_D3D9_UpdateDiffuseColor_PF();
// The blend graph's texture and parameters for the draws that follow; a graph without a Direct3D 9
// texture (or none) removes the blend texture. 0.
int Graphics_Hardware_D3D9_SetBlendGraphTexture_PF(GraphHandleData* graph, int kind, const int* params);

}  // namespace DiVod
