// Caller-given vertices: the primitive counts, the order of flush, texture and preparation
// through the recording layer, and the pixels the primitives light on the machine's own
// Direct3D 9 against rectangles and blends worked out here.
#include "media/windows/d3d9/d3d9_caller_vertices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_texture.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/system/system_core.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_shapes.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"
#include "tests/support/d3d9_recording_layer.h"
#include "tests/support/d3d9_target_pixels.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;

// Tests caller-given vertices in three stages: a plain table of primitive counts, draws against a
// recording device, and a real run whose pixels are read back. The recorded tests work on the
// library's global state, which the fixture rebuilds each time, and then compare the recorded
// calls, the vertex bytes and the preparation flags. The real test starts the library, draws four
// shapes, works out the same picture in memory and compares the two channel by channel.
TEST(D3D9CallerVertices, PrimitiveCountsOfEachType) {
  struct Case {
    const char* name;
    int type, vertices, primitives;
  };
  // Lists divide and drop the remainder, so 7 / 3 gives 2 triangles and 5 / 2 gives 2 lines.
  // Strips and fans of triangles give the vertex count less 2, and a line strip the count less 1.
  // Those subtractions go below zero for very short input, such as 1 - 2, and the result must then
  // be 0. Type 7 is one past D3DPT_TRIANGLEFAN, the last primitive type.
  const Case cases[] = {
      {"four of a strip make two triangles", D3DPT_TRIANGLESTRIP, 4, 2},
      {"six of a list make two triangles", D3DPT_TRIANGLELIST, 6, 2},
      {"a seventh vertex of a list is left over", D3DPT_TRIANGLELIST, 7, 2},
      {"a fan of five", D3DPT_TRIANGLEFAN, 5, 3},
      {"points one each", D3DPT_POINTLIST, 3, 3},
      {"a line list pairs", D3DPT_LINELIST, 5, 2},
      {"a line strip joins", D3DPT_LINESTRIP, 5, 4},
      {"an unknown type draws nothing", 7, 12, 0},
      {"one vertex of a strip makes none", D3DPT_TRIANGLESTRIP, 1, 0},
      {"no vertices of a line strip make none", D3DPT_LINESTRIP, 0, 0},
      {"no vertices of a fan make none", D3DPT_TRIANGLEFAN, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Graphics_D3D9_PrimitiveCount(c.type, c.vertices), c.primitives) << c.name;
}

// Takes the colour as red, green, blue but stores blue first, the byte order of a D3DCOLOR in
// memory. Depth 0 and reciprocal w 1 suit the pre-transformed XYZRHW format, whose x and y are
// already pixels.
Vertex2D V(float x, float y, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255, float u = 0,
           float v = 0) {
  return Vertex2D{x, y, 0.0f, 1.0f, blue, green, red, alpha, u, v};
}

// A graph of one draw piece whose texture piece's record starts with `texture`.
struct TestGraph {
  // The piece points at this object's record and the graph at its orig and piece, so a TestGraph
  // has to stay where it was built; a copy would still point into the first one. The second record
  // entry becomes null.
  explicit TestGraph(void* texture, bool alpha) : record{texture} {
    orig.format.hardwareFlag = 1;
    orig.format.alphaChannelFlag = alpha ? 1 : 0;
    piece.backEnd = record;
    graph.orig = &orig;
    graph.drawPieceCount = 1;
    graph.drawPieces[0].piece = &piece;
  }
  void* record[2];
  GraphOrigData orig = {};
  GraphTexturePiece piece = {};
  GraphHandleData graph = {};
};

class D3D9CallerVerticesRecorded : public ::testing::Test {
 protected:
  // The caches are emptied and the fake device, caps and draw settings put in place before the
  // reset and init calls run.
  void SetUp() override {
    g_D3D9StateCache = {};
    g_D3D9Renderer = {};
    g_D3D9Renderer.caps.MaxTextureBlendStages = 8;
    g_D3D9Renderer.caps.MaxAnisotropy = 1;
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
    g_D3D9Api.direct3d9 = static_cast<IDirect3D9*>(layer.MakeObject("direct3d9"));
    g_GraphicsSystem.drawTarget.area = {0, 0, 200, 200};
    g_GraphicsSystem.drawSettings.brightness = 0xFFFFFF;
    g_GraphicsSystem.drawSettings.blendMode = 0;
    g_GraphicsSystem.hardwareInUse = 1;
    Graphics_D3D9_DrawParams_ResetForDevice();
    Graphics_D3D9_VertexBatch_InitBuffers();
    Graphics_Hardware_D3D9_UpdateDiffuseColor_PF();
    // The function is registered outside the fixture, so TearDown takes it out again before the
    // recording layer is destroyed.
    D3D9StateCache_SetFlushFunction([] { Graphics_Hardware_D3D9_FlushPendingVertices_PF(0); });
  }
  void TearDown() override { D3D9StateCache_SetFlushFunction(nullptr); }
  D3D9RecordingLayer layer;
  // Colours differ between corners and the last alpha is 128, so a draw that rewrote colour or
  // alpha would fail the byte comparison.
  const Vertex2D strip[4] = {V(10, 10, 255, 0, 0), V(30, 10, 255, 0, 0), V(10, 20, 0, 255, 0),
                             V(30, 20, 0, 0, 255, 128)};
};

TEST_F(D3D9CallerVerticesRecorded, PendingBatchGoesFirstThenTheCallersArrayAsItIs) {
  // A pending box in the batch.
  ASSERT_EQ(Graphics_Hardware_D3D9_FillBox_PF(0, 0, 5, 5, 0xFFFFFF), 0);
  // Without a box still waiting in the batch, the order check below would prove nothing.
  ASSERT_GT(g_D3D9VertexBatch.pendingCount, 0);
  layer.drawnVertices.clear();
  const int calls = g_GraphicsSystem.drawCallCount;
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawPrimitiveVertices_PF(strip, 4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0, 0, 0, 0), 0);
  const std::vector<std::string> draws = layer.CallsStartingWith("DrawPrimitiveUP");
  ASSERT_EQ(draws.size(), 2u);
  // Draw 0 is the flushed box and draw 1 the caller's strip. The text reads as type 5, a triangle
  // strip, 2 primitives from 4 vertices, the vertex pointer as &, and a stride of 28: 16 bytes of
  // position, 4 of colour and 8 of texture coordinates.
  EXPECT_EQ(draws[1], "DrawPrimitiveUP 5 2 & 28");
  ASSERT_EQ(layer.drawnVertices.size(), 2u);
  ASSERT_EQ(layer.drawnVertices[1].size(), sizeof(strip));
  EXPECT_EQ(std::memcmp(layer.drawnVertices[1].data(), strip, sizeof(strip)), 0);
  // The flush and the caller's draw count as one draw each.
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls + 2);
  EXPECT_EQ(g_D3D9VertexBatch.pendingCount, 0);
  EXPECT_EQ(g_D3D9StateCache.fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
  EXPECT_EQ(g_D3D9StateCache.inScene, 1);
  // Caller vertices are Gouraud-shaded and carry their own colour and alpha.
  EXPECT_EQ(g_D3D9DrawParams.lastPrepareFlags, D3D9Prepare_Cull | D3D9Prepare_AddressModes | D3D9Prepare_VertexAlpha |
                                                   D3D9Prepare_VertexColour | D3D9Prepare_CallerVertices |
                                                   D3D9Prepare_Gouraud);
  EXPECT_EQ(g_D3D9StateCache.shadeMode, D3DSHADE_GOURAUD);
  // The filter form draws the same way with its own format call.
  ASSERT_EQ(Graphics_D3D9_DrawUserPrimitive2D(strip, 4, D3DPT_TRIANGLESTRIP, nullptr, 1, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(layer.CallsStartingWith("DrawPrimitiveUP").back(), "DrawPrimitiveUP 5 2 & 28");
  // The argument after the graph is 1 here, and the Transparent bit shows up, which the exact
  // match above rules out for the first draw.
  EXPECT_EQ(g_D3D9DrawParams.lastPrepareFlags & D3D9Prepare_Transparent, D3D9Prepare_Transparent);
}

TEST_F(D3D9CallerVerticesRecorded, TextureOfThePieceAndBlendTextureCleared) {
  void* texture = layer.MakeObject("piece texture");
  TestGraph graph(texture, true);
  D3D9DrawParams& p = g_D3D9DrawParams;
  // Set directly, as if an earlier draw had left a blend texture behind; this draw has to drop it.
  p.blendTexture = static_cast<IDirect3DBaseTexture9*>(layer.MakeObject("blend texture"));
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawPrimitiveVertices_PF(strip, 4, D3DPT_TRIANGLESTRIP, &graph.graph, 1, 0, 0, 0, 0),
            0);
  EXPECT_EQ(p.texture, texture);
  EXPECT_EQ(p.blendTexture, nullptr);
  // The mask includes the alpha-test bit so that the comparison also proves it is off: a texture
  // with alpha that is drawn transparent blends without the alpha test.
  EXPECT_EQ(p.lastPrepareFlags & (D3D9Prepare_Texture | D3D9Prepare_TextureAlpha | D3D9Prepare_TextureAlphaTest),
            D3D9Prepare_Texture | D3D9Prepare_TextureAlpha);
  EXPECT_EQ(layer.CallsStartingWith("SetTexture 0 piece texture").size(), 1u);
  // The same texture again: no rebind and no rebuild.
  layer.ClearCalls();
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawPrimitiveVertices_PF(strip, 4, D3DPT_TRIANGLESTRIP, &graph.graph, 1, 0, 0, 0, 0),
            0);
  EXPECT_TRUE(layer.CallsStartingWith("SetTexture").empty());
  EXPECT_EQ(layer.CallsStartingWith("DrawPrimitiveUP").size(), 1u);
  EXPECT_EQ(p.texturesChanged, 0);
  // Untextured after it: the texture goes and the stages are rebuilt.
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawPrimitiveVertices_PF(strip, 4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(p.texture, nullptr);
  EXPECT_EQ(p.lastPrepareFlags & D3D9Prepare_Texture, 0u);
}

TEST_F(D3D9CallerVerticesRecorded, NoDeviceOrNoSuchPieceDrawsNothing) {
  TestGraph graph(layer.MakeObject("piece texture"), false);
  // The graph has one draw piece, so index 1 is just past the end; the next call tries -1, below
  // the start.
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawPrimitiveVertices_PF(strip, 4, D3DPT_TRIANGLESTRIP, &graph.graph, 0, 0, 0, 0, 1),
            -1);
  EXPECT_EQ(Graphics_D3D9_DrawUserPrimitive2D(strip, 4, D3DPT_TRIANGLESTRIP, &graph.graph, 0, 0, 0, 0, 0, -1, 0), -1);
  g_D3D9Api.device = nullptr;
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawPrimitiveVertices_PF(strip, 4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawUserPrimitive2D(strip, 4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0, 0, 0, 0, 0, 0), -1);
  // The refusals come before any device call, also while the device was still there, and leave the
  // current texture untouched.
  EXPECT_TRUE(layer.calls().empty());
  EXPECT_EQ(g_D3D9DrawParams.texture, nullptr);
}

