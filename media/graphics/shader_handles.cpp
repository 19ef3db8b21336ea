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

// Creates, deletes and looks up the records behind shader, constant-buffer, vertex/index-buffer
// and shadow-map handles, and keeps the settings that say which shaders, textures, targets and
// shadow maps drawing uses. A create call makes a handle, fills its record and asks the back end
// for the device object, deleting the handle again when that fails. Drawing into a shadow map is a
// bracket: ShadowMap_BeginSetup saves the draw state into the map's record and redirects the draw
// target, ShadowMap_FitProjection aims the view along the light, and ShadowMap_EndSetup restores
// the saved state. Both ends of that bracket go through the shared graphics system state, so one
// map at most is open at a time.
UserShaderSettings g_UserShaderSettings;

namespace {

GraphicsSystemState& G() { return g_GraphicsSystem; }

// A live drawable graph that has the face and a level the back end can draw into (Direct3D 9
// draws into the face's top level whatever the level is); the size of the mip level when it is.
bool DrawableLevel(int graph, int surface, int mipLevel, int* width, int* height) {
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr || record->orig == nullptr || !record->orig->format.drawableFlag) return false;
  // A cube map has faces 0 to 5, any other graph only face 0. On a refusal width and height are
  // left as the caller set them.
  const int faces = record->orig->format.cubeMapFlag ? 6 : 1;
  if (surface < 0 || surface >= faces || mipLevel < 0) return false;
  if (!Graphics_Hardware_HasTargetLevel_PF(graph, surface, mipLevel)) return false;
  Texture_CalcMipLevelSize(record->width, record->height, mipLevel, width, height);
  return true;
}

BufferHandleData* BufferRecord(int type, int handle) {
  return reinterpret_cast<BufferHandleData*>(Handle_GetLoadedRecord(type, handle, 0));
}

// Writes the CPU copy first and then the device buffer, so a back-end failure returns -1 with the
// CPU copy already changed.
int SetBufferData(int type, int start, const void* data, int count, int handle) {
  BufferHandleData* record = BufferRecord(type, handle);
  if (record == nullptr || data == nullptr) return -1;
  // The sum is taken in 64 bits so that a large start plus count cannot wrap past the check. With
  // 15 elements, start 10 and count 5 pass (15 is not above 15), while count 6 is refused.
  if (start < 0 || count < 0 || static_cast<int64_t>(start) + count > record->elementCount) return -1;
  if (record->memory != nullptr && count > 0)
    std::memcpy(record->memory + static_cast<size_t>(start) * record->elementSize, data,
                static_cast<size_t>(count) * record->elementSize);
  const int sent = type == HandleType_VertexBuffer
                       ? Graphics_Hardware_SetVertexBufferData_PF(record, start, data, count)
                       : Graphics_Hardware_SetIndexBufferData_PF(record, start, data, count);
  return sent < 0 ? -1 : 0;
}

