#pragma once

// stand-in until models and Live2D land: their start and end, answering as if absent.
namespace DiVod {

int MV1_RegisterHandleTypes();
int MV1_ShutdownSystem();
int Live2D_StartSystem();
int Live2D_ShutdownSystem();
// The graphics end deletes every model, model base and Live2D model.
int MV1_DeleteAllModels();
int MV1_DeleteAllModelBases();
int Live2D_DeleteAllModels();
// Draws a model mesh whose drawing was deferred: 0 when nothing is pending.
int MV1_FlushDeferredDraw();
// Re-creates the model vertex buffers after a device rebuild.
int MV1_SetupAllVertexBuffers();
// Releases the model vertex buffers before the device goes (the back end's teardown).
int MV1_ReleaseAllVertexBuffers();

}  // namespace DiVod
