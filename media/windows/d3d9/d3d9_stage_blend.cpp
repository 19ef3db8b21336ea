/*
 * Turns the current draw parameters into the texture stages, blend states, alpha test and pixel
 * shader of the next draw. ApplyStageBlend starts from the cached description, lets the blend
 * mode's table row, the textures and the blend graph overwrite it, and hands the result to Apply,
 * which sends the differences to the device and records them in the cache. A change of textures
 * alone takes the short way through Rebind. A caller's own description skips the building; the
 * custom entry then marks the draw parameters, so that the next ordinary draw builds its states
 * again.
 */
#include "media/windows/d3d9/d3d9_stage_blend.h"

#include <cstring>

#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_shadow_maps.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"

namespace DiVod {

D3D9DrawParams g_D3D9DrawParams = {};

namespace {

// In a blend field this means no value of its own: Apply does not send the field and keeps the
// cached one.
constexpr DWORD kLeave = static_cast<DWORD>(-1);

D3D9StateCache& C() { return g_D3D9StateCache; }

int MaxStages() { return static_cast<int>(g_D3D9Renderer.caps.MaxTextureBlendStages); }
bool TempResults() { return (g_D3D9Renderer.caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0; }
bool BlendOps() { return (g_D3D9Renderer.caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0; }

// Sends without comparing, so callers check the cache first where that matters. The first four
// stages are also bound to the four vertex texture samplers of Direct3D 9, which lets vertex
// shaders read the same textures.
void BindTexture(int stage, IDirect3DBaseTexture9* texture) {
  D3D9Dev_SetTexture(stage, texture);
  if (stage < 4) D3D9Dev_SetTexture(D3DVERTEXTEXTURESAMPLER0 + stage, texture);
  C().blend.stages[stage].texture = texture;
}

// The blend and alpha-test render states of the description, in cache order.
struct StateSlot {
  // Pairs a render state with its field, so that one loop can read the description and compare and
  // update the cache through the same member pointer.
  D3DRENDERSTATETYPE state;
  DWORD D3D9StageBlendDesc::*field;
};
constexpr StateSlot kTestStates[] = {{D3DRS_ALPHAFUNC, &D3D9StageBlendDesc::alphaFunc},
                                     {D3DRS_ALPHAREF, &D3D9StageBlendDesc::alphaRef},
                                     {D3DRS_ALPHATESTENABLE, &D3D9StageBlendDesc::alphaTestEnable},
                                     {D3DRS_ALPHABLENDENABLE, &D3D9StageBlendDesc::alphaBlendEnable}};
constexpr StateSlot kBlendStates[] = {{D3DRS_SRCBLEND, &D3D9StageBlendDesc::srcBlend},
                                      {D3DRS_DESTBLEND, &D3D9StageBlendDesc::destBlend},
                                      {D3DRS_BLENDOP, &D3D9StageBlendDesc::blendOp},
                                      {D3DRS_SRCBLENDALPHA, &D3D9StageBlendDesc::srcBlendAlpha},
                                      {D3DRS_DESTBLENDALPHA, &D3D9StageBlendDesc::destBlendAlpha},
                                      {D3DRS_BLENDOPALPHA, &D3D9StageBlendDesc::blendOpAlpha}};

// Gives the pixel shaders the texture factor as floats. The lowest byte comes first, so the order
// is blue, green, red, alpha: 0x80FFFFFF becomes 1, 1, 1 and 128 / 255 = 0.502.
void SendFactorFloats(DWORD factor, bool forced) {
  float floats[4];
  for (int i = 0; i < 4; ++i) floats[i] = static_cast<float>((factor >> (8 * i)) & 0xFF) / 255.0f;
  float (&cached)[4] = C().textureFactorFloats;
  if (!forced && std::memcmp(floats, cached, sizeof(floats)) == 0) return;
  std::memcpy(cached, floats, sizeof(floats));
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_PixelFloat, 0, 5, floats, 1, 1);
}

// One stage-state value: sent when forced, or when it is not -1 and differs from the cache.
template <typename T>
void StageState(int stage, D3DTEXTURESTAGESTATETYPE type, T& cached, T value, bool forced) {
  if (value == static_cast<T>(-1) && !forced) return;
  if (!forced && cached == value) return;
  // Even a forced send leaves out -1, which is no operation or argument; the cache keeps its old
  // value.
  if (value == static_cast<T>(-1)) return;
  D3D9Dev_SetTextureStageState(stage, type, static_cast<DWORD>(static_cast<int>(value)));
  cached = value;
}

void SendStageOperations(int stage, const D3D9StageRecord& record, bool forced) {
  D3D9StageRecord& cached = C().blend.stages[stage];
  // The result goes to the temporary register or to the current one. Devices without that register
  // are not sent the state, and -1 leaves it as it is.
  if (TempResults() && record.resultToTemp != -1) {
    const int result = record.resultToTemp != 0 ? 1 : 0;
    if (forced || cached.resultToTemp != result) {
      D3D9Dev_SetTextureStageState(stage, D3DTSS_RESULTARG, result ? D3DTA_TEMP : D3DTA_CURRENT);
      cached.resultToTemp = result;
    }
  }
  StageState(stage, D3DTSS_ALPHAOP, cached.alphaOp, record.alphaOp, forced);
  StageState(stage, D3DTSS_ALPHAARG1, cached.alphaArg1, record.alphaArg1, forced);
  StageState(stage, D3DTSS_ALPHAARG2, cached.alphaArg2, record.alphaArg2, forced);
  StageState(stage, D3DTSS_COLOROP, cached.colorOp, record.colorOp, forced);
  StageState(stage, D3DTSS_COLORARG1, cached.colorArg1, record.colorArg1, forced);
  StageState(stage, D3DTSS_COLORARG2, cached.colorArg2, record.colorArg2, forced);
}

// Sends without looking at the cache, as it serves the forced pass alone. The arguments are set to
// a known value too, so that later comparisons in StageState match what the device holds.
void SendDisabledStage(int stage) {
  D3D9StageRecord& cached = C().blend.stages[stage];
  D3D9Dev_SetTextureStageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT);
  D3D9Dev_SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  D3D9Dev_SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  D3D9Dev_SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  D3D9Dev_SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
  D3D9Dev_SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  D3D9Dev_SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  cached.resultToTemp = 0;
  cached.alphaOp = cached.colorOp = D3DTOP_DISABLE;
  cached.alphaArg1 = cached.alphaArg2 = cached.colorArg1 = cached.colorArg2 = D3DTA_DIFFUSE;
}

// Sends the description's states, its first `count` stages and their textures.
void Apply(const D3D9StageBlendDesc& d, int count, bool texturesOnly, bool shader, IDirect3DPixelShader9* pixelShader) {
  D3D9StateCache& c = C();
  D3D9StageBlendDesc& cached = c.blend;
  // Under force the cache is not trusted to match the device, so equal values are sent as well.
  const bool forced = c.forceReapply == 1;
  for (const StateSlot& slot : kTestStates) {
    if (forced || cached.*slot.field != d.*slot.field) {
      D3D9Dev_SetRenderState(slot.state, d.*slot.field);
      cached.*slot.field = d.*slot.field;
    }
  }
  // The cached factor is the device's render state: the shader path sends the factor to its
  // constant alone, so a blend graph drawn on the stages afterwards still sends its own.
  if (!shader && (forced || cached.textureFactor != d.textureFactor)) {
    D3D9Dev_SetRenderState(D3DRS_TEXTUREFACTOR, d.textureFactor);
    cached.textureFactor = d.textureFactor;
  }
  SendFactorFloats(d.textureFactor, forced);
  for (const StateSlot& slot : kBlendStates) {
    const DWORD value = d.*slot.field;
    if (value == kLeave) {
      // A field without its own value still has to reach the device under force, so the cached
      // value is sent again, provided it is set and above 1.
      if (forced && cached.*slot.field != kLeave && cached.*slot.field > 1)
        D3D9Dev_SetRenderState(slot.state, cached.*slot.field);
      continue;
    }
    if (forced || cached.*slot.field != value) {
      D3D9Dev_SetRenderState(slot.state, value);
      cached.*slot.field = value;
    }
  }
  if (forced || cached.separateAlphaBlendEnable != d.separateAlphaBlendEnable) {
    D3D9Dev_SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, d.separateAlphaBlendEnable);
    cached.separateAlphaBlendEnable = d.separateAlphaBlendEnable;
  }
  // The coordinate indices are sent on the shader path too: without a vertex shader they also
  // route the coordinate sets the pixel shaders read, and a blend graph drawn on the stages
  // may have left set 1 in stage 0.
  const int blendStages = MaxStages();
  // Texture stage operations have no effect while a pixel shader is set, so it is removed before
  // the stages are sent. A textures-only call leaves the shader alone.
  if (!texturesOnly && !shader) Graphics_D3D9_StateCache_SetPixelShader(nullptr, 0);
  if (forced) {
    // The forced pass goes through all 16 stages: those past the count lose their texture and get
    // coordinate index 0, so nothing from before stays bound. Coordinate indices go only to stages
    // the device can blend.
    for (int i = 0; i < 16; ++i) {
      D3D9StageRecord& stage = cached.stages[i];
      if (i < count) {
        BindTexture(i, d.stages[i].texture);
        if (i < blendStages && d.stages[i].texCoordIndex != -1) {
          D3D9Dev_SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, d.stages[i].texCoordIndex);
          stage.texCoordIndex = d.stages[i].texCoordIndex;
        }
      } else {
        BindTexture(i, nullptr);
        if (i < blendStages) {
          D3D9Dev_SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, 0);
          stage.texCoordIndex = 0;
        }
      }
    }
    if (texturesOnly) return;
    if (shader) {
      Graphics_D3D9_StateCache_SetPixelShader(pixelShader, 1);
      return;
    }
    for (int i = 0; i < 16; ++i) {
      if (i < count && i < blendStages) {
        SendStageOperations(i, d.stages[i], true);
      } else {
        SendDisabledStage(i);
      }
    }
    return;
  }
  // Without shadow maps in use, stages 0 and 1 are sent if the count covers them, and later ones
  // only until the stage before is disabled; on the shader path the loop ends at 2. With shadow
  // maps the whole count is walked, because stages 8 to 10 may lie behind disabled ones.
  const int limit = g_GraphicsSystem.shadowMapSlotCount > 0 ? count : 2;
  int i = 0;
  for (; i < count; ++i) {
    if (!texturesOnly && i >= limit && (shader || (i > 0 && cached.stages[i - 1].alphaOp == D3DTOP_DISABLE))) break;
    const D3D9StageRecord& record = d.stages[i];
    D3D9StageRecord& stage = cached.stages[i];
    if (stage.texture != record.texture) BindTexture(i, record.texture);
    if (i < blendStages && record.texCoordIndex != -1 && stage.texCoordIndex != record.texCoordIndex) {
      D3D9Dev_SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, record.texCoordIndex);
      stage.texCoordIndex = record.texCoordIndex;
    }
    if (texturesOnly) continue;
    if (shader) {
      if (i == 0) Graphics_D3D9_StateCache_SetPixelShader(pixelShader, 1);
    } else if (i < blendStages) {
      SendStageOperations(i, record, false);
    }
  }
  // Goes on from where the loop stopped and unbinds textures that an earlier draw with more stages
  // left behind.
  for (; i < 16; ++i) {
    if (cached.stages[i].texture != nullptr) BindTexture(i, nullptr);
  }
}

