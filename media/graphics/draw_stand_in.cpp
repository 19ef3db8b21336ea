#include "media/graphics/draw_stand_in.h"

namespace DiVod {

// Stand-ins: see the header.
int Draw2D_Box(int, int, int, int, uint32_t, int) { return -1; }

int DrawState_GetDrawArea(int* rectangle) {
  if (rectangle != nullptr) rectangle[0] = rectangle[1] = rectangle[2] = rectangle[3] = 0;
  return -1;
}

int DrawState_SetDrawArea(int, int, int, int) { return -1; }

}  // namespace DiVod
