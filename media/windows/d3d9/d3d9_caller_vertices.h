#pragma once

// Primitives of vertices the caller filled completely (the front end's primitive drawing and the
// filter passes under Direct3D 9): the batch is drawn first, then the caller's array goes out at
// once in one DrawPrimitiveUP, textured with one texture piece of a graph or untextured.
#include <d3d9.h>

namespace DiVod {

struct GraphHandleData;
struct Vertex2D;

// The primitives a primitive type (1 points to 6 fan) draws of `count` vertices; 0 for others.
int Graphics_D3D9_PrimitiveCount(int primitiveType, int count);

// The FVF of the front end's 3-D vertex (Vertex3D): position, normal, diffuse and specular
// colours, two coordinate sets. 3-D vertex buffers are made with it too.
constexpr DWORD kD3D9Vertex3DFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

// Lit 3-D triangles with the 3-D vertex's FVF, at once.
int Graphics_Hardware_D3D9_DrawPolygon3D_PF(const struct Vertex3D* vertices, int vertexCount, GraphHandleData* graph,
                                            int transparent);
// 0, or -1 without a device (also for a piece index the graph does not have).
int Graphics_Hardware_D3D9_DrawPrimitiveVertices_PF(const Vertex2D* vertices, int count, int primitiveType,
                                                    GraphHandleData* graph, int transparent, int is3D, int, int,
                                                    int pieceIndex);
int Graphics_D3D9_DrawUserPrimitive2D(const Vertex2D* vertices, int count, int primitiveType, GraphHandleData* graph,
                                      int transparent, int, int, int, int, int pieceIndex, int);

}  // namespace DiVod
