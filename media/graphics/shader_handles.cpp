// Shader, constant-buffer, vertex/index-buffer and shadow-map handles (see shader_handles.h).
#include "media/graphics/shader_handles.h"

#include <algorithm>
#include <cstring>

#include "media/base/async_load.h"
#include "media/base/memory.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_texture.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/transform.h"
#include "media/image/graph_filter.h"
#include "media/model/matrix_math.h"
#include "media/model/vector_math.h"
#include "media/system/system_core.h"

namespace DiVod {

UserShaderSettings g_UserShaderSettings;

namespace {

GraphicsSystemState& G() { return g_GraphicsSystem; }

BufferHandleData* BufferRecord(int type, int handle) {
  return reinterpret_cast<BufferHandleData*>(Handle_GetLoadedRecord(type, handle, 0));
}

int SetBufferData(int type, int start, const void* data, int count, int handle) {
  BufferHandleData* record = BufferRecord(type, handle);
  if (record == nullptr || data == nullptr) return -1;
  if (start < 0 || count < 0 || static_cast<int64_t>(start) + count > record->elementCount) return -1;
  if (record->memory != nullptr && count > 0)
    std::memcpy(record->memory + static_cast<size_t>(start) * record->elementSize, data,
                static_cast<size_t>(count) * record->elementSize);
  const int sent = type == HandleType_VertexBuffer
                       ? Graphics_Hardware_SetVertexBufferData_PF(record, start, data, count)
                       : Graphics_Hardware_SetIndexBufferData_PF(record, start, data, count);
  return sent < 0 ? -1 : 0;
}

int SetUserShader(int handle, int kind, int* setting) {
  if (handle > 0) {
    const ShaderHandleData* record = ShaderHandle_GetRecord(handle, 0);
    if (record == nullptr || record->kind != kind) return -1;
    *setting = handle;
  } else {
    *setting = 0;
  }
  return 0;
}

int CreateJob(AsyncLoadData* job) {
  const unsigned char* parameters = ASyncLoad_Parameters(job);
  int offset = 0;
  const int handle = ASyncLoad_GetInt(parameters, &offset);
  const int kind = ASyncLoad_GetInt(parameters, &offset);
  const void* code = ASyncLoad_GetPointer(parameters, &offset);
  const int size = ASyncLoad_GetInt(parameters, &offset);
  const int freeCode = ASyncLoad_GetInt(parameters, &offset);
  const int result = Graphics_Hardware_CreateUserShader_PF(handle, kind, code, size, freeCode, 1);
  if (HandleHeader* header = Handle_LookupNoLock(handle)) header->resultWord = result;
  Handle_EndPendingLoad(handle);
  if (result < 0) Handle_Delete(handle);
  return result;
}

Vec3F TurnRotScale(const Vec3F& v, const Mat4F& m) {
  return Vec3F{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
               v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
               v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

Vec3F Cross(const Vec3F& a, const Vec3F& b) {
  return Vec3F{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Columns right, up and the direction itself; a light straight along y takes x to find "right".
void SetLightDirection(ShadowMapHandleData* record, Vec3F direction) {
  const Vec3F forward = Vec3F_Normalize(direction);
  Vec3F right = Cross(Vec3F{0.0f, 1.0f, 0.0f}, forward);
  if (Vec3F_Dot(right, right) <= 1e-7f) right = Cross(Vec3F{1.0f, 0.0f, 0.0f}, forward);
  const Vec3F up = Vec3F_Normalize(Cross(forward, right));
  right = Vec3F_Normalize(right);
  record->lightDirection = direction;
  const float columns[3][3] = {
      {right.x, right.y, right.z}, {up.x, up.y, up.z}, {forward.x, forward.y, forward.z}};
  for (Mat4F* matrix : {&record->viewMatrix, &record->lightRotation}) {
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) matrix->m[row][column] = columns[column][row];
    }
  }
  if (record->setupInProgress) ShadowMap_FitProjection(record);
}

}  // namespace

void ShaderHandle_OnCreate(HandleHeader* header) {
  auto* record = reinterpret_cast<ShaderHandleData*>(header);
  record->backEnd = &record->backEndArea;
}

int ShaderHandle_OnDelete(HandleHeader* header) {
  auto* record = reinterpret_cast<ShaderHandleData*>(header);
  UserShaderSettings& s = g_UserShaderSettings;
  for (int* setting : {&s.vertexShader, &s.geometryShader, &s.pixelShader}) {
    if (*setting == header->handle) *setting = 0;
  }
  Mem_Free(record->code);
  record->code = nullptr;
  Graphics_Hardware_ReleaseUserShader_PF(record);
  return 0;
}

void ShaderConstantBuffer_OnCreate(HandleHeader* header) {
  auto* record = reinterpret_cast<ShaderConstantBufferHandleData*>(header);
  record->backEnd = &record->backEndArea;
}

int ShaderConstantBuffer_OnDelete(HandleHeader* header) {
  Graphics_Hardware_ReleaseConstantBuffer_PF(reinterpret_cast<ShaderConstantBufferHandleData*>(header));
  return 0;
}

void BufferHandle_OnCreate(HandleHeader* header) {
  auto* record = reinterpret_cast<BufferHandleData*>(header);
  record->backEnd = &record->backEndArea;
}

int BufferHandle_OnDelete(HandleHeader* header) {
  auto* record = reinterpret_cast<BufferHandleData*>(header);
  Graphics_Hardware_ReleaseBufferObject_PF(record);
  Mem_Free(record->memory);
  record->memory = nullptr;
  return 0;
}

void ShadowMapHandle_OnCreate(HandleHeader* header) {
  auto* record = reinterpret_cast<ShadowMapHandleData*>(header);
  record->setupState[0] = record->setupState[1] = -1;
  record->backEnd = &record->backEndArea;
  record->adjustDepth = 0.002f;
  record->blurParameter = 0;
  record->enableAdjustDepth = 0.0007f;
  record->projectionMatrix.m[3][3] = 1.0f;
  record->lightRotation.m[3][3] = 1.0f;
  Mat4F_Multiply(&record->viewProjection, &record->viewMatrix, &record->projectionMatrix);
  SetLightDirection(record, Vec3F{0.0f, -1.0f, 0.0f});
}

int ShadowMap_SetLightDirection(int handle, Vec3F direction) {
  ShadowMapHandleData* record = ShadowMapHandle_GetRecord(handle, 0);
  if (record == nullptr) return -1;
  SetLightDirection(record, direction);
  return 0;
}

int ShadowMapHandle_OnDelete(HandleHeader* header) {
  auto* record = reinterpret_cast<ShadowMapHandleData*>(header);
  GraphicsSystemState& g = G();
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
    if (g.shadowMapSlots[slot] != header->handle) continue;
    --g.shadowMapSlotCount;
    g.shadowMapSlots[slot] = 0;
    Graphics_Hardware_NotifyShadowMapSlot_PF(slot, 0);
    Graphics_Hardware_UpdateShadowMapMatrices_PF();
    Light_ApplyToDevice();
    Graphics_Hardware_UpdateShadowMapParams_PF();
  }
  if (record->setupInProgress) ShadowMap_EndSetup();
  Graphics_Hardware_ReleaseShadowMapTextures_PF(record);
  if (record->lostFlag != nullptr) *record->lostFlag = 1;
  return 0;
}

ShaderHandleData* ShaderHandle_GetRecord(int handle, int noWait) {
  return reinterpret_cast<ShaderHandleData*>(Handle_GetLoadedRecord(HandleType_Shader, handle, noWait));
}

ShadowMapHandleData* ShadowMapHandle_GetRecord(int handle, int noWait) {
  return reinterpret_cast<ShadowMapHandleData*>(Handle_GetLoadedRecord(HandleType_ShadowMap, handle, noWait));
}

int ShaderHandle_CreateFromMemory(int kind, const void* code, int size, int freeCode, int async,
                                  int onLoaderThread) {
  if (Graphics_Hardware_IsDeviceCreated_PF() == 0 || GraphicsCaps_HasShaderSupport() == 0) return -1;
  if (!G().initialised) return -1;
  const int handle = Handle_Create(HandleType_Shader, onLoaderThread, -1);
  if (handle < 0) return -1;
  if (async && !onLoaderThread) {
    const int queued = ASyncLoad_QueuePacked(handle, CreateJob, [&](unsigned char* buffer, int* offset) {
      ASyncLoad_PutInt(buffer, offset, handle);
      ASyncLoad_PutInt(buffer, offset, kind);
      ASyncLoad_PutPointer(buffer, offset, code);
      ASyncLoad_PutInt(buffer, offset, size);
      ASyncLoad_PutInt(buffer, offset, freeCode);
      return 0;
    });
    if (queued == 0) return handle;
    Handle_Delete(handle);
    return -1;
  }
  const int result = Graphics_Hardware_CreateUserShader_PF(handle, kind, code, size, freeCode, onLoaderThread);
  if (onLoaderThread) Handle_EndPendingLoad(handle);
  if (result >= 0) return handle;
  Handle_Delete(handle);
  return -1;
}

int ShaderHandle_LoadPixelShaderFromMemory(const void* code, int size) {
  return ShaderHandle_CreateFromMemory(ShaderKind_Pixel, code, size, 0, System_IsAsyncLoadOn(), 0);
}

int ShaderSetting_SetUserVertexShader(int handle) {
  return SetUserShader(handle, ShaderKind_Vertex, &g_UserShaderSettings.vertexShader);
}

int ShaderSetting_SetUserPixelShader(int handle) {
  return SetUserShader(handle, ShaderKind_Pixel, &g_UserShaderSettings.pixelShader);
}

int ShaderSetting_SetTexture(int slot, int handle) {
  if (slot < 0 || slot >= 16) return -1;
  if (handle == -1) {
    g_UserShaderSettings.textures[slot] = 0;
    return 0;
  }
  if (GraphHandle_GetRecord(handle, 0) == nullptr && ShadowMapHandle_GetRecord(handle, 0) == nullptr) return -1;
  g_UserShaderSettings.textures[slot] = handle;
  return 0;
}

int DrawScreen_SetRenderTargetSlot(int slot, int graph, int surface, int mipLevel) {
  GraphicsSystemState& g = G();
  // Slot 0 is the draw target on every renderer.
  if (slot < 0 || slot >= std::max(1, std::min(g.renderTargetSlotCount, kRenderTargetSlotMax))) return -1;
  if (slot == 0 && surface == 0 && mipLevel == 0) return DrawScreen_SetTarget(graph);
  if (!g.hardwareInUse) return -1;
  const int oldGraph = g.renderTargetGraph[slot];
  g.renderTargetGraph[slot] = graph;
  g.renderTargetSurface[slot] = surface;
  g.renderTargetMip[slot] = mipLevel;
  if (slot == 0) {
    int width = 0, height = 0;
    GraphHandle_GetSize(graph, &width, &height);
    if (mipLevel > 0) Texture_CalcMipLevelSize(width, height, mipLevel, &width, &height);
    g.drawTarget.width = width;
    g.drawTarget.height = height;
  }
  Graphics_Hardware_RefreshDrawTargetAlpha_PF();
  if (Graphics_Hardware_SetShaderRenderTarget_PF(slot, graph, surface, mipLevel) < 0) return -1;
  if (slot == 0) DrawScreen_ResetViewForTarget(oldGraph);
  return 0;
}

int VertexBuffer_SetData(int start, const void* data, int count, int handle) {
  return SetBufferData(HandleType_VertexBuffer, start, data, count, handle);
}

int IndexBuffer_SetData(int start, const void* data, int count, int handle) {
  return SetBufferData(HandleType_IndexBuffer, start, data, count, handle);
}

int ShadowMapHandle_GetSize(int handle, int* width, int* height) {
  const ShadowMapHandleData* record = ShadowMapHandle_GetRecord(handle, 0);
  if (record == nullptr) return -1;
  if (width != nullptr) *width = record->width;
  if (height != nullptr) *height = record->height;
  return 0;
}

int ShadowMapHandle_DeleteAll() { return Handle_DeleteAllOfType(HandleType_ShadowMap, nullptr); }

int ShadowMap_FitProjection(ShadowMapHandleData* record) {
  const Vec3F* corners = record->areaChoice == 1 ? record->userArea : record->defaultArea;
  Vec3F low = {1e8f, 1e8f, 1e8f}, high = {-1e8f, -1e8f, -1e8f};
  for (int i = 0; i < 8; ++i) {
    const Vec3F p = TurnRotScale(corners[i], record->lightRotation);
    low = Vec3F{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = Vec3F{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  record->viewMatrix.m[3][0] = -(high.x + low.x) / 2;
  record->viewMatrix.m[3][1] = -(high.y + low.y) / 2;
  record->viewMatrix.m[3][2] = -low.z;
  record->projectionMatrix.m[0][0] = 2 / (high.x - low.x);
  record->projectionMatrix.m[1][1] = 2 / (high.y - low.y);
  record->projectionMatrix.m[2][2] = 1 / (high.z - low.z);
  Mat4F_Multiply(&record->viewProjection, &record->viewMatrix, &record->projectionMatrix);
  Transform_SetViewMatrixF(&record->viewMatrix);
  Mat4D projection;
  Mat4F_ToD(&projection, &record->projectionMatrix);
  Transform_SetUserProjectionMatrix(&projection);
  Transform_UpdateProjection();
  return 0;
}

int ShadowMap_EndSetup() {
  GraphicsSystemState& g = G();
  if (!g.shadowMapSetup) return -1;
  ShadowMapHandleData* record = ShadowMapHandle_GetRecord(g.shadowMapInSetup, 0);
  if (record == nullptr) {
    g.shadowMapSetup = 0;
    return -1;
  }
  if (!record->setupInProgress) return -1;
  const int shadowMap = g.shadowMapInSetup;
  record->setupInProgress = 0;
  g.shadowMapSetup = 0;
  g.shadowMapInSetup = 0;
  const ShadowMapSavedState& s = record->saved;
  for (int slot = 0; slot < kRenderTargetSlotMax; ++slot)
    DrawScreen_SetRenderTargetSlot(slot, s.slotGraph[slot], s.slotSurface[slot], s.slotMip[slot]);
  MaskScreen_SetUse(s.maskUse);
  DrawState_SetFogEnable(s.fogEnable);
  Camera_SetPositionTargetUp(s.cameraPosition, s.cameraTarget, s.cameraUp);
  Transform_SetViewMatrixF(&s.viewMatrix);
  Camera_SetScreenCenter(s.screenCenterX, s.screenCenterY);
  Mat4D projection;
  Mat4F_ToD(&projection, &s.projectionMatrix);
  Transform_SetProjectionMatrix(&projection);
  Graphics_Hardware_RefreshShaderUse_PF();
  if (record->blurParameter > 0) Filter_Apply(shadowMap, 1, 8, record->blurParameter);
  return 0;
}

}  // namespace DiVod
