// Draw parameters and the shader and blend choice (see d3d11_draw_params.h).
#include "media/windows/d3d11/d3d11_draw_params.h"

#include <cstring>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/shader_handles.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_handle_objects.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

// Collects the inputs of the pixel shader and blend choice and applies them to the device state
// just before drawing. The setters record textures, blend mode and alpha test, send out geometry
// batched under the old values and raise shaderChoiceDirty or textureChanged. PrepareDraw then
// pushes the front end's settings through the state cache and, when one of those marks is up, has
// ApplyShaders pick shader, views, alpha test and blend description. DrawNeedsPreparation tells
// beforehand whether that work is due. The all-zero start value differs from what Reset leaves,
// notably in the alpha test mode.
D3D11DrawParams g_D3D11DrawParams = {};

namespace {

D3D11DrawParams& Params() { return g_D3D11DrawParams; }
bool HasDevice() { return g_GraphicsApi.device != nullptr; }
bool Forced() { return g_D3D11StateCache.ForceReapply != 0; }

void FlushAllPending() {
  Graphics_D3D11_FlushPendingVertices(0);
  MV1_FlushDeferredDraw();
}

// The alpha test a choice ends with.
struct AlphaTest {
  int on;
  // The comparison. Mode 5 is the one the ordinary shaders serve; another mode makes ApplyShaders
  // take the general alpha test variant.
  int mode;
  int reference;
};

AlphaTest GreaterThan(int reference) { return AlphaTest{1, 5, reference}; }
// The setters receive these values even with the test off. A reference of -1 lies below any alpha,
// so a greater-than comparison still passes each pixel.
constexpr AlphaTest kTestOff = {0, 5, -1};

}  // namespace

int Graphics_D3D11_DrawParams_Reset() {
  D3D11DrawParams& p = Params();
  p = {};
  // -1 means that no alpha test was requested and leaves it to ApplyShaders to derive one; 0 would
  // count as a requested mode.
  p.alphaTestMode = -1;
  p.borderParameter = -1;
  p.shaderChoiceDirty = 1;
  return 0;
}

int Graphics_D3D11_DrawParams_SetTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view) {
  if (!HasDevice()) return -1;
  D3D11DrawParams& p = Params();
  if (p.texture == texture && !Forced()) return 0;
  if (!Forced()) FlushAllPending();
  p.textureChanged = 1;
  // The shader table depends on whether a texture is there, not on which one. A swap of one
  // texture for another needs just new views, which textureChanged brings about.
  if ((p.texture == nullptr) != (texture == nullptr)) p.shaderChoiceDirty = 1;
  p.texture = texture;
  p.textureView = view;
  g_D3D11StateCache.StatesChanged = 1;
  return 0;
}

int Graphics_D3D11_DrawParams_SetBlendTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width,
                                              int height) {
  if (!HasDevice()) return -1;
  D3D11DrawParams& p = Params();
  if (p.blendTexture == texture && !Forced()) return 0;
  if (!Forced()) FlushAllPending();
  p.textureChanged = 1;
  g_D3D11StateCache.StatesChanged = 1;
  if ((p.blendTexture == nullptr) != (texture == nullptr)) p.shaderChoiceDirty = 1;
  p.blendTexture = texture;
  p.blendTextureView = view;
  if (texture != nullptr) {
    p.blendTextureWidth = static_cast<float>(width);
    p.blendTextureHeight = static_cast<float>(height);
    p.blendTextureReciprocalWidth = width != 0 ? 1.0f / static_cast<float>(width) : 0.0f;
    p.blendTextureReciprocalHeight = height != 0 ? 1.0f / static_cast<float>(height) : 0.0f;
  }
  return 0;
}

int Graphics_D3D11_DrawParams_SetBlendGraphParams(int type, const int* params) {
  if (!HasDevice()) return -1;
  D3D11DrawParams& p = Params();
  // Each type reads just its own values: params[0] for type 0, params[0] and params[1] for type 1,
  // none for type 2. An unknown type returns before anything is changed.
  bool unchanged = false;
  switch (type) {
    case 0:
      unchanged = p.blendGraphType == 0 && p.ratio == params[0];
      break;
    case 1:
      unchanged = p.blendGraphType == 1 && p.borderParameter == params[0] && p.borderRange == params[1];
      break;
    case 2:
      unchanged = p.blendGraphType == 2;
      break;
    default:
      return -1;
  }
  if (unchanged && !Forced()) return 0;
  if (!Forced()) FlushAllPending();
  if (type == 0) p.ratio = params[0];
  if (type == 1) {
    p.borderParameter = params[0];
    p.borderRange = params[1];
  }
  p.blendGraphType = type;
  p.shaderChoiceDirty = 1;
  g_D3D11StateCache.StatesChanged = 1;
  return 0;
}

