#pragma once

// stand-in until the Direct3D 9 shader variants and vertex batch land: the calls the device-state
// cache makes into them do nothing, and the batch is the few fields the stage set-up writes.
#include <windows.h>

namespace DiVod {

int Graphics_D3D9_Shader_RefreshVariantIndex();
// The vertex batch's fields the stage set-up writes: the texture count of the draws that follow
// and whether the pending vertices are dropped instead of drawn.
struct D3D9VertexBatch {
  int textureCount;
  int suppressDraw;
  // The vertex colour of the draws: alpha, red, green, blue from the high byte down.
  DWORD diffuseColor;
};
extern D3D9VertexBatch g_D3D9VertexBatch;
int Graphics_D3D9_DrawParams_ReapplyTexture();
// The vertex batch's buffers, and the batch restarted with its one pending point.
int Graphics_D3D9_VertexBatch_InitBuffers();
int Graphics_D3D9_VertexBatch_RestartWithPoint();

}  // namespace DiVod
