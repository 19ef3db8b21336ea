#include "media/model/model_stand_in.h"

namespace DiVod {

// stand-in: no model handle types and no Live2D runtime exist yet.
int MV1_RegisterHandleTypes() { return 0; }
int MV1_ShutdownSystem() { return 0; }
int Live2D_StartSystem() { return -1; }
int Live2D_ShutdownSystem() { return 0; }
int MV1_DeleteAllModels() { return 0; }
int MV1_DeleteAllModelBases() { return 0; }
int Live2D_DeleteAllModels() { return 0; }
int MV1_FlushDeferredDraw() { return 0; }
int MV1_SetupAllVertexBuffers() { return 0; }

int MV1_ReleaseAllVertexBuffers() { return 0; }

}  // namespace DiVod
