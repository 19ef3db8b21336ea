/*
 * Makes, fills and releases the device buffer held in the first back-end object of a handle
 * record. Creation and the two data setters end in one helper that locks the range, copies and
 * unlocks, so a buffer made late receives the memory copy the same way as a later update. Release
 * also clears the state cache's pointers to the buffer, which the cache compares by address.
 */
#include "media/windows/d3d9/d3d9_buffers.h"

#include <d3d9.h>

#include <cstdint>
#include <cstring>

#include "media/base/log.h"
#include "media/graphics/shader_handles.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_caller_vertices.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

namespace {

const wchar_t kVertexLockFailure[] = L"頂点バッファのロックに失敗しました\n";
const wchar_t kIndexLockFailure[] = L"インデックスバッファのロックに失敗しました\n";

int WriteElements(BufferHandleData* record, int first, const void* data, int count, const wchar_t* lockFailure,
                  int loaderThread = 0) {
  // Vertex and index buffers share this base interface, so one helper serves both kinds.
  auto* buffer = static_cast<IDirect3DResource9*>(record->backEnd->objects[0]);
  // A count of 0 would lock the whole buffer for nothing.
  if (buffer == nullptr || count <= 0) return 0;
  // The 64-bit size makes the products below 64-bit too. Elements first to first + count must lie
  // inside the buffer: first 10 and count 4 of 2-byte elements lock 8 bytes from offset 20.
  const int64_t size = static_cast<int64_t>(record->elementSize);
  void* locked = nullptr;
  if (D3D9Buf_Lock_AnyThread(buffer, static_cast<UINT>(first * size), static_cast<UINT>(count * size), &locked, 0,
                             loaderThread) != D3D_OK) {
    Log_AddUtf16(lockFailure);
    return -1;
  }
  std::memcpy(locked, data, static_cast<size_t>(count * size));
  D3D9Buf_Unlock_AnyThread(buffer, loaderThread);
  return 0;
}

}  // namespace

int Graphics_D3D9_BufferObject_Create(BufferHandleData* record, int indexBuffer, int loaderThread) {
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  if (!D3D9Dev_IsCreated() || (!r.hardwareVertexProcessing && !r.vertexShader20)) return -1;
  void*& slot = record->backEnd->objects[0];
  // A buffer that exists is left as it is and is not filled again.
  if (slot != nullptr) return 0;
  // Multiplied in 64 bits, so a large count cannot wrap round and pass the range check below.
  const int64_t bytes = static_cast<int64_t>(record->elementCount) * record->elementSize;
  if (bytes <= 0 || bytes > 0x7FFFFFFF) return -1;
  if (indexBuffer) {
    IDirect3DIndexBuffer9* buffer = nullptr;
    const D3DFORMAT format = record->kind == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    if (D3D9Dev_CreateIndexBuffer_AnyThread(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY, format, D3DPOOL_DEFAULT,
                                            &buffer, loaderThread) != 0) {
      Log_AddUtf16(L"インデックスバッファの作成に失敗しました\n");
      return -1;
    }
    slot = buffer;
  } else {
    IDirect3DVertexBuffer9* buffer = nullptr;
    // An FVF of 0 makes a buffer without a fixed vertex format, so its layout has to be given when
    // it is drawn.
    const DWORD fvf = record->kind == 0 ? kD3D9Vertex3DFvf : 0;
    if (D3D9Dev_CreateVertexBuffer_AnyThread(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT,
                                             &buffer, loaderThread) != 0) {
      Log_AddUtf16(L"頂点バッファの作成に失敗しました\n");
      return -1;
    }
    slot = buffer;
  }
  // The memory copy holds what the buffer held before (zeros for a new one).
  if (record->memory == nullptr) return 0;
  return WriteElements(record, 0, record->memory, record->elementCount,
                       indexBuffer ? kIndexLockFailure : kVertexLockFailure, loaderThread);
}

int Graphics_Hardware_D3D9_SetVertexBufferData_PF(BufferHandleData* record, int first, const void* data, int count) {
  return WriteElements(record, first, data, count, kVertexLockFailure);
}

int Graphics_Hardware_D3D9_SetIndexBufferData_PF(BufferHandleData* record, int first, const void* data, int count) {
  return WriteElements(record, first, data, count, kIndexLockFailure);
}

int Graphics_Hardware_D3D9_ReleaseBufferObject_PF(BufferHandleData* record) {
  void*& slot = record->backEnd->objects[0];
  // The cache forgets a buffer that goes, so a new one at the same address is bound again.
  D3D9StateCache& cache = g_D3D9StateCache;
  if (slot != nullptr && cache.vertexBuffer == slot) cache.vertexBuffer = nullptr;
  if (slot != nullptr && cache.indexBuffer == slot) cache.indexBuffer = nullptr;
  // An empty slot skips this, so releasing a record twice does nothing the second time. The cache
  // is compared first, while the slot still holds the address.
  if (slot != nullptr) g_D3D9Calls.Release(static_cast<IUnknown*>(slot));
  slot = nullptr;
  return 0;
}

}  // namespace DiVod
