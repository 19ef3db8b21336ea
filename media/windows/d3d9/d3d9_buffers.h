#pragma once

// The Direct3D 9 buffers of the front end's VertexBuffer and IndexBuffer handles (kept in the
// handle's first back-end word): data written into them and their release. Without a buffer the
// front end's memory copy is all there is, and the re-creation after a rebuild uploads it.
namespace DiVod {

struct BufferHandleData;

// Elements first to first + count from data: 0 (also without a buffer), -1 when the lock fails.
int Graphics_Hardware_D3D9_SetVertexBufferData_PF(BufferHandleData* record, int first, const void* data, int count);
int Graphics_Hardware_D3D9_SetIndexBufferData_PF(BufferHandleData* record, int first, const void* data, int count);
int Graphics_Hardware_D3D9_ReleaseBufferObject_PF(BufferHandleData* record);

}  // namespace DiVod
