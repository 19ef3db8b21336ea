/*
 * Packs model vertices into the tightly laid bytes the Direct3D 11 input layouts read, and keeps
 * one growable scratch block for the module. Vertex data flows from MV1_D3D11_WriteListCopies,
 * which loops over copies and vertices, through MV1_D3D11_WriteListVertex, which gathers a vertex
 * from the mesh, the frame's normals and the skin record, to MV1_D3D11_WriteVertex, which appends
 * the bytes and moves the caller's cursor. The writers take no buffer size, so the caller must
 * provide room beforehand, using MV1_D3D11_VertexSize. The scratch functions share two file-level
 * variables, and a reserve has to succeed before the block is used.
 */
#include "media/windows/model/d3d11_model_vertex.h"

#include <cstring>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/model/model_backend.h"

namespace DiVod {

namespace {

// The pointer and the size change together: a null block goes with size 0, otherwise the size is
// the rounded one that was allocated.
void* scratchBlock = nullptr;
int scratchSize = 0;

void WriteBytes(uint8_t*& cursor, const void* source, size_t size) {
  std::memcpy(cursor, source, size);
  cursor += size;
}

// The source colour's first and third bytes exchanged (B8G8R8A8 to R8G8B8A8).
void WriteColour(uint8_t*& cursor, uint32_t colour) {
  uint8_t source[4];
  std::memcpy(source, &colour, 4);
  const uint8_t swapped[4] = {source[2], source[1], source[0], source[3]};
  WriteBytes(cursor, swapped, 4);
}

void WriteCoordinate(uint8_t*& cursor, const float* uv) {
  const float value[4] = {uv != nullptr ? uv[0] : 0.0f, uv != nullptr ? uv[1] : 0.0f, 1.0f, 1.0f};
  WriteBytes(cursor, value, sizeof(value));
}

void WriteSkin(uint8_t*& cursor, const uint8_t* indices, const float* weights) {
  uint8_t tripled[4];
  // Slot 5 becomes 15, the first of its three constant rows. The result is kept in one byte, so 85
  // (255) is the highest slot that fits.
  for (int i = 0; i < 4; ++i) tripled[i] = static_cast<uint8_t>(indices[i] * 3);
  WriteBytes(cursor, tripled, 4);
  WriteBytes(cursor, weights, 16);
}

}  // namespace

int MV1_D3D11_VertexSize(int normalMap, int skinKind) {
  int size = normalMap ? 88 : 64;
  // Four index bytes and four float weights make 20 bytes, and eight bones need that twice: a
  // normal-mapped eight-bone vertex takes 88 + 40 = 128 bytes. The sum must match what
  // MV1_D3D11_WriteVertex emits for the same parts.
  if (skinKind == 1) size += 20;
  if (skinKind == 2) size += 40;
  return size;
}

int MV1_D3D11_ListSkinKind(int listType, int instancedBase) {
  switch (listType) {
    case ModelTriangleList_Rigid:
      // Rigid vertices have no bones, but in an instanced base they carry one blend slot that
      // tells the copies apart.
      return instancedBase ? 1 : 0;
    case ModelTriangleList_Skin4:
      return 1;
    case ModelTriangleList_Skin8:
      return 2;
    case ModelTriangleList_SkinFree:
      return 0;
    default:
      return -1;
  }
}

void MV1_D3D11_WriteVertex(uint8_t** cursor, const float position[3], const float normal[3], uint32_t diffuse,
                           uint32_t specular, const float* uv0, const float* uv1, const float* tangent,
                           const float* binormal, const uint8_t* blendIndices0, const float* weights0,
                           const uint8_t* blendIndices1, const float* weights1) {
  uint8_t* at = *cursor;
  WriteBytes(at, position, 12);
  WriteBytes(at, normal, 12);
  WriteColour(at, diffuse);
  WriteColour(at, specular);
  WriteCoordinate(at, uv0);
  WriteCoordinate(at, uv1);
  if (tangent != nullptr) WriteBytes(at, tangent, 12);
  if (binormal != nullptr) WriteBytes(at, binormal, 12);
  // Weights are read whenever their indices are given, so the two pointers must be passed as a
  // pair.
  if (blendIndices0 != nullptr) WriteSkin(at, blendIndices0, weights0);
  if (blendIndices1 != nullptr) WriteSkin(at, blendIndices1, weights1);
  *cursor = at;
}

int MV1_D3D11_NeedsNewGroup(const D3D11ModelGroupTotals& current, int vertices, int indices) {
  if (current.vertexTotal == 0 && current.indexTotal == 0) return 0;
  // Reaching a limit already counts as full: a group of 393,000 vertices can take 215 more, while
  // 216 would make 0x60000 (393,216) and open the next group.
  return current.indexTotal + indices >= D3D11ModelGroupIndexLimit ||
         current.vertexTotal + vertices >= D3D11ModelGroupVertexLimit;
}

// 16399 is 16384 + 15, the 15 turning the truncating division into rounding up: a request of 100
// gives 16499 / 16 = 1031, hence 16,496 bytes.
int MV1_D3D11_ScratchSizeFor(int size) { return (size + 16399) / 16 * 16; }

int MV1_D3D11_ReserveScratchBuffer(int size) {
  if (scratchSize >= size) return 0;
  // The old block goes before the new one is allocated, so growing loses its contents and
  // invalidates pointers taken earlier. If the allocation then fails, the block is null and the
  // size 0.
  MV1_D3D11_FreeScratchBuffer();
  const int rounded = MV1_D3D11_ScratchSizeFor(size);
  scratchBlock = DV_ALLOC(static_cast<size_t>(rounded));
  if (scratchBlock == nullptr) {
    Log_AddFormatUtf16(L"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )", rounded);
    return -1;
  }
  scratchSize = rounded;
  return 0;
}

void* MV1_D3D11_ScratchBuffer() { return scratchBlock; }
int MV1_D3D11_ScratchBufferSize() { return scratchSize; }

void MV1_D3D11_FreeScratchBuffer() {
  DV_FREE(scratchBlock);
  scratchBlock = nullptr;
  scratchSize = 0;
}

int MV1_D3D11_SkinRecordStride(const ModelTriangleList* list) {
  switch (list->type) {
    case ModelTriangleList_Rigid:
      return sizeof(ModelRigidSkinRecord);
    case ModelTriangleList_Skin4:
      return sizeof(ModelSkin4Record);
    case ModelTriangleList_Skin8:
      return sizeof(ModelSkin8Record);
    default:
      return list->skinRecordStride;
  }
}

void MV1_D3D11_WriteListVertex(uint8_t** cursor, const ModelTriangleList* list, int vertex, const float* position,
                               int instanceSlot, int boneOffset) {
  const ModelBaseMesh* mesh = list->mesh;
  const ModelMeshVertex* meshVertex = MV1_D3D11_MeshVertex(mesh, list->vertexMap[vertex]);
  // Nine floats belong to each normal index: normal, tangent and binormal, three apiece.
  const float* normals = mesh->frame->normals + 9 * meshVertex->normalIndex;
  const bool normalMap = mesh->material != nullptr && mesh->material->normalMap > 0;
  const float* uv0 = mesh->textureCoordinateSetCount >= 1 ? MV1_D3D11_MeshVertexUV(meshVertex, 0) : nullptr;
  // A mesh with a single set repeats it as the second one.
  const float* uv1 = mesh->textureCoordinateSetCount >= 2 ? MV1_D3D11_MeshVertexUV(meshVertex, 1) : uv0;
  const uint8_t* record = MV1_D3D11_SkinRecords(list) + static_cast<size_t>(vertex) * MV1_D3D11_SkinRecordStride(list);

  // Record types not handled below have their position at the very start.
  const float* recordPosition = reinterpret_cast<const float*>(record);
  uint8_t indices0[4] = {}, indices1[4] = {};
  float weights0[4] = {}, weights1[4] = {};
  const uint8_t* blend0 = nullptr;
  const uint8_t* blend1 = nullptr;
  if (list->type == ModelTriangleList_Rigid && instanceSlot >= 0) {
    indices0[0] = static_cast<uint8_t>(instanceSlot);
    weights0[0] = 1.0f;
    blend0 = indices0;
  } else if (list->type == ModelTriangleList_Skin4) {
    const auto* skin = reinterpret_cast<const ModelSkin4Record*>(record);
    recordPosition = skin->position;
    for (int i = 0; i < 4; ++i) indices0[i] = static_cast<uint8_t>(skin->bones[i] + boneOffset);
    std::memcpy(weights0, skin->weights, 16);
    blend0 = indices0;
  } else if (list->type == ModelTriangleList_Skin8) {
    const auto* skin = reinterpret_cast<const ModelSkin8Record*>(record);
    recordPosition = skin->position;
    for (int i = 0; i < 4; ++i) {
      indices0[i] = static_cast<uint8_t>(skin->bones[i] + boneOffset);
      indices1[i] = static_cast<uint8_t>(skin->moreBones[i] + boneOffset);
    }
    std::memcpy(weights0, skin->weights, 16);
    std::memcpy(weights1, skin->weights + 4, 16);
    blend0 = indices0;
    blend1 = indices1;
  }
  MV1_D3D11_WriteVertex(cursor, position != nullptr ? position : recordPosition, normals, meshVertex->diffuse,
                        meshVertex->specular, uv0, uv1, normalMap ? normals + 3 : nullptr,
                        normalMap ? normals + 6 : nullptr, blend0, weights0, blend1, weights1);
}

void MV1_D3D11_WriteListCopies(uint8_t** cursor, const ModelTriangleList* list, int instancedBase,
                               const float* deformed) {
  const int copies = MV1_InstanceBatchCopies(list, instancedBase);
  for (int k = 0; k < copies; ++k) {
    // Rigid copies are told apart by slot k, skinned ones by shifting their bones: with 10 bones
    // used, bone 3 of copy 2 becomes slot 23, stored as 69.
    const int slot = instancedBase && list->type == ModelTriangleList_Rigid ? k : -1;
    for (int v = 0; v < list->vertexCount; ++v)
      MV1_D3D11_WriteListVertex(cursor, list, v,
                                deformed != nullptr ? deformed + 6 * list->vertexMap[v] : nullptr, slot,
                                k * list->bonesUsed);
  }
}

}  // namespace DiVod
