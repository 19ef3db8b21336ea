#pragma once

// Shapes of one colour drawn into software images under the draw state: filled boxes, one-pixel
// lines and line lists, circles and ovals (filled or outlined). The colour is a pixel value in the
// target's format (R5G6B5 or 0x00RRGGBB). Every drawer keeps its writes inside the draw area and
// the target.

#include <cstdint>

#include "media/graphics/rect_clip.h"
#include "media/soft/mem_image.h"

namespace DiVod {

// x1, y1, x2, y2, colour, and a value the list drawer does not read.
struct MemImgLine {
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
  uint32_t colour;
  int32_t unused;
};

void MemImg_FillBox(MEMIMG* target, const IntRect* rect, uint32_t colour);
// The start point is drawn, the end point is not.
void MemImg_DrawLine(MEMIMG* target, int x1, int y1, int x2, int y2, uint32_t colour);
void MemImg_DrawLineList(MEMIMG* target, const MemImgLine* lines, int count);
int MemImg_DrawCircle(MEMIMG* target, int x, int y, int radius, uint32_t colour, int fillFlag, int evenWidth,
                      int evenHeight);
int MemImg_DrawOval(MEMIMG* target, int x, int y, int radiusX, int radiusY, uint32_t colour, int fillFlag,
                    int evenWidth, int evenHeight);

}  // namespace DiVod
