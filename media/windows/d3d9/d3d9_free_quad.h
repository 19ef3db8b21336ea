#pragma once

// Graphs drawn onto free quadrangles under Direct3D 9. Each draw piece gets its own quadrangle by
// bilinear interpolation over the caller's; a piece whose quadrangle is a parallelogram (opposite
// edges equal within a pixel) is two triangles in the vertex batch, any other an 8 x 8 grid of
// bilinearly placed vertices drawn at once as indexed strips. With a blend graph the quadrangle
// is instead split along its top-right to bottom-left diagonal into two affinely mapped
// triangles, so the blend graph's pixels stay on the graph's.
#include <cstdint>

namespace DiVod {

struct GraphHandleData;
struct GraphDrawPiece;

// The 28-byte vertex of the grid: x, y, z, rhw, colour, u, v.
struct D3D9GridVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};

// Corners in grid order: top-left, top-right, bottom-left, bottom-right. -1 without a device; with
// a blend graph set in the draw state, the result of the blend-graph draw; else 0.
int Graphics_Hardware_D3D9_DrawGraphQuad_PF(float x1, float y1, float x2, float y2, float x3, float y3,
                                            float x4, float y4, GraphHandleData* graph,
                                            GraphHandleData* blendGraph, int transparent, int reserved);
// One piece onto its quadrangle: two triangles for a parallelogram, else the grid.
void Graphics_D3D9_DrawPieceQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                 float y4, const GraphDrawPiece& piece);
// Draws columns x rows vertices (row by row) as triangle strips joined by repeated indices, at
// most 1000 indices a call. 0, also without a device; -1 for fewer than 2 columns or rows.
int Graphics_D3D9_DrawVertexGrid(const D3D9GridVertex* vertices, int columns, int rows);
// The four-corner draw under a blend graph, corners truncated to ints: a rectangle goes to the
// stretched draw, anything else to the two maps. -1 without a device or with two textures and no
// blend graph.
int Graphics_D3D9_DrawGraphQuadBlend(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                     GraphHandleData* graph, GraphHandleData* blendGraph, int transparent,
                                     int reserved);

}  // namespace DiVod
