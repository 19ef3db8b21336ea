#include "media/graphics/graphics_later_stand_in.h"

namespace DiVod {

// stand-in: the shader, buffer and shadow-map handles hold nothing of their own yet.
void ShaderHandle_OnCreate(HandleHeader*) {}
int ShaderHandle_OnDelete(HandleHeader*) { return 0; }
void ShaderConstantBuffer_OnCreate(HandleHeader*) {}
int ShaderConstantBuffer_OnDelete(HandleHeader*) { return 0; }
void BufferHandle_OnCreate(HandleHeader*) {}
int BufferHandle_OnDelete(HandleHeader*) { return 0; }
void ShadowMapHandle_OnCreate(HandleHeader*) {}
int ShadowMapHandle_OnDelete(HandleHeader*) { return 0; }
int ShadowMapHandle_GetSize(int, int*, int*) { return -1; }
int ShadowMapHandle_DeleteAll() { return Handle_DeleteAllOfType(HandleType_ShadowMap, nullptr); }

}  // namespace DiVod