// On the machine's own Direct3D 9, through the front end's primitive drawing: a strip, a list
// whose seventh vertex is left over, a fan, and a strip at blend parameter 128 over the first.
TEST(D3D9CallerVerticesReal, PrimitivesLightTheirRectangles) {
  // The API choice has to be made before the library starts. The check after the start makes sure
  // Direct3D 9 was really taken, since the pixels are read from its target.
  GraphicsConfig_SetUseDirect3D11(0);
  ASSERT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(1), 0);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d9_caller_vertices_real"), 0);
  ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D9);
  DrawScreen_SetTarget(kDrawTargetBackScreen);
  DrawScreen_ClearAll();
  // Edges half a pixel off the centres, so every pixel is plainly in or out.
  const Vertex2D red[4] = {V(9.5f, 9.5f, 255, 0, 0), V(29.5f, 9.5f, 255, 0, 0), V(9.5f, 19.5f, 255, 0, 0),
                           V(29.5f, 19.5f, 255, 0, 0)};
  // Two triangles form a 20 by 20 square. The seventh vertex, at 0,60, lies inside the area read
  // back, so anything wrongly drawn towards it would show.
  const Vertex2D green[7] = {V(39.5f, 9.5f, 0, 255, 0),  V(59.5f, 9.5f, 0, 255, 0),  V(39.5f, 29.5f, 0, 255, 0),
                             V(59.5f, 9.5f, 0, 255, 0),  V(59.5f, 29.5f, 0, 255, 0), V(39.5f, 29.5f, 0, 255, 0),
                             V(0.0f, 60.0f, 0, 255, 0)};
  // A fan takes its corners in order round the edge, whereas the strips above go in a zigzag.
  const Vertex2D blue[4] = {V(69.5f, 9.5f, 0, 0, 255), V(89.5f, 9.5f, 0, 0, 255), V(89.5f, 19.5f, 0, 0, 255),
                            V(69.5f, 19.5f, 0, 0, 255)};
  // Covers part of the red, the black gap and part of the green, so one draw tests the blend over
  // three backgrounds.
  const Vertex2D white[4] = {V(19.5f, 14.5f, 255, 255, 255), V(49.5f, 14.5f, 255, 255, 255),
                             V(19.5f, 19.5f, 255, 255, 255), V(49.5f, 19.5f, 255, 255, 255)};
  ASSERT_EQ(Draw2D_PrimitiveVertices(red, 4, D3DPT_TRIANGLESTRIP, -5, 0), 0);
  ASSERT_EQ(Draw2D_PrimitiveVertices(green, 7, D3DPT_TRIANGLELIST, -5, 0), 0);
  ASSERT_EQ(Draw2D_PrimitiveVertices(blue, 4, D3DPT_TRIANGLEFAN, -5, 0), 0);
  DrawState_SetBlendMode(1, 128);
  ASSERT_EQ(Draw2D_PrimitiveVertices(white, 4, D3DPT_TRIANGLESTRIP, -5, 0), 0);
  DrawState_SetBlendMode(0, 255);
  const int width = 100, height = 70;
  const std::vector<uint32_t> pixels = TestSupport::ReadD3D9Target(width, height);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(width * height));
  // The expected picture: the three rectangles, then white at 128 / 255 over them.
  std::vector<uint32_t> expected(pixels.size(), 0);
  const auto fill = [&](int x1, int y1, int x2, int y2, uint32_t colour) {
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) expected[y * width + x] = colour;
  };
  // Direct3D 9 puts pixel centres at whole coordinates, so edges at 9.5 and 29.5 light columns 10
  // to 29. The upper bounds given to fill are exclusive, hence 30.
  fill(10, 10, 30, 20, 0xFF0000);
  fill(40, 10, 60, 30, 0x00FF00);
  fill(70, 10, 90, 20, 0x0000FF);
  for (int y = 15; y < 20; ++y) {
    for (int x = 20; x < 50; ++x) {
      uint32_t& pixel = expected[y * width + x];
      uint32_t blended = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const int back = static_cast<int>(pixel >> shift & 0xFF);
        // A channel at 0 becomes 255 * 128 / 255 = 128, and one at 255 stays 255. White over red
        // is therefore 0xFF8080, and over black 0x808080.
        blended |= static_cast<uint32_t>((255 * 128 + back * 127) / 255) << shift;
      }
      pixel = blended;
    }
  }
  int wrong = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int got = static_cast<int>(pixels[i] >> shift & 0xFF), want = static_cast<int>(expected[i] >> shift & 0xFF);
      // One step of difference per channel is allowed, because the device may round the blend
      // differently from the integer division above.
      if (std::abs(got - want) > 1) {
        // The first five bad pixels are printed, but the count goes on. The break below makes a
        // pixel count once even when several channels differ.
        if (wrong++ < 5) {
          ADD_FAILURE() << "pixel " << i % width << "," << i / width << std::hex << " " << pixels[i] << " not "
                        << expected[i];
        }
        break;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  Library_End();
  // The setting outlives this test, so it is put back for the tests that follow.
  GraphicsConfig_SetUseDirect3D11(1);
}

}  // namespace
