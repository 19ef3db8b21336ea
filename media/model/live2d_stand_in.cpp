#include "media/model/live2d_stand_in.h"

namespace DiVod {

// stand-in: no Live2D runtime exists yet.
int Live2D_StartSystem() { return -1; }
int Live2D_ShutdownSystem() { return 0; }
int Live2D_DeleteAllModels() { return 0; }

}  // namespace DiVod
