#pragma once

// stand-in until the Direct3D 9 constant bank, stage blend, shader variants and draw parameters
// land: the calls the device-state cache makes into them. The bank keeps usage set 0 and the
// device's record in plain arrays; the others do nothing.
namespace DiVod {

enum D3D9ShaderConstKind {
  D3D9Const_VertexFloat,
  D3D9Const_VertexInt,
  D3D9Const_VertexBool,
  D3D9Const_PixelFloat,
  D3D9Const_PixelInt,
  D3D9Const_PixelBool,
  D3D9Const_KindCount
};

// Register counts of the kinds, and the words per register.
int D3D9ShaderConst_RegisterCount(int kind);
int D3D9ShaderConst_WordsPerRegister(int kind);

// Writes registers [start, start + count) of usage set `usageSet` (only set 0 is kept here).
int Graphics_D3D9_ShaderConstBank_Set(int kind, int usageSet, int start, int count, const void* data);
// The values of usage set 0 and what the device last received of a kind.
const void* Graphics_D3D9_ShaderConstBank_Get(int kind);
const void* Graphics_D3D9_ShaderConstBank_DeviceRecord(int kind);
void Graphics_D3D9_ShaderConstBank_Clear();

int Graphics_D3D9_Shader_RefreshVariantIndex();
struct D3D9StageBlendDesc;
int Graphics_D3D9_StateCache_ApplyStageBlend(const D3D9StageBlendDesc* desc, int texturesOnly, int resolveHandles,
                                             int shaderPath);
int Graphics_D3D9_DrawParams_ReapplyTexture();
// The vertex batch's buffers, the draw parameters' and the batch's reset, the draw preparation,
// and the batch restarted with its one pending point.
int Graphics_D3D9_VertexBatch_InitBuffers();
int Graphics_D3D9_DrawParams_ResetForDevice();
int Graphics_D3D9_PrepareDraw(int flags);
int Graphics_D3D9_VertexBatch_RestartWithPoint();
// After a device rebuild: the draw parameters' texture none and the pending vertices dropped;
// then the stored blend mode, texture-colour override and keep-target-alpha sent again.
int Graphics_D3D9_DrawParams_DropPending();
int Graphics_D3D9_DrawParams_ResendBlend();

}  // namespace DiVod