// The stored blend index map of the custom blend, and the row of the mode.
void BlendStatesOfMode(int mode, const D3D9DrawParams& p, D3D9StageBlendDesc& d) {
  // Mode 32 takes its factors and operations from the draw parameters, but separate alpha still
  // comes from its table row. A -1 in the table turns into kLeave through the cast. The texture
  // factor is reset to white, as the description began as a copy of the cache.
  const D3D9BlendModeRow& row = g_D3D9BlendModeTable[mode];
  const auto value = [](int v) { return static_cast<DWORD>(v); };
  if (mode == 32) {
    d.srcBlend = value(D3D9_CustomBlendValue(p.customSrc, 0));
    d.destBlend = value(D3D9_CustomBlendValue(p.customDest, 0));
    d.blendOp = value(D3D9_CustomBlendValue(p.customOp, 1));
    d.srcBlendAlpha = value(D3D9_CustomBlendValue(p.customSrcAlpha, 0));
    d.destBlendAlpha = value(D3D9_CustomBlendValue(p.customDestAlpha, 0));
    d.blendOpAlpha = value(D3D9_CustomBlendValue(p.customOpAlpha, 1));
    d.alphaBlendEnable = p.customBlendEnable ? TRUE : FALSE;
  } else {
    d.srcBlend = value(row.src);
    d.destBlend = value(row.dest);
    d.blendOp = value(row.op);
    d.srcBlendAlpha = value(row.srcAlpha);
    d.destBlendAlpha = value(row.destAlpha);
    d.blendOpAlpha = value(row.opAlpha);
    d.alphaBlendEnable = value(row.blendOn);
  }
  d.separateAlphaBlendEnable = value(row.separateAlpha);
  d.textureFactor = 0xFFFFFFFF;
}

