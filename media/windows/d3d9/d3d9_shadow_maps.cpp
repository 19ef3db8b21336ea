/*
 * Makes and releases the Direct3D objects behind a shadow map handle, and passes the state of the
 * shadow map slots to the shaders as constants. The objects sit in one block hung on the record's
 * back-end data, where the texture look-up and the release find it. Creation fills in whatever is
 * still null in that block, so it can be repeated after a failure. The two update functions walk
 * the front end's slots and write the pixel shaders' parameters and the vertex shaders' matrices,
 * with fixed values for an empty slot.
 */
#include "media/windows/d3d9/d3d9_shadow_maps.h"

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/transform_state.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"

namespace DiVod {

namespace {

// The probe's depth formats sit at 51 + depth index of its texture-format table.
constexpr int kDepthFormatFirst = 51;
// Vertex float registers of slot 0's matrix; each slot takes four.
constexpr int kVertexShadowMatrixRegister = 44;

// Takes the pointer by reference and clears it, so that a second call on the same field does
// nothing.
template <typename T>
void ReleaseField(T*& object, int loaderThread) {
  if (object != nullptr) D3D9Obj_Release_AnyThread(object, loaderThread);
  object = nullptr;
}

int Fail(const wchar_t* line) {
  Log_AddUtf16(line);
  return -1;
}

// A slot's ShadowMap, its pending load completed; null when the slot holds none.
const ShadowMapHandleData* SlotMap(int slot) {
  return ShadowMapHandle_GetRecord(g_GraphicsSystem.shadowMapSlots[slot], 0);
}

}  // namespace

// The record's backEnd must exist, as it is read without a test. The result is null until creation
// has stored a block.
D3D9ShadowMapObjects* Graphics_D3D9_ShadowMapObjectsOf(const ShadowMapHandleData* record) {
  return static_cast<D3D9ShadowMapObjects*>(record->backEnd->objects[0]);
}

// The texture is handed out without an added reference, so it stays the record's and the caller
// must not release it.
IDirect3DTexture9* Graphics_D3D9_ShadowMapTexture(int handle) {
  if (!ShadowMapHandle_IsShadowMap(handle)) return nullptr;
  const ShadowMapHandleData* record = ShadowMapHandle_GetRecord(handle, 0);
  if (record == nullptr || record->backEnd == nullptr) return nullptr;
  const D3D9ShadowMapObjects* objects = Graphics_D3D9_ShadowMapObjectsOf(record);
  return objects != nullptr ? objects->texture : nullptr;
}

// Returns 0 when all three objects exist and -1 otherwise. After a failure the objects made so far
// stay in the block: if the texture fails, the next call keeps the depth surface and tries the
// texture again.
int Graphics_D3D9_CreateShadowMapTextures(ShadowMapHandleData* record, int loaderThread) {
  D3D9ShadowMapObjects* maps = Graphics_D3D9_ShadowMapObjectsOf(record);
  if (maps == nullptr) {
    // Zeroed memory makes the object pointers start as null, which the tests below take as still
    // to be made.
    maps = static_cast<D3D9ShadowMapObjects*>(DV_ALLOC_ZERO(sizeof(D3D9ShadowMapObjects)));
    if (maps == nullptr) return Fail(L"メモリの確保に失敗しました");
    record->backEnd->objects[0] = maps;
  }
  // These are indices into the renderer's format table, not formats. 16 bits with floatFormat take
  // colour entry 43 and depth entry 51 + 0; a bit depth other than 16 takes 44 and 51 + 2 = 53.
  if (record->bitDepth == 16) {
    maps->colourFormat = record->floatFormat ? 43 : 42;
    maps->depthIndex = 0;
  } else {
    maps->colourFormat = 44;
    maps->depthIndex = 2;
  }
  const D3DFORMAT format = g_D3D9Renderer.textureFormats[maps->colourFormat];
  if (format == D3DFMT_UNKNOWN) {
    return Fail(L"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
  }
  const UINT width = static_cast<UINT>(record->width), height = static_cast<UINT>(record->height);
  // Made without multisampling because a depth surface has to match its render target in that, and
  // the texture has none.
  if (maps->depth == nullptr &&
      D3D9Dev_CreateDepthStencilSurface_AnyThread(width, height,
                                                  g_D3D9Renderer.textureFormats[kDepthFormatFirst + maps->depthIndex],
                                                  D3DMULTISAMPLE_NONE, 0, FALSE, &maps->depth, nullptr,
                                                  loaderThread) != D3D_OK) {
    maps->depth = nullptr;
    return Fail(L"シャドウマップ用深度サーフェスの作成に失敗しました\n");
  }
  // A render target has to live in the default pool, so it must be released before the device can
  // be reset.
  if (maps->texture == nullptr &&
      D3D9Dev_CreateTexture_AnyThread(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                      &maps->texture, nullptr, loaderThread) != D3D_OK) {
    maps->texture = nullptr;
    return Fail(L"シャドウマップ用テクスチャの作成に失敗しました\n");
  }
  // A texture whose surface could not be had last time gets it now, rather than counting as made.
  if (maps->surface == nullptr &&
      D3D9Tex_GetSurfaceLevel_AnyThread(maps->texture, 0, &maps->surface, loaderThread) != D3D_OK) {
    maps->surface = nullptr;
    return Fail(L"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
  }
  return 0;
}

// The surface holds a reference of its own, so it is released besides the texture. With objects[0]
// cleared, a second call returns early instead of reaching the freed block.
int Graphics_Hardware_D3D9_ReleaseShadowMapTextures_PF(ShadowMapHandleData* record) {
  D3D9ShadowMapObjects* maps = Graphics_D3D9_ShadowMapObjectsOf(record);
  if (maps == nullptr) return 0;
  ReleaseField(maps->depth, 0);
  ReleaseField(maps->surface, 0);
  ReleaseField(maps->texture, 0);
  Mem_Free(maps);
  record->backEnd->objects[0] = nullptr;
  return 0;
}

int Graphics_Hardware_D3D9_UpdateShadowMapParams_PF() {
  const LightState& lights = g_GraphicsSystem.transform.lights;
  float values[D3D9PixelShadowParamsCount * 4] = {};
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
    // Each slot takes five floats packed without gaps, so slot 1 starts at float 5, the y of the
    // second register: the two depth adjustment values, then a flag for each of device lights 0-2.
    // A flag stays 1 unless the light opts out of this map.
    float* f = values + 5 * slot;
    f[2] = f[3] = f[4] = 1.0f;
    const ShadowMapHandleData* map = SlotMap(slot);
    if (map == nullptr) {
      f[0] = 1.0f;
      f[1] = 0.0f;
      continue;
    }
    f[0] = map->adjustDepth;
    f[1] = map->enableAdjustDepth;
    const int shown = lights.deviceCount < 3 ? lights.deviceCount : 3;
    for (int j = 0; j < shown; ++j) {
      const LightRecord* light = lights.slots[lights.deviceOrder[j]];
      if (light != nullptr && light->useShadowMap[slot] == 0) f[2 + j] = 0.0f;
    }
  }
  // Three slots of five floats fill 0-14, which leaves float 15, the w of the fourth register, for
  // this switch.
  values[15] = g_D3D9DrawParams.shadowMapWord != 0 ? 1.0f : 0.0f;
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_PixelFloat, 0, D3D9PixelShadowParamsRegister,
                                    values, D3D9PixelShadowParamsCount, 1);
  return 0;
}

int Graphics_Hardware_D3D9_UpdateShadowMapMatrices_PF() {
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
    float rows[4][4];
    const ShadowMapHandleData* map = SlotMap(slot);
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 4; ++column) {
        // Row and column change places, so each register holds one column of the matrix. Without a
        // map each register is (0, 0, 0, -1), which turns a position with w 1 into -1 in each
        // component, w included.
        rows[row][column] = map != nullptr ? map->viewProjection.m[column][row] : (column == 3 ? -1.0f : 0.0f);
      }
    }
    // Slot 1 starts at register 44 + 4 = 48 and slot 2 at 52.
    Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_VertexFloat, 0,
                                      kVertexShadowMatrixRegister + 4 * slot, rows, 4, 1);
  }
  return 0;
}

}  // namespace DiVod
