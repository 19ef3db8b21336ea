// Direct3D 9 free-quadrangle draws at vertex level, on the recording layer: the choice between two
// batched triangles and the 8 x 8 grid, the grid's indexed strips (joins, splitting at 1000
// indices, every cell covered once with one winding), the texture insets at inner piece edges, and
// the blend-graph draw's two affine maps with the blend coordinates of every piece corner.
#include "media/windows/d3d9/d3d9_free_quad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_hardware.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"
#include "tests/media/windows/d3d9/d3d9_recorded_library.h"

namespace {

using namespace DiVod;
using Vertex = TestSupport::D3D9SentVertex;

// Checks free-quadrangle drawing by comparing the vertices that come out with positions worked out
// separately here. A fixture starts the recorded library and makes the graphs, then a test calls a
// draw function and reads the result from one of two places: SentGraphVertices for batched
// triangles, or layer->indexedDraws for vertex grids. Bilinear gives the expected positions of a
// grid and Affine those of a blend-graph draw, while StripTriangles turns strip indices back into
// triangles. Recorded indexed draws pile up between calls, so tests that loop over cases clear
// them. The blend graph is library-wide state, set and unset by the second fixture.
struct ScreenPoint {
  double x, y;
};

// Where graph point (s, t), as fractions of the graph, lands on a quadrangle by bilinear mapping.
ScreenPoint Bilinear(const float q[8], double s, double t) {
  // The left edge runs from corner 0 to corner 2 and the right edge from corner 1 to corner 3; t
  // picks a point on each and s goes between them. For the corners (60, 10), (110, 50), (10, 50),
  // (60, 120) and s = t = 0.5 these points are (35, 30) and (85, 85), which gives (60, 57.5).
  const double lx = q[0] + t * (q[4] - q[0]), ly = q[1] + t * (q[5] - q[1]);
  const double rx = q[2] + t * (q[6] - q[2]), ry = q[3] + t * (q[7] - q[3]);
  return {lx + s * (rx - lx), ly + s * (ry - ly)};
}

// The non-empty triangles of a strip, each as its sorted vertex indices, after checking that all
// of them wind the same way on the screen.
std::set<std::array<int, 3>> StripTriangles(const std::vector<uint16_t>& indices,
                                            const std::vector<Vertex>& grid, int* windingSign) {
  std::set<std::array<int, 3>> triangles;
  for (size_t i = 0; i + 2 < indices.size(); ++i) {
    int a = indices[i], b = indices[i + 1], c = indices[i + 2];
    // Strips are joined by repeating indices, which makes triangles with two equal corners. They
    // cover nothing, so they are left out of both the set and the winding check.
    if (a == b || b == c || a == c) continue;
    // Every second triangle of a strip is listed in reverse, so two corners are swapped back
    // before the area is taken. The parity is that of the place in the whole strip, skipped
    // triangles included, so a join that added an odd number of indices would show up as a change
    // of winding.
    if (i % 2 == 1) std::swap(a, b);
    const double area =
        (grid[b].x - grid[a].x) * (grid[c].y - grid[a].y) - (grid[c].x - grid[a].x) * (grid[b].y - grid[a].y);
    // A triangle of zero area counts as negative.
    const int sign = area > 0 ? 1 : -1;
    // The caller passes 0 for "not known yet", and the first triangle then sets the sign. A later
    // mismatch stores 2, which no sign equals, so it stays 2. Passing the same variable on to
    // another call extends the check over several draws.
    if (*windingSign == 0) *windingSign = sign;
    if (sign != *windingSign) *windingSign = 2;
    // Sorting makes a triangle the same set entry whichever corner it starts from, so the size of
    // the set counts distinct triangles.
    std::array<int, 3> sorted = {a, b, c};
    std::sort(sorted.begin(), sorted.end());
    triangles.insert(sorted);
  }
  return triangles;
}

// Holds a 100 x 100 graph in one texture and aims drawing at the back screen. The library must be
// started before the graph is made.
class D3D9FreeQuads : public TestSupport::D3D9RecordedLibrary {
 protected:
  void SetUp() override {
    Start();
    graph = MakeGraph(TextureParams(), 100, 100);
    ASSERT_GE(graph, 0);
    DrawOnBackScreen();
  }
  GraphHandleData* Record(int handle) const { return GraphHandle_GetRecord(handle, 0); }
  // A 96 x 96 graph cut into four textures of at most 64.
  int MakeFourPieceGraph() { return MakePiecedGraph(96, 96, 64); }
  int graph = -1;
};

// The two cases with a shortened bottom edge bracket the tolerance: against a top edge of 100, a
// bottom edge of 99.1 still passes as a parallelogram and one of 98 does not.
TEST_F(D3D9FreeQuads, ParallelogramsAreTwoTrianglesAndOtherQuadranglesAGrid) {
  struct Case {
    const char* name;
    float corners[8];  // top-left, top-right, bottom-left, bottom-right
    bool grid, turned;
  };
  const Case cases[] = {
      {"a rectangle", {10, 10, 110, 10, 10, 60, 110, 60}, false, false},
      {"a rectangle given mirrored turns over", {110, 10, 10, 10, 110, 60, 10, 60}, false, true},
      {"a shear", {10, 10, 110, 10, 40, 60, 140, 60}, false, false},
      {"bottom edge 0.9 shorter", {10, 10, 110, 10, 10.45f, 60, 109.55f, 60}, false, false},
      {"bottom edge 2 shorter", {10, 10, 110, 10, 11, 60, 109, 60}, true, false},
      {"a kite", {60, 10, 110, 50, 10, 50, 60, 120}, true, false},
  };
  // The graph takes up 100 of the texture's 128 texels, so its far edge is at 0.78125.
  // Two-triangle draws move all four edges in by a sixteenth of a texel, even those on the
  // texture's border, unlike the grid.
  const float texel = 0.0625f / 128.0f, right = 100.0f / 128.0f;
  for (const Case& c : cases) {
    const float* p = c.corners;
    ASSERT_EQ(Graphics_Hardware_D3D9_DrawGraphQuad_PF(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
                                                      Record(graph), nullptr, 0, 0),
              0)
        << c.name;
    // Read before the branch, so that the grid cases also prove that nothing went into the batch.
    const std::vector<Vertex> batched = SentGraphVertices();
    if (c.grid) {
      EXPECT_TRUE(batched.empty()) << c.name;
      ASSERT_EQ(layer->indexedDraws.size(), 1u) << c.name;
      const auto& draw = layer->indexedDraws[0];
      EXPECT_EQ(draw.type, D3DPT_TRIANGLESTRIP) << c.name;
      // Seven rows of cells take 2 x 8 = 16 indices each, and six joins add two each: 112 + 12 =
      // 124.
      EXPECT_EQ(draw.indices.size(), 124u) << c.name;
      // A strip of n indices has n - 2 triangles; the 122 here include the empty ones at the
      // joins.
      EXPECT_EQ(draw.primitiveCount, 122u) << c.name;
      EXPECT_EQ(draw.vertexCount, 64u) << c.name;
      // Seven fields of four bytes: four for the position, one for the colour and two for the
      // texture coordinates.
      EXPECT_EQ(draw.stride, 28u) << c.name;
      const std::vector<Vertex> grid = TestSupport::D3D9_ReadGraphVertices(draw.vertices, 1);
      ASSERT_EQ(grid.size(), 64u);
      for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
          const Vertex& v = grid[row * 8 + column];
          // Eight columns enclose seven cells, so dividing by 7 puts the first and last columns
          // exactly on the quadrangle's edges; rows likewise.
          const ScreenPoint expected = Bilinear(p, column / 7.0, row / 7.0);
          EXPECT_NEAR(v.x, expected.x, 1e-3) << c.name << " row " << row << " column " << column;
          EXPECT_NEAR(v.y, expected.y, 1e-3) << c.name << " row " << row << " column " << column;
          EXPECT_EQ(v.colour, g_D3D9VertexBatch.diffuseColor);
        }
      }
      // The left and top edges lie on the texture's border; the right and bottom ones inside it
      // move in by a thousandth of a graph pixel.
      EXPECT_FLOAT_EQ(grid[0].u, 0.0f) << c.name;
      EXPECT_FLOAT_EQ(grid[0].v, 0.0f) << c.name;
      // The inset is about 7.8e-6, far above the tolerance of 1e-7, so an edge that had not moved
      // in would fail.
      EXPECT_NEAR(grid[63].u, right - 0.001f / 128.0f, 1e-7) << c.name;
      // The graph and its texture are square, so the right edge's coordinate serves for the bottom
      // as well.
      EXPECT_NEAR(grid[63].v, right - 0.001f / 128.0f, 1e-7) << c.name;
      int winding = 0;
      const auto triangles = StripTriangles(draw.indices, grid, &winding);
      // 7 x 7 cells of two triangles make 98; the other 24 of the 122 are the empty ones, four at
      // each of six joins.
      EXPECT_EQ(triangles.size(), 98u) << c.name << ": every cell in two triangles";
      EXPECT_NE(winding, 2) << c.name << ": one winding";
      // The next case expects either exactly one recorded draw or none.
      layer->indexedDraws.clear();
      continue;
    }
    EXPECT_TRUE(layer->indexedDraws.empty()) << c.name;
    ASSERT_EQ(batched.size(), 6u) << c.name;
    // Plain: P1, P2, P3, P4, P3, P2; turned over: P1, P3, P2, P4, P2, P3.
    const int plain[6] = {0, 1, 2, 3, 2, 1}, turned[6] = {0, 2, 1, 3, 1, 2};
    // Indexed by corner, not by vertex: texture coordinates stay with their corner, so a mirrored
    // quadrangle shows a mirrored image.
    const float us[4] = {texel, right - texel, texel, right - texel};
    const float vs[4] = {texel, texel, right - texel, right - texel};
    for (int i = 0; i < 6; ++i) {
      const int k = c.turned ? turned[i] : plain[i];
      EXPECT_FLOAT_EQ(batched[i].x, p[2 * k]) << c.name << " vertex " << i;
      EXPECT_FLOAT_EQ(batched[i].y, p[2 * k + 1]) << c.name << " vertex " << i;
      EXPECT_FLOAT_EQ(batched[i].u, us[k]) << c.name << " vertex " << i;
      EXPECT_FLOAT_EQ(batched[i].v, vs[k]) << c.name << " vertex " << i;
    }
  }
}

