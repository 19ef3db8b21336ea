#include "media/graphics/graphics_later_stand_in.h"

#include "media/base/memory.h"
#include "media/graphics/graphics_hardware.h"

namespace DiVod {

// stand-in: the buffer and shadow-map handles hold nothing of their own yet. A Shader handle
// holds its API object and its copy of the code, released with it.
void ShaderHandle_OnCreate(HandleHeader* record) {
  ShaderHandleData* shader = reinterpret_cast<ShaderHandleData*>(record);
  shader->kind = -1;
  shader->code = nullptr;
  shader->codeSize = 0;
  shader->apiObject = nullptr;
}
int ShaderHandle_OnDelete(HandleHeader* record) {
  ShaderHandleData* shader = reinterpret_cast<ShaderHandleData*>(record);
  if (shader->apiObject != nullptr) Graphics_Hardware_ReleaseUserShader_PF(shader);
  if (shader->code != nullptr) Mem_Free(shader->code);
  shader->code = nullptr;
  return 0;
}
void ShaderConstantBuffer_OnCreate(HandleHeader*) {}
int ShaderConstantBuffer_OnDelete(HandleHeader*) { return 0; }
void BufferHandle_OnCreate(HandleHeader*) {}
int BufferHandle_OnDelete(HandleHeader*) { return 0; }
void ShadowMapHandle_OnCreate(HandleHeader*) {}
int ShadowMapHandle_OnDelete(HandleHeader*) { return 0; }
int ShadowMapHandle_GetSize(int, int*, int*) { return -1; }
int ShadowMapHandle_DeleteAll() { return Handle_DeleteAllOfType(HandleType_ShadowMap, nullptr); }

// stand-in: no mask screen.
int MaskSystem_Initialize() { return 0; }
int MaskSystem_Terminate() { return 0; }

// stand-in: the handle types that can be bound to a graph image are not built yet, so any
// handle given here is refused unless its type is registered.
int AnyHandle_Delete(int handle) {
  if (handle < 0) return -1;
  return Handle_Delete(handle);
}

// stand-in: without the screen-mode module the display mode cannot be changed.
int ScreenMode_ChangeDisplaySettings_PF() { return -1; }

}  // namespace DiVod
