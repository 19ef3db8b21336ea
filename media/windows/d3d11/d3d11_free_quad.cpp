// Free-quad graph drawing (see d3d11_free_quad.h).
#include "media/windows/d3d11/d3d11_free_quad.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_graph_draw.h"
#include "media/windows/d3d11/d3d11_graph_quads.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

namespace {

// Draws a graph onto four freely placed corners by two routes, split by the blend graph setting.
// The float entry takes draws without a blend graph and the whole-pixel entry those with one;
// either passes the call to the other when the setting does not fit, at most once, since both read
// the same setting. Both prepare the pipeline from the graph's first piece, then find the screen
// corners of the pieces, bind their textures and write them. On the float route a distorted piece
// goes through a static grid instead of the batch.
struct GridVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
// The grid is handed over as untyped memory, so the fields must add up to 16 + 4 + 8 = 28 bytes
// without padding.
static_assert(sizeof(GridVertex) == 28, "the kind-1 layout");

constexpr int kGridSide = 8;
// Scratch space for one distorted piece; a grid has to be drawn before the next one is built over
// it.
GridVertex g_Grid[kGridSide * kGridSide];

bool BlendGraphSet() { return g_GraphicsSystem.drawSettings.blendGraph > 0; }

}  // namespace

// Compares opposite edges component by component, with a difference of a full pixel already too
// much. For corners (0,0), (100,0), (0,50), (100.5,50) the top and bottom edges differ by 0.5 and
// the test passes; with x4 = 101 they differ by 1 and it fails.
bool Graphics_D3D11_IsParallelogram(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                    float y4) {
  return std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
         std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
}

// Interpolates bilinearly: the ends of a row move down the left and right edges in sevenths, and
// the row is divided evenly between them. The piece must have a width and height other than zero,
// because the texture steps divide by both.
void Graphics_D3D11_BuildQuadGrid(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                  float y4, const GraphDrawPiece& piece, void* vertices) {
  const GraphVertex* v = piece.vertices;
  // Edges that are not the texture's own edges move in by a thousandth of a graph pixel.
  const float su = (v[3].u - v[0].u) / (v[3].x - v[0].x), sv = (v[3].v - v[0].v) / (v[3].y - v[0].y);
  const float a = v[0].u < 0.000001f ? 0.0f : su * 0.001f, b = v[3].u > 0.99999f ? 0.0f : su * -0.001f;
  const float c = v[0].v < 0.000001f ? 0.0f : sv * 0.001f, d = v[3].v > 0.99999f ? 0.0f : sv * -0.001f;
  const float uStart = v[0].u + a, uEnd = v[3].u + b, vStart = v[0].v + c, vEnd = v[3].v + d;
  const float z = g_GraphicsSystem.drawSettings.drawDepth2D;
  const uint32_t colour = g_D3D11VertexBatch.diffuseColour;
  // Eight vertices in a line leave seven gaps.
  const float step = 1.0f / 7.0f;
  const float leftStepX = (x3 - x1) * step, leftStepY = (y3 - y1) * step;
  const float rightStepX = (x4 - x2) * step, rightStepY = (y4 - y2) * step;
  const float uStep = (uEnd - uStart) * step, vStep = (vEnd - vStart) * step;
  GridVertex* out = static_cast<GridVertex*>(vertices);
  float lx = x1, ly = y1, rx = x2, ry = y2, rowV = vStart;
  for (int row = 0; row < kGridSide; ++row) {
    // Rows of a distorted quad differ in length: with a top edge 70 wide and a bottom edge 140
    // wide this step grows from 10 to 20.
    const float columnStepX = (rx - lx) * step, columnStepY = (ry - ly) * step;
    float px = lx, py = ly, u = uStart;
    for (int column = 0; column < kGridSide; ++column) {
      *out++ = {px, py, z, 1.0f, colour, u, rowV};
      px += columnStepX;
      py += columnStepY;
      u += uStep;
    }
    lx += leftStepX, ly += leftStepY, rx += rightStepX, ry += rightStepY;
    rowV += vStep;
  }
}