// A row of 100 columns takes 200 indices. Five rows with four joins would need 1008, over the
// limit, so in whole rows the nine rows of cells go out as four, four and one: three draws.
TEST_F(D3D9FreeQuads, VertexGridsAreStripsSplitAtAThousandIndices) {
  struct Case {
    const char* name;
    int columns, rows;
    int result;
    size_t draws;
  };
  const Case cases[] = {
      {"2 x 2: one strip of 4", 2, 2, 0, 1},
      {"1 column: refused", 1, 4, -1, 0},
      {"1 row: refused", 4, 1, -1, 0},
      {"100 x 10: split in several calls", 100, 10, 0, 3},
  };
  for (const Case& c : cases) {
    std::vector<D3D9GridVertex> vertices;
    for (int row = 0; row < c.rows; ++row)
      for (int column = 0; column < c.columns; ++column)
        vertices.push_back({column * 3.0f, row * 5.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f});
    layer->indexedDraws.clear();
    EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(vertices.data(), c.columns, c.rows), c.result) << c.name;
    ASSERT_EQ(layer->indexedDraws.size(), c.draws) << c.name;
    if (c.draws == 0) continue;
    std::set<std::array<int, 3>> triangles;
    // Declared outside the loop over the draws, so the winding must also agree from one draw to
    // the next.
    int winding = 0;
    for (const auto& draw : layer->indexedDraws) {
      EXPECT_LE(draw.indices.size(), 1000u) << c.name;
      EXPECT_EQ(draw.primitiveCount + 2, draw.indices.size()) << c.name;
      const std::vector<Vertex> grid = TestSupport::D3D9_ReadGraphVertices(draw.vertices, 1);
      const auto part = StripTriangles(draw.indices, grid, &winding);
      // Triangles are merged by vertex index, so the total below comes out right only if every
      // draw numbers its vertices within the whole grid. For 100 x 10 it is 2 x 99 x 9 = 1782.
      triangles.insert(part.begin(), part.end());
    }
    EXPECT_EQ(triangles.size(), static_cast<size_t>(2 * (c.columns - 1) * (c.rows - 1))) << c.name;
    EXPECT_NE(winding, 2) << c.name;
    if (c.columns == 2 && c.rows == 2) {
      // Each column gives its lower vertex first, then its upper one: 2 and 0 on the left, 3 and 1
      // on the right.
      EXPECT_EQ(layer->indexedDraws[0].indices, (std::vector<uint16_t>{2, 0, 3, 1}));
    }
  }
}

