// Direct3D 9 graph draws at vertex level, with the library on the recording layer: the vertices
// the batch sends for unscaled and stretched draws inside, across and outside the draw area,
// mirrored draws, the blend graph's coordinates of a clipped stretched draw, and rotated draws:
// the centre chosen under nearest sampling, the half-pixel snap and the blend graph turning along.
#include "media/windows/d3d9/d3d9_graph_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_hardware.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_rotated_draw.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"
#include "tests/media/windows/d3d9/d3d9_recorded_library.h"

namespace {

using namespace DiVod;

using Vertex = TestSupport::D3D9SentVertex;

class D3D9GraphDraws : public TestSupport::D3D9RecordedLibrary {
 protected:
  void SetUp() override {
    Start();
    graph = MakeGraph(TextureParams(), 100, 100);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(Orig(graph)->pieces[0].textureWidth, 128);
    DrawOnBackScreen();
  }
  GraphHandleData* Record(int handle) const { return GraphHandle_GetRecord(handle, 0); }
  std::vector<Vertex> Sent(int textureCount = 1) { return SentGraphVertices(textureCount); }
  int graph = -1;
};

TEST_F(D3D9GraphDraws, UnscaledDrawsPlaceAndClipTheirCorners) {
  // Inside: the float position minus 0.5, corners 0, 1, 2, 3, 2, 1.
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawGraphUnscaled_PF(10, 20, 10.7f, 20.0f, Record(graph), nullptr, 0, 0), 0);
  std::vector<Vertex> v = Sent();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0].x, 10.2f);
  EXPECT_FLOAT_EQ(v[0].y, 19.5f);
  EXPECT_FLOAT_EQ(v[1].x, 110.2f);
  EXPECT_FLOAT_EQ(v[1].u, 100.0f / 128.0f);
  EXPECT_FLOAT_EQ(v[2].y, 119.5f);
  EXPECT_FLOAT_EQ(v[3].x, v[1].x);
  EXPECT_FLOAT_EQ(v[3].y, v[2].y);
  EXPECT_FLOAT_EQ(v[4].x, v[2].x);
  EXPECT_FLOAT_EQ(v[5].x, v[1].x);

  // Half outside the left edge: the left corners sit on the float edge, their u moved by the cut.
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawGraphUnscaled_PF(-30, 0, -30.0f, 0.0f, Record(graph), nullptr, 0, 1), 0);
  v = Sent();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0].x, 0.0f);
  EXPECT_FLOAT_EQ(v[0].u, 30.5f / 128.0f);
  EXPECT_FLOAT_EQ(v[1].x, 69.5f);
  EXPECT_FLOAT_EQ(v[1].u, 100.0f / 128.0f);

  // Wholly left of the area: nothing.
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawGraphUnscaled_PF(-100, 0, -100.0f, 0.0f, Record(graph), nullptr, 0, 1), 0);
  EXPECT_TRUE(Sent().empty());

  // Exactly filling a draw area counts as inside: no clamping to the area's float edges.
  ASSERT_EQ(DrawState_SetDrawArea(10, 10, 110, 110), 0);
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawGraphUnscaled_PF(10, 10, 10.0f, 10.0f, Record(graph), nullptr, 0, 1), 0);
  v = Sent();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0].x, 9.5f);
  EXPECT_FLOAT_EQ(v[3].y, 109.5f);
}

