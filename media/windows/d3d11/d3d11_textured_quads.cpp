// Caller vertices and textured quads (see d3d11_textured_quads.h).
#include "media/windows/d3d11/d3d11_textured_quads.h"

#include <utility>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_graph_quads.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

namespace {

// Types other than this one are cast straight to a Direct3D 11 topology, which works for 1 to 5
// because the numbers agree; that enumeration has no 6, so the fan needs its own branch.
constexpr int kTriangleFan = 6;
constexpr uint32_t kPrimitiveFlags = 0x5000, kPrimitiveFlags3D = 0x5880;

// The exchange is its own inverse, so a second call with the same array and count restores the
// colours. The constness is cast away, so the vertices must lie in writable memory.
void SwapRedBlue(const Vertex2D* vertices, int count) {
  // The caller's array changes for the draw only and is swapped back after it.
  Vertex2D* writable = const_cast<Vertex2D*>(vertices);
  for (int i = 0; i < count; ++i) std::swap(writable[i].red, writable[i].blue);
}

}  // namespace

// A fan of n vertices becomes n - 2 triangles, which is what the reserve allows for. With count 5
// the list holds (0,1,2), (0,2,3) and (0,3,4), nine vertices; below 3 it stays empty.
std::vector<Vertex2D> Graphics_D3D11_FanToTriangleList(const Vertex2D* vertices, int count) {
  std::vector<Vertex2D> list;
  if (count < 3) return list;
  list.reserve(static_cast<size_t>(count - 2) * 3);
  for (int i = 1; i + 1 < count; ++i) list.insert(list.end(), {vertices[0], vertices[i], vertices[i + 1]});
  return list;
}

// Draws at once from the caller's vertices instead of queueing them. The result of the shared draw
// is not passed on: 0 says only that a device was there.
int Graphics_Hardware_D3D11_DrawPrimitiveVertices_PF(const Vertex2D* vertices, int count, int primitiveType,
                                                     GraphHandleData* graph, int flags, int is3D, int, int,
                                                     int pieceIndex) {
  if (g_GraphicsApi.device == nullptr) return -1;
  // Both flushes come before the texture and the draw state change, so that earlier drawing keeps
  // its own state and lands beneath this primitive.
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  uint32_t word = (is3D != 0 ? kPrimitiveFlags3D : kPrimitiveFlags) | static_cast<uint32_t>(flags);
  D3D11DrawParams& params = g_D3D11DrawParams;
  if (graph != nullptr) {
    word = Graphics_D3D11_GraphFlags(graph, word);
    const D3D11GraphTexture* texture = nullptr;
    // The range is tested before the piece is read. An index outside the graph's pieces leaves the
    // texture null, and the binding then stays as it is.
    if (pieceIndex >= 0 && pieceIndex < graph->drawPieceCount &&
        graph->drawPieces[pieceIndex].piece != nullptr)
      texture = D3D11GraphTexture_Of(graph->drawPieces[pieceIndex].piece);
    if (texture != nullptr && params.texture != texture->Texture)
      Graphics_D3D11_DrawParams_SetTexture(texture->Texture, texture->ShaderResourceView);
  } else if (params.texture != nullptr) {
    // Without a graph, a texture left from an earlier draw must be unbound, or it would still be
    // set for these vertices.
    Graphics_D3D11_DrawParams_SetTexture(nullptr, nullptr);
  }
  if (Graphics_D3D11_DrawNeedsPreparation(word)) Graphics_D3D11_PrepareDraw(word);
  // With the flag at 0 the device takes red in the lowest byte, as in Graphics_D3D11_PackColor, so
  // the colours are exchanged first. The decision is kept in a variable so that both exchanges
  // happen or neither does.
  const bool swapped = g_GraphicsSystem.vertexColourBgra == 0 && count > 0 && vertices != nullptr;
  if (swapped) SwapRedBlue(vertices, count);
  if (primitiveType == kTriangleFan) {
    // Direct3D 11 has no fans: the same triangles go as a list.
    const std::vector<Vertex2D> list = Graphics_D3D11_FanToTriangleList(vertices, count);
    // The list is copied after the exchange and so carries the right colours. A fan of fewer than
    // three vertices arrives here as a count of 0, which the shared draw accepts without drawing.
    Graphics_D3D11_SharedBuffers_DrawPrimitive(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, list.data(),
                                               static_cast<int>(list.size()), 1);
  } else {
    Graphics_D3D11_SharedBuffers_DrawPrimitive(1, static_cast<D3D11_PRIMITIVE_TOPOLOGY>(primitiveType),
                                               vertices, count, 1);
  }
  // The shared draw has copied the vertices into its own buffer by the time it returns, so the
  // caller's array can be put back straight away.
  if (swapped) SwapRedBlue(vertices, count);
  return 0;
}

