#include "media/windows/d3d9/d3d9_buffers.h"

#include <d3d9.h>

#include <cstdint>
#include <cstring>

#include "media/base/log.h"
#include "media/graphics/shader_handles.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

namespace {

int WriteElements(BufferHandleData* record, int first, const void* data, int count, const wchar_t* lockFailure) {
  auto* buffer = static_cast<IDirect3DResource9*>(record->backEnd->objects[0]);
  // A count of 0 would lock the whole buffer for nothing.
  if (buffer == nullptr || count <= 0) return 0;
  const int64_t size = static_cast<int64_t>(record->elementSize);
  void* locked = nullptr;
  if (D3D9Buf_Lock(buffer, static_cast<UINT>(first * size), static_cast<UINT>(count * size), &locked, 0) != D3D_OK) {
    Log_AddUtf16(lockFailure);
    return -1;
  }
  std::memcpy(locked, data, static_cast<size_t>(count * size));
  D3D9Buf_Unlock(buffer);
  return 0;
}

}  // namespace

int Graphics_Hardware_D3D9_SetVertexBufferData_PF(BufferHandleData* record, int first, const void* data, int count) {
  return WriteElements(record, first, data, count, L"頂点バッファのロックに失敗しました\n");
}

int Graphics_Hardware_D3D9_SetIndexBufferData_PF(BufferHandleData* record, int first, const void* data, int count) {
  return WriteElements(record, first, data, count, L"インデックスバッファのロックに失敗しました\n");
}

int Graphics_Hardware_D3D9_ReleaseBufferObject_PF(BufferHandleData* record) {
  void*& slot = record->backEnd->objects[0];
  // The cache forgets a buffer that goes, so a new one at the same address is bound again.
  D3D9StateCache& cache = g_D3D9StateCache;
  if (slot != nullptr && cache.vertexBuffer == slot) cache.vertexBuffer = nullptr;
  if (slot != nullptr && cache.indexBuffer == slot) cache.indexBuffer = nullptr;
  if (slot != nullptr) g_D3D9Calls.Release(static_cast<IUnknown*>(slot));
  slot = nullptr;
  return 0;
}

}  // namespace DiVod
