#include "media/windows/d3d11/d3d11_state_cache.h"

#include <cstring>

#include "media/windows/d3d11/d3d11_api.h"

namespace DiVod {

D3D11StateCache g_D3D11StateCache = {};

namespace {
bool Sending() { return g_GraphicsApi.device != nullptr; }
}  // namespace

int Graphics_D3D11_StateCache_ApplyRenderTargets() {
  if (!Sending()) return -1;
  D3D11StateCache& cache = g_D3D11StateCache;
  UINT count = 0;
  for (int slot = 0; slot < D3D11MaxRenderTargets; ++slot) {
    if (cache.renderTargetViews[slot] != nullptr) count = slot + 1;
  }
  D3D11Ctx_OMSetRenderTargets(count, cache.renderTargetViews, cache.depthStencilView);
  return 0;
}

int Graphics_D3D11_StateCache_SetRenderTarget(int slot, ID3D11Texture2D* texture, ID3D11RenderTargetView* view) {
  if (slot < 0 || slot >= D3D11MaxRenderTargets) return -1;
  D3D11StateCache& cache = g_D3D11StateCache;
  if (!cache.ForceReapply && cache.renderTargets[slot] == texture && cache.renderTargetViews[slot] == view) return 0;
  cache.renderTargets[slot] = texture;
  cache.renderTargetViews[slot] = view;
  return Graphics_D3D11_StateCache_ApplyRenderTargets();
}

int Graphics_D3D11_StateCache_SetDepthStencil(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
  D3D11StateCache& cache = g_D3D11StateCache;
  if (!cache.ForceReapply && cache.depthStencilTexture == texture && cache.depthStencilView == view) return 0;
  cache.depthStencilTexture = texture;
  cache.depthStencilView = view;
  return Graphics_D3D11_StateCache_ApplyRenderTargets();
}

int Graphics_D3D11_StateCache_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride) {
  D3D11StateCache& cache = g_D3D11StateCache;
  if (!cache.ForceReapply && cache.vertexBuffer == buffer && cache.vertexStride == stride) return 0;
  cache.vertexBuffer = buffer;
  cache.vertexStride = stride;
  if (!Sending()) return -1;
  const UINT offset = 0;
  D3D11Ctx_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  return 0;
}

int Graphics_D3D11_StateCache_ClearVertexShader(int keepLayout) {
  D3D11StateCache& cache = g_D3D11StateCache;
  if (!Sending()) return -1;
  if (cache.vertexShader != nullptr || cache.ForceReapply) {
    D3D11Ctx_VSSetShader(nullptr, nullptr, 0);
    cache.vertexShader = nullptr;
    cache.vertexShaderIsLibrarys = 0;
    cache.StatesChanged = 1;
  }
  if (!keepLayout && (cache.inputLayout != nullptr || cache.ForceReapply)) {
    D3D11Ctx_IASetInputLayout(nullptr);
    cache.inputLayout = nullptr;
  }
  return 0;
}

namespace {
int SetConstantBuffers(ID3D11Buffer** cached, void (*send)(UINT, UINT, ID3D11Buffer* const*), int start, int count,
                       ID3D11Buffer* const* buffers) {
  if (start < 0 || count < 0 || start + count > D3D11ConstantSlots) return -1;
  if (!g_D3D11StateCache.ForceReapply &&
      std::memcmp(cached + start, buffers, sizeof(ID3D11Buffer*) * static_cast<size_t>(count)) == 0) {
    return 0;
  }
  std::memcpy(cached + start, buffers, sizeof(ID3D11Buffer*) * static_cast<size_t>(count));
  if (!Sending()) return -1;
  send(start, count, buffers);
  return 0;
}
}  // namespace

int Graphics_D3D11_StateCache_SetPSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(g_D3D11StateCache.pixelConstantBuffers, D3D11Ctx_PSSetConstantBuffers, start, count,
                            buffers);
}

int Graphics_D3D11_StateCache_SetVSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(g_D3D11StateCache.vertexConstantBuffers, D3D11Ctx_VSSetConstantBuffers, start, count,
                            buffers);
}

int Graphics_D3D11_StateCache_ForgetBindings() {
  D3D11StateCache& cache = g_D3D11StateCache;
  std::memset(cache.boundSamplers, 0, sizeof(cache.boundSamplers));
  cache.boundRasterizer = nullptr;
  cache.boundDepthStencil = nullptr;
  cache.boundBlend = nullptr;
  std::memset(cache.pixelResources, 0, sizeof(cache.pixelResources));
  cache.vertexShader = nullptr;
  cache.geometryShader = nullptr;
  cache.pixelShader = nullptr;
  cache.indexBuffer = nullptr;
  cache.inputLayout = nullptr;
  cache.vertexBuffer = nullptr;
  std::memset(cache.renderTargets, 0, sizeof(cache.renderTargets));
  std::memset(cache.renderTargetViews, 0, sizeof(cache.renderTargetViews));
  cache.depthStencilTexture = nullptr;
  cache.depthStencilView = nullptr;
  return 0;
}

}  // namespace DiVod