// Only the first piece of the graph supplies a texture. Unlike the 2D primitive call, this one
// returns the result of the shared draw, so a buffer, map or shader failure reaches the caller as
// -1.
int Graphics_Hardware_D3D11_DrawPolygon3D_PF(const Vertex3D* vertices, int vertexCount, GraphHandleData* graph,
                                             int transparent) {
  if (g_GraphicsApi.device == nullptr) return -1;
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  uint32_t word = kPrimitiveFlags3D | D3D11Draw_Lighting | static_cast<uint32_t>(transparent);
  if (!g_GraphicsSystem.drawSettings.specularOff) word |= D3D11Draw_Specular;
  D3D11DrawParams& params = g_D3D11DrawParams;
  const D3D11GraphTexture* texture = nullptr;
  if (graph != nullptr && graph->drawPieceCount > 0 && graph->drawPieces[0].piece != nullptr)
    texture = D3D11GraphTexture_Of(graph->drawPieces[0].piece);
  // The graph's flags are added only when its first piece really has a texture; otherwise the
  // polygon is drawn untextured, as if no graph had been given.
  if (texture != nullptr) {
    word = Graphics_D3D11_GraphFlags(graph, word);
    if (params.texture != texture->Texture) Graphics_D3D11_DrawParams_SetTexture(texture->Texture, texture->ShaderResourceView);
  } else if (params.texture != nullptr) {
    Graphics_D3D11_DrawParams_SetTexture(nullptr, nullptr);
  }
  if (Graphics_D3D11_DrawNeedsPreparation(word)) Graphics_D3D11_PrepareDraw(word);
  if (!g_GraphicsSystem.vertexColourBgra)
    return Graphics_D3D11_SharedBuffers_DrawPrimitive(5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices, vertexCount, 1);
  // The device's colour format reads blue first.
  static std::vector<Vertex3D> swapped;
  // The static vector serves as scratch space that keeps its memory between calls. The draw
  // uploads the vertices before it returns, so the next call may overwrite them.
  return Graphics_D3D11_SharedBuffers_DrawPrimitive(5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                                                    Vertex3D_BlueFirst(vertices, vertexCount, &swapped),
                                                    vertexCount, 1);
}

int Graphics_Hardware_D3D11_DrawTexturedQuads_PF(const TexturedQuadBatch* batch, GraphHandleData* graph,
                                                 GraphHandleData* blendGraph) {
  if (g_GraphicsApi.device == nullptr || batch == nullptr || graph == nullptr) return -1;
  // Corner texture coordinates refer to one texture, so a graph split over several pieces cannot
  // be drawn this way.
  if (graph->drawPieceCount != 1) return -1;
  const GraphDrawPiece& piece = graph->drawPieces[0];
  if (piece.piece == nullptr || D3D11GraphTexture_Of(piece.piece) == nullptr) return -1;
  const uint32_t word = Graphics_D3D11_GraphFlags(graph, static_cast<uint32_t>(batch->transparent));
  const int kind = Graphics_D3D11_BeginGraphDraw(graph, word);
  const GraphDrawPiece* blendPiece = nullptr;
  if (kind == 2) {
    // A blend-texture batch takes its blend coordinates from the blend graph: none, nothing queued.
    if (blendGraph == nullptr || blendGraph->drawPieceCount < 1) return -1;
    blendPiece = &blendGraph->drawPieces[0];
    Graphics_D3D11_BindDrawPiece(2, piece, blendPiece);
  } else if (kind != 1) {
    // Any kind other than 1 or 2 queues nothing, yet it counts as success.
    return 0;
  }
  // Each corner's own graph pixel, from its texture coordinates on the piece's texture.
  const float textureWidth = static_cast<float>(piece.piece->textureWidth);
  const float textureHeight = static_cast<float>(piece.piece->textureHeight);
  for (int quad = 0; quad < batch->count; ++quad) {
    // A quad is 16 floats, four corners of x, y, u and v, so quad 2 starts at float 32. The
    // widening cast comes before the multiplication, which keeps large indices from overflowing an
    // int.
    const float* source = batch->vertices + static_cast<size_t>(quad) * 16;
    D3D11GraphCorner corners[4] = {};
    // For kind 2 the distance from the piece's first vertex is scaled from texture units to
    // pixels: if that vertex has x 0 and u 0 and the texture is 256 wide, a corner with u 0.5
    // gives x 128. The screen position plays no part in it.
    for (int k = 0; k < 4; ++k) {
      const float* corner = source + 4 * k;
      D3D11GraphCorner& c = corners[k];
      c.x = corner[0], c.y = corner[1], c.u = corner[2], c.v = corner[3];
      if (kind == 2)
        Graphics_D3D11_BlendCoordinates(
            blendPiece, piece.vertices[0].x + (c.u - piece.vertices[0].u) * textureWidth,
            piece.vertices[0].y + (c.v - piece.vertices[0].v) * textureHeight, &c);
    }
    Graphics_D3D11_WriteGraphQuad(kind, corners, D3D11QuadOrder);
  }
  return 0;
}

}  // namespace DiVod
