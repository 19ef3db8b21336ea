#pragma once

// Untextured shapes under Direct3D 11: boxes, box outlines, lines, triangles and quadrangles go as
// 20-byte pre-transformed vertices into the pending vertex batch; circles and ellipses are stepped
// on the processor into points or one-pixel spans and drawn straight from a work buffer.
#include <d3d11.h>

#include <cstdint>

#include "media/graphics/rect_clip.h"

namespace DiVod {

// The untextured 2D vertex (vertex kind 0).
struct D3D11ShapeVertex {
  float x, y, z, rhw;
  uint32_t colour;
};
static_assert(sizeof(D3D11ShapeVertex) == 20, "the untextured vertex of the batch");

int Graphics_Hardware_D3D11_FillBox_PF(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Hardware_D3D11_FrameBox_PF(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Hardware_D3D11_DrawLineSegment_PF(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Hardware_D3D11_DrawTriangleShape_PF(int x1, int y1, int x2, int y2, int x3, int y3,
                                                 uint32_t colour, int fill);
int Graphics_Hardware_D3D11_DrawQuadShapeF_PF(float x1, float y1, float x2, float y2, float x3, float y3,
                                              float x4, float y4, uint32_t colour, int fill);

int Graphics_Hardware_D3D11_DrawCircle_PF(int x, int y, int radius, uint32_t colour, int fill, int rightTrim,
                                          int bottomTrim);
int Graphics_Hardware_D3D11_DrawThickCircle_PF(int x, int y, int radius, uint32_t colour, int thickness);
int Graphics_Hardware_D3D11_DrawEllipse_PF(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill,
                                           int rightTrim, int bottomTrim);
int Graphics_Hardware_D3D11_DrawThickEllipse_PF(int x, int y, int radiusX, int radiusY, uint32_t colour,
                                                int thickness);

// The frame every untextured shape shares after its device check: the texture is released and the
// shape settings prepared when anything changed since the last shape.
void Graphics_D3D11_BeginShape();
// Brightness x colour / 255 per channel with the diffuse colour's alpha, in the vertex byte order.
uint32_t Graphics_D3D11_ShapeColour(uint32_t colour);

// Second and third corner of a filled triangle in the order the cull mode takes (0 none, 1 and 2
// the two culling directions); corners are (x, y) pairs, the first stays first.
void Graphics_D3D11_OrderTriangle(int cullMode, int corners[6]);

// The processor half of the curved shapes: the vertices they emit go into `buffer` (2,000
// vertices) and every full buffer, and the rest at the end, is handed to `draw` with the
// shape's topology (point list for outlines, line list for spans). rowFlags holds one cleared
// byte per row up to the area's bottom (filled shapes only; null for outlines).
using D3D11CurveDraw = void (*)(void* context, D3D11_PRIMITIVE_TOPOLOGY topology,
                                const D3D11ShapeVertex* vertices, int count);
struct D3D11CurveTarget {
  IntRect area;
  float z;
  uint32_t colour;
  D3D11ShapeVertex* buffer;
  uint8_t* rowFlags;
  D3D11CurveDraw draw;
  void* context;
};
constexpr int D3D11CurveBufferVertices = 2000;

void Graphics_D3D11_EmitCircle(const D3D11CurveTarget& target, int x, int y, int radius, int fill,
                               int rightTrim, int bottomTrim);
void Graphics_D3D11_EmitEllipse(const D3D11CurveTarget& target, int x, int y, int radiusX, int radiusY,
                                int fill, int rightTrim, int bottomTrim);
// Span records of a ring (five 16-bit values per row, as the ring functions fill them) from the
// area's top row to its bottom.
void Graphics_D3D11_EmitRingSpans(const D3D11CurveTarget& target, const int16_t* records);

}  // namespace DiVod
