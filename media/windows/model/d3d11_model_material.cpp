/*
 * Translates a mesh's material into Direct3D 11 state: colours, blending, culling, samplers and
 * the views of the pixel shader's texture slots. The material setup runs first and can reject an
 * invisible mesh; the texture binding then collects all views in one array and sends them in a
 * single call. The outline setup replaces part of these states afterwards, for a second pass over
 * the same mesh. Everything goes through the shared state cache and the front end's draw settings,
 * so the code also marks what the front end has to send again. Views are looked up from handles at
 * each binding, and a failed lookup gives null.
 */
#include "media/windows/model/d3d11_model_material.h"

#include <cmath>
#include <cstring>

#include "media/graphics/draw_state.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/model/model_draw.h"
#include "media/model/model_system.h"
#include "media/windows/d3d11/d3d11_brightness_volume.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_handle_objects.h"
#include "media/windows/d3d11/d3d11_state_cache.h"

namespace DiVod {

namespace {

// Slots 0 to 10 have fixed uses here: diffuse, normal map, specular map, toon diffuse, toon
// specular, sphere map, brightness volume, second diffuse and three shadow maps. User textures may
// reach up to slot 15.
constexpr int kLibrarySlots = 11;
constexpr int kUserSlots = 16;

bool InShadowMapDraw() { return g_GraphicsSystem.shadowMapSetup != 0; }

void SendMaterial(const float diffuse[4], const float ambient[4], const float specular[4], const float emissive[4],
                  float power) {
  MaterialParams params;
  // Each colour is four floats, hence the 16 bytes; the source arrays must have all four.
  std::memcpy(&params.diffuse, diffuse, 16);
  std::memcpy(&params.ambient, ambient, 16);
  std::memcpy(&params.specular, specular, 16);
  std::memcpy(&params.emissive, emissive, 16);
  params.power = power;
  const uint32_t extra[4] = {};
  // The front end sends its own material again before its next lit draw.
  g_GraphicsSystem.drawSettings.materialChanged = 1;
  g_D3D11StateCache.StatesChanged = 1;
  Graphics_D3D11_StateCache_SetMaterial(params, extra);
}

// Steps shared by both materials: texture factor, added colour and blend preset.
void SendBlend(const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  // An override of -1 means none, so 0 is a valid override. The same holds for the blend mode
  // below.
  const int parameter = mesh->blendParameterOverride != -1 ? mesh->blendParameterOverride : material->blendParameter;
  Graphics_D3D11_StateCache_SetTextureFactor(1.0f, 1.0f, 1.0f,
                                             static_cast<float>(parameter) * mesh->effectiveOpacity / 255.0f);
  DrawState_SetColorAdd(material->addedColour[0], material->addedColour[1], material->addedColour[2]);
  int mode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material->blendMode;
  // Shadow map drawing and special output mode 1 ignore the material's blending and use mode 0.
  if (InShadowMapDraw() || g_ModelModule.specialOutputMode == 1) mode = 0;
  int preset = 0;
  // For a mode without a preset the blend state stays as it is, though the texture factor and the
  // added colour have already been sent.
  if (!MV1_D3D11_BlendPreset(mode, mesh->frame->instance->premultipliedAlpha, &preset)) return;
  // The front end keeps no destination alpha of its own: the preset writes alpha as it says.
  Graphics_D3D11_StateCache_SetBlendDesc(preset, 0, 1, 0, 0, 1, 0, 0, 0);
}

// The third address is fixed to clamp. A caller that needs another one has to set it after this
// call, as LayUserTextures does.
void SetSampler(int sampler, int addressU, int addressV, D3D11_FILTER filter) {
  Graphics_D3D11_StateCache_SetTextureAddressUVW(static_cast<D3D11_TEXTURE_ADDRESS_MODE>(addressU),
                                                 static_cast<D3D11_TEXTURE_ADDRESS_MODE>(addressV),
                                                 D3D11_TEXTURE_ADDRESS_CLAMP, sampler);
  Graphics_D3D11_StateCache_SetSamplerFilter(filter, sampler);
}

void SetTextureSampler(int sampler, const ModelTexture* texture) {
  SetSampler(sampler, texture->addressU, texture->addressV, MV1_D3D11_TextureFilter(texture->filterMode));
}

void SetClampLinear(int sampler) {
  SetSampler(sampler, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
}

// The instance's texture of a material index; null for none or an index past the table.
const ModelTexture* Texture(const ModelMesh* mesh, int index) {
  const ModelHandleData* instance = mesh->frame->instance;
  // The material's index comes from model data and is checked against the base's texture count, as
  // the instance's table has one entry for each of those.
  if (index < 0 || instance->textures == nullptr || index >= instance->base->textureCount) return nullptr;
  return &instance->textures[index];
}

// Picks the first source that applies: override, replacement, alternative, built-in graph, own
// graph. It differs from MV1_D3D11_TextureSlotView in two points: a texture can refuse the
// replacement for its sphere map, and one without an image gets the built-in white or black graph,
// depending on the blend.
ID3D11ShaderResourceView* SphereMapView(const ModelMesh* mesh, const ModelTexture* texture) {
  const ModelBaseTexture* base = texture->baseTexture;
  if (texture->useOverride) return MV1_D3D11_GraphView(texture->overrideGraph);
  if (texture->useReplacement && !texture->sphereMapIgnoresReplacement)
    return MV1_D3D11_GraphView(texture->replacementGraph);
  if (base->useAlternative) return MV1_D3D11_GraphView(base->alternativeGraph);
  if (base->noImage) {
    // Both built-in graphs are made together, once: again only after the white one was deleted.
    if (g_ModelModule.whiteNoTextureGraph < 0) MV1_SetupNoTextureGraphs();
    return MV1_D3D11_GraphView(mesh->material->sphereMapBlend == 2 ? g_ModelModule.whiteNoTextureGraph
                                                                  : g_ModelModule.blackNoTextureGraph);
  }
  return MV1_D3D11_GraphView(base->graph);
}

// Returns null when the handle has no record or the record has no textures, which leaves the slot
// empty.
ID3D11ShaderResourceView* ShadowMapView(int handle) {
  ShadowMapHandleData* record = ShadowMapHandle_GetRecord(handle, 0);
  if (record == nullptr) return nullptr;
  const D3D11ShadowMapTextures* textures = Graphics_D3D11_ShadowMapTexturesOf(record);
  return textures != nullptr ? textures->colourView : nullptr;
}

// Combines the frame's texture transform with the scale of the first diffuse texture; scales of
// other textures are not looked at. If neither applies, the device transform is switched off.
void SendTextureTransform(const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  const ModelFrame* frame = mesh->frame;
  TransformMatrices& front = g_GraphicsSystem.transform.matrices;
  float scaleU = 1.0f, scaleV = 1.0f;
  bool scaled = false;
  if (material->diffuseTextureCount >= 1) {
    if (const ModelTexture* texture = Texture(mesh, material->diffuseTexture[0])) {
      scaleU = texture->scaleU;
      scaleV = texture->scaleV;
      scaled = MV1_IsTextureScale(scaleU, scaleV) != 0;
    }
  }
  if (frame->textureTransformInUse || scaled) {
    // The front end's transform is about to be overwritten on the device, so it must no longer
    // count as applied.
    front.textureTransformApplied = 0;
    if (scaled) {
      // Scaling works on a copy, as the frame's matrix is kept for later draws. Only the two
      // diagonal terms change: 1 with a scale of 2 becomes 2, while the other terms stay.
      Mat4F copy = frame->textureTransform;
      copy.m[0][0] *= scaleU;
      copy.m[1][1] *= scaleV;
      Graphics_D3D11_StateCache_SetTexCoordTransform(1, copy.m);
    } else {
      Graphics_D3D11_StateCache_SetTexCoordTransform(1, frame->textureTransform.m);
    }
    return;
  }
  if (front.textureTransformUse) front.textureTransformApplied = 0;
  Graphics_D3D11_StateCache_SetTexCoordTransform(0, nullptr);
}

// Lays the user-shader textures over the slots; returns the number of slots to send.
int LayUserTextures(ID3D11ShaderResourceView** views) {
  // The library's slots are always sent, so the count only grows past them: a user texture in slot
  // 3 leaves it at 11, one in slot 13 raises it to 14.
  int count = kLibrarySlots;
  const DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  for (int i = 0; i < kUserSlots; ++i) {
    const int handle = g_UserShaderSettings.textures[i];
    if (handle <= 0) continue;
    ID3D11ShaderResourceView* view = nullptr;
    // A user slot may hold a graph or a shadow map. Whatever is not a valid graph is tried as a
    // shadow map, and if that fails too, the library's view stays in the slot.
    if (GraphHandle_IsValid(handle)) view = MV1_D3D11_GraphView(handle);
    else view = ShadowMapView(handle);
    if (view == nullptr) continue;
    views[i] = view;
    SetSampler(i, settings.addressU[i], settings.addressV[i], MV1_D3D11_TextureFilter(settings.sampleMode));
    // Must follow SetSampler, which has just set this address to clamp.
    Graphics_D3D11_StateCache_SetTextureAddressW(static_cast<D3D11_TEXTURE_ADDRESS_MODE>(settings.addressW[i]), i);
    if (i + 1 > count) count = i + 1;
  }
  return count;
}

}  // namespace

// Maps a blend mode to the preset that fits the alpha format. Premultiplied alpha turns mode 1
// into 17 and mode 2 into 18, while mode 3 gives 16 either way. For any other mode it returns 0
// and leaves *preset untouched, so the result has to be checked.
int MV1_D3D11_BlendPreset(int mode, int premultipliedAlpha, int* preset) {
  switch (mode) {
    case 0:
    case 4:
    case 10:
    case 11:
    case 14:
      *preset = mode;
      return 1;
    case 1:
      *preset = premultipliedAlpha ? 17 : 1;
      return 1;
    case 2:
      *preset = premultipliedAlpha ? 18 : 2;
      return 1;
    case 3:
      *preset = 16;
      return 1;
    default:
      return 0;
  }
}

// Modes other than 0 and 2 fall back to linear filtering, unknown values included.
D3D11_FILTER MV1_D3D11_TextureFilter(int mode) {
  switch (mode) {
    case 0:
      return D3D11_FILTER_MIN_MAG_MIP_POINT;
    case 2:
      return D3D11_FILTER_ANISOTROPIC;
    default:
      return D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  }
}

// Uses only the first draw piece of a graph. An unknown handle, a graph without pieces or a piece
// without a texture gives null, which callers can put into a slot as it is.
ID3D11ShaderResourceView* MV1_D3D11_GraphView(HandleId graph) {
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr || record->drawPieceCount < 1 || record->drawPieces[0].piece == nullptr) return nullptr;
  const D3D11GraphTexture* texture = D3D11GraphTexture_Of(record->drawPieces[0].piece);
  return texture != nullptr ? texture->ShaderResourceView : nullptr;
}

ID3D11ShaderResourceView* MV1_D3D11_WhiteTextureView() {
  // Validity is tested before each attempt, so an existing graph costs nothing and a missing one
  // is set up at most twice. If both attempts fail, the lookup below decides what is returned.
  for (int attempt = 0; attempt < 2 && !GraphHandle_IsValid(g_ModelModule.whiteNoTextureGraph); ++attempt)
    MV1_SetupNoTextureGraphs();
  return MV1_D3D11_GraphView(g_ModelModule.whiteNoTextureGraph);
}

// An override wins over a replacement, which wins over the alternative graph; the texture's own
// graph comes last.
ID3D11ShaderResourceView* MV1_D3D11_TextureSlotView(const ModelTexture* texture) {
  const ModelBaseTexture* base = texture->baseTexture;
  if (texture->useOverride) return MV1_D3D11_GraphView(texture->overrideGraph);
  if (texture->useReplacement) return MV1_D3D11_GraphView(texture->replacementGraph);
  if (base->useAlternative) return MV1_D3D11_GraphView(base->alternativeGraph);
  return MV1_D3D11_GraphView(base->graph);
}

// Returns false for a mesh whose diffuse alpha is practically zero, and does so before any state
// is sent. MV1_D3D11_RenderMesh_PF then skips the mesh entirely.
bool MV1_D3D11_SetupMeshMaterial(const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  const ModelBaseMesh* baseMesh = mesh->baseMesh;
  float colours[4][4];
  const float* sources[4] = {material->diffuse, material->ambient, material->specular, material->emissive};
  if (mesh->effectiveColourScaleFlag) {
    const float* scales = mesh->effectiveColourScales;
    // The scaled alpha decides: an opaque material with an alpha scale of 0 is skipped.
    if (scales[kModelColourScaleDiffuseAlpha] * material->diffuse[3] <= 1e-7f) return false;
    // The scales lie four to a colour in the order of sources, so the green part of specular (c 2,
    // i 1) uses scale 9.
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < 4; ++i) colours[c][i] = scales[4 * c + i] * sources[c][i];
  } else {
    if (material->diffuse[3] <= 1e-7f) return false;
    for (int c = 0; c < 4; ++c) std::memcpy(colours[c], sources[c], 16);
  }
  // The material's scene ambient becomes the front end's.
  DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  std::memcpy(settings.globalAmbient, material->sceneAmbient, sizeof(settings.globalAmbient));
  SendMaterial(colours[0], colours[1], colours[2], colours[3], material->power);
  // Shadow map drawing sets cull mode 0 whatever the mesh asks for.
  Graphics_D3D11_StateCache_SetCullMode(InShadowMapDraw() ? 0 : baseMesh->cullMode);
  SendBlend(mesh);
  // Judged on the scaled colours, so a specular colour scaled down to nothing switches the
  // highlight off unless the vertices carry their own.
  const bool specular = baseMesh->useVertexSpecular || colours[2][0] > 1e-5f || colours[2][1] > 1e-5f ||
                        colours[2][2] > 1e-5f;
  Graphics_D3D11_StateCache_SetSpecular(specular ? 1 : 0);
  Graphics_D3D11_StateCache_SetUseVertexDiffuse(baseMesh->useVertexDiffuse);
  Graphics_D3D11_StateCache_SetUseVertexSpecular(baseMesh->useVertexSpecular);
  return true;
}

