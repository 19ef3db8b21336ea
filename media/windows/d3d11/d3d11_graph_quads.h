#pragma once

// What the rotated, free-quad and textured-quad draws share: the flags word of a graph, the first
// texture and the preparation, the texture (and blend texture) of each draw piece, and one quad of
// six vertices in the batch's vertex kind.
#include <cstdint>

namespace DiVod {

struct GraphHandleData;
struct GraphDrawPiece;

// One corner as written: screen position, texture and blend-texture coordinates.
struct D3D11GraphCorner {
  float x, y, u, v, blendU, blendV;
};

// The caller's flags word with the textured bit and the graph format's alpha bits.
uint32_t Graphics_D3D11_GraphFlags(const GraphHandleData* graph, uint32_t flags);
// Binds the first draw piece's texture and prepares the draw when anything changed: the batch's
// vertex kind afterwards (1 texture, 2 blend texture), or -1 when the graph has no texture.
int Graphics_D3D11_BeginGraphDraw(GraphHandleData* graph, uint32_t flags);
// Binds the piece's texture for a kind-1 draw, or the piece's and the blend piece's textures for
// kind 2, and runs the shader choice when the texture changed.
void Graphics_D3D11_BindDrawPiece(int kind, const GraphDrawPiece& piece, const GraphDrawPiece* blendPiece);
// The blend piece that goes with draw piece `index`: the blend graph's piece of the same index when
// both have as many pieces, else its first. Null without a blend graph.
const GraphDrawPiece* Graphics_D3D11_BlendPieceFor(const GraphHandleData* graph,
                                                   const GraphHandleData* blendGraph, int index);
// Blend-texture coordinates of a graph point against the blend piece.
void Graphics_D3D11_BlendCoordinates(const GraphDrawPiece* blendPiece, float graphX, float graphY,
                                     D3D11GraphCorner* corner);
// Reserves six vertices and writes corners[order[0..5]] in the vertex kind.
void Graphics_D3D11_WriteGraphQuad(int kind, const D3D11GraphCorner corners[4], const int order[6]);

// The two triangle orders: c0 c1 c2 c3 c2 c1, and the swapped c0 c2 c1 c3 c1 c2.
extern const int D3D11QuadOrder[6];
extern const int D3D11QuadOrderSwapped[6];

}  // namespace DiVod
