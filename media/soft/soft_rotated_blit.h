#pragma once

// A whole source MEMIMG drawn rotated about its centre and scaled, by inverse mapping every pixel
// of the rotated rectangle's widened bounding box back into the source (nearest sample, 18-bit
// fixed point, stepped along rows and columns). A mirrored draw walks the same pixels and reads the
// source from its other side.

#include "media/soft/mem_image.h"

namespace DiVod {

// (x, y): the target pixel the source's centre lands on. Angle in radians, clockwise on screen.
// A scale of 0 or not finite, a blend graph smaller than the source, or a position too far out
// for the arithmetic draws nothing.
void MemImg_DrawRotated(MEMIMG* target, const MEMIMG* source, int x, int y, float angle, float scaleX,
                        float scaleY, int transparentFlag, int mirrorX, int mirrorY,
                        const MEMIMG* blendGraph);

}  // namespace DiVod
