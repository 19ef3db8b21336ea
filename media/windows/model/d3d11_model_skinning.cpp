/*
 * Computes model vertices on the processor and uploads them to Direct3D 11 buffers. For shapes,
 * the meshes of changed frames are reset to their base data, weighted deltas are added, and each
 * list is then written out through a callback. Lists of the free-bone type receive only positions
 * in plain memory, which the skinning step later reads in place of the recorded ones; other lists
 * go straight to their instance's buffer. Shape refresh therefore has to run before skinning for a
 * changed shape to show. Skinning keeps a processor copy of the list's vertices and a done flag on
 * the list itself.
 */
#include "media/windows/model/d3d11_model_skinning.h"

#include <cstring>

#include "media/base/memory.h"
#include "media/graphics/graphics_system.h"
#include "media/model/model_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/model/d3d11_model.h"
#include "media/windows/model/d3d11_model_vertex.h"

namespace DiVod {

namespace {

// Sum of weight x matrix in the precision of the compact matrices.
template <typename Matrix, typename Real>
void Accumulate(Real (&sum)[3][4], const void* matrix, Real weight) {
  // The matrix is read as whatever type the template names, so the table must really hold that
  // type. The fourth column carries the translation.
  const auto* m = static_cast<const Matrix*>(matrix);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) sum[r][c] += weight * static_cast<Real>(m->m[r][c]);
}

template <typename Matrix, typename Real>
void SkinWith(const uint8_t* record, int maxWeights, void* const* bones, int boneCount, const float* source,
              float position[3], float normal[3]) {
  const auto* head = reinterpret_cast<const ModelFreeSkinRecord*>(record);
  // The weight pairs follow directly after the fixed part of the record.
  const auto* pairs = reinterpret_cast<const ModelFreeSkinWeight*>(record + sizeof(ModelFreeSkinRecord));
  Real sum[3][4] = {};
  // A bone index outside the table names no matrix: its pair adds nothing.
  const auto inTable = [&](int bone) { return bone >= 0 && bone < boneCount && bones[bone] != nullptr; };
  // A first bone of -1 ends the pairs before they start: the vertex takes no bone.
  if (pairs[0].bone != -1 && pairs[0].weight == 1.0f) {
    if (inTable(pairs[0].bone)) Accumulate<Matrix, Real>(sum, bones[pairs[0].bone], Real(1));
  } else {
    // Pairs (2, 0.75), (5, 0.25), (-1, ...) give 0.75 of matrix 2 plus 0.25 of matrix 5. Weights
    // are used as stored, without rescaling to a total of 1; if no pair counts, the sum stays zero
    // and so do the position and normal.
    for (int taken = 0; taken < maxWeights && pairs[taken].bone != -1; ++taken) {
      if (taken > 0 && pairs[taken].weight == 0.0f) continue;
      if (!inTable(pairs[taken].bone)) continue;
      Accumulate<Matrix, Real>(sum, bones[pairs[taken].bone], static_cast<Real>(pairs[taken].weight));
    }
  }
  // A source replaces only the position; the normal still comes from the record.
  const float* p = source != nullptr ? source : head->position;
  const float* n = head->normal;
  for (int r = 0; r < 3; ++r) {
    position[r] = static_cast<float>(p[0] * sum[r][0] + p[1] * sum[r][1] + p[2] * sum[r][2] + sum[r][3]);
    // The translation column is left out because a normal is a direction, and the result is not
    // brought back to unit length.
    normal[r] = static_cast<float>(n[0] * sum[r][0] + n[1] * sum[r][1] + n[2] * sum[r][2]);
  }
}

// Valid only for a mesh inside the base's own array. The index also finds the matching instance
// mesh, as both arrays run in the same order.
int IndexOf(const ModelBaseMesh* mesh, const ModelBaseHandleData* base) { return static_cast<int>(mesh - base->meshes); }

// Rewrites an instance mesh's deformed vertices from the base positions and normals.
void ResetDeformed(ModelMesh* mesh) {
  const ModelBaseMesh* baseMesh = mesh->baseMesh;
  const ModelBaseFrame* frame = baseMesh->frame;
  if (mesh->deformedVertices == nullptr) return;
  for (int k = 0; k < baseMesh->vertexCount; ++k) {
    const ModelMeshVertex* vertex = MV1_D3D11_MeshVertex(baseMesh, k);
    const float* position = reinterpret_cast<const float*>(static_cast<const uint8_t*>(frame->positions) +
                                                           static_cast<size_t>(vertex->positionIndex) * frame->positionStride);
    // Six floats per vertex, position and then normal: vertex 2 takes floats 12 to 17.
    float* target = mesh->deformedVertices + 6 * k;
    std::memcpy(target, position, 12);
    // Normals are stored nine floats per entry, of which the first three are copied; positions are
    // stepped by a stride in bytes instead.
    std::memcpy(target + 3, frame->normals + 9 * vertex->normalIndex, 12);
  }
}

// Writes the deformed positions of one list into its instance storage.
void WriteListShape(ModelTriangleList* list, ModelMesh* mesh, ModelTriangleListInstance* listInstance) {
  ModelInstanceVertexSlot* slot = listInstance->vertexSlot;
  if (slot == nullptr || mesh->deformedVertices == nullptr) return;
  if (list->type == ModelTriangleList_SkinFree) {
    auto* positions = static_cast<float*>(slot->first);
    if (positions == nullptr) return;
    // The list has its own vertex order, and vertexMap gives the mesh vertex behind each entry.
    // Positions are packed three floats apiece, the layout the skinning step expects.
    for (int v = 0; v < list->vertexCount; ++v)
      std::memcpy(positions + 3 * v, mesh->deformedVertices + 6 * list->vertexMap[v], 12);
    return;
  }
  auto* buffer = static_cast<ID3D11Buffer*>(slot->second);
  const D3D11ModelBufferGroup* group = MV1_D3D11_ListGroup(list);
  if (buffer == nullptr || group == nullptr || list->type > ModelTriangleList_Skin8) return;
  // The vertices at the group's stride, every copy of an instanced base with its blend data.
  const int instancedBase = mesh->frame->instance->base->instancedDrawing;
  // With a stride of 32 bytes, 100 vertices and 4 copies this is 12800 bytes; the instance's
  // buffer must be at least that large.
  const int bytes = group->vertexStride * list->vertexCount * MV1_InstanceBatchCopies(list, instancedBase);
  if (MV1_D3D11_ReserveScratchBuffer(bytes) != 0) return;
  auto* cursor = static_cast<uint8_t*>(MV1_D3D11_ScratchBuffer());
  MV1_D3D11_WriteListCopies(&cursor, list, instancedBase, mesh->deformedVertices);
  // For a buffer, left and right are byte offsets, and the other sides must span exactly one unit.
  const D3D11_BOX box = {0, 0, 0, static_cast<UINT>(bytes), 1, 1};
  D3D11Ctx_UpdateSubresource_AnyThread(buffer, 0, &box, MV1_D3D11_ScratchBuffer(), 0, 0, 0);
}

}  // namespace