void AlphaTest(D3D9StageBlendDesc& d, bool on, DWORD reference, DWORD function) {
  d.alphaTestEnable = on ? TRUE : FALSE;
  if (!on) {
    // With the test off, reference and function repeat the cached values, so Apply finds no
    // difference in them and sends only the enable state.
    d.alphaRef = C().blend.alphaRef;
    d.alphaFunc = C().blend.alphaFunc;
    return;
  }
  d.alphaRef = reference;
  d.alphaFunc = function;
}

void CopyStages(D3D9StageBlendDesc& d, const D3D9StageRecordSet& set) {
  d.stageCount = set.stageCount;
  // Overwrites all stage records with their textures, so callers set the textures after this call.
  std::memcpy(d.stages, set.stages, sizeof(d.stages));
}

// The soft border's alpha is saturate((blend +/- factor alpha) x scale): stage 0 adds or
// subtracts the factor, stage 1 multiplies by 1, 2 or 4.
void KindOneThreshold(const D3D9DrawParams& p, D3D9StageBlendDesc& d) {
  const int threshold = p.blendGraphBorderParam, range = p.blendGraphBorderRange;
  if (range < 2) {
    const bool alpha = p.alphaChannelBlend || p.alphaTestTexture;
    // With an alpha channel, a threshold of 0 would let fully transparent pixels pass; a reference
    // of 1 keeps them out.
    AlphaTest(d, true, static_cast<DWORD>(alpha && threshold == 0 ? 1 : threshold), D3DCMP_GREATEREQUAL);
    d.alphaBlendEnable = FALSE;
    d.textureFactor = 0x00FFFFFF;
    // The hard border shows a pixel whole or not at all: the premultiplied sets' colour keeps
    // out the weight they take from the current alpha.
    for (int i = 0; i < d.stageCount; ++i) {
      D3D9StageRecord& stage = d.stages[i];
      if (stage.colorOp == D3DTOP_MODULATE && stage.colorArg1 == D3DTA_CURRENT &&
          stage.colorArg2 == (D3DTA_CURRENT | D3DTA_ALPHAREPLICATE))
        stage.colorOp = D3DTOP_SELECTARG1;
    }
    return;
  }
  AlphaTest(d, false, 0, 0);
  d.alphaBlendEnable = TRUE;
  // Narrow ranges need a steeper ramp: up to 64 the scale is 4, up to 128 it is 2. With range 64
  // and threshold 128, v = 1280 - 642 = 638 lies below 1024, so the factor 255 - 158 = 97 is
  // subtracted: blend values up to 97 give 0, and from 161 on 64 * 4 is full. Threshold 0 adds 64
  // instead, which is already full for a blend value of 0.
  const int scale = range <= 64 ? 4 : range <= 128 ? 2 : 1;
  const int total = scale == 4 ? 1280 : scale == 2 ? 768 : 512;
  const int v = total - threshold * total / 255;
  int factor = 0;
  if (v < total - 256) {
    factor = 255 - v * 255 / (total - 256);
    d.stages[0].alphaOp = D3DTOP_SUBTRACT;
  } else {
    factor = scale == 4 ? (v - 1024) / 4 : scale == 2 ? (v - 512) / 2 : (v - 256) * 255 / 256;
    d.stages[0].alphaOp = D3DTOP_ADD;
  }
  d.stages[1].alphaOp = scale == 4 ? D3DTOP_MODULATE4X : scale == 2 ? D3DTOP_MODULATE2X : D3DTOP_MODULATE;
  d.textureFactor = static_cast<DWORD>(factor) << 24 | 0xFFFFFF;
}

