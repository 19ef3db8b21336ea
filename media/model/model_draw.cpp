/*
 * Draws a model instance by gathering its visible meshes into lists and rendering these in order,
 * opaque before semi-transparent before late ones. Gathering brings effective visibility, colour
 * scales and opacity up to date on demand: change bits mark stale frames and meshes, and a refresh
 * recombines them from the parents downwards. Recombining a mesh also drops its cached
 * semi-transparency answer, which is worked out again when next needed. The lists live in a work
 * buffer shared through g_ModelModule, as does the saved colour addition, so one draw must finish
 * before another starts.
 */
#include "media/model/model_draw.h"

#include <cstring>

#include "media/base/memory.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/model/model_backend.h"
#include "media/sound/movie.h"

namespace DiVod {

namespace {

// Three slices of the shared work buffer, each with room for every mesh of the model, so appending
// needs no bounds check as long as a mesh is collected once.
struct DrawLists {
  ModelMesh** opaque;
  ModelMesh** semiTransparent;
  ModelMesh** late;
  int opaqueCount = 0, semiTransparentCount = 0, lateCount = 0;
};

// The parent's effective state a child combines with: a frame's, or the instance level's for a
// root frame.
struct ParentState {
  // The scales are pointed to, not copied, so the owner must outlive this value.
  uint8_t visible;
  uint8_t colourScaleFlag;
  const float* colourScales;
  float opacity;
};

template <typename Owner>
ParentState EffectiveOf(const Owner& owner) {
  return {owner.effectiveVisible, owner.effectiveColourScaleFlag, owner.effectiveColourScales, owner.effectiveOpacity};
}

// The instance has no effective fields, since nothing stands above it; its own values serve as the
// parent state of root frames.
ParentState InstanceLevelOf(const ModelHandleData& instance) {
  return {instance.visible, instance.colourScaleFlag, instance.colourScales, instance.opacity};
}

ParentState ParentOf(const ModelFrame& frame) {
  return frame.parent != nullptr ? EffectiveOf(*frame.parent) : InstanceLevelOf(*frame.instance);
}

// Frames and meshes combine their own values with the parent's the same way.
template <typename Child>
void Combine(Child& child, const ParentState& parent) {
  // A clear flag means the scales count as all ones and the array is not to be read. When both
  // flags are clear the child's effective array keeps old contents, so readers must test
  // effectiveColourScaleFlag first.
  if (!parent.colourScaleFlag) {
    if (child.colourScaleFlag) std::memcpy(child.effectiveColourScales, child.colourScales, sizeof(child.colourScales));
    child.effectiveColourScaleFlag = child.colourScaleFlag;
  } else if (!child.colourScaleFlag) {
    std::memcpy(child.effectiveColourScales, parent.colourScales, sizeof(child.effectiveColourScales));
    child.effectiveColourScaleFlag = 1;
  } else {
    for (int index = 0; index < kModelColourScaleCount; ++index)
      child.effectiveColourScales[index] = parent.colourScales[index] * child.colourScales[index];
    child.effectiveColourScaleFlag = 1;
  }
  // Opacities multiply down the hierarchy: 0.5 under a parent of 0.5 gives 0.25. The parent must
  // therefore be combined before its children.
  child.effectiveOpacity = parent.opacity * child.opacity;
  child.effectiveVisible = child.visible && parent.visible ? 1 : 0;
}

void CombineMesh(ModelMesh& mesh) {
  Combine(mesh, EffectiveOf(*mesh.frame));
  // The decision depends on the effective opacity and diffuse alpha scale just recomputed, so the
  // cached answer no longer holds.
  mesh.semiTransparencyDetermined = 0;
}

// Clears one owner's bit and leaves its descendants' alone, unlike MV1_ChangeMask_Clear.
void ClearOwnBit(const ModelChangePair* pair) {
  if (pair->mask != nullptr && pair->word != nullptr) *pair->word &= ~pair->mask->ownBit;
}

// The draw work buffer holds at least `meshes` pointers per list; false when it cannot be made.
bool EnsureWorkBuffer(int meshes) {
  ModelModuleState& state = g_ModelModule;
  if (state.drawWorkCapacity >= meshes) return true;
  // The old block is freed before the new one is requested, as its contents are not needed between
  // draws. On failure the capacity drops to 0, so a later draw tries again.
  Mem_Free(state.drawWork);
  state.drawWork = static_cast<ModelMesh**>(Mem_AllocTagged(sizeof(ModelMesh*) * 3 * static_cast<size_t>(meshes), "ViDorid", 459));
  state.drawWorkCapacity = state.drawWork != nullptr ? meshes : 0;
  return state.drawWork != nullptr;
}

void AdvanceMovieTextures(ModelHandleData* instance) {
  for (int index = 0; index < instance->base->textureCount; ++index) {
    const ModelTexture& slot = instance->textures[index];
    if (!slot.useOverride) continue;
    GraphHandleData* graph = GraphHandle_GetRecord(slot.overrideGraph, 0);
    if (graph != nullptr && graph->orig != nullptr && graph->orig->movieHandle != -1)
      Movie_UpdateFrame(graph->orig->movieHandle, 0);
  }
}

// The frame's box corners in world space, culled against the view volume.
bool IsFrameCulled(const ModelFrame& frame) {
  // The corner table holds indices into box: the first picks x from 0 or 3, the second y from 1 or
  // 4, the third z from 2 or 5. So {3, 4, 2} is the corner x1, y1, z0.
  const float* box = frame.baseFrame->box;
  static const int kCorners[8][3] = {{0, 1, 2}, {3, 1, 2}, {3, 4, 2}, {0, 4, 2},
                                     {0, 4, 5}, {0, 1, 5}, {3, 1, 5}, {3, 4, 5}};
  Vec3F corners[8];
  // localToWorld is a union, so this flag must match the precision its matrix was written in. In
  // double precision the sum is narrowed to float at the end, after the translation is added.
  const bool dual = g_GraphicsSystem.doublePrecisionMatrix != 0;
  for (int corner = 0; corner < 8; ++corner) {
    const double x = box[kCorners[corner][0]], y = box[kCorners[corner][1]], z = box[kCorners[corner][2]];
    float out[3];
    for (int row = 0; row < 3; ++row) {
      if (dual) {
        const double* m = frame.localToWorld.dual.m[row];
        out[row] = static_cast<float>(m[0] * x + m[1] * y + m[2] * z + m[3]);
      } else {
        const float* m = frame.localToWorld.single.m[row];
        out[row] = m[0] * static_cast<float>(x) + m[1] * static_cast<float>(y) + m[2] * static_cast<float>(z) + m[3];
      }
    }
    corners[corner] = {out[0], out[1], out[2]};
  }
  return Camera_IsBoxCulled(corners) == 1;
}

int MaterialNumber(const ModelBaseHandleData* base, const ModelMesh* mesh) {
  // The position in the base's material array serves as the sort key, so baseMaterial must point
  // into that array.
  return static_cast<int>(mesh->material->baseMaterial - base->materials);
}

// Before the first entry of a greater material number: equal numbers keep their visiting order.
void InsertByMaterial(DrawLists& lists, const ModelBaseHandleData* base, ModelMesh* mesh) {
  const int number = MaterialNumber(base, mesh);
  int at = 0;
  while (at < lists.opaqueCount && MaterialNumber(base, lists.opaque[at]) <= number) ++at;
  // Inserting material 3 into 1, 3, 5 stops at position 2 and shifts the 5 up by one.
  std::memmove(lists.opaque + at + 1, lists.opaque + at, sizeof(ModelMesh*) * (lists.opaqueCount - at));
  lists.opaque[at] = mesh;
  lists.opaqueCount += 1;
}

void SortMesh(DrawLists& lists, ModelHandleData* instance, ModelMesh* mesh) {
  // A material-sorted model puts all its visible meshes in the opaque list without testing
  // transparency, so they are drawn in the opaque pass.
  if (instance->base->materialSort) {
    InsertByMaterial(lists, instance->base, mesh);
    return;
  }
  // The returned value is not needed here: the call stores its answer in the mesh, where the next
  // test reads it.
  if (!mesh->semiTransparencyDetermined)
    MV1_IsMeshSemiTransparent(instance->header.handle, static_cast<int>(mesh - instance->meshes));
  if (!mesh->semiTransparent) {
    lists.opaque[lists.opaqueCount++] = mesh;
  } else if (mesh->baseMesh->lateOrder) {
    lists.late[lists.lateCount++] = mesh;
  } else {
    lists.semiTransparent[lists.semiTransparentCount++] = mesh;
  }
}

void CollectFrame(DrawLists& lists, ModelHandleData* instance, ModelFrame& frame) {
  if (frame.baseFrame->meshCount == 0) return;
  // Must precede the visibility test, which would otherwise read a stale effective value.
  if (MV1_ChangeMask_IsSet(&frame.drawStateChange)) MV1_RefreshDrawState(&frame, nullptr);
  if (!frame.effectiveVisible) return;
  // The box is placed with the frame's one matrix, so the test is left out for an instanced base.
  // It is also skipped during shadow map setup and for frames that opt out.
  if (!instance->base->instancedDrawing && !g_GraphicsSystem.shadowMapSetup && !frame.baseFrame->noCulling &&
      IsFrameCulled(frame))
    return;
  for (int index = 0; index < frame.baseFrame->meshCount; ++index) {
    ModelMesh* mesh = frame.firstMesh + index;
    // A mesh can be marked on its own while its frame is up to date, so it needs its own check.
    if (MV1_ChangeMask_IsSet(&mesh->drawStateChange)) MV1_RefreshDrawState(nullptr, mesh);
    if (!mesh->effectiveVisible) continue;
    SortMesh(lists, instance, mesh);
  }
}

void RenderList(ModelMesh** meshes, int count) {
  for (int index = 0; index < count; ++index) MV1_RenderMesh_PF(meshes[index], -1);
}

// Whether the first diffuse texture's image has alpha, by the slot's choice of graph.
bool TextureHasAlpha(const ModelHandleData* instance, int index) {
  // A missing slot counts as having no alpha and does not make the mesh semi-transparent.
  if (instance->textures == nullptr || index < 0 || index >= instance->base->textureCount) return false;
  const ModelTexture& slot = instance->textures[index];
  // An override wins over a replacement, which wins over the base texture and its alternative.
  if (slot.useOverride) return slot.overrideAlpha != 0;
  if (slot.useReplacement) return slot.replacementAlpha != 0;
  const ModelBaseTexture* texture = slot.baseTexture;
  if (texture == nullptr) return false;
  return (texture->useAlternative ? texture->alternativeAlpha : texture->alpha) != 0;
}

bool IsMeshOpaque(const ModelHandleData* instance, const ModelMesh& mesh) {
  const ModelMaterial& material = *mesh.material;
  const int blendMode = mesh.blendModeOverride == -1 ? material.blendMode : mesh.blendModeOverride;
  const int blendParameter = mesh.blendParameterOverride == -1 ? material.blendParameter : mesh.blendParameterOverride;
  // Anything but mode 1 at the full parameter of 255 counts as semi-transparent, whatever the
  // colours are.
  if (blendMode != 1 || blendParameter != 255) return false;
  if (!mesh.baseMesh->useVertexDiffuse) {
    if (material.diffuse[3] != 1.0f) return false;
    // Each factor is tested apart, not their product: a diffuse alpha of 0.5 with a scale of 2
    // still counts as semi-transparent.
    if (mesh.effectiveColourScaleFlag && mesh.effectiveColourScales[kModelColourScaleDiffuseAlpha] != 1.0f) return false;
  } else if (mesh.baseMesh->vertexAlpha != 0) {
    return false;
  }
  if (mesh.effectiveOpacity != 1.0f) return false;
  return material.diffuseTextureCount <= 0 || !TextureHasAlpha(instance, material.diffuseTexture[0]);
}

struct WalkEntry {
  ModelFrame* frame;
  bool visitSiblings;
};

// Depth first over a subtree (and the following siblings when asked), recombining every frame
// and its meshes. The stack never grows past its end: a builder refuses deeper hierarchies.
void WalkFrames(ModelFrame* start, bool visitSiblings) {
  // At most one sibling waits per level, plus the child just pushed, so a frame at level 3 leaves
  // at most four entries. Hierarchies within the limit therefore fit.
  WalkEntry stack[kModelFrameDepthLimit];
  int depth = 0;
  stack[depth++] = {start, visitSiblings};
  while (depth > 0) {
    const WalkEntry entry = stack[--depth];
    ModelFrame& frame = *entry.frame;
    Combine(frame, ParentOf(frame));
    frame.derivedState = 0;
    for (int index = 0; index < frame.baseFrame->meshCount; ++index) CombineMesh(frame.firstMesh[index]);
    // Pushed before the child, so the child's subtree is popped and finished first.
    if (entry.visitSiblings && frame.nextSibling != nullptr && depth < kModelFrameDepthLimit)
      stack[depth++] = {frame.nextSibling, true};
    if (frame.firstChild != nullptr && depth < kModelFrameDepthLimit) stack[depth++] = {frame.firstChild, true};
  }
}

}  // namespace

int MV1_DrawDeferredInstance() {
  ModelHandleData* instance = g_ModelModule.deferredInstance;
  // Cleared first, so the state setters that the drawing calls do not flush again.
  g_ModelModule.deferredInstance = nullptr;
  if (instance == nullptr) return 0;
  return MV1_DrawModelMeshes(instance);
}

int MV1_DrawModelMeshes(ModelHandleData* instance) {
  ModelModuleState& state = g_ModelModule;
  if (!state.initialised || instance == nullptr || instance->base == nullptr) return -1;
  ModelBaseHandleData* base = instance->base;
  AdvanceMovieTextures(instance);
  const int meshCount = base->meshCount;
  // Fails before any device state is touched, so there is nothing to restore.
  if (!EnsureWorkBuffer(meshCount)) return -1;
  // With 10 meshes the lists start at entries 0, 10 and 20.
  DrawLists lists{state.drawWork, state.drawWork + meshCount, state.drawWork + 2 * meshCount};
  if (base->shapeCount != 0) MV1_RefreshModelVertices_PF(instance->header.handle);
  DrawState_GetColorAdd(&state.savedColourAdd[0], &state.savedColourAdd[1], &state.savedColourAdd[2]);
  MV1_BeginModelDraw_PF(instance);
  for (int index = 0; index < base->frameCount; ++index) CollectFrame(lists, instance, instance->frames[index]);
  const int mode = state.semiTransparentDrawMode;
  // Mode 0 draws everything, 1 the semi-transparent and late lists, 2 the opaque list; other
  // values draw none.
  if (mode == 0 || mode == 2) RenderList(lists.opaque, lists.opaqueCount);
  if (mode == 0 || mode == 1) {
    RenderList(lists.semiTransparent, lists.semiTransparentCount);
    RenderList(lists.late, lists.lateCount);
  }
  MV1_EndModelDraw_PF();
  DrawState_SetColorAdd(state.savedColourAdd[0], state.savedColourAdd[1], state.savedColourAdd[2]);
  // The queued copies are used up by this draw. The early failures above return without resetting
  // the count.
  instance->instancedDrawCount = 0;
  return 0;
}

int MV1_IsMeshSemiTransparent(HandleId handle, int meshIndex) {
  if (!g_ModelModule.initialised) return -1;
  ModelHandleData* instance = MV1_GetModelRecord(handle);
  if (instance == nullptr || instance->base == nullptr || meshIndex < 0 || meshIndex >= instance->base->meshCount)
    return -1;
  ModelMesh& mesh = instance->meshes[meshIndex];
  // Comes before the cache test, because refreshing may discard the cached answer. Changes to
  // other inputs, such as a blend mode or texture slot, must clear the cache flag or set the
  // mesh's change bit.
  if (MV1_ChangeMask_IsSet(&mesh.drawStateChange)) MV1_RefreshDrawState(nullptr, &mesh);
  if (mesh.semiTransparencyDetermined) return mesh.semiTransparent;
  mesh.semiTransparent = IsMeshOpaque(instance, mesh) ? 0 : 1;
  mesh.semiTransparencyDetermined = 1;
  return mesh.semiTransparent;
}

void MV1_RefreshDrawState(ModelFrame* frame, ModelMesh* mesh) {
  if (frame == nullptr) {
    if (mesh == nullptr) return;
    frame = mesh->frame;
  }
  // Marking a frame also marks its descendants, so a clean frame has current effective values and
  // the mesh alone needs recombining.
  if (!MV1_ChangeMask_IsSet(&frame->drawStateChange)) {
    if (mesh == nullptr) return;
    CombineMesh(*mesh);
    ClearOwnBit(&mesh->drawStateChange);
    return;
  }
  ModelHandleData* instance = frame->instance;
  // The everything-changed bit: all words are zeroed and the walk starts at frame 0 with siblings,
  // which must be the first root for all roots to be reached. The bit takes effect here only if
  // the frame's own bit is set too.
  if (instance->changeWords != nullptr && (instance->changeWords[0] & 1) != 0) {
    std::memset(instance->changeWords, 0, static_cast<size_t>(instance->changeWordsSize));
    WalkFrames(&instance->frames[0], true);
    return;
  }
  // Climbs to the highest marked ancestor in an unbroken chain, since starting lower would combine
  // with a stale parent. Clearing that ancestor's mask then matches the subtree being walked.
  ModelFrame* top = frame;
  while (top->parent != nullptr && MV1_ChangeMask_IsSet(&top->parent->drawStateChange)) top = top->parent;
  MV1_ChangeMask_Clear(&top->drawStateChange);
  WalkFrames(top, false);
}

int MV1_CheckFrameHierarchy(const ModelHandleData* instance) {
  const int frames = instance->base != nullptr ? instance->base->frameCount : 0;
  for (int index = 0; index < frames; ++index) {
    int depth = 0;
    // The frame itself counts as level one. The limit also ends the loop when parent links form a
    // cycle.
    for (const ModelFrame* frame = &instance->frames[index]; frame != nullptr; frame = frame->parent)
      if (++depth > kModelFrameDepthLimit) return -1;
  }
  return 0;
}

bool MV1_ChangeMask_IsSet(const ModelChangePair* pair) {
  return pair->mask != nullptr && pair->word != nullptr && (*pair->word & pair->mask->ownBit) != 0;
}

void MV1_ChangeMask_Set(const ModelChangePair* pair) {
  // An owner already marked is skipped, which relies on its descendants having been marked with
  // it.
  if (pair->mask == nullptr || pair->word == nullptr || MV1_ChangeMask_IsSet(pair)) return;
  const ModelChangeMask& mask = *pair->mask;
  if (mask.maskWords == nullptr) {
    *pair->word |= mask.ownBit;
    return;
  }
  // The mask lines up with the owner's word, so masks 0x30 and 0x1 set bits 4 and 5 there and bit
  // 0 of the next word. They must include ownBit, or the owner would not read as changed.
  for (int index = 0; index < mask.maskWordCount; ++index) pair->word[index] |= mask.maskWords[index];
}

// Drops the marks of the descendants too, so the caller must recompute the whole subtree.
void MV1_ChangeMask_Clear(const ModelChangePair* pair) {
  if (pair->mask == nullptr || pair->word == nullptr) return;
  const ModelChangeMask& mask = *pair->mask;
  if (mask.maskWords == nullptr) {
    *pair->word &= ~mask.ownBit;
    return;
  }
  for (int index = 0; index < mask.maskWordCount; ++index) pair->word[index] &= ~mask.maskWords[index];
}

// One axis out of range is enough: 1 by 0.5 gives 1, while 1.00005 on both axes gives 0. Negative
// scales fall below the lower bound and count as scaled.
int MV1_IsTextureScale(float scaleU, float scaleV) {
  // Against the bounds as floats: a scale stored as 1.0001 lies on the bound, not past it.
  return scaleU > 1.0001f || scaleU < 0.9999f || scaleV > 1.0001f || scaleV < 0.9999f ? 1 : 0;
}

}  // namespace DiVod
