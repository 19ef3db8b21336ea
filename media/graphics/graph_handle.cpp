/*
 * Manages the life of graph handles: finding a record, deriving a graph that shows part of
 * another, reporting sizes and releasing everything on deletion. Several graphs can share one
 * GraphOrigData through its reference count, and each keeps its own offsets and size within it.
 * Lookups normally wait until a pending load has finished; a noWait or loaderThread argument skips
 * that, which the code doing the loading needs because it would otherwise wait for itself. A
 * derivation clamps the rectangle, links the shared image and then builds the draw pieces, while
 * deletion runs through GraphHandle_OnDelete, which gives the reference back.
 */
#include "media/graphics/graph_handle.h"

#include <cstring>

#include "media/base/async_load.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shader_handles.h"

namespace DiVod {

namespace {

// Checks type bits and slot range before the slot is read, so a stale or foreign handle value
// gives null. It does not wait, and the record it returns may still be loading. The type itself is
// not checked and must be a valid table index.
HandleHeader* LookupOfType(int type, int handle) {
  const HandleTypeEntry& entry = HandleTypeTable[type];
  if (!entry.registered || handle < 0 || (handle & HandleTypeMask) != entry.typeBits) return nullptr;
  if ((handle & HandleSlotMask) >= entry.maximum) return nullptr;
  return Handle_LookupNoLock(handle);
}

GraphHandleData* LookupGraph(int graph) {
  // The cast relies on the handle header being the first member of GraphHandleData.
  return reinterpret_cast<GraphHandleData*>(LookupOfType(HandleType_Graph, graph));
}

// Drops one reference to a shared image; the last one releases its pixels, its movie and the block.
void ReleaseOrig(GraphOrigData* orig) {
  orig->referenceCount -= 1;
  if (orig->referenceCount > 0) return;
  if (orig->movieHandle != -1) AnyHandle_Delete(orig->movieHandle);
  if (GraphOrig_IsTexture(orig)) {
    Graphics_Hardware_ReleaseGraphTextures_PF(orig);
  } else {
    MemImg_Release(&orig->memImage);
  }
  DV_FREE(orig);
}

// The rectangle checks and clamps of a derivation, on the source's integer and float sizes.
int ClampDerivedRect(const GraphHandleData* source, int x, float xF, int y, float yF, int* width,
                     float* widthF, int* height, float* heightF) {
  // The start must lie inside the source, in both integer and float form; only the far edges are
  // cut. With a source 100 wide, x 80 and width 50, the width becomes 20.
  if (x < 0 || y < 0 || x >= source->width || y >= source->height) return -1;
  if (xF < 0.0f || yF < 0.0f || xF >= source->widthF || yF >= source->heightF) return -1;
  if (x + *width > source->width) *width = source->width - x;
  if (y + *height > source->height) *height = source->height - y;
  if (xF + *widthF > source->widthF) *widthF = source->widthF - xF;
  if (yF + *heightF > source->heightF) *heightF = source->heightF - yF;
  return 0;
}

// Relative to the source graph, not to the shared image, and already clamped.
struct DerivedRect {
  int x, y, width, height;
  float xF, yF, widthF, heightF;
};

// Attaches an empty graph to the source's image and copies its placement. The draw pieces are not
// built here; GraphHandle_DeriveInto does that next.
int LinkDerived(int graph, int sourceGraph, const DerivedRect& rect, int loaderThread) {
  GraphHandleData* derived = GraphHandle_GetRecord(graph, loaderThread);
  // Only an empty graph takes a share: one that holds an image would lose its reference.
  if (derived == nullptr || derived->orig != nullptr) return -1;
  GraphHandleData* source = GraphHandle_GetRecord(sourceGraph, loaderThread);
  if (source == nullptr || source->orig == nullptr) return -1;
  derived->orig = source->orig;
  // The reference is counted as soon as the pointer is stored. If a later step fails, deleting the
  // derived graph drops it again, so no undo is needed here.
  derived->orig->referenceCount += 1;
  if (GraphReloadSource_Share(graph, sourceGraph, loaderThread) < 0) return -1;
  // The share may have moved nothing, but the lookups above are cheap: take the records again.
  derived = GraphHandle_GetRecord(graph, 1);
  source = GraphHandle_GetRecord(sourceGraph, 1);
  if (derived == nullptr || source == nullptr) return -1;
  // Offsets add up, so a graph derived from a derived graph still addresses the shared image: a
  // source at 64 with a rectangle at 16 gives 80.
  derived->imageOffsetX = source->imageOffsetX + rect.x;
  derived->imageOffsetY = source->imageOffsetY + rect.y;
  derived->imageOffsetXF = source->imageOffsetXF + rect.xF;
  derived->imageOffsetYF = source->imageOffsetYF + rect.yF;
  derived->usePosX = source->usePosX + rect.x;
  derived->usePosY = source->usePosY + rect.y;
  derived->usePosXF = source->usePosXF + rect.xF;
  derived->usePosYF = source->usePosYF + rect.yF;
  derived->width = rect.width;
  derived->height = rect.height;
  derived->widthF = rect.widthF;
  derived->heightF = rect.heightF;
  // The new graph follows its source when all graphs are deleted.
  derived->moduleOwned = source->moduleOwned;
  derived->keptByDeleteAll = source->keptByDeleteAll;
  return 0;
}

}  // namespace

// With noWait the record comes back even while it is loading. Otherwise the loop runs until no
// load is pending, and returns null if the handle disappears or the wait fails.
HandleHeader* Handle_GetLoadedRecord(int type, int handle, int noWait) {
  HandleHeader* record = LookupOfType(type, handle);
  if (noWait) return record;
  while (record != nullptr && record->pendingLoads > 0) {
    const int index = record->loadIndex;
    // The main thread completes a queued load itself instead of waiting for it; other threads, and
    // loads without an index, wait.
    if (index >= 0 && ASyncLoad_IsMainThread()) {
      // A failure ends the wait only if nothing has changed meanwhile: same record, still pending,
      // same load index. Otherwise the loop looks again.
      if (ASyncLoad_CompleteNow(index) < 0 && LookupOfType(type, handle) == record && record->pendingLoads > 0 &&
          record->loadIndex == index) {
        return nullptr;
      }
    } else if (Handle_WaitLoaded(handle) < 0) {
      return nullptr;
    }
    // The handle may have been deleted during the wait, so the old pointer must not be used again.
    record = LookupOfType(type, handle);
  }
  return record;
}

GraphHandleData* GraphHandle_GetRecord(int graph, int noWait) {
  return reinterpret_cast<GraphHandleData*>(Handle_GetLoadedRecord(HandleType_Graph, graph, noWait));
}

// Waits for a pending load, so the answer is about the finished graph.
int GraphHandle_IsValid(int graph) { return GraphHandle_GetRecord(graph, 0) != nullptr ? 1 : 0; }

int GraphHandle_Delete(int graph) {
  // Rejects values that are not live graph handles, without waiting for a load.
  if (LookupGraph(graph) == nullptr) return -1;
  return Handle_Delete(graph);
}

// Filter for the delete-all walk, where 1 keeps the graph. A module-owned graph stays even at
// shutdown; one kept by the user's setting stays only until the system is terminating.
int GraphHandle_KeepOnDeleteAll(HandleHeader* record) {
  const GraphHandleData* graph = reinterpret_cast<const GraphHandleData*>(record);
  if (graph->moduleOwned) return 1;
  return graph->keptByDeleteAll && !g_GraphicsSystem.terminating ? 1 : 0;
}

int GraphHandle_DeleteAll() {
  Handle_DeleteAllOfType(HandleType_Graph, GraphHandle_KeepOnDeleteAll);
  // The caller receives the shadow maps' result; the outcome of the graph deletion is not
  // reported.
  const int result = ShadowMapHandle_DeleteAll();
  Graphics_Hardware_ReleaseSysMemPools_PF();
  return result;
}

int GraphHandle_DeleteLibraryInternal() {
  HandleTypeEntry& entry = HandleTypeTable[HandleType_Graph];
  if (!entry.registered || entry.count == 0) return 0;
  // The range is copied first so that deletions that change the entry's bounds do not alter the
  // walk.
  const int lowest = entry.lowest;
  const int highest = entry.highest;
  for (int slot = lowest; slot <= highest && slot < entry.maximum; ++slot) {
    const GraphHandleData* graph = reinterpret_cast<const GraphHandleData*>(entry.slots[slot]);
    // Flagged graphs that hold no image are passed over and keep their handles.
    if (graph == nullptr || graph->orig == nullptr || !graph->libraryInternal) continue;
    Handle_Delete(graph->header.handle);
  }
  return 0;
}

int GraphHandle_SetLibraryInternal(int graph, int flag) {
  // Does not wait, so a graph can be marked while its load is still running.
  GraphHandleData* record = GraphHandle_GetRecord(graph, 1);
  if (record == nullptr) return -1;
  record->libraryInternal = flag != 0 ? 1 : 0;
  return 0;
}

// The graph keeps the pointer and GraphHandle_OnDelete writes 1 through it, so the variable must
// outlive the graph or be unbound by passing null.
int GraphHandle_BindLostFlag(int graph, int* lostFlag) {
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr) return -1;
  record->lostFlag = lostFlag;
  if (lostFlag != nullptr) *lostFlag = 0;
  return 0;
}

