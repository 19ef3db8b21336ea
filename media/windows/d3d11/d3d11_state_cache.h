#pragma once

// The record that mirrors the immediate context of the Direct3D 11 back end: what was sent and
// what is wanted. Every state change of the back end goes through a setter here, which compares
// with the record first so that an unchanged value costs no device call.
#include <d3d11.h>

#include <cstdint>

#include "media/graphics/transform_state.h"

namespace DiVod {

struct D3D11ConstantBuffer;

constexpr int D3D11MaxRenderTargets = 8;
constexpr int D3D11ConstantSlots = 14;
constexpr int D3D11PixelResourceSlots = 128;
constexpr int D3D11SamplerSlots = 16;

constexpr int D3D11SamplerCacheSlots = 11664;
constexpr int D3D11RasterizerCacheSlots = 64;
constexpr int D3D11DepthStencilCacheSlots = 36;
constexpr int D3D11BlendCacheSlots = 66;
constexpr int D3D11LightSlots = 6;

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
  // Some base constant buffer was flagged dirty since the last commit.
  int constantsDirty;
  // Some description or constant buffer waits for the commit: a commit with nothing to do
  // tests this one flag.
  int pendingCommit;
  int fogEnable, fogMode;
  uint32_t fogColour;
  float fogStart, fogEnd, fogDensity;
  float globalAmbient[4];
  int highestEnabledLight;
  int lightEnable[D3D11LightSlots];
  LightParams lights[D3D11LightSlots];
  int lightingEnable;
  int specularEnable;
  MaterialParams material;
  uint32_t materialExtra[4];
  int useVertexDiffuse, useVertexSpecular;
  int drawMode;
  int commonAnisotropy;
  int samplersDirty;
  int samplerDirty[D3D11SamplerSlots];
  D3D11_SAMPLER_DESC samplerDescs[D3D11SamplerSlots];
  ID3D11SamplerState* boundSamplers[D3D11SamplerSlots];
  int samplerPrivate[D3D11SamplerSlots];
  ID3D11SamplerState* samplerCache[D3D11SamplerCacheSlots];
  D3D11_VIEWPORT viewport;
  int rasterizerDirty;
  D3D11_RASTERIZER_DESC rasterizerDesc;
  ID3D11RasterizerState* boundRasterizer;
  int rasterizerPrivate;
  ID3D11RasterizerState* rasterizerCache[D3D11RasterizerCacheSlots];
  int depthStencilDirty;
  D3D11_DEPTH_STENCIL_DESC depthStencilDesc;
  ID3D11DepthStencilState* boundDepthStencil;
  int depthStencilPrivate;
  ID3D11DepthStencilState* depthStencilCache[D3D11DepthStencilCacheSlots];
  int blendMode;
  int customBlend[7];
  int keepAlpha;
  int blendDirty;
  D3D11_BLEND_DESC explicitBlendDesc;
  ID3D11BlendState* boundBlend;
  int blendPrivate;
  ID3D11BlendState* blendCache[D3D11BlendCacheSlots];
  ID3D11ShaderResourceView* pixelResources[D3D11PixelResourceSlots];
  int alphaTestEnabled;
  int alphaTestFunc;
  int alphaTestReference;
  int generalAlphaTest;
  D3D11_PRIMITIVE_TOPOLOGY topology;
  ID3D11Buffer* vertexConstantBuffers[D3D11ConstantSlots];
  ID3D11Buffer* pixelConstantBuffers[D3D11ConstantSlots];
  int vertexShaderIsLibrarys;
  ID3D11VertexShader* vertexShader;
  ID3D11GeometryShader* geometryShader;
  int pixelShaderIsLibrarys;
  ID3D11PixelShader* pixelShader;
  ID3D11Buffer* indexBuffer;
  DXGI_FORMAT indexFormat;
  ID3D11InputLayout* inputLayout;
  ID3D11Buffer* vertexBuffer;
  UINT vertexStride;
  ID3D11Texture2D* renderTargets[D3D11MaxRenderTargets];
  D3D11_TEXTURE2D_DESC renderTargetDescs[D3D11MaxRenderTargets];
  ID3D11RenderTargetView* renderTargetViews[D3D11MaxRenderTargets];
  ID3D11Texture2D* depthStencilTexture;
  D3D11_TEXTURE2D_DESC depthStencilDesc2D;
  ID3D11DepthStencilView* depthStencilView;
  int texCoordTransformOn;
  float texCoordTransform[4][4];
  // The view matrix last set, which places the lights in view space.
  float viewMatrix[4][4];
};
extern D3D11StateCache g_D3D11StateCache;