void Graphics_D3D11_DrawTexturePieceQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                         float y4, const GraphDrawPiece& piece) {
  Graphics_D3D11_BindDrawPiece(1, piece, nullptr);
  // Two triangles show a texture without a break only when one affine mapping fits both, as in a
  // parallelogram. Other shapes would bend along the shared diagonal, which the grid spreads over
  // many small cells.
  if (!Graphics_D3D11_IsParallelogram(x1, y1, x2, y2, x3, y3, x4, y4)) {
    Graphics_D3D11_BuildQuadGrid(x1, y1, x2, y2, x3, y3, x4, y4, piece, g_Grid);
    Graphics_D3D11_DrawVertexGridStrips(g_Grid, kGridSide, kGridSide);
    return;
  }
  const GraphVertex* v = piece.vertices;
  // A missing piece or size counts as 1, so that the divisions below stay defined.
  const int textureWidth =
      piece.piece != nullptr && piece.piece->textureWidth > 0 ? piece.piece->textureWidth : 1;
  const int textureHeight =
      piece.piece != nullptr && piece.piece->textureHeight > 0 ? piece.piece->textureHeight : 1;
  // A sixteenth of a texel in from every side keeps the neighbouring texels out of the edges.
  const float du = 0.0625f / static_cast<float>(textureWidth),
              dv = 0.0625f / static_cast<float>(textureHeight);
  const float u0 = v[0].u + du, u1 = v[1].u - du, v0 = v[0].v + dv, v2 = v[2].v - dv;
  const D3D11GraphCorner corners[4] = {
      {x1, y1, u0, v0, 0, 0}, {x2, y2, u1, v0, 0, 0}, {x3, y3, u0, v2, 0, 0}, {x4, y4, u1, v2, 0, 0}};
  // With y pointing down both products are positive for an unmirrored quad, such as 100 for (0,0),
  // (10,0), (0,10), (10,10). Mirroring turns them negative, and the swapped order then keeps the
  // winding the same.
  const float cross1 = (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1);
  const float cross2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
  // The vertices are in the kind-1 layout whatever the batch holds.
  Graphics_D3D11_WriteGraphQuad(1, corners,
                                cross1 > 0 || cross2 > 0 ? D3D11QuadOrder : D3D11QuadOrderSwapped);
}

int Graphics_Hardware_D3D11_DrawGraphQuad_PF(float x1, float y1, float x2, float y2, float x3, float y3,
                                             float x4, float y4, GraphHandleData* graph,
                                             GraphHandleData* blendGraph, int flags, int integerFlag) {
  if (g_GraphicsApi.device == nullptr || graph == nullptr) return -1;
  // The conversion cuts towards zero, so 10.9 becomes 10 on this route.
  if (BlendGraphSet())
    return Graphics_D3D11_DrawGraphQuadInt(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                                           static_cast<int>(y2), static_cast<int>(x3), static_cast<int>(y3),
                                           static_cast<int>(x4), static_cast<int>(y4), graph, blendGraph,
                                           flags, integerFlag);
  const uint32_t word = Graphics_D3D11_GraphFlags(graph, static_cast<uint32_t>(flags));
  if (Graphics_D3D11_BeginGraphDraw(graph, word) < 0) return -1;
  if (graph->drawPieceCount == 1) {
    Graphics_D3D11_DrawTexturePieceQuad(x1, y1, x2, y2, x3, y3, x4, y4, graph->drawPieces[0]);
    return 0;
  }
  const double w = graph->widthF, h = graph->heightF;
  for (int index = 0; index < graph->drawPieceCount; ++index) {
    const GraphDrawPiece& piece = graph->drawPieces[index];
    float mapped[8];
    for (int k = 0; k < 4; ++k) {
      const double fx = piece.vertices[k].x / w, fy = piece.vertices[k].y / h;
      // Finds the points at height fy on the left and right edges, then goes fx of the way between
      // them. For corners (0,0), (100,0), (0,100), (200,100) and fx = fy = 0.5 these are (0,50)
      // and (150,50), giving (75,50). Pieces that share a graph point get the same screen point.
      const double lx = x1 + fy * (static_cast<double>(x3) - x1),
                   ly = y1 + fy * (static_cast<double>(y3) - y1);
      const double rx = x2 + fy * (static_cast<double>(x4) - x2),
                   ry = y2 + fy * (static_cast<double>(y4) - y2);
      mapped[2 * k] = static_cast<float>(lx + fx * (rx - lx));
      mapped[2 * k + 1] = static_cast<float>(ly + fx * (ry - ly));
    }
    Graphics_D3D11_DrawTexturePieceQuad(mapped[0], mapped[1], mapped[2], mapped[3], mapped[4], mapped[5],
                                        mapped[6], mapped[7], piece);
  }
  return 0;
}

