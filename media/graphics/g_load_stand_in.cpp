// stand-in: see g_load_stand_in.h. No Direct3D back end exists yet, so no texture graph exists
// either: these answer as the software renderer's dispatch would.
#include "media/graphics/g_load_stand_in.h"

#include "media/graphics/graph_handle.h"

namespace DiVod {


}  // namespace DiVod
