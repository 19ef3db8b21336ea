#pragma once

// The record that mirrors the immediate context of the Direct3D 11 back end: what was sent and
// what is wanted. Every state change of the back end goes through a setter here, which compares
// with the record first so that an unchanged value costs no device call.
#include <d3d11.h>

#include <cstdint>

namespace DiVod {

struct D3D11ConstantBuffer;

constexpr int D3D11MaxRenderTargets = 8;
constexpr int D3D11ConstantSlots = 14;
constexpr int D3D11PixelResourceSlots = 128;
constexpr int D3D11SamplerSlots = 16;

struct D3D11StateCache {
  D3D11ConstantBuffer* CommonConstants;
  D3D11ConstantBuffer* TransformConstants;
  D3D11ConstantBuffer* TextureConstants;
  D3D11ConstantBuffer* SkinConstants;
  D3D11ConstantBuffer* PixelBaseConstants;
  D3D11ConstantBuffer* ShadowConstants;
  D3D11ConstantBuffer* FilterConstants;
  int StatesChanged;
  int ForceReapply;
  ID3D11SamplerState* boundSamplers[D3D11SamplerSlots];
  ID3D11RasterizerState* boundRasterizer;
  ID3D11DepthStencilState* boundDepthStencil;
  ID3D11BlendState* boundBlend;
  ID3D11ShaderResourceView* pixelResources[D3D11PixelResourceSlots];
  ID3D11Buffer* vertexConstantBuffers[D3D11ConstantSlots];
  ID3D11Buffer* pixelConstantBuffers[D3D11ConstantSlots];
  int vertexShaderIsLibrarys;
  ID3D11VertexShader* vertexShader;
  ID3D11GeometryShader* geometryShader;
  int pixelShaderIsLibrarys;
  ID3D11PixelShader* pixelShader;
  ID3D11InputLayout* inputLayout;
  ID3D11Buffer* indexBuffer;
  ID3D11Buffer* vertexBuffer;
  UINT vertexStride;
  ID3D11Texture2D* renderTargets[D3D11MaxRenderTargets];
  ID3D11RenderTargetView* renderTargetViews[D3D11MaxRenderTargets];
  ID3D11Texture2D* depthStencilTexture;
  ID3D11DepthStencilView* depthStencilView;
};
extern D3D11StateCache g_D3D11StateCache;

// Render-target binding: the cache records the slot; the views reach the device at once.
int Graphics_D3D11_StateCache_SetRenderTarget(int slot, ID3D11Texture2D* texture, ID3D11RenderTargetView* view);
int Graphics_D3D11_StateCache_SetDepthStencil(ID3D11Texture2D* texture, ID3D11DepthStencilView* view);
int Graphics_D3D11_StateCache_ApplyRenderTargets();

int Graphics_D3D11_StateCache_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride);
// Unbinds the vertex shader (and with it the input layout); `keepLayout` keeps the layout.
int Graphics_D3D11_StateCache_ClearVertexShader(int keepLayout);
int Graphics_D3D11_StateCache_SetPSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers);
int Graphics_D3D11_StateCache_SetVSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers);
// Forgets every binding that refers to a device object (teardown, handle release).
int Graphics_D3D11_StateCache_ForgetBindings();

}  // namespace DiVod
