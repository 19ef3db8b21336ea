#pragma once

// Vertices the front end built itself, under Direct3D 11: caller primitives drawn at once through
// the shared buffers (a fan as the triangle list it stands for), and lists of textured quads of one
// single-piece graph queued into the batch.
#include <cstdint>
#include <vector>

namespace DiVod {

struct GraphHandleData;
struct TexturedQuadBatch;
struct Vertex2D;

// Lit 3-D triangles (vertex kind 5) through the 3-D shaders, at once.
int Graphics_Hardware_D3D11_DrawPolygon3D_PF(const struct Vertex3D* vertices, int vertexCount, GraphHandleData* graph,
                                             int transparent);
int Graphics_Hardware_D3D11_DrawPrimitiveVertices_PF(const Vertex2D* vertices, int count, int primitiveType,
                                                     GraphHandleData* graph, int flags, int is3D, int, int,
                                                     int pieceIndex);
// -1 for a graph of other than one draw piece, and for a blend-texture batch without a blend graph.
int Graphics_Hardware_D3D11_DrawTexturedQuads_PF(const TexturedQuadBatch* batch, GraphHandleData* graph,
                                                 GraphHandleData* blendGraph);

// The triangle list of a fan of `count` vertices: (0, i, i + 1) for every i from 1.
std::vector<Vertex2D> Graphics_D3D11_FanToTriangleList(const Vertex2D* vertices, int count);

}  // namespace DiVod
