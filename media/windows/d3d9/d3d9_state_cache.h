#pragma once

// The Direct3D 9 device-state cache: the last value sent of every state the back end sets.
// Every setter compares, skips an unchanged value (unless the whole state is being sent again),
// draws what is pending, sends, stores, and raises the states-changed flag the draw preparation
// reads. The setters also keep the built-in shaders' register constants current.
#include <d3d9.h>

#include <cstdint>

#include "media/model/math_types.h"

namespace DiVod {

// One texture stage of a draw's stage-blend state.
struct D3D9StageRecord {
  IDirect3DBaseTexture9* texture;
  // -1 in any of the following: leave the device's value.
  int texCoordIndex;
  // 0: the stage writes to CURRENT, else to TEMP.
  int resultToTemp;
  int16_t alphaArg1, alphaArg2, alphaOp, colorArg1, colorArg2, colorOp;
};

// The blend and alpha-test render states (the six blend factors and operations -1: leave the
// device's value) and the stages in use.
struct D3D9StageBlendDesc {
  DWORD alphaTestEnable, alphaRef, alphaFunc, alphaBlendEnable, separateAlphaBlendEnable, textureFactor;
  DWORD srcBlend, destBlend, blendOp, srcBlendAlpha, destBlendAlpha, blendOpAlpha;
  int stageCount;
  D3D9StageRecord stages[16];
};

struct D3D9StateCache {
  int statesChanged;
  int forceReapply;
  int inScene;
  D3D9StageBlendDesc blend;
  int cullMode;
  DWORD depthBias;
  int drawMode;
  float textureFactorFloats[4];
  D3DFILLMODE fillMode;
  int fogEnable;
  D3DFOGMODE fogVertexMode;
  D3DCOLOR fogColor;
  float fogStart, fogEnd, fogDensity;
  float ambient[4];
  int highestLight;
  int lightEnabled[256];
  D3DLIGHT9 lights[256];
  int lighting;
  D3DMATERIAL9 material;
  float globalAmbient[4];
  int useVertexDiffuse, useVertexSpecular;
  int maxAnisotropyAll;
  int maxAnisotropy[16];
  int magFilter[16], minFilter[16], mipFilter[16];
  RECT scissor;
  DWORD fvf;
  IDirect3DIndexBuffer9* indexBuffer;
  int vertexShaderByLibrary, pixelShaderByLibrary;
  IDirect3DPixelShader9* pixelShader;
  IDirect3DVertexDeclaration9* declaration;
  IDirect3DVertexShader9* vertexShader;
  IDirect3DVertexBuffer9* vertexBuffer;
  UINT vertexStride;
  D3DSHADEMODE shadeMode;
  IDirect3DSurface9* renderTargets[8];
  // 1 while render target 0 is a multisampled surface (a multisampled graph being drawn into).
  int target0Multisampled;
  int addressU[16], addressV[16], addressW[16];
  int texTransformOn[16];
  Mat4F texTransform[16];
  int specular;
  D3DVIEWPORT9 viewport;
  int depthEnable;
  D3DCMPFUNC depthFunc;
  int depthWrite;
};
extern D3D9StateCache g_D3D9StateCache;

// Seam: what the setters call to draw what is pending before a state changes; null restores
// the vertex flush and the model's deferred draw.
using D3D9FlushFunction = void (*)();
void D3D9StateCache_SetFlushFunction(D3D9FlushFunction flush);
// Draws what is pending (through the function above).
void D3D9StateCache_FlushPending();

int Graphics_D3D9_StateCache_SetCullMode(int mode);
int Graphics_D3D9_StateCache_SetDepthBias(DWORD value);
int Graphics_D3D9_StateCache_SetFillMode(D3DFILLMODE mode);
int Graphics_D3D9_StateCache_SetShadeMode(D3DSHADEMODE mode);
int Graphics_D3D9_StateCache_SetSpecular(int flag);
int Graphics_D3D9_StateCache_SetDepthEnable(int value);
int Graphics_D3D9_StateCache_SetDepthFunc(D3DCMPFUNC func);
int Graphics_D3D9_StateCache_SetDepthWrite(int flag);
int Graphics_D3D9_StateCache_SetLighting(int flag);
int Graphics_D3D9_StateCache_SetUseVertexDiffuse(int flag);
int Graphics_D3D9_StateCache_SetUseVertexSpecular(int flag);
int Graphics_D3D9_StateCache_SetAmbient(D3DCOLOR colour);
// The ambient colour of red, green, blue and alpha from 0 to 1.
D3DCOLOR Graphics_D3D9_StateCache_AmbientColour(const float (&ambient)[4]);
int Graphics_D3D9_StateCache_SetFogEnable(int flag);
int Graphics_D3D9_StateCache_SetFogColor(D3DCOLOR colour);
int Graphics_D3D9_StateCache_SetFogDensity(float density);
int Graphics_D3D9_StateCache_SetFogStartEnd(float start, float end);
int Graphics_D3D9_StateCache_SetFogVertexMode(D3DFOGMODE mode);
int Graphics_D3D9_StateCache_SetLightEnable(int index, int flag);
int Graphics_D3D9_StateCache_SetLight(int index, const D3DLIGHT9* light);
int Graphics_D3D9_StateCache_SetMaterial(const D3DMATERIAL9* material);
void Graphics_D3D9_StateCache_RefreshLightAmbientConstants();
int Graphics_D3D9_StateCache_SetDrawMode(int mode);
// The filter kinds of SetSamplerFilter: magnification, minification and mip.
constexpr int D3D9FilterKind_Mag = 16, D3D9FilterKind_Min = 17, D3D9FilterKind_Mip = 18;
int Graphics_D3D9_StateCache_SetSamplerFilter(int sampler, int kind, int value);
int Graphics_D3D9_StateCache_SetMaxAnisotropy(int value, int sampler);
int Graphics_D3D9_StateCache_SetTextureAddress(int mode, int sampler);
int Graphics_D3D9_StateCache_SetTextureAddressU(int mode, int sampler);
int Graphics_D3D9_StateCache_SetTextureAddressV(int mode, int sampler);
int Graphics_D3D9_StateCache_SetTextureAddressW(int mode, int sampler);
int Graphics_D3D9_StateCache_SetTextureAddressUVW(int u, int v, int w, int sampler);
int Graphics_D3D9_StateCache_SetTexCoordTransform(int flag, const Mat4F* matrix, int stage);
int Graphics_D3D9_StateCache_ResetTexCoordIndices();
int Graphics_D3D9_StateCache_SetScissorRect(const RECT* rect);
int Graphics_D3D9_StateCache_SetViewport(const D3DVIEWPORT9* viewport);
int Graphics_D3D9_StateCache_SetViewportRect(int x1, int y1, int x2, int y2);
int Graphics_D3D9_StateCache_SetRenderTarget(IDirect3DSurface9* surface, int index);
int Graphics_D3D9_StateCache_SetViewMatrix(const Mat4F* matrix);
int Graphics_D3D9_StateCache_SetWorldMatrix(const Mat4F* matrix);
int Graphics_D3D9_StateCache_SetFVF(DWORD fvf);
int Graphics_D3D9_StateCache_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
int Graphics_D3D9_StateCache_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, UINT stride);
int Graphics_D3D9_StateCache_SetIndexBuffer(IDirect3DIndexBuffer9* buffer);
int Graphics_D3D9_StateCache_SetVertexShader(IDirect3DVertexShader9* shader, int byLibrary);
int Graphics_D3D9_StateCache_SetPixelShader(IDirect3DPixelShader9* shader, int byLibrary);
int Graphics_D3D9_StateCache_ClearVertexShader(int keep);
int Graphics_D3D9_StateCache_ClearPixelShader(int keep);
int Graphics_D3D9_StateCache_ApplyBaseState();
int Graphics_D3D9_StateCache_ReapplyAll();
// The start of the cache after every device creation or restore.
int Graphics_D3D9_StateCache_ResetToDefaults();
// Follows the front end's fog-enable wish.
int Graphics_Hardware_D3D9_SyncFogEnable_PF();
// Forgets the bindings a new device does not have (the probe's part).
void Graphics_D3D9_StateCache_ForgetBindings();

}  // namespace DiVod
