#pragma once

// The Direct3D 9 buffers of the front end's VertexBuffer and IndexBuffer handles (kept in the
// handle's first back-end word): data written into them and their release. Without a buffer the
// front end's memory copy is all there is, and the re-creation after a rebuild uploads it.
namespace DiVod {

struct BufferHandleData;

// Makes the handle's buffer (nothing when it has one) and fills it from the memory copy: vertex
// kind 0 the 3-D vertex's FVF, kind 1 none; index kind 1 32-bit indices, else 16-bit. Only a
// device with mixed vertex processing or vertex shader 2.0 has these buffers. 0, or -1 (logged
// when the device refuses the buffer).
int Graphics_D3D9_BufferObject_Create(BufferHandleData* record, int indexBuffer, int loaderThread);
// Elements first to first + count from data: 0 (also without a buffer), -1 when the lock fails.
int Graphics_Hardware_D3D9_SetVertexBufferData_PF(BufferHandleData* record, int first, const void* data, int count);
int Graphics_Hardware_D3D9_SetIndexBufferData_PF(BufferHandleData* record, int first, const void* data, int count);
int Graphics_Hardware_D3D9_ReleaseBufferObject_PF(BufferHandleData* record);

}  // namespace DiVod
