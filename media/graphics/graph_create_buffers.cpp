#include "media/graphics/graphics_start.h"

namespace DiVod {

// Graph creation frees the work memory of each call before the call returns, so the end of the
// graphics finds none left to free.
int GraphCreate_FreeWorkBuffers() { return 0; }

}  // namespace DiVod
