#pragma once

// What a model base and a model instance own and how it is freed when their handles go: the two
// terminate callbacks of the model handle types, and the steps they take (animation detaching,
// cached copies, pooled structures, physics objects).

#include "media/base/handle.h"
#include "media/model/model_records.h"

namespace DiVod {

// Terminate callback of type 13: 1 keeps the record while references remain, 0 once freed.
int MV1_ReleaseModelBase(ModelBaseHandleData* base);
// Terminate callback of type 14: always 0.
int MV1_ReleaseModel(ModelHandleData* instance);

int MV1_DetachAnimation(HandleId instance, int slot);
// frame < 0 and mesh < 0: the instance's block 2A + B; a frame alone: that frame's block 2A + B;
// a mesh (within the frame when it is valid): the mesh's block A.
int MV1_FreeCachedCopy(HandleId instance, int frame, int flagA, int flagB, int mesh);
int MV1_FreePooledStructure(HandleId instance, int frame, int mesh);
int MV1_ReleaseModelPhysics(ModelHandleData* instance);
// -1 when the world has no dynamics world.
int MV1_ReleasePhysicsWorld(ModelPhysicsWorld* world);

}  // namespace DiVod
