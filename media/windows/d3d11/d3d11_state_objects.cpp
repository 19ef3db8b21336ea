// The state-object caches and the commit: the dirty descriptions of the state cache become
// bound blend, depth-stencil, rasterizer and sampler objects right before a draw. Objects are
// kept in flat caches by arithmetic keys; a description outside the keys gets a private object
// that is released as soon as another one is picked.
#include <cfloat>

#include "media/base/log.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_state_cache.h"

namespace DiVod {

// The macro pastes the D3D11 prefixes onto short names. After the cls and en values a row reads
// source, destination and operation for colour, then the same three for alpha, and dis closes it.
#define BLEND_ROW(cls, en, cs, cd, co, as, ad, ao, dis)                                              \
  {cls, en, D3D11_BLEND_##cs, D3D11_BLEND_##cd, D3D11_BLEND_OP_##co, D3D11_BLEND_##as, D3D11_BLEND_##ad, \
   D3D11_BLEND_OP_##ao, dis}
// The blend mode is the index into this table, so the order of the rows is fixed: a row put in the
// middle would shift the later modes together with their cache keys. Row 1 gives source times
// alpha plus destination times one minus alpha; row 16, with REV_SUBTRACT, gives destination minus
// source times alpha.
const D3D11BlendPreset D3D11BlendPresetTable[33] = {
    BLEND_ROW(0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    BLEND_ROW(0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    BLEND_ROW(0, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    BLEND_ROW(0, 1, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 1),
    BLEND_ROW(0, 1, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 0),
    BLEND_ROW(0, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    BLEND_ROW(0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    BLEND_ROW(0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    BLEND_ROW(0, 1, ZERO, ONE, ADD, ZERO, ONE, ADD, 0),
    BLEND_ROW(0, 1, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 0),
    BLEND_ROW(2, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    BLEND_ROW(1, 1, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 1),
    BLEND_ROW(3, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    BLEND_ROW(3, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    BLEND_ROW(0, 1, ONE, ZERO, ADD, ONE, ZERO, ADD, 0),
    BLEND_ROW(0, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),
    BLEND_ROW(0, 1, SRC_ALPHA, ONE, REV_SUBTRACT, SRC_ALPHA, ONE, REV_SUBTRACT, 1),
    BLEND_ROW(4, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),
    BLEND_ROW(4, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1),
    BLEND_ROW(4, 1, ONE, ONE, REV_SUBTRACT, ONE, ONE, REV_SUBTRACT, 1),
    BLEND_ROW(5, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),
    BLEND_ROW(6, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),
    BLEND_ROW(6, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1),
    BLEND_ROW(0, 1, ZERO, ZERO, ADD, ZERO, ZERO, ADD, 0),
    BLEND_ROW(0, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),
    BLEND_ROW(0, 1, ONE, ONE, ADD, ZERO, ONE, ADD, 0),
    BLEND_ROW(0, 1, DEST_COLOR, INV_SRC_ALPHA, ADD, ZERO, ONE, ADD, 0),
    BLEND_ROW(0, 1, ZERO, INV_SRC_COLOR, ADD, ZERO, INV_SRC_ALPHA, ADD, 0),
    BLEND_ROW(0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),
    BLEND_ROW(0, 1, SRC_ALPHA, ONE, ADD, ONE, ONE, ADD, 0),
    BLEND_ROW(0, 1, DEST_COLOR, INV_SRC_ALPHA, ADD, INV_SRC_ALPHA, INV_SRC_ALPHA, ADD, 0),
    BLEND_ROW(0, 1, ONE, INV_SRC_COLOR, ADD, INV_SRC_COLOR, INV_SRC_COLOR, ADD, 0),
    BLEND_ROW(0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 0),
};
#undef BLEND_ROW

namespace {

D3D11StateCache& Cache() { return g_D3D11StateCache; }

// The custom blend settings hold positions in this array, not D3D11 values, so factors must lie in
// 0 to 10 and the order must not change. Entries 2, 3, 6 and 7 are colour factors, which D3D11
// refuses in the alpha half of a blend.
const D3D11_BLEND kBlendFactors[11] = {
    D3D11_BLEND_ZERO,      D3D11_BLEND_ONE,           D3D11_BLEND_SRC_COLOR,  D3D11_BLEND_INV_SRC_COLOR,
    D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_INV_DEST_COLOR,
    D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT};
// Positions 0 to 4 are what the custom blend settings store for the colour and alpha operations.
const D3D11_BLEND_OP kBlendOps[5] = {D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT, D3D11_BLEND_OP_REV_SUBTRACT,
                                     D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX};
// Raw D3D11_FILTER values that can be cached. The position, not the value, goes into the sampler
// key, which keeps the key small: filter 21 sits at position 7. Adding an entry raises the highest
// key, so the sampler cache has to grow with it.
const int kFilters[18] = {0, 1, 4, 5, 16, 17, 20, 21, 85, 128, 129, 132, 133, 144, 145, 148, 149, 213};

// Releases a private object that is being replaced (shared ones stay in their slots).
template <typename T>
ULONG ReleaseCounted(T* object);
// The general template has no body, so a type without its own specialisation fails at link time
// instead of being released through the wrong call.
template <>
ULONG ReleaseCounted(ID3D11BlendState* object) { return D3D11Obj_ReleaseBlendState(object); }
template <>
ULONG ReleaseCounted(ID3D11DepthStencilState* object) { return D3D11Obj_ReleaseDepthStencilState(object); }
template <>
ULONG ReleaseCounted(ID3D11RasterizerState* object) { return D3D11Obj_ReleaseRasterizerState(object); }
template <>
ULONG ReleaseCounted(ID3D11SamplerState* object) { return D3D11Obj_ReleaseSamplerState(object); }

// The picked object replaces the bound one: a private bound object is released. A failed pick
// leaves the binding alone, since the device still holds it.
template <typename T>
void Bind(T*& bound, int& isPrivate, T* object, int objectPrivate) {
  // A shared object belongs to its cache slot and must not be released here. Letting go of the
  // private one before the new object is set works because the context holds its own reference to
  // what is bound.
  if (bound != nullptr && isPrivate && bound != object) ReleaseCounted(bound);
  bound = object;
  isPrivate = objectPrivate;
}

// ForceReapply makes a picker run although its state is unchanged. ApplyPending tests the dirty
// flags itself before it calls a picker, so ForceReapply alone has an effect only where a picker
// is called directly.
bool Pending(int dirty) { return dirty || Cache().ForceReapply; }

// Returns the cache slot of a depth-stencil description, or -1 if some field differs from what the
// key can express. Any field left out of the key must be compared with a fixed value here,
// otherwise two different descriptions would share one object.
int DepthStencilKey(const D3D11_DEPTH_STENCIL_DESC& d) {
  const D3D11_DEPTH_STENCILOP_DESC keep = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                           D3D11_COMPARISON_ALWAYS};
  auto same = [&](const D3D11_DEPTH_STENCILOP_DESC& face) {
    return face.StencilFailOp == keep.StencilFailOp && face.StencilDepthFailOp == keep.StencilDepthFailOp &&
           face.StencilPassOp == keep.StencilPassOp && face.StencilFunc == keep.StencilFunc;
  };
  // The stencil masks and face operations must have these values even while the stencil test is
  // off, because the key has no room for them. The limits on DepthEnable and DepthFunc keep the
  // digits of the key from overlapping.
  if (d.StencilEnable || d.StencilReadMask != 0xFF || d.StencilWriteMask != 0xFF || !same(d.FrontFace) ||
      !same(d.BackFace) || d.DepthEnable > 1 || d.DepthFunc < 1 || d.DepthFunc > 8) {
    return -1;
  }
  // DepthFunc stays below 9, so each sum belongs to one combination. Depth on, writes on and
  // LESS_EQUAL (4) give 18 + 9 + 4 = 31; the highest key is 18 + 9 + 8 = 35, so the cache needs at
  // least 36 slots.
  return d.DepthEnable * 18 + (d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 9 : 0) + d.DepthFunc;
}

// Works like DepthStencilKey: bias, scissor, winding and line smoothing must be at zero or off,
// since only cull mode, fill mode, depth clipping and multisampling enter the key.
int RasterizerKey(const D3D11_RASTERIZER_DESC& d) {
  if (d.FrontCounterClockwise || d.DepthBias != 0 || d.DepthBiasClamp != 0.0f || d.SlopeScaledDepthBias != 0.0f ||
      d.ScissorEnable || d.AntialiasedLineEnable || d.CullMode < 1 || d.CullMode > 3 || d.FillMode < 2 ||
      d.FillMode > 3 || d.DepthClipEnable > 1 || d.MultisampleEnable > 1) {
    return -1;
  }
  // The fill, clip and multisample parts add up to at most 12 + 2 + 1 = 15, below the step of 16
  // for the cull mode. Back culling (3), solid fill (3), clipping on and multisampling off give 48
  // + 12 + 2 = 62; the highest key is 63.
  return d.CullMode * 16 + d.FillMode * 4 + d.DepthClipEnable * 2 + d.MultisampleEnable;
}

int SamplerKey(const D3D11_SAMPLER_DESC& d) {
  int filter = -1;
  for (int index = 0; index < 18; ++index) {
    if (kFilters[index] == d.Filter) filter = index;
  }
  // Only the anisotropy values 1, 2 and 16 have a digit in the key. Another value, such as 4,
  // gives -1 and therefore a private sampler.
  const int anisotropy = d.MaxAnisotropy == 1 ? 0 : d.MaxAnisotropy == 2 ? 1 : d.MaxAnisotropy == 16 ? 2 : -1;
  auto address = [](D3D11_TEXTURE_ADDRESS_MODE mode) { return mode >= 1 && mode <= 5; };
  // The LOD limits are compared exactly, so only the full range from -FLT_MAX to FLT_MAX is
  // cached; a sampler clamped to certain mip levels becomes private.
  if (filter < 0 || anisotropy < 0 || !address(d.AddressU) || !address(d.AddressV) || !address(d.AddressW) ||
      d.MipLODBias != 0.0f || d.ComparisonFunc != D3D11_COMPARISON_ALWAYS || d.BorderColor[0] != 0.0f ||
      d.BorderColor[1] != 0.0f || d.BorderColor[2] != 0.0f || d.BorderColor[3] != 0.0f || d.MinLOD != -FLT_MAX ||
      d.MaxLOD != FLT_MAX) {
    return -1;
  }
  // A mixed-radix number: the address modes run from 1 to 5 and take base 6, the anisotropy digit
  // takes base 3. Filter position 7 with WRAP (1) on all axes and anisotropy 1 gives 43, 259, 1555
  // and finally 4665. The highest key is 11663, which the cache must be able to hold.
  return (((filter * 6 + d.AddressU) * 6 + d.AddressV) * 6 + d.AddressW) * 3 + anisotropy;
}

// The object of a cacheable description from its slot (made on first use), or a private one.
template <typename T, typename Desc>
int PickObject(const Desc& desc, int key, T** cache, HRESULT (*create)(const Desc*, T**), T*& bound,
               int& isPrivate, const wchar_t* sharedMessage, const wchar_t* privateMessage) {
  if (key >= 0) {
    // The object is created only if the slot is empty, so a description costs one creation until
    // the cache is released.
    if (cache[key] == nullptr && create(&desc, &cache[key]) != S_OK) {
      // The slot is emptied so that a later pick tries the creation again. The bound object and
      // its private flag are untouched on this path.
      cache[key] = nullptr;
      Log_AddFormatUtf16(sharedMessage);
      return -1;
    }
    Bind(bound, isPrivate, cache[key], 0);
    return 0;
  }
  // A private object is made anew on each pick, even if the description equals the previous one,
  // because no slot remembers it.
  T* object = nullptr;
  if (create(&desc, &object) != S_OK) {
    Log_AddFormatUtf16(privateMessage);
    return -1;
  }
  Bind(bound, isPrivate, object, 1);
  return 0;
}

}  // namespace

// Needs a blendMode of -1, or from 0 to 32. The value -1 takes the explicit description, 32 the
// custom settings and the rest the preset table; keepAlpha has an effect only on the presets.
int Graphics_D3D11_StateCache_PickBlendObject() {
  D3D11StateCache& cache = Cache();
  if (!Pending(cache.blendDirty)) return 0;
  cache.blendDirty = 0;
  if (cache.blendMode == -1) {
    ID3D11BlendState* object = nullptr;
    if (D3D11Dev_CreateBlendState(&cache.explicitBlendDesc, &object) != S_OK) {
      Log_AddFormatUtf16(L"ID3D11BlendState の作成に失敗しました　箇所１");
      return -1;
    }
    Bind(cache.boundBlend, cache.blendPrivate, object, 1);
  } else if (cache.blendMode == 32) {
    // The order is enable, then colour source, destination and operation, then the same for alpha.
    // The entries index the two arrays above unchecked, so whoever stores them must keep factors
    // within 0 to 10 and operations within 0 to 4.
    const int* custom = cache.customBlend;
    D3D11_BLEND_DESC desc = {};
    for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) {
      target = {custom[0] ? TRUE : FALSE, kBlendFactors[custom[1]], kBlendFactors[custom[2]], kBlendOps[custom[3]],
                kBlendFactors[custom[4]], kBlendFactors[custom[5]], kBlendOps[custom[6]],
                D3D11_COLOR_WRITE_ENABLE_ALL};
    }
    ID3D11BlendState* object = nullptr;
    if (D3D11Dev_CreateBlendState(&desc, &object) != S_OK) {
      Log_AddFormatUtf16(L"ID3D11BlendState の作成に失敗しました　箇所３");
      return -1;
    }
    Bind(cache.boundBlend, cache.blendPrivate, object, 1);
  } else {
    // Each preset has two neighbouring slots, the odd one for keepAlpha: mode 1 uses slot 2, or
    // slot 3 if alpha is kept. Modes up to 31 reach slot 63.
    const int key = cache.blendMode * 2 + (cache.keepAlpha ? 1 : 0);
    if (cache.blendCache[key] == nullptr) {
      const D3D11BlendPreset& row = D3D11BlendPresetTable[cache.blendMode];
      D3D11_BLEND_DESC desc = {};
      // The zeroed description leaves IndependentBlendEnable off, so D3D11 applies the first entry
      // to all render targets; the others are filled alike.
      for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) {
        target = {row.enable ? TRUE : FALSE, row.colourSource, row.colourDestination, row.colourOp, row.alphaSource,
                  row.alphaDestination, row.alphaOp, D3D11_COLOR_WRITE_ENABLE_ALL};
        // Zero times source plus one times destination leaves the target's alpha as it was. This
        // works through the blend unit, so it counts only for rows that enable blending.
        if (cache.keepAlpha) {
          target.SrcBlendAlpha = D3D11_BLEND_ZERO;
          target.DestBlendAlpha = D3D11_BLEND_ONE;
          target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        }
      }
      if (D3D11Dev_CreateBlendState(&desc, &cache.blendCache[key]) != S_OK) {
        cache.blendCache[key] = nullptr;
        Log_AddFormatUtf16(L"ID3D11BlendState の作成に失敗しました　箇所２");
        return -1;
      }
    }
    Bind(cache.boundBlend, cache.blendPrivate, cache.blendCache[key], 0);
  }
  // Neither the presets nor the custom factors use D3D11_BLEND_BLEND_FACTOR, so zeros do not
  // affect them; an explicit description that uses it blends with zero. The full mask lets all
  // samples be written.
  static const FLOAT factor[4] = {0, 0, 0, 0};
  D3D11Ctx_OMSetBlendState(cache.boundBlend, factor, 0xFFFFFFFF);
  return 0;
}

int Graphics_D3D11_StateCache_PickDepthStencilObject() {
  D3D11StateCache& cache = Cache();
  if (!Pending(cache.depthStencilDirty)) return 0;
  cache.depthStencilDirty = 0;
  if (PickObject(cache.depthStencilDesc, DepthStencilKey(cache.depthStencilDesc), cache.depthStencilCache,
                 D3D11Dev_CreateDepthStencilState, cache.boundDepthStencil, cache.depthStencilPrivate,
                 L"ID3D11DepthStencilState の作成に失敗しました　箇所２",
                 L"ID3D11DepthStencilState の作成に失敗しました　箇所１") < 0) {
    return -1;
  }
  // The stencil reference is fixed at 0, so a description with stencil enabled compares against
  // and replaces with 0.
  D3D11Ctx_OMSetDepthStencilState(cache.boundDepthStencil, 0);
  return 0;
}

int Graphics_D3D11_StateCache_PickRasterizerObject() {
  D3D11StateCache& cache = Cache();
  if (!Pending(cache.rasterizerDirty)) return 0;
  cache.rasterizerDirty = 0;
  if (PickObject(cache.rasterizerDesc, RasterizerKey(cache.rasterizerDesc), cache.rasterizerCache,
                 D3D11Dev_CreateRasterizerState, cache.boundRasterizer, cache.rasterizerPrivate,
                 L"ID3D11RasterizerState の作成に失敗しました　箇所２",
                 L"ID3D11RasterizerState の作成に失敗しました　箇所１") < 0) {
    return -1;
  }
  D3D11Ctx_RSSetState(cache.boundRasterizer);
  return 0;
}

// Picks an object for each changed sampler and sends neighbours in one call. With slots 0, 1 and 3
// changed, slot 2 ends the run and sends two samplers from slot 0; slot 3 then starts a new run.
int Graphics_D3D11_StateCache_PickSamplerObjects() {
  D3D11StateCache& cache = Cache();
  if (!Pending(cache.samplersDirty)) return 0;
  cache.samplersDirty = 0;
  int run = 0;
  for (int sampler = 0; sampler < D3D11SamplerSlots; ++sampler) {
    if (!cache.samplerDirty[sampler] && !cache.ForceReapply) {
      if (run > 0) D3D11Ctx_PSSetSamplers(sampler - run, run, &cache.boundSamplers[sampler - run]);
      run = 0;
      continue;
    }
    cache.samplerDirty[sampler] = 0;
    const D3D11_SAMPLER_DESC& desc = cache.samplerDescs[sampler];
    if (PickObject(desc, SamplerKey(desc), cache.samplerCache, D3D11Dev_CreateSamplerState,
                   cache.boundSamplers[sampler], cache.samplerPrivate[sampler],
                   L"ID3D11SamplerState の作成に失敗しました　箇所２",
                   L"ID3D11SamplerState の作成に失敗しました　箇所１") < 0) {
      // The failing sampler and the changed ones not sent yet stay dirty for the next commit.
      cache.samplerDirty[sampler] = 1;
      // Their objects are already in boundSamplers, but the context has not received them. If
      // slots 1 and 2 are picked and slot 3 fails, run is 2 and both are marked again; runs sent
      // earlier stay clean.
      for (int unsent = sampler - run; unsent < sampler; ++unsent) cache.samplerDirty[unsent] = 1;
      // The summary flag was cleared at the start. Without raising it again the next commit would
      // not look at the single flags.
      cache.samplersDirty = 1;
      cache.pendingCommit = 1;
      return -1;
    }
    ++run;
  }
  // A run that reaches the last slot has no clean sampler after it to trigger the send in the
  // loop.
  if (run > 0) D3D11Ctx_PSSetSamplers(D3D11SamplerSlots - run, run, &cache.boundSamplers[D3D11SamplerSlots - run]);
  return 0;
}

// Results of the pickers are ignored here, so a failure in one group does not keep the others or
// the constants from being applied.
void Graphics_D3D11_StateCache_ApplyPending() {
  D3D11StateCache& cache = Cache();
  if (cache.samplersDirty) Graphics_D3D11_StateCache_PickSamplerObjects();
  if (cache.rasterizerDirty) Graphics_D3D11_StateCache_PickRasterizerObject();
  if (cache.depthStencilDirty) Graphics_D3D11_StateCache_PickDepthStencilObject();
  if (cache.blendDirty) Graphics_D3D11_StateCache_PickBlendObject();
  if (cache.constantsDirty) {
    cache.constantsDirty = 0;
    D3D11ConstantBuffer* const buffers[7] = {cache.CommonConstants,    cache.TransformConstants,
                                             cache.TextureConstants,   cache.SkinConstants,
                                             cache.PixelBaseConstants, cache.ShadowConstants,
                                             cache.FilterConstants};
    // constantsDirty only says that some buffer changed; the flag of each buffer decides whether
    // it is uploaded. Buffers that do not exist are passed over.
    for (D3D11ConstantBuffer* buffer : buffers) {
      if (buffer != nullptr && buffer->dirty) Graphics_D3D11_ConstantBuffer_Upload(buffer);
    }
  }
  // A failed pick keeps its flag for the next commit.
  cache.pendingCommit = cache.samplersDirty | cache.rasterizerDirty | cache.depthStencilDirty | cache.blendDirty;
}

namespace {
template <typename T>
void ReleaseAll(T*& bound, int& isPrivate, T** cache, int slots) {
  // Only a private object is released through the binding. A shared one is also in the cache and
  // goes with its slot below, so releasing it here too would drop its reference twice.
  if (bound != nullptr && isPrivate) ReleaseCounted(bound);
  bound = nullptr;
  isPrivate = 0;
  for (int slot = 0; slot < slots; ++slot) {
    if (cache[slot] != nullptr) {
      ReleaseCounted(cache[slot]);
      cache[slot] = nullptr;
    }
  }
}
}  // namespace

// Clearing the dirty flag means the next commit does not pick from the emptied cache until the
// blend state is marked as changed again.
int Graphics_D3D11_StateCache_ReleaseBlendObjects() {
  D3D11StateCache& cache = Cache();
  cache.blendDirty = 0;
  ReleaseAll(cache.boundBlend, cache.blendPrivate, cache.blendCache, D3D11BlendCacheSlots);
  return 0;
}

int Graphics_D3D11_StateCache_ReleaseDepthStencilObjects() {
  D3D11StateCache& cache = Cache();
  cache.depthStencilDirty = 0;
  ReleaseAll(cache.boundDepthStencil, cache.depthStencilPrivate, cache.depthStencilCache,
             D3D11DepthStencilCacheSlots);
  return 0;
}

int Graphics_D3D11_StateCache_ReleaseRasterizerObjects() {
  D3D11StateCache& cache = Cache();
  cache.rasterizerDirty = 0;
  ReleaseAll(cache.boundRasterizer, cache.rasterizerPrivate, cache.rasterizerCache, D3D11RasterizerCacheSlots);
  return 0;
}

// There is one binding per sampler slot but a single cache for all of them, so the private objects
// are released in a loop of their own before the shared ones.
int Graphics_D3D11_StateCache_ReleaseSamplerObjects() {
  D3D11StateCache& cache = Cache();
  cache.samplersDirty = 0;
  for (int sampler = 0; sampler < D3D11SamplerSlots; ++sampler) {
    cache.samplerDirty[sampler] = 0;
    if (cache.boundSamplers[sampler] != nullptr && cache.samplerPrivate[sampler]) {
      D3D11Obj_ReleaseSamplerState(cache.boundSamplers[sampler]);
    }
    cache.boundSamplers[sampler] = nullptr;
    cache.samplerPrivate[sampler] = 0;
  }
  ID3D11SamplerState* none = nullptr;
  int notPrivate = 0;
  ReleaseAll(none, notPrivate, cache.samplerCache, D3D11SamplerCacheSlots);
  return 0;
}

}  // namespace DiVod
