// Graphs drawn through the front end onto the real device under Wine and read back from a
// drawable graph: unscaled, stretched and mirrored, half off every edge of the draw area, and a
// graph cut into four textures, each compared texel for texel with the picture the test computes
// from the image itself (blend mode 0 under point sampling, where the result is exact).
#include "media/windows/d3d11/d3d11_graph_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_save.h"
#include "media/image/color_data.h"
#include "media/model/matrix_math.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"
#include "tests/support/graphics_caps_forcing.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

// The target outsizes the 20 x 12 image both ways, so a graph can hang over one edge and still
// show its other half. At x = 54, for instance, columns 54 to 63 show the image's first ten
// columns and the other ten are cut off.
constexpr int kTargetWidth = 64, kTargetHeight = 48;
constexpr int kImageWidth = 20, kImageHeight = 12;

// Starts and ends the library around each test. A typical test makes a source and a target, calls
// StartScene, draws through the front end, then hands ReadTarget's pixels and Expected's computed
// picture to ExpectSame.
class D3D11GraphDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d11_graph_draw_test"), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
    std::mt19937 random(5);
    pixels.resize(kImageWidth * kImageHeight);
    // The fixed seed gives the same picture on every run. Alpha is forced to 255 so that only the
    // colour bytes vary, which suits a read-back that carries no alpha.
    for (uint32_t& pixel : pixels) pixel = (static_cast<uint32_t>(random()) & 0xFFFFFF) | 0xFF000000u;
    ColorData_SetARGB8(&image.format);
    image.width = kImageWidth;
    image.height = kImageHeight;
    image.pitch = kImageWidth * 4;
    // The image borrows the vector's storage, so the vector must not be resized once this pointer
    // is taken.
    image.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  }
  void TearDown() override {
    Library_End();
    TestSupport::SetGraphicsCapsOverride(nullptr);
  }

  // Returns the graph's handle, or -1 when setup or the transfer fails. A fatal assertion cannot
  // be used in a function that returns a value, so the calling tests check the handle themselves.
  int MakeSource() {
    GraphCreateParams params;
    GraphCreateParams_InitTexture(&params, 32, 1, 0);
    const int graph = Handle_Create(HandleType_Graph, 0, -1);
    if (GraphHandle_SetupImage(&params, graph, kImageWidth, kImageHeight, 1, 1, 0, 0, 0, -1, 0) < 0) return -1;
    const IntRect all = {0, 0, kImageWidth, kImageHeight};
    if (GraphImage_TransferBaseImage(&all, 0, 0, graph, &image, nullptr, 0, 0, 1, 0) < 0) return -1;
    return graph;
  }
  // No image is transferred, so the contents mean nothing until StartScene fills them.
  int MakeTarget() {
    GraphCreateParams params;
    GraphCreateParams_InitRenderTarget(&params, 32, 1);
    const int graph = Handle_Create(HandleType_Graph, 0, -1);
    if (GraphHandle_SetupImage(&params, graph, kTargetWidth, kTargetHeight, 1, 1, 0, 0, 0, -1, 0) < 0) return -1;
    return graph;
  }

  // Two graphs of the image, each on textures of its own, and the target.
  void MakeTwoSourcesAndTarget(int* source, int* other, int* target) {
    *source = MakeSource();
    *other = MakeSource();
    *target = MakeTarget();
    // A fatal assertion leaves only this helper, not the test that called it; callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_GE(*source, 0);
    ASSERT_GE(*other, 0);
    ASSERT_GE(*target, 0);
  }

  // The target's pixels as the front end reads them (0xFFRRGGBB).
  std::vector<uint32_t> ReadTarget() {
    // Draws wait in the vertex batch, so without this flush the last graphs queued would be
    // missing from the pixels read.
    Graphics_Hardware_FlushPendingVertices_PF(0);
    std::vector<uint32_t> read(kTargetWidth * kTargetHeight, 0);
    BASEIMAGE copy = {};
    const IntRect all = {0, 0, kTargetWidth, kTargetHeight};
    // A failed lock gives an empty vector, which the size check in ExpectSame turns into a test
    // failure.
    if (DrawScreen_LockRead(&all, &copy, -1, -1, -1, 1, 0) < 0) return {};
    for (int y = 0; y < kTargetHeight; ++y) {
      for (int x = 0; x < kTargetWidth; ++x) {
        const uint8_t* p = copy.pixels + y * copy.pitch + x * 4;
        // The first three bytes are red, green and blue, and the fourth is ignored: bytes 12 34 56
        // become 0xFF123456, the form the expected pixels take.
        read[y * kTargetWidth + x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
    }
    DrawScreen_UnlockRead();
    return read;
  }

  // Each target pixel's centre mapped back into the image: its texel, or black outside.
  std::vector<uint32_t> Expected(float x1, float y1, float x2, float y2, const IntRect& area) const {
    // Opaque black is what StartScene fills the target with, so pixels the draw must not touch are
    // compared too.
    std::vector<uint32_t> wanted(kTargetWidth * kTargetHeight, 0xFF000000u);
    // The scales keep their sign: a mirrored draw has x2 below x1, and the division below then
    // runs through the texels backwards.
    const float sx = (x2 - x1) / kImageWidth, sy = (y2 - y1) / kImageHeight;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) {
        // Half a pixel is added because sampling happens at pixel centres. For x from 50 to 10 the
        // scale is -2: pixel 10 maps to (10.5 - 50) / -2 = 19.75, texel 19, and pixel 49 maps to
        // 0.25, texel 0.
        const float gx = (x + 0.5f - x1) / sx, gy = (y + 0.5f - y1) / sy;
        // The range is tested before the conversion to int, which truncates towards zero and would
        // turn -0.5 into texel 0.
        if (gx < 0 || gy < 0 || gx >= kImageWidth || gy >= kImageHeight) continue;
        wanted[y * kTargetWidth + x] = pixels[int(gy) * kImageWidth + int(gx)] | 0xFF000000u;
      }
    }
    return wanted;
  }

  static void ExpectSame(const std::vector<uint32_t>& read, const std::vector<uint32_t>& wanted) {
    ASSERT_EQ(read.size(), wanted.size());
    int mismatches = 0;
    for (size_t i = 0; i < read.size(); ++i) {
      // The counter rises for each differing pixel, but only the first five are reported, so a
      // wholly wrong picture does not flood the output.
      if (read[i] != wanted[i] && ++mismatches <= 5) {
        ADD_FAILURE() << "(" << i % kTargetWidth << "," << i / kTargetWidth << ") " << std::hex << read[i] << " "
                      << wanted[i];
      }
    }
    EXPECT_EQ(mismatches, 0);
  }

  // Makes the target current before filling it, then sets blend mode 0 and point sampling, without
  // which exact comparison would not hold. It sets no draw area; a test that needs one sets it
  // afterwards.
  void StartScene(int target) {
    ASSERT_EQ(DrawScreen_SetTarget(target), 0);
    ASSERT_EQ(GraphHandle_FillColor(target, 0, 0, 0, 255, 0), 0);
    DrawState_SetBlendMode(0, 255);
    DrawState_SetSampleFilter(0);
  }

  BASEIMAGE image = {};
  std::vector<uint32_t> pixels;
};

