// stand-in until the graph blends land: every blend body answers as if it had no work images, so
// a blend job runs its pass and leaves the destination unchanged.
#include "media/image/graph_blend.h"

namespace DiVod {

int Filter_BasicBlend(FilterJob*, int) { return -1; }
int Filter_RgbaMixBlend(FilterJob*, int, int, int, int, int) { return -1; }

}  // namespace DiVod
