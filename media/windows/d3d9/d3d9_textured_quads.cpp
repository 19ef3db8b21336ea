// Textured quad lists into the vertex batch (see d3d9_textured_quads.h).
#include "media/windows/d3d9/d3d9_textured_quads.h"

#include <cstddef>

#include "media/graphics/draw_graph.h"
#include "media/graphics/graph_handle.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_graph_draw.h"

namespace DiVod {

int Graphics_Hardware_D3D9_DrawTexturedQuads_PF(const TexturedQuadBatch* batch, GraphHandleData* graph,
                                                GraphHandleData* blendGraph) {
  if (!D3D9Dev_IsCreated() || batch == nullptr || graph == nullptr || graph->orig == nullptr) return -1;
  if (graph->drawPieceCount != 1 || graph->drawPieces[0].piece == nullptr) return -1;
  const GraphDrawPiece& piece = graph->drawPieces[0];
  const int count = Graphics_D3D9_BeginGraphDraw(
      graph, blendGraph, Graphics_D3D9_GraphPrepareFlags(graph, batch->transparent, false));
  // The call may decide on one or two texture stages, and the same count is passed on to each
  // quad's write below.
  if (count < 0) return -1;
  // A count of 0 or above 2 ends the call with nothing written and no error reported.
  if (count != 1 && count != 2) return 0;
  const GraphDrawPiece* blendPiece = nullptr;
  if (count == 2) {
    if (blendGraph == nullptr || blendGraph->drawPieceCount < 1) return -1;
    blendPiece = &blendGraph->drawPieces[0];
    Graphics_D3D9_BeginPieceQuad(2, piece, blendPiece);
  }
  // Each corner's own graph pixel, found from its texture coordinates on the piece's texture, gives
  // its blend coordinates: every quad meets the blend graph where it lies in the graph.
  const GraphVertex& origin = piece.vertices[0];
  const float textureWidth = static_cast<float>(piece.piece->textureWidth);
  const float textureHeight = static_cast<float>(piece.piece->textureHeight);
  for (int quad = 0; quad < batch->count; ++quad) {
    // A quad is 16 floats, four corners of x, y, u, v. Quad 2 starts at float 32 and its last
    // corner at float 44.
    const float* source = batch->vertices + static_cast<size_t>(quad) * 16;
    D3D9GraphCorner corners[4] = {};
    for (int k = 0; k < 4; ++k) {
      const float* corner = source + 4 * k;
      D3D9GraphCorner& c = corners[k];
      c.x = corner[0], c.y = corner[1], c.u = corner[2], c.v = corner[3];
      // With the origin at x 0 and u 0.25 on a texture 256 wide, a corner at u 0.5 lies at 0 +
      // 0.25 * 256 = pixel 64.
      if (blendPiece != nullptr)
        Graphics_D3D9_BlendCoordinates(*blendPiece, origin.x + (c.u - origin.u) * textureWidth,
                                       origin.y + (c.v - origin.v) * textureHeight, &c);
    }
    // Draws deferred earlier have to go out before the quad is written, or they would land on top
    // of it.
    MV1_FlushDeferredDraw();
    // A failed write ends the list, so the quads after it are not tried.
    if (Graphics_D3D9_WriteGraphQuad(count, corners, true) < 0) return 0;
  }
  return 0;
}

}  // namespace DiVod
