/*
 * Keeps the drawing parameters from which blending and texture stages are set up, and brings the
 * device state in line with the front end's settings before a draw. Most setters compare with the
 * stored value, flush what is queued, store, then raise change flags. Graphics_D3D9_PrepareNeeded
 * reads those flags and the last flag word, and Graphics_D3D9_PrepareDraw turns settings and flag
 * word into state-cache calls. A user-shader draw runs the same preparation without its blend
 * part, then lays its own stages on top. All of it works on global state shared with the state
 * cache and the vertex batch.
 */
#include "media/windows/d3d9/d3d9_draw_params.h"

#include <cstring>

#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/shader_handles.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_user_shaders.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"
#include "media/windows/d3d9/d3d9_vertex_decls.h"

namespace DiVod {

namespace {

D3D9DrawParams& P() { return g_D3D9DrawParams; }
// While this holds, the setters here skip their "nothing changed" return, so equal values are
// stored and flagged again. The texture and blend-graph setters then skip the flush too; SetFlag,
// SetBlendMode and SetAlphaTest still flush.
bool Forced() { return g_D3D9StateCache.forceReapply != 0; }

// Both statesChanged flags make the next Graphics_D3D9_PrepareNeeded answer true. stageRebuild is
// separate because Graphics_D3D9_PrepareDraw clears the other two itself, while a wanted stage
// rebuild has to outlast a preparation that leaves the blend alone.
void Changed() {
  P().statesChanged = 1;
  P().stageRebuild = 1;
  g_D3D9StateCache.statesChanged = 1;
}

// The setter pattern for plain int fields.
int SetFlag(int& field, int value) {
  // Without a device nothing is stored, so a value set too early is lost and the caller gets -1.
  if (!D3D9Dev_IsCreated()) return -1;
  if (!Forced() && field == value) return 0;
  // The flush has to come before the store: vertices already queued belong to the old value and
  // would otherwise be drawn with the new one.
  D3D9StateCache_FlushPending();
  field = value;
  Changed();
  return 0;
}

// The address mode the settings wish for a sampler: 0 reads as clamp.
int Wished(int mode) { return mode == 0 ? D3DTADDRESS_CLAMP : mode; }

}  // namespace

// The six custom values come in the order source, destination, operation, then the same three for
// alpha. A null pointer reads as six zeros, so it matches stored zeros and causes no needless
// flush.
int Graphics_D3D9_DrawParams_SetBlendMode(int blendMode, int customEnable, const int* custom, int alphaTestTexture,
                                          int alphaChannelBlend) {
  if (!D3D9Dev_IsCreated()) return -1;
  D3D9DrawParams& p = P();
  const int none[6] = {};
  if (custom == nullptr) custom = none;
  // Copied into the order of the argument, so one memcmp over all six ints can stand for six
  // comparisons; changing either order alone would break the test.
  const int stored[6] = {p.customSrc, p.customDest, p.customOp, p.customSrcAlpha, p.customDestAlpha, p.customOpAlpha};
  const bool same = p.blendMode == blendMode && p.customBlendEnable == customEnable &&
                    std::memcmp(stored, custom, sizeof(stored)) == 0 && p.alphaTestTexture == alphaTestTexture &&
                    p.alphaChannelBlend == alphaChannelBlend;
  if (!Forced() && same) return 0;
  D3D9StateCache_FlushPending();
  p.blendMode = blendMode;
  p.customBlendEnable = customEnable;
  p.customSrc = custom[0];
  p.customDest = custom[1];
  p.customOp = custom[2];
  p.customSrcAlpha = custom[3];
  p.customDestAlpha = custom[4];
  p.customOpAlpha = custom[5];
  p.alphaTestTexture = alphaTestTexture;
  p.alphaChannelBlend = alphaChannelBlend;
  Changed();
  return 0;
}

int Graphics_D3D9_DrawParams_SetAlphaTest(int function, int reference) {
  if (!D3D9Dev_IsCreated()) return -1;
  D3D9DrawParams& p = P();
  if (!Forced() && p.alphaTestFunc == function && p.alphaTestRef == reference) return 0;
  D3D9StateCache_FlushPending();
  p.alphaTestFunc = function;
  p.alphaTestRef = reference;
  Changed();
  return 0;
}

// These four pass their field by reference and compare plain ints, so 1 and 2 count as different
// values and cost a flush and a stage rebuild.
int Graphics_D3D9_DrawParams_SetUseVertexColor(int flag) { return SetFlag(P().useVertexColor, flag); }
int Graphics_D3D9_DrawParams_SetUseVertexAlpha(int flag) { return SetFlag(P().useVertexAlpha, flag); }
int Graphics_D3D9_DrawParams_SetTextureColorOverride(int flag) { return SetFlag(P().textureColorOverride, flag); }
int Graphics_D3D9_DrawParams_SetKeepTargetAlpha(int flag) { return SetFlag(P().keepTargetAlpha, flag); }

int Graphics_D3D9_DrawParams_SetTexture(IDirect3DBaseTexture9* texture) {
  if (!D3D9Dev_IsCreated()) return -1;
  D3D9DrawParams& p = P();
  if (!Forced() && p.texture == texture) return 0;
  if (!Forced()) D3D9StateCache_FlushPending();
  // Only going from no texture to one, or back, alters the stage set-up. Swapping one texture for
  // another leaves stageRebuild as it is, and texturesChanged alone makes
  // Graphics_D3D9_PrepareDraw apply the stages again.
  if ((p.texture == nullptr) != (texture == nullptr)) p.stageRebuild = 1;
  p.texture = texture;
  p.texturesChanged = 1;
  p.statesChanged = 1;
  g_D3D9StateCache.statesChanged = 1;
  return 0;
}

int Graphics_D3D9_DrawParams_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height) {
  if (!D3D9Dev_IsCreated()) return -1;
  D3D9DrawParams& p = P();
  // The pointer alone decides: a new size given with the same texture is not stored unless
  // everything is being reapplied.
  if (!Forced() && p.blendTexture == texture) return 0;
  if (!Forced()) D3D9StateCache_FlushPending();
  if ((p.blendTexture == nullptr) != (texture == nullptr)) p.stageRebuild = 1;
  p.blendTexture = texture;
  // Width and height must not be zero here, since the inverses divide by them; a 256-wide texture
  // stores 0.00390625. With a null texture the old sizes stay and mean nothing.
  if (texture != nullptr) {
    p.blendTextureWidth = static_cast<float>(width);
    p.blendTextureHeight = static_cast<float>(height);
    p.blendTextureInvWidth = 1.0f / static_cast<float>(width);
    p.blendTextureInvHeight = 1.0f / static_cast<float>(height);
  }
  p.texturesChanged = 1;
  p.statesChanged = 1;
  g_D3D9StateCache.statesChanged = 1;
  return 0;
}

