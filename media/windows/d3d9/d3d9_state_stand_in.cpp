#include "media/windows/d3d9/d3d9_state_stand_in.h"

#include <cstring>

namespace DiVod {

namespace {

// Four words per register for every kind: floats, int vectors, bools padded alike.
constexpr int kCounts[D3D9Const_KindCount] = {256, 16, 16, 224, 16, 16};
unsigned usageSet0[D3D9Const_KindCount][256 * 4];
unsigned deviceRecord[D3D9Const_KindCount][256 * 4];

}  // namespace

int D3D9ShaderConst_RegisterCount(int kind) { return kCounts[kind]; }
int D3D9ShaderConst_WordsPerRegister(int kind) {
  return kind == D3D9Const_VertexBool || kind == D3D9Const_PixelBool ? 1 : 4;
}

int Graphics_D3D9_ShaderConstBank_Set(int kind, int usageSet, int start, int count, const void* data) {
  if (kind < 0 || kind >= D3D9Const_KindCount || start < 0 || start + count > kCounts[kind]) return -1;
  if (usageSet != 0) return 0;
  const int words = D3D9ShaderConst_WordsPerRegister(kind);
  std::memcpy(&usageSet0[kind][start * words], data, sizeof(unsigned) * words * count);
  return 0;
}

const void* Graphics_D3D9_ShaderConstBank_Get(int kind) { return usageSet0[kind]; }
const void* Graphics_D3D9_ShaderConstBank_DeviceRecord(int kind) { return deviceRecord[kind]; }
void Graphics_D3D9_ShaderConstBank_Clear() {
  std::memset(usageSet0, 0, sizeof(usageSet0));
  std::memset(deviceRecord, 0, sizeof(deviceRecord));
}

int Graphics_D3D9_Shader_RefreshVariantIndex() { return 0; }
int Graphics_D3D9_StateCache_ApplyStageBlend(const D3D9StageBlendDesc*, int, int, int) { return 0; }
int Graphics_D3D9_DrawParams_ReapplyTexture() { return 0; }
int Graphics_D3D9_VertexBatch_InitBuffers() { return 0; }
int Graphics_D3D9_DrawParams_ResetForDevice() { return 0; }
int Graphics_D3D9_PrepareDraw(int) { return 0; }
int Graphics_D3D9_VertexBatch_RestartWithPoint() { return 0; }
int Graphics_D3D9_DrawParams_DropPending() { return 0; }
int Graphics_D3D9_DrawParams_ResendBlend() { return 0; }

}  // namespace DiVod