int Graphics_D3D11_DrawParams_SetBlendMode(int blendMode, const int customBlend[7], int alphaTestTexture,
                                           int useTextureAlpha) {
  if (!HasDevice()) return -1;
  D3D11DrawParams& p = Params();
  if (!Forced() && p.blendMode == blendMode && std::memcmp(p.customBlend, customBlend, sizeof(p.customBlend)) == 0 &&
      p.alphaTestTexture == alphaTestTexture && p.useTextureAlpha == useTextureAlpha)
    return 0;
  FlushAllPending();
  p.blendMode = blendMode;
  std::memcpy(p.customBlend, customBlend, sizeof(p.customBlend));
  p.alphaTestTexture = alphaTestTexture;
  p.useTextureAlpha = useTextureAlpha;
  g_D3D11StateCache.StatesChanged = 1;
  p.shaderChoiceDirty = 1;
  return 0;
}

int Graphics_D3D11_DrawParams_SetAlphaTest(int mode, int reference) {
  if (!HasDevice()) return -1;
  D3D11DrawParams& p = Params();
  if (!Forced() && p.alphaTestMode == mode && p.alphaTestReference == reference) return 0;
  FlushAllPending();
  p.alphaTestMode = mode;
  p.alphaTestReference = reference;
  g_D3D11StateCache.StatesChanged = 1;
  p.shaderChoiceDirty = 1;
  return 0;
}

int Graphics_D3D11_DrawParams_SetIgnoreTextureAlpha(int flag) {
  if (!HasDevice()) return -1;
  D3D11DrawParams& p = Params();
  if (!Forced() && p.ignoreTextureAlpha == flag) return 0;
  FlushAllPending();
  p.ignoreTextureAlpha = flag;
  if (D3D11ConstantBuffer* buffer = g_D3D11StateCache.PixelBaseConstants) {
    reinterpret_cast<float*>(buffer->data)[3 * 4 + 3] = flag ? 1.0f : 0.0f;
    Graphics_D3D11_ConstantBuffer_MarkDirty(buffer);
  }
  p.shaderChoiceDirty = 1;
  return 0;
}

int Graphics_D3D11_EffectiveBlendMode() {
  const D3D11DrawParams& p = Params();
  int mode = p.blendMode;
  if (mode == 3) return 16;
  if (mode != 0) return mode;
  // Only mode 0 gets this far. Mode 14 applies to a target with alpha, but a texture that blends
  // turns it into 1: with drawTargetAlpha set, a plain texture gives 14 and one with
  // useTextureAlpha gives 1.
  if (g_GraphicsSystem.drawTargetAlpha) mode = 14;
  if (p.texture != nullptr) {
    const int a = p.useTextureAlpha, b = p.alphaTestTexture;
    // With a blend texture, the alpha test or a border graph is enough to need blending; with a
    // single texture just useTextureAlpha counts, and an alpha-tested one stays unblended.
    const bool blends = p.blendTexture != nullptr
                            ? (p.blendGraphType == 1 || a == 1 || b == 1)
                            : a == 1;
    if (blends) mode = 1;
  }
  return mode;
}

// Turns the border position into a scale z and an offset w, which ApplyShaders passes on in the
// texture factor. The narrower the range class, the larger z.
void Graphics_D3D11_BorderRamp(int range, int parameter, float* z, float* w) {
  int scale, top, threshold, step;
  if (range <= 64) {
    *z = 4.0f, scale = 1280, threshold = 1024, step = 64;
  } else if (range <= 128) {
    *z = 2.0f, scale = 768, threshold = 512, step = 128;
  } else {
    *z = 1.0f, scale = 512, threshold = 256, step = 255;
  }
  top = scale;
  // t falls from the scale to 0 as the parameter rises from 0 to 255. For a range of 64 and a
  // parameter of 128 it is 1280 - 642 = 638.
  const int t = top - top * parameter / 255;
  // Below the threshold w is negative, above it positive, and both halves meet at 0. The 638 of
  // the example, under 1024, gives 255 - 158 = 97 and a w of about -0.38. Parameter 255 gives -1;
  // parameter 0 gives step / 255.
  if (t < threshold) {
    *w = static_cast<float>(255 - 255 * t / threshold) / -255.0f;
  } else {
    *w = static_cast<float>((t - threshold) * step / 256) / 255.0f;
  }
}