void MV1_D3D11_SkinFreeVertex(const uint8_t* record, int maxWeights, void* const* boneMatrices, int boneCount,
                              int doublePrecision, const float* sourcePosition, float position[3], float normal[3]) {
  // The flag must agree with how the table's matrices are stored, since it decides the type they
  // are read as. Results are floats either way.
  if (doublePrecision)
    SkinWith<Mat3x4D, double>(record, maxWeights, boneMatrices, boneCount, sourcePosition, position, normal);
  else
    SkinWith<Mat3x4F, float>(record, maxWeights, boneMatrices, boneCount, sourcePosition, position, normal);
}

float MV1_D3D11_ShapeWeight(const ModelHandleData* instance, const ModelFrame* frame, int shape) {
  const ModelFrameShapeEntry& entry = frame->shapes[shape];
  if (entry.rateMode == ModelShapeRate_OwnOnly) return entry.rate;
  // The negative value falls under the threshold in MV1_D3D11_BlendFrameShapes, so the shape is
  // left out.
  if (entry.rateMode != ModelShapeRate_WithAnimations) return -1.0f;
  float weight = entry.rate;
  // The frame must be an element of the instance's own array, since its index is taken from the
  // pointer.
  const int frameIndex = static_cast<int>(frame - instance->frames);
  for (int j = 0; j < instance->animationSlotCount && instance->frameSlots != nullptr; ++j) {
    // The table has one row per frame and one column per animation slot: frame 2, slot 1 of 3 is
    // cell 7.
    const ModelFrameSlotEntry& cell = instance->frameSlots[frameIndex * instance->animationSlotCount + j];
    if (!cell.inUse || instance->animationSlots[j].shapeExcluded) continue;
    const auto* animation = static_cast<const ModelAnimAttachment*>(cell.attachment);
    if (animation == nullptr || animation->shapeRates == nullptr) continue;
    // An own rate of 0.2 and one animation with blend rate 0.5 and shape rate 0.6 give 0.2 + 0.3 =
    // 0.5. The total is not clamped.
    weight += cell.blendRate * animation->shapeRates[shape];
  }
  return weight;
}