// Kind 1 samples the graph in stage 1, or in stage 2 with an alpha channel; the premultiplied
// sets read it once more in stage 3 for its alpha, after the weight has gone into the colour.
int KindOneTextureStage(const D3D9DrawParams& p) { return p.alphaChannelBlend == 1 ? 2 : 1; }
bool KindOneRereadsTexture(const D3D9DrawParams& p) { return p.alphaChannelBlend == 1 && p.stageSet >= 4; }

int Rebind() {
  D3D9DrawParams& p = g_D3D9DrawParams;
  // Only textures changed, so the operations stay. The stages have to agree with those the full
  // setup chose: kinds 0 and 1 read the blend texture in stage 0, the remaining kind in stage 1.
  if (p.blendTexture == nullptr) {
    BindTexture(0, p.texture);
  } else if (p.blendGraphKind == 0) {
    BindTexture(0, p.blendTexture);
    BindTexture(1, p.texture);
    BindTexture(3, p.texture);
  } else if (p.blendGraphKind == 1) {
    BindTexture(0, p.blendTexture);
    BindTexture(KindOneTextureStage(p), p.texture);
    if (KindOneRereadsTexture(p)) BindTexture(3, p.texture);
  } else {
    BindTexture(0, p.texture);
    BindTexture(1, p.blendTexture);
  }
  p.texturesChanged = 0;
  p.statesChanged = 1;
  C().statesChanged = 1;
  return 0;
}

