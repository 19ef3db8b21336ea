#include "media/graphics/draw_stand_in.h"

namespace DiVod {

// Stand-ins: see the header.
int Draw2D_Box(int, int, int, int, uint32_t, int) { return -1; }

}  // namespace DiVod
