#pragma once

// The handle kinds of programmable drawing beside graphs: Shader (compiled vertex, pixel or
// geometry code), ShaderConstantBuffer, VertexBuffer and IndexBuffer (a CPU copy of the data
// beside the back end's buffer) and ShadowMap; the user-shader settings, the render-target slots
// and the buffer uploads. The GPU objects are the back ends' own: every operation that needs one
// is refused without a Direct3D device, so on the software renderer the records exist and the
// requests are refused cleanly.

#include <cstdint>

#include "media/base/handle.h"
#include "media/model/math_types.h"

namespace DiVod {

enum ShaderKind : int {
  ShaderKind_Vertex = 0,
  ShaderKind_Pixel = 1,
  ShaderKind_Geometry = 2,
};

// The back ends keep their objects in these words of each record.
struct ShaderBackEndArea {
  void* objects[4];
};

struct ShaderHandleData {
  HandleHeader header;
  int kind;
  void* code;  // private copy of the compiled code
  int codeSize;
  ShaderBackEndArea* backEnd;
  ShaderBackEndArea backEndArea;
};

struct ShaderConstantBufferHandleData {
  HandleHeader header;
  ShaderBackEndArea* backEnd;
  ShaderBackEndArea backEndArea;
};

// Vertex and index buffers share one layout.
struct BufferHandleData {
  HandleHeader header;
  // Vertices: 0 the 3-D vertex, 1 the shader vertex; indices: 0 16-bit, 1 32-bit.
  int kind;
  int elementSize;  // vertex stride or index size in bytes
  int elementCount;
  uint8_t* memory;  // elementCount x elementSize bytes
  ShaderBackEndArea* backEnd;
  ShaderBackEndArea backEndArea;
};
using VertexBufferHandleData = BufferHandleData;
using IndexBufferHandleData = BufferHandleData;

constexpr int kRenderTargetSlotMax = 8;
constexpr int kShadowMapSlotCount = 3;

struct ShadowMapSavedState {
  int slotGraph[kRenderTargetSlotMax], slotSurface[kRenderTargetSlotMax], slotMip[kRenderTargetSlotMax];
  int maskUse;
  int fogEnable;
  Vec3F cameraPosition, cameraTarget, cameraUp;
  double screenCenterX, screenCenterY;
  Mat4F viewMatrix;
  int projectionMode;
  double projectionParameters[4];
  Mat4F projectionMatrix;
};

struct ShadowMapHandleData {
  HandleHeader header;
  int* lostFlag;  // set to 1 when the shadow map is deleted
  int width, height;
  int areaChoice;  // 1: the user-set drawing area
  Vec3F userArea[8], defaultArea[8];
  int setupInProgress;
  int setupState[2];
  Mat4F viewMatrix, projectionMatrix, viewProjection, lightRotation;
  Vec3F lightDirection;  // as given; the two view matrices hold the rotation made from it
  float adjustDepth;
  int blurParameter;
  float enableAdjustDepth;
  // The map's formats: a bit depth of 16 (a float channel when floatFormat is set, else an
  // integer one) or any other for a 32-bit float channel.
  int floatFormat;
  int bitDepth;
  ShadowMapSavedState saved;
  ShaderBackEndArea* backEnd;
  ShaderBackEndArea backEndArea;
};

// The textures and shaders user-shader drawing uses: handles, 0 = none.
struct UserShaderSettings {
  int textures[16];
  int vertexShader;
  int geometryShader;
  int pixelShader;
};
extern UserShaderSettings g_UserShaderSettings;

// Handle callbacks, registered by the graphics start.
void ShaderHandle_OnCreate(HandleHeader* record);
int ShaderHandle_OnDelete(HandleHeader* record);
void ShaderConstantBuffer_OnCreate(HandleHeader* record);
int ShaderConstantBuffer_OnDelete(HandleHeader* record);
void BufferHandle_OnCreate(HandleHeader* record);
int BufferHandle_OnDelete(HandleHeader* record);
void ShadowMapHandle_OnCreate(HandleHeader* record);
int ShadowMapHandle_OnDelete(HandleHeader* record);

ShaderHandleData* ShaderHandle_GetRecord(int handle, int noWait);
ShadowMapHandleData* ShadowMapHandle_GetRecord(int handle, int noWait);

int ShaderHandle_CreateFromMemory(int kind, const void* code, int size, int freeCode, int async, int onLoaderThread);
int ShaderHandle_LoadPixelShaderFromMemory(const void* code, int size);

int ShaderSetting_SetUserVertexShader(int handle);
int ShaderSetting_SetUserPixelShader(int handle);
int ShaderSetting_SetTexture(int slot, int handle);

int DrawScreen_SetRenderTargetSlot(int slot, int graph, int surface, int mipLevel);

// Buffers of count elements of a kind (see BufferHandleData), zero-filled, with their device
// buffer: the handle, or -1 without a device, for a count below 1, an unknown kind or when the
// device buffer cannot be made.
int VertexBuffer_Create(int vertexCount, int vertexKind);
int IndexBuffer_Create(int indexCount, int indexKind);
// The vertex sizes of the two vertex kinds.
constexpr int kVertex3DSize = 48, kVertex3DShaderSize = 88;

// start and count in elements; -1 for an invalid handle, a negative start or count, or a range
// past the buffer.
int VertexBuffer_SetData(int start, const void* data, int count, int handle);
int IndexBuffer_SetData(int start, const void* data, int count, int handle);

// Whether the handle is of the ShadowMap type (by its type bits; it may name no live map).
inline bool ShadowMapHandle_IsShadowMap(int handle) {
  return handle >= 0 && ((handle & HandleTypeMask) >> HandleTypeShift) == HandleType_ShadowMap;
}
// The size of a ShadowMap handle's map: 0, or -1 for an invalid handle.
int ShadowMapHandle_GetSize(int handle, int* width, int* height);
int ShadowMapHandle_DeleteAll();
int ShadowMap_FitProjection(ShadowMapHandleData* record);
// The light falls along direction: both view matrices turn it onto +z. 0, or -1 for an invalid
// handle.
int ShadowMap_SetLightDirection(int handle, Vec3F direction);
int ShadowMap_EndSetup();
// A new ShadowMap of width x height with its device objects: bitDepth 16 keeps a 16-bit float
// channel, any other value a 32-bit one. Its handle, or -1 without a device, for a size below 1
// or when the objects cannot be made.
int ShadowMap_Create(int width, int height, int bitDepth);
// The box (two opposite corners) whose shadows the map holds; until it is set the map covers the
// camera's view volume at the start of its drawing. 0, or -1 for an invalid handle.
int ShadowMap_SetDrawArea(int handle, Vec3F minPosition, Vec3F maxPosition);
// Starts drawing into the map: the draw target becomes the map, seen from its light along its
// area, with fog, the mask and render-target slots 1-7 off; the next change of draw target (or
// ShadowMap_EndSetup) ends the drawing and puts everything back. 0, or -1 for an invalid handle
// or without hardware rendering.
int ShadowMap_BeginSetup(int handle);
// Slot 0-2 of the shadow maps that 3-D drawing reads: the map, or none for a handle of 0 or -1.
// 0, or -1 for a slot outside 0-2 or a handle that is no live ShadowMap.
int ShadowMap_SetUse(int slot, int handle);

// The back ends' halves.
int Graphics_Hardware_CreateUserShader_PF(int handle, int kind, const void* code, int size, int freeCode,
                                          int onLoaderThread);
int Graphics_Hardware_ReleaseUserShader_PF(ShaderHandleData* record);
int Graphics_Hardware_ReleaseConstantBuffer_PF(ShaderConstantBufferHandleData* record);
int Graphics_Hardware_CreateBufferObject_PF(BufferHandleData* record, int indexBuffer, int loaderThread);
int Graphics_Hardware_ReleaseBufferObject_PF(BufferHandleData* record);
int Graphics_Hardware_SetVertexBufferData_PF(BufferHandleData* record, int start, const void* data, int count);
int Graphics_Hardware_SetIndexBufferData_PF(BufferHandleData* record, int start, const void* data, int count);
int Graphics_Hardware_SetShaderRenderTarget_PF(int slot, int graph, int surface, int mipLevel);
// 1 when the back end can draw into that face and mip level of the drawable graph, else 0.
int Graphics_Hardware_HasTargetLevel_PF(int graph, int surface, int mipLevel);
int Graphics_Hardware_CreateShadowMapTextures_PF(ShadowMapHandleData* record, int loaderThread);
int Graphics_Hardware_ReleaseShadowMapTextures_PF(ShadowMapHandleData* record);
int Graphics_Hardware_NotifyShadowMapSlot_PF(int slot, int handle);
int Graphics_Hardware_UpdateShadowMapMatrices_PF();
int Graphics_Hardware_RefreshShaderUse_PF();

}  // namespace DiVod