int Graphics_D3D9_DrawParams_SetBlendGraphParams(int kind, const int* params) {
  if (!D3D9Dev_IsCreated()) return -1;
  D3D9DrawParams& p = P();
  // A non-null params must hold two ints even for kind 0, which uses only the first, because both
  // are read before the kind is looked at.
  const int first = params != nullptr ? params[0] : 0, second = params != nullptr ? params[1] : 0;
  // Just the values that the given kind uses take part in the comparison. For kind 0 a different
  // second value is no change, and for a kind other than 0 and 1 the kind alone counts.
  bool same = p.blendGraphKind == kind;
  if (kind == 0) same = same && p.blendGraphRatio == first;
  if (kind == 1) same = same && p.blendGraphBorderParam == first && p.blendGraphBorderRange == second;
  if (!Forced() && same) return 0;
  if (!Forced()) D3D9StateCache_FlushPending();
  if (kind == 0) p.blendGraphRatio = first;
  if (kind == 1) {
    p.blendGraphBorderParam = first;
    p.blendGraphBorderRange = second;
  }
  p.blendGraphKind = kind;
  Changed();
  return 0;
}

// True when the front end's settings, the parameters or the state cache were touched, or when the
// flag word differs from the last prepared one. Two equal draws in a row therefore need one
// preparation.
bool Graphics_D3D9_PrepareNeeded(unsigned flags) {
  return g_GraphicsSystem.drawSettings.changed != 0 || P().statesChanged != 0 || g_D3D9StateCache.statesChanged != 0 ||
         P().lastPrepareFlags != flags;
}

