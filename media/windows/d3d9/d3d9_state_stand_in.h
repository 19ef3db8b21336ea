#pragma once

// stand-in until the Direct3D 9 stage blend, shader variants and draw parameters land: the calls
// the device-state cache makes into them do nothing.
namespace DiVod {

int Graphics_D3D9_Shader_RefreshVariantIndex();
// The vertex batch's fields the stage set-up writes: the texture count of the draws that follow
// and whether the pending vertices are dropped instead of drawn.
struct D3D9VertexBatch {
  int textureCount;
  int suppressDraw;
};
extern D3D9VertexBatch g_D3D9VertexBatch;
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