void MV1_D3D11_ApplyShape(ModelHandleData* instance, const ModelShapeRecord* shape, float weight) {
  for (int t = 0; t < shape->targetCount; ++t) {
    const ModelShapeTarget& target = shape->targets[t];
    ModelMesh& mesh = instance->meshes[IndexOf(target.mesh, instance->base)];
    if (mesh.deformedVertices == nullptr) continue;
    for (int d = 0; d < target.deltaCount; ++d) {
      const ModelShapeDelta& delta = target.deltas[d];
      // The delta names a vertex of the mesh, not of a list. Deltas accumulate, so applying a
      // shape again without a reset doubles its effect.
      float* vertex = mesh.deformedVertices + 6 * delta.vertex;
      for (int c = 0; c < 3; ++c) {
        vertex[c] += weight * delta.position[c];
        vertex[3 + c] += weight * delta.normal[c];
      }
    }
  }
}

void MV1_D3D11_BlendFrameShapes(ModelHandleData* instance, ModelFrame* frame) {
  if (instance->shapeOff) return;
  for (int s = 0; s < frame->baseFrame->shapeCount; ++s) {
    const float weight = MV1_D3D11_ShapeWeight(instance, frame, s);
    // Negative and near-zero weights are dropped here, including a sum that animations have pulled
    // below zero.
    if (weight >= 1e-7f && frame->shapes[s].shape != nullptr) MV1_D3D11_ApplyShape(instance, frame->shapes[s].shape, weight);
  }
}

int MV1_RefreshShapeVertices(HandleId handle, ModelShapeListWriter writeList, void* context) {
  if (!g_ModelModule.initialised) return -1;
  ModelHandleData* instance = MV1_GetModelRecord(handle);
  if (instance == nullptr) return -1;
  ModelBaseHandleData* base = instance->base;
  if (!instance->shapeRefresh || base == nullptr) return 0;
  // Cleared before the work, so another call does nothing until the flag is set again.
  instance->shapeRefresh = 0;
  // All resets come before any blending. Shapes name their target meshes directly, so a later
  // reset could wipe out deltas already added, and the loop below clears the shapeChanged flags
  // that this one reads.
  for (int m = 0; m < base->meshCount; ++m) {
    ModelMesh& mesh = instance->meshes[m];
    if (base->meshes[m].shapeFlag && mesh.frame->shapeChanged) ResetDeformed(&mesh);
  }
  for (int f = 0; f < base->frameCount; ++f) {
    ModelFrame& frame = instance->frames[f];
    const ModelBaseFrame& baseFrame = base->frames[f];
    if (baseFrame.shapeCount == 0 || !frame.shapeChanged) continue;
    frame.shapeChanged = 0;
    MV1_D3D11_BlendFrameShapes(instance, &frame);
    // Lists are written only after all of the frame's shapes are blended, so the writer sees
    // finished vertices.
    for (int m = 0; m < baseFrame.meshCount; ++m) {
      ModelBaseMesh* baseMesh = baseFrame.firstMesh + m;
      if (!baseMesh->shapeFlag) continue;
      ModelMesh& mesh = instance->meshes[IndexOf(baseMesh, base)];
      for (int l = 0; l < baseMesh->triangleListCount && mesh.firstListInstance != nullptr; ++l)
        writeList(baseMesh->firstTriangleList + l, &mesh, mesh.firstListInstance + l, context);
    }
  }
  return 0;
}