// Walks through the state in a fixed order and calls most cache setters only where the cached
// value differs. The parameter setters raise the change flags again while it runs, so these are
// cleared once more at the end; settings.changed is cleared only here at the start.
void Graphics_D3D9_PrepareDraw(unsigned flags) {
  D3D9DrawParams& p = P();
  D3D9StateCache& c = g_D3D9StateCache;
  GraphicsSystemState& g = g_GraphicsSystem;
  DrawSettingsBlock& settings = g.drawSettings;
  p.statesChanged = 0;
  c.statesChanged = 0;
  settings.changed = 0;
  const bool shaders = g.shaderSupport == 1;
  const bool device = D3D9Dev_IsCreated() != 0;

  if ((flags & D3D9Prepare_KeepUserShaders) == 0) {
    Graphics_D3D9_StateCache_ClearVertexShader(1);
    Graphics_D3D9_StateCache_ClearPixelShader(1);
  }
  // Only the cache's record of the bound buffers is emptied; no device call is made here.
  if (device && (c.indexBuffer != nullptr || c.vertexBuffer != nullptr || Forced())) {
    c.indexBuffer = nullptr;
    c.vertexBuffer = nullptr;
    c.vertexStride = 0;
  }
  LightState& lights = g.transform.lights;
  // A changed light set is sent whole by Light_ApplyToDevice; with unchanged lights only the
  // lighting switch is turned back on. A draw without the lit flag, or with lighting disabled,
  // turns the switch off and leaves lightingChanged standing for the next lit draw.
  if ((flags & D3D9Prepare_Lit) != 0 && !lights.lightingDisabled) {
    if (lights.lightingChanged) {
      Light_ApplyToDevice();
    } else if (!c.lighting) {
      Graphics_D3D9_StateCache_SetLighting(1);
    }
    // The global ambient light goes out only together with the material, so a change to it reaches
    // the device by this path only if materialChanged is set as well. An unlit draw leaves the
    // flag up.
    if (settings.materialChanged) {
      settings.materialChanged = 0;
      const MaterialParams& m = lights.defaultMaterial;
      D3DMATERIAL9 material = {};
      static_assert(sizeof(material) == sizeof(m), "the material has the device's layout");
      std::memcpy(&material, &m, sizeof(material));
      Graphics_D3D9_StateCache_SetMaterial(&material);
      // The front end's global ambient light is the device's ambient light.
      Graphics_D3D9_StateCache_SetAmbient(Graphics_D3D9_StateCache_AmbientColour(settings.globalAmbient));
    }
    // The sense is reversed: a setting of 0 means the colour comes from the vertex, so 0 becomes 1
    // for the cache.
    const int vertexDiffuse = settings.materialDiffuse == 0 ? 1 : 0;
    const int vertexSpecular = settings.materialSpecular == 0 ? 1 : 0;
    if (c.useVertexDiffuse != vertexDiffuse) Graphics_D3D9_StateCache_SetUseVertexDiffuse(vertexDiffuse);
    if (c.useVertexSpecular != vertexSpecular) Graphics_D3D9_StateCache_SetUseVertexSpecular(vertexSpecular);
  } else if (c.lighting) {
    Graphics_D3D9_StateCache_SetLighting(0);
  }
  const int specular = (flags & D3D9Prepare_Specular) != 0 && !settings.specularOff ? 1 : 0;
  if (c.specular != specular) Graphics_D3D9_StateCache_SetSpecular(specular);

  const bool threeD = (flags & D3D9Prepare_3D) != 0;
  const DepthSettings& depth = threeD ? settings.depth3D : settings.depth2D;
  // With the depth test off, write, function and bias are not sent. A 2D draw also switches depth
  // writing off, while a 3D draw leaves the cached write state alone.
  if (depth.use != 0) {
    if (c.depthEnable != depth.use) Graphics_D3D9_StateCache_SetDepthEnable(depth.use);
    if (c.depthWrite != depth.write) Graphics_D3D9_StateCache_SetDepthWrite(depth.write);
    if (c.depthFunc != depth.compareFunction)
      Graphics_D3D9_StateCache_SetDepthFunc(static_cast<D3DCMPFUNC>(depth.compareFunction));
    if (c.depthBias != static_cast<DWORD>(depth.bias)) Graphics_D3D9_StateCache_SetDepthBias(static_cast<DWORD>(depth.bias));
  } else {
    if (c.depthEnable != 0) Graphics_D3D9_StateCache_SetDepthEnable(0);
    if (!threeD && c.depthWrite != 0) Graphics_D3D9_StateCache_SetDepthWrite(0);
  }
  const D3DFILLMODE fill = settings.fillMode != 0 ? static_cast<D3DFILLMODE>(settings.fillMode) : D3DFILL_SOLID;
  if (c.fillMode != fill) Graphics_D3D9_StateCache_SetFillMode(fill);
  const int fog = (flags & D3D9Prepare_Fog) != 0 ? settings.fogEnable : 0;
  if (c.fogEnable != fog) Graphics_D3D9_StateCache_SetFogEnable(fog);

  // A 3D draw with specular light must run without the library's pixel shader, so useShaders
  // becomes 0 for it and 1 for other draws.
  const bool specularShaderless = threeD && specular;
  // A stage shader left bound by a draw without specular light comes off only when the stages are
  // built again: a pixel shader leaves out the fixed-function specular sum.
  const bool shaderLeftOn = shaders && c.pixelShaderByLibrary != 0 && specularShaderless;
  // The mismatch works both ways: a library shader is bound but this draw must not have one, or
  // none is bound and this draw may. Either case forces the stages to be applied even if no
  // parameter changed.
  const bool shaderMismatch = shaderLeftOn || (shaders && c.pixelShaderByLibrary == 0 && !specularShaderless);
  const int useShaders = specularShaderless ? 0 : 1;
  if (shaderLeftOn) p.stageRebuild = 1;
  if ((flags & D3D9Prepare_KeepBlend) == 0) {
    int alphaTestTexture = 0, alphaChannelBlend = 0;
    const bool textured = (flags & D3D9Prepare_Texture) != 0 && (flags & D3D9Prepare_Transparent) != 0;
    if (textured && (flags & (D3D9Prepare_TextureAlpha | D3D9Prepare_TextureAlphaTest)) != 0) {
      // In blend modes 0 and 8 the two alpha flags are taken one by one, unless sampleMode is 1
      // and the draw is not pixel exact. Otherwise alpha is blended even if only the test was
      // asked for: TextureAlphaTest alone with blendMode 0 gives test 1, blend 0 for sampleMode 0,
      // but test 0, blend 1 for sampleMode 1.
      if ((settings.blendMode == 0 || settings.blendMode == 8) &&
          ((flags & D3D9Prepare_PixelExact) != 0 || settings.sampleMode != 1)) {
        alphaTestTexture = (flags & D3D9Prepare_TextureAlphaTest) != 0 ? 1 : 0;
        alphaChannelBlend = (flags & D3D9Prepare_TextureAlpha) != 0 ? 1 : 0;
      } else {
        alphaChannelBlend = 1;
      }
    }
    // The top byte is masked off, so 0xFFFFFFFF counts as full brightness. Any other colour, such
    // as 0x808080, needs the vertex colour, because the brightness travels in the diffuse colour.
    const uint32_t brightness = settings.brightness & 0xFFFFFF;
    const int vertexColour =
        (flags & D3D9Prepare_VertexColour) != 0 || brightness != 0xFFFFFF || settings.colorModulation != 0
            ? 1
            : 0;
    if (p.useVertexColor != vertexColour) Graphics_D3D9_DrawParams_SetUseVertexColor(vertexColour);
    const int vertexAlpha = (flags & D3D9Prepare_VertexAlpha) != 0 || settings.blendMode != 0 ? 1 : 0;
    if (p.useVertexAlpha != vertexAlpha) Graphics_D3D9_DrawParams_SetUseVertexAlpha(vertexAlpha);
    // Called without a comparison in front, since the setter makes its own over all the values and
    // still passes them on while everything is reapplied.
    Graphics_D3D9_DrawParams_SetBlendMode(settings.blendMode, settings.customBlend[0],
                                          &settings.customBlend[1], alphaTestTexture, alphaChannelBlend);
    const int function = settings.alphaTestMode;
    if (p.alphaTestFunc != function || p.alphaTestRef != settings.alphaTestRef)
      Graphics_D3D9_DrawParams_SetAlphaTest(function, settings.alphaTestRef);
    // Has to follow the setters above, as they may have just raised stageRebuild.
    if (p.stageRebuild || p.texturesChanged || shaderMismatch)
      Graphics_D3D9_StateCache_ApplyStageBlend(nullptr, 0, 1, useShaders);
  } else if (shaderMismatch) {
    Graphics_D3D9_StateCache_ApplyStageBlend(nullptr, 0, 1, useShaders);
  }
  const D3DSHADEMODE shade = (flags & D3D9Prepare_Gouraud) != 0 ? D3DSHADE_GOURAUD : D3DSHADE_FLAT;
  if (c.shadeMode != shade) Graphics_D3D9_StateCache_SetShadeMode(shade);
  if (c.drawMode != settings.sampleMode) Graphics_D3D9_StateCache_SetDrawMode(settings.sampleMode);
  if (c.maxAnisotropyAll != settings.maxAnisotropy) Graphics_D3D9_StateCache_SetMaxAnisotropy(settings.maxAnisotropy, -1);
  if ((flags & D3D9Prepare_Cull) != 0) {
    if (c.cullMode != settings.cullMode) Graphics_D3D9_StateCache_SetCullMode(settings.cullMode);
  } else if (c.cullMode != 0 && device) {
    if (!Forced()) D3D9StateCache_FlushPending();
    D3D9Dev_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    c.cullMode = 0;
    c.statesChanged = 1;
  }
  TransformMatrices& m = g.transform.matrices;
  // The matrix is sent once per change; code that alters it must clear textureTransformApplied.
  if (!m.textureTransformApplied) {
    Graphics_D3D9_StateCache_SetTexCoordTransform(m.textureTransformUse, &m.textureTransform, -1);
    m.textureTransformApplied = 1;
    c.statesChanged = 1;
  }
  if ((flags & D3D9Prepare_AddressModes) != 0) {
    for (int sampler = 0; sampler < 8; ++sampler) {
      // The cache holds device modes, so a wished 0 has to be turned into clamp before comparing,
      // or it would differ on each preparation.
      const int mode = Wished(settings.addressU[sampler]);
      if (c.addressU[sampler] != mode) Graphics_D3D9_StateCache_SetTextureAddressU(mode, sampler);
    }
    for (int sampler = 0; sampler < 8; ++sampler) {
      const int mode = Wished(settings.addressV[sampler]);
      if (c.addressV[sampler] != mode) Graphics_D3D9_StateCache_SetTextureAddressV(mode, sampler);
    }
  } else {
    // Without the flag only samplers 0 to 3 are put back to clamp; 4 to 7 keep the modes of an
    // earlier draw.
    for (int sampler = 0; sampler < 4; ++sampler) {
      if (c.addressU[sampler] != D3DTADDRESS_CLAMP || c.addressV[sampler] != D3DTADDRESS_CLAMP)
        Graphics_D3D9_StateCache_SetTextureAddress(D3DTADDRESS_CLAMP, sampler);
    }
  }
  // What the preparation itself sent is in force: the next draw of the same word needs none.
  p.statesChanged = 0;
  c.statesChanged = 0;
  p.lastPrepareFlags = flags;
}

