#pragma once

// Drawing of one model instance through the back end, and the bookkeeping that decides what is
// visible with which colour scales: change bits, the propagation of visibility, colour scales and
// opacity down the frame hierarchy, and the per-mesh semi-transparency decision.
// Every graphics operation that draws or changes device state first calls MV1_FlushDeferredDraw,
// so that a queued instance reaches the device before anything else.

#include "media/model/model_records.h"
#include "media/model/model_system.h"

namespace DiVod {

// Clears the deferred instance, then draws it.
int MV1_DrawDeferredInstance();

// 0 when nothing is pending (a single pointer test), else the result of the deferred draw.
inline int MV1_FlushDeferredDraw() {
  return g_ModelModule.deferredInstance == nullptr ? 0 : MV1_DrawDeferredInstance();
}

int MV1_DrawModelMeshes(ModelHandleData* instance);
// 1 semi-transparent, 0 opaque, -1 for an invalid handle or mesh index; cached in the mesh.
int MV1_IsMeshSemiTransparent(HandleId instance, int mesh);
// Recomputes effective visibility, colour scales and opacity (frame null: the mesh's frame).
void MV1_RefreshDrawState(ModelFrame* frame, ModelMesh* mesh);
void MV1_ChangeMask_Set(const ModelChangePair* pair);
void MV1_ChangeMask_Clear(const ModelChangePair* pair);
// 0 when every frame of the instance lies at most kModelFrameDepthLimit levels deep (and the
// parent links end), else -1: a builder of records refuses such an instance.
int MV1_CheckFrameHierarchy(const ModelHandleData* instance);
// Whether the owner's own change bit is set.
bool MV1_ChangeMask_IsSet(const ModelChangePair* pair);
// 1 when a texture's U or V scale differs from 1 by more than 1e-4 (the back ends then give the
// texture coordinates a scaling transform), else 0.
int MV1_IsTextureScale(float scaleU, float scaleV);

}  // namespace DiVod