TEST_F(D3D9FreeQuads, EachPieceGetsItsOwnGridWithInnerEdgesInset) {
  const int pieces = MakeFourPieceGraph();
  ASSERT_GE(pieces, 0);
  // A part of the first graph: all four of its edges lie inside its texture.
  const int part = GraphHandle_DeriveRect(10, 20, 50, 40, graph);
  ASSERT_GE(part, 0);
  // The width and height are those of the whole graph, not of a piece; they turn a piece corner
  // into fractions of the quadrangle.
  struct Case {
    const char* name;
    int graph;
    double width, height;
    int pieceCount;
  };
  const Case cases[] = {
      {"four pieces, each filling its texture: no inset", pieces, 96, 96, 4},
      {"a part of a graph: every edge inset", part, 50, 40, 1},
  };
  const float quad[8] = {10, 10, 210, 10, 40, 150, 180, 150};
  for (const Case& c : cases) {
    const GraphHandleData* record = Record(c.graph);
    ASSERT_EQ(record->drawPieceCount, c.pieceCount) << c.name;
    layer->indexedDraws.clear();
    ASSERT_EQ(Graphics_Hardware_D3D9_DrawGraphQuad_PF(quad[0], quad[1], quad[2], quad[3], quad[4], quad[5],
                                                      quad[6], quad[7], Record(c.graph), nullptr, 0, 0),
              0)
        << c.name;
    ASSERT_EQ(layer->indexedDraws.size(), static_cast<size_t>(c.pieceCount))
        << c.name << ": one grid a piece";
    for (int index = 0; index < c.pieceCount; ++index) {
      const GraphDrawPiece& piece = record->drawPieces[index];
      const std::vector<Vertex> grid =
          TestSupport::D3D9_ReadGraphVertices(layer->indexedDraws[index].vertices, 1);
      ASSERT_EQ(grid.size(), 64u);
      // The grid's corners are the piece's corners mapped over the whole quadrangle.
      const int gridCorner[4] = {0, 7, 56, 63};
      for (int k = 0; k < 4; ++k) {
        const ScreenPoint expected =
            Bilinear(quad, piece.vertices[k].x / c.width, piece.vertices[k].y / c.height);
        EXPECT_NEAR(grid[gridCorner[k]].x, expected.x, 1e-3)
            << c.name << " piece " << index << " corner " << k;
        EXPECT_NEAR(grid[gridCorner[k]].y, expected.y, 1e-3)
            << c.name << " piece " << index << " corner " << k;
      }
      // An edge on the texture's border keeps its coordinate; one inside moves in by a thousandth
      // of a graph pixel.
      const float pixelU = (piece.vertices[3].u - piece.vertices[0].u) / piece.widthF;
      const float pixelV = (piece.vertices[3].v - piece.vertices[0].v) / piece.heightF;
      const float left = piece.vertices[0].u, right = piece.vertices[3].u;
      const float top = piece.vertices[0].v, bottom = piece.vertices[3].v;
      const bool inset = c.pieceCount == 1;
      // Checks the premise of the case itself, that the edges lie inside the texture just where an
      // inset is expected.
      EXPECT_EQ(left > 0 && right < 1 && top > 0 && bottom < 1, inset) << c.name;
      EXPECT_NEAR(grid[0].u, inset ? left + pixelU * 0.001f : left, 1e-7) << c.name << " piece " << index;
      EXPECT_NEAR(grid[0].v, inset ? top + pixelV * 0.001f : top, 1e-7) << c.name << " piece " << index;
      EXPECT_NEAR(grid[63].u, inset ? right - pixelU * 0.001f : right, 1e-6) << c.name << " piece " << index;
      EXPECT_NEAR(grid[63].v, inset ? bottom - pixelV * 0.001f : bottom, 1e-6)
          << c.name << " piece " << index;
    }
  }
}

