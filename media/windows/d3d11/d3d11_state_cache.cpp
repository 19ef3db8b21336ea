/*
 * Keeps a copy of the Direct3D 11 pipeline state and passes on what changes, so repeated settings
 * cost a comparison instead of a device call. State descriptions (blend, rasterizer, depth,
 * samplers) are stored and marked dirty, and the Pick functions turn them into state objects;
 * shaders, buffers, resources, viewport and render targets go to the device context at once.
 * Vertices already queued belong to the old state, so setters that alter how they would be drawn
 * flush them first. ForceReapply switches the comparisons off, which ReapplyAll uses to send the
 * whole copy to a device that does not hold it yet. ForgetBindings drops the device pointers but
 * keeps the descriptions for that purpose.
 */
#include "media/windows/d3d11/d3d11_state_cache.h"

#include <cfloat>
#include <initializer_list>
#include <cstring>

#include "media/graphics/graphics_system.h"
#include "media/image/graph_filter.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_target_window.h"

namespace DiVod {

// Starts zeroed, which is not a usable state: several zero values, such as address mode 0, are
// outside the Direct3D enums. ResetToDefaults fills in real ones.
D3D11StateCache g_D3D11StateCache = {};
// Hook through which the cache draws the pending vertices without knowing the batch. While it is
// null, Flush does nothing.
int (*g_D3D11FlushPending)() = nullptr;

namespace {

D3D11StateCache& Cache() { return g_D3D11StateCache; }
bool HasDevice() { return g_GraphicsApi.device != nullptr; }
// While this holds, equal values count as changes, so a setter sends or marks what the cache
// already contains.
bool Forced() { return g_D3D11StateCache.ForceReapply != 0; }

void Flush() {
  if (g_D3D11FlushPending != nullptr) g_D3D11FlushPending();
}

// The setter pattern: unchanged and not forced costs one comparison; a change flushes the
// batch drawn under the old state, stores, flags and marks the states changed.
template <typename T>
int SetDescriptionField(T& field, T value, int& dirty) {
  if (!HasDevice()) return -1;
  if (field == value && !Forced()) return 0;
  // Must come before the store: the queued vertices were meant for the old value.
  Flush();
  field = value;
  // `dirty` belongs to the state object that contains the field, so several fields of one
  // description share a flag. No device call is made here.
  dirty = 1;
  Cache().pendingCommit = 1;
  Cache().StatesChanged = 1;
  return 0;
}

// The second row of values is the first plus 128, the comparison bit: 21 becomes 149, and the
// anisotropic 85 becomes 213. Minimum and maximum reduction filters are refused.
bool KnownFilter(D3D11_FILTER filter) {
  switch (static_cast<int>(filter)) {
    case 0: case 1: case 4: case 5: case 16: case 17: case 20: case 21: case 85:
    case 128: case 129: case 132: case 133: case 144: case 145: case 148: case 149: case 213:
      return true;
    default:
      return false;
  }
}

// The range runs from wrap (1) to mirror once (5). Zero, as found in a cleared setting, is
// refused.
bool KnownAddress(D3D11_TEXTURE_ADDRESS_MODE mode) { return mode >= 1 && mode <= 5; }

// One field of one sampler (0-15) or of all sixteen (-1).
template <typename T>
int SetSamplerField(T D3D11_SAMPLER_DESC::*field, T value, int sampler) {
  D3D11StateCache& cache = Cache();
  if (sampler >= 0) {
    // The index is used unchecked, so callers must have limited it to 0-15 or -1.
    D3D11_SAMPLER_DESC& desc = cache.samplerDescs[sampler];
    if (desc.*field == value && !Forced()) return 0;
    Flush();
    desc.*field = value;
    cache.samplerDirty[sampler] = 1;
    cache.samplersDirty = 1;
    cache.pendingCommit = 1;
    cache.StatesChanged = 1;
    return 0;
  }
  // All sixteen are compared before anything is flushed, so a call that changes nothing does not
  // break up the batch.
  if (!Forced()) {
    bool allEqual = true;
    for (const D3D11_SAMPLER_DESC& desc : cache.samplerDescs) allEqual = allEqual && desc.*field == value;
    if (allEqual) return 0;
  }
  Flush();
  for (int index = 0; index < D3D11SamplerSlots; ++index) {
    D3D11_SAMPLER_DESC& desc = cache.samplerDescs[index];
    // If fifteen samplers already hold the value, just the sixteenth is marked, so the others need
    // no new sampler object.
    if (desc.*field != value || Forced()) {
      desc.*field = value;
      cache.samplerDirty[index] = 1;
    }
  }
  cache.samplersDirty = 1;
  cache.pendingCommit = 1;
  cache.StatesChanged = 1;
  return 0;
}

// Checks everything SetSamplerField takes for granted: the device, a sampler from -1 to 15 and a
// valid mode.
int SetAddress(D3D11_TEXTURE_ADDRESS_MODE D3D11_SAMPLER_DESC::*field, D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
  if (!HasDevice() || sampler < -1 || sampler >= D3D11SamplerSlots || !KnownAddress(mode)) return -1;
  return SetSamplerField(field, mode, sampler);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Description setters.

int Graphics_D3D11_StateCache_SetBlendDesc(int mode, int enable, int colourSource, int colourDestination,
                                           int colourOp, int alphaSource, int alphaDestination, int alphaOp,
                                           int keepAlpha) {
  if (!HasDevice()) return -1;
  // Values outside the presets and the custom tables have no blend state to stand for.
  if (mode < -1 || mode > 32) return -1;
  // The factors and operations are checked for mode 32 alone. Other modes accept any values there,
  // but still store them.
  if (mode == 32) {
    for (int factor : {colourSource, colourDestination, alphaSource, alphaDestination}) {
      if (factor < 0 || factor > 10) return -1;
    }
    if (colourOp < 0 || colourOp > 4 || alphaOp < 0 || alphaOp > 4) return -1;
  }
  D3D11StateCache& cache = Cache();
  // The order must match customBlend, since the seven ints are compared and copied as one block.
  const int custom[7] = {enable, colourSource, colourDestination, colourOp, alphaSource, alphaDestination, alphaOp};
  // The seven values count in every mode: the same preset with a different factor is a change and
  // flushes the batch.
  if (!Forced() && cache.blendMode == mode && cache.keepAlpha == keepAlpha &&
      std::memcmp(cache.customBlend, custom, sizeof(custom)) == 0) {
    return 0;
  }
  Flush();
  cache.blendMode = mode;
  std::memcpy(cache.customBlend, custom, sizeof(custom));
  cache.keepAlpha = keepAlpha;
  cache.blendDirty = 1;
  cache.pendingCommit = 1;
  cache.StatesChanged = 1;
  return 0;
}

// Takes the front end's numbers, not the Direct3D enum: 1 culls back faces, 2 front faces, and any
// other value, even one out of range, turns culling off.
int Graphics_D3D11_StateCache_SetCullMode(int cull) {
  const D3D11_CULL_MODE mode = cull == 1 ? D3D11_CULL_BACK : cull == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
  return SetDescriptionField(Cache().rasterizerDesc.CullMode, mode, Cache().rasterizerDirty);
}

int Graphics_D3D11_StateCache_SetFillMode(D3D11_FILL_MODE mode) {
  if (mode != D3D11_FILL_WIREFRAME && mode != D3D11_FILL_SOLID) return -1;
  return SetDescriptionField(Cache().rasterizerDesc.FillMode, mode, Cache().rasterizerDirty);
}

// Shares the rasterizer description and its dirty flag with the cull and fill modes, so changing
// all three leaves one object to pick.
int Graphics_D3D11_StateCache_SetDepthBias(int bias) {
  return SetDescriptionField(Cache().rasterizerDesc.DepthBias, static_cast<INT>(bias), Cache().rasterizerDirty);
}

// Stricter than SetDepthWrite: a value such as 2 is refused instead of being taken as true, so the
// stored BOOL is 0 or 1.
int Graphics_D3D11_StateCache_SetDepthEnable(int enable) {
  if (!HasDevice() || (enable != 0 && enable != 1)) return -1;
  return SetDescriptionField(Cache().depthStencilDesc.DepthEnable, static_cast<BOOL>(enable),
                             Cache().depthStencilDirty);
}

// Any nonzero flag allows depth writes.
int Graphics_D3D11_StateCache_SetDepthWrite(int flag) {
  const D3D11_DEPTH_WRITE_MASK mask = flag ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  return SetDescriptionField(Cache().depthStencilDesc.DepthWriteMask, mask, Cache().depthStencilDirty);
}

int Graphics_D3D11_StateCache_SetDepthFunc(D3D11_COMPARISON_FUNC function) {
  if (function < D3D11_COMPARISON_NEVER || function > D3D11_COMPARISON_ALWAYS) return -1;
  return SetDescriptionField(Cache().depthStencilDesc.DepthFunc, function, Cache().depthStencilDirty);
}

int Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER filter, int sampler) {
  if (!HasDevice()) return -1;
  // A sampler above 15 is ignored with a result of 0, while the address setters report -1 for it.
  if (sampler > 15) return 0;
  if (!KnownFilter(filter) || sampler < -1) return -1;
  D3D11StateCache& cache = Cache();
  // The single draw mode no longer describes the samplers, so it becomes unknown. After mode 1
  // (linear), setting sampler 3 to point leaves -1 here; a later SetDrawMode(1) is then not taken
  // as unchanged and makes sampler 3 linear again.
  if (sampler >= 0 || filter == D3D11_FILTER_MIN_MAG_MIP_POINT || filter == D3D11_FILTER_MIN_MAG_MIP_LINEAR ||
      filter == D3D11_FILTER_ANISOTROPIC) {
    cache.drawMode = -1;
  }
  return SetSamplerField(&D3D11_SAMPLER_DESC::Filter, filter, sampler);
}

int Graphics_D3D11_StateCache_SetMaxAnisotropy(int value, int sampler) {
  if (!HasDevice()) return -1;
  if (sampler > 15) return 0;
  if (sampler < -1) return -1;
  // Direct3D accepts 1 to 16, so 0 becomes 1 and 40 becomes 16.
  const UINT clamped = static_cast<UINT>(value < 1 ? 1 : value > 16 ? 16 : value);
  D3D11StateCache& cache = Cache();
  if (sampler >= 0) {
    // commonAnisotropy holds the value shared by all samplers, or -1 once one has been set by
    // itself. This keeps the shortcut for the all-sampler call below from skipping that sampler.
    cache.commonAnisotropy = -1;
    return SetSamplerField(&D3D11_SAMPLER_DESC::MaxAnisotropy, clamped, sampler);
  }
  if (cache.commonAnisotropy == static_cast<int>(clamped) && !Forced()) return 0;
  SetSamplerField(&D3D11_SAMPLER_DESC::MaxAnisotropy, clamped, -1);
  cache.commonAnisotropy = static_cast<int>(clamped);
  return 0;
}

int Graphics_D3D11_StateCache_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
  return SetAddress(&D3D11_SAMPLER_DESC::AddressU, mode, sampler);
}
int Graphics_D3D11_StateCache_SetTextureAddressV(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
  return SetAddress(&D3D11_SAMPLER_DESC::AddressV, mode, sampler);
}
int Graphics_D3D11_StateCache_SetTextureAddressW(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
  return SetAddress(&D3D11_SAMPLER_DESC::AddressW, mode, sampler);
}

int Graphics_D3D11_StateCache_SetTextureAddressAll(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
  if (!HasDevice() || sampler > 15 || !KnownAddress(mode)) return -1;
  // Any negative sampler means all sixteen here, whereas SetAddress takes -1 alone and refuses
  // lower values.
  if (sampler < 0) sampler = -1;
  D3D11StateCache& cache = Cache();
  const int first = sampler < 0 ? 0 : sampler, last = sampler < 0 ? 15 : sampler;
  // Starts false when forced, which skips the comparison loop and goes straight to the write.
  bool allEqual = !Forced();
  for (int index = first; index <= last && allEqual; ++index) {
    const D3D11_SAMPLER_DESC& desc = cache.samplerDescs[index];
    allEqual = desc.AddressU == mode && desc.AddressV == mode && desc.AddressW == mode;
  }
  if (allEqual) return 0;
  // One flush covers all three directions; the separate U, V and W setters would each check and
  // flush on their own.
  Flush();
  for (int index = first; index <= last; ++index) {
    D3D11_SAMPLER_DESC& desc = cache.samplerDescs[index];
    desc.AddressU = desc.AddressV = desc.AddressW = mode;
    cache.samplerDirty[index] = 1;
  }
  cache.samplersDirty = 1;
  cache.pendingCommit = 1;
  cache.StatesChanged = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_MODE u, D3D11_TEXTURE_ADDRESS_MODE v,
                                                   D3D11_TEXTURE_ADDRESS_MODE w, int sampler) {
  // Stops at the first failure without undoing anything: if v is refused, u has already been
  // stored.
  if (Graphics_D3D11_StateCache_SetTextureAddressU(u, sampler) < 0) return -1;
  if (Graphics_D3D11_StateCache_SetTextureAddressV(v, sampler) < 0) return -1;
  return Graphics_D3D11_StateCache_SetTextureAddressW(w, sampler);
}

// Sets one filter for all sixteen samplers: mode 0 is point, 1 linear and 2 anisotropic, in the
// order of the table below.
int Graphics_D3D11_StateCache_SetDrawMode(int mode) {
  if (!HasDevice()) return -1;
  D3D11StateCache& cache = Cache();
  if (mode == cache.drawMode && !Forced()) return 0;
  if (!Forced()) Flush();
  static const D3D11_FILTER filters[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                          D3D11_FILTER_ANISOTROPIC};
  if (mode < 0 || mode > 2) return -1;
  Graphics_D3D11_StateCache_SetSamplerFilter(filters[mode], -1);
  // Has to follow the filter call, which resets drawMode to -1 for each of these three filters.
  // Stored earlier, the mode would be lost and the next identical call would do the work again.
  cache.drawMode = mode;
  cache.StatesChanged = 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Bindings.

int Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  if (!HasDevice()) return -1;
  D3D11StateCache& cache = Cache();
  if (cache.topology == topology && !Forced()) return 0;
  // Sent at once, without a flush and without raising StatesChanged, unlike the setters for
  // descriptions.
  cache.topology = topology;
  D3D11Ctx_IASetPrimitiveTopology(topology);
  return 0;
}

int Graphics_D3D11_StateCache_SetInputLayout(ID3D11InputLayout* layout) {
  if (!HasDevice()) return -1;
  D3D11StateCache& cache = Cache();
  if (cache.inputLayout == layout && !Forced()) return 0;
  cache.inputLayout = layout;
  // A null layout is recorded but not sent, so the device keeps the old one bound.
  // ClearVertexShader is the call that really unbinds it.
  if (layout != nullptr) D3D11Ctx_IASetInputLayout(layout);
  cache.StatesChanged = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride) {
  D3D11StateCache& cache = Cache();
  // The comparison comes before the device check, so an unchanged buffer returns 0 even without a
  // device. The stride is part of it, because the same buffer can be read with another vertex
  // size.
  if (cache.vertexBuffer == buffer && cache.vertexStride == stride && !Forced()) return 0;
  if (!HasDevice()) return -1;
  cache.vertexBuffer = buffer;
  cache.vertexStride = stride;
  // Null changes the record alone; the device keeps its last vertex buffer until another is set.
  if (buffer != nullptr) {
    const UINT offset = 0;
    D3D11Ctx_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  }
  return 0;
}

int Graphics_D3D11_StateCache_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format) {
  D3D11StateCache& cache = Cache();
  if (cache.indexBuffer == buffer && cache.indexFormat == format && !Forced()) return 0;
  if (!HasDevice()) return -1;
  cache.indexBuffer = buffer;
  cache.indexFormat = format;
  // As with the vertex buffer, null is recorded and not sent.
  if (buffer != nullptr) D3D11Ctx_IASetIndexBuffer(buffer, format, 0);
  return 0;
}

