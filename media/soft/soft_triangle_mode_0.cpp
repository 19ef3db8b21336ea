/*
 * Compiles mode 0's textured walks here, since the header declares them extern.
 */
#include "media/soft/soft_triangle_variants.h"

namespace DiVod::SoftTriangle {

template TexturedLoop TexturedLoopOfMode<0>(int, int, bool, bool, bool);

}  // namespace DiVod::SoftTriangle
