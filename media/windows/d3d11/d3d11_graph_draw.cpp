// Graph drawing into the vertex batch (see d3d11_graph_draw.h).
#include "media/windows/d3d11/d3d11_graph_draw.h"

#include <cmath>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/transform.h"
#include "media/graphics/transform_state.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_graph_quads.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

namespace {

// Draws graphs whose edges stay upright and takes over the settings those draws depend on. The
// unscaled and stretched entries reduce their arguments to an origin, a scale and a verdict
// against the draw area; a common routine then binds the texture, prepares the pipeline where
// something has changed, and clips and writes one quad per piece. The setters for colour, blend
// texture and draw area write into the shared draw parameters, state cache and vertex batch, which
// later draws read, so a setter must run before the draw it is meant for.
void SetPieceTexture(const GraphDrawPiece& piece) {
  const D3D11GraphTexture* texture = D3D11GraphTexture_Of(piece.piece);
  if (texture != nullptr) Graphics_D3D11_DrawParams_SetTexture(texture->Texture, texture->ShaderResourceView);
}

// How the graph lands on the screen: a graph point (x, y) goes to (x * sx + originX, y * sy + originY).
struct Placement {
  // Both scales are 1 for an unscaled graph and negative along a mirrored axis.
  float originX, originY, sx, sy;
  // Set only when the graph crosses an edge of the draw area; one lying inside needs no cutting.
  bool clip;
};

// The quad of one piece, clipped to the float draw area when asked. Blend coordinates move by the
// clipped distance in graph pixels, so the blend graph stays fixed to the graph.
void PieceCorners(const GraphDrawPiece& piece, const GraphDrawPiece* blendPiece, const Placement& place,
                  D3D11GraphCorner corners[4]) {
  const GraphVertex* v = piece.vertices;
  const float left = v[0].x * place.sx + place.originX, right = v[1].x * place.sx + place.originX;
  const float top = v[0].y * place.sy + place.originY, bottom = v[2].y * place.sy + place.originY;
  const float xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
  const float us[4] = {v[0].u, v[1].u, v[0].u, v[1].u}, vs[4] = {v[0].v, v[0].v, v[2].v, v[2].v};
  const float graphXs[4] = {v[0].x, v[1].x, v[0].x, v[1].x}, graphYs[4] = {v[0].y, v[0].y, v[2].y, v[2].y};
  const D3D11DrawParams& params = g_D3D11DrawParams;
  const float blendX = blendPiece != nullptr ? blendPiece->vertices[0].x : 0.0f;
  const float blendY = blendPiece != nullptr ? blendPiece->vertices[0].y : 0.0f;
  const float textureWidth = static_cast<float>(piece.piece->textureWidth > 0 ? piece.piece->textureWidth : 1);
  const float textureHeight = static_cast<float>(piece.piece->textureHeight > 0 ? piece.piece->textureHeight : 1);
  // Change of texture coordinate per screen pixel: at 256 texels and scale 2 it is 1/512, so
  // cutting 10 pixels skips 5 texels. A mirrored axis makes it negative, which turns the same
  // additions and subtractions the right way round.
  const float du = 1.0f / (textureWidth * place.sx), dv = 1.0f / (textureHeight * place.sy);
  const float* area = g_GraphicsSystem.drawTarget.areaF;
  for (int k = 0; k < 4; ++k) {
    D3D11GraphCorner& c = corners[k];
    c = {xs[k], ys[k], us[k], vs[k], (graphXs[k] - blendX) * params.blendTextureReciprocalWidth,
         (graphYs[k] - blendY) * params.blendTextureReciprocalHeight};
    if (!place.clip) continue;
    // A piece wholly beyond this edge has both its sides set onto it, for example -50 and -20 both
    // to 0, and shrinks to zero width.
    if (c.x < area[0]) {
      const float cut = area[0] - c.x;
      c.x = area[0];
      c.u += cut * du;
      // Dividing by the scale turns screen pixels into graph pixels, so 10 pixels at scale 2 move
      // the blend position by 5.
      c.blendU += cut / place.sx * params.blendTextureReciprocalWidth;
    } else if (c.x > area[2]) {
      const float cut = c.x - area[2];
      c.x = area[2];
      c.u -= cut * du;
      c.blendU -= cut / place.sx * params.blendTextureReciprocalWidth;
    }
    if (c.y < area[1]) {
      const float cut = area[1] - c.y;
      c.y = area[1];
      c.v += cut * dv;
      c.blendV += cut / place.sy * params.blendTextureReciprocalHeight;
    } else if (c.y > area[3]) {
      const float cut = c.y - area[3];
      c.y = area[3];
      c.v -= cut * dv;
      c.blendV -= cut / place.sy * params.blendTextureReciprocalHeight;
    }
  }
}

// The frame every axis-aligned member shares: texture, preparation, then one quad per piece unless
// the draw lies wholly outside the draw area (`outside`), which still binds its texture and prepares.
int DrawPieces(GraphHandleData* graph, GraphHandleData* blendGraph, uint32_t flags, const Placement& place,
               bool outside) {
  if (graph == nullptr || graph->orig == nullptr || graph->drawPieceCount < 1) return 0;
  D3D11DrawParams& params = g_D3D11DrawParams;
  // A blend texture is drawn only together with the graph it came from.
  if (params.blendTexture != nullptr && (blendGraph == nullptr || blendGraph->drawPieceCount < 1)) return -1;
  flags = Graphics_D3D11_GraphFlags(graph, flags);
  const D3D11GraphTexture* first = D3D11GraphTexture_Of(graph->drawPieces[0].piece);
  if (first == nullptr) return -1;
  if (params.texture != first->Texture) Graphics_D3D11_DrawParams_SetTexture(first->Texture, first->ShaderResourceView);
  // Preparation is repeated only for changed settings, changed states or a flag word other than
  // the last one, so a run of similar graphs goes straight to the batch.
  if (g_GraphicsSystem.drawSettings.changed || g_D3D11StateCache.StatesChanged || flags != params.lastFlags)
    Graphics_D3D11_PrepareDraw(flags);
  const int kind = g_D3D11VertexBatch.vertexType;
  if (outside || (kind != 1 && kind != 2)) return 0;
  const bool pairedBlend = kind == 2 && blendGraph->drawPieceCount == graph->drawPieceCount;
  D3D11GraphCorner corners[4];
  for (int index = 0; index < graph->drawPieceCount; ++index) {
    const GraphDrawPiece& piece = graph->drawPieces[index];
    const GraphDrawPiece* blendPiece = nullptr;
    if (kind == 1) {
      if (index > 0) {
        SetPieceTexture(piece);
        Graphics_D3D11_DrawParams_ApplyShaders();
      }
    } else {
      // With equal piece counts the blend pieces go with the graph's pieces by index; otherwise
      // piece 0 of the blend graph serves the whole graph.
      blendPiece = &blendGraph->drawPieces[pairedBlend ? index : 0];
      SetPieceTexture(piece);
      const D3D11GraphTexture* blendTexture = D3D11GraphTexture_Of(blendPiece->piece);
      if (blendTexture != nullptr)
        Graphics_D3D11_DrawParams_SetBlendTexture(blendTexture->Texture, blendTexture->ShaderResourceView,
                                                  blendPiece->piece->textureWidth, blendPiece->piece->textureHeight);
      if (params.textureChanged) Graphics_D3D11_DrawParams_ApplyShaders();
    }
    PieceCorners(piece, blendPiece, place, corners);
    Graphics_D3D11_WriteGraphQuad(kind, corners, D3D11QuadOrder);
  }
  return 0;
}

// Where the ordered rectangle lies against the draw area: 1 inside, -1 outside, 0 across. 64-bit,
// since a graph placed near the end of the int range reaches past it.
int AgainstDrawArea(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const IntRect& area = g_GraphicsSystem.drawTarget.area;
  // Right and bottom are exclusive: with an area from 0 to 640 a rectangle ending at x 640 can be
  // inside, while one starting there is outside.
  if (x1 >= area.left && y1 >= area.top && x2 <= area.right && y2 <= area.bottom) return 1;
  if (x2 <= area.left || x1 >= area.right || y2 <= area.top || y1 >= area.bottom) return -1;
  return 0;
}

}  // namespace

