#pragma once

// The pending vertex batch of the Direct3D 11 back end and the shared buffers of the direct
// draws. Every 2D drawing appends finished vertices to the batch, which goes to the device in
// one Draw when anything would change, when it is full or when asked; primitives with their own
// vertex arrays go at once through the shared dynamic buffers.
#include <d3d11.h>

#include <cstdint>

namespace DiVod {

constexpr int D3D11VertexBatchBytes = 65536;

struct MainThreadRequest;

struct D3D11VertexBatch {
  uint8_t* mapped;  // null while unmapped
  uint8_t* write;
  ID3D11Buffer* buffer;
  int vertexCount;
  int vertexType;  // the vertex kind of the pending vertices: 0, 1 or 2
  D3D11_PRIMITIVE_TOPOLOGY topology;
  uint32_t diffuseColour;
  // Set while a border blend graph stands at its full border: flushes drop what is pending.
  int skip;
  ID3D11Buffer* sharedVertexBuffer;
  int sharedVertexBufferSize;
  ID3D11Buffer* sharedIndexBuffer;
  int sharedIndexBufferSize;
};
extern D3D11VertexBatch g_D3D11VertexBatch;

// Vertices of a kind the 65,536-byte batch holds.
int Graphics_D3D11_VertexKindCapacity(int kind);

// Makes and maps the batch buffer at start-up; -1 when it cannot be made.
int Graphics_D3D11_VertexBatch_CreateBuffer();
// Releases the batch buffer and the shared buffers (teardown) and resets the record.
int Graphics_D3D11_VertexBatch_Release();
// Vertex type 1, opaque white, nothing pending (device-state reset).
int Graphics_D3D11_VertexBatch_Reset();

// Draws and empties the batch; a loader thread hands the flush to the main thread.
int Graphics_D3D11_FlushPendingVertices(int fromLoaderThread);
int Graphics_D3D11_FlushPendingVertices_MainThread(MainThreadRequest* request);

// Where n vertices of the topology go: flushes first when the topology changes or the batch
// would reach its capacity. The caller writes them, then advances the write pointer and the
// count. Null without a mapped batch (nothing may be written).
uint8_t* Graphics_D3D11_VertexBatch_Reserve(D3D11_PRIMITIVE_TOPOLOGY topology, int n);
// Records n written vertices.
void Graphics_D3D11_VertexBatch_Commit(int n);

int Graphics_D3D11_SharedVertexBuffer_Ensure(int bytes);
int Graphics_D3D11_SharedIndexBuffer_Ensure(int bytes);
int Graphics_D3D11_SharedIndexBuffer_Release();

// Draws vertexCount vertices of the kind from the caller's array at once. setVertexShader binds
// the kind's base vertex shader (kind 5: the 3-D drawing pair, -1 when it cannot be set up). 0
// with nothing to draw.
int Graphics_D3D11_SharedBuffers_DrawPrimitive(int kind, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                               int vertexCount, int setVertexShader);
int Graphics_D3D11_SharedBuffers_DrawIndexedPrimitive(int kind, D3D11_PRIMITIVE_TOPOLOGY topology,
                                                      const void* vertices, int vertexCount, const void* indices,
                                                      int indexCount, DXGI_FORMAT indexFormat, int setVertexShader);
// A grid of columns x rows kind-1 vertices, row after row, drawn as joined triangle strips.
int Graphics_D3D11_DrawVertexGridStrips(const void* vertices, int columns, int rows);

// The vertex colour of 2D drawing from red, green, blue and alpha (0-255), in the byte order the
// layouts take.
uint32_t Graphics_D3D11_PackColor(int red, int green, int blue, int alpha);

}  // namespace DiVod
