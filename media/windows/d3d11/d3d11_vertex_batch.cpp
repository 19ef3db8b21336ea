// The pending vertex batch and the shared buffers of the direct draws (see d3d11_vertex_batch.h).
#include "media/windows/d3d11/d3d11_vertex_batch.h"

#include <cstring>

#include "media/base/async_load.h"
#include "media/base/log.h"
#include "media/graphics/graphics_system.h"
#include "media/model/model_draw.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_normal3d.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"

namespace DiVod {

// While this is zeroed the write pointer is null, so Reserve hands out nothing and Commit records
// nothing.
D3D11VertexBatch g_D3D11VertexBatch = {};

namespace {

D3D11VertexBatch& Batch() { return g_D3D11VertexBatch; }
bool HasDevice() { return g_GraphicsApi.device != nullptr; }

// Maps the batch buffer for a fresh start; the pointers stay null when the map fails, so nothing
// is written through them.
void MapBatch() {
  D3D11VertexBatch& batch = Batch();
  // Clearing the count discards whatever was pending. A buffer still mapped, as after a flush that
  // drew nothing, keeps its mapping and is overwritten from the start; after a draw, the
  // discarding map gives fresh memory while the device may still be reading the old.
  batch.vertexCount = 0;
  if (batch.buffer != nullptr && batch.mapped == nullptr) {
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (D3D11Ctx_Map(batch.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) == S_OK)
      batch.mapped = static_cast<uint8_t*>(mapped.pData);
  }
  batch.write = batch.mapped;
}

// Ends the mapping without drawing and clears both pointers, so that nothing is written through a
// stale address before the buffer is released.
void UnmapBatch() {
  D3D11VertexBatch& batch = Batch();
  if (batch.mapped == nullptr) return;
  D3D11Ctx_Unmap(batch.buffer, 0);
  batch.mapped = nullptr;
  batch.write = nullptr;
}

// Grows a shared buffer when the request exceeds its recorded size and never shrinks it. Old
// contents are lost, which is fine because the draws upload everything anew. After a failure the
// buffer is null and the size 0, so the next request tries again.
int EnsureShared(ID3D11Buffer** buffer, int* size, int bytes, UINT bindFlags, const wchar_t* failure) {
  if (bytes <= *size) return 0;
  if (*buffer != nullptr) {
    if (bindFlags == D3D11_BIND_VERTEX_BUFFER) {
      // The state cache must let go of the buffer before it is released, or it would go on holding
      // a dead pointer.
      if (g_D3D11StateCache.vertexBuffer == *buffer) Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
      D3D11Obj_ReleaseBuffer(*buffer);
      *buffer = nullptr;
    } else {
      Graphics_D3D11_SharedIndexBuffer_Release();
    }
  }
  *size = 0;
  // About 16 KB of slack is added so that slightly larger draws do not recreate the buffer each
  // time, and the sum is cut to a multiple of 16: 1000 bytes become 17399 and then 17392.
  const int rounded = (bytes + 16384 + 15) / 16 * 16;
  D3D11_BUFFER_DESC desc = {};
  desc.ByteWidth = static_cast<UINT>(rounded);
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = bindFlags;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  if (D3D11Dev_CreateBuffer(&desc, nullptr, buffer) != S_OK || *buffer == nullptr) {
    *buffer = nullptr;
    // The failure text is a format string whose single number receives the rounded size, not the
    // size asked for.
    Log_AddFormatWide(failure, rounded);
    return -1;
  }
  *size = rounded;
  return 0;
}

// Copies bytes into a dynamic buffer through a discarding map; false when the map fails.
bool Upload(ID3D11Buffer* buffer, const void* data, size_t bytes) {
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  if (D3D11Ctx_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK || mapped.pData == nullptr) return false;
  std::memcpy(mapped.pData, data, bytes);
  D3D11Ctx_Unmap(buffer, 0);
  return true;
}

// The kind indexes the layout table unchecked, so the caller must pass a valid one.
void SendTopologyAndLayout(int kind, D3D11_PRIMITIVE_TOPOLOGY topology) {
  Graphics_D3D11_StateCache_SetPrimitiveTopology(topology);
  Graphics_D3D11_StateCache_SetInputLayout(g_D3D11InputLayouts.kinds[kind]);
}

// The pending-drawing flush of the direct draws: the batch, then a deferred model mesh.
void FlushAllPending() {
  Graphics_D3D11_FlushPendingVertices(0);
  MV1_FlushDeferredDraw();
}

// Copies the caller's arrays into the shared buffers, binds them and draws; null indices select
// the plain draw. It makes no flush call of its own, so callers flush pending drawing beforehand
// to keep the order on screen.
int DrawShared(int kind, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices, int vertexCount,
               const void* indices, int indexCount, DXGI_FORMAT indexFormat, int setVertexShader) {
  if (!HasDevice()) return -1;
  if (kind < 0 || kind >= D3D11VertexKindCount || vertexCount < 0 || indexCount < 0) return -1;
  const bool indexed = indices != nullptr;
  // Nothing to draw: no buffer to map.
  if (vertexCount == 0 || (indexed && indexCount == 0)) return 0;
  D3D11VertexBatch& batch = Batch();
  const int stride = Graphics_D3D11_VertexKindSize(kind);
  const size_t vertexBytes = static_cast<size_t>(vertexCount) * stride;
  // Every format other than 32-bit is counted as two bytes per index.
  const int indexSize = indexFormat == DXGI_FORMAT_R32_UINT ? 4 : 2;
  const size_t indexBytes = static_cast<size_t>(indexCount) * indexSize;
  // The limit leaves room for the slack and rounding in EnsureShared, so that its int arithmetic
  // cannot overflow.
  if (vertexBytes > 0x7FFF0000u || indexBytes > 0x7FFF0000u) return -1;
  if (Graphics_D3D11_SharedVertexBuffer_Ensure(static_cast<int>(vertexBytes)) != 0) return -1;
  if (indexed && Graphics_D3D11_SharedIndexBuffer_Ensure(static_cast<int>(indexBytes)) != 0) return -1;
  // A failed map is never written through; the vertices are dropped.
  if (!Upload(batch.sharedVertexBuffer, vertices, vertexBytes)) return -1;
  // Both uploads precede the state changes below, so a failed map returns with topology, layout
  // and shaders as they were.
  if (indexed && !Upload(batch.sharedIndexBuffer, indices, indexBytes)) return -1;
  SendTopologyAndLayout(kind, topology);
  if (setVertexShader) {
    // Kind 5 draws with the 3-D drawing shaders.
    if (kind == 5) {
      if (!Graphics_D3D11_Shader_Normal3DDraw_Setup()) return -1;
    } else {
      Graphics_D3D11_StateCache_SetVertexShader(g_D3D11BaseShaders.baseVertex[kind], 1);
    }
  }
  if (indexed) Graphics_D3D11_StateCache_ClearGeometryShader();
  Graphics_D3D11_StateCache_SetVertexBuffer(batch.sharedVertexBuffer, static_cast<UINT>(stride));
  if (indexed) Graphics_D3D11_StateCache_SetIndexBuffer(batch.sharedIndexBuffer, indexFormat);
  Graphics_D3D11_StateCache_ApplyPending();
  if (indexed) {
    // Each upload fills its buffer from byte 0, so the first index and the base vertex are both 0.
    D3D11Ctx_DrawIndexed(static_cast<UINT>(indexCount), 0, 0);
  } else {
    D3D11Ctx_Draw(static_cast<UINT>(vertexCount), 0);
  }
  ++g_GraphicsSystem.drawCallCount;
  return 0;
}

// What a state change draws first: everything drawn under the old state.
int FlushForStateChange() {
  // Installed as g_D3D11FlushPending while the batch buffer exists.
  FlushAllPending();
  return 0;
}

}  // namespace

// The division drops a partial vertex at the end: a 32-byte kind would give 2048. A kind without a
// size gives 0, which makes Reserve refuse every request.
int Graphics_D3D11_VertexKindCapacity(int kind) {
  const int size = Graphics_D3D11_VertexKindSize(kind);
  return size > 0 ? D3D11VertexBatchBytes / size : 0;
}

int Graphics_D3D11_VertexBatch_CreateBuffer() {
  D3D11VertexBatch& batch = Batch();
  Log_AddWide(L"標準描画用の頂点バッファの作成.... ");
  D3D11_BUFFER_DESC desc = {};
  desc.ByteWidth = D3D11VertexBatchBytes;
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  if (D3D11Dev_CreateBuffer(&desc, nullptr, &batch.buffer) != S_OK || batch.buffer == nullptr) {
    batch.buffer = nullptr;
    Log_AddWide(L"失敗\n");
    return -1;
  }
  Log_AddWide(L"成功\n");
  // The hook is set only once the buffer exists, and the reset then maps it for the first
  // vertices.
  g_D3D11FlushPending = FlushForStateChange;
  Graphics_D3D11_VertexBatch_Reset();
  return 0;
}

// Pending vertices are dropped, not drawn, because MapBatch clears the count; a caller that wants
// them on screen must flush first.
int Graphics_D3D11_VertexBatch_Reset() {
  D3D11VertexBatch& batch = Batch();
  batch.vertexType = 1;
  batch.topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  batch.diffuseColour = 0xFFFFFFFFu;
  batch.skip = 0;
  MapBatch();
  return 0;
}

int Graphics_D3D11_VertexBatch_Release() {
  D3D11VertexBatch& batch = Batch();
  D3D11StateCache& cache = g_D3D11StateCache;
  // The shared buffers first, then the batch's own.
  if (batch.sharedVertexBuffer != nullptr) {
    // A buffer that is still bound is taken out of the state cache before its release, here and
    // for the batch buffer below.
    if (cache.vertexBuffer == batch.sharedVertexBuffer) Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
    D3D11Obj_ReleaseBuffer(batch.sharedVertexBuffer);
  }
  Graphics_D3D11_SharedIndexBuffer_Release();
  if (batch.buffer != nullptr) {
    // The mapping is ended while the buffer still exists.
    UnmapBatch();
    if (cache.vertexBuffer == batch.buffer) Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
    D3D11Obj_ReleaseBuffer(batch.buffer);
  }
  // Clearing the whole record also nulls the buffer pointers just released, so a second call finds
  // nothing to release.
  batch = {};
  // The hook is removed only if it is still this file's own function.
  if (g_D3D11FlushPending == FlushForStateChange) g_D3D11FlushPending = nullptr;
  return 0;
}

int Graphics_D3D11_FlushPendingVertices_MainThread(MainThreadRequest*) {
  return Graphics_D3D11_FlushPendingVertices(0);
}

// On a loader thread the work is passed on as a request whose handler calls back here with 0, so
// the device calls below run on the main thread.
int Graphics_D3D11_FlushPendingVertices(int fromLoaderThread) {
  if (fromLoaderThread) {
    MainThreadRequest request = {};
    request.function = Graphics_D3D11_FlushPendingVertices_MainThread;
    return ASyncLoad_RequestMainThread(&request);
  }
  if (!HasDevice()) return -1;
  D3D11VertexBatch& batch = Batch();
  // If the program is ending or skip is set, the draw is left out and the remap below throws the
  // vertices away.
  if (batch.vertexCount > 0 && System_IsEndRequested() == 0 && batch.skip == 0) {
    const int kind = batch.vertexType;
    // Direct3D 11 does not allow drawing from a mapped buffer. The write pointer is stale from
    // here until MapBatch replaces it.
    if (batch.mapped != nullptr) {
      D3D11Ctx_Unmap(batch.buffer, 0);
      batch.mapped = nullptr;
    }
    SendTopologyAndLayout(kind, batch.topology);
    Graphics_D3D11_StateCache_SetVertexShader(g_D3D11BaseShaders.baseVertex[kind], 1);
    if (g_D3D11StateCache.geometryShader != nullptr) Graphics_D3D11_StateCache_ClearGeometryShader();
    Graphics_D3D11_StateCache_SetVertexBuffer(batch.buffer, static_cast<UINT>(Graphics_D3D11_VertexKindSize(kind)));
    Graphics_D3D11_StateCache_ApplyPending();
    D3D11Ctx_Draw(static_cast<UINT>(batch.vertexCount), 0);
    ++g_GraphicsSystem.drawCallCount;
  }
  // This runs even when nothing was pending, so an earlier failed map gets another try here.
  MapBatch();
  return 0;
}

// Uses the vertex kind already set in the batch and does not notice a change of kind, so whoever
// changes it must flush beforehand. The returned pointer holds only until the next flush.
uint8_t* Graphics_D3D11_VertexBatch_Reserve(D3D11_PRIMITIVE_TOPOLOGY topology, int n) {
  D3D11VertexBatch& batch = Batch();
  // A request that could not fit even an empty batch is refused, since flushing would not help.
  if (n < 0 || n >= Graphics_D3D11_VertexKindCapacity(batch.vertexType)) return nullptr;
  MV1_FlushDeferredDraw();
  // The batch stays below its capacity: with room for 2048, 2043 pending and 4 more are accepted
  // as 2047, while 2044 and 4 more flush first. The new topology is stored after the flush,
  // because the old vertices must still be drawn with the old one.
  if (batch.topology != topology || batch.vertexCount + n >= Graphics_D3D11_VertexKindCapacity(batch.vertexType)) {
    Graphics_D3D11_FlushPendingVertices(0);
    batch.topology = topology;
  }
  return batch.write;
}

// There is no bounds check here: n must not exceed the number last reserved. With no mapped batch
// the count stays unchanged, so a later flush does not draw vertices that were never written.
void Graphics_D3D11_VertexBatch_Commit(int n) {
  D3D11VertexBatch& batch = Batch();
  if (batch.write == nullptr) return;
  batch.write += static_cast<size_t>(n) * Graphics_D3D11_VertexKindSize(batch.vertexType);
  batch.vertexCount += n;
}

int Graphics_D3D11_SharedVertexBuffer_Ensure(int bytes) {
  D3D11VertexBatch& batch = Batch();
  return EnsureShared(&batch.sharedVertexBuffer, &batch.sharedVertexBufferSize, bytes, D3D11_BIND_VERTEX_BUFFER,
                      L"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )\n");
}

int Graphics_D3D11_SharedIndexBuffer_Ensure(int bytes) {
  D3D11VertexBatch& batch = Batch();
  return EnsureShared(&batch.sharedIndexBuffer, &batch.sharedIndexBufferSize, bytes, D3D11_BIND_INDEX_BUFFER,
                      L"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )\n");
}

int Graphics_D3D11_SharedIndexBuffer_Release() {
  D3D11VertexBatch& batch = Batch();
  if (batch.sharedIndexBuffer == nullptr) return 0;
  D3D11StateCache& cache = g_D3D11StateCache;
  // The cache forgets the buffer, since a later one could be created at the same address and be
  // taken for already bound.
  if (cache.indexBuffer == batch.sharedIndexBuffer) {
    cache.indexBuffer = nullptr;
    cache.indexFormat = DXGI_FORMAT_R16_UINT;
  }
  D3D11Obj_ReleaseBuffer(batch.sharedIndexBuffer);
  batch.sharedIndexBuffer = nullptr;
  batch.sharedIndexBufferSize = 0;
  return 0;
}

int Graphics_D3D11_SharedBuffers_DrawPrimitive(int kind, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                               int vertexCount, int setVertexShader) {
  return DrawShared(kind, topology, vertices, vertexCount, nullptr, 0, DXGI_FORMAT_R16_UINT, setVertexShader);
}

int Graphics_D3D11_SharedBuffers_DrawIndexedPrimitive(int kind, D3D11_PRIMITIVE_TOPOLOGY topology,
                                                      const void* vertices, int vertexCount, const void* indices,
                                                      int indexCount, DXGI_FORMAT indexFormat, int setVertexShader) {
  // DrawShared reads null indices as a plain draw, so they are refused here instead of drawing the
  // vertices unindexed.
  if (indices == nullptr) return -1;
  return DrawShared(kind, topology, vertices, vertexCount, indices, indexCount, indexFormat, setVertexShader);
}

// Each pair of neighbouring rows forms one strip, and repeated indices join the strips through
// triangles of no area. A 3 x 3 grid gives 3 0 4 1 5 2, the joint 2 6, then 6 3 7 4 8 5. The joint
// adds two entries, so the next strip starts at an even position and keeps its winding.
int Graphics_D3D11_DrawVertexGridStrips(const void* vertices, int columns, int rows) {
  if (!HasDevice()) return 0;
  if (columns < 2 || rows < 2) return -1;
  // One strip takes 2 x columns + 2 entries of the 1000-entry list.
  if (columns > 499) return -1;
  FlushAllPending();
  constexpr int kListSize = 1000;
  uint16_t list[kListSize];
  int entries = 0;
  const int vertexCount = columns * rows;
  // Indices count from the grid's first vertex, so each partial draw passes the whole vertex array
  // again.
  auto draw = [&]() {
    Graphics_D3D11_SharedBuffers_DrawIndexedPrimitive(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, vertices,
                                                      vertexCount, list, entries, DXGI_FORMAT_R16_UINT, 1);
    entries = 0;
  };
  int v = 0;
  for (int strip = 0; strip <= rows - 2; ++strip) {
    // The space asked for covers a leading joint, the strip and a closing repeat. When it is
    // lacking, the list is drawn and restarted, and the new list needs no leading joint.
    if (entries + 2 * (columns + 1) > kListSize) {
      draw();
    } else if (entries > 0) {
      list[entries++] = static_cast<uint16_t>(columns + v);
    }
    for (int column = 0; column < columns; ++column) {
      list[entries++] = static_cast<uint16_t>(v + columns);
      list[entries++] = static_cast<uint16_t>(v);
      ++v;
    }
    if (strip != rows - 2) {
      // Repeats the strip's last index as the first half of the joint; the last strip has nothing
      // to join.
      list[entries] = list[entries - 1];
      ++entries;
    }
  }
  if (entries > 0) draw();
  return 0;
}

// Components outside 0-255 are clamped so that they cannot spill into a neighbouring byte. Red
// 300, green -5, blue 16 and alpha 255 give 0xFFFF0010 with blue lowest and 0xFF1000FF with red
// lowest.
uint32_t Graphics_D3D11_PackColor(int red, int green, int blue, int alpha) {
  const auto clamp = [](int value) { return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value); };
  const uint32_t r = clamp(red), g = clamp(green), b = clamp(blue), a = clamp(alpha);
  return g_GraphicsSystem.vertexColourBgra ? (b | g << 8 | r << 16 | a << 24) : (r | g << 8 | b << 16 | a << 24);
}

}  // namespace DiVod