namespace {

// The blend and alpha test of a user-shader draw, with one stage per shader texture slot (the
// slots hold graph or shadow-map handles, which the stage set-up resolves).
D3D9StageBlendDesc UserShaderStageBlend() {
  const DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  D3D9StageBlendDesc d = {};
  d.alphaTestEnable = TRUE;
  // A mode of -1 stands for the default test: only pixels with alpha above 0 pass. Otherwise the
  // setting is used directly as a Direct3D comparison function.
  if (settings.alphaTestMode == -1) {
    d.alphaFunc = D3DCMP_GREATER;
    d.alphaRef = 0;
  } else {
    d.alphaFunc = static_cast<DWORD>(settings.alphaTestMode);
    d.alphaRef = static_cast<DWORD>(settings.alphaTestRef);
  }
  d.textureFactor = 0xFFFFFFFF;
  int mode = settings.blendMode;
  // An out-of-range mode falls back to row 0 instead of reading past the table. Mode 3 takes row
  // 16 when the device supports blend operations and its own row otherwise. The settings' custom
  // blend values are not used here.
  if (mode < 0 || mode >= D3D9BlendModeCount) mode = 0;
  const bool blendOps = (g_D3D9Renderer.caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0;
  const D3D9BlendModeRow& row = g_D3D9BlendModeTable[mode == 3 && blendOps ? 16 : mode];
  d.alphaBlendEnable = static_cast<DWORD>(row.blendOn);
  d.separateAlphaBlendEnable = static_cast<DWORD>(row.separateAlpha);
  d.srcBlend = static_cast<DWORD>(row.src);
  d.destBlend = static_cast<DWORD>(row.dest);
  d.blendOp = static_cast<DWORD>(row.op);
  d.srcBlendAlpha = static_cast<DWORD>(row.srcAlpha);
  d.destBlendAlpha = static_cast<DWORD>(row.destAlpha);
  d.blendOpAlpha = static_cast<DWORD>(row.opAlpha);
  for (int stage = 0; stage < 16; ++stage) {
    const int handle = g_UserShaderSettings.textures[stage];
    // The pointer field carries a handle number, not an address, so it must not be dereferenced
    // before the stage set-up has resolved it.
    d.stages[stage] = {reinterpret_cast<IDirect3DBaseTexture9*>(static_cast<intptr_t>(handle)), stage, -1, -1, -1, -1,
                       -1, -1, -1};
    // The count reaches up to the last used slot, with gaps included: handles in slots 0 and 3
    // give 4 stages.
    if (handle != 0) d.stageCount = stage + 1;
  }
  return d;
}

}  // namespace

// A declarationIndex of 0 or more draws with the user's vertex shader and vertex declaration; a
// negative one uses fixed-function vertices, with vertex2D choosing the layout. The result is that
// of setting the pixel shader; earlier results are not passed on.
int Graphics_D3D9_PrepareDrawForUserShader(unsigned flags, int declarationIndex, int vertex2D, int limitSets) {
  D3D9DrawParams& p = P();
  D3D9StateCache& c = g_D3D9StateCache;
  const bool device = D3D9Dev_IsCreated() != 0;
  // KeepUserShaders stops the preparation from clearing bound shaders, and KeepBlend stops it from
  // setting the blend parameters, which the stage description below replaces.
  flags |= D3D9Prepare_Cull | D3D9Prepare_KeepUserShaders | D3D9Prepare_AddressModes | D3D9Prepare_Specular |
           D3D9Prepare_KeepBlend;
  // The library's own texture is dropped because this draw takes its textures from the shader
  // slots. It is done before the test below, so that the change is part of this preparation.
  if (p.texture != nullptr && device) {
    if (!Forced()) D3D9StateCache_FlushPending();
    p.texture = nullptr;
    p.texturesChanged = 1;
    p.stageRebuild = 1;
    p.statesChanged = 1;
    c.statesChanged = 1;
  }
  if (Graphics_D3D9_PrepareNeeded(flags)) Graphics_D3D9_PrepareDraw(flags);
  Graphics_D3D9_ShaderConstBank_SetActiveSets(&g_D3D9ShaderConstBank, limitSets != 0 ? 3u : 9u);
  if (device) {
    if (c.declaration != nullptr || Forced()) {
      D3D9Dev_SetVertexDeclaration(nullptr);
      c.declaration = nullptr;
    }
    // In Direct3D 9 a vertex declaration and an FVF code replace one another, so the cached code
    // no longer holds.
    c.fvf = 0;
    c.statesChanged = 1;
  }
  const D3D9StageBlendDesc desc = UserShaderStageBlend();
  D3D9StateCache_FlushPending();
  Graphics_D3D9_StateCache_ApplyStageBlend(&desc, 1, 1, 1);
  // The stages now in force are the user shader's, not those the parameters describe. These flags
  // make the next ordinary draw prepare again and rebuild them.
  p.stageRebuild = 1;
  p.texturesChanged = 1;
  p.statesChanged = 1;
  c.statesChanged = 1;
  if (device) {
    // Ties stage n to texture coordinate set n, up to the device's stage count and at most 16;
    // with 8 stages, 0 to 7 are set.
    for (int stage = 0; stage < g_D3D9Renderer.textureBlendStageCount && stage < 16; ++stage) {
      if (c.blend.stages[stage].texCoordIndex == stage && !Forced()) continue;
      D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(stage));
      c.blend.stages[stage].texCoordIndex = stage;
    }
  }
  if (declarationIndex >= 0) {
    if (device) {
      IDirect3DVertexDeclaration9* declaration = Graphics_D3D9_UserVertexDeclaration(declarationIndex);
      if (c.declaration != declaration || Forced()) {
        D3D9Dev_SetVertexDeclaration(declaration);
        c.declaration = declaration;
      }
      c.fvf = 0;
      c.statesChanged = 1;
    }
    Graphics_D3D9_StateCache_SetVertexShaderHandle(g_UserShaderSettings.vertexShader);
  } else {
    Graphics_D3D9_StateCache_ClearVertexShader(1);
    // XYZRHW marks positions already in screen space, which skip the transform; the 3D layout has
    // plain positions with a normal. Both carry two texture coordinate sets.
    Graphics_D3D9_StateCache_SetFVF(vertex2D != 0 ? D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2
                                                  : D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                                                        D3DFVF_TEX2);
  }
  return Graphics_D3D9_StateCache_SetPixelShaderHandle(g_UserShaderSettings.pixelShader);
}

