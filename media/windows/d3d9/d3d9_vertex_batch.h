#pragma once

// The pending-vertex batch of the Direct3D 9 renderer: 2-D and 3-D draws write their vertices
// straight into one of four static areas, and the batch goes out in one DrawPrimitiveUP when a
// draw of another kind or primitive comes, the area is full, or something flushes it.
#include <d3d9.h>

#include <cstdint>

namespace DiVod {

constexpr int D3D9BatchAreaBytes = 65536;

struct D3D9VertexBatch {
  uint8_t* writePointer;
  // By vertex group (0 transformed 2-D, 1 untransformed 3-D) and texture count.
  uint8_t* areaStart[2][3];
  int vertexGroup;
  int pendingCount;
  int textureCount;
  D3DPRIMITIVETYPE primitiveType;
  // The vertex colour of the draws: alpha, red, green, blue from the high byte down.
  DWORD diffuseColor;
  // 1: the pending vertices are dropped instead of drawn (nothing of them would show).
  int suppressDraw;
};
extern D3D9VertexBatch g_D3D9VertexBatch;

// Stride, capacity and vertex-format index of a kind (group x 3 + texture count).
int D3D9Batch_Stride(int group, int textureCount);
int D3D9Batch_Capacity(int group, int textureCount);
int D3D9Batch_FormatIndex(int group, int textureCount);
int Graphics_D3D9_SetVertexFormatByIndex(int index);

// The reset's part: areas, pre-filled z, rhw and specular, colour white, one texture.
int Graphics_D3D9_VertexBatch_InitBuffers();
// One pending point at the origin, as the reset leaves the batch.
int Graphics_D3D9_VertexBatch_RestartWithPoint();
// The stage set-up's texture count; the write pointer moves to that kind's area.
void Graphics_D3D9_VertexBatch_SetTextureCount(int count);
// Room for `count` vertices of a group and primitive type: what is pending goes out first when
// the kind or type differs or the area would be full. Null without a device.
uint8_t* Graphics_D3D9_VertexBatch_Reserve(int group, D3DPRIMITIVETYPE type, int count);
void Graphics_D3D9_VertexBatch_Commit(int count);

int Graphics_Hardware_D3D9_FlushPendingVertices_PF(int queueToMainThread);

}  // namespace DiVod