// What a setter's flush draws: the pending vertex batch (and a deferred model draw), installed
// by the batching; tests count it.
extern int (*g_D3D11FlushPending)();

// Description setters: the value takes effect at the next commit. -1 without a device or for a
// value outside the tables; 0 otherwise.
int Graphics_D3D11_StateCache_SetBlendDesc(int mode, int enable, int colourSource, int colourDestination,
                                           int colourOp, int alphaSource, int alphaDestination, int alphaOp,
                                           int keepAlpha);
int Graphics_D3D11_StateCache_SetCullMode(int cull);
int Graphics_D3D11_StateCache_SetFillMode(D3D11_FILL_MODE mode);
int Graphics_D3D11_StateCache_SetDepthBias(int bias);
int Graphics_D3D11_StateCache_SetDepthEnable(int enable);
int Graphics_D3D11_StateCache_SetDepthWrite(int flag);
int Graphics_D3D11_StateCache_SetDepthFunc(D3D11_COMPARISON_FUNC function);
int Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER filter, int sampler);
int Graphics_D3D11_StateCache_SetMaxAnisotropy(int value, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressV(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressW(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressAll(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_MODE u, D3D11_TEXTURE_ADDRESS_MODE v,
                                                   D3D11_TEXTURE_ADDRESS_MODE w, int sampler);
int Graphics_D3D11_StateCache_SetDrawMode(int mode);

// Bindings: sent at once when changed.
int Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
int Graphics_D3D11_StateCache_SetInputLayout(ID3D11InputLayout* layout);
int Graphics_D3D11_StateCache_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride);
int Graphics_D3D11_StateCache_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format);
int Graphics_D3D11_StateCache_SetVertexShader(ID3D11VertexShader* shader, int librarys);
int Graphics_D3D11_StateCache_SetPixelShader(ID3D11PixelShader* shader, int librarys);
int Graphics_D3D11_StateCache_SetGeometryShader(ID3D11GeometryShader* shader);
// The user's shader of a Shader handle of that kind, bound as not the library's: -1 for a handle
// that is not live or of another kind, else 0.
int Graphics_D3D11_StateCache_SetVertexShaderHandle(int handle);
int Graphics_D3D11_StateCache_SetPixelShaderHandle(int handle);
int Graphics_D3D11_StateCache_SetGeometryShaderHandle(int handle);
int Graphics_D3D11_StateCache_ClearGeometryShader();
// Unbinds the vertex shader and the input layout; `keepLibrarys` leaves the library's own shader.
int Graphics_D3D11_StateCache_ClearVertexShader(int keepLibrarys);
int Graphics_D3D11_StateCache_SetPSResources(int start, int count, ID3D11ShaderResourceView* const* views);
int Graphics_D3D11_StateCache_SetVSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers);
int Graphics_D3D11_StateCache_SetPSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers);
int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT& viewport);
int Graphics_D3D11_StateCache_SetViewportRect(float x1, float y1, float x2, float y2);

// Render-target binding: the cache records the slot; the views reach the device at once.
int Graphics_D3D11_StateCache_SetRenderTarget(int slot, ID3D11Texture2D* texture, ID3D11RenderTargetView* view);
// Before a render-target view is released: every slot that holds it is emptied (unbound on the
// device when there is one), so the cache never hands a released view to the context.
int Graphics_D3D11_StateCache_ForgetRenderTargetView(ID3D11RenderTargetView* view);
int Graphics_D3D11_StateCache_SetDepthStencil(ID3D11Texture2D* texture, ID3D11DepthStencilView* view);
int Graphics_D3D11_StateCache_ApplyRenderTargets();
// Sends the device the state the cache records, after a draw that set the device directly (the
// simple blit, the clear of part of a depth buffer).
int Graphics_D3D11_StateCache_ResendRecordedState();

int Graphics_D3D11_StateCache_ResetToDefaults();
void Graphics_D3D11_StateCache_ReapplyAll();
int Graphics_D3D11_StateCache_ApplyBaseState();
// Forgets every binding that refers to a device object (teardown, handle release).
int Graphics_D3D11_StateCache_ForgetBindings();