// The integer position and the graph's size decide whether it is skipped, clipped or drawn whole,
// while the float position is where its quads really go.
int Graphics_Hardware_D3D11_DrawGraphUnscaled_PF(int x, int y, float xF, float yF, GraphHandleData* graph,
                                                 GraphHandleData* blendGraph, int flags, int integerCoords) {
  if (g_GraphicsApi.device == nullptr || graph == nullptr) return -1;
  uint32_t word = static_cast<uint32_t>(flags);
  if (integerCoords) word |= D3D11Draw_WholePixels;
  const int side = AgainstDrawArea(x, y, int64_t{x} + graph->width, int64_t{y} + graph->height);
  const Placement place = {xF, yF, 1.0f, 1.0f, side == 0};
  return DrawPieces(graph, blendGraph, word, place, side < 0);
}

int Graphics_Hardware_D3D11_DrawGraphStretched_PF(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F,
                                                  float y2F, GraphHandleData* graph, GraphHandleData* blendGraph,
                                                  int flags, int integerCoords) {
  if (g_GraphicsApi.device == nullptr || graph == nullptr) return -1;
  if (x1 == x2 || y1 == y2) return -1;
  uint32_t word = static_cast<uint32_t>(flags);
  if (integerCoords && g_GraphicsSystem.drawSettings.sampleMode != 1) word |= D3D11Draw_WholePixels;
  // Reversed corners give a negative scale: with x1F = 200, x2F = 100 and a width of 50 it is -2,
  // so graph x 0 lands at 200 and graph x 50 at 100.
  const float sx = (x2F - x1F) / graph->widthF, sy = (y2F - y1F) / graph->heightF;
  // The area test needs ordered corners, so they are sorted for it alone; the scale keeps its
  // sign.
  const int side = AgainstDrawArea(x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1);
  const Placement place = {x1F, y1F, sx, sy, side == 0};
  return DrawPieces(graph, blendGraph, word, place, side < 0);
}