// Writes the starting values straight into the fields, with no flush and no device call. The
// raised flags make the next preparation build the stages from them. The custom blend values,
// textureColorOverride and keepTargetAlpha are not touched.
int Graphics_D3D9_DrawParams_ResetForDevice() {
  D3D9DrawParams& p = P();
  p.statesChanged = 1;
  p.useVertexColor = 0;
  p.useVertexAlpha = 0;
  p.blendMode = 0;
  p.blendGraphBorderParam = -1;
  p.alphaTestFunc = -1;
  p.alphaTestRef = 0;
  p.alphaChannelBlend = 0;
  p.alphaTestTexture = 0;
  p.stageRebuild = 1;
  p.texturesChanged = 0;
  p.blendTexture = nullptr;
  p.blendGraphKind = 0;
  p.texture = nullptr;
  return 0;
}

// After this a draw with a non-zero flag word is prepared even if it repeats the previous word.
void Graphics_D3D9_DrawParams_ForgetPrepareFlags() { P().lastPrepareFlags = 0; }

// Discards the queued vertices instead of drawing them, so it must not be used where they are
// still wanted. The texture is cleared without raising a change flag.
int Graphics_D3D9_DrawParams_DropPending() {
  P().texture = nullptr;
  D3D9VertexBatch& batch = g_D3D9VertexBatch;
  batch.suppressDraw = 0;
  // Vertices queued for the old device would go out untextured on the new one.
  batch.pendingCount = 0;
  // The next vertex goes to the start of the area for the current vertex group and texture count;
  // if that area has no start yet, the write pointer is left alone.
  if (batch.areaStart[batch.vertexGroup][batch.textureCount] != nullptr)
    batch.writePointer = batch.areaStart[batch.vertexGroup][batch.textureCount];
  return 0;
}