// A draw wholly outside the draw area adds no vertices, but it has bound its graph's texture and
// prepared the draw first, as every draw does before its area tests.
TEST_F(D3D9GraphDraws, DrawsWhollyOutsideTheAreaStillBindTheirTextureAndPrepare) {
  struct Case {
    const char* name;
    int (*draw)(GraphHandleData* graph);
  };
  const Case cases[] = {
      {"unscaled, left of the area",
       [](GraphHandleData* g) { return Graphics_Hardware_D3D9_DrawGraphUnscaled_PF(-100, 0, -100.0f, 0.0f, g, nullptr, 0, 1); }},
      {"unscaled, below the area",
       [](GraphHandleData* g) { return Graphics_Hardware_D3D9_DrawGraphUnscaled_PF(0, 480, 0.0f, 480.0f, g, nullptr, 0, 1); }},
      {"stretched, right of the area",
       [](GraphHandleData* g) {
         return Graphics_Hardware_D3D9_DrawGraphStretched_PF(700, 0, 640, 50, 700.0f, 0.0f, 640.0f, 50.0f, g, nullptr, 1,
                                                             1);
       }},
  };
  IDirect3DBaseTexture9* texture = Piece(graph)->texture;
  ASSERT_NE(texture, nullptr);
  for (const Case& c : cases) {
    ASSERT_EQ(Graphics_D3D9_DrawParams_SetTexture(nullptr), 0);
    Graphics_D3D9_DrawParams_ForgetPrepareFlags();
    EXPECT_EQ(c.draw(Record(graph)), 0) << c.name;
    EXPECT_TRUE(Sent().empty()) << c.name;
    EXPECT_EQ(g_D3D9DrawParams.texture, texture) << c.name;
    EXPECT_NE(g_D3D9DrawParams.lastPrepareFlags & D3D9Prepare_Texture, 0u) << c.name;
  }
}

TEST_F(D3D9GraphDraws, StretchedDrawsScaleMirrorAndClipWithTheScale) {
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawGraphStretched_PF(10, 10, 10, 50, 10.0f, 10.0f, 10.9f, 50.0f, Record(graph),
                                                         nullptr, 0, 1),
            -1);
  // Reversed x corners mirror the graph.
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawGraphStretched_PF(110, 20, 10, 120, 110.0f, 20.0f, 10.0f, 120.0f,
                                                         Record(graph), nullptr, 0, 1),
            0);
  std::vector<Vertex> v = Sent();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0].x, 109.5f);
  EXPECT_FLOAT_EQ(v[1].x, 9.5f);
  EXPECT_FLOAT_EQ(v[0].u, 0.0f);
  EXPECT_FLOAT_EQ(v[1].u, 100.0f / 128.0f);

  // Twice the size, cut at the left: the corner on the area's edge minus 0.5, u moved by the cut
  // over the scale.
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawGraphStretched_PF(-50, 0, 150, 200, -50.0f, 0.0f, 150.0f, 200.0f,
                                                         Record(graph), nullptr, 0, 1),
            0);
  v = Sent();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0].x, -0.5f);
  EXPECT_FLOAT_EQ(v[0].u, 50.0f / 256.0f);
  EXPECT_FLOAT_EQ(v[1].x, 149.5f);
}

TEST_F(D3D9GraphDraws, BlendCoordinatesOfAClippedStretchedCornerMoveInGraphPixels) {
  const int blend = MakeGraph(TextureParams(), 100, 100);
  ASSERT_GE(blend, 0);
  const int params[4] = {0, 0, 0, 0};
  ASSERT_EQ(Graphics_Hardware_D3D9_SetBlendGraphTexture_PF(Record(blend), 0, params), 0);
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawGraphStretched_PF(-50, 0, 150, 200, -50.0f, 0.0f, 150.0f, 200.0f,
                                                         Record(graph), Record(blend), 0, 1),
            0);
  ASSERT_EQ(g_D3D9VertexBatch.textureCount, 2);
  const std::vector<Vertex> v = Sent(2);
  ASSERT_EQ(v.size(), 6u);
  // 50 screen pixels cut at twice the size are 25 graph pixels.
  EXPECT_FLOAT_EQ(v[0].blendU, 25.0f / 128.0f);
  EXPECT_FLOAT_EQ(v[0].u, 50.0f / 256.0f);
  EXPECT_FLOAT_EQ(v[1].blendU, 100.0f / 128.0f);
  EXPECT_FLOAT_EQ(v[2].blendV, 100.0f / 128.0f);
  // Without a blend graph beside the bound blend texture, nothing is drawn.
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawGraphUnscaled_PF(0, 0, 0.0f, 0.0f, Record(graph), nullptr, 0, 1), -1);
  EXPECT_TRUE(Sent(2).empty());
  ASSERT_EQ(Graphics_Hardware_D3D9_SetBlendGraphTexture_PF(nullptr, 0, params), 0);
}

