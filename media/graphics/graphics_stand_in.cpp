#include "media/graphics/graphics_stand_in.h"

namespace DiVod {

// stand-in: see the header. The work buffers of graph creation hold nothing to free yet.
int GraphCreate_FreeWorkBuffers() { return 0; }

}  // namespace DiVod
