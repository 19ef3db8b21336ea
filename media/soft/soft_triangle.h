#pragma once

// The software triangle rasteriser: one triangle per call, textured from a source MEMIMG or filled
// with one flat colour, under the blend mode, parameter, brightness, clip rectangle and optional
// blend graph of the draw state. Corners lie on the pixels' top-left corners; a pixel is covered when
// its centre lies inside (on a shared side, by exactly one of the two triangles). Texel coordinates
// are taken at the pixel centres in 18-bit fixed point, each span restarting from the reference corner.

#include <cstdint>

#include "media/soft/mem_image.h"

namespace DiVod {

struct MemImgVertex {
  int32_t x;  // target pixel
  int32_t y;
  int32_t u;  // source texel
  int32_t v;
};

// Coordinates of a triangle, and their differences, must lie within this range so that the fixed
// point fits 32 bits; triangles outside it are refused.
constexpr int32_t MemImgTriangleCoordMin = -8192;
constexpr int32_t MemImgTriangleCoordMax = 8191;

// A null source fills with `colour` (the target's pixel format). Nothing is reported: a refused
// or empty triangle leaves the target as it was.
void MemImg_DrawTexturedPolygon(MEMIMG* target, const MEMIMG* source, const MemImgVertex* vertices,
                                int transparent, const MEMIMG* blendGraph, uint32_t colour);

// One row of a flat fill: the pixels from left to right, both included.
struct MemImgSpan {
  int32_t y;
  int32_t left;
  int32_t right;
};

// Fills each span with `colour` as a flat-colour triangle fills its own (the same blend mode,
// parameter, brightness and clip rectangle), for shapes the triangle cannot take whole: a pixel
// named by one span only is written once.
void MemImg_FillSpans(MEMIMG* target, const MemImgSpan* spans, int count, uint32_t colour);

}  // namespace DiVod