TEST_F(D3D9GraphDraws, RotatedDrawsPickTheirCentreByPositionSizeAndSampling) {
  struct Case {
    const char* name;
    int width, height, sampleMode;
    float x, y;
    double angle;
    float left, top, right, bottom;  // corner 0 and corner 3
  };
  const double quarter = std::acos(-1.0) / 2.0;
  const Case cases[] = {
      {"4 x 4 nearest: columns 8 to 11", 4, 4, 0, 10.0f, 10.0f, 0.0, 7.5f, 7.5f, 11.5f, 11.5f},
      {"5 x 5 nearest: columns 8 to 12", 5, 5, 0, 10.0f, 10.0f, 0.0, 7.5f, 7.5f, 12.5f, 12.5f},
      {"4 x 5 nearest: columns 9 to 12", 4, 5, 0, 10.0f, 10.0f, 0.0, 8.5f, 7.5f, 12.5f, 12.5f},
      {"4 x 4 bilinear: centre 9.5", 4, 4, 1, 10.0f, 10.0f, 0.0, 7.5f, 7.5f, 11.5f, 11.5f},
      {"5 x 5 bilinear: centre 9.5", 5, 5, 1, 10.0f, 10.0f, 0.0, 7.0f, 7.0f, 12.0f, 12.0f},
      {"10.3 nearest: the truncated centre", 4, 4, 0, 10.3f, 10.3f, 0.0, 8.0f, 8.0f, 12.0f, 12.0f},
      {"10.3 nearest, a quarter turn: snapped by -0.5", 4, 4, 0, 10.3f, 10.3f, quarter, 11.5f, 7.5f, 7.5f, 11.5f},
  };
  for (const Case& c : cases) {
    const int graph = MakeGraph(TextureParams(), c.width, c.height);
    ASSERT_GE(graph, 0) << c.name;
    ASSERT_EQ(DrawState_SetSampleFilter(c.sampleMode), 0);
    ASSERT_EQ(Graphics_Hardware_D3D9_DrawGraphRotated_PF(static_cast<int>(c.x), static_cast<int>(c.y), c.x, c.y, 1.0,
                                                         c.angle, Record(graph), nullptr, 0, 0, 0, 0),
              0)
        << c.name;
    const std::vector<Vertex> v = Sent();
    ASSERT_EQ(v.size(), 6u) << c.name;
    EXPECT_NEAR(v[0].x, c.left, 1e-4) << c.name;
    EXPECT_NEAR(v[0].y, c.top, 1e-4) << c.name;
    EXPECT_NEAR(v[3].x, c.right, 1e-4) << c.name;
    EXPECT_NEAR(v[3].y, c.bottom, 1e-4) << c.name;
  }
  DrawState_SetSampleFilter(0);
}