// Stages 8-10 sample the shadow maps drawing uses: clamped, linear in all three filters; the
// count of stages sent grows to cover each valid one.
void BindShadowMaps(D3D9StageBlendDesc& d, int& count) {
  // Textures go into the description for the caller to send, but address and filter modes are set
  // at once through the state cache. A slot without a valid handle gets a null texture, which
  // unbinds an earlier map.
  const GraphicsSystemState& g = g_GraphicsSystem;
  for (int k = 0; k < 3; ++k) {
    D3D9StageRecord& stage = d.stages[8 + k];
    stage.texCoordIndex = 0;
    stage.resultToTemp = 0;
    stage.texture = nullptr;
    const int handle = g.shadowMapSlots[k];
    if (ShadowMapHandle_GetRecord(handle, 0) == nullptr) continue;
    const int sampler = 8 + k;
    stage.texture = Graphics_D3D9_ShadowMapTexture(handle);
    Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, sampler);
    Graphics_D3D9_StateCache_SetSamplerFilter(sampler, D3D9FilterKind_Mag, D3DTEXF_LINEAR);
    Graphics_D3D9_StateCache_SetSamplerFilter(sampler, D3D9FilterKind_Min, D3DTEXF_LINEAR);
    Graphics_D3D9_StateCache_SetSamplerFilter(sampler, D3D9FilterKind_Mip, D3DTEXF_LINEAR);
    // A map in slot 1 sits in stage 9 and raises the count to 10; a count that is already larger
    // stays.
    if (count < 9 + k) count = 9 + k;
  }
}

}  // namespace

// Updates the three shadow-map stages without touching the rest of the blend: a scratch
// description collects the textures, and those that differ from the cache are bound.
void Graphics_D3D9_StageBlend_BindShadowMaps() {
  D3D9StageBlendDesc d = {};
  int count = 0;
  BindShadowMaps(d, count);
  for (int k = 0; k < 3; ++k) {
    if (C().blend.stages[8 + k].texture != d.stages[8 + k].texture)
      BindTexture(8 + k, d.stages[8 + k].texture);
  }
}

