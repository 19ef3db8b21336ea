/*
 * Turns the current draw state into one vertex and one pixel entry of the Normal3DDraw pack, makes
 * the two shader objects if needed and binds them. Setup loads the pack, settles the texture alpha
 * setting, asks Choose for the pair and then uses the same entry numbers for both the code table
 * and the object slots. Choose reads code sizes, so it must run after the load. Entry numbers are
 * mixed-radix sums whose strides must agree with the group starts in the header.
 */
#include "media/windows/d3d11/d3d11_normal3d.h"

#include <cstring>

#include "media/base/log.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"

namespace DiVod {

namespace {

// Common register 0 y tells the 3-D pixel shaders whether a texture is bound.
void SetTextureFlag(float flag) {
  D3D11ConstantBuffer* common = g_D3D11StateCache.CommonConstants;
  if (common == nullptr) return;
  float* value = reinterpret_cast<float*>(common->data) + 1;
  // An unchanged flag leaves the buffer unmarked, so a run of draws that agree on the texture
  // costs nothing here.
  if (*value == flag) return;
  *value = flag;
  Graphics_D3D11_ConstantBuffer_MarkDirty(common);
}

// Gives 1 to 3 for an enabled slot and 0 for a disabled slot or an unknown kind, so the result
// fits a base-4 digit.
int LightType(const D3D11StateCache& cache, int slot) {
  const int kind = cache.lights[slot].kind;
  return cache.lightEnable[slot] && kind >= 1 && kind <= 3 ? kind : 0;
}

template <typename T>
bool MakeObject(const D3D11ShaderCode& code, T** slot,
                HRESULT (*create)(const void*, SIZE_T, ID3D11ClassLinkage*, T**)) {
  if (*slot != nullptr) return true;
  // A pack entry without code counts as a failure, and its slot stays null.
  if (code.size == 0) return false;
  return create(code.code, static_cast<SIZE_T>(code.size), nullptr, slot) == S_OK;
}

}  // namespace

int Graphics_D3D11_Normal3D_IsVertexEntry(int entry) {
  // Vertex entries are 0 to 7 and 2360 to 2525; for example 2361 gives 1 and 2528 gives 0.
  return entry < D3D11Normal3D_PerPixelPixel ||
                 (entry >= D3D11Normal3D_ShadowVertex && entry < D3D11Normal3D_ShadowPixel)
             ? 1
             : 0;
}

D3D11Normal3DChoice Graphics_D3D11_Normal3D_Choose() {
  const D3D11DrawParams& p = g_D3D11DrawParams;
  const D3D11StateCache& cache = g_D3D11StateCache;
  const GraphicsSystemState& gs = g_GraphicsSystem;
  int bm = p.blendMode;
  if (bm == 3) {
    bm = 16;
  } else if (bm == 0 && gs.drawTargetAlpha) {
    bm = 14;
  }
  // Must follow the remapping above, since a 0 that became 14 for a target with alpha also turns
  // into 1 here.
  if ((bm == 0 || bm == 14) && p.texture != nullptr && p.useTextureAlpha == 1) bm = 1;
  const int pixelClass = bm >= 0 && bm < 33 ? D3D11BlendPresetTable[bm].pixelClass : 0;
  const int at = cache.generalAlphaTest ? 1 : 0;
  const int s = gs.shadowMapSlotCount != 0 ? 1 : 0;
  const int f = cache.fogEnable && cache.fogMode >= 0 && cache.fogMode <= 3 ? cache.fogMode : 0;
  int types[D3D11LightSlots];
  for (int slot = 0; slot < D3D11LightSlots; ++slot) types[slot] = LightType(cache, slot);
  const D3D11LightComboTables& combos = g_D3D11LightCombos;
  int six = 0;
  // Slot 0 is the highest base-4 digit. The three-slot index works alike: types 1, 3, 2 give (1 *
  // 4 + 3) * 4 + 2 = 30.
  for (int slot = 0; slot < D3D11LightSlots; ++slot) six = six * 4 + types[slot];
  const int l6 = combos.sixLights[six];
  const int l3 = combos.threeLights[(types[0] * 4 + types[1]) * 4 + types[2]];
  // Types 1 and 2 fold into 1, and 3 becomes 2. Types 1, 3, 2 thus merge to 1, 2, 1 and index (1 *
  // 3 + 2) * 3 + 1 = 16.
  auto merged = [](int type) { return type == 3 ? 2 : type != 0 ? 1 : 0; };
  const int m3 = combos.threeMerged[(merged(types[0]) * 3 + merged(types[1])) * 3 + merged(types[2])];
  if (gs.shadowMapSetup) return {D3D11Normal3D_ShadowVertex, D3D11Normal3D_ShadowPixel + at};
  if (!cache.lightingEnable) return {D3D11Normal3D_UnlitVertex + f, D3D11Normal3D_UnlitPixel + pixelClass * 2 + at};
  const D3D11ShaderCode* codes = Graphics_D3D11_Normal3DCodes();
  // With s 1, l6 5, class 2 and the alpha test on, the pixel entry is 8 + ((84 + 5) * 7 + 2) * 2 +
  // 1 = 1259.
  const D3D11Normal3DChoice perPixel = {D3D11Normal3D_PerPixelVertex + s * 4 + f,
                                        D3D11Normal3D_PerPixelPixel + ((s * 84 + l6) * 7 + pixelClass) * 2 + at};
  // With three lights or fewer, or an empty entry in the pair, the per-vertex pair below is used,
  // which looks at the first three slots alone.
  if (gs.transform.lights.deviceCount > 3 && codes[perPixel.vertexEntry].size != 0 &&
      codes[perPixel.pixelEntry].size != 0) {
    return perPixel;
  }
  return {D3D11Normal3D_PerVertexVertex + (s * 4 + f) * 20 + l3,
          D3D11Normal3D_PerVertexPixel + ((s * 10 + m3) * 7 + pixelClass) * 2 + at};
}

int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
  if (!Graphics_D3D11_ShaderArchive_LoadNormal3D()) return 0;
  D3D11DrawParams& p = g_D3D11DrawParams;
  D3D11StateCache& cache = g_D3D11StateCache;
  const int ignore = p.useTextureAlpha == 0 && p.alphaTestTexture == 0 && !cache.depthStencilDesc.DepthEnable ? 1 : 0;
  if (ignore != p.ignoreTextureAlpha) Graphics_D3D11_DrawParams_SetIgnoreTextureAlpha(ignore);
  const D3D11Normal3DChoice choice = Graphics_D3D11_Normal3D_Choose();
  const D3D11ShaderCode* codes = Graphics_D3D11_Normal3DCodes();
  D3D11BaseShaderSet& set = g_D3D11BaseShaders;
  ID3D11VertexShader** vertex = &set.normal3DVertex[choice.vertexEntry];
  ID3D11PixelShader** pixel = &set.normal3DPixel[choice.pixelEntry];
  // Both objects must exist before anything is bound, so a failure leaves the bound shaders and
  // the texture flag as they were.
  if (!MakeObject(codes[choice.vertexEntry], vertex, D3D11Dev_CreateVertexShader)) {
    Log_AddUtf16(L"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
    return 0;
  }
  if (!MakeObject(codes[choice.pixelEntry], pixel, D3D11Dev_CreatePixelShader)) {
    Log_AddUtf16(L"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
    return 0;
  }
  SetTextureFlag(p.texture != nullptr ? 1.0f : 0.0f);
  Graphics_D3D11_StateCache_SetVertexShader(*vertex, 0);
  // This pair has no geometry stage, and one left bound would still run between the two shaders.
  if (cache.geometryShader != nullptr) Graphics_D3D11_StateCache_ClearGeometryShader();
  Graphics_D3D11_StateCache_SetPixelShader(*pixel, 0);
  return 1;
}

}  // namespace DiVod