TEST_F(D3D11GraphDraw, UnscaledGraphsLandTexelForTexelAndAreClippedAtEveryEdge) {
  const int source = MakeSource();
  const int target = MakeTarget();
  ASSERT_GE(source, 0);
  ASSERT_GE(target, 0);
  struct Case {
    const char* name;
    int x, y;
    IntRect area;
  };
  const IntRect whole = {0, 0, kTargetWidth, kTargetHeight};
  // In the corner case the image covers x 3 to 22 and y 2 to 13, while the area begins at (8, 6),
  // so 15 x 8 pixels remain. In the last case the image starts at (45, 35), past the area's end at
  // (40, 30), and the expected picture is all black.
  const Case cases[] = {
      {"inside", 10, 7, whole},
      {"half off the left", -10, 7, whole},
      {"half off the right", 54, 7, whole},
      {"half off the top", 10, -6, whole},
      {"half off the bottom", 10, 42, whole},
      {"across a draw area's corner", 3, 2, {8, 6, 40, 30}},
      {"wholly outside the draw area", 45, 35, {8, 6, 40, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartScene(target);
    // Set for each case, after StartScene, so that no case draws under the area of the one before.
    DrawState_SetDrawArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
    ASSERT_EQ(Draw2D_Graph(c.x, c.y, source, 0), 0);
    ExpectSame(ReadTarget(), Expected(float(c.x), float(c.y), float(c.x + kImageWidth), float(c.y + kImageHeight), c.area));
  }
}

// A draw wholly outside the draw area queues no vertices, but it binds its graph's texture and
// prepares the draw first, as every draw does before its area tests: the batch pending on another
// texture is drawn then.
TEST_F(D3D11GraphDraw, DrawsWhollyOutsideTheAreaStillBindTheirTextureAndPrepare) {
  int source = -1, other = -1, target = -1;
  ASSERT_NO_FATAL_FAILURE(MakeTwoSourcesAndTarget(&source, &other, &target));
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; the target's size is
    // a compile-time constant.
    int (*draw)(GraphHandleData* graph);
  };
  const Case cases[] = {
      {"unscaled, left of the area",
       [](GraphHandleData* g) {
         return Graphics_Hardware_D3D11_DrawGraphUnscaled_PF(-100, 0, -100.0f, 0.0f, g, nullptr, 1, 1);
       }},
      {"unscaled, below the area",
       [](GraphHandleData* g) {
         // The area's bottom is exclusive, so a graph whose top is at row 48 is already wholly
         // outside.
         return Graphics_Hardware_D3D11_DrawGraphUnscaled_PF(0, kTargetHeight, 0.0f, float(kTargetHeight), g, nullptr,
                                                             1, 1);
       }},
      {"stretched and mirrored, right of the area",
       [](GraphHandleData* g) {
         // The left value 100 is greater than the right value 70, which mirrors the graph, and
         // both lie past the target's width of 64.
         return Graphics_Hardware_D3D11_DrawGraphStretched_PF(100, 0, kTargetWidth + 6, 20, 100.0f, 0.0f,
                                                              float(kTargetWidth + 6), 20.0f, g, nullptr, 1, 1);
       }},
  };
  GraphHandleData* graph = GraphHandle_GetRecord(source, 0);
  ASSERT_NE(graph, nullptr);
  const D3D11GraphTexture* texture = D3D11GraphTexture_Of(graph->drawPieces[0].piece);
  ASSERT_NE(texture, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartScene(target);
    ASSERT_EQ(Draw2D_Graph(10, 10, other, 0), 0);
    // One quad is two triangles, six vertices. They must still be waiting here, or the draw
    // counted below would prove nothing.
    ASSERT_EQ(g_D3D11VertexBatch.vertexCount, 6) << "the other graph waits in the batch";
    // Taken after the other graph is queued, so the difference counts only draws caused by the
    // call under test.
    const int draws = g_GraphicsSystem.drawCallCount;
    EXPECT_EQ(c.draw(graph), 0);
    EXPECT_EQ(g_D3D11DrawParams.texture, texture->Texture);
    EXPECT_EQ(g_D3D11DrawParams.lastFlags & 1u, 1u) << "prepared with the outside draw's transparent flag";
    EXPECT_EQ(g_GraphicsSystem.drawCallCount - draws, 1) << "the waiting graph was drawn first";
    EXPECT_EQ(g_D3D11VertexBatch.vertexCount, 0) << "nothing of the outside draw was queued";
  }
}

TEST_F(D3D11GraphDraw, StretchedGraphsScaleAndMirror) {
  const int source = MakeSource();
  const int target = MakeTarget();
  ASSERT_GE(source, 0);
  ASSERT_GE(target, 0);
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
  };
  // The scales are 2 x 1, -2 x 2 and 2 x -3. In the last case the image's left half lies off the
  // target: column 0 maps to (0.5 + 20) / 2 = 10.25, texel 10.
  const Case cases[] = {
      {"twice as wide", 4, 4, 44, 16},
      {"mirrored left to right", 50, 5, 10, 29},
      {"mirrored upside down and crossing the left edge", -20, 40, 20, 4},
  };
  const IntRect whole = {0, 0, kTargetWidth, kTargetHeight};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartScene(target);
    ASSERT_EQ(Draw2D_GraphStretched(c.x1, c.y1, c.x2, c.y2, source, 0), 0);
    ExpectSame(ReadTarget(), Expected(float(c.x1), float(c.y1), float(c.x2), float(c.y2), whole));
  }
  // A destination without width draws nothing and says so.
  EXPECT_EQ(Graphics_Hardware_D3D11_DrawGraphStretched_PF(5, 5, 5, 9, 5, 5, 5, 9, GraphHandle_GetRecord(source, 0),
                                                          nullptr, 0, 1),
            -1);
}