// `librarys` is nonzero for the library's own shaders. ClearVertexShader reads it to decide
// whether the shader may stay, and it is stored along with a newly bound shader.
int Graphics_D3D11_StateCache_SetVertexShader(ID3D11VertexShader* shader, int librarys) {
  D3D11StateCache& cache = Cache();
  if (cache.vertexShader == shader && !Forced()) return 0;
  if (!HasDevice()) return -1;
  D3D11Ctx_VSSetShader(shader, nullptr, 0);
  cache.vertexShader = shader;
  cache.vertexShaderIsLibrarys = librarys;
  // A shader from outside the library raises StatesChanged; switching between the library's own
  // does not.
  if (!librarys) cache.StatesChanged = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetPixelShader(ID3D11PixelShader* shader, int librarys) {
  D3D11StateCache& cache = Cache();
  if (cache.pixelShader == shader && !Forced()) return 0;
  if (!HasDevice()) return -1;
  D3D11Ctx_PSSetShader(shader, nullptr, 0);
  cache.pixelShader = shader;
  cache.pixelShaderIsLibrarys = librarys;
  // Same rule as for vertex shaders: the library's own shaders do not count as a state change.
  if (!librarys) cache.StatesChanged = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetGeometryShader(ID3D11GeometryShader* shader) {
  D3D11StateCache& cache = Cache();
  if (cache.geometryShader == shader && !Forced()) return 0;
  if (!HasDevice()) return -1;
  D3D11Ctx_GSSetShader(shader, nullptr, 0);
  cache.geometryShader = shader;
  cache.StatesChanged = 1;
  return 0;
}

// Has the same effect as passing null to SetGeometryShader: the stage is really unbound, since
// null is sent here.
int Graphics_D3D11_StateCache_ClearGeometryShader() {
  D3D11StateCache& cache = Cache();
  if (cache.geometryShader == nullptr && !Forced()) return 0;
  if (!HasDevice()) return -1;
  D3D11Ctx_GSSetShader(nullptr, nullptr, 0);
  cache.geometryShader = nullptr;
  cache.StatesChanged = 1;
  return 0;
}

int Graphics_D3D11_StateCache_ClearVertexShader(int keepLibrarys) {
  D3D11StateCache& cache = Cache();
  // With keepLibrarys set, one of the library's own vertex shaders stays bound together with its
  // input layout.
  if (keepLibrarys && cache.vertexShaderIsLibrarys && !Forced()) return 0;
  // Shader and layout are cleared as a pair, because a layout is made against a vertex shader's
  // input. Each null is sent only where something was bound, or when forced.
  const bool bound = cache.vertexShader != nullptr || cache.inputLayout != nullptr;
  if (!bound && !Forced()) return 0;
  if (!HasDevice()) return -1;
  if (cache.vertexShader != nullptr || Forced()) D3D11Ctx_VSSetShader(nullptr, nullptr, 0);
  if (cache.inputLayout != nullptr || Forced()) D3D11Ctx_IASetInputLayout(nullptr);
  cache.vertexShader = nullptr;
  cache.inputLayout = nullptr;
  cache.vertexShaderIsLibrarys = 0;
  cache.StatesChanged = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetPSResources(int start, int count, ID3D11ShaderResourceView* const* views) {
  // The range check also protects the cached array, which is written below. A count of 0 passes
  // and sends nothing.
  if (!HasDevice() || start < 0 || start + count > D3D11PixelResourceSlots) return -1;
  D3D11StateCache& cache = Cache();
  int first = -1, last = -1;
  // Narrows the call to the span from the first to the last changed slot. If slots 1 and 3 of 0-3
  // differ, three views are sent from slot 1; slot 2 goes along unchanged, which is harmless
  // because the cache already holds its view.
  for (int index = 0; index < count; ++index) {
    const int slot = start + index;
    if (cache.pixelResources[slot] == views[index] && !Forced()) continue;
    cache.pixelResources[slot] = views[index];
    if (first < 0) first = slot;
    last = slot;
  }
  if (first >= 0) D3D11Ctx_PSSetShaderResources(first, last - first + 1, &cache.pixelResources[first]);
  return 0;
}

namespace {
int SetConstantBuffers(ID3D11Buffer** cached, void (*send)(UINT, UINT, ID3D11Buffer* const*), int start, int count,
                       ID3D11Buffer* const* buffers) {
  if (!HasDevice() || start < 0 || count < 0 || start + count > D3D11ConstantSlots) return -1;
  // Compares buffer pointers, not contents: new data in the same buffer needs an upload, not a new
  // binding. One differing pointer resends the whole range.
  if (!Forced() && std::memcmp(cached + start, buffers, sizeof(ID3D11Buffer*) * static_cast<size_t>(count)) == 0) {
    return 0;
  }
  std::memcpy(cached + start, buffers, sizeof(ID3D11Buffer*) * static_cast<size_t>(count));
  send(start, count, buffers);
  return 0;
}
}  // namespace

int Graphics_D3D11_StateCache_SetPSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers) {
  // The vertex and pixel stages have separate arrays, so a buffer bound to one stage is not taken
  // as bound to the other.
  return SetConstantBuffers(Cache().pixelConstantBuffers, D3D11Ctx_PSSetConstantBuffers, start, count, buffers);
}

int Graphics_D3D11_StateCache_SetVSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(Cache().vertexConstantBuffers, D3D11Ctx_VSSetConstantBuffers, start, count, buffers);
}

int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT& viewport) {
  if (!HasDevice()) return -1;
  D3D11StateCache& cache = Cache();
  // `old` refers to the cached viewport itself, so the comparison has to be finished before the
  // store below. ReapplyAll even passes the cached viewport as the argument.
  const D3D11_VIEWPORT& old = cache.viewport;
  // Position and size decide; the depth range is not compared. SetViewportRect uses 0 to 1 for it
  // throughout.
  const bool differs = old.TopLeftX != viewport.TopLeftX || old.TopLeftY != viewport.TopLeftY ||
                       old.Width != viewport.Width || old.Height != viewport.Height;
  if (!differs && !Forced()) return 0;
  // Resending the same viewport to a device does not alter queued vertices, so a forced call skips
  // the flush.
  if (differs && !Forced()) Flush();
  cache.viewport = viewport;
  D3D11Ctx_RSSetViewports(1, &cache.viewport);
  return 0;
}