uint32_t Graphics_D3D11_PackDrawDiffuseColor() {
  const DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  // Only the low eight bits of the parameter count, so 256 would give alpha 0.
  const uint32_t alpha = settings.blendMode == 0 ? 255u : static_cast<uint32_t>(settings.blendParam) & 255u;
  const uint32_t red = settings.brightness >> 16 & 255, green = settings.brightness >> 8 & 255,
                 blue = settings.brightness & 255;
  // Brightness 0x804020 with alpha 255 packs to 0xFF804020 here and to 0xFF204080 in the other
  // order.
  if (g_GraphicsSystem.vertexColourBgra) return alpha << 24 | red << 16 | green << 8 | blue;
  return alpha << 24 | blue << 16 | green << 8 | red;
}

// The graph quads copy this colour as they are written, so a change reaches later quads and leaves
// queued ones as they are. It has to run after the brightness, blend mode or blend parameter
// changes.
int Graphics_Hardware_D3D11_UpdateDiffuseColor_PF() {
  g_D3D11VertexBatch.diffuseColour = Graphics_D3D11_PackDrawDiffuseColor();
  return 0;
}

// A blend graph with a texture has its first piece bound here, and the draws bind the piece they
// need as they go. In any other case the blend texture is taken out.
int Graphics_Hardware_D3D11_SetBlendGraphTexture_PF(GraphHandleData* blendGraph, int type, const int* params) {
  if (g_GraphicsApi.device == nullptr) return -1;
  if (blendGraph != nullptr && blendGraph->orig != nullptr && GraphOrig_IsTexture(blendGraph->orig) &&
      blendGraph->orig->pieceCount > 0) {
    const GraphTexturePiece& piece = blendGraph->orig->pieces[0];
    const D3D11GraphTexture* texture = D3D11GraphTexture_Of(&piece);
    if (texture != nullptr) {
      Graphics_D3D11_DrawParams_SetBlendTexture(texture->Texture, texture->ShaderResourceView, piece.textureWidth,
                                                piece.textureHeight);
      Graphics_D3D11_DrawParams_SetBlendGraphParams(type, params);
      return 0;
    }
  }
  // A value not above 0 also tells the free-quad draws that no blend graph is set.
  g_GraphicsSystem.drawSettings.blendGraph = -1;
  D3D11DrawParams& drawParams = g_D3D11DrawParams;
  // A forced reapply goes through the whole reset even without a blend texture, and leaves out the
  // flushes.
  const bool forced = g_D3D11StateCache.ForceReapply != 0;
  if (drawParams.blendTexture == nullptr && !forced) return 0;
  if (!forced) {
    // Drawn under the blend texture they were queued with: the batch and a waiting model.
    Graphics_D3D11_FlushPendingVertices(0);
    MV1_FlushDeferredDraw();
  }
  // Only the removal of a texture that was there asks for a new shader choice; the marks after it
  // are set either way, so that the next draw prepares again.
  if (drawParams.blendTexture != nullptr) drawParams.shaderChoiceDirty = 1;
  drawParams.textureChanged = 1;
  g_D3D11StateCache.StatesChanged = 1;
  drawParams.blendTexture = nullptr;
  drawParams.blendTextureView = nullptr;
  return 0;
}

int Graphics_D3D11_CommitDrawAreaProjection() {
  const Mat4F projection = Transform_DeviceProjection();
  return Graphics_D3D11_StateCache_SetProjectionMatrix(projection.m);
}

// The front end's commit answers 0 whatever the registers took, as every side of its table does.
int Graphics_Hardware_D3D11_CommitProjectionMatrix_PF() {
  Graphics_D3D11_CommitDrawAreaProjection();
  return 0;
}

int Graphics_Hardware_D3D11_ApplyDrawArea_PF() {
  if (g_GraphicsApi.device == nullptr) return -1;
  GraphicsSystemState& g = g_GraphicsSystem;
  const IntRect& area = g.drawTarget.area;
  if (area.right - area.left == 0 || area.bottom - area.top == 0) return -1;
  D3D11_VIEWPORT viewport = {};
  viewport.TopLeftX = static_cast<float>(area.left);
  viewport.TopLeftY = static_cast<float>(area.top);
  viewport.Width = static_cast<float>(area.right - area.left);
  viewport.Height = static_cast<float>(area.bottom - area.top);
  // MinDepth stays 0 from the initialiser, so depth covers 0 to 1.
  viewport.MaxDepth = 1.0f;
  Graphics_D3D11_StateCache_SetViewport(viewport);
  // The projection is composed with the draw-area matrix, so a new area makes the one in the
  // registers out of date.
  Graphics_D3D11_CommitDrawAreaProjection();
  g.transform.matrices.projectionApplied = 1;
  // Screen positions of 2D vertices reach clip space through the inverse of the area's mapping.
  Graphics_D3D11_StateCache_SetDrawAreaMatrix(g.transform.matrices.drawAreaViewportInverseF.m);
  return 0;
}

}  // namespace DiVod
