#pragma once

// The Direct3D 11 objects of the front end's ShaderConstantBuffer, VertexBuffer, IndexBuffer and
// ShadowMap handles, and the shadow-map constants the 3-D shaders read.
#include <d3d11.h>

namespace DiVod {

struct BufferHandleData;
struct ShaderConstantBufferHandleData;
struct ShadowMapHandleData;

// A ShaderConstantBuffer handle's buffer sits in its back-end word 1.
int Graphics_Hardware_D3D11_ReleaseConstantBuffer_PF(ShaderConstantBufferHandleData* record);

// Vertex and index buffers (back-end word 0): made from the handle's system copy, so that a
// rebuild fills them again. 0, or -1 without a device or when the buffer cannot be made.
int Graphics_D3D11_BufferObject_Create(BufferHandleData* record, int indexBuffer, int loaderThread);
// Elements first to first + count from the caller's data: 0 (nothing to do without a buffer).
int Graphics_Hardware_D3D11_SetBufferData_PF(BufferHandleData* record, int first, const void* data, int count);
int Graphics_Hardware_D3D11_ReleaseBufferObject_PF(BufferHandleData* record);

// The pixel-shader view and sampler slot of shadow-map slot 0; slots 1 and 2 follow.
constexpr int D3D11ShadowMapFirstSlot = 8;

// The device objects of a ShadowMap handle (back-end word 0).
struct D3D11ShadowMapTextures {
  ID3D11Texture2D* colour;
  ID3D11ShaderResourceView* colourView;
  ID3D11RenderTargetView* targetView;
  ID3D11Texture2D* depth;
  ID3D11DepthStencilView* depthView;
  int colourFormat;  // the colour format code chosen
  int depthFormat;   // the depth index chosen
};
D3D11ShadowMapTextures* Graphics_D3D11_ShadowMapTexturesOf(const ShadowMapHandleData* record);
// Makes the missing objects: 0, or -1 with the step's message and nothing left behind.
int Graphics_D3D11_ShadowMap_CreateTextures(ShadowMapHandleData* record, int loaderThread);
int Graphics_Hardware_D3D11_ReleaseShadowMapTextures_PF(ShadowMapHandleData* record);
// Shadow constants: per slot i, register 2 i = (depth adjustment, second parameter, light 0
// flag, light 1 flag), register 2 i + 1 x = light 2 flag.
int Graphics_Hardware_D3D11_UpdateShadowMapParams_PF();
// Texture constants 4 i to 4 i + 3: the columns of slot i's view-projection matrix.
int Graphics_Hardware_D3D11_UpdateShadowMapMatrices_PF();
int Graphics_Hardware_D3D11_NotifyShadowMapSlot_PF();

}  // namespace DiVod