// Takes two corners, not a size: (100, 50) and (740, 530) give a viewport of 640 x 480 at (100,
// 50).
int Graphics_D3D11_StateCache_SetViewportRect(float x1, float y1, float x2, float y2) {
  return Graphics_D3D11_StateCache_SetViewport(D3D11_VIEWPORT{x1, y1, x2 - x1, y2 - y1, 0.0f, 1.0f});
}

// ---------------------------------------------------------------------------------------------
// Render targets.

int Graphics_D3D11_StateCache_ApplyRenderTargets() {
  if (!HasDevice()) return -1;
  D3D11StateCache& cache = Cache();
  // Targets and depth buffer must share one size; until they do the device keeps what it has.
  const D3D11_TEXTURE2D_DESC* first = nullptr;
  // The first target found sets the size for the others; empty slots are skipped.
  for (int slot = 0; slot < D3D11MaxRenderTargets; ++slot) {
    if (cache.renderTargets[slot] == nullptr) continue;
    const D3D11_TEXTURE2D_DESC& desc = cache.renderTargetDescs[slot];
    if (first == nullptr) {
      first = &desc;
    } else if (desc.Width != first->Width || desc.Height != first->Height) {
      // Reported as success because a mismatch is normal while targets are swapped one at a time.
      // Going from 640 x 480 to 1024 x 1024, the new colour target waits here against the old
      // depth buffer, and SetDepthStencil then sends both.
      return 0;
    }
  }
  if (cache.depthStencilTexture != nullptr) {
    // A depth buffer without any colour target is held back as well.
    if (first == nullptr) return 0;
    if (cache.depthStencilDesc2D.Width != first->Width || cache.depthStencilDesc2D.Height != first->Height) return 0;
  }
  // With no target and no depth buffer set, this sends nulls and so unbinds everything.
  D3D11Ctx_OMSetRenderTargets(D3D11MaxRenderTargets, cache.renderTargetViews, cache.depthStencilView);
  return 0;
}