// Replaces the mesh's material for the outline pass. Ambient, specular and emissive are zero,
// leaving the outline colour as diffuse with alpha 1; the mesh's opacity still enters through
// SendBlend. The cull mode is fixed at 2 and does not follow the mesh.
void MV1_D3D11_SetupOutlineMaterial(const ModelMesh* mesh, float outlineWidth) {
  const float* outline = mesh->material->outlineColour;
  const float diffuse[4] = {outline[0], outline[1], outline[2], 1.0f};
  const float zero[4] = {};
  SendMaterial(diffuse, zero, zero, zero, 0.0f);
  Graphics_D3D11_StateCache_SetOutlineWidth(outlineWidth);
  Graphics_D3D11_StateCache_SetCullMode(2);
  SendBlend(mesh);
  Graphics_D3D11_StateCache_SetSpecular(0);
}

void MV1_D3D11_BindMeshTextures(const ModelMesh* mesh) {
  SendTextureTransform(mesh);
  const ModelMaterial* material = mesh->material;
  const ModelBaseMaterial* baseMaterial = material->baseMaterial;
  // Slots without a texture stay null and are sent that way, so nothing from the previous mesh
  // remains bound in them.
  ID3D11ShaderResourceView* views[kUserSlots] = {};

  if (const ModelTexture* texture = material->diffuseTextureCount >= 1 ? Texture(mesh, material->diffuseTexture[0]) : nullptr) {
    views[0] = MV1_D3D11_TextureSlotView(texture);
    SetTextureSampler(0, texture);
  } else {
    // A mesh without a diffuse texture is drawn with plain white here, and a missing specular map
    // is replaced in the same way further down.
    views[0] = MV1_D3D11_WhiteTextureView();
  }
  if (baseMaterial->normalMap) {
    if (const ModelTexture* texture = Texture(mesh, baseMaterial->normalMapTexture)) {
      views[1] = MV1_D3D11_TextureSlotView(texture);
      SetTextureSampler(1, texture);
    }
  }
  if (const ModelTexture* texture = material->specularMapCount != 0 ? Texture(mesh, material->specularMapTexture) : nullptr) {
    views[2] = MV1_D3D11_TextureSlotView(texture);
    SetTextureSampler(2, texture);
  } else {
    views[2] = MV1_D3D11_WhiteTextureView();
  }
  if (baseMaterial->type == 1 || baseMaterial->type == 2) {
    if (const ModelTexture* texture = Texture(mesh, material->toonDiffuseTexture)) {
      views[3] = MV1_D3D11_TextureSlotView(texture);
      SetTextureSampler(3, texture);
    } else if (baseMaterial->type == 2) {
      // Type 2 falls back to white, while type 1 takes a default toon texture chosen by the same
      // index that was not found in the model's table. For the specular part both types use that
      // default.
      views[3] = MV1_D3D11_WhiteTextureView();
    } else {
      views[3] = MV1_D3D11_GraphView(MV1_GetDefaultToonTexture(material->toonDiffuseTexture));
    }
    if (const ModelTexture* texture = Texture(mesh, material->toonSpecularTexture)) {
      views[4] = MV1_D3D11_TextureSlotView(texture);
      SetTextureSampler(4, texture);
    } else {
      views[4] = MV1_D3D11_GraphView(MV1_GetDefaultToonTexture(material->toonSpecularTexture));
    }
    if (const ModelTexture* texture = Texture(mesh, material->sphereMapTexture)) {
      views[5] = SphereMapView(mesh, texture);
      SetTextureSampler(5, texture);
    }
    // The brightness volume is shared by all meshes and read with clamped, linear sampling.
    views[6] = g_D3D11BrightnessVolume.view;
    SetClampLinear(6);
  }
  if (material->diffuseTextureCount > 1) {
    if (const ModelTexture* texture = Texture(mesh, material->diffuseTexture[1])) {
      views[7] = MV1_D3D11_TextureSlotView(texture);
      SetTextureSampler(7, texture);
    }
  }
  for (int map = 0; map < 3; ++map) {
    const int handle = g_GraphicsSystem.shadowMapSlots[map];
    if (handle <= 0) continue;
    // Shadow map 0 goes to slot 8 and map 2 to slot 10; unused maps leave their slot null.
    views[8 + map] = ShadowMapView(handle);
    SetClampLinear(8 + map);
  }
  // User textures come last, so they can replace any of the views chosen above.
  const int count = g_ModelModule.userShaderMode != 0 ? LayUserTextures(views) : kLibrarySlots;
  Graphics_D3D11_StateCache_SetPSResources(0, count, views);
}

}  // namespace DiVod