TEST_F(D3D11GraphDraw, AGraphOfSeveralTexturesDrawsWithoutSeams) {
  TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
  caps.maxTextureSize = 8;
  caps.powerOfTwoRequired = 1;
  // The override takes the address of a local, so it has to be withdrawn before the test ends.
  TestSupport::SetGraphicsCapsOverride(&caps);
  const int source = MakeSource();
  // Withdrawn before the target is made, so that only the source is cut to textures of at most 8
  // texels a side.
  TestSupport::SetGraphicsCapsOverride(nullptr);
  const int target = MakeTarget();
  ASSERT_GE(source, 0);
  ASSERT_GE(target, 0);
  const int pieces = GraphHandle_GetRecord(source, 0)->drawPieceCount;
  ASSERT_GE(pieces, 4);
  StartScene(target);
  const int draws = g_GraphicsSystem.drawCallCount;
  ASSERT_EQ(Draw2D_Graph(9, 11, source, 0), 0);
  const IntRect whole = {0, 0, kTargetWidth, kTargetHeight};
  ExpectSame(ReadTarget(), Expected(9, 11, 9 + kImageWidth, 11 + kImageHeight, whole));
  // One draw per texture.
  EXPECT_EQ(g_GraphicsSystem.drawCallCount - draws, pieces);
}