// Puts the device back to the recorded state after drawing that bypassed the cache. It compares
// nothing and calls the context directly, since the cache cannot know what was changed. It covers
// what is listed here: index buffer, geometry shader and constant buffers are not among it, nor
// are samplers and pixel resources from slot 3 up, so a bypassing draw must leave those alone.
int Graphics_D3D11_StateCache_ResendRecordedState() {
  if (!HasDevice()) return -1;
  const D3D11StateCache& cache = Cache();
  const FLOAT factor[4] = {0, 0, 0, 0};
  const UINT stride = cache.vertexStride, offset = 0;
  // Null pointers are sent too, unlike in the setters, so whatever the other drawing bound does
  // not linger.
  D3D11Ctx_IASetVertexBuffers(0, 1, &cache.vertexBuffer, &stride, &offset);
  D3D11Ctx_VSSetShader(cache.vertexShader, nullptr, 0);
  D3D11Ctx_PSSetShader(cache.pixelShader, nullptr, 0);
  D3D11Ctx_IASetInputLayout(cache.inputLayout);
  D3D11Ctx_IASetPrimitiveTopology(cache.topology);
  // The zero factor matters just to blend states that use the blend factor, and the mask
  // 0xFFFFFFFF writes every sample.
  D3D11Ctx_OMSetBlendState(cache.boundBlend, factor, 0xFFFFFFFF);
  D3D11Ctx_OMSetDepthStencilState(cache.boundDepthStencil, 0);
  D3D11Ctx_RSSetState(cache.boundRasterizer);
  D3D11Ctx_PSSetSamplers(0, 3, &cache.boundSamplers[0]);
  // Sent whether or not the cached set is consistent: the draw's own target must not stay bound.
  D3D11Ctx_OMSetRenderTargets(D3D11MaxRenderTargets, cache.renderTargetViews, cache.depthStencilView);
  D3D11Ctx_RSSetViewports(1, &cache.viewport);
  D3D11Ctx_PSSetShaderResources(0, 3, &cache.pixelResources[0]);
  return 0;
}

