#pragma once

// The Direct3D 9 model back end: the buffer groups that pack a model base's triangle lists into
// a few shared vertex and index buffers per vertex format, the vertex formats themselves, the
// system-memory arrays the fixed-function path draws from, and the bodies the model dispatchers
// call. The layout rules are plain functions over numbers so that the buffer code and the tests
// share them.
#include <d3d9.h>

#include <cstdint>

#include "media/base/handle.h"
#include "media/model/model_backend.h"
#include "media/model/model_records.h"

namespace DiVod {

// The buffer triple of a group: the fixed-function format code and the two buffers.
struct D3D9ModelBufferTriple {
  DWORD fvf;
  IDirect3DVertexBuffer9* vertexBuffer;
  IDirect3DIndexBuffer9* indexBuffer;
};

// One group of a category's chain.
struct D3D9ModelBufferGroup {
  int vertexTotal;
  int indexTotal;
  uint8_t* lockedVertices;
  uint16_t* lockedIndices;
  int vertexStride;
  D3D9ModelBufferTriple* buffers;  // always &triple
  D3D9ModelBufferGroup* next;
  D3D9ModelBufferGroup* previous;
  D3D9ModelBufferTriple triple;
};

// The allocation tag of the back end's model blocks, and the line each kind of block carries.
constexpr char kD3D9ModelAllocTag[] = "ViDoridD3D9";
constexpr int kD3D9ModelFirstGroupLine = 2327;
constexpr int kD3D9ModelNextGroupLine = 2341;
constexpr int kD3D9ModelFixedArrayLine = 1050;
constexpr int kD3D9ModelOutlineArrayLine = 2111;

inline D3D9ModelBufferGroup* MV1_D3D9_ListGroup(const ModelTriangleList* list) {
  return static_cast<D3D9ModelBufferGroup*>(list->bufferGroup);
}

// Group limits: a list that would make a group reach either total opens the next group.
constexpr int D3D9ModelGroupVertexLimit = 0x60000;
constexpr int D3D9ModelGroupIndexLimit = 0xC0000;

// Skin kind of a list's GPU format: 0 rigid, 1 four bones (also rigid lists of an instanced
// base), 2 eight bones; -1 for lists without a GPU format.
int MV1_D3D9_ListSkinKind(int listType, int instancedBase);
// Texture-coordinate sets of a mesh's GPU vertices: its UV-set count, one set counting as two.
int MV1_D3D9_CoordinateSets(int uvSets);
constexpr int MV1_D3D9_Category(int skinKind, int normalMap, int sets) { return (skinKind * 2 + normalMap) * 9 + sets; }
int MV1_D3D9_VertexStride(int skinKind, int normalMap, int sets);
// The fixed-function format code of a group (0 for every format but rigid without normal map).
DWORD MV1_D3D9_GroupFvf(int skinKind, int normalMap, int sets);
// The texture-coordinate sets of the fixed-function vertex array: the UV sets and the toon
// lighting's two, at least three.
int MV1_D3D9_FixedFunctionSets(int uvSets);
// The format code of a fixed-function array of a mesh with `uvSets` UV sets.
DWORD MV1_D3D9_FixedFunctionFvf(int uvSets);
// 1 when a list of `vertices` and `indices` must open a new group after one holding the totals.
// A group that has received nothing takes the list whatever its size, so no group stays empty.
int MV1_D3D9_NeedsNewGroup(int vertexTotal, int indexTotal, int vertices, int indices);

// Writes list vertex `vertex` in the group format (skin kind, normal map, sets) at `target`,
// `position` (null: the list's record) standing for the position; `copy` raises bone bytes as
// copy `copy` of an instanced base.
void MV1_D3D9_WriteGroupVertex(uint8_t* target, const ModelTriangleList* list, int vertex, int skinKind, int normalMap,
                               int sets, const float* position, int copy);

// The system arrays of the fixed-function path; true when present or built.
bool MV1_D3D9_BuildFixedFunctionVertices(ModelTriangleList* list);
bool MV1_D3D9_BuildOutlineVertices(ModelTriangleList* list);
inline uint8_t* MV1_D3D9_FixedFunctionArray(const ModelTriangleList* list) {
  return reinterpret_cast<uint8_t*>(list->backEndField);
}
// The outline array from its first 16-byte boundary.
inline uint8_t* MV1_D3D9_OutlineArray(const ModelTriangleList* list) {
  const uintptr_t raw = reinterpret_cast<uintptr_t>(list->backEndBlock);
  return raw == 0 ? nullptr : reinterpret_cast<uint8_t*>((raw + 15) & ~static_cast<uintptr_t>(15));
}
// A 16-byte aligned block's start.
inline uint8_t* MV1_D3D9_Aligned16(const void* pointer) {
  const uintptr_t raw = reinterpret_cast<uintptr_t>(pointer);
  return reinterpret_cast<uint8_t*>((raw + 15) & ~static_cast<uintptr_t>(15));
}
// Offset of the position in a list's skin records and their stride.
int MV1_D3D9_SkinPositionOffset(const ModelTriangleList* list);
int MV1_D3D9_SkinRecordStride(const ModelTriangleList* list);

// The device can take the model buffers: hardware drawing and shader version 2.0 somewhere.
bool MV1_D3D9_DeviceReady();

}  // namespace DiVod
