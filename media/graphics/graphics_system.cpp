// Stand-in state of the graphics front end (see graphics_system.h): software renderer, 32 bits.
#include "media/graphics/graphics_system.h"

namespace DiVod {

GraphicsSystemState g_GraphicsSystem = {0, 32};

}  // namespace DiVod