int Graphics_D3D11_StateCache_SetRenderTarget(int slot, ID3D11Texture2D* texture, ID3D11RenderTargetView* view) {
  if (!HasDevice() || slot < 0 || slot >= D3D11MaxRenderTargets) return -1;
  D3D11StateCache& cache = Cache();
  if (!Forced() && cache.renderTargets[slot] == texture && cache.renderTargetViews[slot] == view) return 0;
  // Before the slot changes, because the queued vertices belong on the old target.
  Flush();
  cache.renderTargets[slot] = texture;
  cache.renderTargetViews[slot] = view;
  // Cleared first, so an emptied slot keeps no size from its last texture.
  cache.renderTargetDescs[slot] = {};
  if (texture != nullptr) D3D11Texture2D_GetDesc(texture, &cache.renderTargetDescs[slot]);
  Graphics_D3D11_StateCache_ApplyRenderTargets();
  if (slot == 0 && texture != nullptr && view != nullptr) {
    // A smaller level of a mip-mapped target gets its own viewport; a full-size target leaves the
    // viewport to the draw area.
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc = {};
    D3D11RenderTargetView_GetDesc(view, &viewDesc);
    // Stays 0, meaning full size, for view kinds other than plain 2D textures and 2D arrays.
    UINT level = 0;
    if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) level = viewDesc.Texture2D.MipSlice;
    if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) level = viewDesc.Texture2DArray.MipSlice;
    const D3D11_TEXTURE2D_DESC& desc = cache.renderTargetDescs[slot];
    // Each level halves the size, with a minimum of 1. For a 256 x 64 texture, level 3 is 32 x 8,
    // and level 7 is 2 x 1 because 64 >> 7 is 0.
    const UINT width = desc.Width >> level > 0 ? desc.Width >> level : 1;
    const UINT height = desc.Height >> level > 0 ? desc.Height >> level : 1;
    if (width != desc.Width || height != desc.Height)
      Graphics_D3D11_StateCache_SetViewportRect(0, 0, static_cast<float>(width), static_cast<float>(height));
  }
  return 0;
}