namespace {

// The shadow maps of the settings' slots go to view slots 8-10, each read through its own
// clamped, linear sampler; the new view count.
int BindShadowMaps(ID3D11ShaderResourceView** views, int viewCount) {
  const GraphicsSystemState& gs = g_GraphicsSystem;
  if (gs.shadowMapSlotCount <= 0) return viewCount;
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
    const int handle = gs.shadowMapSlots[slot];
    const ShadowMapHandleData* map = handle > 0 ? ShadowMapHandle_GetRecord(handle, 0) : nullptr;
    if (map == nullptr) continue;
    const D3D11ShadowMapTextures* textures = Graphics_D3D11_ShadowMapTexturesOf(map);
    const int index = D3D11ShadowMapFirstSlot + slot;
    views[index] = textures != nullptr ? textures->colourView : nullptr;
    Graphics_D3D11_StateCache_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                                                   D3D11_TEXTURE_ADDRESS_CLAMP, index);
    Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, index);
    // Views are bound as one run from slot 0, so the count has to reach past the highest used
    // index: a lone map at index 9 makes it 10, with null views in the gap.
    viewCount = index + 1;
  }
  return viewCount;
}

}  // namespace

int Graphics_D3D11_DrawParams_ApplyShaders() {
  if (!HasDevice()) return -1;
  D3D11DrawParams& p = Params();
  D3D11StateCache& cache = g_D3D11StateCache;
  D3D11VertexBatch& batch = g_D3D11VertexBatch;
  const D3D11BaseShaderSet& shaders = g_D3D11BaseShaders;
  p.shaderChoiceDirty = 0;
  p.textureChanged = 0;
  cache.StatesChanged = 1;

  const int bm = Graphics_D3D11_EffectiveBlendMode();
  const D3D11BlendPreset& preset = D3D11BlendPresetTable[bm >= 0 && bm <= 32 ? bm : 0];
  const int pixelClass = preset.pixelClass;
  const int a = p.useTextureAlpha, b = p.alphaTestTexture;
  const bool textured = p.texture != nullptr;
  // t is 1 for a texture drawn with neither alpha blending nor alpha test. A single texture also
  // needs the depth test off; with a blend texture that condition falls away.
  const int t = textured && a == 0 && b == 0 && (cache.depthStencilDesc.DepthEnable == FALSE || p.blendTexture != nullptr)
                    ? 1
                    : 0;
  ID3D11ShaderResourceView* views[16] = {};
  int viewCount = 0;
  AlphaTest test = kTestOff;
  int blendModeForDesc = bm;
  bool factorSet = false;
  float factor[4] = {0, 0, 0, 0};
  bool borderType = false;
  int at = 0;
  ID3D11PixelShader* shader = nullptr;
  int table = -1;  // textured table: 0 plain, 1-3 blend graph types 0-2

  if (!textured) {
    batch.vertexType = 0;
  } else if (p.blendTexture == nullptr) {
    batch.vertexType = 1;
    views[0] = p.textureView;
    viewCount = 1;
    if (b == 1) {
      test = GreaterThan(16);
    } else if (preset.enable == 1 && preset.discard == 1) {
      test = GreaterThan(0);
    }
    table = 0;
  } else {
    batch.vertexType = 2;
    views[0] = p.textureView;
    views[1] = p.blendTextureView;
    viewCount = 2;
    switch (p.blendGraphType) {
      case 0:
        if (b == 1 || preset.enable == 1 || a == 1) test = GreaterThan(0);
        factorSet = true;
        factor[0] = factor[1] = factor[2] = 1.0f;
        // Ratio 255 becomes 1.0 and 128 about 0.502, carried in the factor's alpha.
        factor[3] = static_cast<float>(p.ratio) / 255.0f;
        table = 1;
        break;
      case 1:
        borderType = true;
        table = 2;
        factorSet = true;
        // A border of range 0 or 1 is a hard edge: the alpha test cuts it and the blend
        // description falls back to mode 0. With parameter 0 on a texture with alpha the reference
        // becomes 1 in place of 0. Wider borders keep their blend mode and use the ramp.
        if (p.borderRange <= 1) {
          test = AlphaTest{1, 7, p.borderParameter == 0 && (a == 1 || b == 1) ? 1 : p.borderParameter};
          blendModeForDesc = 0;
          factor[2] = 1.0f;
        } else {
          Graphics_D3D11_BorderRamp(p.borderRange, p.borderParameter, &factor[2], &factor[3]);
        }
        break;
      default:
        if (preset.enable == 1) test = GreaterThan(0);
        table = 3;
        break;
    }
  }
  // A border graph ignores the requested alpha test. skip is set at parameter 255 and cleared in
  // the other cases, so that it does not outlast the border.
  if (borderType) {
    at = test.on ? 1 : 0;
    batch.skip = p.borderParameter == 255 ? 1 : 0;
  } else {
    // A requested test replaces the one derived above, so a mode set through SetAlphaTest wins
    // over the texture's needs.
    if (p.alphaTestMode != -1) test = AlphaTest{1, p.alphaTestMode, p.alphaTestReference};
    at = test.on && test.mode != 5 ? 1 : 0;
    batch.skip = 0;
  }
  if (!textured) {
    shader = shaders.untextured[pixelClass * 2 + at];
  } else {
    // Each pixel class has eight entries, of which t and at address the first four: class 2 with t
    // and at both 1 gives 16 + 2 + 1 = 19.
    const int index = pixelClass * 8 + t * 2 + at;
    shader = shaders.textured[table][index];
    // A choice runs on an empty batch: the textured kinds start from a mapped buffer.
    if (batch.mapped == nullptr) Graphics_D3D11_FlushPendingVertices(0);
    batch.write = batch.mapped;
  }
  viewCount = BindShadowMaps(views, viewCount);
  if (viewCount > 0) Graphics_D3D11_StateCache_SetPSResources(0, viewCount, views);
  cache.alphaTestEnabled = test.on;
  cache.generalAlphaTest = at;
  Graphics_D3D11_StateCache_SetAlphaTestThreshold(test.reference);
  Graphics_D3D11_StateCache_SetAlphaTestFunc(test.mode);
  if (factorSet) Graphics_D3D11_StateCache_SetTextureFactor(factor[0], factor[1], factor[2], factor[3]);
  const int* c = p.customBlend;
  Graphics_D3D11_StateCache_SetBlendDesc(blendModeForDesc, c[0], c[1], c[2], c[3], c[4], c[5], c[6], 0);
  Graphics_D3D11_StateCache_SetPixelShader(shader, 1);
  return 0;
}

