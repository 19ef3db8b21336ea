// Shared pieces of the rotated, free-quad and textured-quad draws (see d3d11_graph_quads.h).
#include "media/windows/d3d11/d3d11_graph_quads.h"

#include <cstring>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

namespace {

// Supplies the steps that the quad draws have in common. A draw first completes its flag word from
// the graph, then begins, which binds the first texture, prepares the pipeline where needed and
// returns the vertex kind. For the pieces it then binds textures, works out corners and writes six
// vertices into the batch. That kind must be carried through to the writing, since it selects the
// vertex layout.
struct TextureVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
// Unlike the corner structure, this layout puts the blend coordinates before the graph's own.
struct BlendVertex {
  float x, y, z, rhw;
  uint32_t colour, secondColour;
  float blendU, blendV, u, v;
};
static_assert(sizeof(TextureVertex) == 28 && sizeof(BlendVertex) == 40, "the batch layouts of kinds 1 and 2");

}  // namespace

// The triangles 0-1-2 and 3-2-1 share the diagonal from corner 1 to corner 2 and wind the same
// way.
const int D3D11QuadOrder[6] = {0, 1, 2, 3, 2, 1};
// Corners 1 and 2 trade places, which reverses both triangles for a mirrored quad.
const int D3D11QuadOrderSwapped[6] = {0, 2, 1, 3, 1, 2};

// Bits are only added, so what the caller passed in survives; without a graph just the textured
// bit is set.
uint32_t Graphics_D3D11_GraphFlags(const GraphHandleData* graph, uint32_t flags) {
  flags |= D3D11Draw_Textured;
  if (graph != nullptr && graph->orig != nullptr) {
    if (graph->orig->format.alphaChannelFlag) flags |= D3D11Draw_TextureAlpha;
    if (graph->orig->format.alphaTestFlag) flags |= D3D11Draw_TextureAlphaTest;
  }
  return flags;
}

int Graphics_D3D11_BeginGraphDraw(GraphHandleData* graph, uint32_t flags) {
  if (graph == nullptr || graph->orig == nullptr || graph->drawPieceCount < 1 ||
      graph->drawPieces[0].piece == nullptr)
    return -1;
  const D3D11GraphTexture* first = D3D11GraphTexture_Of(graph->drawPieces[0].piece);
  if (first == nullptr) return -1;
  D3D11DrawParams& params = g_D3D11DrawParams;
  if (params.texture != first->Texture)
    Graphics_D3D11_DrawParams_SetTexture(first->Texture, first->ShaderResourceView);
  if (Graphics_D3D11_DrawNeedsPreparation(flags)) Graphics_D3D11_PrepareDraw(flags);
  return g_D3D11VertexBatch.vertexType;
}

// A piece without a texture leaves the current binding in place. Shaders are applied last, so that
// one pass covers both the graph's and the blend texture.
void Graphics_D3D11_BindDrawPiece(int kind, const GraphDrawPiece& piece, const GraphDrawPiece* blendPiece) {
  const D3D11GraphTexture* texture = piece.piece != nullptr ? D3D11GraphTexture_Of(piece.piece) : nullptr;
  if (texture != nullptr) Graphics_D3D11_DrawParams_SetTexture(texture->Texture, texture->ShaderResourceView);
  if (kind == 2 && blendPiece != nullptr && blendPiece->piece != nullptr) {
    const D3D11GraphTexture* blendTexture = D3D11GraphTexture_Of(blendPiece->piece);
    if (blendTexture != nullptr)
      Graphics_D3D11_DrawParams_SetBlendTexture(blendTexture->Texture, blendTexture->ShaderResourceView,
                                                blendPiece->piece->textureWidth,
                                                blendPiece->piece->textureHeight);
  }
  if (g_D3D11DrawParams.textureChanged) Graphics_D3D11_DrawParams_ApplyShaders();
}

const GraphDrawPiece* Graphics_D3D11_BlendPieceFor(const GraphHandleData* graph,
                                                   const GraphHandleData* blendGraph, int index) {
  if (blendGraph == nullptr || blendGraph->drawPieceCount < 1) return nullptr;
  return &blendGraph->drawPieces[blendGraph->drawPieceCount == graph->drawPieceCount ? index : 0];
}

// Measured from the blend piece's first corner: with that corner at x 256 and a blend texture 256
// wide, graph x 320 gives (320 - 256) / 256 = 0.25.
void Graphics_D3D11_BlendCoordinates(const GraphDrawPiece* blendPiece, float graphX, float graphY,
                                     D3D11GraphCorner* corner) {
  const D3D11DrawParams& params = g_D3D11DrawParams;
  const float blendX = blendPiece != nullptr ? blendPiece->vertices[0].x : 0.0f;
  const float blendY = blendPiece != nullptr ? blendPiece->vertices[0].y : 0.0f;
  corner->blendU = (graphX - blendX) * params.blendTextureReciprocalWidth;
  corner->blendV = (graphY - blendY) * params.blendTextureReciprocalHeight;
}

void Graphics_D3D11_WriteGraphQuad(int kind, const D3D11GraphCorner corners[4], const int order[6]) {
  uint8_t* write = Graphics_D3D11_VertexBatch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
  // Without room in the batch the quad is dropped, and the caller is not told.
  if (write == nullptr) return;
  const float z = g_GraphicsSystem.drawSettings.drawDepth2D;
  const uint32_t colour = g_D3D11VertexBatch.diffuseColour;
  for (int i = 0; i < 6; ++i) {
    const D3D11GraphCorner& c = corners[order[i]];
    // Anything but 1 is written in the 40-byte layout, so callers must pass 1 or 2.
    if (kind == 1) {
      const TextureVertex vertex = {c.x, c.y, z, 1.0f, colour, c.u, c.v};
      std::memcpy(write, &vertex, sizeof(vertex));
      write += sizeof(vertex);
    } else {
      const BlendVertex vertex = {c.x, c.y, z, 1.0f, colour, 0, c.blendU, c.blendV, c.u, c.v};
      std::memcpy(write, &vertex, sizeof(vertex));
      write += sizeof(vertex);
    }
  }
  // Counted only once the six vertices are complete, matching the number reserved.
  Graphics_D3D11_VertexBatch_Commit(6);
}

}  // namespace DiVod