// For use before a view is released. A stale pointer left in the cache could be sent again, or
// match a new view created at the same address and make its binding look unnecessary.
int Graphics_D3D11_StateCache_ForgetRenderTargetView(ID3D11RenderTargetView* view) {
  if (view == nullptr) return 0;
  D3D11StateCache& cache = Cache();
  // Goes on after a match, as the same view may sit in more than one slot.
  for (int slot = 0; slot < D3D11MaxRenderTargets; ++slot) {
    if (cache.renderTargetViews[slot] != view) continue;
    // With a device, the setter does the work: it draws what is queued for the view and updates
    // the bindings. The lines below serve the case without one, where the record alone can be
    // cleared.
    if (HasDevice() && Graphics_D3D11_StateCache_SetRenderTarget(slot, nullptr, nullptr) == 0) continue;
    cache.renderTargets[slot] = nullptr;
    cache.renderTargetViews[slot] = nullptr;
    cache.renderTargetDescs[slot] = {};
  }
  return 0;
}

int Graphics_D3D11_StateCache_SetDepthStencil(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
  if (!HasDevice()) return -1;
  D3D11StateCache& cache = Cache();
  if (!Forced() && cache.depthStencilTexture == texture && cache.depthStencilView == view) return 0;
  Flush();
  cache.depthStencilTexture = texture;
  cache.depthStencilView = view;
  // Zeroed so that no size from the previous depth buffer remains when the texture is null.
  cache.depthStencilDesc2D = {};
  if (texture != nullptr) D3D11Texture2D_GetDesc(texture, &cache.depthStencilDesc2D);
  return Graphics_D3D11_StateCache_ApplyRenderTargets();
}

// ---------------------------------------------------------------------------------------------
// Reset and re-application.

int Graphics_D3D11_StateCache_ApplyBaseState() {
  if (!HasDevice()) return -1;
  Flush();
  // Unset directly rather than through a cached setter. A hull or domain shader left bound would
  // change how the vertices of ordinary draws are processed.
  D3D11Ctx_HSSetShader(nullptr, nullptr, 0);
  D3D11Ctx_DSSetShader(nullptr, nullptr, 0);
  D3D11Ctx_CSSetShader(nullptr, nullptr, 0);
  // These calls turn the stored descriptions into state objects, so the descriptions have to be
  // final by now.
  Graphics_D3D11_StateCache_PickSamplerObjects();
  Graphics_D3D11_StateCache_PickRasterizerObject();
  Graphics_D3D11_StateCache_PickDepthStencilObject();
  Graphics_D3D11_StateCache_PickBlendObject();
  return 0;
}

