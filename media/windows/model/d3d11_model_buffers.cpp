// The GPU geometry of the Direct3D 11 model back end: a model base's triangle lists packed into
// shared vertex and index buffers per vertex format, the instances' own vertex buffers for
// shapes, and their release.
#include <cstring>

#include "media/base/memory.h"
#include "media/graphics/graph_handle.h"
#include "media/model/model_backend.h"
#include "media/model/model_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/model/d3d11_model.h"
#include "media/windows/model/d3d11_model_vertex.h"

namespace DiVod {

namespace {

// The result feeds both the category index and the vertex size in PlaceLists, so lists with and
// without a normal map land in different chains. A list without a material counts as having none.
int ListNormalMap(const ModelTriangleList* list) {
  return list->mesh->material != nullptr && list->mesh->material->normalMap > 0 ? 1 : 0;
}

// Returns a reference to the base's own chain pointer, so callers can assign a new head in place
// as well as read it. LastGroup does the same for the tail.
D3D11ModelBufferGroup*& FirstGroup(ModelBaseHandleData* base, int category) {
  return reinterpret_cast<D3D11ModelBufferGroup*&>(base->firstGroup[category]);
}
D3D11ModelBufferGroup*& LastGroup(ModelBaseHandleData* base, int category) {
  return reinterpret_cast<D3D11ModelBufferGroup*&>(base->lastGroup[category]);
}

// Frees what a group owns but not the node itself, and leaves the chain alone; unlinking and
// freeing the node stay with the caller. Each pointer is nulled so that a second pass finds
// nothing to release.
void ReleaseGroupObjects(D3D11ModelBufferGroup* group, int loaderThread) {
  DV_FREE(group->vertexCopy);
  DV_FREE(group->indexCopy);
  group->vertexCopy = nullptr;
  group->indexCopy = nullptr;
  for (ID3D11Buffer*& buffer : group->bufferPair) {
    if (buffer != nullptr) D3D11Obj_ReleaseBuffer_AnyThread(buffer, loaderThread);
    buffer = nullptr;
  }
}

// Clears every list's reference to `group` (null: to any group).
void ForgetGroup(ModelBaseHandleData* base, const D3D11ModelBufferGroup* group) {
  for (int l = 0; l < base->triangleListCount; ++l) {
    ModelTriangleList& list = base->triangleLists[l];
    if (group != nullptr && list.bufferGroup != group) continue;
    // The place is cleared along with the group because a null group is what makes FillList and
    // DrawList pass over a list.
    list.bufferGroup = nullptr;
    list.baseVertex = 0;
    list.firstIndex = 0;
    list.firstOutlineIndex = 0;
  }
}

// Takes the node out of its chain and lowers both counters, moving the base's head or tail when
// the node stood at an end. The node keeps its own links and is not freed, so the caller still has
// to release it.
void Unlink(ModelBaseHandleData* base, int category, D3D11ModelBufferGroup* group) {
  if (group->previous != nullptr) group->previous->next = group->next;
  else FirstGroup(base, category) = group->next;
  if (group->next != nullptr) group->next->previous = group->previous;
  else LastGroup(base, category) = group->previous;
  base->groupsPerCategory[category] -= 1;
  base->bufferGroupCount -= 1;
}

// Releases every chain of the base and forgets the lists' places.
void ReleaseAllGroups(ModelBaseHandleData* base, int loaderThread) {
  for (int category = 0; category < kModelBufferCategoryCount; ++category) {
    for (D3D11ModelBufferGroup* group = FirstGroup(base, category); group != nullptr;) {
      // The successor is read first, since the node is gone after DV_FREE.
      D3D11ModelBufferGroup* next = group->next;
      ReleaseGroupObjects(group, loaderThread);
      DV_FREE(group);
      group = next;
    }
  }
  // The heads and tails still point at freed nodes here. They must be cleared before NewGroup or a
  // chain walk looks at them again.
  std::memset(base->groupsPerCategory, 0, sizeof(base->groupsPerCategory));
  std::memset(base->firstGroup, 0, sizeof(base->firstGroup));
  std::memset(base->lastGroup, 0, sizeof(base->lastGroup));
  base->bufferGroupCount = 0;
  ForgetGroup(base, nullptr);
}

// Appends an empty group to the end of the category's chain. The zeroed allocation matters: the
// totals start at 0, and null buffers and copies mark what has not been made yet. Null is returned
// before the chain or a counter is touched.
D3D11ModelBufferGroup* NewGroup(ModelBaseHandleData* base, int category, int stride) {
  auto* group = static_cast<D3D11ModelBufferGroup*>(DV_ALLOC_ZERO(sizeof(D3D11ModelBufferGroup)));
  if (group == nullptr) return nullptr;
  group->vertexStride = stride;
  // This points into the node itself, so a node must stay at its address and cannot be duplicated
  // byte by byte.
  group->buffers = group->bufferPair;
  group->previous = LastGroup(base, category);
  if (group->previous != nullptr) group->previous->next = group;
  else FirstGroup(base, category) = group;
  LastGroup(base, category) = group;
  base->groupsPerCategory[category] += 1;
  base->bufferGroupCount += 1;
  return group;
}

// Places every list in its format's chain; -1 when a group node cannot be allocated.
int PlaceLists(ModelBaseHandleData* base) {
  for (int l = 0; l < base->triangleListCount; ++l) {
    ModelTriangleList& list = base->triangleLists[l];
    const int kind = MV1_D3D11_ListSkinKind(list.type, base->instancedDrawing);
    // Such a list keeps the null group it got from ReleaseAllGroups and is neither filled nor
    // drawn.
    if (kind < 0) continue;
    const int normalMap = ListNormalMap(&list);
    const int category = MV1_D3D11_CategoryIndex(kind, normalMap);
    // Instanced drawing stores a list several times in a row so that one draw call covers several
    // instances. With 100 vertices, 300 indices, 60 outline indices and 4 copies, the list takes
    // 400 vertices and 1440 indices.
    const int copies = MV1_InstanceBatchCopies(&list, base->instancedDrawing);
    const int vertices = list.vertexCount * copies;
    const int indices = (list.indexCount + list.outlineIndexCount) * copies;
    // Only the chain's last group is tried. Once a list does not fit, a new group is opened and
    // the earlier ones are not filled any further.
    D3D11ModelBufferGroup* group = LastGroup(base, category);
    if (group == nullptr || MV1_D3D11_NeedsNewGroup({group->vertexTotal, group->indexTotal}, vertices, indices)) {
      group = NewGroup(base, category, MV1_D3D11_VertexSize(normalMap, kind));
      if (group == nullptr) return -1;
    }
    list.bufferGroup = group;
    // The totals before they grow are the list's start. With 4 copies of 300 indices starting at
    // 1000, the outline indices begin at 2200.
    list.baseVertex = group->vertexTotal;
    list.firstIndex = group->indexTotal;
    list.firstOutlineIndex = list.firstIndex + list.indexCount * copies;
    group->vertexTotal += vertices;
    group->indexTotal += indices;
  }
  // A chain's last group that received no indices is dropped, and so is every list's place in it.
  for (int category = 0; category < kModelBufferCategoryCount; ++category) {
    D3D11ModelBufferGroup* last = LastGroup(base, category);
    if (last == nullptr || last->indexTotal != 0) continue;
    // The lists must forget the group before it is freed. Freeing the bare node is enough, because
    // buffers and copies are only made later, in CreateGroupBuffers.
    Unlink(base, category, last);
    ForgetGroup(base, last);
    DV_FREE(last);
  }
  return 0;
}

// Creates the buffer without initial data; UploadGroups fills it later through UpdateSubresource,
// which default usage allows.
HRESULT CreateBuffer(UINT bytes, UINT bind, ID3D11Buffer** out, int loaderThread) {
  D3D11_BUFFER_DESC desc = {};
  desc.ByteWidth = bytes;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = bind;
  return D3D11Dev_CreateBuffer_AnyThread(&desc, nullptr, out, loaderThread);
}

// Buffers and staging copies of every group; groups without vertices or indices get none.
int CreateGroupBuffers(ModelBaseHandleData* base, int loaderThread) {
  for (int category = 0; category < kModelBufferCategoryCount; ++category) {
    for (D3D11ModelBufferGroup* group = FirstGroup(base, category); group != nullptr; group = group->next) {
      // The null buffers left here are the sign by which UploadGroups drops the group.
      if (group->vertexTotal == 0 || group->indexTotal == 0) continue;
      const size_t vertexBytes = static_cast<size_t>(group->vertexTotal) * group->vertexStride;
      const size_t indexBytes = static_cast<size_t>(group->indexTotal) * 2;
      // A failure at any step returns at once and leaves the finished part in place. The caller
      // cleans up with ReleaseAllGroups, which copes with half-built groups.
      if (CreateBuffer(static_cast<UINT>(vertexBytes), D3D11_BIND_VERTEX_BUFFER, &group->bufferPair[0], loaderThread) < 0)
        return -1;
      group->vertexCopy = static_cast<uint8_t*>(DV_ALLOC(vertexBytes));
      if (group->vertexCopy == nullptr) return -1;
      if (CreateBuffer(static_cast<UINT>(indexBytes), D3D11_BIND_INDEX_BUFFER, &group->bufferPair[1], loaderThread) < 0)
        return -1;
      group->indexCopy = static_cast<uint16_t*>(DV_ALLOC(indexBytes));
      if (group->indexCopy == nullptr) return -1;
    }
  }
  return 0;
}

// Writes the index list once per copy, shifting each copy by the list's vertex count: with 100
// vertices, index 7 becomes 7, 107 and 207 in the first three copies. Values stay relative to the
// list's first vertex because the draw call adds baseVertex, and each shifted value has to fit
// into 16 bits.
void CopyIndices(uint16_t* target, const uint16_t* source, int count, int copies, int vertexCount) {
  for (int k = 0; k < copies; ++k)
    for (int i = 0; i < count; ++i) *target++ = static_cast<uint16_t>(source[i] + k * vertexCount);
}

// Writes one list into the staging copies of its group, at the place PlaceLists reserved. It must
// therefore run after CreateGroupBuffers and before FreeCopies, and it relies on the same number
// of copies being computed as at placement.
void FillList(const ModelBaseHandleData* base, ModelTriangleList& list) {
  D3D11ModelBufferGroup* group = MV1_D3D11_ListGroup(&list);
  if (group == nullptr || group->vertexCopy == nullptr || group->indexCopy == nullptr) return;
  const int copies = MV1_InstanceBatchCopies(&list, base->instancedDrawing);
  // A type-3 list of an instanced base gets no vertices here, but its indices all the same.
  if (list.type != ModelTriangleList_SkinFree || !base->instancedDrawing) {
    // baseVertex counts vertices, so it is scaled by the stride to get the byte position.
    uint8_t* cursor = group->vertexCopy + static_cast<size_t>(group->vertexStride) * list.baseVertex;
    MV1_D3D11_WriteListCopies(&cursor, &list, base->instancedDrawing, nullptr);
  }
  CopyIndices(group->indexCopy + list.firstIndex, list.indices, list.indexCount, copies, list.vertexCount);
  if (list.outlineIndexCount != 0)
    CopyIndices(group->indexCopy + list.firstOutlineIndex, list.outlineIndices, list.outlineIndexCount, copies,
                list.vertexCount);
}

// Sends the staging copies to the GPU and removes the groups that lack either buffer, so that
// later code meets only complete groups in the chains. Lists of a removed group lose their place.
void UploadGroups(ModelBaseHandleData* base, int loaderThread) {
  for (int category = 0; category < kModelBufferCategoryCount; ++category) {
    for (D3D11ModelBufferGroup* group = FirstGroup(base, category); group != nullptr;) {
      D3D11ModelBufferGroup* next = group->next;
      if (group->bufferPair[0] == nullptr || group->bufferPair[1] == nullptr) {
        Unlink(base, category, group);
        ReleaseGroupObjects(group, loaderThread);
        ForgetGroup(base, group);
        DV_FREE(group);
      } else {
        // For a buffer the box runs from 0 to the byte count along its first axis and must be one
        // unit deep in the other two; an empty extent would copy nothing.
        const D3D11_BOX vertexBox = {0, 0, 0, static_cast<UINT>(group->vertexTotal * group->vertexStride), 1, 1};
        D3D11Ctx_UpdateSubresource_AnyThread(group->bufferPair[0], 0, &vertexBox, group->vertexCopy, 0, 0, loaderThread);
        const D3D11_BOX indexBox = {0, 0, 0, static_cast<UINT>(group->indexTotal * 2), 1, 1};
        D3D11Ctx_UpdateSubresource_AnyThread(group->bufferPair[1], 0, &indexBox, group->indexCopy, 0, 0, loaderThread);
      }
      group = next;
    }
  }
}

void FreeCopies(ModelBaseHandleData* base) {
  for (int category = 0; category < kModelBufferCategoryCount; ++category) {
    for (D3D11ModelBufferGroup* group = FirstGroup(base, category); group != nullptr; group = group->next) {
      DV_FREE(group->vertexCopy);
      DV_FREE(group->indexCopy);
      // The nodes live on after this, and ReleaseGroupObjects will free the same fields later, so
      // they must not keep the old addresses.
      group->vertexCopy = nullptr;
      group->indexCopy = nullptr;
    }
  }
}

bool BeingLoaded(const ModelHandleData* instance) { return instance->header.pendingLoads != 0; }

}  // namespace

// Builds the geometry in a fixed order: place the lists, create buffers and staging copies, fill,
// upload, free the copies. A base already set up returns 0 unchanged. buffersSetUp is raised only
// at the end, so a failed call leaves the base empty and can be repeated.
int MV1_D3D11_CreateBaseVertexBuffers_PF(HandleId handle, int option, int loaderThread) {
  ModelBaseHandleData* base = MV1_GetModelBaseRecord(handle);
  if (base == nullptr) return -1;
  if (base->buffersSetUp) return 0;
  base->setupOption = option;
  // PlaceLists appends to whatever chains exist and skips some lists without touching them, so it
  // needs empty chains and cleared places.
  ReleaseAllGroups(base, loaderThread);
  if (PlaceLists(base) != 0 || CreateGroupBuffers(base, loaderThread) != 0) {
    ReleaseAllGroups(base, loaderThread);
    return -1;
  }
  for (int l = 0; l < base->triangleListCount; ++l) FillList(base, base->triangleLists[l]);
  UploadGroups(base, loaderThread);
  FreeCopies(base);
  base->buffersSetUp = 1;
  // Instances that exist already could not get their own buffers while the lists had no group,
  // since those take the stride from it. Instances with pending loads are passed over, and a
  // failure here does not change the result.
  for (ModelHandleData* instance = base->firstInstance; instance != nullptr; instance = instance->nextInstance)
    if (!BeingLoaded(instance)) MV1_CreateModelVertexBuffers_PF(instance->header.handle, loaderThread);
  return 0;
}

// Gives the lists of shape meshes storage of their own in this instance: plain memory for SkinFree
// lists, a vertex buffer for the others. Slots that are already filled are kept, so the call can
// be repeated, and after a failure the next call goes on with what is still missing.
int MV1_D3D11_CreateModelVertexBuffers_PF(HandleId handle, int loaderThread) {
  if (!g_ModelModule.initialised) return -1;
  ModelHandleData* instance =
      loaderThread ? reinterpret_cast<ModelHandleData*>(Handle_GetLoadedRecord(HandleType_Model, handle, 1))
                   : MV1_GetModelRecord(handle);
  if (instance == nullptr) return -1;
  ModelBaseHandleData* base = instance->base;
  if (base == nullptr) return 0;
  for (int f = 0; f < base->frameCount; ++f) {
    const ModelBaseFrame& baseFrame = base->frames[f];
    if (baseFrame.shapeCount == 0) continue;
    for (int m = 0; m < baseFrame.meshCount; ++m) {
      const ModelBaseMesh* baseMesh = baseFrame.firstMesh + m;
      if (!baseMesh->shapeFlag) continue;
      // The instance's meshes lie in the same order as the base's, so the base mesh's position in
      // its array is also the index here.
      ModelMesh& mesh = instance->meshes[baseMesh - base->meshes];
      for (int l = 0; l < baseMesh->triangleListCount && mesh.firstListInstance != nullptr; ++l) {
        ModelTriangleList& list = baseMesh->firstTriangleList[l];
        ModelInstanceVertexSlot* slot = mesh.firstListInstance[l].vertexSlot;
        if (slot == nullptr) continue;
        if (list.type == ModelTriangleList_SkinFree) {
          if (slot->first != nullptr) continue;
          slot->first = DV_ALLOC(static_cast<size_t>(list.vertexCount) * 12);
          if (slot->first == nullptr) return -1;
        } else {
          const D3D11ModelBufferGroup* group = MV1_D3D11_ListGroup(&list);
          // Without a group the stride is unknown, so the list is left for the call that follows
          // the base's own setup.
          if (slot->second != nullptr || group == nullptr) continue;
          // Every copy the batched draw reads from the base's buffer: the own buffer stands in for it.
          const int copies = MV1_InstanceBatchCopies(&list, base->instancedDrawing);
          ID3D11Buffer* buffer = nullptr;
          if (CreateBuffer(static_cast<UINT>(group->vertexStride * list.vertexCount * copies),
                           D3D11_BIND_VERTEX_BUFFER, &buffer, loaderThread) < 0)
            return -1;
          slot->second = buffer;
        }
        // Reached only when storage was just made. It has no content yet, so the instance and the
        // frame are flagged for a shape refresh.
        instance->shapeRefresh = 1;
        instance->frames[f].shapeChanged = 1;
      }
    }
  }
  return 0;
}

// Clearing the lists' groups makes DrawList skip them from here on, and resetting buffersSetUp
// lets the base be built again. A base that was not set up returns 0 and its instances are left
// alone.
int MV1_D3D11_ReleaseBaseVertexBuffers_PF(HandleId handle) {
  ModelBaseHandleData* base = MV1_GetModelBaseRecord(handle);
  if (base == nullptr) return -1;
  if (!base->buffersSetUp) return 0;
  ReleaseAllGroups(base, 0);
  base->buffersSetUp = 0;
  for (ModelHandleData* instance = base->firstInstance; instance != nullptr; instance = instance->nextInstance)
    if (!BeingLoaded(instance)) MV1_ReleaseModelVertexBuffers_PF(instance->header.handle);
  return 0;
}

// Walks the instance's flat list table instead of frames and meshes, and so reaches every slot
// whether or not its mesh has shapes. Both fields are nulled, which is what lets
// MV1_D3D11_CreateModelVertexBuffers_PF fill them again.
int MV1_D3D11_ReleaseModelVertexBuffers_PF(HandleId handle) {
  auto* instance = reinterpret_cast<ModelHandleData*>(Handle_GetLoadedRecord(HandleType_Model, handle, 1));
  if (instance == nullptr) return -1;
  const ModelBaseHandleData* base = instance->base;
  if (base == nullptr || base->triangleListCount == 0 || instance->listInstances == nullptr) return 0;
  for (int l = 0; l < base->triangleListCount; ++l) {
    ModelInstanceVertexSlot* slot = instance->listInstances[l].vertexSlot;
    if (slot == nullptr) continue;
    DV_FREE(slot->first);
    slot->first = nullptr;
    if (slot->second != nullptr) D3D11Obj_ReleaseBuffer(static_cast<ID3D11Buffer*>(slot->second));
    slot->second = nullptr;
  }
  return 0;
}

int MV1_D3D11_FreeBaseElementData_PF(ModelTriangleList* list) {
  DV_FREE(list->backEndBlock);
  list->backEndBlock = nullptr;
  return 0;
}

int MV1_D3D11_ShutdownRenderer_PF() {
  MV1_D3D11_FreeScratchBuffer();
  return 0;
}

}  // namespace DiVod
