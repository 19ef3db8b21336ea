#pragma once

// Graphs mapped onto a free quadrangle under Direct3D 11 (corners top-left, top-right, bottom-left,
// bottom-right): a parallelogram as two batched triangles, any other shape as an 8 x 8 vertex grid
// drawn at once; with a blend graph, whole-pixel corners and two affine triangles per piece.
namespace DiVod {

struct GraphHandleData;
struct GraphDrawPiece;

int Graphics_Hardware_D3D11_DrawGraphQuad_PF(float x1, float y1, float x2, float y2, float x3, float y3,
                                             float x4, float y4, GraphHandleData* graph,
                                             GraphHandleData* blendGraph, int flags, int integerFlag);
int Graphics_D3D11_DrawGraphQuadInt(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                    GraphHandleData* graph, GraphHandleData* blendGraph, int flags,
                                    int integerFlag);
void Graphics_D3D11_DrawTexturePieceQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                         float y4, const GraphDrawPiece& piece);

// Whether the four corners make a parallelogram within one pixel.
bool Graphics_D3D11_IsParallelogram(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                    float y4);
// The 8 x 8 grid of a distorted quad in the kind-1 layout (64 vertices of 28 bytes), row by row.
void Graphics_D3D11_BuildQuadGrid(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                  float y4, const GraphDrawPiece& piece, void* vertices);

}  // namespace DiVod
