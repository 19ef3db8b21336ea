// Free-quadrangle graph drawing (see d3d9_free_quad.h).
#include "media/windows/d3d9/d3d9_free_quad.h"

#include <cmath>

#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_graph_draw.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"

namespace DiVod {

// Draws a graph onto any quadrangle, with corners numbered top left, top right, bottom left,
// bottom right. A plain draw prepares the graph once, then sends each piece as two triangles when
// its mapped corners form nearly a parallelogram, and otherwise as a fine vertex grid. With a
// blend graph set, the corners become integers and each piece corner follows one of two triangle
// maps, with no grid; an upright rectangle goes to the stretched draw instead. Grids are built in
// one shared array, so each must be drawn before the next is built.
static_assert(sizeof(D3D9GridVertex) == 28, "the one-texture 2-D vertex");

namespace {

constexpr int kGridSide = 8;
// An 8 x 8 grid needs 7 bands of 16 indices and 6 joins of 2, 124 in all, so it goes out as one
// strip.
constexpr int kGridIndexMax = 1000;
constexpr int kGridVertexFormat = 2;
D3D9GridVertex g_Grid[kGridSide * kGridSide];

// Two triangles map a texture without a visible bend only on a parallelogram, where opposite edges
// are equal vectors. A difference under one pixel on each axis is let through: with corners (0,0),
// (100,0), (0,50), a fourth corner at (100.5,50) passes and one at (102,50) does not.
bool IsParallelogram(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  const bool topBottom = std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f;
  const bool leftRight = std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
  return topBottom && leftRight;
}

// The piece's image spread over 8 x 8 vertices, each step a seventh of the way, row by row.
void BuildGrid(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
               const GraphDrawPiece& piece) {
  const GraphVertex& topLeft = piece.vertices[0];
  const GraphVertex& bottomRight = piece.vertices[3];
  // Edges inside the texture move in by a thousandth of a graph pixel, so the neighbouring piece's
  // texels stay out; edges on the texture's own border need no inset.
  const float uPerPixel = (bottomRight.u - topLeft.u) / (bottomRight.x - topLeft.x) * 0.001f;
  const float vPerPixel = (bottomRight.v - topLeft.v) / (bottomRight.y - topLeft.y) * 0.001f;
  // A border edge is recognised by its coordinate being within a tiny tolerance of 0 or 1. A piece
  // 256 pixels wide covering u 0.5 to 1.0 has an inset of about 0.000002: its start moves in by
  // that much and its end stays at 1.0.
  const float uStart = topLeft.u + (topLeft.u >= 0.000001f ? uPerPixel : 0.0f);
  const float uEnd = bottomRight.u - (bottomRight.u <= 0.99999f ? uPerPixel : 0.0f);
  const float vStart = topLeft.v + (topLeft.v >= 0.000001f ? vPerPixel : 0.0f);
  const float vEnd = bottomRight.v - (bottomRight.v <= 0.99999f ? vPerPixel : 0.0f);
  const float z = g_GraphicsSystem.drawSettings.drawDepth2D;
  const uint32_t colour = g_D3D9VertexBatch.diffuseColor;
  // Eight vertices leave seven gaps, so the last column and row land on the far edges, up to float
  // rounding.
  const float step = 1.0f / static_cast<float>(kGridSide - 1);
  const float uStep = (uEnd - uStart) * step, vStep = (vEnd - vStart) * step;
  D3D9GridVertex* out = g_Grid;
  float leftX = x1, leftY = y1, rightX = x2, rightY = y2, rowV = vStart;
  for (int row = 0; row < kGridSide; ++row) {
    // The spacing is worked out anew for each row because the two side edges may converge. With a
    // top edge 70 pixels long and a bottom edge of 140, columns lie 10 apart in the first row and
    // 20 in the last.
    const float columnStepX = (rightX - leftX) * step, columnStepY = (rightY - leftY) * step;
    float x = leftX, y = leftY, u = uStart;
    for (int column = 0; column < kGridSide; ++column) {
      *out++ = {x, y, z, 1.0f, colour, u, rowV};
      x += columnStepX;
      y += columnStepY;
      u += uStep;
    }
    // The row's ends walk down the side edges, the left from corner 1 to 3 and the right from
    // corner 2 to 4.
    leftX += (x3 - x1) * step, leftY += (y3 - y1) * step;
    rightX += (x4 - x2) * step, rightY += (y4 - y2) * step;
    rowV += vStep;
  }
}

// A strip of n indices makes n - 2 triangles, the empty joining ones included. The indices count
// from the start of the whole vertex array, so a grid split over several strips passes the same
// vertices each time.
void DrawGridStrip(const D3D9GridVertex* vertices, int vertexCount, const uint16_t* indices, int indexCount) {
  Graphics_D3D9_SetVertexFormatByIndex(kGridVertexFormat);
  D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(vertexCount),
                                 static_cast<UINT>(indexCount - 2), indices, D3DFMT_INDEX16, vertices,
                                 sizeof(D3D9GridVertex));
  ++g_GraphicsSystem.drawCallCount;
}

// Exchanges corners 1 and 2, so the quad's triangles run 0, 2, 1 and 3, 1, 2: a quad drawn turned
// over keeps its winding.
void TurnOver(D3D9GraphCorner corners[4]) {
  const D3D9GraphCorner second = corners[1];
  corners[1] = corners[2];
  corners[2] = second;
}

// A graph point (px, py) on the quadrangle: the row through it runs from the left edge to the
// right edge at the same height fraction.
void MapOntoQuad(const float q[8], double s, double t, float* x, float* y) {
  // s and t are fractions of the graph's width and height, and q holds the corners as x, y pairs.
  // For corners (0,0), (100,0), (0,100), (200,100), s = t = 0.5 gives row ends (0,50) and (150,50)
  // and the point (75,50).
  const double leftX = q[0] + t * (static_cast<double>(q[4]) - q[0]);
  const double leftY = q[1] + t * (static_cast<double>(q[5]) - q[1]);
  const double rightX = q[2] + t * (static_cast<double>(q[6]) - q[2]);
  const double rightY = q[3] + t * (static_cast<double>(q[7]) - q[3]);
  *x = static_cast<float>(leftX + s * (rightX - leftX));
  *y = static_cast<float>(leftY + s * (rightY - leftY));
}

}  // namespace

