#pragma once

// Shape drawing of the Direct3D 9 renderer, untextured in the 20-byte transformed vertex: boxes,
// frames, lines and triangles append to the vertex batch; quadrangles go out at once; circles,
// ellipses and rings are stepped on the processor into points or horizontal spans.
#include <cstdint>

namespace DiVod {

int Graphics_Hardware_D3D9_FillBox_PF(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Hardware_D3D9_FrameBox_PF(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Hardware_D3D9_DrawLineSegment_PF(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Hardware_D3D9_DrawTriangleShape_PF(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                                                int fill);
int Graphics_Hardware_D3D9_DrawQuadShapeF_PF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                             float y4, uint32_t colour, int fill);
int Graphics_Hardware_D3D9_DrawCircle_PF(int x, int y, int radius, uint32_t colour, int fill, int, int);
int Graphics_Hardware_D3D9_DrawEllipse_PF(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int, int);
int Graphics_Hardware_D3D9_DrawThickCircle_PF(int x, int y, int radius, uint32_t colour, int thickness);
int Graphics_Hardware_D3D9_DrawThickEllipse_PF(int x, int y, int radiusX, int radiusY, uint32_t colour, int thickness);

}  // namespace DiVod
