#pragma once

// The model module: its globals, the two handle types (model base 13, model instance 14) from
// library start to library end, the hooks around device loss that release and re-create every
// model's GPU buffers, and the built-in graphs the back ends fall back on. Models exist only
// while a hardware device draws.

#include "media/base/handle.h"
#include "media/model/model_records.h"

namespace DiVod {

struct ModelModuleState {
  uint8_t initialised;
  int userShaderMode;
  int specialOutputMode;
  int semiTransparentDrawMode;  // 0 all lists, 1 only the semi-transparent ones, 2 only the opaque
  ModelMesh** drawWork;         // three arrays of mesh pointers, grown on demand
  int drawWorkCapacity;         // meshes per array
  HandleId whiteNoTextureGraph;
  HandleId blackNoTextureGraph;
  HandleId defaultToonTexture1;
  HandleId defaultToonTexture2;
  int identityWorldSent;
  ModelHandleData* deferredInstance;
  void* auxiliaryBlock;
  int savedColourAdd[3];
};

extern ModelModuleState g_ModelModule;

int MV1_RegisterHandleTypes();
int MV1_ShutdownSystem();
int MV1_DeleteAllModels();
int MV1_DeleteAllModelBases();
// After a device was (re)built: creates the GPU buffers of every base; -1 when type 13 is not
// registered.
int MV1_SetupAllVertexBuffers(int option);
// Before a device goes away: releases the GPU buffers of every base and every instance.
int MV1_ReleaseAllVertexBuffers();

// The instance record of a valid instance handle, its pending load completed first; null for an
// invalid handle.
ModelHandleData* MV1_GetModelRecord(HandleId handle);
ModelBaseHandleData* MV1_GetModelBaseRecord(HandleId handle);

// Built-in graphs, each made on first use and again after it was deleted.
HandleId MV1_GetDefaultToonTexture(int number);  // -1 or -2
HandleId MV1_CreateGradationGraph();
int MV1_SetupNoTextureGraphs();

// The built-in TGA images: white and black 8 x 8, the four-step 256 x 8 toon ramp.
struct ModelBuiltInImage {
  const uint8_t* data;
  int size;
};
ModelBuiltInImage MV1_BuiltInImage_White();
ModelBuiltInImage MV1_BuiltInImage_Black();
ModelBuiltInImage MV1_BuiltInImage_ToonSteps();

}  // namespace DiVod