// Draws rows of vertices stored one after another as a triangle strip per band, joined where they
// fit. Answers 0 without a device and -1 for fewer than two columns or rows.
int Graphics_D3D9_DrawVertexGrid(const D3D9GridVertex* vertices, int columns, int rows) {
  if (!D3D9Dev_IsCreated()) return 0;
  if (columns < 2 || rows < 2) return -1;
  // The grid goes straight to the device, so vertices and model draws still waiting are sent first
  // to keep the drawing order.
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  uint16_t indices[kGridIndexMax];
  int count = 0;
  int n = 0;
  const int vertexCount = columns * rows;
  for (int band = 0; band + 1 < rows; ++band) {
    // A band takes at most its 2 * columns indices and one join index at either end. The strip is
    // sent early when that might not fit; 499 columns is the widest band the array holds.
    if (count + 2 * (columns + 1) > kGridIndexMax) {
      DrawGridStrip(vertices, vertexCount, indices, count);
      count = 0;
    } else if (count > 0) {
      // Repeating the band's first index joins it to the last with empty triangles.
      indices[count++] = static_cast<uint16_t>(n + columns);
    }
    for (int column = 0; column < columns; ++column, ++n) {
      indices[count++] = static_cast<uint16_t>(n + columns);
      indices[count++] = static_cast<uint16_t>(n);
    }
    // The last index is repeated for the join to the next band. With 8 columns the indices run 15,
    // 7, 7, 16, 16, 8: two extra per join, so each band starts at an even place in the strip and
    // keeps its winding.
    if (band + 2 < rows) {
      indices[count] = indices[count - 1];
      ++count;
    }
  }
  if (count > 0) DrawGridStrip(vertices, vertexCount, indices, count);
  return 0;
}

