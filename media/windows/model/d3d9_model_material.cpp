/*
 * Turns a mesh's material into Direct3D 9 state, for the normal pass and for the toon outline
 * pass. Each pass takes two steps over one stage description: the material step writes blending,
 * alpha test and texture factor and sends colours and culling, then the texture step fills the
 * stages and hands the description to the state cache. The order matters, since the closing stages
 * are chosen from the texture factor written first. On the shader path stage numbers are sampler
 * slots; on the fixed-function path the stages form a chain of operations.
 */
#include "media/windows/model/d3d9_model_material.h"

#include <cmath>
#include <cstring>

#include "media/graphics/draw_settings.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/shader_handles.h"
#include "media/model/model_draw.h"
#include "media/model/model_system.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_startup.h"

namespace DiVod {

namespace {

constexpr int16_t kDiffuse = D3DTA_DIFFUSE, kCurrent = D3DTA_CURRENT, kTexture = D3DTA_TEXTURE,
                  kFactor = D3DTA_TFACTOR, kSpecular = D3DTA_SPECULAR, kTemp = D3DTA_TEMP;
// The highest slot laid out is 8 + 2 = 10, the third shadow map, so stages 0 to 10 make eleven.
constexpr int kProgrammableStages = 11;
constexpr int kUserSlots = 16;

bool InShadowMapDraw() { return g_GraphicsSystem.shadowMapSetup != 0; }
bool Programmable() { return g_GraphicsSystem.shaderSupport == 1; }
bool IsToon(int type) { return type == 1 || type == 2; }

// Resets resultToTemp along with the fields it is given, so a stage that writes to TEMP must have
// the flag set after this call.
void SetStage(D3D9StageBlendDesc* d, int stage, HandleId texture, int coordinate, int16_t colourArg1,
              int16_t colourArg2, int16_t colourOp, int16_t alphaArg1, int16_t alphaArg2, int16_t alphaOp) {
  D3D9StageRecord& s = d->stages[stage];
  s.texture = MV1_D3D9_StageHandle(texture);
  s.texCoordIndex = coordinate;
  s.resultToTemp = 0;
  s.colorArg1 = colourArg1;
  s.colorArg2 = colourArg2;
  s.colorOp = colourOp;
  s.alphaArg1 = alphaArg1;
  s.alphaArg2 = alphaArg2;
  s.alphaOp = alphaOp;
}

// A stage that blends its colour over CURRENT and keeps CURRENT's alpha.
void ColourStage(D3D9StageBlendDesc* d, int stage, HandleId texture, int coordinate, int16_t colourArg1,
                 int16_t colourArg2, int16_t colourOp) {
  SetStage(d, stage, texture, coordinate, colourArg1, colourArg2, colourOp, kCurrent, kCurrent, D3DTOP_SELECTARG1);
}

// The draw-colour stage (only for a texture factor that is not opaque white) and the closing
// stage; returns the stage count.
int CloseStages(D3D9StageBlendDesc* d, int stage, int blendMode) {
  // Multiplying by opaque white would change nothing, so the stage is left out. The factor must
  // already be in the description when this runs.
  if (d->textureFactor != 0xFFFFFFFFu) {
    // Mode 11 multiplies the target by the drawn colour, so fading has to pull that colour towards
    // white. With a factor alpha of 0.25 a channel of 0.2 becomes 0.2 x 0.25 + 1 x 0.75 = 0.8; at
    // alpha 0 it is 1 and leaves the target as it was.
    if (blendMode == 11)
      SetStage(d, stage, 0, 0, kCurrent, kFactor, D3DTOP_BLENDFACTORALPHA, kCurrent, kDiffuse, D3DTOP_SELECTARG1);
    else
      SetStage(d, stage, 0, 0, kCurrent, -1, D3DTOP_SELECTARG1, kCurrent, kFactor, D3DTOP_MODULATE);
    ++stage;
  }
  // The disabled stage ends the chain and is counted: closing at stage 1 returns 2 with a white
  // factor and 3 with another.
  SetStage(d, stage, 0, 0, kTexture, kDiffuse, D3DTOP_DISABLE, kTexture, kDiffuse, D3DTOP_DISABLE);
  return stage + 1;
}

void SetBlendFactors(D3D9StageBlendDesc* d, DWORD enable, DWORD source, DWORD destination, DWORD operation) {
  d->alphaBlendEnable = enable;
  d->srcBlend = source;
  d->destBlend = destination;
  d->blendOp = operation;
}

// ------------------------------------------------------------------------------------------
// Textures.

const ModelTexture* Texture(const ModelMesh* mesh, int index) {
  const ModelHandleData* instance = mesh->frame->instance;
  // Null covers a negative index, an instance without textures and an index past the base model's
  // count; callers pick their own fallback.
  if (index < 0 || instance->textures == nullptr || index >= instance->base->textureCount) return nullptr;
  return &instance->textures[index];
}

// The first match wins: override, replacement, the base texture's alternative, then its own graph.
HandleId GraphOf(const ModelTexture* texture) {
  const ModelBaseTexture* base = texture->baseTexture;
  if (texture->useOverride) return texture->overrideGraph;
  if (texture->useReplacement) return texture->replacementGraph;
  if (base->useAlternative) return base->alternativeGraph;
  return base->graph;
}

HandleId WhiteGraph() {
  // A negative handle means the shared graphs are not made yet, so the first caller makes them.
  if (g_ModelModule.whiteNoTextureGraph < 0) {
    MV1_SetupNoTextureGraphs();
    Graphics_D3D9_Scene_Begin();
  }
  return g_ModelModule.whiteNoTextureGraph;
}

HandleId BlackGraph() {
  // Called for its side effect, since the test for unmade graphs looks at the white handle alone.
  WhiteGraph();
  return g_ModelModule.blackNoTextureGraph;
}

HandleId DefaultToon(int number) {
  const HandleId graph = MV1_GetDefaultToonTexture(number);
  Graphics_D3D9_Scene_Begin();
  return graph;
}

void SetFilters(int sampler, int minification, int magnification, int mip) {
  Graphics_D3D9_StateCache_SetSamplerFilter(sampler, D3D9FilterKind_Min, minification);
  Graphics_D3D9_StateCache_SetSamplerFilter(sampler, D3D9FilterKind_Mag, magnification);
  Graphics_D3D9_StateCache_SetSamplerFilter(sampler, D3D9FilterKind_Mip, mip);
}

// Only mode 2 reads mip levels. Mode 0 takes single texels, and a value without a case filters
// linearly without mip levels.
void SetModeFilters(int sampler, int filterMode) {
  switch (filterMode) {
    case 0:
      SetFilters(sampler, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
      break;
    case 2:
      SetFilters(sampler, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
      break;
    default:
      SetFilters(sampler, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
      break;
  }
}

// The texture's graph, its sampler set up on `sampler`; `clamp` replaces its address modes.
HandleId Sampled(const ModelTexture* texture, int sampler, bool clamp = false) {
  // Toon gradations and sphere maps on the fixed-function path ask for the clamp. Their
  // coordinates are computed, and an intensity above 1 then stays on the last texel instead of
  // wrapping round to the first.
  if (clamp)
    Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, sampler);
  else
    Graphics_D3D9_StateCache_SetTextureAddressUVW(texture->addressU, texture->addressV, D3DTADDRESS_CLAMP, sampler);
  SetModeFilters(sampler, texture->filterMode);
  return GraphOf(texture);
}

// The sphere map's graph: the replacement counts only when the slot does not ignore it, and a
// texture without image stands for white (blend kind 2) or black.
HandleId SphereGraph(const ModelMesh* mesh, const ModelTexture* texture) {
  const ModelBaseTexture* base = texture->baseTexture;
  // The override counts even when the slot ignores replacements. White and black come last, as the
  // neutral colours: white leaves a multiplied stage unchanged, black an added one.
  if (texture->useOverride) return texture->overrideGraph;
  if (texture->useReplacement && !texture->sphereMapIgnoresReplacement) return texture->replacementGraph;
  if (base->useAlternative) return base->alternativeGraph;
  if (base->noImage) return mesh->material->sphereMapBlend == 2 ? WhiteGraph() : BlackGraph();
  return base->graph;
}

const ModelTexture* FirstDiffuse(const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  // Null both for a material without diffuse textures and for a first index that does not resolve,
  // so callers treat the two alike.
  return material->diffuseTextureCount >= 1 ? Texture(mesh, material->diffuseTexture[0]) : nullptr;
}

void SendTextureTransform(const ModelMesh* mesh, int programmable) {
  const ModelFrame* frame = mesh->frame;
  const ModelTexture* diffuse = FirstDiffuse(mesh);
  const bool scaled = diffuse != nullptr && MV1_IsTextureScale(diffuse->scaleU, diffuse->scaleV);
  const float scaleU = scaled ? diffuse->scaleU : 1.0f, scaleV = scaled ? diffuse->scaleV : 1.0f;
  if (programmable) {
    // Each row holds what one output coordinate takes from the input, so the matrix's first two
    // columns go out as rows. These defaults pass u and v through.
    float rows[8] = {1, 0, 0, 0, 0, 1, 0, 0};
    if (frame->textureTransformInUse || scaled) {
      const Mat4F& m = frame->textureTransform;
      // The scale touches the diagonal alone: with an identity transform and scaleU 2 the row is
      // {2, 0, 0, 0}, and u = 0.25 becomes 0.5.
      const float first[4] = {m.m[0][0] * scaleU, m.m[1][0], m.m[2][0], m.m[3][0]};
      const float second[4] = {m.m[0][1], m.m[1][1] * scaleV, m.m[2][1], m.m[3][1]};
      std::memcpy(rows, first, 16);
      std::memcpy(rows + 4, second, 16);
    }
    Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_VertexFloat, 2, 88, rows, 2, 1);
    return;
  }
  if (!scaled) {
    for (int stage = 0; stage < 4; ++stage)
      DrawState_SetTextureTransform(frame->textureTransformInUse, &frame->textureTransform, stage);
    return;
  }
  // Scaling works on a copy, or the frame's matrix would grow with each draw. The identity serves
  // a frame without a transform, and the flag below goes out as 1 because the scale alone needs
  // the transform switched on.
  Mat4F m = frame->textureTransformInUse ? frame->textureTransform
                                         : Mat4F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  m.m[0][0] *= scaleU;
  m.m[1][1] *= scaleV;
  for (int stage = 0; stage < 4; ++stage) DrawState_SetTextureTransform(1, &m, stage);
}

void ClearStages(D3D9StageBlendDesc* d, int from, int to) {
  for (int i = from; i < to; ++i) SetStage(d, i, 0, -1, -1, -1, -1, -1, -1, -1);
}

// The user shader's textures over the stages; the count grows to cover the highest.
void LayUserTextures(D3D9StageBlendDesc* d) {
  const DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  int highest = -1;
  for (int i = 0; i < kUserSlots; ++i) {
    const int handle = g_UserShaderSettings.textures[i];
    if (handle == 0) {
      // An empty slot below the count keeps the material's texture. From the count upwards it is
      // emptied, because ProgrammableTextures clears stages 0 to 11 only and 12 to 15 may hold
      // earlier handles.
      if (i >= d->stageCount) d->stages[i].texture = nullptr;
      continue;
    }
    d->stages[i].texture = MV1_D3D9_StageHandle(handle);
    Graphics_D3D9_StateCache_SetTextureAddressUVW(settings.addressU[i], settings.addressV[i], settings.addressW[i], i);
    SetModeFilters(i, settings.sampleMode);
    highest = i;
  }
  // With eleven stages and a user texture in slot 13 the count becomes 14. It grows after the loop
  // so that the test above compares with the material's own count.
  if (highest + 1 > d->stageCount) d->stageCount = highest + 1;
}

// The slots are 0 diffuse, 1 normal map, 2 specular map, 3 and 4 toon gradations, 5 sphere map, 6
// brightness volume, 7 second diffuse layer and 8 to 10 shadow maps. The operations stay at -1,
// since the pixel shader does the combining.
void ProgrammableTextures(D3D9StageBlendDesc* d, const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  const ModelBaseMaterial* baseMaterial = material->baseMaterial;
  const int type = baseMaterial->type;
  // Cleared first, so that a slot this material does not fill cannot carry over an earlier mesh's
  // texture.
  ClearStages(d, 0, 12);
  const ModelTexture* diffuse = FirstDiffuse(mesh);
  SetStage(d, 0, diffuse != nullptr ? Sampled(diffuse, 0) : WhiteGraph(), 0, -1, -1, -1, -1, -1, -1);
  if (baseMaterial->normalMap) {
    if (const ModelTexture* map = Texture(mesh, baseMaterial->normalMapTexture)) d->stages[1].texture = MV1_D3D9_StageHandle(Sampled(map, 1));
  }
  d->stages[1].texCoordIndex = 1;
  const ModelTexture* specularMap = material->specularMapCount != 0 ? Texture(mesh, material->specularMapTexture) : nullptr;
  // A toon material without a specular map samples white, while other types leave the slot empty.
  if (specularMap != nullptr) d->stages[2].texture = MV1_D3D9_StageHandle(Sampled(specularMap, 2));
  else if (IsToon(type)) d->stages[2].texture = MV1_D3D9_StageHandle(WhiteGraph());
  d->stages[2].texCoordIndex = 2;
  if (IsToon(type)) {
    HandleId gradation;
    // A negative index doubles as the number of a default toon texture, but only type 1 uses it
    // here. Type 2 with a negative index, and an index that does not resolve, get white.
    if (const ModelTexture* t = Texture(mesh, material->toonDiffuseTexture)) gradation = Sampled(t, 3);
    else gradation = material->toonDiffuseTexture < 0 && type == 1 ? DefaultToon(material->toonDiffuseTexture) : WhiteGraph();
    d->stages[3].texture = MV1_D3D9_StageHandle(gradation);
    // This default does not depend on the type, and an index of 0 or more that does not resolve
    // leaves the slot empty.
    if (const ModelTexture* t = Texture(mesh, material->toonSpecularTexture)) gradation = Sampled(t, 4);
    else gradation = material->toonSpecularTexture < 0 ? DefaultToon(material->toonSpecularTexture) : 0;
    d->stages[4].texture = MV1_D3D9_StageHandle(gradation);
    if (material->sphereMapTexture >= 0) {
      if (const ModelTexture* t = Texture(mesh, material->sphereMapTexture)) {
        // Called for the sampler settings alone; the graph comes from SphereGraph, which has its
        // own rule for replacements.
        Sampled(t, 5);
        d->stages[5].texture = MV1_D3D9_StageHandle(SphereGraph(mesh, t));
      }
    }
    Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 6);
    SetFilters(6, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    // Two constants: the colour, then the reciprocal of the width in four components, so a width
    // of 4 is sent as 0.25.
    const float outline[8] = {material->outlineColour[0], material->outlineColour[1], material->outlineColour[2],
                              material->outlineColour[3], 1.0f / material->outlineWidth, 1.0f / material->outlineWidth,
                              1.0f / material->outlineWidth, 1.0f / material->outlineWidth};
    Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_PixelFloat, 2, 6, outline, 2, 1);
  }
  for (int i = 3; i <= 5; ++i) d->stages[i].texCoordIndex = i;
  if (material->diffuseTextureCount > 1) {
    if (const ModelTexture* t = Texture(mesh, material->diffuseTexture[1])) d->stages[7].texture = MV1_D3D9_StageHandle(Sampled(t, 7));
  }
  d->stages[7].texCoordIndex = 0;
  for (int k = 0; k < 3; ++k) {
    const int handle = g_GraphicsSystem.shadowMapSlots[k];
    d->stages[8 + k].texCoordIndex = 0;
    if (handle <= 0) continue;
    d->stages[8 + k].texture = MV1_D3D9_StageHandle(handle);
    Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 8 + k);
    SetFilters(8 + k, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  }
  d->stageCount = kProgrammableStages;
  // User textures go last because they replace the material's in the same slots and compare
  // against the count set just above.
  if (g_ModelModule.userShaderMode) LayUserTextures(d);
  Graphics_D3D9_StateCache_SetCustomStageBlend(d, 1, 1, 1);
  D3D9StateCache& cache = g_D3D9StateCache;
  // The volume is a device texture and not a graph handle, so it cannot travel in the description
  // and is bound once that has gone out. The cache's record is updated to match the device. A
  // texture already in slot 6, such as the user shader's, stays.
  if (type == 1 && cache.blend.stages[6].texture == nullptr && g_D3D9Renderer.brightnessVolume != nullptr) {
    D3D9Dev_SetTexture(6, g_D3D9Renderer.brightnessVolume);
    cache.blend.stages[6].texture = g_D3D9Renderer.brightnessVolume;
  }
  Graphics_D3D9_StateCache_ResetTexCoordIndices();
}

void FixedFunctionTextures(D3D9StageBlendDesc* d, const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  const int type = material->baseMaterial->type;
  // Zeroed, so a texture that is not set below reads as none.
  D3D9FixedStageInputs in = {};
  in.type = type;
  in.diffuseTextureCount = material->diffuseTextureCount;
  const ModelTexture* diffuse = FirstDiffuse(mesh);
  in.diffuse = diffuse != nullptr ? Sampled(diffuse, 0) : WhiteGraph();
  in.secondLayerBlend = material->secondLayerBlend;
  in.sphereBlend = material->sphereMapBlend;
  in.toonDiffuseBlend = material->toonDiffuseBlend;
  in.toonSpecularBlend = material->toonSpecularBlend;
  in.tempCapability = g_D3D9Renderer.stageTempRegister;
  in.textureFactor = d->textureFactor;
  in.blendMode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material->blendMode;
  if (!IsToon(type)) {
    if (material->diffuseTextureCount >= 2) {
      const ModelTexture* second = Texture(mesh, material->diffuseTexture[1]);
      // The builder goes by the texture count, so an unresolved second layer still gets its stage,
      // with -1 for no texture.
      in.secondDiffuse = second != nullptr ? Sampled(second, 1) : -1;
    }
  } else {
    // This counter has to follow the one in MV1_D3D9_BuildFixedFunctionStages: the gradation sits
    // on stage 2 behind a sphere map and on stage 1 without one. If the two drift apart, filters
    // and address modes land on another texture's sampler.
    int stage = 1;
    if (type == 2 && material->sphereMapTexture >= 0 && material->sphereMapBlend != 3) {
      // Set before the lookup: a sphere map that does not resolve still takes its stage, and the
      // gradation moves up with it.
      in.sphereStage = 1;
      if (const ModelTexture* t = Texture(mesh, material->sphereMapTexture)) {
        Sampled(t, stage, true);
        in.sphere = SphereGraph(mesh, t);
      }
      ++stage;
    }
    const ModelTexture* gradation = Texture(mesh, material->toonDiffuseTexture);
    in.toonDiffuse = material->toonDiffuseTexture < 0 || gradation == nullptr ? DefaultToon(material->toonDiffuseTexture)
                                                                              : Sampled(gradation, stage, true);
    if (type == 1) {
      const int index = material->toonSpecularTexture;
      const ModelTexture* shine = Texture(mesh, index);
      // Without TEMP an added highlight takes the default toon texture even when the material's
      // own one resolves.
      if (index < 0 || (!in.tempCapability && material->toonSpecularBlend == 1) || shine == nullptr)
        in.toonSpecular = DefaultToon(index);
      else
        in.toonSpecular = Sampled(shine, stage + 1, true);
    }
  }
  MV1_D3D9_BuildFixedFunctionStages(in, d);
  // The stages go to the device as operations: the shader-path flag stays clear, or a device
  // with shaders would keep a pixel shader bound and skip them.
  Graphics_D3D9_StateCache_SetCustomStageBlend(d, 0, 1, 0);
}

void SendMaterial(const float diffuse[4], const float ambient[4], const float specular[4], const float emissive[4],
                  float power) {
  D3DMATERIAL9 m = {};
  m.Diffuse = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
  m.Ambient = {ambient[0], ambient[1], ambient[2], ambient[3]};
  m.Specular = {specular[0], specular[1], specular[2], specular[3]};
  m.Emissive = {emissive[0], emissive[1], emissive[2], emissive[3]};
  m.Power = power;
  // The front end sends its own material again before its next lit draw.
  g_GraphicsSystem.drawSettings.materialChanged = 1;
  g_D3D9StateCache.statesChanged = 1;
  Graphics_D3D9_StateCache_SetMaterial(&m);
}

// An override of -1 means none. 0 is a real mode and does override, turning blending off.
int BlendModeOf(const ModelMesh* mesh) {
  return mesh->blendModeOverride != -1 ? mesh->blendModeOverride : mesh->material->blendMode;
}

void WriteHeader(D3D9StageBlendDesc* d, const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  d->separateAlphaBlendEnable = 0;
  d->srcBlendAlpha = d->destBlendAlpha = d->blendOpAlpha = static_cast<DWORD>(-1);
  d->alphaTestEnable = static_cast<DWORD>(material->alphaTestEnable);
  d->alphaFunc = static_cast<DWORD>(material->alphaTestFunction);
  d->alphaRef = static_cast<DWORD>(material->alphaTestReference);
  const int parameter = mesh->blendParameterOverride != -1 ? mesh->blendParameterOverride : material->blendParameter;
  // Written in the material step because CloseStages later decides from it whether a draw-colour
  // stage is needed.
  d->textureFactor = MV1_D3D9_TextureFactor(parameter, mesh->effectiveOpacity);
}

}  // namespace

void MV1_D3D9_SetMaterialBlend(int mode, int premultipliedAlpha, D3D9StageBlendDesc* d) {
  // Premultiplied colour already carries its alpha, and multiplying by it again would darken
  // translucent texels. Modes 1 to 3 heed the flag; the others have fixed factors.
  const DWORD source = premultipliedAlpha ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
  switch (mode) {
    case 1:
      SetBlendFactors(d, 1, source, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
      return;
    case 2:
      SetBlendFactors(d, 1, source, D3DBLEND_ONE, D3DBLENDOP_ADD);
      return;
    case 3:
      // Takes the source from the target: target 0.8, source 0.5 and alpha 0.4 give 0.8 - 0.2 =
      // 0.6.
      SetBlendFactors(d, 1, source, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT);
      return;
    case 4:
    case 11:
      // The target is multiplied by the drawn colour and alpha plays no part, which is why mode 11
      // fades through CloseStages.
      SetBlendFactors(d, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD);
      return;
    case 10:
      SetBlendFactors(d, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
      return;
    case 14:
      SetBlendFactors(d, 1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
      return;
    default: {
      // Mode 0, and every mode without an entry of its own: no blending, the cache's factors.
      const D3D9StageBlendDesc& cached = g_D3D9StateCache.blend;
      // The factors have no effect while blending is off, so repeating the cached ones asks for no
      // change.
      SetBlendFactors(d, 0, cached.srcBlend, cached.destBlend, cached.blendOp);
      return;
    }
  }
}

void MV1_D3D9_SetOutlineBlend(int mode, D3D9StageBlendDesc* d) {
  switch (mode) {
    // Mode 0 switches blending off outright, while modes such as 3 and 14 reach the default and
    // leave the description alone, so it must already hold the normal pass's blend.
    case 0: {
      const D3D9StageBlendDesc& cached = g_D3D9StateCache.blend;
      SetBlendFactors(d, 0, cached.srcBlend, cached.destBlend, cached.blendOp);
      return;
    }
    case 1:
    case 10:
      SetBlendFactors(d, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
      return;
    case 2:
      SetBlendFactors(d, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD);
      return;
    case 4:
    case 11:
      SetBlendFactors(d, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD);
      return;
    default:
      return;
  }
}

DWORD MV1_D3D9_TextureFactor(int blendParameter, float opacity) {
  float alpha = static_cast<float>(blendParameter) * opacity;
  // The negated test also turns NaN into 0.
  if (!(alpha > 0.0f)) alpha = 0.0f;
  // Without this bound the shift would drop high bits: 300 is 0x12C and would leave alpha 0x2C. A
  // parameter of 128 at opacity 0.5 gives 0x40FFFFFF; 255 at 1.0 gives the opaque white that
  // CloseStages skips.
  if (alpha > 255.0f) alpha = 255.0f;
  return static_cast<DWORD>(alpha) << 24 | 0x00FFFFFFu;
}

void MV1_D3D9_AddMaterialDigits(int words[D3D9ModelShaderWordCount], const D3D9MaterialDigits& m, int specular) {
  // Each word is a mixed-radix number, and this zeroes one digit without disturbing the rest. Word
  // 47 with weight 2 and modulus 20 has the digit 47 / 2 % 20 = 3, and 47 - 3 x 2 = 41.
  const auto clear = [](int& word, int weight, int modulus) { word -= (word / weight) % modulus * weight; };
  // Types 3 to 8 drop digits already in the words, then add their own: type 3 adds 3 x 230400 =
  // 691200 to word 1. The clearing must come before the additions further down, which write to
  // some of the same digits, such as specular at weight 1 and normal map at weight 160.
  if (m.type >= 3 && m.type <= 8) {
    clear(words[0], 1, 2);
    clear(words[0], 2, 20);
    clear(words[0], 40, 4);
    clear(words[0], 160, 2);
    clear(words[0], 3840, 3);
    clear(words[1], 2, 10);
    clear(words[3], 2, 84);
    words[1] += m.type * 230400;
  }
  // Both toon types change the pixel shader words 1 and 3 only; the vertex shader words stay as
  // they are.
  if (m.type == 1) {
    words[1] += 1920;
    words[3] += 161280;
    if (m.toonDiffuseBlend == 2) {
      words[1] += 160;
      words[3] += 1344;
    }
    if (m.toonSpecularBlend == 1 && specular) {
      words[1] += 80;
      words[3] += 672;
    }
  }
  if (m.type == 2) {
    words[1] += 2880;
    words[3] += 169344;
    // A negative index means no sphere map. Then, as for kinds other than 1 and 2, nothing is
    // added.
    if (m.sphereMapIndex >= 0 && m.sphereMapBlend == 2) {
      words[1] += 320;
      words[3] += 2688;
    } else if (m.sphereMapIndex >= 0 && m.sphereMapBlend == 1) {
      words[1] += 640;
      words[3] += 5376;
    }
  }
  // The + 1 keeps kind 0 apart from a single layer. Kind 2 adds 3 x 3840 = 11520 to word 1 and 3 x
  // 16128 = 48384 to word 3.
  if (m.diffuseTextureCount >= 2) {
    words[1] += 3840 * (m.secondLayerBlend + 1);
    words[3] += 16128 * (m.secondLayerBlend + 1);
  }
  // The normal map is the one feature here that reaches all four words; nothing else in this
  // function changes word 2.
  if (m.normalMap) {
    words[0] += 160;
    words[1] += 20;
    words[2] += 4;
    words[3] += 168;
  }
  if (specular) {
    words[0] += 1;
    words[1] += 1;
    words[3] += 1;
  }
  if (m.specularMap) {
    words[1] += 40;
    words[3] += 336;
  }
}

void MV1_D3D9_BuildFixedFunctionStages(const D3D9FixedStageInputs& in, D3D9StageBlendDesc* d) {
  SetStage(d, 0, in.diffuse, 0, kTexture, kDiffuse, D3DTOP_MODULATE, kTexture, kDiffuse, D3DTOP_MODULATE);
  int stage = 1;
  if (!IsToon(in.type)) {
    if (in.diffuseTextureCount >= 2) {
      // Other kinds, 0 included, blend by the layer's own alpha, so the stage always has an
      // operation.
      const int16_t op = in.secondLayerBlend == 1   ? D3DTOP_ADD
                         : in.secondLayerBlend == 2 ? D3DTOP_MODULATE
                         : in.secondLayerBlend == 3 ? D3DTOP_MODULATE2X
                                                    : D3DTOP_BLENDTEXTUREALPHA;
      ColourStage(d, stage++, in.secondDiffuse, 1, kTexture, kCurrent, op);
    }
    d->stageCount = CloseStages(d, stage, in.blendMode);
    return;
  }
  // Coordinate set 2 carries the sphere coordinates from the toon vertex lighting, set 1 the light
  // intensity that looks up the gradation.
  if (in.type == 2 && in.sphereStage) {
    // Kinds other than 1 (added) multiply, as kind 2 does.
    ColourStage(d, stage++, in.sphere, 2, kTexture, kCurrent, in.sphereBlend == 1 ? D3DTOP_ADD : D3DTOP_MODULATE);
  }
  const int gradation = stage++;
  // Kinds other than 2 blend by the texture's alpha, as kind 0 does.
  ColourStage(d, gradation, in.toonDiffuse, 1, kTexture, kCurrent,
              in.toonDiffuseBlend == 2 ? D3DTOP_MODULATE : D3DTOP_BLENDTEXTUREALPHA);
  if (in.type == 1) {
    const bool added = in.toonSpecularBlend == 1;
    if (!in.tempCapability) {
      ColourStage(d, stage++, in.toonSpecular, 2, kTexture, kCurrent, added ? D3DTOP_ADD : D3DTOP_BLENDTEXTUREALPHA);
    } else {
      // The lit colour goes to TEMP while CURRENT keeps stage 0's result, which frees the next
      // stage to build the highlight in CURRENT. The flag has to follow ColourStage, which resets
      // it.
      d->stages[gradation].resultToTemp = 1;
      // The blended kinds mix highlight and TEMP by this stage's alpha: the gradation texel's,
      // as without TEMP. The material's (opaque) would leave the highlight alone and lose the
      // lit colour.
      SetStage(d, stage++, in.toonSpecular, 2, kTexture, kSpecular, D3DTOP_MODULATE, added ? kCurrent : kTexture,
               kCurrent, D3DTOP_SELECTARG1);
      // Both joins take the final alpha from TEMP, where the gradation stage kept it. With
      // highlight 0.9, lit colour 0.4 and gradation alpha 0.25, the blended join gives 0.9 x 0.25
      // + 0.4 x 0.75 = 0.525.
      if (added)
        SetStage(d, stage++, 0, 0, kTemp, kCurrent, D3DTOP_ADD, kTemp, kCurrent, D3DTOP_SELECTARG1);
      else
        SetStage(d, stage++, 0, 0, kCurrent, kTemp, D3DTOP_BLENDCURRENTALPHA, kTemp, kCurrent, D3DTOP_SELECTARG1);
    }
  } else {
    // Type 2 has no highlight texture. The specular colour is added after the gradation, which
    // therefore does not tint it.
    ColourStage(d, stage++, 0, -1, kSpecular, kCurrent, D3DTOP_ADD);
  }
  // Type 1 with TEMP and a white factor fills stages 0 to 3 and closes on 4, a count of 5.
  d->stageCount = CloseStages(d, stage, in.blendMode);
}

// Returns false for a scaled diffuse alpha of 1e-7 or less, or NaN, before it touches the device,
// the words or *specular, so the caller must check the result before using them.
bool MV1_D3D9_SetupMaterial(int words[D3D9ModelShaderWordCount], D3D9StageBlendDesc* d, ModelMesh* mesh,
                            int* specular) {
  const ModelMaterial* material = mesh->material;
  const ModelBaseMaterial* baseMaterial = material->baseMaterial;
  const ModelBaseMesh* baseMesh = mesh->baseMesh;
  const int type = baseMaterial->type;
  float colours[4][4];
  const float* sources[4] = {material->diffuse, material->ambient, material->specular, material->emissive};
  // The scales lie in the order of the sources, four to a colour: ambient green is c = 1, i = 1,
  // scale 5.
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i)
      colours[c][i] = mesh->effectiveColourScaleFlag ? sources[c][i] * mesh->effectiveColourScales[4 * c + i] : sources[c][i];
  if (!(colours[0][3] > 1e-7f)) return false;

  // The scene ambient of the material is the front end's and the device's ambient while the mesh
  // draws; the front end's own material goes out again before its next lit draw.
  const float* scene = material->sceneAmbient;
  DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  std::memcpy(settings.globalAmbient, scene, sizeof(settings.globalAmbient));
  Graphics_D3D9_StateCache_SetAmbient(Graphics_D3D9_StateCache_AmbientColour(material->sceneAmbient));
  SendMaterial(colours[0], colours[1], colours[2], colours[3], material->power);
  Graphics_D3D9_StateCache_SetCullMode(InShadowMapDraw() ? 0 : baseMesh->cullMode);
  DrawState_SetColorAdd(material->addedColour[0], material->addedColour[1], material->addedColour[2]);

  WriteHeader(d, mesh);
  // A shadow map draw forces mode 0, which switches blending off so that stored values do not mix
  // with those underneath.
  MV1_D3D9_SetMaterialBlend(InShadowMapDraw() ? 0 : BlendModeOf(mesh), mesh->frame->instance->premultipliedAlpha, d);
  // Provisional: both texture paths set the final count.
  d->stageCount = material->diffuseTextureCount;

  int shine = baseMesh->useVertexSpecular || colours[2][0] > 1e-5f || colours[2][1] > 1e-5f || colours[2][2] > 1e-5f;
  if (!Programmable() && IsToon(type)) shine = 0;
  *specular = shine;
  Graphics_D3D9_StateCache_SetSpecular(shine);
  // On this path the toon vertex lighting has written its results into the vertex colours, so the
  // device must read them there whatever the mesh's own flags say.
  if (!Programmable() && IsToon(type)) {
    Graphics_D3D9_StateCache_SetUseVertexDiffuse(1);
    Graphics_D3D9_StateCache_SetUseVertexSpecular(1);
  } else {
    Graphics_D3D9_StateCache_SetUseVertexDiffuse(baseMesh->useVertexDiffuse);
    Graphics_D3D9_StateCache_SetUseVertexSpecular(baseMesh->useVertexSpecular);
  }
  // Types 1 to 8 switch device lighting off whatever the scene asks. Toon vertices on the
  // fixed-function path arrive lit, and lighting them again would count the lights twice.
  if (type >= 1 && type <= 8) {
    Graphics_D3D9_StateCache_SetLighting(0);
  } else {
    const int lighting = g_GraphicsSystem.transform.lights.lightingDisabled ? 0 : 1;
    Light_SetLightingEnable(lighting);
    // The front end's setter does not reach this device's state by itself.
    Graphics_D3D9_StateCache_SetLighting(lighting);
  }

  D3D9MaterialDigits digits = {};
  digits.type = type;
  digits.toonDiffuseBlend = material->toonDiffuseBlend;
  digits.toonSpecularBlend = material->toonSpecularBlend;
  digits.sphereMapIndex = material->sphereMapTexture;
  digits.sphereMapBlend = material->sphereMapBlend;
  digits.diffuseTextureCount = material->diffuseTextureCount;
  digits.secondLayerBlend = material->secondLayerBlend;
  digits.normalMap = baseMaterial->normalMap ? 1 : 0;
  digits.specularMap = material->specularMapCount != 0 ? 1 : 0;
  // Takes shine after the toon rule above, so the shader words and the device's specular state
  // agree.
  MV1_D3D9_AddMaterialDigits(words, digits, shine);
  return true;
}

void MV1_D3D9_SetupMaterialTextures(ModelBaseHandleData* base, D3D9StageBlendDesc* d, ModelMesh* mesh,
                                    int programmable, int specular) {
  (void)base;
  const int type = mesh->material->baseMaterial->type;
  // MV1_D3D9_SetupMaterial went by the device's shader support, this goes by the path taken. A
  // toon mesh drawn without shaders on a device that has them may arrive with specular set and
  // loses it here.
  Graphics_D3D9_StateCache_SetSpecular(!programmable && IsToon(type) ? 0 : specular);
  SendTextureTransform(mesh, programmable);
  if (programmable) ProgrammableTextures(d, mesh);
  else FixedFunctionTextures(d, mesh);
}

void MV1_D3D9_SetupOutlineMaterial(D3D9StageBlendDesc* d, ModelMesh* mesh, float width) {
  const ModelMaterial* material = mesh->material;
  // Alpha is fixed at 1, so the outline fades through the texture factor alone.
  const float diffuse[4] = {material->outlineColour[0], material->outlineColour[1], material->outlineColour[2], 1.0f};
  const float zero[4] = {};
  SendMaterial(diffuse, zero, zero, zero, 0.0f);
  const float widths[4] = {width, width, width, width};
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_VertexFloat, 2, 42, widths, 1, 1);
  Graphics_D3D9_StateCache_SetCullMode(2);
  DrawState_SetColorAdd(material->addedColour[0], material->addedColour[1], material->addedColour[2]);
  const int parameter = mesh->blendParameterOverride != -1 ? mesh->blendParameterOverride : material->blendParameter;
  // The separate-alpha fields are not rewritten and keep what MV1_D3D9_SetupMaterial left, so the
  // outline needs a description that has been through it.
  d->alphaTestEnable = static_cast<DWORD>(material->alphaTestEnable);
  d->alphaFunc = static_cast<DWORD>(material->alphaTestFunction);
  d->alphaRef = static_cast<DWORD>(material->alphaTestReference);
  d->textureFactor = MV1_D3D9_TextureFactor(parameter, mesh->effectiveOpacity);
  MV1_D3D9_SetOutlineBlend(BlendModeOf(mesh), d);
  d->stageCount = 1;
  Graphics_D3D9_StateCache_SetSpecular(0);
  Graphics_D3D9_StateCache_SetLighting(0);
}

void MV1_D3D9_BuildOutlineStages(HandleId white, int blendMode, D3D9StageBlendDesc* d) {
  // White times the diffuse colour is the diffuse colour, so the outline comes out in one flat
  // tone.
  SetStage(d, 0, white, 0, kTexture, kDiffuse, D3DTOP_MODULATE, kTexture, kDiffuse, D3DTOP_MODULATE);
  d->stageCount = CloseStages(d, 1, blendMode);
}

void MV1_D3D9_SetupOutlineTextures(ModelBaseHandleData* base, D3D9StageBlendDesc* d, ModelMesh* mesh,
                                   int programmable) {
  (void)base;
  const HandleId white = WhiteGraph();
  if (programmable) {
    // Only stage 0 is written; stages 1 and 2 go out with what the description already holds.
    d->stageCount = 3;
    d->stages[0].texture = MV1_D3D9_StageHandle(white);
    d->stages[0].texCoordIndex = 0;
    Graphics_D3D9_StateCache_SetCustomStageBlend(d, 1, 1, 1);
    Graphics_D3D9_StateCache_ResetTexCoordIndices();
    return;
  }
  MV1_D3D9_BuildOutlineStages(white, BlendModeOf(mesh), d);
  // The shader-path flag stays clear here too, since these stages are operations for the device.
  Graphics_D3D9_StateCache_SetCustomStageBlend(d, 0, 1, 0);
}

}  // namespace DiVod