// Shared by both buffer kinds. The record owns the zero-filled memory, which BufferHandle_OnDelete
// frees.
int CreateBuffer(int type, int count, int kind, int elementSize) {
  if (!G().initialised || Graphics_Hardware_IsDeviceCreated_PF() == 0 || count < 1 || elementSize <= 0) return -1;
  // Keeps the byte size within a signed 32-bit int: at 48 bytes a vertex, that allows at most
  // 44739242 vertices.
  if (static_cast<int64_t>(count) * elementSize > 0x7FFFFFFF) return -1;
  const int handle = Handle_Create(type, 0, -1);
  BufferHandleData* record = handle > 0 ? BufferRecord(type, handle) : nullptr;
  if (record == nullptr) return -1;
  // The back end receives only the record, so kind, sizes and memory are filled in before the
  // device buffer is asked for.
  record->kind = kind;
  record->elementSize = elementSize;
  record->elementCount = count;
  record->memory = static_cast<uint8_t*>(DV_ALLOC_ZERO(static_cast<size_t>(count) * elementSize));
  if (record->memory == nullptr ||
      Graphics_Hardware_CreateBufferObject_PF(record, type == HandleType_IndexBuffer ? 1 : 0, 0) < 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

// A handle of 0 or below clears the setting. A handle that is no shader, or one of another kind,
// returns -1 and leaves the current setting in place.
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

// Runs a creation queued by ShaderHandle_CreateFromMemory. The values must be read in the order
// they were packed there: handle, kind, code, size, freeCode.
int CreateJob(AsyncLoadData* job) {
  const unsigned char* parameters = ASyncLoad_Parameters(job);
  int offset = 0;
  const int handle = ASyncLoad_GetInt(parameters, &offset);
  const int kind = ASyncLoad_GetInt(parameters, &offset);
  const void* code = ASyncLoad_GetPointer(parameters, &offset);
  const int size = ASyncLoad_GetInt(parameters, &offset);
  const int freeCode = ASyncLoad_GetInt(parameters, &offset);
  const int result = Graphics_Hardware_CreateUserShader_PF(handle, kind, code, size, freeCode, 1);
  // The result is stored before the pending load is ended, so that code waiting for the load finds
  // it in place. The lookup is tested because it can give no header.
  if (HandleHeader* header = Handle_LookupNoLock(handle)) header->resultWord = result;
  Handle_EndPendingLoad(handle);
  // The caller already has the handle by now, so a failed creation shows up as a handle that no
  // longer exists.
  if (result < 0) Handle_Delete(handle);
  return result;
}

// Multiplies a row vector by the upper 3x3 part only; the translation in row 3 is left out.
Vec3F TurnRotScale(const Vec3F& v, const Mat4F& m) {
  return Vec3F{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
               v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
               v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// The order of the arguments sets the sign: y cross z gives +x, which is what makes "right" come
// out as +x for a light along +z.
Vec3F Cross(const Vec3F& a, const Vec3F& b) {
  return Vec3F{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Columns right, up and the direction itself; a light straight along y takes x to find "right".
void SetLightDirection(ShadowMapHandleData* record, Vec3F direction) {
  const Vec3F forward = Vec3F_Normalize(direction);
  Vec3F right = Cross(Vec3F{0.0f, 1.0f, 0.0f}, forward);
  // The cross product with y vanishes when the light is parallel to it. For (0, -1, 0) the first
  // result is (0, 0, 0), so x is used instead: right becomes (0, 0, -1) and up (1, 0, 0).
  if (Vec3F_Dot(right, right) <= 1e-7f) right = Cross(Vec3F{1.0f, 0.0f, 0.0f}, forward);
  const Vec3F up = Vec3F_Normalize(Cross(forward, right));
  right = Vec3F_Normalize(right);
  record->lightDirection = direction;
  const float columns[3][3] = {
      {right.x, right.y, right.z}, {up.x, up.y, up.z}, {forward.x, forward.y, forward.z}};
  // Only the 3x3 part is written, so the translation that ShadowMap_FitProjection put in row 3 of
  // the view matrix survives. Each output coordinate is the dot product with one axis: for a light
  // of (0, -1, 0), the point (0, -5, 0) gets z = 5.
  for (Mat4F* matrix : {&record->viewMatrix, &record->lightRotation}) {
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) matrix->m[row][column] = columns[column][row];
    }
  }
  // The fit also replaces the current view and projection, so it is made here only while the map
  // is being drawn. Otherwise ShadowMap_BeginSetup makes it later.
  if (record->setupInProgress) ShadowMap_FitProjection(record);
}

// The eight corners of the box between a and b.
void SetBoxCorners(Vec3F* corners, Vec3F a, Vec3F b) {
  // Bits 0, 1 and 2 of the index choose b over a for x, y and z: corner 5 is (b.x, a.y, b.z).
  for (int i = 0; i < 8; ++i)
    corners[i] = Vec3F{(i & 1) ? b.x : a.x, (i & 2) ? b.y : a.y, (i & 4) ? b.z : a.z};
}

Vec3F ToF(const Vec3D& v) {
  return Vec3F{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// What the drawing into a map changes, kept in the map to be put back by ShadowMap_EndSetup.
void SaveDrawState(ShadowMapSavedState& s) {
  const GraphicsSystemState& g = G();
  for (int slot = 0; slot < kRenderTargetSlotMax; ++slot) {
    s.slotGraph[slot] = g.renderTargetGraph[slot];
    s.slotSurface[slot] = g.renderTargetSurface[slot];
    s.slotMip[slot] = g.renderTargetMip[slot];
  }
  s.maskUse = MaskScreen_IsInUse();
  s.fogEnable = g.drawSettings.fogEnable;
  const CameraState& camera = g.transform.camera;
  s.cameraPosition = ToF(camera.position);
  s.cameraTarget = ToF(camera.target);
  s.cameraUp = ToF(camera.up);
  s.screenCenterX = camera.screenCenterX;
  s.screenCenterY = camera.screenCenterY;
  const TransformMatrices& t = g.transform.matrices;
  s.viewMatrix = t.viewF;
  s.projectionMode = t.projectionMode;
  // ShadowMap_EndSetup reads these four by the same indices, so the two lists must change
  // together.
  s.projectionParameters[0] = t.fieldOfView;
  s.projectionParameters[1] = t.orthoSize;
  s.projectionParameters[2] = t.nearZ;
  s.projectionParameters[3] = t.farZ;
  s.projectionMatrix = t.projectionF;
}

}  // namespace

void ShaderHandle_OnCreate(HandleHeader* header) {
  auto* record = reinterpret_cast<ShaderHandleData*>(header);
  // The pointer leads into the record itself, so it holds only while the record stays at its
  // address.
  record->backEnd = &record->backEndArea;
}

int ShaderHandle_OnDelete(HandleHeader* header) {
  auto* record = reinterpret_cast<ShaderHandleData*>(header);
  UserShaderSettings& s = g_UserShaderSettings;
  // A deleted shader is taken out of the user settings, so that later drawing does not refer to a
  // handle that is gone.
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
  // The view matrix too: without its [3][3] every point would map to w = 0.
  record->viewMatrix.m[3][3] = 1.0f;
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
  // The same map may sit in more than one slot, so the search goes on after a match, and the count
  // drops once for each slot cleared.
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
    if (g.shadowMapSlots[slot] != header->handle) continue;
    --g.shadowMapSlotCount;
    g.shadowMapSlots[slot] = 0;
    Graphics_Hardware_NotifyShadowMapSlot_PF(slot, 0);
    Graphics_Hardware_UpdateShadowMapMatrices_PF();
    Light_ApplyToDevice();
    Graphics_Hardware_UpdateShadowMapParams_PF();
  }
  // The drawing is ended while the textures still exist, because ShadowMap_EndSetup rebinds the
  // saved targets and may run a blur over the map.
  if (record->setupInProgress) ShadowMap_EndSetup();
  Graphics_Hardware_ReleaseShadowMapTextures_PF(record);
  // Tells whoever registered the flag that the map is gone; the flag is the caller's memory and
  // must outlive the map or be taken out of the record.
  if (record->lostFlag != nullptr) *record->lostFlag = 1;
  return 0;
}

ShaderHandleData* ShaderHandle_GetRecord(int handle, int noWait) {
  return reinterpret_cast<ShaderHandleData*>(Handle_GetLoadedRecord(HandleType_Shader, handle, noWait));
}

ShadowMapHandleData* ShadowMapHandle_GetRecord(int handle, int noWait) {
  return reinterpret_cast<ShadowMapHandleData*>(Handle_GetLoadedRecord(HandleType_ShadowMap, handle, noWait));
}

// Creates the shader at once, or queues CreateJob when async is set and the call is not already on
// the loader thread. A queued call returns the handle before the shader exists.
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
      // Only the pointer is queued, not the bytes, so the code must stay valid until the job has
      // run.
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
  // The freeCode argument is 0, so the caller keeps ownership of the code and, with asynchronous
  // loading on, must hold it until the load ends.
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
  // Only -1 empties the slot, unlike the shader setters, where 0 and every negative handle clear
  // the setting.
  if (handle == -1) {
    g_UserShaderSettings.textures[slot] = 0;
    return 0;
  }
  // A shadow map is accepted as well as a graph, so user shaders can read either one.
  if (GraphHandle_GetRecord(handle, 0) == nullptr && ShadowMapHandle_GetRecord(handle, 0) == nullptr) return -1;
  g_UserShaderSettings.textures[slot] = handle;
  return 0;
}

// Slot 0 is the ordinary draw target and carries extra state (mask, target size, view); slots 1
// and up only bind and record a graph. Without hardware rendering, only slot 0 with face 0 and
// level 0 is accepted.
int DrawScreen_SetRenderTargetSlot(int slot, int graph, int surface, int mipLevel) {
  GraphicsSystemState& g = G();
  // Slot 0 is the draw target on every renderer.
  if (slot < 0 || slot >= std::max(1, std::min(g.renderTargetSlotCount, kRenderTargetSlotMax))) return -1;
  if (slot == 0 && surface == 0 && mipLevel == 0) return DrawScreen_SetTarget(graph);
  if (!g.hardwareInUse) return -1;
  // A face or level bound in any slot must be one that can be drawn into: anything else would
  // leave the slot bound to nothing while it records the graph. A further slot is emptied by a
  // handle that is no graph.
  int width = 0, height = 0;
  // Slot 0 can never be emptied this way, so on its path DrawableLevel has always filled width and
  // height.
  const bool emptied = slot > 0 && GraphHandle_GetRecord(graph, 0) == nullptr;
  if (!emptied && !DrawableLevel(graph, surface, mipLevel, &width, &height)) return -1;
  // Read before the slot is overwritten, because DrawScreen_ResetViewForTarget needs the graph
  // that was bound before.
  const int oldGraph = g.renderTargetGraph[slot];
  // A new draw target is bound as DrawScreen_SetTarget binds one: with the mask off, its buffers
  // grown to the target, and the mask back on, so that drawing goes into the mask screen again.
  const int maskUse = slot == 0 ? MaskScreen_IsInUse() : 0;
  if (slot == 0) MaskScreen_SetUse(0);
  if (slot == 0) {
    // Clears, reads, the mask and every rebind take the target, its face and its level from here.
    DrawTargetBlock& target = g.drawTarget;
    target.target = graph;
    target.surfaceIndex = surface;
    target.mipLevel = mipLevel;
    target.width = width;
    target.height = height;
    if (g_MaskScreen.created && !g.shadowMapSetup) MaskScreen_CreateBuffers(1, width, height);
  }
  // Every slot, the draw target's too, still names the graph it held while the back end binds the
  // new one, so that a multisampled graph leaving the slot is resolved; the slot records the new
  // graph once bound (slot 0 whatever the bind gave, as the draw target above), or is free when
  // emptied. The flag is worked out after that.
  const int bound = Graphics_Hardware_SetShaderRenderTarget_PF(slot, graph, surface, mipLevel);
  // When the bind of a graph to a further slot fails, the slot keeps its former record. An emptied
  // slot records 0, which ShadowMap_BeginSetup passes over as unused.
  if (slot == 0 || emptied || bound >= 0) {
    g.renderTargetGraph[slot] = emptied ? 0 : graph;
    g.renderTargetSurface[slot] = emptied ? 0 : surface;
    g.renderTargetMip[slot] = emptied ? 0 : mipLevel;
  }
  Graphics_Hardware_RefreshDrawTargetAlpha_PF();
  if (bound >= 0 && slot == 0) DrawScreen_ResetViewForTarget(oldGraph);
  if (slot == 0) MaskScreen_SetUse(maskUse);
  return bound < 0 ? -1 : 0;
}

int VertexBuffer_Create(int vertexCount, int vertexKind) {
  if (vertexKind != 0 && vertexKind != 1) return -1;
  // The kind fixes the stride, 48 or 88 bytes: 100 shader vertices take 8800 bytes.
  return CreateBuffer(HandleType_VertexBuffer, vertexCount, vertexKind,
                      vertexKind == 0 ? kVertex3DSize : kVertex3DShaderSize);
}

int IndexBuffer_Create(int indexCount, int indexKind) {
  if (indexKind != 0 && indexKind != 1) return -1;
  return CreateBuffer(HandleType_IndexBuffer, indexCount, indexKind, indexKind == 0 ? 2 : 4);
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
  // Either pointer may be null when the caller wants only one of the two sizes.
  if (width != nullptr) *width = record->width;
  if (height != nullptr) *height = record->height;
  return 0;
}

int ShadowMapHandle_DeleteAll() { return Handle_DeleteAllOfType(HandleType_ShadowMap, nullptr); }

// Turns the eight corners into light space, takes their bounding box and maps it to -1..1 in x and
// y and 0..1 in z. It then makes the result the current view and projection, so it belongs inside
// a set-up. The box needs some extent along each light axis, since every extent is a divisor.
int ShadowMap_FitProjection(ShadowMapHandleData* record) {
  const Vec3F* corners = record->areaChoice == 1 ? record->userArea : record->defaultArea;
  // The limits start inside out, so the first corner replaces them all; this holds for coordinates
  // within 1e8 of the origin.
  Vec3F low = {1e8f, 1e8f, 1e8f}, high = {-1e8f, -1e8f, -1e8f};
  for (int i = 0; i < 8; ++i) {
    const Vec3F p = TurnRotScale(corners[i], record->lightRotation);
    low = Vec3F{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = Vec3F{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  // The shift centres x and y and puts the nearest z at 0. For x from -10 to 30 the shift is -10
  // and the scale 2 / 40 = 0.05, giving -1 and 1. For z from 5 to 25 the shift is -5 and the scale
  // 1 / 20, giving 0 and 1.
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

// Returns -1 when no drawing is open. The order below matters: flags, targets, camera, projection,
// then the blur.
int ShadowMap_EndSetup() {
  GraphicsSystemState& g = G();
  if (!g.shadowMapSetup) return -1;
  ShadowMapHandleData* record = ShadowMapHandle_GetRecord(g.shadowMapInSetup, 0);
  // The map can no longer be found, and its saved state with it, so only the mode flag is cleared.
  if (record == nullptr) {
    g.shadowMapSetup = 0;
    return -1;
  }
  if (!record->setupInProgress) return -1;
  // Kept aside because the shared field is cleared before the blur needs the handle.
  const int shadowMap = g.shadowMapInSetup;
  // Cleared before the targets are restored: a change of draw target during a set-up ends the
  // drawing, which would lead back into this function.
  record->setupInProgress = 0;
  g.shadowMapSetup = 0;
  g.shadowMapInSetup = 0;
  const ShadowMapSavedState& s = record->saved;
  // Targets come first because binding a draw target can reset the view; the camera and projection
  // restored afterwards then stand. Slots beyond what the renderer offers are refused, and that
  // result is ignored.
  for (int slot = 0; slot < kRenderTargetSlotMax; ++slot)
    DrawScreen_SetRenderTargetSlot(slot, s.slotGraph[slot], s.slotSurface[slot], s.slotMip[slot]);
  MaskScreen_SetUse(s.maskUse);
  DrawState_SetFogEnable(s.fogEnable);
  Camera_SetPositionTargetUp(s.cameraPosition, s.cameraTarget, s.cameraUp);
  Transform_SetViewMatrixF(&s.viewMatrix);
  Camera_SetScreenCenter(s.screenCenterX, s.screenCenterY);
  TransformMatrices& t = g.transform.matrices;
  // The projection fields are written directly, so that the mode and its parameters match the
  // matrix passed on below.
  t.projectionMode = s.projectionMode;
  t.fieldOfView = s.projectionParameters[0];
  t.orthoSize = s.projectionParameters[1];
  t.nearZ = s.projectionParameters[2];
  t.farZ = s.projectionParameters[3];
  Mat4D projection;
  Mat4F_ToD(&projection, &s.projectionMatrix);
  // In mode 2 the matrix is the user's own, and ShadowMap_FitProjection has overwritten it, so it
  // is put back as well.
  if (s.projectionMode == 2) t.userProjection = projection;
  Transform_SetProjectionMatrix(&projection);
  Graphics_Hardware_RefreshShaderUse_PF();
  // Done last, when the map is no longer the draw target. A new map has a parameter of 0 and is
  // not blurred.
  if (record->blurParameter > 0) Filter_Apply(shadowMap, 1, 8, record->blurParameter);
  return 0;
}

int ShadowMap_Create(int width, int height, int bitDepth) {
  if (!G().initialised || Graphics_Hardware_IsDeviceCreated_PF() == 0 || width < 1 || height < 1) return -1;
  const int handle = Handle_Create(HandleType_ShadowMap, 0, -1);
  ShadowMapHandleData* record = handle > 0 ? ShadowMapHandle_GetRecord(handle, 0) : nullptr;
  if (record == nullptr) return -1;
  record->width = width;
  record->height = height;
  // Any depth but 16 becomes 32, so a request for 24 makes a 32-bit map.
  record->bitDepth = bitDepth == 16 ? 16 : 32;
  record->floatFormat = 1;
  if (Graphics_Hardware_CreateShadowMapTextures_PF(record, 0) < 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

int ShadowMap_SetDrawArea(int handle, Vec3F minPosition, Vec3F maxPosition) {
  ShadowMapHandleData* record = ShadowMapHandle_GetRecord(handle, 0);
  if (record == nullptr) return -1;
  // The two corners may come in any order, since the fit takes minima and maxima of all eight.
  SetBoxCorners(record->userArea, minPosition, maxPosition);
  record->areaChoice = 1;
  if (record->setupInProgress) ShadowMap_FitProjection(record);
  return 0;
}

int ShadowMap_BeginSetup(int handle) {
  GraphicsSystemState& g = G();
  if (!g.hardwareInUse) return -1;
  ShadowMapHandleData* record = ShadowMapHandle_GetRecord(handle, 0);
  if (record == nullptr) return -1;
  // A drawing still open (into this map or another) is ended first.
  if (g.shadowMapSetup) ShadowMap_EndSetup();
  // Saved after any open drawing has ended, so that this map keeps the caller's state and not the
  // other map's view.
  SaveDrawState(record->saved);
  // Without an area of its own the map covers what the camera sees now.
  Transform_UpdateCombined();
  // Taken while the transform still holds the caller's camera; after the target change it would
  // describe the map's own view.
  for (int i = 0; i < 8; ++i) record->defaultArea[i] = ToF(g.transform.matrices.volumeCorners[i]);
  const int slotCount = std::min(g.renderTargetSlotCount, kRenderTargetSlotMax);
  for (int slot = 1; slot < slotCount; ++slot) {
    // The handle -1 names no graph, so the slot is emptied. Slot 0 is left to the
    // DrawScreen_SetTarget call below.
    if (g.renderTargetGraph[slot] > 0) DrawScreen_SetRenderTargetSlot(slot, -1, 0, 0);
  }
  MaskScreen_SetUse(0);
  DrawState_SetFogEnable(0);
  // The set-up mode: the draw target change below accepts the map and records the drawing.
  g.shadowMapSetup = 1;
  // Cleared first so that finding the handle here afterwards proves that the target change took up
  // this map.
  g.shadowMapInSetup = 0;
  if (DrawScreen_SetTarget(handle) < 0 || g.shadowMapInSetup != handle) {
    g.shadowMapSetup = 0;
    g.shadowMapInSetup = 0;
    return -1;
  }
  // Comes after the target change, so that the light's view replaces whatever view the new target
  // brought with it.
  ShadowMap_FitProjection(record);
  Graphics_Hardware_RefreshShaderUse_PF();
  return 0;
}

int ShadowMap_SetUse(int slot, int handle) {
  if (slot < 0 || slot >= kShadowMapSlotCount) return -1;
  int value = 0;
  if (handle != 0 && handle != -1) {
    if (!ShadowMapHandle_IsShadowMap(handle) || ShadowMapHandle_GetRecord(handle, 0) == nullptr) return -1;
    value = handle;
  }
  GraphicsSystemState& g = G();
  if (g.shadowMapSlots[slot] == value) return 0;
  // Batched drawing queued so far belongs to the old shadow map, so it is sent before the slot
  // changes.
  DrawBatch_Flush();
  // The count follows occupied slots. Empty to map adds 1, map to empty takes 1 away, and one map
  // replaced by another changes nothing. Equal values have already returned above, so empty to
  // empty never gets here.
  if (g.shadowMapSlots[slot] == 0) ++g.shadowMapSlotCount;
  if (value == 0) --g.shadowMapSlotCount;
  g.shadowMapSlots[slot] = value;
  g.drawSettings.changed = 1;
  // The back end learns of the new slot content before the matrices, lights and parameters are
  // refreshed; ShadowMapHandle_OnDelete keeps the same order.
  Graphics_Hardware_NotifyShadowMapSlot_PF(slot, value);
  Graphics_Hardware_UpdateShadowMapMatrices_PF();
  Light_ApplyToDevice();
  Graphics_Hardware_UpdateShadowMapParams_PF();
  return 0;
}

}  // namespace DiVod
