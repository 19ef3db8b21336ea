// The GPU geometry of the Direct3D 9 model back end: a model base's triangle lists packed into
// shared vertex and index buffers per vertex format, the instances' own vertex buffers for
// shapes, their refresh from the deformed vertices, and their release.
#include <cstring>

#include "media/base/memory.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/model/model_backend.h"
#include "media/model/model_system.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/model/d3d11_model_skinning.h"
#include "media/windows/model/d3d9_model.h"

namespace DiVod {

namespace {

bool Programmable() { return g_GraphicsSystem.shaderSupport == 1; }

int ListNormalMap(const ModelTriangleList* list) {
  return list->mesh->material != nullptr && list->mesh->material->normalMap > 0 ? 1 : 0;
}

int ListSets(const ModelTriangleList* list) { return MV1_D3D9_CoordinateSets(list->mesh->textureCoordinateSetCount); }

// Returns a reference into the base's own array, so callers can assign the chain's head through it
// as well as read it; LastGroup does the same for the tail.
D3D9ModelBufferGroup*& FirstGroup(ModelBaseHandleData* base, int category) {
  return reinterpret_cast<D3D9ModelBufferGroup*&>(base->firstGroup[category]);
}
D3D9ModelBufferGroup*& LastGroup(ModelBaseHandleData* base, int category) {
  return reinterpret_cast<D3D9ModelBufferGroup*&>(base->lastGroup[category]);
}

// Releases the buffers but not the node, which the caller frees. All four pointers end up null, so
// a second call on the same group does nothing.
void ReleaseGroupBuffers(D3D9ModelBufferGroup* group, int loaderThread, bool unlock) {
  D3D9ModelBufferTriple& t = group->triple;
  if (t.vertexBuffer != nullptr) {
    // Only a buffer whose lock succeeded has its pointer set, so a group abandoned halfway through
    // CreateAndLock is not unlocked where it was never locked.
    if (unlock && group->lockedVertices != nullptr) D3D9Buf_Unlock_AnyThread(t.vertexBuffer, loaderThread);
    D3D9Obj_Release_AnyThread(t.vertexBuffer, loaderThread);
  }
  if (t.indexBuffer != nullptr) {
    if (unlock && group->lockedIndices != nullptr) D3D9Buf_Unlock_AnyThread(t.indexBuffer, loaderThread);
    D3D9Obj_Release_AnyThread(t.indexBuffer, loaderThread);
  }
  t.vertexBuffer = nullptr;
  t.indexBuffer = nullptr;
  group->lockedVertices = nullptr;
  group->lockedIndices = nullptr;
}

// Clears every list's place in `group` (null: in any group).
void ForgetGroup(ModelBaseHandleData* base, const D3D9ModelBufferGroup* group) {
  for (int l = 0; l < base->triangleListCount; ++l) {
    ModelTriangleList& list = base->triangleLists[l];
    if (group != nullptr && list.bufferGroup != group) continue;
    list.bufferGroup = nullptr;
    list.baseVertex = 0;
    list.firstIndex = 0;
    list.firstOutlineIndex = 0;
  }
}

// Takes the group out of the chain and the counts without freeing it. A missing neighbour means
// the group was an end of the chain, so the base's first or last pointer moves instead.
void Unlink(ModelBaseHandleData* base, int category, D3D9ModelBufferGroup* group) {
  if (group->previous != nullptr) group->previous->next = group->next;
  else FirstGroup(base, category) = group->next;
  if (group->next != nullptr) group->next->previous = group->previous;
  else LastGroup(base, category) = group->previous;
  base->groupsPerCategory[category] -= 1;
  base->bufferGroupCount -= 1;
}

// Releases every chain of the base (unlocking what is locked) and forgets the lists' places.
void ReleaseAllGroups(ModelBaseHandleData* base, int loaderThread, bool unlock) {
  for (int category = 0; category < kModelBufferCategoryCount; ++category) {
    for (D3D9ModelBufferGroup* group = FirstGroup(base, category); group != nullptr;) {
      // The successor has to be read now, because the node is freed before the loop goes on.
      D3D9ModelBufferGroup* next = group->next;
      ReleaseGroupBuffers(group, loaderThread, unlock);
      DV_FREE(group);
      group = next;
    }
  }
  std::memset(base->groupsPerCategory, 0, sizeof(base->groupsPerCategory));
  std::memset(base->firstGroup, 0, sizeof(base->firstGroup));
  std::memset(base->lastGroup, 0, sizeof(base->lastGroup));
  base->bufferGroupCount = 0;
  // The lists point into the freed nodes, so their places must be cleared along with the chains.
  ForgetGroup(base, nullptr);
}

D3D9ModelBufferGroup* NewGroup(ModelBaseHandleData* base, int category, int line) {
  // The zeroed block matters: totals start at 0 for PlaceLists to add to, and null buffer and lock
  // pointers let ReleaseGroupBuffers run on a group that never got any buffers.
  auto* group = static_cast<D3D9ModelBufferGroup*>(
      Mem_AllocZero(sizeof(D3D9ModelBufferGroup), kD3D9ModelAllocTag, line));
  if (group == nullptr) return nullptr;
  group->buffers = &group->triple;
  // New groups go to the tail, since PlaceLists looks only at the last group when it places the
  // next list.
  group->previous = LastGroup(base, category);
  if (group->previous != nullptr) group->previous->next = group;
  else FirstGroup(base, category) = group;
  LastGroup(base, category) = group;
  base->groupsPerCategory[category] += 1;
  base->bufferGroupCount += 1;
  return group;
}

// Places every list with a GPU format in its category's chain; -1 when a node cannot be made.
int PlaceLists(ModelBaseHandleData* base) {
  for (int l = 0; l < base->triangleListCount; ++l) {
    ModelTriangleList& list = base->triangleLists[l];
    const int kind = MV1_D3D9_ListSkinKind(list.type, base->instancedDrawing);
    if (kind < 0) continue;
    const int category = MV1_D3D9_Category(kind, ListNormalMap(&list), ListSets(&list));
    // Copies of a list lie side by side in one group, so its vertices and both kinds of indices
    // are counted once per copy.
    const int copies = MV1_InstanceBatchCopies(&list, base->instancedDrawing);
    const int vertices = list.vertexCount * copies;
    const int indices = (list.indexCount + list.outlineIndexCount) * copies;
    D3D9ModelBufferGroup* group = LastGroup(base, category);
    if (group == nullptr || MV1_D3D9_NeedsNewGroup(group->vertexTotal, group->indexTotal, vertices, indices)) {
      group = NewGroup(base, category, group == nullptr ? kD3D9ModelFirstGroupLine : kD3D9ModelNextGroupLine);
      if (group == nullptr) return -1;
    }
    list.bufferGroup = group;
    // The totals before the list is added are its start. With 100 vertices, 300 indices, 60
    // outline indices and 4 copies in a fresh group, the list starts at 0 and 0, its outline
    // indices at 1200, and the next list at vertex 400 and index 1440.
    list.baseVertex = group->vertexTotal;
    list.firstIndex = group->indexTotal;
    list.firstOutlineIndex = list.firstIndex + list.indexCount * copies;
    group->vertexTotal += vertices;
    group->indexTotal += indices;
  }
  for (int category = 0; category < kModelBufferCategoryCount; ++category) {
    D3D9ModelBufferGroup* last = LastGroup(base, category);
    // A last group whose lists brought no indices has nothing to draw and would ask for an index
    // buffer of zero bytes, so it is dropped.
    if (last == nullptr || last->indexTotal != 0) continue;
    Unlink(base, category, last);
    // The lists must let go of the group before it is freed, or they would keep a dangling
    // pointer.
    ForgetGroup(base, last);
    DV_FREE(last);
  }
  return 0;
}

// Creates and locks the buffers of every group whose format this device can draw.
int CreateAndLock(ModelBaseHandleData* base, int loaderThread) {
  for (int category = 0; category < kModelBufferCategoryCount; ++category) {
    // Undoes MV1_D3D9_Category, which works as long as sets stays below 9: category 29 gives kind
    // 29 / 18 = 1, normal map 29 / 9 % 2 = 1 and sets 29 % 9 = 2.
    const int kind = category / 18, normalMap = category / 9 % 2, sets = category % 9;
    for (D3D9ModelBufferGroup* group = FirstGroup(base, category); group != nullptr; group = group->next) {
      group->vertexStride = MV1_D3D9_VertexStride(kind, normalMap, sets);
      group->triple.fvf = MV1_D3D9_GroupFvf(kind, normalMap, sets);
      // Without shaders only the rigid format without normal map gets buffers. Skipped groups stay
      // in their chain with null buffers until UnlockGroups removes them.
      if (!Programmable() && (kind != 0 || normalMap != 0)) continue;
      D3D9ModelBufferTriple& t = group->triple;
      void* locked = nullptr;
      // A failure here or below returns at once and leaves finished groups locked; the caller
      // cleans up with ReleaseAllGroups and its unlock flag set.
      if (D3D9Dev_CreateVertexBuffer_AnyThread(static_cast<UINT>(group->vertexTotal * group->vertexStride),
                                               D3DUSAGE_WRITEONLY, t.fvf, D3DPOOL_DEFAULT, &t.vertexBuffer,
                                               loaderThread) != 0)
        return -1;
      // Offset 0 and size 0 lock the whole buffer. It stays locked until UnlockGroups, so that
      // FillList can write the lists one after another.
      if (D3D9Buf_Lock_AnyThread(t.vertexBuffer, 0, 0, &locked, 0, loaderThread) != D3D_OK) return -1;
      group->lockedVertices = static_cast<uint8_t*>(locked);
      if (D3D9Dev_CreateIndexBuffer_AnyThread(static_cast<UINT>(group->indexTotal * 2), D3DUSAGE_WRITEONLY,
                                              D3DFMT_INDEX16, D3DPOOL_DEFAULT, &t.indexBuffer, loaderThread) != 0)
        return -1;
      if (D3D9Buf_Lock_AnyThread(t.indexBuffer, 0, 0, &locked, 0, loaderThread) != D3D_OK) return -1;
      group->lockedIndices = static_cast<uint16_t*>(locked);
    }
  }
  return 0;
}

void CopyIndices(uint16_t* target, const uint16_t* source, int count, int copies, int vertexCount) {
  // Each copy points at its own vertices: with 100 vertices, index 7 of copy 2 becomes 207. The
  // results are 16-bit, so vertices times copies must not exceed 65,536. They count from the
  // list's first vertex, not the group's, so a draw has to add baseVertex.
  for (int k = 0; k < copies; ++k)
    for (int i = 0; i < count; ++i) *target++ = static_cast<uint16_t>(source[i] + k * vertexCount);
}

void FillList(const ModelBaseHandleData* base, const ModelTriangleList& list) {
  const D3D9ModelBufferGroup* group = MV1_D3D9_ListGroup(&list);
  // A list without a GPU format, or one whose group got no buffers on this device, has nowhere to
  // be written.
  if (group == nullptr || group->lockedVertices == nullptr || group->lockedIndices == nullptr) return;
  const int kind = MV1_D3D9_ListSkinKind(list.type, base->instancedDrawing);
  const int copies = MV1_InstanceBatchCopies(&list, base->instancedDrawing);
  uint8_t* target = group->lockedVertices + static_cast<size_t>(group->vertexStride) * list.baseVertex;
  // The target runs on across the copies, giving the vertex order that CopyIndices assumes: all
  // vertices of copy 0, then those of copy 1. Passing k lets the writer raise the bone bytes for
  // that copy.
  for (int k = 0; k < copies; ++k) {
    for (int v = 0; v < list.vertexCount; ++v, target += group->vertexStride)
      MV1_D3D9_WriteGroupVertex(target, &list, v, kind, ListNormalMap(&list), ListSets(&list), nullptr, k);
  }
  CopyIndices(group->lockedIndices + list.firstIndex, list.indices, list.indexCount, copies, list.vertexCount);
  if (list.outlineIndexCount != 0)
    CopyIndices(group->lockedIndices + list.firstOutlineIndex, list.outlineIndices, list.outlineIndexCount, copies,
                list.vertexCount);
}

// Unlocks the complete groups; a group without both buffers leaves its chain and its lists.
void UnlockGroups(ModelBaseHandleData* base, int loaderThread) {
  for (int category = 0; category < kModelBufferCategoryCount; ++category) {
    for (D3D9ModelBufferGroup* group = FirstGroup(base, category); group != nullptr;) {
      // Read before the group may be freed below.
      D3D9ModelBufferGroup* next = group->next;
      D3D9ModelBufferTriple& t = group->triple;
      // CreateAndLock has succeeded by now, so a group with both buffers also has both locked, and
      // no check of the lock pointers is needed.
      if (t.vertexBuffer != nullptr && t.indexBuffer != nullptr) {
        D3D9Buf_Unlock_AnyThread(t.vertexBuffer, loaderThread);
        D3D9Buf_Unlock_AnyThread(t.indexBuffer, loaderThread);
        group->lockedVertices = nullptr;
        group->lockedIndices = nullptr;
      } else {
        Unlink(base, category, group);
        ReleaseGroupBuffers(group, loaderThread, true);
        // With its group forgotten, a list counts as having no GPU geometry, and
        // CreateModelVertexBuffers makes no instance buffer for it either.
        ForgetGroup(base, group);
        DV_FREE(group);
      }
      group = next;
    }
  }
}

// The instances of the base that are loaded.
template <typename Body>
void EachLoadedInstance(const ModelBaseHandleData* base, Body body) {
  for (ModelHandleData* instance = base->firstInstance; instance != nullptr; instance = instance->nextInstance)
    if (instance->header.pendingLoads == 0) body(instance);
}

// Whether an instance gets its own buffer for a list: rigid lists when the device takes the
// buffers, skinned ones when shaders are in use.
bool OwnBufferWanted(const ModelTriangleList& list, bool deviceReady) {
  if (list.type == ModelTriangleList_Rigid) return deviceReady;
  // Types other than these two and rigid get no buffer of their own.
  return (list.type == ModelTriangleList_Skin4 || list.type == ModelTriangleList_Skin8) && Programmable();
}

IDirect3DVertexBuffer9*& SlotBuffer(ModelInstanceVertexSlot* slot) {
  return reinterpret_cast<IDirect3DVertexBuffer9*&>(slot->first);
}

// Rewrites one list of a shape mesh: the instance's own buffer when it has one, and the shape
// position source. Which path draws the list is known only at the draw (the programmable one
// falls back to the fixed-function one when its shaders cannot be had), so both hold the shape.
void RewriteList(ModelTriangleList& list, const ModelMesh& mesh, const ModelTriangleListInstance& listInstance,
                 bool deviceReady, int instancedBase) {
  if (mesh.deformedVertices == nullptr) return;
  ModelInstanceVertexSlot* slot = listInstance.vertexSlot;
  IDirect3DVertexBuffer9* own = slot != nullptr ? SlotBuffer(slot) : nullptr;
  const D3D9ModelBufferGroup* group = MV1_D3D9_ListGroup(&list);
  void* locked = nullptr;
  // Discarding hands back memory with undefined contents, so the loop below has to write whole
  // vertices, not just the changed positions. The flag requires a dynamic buffer, which is how the
  // instance buffers are created. If the lock fails, the position source further down is still
  // updated.
  if (OwnBufferWanted(list, deviceReady) && own != nullptr && group != nullptr &&
      D3D9Buf_Lock_AnyThread(own, 0, 0, &locked, D3DLOCK_DISCARD, 0) == D3D_OK) {
    // The kind must be worked out as for the base's group, since the stride comes from there: a
    // rigid list of an instanced base has the four-bone format here too.
    const int kind = MV1_D3D9_ListSkinKind(list.type, instancedBase);
    auto* target = static_cast<uint8_t*>(locked);
    // The instance's buffer holds a single copy, hence copy 0. Deformed vertices are stored per
    // mesh vertex, six floats each, so the list vertex goes through vertexMap first.
    for (int v = 0; v < list.vertexCount; ++v, target += group->vertexStride)
      MV1_D3D9_WriteGroupVertex(target, &list, v, kind, ListNormalMap(&list), ListSets(&list),
                                mesh.deformedVertices + 6 * list.vertexMap[v], 0);
    D3D9Buf_Unlock(own);
  }
  if (listInstance.shapePositions == nullptr) return;
  uint8_t* records = MV1_D3D9_Aligned16(listInstance.shapePositions);
  const int stride = MV1_D3D9_SkinRecordStride(&list), offset = MV1_D3D9_SkinPositionOffset(&list);
  // Only the 12 position bytes of a record change; whatever else it holds, such as skin weights,
  // stays as it was.
  for (int v = 0; v < list.vertexCount; ++v)
    std::memcpy(records + static_cast<size_t>(v) * stride + offset, mesh.deformedVertices + 6 * list.vertexMap[v], 12);
}

}  // namespace

int MV1_D3D9_CreateBaseVertexBuffers_PF(HandleId handle, int option, int loaderThread) {
  // Reports success without setting buffersSetUp, so a later call can still build the buffers once
  // the device is ready.
  if (!MV1_D3D9_DeviceReady()) return 0;
  ModelBaseHandleData* base = MV1_GetModelBaseRecord(handle);
  if (base == nullptr) return -1;
  if (base->buffersSetUp) return 0;
  base->setupOption = option;
  ReleaseAllGroups(base, loaderThread, false);
  // Placement comes first because the group totals decide the buffer sizes. Both steps can leave
  // partial chains, so either failure releases everything, and buffersSetUp stays 0.
  if (PlaceLists(base) != 0 || CreateAndLock(base, loaderThread) != 0) {
    ReleaseAllGroups(base, loaderThread, true);
    return -1;
  }
  // Filling must happen between locking and unlocking, as FillList writes through the locked
  // pointers.
  for (int l = 0; l < base->triangleListCount; ++l) FillList(base, base->triangleLists[l]);
  UnlockGroups(base, loaderThread);
  base->buffersSetUp = 1;
  // Comes last because the instances take stride and format code from the finished groups.
  EachLoadedInstance(base, [loaderThread](ModelHandleData* instance) {
    MV1_CreateModelVertexBuffers_PF(instance->header.handle, loaderThread);
  });
  return 0;
}

int MV1_D3D9_CreateModelVertexBuffers_PF(HandleId handle, int loaderThread) {
  if (!g_ModelModule.initialised) return -1;
  ModelHandleData* instance =
      loaderThread ? reinterpret_cast<ModelHandleData*>(Handle_GetLoadedRecord(HandleType_Model, handle, 1))
                   : MV1_GetModelRecord(handle);
  if (instance == nullptr) return -1;
  const bool ready = MV1_D3D9_DeviceReady();
  ModelBaseHandleData* base = instance->base;
  // With neither the device ready nor shaders in use, OwnBufferWanted would refuse every list, so
  // there is nothing to do.
  if (base == nullptr || (!ready && !Programmable())) return 0;
  for (int f = 0; f < base->frameCount; ++f) {
    const ModelBaseFrame& baseFrame = base->frames[f];
    if (baseFrame.shapeCount == 0) continue;
    for (int m = 0; m < baseFrame.meshCount; ++m) {
      const ModelBaseMesh* baseMesh = baseFrame.firstMesh + m;
      if (!baseMesh->shapeFlag) continue;
      // The instance's meshes parallel the base's, so the position of the base mesh in its array
      // is the index here; the list instances follow the mesh's triangle lists in the same way.
      ModelMesh& mesh = instance->meshes[baseMesh - base->meshes];
      for (int l = 0; l < baseMesh->triangleListCount && mesh.firstListInstance != nullptr; ++l) {
        const ModelTriangleList& list = baseMesh->firstTriangleList[l];
        ModelInstanceVertexSlot* slot = mesh.firstListInstance[l].vertexSlot;
        const D3D9ModelBufferGroup* group = MV1_D3D9_ListGroup(&list);
        // A slot already filled is kept, so repeated calls only add the buffers that are absent
        // and do not leak the existing ones.
        if (slot == nullptr || SlotBuffer(slot) != nullptr || group == nullptr || !OwnBufferWanted(list, ready)) continue;
        // A failed creation leaves the slot empty: the list then draws from the base's buffer.
        if (D3D9Dev_CreateVertexBuffer_AnyThread(static_cast<UINT>(list.vertexCount * group->vertexStride),
                                                 D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, group->triple.fvf,
                                                 D3DPOOL_DEFAULT, &SlotBuffer(slot), loaderThread) != 0) {
          SlotBuffer(slot) = nullptr;
          continue;
        }
        // The new buffer has no vertices in it yet, so the instance and the frame are marked as
        // changed for the shape refresh.
        instance->shapeRefresh = 1;
        instance->frames[f].shapeChanged = 1;
      }
    }
  }
  return 0;
}

int MV1_D3D9_RefreshModelVertices_PF(HandleId handle) {
  bool ready = MV1_D3D9_DeviceReady();
  // The lambda captures nothing, so the device's answer, asked once for all lists, reaches it
  // through the context pointer to the local variable.
  return MV1_RefreshShapeVertices(
      handle,
      [](ModelTriangleList* list, ModelMesh* mesh, ModelTriangleListInstance* listInstance, void* deviceReady) {
        RewriteList(*list, *mesh, *listInstance, *static_cast<const bool*>(deviceReady),
                    mesh->frame->instance->base->instancedDrawing);
      },
      &ready);
}

int MV1_D3D9_ReleaseBaseVertexBuffers_PF(HandleId handle) {
  ModelBaseHandleData* base = MV1_GetModelBaseRecord(handle);
  if (base == nullptr) return -1;
  if (!base->buffersSetUp) return 0;
  // No unlocking is needed, because a completed setup leaves no group locked.
  ReleaseAllGroups(base, 0, false);
  // Cleared so that MV1_D3D9_CreateBaseVertexBuffers_PF builds the groups again instead of
  // returning early.
  base->buffersSetUp = 0;
  EachLoadedInstance(base, [](ModelHandleData* instance) { MV1_ReleaseModelVertexBuffers_PF(instance->header.handle); });
  return 0;
}

int MV1_D3D9_ReleaseModelVertexBuffers_PF(HandleId handle) {
  auto* instance = reinterpret_cast<ModelHandleData*>(Handle_GetLoadedRecord(HandleType_Model, handle, 1));
  if (instance == nullptr) return -1;
  const ModelBaseHandleData* base = instance->base;
  if (base == nullptr || instance->listInstances == nullptr) return 0;
  // Walks the instance's flat list array, which runs parallel to the base's triangle lists. The
  // base's groups are not touched, so this also works after they have been released.
  for (int l = 0; l < base->triangleListCount; ++l) {
    ModelInstanceVertexSlot* slot = instance->listInstances[l].vertexSlot;
    if (slot == nullptr || SlotBuffer(slot) == nullptr) continue;
    D3D9Obj_Release_AnyThread(SlotBuffer(slot), 0);
    // An empty slot is what lets the creation function make a new buffer later, and it keeps a
    // second release from touching the old one.
    SlotBuffer(slot) = nullptr;
  }
  return 0;
}

}  // namespace DiVod