int GraphHandle_DeriveRect(int x, int y, int width, int height, int sourceGraph) {
  return GraphHandle_DeriveRectF(0, x, static_cast<float>(x), y, static_cast<float>(y), width,
                                 static_cast<float>(width), height, static_cast<float>(height), sourceGraph,
                                 0);
}

// On failure the new graph is left as it stands, possibly already linked to the image; deleting it
// is up to the caller.
int GraphHandle_DeriveInto(int newGraph, int floatFlag, int x, float xF, int y, float yF, int width,
                           float widthF, int height, float heightF, int sourceGraph, int loaderThread) {
  const GraphHandleData* source = GraphHandle_GetRecord(sourceGraph, loaderThread);
  if (source == nullptr || ClampDerivedRect(source, x, xF, y, yF, &width, &widthF, &height, &heightF) < 0) return -1;
  const DerivedRect rect = {x, y, width, height, xF, yF, widthF, heightF};
  if (LinkDerived(newGraph, sourceGraph, rect, loaderThread) < 0) return -1;
  // The pieces depend on the offsets and size that LinkDerived has just stored.
  return GraphHandle_BuildDrawPieces(newGraph, floatFlag, loaderThread) < 0 ? -1 : 0;
}

int GraphHandle_DeriveRectF(int floatFlag, int x, float xF, int y, float yF, int width, float widthF,
                            int height, float heightF, int sourceGraph, int loaderThread) {
  GraphCreateParams settings;
  GraphCreateParams_FromSettings(&settings);
  // A wanted handle of 0 or less means any free one, passed on as -1.
  const int wanted = settings.wantedHandle > 0 ? settings.wantedHandle : -1;
  // Only the wanted handle is needed from the snapshot, so its copied array is freed at once.
  GraphCreateParams_FreeHandleArray(&settings);
  const int graph = Handle_Create(HandleType_Graph, loaderThread, wanted);
  if (graph < 0) return -1;
  const int result =
      GraphHandle_DeriveInto(graph, floatFlag, x, xF, y, yF, width, widthF, height, heightF, sourceGraph, loaderThread);
  // Ended on success and failure alike, and before the delete; a graph left pending would keep
  // other threads waiting in Handle_GetLoadedRecord.
  if (loaderThread) Handle_EndPendingLoad(graph);
  if (result < 0) {
    Handle_Delete(graph);
    return -1;
  }
  return graph;
}

