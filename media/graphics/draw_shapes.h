#pragma once

// Untextured shapes in one colour (a value of Color_PackScreen) on the current draw target:
// boxes, lines of any thickness, circles and ellipses (filled, outlined or rings) and triangles,
// and the filling of a rectangle of a graph. Each runs the shape prologue, then the hardware
// dispatcher or the software path.

#include <cstdint>

namespace DiVod {

int Draw2D_Box(int x1, int y1, int x2, int y2, uint32_t color, int fill);
int Draw2D_FillBox(int x1, int y1, int x2, int y2, uint32_t color);
int Draw2D_FrameBox(int x1, int y1, int x2, int y2, uint32_t color);
// A thickness above 1 draws a thick line.
int Draw2D_Line(int x1, int y1, int x2, int y2, uint32_t color, int thickness);
int Draw2D_ThickLine(int x1, int y1, int x2, int y2, uint32_t color, int thickness);
// The fill flag counts at thickness 1 (a thickness below 1 counts as 1); any other thickness draws
// a ring. A negative radius draws nothing.
int Draw2D_Circle(int x, int y, int radius, uint32_t color, int fill, int thickness);
// Either radius 0 or below draws nothing.
int Draw2D_Oval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int thickness);
int Draw2D_Triangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);
// -1 for an invalid graph or a rectangle not inside it.
int GraphImage_FillRect(int graph, int x, int y, int width, int height, int red, int green, int blue,
                        int alpha);

}  // namespace DiVod