// Adds a blend graph to the draw state. Both graphs are made with the same size and cut, so pieces
// with the same index cover the same graph pixels, which the tests rely on when they pair them.
class D3D9BlendQuads : public D3D9FreeQuads {
 protected:
  void SetUp() override {
    D3D9FreeQuads::SetUp();
    pieces = MakeFourPieceGraph();
    blend = MakeFourPieceGraph();
    ASSERT_GE(pieces, 0);
    ASSERT_GE(blend, 0);
    ASSERT_EQ(DrawState_SetBlendGraph(blend, 0, 128, 0), 0);
  }
  void TearDown() override {
    // Unset before the base fixture's teardown, the reverse of the order in SetUp.
    DrawState_SetBlendGraph(-1, 0, 0, 0);
    D3D9FreeQuads::TearDown();
  }
  // Where the blend-graph draw puts graph pixel (px, py): the map of the graph triangle holding it,
  // minus half a pixel.
  static ScreenPoint Affine(const int q[8], float px, float py) {
    const double w = 96, h = 96;
    // The dividing line runs from the graph's top-right to its bottom-left corner. At or above it
    // the map starts at corner 0 and follows the top and left edges.
    if (py <= h - px * h / w)
      return {px * (q[2] - q[0]) / w + py * (q[4] - q[0]) / h + q[0] - 0.5,
              px * (q[3] - q[1]) / w + py * (q[5] - q[1]) / h + q[1] - 0.5};
    // Below the line the map starts at corner 3 and follows the bottom and right edges. In the
    // trapezoid of the test below, pixel (64, 64) lies here, as 64 > 96 - 64, and lands at x =
    // 142.83; the other map would give 162.83. On the line both agree: (96, 0) gives corner 1
    // either way.
    return {(px - w) * (q[6] - q[4]) / w + (py - h) * (q[6] - q[2]) / h + q[6] - 0.5,
            (px - w) * (q[7] - q[5]) / w + (py - h) * (q[7] - q[3]) / h + q[7] - 0.5};
  }
  int pieces = -1, blend = -1;
};