// Answers 0 when states were sent and -1 without a device or when nothing had changed. A
// description given by the caller is sent as it is; a null one means that it is built from the
// draw parameters.
int Graphics_D3D9_StateCache_ApplyStageBlend(const D3D9StageBlendDesc* desc, int texturesOnly, int resolveHandles,
                                             int shaderPath) {
  if (!D3D9Dev_IsCreated()) return -1;
  D3D9StateCache& c = C();
  D3D9DrawParams& p = g_D3D9DrawParams;
  const GraphicsSystemState& g = g_GraphicsSystem;
  // With a blend texture the fixed-function stages draw even where pixel shaders are in use:
  // they read the blend value from the blend image's alpha and spell out the border's ramp.
  const bool shader = g.shaderSupport == 1 && shaderPath != 0 && p.blendTexture == nullptr;

  if (desc != nullptr) {
    D3D9StageBlendDesc d = *desc;
    for (int i = 0; i < d.stageCount && i < 16; ++i) {
      if (resolveHandles) {
        // A graph's first texture, else a shadow map's (the model drawing puts both kinds here).
        const int handle = static_cast<int>(reinterpret_cast<intptr_t>(desc->stages[i].texture));
        IDirect3DBaseTexture9* texture = Graphics_D3D9_HandleTexture(handle);
        if (texture == nullptr) texture = Graphics_D3D9_ShadowMapTexture(handle);
        d.stages[i].texture = texture;
      }
    }
    Apply(d, d.stageCount, texturesOnly != 0, shader, nullptr);
    return 0;
  }
  // Without force or a pending rebuild there are two short ways out: nothing to do, or new
  // textures for the stages already set up.
  if (c.forceReapply == 0 && p.stageRebuild == 0) {
    if (p.texturesChanged == 0) return -1;
    return Rebind();
  }

  p.stageRebuild = 0;
  p.texturesChanged = 0;
  p.statesChanged = 1;
  c.statesChanged = 1;
  int mode = p.blendMode;
  if (mode == 0) {
    // Mode 0 becomes 14 on a target with alpha, and 1 when a textured draw needs its alpha
    // blended. The second test comes later and wins over the first.
    if (g.drawTargetAlpha) mode = 14;
    if (p.texture != nullptr) {
      const bool flag = p.blendTexture == nullptr ? p.alphaChannelBlend == 1
                        : p.blendGraphKind == 1   ? true
                                                  : p.alphaTestTexture == 1 || p.alphaChannelBlend == 1;
      if (flag) mode = 1;
    }
  }
  // Devices with blend operations draw mode 3 as mode 16. The range check follows, so that the
  // table is indexed with a valid mode.
  if (mode == 3 && BlendOps()) mode = 16;
  if (mode < 0 || mode >= D3D9BlendModeCount) mode = 0;
  const int stageSet = g_D3D9BlendModeTable[mode].stageSet;
  p.stageSet = stageSet;
  p.stageAlphaSource = 0;
  // Starts from the cached state, so a field that no branch below changes compares equal in Apply
  // and is sent only under force.
  D3D9StageBlendDesc d = c.blend;
  BlendStatesOfMode(mode, p, d);
  D3D9VertexBatch& batch = g_D3D9VertexBatch;
  IDirect3DPixelShader9* pixelShader = nullptr;

  if (p.texture == nullptr) {
    Graphics_D3D9_VertexBatch_SetTextureCount(0);
    batch.suppressDraw = 0;
    AlphaTest(d, false, 0, 0);
    if (shader) {
      D3D9StageRecordSet none = {};
      CopyStages(d, none);
      pixelShader = Graphics_D3D9_Shader_NoTexture(stageSet);
    } else if (mode == 3) {
      D3D9StageRecordSet record = D3D9_NoTextureStages(0);
      record.stages[0].colorOp = D3DTOP_SELECTARG1;
      CopyStages(d, record);
    } else {
      CopyStages(d, D3D9_NoTextureStages(stageSet));
      if (stageSet == 3 || stageSet == 6) {
        d.stages[0].texture = Graphics_D3D9_WhiteTexture();
        Graphics_D3D9_Scene_Begin();
      }
    }
  } else if (p.blendTexture == nullptr) {
    // Depth testing is on for the depth value 1 alone (the one that sends ZENABLE TRUE).
    const int alphaSource = p.alphaChannelBlend ? 1 : p.alphaTestTexture ? 2 : c.depthEnable == 1 ? 2 : 0;
    p.stageAlphaSource = alphaSource;
    Graphics_D3D9_VertexBatch_SetTextureCount(1);
    batch.suppressDraw = 0;
    if (shader) {
      // The pixel shader does the work of the operations, so one stage is enough to carry the
      // texture and its coordinate index.
      D3D9StageRecordSet one = D3D9_StageRecord(stageSet, 0, p.useVertexColor, p.useVertexAlpha, alphaSource);
      one.stageCount = 1;
      CopyStages(d, one);
      pixelShader = Graphics_D3D9_Shader_OneTexture(stageSet, p.textureColorOverride, alphaSource != 0 ? 1 : 0);
    } else {
      CopyStages(d, D3D9_StageRecord(stageSet, 0, p.useVertexColor, p.useVertexAlpha, alphaSource));
      // Takes the colour from the texture factor, which is white here, while the alpha argument
      // still reads the texture: the image is drawn as a plain silhouette. A complemented argument
      // stays complemented and gives black.
      if (p.textureColorOverride) {
        int16_t& argument = d.stages[0].colorArg1;
        if (argument == D3DTA_TEXTURE) argument = D3DTA_TFACTOR;
        if (argument == (D3DTA_TEXTURE | D3DTA_COMPLEMENT)) argument = D3DTA_TFACTOR | D3DTA_COMPLEMENT;
      }
    }
    if (p.alphaTestTexture == 1) {
      // Passes only alpha above 16: 16 is dropped, 17 is drawn.
      AlphaTest(d, true, 16, D3DCMP_GREATER);
    } else if (d.alphaBlendEnable == 1 && g_D3D9BlendModeTable[mode].testAlpha == 1) {
      AlphaTest(d, true, 0, D3DCMP_GREATER);
    } else {
      AlphaTest(d, false, 0, 0);
    }
    d.stages[0].texture = p.texture;
  } else {
    const int kind = p.blendGraphKind;
    const int alphaSource = p.alphaChannelBlend ? 1 : p.alphaTestTexture ? 2 : 0;
    Graphics_D3D9_VertexBatch_SetTextureCount(2);
    CopyStages(d, D3D9_StageRecord(stageSet, kind + 1, p.useVertexColor, p.useVertexAlpha, alphaSource));
    if (kind == 0) {
      batch.suppressDraw = 0;
      AlphaTest(d, p.alphaTestTexture == 1 || d.alphaBlendEnable == 1 || p.alphaChannelBlend == 1, 0, D3DCMP_GREATER);
      // The graph's ratio travels in the factor's alpha: a ratio of 128 gives 0x80FFFFFF.
      d.textureFactor = static_cast<DWORD>(p.blendGraphRatio & 0xFF) << 24 | 0xFFFFFF;
      d.stages[0].texture = p.blendTexture;
      d.stages[1].texture = p.texture;
      d.stages[2].texture = nullptr;
      if (p.textureColorOverride) {
        // Stage set 1's last stage is its own toward-white stage, not one of the record's.
        const int recordStages = stageSet == 1 ? d.stageCount - 1 : d.stageCount;
        const int stages = recordStages >= 3 ? 3 : 2;
        // Stage 0 selects the vertex colour and the following ones pass it on, so neither texture
        // adds colour. The alpha operations still blend as before.
        for (int i = 0; i < stages; ++i) {
          d.stages[i].colorOp = D3DTOP_SELECTARG1;
          d.stages[i].colorArg1 = i == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT;
          d.stages[i].colorArg2 = -1;
        }
      }
    } else if (kind == 1) {
      // At 255 the border has moved past the whole image, so the draw is suppressed; a hard border
      // would otherwise still pass blend values of 255.
      batch.suppressDraw = p.blendGraphBorderParam == 255 ? 1 : 0;
      const int textureStage = KindOneTextureStage(p);
      d.stages[0].texture = p.blendTexture;
      d.stages[1].texture = textureStage == 1 ? p.texture : nullptr;
      if (textureStage == 2) d.stages[2].texture = p.texture;
      if (KindOneRereadsTexture(p)) d.stages[3].texture = p.texture;
      KindOneThreshold(p, d);
      if (p.textureColorOverride) {
        // Replaces the texture's colour by what the previous stage left. A plain selection changes
        // its argument, a product keeps just its second factor, and a complement stays.
        D3D9StageRecord& stage = d.stages[textureStage];
        if (stage.colorOp == D3DTOP_SELECTARG1 && stage.colorArg1 == D3DTA_TEXTURE) {
          stage.colorArg1 = D3DTA_CURRENT;
        } else if (stage.colorOp == D3DTOP_SELECTARG1 && stage.colorArg1 == (D3DTA_TEXTURE | D3DTA_COMPLEMENT)) {
          stage.colorArg1 = D3DTA_CURRENT | D3DTA_COMPLEMENT;
        } else if (stage.colorArg1 == D3DTA_TEXTURE &&
                   (stage.colorOp == D3DTOP_MODULATE || stage.colorOp == D3DTOP_MODULATE2X ||
                    stage.colorOp == D3DTOP_MODULATE4X)) {
          stage.colorOp = D3DTOP_SELECTARG2;
        }
      }
    } else {
      AlphaTest(d, d.alphaBlendEnable == 1, 0, D3DCMP_GREATER);
      batch.suppressDraw = 0;
      d.stages[0].texture = p.texture;
      d.stages[1].texture = p.blendTexture;
      if (p.textureColorOverride)
        d.stages[0].colorArg1 =
            static_cast<int16_t>(D3DTA_DIFFUSE | (d.stages[0].colorArg1 & D3DTA_COMPLEMENT));
    }
  }

  if (d.stageCount != c.blend.stageCount) {
    c.blend.stageCount = d.stageCount;
    const int force = c.forceReapply;
    // The count is stored first, then draw mode and anisotropy are sent again for it. Both calls
    // get their current values, hence the raised force flag; it is put back so that Apply decides
    // by the caller's setting.
    c.forceReapply = 1;
    Graphics_D3D9_StateCache_SetDrawMode(c.drawMode);
    Graphics_D3D9_StateCache_SetMaxAnisotropy(c.maxAnisotropyAll, -1);
    c.forceReapply = force;
  }
  // One stage more than the description uses, so the stage behind the last is updated too, up to
  // the 16 there are.
  int count = d.stageCount + 1 < 16 ? d.stageCount + 1 : 16;
  // A test function set in the draw parameters replaces whatever the branches above chose, so it
  // has to come after them.
  if (p.alphaTestFunc != -1) AlphaTest(d, true, static_cast<DWORD>(p.alphaTestRef), static_cast<DWORD>(p.alphaTestFunc));
  if (g.shadowMapSlotCount > 0) BindShadowMaps(d, count);
  // Alpha is blended as source times zero plus target times one, which leaves the target's alpha
  // unchanged while colour follows the mode. It has to come after the mode's states.
  if (p.keepTargetAlpha) {
    d.separateAlphaBlendEnable = TRUE;
    d.srcBlendAlpha = D3DBLEND_ZERO;
    d.destBlendAlpha = D3DBLEND_ONE;
    d.blendOpAlpha = D3DBLENDOP_ADD;
  }
  Apply(d, count, false, shader, pixelShader);
  return 0;
}

int Graphics_D3D9_StateCache_SetCustomStageBlend(const D3D9StageBlendDesc* desc, int texturesOnly, int resolveHandles,
                                                 int shaderPath) {
  // Vertices queued earlier have to be drawn with the old states, so the flush comes before the
  // change. The flags set afterwards make the next ordinary call rebuild everything, since the
  // device now holds the caller's stages and not those of the draw parameters.
  D3D9StateCache_FlushPending();
  Graphics_D3D9_StateCache_ApplyStageBlend(desc, texturesOnly, resolveHandles, shaderPath);
  g_D3D9DrawParams.stageRebuild = 1;
  g_D3D9DrawParams.texturesChanged = 1;
  C().statesChanged = 1;
  return 0;
}

}  // namespace DiVod