// PrepareDraw clears two of these marks at its start, and setters it calls can raise StatesChanged
// again; the following draw is then prepared once more.
int Graphics_D3D11_DrawNeedsPreparation(uint32_t flags) {
  return g_GraphicsSystem.drawSettings.changed != 0 || g_D3D11StateCache.StatesChanged != 0 ||
                 Params().lastFlags != flags
             ? 1
             : 0;
}

void Graphics_D3D11_PrepareDraw(uint32_t flags) {
  D3D11StateCache& cache = g_D3D11StateCache;
  DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  D3D11DrawParams& p = Params();
  // Cleared before the setters run, so that a change they report is not lost.
  cache.StatesChanged = 0;
  settings.changed = 0;
  // Lighting from the front end's lights, and its material when that changed; the vertex colours
  // stay the material sources.
  const LightState& lights = g_GraphicsSystem.transform.lights;
  if ((flags & D3D11Draw_Lighting) != 0 && !lights.lightingDisabled) {
    if (lights.lightingChanged) {
      Light_ApplyToDevice();
    } else if (!cache.lightingEnable) {
      Graphics_D3D11_StateCache_SetLighting(1);
    }
  } else if (cache.lightingEnable) {
    Graphics_D3D11_StateCache_SetLighting(0);
  }
  if (settings.materialChanged) {
    settings.materialChanged = 0;
    Graphics_D3D11_StateCache_SetMaterial(lights.defaultMaterial, settings.materialExtra);
  }
  Graphics_D3D11_StateCache_SetUseVertexDiffuse(1);
  Graphics_D3D11_StateCache_SetUseVertexSpecular(1);
  Graphics_D3D11_StateCache_SetSpecular((flags & D3D11Draw_Specular) != 0 ? 1 : 0);
  // Depth: the 3D quadruple or the 2D one.
  const DepthSettings& depth = (flags & D3D11Draw_3D) != 0 ? settings.depth3D : settings.depth2D;
  if (depth.use != 0) {
    Graphics_D3D11_StateCache_SetDepthEnable(1);
    Graphics_D3D11_StateCache_SetDepthWrite(depth.write != 0 ? 1 : 0);
    Graphics_D3D11_StateCache_SetDepthFunc(static_cast<D3D11_COMPARISON_FUNC>(depth.compareFunction));
    Graphics_D3D11_StateCache_SetDepthBias(depth.bias);
  } else {
    Graphics_D3D11_StateCache_SetDepthEnable(0);
    Graphics_D3D11_StateCache_SetDepthWrite(0);
  }
  Graphics_D3D11_StateCache_SetFillMode(static_cast<D3D11_FILL_MODE>(settings.fillMode));
  // A draw without the fog flag gets none, whatever the setting; the next one prepared with it
  // brings the setting back.
  Graphics_D3D11_StateCache_SetFogEnable((flags & D3D11Draw_Fog) != 0 ? settings.fogEnable : 0);
  if ((flags & D3D11Draw_KeepBlendAndShaders) == 0) {
    int a = 0, b = 0;
    const uint32_t alphaBits = D3D11Draw_TextureAlpha | D3D11Draw_TextureAlphaTest;
    if ((flags & D3D11Draw_Textured) != 0 && (flags & D3D11Draw_Transparent) != 0 && (flags & alphaBits) != 0) {
      // Modes other than 0 and 8 take the texture's alpha for blending, even when the draw asks
      // for the alpha test alone.
      if (settings.blendMode != 0 && settings.blendMode != 8) {
        a = 1;
      } else if ((flags & D3D11Draw_WholePixels) == 0 && settings.sampleMode == 1) {
        a = 1;
      } else {
        a = (flags & D3D11Draw_TextureAlpha) != 0 ? 1 : 0;
        b = (flags & D3D11Draw_TextureAlphaTest) != 0 ? 1 : 0;
      }
    }
    // SetBlendMode takes the alpha test flag before the texture alpha flag, hence b ahead of a;
    // both are ints, so the compiler would not notice a swap.
    Graphics_D3D11_DrawParams_SetBlendMode(settings.blendMode, settings.customBlend, b, a);
    Graphics_D3D11_DrawParams_SetAlphaTest(settings.alphaTestMode, settings.alphaTestRef);
    // The last condition repeats the choice when the cache says that the pixel shader is not the
    // library's own, even though no input changed.
    if (p.shaderChoiceDirty || p.textureChanged ||
        (g_GraphicsSystem.shaderSupport && !cache.pixelShaderIsLibrarys))
      Graphics_D3D11_DrawParams_ApplyShaders();
  }
  Graphics_D3D11_StateCache_SetDrawMode(settings.sampleMode);
  Graphics_D3D11_StateCache_SetMaxAnisotropy(settings.maxAnisotropy, -1);
  if ((flags & D3D11Draw_Cull) != 0) {
    Graphics_D3D11_StateCache_SetCullMode(settings.cullMode);
  } else if (cache.rasterizerDesc.CullMode != D3D11_CULL_NONE) {
    Graphics_D3D11_StateCache_SetCullMode(0);
  }
  TransformMatrices& transform = g_GraphicsSystem.transform.matrices;
  // The transform is sent once and then marked as applied; while the mark stays set, the registers
  // keep what they have.
  if (!transform.textureTransformApplied) {
    Graphics_D3D11_StateCache_SetTexCoordTransform(transform.textureTransformUse,
                                                   transform.textureTransform.m);
    transform.textureTransformApplied = 1;
    cache.StatesChanged = 1;
  }
  if ((flags & D3D11Draw_AllSamplerAddress) != 0) {
    for (int sampler = 0; sampler < D3D11SamplerSlots; ++sampler) {
      const auto u = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(settings.addressU[sampler]);
      const auto v = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(settings.addressV[sampler]);
      const D3D11_SAMPLER_DESC& desc = cache.samplerDescs[sampler];
      if (u == v) {
        if (desc.AddressU != u || desc.AddressV != v) Graphics_D3D11_StateCache_SetTextureAddressAll(u, sampler);
      } else {
        if (desc.AddressU != u) Graphics_D3D11_StateCache_SetTextureAddressU(u, sampler);
        if (desc.AddressV != v) Graphics_D3D11_StateCache_SetTextureAddressV(v, sampler);
      }
    }
  } else {
    // Samplers 0 to 3 return to clamp; the higher ones, among them those of the shadow maps, stay
    // as they are.
    for (int sampler = 0; sampler < 4; ++sampler) {
      const D3D11_SAMPLER_DESC& desc = cache.samplerDescs[sampler];
      if (desc.AddressU != D3D11_TEXTURE_ADDRESS_CLAMP || desc.AddressV != D3D11_TEXTURE_ADDRESS_CLAMP)
        Graphics_D3D11_StateCache_SetTextureAddressAll(D3D11_TEXTURE_ADDRESS_CLAMP, sampler);
    }
  }
  p.lastFlags = flags;
}

}  // namespace DiVod