TEST_F(D3D9BlendQuads, CornersAreTruncatedAndRectanglesStretched) {
  ASSERT_NE(g_D3D9DrawParams.blendTexture, nullptr);
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawGraphQuad_PF(10.7f, 20.2f, 110.9f, 20.2f, 10.7f, 70.5f, 110.9f, 70.5f,
                                                    Record(graph), Record(blend), 0, 0),
            0);
  // Two textures mean vertices with a second pair of coordinates, so they have to be read back
  // with the same count.
  ASSERT_EQ(g_D3D9VertexBatch.textureCount, 2);
  const std::vector<Vertex> v = SentGraphVertices(2);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_TRUE(layer->indexedDraws.empty());
  EXPECT_FLOAT_EQ(v[0].x, 9.5f);
  EXPECT_FLOAT_EQ(v[0].y, 19.5f);
  EXPECT_FLOAT_EQ(v[3].x, 109.5f);
  EXPECT_FLOAT_EQ(v[3].y, 69.5f);
}

TEST_F(D3D9BlendQuads, PieceCornersFollowTheMapOfTheirTriangle) {
  struct Case {
    const char* name;
    int corners[8];
    bool turned, parallelogram;
  };
  const Case cases[] = {
      {"a trapezoid", {10, 10, 210, 10, 40, 150, 180, 150}, false, false},
      {"a parallelogram: both maps agree", {10, 10, 110, 10, 40, 80, 140, 80}, false, true},
      {"mirrored: turned over", {210, 10, 10, 10, 180, 150, 40, 150}, true, false},
  };
  const GraphHandleData* record = Record(pieces);
  const GraphHandleData* blendRecord = Record(blend);
  const int count = record->drawPieceCount;
  ASSERT_GT(count, 1);
  for (const Case& c : cases) {
    const int* q = c.corners;
    ASSERT_EQ(Graphics_D3D9_DrawGraphQuadBlend(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], Record(pieces),
                                               Record(blend), 0, 0),
              0)
        << c.name;
    const std::vector<Vertex> v = SentGraphVertices(2);
    // Six vertices a piece, even where the graph's dividing line crosses it: pieces are not split
    // there.
    ASSERT_EQ(v.size(), 6u * count) << c.name;
    for (int index = 0; index < count; ++index) {
      const GraphDrawPiece& piece = record->drawPieces[index];
      const GraphDrawPiece& blendPiece = blendRecord->drawPieces[index];
      const float blendWidth = static_cast<float>(blendPiece.piece->textureWidth);
      const float blendHeight = static_cast<float>(blendPiece.piece->textureHeight);
      const int order[6] = {0, 1, 2, 3, 2, 1}, turned[6] = {0, 2, 1, 3, 1, 2};
      for (int i = 0; i < 6; ++i) {
        const int k = c.turned ? turned[i] : order[i];
        const GraphVertex& corner = piece.vertices[k];
        const Vertex& sent = v[index * 6 + i];
        // The map is chosen for each corner alone, so one piece can mix the two: with a corner at
        // (0, 0) and one at (64, 64), the first takes the upper map and the second the lower.
        const ScreenPoint expected = Affine(q, corner.x, corner.y);
        EXPECT_NEAR(sent.x, expected.x, 1e-3) << c.name << " piece " << index << " vertex " << i;
        EXPECT_NEAR(sent.y, expected.y, 1e-3) << c.name << " piece " << index << " vertex " << i;
        EXPECT_FLOAT_EQ(sent.u, corner.u) << c.name;
        // Blend coordinates are counted in graph pixels from the blend piece's own corner, then
        // divided by its texture's size; the screen position plays no part. A corner 32 pixels in
        // on a texture 64 wide gets 0.5.
        EXPECT_FLOAT_EQ(sent.blendU, (corner.x - blendPiece.vertices[0].x) / blendWidth) << c.name;
        EXPECT_FLOAT_EQ(sent.blendV, (corner.y - blendPiece.vertices[0].y) / blendHeight) << c.name;
        EXPECT_EQ(sent.colour, g_D3D9VertexBatch.diffuseColor) << c.name << ": colour in all six";
      }
    }
    if (c.parallelogram) {
      // On a parallelogram every corner is the one affine map, whichever triangle holds it.
      for (int index = 0; index < count; ++index) {
        // The fourth vertex of a piece is corner 3 in either order. At the graph's far corner (96,
        // 96) the formulas below give (139.5, 79.5), which is the quadrangle's last corner less
        // half a pixel.
        const GraphVertex& corner = record->drawPieces[index].vertices[3];
        EXPECT_NEAR(v[index * 6 + 3].x, 10 + corner.x * 100 / 96 + corner.y * 30 / 96 - 0.5, 1e-3) << index;
        EXPECT_NEAR(v[index * 6 + 3].y, 10 + corner.y * 70 / 96 - 0.5, 1e-3) << index;
      }
    }
  }
}