// Hands the stored values back to their own setter, so they always compare equal: this does
// something only while forceReapply is set.
int Graphics_D3D9_DrawParams_ResendBlendMode() {
  const D3D9DrawParams& p = P();
  const int custom[6] = {p.customSrc, p.customDest, p.customOp, p.customSrcAlpha, p.customDestAlpha, p.customOpAlpha};
  return Graphics_D3D9_DrawParams_SetBlendMode(p.blendMode, p.customBlendEnable, custom, p.alphaTestTexture,
                                               p.alphaChannelBlend);
}

// Like the call above, it needs forceReapply to have an effect. Only the last setter's result is
// returned.
int Graphics_D3D9_DrawParams_ResendBlend() {
  Graphics_D3D9_DrawParams_ResendBlendMode();
  Graphics_D3D9_DrawParams_SetTextureColorOverride(P().textureColorOverride);
  return Graphics_D3D9_DrawParams_SetKeepTargetAlpha(P().keepTargetAlpha);
}

int Graphics_Hardware_D3D9_ApplyColorAdd_PF() {
  // There is no comparison with the previous colour, so each call outside a reapply costs a flush,
  // even for the same values.
  if (!Forced()) D3D9StateCache_FlushPending();
  const float* add = g_GraphicsSystem.drawSettings.colorAddF;
  const float value[4] = {0.0f, add[0], add[1], add[2]};
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_PixelFloat, 0, 22, value, 1, 1);
  return 0;
}

