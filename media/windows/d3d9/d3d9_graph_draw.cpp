// Graph drawing into the vertex batch (see d3d9_graph_draw.h).
#include "media/windows/d3d9/d3d9_graph_draw.h"

#include <cstring>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"

namespace DiVod {

namespace {

IDirect3DBaseTexture9* PieceTexture(const GraphDrawPiece& piece) {
  const D3D9GraphTexture* objects = piece.piece != nullptr ? D3D9GraphTexture_Of(piece.piece) : nullptr;
  return objects != nullptr ? objects->texture : nullptr;
}

void PutFloat(uint8_t* at, float value) { std::memcpy(at, &value, 4); }

// How the graph lands on the screen: a graph point (x, y) goes to (x * sx + originX, y * sy +
// originY); a clipped draw clamps to the float draw area moved by `areaShift` on every side.
struct Placement {
  float originX, originY, sx, sy;
  bool clip;
  float areaShift;
};

// The quad of one piece, clipped when asked. The blend graph lies on the graph pixel for pixel,
// so a clamped corner moves its blend coordinates by the cut in graph pixels (the screen cut
// divided by the scale).
void PieceCorners(const GraphDrawPiece& piece, const GraphDrawPiece* blendPiece, const Placement& place,
                  D3D9GraphCorner corners[4]) {
  const GraphVertex* v = piece.vertices;
  const D3D9DrawParams& params = g_D3D9DrawParams;
  const float textureWidth = static_cast<float>(piece.piece->textureWidth > 0 ? piece.piece->textureWidth : 1);
  const float textureHeight = static_cast<float>(piece.piece->textureHeight > 0 ? piece.piece->textureHeight : 1);
  const float du = 1.0f / (textureWidth * place.sx), dv = 1.0f / (textureHeight * place.sy);
  const float* areaF = g_GraphicsSystem.drawTarget.areaF;
  const float left = areaF[0] + place.areaShift, top = areaF[1] + place.areaShift;
  const float right = areaF[2] + place.areaShift, bottom = areaF[3] + place.areaShift;
  for (int k = 0; k < 4; ++k) {
    D3D9GraphCorner& c = corners[k];
    c = {v[k].x * place.sx + place.originX, v[k].y * place.sy + place.originY, v[k].u, v[k].v, 0.0f, 0.0f};
    if (blendPiece != nullptr) Graphics_D3D9_BlendCoordinates(*blendPiece, v[k].x, v[k].y, &c);
    if (!place.clip) continue;
    if (c.x < left) {
      const float cut = left - c.x;
      c.x = left;
      c.u += cut * du;
      c.blendU += cut / place.sx * params.blendTextureInvWidth;
    } else if (c.x > right) {
      const float cut = c.x - right;
      c.x = right;
      c.u -= cut * du;
      c.blendU -= cut / place.sx * params.blendTextureInvWidth;
    }
    if (c.y < top) {
      const float cut = top - c.y;
      c.y = top;
      c.v += cut * dv;
      c.blendV += cut / place.sy * params.blendTextureInvHeight;
    } else if (c.y > bottom) {
      const float cut = c.y - bottom;
      c.y = bottom;
      c.v -= cut * dv;
      c.blendV -= cut / place.sy * params.blendTextureInvHeight;
    }
  }
}

// The frame both draws share: texture, preparation, then one quad per piece unless the draw lies
// wholly outside the draw area (`outside`), which still binds its texture and prepares.
int DrawPieces(GraphHandleData* graph, GraphHandleData* blendGraph, unsigned flags, const Placement& place,
               bool outside) {
  const int count = Graphics_D3D9_BeginGraphDraw(graph, blendGraph, flags);
  if (count < 0) return -1;
  if (outside || (count != 1 && count != 2)) return 0;
  // A blend texture is drawn only together with the graph it came from.
  if (count == 2 && (blendGraph == nullptr || blendGraph->drawPieceCount < 1)) return -1;
  D3D9GraphCorner corners[4];
  for (int index = 0; index < graph->drawPieceCount; ++index) {
    const GraphDrawPiece& piece = graph->drawPieces[index];
    const GraphDrawPiece* blendPiece =
        count == 2 ? Graphics_D3D9_BlendPieceFor(graph, blendGraph, index) : nullptr;
    Graphics_D3D9_BeginPieceQuad(count, piece, blendPiece);
    PieceCorners(piece, blendPiece, place, corners);
    if (Graphics_D3D9_WriteGraphQuad(count, corners) < 0) return 0;
  }
  return 0;
}

// Where the ordered rectangle lies against the draw area: 1 inside, -1 outside, 0 across. 64-bit,
// since a graph placed near the end of the int range reaches past it.
int AgainstDrawArea(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const IntRect& area = g_GraphicsSystem.drawTarget.area;
  if (x1 >= area.left && y1 >= area.top && x2 <= area.right && y2 <= area.bottom) return 1;
  if (x2 <= area.left || y2 <= area.top || y1 >= area.bottom || x1 >= area.right) return -1;
  return 0;
}

bool Drawable(const GraphHandleData* graph) {
  return graph != nullptr && graph->orig != nullptr && graph->drawPieceCount > 0;
}

}  // namespace

unsigned Graphics_D3D9_GraphPrepareFlags(const GraphHandleData* graph, int transparent, bool pixelExact) {
  unsigned flags = D3D9Prepare_Texture | (transparent ? D3D9Prepare_Transparent : 0u);
  if (graph->orig->format.alphaChannelFlag) flags |= D3D9Prepare_TextureAlpha;
  if (graph->orig->format.alphaTestFlag) flags |= D3D9Prepare_TextureAlphaTest;
  if (pixelExact) flags |= D3D9Prepare_PixelExact;
  return flags;
}

bool Graphics_D3D9_BlendGraphMissing(const GraphHandleData* blendGraph) {
  return g_D3D9DrawParams.blendTexture != nullptr &&
         (blendGraph == nullptr || blendGraph->drawPieceCount < 1);
}

int Graphics_D3D9_BeginGraphDraw(GraphHandleData* graph, GraphHandleData* blendGraph, unsigned flags) {
  if (Graphics_D3D9_BlendGraphMissing(blendGraph)) return -1;
  Graphics_D3D9_Scene_Begin();
  IDirect3DBaseTexture9* first = PieceTexture(graph->drawPieces[0]);
  if (first == nullptr) return -1;
  if (g_D3D9DrawParams.texture != first) Graphics_D3D9_DrawParams_SetTexture(first);
  if (Graphics_D3D9_PrepareNeeded(flags)) Graphics_D3D9_PrepareDraw(flags);
  return g_D3D9VertexBatch.textureCount;
}

const GraphDrawPiece* Graphics_D3D9_BlendPieceFor(const GraphHandleData* graph,
                                                  const GraphHandleData* blendGraph, int index) {
  return &blendGraph->drawPieces[blendGraph->drawPieceCount == graph->drawPieceCount ? index : 0];
}

void Graphics_D3D9_BlendCoordinates(const GraphDrawPiece& blendPiece, float graphX, float graphY,
                                    D3D9GraphCorner* corner) {
  corner->blendU = (graphX - blendPiece.vertices[0].x) * g_D3D9DrawParams.blendTextureInvWidth;
  corner->blendV = (graphY - blendPiece.vertices[0].y) * g_D3D9DrawParams.blendTextureInvHeight;
}

void Graphics_D3D9_BeginPieceQuad(int textureCount, const GraphDrawPiece& piece,
                                  const GraphDrawPiece* blendPiece) {
  Graphics_D3D9_DrawParams_SetTexture(PieceTexture(piece));
  if (textureCount == 2 && blendPiece != nullptr)
    Graphics_D3D9_DrawParams_SetBlendTexture(PieceTexture(*blendPiece), blendPiece->piece->textureWidth,
                                             blendPiece->piece->textureHeight);
  // With a blend texture too: a new piece texture alone asks for no stage rebuild, only for the
  // textures to be bound again, which this call does as well.
  Graphics_D3D9_StateCache_ApplyStageBlend(nullptr, 0, 1, 1);
  MV1_FlushDeferredDraw();
}

int Graphics_D3D9_WriteGraphQuad(int textureCount, const D3D9GraphCorner corners[4], bool colourInAll) {
  static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
  uint8_t* v = Graphics_D3D9_VertexBatch_Reserve(0, D3DPT_TRIANGLELIST, 6);
  if (v == nullptr) return -1;
  const int stride = textureCount == 2 ? 40 : 28;
  const float z = g_GraphicsSystem.drawSettings.drawDepth2D;
  const DWORD colour = g_D3D9VertexBatch.diffuseColor;
  for (int i = 0; i < 6; ++i) {
    const D3D9GraphCorner& c = corners[kOrder[i]];
    uint8_t* vertex = v + i * stride;
    PutFloat(vertex, c.x);
    PutFloat(vertex + 4, c.y);
    PutFloat(vertex + 8, z);
    // Flat shading reads the colour of each triangle's first vertex only.
    if (colourInAll || i == 0 || i == 3) std::memcpy(vertex + 16, &colour, 4);
    if (textureCount == 2) {
      PutFloat(vertex + 24, c.blendU);
      PutFloat(vertex + 28, c.blendV);
      PutFloat(vertex + 32, c.u);
      PutFloat(vertex + 36, c.v);
    } else {
      PutFloat(vertex + 20, c.u);
      PutFloat(vertex + 24, c.v);
    }
  }
  Graphics_D3D9_VertexBatch_Commit(6);
  return 0;
}

int Graphics_Hardware_D3D9_DrawGraphUnscaled_PF(int x, int y, float xF, float yF, GraphHandleData* graph,
                                                GraphHandleData* blendGraph, int transparent, int integerCoords) {
  if (!D3D9Dev_IsCreated()) return -1;
  if (!Drawable(graph)) return -1;
  const int side = AgainstDrawArea(x, y, int64_t{x} + graph->width, int64_t{y} + graph->height);
  const Placement place = {xF - 0.5f, yF - 0.5f, 1.0f, 1.0f, side == 0, 0.0f};
  return DrawPieces(graph, blendGraph,
                    Graphics_D3D9_GraphPrepareFlags(graph, transparent, integerCoords != 0), place, side < 0);
}

int Graphics_Hardware_D3D9_DrawGraphStretched_PF(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F,
                                                 float y2F, GraphHandleData* graph, GraphHandleData* blendGraph,
                                                 int transparent, int integerCoords) {
  if (!D3D9Dev_IsCreated()) return -1;
  if (x1 == x2 || y1 == y2 || !Drawable(graph)) return -1;
  const float sx = (x2F - x1F) / graph->widthF, sy = (y2F - y1F) / graph->heightF;
  const int side = AgainstDrawArea(x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1);
  const bool pixelExact = integerCoords != 0 && g_GraphicsSystem.drawSettings.sampleMode != 1;
  const Placement place = {x1F - 0.5f, y1F - 0.5f, sx, sy, side == 0, -0.5f};
  return DrawPieces(graph, blendGraph, Graphics_D3D9_GraphPrepareFlags(graph, transparent, pixelExact),
                    place, side < 0);
}

}  // namespace DiVod