// The fixture's blend graph is still set in the draw state, so a draw that passes no blend graph
// is refused with -1.
TEST_F(D3D9BlendQuads, TwoTexturesWithoutABlendGraphQueueNothing) {
  ASSERT_EQ(Graphics_D3D9_DrawGraphQuadBlend(10, 10, 210, 10, 40, 150, 180, 150, Record(pieces),
                                             Record(blend), 0, 0),
            0);
  const int pending = g_D3D9VertexBatch.pendingCount;
  // Without vertices already waiting, an unchanged count would not show that the refused draws
  // left the batch alone.
  ASSERT_GT(pending, 0);
  EXPECT_EQ(
      Graphics_D3D9_DrawGraphQuadBlend(12, 10, 210, 10, 40, 150, 180, 150, Record(pieces), nullptr, 0, 0),
      -1);
  EXPECT_EQ(g_D3D9VertexBatch.pendingCount, pending) << "the batch untouched";
  // The general entry refuses too: although the quadrangle is no parallelogram, it does not fall
  // back to the grid.
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawGraphQuad_PF(12, 10, 210, 10, 40, 150, 180, 150, Record(pieces),
                                                    nullptr, 0, 0),
            -1);
  EXPECT_EQ(g_D3D9VertexBatch.pendingCount, pending);
  const std::vector<Vertex> v = SentGraphVertices(2);
  EXPECT_EQ(v.size(), 6u * Record(pieces)->drawPieceCount) << "only the first draw";
}

}  // namespace
