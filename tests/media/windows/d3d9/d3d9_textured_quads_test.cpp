// Direct3D 9 textured quad lists at vertex level, on the recording layer: the corners go into the
// batch unchanged with the colour in every vertex, graphs of several pieces are refused, and under a
// blend graph every quad meets it where the quad lies in the graph.
#include "media/windows/d3d9/d3d9_textured_quads.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_hardware.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"
#include "tests/media/windows/d3d9/d3d9_recorded_library.h"

namespace {

using namespace DiVod;
using Vertex = TestSupport::D3D9SentVertex;

class D3D9TexturedQuads : public TestSupport::D3D9RecordedLibrary {
 protected:
  void SetUp() override {
    Start();
    graph = MakeGraph(TextureParams(), 100, 100);
    ASSERT_GE(graph, 0);
    DrawOnBackScreen();
    // Glyph-like quads cut from the graph at (10 + 30 q, 5 + 20 q), 20 x 12 graph pixels, drawn
    // side by side on the screen.
    for (int q = 0; q < 3; ++q) {
      const float gx = 10.0f + 30 * q, gy = 5.0f + 20 * q, sx = 50.0f + 25 * q, sy = 40.0f;
      const float u0 = gx / 128, u1 = (gx + 20) / 128, v0 = gy / 128, v1 = (gy + 12) / 128;
      const float quad[16] = {sx, sy,      u0, v0, sx + 20, sy,      u1, v0,
                              sx, sy + 12, u0, v1, sx + 20, sy + 12, u1, v1};
      corners.insert(corners.end(), quad, quad + 16);
    }
  }
  GraphHandleData* Record(int handle) const { return GraphHandle_GetRecord(handle, 0); }
  TexturedQuadBatch Batch() const { return {3, corners.data(), graph, 0}; }
  int graph = -1;
  std::vector<float> corners;
};

TEST_F(D3D9TexturedQuads, CornersGoIntoOneBatchUnchanged) {
  const TexturedQuadBatch batch = Batch();
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawTexturedQuads_PF(&batch, Record(graph), nullptr), 0);
  Graphics_Hardware_FlushPendingVertices_PF(0);
  EXPECT_EQ(layer->drawnVertices.size(), 1u) << "one stretch of the batch";
  const std::vector<Vertex> v = SentGraphVertices();
  ASSERT_EQ(v.size(), 18u);
  const int order[6] = {0, 1, 2, 3, 2, 1};
  for (int q = 0; q < 3; ++q) {
    for (int i = 0; i < 6; ++i) {
      const float* corner = &corners[q * 16 + order[i] * 4];
      const Vertex& sent = v[q * 6 + i];
      EXPECT_EQ(sent.x, corner[0]) << "quad " << q << " vertex " << i << ": no half-pixel offset";
      EXPECT_EQ(sent.y, corner[1]);
      EXPECT_EQ(sent.u, corner[2]);
      EXPECT_EQ(sent.v, corner[3]);
      EXPECT_EQ(sent.colour, g_D3D9VertexBatch.diffuseColor) << "quad " << q << " vertex " << i;
    }
  }
}

TEST_F(D3D9TexturedQuads, OnlyOnePieceGraphsAreDrawn) {
  const int pieces = MakePiecedGraph(100, 40, 64);
  ASSERT_GE(pieces, 0);
  ASSERT_GT(Record(pieces)->drawPieceCount, 1);
  TexturedQuadBatch batch = Batch();
  batch.graph = pieces;
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawTexturedQuads_PF(&batch, Record(pieces), nullptr), -1);
  EXPECT_TRUE(SentGraphVertices().empty());
}

TEST_F(D3D9TexturedQuads, EveryQuadMeetsTheBlendGraphWhereItLiesInTheGraph) {
  const int blend = MakeGraph(TextureParams(), 100, 100);
  ASSERT_GE(blend, 0);
  ASSERT_EQ(DrawState_SetBlendGraph(blend, 0, 128, 0), 0);
  const TexturedQuadBatch batch = Batch();
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawTexturedQuads_PF(&batch, Record(graph), Record(blend)), 0);
  ASSERT_EQ(g_D3D9VertexBatch.textureCount, 2);
  const std::vector<Vertex> v = SentGraphVertices(2);
  ASSERT_EQ(v.size(), 18u);
  const int order[6] = {0, 1, 2, 3, 2, 1};
  for (int q = 0; q < 3; ++q) {
    // Corner k of quad q covers graph pixel (10 + 30 q [+ 20], 5 + 20 q [+ 12]); the blend graph
    // lies on the graph, in a texture of 128.
    for (int i = 0; i < 6; ++i) {
      const int k = order[i];
      const float gx = 10.0f + 30 * q + (k % 2 == 1 ? 20 : 0), gy = 5.0f + 20 * q + (k >= 2 ? 12 : 0);
      const Vertex& sent = v[q * 6 + i];
      EXPECT_FLOAT_EQ(sent.blendU, gx / 128) << "quad " << q << " vertex " << i;
      EXPECT_FLOAT_EQ(sent.blendV, gy / 128) << "quad " << q << " vertex " << i;
      EXPECT_EQ(sent.u, corners[q * 16 + k * 4 + 2]);
    }
  }

  // Without the blend graph beside its bound texture: refused, the batch untouched.
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawTexturedQuads_PF(&batch, Record(graph), Record(blend)), 0);
  const int pending = g_D3D9VertexBatch.pendingCount;
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawTexturedQuads_PF(&batch, Record(graph), nullptr), -1);
  EXPECT_EQ(g_D3D9VertexBatch.pendingCount, pending);
  EXPECT_EQ(SentGraphVertices(2).size(), 18u);
  DrawState_SetBlendGraph(-1, 0, 0, 0);
}

}  // namespace
