#pragma once

// The vertex of the Direct3D 11 model back end and the arithmetic of its buffers: the vertex
// sizes of the six formats, the vertex writer, where triangle lists go in the shared buffer
// groups, and the module-wide scratch block. The rules here are plain functions over numbers so
// that the buffer code and the tests share them.
#include <cstddef>
#include <cstdint>

#include "media/model/model_records.h"

namespace DiVod {

// The rigid part every format starts with; a normal map appends tangent and binormal (24 bytes),
// skinning appends blend indices and weights after that.
struct D3D11ModelVertex {
  float position[3];
  float normal[3];
  uint8_t diffuse[4];
  uint8_t specular[4];
  float uv0[4];
  float uv1[4];
};
static_assert(sizeof(D3D11ModelVertex) == 64 && offsetof(D3D11ModelVertex, diffuse) == 24 &&
                  offsetof(D3D11ModelVertex, uv0) == 32 && offsetof(D3D11ModelVertex, uv1) == 48,
              "the model vertex keeps the byte layout of the model input layouts");

// Group limits: a list that would make a group reach either total opens the next group.
constexpr int D3D11ModelGroupVertexLimit = 0x60000;
constexpr int D3D11ModelGroupIndexLimit = 0xC0000;

// 64 without and 88 with a normal map, plus 20 for skin kind 1 and 40 for skin kind 2.
int MV1_D3D11_VertexSize(int normalMap, int skinKind);
// The skin kind of a list's vertex format: 0, 1 or 2; -1 for a type that draws nothing.
int MV1_D3D11_ListSkinKind(int listType, int instancedBase);

// Writes one vertex at *cursor and advances it. Blend indices are bone slot numbers; the vertex
// holds them times 3 (the first of the slot's three constant rows). Null optional parts are
// left out, except the texture coordinates, which become (0, 0).
void MV1_D3D11_WriteVertex(uint8_t** cursor, const float position[3], const float normal[3], uint32_t diffuse,
                           uint32_t specular, const float* uv0, const float* uv1, const float* tangent,
                           const float* binormal, const uint8_t* blendIndices0, const float* weights0,
                           const uint8_t* blendIndices1, const float* weights1);

// Running totals of one buffer group.
struct D3D11ModelGroupTotals {
  int vertexTotal;
  int indexTotal;
};
// 1 when a list of `vertices` and `indices` must open a new group after `current`. A group that
// has received nothing takes the list whatever its size, so no group stays empty.
int MV1_D3D11_NeedsNewGroup(const D3D11ModelGroupTotals& current, int vertices, int indices);

// The scratch block's size for a request: the request plus 16,384, rounded up to 16.
int MV1_D3D11_ScratchSizeFor(int size);
// Grows the module-wide scratch block to hold `size` bytes: 0, or -1 when out of memory.
int MV1_D3D11_ReserveScratchBuffer(int size);
void* MV1_D3D11_ScratchBuffer();
int MV1_D3D11_ScratchBufferSize();
void MV1_D3D11_FreeScratchBuffer();

// The i-th texture-coordinate pair of a mesh vertex record.
inline const float* MV1_D3D11_MeshVertexUV(const ModelMeshVertex* vertex, int set) { return vertex->uv + 2 * set; }
inline const ModelMeshVertex* MV1_D3D11_MeshVertex(const ModelBaseMesh* mesh, int index) {
  return reinterpret_cast<const ModelMeshVertex*>(static_cast<const uint8_t*>(mesh->vertices) +
                                                  static_cast<size_t>(index) * mesh->vertexStride);
}
// A list's skin records start at the first 16-byte boundary at or after its pointer.
inline const uint8_t* MV1_D3D11_SkinRecords(const ModelTriangleList* list) {
  const uintptr_t raw = reinterpret_cast<uintptr_t>(list->skinRecords);
  return reinterpret_cast<const uint8_t*>((raw + 15) & ~static_cast<uintptr_t>(15));
}
// Stride of a list's skin records by type (type 3 uses its own).
int MV1_D3D11_SkinRecordStride(const ModelTriangleList* list);

// Writes list vertex `vertex` of `list` with `position` (null: the skin record's) as the base
// buffers hold it, without instance offsets; `instanceSlot` >= 0 writes a rigid list of an
// instanced base as that copy, and `boneOffset` raises skinned bone slots.
void MV1_D3D11_WriteListVertex(uint8_t** cursor, const ModelTriangleList* list, int vertex, const float* position,
                               int instanceSlot, int boneOffset);

// Writes every copy of `list` that its group holds (the list's instance-batch count of copies in
// an instanced base, else one), each copy's blend data as the batched draw reads it; `deformed`
// (null: the skin records) gives the positions, six floats per mesh vertex.
void MV1_D3D11_WriteListCopies(uint8_t** cursor, const ModelTriangleList* list, int instancedBase,
                               const float* deformed);

}  // namespace DiVod
