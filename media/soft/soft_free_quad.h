#pragma once

// A whole source image drawn onto four free corner points of the target, as two textured
// triangles sharing the diagonal from the top-right to the bottom-left corner.

#include <cstdint>

#include "media/soft/mem_image.h"
#include "media/soft/soft_triangle.h"

namespace DiVod {

struct MemImgPoint {
  int32_t x;
  int32_t y;
};

// points: where the source's top-left, top-right, bottom-left and bottom-right corners go.
void MemImg_DrawFreeQuad(MEMIMG* target, const MEMIMG* source, const MemImgPoint* points, int transparentFlag,
                         const MEMIMG* blendGraph);

// The triangle drawer the quadrangle hands its two triangles to: MemImg_DrawTexturedPolygon.
using MemImgTriangleDrawer = void (*)(MEMIMG* target, const MEMIMG* source, const MemImgVertex* vertices,
                                      int transparent, const MEMIMG* blendGraph, uint32_t colour);
extern MemImgTriangleDrawer g_MemImgFreeQuadTriangleDrawer;

}  // namespace DiVod