int MV1_D3D11_RefreshModelVertices_PF(HandleId handle) {
  return MV1_RefreshShapeVertices(
      handle,
      [](ModelTriangleList* list, ModelMesh* mesh, ModelTriangleListInstance* listInstance, void*) {
        WriteListShape(list, mesh, listInstance);
      },
      nullptr);
}

int MV1_D3D11_SkinOnCpu(const ModelBaseFrame* baseFrame, ModelTriangleList* list, const ModelFrame* frame,
                        const ModelTriangleListInstance* listInstance) {
  (void)baseFrame;
  // A nonzero field means the list is already skinned. Flag, copy and buffer range belong to the
  // list rather than to an instance, so the field must be back at 0 before new bone matrices can
  // take effect.
  if (list->backEndField != 0) return 0;
  const D3D11ModelBufferGroup* group = MV1_D3D11_ListGroup(list);
  if (group == nullptr) return 0;  // no buffers to skin into: the draw skips the list too
  const int stride = group->vertexStride;
  // The copy is made once with complete vertices. Later passes overwrite only position and normal,
  // so the other vertex data stays in place for the upload.
  if (list->backEndBlock == nullptr) {
    auto* copy = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(list->vertexCount) * stride));
    if (copy == nullptr) return -1;
    uint8_t* cursor = copy;
    for (int v = 0; v < list->vertexCount; ++v) MV1_D3D11_WriteListVertex(&cursor, list, v, nullptr, -1, 0);
    list->backEndBlock = copy;
  }
  const uint8_t* records = MV1_D3D11_SkinRecords(list);
  // Null when the instance has no shape storage; each vertex then uses the position in its skin
  // record.
  const float* shapePositions =
      listInstance != nullptr && listInstance->vertexSlot != nullptr ? static_cast<const float*>(listInstance->vertexSlot->first)
                                                                     : nullptr;
  auto* copy = static_cast<uint8_t*>(list->backEndBlock);
  for (int v = 0; v < list->vertexCount; ++v) {
    auto* vertex = reinterpret_cast<D3D11ModelVertex*>(copy + static_cast<size_t>(v) * stride);
    MV1_D3D11_SkinFreeVertex(records + static_cast<size_t>(v) * list->skinRecordStride, list->weightsPerVertex,
                             frame->boneMatrices, frame->baseFrame->boneMatrixCount,
                             g_GraphicsSystem.doublePrecisionMatrix,
                             shapePositions != nullptr ? shapePositions + 3 * v : nullptr, vertex->position,
                             vertex->normal);
  }
  list->backEndField = 1;
  // The list occupies only part of its group's buffer: base vertex 100, 50 vertices and a stride
  // of 32 update bytes 3200 up to 4800 and leave the neighbouring lists alone.
  const D3D11_BOX box = {static_cast<UINT>(list->baseVertex * stride), 0, 0,
                         static_cast<UINT>((list->baseVertex + list->vertexCount) * stride), 1, 1};
  D3D11Ctx_UpdateSubresource(group->bufferPair[0], 0, &box, copy, 0, 0);
  return 0;
}

}  // namespace DiVod