int GraphHandle_GetCount() { return Handle_GetCount(HandleType_Graph); }

// The two screen constants are not handles, so they are answered before any lookup; shadow maps
// come next because they have a handle type of their own.
int GraphHandle_GetSize(int graph, int* width, int* height) {
  if (graph == kGraphBackScreen || graph == kGraphFrontScreen) {
    if (width != nullptr) *width = g_GraphicsSystem.screenWidth;
    if (height != nullptr) *height = g_GraphicsSystem.screenHeight;
    return 0;
  }
  if (ShadowMapHandle_IsShadowMap(graph)) {
    return ShadowMapHandle_GetSize(graph, width, height);
  }
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr) return -1;
  if (width != nullptr) *width = record->width;
  if (height != nullptr) *height = record->height;
  return 0;
}

// The texture can be larger than the graph shown from it. The size is that of the first piece,
// with the graph's own size used for memory graphs and for textures without pieces.
int GraphHandle_GetTextureSize(int graph, int* width, int* height) {
  if (ShadowMapHandle_IsShadowMap(graph)) {
    return ShadowMapHandle_GetSize(graph, width, height);
  }
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr || record->orig == nullptr) return -1;
  int textureWidth = record->width, textureHeight = record->height;
  if (GraphOrig_IsTexture(record->orig) && record->orig->pieceCount > 0) {
    textureWidth = record->orig->pieces[0].textureWidth;
    textureHeight = record->orig->pieces[0].textureHeight;
  }
  if (width != nullptr) *width = textureWidth;
  if (height != nullptr) *height = textureHeight;
  return 0;
}