int Graphics_D3D11_DrawGraphQuadInt(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                    GraphHandleData* graph, GraphHandleData* blendGraph, int flags,
                                    int integerFlag) {
  // An upright rectangle, mirrored or not, is fully given by corners 1 and 4 and needs no free
  // mapping.
  if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
    return Graphics_Hardware_D3D11_DrawGraphStretched_PF(x1, y1, x4, y4, static_cast<float>(x1),
                                                         static_cast<float>(y1), static_cast<float>(x4),
                                                         static_cast<float>(y4), graph, blendGraph, flags, 1);
  if (!BlendGraphSet())
    return Graphics_Hardware_D3D11_DrawGraphQuad_PF(
        static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2),
        static_cast<float>(x3), static_cast<float>(y3), static_cast<float>(x4), static_cast<float>(y4), graph,
        blendGraph, flags, integerFlag);
  if (g_GraphicsApi.device == nullptr || graph == nullptr) return -1;
  const uint32_t word =
      Graphics_D3D11_GraphFlags(graph, static_cast<uint32_t>(flags) | D3D11Draw_WholePixels);
  const int kind = Graphics_D3D11_BeginGraphDraw(graph, word);
  // Vertex kinds other than 1 and 2 are not drawn here but still count as success; only a failed
  // preparation gives -1.
  if (kind != 1 && kind != 2) return kind < 0 ? -1 : 0;
  if (kind == 2 && (blendGraph == nullptr || blendGraph->drawPieceCount < 1)) return -1;
  const float w = graph->widthF, h = graph->heightF;
  const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1), fx2 = static_cast<float>(x2),
              fy2 = static_cast<float>(y2), fx3 = static_cast<float>(x3), fy3 = static_cast<float>(y3),
              fx4 = static_cast<float>(x4), fy4 = static_cast<float>(y4);
  for (int index = 0; index < graph->drawPieceCount; ++index) {
    const GraphDrawPiece& piece = graph->drawPieces[index];
    const GraphDrawPiece* blendPiece =
        kind == 2 ? Graphics_D3D11_BlendPieceFor(graph, blendGraph, index) : nullptr;
    Graphics_D3D11_BindDrawPiece(kind, piece, blendPiece);
    D3D11GraphCorner corners[4] = {};
    for (int k = 0; k < 4; ++k) {
      const GraphVertex& v = piece.vertices[k];
      D3D11GraphCorner& c = corners[k];
      // Each corner follows the triangle of the quad that holds it in the graph.
      if (piece.sideFlags[k] != 0) {
        // Affine from corners 1, 2 and 3. For w = h = 64 and corners (0,0), (100,0), (0,100),
        // (200,100) the graph point (16,16) lands at (25,25).
        c.x = fx1 + v.x * (fx2 - fx1) / w + v.y * (fx3 - fx1) / h;
        c.y = fy1 + v.x * (fy2 - fy1) / w + v.y * (fy3 - fy1) / h;
      } else {
        // Affine from corners 4, 3 and 2, measured back from the bottom right. In the same quad
        // (48,48) lands at (125,75); on the diagonal, at (32,32), both formulas give (50,50), so
        // the halves meet.
        c.x = fx4 + (v.x - w) * (fx4 - fx3) / w + (v.y - h) * (fx4 - fx2) / h;
        c.y = fy4 + (v.x - w) * (fy4 - fy3) / w + (v.y - h) * (fy4 - fy2) / h;
      }
      c.u = v.u;
      c.v = v.v;
      if (kind == 2) Graphics_D3D11_BlendCoordinates(blendPiece, v.x, v.y, &c);
    }
    const float cross = (corners[1].x - corners[0].x) * (corners[2].y - corners[0].y) -
                        (corners[2].x - corners[0].x) * (corners[1].y - corners[0].y);
    Graphics_D3D11_WriteGraphQuad(kind, corners, cross > 0 ? D3D11QuadOrder : D3D11QuadOrderSwapped);
  }
  return 0;
}

}  // namespace DiVod
