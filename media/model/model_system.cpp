/*
 * Starts and ends the model module and serves operations that span all its handles. Registration
 * ties the base and instance handle types to their release callbacks and sets up g_ModelModule,
 * the state shared by the functions here. Shutdown deletes instances, then bases, then the
 * renderer's data and the types. In between, vertex buffers can be created or released for every
 * live handle, after pending drawing is flushed. The built-in toon graphs are made on first
 * request and kept in the shared state.
 */
#include "media/model/model_system.h"

#include "media/base/memory.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"
#include "media/model/model_backend.h"
#include "media/model/model_draw.h"
#include "media/model/model_release.h"

namespace DiVod {

// Starts zeroed, so before registration the module counts as uninitialised and MV1_ShutdownSystem
// returns at once.
ModelModuleState g_ModelModule = {};

namespace {

// 0x8000 is 32768, given as the limit for each of the two types separately.
constexpr int kModelHandleMaximum = 0x8000;

void InitNothing(HandleHeader*) {}

// The cast relies on the record beginning with its HandleHeader; the same holds for the model
// callback and the record getters.
int ReleaseBaseCallback(HandleHeader* record) {
  return MV1_ReleaseModelBase(reinterpret_cast<ModelBaseHandleData*>(record));
}

int ReleaseModelCallback(HandleHeader* record) {
  return MV1_ReleaseModel(reinterpret_cast<ModelHandleData*>(record));
}

// A base whose handle reference is already gone is left to its instances.
int KeepBaseOfLiveInstances(HandleHeader* record) {
  return reinterpret_cast<ModelBaseHandleData*>(record)->handleReferenceDropped;
}

// The live handles of a type from the lowest to the highest used slot, re-reading the highest
// after every call since a call may create or delete handles.
template <typename Visit>
void ForEachLiveHandle(int type, Visit visit) {
  // Held by reference, so the loop condition sees changes made by visit. With slots 2 to 5 in use,
  // a handle created in slot 6 during a call is visited too, and the loop stops if the last handle
  // is deleted.
  const HandleTypeEntry& entry = HandleTypeTable[type];
  if (!entry.registered) return;
  for (int slot = entry.count > 0 ? entry.lowest : 0; entry.registered && entry.count > 0 && slot <= entry.highest;
       ++slot) {
    HandleHeader* record = entry.slots[slot];
    if (record != nullptr) visit(record->handle);
  }
}

// Draws a deferred instance before the buffers change under it.
void FlushBeforeBufferChange() {
  Graphics_Hardware_FlushPendingVertices_PF(0);
  if (ModelHandleData* deferred = g_ModelModule.deferredInstance) {
    // Cleared before the draw, so a flush reached from within it would not draw the same instance
    // again.
    g_ModelModule.deferredInstance = nullptr;
    MV1_DrawModelMeshes(deferred);
  }
}

// Texture graph parameters of the built-in graphs: 32 bits, alpha channel, no alpha test.
void InitBuiltInParams(GraphLoadParams* params, int transColorNotUsed) {
  GraphLoadParams_Init(params);
  params->transColorNotUsed = transColorNotUsed;
  GraphCreateParams_InitTexture(&params->create, 32, 1, 0);
}

// Records a built-in graph in its field: notified of its deletion, internal to the library.
int KeepBuiltInGraph(HandleId* field, HandleId graph) {
  *field = graph;
  // A failed build is stored as well. Its negative value makes MV1_GetDefaultToonTexture try again
  // on the next request.
  if (graph < 0) return -1;
  Handle_SetDeleteNotify(graph, field);
  return GraphHandle_SetLibraryInternal(graph, 1);
}

}  // namespace

// Callers must be ready for null, which stands for a handle that gives no record.
ModelHandleData* MV1_GetModelRecord(HandleId handle) {
  return reinterpret_cast<ModelHandleData*>(Handle_GetLoadedRecord(HandleType_Model, handle, 0));
}

ModelBaseHandleData* MV1_GetModelBaseRecord(HandleId handle) {
  return reinterpret_cast<ModelBaseHandleData*>(Handle_GetLoadedRecord(HandleType_ModelBase, handle, 0));
}

int MV1_RegisterHandleTypes() {
  ModelModuleState& state = g_ModelModule;
  // Without active graphics hardware this also returns 0, but the types stay unregistered and
  // initialised stays 0.
  if (state.initialised || !GraphicsCaps_HardwareActive()) return 0;
  Handle_RegisterType(HandleType_ModelBase, sizeof(ModelBaseHandleData), kModelHandleMaximum, InitNothing,
                      ReleaseBaseCallback, nullptr, L"ModelBase");
  Handle_RegisterType(HandleType_Model, sizeof(ModelHandleData), kModelHandleMaximum, InitNothing,
                      ReleaseModelCallback, nullptr, L"Model");
  // The graph fields need -1 because a value of 0 or more is taken as an existing graph.
  state.whiteNoTextureGraph = -1;
  state.blackNoTextureGraph = -1;
  state.defaultToonTexture1 = -1;
  state.defaultToonTexture2 = -1;
  state.userShaderMode = 0;
  state.specialOutputMode = 0;
  state.semiTransparentDrawMode = 0;
  state.identityWorldSent = 0;
  state.deferredInstance = nullptr;
  state.initialised = 1;
  return 0;
}

int MV1_ShutdownSystem() {
  ModelModuleState& state = g_ModelModule;
  if (!state.initialised) return 0;
  // Instances go first: their release reads the base and drops a reference on it. After that a
  // base has at most its handle's own reference to lose.
  Handle_DeleteAllOfType(HandleType_Model, nullptr);
  Handle_DeleteAllOfType(HandleType_ModelBase, nullptr);
  Mem_Free(state.drawWork);
  state.drawWork = nullptr;
  state.drawWorkCapacity = 0;
  MV1_ShutdownRenderer_PF();
  Handle_UnregisterType(HandleType_Model);
  Handle_UnregisterType(HandleType_ModelBase);
  if (state.auxiliaryBlock != nullptr) {
    Mem_Free(state.auxiliaryBlock);
    state.auxiliaryBlock = nullptr;
  }
  // Cleared only after the deletions, since releasing a model calls MV1_DetachAnimation, which
  // refuses to work once this is 0.
  state.initialised = 0;
  return 0;
}

int MV1_DeleteAllModels() { return Handle_DeleteAllOfType(HandleType_Model, nullptr); }

// Unlike the shutdown, this can run while instances are alive, so the filter passes over bases
// that only instances still hold.
int MV1_DeleteAllModelBases() { return Handle_DeleteAllOfType(HandleType_ModelBase, KeepBaseOfLiveInstances); }

int MV1_SetupAllVertexBuffers(int option) {
  if (!HandleTypeTable[HandleType_ModelBase].registered) return -1;
  // Comes before any buffer is touched, so that vertices and meshes already queued are drawn with
  // the buffers they were queued for.
  FlushBeforeBufferChange();
  ForEachLiveHandle(HandleType_ModelBase,
                    [option](HandleId base) { MV1_CreateBaseVertexBuffers_PF(base, 1, option); });
  return 0;
}

int MV1_ReleaseAllVertexBuffers() {
  FlushBeforeBufferChange();
  ForEachLiveHandle(HandleType_ModelBase, [](HandleId base) {
    // Waits for the handle's loading to end before its buffers are released.
    Handle_WaitLoaded(base);
    MV1_ReleaseBaseVertexBuffers_PF(base);
  });
  ForEachLiveHandle(HandleType_Model, [](HandleId instance) {
    Handle_WaitLoaded(instance);
    MV1_ReleaseModelVertexBuffers_PF(instance);
  });
  return 0;
}

// Accepts -1 for the toon steps image and -2 for the gradation; another number returns -1. The
// graph is built once and then served from its field.
HandleId MV1_GetDefaultToonTexture(int number) {
  ModelModuleState& state = g_ModelModule;
  HandleId* field;
  switch (number) {
    case -1:
      field = &state.defaultToonTexture1;
      break;
    case -2:
      field = &state.defaultToonTexture2;
      break;
    default:
      return -1;
  }
  if (*field >= 0) return *field;
  HandleId graph;
  if (number == -2) {
    graph = MV1_CreateGradationGraph();
  } else {
    GraphLoadParams params;
    InitBuiltInParams(&params, 1);
    const ModelBuiltInImage image = MV1_BuiltInImage_ToonSteps();
    graph = GraphBuild_FromMemImage(&params, 0, -1, image.data, image.size, nullptr, 0, 1, 0, 0);
  }
  KeepBuiltInGraph(field, graph);
  return *field;
}

// Builds a 256 by 8 grey ramp from black at the left to white at the right, the same in each row.
// At x = 128 the three colour bytes are 128 and the fourth is 0xFF, which makes the pixel opaque.
HandleId MV1_CreateGradationGraph() {
  BASEIMAGE image;
  if (BaseImage_AllocXRGB8(256, 8, &image) < 0) return -1;
  for (int y = 0; y < image.height; ++y) {
    uint8_t* row = image.pixels + static_cast<ptrdiff_t>(y) * image.pitch;
    for (int x = 0; x < 256; ++x) {
      row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = static_cast<uint8_t>(x);
      row[x * 4 + 3] = 0xFF;
    }
  }
  GraphLoadParams params;
  InitBuiltInParams(&params, 1);
  const HandleId graph = GraphBuild_FromBaseImage(&params, 0, -1, &image, nullptr, 1, 0, 0, 0);
  // The pixels are needed only while the graph is built, so they are freed whether or not the
  // build succeeded.
  BaseImage_Free(&image);
  return graph;
}

int MV1_SetupNoTextureGraphs() {
  ModelModuleState& state = g_ModelModule;
  GraphLoadParams params;
  // Passes 0 where the toon graphs pass 1, so the transparent colour set below is not marked as
  // unused. Both graphs share these parameters.
  InitBuiltInParams(&params, 0);
  params.reservedOptions[2] = 0;
  params.create.transparentColor = 0xFF00FF;
  const ModelBuiltInImage white = MV1_BuiltInImage_White();
  const ModelBuiltInImage black = MV1_BuiltInImage_Black();
  const HandleId whiteGraph = GraphBuild_FromMemImage(&params, 0, -1, white.data, white.size, nullptr, 0, 1, 0, 0);
  const HandleId blackGraph = GraphBuild_FromMemImage(&params, 0, -1, black.data, black.size, nullptr, 0, 1, 0, 0);
  KeepBuiltInGraph(&state.whiteNoTextureGraph, whiteGraph);
  return KeepBuiltInGraph(&state.blackNoTextureGraph, blackGraph);
}

}  // namespace DiVod