TEST_F(D3D11GraphDraw, GraphsOnOneTextureShareOneDrawPerFullBatch) {
  int source = -1, other = -1, target = -1;
  ASSERT_NO_FATAL_FAILURE(MakeTwoSourcesAndTarget(&source, &other, &target));
  StartScene(target);
  struct Case {
    const char* name;
    int sprites;
    bool alternate;
    int draws;
  };
  // A 65,536-byte batch holds 2,340 vertices of 28 bytes: 390 quads.
  const Case cases[] = {
      {"100 sprites on one texture", 100, false, 1},
      {"10,000 sprites on one texture", 10000, false, 26},
      {"two textures taking turns", 100, true, 100},
  };
  // 10,000 sprites are 60,000 vertices, and 60,000 / 2,340 is 25.6, hence 26 draws. With two
  // textures taking turns, each of the 99 changes draws the waiting quad and the closing flush
  // draws the last, hence 100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the batch before counting, so that vertices left from earlier work are not charged
    // to this case.
    Graphics_Hardware_FlushPendingVertices_PF(0);
    const int draws = g_GraphicsSystem.drawCallCount;
    for (int i = 0; i < c.sprites; ++i)
      ASSERT_EQ(Draw2D_Graph(i % 40, i % 30, c.alternate && i % 2 ? other : source, 0), 0);
    // Draws the part-filled last batch, which belongs to the count: after 25 full batches of the
    // 10,000 sprites, 1,500 vertices still wait.
    Graphics_Hardware_FlushPendingVertices_PF(0);
    EXPECT_EQ(g_GraphicsSystem.drawCallCount - draws, c.draws);
  }
}

// The projection handed to the transform registers is the front end's projection composed with
// the draw-area matrix (the 2D projection in 2D mode, else the projection times the viewport
// matrix), and the call reports the register write: -1 without a device.
TEST_F(D3D11GraphDraw, TheDrawAreaProjectionComposesTheDrawAreaMatrixAndReportsItsWrite) {
  const int target = MakeTarget();
  ASSERT_GE(target, 0);
  StartScene(target);
  ASSERT_EQ(DrawState_SetDrawArea(5, 6, 40, 30), 0);
  // A reference, so the matrices read below are the ones in force after the draw area was set.
  const TransformMatrices& t = g_GraphicsSystem.transform.matrices;
  Mat4F wanted;
  if (t.mode2D) {
    Mat4F_Multiply(&wanted, &t.projection2DF, &t.drawAreaViewportInverseF);
  } else {
    Mat4F withViewport;
    Mat4F_Multiply(&withViewport, &t.projectionF, &t.viewportF);
    Mat4F_Multiply(&wanted, &withViewport, &t.drawAreaViewportInverseF);
  }
  ASSERT_EQ(Graphics_D3D11_CommitDrawAreaProjection(), 0);
  // Registers 4 to 7 hold the matrix's columns.
  const float* registers = reinterpret_cast<const float*>(g_D3D11StateCache.TransformConstants->data);
  // Each register holds four floats, so column 0 of the matrix lies at floats 16 to 19. The stored
  // layout is the transpose of the row-first matrix, which is why row and column change places
  // here.
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row)
      EXPECT_FLOAT_EQ(registers[4 * (4 + column) + row], wanted.m[row][column]) << row << "," << column;
  }
  // The device pointer is hidden for one call only and put back before the result is checked,
  // since the library's shutdown in TearDown comes after.
  ID3D11Device* const device = g_GraphicsApi.device;
  g_GraphicsApi.device = nullptr;
  const int withoutDevice = Graphics_D3D11_CommitDrawAreaProjection();
  g_GraphicsApi.device = device;
  EXPECT_EQ(withoutDevice, -1);
}

}  // namespace
