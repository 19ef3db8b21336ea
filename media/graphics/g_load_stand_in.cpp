// stand-in: see g_load_stand_in.h. No Direct3D back end exists yet, so no texture graph exists
// either: these answer as the software renderer's dispatch would.
#include "media/graphics/g_load_stand_in.h"

#include "media/graphics/graph_handle.h"

namespace DiVod {

int Graphics_Hardware_FillGraphColor_PF(int, int, int, int, int, int) { return 0; }
int Graphics_Hardware_CopyDrawableRect_PF(int, GraphHandleData*, int, int, int, int, int, int, int, int, int,
                                          int, int) {
  return -1;
}
int Graphics_Hardware_LockDrawScreenRead_PF(const IntRect*, BASEIMAGE*, int, GraphHandleData*, int, int, int,
                                            int) {
  return -1;
}
int Graphics_Hardware_UnlockDrawScreenRead_PF() { return 0; }

}  // namespace DiVod