// An invalid handle or an empty graph answers 0, the same as a graph without multisampling.
int GraphHandle_IsMultisampled(int graph) {
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr || record->orig == nullptr) return 0;
  return GraphOrig_IsTexture(record->orig) && record->orig->format.multisampleCount != 0 ? 1 : 0;
}

void GraphHandle_ReleaseImage(GraphHandleData* record) {
  if (record->orig == nullptr) return;
  // The kind is read from the shared image, so this must come before ReleaseOrig, which may free
  // that block. A memory graph's record has an image of its own besides the shared one.
  if (!GraphOrig_IsTexture(record->orig)) MemImg_Release(&record->memImage);
  ReleaseOrig(record->orig);
  // Makes a second call harmless and leaves the record empty, the state LinkDerived requires.
  record->orig = nullptr;
}

int GraphHandle_OnDelete(HandleHeader* header) {
  GraphHandleData* record = reinterpret_cast<GraphHandleData*>(header);
  // Draw target and draw state drop the handle first, while its image still exists, so neither is
  // left referring to a released graph.
  DrawTarget_ForgetDeletedGraph(header->handle);
  DrawState_ForgetDeletedGraph(header->handle);
  GraphHandle_ReleaseImage(record);
  DV_FREE(record->auxBuffer1);
  DV_FREE(record->auxBuffer2);
  record->auxBuffer1 = nullptr;
  record->auxBuffer2 = nullptr;
  if (record->reloadSource != nullptr) {
    GraphReloadSource_Release(record->reloadSource);
    record->reloadSource = nullptr;
  }
  // Tells the owner of a bound flag that the graph is gone, after its resources have been
  // released.
  if (record->lostFlag != nullptr) *record->lostFlag = 1;
  return 0;
}

void GraphHandle_DumpLine(HandleHeader* header) {
  const GraphHandleData* record = reinterpret_cast<const GraphHandleData*>(header);
  // Reads the record as it is, without waiting, so a graph still loading can show an unfinished
  // size. The name is null for a graph without a reload source and is then printed as None.
  const wchar_t* file =
      record->reloadSource != nullptr ? GraphReloadSource_GetFileName(record->reloadSource) : nullptr;
  Log_AddFormatUtf16(L"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s", header->handle, record->width,
                     record->height, record->usePosX, record->usePosY, file != nullptr ? file : L"None");
}

}  // namespace DiVod