// State objects and the commit. The commit runs before every draw, so its empty case is one test.
void Graphics_D3D11_StateCache_ApplyPending();
inline int Graphics_D3D11_StateCache_Commit() {
  if (g_D3D11StateCache.pendingCommit) Graphics_D3D11_StateCache_ApplyPending();
  return 0;
}
int Graphics_D3D11_StateCache_PickBlendObject();
int Graphics_D3D11_StateCache_PickDepthStencilObject();
int Graphics_D3D11_StateCache_PickRasterizerObject();
int Graphics_D3D11_StateCache_PickSamplerObjects();
int Graphics_D3D11_StateCache_ReleaseBlendObjects();
int Graphics_D3D11_StateCache_ReleaseDepthStencilObjects();
int Graphics_D3D11_StateCache_ReleaseRasterizerObjects();
int Graphics_D3D11_StateCache_ReleaseSamplerObjects();

// One row of the blend presets: class, enable, colour source, destination, op, alpha source,
// destination, op, discard.
struct D3D11BlendPreset {
  int pixelClass, enable;
  D3D11_BLEND colourSource, colourDestination;
  D3D11_BLEND_OP colourOp;
  D3D11_BLEND alphaSource, alphaDestination;
  D3D11_BLEND_OP alphaOp;
  int discard;
};
extern const D3D11BlendPreset D3D11BlendPresetTable[33];

// Constant setters (register layouts in d3d11_constants.cpp).
int Graphics_D3D11_StateCache_SetViewMatrix(const float matrix[4][4]);
int Graphics_D3D11_StateCache_SetWorldMatrix(const float matrix[4][4]);
int Graphics_D3D11_StateCache_SetProjectionMatrix(const float matrix[4][4]);
int Graphics_D3D11_StateCache_SetDrawAreaMatrix(const float matrix[4][4]);
int Graphics_D3D11_StateCache_SetTextureFactor(float red, float green, float blue, float alpha);
int Graphics_D3D11_StateCache_SetAlphaTestFunc(int comparison);
int Graphics_D3D11_StateCache_SetAlphaTestThreshold(int reference);
int Graphics_D3D11_StateCache_SetFogEnable(int enable);
int Graphics_D3D11_StateCache_SetFogColor(uint32_t colour);
int Graphics_D3D11_StateCache_SetFogRange(float start, float end);
int Graphics_D3D11_StateCache_UpdateFogConstants();
int Graphics_D3D11_StateCache_SetUseVertexDiffuse(int flag);
int Graphics_D3D11_StateCache_SetUseVertexSpecular(int flag);
int Graphics_D3D11_StateCache_SetSpecular(int flag);
int Graphics_D3D11_StateCache_SetOutlineWidth(float width);
int Graphics_D3D11_StateCache_SetLighting(int flag);
int Graphics_D3D11_StateCache_SetPremultiplyOutput(int flag);
int Graphics_D3D11_StateCache_SetMaterial(const MaterialParams& material, const uint32_t extra[4]);
int Graphics_D3D11_StateCache_SetLightEnable(int slot, int flag);
int Graphics_D3D11_StateCache_SetLightParams(int slot, const LightParams& light);
void Graphics_D3D11_StateCache_UpdateLightAmbient();
int Graphics_D3D11_StateCache_SetTexCoordTransform(int flag, const float matrix[4][4]);
int Graphics_D3D11_StateCache_UploadTexCoordTransform();
// Entry bodies of the hardware interface over the constant setters.
// The added colour (0-255 each) into pixel base register 4; flushes whether or not it changed.
int Graphics_Hardware_D3D11_ApplyColorAdd_PF(int red, int green, int blue);
int Graphics_Hardware_D3D11_EnableLight_PF(int slot, int flag);
int Graphics_Hardware_D3D11_SetLightParams_PF(int slot, const LightParams* light);
int Graphics_Hardware_D3D11_SetViewTransform_PF(const Mat4F* matrix);
int Graphics_Hardware_D3D11_SetWorldTransform_PF(const Mat4F* matrix);
int Graphics_Hardware_D3D11_ApplySampleFilter_PF(int mode);
int Graphics_Hardware_D3D11_ApplyTextureAddressUV_PF(int modeU, int modeV, int sampler);
int Graphics_Hardware_D3D11_ApplyTextureTransform_PF(int flag, const Mat4F* matrix);
int Graphics_Hardware_D3D11_ApplyFogEnable_PF(int flag);
// Hands the front end's fog flag to the cache when the cached one differs: 0.
int Graphics_Hardware_D3D11_SyncFogEnable_PF();
int Graphics_Hardware_D3D11_ApplyFogMode_PF(int mode);
int Graphics_Hardware_D3D11_ApplyFogColor_PF(uint32_t colour);
int Graphics_Hardware_D3D11_ApplyFogRange_PF(float start, float end);
int Graphics_Hardware_D3D11_ApplyFogDensity_PF(float density);

}  // namespace DiVod
