/*
 * Frees what a model base or a model instance owns when its handle goes. An instance detaches its
 * animations, gives up its buffers, caches, physics objects and replacement textures, leaves its
 * base's instance list and then deletes the base's handle, which drops one reference. The base is
 * reference counted and frees its data only when the last reference goes. The instance's steps
 * read counts through the base, so they must run before that deletion. FreeOwned and DeleteOwned
 * null the pointers they free, so a repeated step finds nothing left to do.
 */
#include "media/model/model_release.h"

#include <btBulletDynamicsCommon.h>

#include "media/base/memory.h"
#include "media/graphics/graph_handle.h"
#include "media/model/model_backend.h"
#include "media/model/model_draw.h"
#include "media/model/model_system.h"

namespace DiVod {

namespace {

// Nonzero while an instance drops its reference on its base by deleting the base's handle.
int droppingInstanceReference = 0;

// Takes the pointer by reference so that the owner's field itself becomes null; freeing the same
// field again then does nothing.
template <typename T>
void FreeOwned(T*& block) {
  if (block == nullptr) return;
  Mem_Free(block);
  block = nullptr;
}

// A clear flag leaves both pointers untouched. The flag stays set after the release, and a second
// call does nothing because both pointers are null by then.
void FreeOwnedPair(ModelOwnedPair& pair) {
  if (!pair.flag) return;
  FreeOwned(pair.first);
  FreeOwned(pair.second);
}

// Every block of a chain; each block holds the address of the next.
void FreeChain(ModelChainBlock* block) {
  while (block != nullptr) {
    // The link lives inside the block, so it must be read before the block is freed.
    ModelChainBlock* next = block->next;
    Mem_Free(block);
    block = next;
  }
}

void FreePooled(ModelPooledStructure*& field) {
  ModelPooledStructure* pooled = field;
  // Emptied before anything is freed, so the owning record does not point at a structure that is
  // being taken apart.
  field = nullptr;
  if (pooled == nullptr) return;
  FreeChain(pooled->chain);
  Mem_Free(pooled);
}

// The valid mark is cleared even when there was no block, so it cannot outlive the copy it vouches
// for.
void FreeCachedBlock(void*& block, uint8_t& valid) {
  FreeOwned(block);
  valid = 0;
}

// An instance without a base counts as having no frames, so loops and range checks built on this
// need no null test of their own. MeshCountOf does the same for meshes.
int FrameCountOf(const ModelHandleData* instance) {
  return instance->base != nullptr ? instance->base->frameCount : 0;
}

int MeshCountOf(const ModelHandleData* instance) {
  return instance->base != nullptr ? instance->base->meshCount : 0;
}

// The mesh a (frame, mesh) pair names: within the frame when the frame index is valid, else among
// all the instance's meshes; null when out of range.
ModelMesh* MeshAt(ModelHandleData* instance, int frame, int mesh) {
  if (mesh < 0) return nullptr;
  if (frame >= 0 && frame < FrameCountOf(instance)) {
    ModelFrame& owner = instance->frames[frame];
    // The limit is the frame's own mesh count: in a frame with 3 meshes, mesh 4 gives null even if
    // the model has 20.
    if (mesh >= owner.baseFrame->meshCount) return nullptr;
    return owner.firstMesh + mesh;
  }
  if (mesh >= MeshCountOf(instance)) return nullptr;
  return &instance->meshes[mesh];
}

void ReleaseBaseTextures(ModelBaseHandleData* base) {
  for (int index = 0; base->textures != nullptr && index < base->textureCount; ++index) {
    ModelBaseTexture& texture = base->textures[index];
    FreeOwnedPair(texture.ownedPair1);
    FreeOwnedPair(texture.ownedPair2);
    FreeOwned(texture.singleBlock1);
    FreeOwnedPair(texture.ownedPair3);
    FreeOwned(texture.singleBlock2);
    GraphHandle_Delete(texture.graph);
    texture.graph = 0;
  }
  // The array is freed by itself only when it was allocated by itself, and only after the loop has
  // finished reading its entries.
  if (base->texturesAllocatedApart) FreeOwned(base->textures);
}

// Frees the buffers that the entries of each array point to, but not the arrays. Shape, normal,
// vertex and triangle list buffers each have their own ownership flag, and a buffer whose flag is
// clear is left alone.
void ReleaseBaseGeometry(ModelBaseHandleData* base) {
  for (int index = 0; base->shapeData != nullptr && index < base->shapeCount; ++index) {
    ModelShapeDataEntry& entry = base->shapeData[index];
    if (entry.owned) FreeOwned(entry.data);
  }
  for (int index = 0; base->frames != nullptr && index < base->frameCount; ++index) {
    ModelBaseFrame& frame = base->frames[index];
    if (frame.normalsOwned) FreeOwned(frame.normals);
  }
  for (int index = 0; base->meshes != nullptr && index < base->meshCount; ++index) {
    ModelBaseMesh& mesh = base->meshes[index];
    if (mesh.verticesOwned) FreeOwned(mesh.vertices);
  }
  for (int index = 0; base->triangleLists != nullptr && index < base->triangleListCount; ++index) {
    ModelTriangleList& list = base->triangleLists[index];
    if (list.vertexMapOwned) FreeOwned(list.vertexMap);
    if (list.skinRecordsOwned) FreeOwned(list.skinRecords);
    // Runs for every list, whatever the two ownership flags above say.
    MV1_FreeBaseElementData_PF(&list);
  }
  for (int index = 0; base->flaggedPairs != nullptr && index < base->flaggedPairCount; ++index) {
    ModelFlaggedPairEntry& entry = base->flaggedPairs[index];
    if (!entry.flag) continue;
    FreeOwned(entry.first);
    FreeOwned(entry.second);
  }
}

// The instance's cached copies and pooled structures, at instance, frame and mesh level.
void ReleaseInstanceCaches(ModelHandleData* instance) {
  // As block numbers 2A + B these pairs give 0, 2, 1 and 3, so all four blocks of the instance and
  // of each frame are reached.
  static const int kPairs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  const HandleId own = instance->header.handle;
  for (const auto& pair : kPairs) MV1_FreeCachedCopy(own, -1, pair[0], pair[1], -1);
  for (int frame = 0; frame < FrameCountOf(instance); ++frame)
    for (const auto& pair : kPairs) MV1_FreeCachedCopy(own, frame, pair[0], pair[1], -1);
  // A mesh picks its block by the first flag alone, so the four pairs visit each of its two blocks
  // twice; the second visit finds a null pointer.
  for (int mesh = 0; mesh < MeshCountOf(instance); ++mesh)
    for (const auto& pair : kPairs) MV1_FreeCachedCopy(own, -1, pair[0], pair[1], mesh);
  MV1_FreePooledStructure(own, -1, -1);
  for (int frame = 0; frame < FrameCountOf(instance); ++frame) MV1_FreePooledStructure(own, frame, -1);
  for (int mesh = 0; mesh < MeshCountOf(instance); ++mesh) MV1_FreePooledStructure(own, -1, mesh);
}

void ReleaseInstanceTextures(ModelHandleData* instance) {
  const int count = instance->base->textureCount;
  for (int index = 0; instance->textures != nullptr && index < count; ++index) {
    ModelTexture& slot = instance->textures[index];
    // Slots without a replacement are passed over; their owned blocks and graph field are not
    // touched.
    if (!slot.useReplacement) continue;
    for (void*& block : slot.ownedBlocks) FreeOwned(block);
    GraphHandle_Delete(slot.replacementGraph);
    slot.replacementGraph = -1;
    slot.useReplacement = 0;
  }
  if (instance->texturesAllocatedApart) FreeOwned(instance->textures);
}

// Closes the gap in the base's doubly linked list. With A, B, C linked, removing B joins A and C;
// removing A makes B the first. When the instance is alone, its neighbours are null, so first and
// last both become null.
void UnlinkFromBase(ModelHandleData* instance) {
  ModelBaseHandleData* base = instance->base;
  if (instance->nextInstance != nullptr) instance->nextInstance->previousInstance = instance->previousInstance;
  if (instance->previousInstance != nullptr) instance->previousInstance->nextInstance = instance->nextInstance;
  if (base->firstInstance == instance) base->firstInstance = instance->nextInstance;
  if (base->lastInstance == instance) base->lastInstance = instance->previousInstance;
  base->instanceCount -= 1;
}

// A motion object owned by an instance state may also be a body's motion state: the body lets go
// of it, so that the world's release does not delete it a second time.
void DetachMotionFromBodies(btDynamicsWorld* world, btMotionState* motion) {
  if (world == nullptr) return;
  btCollisionObjectArray& objects = world->getCollisionObjectArray();
  for (int index = 0; index < objects.size(); ++index) {
    // The upcast gives null for collision objects that are not rigid bodies, and those have no
    // motion state to compare.
    btRigidBody* body = btRigidBody::upcast(objects[index]);
    if (body != nullptr && body->getMotionState() == motion) body->setMotionState(nullptr);
  }
}

template <typename T>
void DeleteOwned(T*& object) {
  delete object;
  object = nullptr;
}

}  // namespace

int MV1_ReleaseModelBase(ModelBaseHandleData* base) {
  // The handle's own reference goes once; a later deletion of the handle would otherwise drop
  // a reference that belongs to a live instance.
  if (!droppingInstanceReference) {
    if (base->handleReferenceDropped) return 1;
    base->handleReferenceDropped = 1;
  }
  // With a count of 3, for the handle and two instances, deleting the handle leaves 2 and returns
  // 1. Releasing the first instance leaves 1, and releasing the second reaches 0 and goes on to
  // free the data.
  base->referenceCount -= 1;
  if (base->referenceCount >= 1) return 1;

  MV1_ReleaseBaseVertexBuffers_PF(base->header.handle);
  MV1_ReleaseBaseExtras_PF(base);
  if (base->vertexData != nullptr) {
    FreeOwned(base->vertexData);
    for (int& field : base->vertexDataFields) field = 0;
  }
  ReleaseBaseTextures(base);
  ReleaseBaseGeometry(base);
  FreeChain(base->blockChain);
  base->blockChain = nullptr;
  // Freed last, after the steps above have finished walking the arrays reached through the base.
  FreeOwned(base->dataBlock);
  return 0;
}

int MV1_ReleaseModel(ModelHandleData* instance) {
  if (instance->base != nullptr) {
    const HandleId own = instance->header.handle;
    // Must come before the slots are freed below, since detaching reads each slot and the
    // attachment it holds.
    for (int slot = 0; slot < instance->animationSlotCount; ++slot) MV1_DetachAnimation(own, slot);
    MV1_ReleaseModelVertexBuffers_PF(own);
    FreeOwned(instance->animationSlots);
    // Needs the base's frame and mesh counts, so it has to stay ahead of the handle deletion
    // below.
    ReleaseInstanceCaches(instance);
    if (instance->base->rigidBodyCount != 0) MV1_ReleaseModelPhysics(instance);
    ReleaseInstanceTextures(instance);
    UnlinkFromBase(instance);
    // Raised only around the deletion, so that MV1_ReleaseModelBase takes it as an instance's
    // reference and skips the test for the handle's own one.
    droppingInstanceReference += 1;
    Handle_Delete(instance->baseHandle);
    droppingInstanceReference -= 1;
  }
  // An instance that has no base skips everything above and gives up just this block.
  FreeOwned(instance->dataBlock);
  return 0;
}

// Empties one animation slot and marks what depended on it for recalculation. A slot that is not
// in use still returns 0 and still resets the two state fields; only a bad handle, a slot out of
// range or an uninitialised module gives -1.
int MV1_DetachAnimation(HandleId handle, int slot) {
  if (!g_ModelModule.initialised) return -1;
  ModelHandleData* instance = MV1_GetModelRecord(handle);
  if (instance == nullptr || slot < 0 || slot >= instance->animationSlotCount) return -1;
  ModelAnimSlot& target = instance->animationSlots[slot];
  if (target.inUse) {
    ModelAnimAttachment* attachment = target.attachment;
    // An attachment with no animation has no entries to walk, but it is still freed below.
    const int entries = attachment != nullptr && attachment->animation != nullptr ? attachment->animation->entryCount : 0;
    for (int entry = 0; entry < entries; ++entry) {
      ModelFrame* frame = attachment->frameEntries[entry].frame;
      if (frame == nullptr) continue;
      frame->instance->animationState1 = 0;
      // The frame loses an animation that drove it, so its matrix is marked as changed.
      MV1_ChangeMask_Set(&frame->matrixChange);
    }
    // Only after the loop above, which reads the frame entries through this attachment.
    FreeOwned(target.attachment);
    target.inUse = 0;
    const int frames = FrameCountOf(instance);
    for (int frame = 0; instance->frameSlots != nullptr && frame < frames; ++frame) {
      // The table holds one row per frame and one column per slot: with 8 slots, frame 3 and slot
      // 2 is cell 3 * 8 + 2 = 26. Clearing the column keeps no frame tied to the freed attachment.
      ModelFrameSlotEntry& cell = instance->frameSlots[frame * instance->animationSlotCount + slot];
      cell.attachment = nullptr;
      cell.inUse = 0;
    }
    instance->shapeRefresh = 1;
    // Only frames that have shapes are flagged, as the others have no shape result to refresh.
    for (int frame = 0; frame < frames; ++frame)
      if (instance->frames[frame].baseFrame->shapeCount != 0) instance->frames[frame].shapeChanged = 1;
    // Inside the in-use branch, so detaching the same slot twice lowers the count once.
    instance->attachedAnimationCount -= 1;
  }
  instance->animationState1 = 0;
  instance->animationState2 = 0;
  return 0;
}

// Returns 0 even when the chosen block was already empty; -1 means the handle, frame or mesh could
// not be resolved.
int MV1_FreeCachedCopy(HandleId handle, int frame, int flagA, int flagB, int mesh) {
  ModelHandleData* instance = MV1_GetModelRecord(handle);
  if (instance == nullptr) return -1;
  const int number = (flagA ? 2 : 0) + (flagB ? 1 : 0);
  if (frame < 0 && mesh < 0) {
    FreeCachedBlock(instance->cached[number], instance->cachedValid[number]);
  } else if (mesh < 0) {
    if (frame >= FrameCountOf(instance)) return -1;
    ModelFrame& owner = instance->frames[frame];
    FreeCachedBlock(owner.cached[number], owner.cachedValid[number]);
  } else {
    ModelMesh* owner = MeshAt(instance, frame, mesh);
    if (owner == nullptr) return -1;
    const int block = flagA ? 1 : 0;
    FreeCachedBlock(owner->cached[block], owner->cachedValid[block]);
  }
  return 0;
}

// Chooses its target as MV1_FreeCachedCopy does: both indices negative for the instance, a frame
// alone for that frame, otherwise the mesh that MeshAt finds.
int MV1_FreePooledStructure(HandleId handle, int frame, int mesh) {
  ModelHandleData* instance = MV1_GetModelRecord(handle);
  if (instance == nullptr) return -1;
  if (frame < 0 && mesh < 0) {
    FreePooled(instance->pooled);
  } else if (mesh < 0) {
    if (frame >= FrameCountOf(instance)) return -1;
    FreePooled(instance->frames[frame].pooled);
  } else {
    ModelMesh* owner = MeshAt(instance, frame, mesh);
    if (owner == nullptr) return -1;
    FreePooled(owner->pooled);
  }
  return 0;
}

int MV1_ReleaseModelPhysics(ModelHandleData* instance) {
  const ModelBaseHandleData* base = instance->base;
  for (int index = 0; instance->rigidBodies != nullptr && index < base->rigidBodyCount; ++index) {
    ModelRigidBodyState& state = instance->rigidBodies[index];
    // Only motions of kind 0 are deleted here. A motion of another kind that a body still holds is
    // deleted along with that body by MV1_ReleasePhysicsWorld.
    if (state.kind == 0 && state.motion != nullptr) {
      DetachMotionFromBodies(instance->physics.world, state.motion);
      DeleteOwned(state.motion);
    }
    state.references[0] = state.references[1] = nullptr;
  }
  for (int index = 0; instance->joints != nullptr && index < base->jointCount; ++index) {
    ModelJointState& state = instance->joints[index];
    if (state.kind == 0) state.reference = nullptr;
  }
  MV1_ReleasePhysicsWorld(&instance->physics);
  return 0;
}

int MV1_ReleasePhysicsWorld(ModelPhysicsWorld* physics) {
  btDynamicsWorld* world = physics->world;
  if (world == nullptr) return -1;
  // Constraints refer to the bodies they join, so they go first. Counting down keeps the remaining
  // indices valid while entries are removed.
  for (int index = world->getNumConstraints() - 1; index >= 0; --index) {
    btTypedConstraint* constraint = world->getConstraint(index);
    world->removeConstraint(constraint);
    delete constraint;
  }
  btCollisionObjectArray& objects = world->getCollisionObjectArray();
  for (int index = world->getNumCollisionObjects() - 1; index >= 0; --index) {
    btCollisionObject* object = objects[index];
    btRigidBody* body = btRigidBody::upcast(object);
    // Bullet does not delete a body's motion state with the body, so it is deleted here, before
    // the body that leads to it.
    if (body != nullptr && body->getMotionState() != nullptr) delete body->getMotionState();
    world->removeCollisionObject(object);
    delete object;
  }
  DeleteOwned(physics->pairCallback);
  // The world uses the solver, broadphase, dispatcher and configuration without owning them, so it
  // is deleted before them. Its pointer is null afterwards, and a second call returns -1.
  DeleteOwned(physics->world);
  DeleteOwned(physics->solver);
  DeleteOwned(physics->broadphase);
  DeleteOwned(physics->dispatcher);
  DeleteOwned(physics->collisionConfiguration);
  return 0;
}

}  // namespace DiVod