// The piece's textures are set up first, for both ways of drawing. The graph itself must already
// have been prepared by Graphics_D3D9_BeginGraphDraw, as both callers' loops do for their pieces.
void Graphics_D3D9_DrawPieceQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                 float y4, const GraphDrawPiece& piece) {
  Graphics_D3D9_BeginPieceQuad(1, piece, nullptr);
  if (!IsParallelogram(x1, y1, x2, y2, x3, y3, x4, y4)) {
    BuildGrid(x1, y1, x2, y2, x3, y3, x4, y4, piece);
    Graphics_D3D9_DrawVertexGrid(g_Grid, kGridSide, kGridSide);
    return;
  }
  const GraphVertex* v = piece.vertices;
  // A size of 0 counts as 1 so that the inset below never divides by zero.
  const float textureWidth =
      static_cast<float>(piece.piece->textureWidth > 0 ? piece.piece->textureWidth : 1);
  const float textureHeight =
      static_cast<float>(piece.piece->textureHeight > 0 ? piece.piece->textureHeight : 1);
  // A sixteenth of a texel in from every side keeps the neighbouring texels off the edges.
  const float left = v[0].u + 0.0625f / textureWidth, right = v[1].u - 0.0625f / textureWidth;
  const float top = v[0].v + 0.0625f / textureHeight, bottom = v[2].v - 0.0625f / textureHeight;
  D3D9GraphCorner corners[4] = {{x1, y1, left, top, 0, 0},
                                {x2, y2, right, top, 0, 0},
                                {x3, y3, left, bottom, 0, 0},
                                {x4, y4, right, bottom, 0, 0}};
  // Cross products at corners 1 and 4, positive for an upright quad: 100 x 50 gives 5000 for both,
  // and mirroring it left to right gives -5000. Both must be zero or negative before the corners
  // are exchanged.
  const float facing1 = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
  const float facing2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
  // Turned over, the triangles run P1, P3, P2 and P4, P2, P3.
  if (facing1 <= 0.0f && facing2 <= 0.0f) TurnOver(corners);
  // Only a blend texture left bound by another draw makes two; its coordinates are unused.
  Graphics_D3D9_WriteGraphQuad(g_D3D9VertexBatch.textureCount == 2 ? 2 : 1, corners);
}

