/*
 * Keeps the device objects of constant-buffer, vertex, index and shadow-map handles in slots of
 * the record's back end, and writes the shadow-map constants. A null slot means nothing is made:
 * creation fills only what is missing, and release nulls the slot, so either can be repeated.
 * Creation passes its loaderThread flag on to the device calls. The two constant updates instead
 * read the front end's shadow-map slots, rewrite the values for every slot in buffers owned by the
 * state cache, and mark those buffers dirty.
 */
#include "media/windows/d3d11/d3d11_handle_objects.h"

#include <cstring>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_state_cache.h"

namespace DiVod {

namespace {

// Takes the pointer by reference so that the field itself becomes null, which lets a half-built
// set of objects be released field by field.
template <typename T>
void ReleaseField(T*& object, ULONG (*release)(T*)) {
  if (object != nullptr) release(object);
  object = nullptr;
}

// These two wrappers fix the loader-thread argument at 0, giving the one-argument shape that
// ReleaseField expects.
ULONG ReleaseTexture(ID3D11Texture2D* texture) { return D3D11Obj_ReleaseTexture2D_AnyThread(texture, 0); }
ULONG ReleaseDepthView(ID3D11DepthStencilView* view) { return D3D11Obj_ReleaseDepthStencilView_AnyThread(view, 0); }

// Four floats make one shader register, so register n starts at float 4 n.
float* Registers(D3D11ConstantBuffer* buffer) { return reinterpret_cast<float*>(buffer->data); }

// Device lights 0-2 whose front-end light does not use shadow map `slot` lose their flag.
void ClearUnshadowedLights(int slot, float& light0, float& light1, float& light2) {
  const LightState& lights = g_GraphicsSystem.transform.lights;
  // The three flags lie across two registers, so they are gathered here to be indexed by device
  // light number.
  float* flags[3] = {&light0, &light1, &light2};
  const int count = lights.deviceCount < 3 ? lights.deviceCount : 3;
  for (int k = 0; k < count; ++k) {
    // k counts device lights, while deviceOrder gives the front-end slot. With deviceCount 2 and
    // order {5, 2}, an opt-out by slot 5 clears light0, and light2 keeps its 1.
    const int order = lights.deviceOrder[k];
    const LightRecord* light = order >= 0 && order < kLightSlotCount ? lights.slots[order] : nullptr;
    if (light != nullptr && !light->useShadowMap[slot]) *flags[k] = 0.0f;
  }
}

}  // namespace

int Graphics_Hardware_D3D11_ReleaseConstantBuffer_PF(ShaderConstantBufferHandleData* record) {
  void*& slot = record->backEnd->objects[1];
  if (slot != nullptr) Graphics_D3D11_ConstantBuffer_Delete(static_cast<D3D11ConstantBuffer*>(slot));
  slot = nullptr;
  return 0;
}

int Graphics_D3D11_BufferObject_Create(BufferHandleData* record, int indexBuffer, int loaderThread) {
  if (g_GraphicsApi.device == nullptr) return -1;
  void*& slot = record->backEnd->objects[0];
  if (slot != nullptr) return 0;
  // Multiplied in 64 bits so that the range test sees the true size: 100,000,000 elements of 32
  // bytes are 3,200,000,000, above 0x7FFFFFFF, and give -1, where a 32-bit product would overflow.
  const int64_t bytes = static_cast<int64_t>(record->elementCount) * record->elementSize;
  if (bytes <= 0 || bytes > 0x7FFFFFFF) return -1;
  D3D11_BUFFER_DESC desc = {};
  desc.ByteWidth = static_cast<UINT>(bytes);
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = indexBuffer ? D3D11_BIND_INDEX_BUFFER : D3D11_BIND_VERTEX_BUFFER;
  // The handle's system copy is the initial content; without one the buffer is created with no
  // initial data.
  const D3D11_SUBRESOURCE_DATA initial = {record->memory, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  if (D3D11Dev_CreateBuffer_AnyThread(&desc, record->memory != nullptr ? &initial : nullptr, &buffer, loaderThread) !=
      S_OK) {
    return -1;
  }
  slot = buffer;
  return 0;
}

// Only the device buffer is written. The system copy that Graphics_D3D11_BufferObject_Create reads
// is not touched here, and the range has to lie inside the buffer.
int Graphics_Hardware_D3D11_SetBufferData_PF(BufferHandleData* record, int first, const void* data, int count) {
  auto* buffer = static_cast<ID3D11Buffer*>(record->backEnd->objects[0]);
  if (buffer == nullptr || count <= 0) return 0;
  // For a buffer the box is measured in bytes along x, with a height and depth of 1. Elements 10
  // to 13 of 32 bytes each give left 320 and right 448.
  const D3D11_BOX box = {static_cast<UINT>(first * record->elementSize), 0, 0,
                         static_cast<UINT>((first + count) * record->elementSize), 1, 1};
  D3D11Ctx_UpdateSubresource_AnyThread(buffer, 0, &box, data, 0, 0, 0);
  return 0;
}

int Graphics_Hardware_D3D11_ReleaseBufferObject_PF(BufferHandleData* record) {
  void*& slot = record->backEnd->objects[0];
  if (slot != nullptr) D3D11Obj_ReleaseBuffer_AnyThread(static_cast<ID3D11Buffer*>(slot), 0);
  slot = nullptr;
  return 0;
}

D3D11ShadowMapTextures* Graphics_D3D11_ShadowMapTexturesOf(const ShadowMapHandleData* record) {
  return static_cast<D3D11ShadowMapTextures*>(record->backEnd->objects[0]);
}

// Colour and depth are checked separately, so a repeated call makes only the missing part. Any
// failure releases the whole set, including objects from an earlier call.
int Graphics_D3D11_ShadowMap_CreateTextures(ShadowMapHandleData* record, int loaderThread) {
  D3D11ShadowMapTextures* maps = Graphics_D3D11_ShadowMapTexturesOf(record);
  if (maps == nullptr) {
    maps = static_cast<D3D11ShadowMapTextures*>(DV_ALLOC_ZERO(sizeof(D3D11ShadowMapTextures)));
    if (maps == nullptr) return -1;
    // Stored before any device object is made, because the failure paths find the set through the
    // record. The zeroed memory makes every field read as missing.
    record->backEnd->objects[0] = maps;
  }
  // Any depth other than 16 takes the last pair of codes, and floatFormat matters only at 16.
  if (record->bitDepth == 16) {
    maps->colourFormat = record->floatFormat ? 43 : 42;
    maps->depthFormat = 0;
  } else {
    maps->colourFormat = 44;
    maps->depthFormat = 2;
  }
  const D3D11FormatSet& formats = g_D3D11FormatSet;
  const DXGI_FORMAT colourFormat = formats.TextureFormat[maps->colourFormat];
  // A failed step takes the objects made before it with it.
  const auto fail = [&](const wchar_t* line) {
    Log_AddUtf16(line);
    Graphics_Hardware_D3D11_ReleaseShadowMapTextures_PF(record);
    return -1;
  };
  const auto failWithSize = [&](const wchar_t* line) {
    Log_AddFormatWide(line, static_cast<int>(colourFormat), record->width, record->height);
    Graphics_Hardware_D3D11_ReleaseShadowMapTextures_PF(record);
    return -1;
  };
  if (colourFormat == DXGI_FORMAT_UNKNOWN) {
    return fail(L"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
  }
  // One description serves both textures, so depth and colour agree in size and sample count, as
  // Direct3D 11 needs to bind them together. Only the format and bind flags change between them.
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = static_cast<UINT>(record->width);
  desc.Height = static_cast<UINT>(record->height);
  desc.MipLevels = desc.ArraySize = 1;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  // Testing the texture is enough: a failed view releases the whole set, so a texture that is
  // still here has its view.
  if (maps->depth == nullptr) {
    desc.Format = formats.DepthTextureFormat[maps->depthFormat];
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11Dev_CreateTexture2D_AnyThread(&desc, nullptr, &maps->depth, loaderThread) != S_OK) {
      // Nulled so that the release in the failure path skips this field.
      maps->depth = nullptr;
      return fail(L"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC depthDesc = {};
    depthDesc.Format = formats.DepthStencilViewFormat[maps->depthFormat];
    depthDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    if (D3D11Dev_CreateDepthStencilView_AnyThread(maps->depth, &depthDesc, &maps->depthView, loaderThread) != S_OK) {
      maps->depthView = nullptr;
      return fail(L"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
    }
  }
  // The same rule as for depth: an existing colour texture already has both of its views.
  if (maps->colour != nullptr) return 0;
  desc.Format = colourFormat;
  // The map is drawn into through one view and sampled through another, so the texture needs both
  // bind flags.
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  if (D3D11Dev_CreateTexture2D_AnyThread(&desc, nullptr, &maps->colour, loaderThread) != S_OK) {
    maps->colour = nullptr;
    return fail(L"シャドウマップ用テクスチャの作成に失敗しました\n");
  }
  D3D11_RENDER_TARGET_VIEW_DESC targetDesc = {};
  targetDesc.Format = colourFormat;
  targetDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  if (D3D11Dev_CreateRenderTargetView_AnyThread(maps->colour, &targetDesc, &maps->targetView, loaderThread) != S_OK) {
    maps->targetView = nullptr;
    return failWithSize(L"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
  viewDesc.Format = colourFormat;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  viewDesc.Texture2D.MipLevels = 1;
  if (D3D11Dev_CreateShaderResourceView_AnyThread(maps->colour, &viewDesc, &maps->colourView, loaderThread) != S_OK) {
    maps->colourView = nullptr;
    return failWithSize(
        L"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  return 0;
}

int Graphics_Hardware_D3D11_ReleaseShadowMapTextures_PF(ShadowMapHandleData* record) {
  D3D11ShadowMapTextures* maps = Graphics_D3D11_ShadowMapTexturesOf(record);
  if (maps == nullptr) return 0;
  // Textures can go before their views, since a Direct3D 11 view holds its own reference to its
  // resource.
  ReleaseField(maps->colour, ReleaseTexture);
  ReleaseField(maps->colourView, D3D11Obj_ReleaseShaderResourceView);
  ReleaseField(maps->targetView, D3D11Obj_ReleaseRenderTargetView);
  ReleaseField(maps->depth, ReleaseTexture);
  ReleaseField(maps->depthView, ReleaseDepthView);
  Mem_Free(maps);
  // Cleared after the free so that later lookups return null and the next creation starts from a
  // zeroed set.
  record->backEnd->objects[0] = nullptr;
  return 0;
}

int Graphics_Hardware_D3D11_UpdateShadowMapParams_PF() {
  D3D11ConstantBuffer* buffer = g_D3D11StateCache.ShadowConstants;
  if (g_GraphicsApi.device == nullptr || buffer == nullptr) return 0;
  const GraphicsSystemState& gs = g_GraphicsSystem;
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
    // Each slot takes eight floats, two registers: slot 1 starts at float 8, which is register 2.
    float* first = Registers(buffer) + slot * 8;
    float* second = first + 4;
    // One flag per device light 0-2, set unless the light opts out of this map.
    first[2] = first[3] = second[0] = 1.0f;
    const int handle = gs.shadowMapSlots[slot];
    const ShadowMapHandleData* map = handle > 0 ? ShadowMapHandle_GetRecord(handle, 0) : nullptr;
    // An empty slot or a handle without a record gets the neutral pair 1 and 0, and its light
    // flags stay set.
    first[0] = map != nullptr ? map->adjustDepth : 1.0f;
    first[1] = map != nullptr ? map->enableAdjustDepth : 0.0f;
    if (map != nullptr) ClearUnshadowedLights(slot, first[2], first[3], second[0]);
  }
  Graphics_D3D11_ConstantBuffer_MarkDirty(buffer);
  return 0;
}

int Graphics_Hardware_D3D11_UpdateShadowMapMatrices_PF() {
  D3D11ConstantBuffer* buffer = g_D3D11StateCache.TextureConstants;
  if (g_GraphicsApi.device == nullptr || buffer == nullptr) return 0;
  const GraphicsSystemState& gs = g_GraphicsSystem;
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
    float* registers = Registers(buffer) + slot * 16;
    const int handle = gs.shadowMapSlots[slot];
    const ShadowMapHandleData* map = handle > 0 ? ShadowMapHandle_GetRecord(handle, 0) : nullptr;
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 4; ++row) {
        // Row and column swap places, so each register holds one matrix column. Without a map each
        // register is (0, 0, 0, -1), whose dot product with a point of w 1 is -1. Slot 2 starts at
        // float 32, register 8.
        registers[column * 4 + row] =
            map != nullptr ? map->viewProjection.m[row][column] : (row == 3 ? -1.0f : 0.0f);
      }
    }
  }
  Graphics_D3D11_ConstantBuffer_MarkDirty(buffer);
  return 0;
}

// Only raises flags for the shader choice and the cached states; the constants are written by the
// two update functions above.
int Graphics_Hardware_D3D11_NotifyShadowMapSlot_PF() {
  g_D3D11DrawParams.shaderChoiceDirty = 1;
  g_D3D11StateCache.StatesChanged = 1;
  return 0;
}

}  // namespace DiVod
