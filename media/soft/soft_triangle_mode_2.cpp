/*
 * Compiles mode 2's textured walks, which the header's extern declaration leaves out elsewhere.
 */
#include "media/soft/soft_triangle_variants.h"

namespace DiVod::SoftTriangle {

template TexturedLoop TexturedLoopOfMode<2>(int, int, bool, bool, bool);

}  // namespace DiVod::SoftTriangle