TEST_F(D3D9GraphDraws, RotatedDrawsMirrorScaleAndTurnTheBlendGraphAlong) {
  const GraphHandleData* record = Record(graph);
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawGraphRotated_PF(100, 100, 100.0f, 100.0f, 0.0, 0.0, Record(graph), nullptr, 0, 0,
                                                       0, 0),
            -1);
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawGraphRotatedFast_PF(100, 100, 100.0f, 100.0f, 0.0f, 0.0f, Record(graph),
                                                           nullptr, 0, 0, 0, 0),
            -1);
  // Mirror flag 2 does not mirror, 1 does; a negative scale turns the graph half round.
  const auto corner0 = [&](int mirrorX, double scale) {
    Graphics_Hardware_D3D9_DrawGraphRotated_PF(100, 100, 100.0f, 100.0f, scale, 0.0, Record(graph), nullptr, 0,
                                               mirrorX, 0, 0);
    const std::vector<Vertex> v = Sent();
    return v.empty() ? Vertex{} : v[0];
  };
  const Vertex plain = corner0(0, 1.0), two = corner0(2, 1.0), mirrored = corner0(1, 1.0), negative = corner0(0, -1.0);
  EXPECT_FLOAT_EQ(two.x, plain.x);
  EXPECT_FLOAT_EQ(mirrored.x, 2 * 99.5f - plain.x) << "about the centre 99.5";
  EXPECT_FLOAT_EQ(mirrored.y, plain.y);
  EXPECT_FLOAT_EQ(negative.x, 2 * 99.5f - plain.x);
  EXPECT_FLOAT_EQ(negative.y, 2 * 99.5f - plain.y);

  // The blend graph turns with the graph: corner 0 at (0, 0) of it, corner 3 at its far corner.
  const int blend = MakeGraph(TextureParams(), 100, 100);
  const int params[4] = {0, 0, 0, 0};
  ASSERT_EQ(Graphics_Hardware_D3D9_SetBlendGraphTexture_PF(Record(blend), 0, params), 0);
  for (double angle : {0.0, 0.7, 2.0}) {
    ASSERT_EQ(Graphics_Hardware_D3D9_DrawGraphRotated_PF(200, 150, 200.0f, 150.0f, 1.5, angle, Record(graph),
                                                         Record(blend), 0, 0, 0, 0),
              0);
    const std::vector<Vertex> v = Sent(2);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].blendU, 0.0f) << angle;
    EXPECT_FLOAT_EQ(v[0].blendV, 0.0f) << angle;
    EXPECT_FLOAT_EQ(v[3].blendU, record->width / 128.0f) << angle;
    EXPECT_FLOAT_EQ(v[3].blendV, record->height / 128.0f) << angle;
  }
  ASSERT_EQ(Graphics_Hardware_D3D9_SetBlendGraphTexture_PF(nullptr, 0, params), 0);
}

// Under a blend graph every piece of a graph cut into several textures reaches the device with its
// own texture: between the draws of two pieces the textures are bound again.
TEST_F(D3D9GraphDraws, EveryPieceUnderABlendGraphIsDrawnWithItsOwnTexture) {
  const int pieces = MakePiecedGraph(100, 100, 64);
  const int blend = MakePiecedGraph(100, 100, 64);
  ASSERT_GE(pieces, 0);
  ASSERT_GE(blend, 0);
  const int count = Record(pieces)->drawPieceCount;
  ASSERT_GT(count, 1);
  const int params[4] = {0, 0, 0, 0};
  ASSERT_EQ(Graphics_Hardware_D3D9_SetBlendGraphTexture_PF(Record(blend), 0, params), 0);
  const auto draw = [&](auto call) {
    Graphics_Hardware_FlushPendingVertices_PF(0);
    layer->ClearCalls();
    ASSERT_EQ(call(), 0);
    Graphics_Hardware_FlushPendingVertices_PF(0);
    int draws = 0, bindingsBeforeDraw = 0, bindingsSinceDraw = 0;
    for (const std::string& line : layer->calls()) {
      if (line.rfind("SetTexture ", 0) == 0) ++bindingsSinceDraw;
      if (line.rfind("DrawPrimitiveUP", 0) == 0) {
        if (draws > 0 && bindingsSinceDraw > 0) ++bindingsBeforeDraw;
        ++draws;
        bindingsSinceDraw = 0;
      }
    }
    EXPECT_EQ(draws, count) << "one draw a piece";
    EXPECT_EQ(bindingsBeforeDraw, count - 1) << "textures bound again before every later piece";
  };
  draw([&] {
    return Graphics_Hardware_D3D9_DrawGraphUnscaled_PF(10, 10, 10.0f, 10.0f, Record(pieces), Record(blend), 0,
                                                       1);
  });
  draw([&] {
    return Graphics_Hardware_D3D9_DrawGraphRotated_PF(200, 200, 200.0f, 200.0f, 1.0, 0.5, Record(pieces),
                                                      Record(blend), 0, 0, 0, 0);
  });
  ASSERT_EQ(Graphics_Hardware_D3D9_SetBlendGraphTexture_PF(nullptr, 0, params), 0);
  layer->drawnVertices.clear();
}

}  // namespace
