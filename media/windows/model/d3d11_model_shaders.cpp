// Binding the Direct3D 11 model shaders: the dimensions of a list's draw from the device state,
// the lazy creation of the chosen variants and the input layout of the list's vertex format.
#include <d3d11.h>

#include "media/base/log.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/model/model_system.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/model/d3d11_model_shaders.h"

namespace DiVod {

namespace {

// Records inside the model vertex group have their own array, indexed from the group's first
// record; the others are indexed by the full record number. The address is returned so that the
// caller can fill an empty slot.
ID3D11VertexShader** VertexSlot(int record) {
  D3D11BaseShaderSet& set = g_D3D11BaseShaders;
  const int group = record - D3D11ModelVertexGroupFirst;
  if (group >= 0 && group < D3D11ModelVertexGroupEntries) return &set.modelVertex[group];
  return &set.modelOtherVertex[record];
}

// The sign test comes first because a pair that does not exist has record -1.
bool HasCode(int record) { return record >= 0 && Graphics_D3D11_ModelCodes()[record].size != 0; }

// Folds the four kinds into three classes without reversing their order, so a non-increasing
// triple of kinds stays non-increasing: (3, 2, 1) becomes (2, 1, 1).
int LightClass(int kind) { return kind == 3 ? 2 : kind != 0 ? 1 : 0; }

// Binds the user's shaders: 1 when every handle that is set was bound, 0 when the library's
// must be used, -1 when no handle is set (the shaders bound before stay).
int BindUserShaders() {
  const UserShaderSettings& user = g_UserShaderSettings;
  if (user.vertexShader <= 0 && user.geometryShader <= 0 && user.pixelShader <= 0) return -1;
  bool failed = false;
  // A failure does not stop the remaining handles from being tried, so some user shaders may
  // already be bound when 0 is returned; the library's shaders then replace them.
  if (user.vertexShader > 0 && Graphics_D3D11_StateCache_SetVertexShaderHandle(user.vertexShader) != 0)
    failed = true;
  if (user.geometryShader > 0 && Graphics_D3D11_StateCache_SetGeometryShaderHandle(user.geometryShader) != 0)
    failed = true;
  if (user.pixelShader > 0 && Graphics_D3D11_StateCache_SetPixelShaderHandle(user.pixelShader) != 0)
    failed = true;
  return failed ? 0 : 1;
}

}  // namespace

D3D11ModelShaderDims MV1_D3D11_ShaderDims(const ModelMesh* mesh, int shaderKind) {
  const D3D11StateCache& cache = g_D3D11StateCache;
  const ModelMaterial* material = mesh->material;
  const ModelBaseMaterial* baseMaterial = material->baseMaterial;
  D3D11ModelShaderDims d = {};
  d.K = shaderKind == 1 || shaderKind == 2 ? shaderKind : 0;
  d.N = baseMaterial->normalMap > 0 ? 1 : 0;
  // Disabled fog and a mode outside 0 to 3 both fall back to 0, which keeps the index inside the
  // family's four fog entries.
  d.F = cache.fogEnable && cache.fogMode >= 0 && cache.fogMode <= 3 ? cache.fogMode : 0;
  d.A = Graphics_D3D11_IsCustomAlphaTest(material->alphaTestEnable, material->alphaTestFunction);
  d.S = g_GraphicsSystem.shadowMapSlotCount != 0 ? 1 : 0;
  d.materialType = baseMaterial->type;
  if (d.materialType == 1) {
    d.D = material->toonDiffuseBlend == 2 ? 1 : 0;
    d.P = material->toonSpecularBlend == 1 ? 1 : 0;
  }
  // Blend values 1 and 2 swap places in J: blend 1 selects J=2 and blend 2 selects J=1. Any other
  // blend, or no sphere map, gives 0.
  if (d.materialType == 2 && material->sphereMapTexture >= 0)
    d.J = material->sphereMapBlend == 1 ? 2 : material->sphereMapBlend == 2 ? 1 : 0;
  // M is 0 for a single diffuse layer; with more layers, blends 0 to 3 become 1 to 4.
  if (material->diffuseTextureCount > 1) {
    const int blend = material->secondLayerBlend;
    d.M = blend >= 0 && blend <= 3 ? blend + 1 : 0;
  }
  // Lc counts every enabled slot, while only the first three slots supply a kind to the triples. A
  // disabled slot keeps kind 0 in its own position.
  int kinds[3] = {};
  for (int slot = 0; slot < D3D11LightSlots; ++slot) {
    if (!cache.lightEnable[slot]) continue;
    d.Lc += 1;
    if (slot < 3) kinds[slot] = cache.lights[slot].kind >= 1 && cache.lights[slot].kind <= 3 ? cache.lights[slot].kind : 0;
  }
  // The vertex shader is numbered by the exact kinds, the pixel shader only by their classes:
  // kinds (3, 2, 1) give Kv = 10 + 3 + 1 = 14 and L = 4 + 1 + 1 = 6.
  d.Kv = MV1_D3D11_TripleNumber(kinds[0], kinds[1], kinds[2]);
  d.L = MV1_D3D11_TripleNumber(LightClass(kinds[0]), LightClass(kinds[1]), LightClass(kinds[2]));
  return d;
}

int MV1_D3D11_ShaderSetup(const ModelMesh* mesh, int shaderKind, int outline) {
  // Comes first because the record sizes and code read below belong to the loaded package.
  if (!Graphics_D3D11_ShaderArchive_LoadModel()) return 0;
  const ModelMaterial* material = mesh->material;
  Graphics_D3D11_StateCache_SetAlphaTestThreshold(material->alphaTestEnable ? material->alphaTestReference : -1);
  const D3D11ModelShaderDims dims = MV1_D3D11_ShaderDims(mesh, shaderKind);
  const GraphicsSystemState& gs = g_GraphicsSystem;
  const D3D11ModelShaderContext context = {outline, gs.shadowMapSetup != 0, g_ModelModule.specialOutputMode == 1,
                                           g_D3D11StateCache.lightingEnable};
  const D3D11ModelShaderChoice choice = MV1_D3D11_ChooseShaders(dims, context);

  // In user-shader mode the user's shaders (or, with none set, those already bound) draw.
  const int user = g_ModelModule.userShaderMode != 0 ? BindUserShaders() : 0;
  // Reached with user shaders off or when one failed to bind. Results 1 and -1 skip the library's
  // shaders but still go on to the input layout.
  if (user == 0) {
    // Both halves must have code; otherwise an unforced choice falls back to the vertex-lighting
    // pair.
    const int available = HasCode(choice.pixelLitVertex) && HasCode(choice.pixelLitPixel);
    const int pixelLit = MV1_D3D11_UsePixelLighting(choice, available, gs.transform.lights.deviceCount,
                                                    gs.drawSettings.usePixelLighting);
    const int vertexRecord = pixelLit ? choice.pixelLitVertex : choice.vertexLitVertex;
    const int pixelRecord = pixelLit ? choice.pixelLitPixel : choice.vertexLitPixel;
    if (vertexRecord < 0 || pixelRecord < 0) return 0;
    const D3D11ShaderCode* codes = Graphics_D3D11_ModelCodes();
    ID3D11VertexShader** vertex = VertexSlot(vertexRecord);
    // An empty slot is filled once and reused by later draws. On failure it is left null, so the
    // next draw that picks this record tries again.
    if (*vertex == nullptr && (codes[vertexRecord].size == 0 ||
                               Graphics_D3D11_CreateVertexShaders(&codes[vertexRecord], vertex, 1) != 0)) {
      *vertex = nullptr;
      Log_AddFormatUtf16(pixelLit ? L"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                                  : L"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
      return 0;
    }
    Graphics_D3D11_StateCache_SetVertexShader(*vertex, 0);
    // The library's pairs have no geometry shader, so one left bound by an earlier draw would
    // still run between them.
    if (g_D3D11StateCache.geometryShader != nullptr) Graphics_D3D11_StateCache_ClearGeometryShader();
    ID3D11PixelShader** pixel = &g_D3D11BaseShaders.modelPixel[pixelRecord];
    // By now the vertex shader is already bound, so a failure here leaves the state half changed
    // and the list must not be drawn.
    if (*pixel == nullptr && (codes[pixelRecord].size == 0 ||
                              Graphics_D3D11_CreatePixelShaders(&codes[pixelRecord], pixel, 1) != 0)) {
      *pixel = nullptr;
      Log_AddFormatUtf16(pixelLit ? L"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                                  : L"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
      return 0;
    }
    Graphics_D3D11_StateCache_SetPixelShader(*pixel, 0);
  }
  // A layout that cannot be made fails the list instead of drawing through no layout.
  if (g_D3D11ModelLayouts[dims.N][dims.K] == nullptr && Graphics_D3D11_InputLayout_Model_Create(dims.N, dims.K) != 0)
    return 0;
  // The layout table is indexed by N and then K, the reverse of the K, N order in the shader
  // records.
  ID3D11InputLayout* layout = g_D3D11ModelLayouts[dims.N][dims.K];
  if (layout == nullptr) return 0;
  Graphics_D3D11_StateCache_SetInputLayout(layout);
  return 1;
}

}  // namespace DiVod