int Graphics_D3D11_StateCache_ResetToDefaults() {
  D3D11StateCache& cache = Cache();
  Filter_ResetShaderHandles();
  Graphics_D3D11_DrawParams_Reset();
  // The descriptions below are written straight into the cache, past the setters, so nothing marks
  // them as changed. They also take effect without a device; ReapplyAll at the end marks and sends
  // them when there is one.
  cache.rasterizerDesc = {D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, TRUE, FALSE};
  // Set so that the setters called below act even where a value already equals the default.
  cache.ForceReapply = 1;
  const D3D11_DEPTH_STENCILOP_DESC keep = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                           D3D11_COMPARISON_ALWAYS};
  // Depth test and depth writes are both off. LESS_EQUAL is ready for when the test is enabled.
  cache.depthStencilDesc = {FALSE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_LESS_EQUAL, FALSE, 0xFF, 0xFF,
                            keep, keep};
  cache.explicitBlendDesc = {};
  for (D3D11_RENDER_TARGET_BLEND_DESC& target : cache.explicitBlendDesc.RenderTarget) {
    target = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
              D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  }
  for (D3D11_SAMPLER_DESC& desc : cache.samplerDescs) {
    // The widest possible level range leaves every mip level usable.
    desc = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
            D3D11_TEXTURE_ADDRESS_CLAMP, 0.0f, 16, D3D11_COMPARISON_ALWAYS, {0, 0, 0, 0}, -FLT_MAX, FLT_MAX};
  }
  // An address mode the front end never set (0) is clamp, as the samplers now are.
  DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  for (int* modes : {settings.addressU, settings.addressV, settings.addressW}) {
    for (int stage = 0; stage < kTextureStageCount; ++stage) {
      if (modes[stage] == 0) modes[stage] = D3D11_TEXTURE_ADDRESS_CLAMP;
    }
  }
  // Needs a device: the setters would refuse without one, and the plain cache fields set here are
  // left alone along with them.
  if (HasDevice()) {
    cache.drawMode = -1;
    Graphics_D3D11_StateCache_SetDrawMode(0);
    Graphics_D3D11_StateCache_SetMaxAnisotropy(16, -1);
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Graphics_D3D11_StateCache_SetTexCoordTransform(0, identity);
    // A zero in the last element marks a matrix that has not been set. One that is already in use
    // survives the reset.
    if (cache.viewMatrix[3][3] == 0.0f) std::memcpy(cache.viewMatrix, identity, sizeof(identity));
    cache.lightingEnable = 1;
  }
  MaterialParams material = {{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
  const uint32_t extra[4] = {};
  Graphics_D3D11_StateCache_SetMaterial(material, extra);
  if (HasDevice()) {
    Graphics_D3D11_StateCache_SetUseVertexDiffuse(1);
    Graphics_D3D11_StateCache_SetUseVertexSpecular(1);
    Graphics_D3D11_StateCache_SetSpecular(1);
    cache.fogEnable = 0;
  }
  Graphics_D3D11_StateCache_SetFogColor(0);
  if (HasDevice()) {
    cache.fogMode = 0;
    cache.fogStart = 0.0f;
    cache.fogEnd = 1.0f;
    cache.fogDensity = 1.0f;
    Graphics_D3D11_StateCache_UpdateFogConstants();
    std::memset(cache.globalAmbient, 0, sizeof(cache.globalAmbient));
    Graphics_D3D11_StateCache_UpdateLightAmbient();
  }
  const GraphicsSystemState& gs = g_GraphicsSystem;
  Graphics_D3D11_StateCache_SetViewport(
      D3D11_VIEWPORT{0.0f, 0.0f, static_cast<float>(gs.screenWidth), static_cast<float>(gs.screenHeight), 0.0f, 1.0f});
  if (HasDevice()) {
    // The pixel-shader flags go off in their registers too, which a rebuilt device takes over.
    Graphics_D3D11_DrawParams_SetIgnoreTextureAlpha(0);
    Graphics_D3D11_StateCache_SetPremultiplyOutput(0);
  }
  const D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
  // Drawing starts on the main window's back buffer. Without a device this call returns -1 and the
  // record keeps its earlier target.
  Graphics_D3D11_StateCache_SetRenderTarget(0, main.BackBuffer, main.BackBufferTarget);
  Graphics_D3D11_StateCache_SetBlendDesc(0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (HasDevice()) Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  cache.alphaTestEnabled = 0;
  cache.generalAlphaTest = 0;
  // Lowered first, because ReapplyAll raises and lowers the flag by itself.
  cache.ForceReapply = 0;
  Graphics_D3D11_StateCache_ReapplyAll();
  cache.StatesChanged = 1;
  // The next draw chooses its shaders afresh.
  g_D3D11DrawParams.shaderChoiceDirty = 1;
  g_D3D11DrawParams.textureChanged = 0;
  return 0;
}

// Feeds each cached value back through its own setter with the comparisons switched off. A new
// device thus receives the full state, with the cache as the source, which is why ForgetBindings
// keeps the descriptions. Without a device it returns and leaves the cache as it is.
void Graphics_D3D11_StateCache_ReapplyAll() {
  if (!HasDevice()) return;
  D3D11StateCache& cache = Cache();
  cache.ForceReapply = 1;
  cache.StatesChanged = 1;
  Graphics_D3D11_StateCache_SetFogEnable(cache.fogEnable);
  Graphics_D3D11_StateCache_SetViewport(cache.viewport);
  const D3D11DrawParams& params = g_D3D11DrawParams;
  Graphics_D3D11_DrawParams_SetTexture(params.texture, params.textureView);
  Graphics_D3D11_StateCache_ApplyBaseState();
  // A draw mode of -1 (filters set sampler by sampler) is refused here, so those filters stay.
  Graphics_D3D11_StateCache_SetDrawMode(cache.drawMode);
  // The shaders and the views they read follow the draw texture and the draw settings.
  Graphics_D3D11_DrawParams_ApplyShaders();
  // These run after ApplyBaseState and store the values they read, but mark the descriptions dirty
  // and leave pendingCommit set for a later commit.
  Graphics_D3D11_StateCache_SetDepthEnable(cache.depthStencilDesc.DepthEnable);
  Graphics_D3D11_StateCache_SetDepthWrite(cache.depthStencilDesc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL);
  Graphics_D3D11_StateCache_SetDepthFunc(cache.depthStencilDesc.DepthFunc);
  Graphics_D3D11_StateCache_SetDepthBias(cache.rasterizerDesc.DepthBias);
  Graphics_D3D11_StateCache_SetFillMode(cache.rasterizerDesc.FillMode);
  const D3D11_CULL_MODE cull = cache.rasterizerDesc.CullMode;
  // Translated back because the setter expects 0, 1 or 2. D3D11_CULL_NONE is itself 1, so passing
  // the enum value would switch back-face culling on.
  Graphics_D3D11_StateCache_SetCullMode(cull == D3D11_CULL_BACK ? 1 : cull == D3D11_CULL_FRONT ? 2 : 0);
  Graphics_D3D11_StateCache_SetMaterial(cache.material, cache.materialExtra);
  Graphics_D3D11_StateCache_SetSpecular(cache.specularEnable);
  Graphics_D3D11_StateCache_SetUseVertexDiffuse(cache.useVertexDiffuse);
  Graphics_D3D11_StateCache_SetUseVertexSpecular(cache.useVertexSpecular);
  D3D11Ctx_IASetPrimitiveTopology(cache.topology);
  // Skipped when null, so no null layout reaches the device from here.
  if (cache.inputLayout != nullptr) {
    D3D11Ctx_IASetInputLayout(cache.inputLayout);
    cache.StatesChanged = 1;
  }
  Graphics_D3D11_StateCache_SetVertexShader(cache.vertexShader, cache.vertexShaderIsLibrarys);
  if (cache.indexBuffer != nullptr) D3D11Ctx_IASetIndexBuffer(cache.indexBuffer, cache.indexFormat, 0);
  D3D11Ctx_GSSetShader(cache.geometryShader, nullptr, 0);
  Graphics_D3D11_StateCache_SetPixelShader(cache.pixelShader, cache.pixelShaderIsLibrarys);
  Graphics_D3D11_StateCache_SetVertexBuffer(cache.vertexBuffer, cache.vertexStride);
  Graphics_D3D11_StateCache_ApplyRenderTargets();
  D3D11Ctx_RSSetViewports(1, &cache.viewport);
  D3D11ConstantBuffer* const buffers[7] = {cache.CommonConstants,    cache.TransformConstants, cache.TextureConstants,
                                           cache.SkinConstants,      cache.PixelBaseConstants, cache.ShadowConstants,
                                           cache.FilterConstants};
  for (D3D11ConstantBuffer* buffer : buffers) {
    // A constant buffer that has not been created is left out of the upload; the bindings below
    // then give its slot a null object.
    if (buffer == nullptr) continue;
    // The contents are unchanged on the processor side, so the flag is raised by hand to have them
    // sent to the device's buffer.
    buffer->dirty = 1;
    Graphics_D3D11_ConstantBuffer_Upload(buffer);
  }
  // Goes through the cached setters, which still send equal pointers because ForceReapply is up.
  auto bind = [](int (*set)(int, int, ID3D11Buffer* const*), int slot, D3D11ConstantBuffer* buffer) {
    ID3D11Buffer* object = buffer != nullptr ? buffer->buffer : nullptr;
    set(slot, 1, &object);
  };
  // Slot numbers are the constant registers the shaders read, b0 to b3. The common constants sit
  // in slot 0 of both stages; the other slots differ between the two.
  bind(Graphics_D3D11_StateCache_SetVSConstantBuffers, 0, cache.CommonConstants);
  bind(Graphics_D3D11_StateCache_SetVSConstantBuffers, 1, cache.TransformConstants);
  bind(Graphics_D3D11_StateCache_SetVSConstantBuffers, 2, cache.TextureConstants);
  bind(Graphics_D3D11_StateCache_SetVSConstantBuffers, 3, cache.SkinConstants);
  bind(Graphics_D3D11_StateCache_SetPSConstantBuffers, 0, cache.CommonConstants);
  bind(Graphics_D3D11_StateCache_SetPSConstantBuffers, 1, cache.PixelBaseConstants);
  bind(Graphics_D3D11_StateCache_SetPSConstantBuffers, 2, cache.ShadowConstants);
  bind(Graphics_D3D11_StateCache_SetPSConstantBuffers, 3, cache.FilterConstants);
  // Must be last. Left raised, the flag would make every later setter call flush and resend.
  cache.ForceReapply = 0;
}

// Clears the record of what was bound, without calling the device or releasing any object;
// ownership stays with the code that made them. The teardown calls it after the device is gone.
// Without it, an object of the next device at the same address could be mistaken for one already
// bound. Descriptions, viewport and material stay, ready for ReapplyAll.
int Graphics_D3D11_StateCache_ForgetBindings() {
  D3D11StateCache& cache = Cache();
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
  // The lights are forgotten with the bindings. The rebuild in d3d11_startup.cpp therefore raises
  // lightingChanged and forceResend so that they are sent again.
  cache.highestEnabledLight = 0;
  std::memset(cache.lightEnable, 0, sizeof(cache.lightEnable));
  std::memset(cache.lights, 0, sizeof(cache.lights));
  cache.lightingEnable = 0;
  std::memset(cache.globalAmbient, 0, sizeof(cache.globalAmbient));
  // Cleared for both stages, so the next binding of each constant buffer differs from the record
  // and is sent.
  std::memset(cache.vertexConstantBuffers, 0, sizeof(cache.vertexConstantBuffers));
  std::memset(cache.pixelConstantBuffers, 0, sizeof(cache.pixelConstantBuffers));
  return 0;
}

}  // namespace DiVod