int Graphics_Hardware_D3D9_DrawGraphQuad_PF(float x1, float y1, float x2, float y2, float x3, float y3,
                                            float x4, float y4, GraphHandleData* graph,
                                            GraphHandleData* blendGraph, int transparent, int reserved) {
  if (!D3D9Dev_IsCreated()) return -1;
  if (graph == nullptr || graph->orig == nullptr || graph->drawPieceCount < 1) return -1;
  // The blend path takes whole pixels, and the casts cut toward zero: 10.7 becomes 10 and -0.5
  // becomes 0.
  if (g_GraphicsSystem.drawSettings.blendGraph > 0)
    return Graphics_D3D9_DrawGraphQuadBlend(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                                            static_cast<int>(y2), static_cast<int>(x3), static_cast<int>(y3),
                                            static_cast<int>(x4), static_cast<int>(y4), graph, blendGraph,
                                            transparent, reserved);
  if (Graphics_D3D9_BeginGraphDraw(graph, blendGraph,
                                   Graphics_D3D9_GraphPrepareFlags(graph, transparent, false)) < 0)
    return -1;
  // A single piece takes the corners as given, without mapping.
  if (graph->drawPieceCount == 1) {
    Graphics_D3D9_DrawPieceQuad(x1, y1, x2, y2, x3, y3, x4, y4, graph->drawPieces[0]);
    return 0;
  }
  const float quad[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
  const double width = graph->widthF, height = graph->heightF;
  // Neighbouring pieces share the same fractions along their common edge, so their mapped edges
  // meet. Each piece is tested for a parallelogram by itself, so one graph can mix grids and plain
  // quads.
  for (int index = 0; index < graph->drawPieceCount; ++index) {
    const GraphDrawPiece& piece = graph->drawPieces[index];
    float mapped[8];
    for (int k = 0; k < 4; ++k)
      MapOntoQuad(quad, piece.vertices[k].x / width, piece.vertices[k].y / height, &mapped[2 * k],
                  &mapped[2 * k + 1]);
    Graphics_D3D9_DrawPieceQuad(mapped[0], mapped[1], mapped[2], mapped[3], mapped[4], mapped[5], mapped[6],
                                mapped[7], piece);
  }
  return 0;
}

int Graphics_D3D9_DrawGraphQuadBlend(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                     GraphHandleData* graph, GraphHandleData* blendGraph, int transparent,
                                     int) {
  // An upright rectangle needs only corners 1 and 4. This test runs before the checks below, so
  // the stretched draw receives the graphs unchecked.
  if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
    return Graphics_Hardware_D3D9_DrawGraphStretched_PF(
        x1, y1, x4, y4, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x4),
        static_cast<float>(y4), graph, blendGraph, transparent, 1);
  if (!D3D9Dev_IsCreated()) return -1;
  if (graph == nullptr || graph->orig == nullptr || graph->drawPieceCount < 1) return -1;
  if (Graphics_D3D9_BlendGraphMissing(blendGraph)) return -1;
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  // The result is the number of textures to draw with. A negative one fails, and one other than 1
  // or 2 draws nothing and answers 0.
  const int count = Graphics_D3D9_BeginGraphDraw(graph, blendGraph,
                                                 Graphics_D3D9_GraphPrepareFlags(graph, transparent, true));
  if (count < 0) return -1;
  if (count != 1 && count != 2) return 0;
  if (count == 2 && (blendGraph == nullptr || blendGraph->drawPieceCount < 1)) return -1;
  const float w = graph->widthF, h = graph->heightF;
  const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1), fx2 = static_cast<float>(x2),
              fy2 = static_cast<float>(y2), fx3 = static_cast<float>(x3), fy3 = static_cast<float>(y3),
              fx4 = static_cast<float>(x4), fy4 = static_cast<float>(y4);
  for (int index = 0; index < graph->drawPieceCount; ++index) {
    const GraphDrawPiece& piece = graph->drawPieces[index];
    const GraphDrawPiece* blendPiece =
        count == 2 ? Graphics_D3D9_BlendPieceFor(graph, blendGraph, index) : nullptr;
    Graphics_D3D9_BeginPieceQuad(count, piece, blendPiece);
    // Zeroed so that the blend coordinates hold a defined value when there is no blend piece.
    D3D9GraphCorner corners[4] = {};
    for (int k = 0; k < 4; ++k) {
      const GraphVertex& v = piece.vertices[k];
      D3D9GraphCorner& c = corners[k];
      // Each corner follows the map of the graph triangle that holds it.
      if (piece.sideFlags[k] != 0) {
        // This map sends the graph's top left, top right and bottom left to corners 1, 2 and 3;
        // the other works back from corner 4. Both agree along the diagonal from corner 2 to 3.
        // The half pixel is taken off because Direct3D 9 puts pixel centres on whole coordinates.
        // For a 100 x 50 graph with corners (0,0), (200,0), (0,100), the point (50,25) lands on
        // (99.5,49.5).
        c.x = v.x * (fx2 - fx1) / w + v.y * (fx3 - fx1) / h + fx1 - 0.5f;
        c.y = v.x * (fy2 - fy1) / w + v.y * (fy3 - fy1) / h + fy1 - 0.5f;
      } else {
        c.x = (v.x - w) * (fx4 - fx3) / w + (v.y - h) * (fx4 - fx2) / h + fx4 - 0.5f;
        c.y = (v.x - w) * (fy4 - fy3) / w + (v.y - h) * (fy4 - fy2) / h + fy4 - 0.5f;
      }
      c.u = v.u;
      c.v = v.v;
      if (blendPiece != nullptr) Graphics_D3D9_BlendCoordinates(*blendPiece, v.x, v.y, &c);
    }
    // The winding is judged on the mapped corners of each piece, and a piece of no area counts as
    // turned over.
    const float facing = (corners[1].x - corners[0].x) * (corners[2].y - corners[0].y) -
                         (corners[2].x - corners[0].x) * (corners[1].y - corners[0].y);
    if (facing <= 0.0f) TurnOver(corners);
    // A failed write ends the loop, leaving out the remaining pieces, and the answer is still 0.
    if (Graphics_D3D9_WriteGraphQuad(count, corners, true) < 0) return 0;
  }
  return 0;
}

}  // namespace DiVod
