/*
 * Collects vertices in static memory and sends them to the device in one DrawPrimitiveUP.
 * Graphics_D3D9_VertexBatch_InitBuffers must run first; then a draw reserves room, writes its
 * vertices at the returned pointer and commits their number. Group and texture count, kept in the
 * one global batch, choose both the row of the kind table and the memory area. Reserve flushes
 * when the new vertices cannot join the pending ones, and a flush always works from the batch's
 * current group, texture count and primitive type.
 */
#include "media/windows/d3d9/d3d9_vertex_batch.h"

#include <cstring>

#include "media/base/async_load.h"
#include "media/graphics/graphics_system.h"
#include "media/system/system_core.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

D3D9VertexBatch g_D3D9VertexBatch = {};

namespace {

// Areas 0 to 2 serve the 2-D group by texture count; the 3-D kinds share area 3, as a single kind
// is pending at a time.
alignas(16) uint8_t areas[4][D3D9BatchAreaBytes];

struct Kind {
  int stride, capacity, format;
};
// Indexed by group * 3 + texture count: group 1 with one texture is row 4, stride 24, and 24 *
// 2730 = 65520 bytes fit the area. The last row has no capacity, so Reserve refuses any vertex for
// it.
constexpr Kind kKinds[6] = {{20, 3225, 1}, {28, 2340, 2}, {40, 1638, 3}, {16, 4096, 5}, {24, 2730, 6}, {0, 0, 0}};
constexpr DWORD kFormats[7] = {0x144, 0x44, 0x144, 0x2C4, 0, 0x42, 0x142};

const Kind& KindOf(int group, int textureCount) { return kKinds[group * 3 + textureCount]; }

// Leftover vertices of an incomplete primitive are not counted: 7 vertices make 2 listed
// triangles, or 5 in a strip. The tests on n keep a short strip from wrapping to a huge unsigned
// count.
UINT PrimitiveCount(D3DPRIMITIVETYPE type, int n) {
  switch (type) {
    case D3DPT_POINTLIST:
      return n;
    case D3DPT_LINELIST:
      return n / 2;
    case D3DPT_LINESTRIP:
      return n > 0 ? n - 1 : 0;
    case D3DPT_TRIANGLELIST:
      return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return n > 1 ? n - 2 : 0;
    default:
      return 0;
  }
}

// Passes 0 so that the flush is done on the spot instead of being queued again.
int FlushCallback(MainThreadRequest*) { return Graphics_Hardware_D3D9_FlushPendingVertices_PF(0); }

}  // namespace

int D3D9Batch_Stride(int group, int textureCount) { return KindOf(group, textureCount).stride; }
int D3D9Batch_Capacity(int group, int textureCount) { return KindOf(group, textureCount).capacity; }
int D3D9Batch_FormatIndex(int group, int textureCount) { return KindOf(group, textureCount).format; }

int Graphics_D3D9_SetVertexFormatByIndex(int index) {
  if (index < 0 || index > 6) return -1;
  return Graphics_D3D9_StateCache_SetFVF(kFormats[index]);
}

int Graphics_D3D9_VertexBatch_InitBuffers() {
  D3D9VertexBatch& b = g_D3D9VertexBatch;
  b.areaStart[0][0] = areas[0];
  b.areaStart[0][1] = areas[1];
  b.areaStart[0][2] = areas[2];
  b.areaStart[1][0] = areas[3];
  b.areaStart[1][1] = areas[3];
  b.areaStart[1][2] = areas[3];
  const float z = 0.0f, rhw = 1.0f;
  const DWORD specular = 0xFFFFFFFF;
  for (int textures = 0; textures < 3; ++textures) {
    const Kind& kind = kKinds[textures];
    for (int i = 0; i < kind.capacity; ++i) {
      // Z, rhw and specular are written once for every 2-D vertex slot; the fill relies on the
      // offsets 8, 12 and 20 of these layouts.
      uint8_t* vertex = areas[textures] + i * kind.stride;
      std::memcpy(vertex + 8, &z, 4);
      std::memcpy(vertex + 12, &rhw, 4);
      if (textures == 2) std::memcpy(vertex + 20, &specular, 4);
    }
  }
  b.diffuseColor = 0xFFFFFFFF;
  b.suppressDraw = 0;
  // Vertices still pending at this point are dropped, not drawn.
  b.pendingCount = 0;
  b.textureCount = 1;
  b.vertexGroup = 0;
  b.writePointer = areas[1];
  return 0;
}