int Graphics_Hardware_D3D9_ApplySampleFilter_PF(int drawMode) {
  // Graphics_D3D9_PrepareDraw compares the same cached mode with settings.sampleMode, so a mode
  // that differs from the settings lasts only until the next preparation.
  Graphics_D3D9_StateCache_SetDrawMode(drawMode);
  return 0;
}

int Graphics_Hardware_D3D9_UpdateDiffuseColor_PF() {
  const DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  // In blend mode 0 the blend parameter is ignored and the colour is opaque. In other modes its
  // low 8 bits become the alpha: a parameter of 128 at full brightness gives 0x80FFFFFF.
  const DWORD alpha = settings.blendMode != 0 ? static_cast<DWORD>(settings.blendParam & 0xFF) : 255;
  g_D3D9VertexBatch.diffuseColor = alpha << 24 | (settings.brightness & 0xFFFFFF);
  return 0;
}

int Graphics_Hardware_D3D9_SetBlendGraphTexture_PF(GraphHandleData* graph, int kind, const int* params) {
  int width = 0, height = 0;
  // A null graph and a graph that yields no texture are treated alike: both remove the blend
  // texture.
  IDirect3DBaseTexture9* texture = graph != nullptr ? Graphics_D3D9_GraphFirstTexture(graph, &width, &height) : nullptr;
  if (texture != nullptr) {
    Graphics_D3D9_DrawParams_SetBlendTexture(texture, width, height);
    Graphics_D3D9_DrawParams_SetBlendGraphParams(kind, params);
    return 0;
  }
  // Set even when there was no blend texture to remove. As the result is 0 on both paths, this -1
  // is how a caller can tell that no blend graph is in use.
  g_GraphicsSystem.drawSettings.blendGraph = -1;
  D3D9DrawParams& p = P();
  if (p.blendTexture == nullptr && !Forced()) return 0;
  if (!Forced()) D3D9StateCache_FlushPending();
  // The stage layout changes only if a texture was really there; the kind and its parameters stay
  // stored for the next blend graph.
  if (p.blendTexture != nullptr) p.stageRebuild = 1;
  p.blendTexture = nullptr;
  p.texturesChanged = 1;
  p.statesChanged = 1;
  g_D3D9StateCache.statesChanged = 1;
  return 0;
}

}  // namespace DiVod
