#pragma once

// stand-in until the screen modes, device rebuild, saves, shader and buffer handles and the mask
// screen land: the calls that the graphics start, end and graph handles make into them, answering
// as if those modules were absent (no mask screen, no display-mode change needed, no handles).

#include "media/base/handle.h"

namespace DiVod {

struct ShaderHandleData {
  HandleHeader header;
  // Filled by the hardware back end: kind (0 vertex, 1 pixel, 2 geometry), its own copy of the
  // compiled code and the API shader object.
  int kind;
  void* code;
  int codeSize;
  void* apiObject;
};
struct ShaderConstantBufferHandleData {
  HandleHeader header;
};
struct VertexBufferHandleData {
  HandleHeader header;
};
struct IndexBufferHandleData {
  HandleHeader header;
};
struct ShadowMapHandleData {
  HandleHeader header;
};

void ShaderHandle_OnCreate(HandleHeader* record);
int ShaderHandle_OnDelete(HandleHeader* record);
void ShaderConstantBuffer_OnCreate(HandleHeader* record);
int ShaderConstantBuffer_OnDelete(HandleHeader* record);
void BufferHandle_OnCreate(HandleHeader* record);
int BufferHandle_OnDelete(HandleHeader* record);
void ShadowMapHandle_OnCreate(HandleHeader* record);
int ShadowMapHandle_OnDelete(HandleHeader* record);
// The size of a ShadowMap handle's map: 0, or -1 for an invalid handle.
int ShadowMapHandle_GetSize(int handle, int* width, int* height);
// Deletes every ShadowMap handle: its result.
int ShadowMapHandle_DeleteAll();

int MaskSystem_Initialize();
int MaskSystem_Terminate();
// Deletes a handle of any type (the movie bound to an image); -1 for an invalid one.
int AnyHandle_Delete(int handle);
// Sets the display mode for full screen: 0 or -1.
int ScreenMode_ChangeDisplaySettings_PF();

}  // namespace DiVod