int Graphics_D3D9_VertexBatch_RestartWithPoint() {
  uint8_t* vertex = Graphics_D3D9_VertexBatch_Reserve(0, D3DPT_POINTLIST, 1);
  if (vertex == nullptr) return -1;
  // Clears x, y and z, 12 bytes, and leaves the rhw at offset 12 as pre-filled.
  std::memset(vertex, 0, 12);
  Graphics_D3D9_VertexBatch_Commit(1);
  return 0;
}

// Does not flush: the pending count carries over, so vertices written under another count must
// have gone out before the change.
void Graphics_D3D9_VertexBatch_SetTextureCount(int count) {
  D3D9VertexBatch& b = g_D3D9VertexBatch;
  b.textureCount = count;
  if (b.areaStart[b.vertexGroup][count] != nullptr) b.writePointer = b.areaStart[b.vertexGroup][count];
}

uint8_t* Graphics_D3D9_VertexBatch_Reserve(int group, D3DPRIMITIVETYPE type, int count) {
  D3D9VertexBatch& b = g_D3D9VertexBatch;
  if (!D3D9Dev_IsCreated() || b.areaStart[0][0] == nullptr) return nullptr;
  const Kind& wanted = KindOf(group, b.textureCount);
  // More than a whole area could not fit even after a flush.
  if (count > wanted.capacity) return nullptr;
  // Reaching the capacity exactly also flushes: with a capacity of 2340, 2337 pending plus 3
  // starts the area afresh.
  if (b.vertexGroup != group || b.primitiveType != type || b.pendingCount + count >= wanted.capacity) {
    // The flush body, so an end request and a suppressed blend graph count here too.
    if (b.pendingCount != 0) Graphics_Hardware_D3D9_FlushPendingVertices_PF(0);
    b.pendingCount = 0;
    // Changed after the flush, which still needs the old group and type to draw the pending
    // vertices.
    b.vertexGroup = group;
    b.primitiveType = type;
    b.writePointer = b.areaStart[group][b.textureCount];
  }
  return b.writePointer;
}

// Belongs after a Reserve of at least this count, with the texture count unchanged, because the
// stride comes from the current kind.
void Graphics_D3D9_VertexBatch_Commit(int count) {
  D3D9VertexBatch& b = g_D3D9VertexBatch;
  b.writePointer += count * KindOf(b.vertexGroup, b.textureCount).stride;
  b.pendingCount += count;
}

int Graphics_Hardware_D3D9_FlushPendingVertices_PF(int queueToMainThread) {
  if (queueToMainThread) {
    MainThreadRequest request = {};
    request.function = FlushCallback;
    return ASyncLoad_RequestMainThread(&request);
  }
  if (!D3D9Dev_IsCreated()) return -1;
  D3D9VertexBatch& b = g_D3D9VertexBatch;
  if (b.areaStart[0][0] == nullptr) return 0;
  // Once the end is requested, the pending vertices are discarded by the reset below without being
  // drawn.
  if (b.pendingCount != 0 && System_IsEndRequested() == 0) {
    Graphics_D3D9_Scene_Begin();
    if (b.suppressDraw == 0) {
      const Kind& kind = KindOf(b.vertexGroup, b.textureCount);
      Graphics_D3D9_SetVertexFormatByIndex(kind.format);
      D3D9Dev_DrawPrimitiveUP(b.primitiveType, PrimitiveCount(b.primitiveType, b.pendingCount),
                              b.areaStart[b.vertexGroup][b.textureCount], kind.stride);
      ++g_GraphicsSystem.drawCallCount;
    }
  }
  // Runs whether or not anything was drawn, so suppressed vertices do not turn up in a later
  // batch.
  b.pendingCount = 0;
  b.writePointer = b.areaStart[b.vertexGroup][b.textureCount];
  return 0;
}

}  // namespace DiVod
