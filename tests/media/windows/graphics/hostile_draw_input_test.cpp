// Drawing calls given what a game or a caller may hand them, on each renderer (the program is
// built with the undefined-behaviour traps, so a signed overflow ends it): ovals far larger than
// any screen draw what they cover and walk nothing when they lie off screen, so do triangles, in
// either turn and under each cull mode, out to the ends of the int range, and blend each pixel
// they cover once when translucent, coordinates that are not numbers are refused, coordinates
// beyond the int range draw nothing, frames, graphs and circles at the ends of the int range
// draw only what lies on screen, and a blend graph that is deleted stops being the blend
// graph, so no draw reads its freed image.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"
#include "tests/support/library_session.h"
#include "tests/support/renderer_session.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/seeded_image.h"
#include "tests/support/shared_library_start.h"

namespace {

using namespace DiVod;

constexpr int kHostileWidth = 320, kHostileHeight = 240;

using TestSupport::Renderer;
using TestSupport::kD3D11;
using TestSupport::kD3D9;
using TestSupport::kSoftware;

class HostileDrawInput : public ::testing::TestWithParam<Renderer> {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedLibraryOn(GetParam(), kHostileWidth, kHostileHeight, "hostile_draw_input"));
  }
  // The cull mode and blend graph given back, for the next case on the same start.
  void TearDown() override {
    if (System_State().started == 1) {
      DrawState_SetCullMode(0);
      DrawState_SetBlendGraph(-1, 0, 0, 0);
    }
    TestSupport::LeaveSharedLibrary();
  }
  // Screen pixels that are not black.
  static int Lit() {
    DrawBatch_Flush();
    const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kHostileWidth, kHostileHeight);
    int lit = 0;
    for (uint32_t pixel : screen) lit += pixel != 0 ? 1 : 0;
    return screen.empty() ? -1 : lit;
  }
};

TEST_P(HostileDrawInput, OvalsBeyondAnyScreen) {
  const uint32_t white = Color_PackScreen(255, 255, 255);
  struct Oval {
    const char* name;
    int x, y, radiusX, radiusY, fill, lit;
  };
  // Radii whose squares leave 32 bits draw nothing on every renderer, at once; the largest that
  // draw still walk only what they must.
  const Oval ovals[] = {
      {"100,000 wide, off screen", -300000, 120, 100000, 60000, 1, 0},
      {"100,000 wide over the screen, filled", 160, 120, 100000, 50000, 1, 0},
      {"100,000 high around the screen, outline", 160, 120, 50000, 100000, 0, 0},
      {"a million wide, outline", 160, 120, 1000000, 3, 0, 0},
      {"40,000 wide off screen, below", 160, 400000, 40000, 30000, 1, 0},
      {"40,000 wide around the screen, outline", 160, 120, 40000, 30000, 0, 0},
      {"40,000 wide over the screen, filled", 160, 120, 40000, 30000, 1, kHostileWidth * kHostileHeight},
  };
  for (const Oval& o : ovals) {
    SCOPED_TRACE(o.name);
    DrawScreen_ClearAll();
    EXPECT_EQ(Draw2D_Oval(o.x, o.y, o.radiusX, o.radiusY, white, o.fill, 1), 0);
    EXPECT_EQ(Lit(), o.lit);
  }
}

TEST_P(HostileDrawInput, TrianglesBeyondAnyScreen) {
  const uint32_t white = Color_PackScreen(255, 255, 255);
  struct Triangle {
    const char* name;
    int corners[6];
    int lit;
  };
  // A zoomed picture's triangle: edges whose products of differences leave 32 bits, 64 bits at
  // the ends of the int range. The right half of the screen lies inside the first two.
  const Triangle triangles[] = {
      {"200,000 high, the right half, clockwise", {160, -100000, 100160, 0, 160, 100000}, 160 * kHostileHeight},
      {"200,000 high, the right half, anticlockwise", {160, -100000, 160, 100000, 100160, 0}, 160 * kHostileHeight},
      {"a million wide, off screen", {-3000000, 0, -1000000, 0, -2000000, 1000000}, 0},
      {"the ends of the int range, over the screen",
       {INT_MIN, -1000, INT_MAX, -1000, 0, INT_MAX},
       kHostileWidth * kHostileHeight},
      {"the ends of the int range, off screen", {INT_MIN, INT_MIN, -1000, INT_MIN, INT_MIN, -1000}, 0},
  };
  for (int cullMode : {0, 1, 2}) {
    ASSERT_EQ(DrawState_SetCullMode(cullMode), 0);
    for (const Triangle& t : triangles) {
      SCOPED_TRACE(::testing::Message() << t.name << ", cull mode " << cullMode);
      DrawScreen_ClearAll();
      const int* c = t.corners;
      EXPECT_EQ(Draw2D_Triangle(c[0], c[1], c[2], c[3], c[4], c[5], white, 1), 0);
      EXPECT_EQ(Lit(), t.lit);
    }
  }
  ASSERT_EQ(DrawState_SetCullMode(0), 0);
}

// Half-transparent white over black is grey wherever it lands once (127 or 128 by the renderer's
// rounding); a pixel blended twice would be lighter.
TEST_P(HostileDrawInput, TranslucentTrianglesBeyondAnyScreenBlendEachPixelOnce) {
  const uint32_t white = Color_PackScreen(255, 255, 255);
  struct Triangle {
    const char* name;
    int corners[6];
    int lit, litTolerance;
  };
  // Cut to the screen these are a box and a four-cornered shape with a slanted side (every row y
  // from about x = y to the right edge).
  const Triangle triangles[] = {
      {"200,000 high, the right half", {160, -100000, 100160, 0, 160, 100000}, 160 * kHostileHeight, 0},
      {"100,000 wide, slanted through the screen",
       {0, 0, 100000, 0, 100000, 100000},
       kHostileWidth * kHostileHeight - (kHostileHeight - 1) * kHostileHeight / 2,
       2 * kHostileHeight},
  };
  ASSERT_EQ(DrawState_SetBlendMode(1, 128), 0);
  for (const Triangle& t : triangles) {
    SCOPED_TRACE(t.name);
    DrawScreen_ClearAll();
    const int* c = t.corners;
    EXPECT_EQ(Draw2D_Triangle(c[0], c[1], c[2], c[3], c[4], c[5], white, 1), 0);
    DrawBatch_Flush();
    const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kHostileWidth, kHostileHeight);
    ASSERT_EQ(screen.size(), static_cast<size_t>(kHostileWidth) * kHostileHeight);
    int lit = 0, otherThanOnce = 0;
    for (uint32_t pixel : screen) {
      if (pixel == 0) continue;
      ++lit;
      otherThanOnce += TestSupport::ChannelDifference(pixel, 0x7F7F7F) > 1 ? 1 : 0;
    }
    EXPECT_EQ(otherThanOnce, 0) << "pixels not blended exactly once";
    EXPECT_NEAR(lit, t.lit, t.litTolerance);
  }
  ASSERT_EQ(DrawState_SetBlendMode(0, 255), 0);
}

TEST_P(HostileDrawInput, CoordinatesThatAreNotNumbersOrBeyondTheIntRange) {
  TestSupport::SeededImage image(16, 16, 5);
  const int graph = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
  ASSERT_GE(graph, 0);
  struct Call {
    const char* name;
    int result;
    int (*draw)(int graph);
  };
  const Call calls[] = {
      {"unscaled, not a number", -1, [](int g) { return Draw2D_GraphF(std::nanf(""), 10, g, 0); }},
      {"stretched, infinite", -1, [](int g) { return Draw2D_GraphStretchedF(0, 0, 20, INFINITY, g, 0); }},
      {"rotated, angle not a number", -1,
       [](int g) { return Draw2D_GraphRotated(50, 50, 1.0, std::nan(""), g, 0, 0, 0); }},
      {"rotated fast, scale not a number", -1,
       [](int g) { return Draw2D_GraphRotatedFast(50, 50, std::nanf(""), 0.5f, g, 0, 0, 0); }},
      {"free quad, a corner not a number", -1,
       [](int g) { return Draw2D_GraphQuadF(0, 0, 30, 0, 30, std::nanf(""), 0, 30, g, 0); }},
      {"unscaled, beyond the int range", 0, [](int g) { return Draw2D_GraphF(3.0e9f, -5.0e12f, g, 0); }},
      {"stretched, beyond the int range", 0,
       [](int g) { return Draw2D_GraphStretchedF(-4.0e9f, 1.0e20f, -5.0e8f, 9.0e8f, g, 0); }},
      {"rotated, beyond the int range", 0,
       [](int g) { return Draw2D_GraphRotated(-1.0e15f, 7.0e9f, 2.0, 0.5, g, 0, 0, 0); }},
      {"rectangle, beyond the int range", 0,
       [](int g) { return Draw2D_GraphRectF(1.0e10f, 1.0e10f, 0, 0, 8, 8, g, 0, 1, 0); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.draw(graph), c.result);
  }
  EXPECT_EQ(Lit(), 0) << "nothing lands on the screen";
  // The draws after them are whole.
  ASSERT_EQ(Draw2D_GraphF(10.5f, 20.25f, graph, 0), 0);
  EXPECT_EQ(Lit(), 16 * 16);
  EXPECT_EQ(GraphHandle_Delete(graph), 0);
}

// Frames, graphs and circles placed at the ends of the int range: what lies off screen draws
// nothing, on every renderer alike, and no edge or far side wraps round onto the screen.
TEST_P(HostileDrawInput, ShapesAndDrawsAtTheEndsOfTheIntRange) {
  TestSupport::SeededImage image(16, 16, 8);
  const int graph = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
  ASSERT_GE(graph, 0);
  const uint32_t white = Color_PackScreen(255, 255, 255);
  struct Draw {
    const char* name;
    int x1, y1, x2, y2;
    // 0 frame box, 1 unscaled graph at (x1, y1), 2 circle (x1, y1) radius x2 fill y2, 3 ring, 4 graph
    // stretched from (x1, y1) to (x2, y2), 5 graph on the free quadrangle of those corners
    int kind;
    int lit;
    int softwareLit = -1;  // where the software renderer differs: its own lit count
  };
  const Draw draws[] = {
      {"frame one column wide at the right end", INT_MAX, 10, INT_MAX, 20, 0, 0},
      {"frame one column wide at the left end", INT_MIN, 10, INT_MIN, 20, 0, 0},
      {"frame one row high at the bottom end", 10, INT_MAX, 20, INT_MAX, 0, 0},
      {"frame one row high at the top end", 10, INT_MIN, 20, INT_MIN, 0, 0},
      {"frame round the whole int range", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0},
      // Row 10 from the left edge to x 99, column 99 from row 11 to 19, row 19 from the left edge
      // to x 98: 100 + 9 + 99.
      {"frame from the left end onto the screen", INT_MIN, 10, 100, 20, 0, 208},
      {"graph at the right end", INT_MAX - 5, 10, 0, 0, 1, 0},
      {"graph at the bottom end", 10, INT_MAX - 5, 0, 0, 1, 0},
      {"outline circle at the right end", INT_MAX, 120, 10, 0, 2, 0},
      {"filled circle at the left end", INT_MIN, 120, 10, 1, 2, 0},
      {"filled circle at the bottom end", 160, INT_MAX, 10, 1, 2, 0},
      // Radii whose walk leaves 32 bits draw nothing. The hardware renderers draw no circle whose
      // radius squared leaves them, as for ovals; the software one computes no square and draws
      // up to the radius whose 4r fits.
      {"outline circle of the largest radius", 160, 120, INT_MAX, 0, 2, 0},
      {"filled circle of the largest radius", 160, 120, INT_MAX, 1, 2, 0},
      {"filled circle 100,000 wide over the screen", 160, 120, 100000, 1, 2, 0,
       kHostileWidth * kHostileHeight},
      {"filled circle 40,000 wide over the screen", 160, 120, 40000, 1, 2, kHostileWidth * kHostileHeight},
      // Past the software triangle's fixed point (+-8191) and the 16.16 stretch walk (32,768
      // pixels): drawn over the whole screen on every renderer.
      {"graph stretched 40,000 wide over the screen", -20000, -20000, 20000, 20000, 4,
       kHostileWidth * kHostileHeight},
      {"graph on a free quadrangle with corners at 20,000 over the screen", -20000, -20000, 20000, 20000, 5,
       kHostileWidth * kHostileHeight},
      {"ring wholly left of the screen", -1000, 120, 500, 0, 3, 0},
      {"ring wholly right of the screen", 1400, 120, 500, 0, 3, 0},
  };
  for (const Draw& d : draws) {
    SCOPED_TRACE(d.name);
    DrawScreen_ClearAll();
    int result = -1;
    switch (d.kind) {
      case 0:
        result = Draw2D_FrameBox(d.x1, d.y1, d.x2, d.y2, white);
        break;
      case 1:
        result = Draw2D_Graph(d.x1, d.y1, graph, 0);
        break;
      case 2:
        result = Draw2D_Circle(d.x1, d.y1, d.x2, white, d.y2, 1);
        break;
      case 4:
        result = Draw2D_GraphStretched(d.x1, d.y1, d.x2, d.y2, graph, 0);
        break;
      case 5:
        result =
            Draw2D_GraphQuadF(static_cast<float>(d.x1), static_cast<float>(d.y1), static_cast<float>(d.x2),
                              static_cast<float>(d.y1), static_cast<float>(d.x2), static_cast<float>(d.y2),
                              static_cast<float>(d.x1), static_cast<float>(d.y2), graph, 0);
        break;
      default:
        result = Draw2D_Circle(d.x1, d.y1, d.x2, white, 0, 10);
        break;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Lit(), GetParam() == kSoftware && d.softwareLit >= 0 ? d.softwareLit : d.lit);
  }
  EXPECT_EQ(GraphHandle_Delete(graph), 0);
}

TEST_P(HostileDrawInput, ADeletedBlendGraphIsNoLongerUsed) {
  TestSupport::SeededImage image(32, 32, 6), blend(64, 64, 7);
  const int graph = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
  const int blendGraph = GraphHandle_CreateFromBaseImage(&blend.base, nullptr, 1, 0);
  ASSERT_GE(graph, 0);
  ASSERT_GE(blendGraph, 0);
  ASSERT_EQ(DrawState_SetBlendGraph(blendGraph, 1, 128, 64), 0);
  ASSERT_EQ(GraphHandle_Delete(blendGraph), 0);
  int current = 0;
  DrawState_GetBlendGraph(&current, nullptr, nullptr);
  EXPECT_EQ(current, -1);
  EXPECT_EQ(DrawState_GetSoftBlendImage(), nullptr);
  // The tiled draw takes no size check of the blend graph; both draw the graph as it is.
  EXPECT_EQ(Draw2D_GraphTiled(0, 0, 96, 64, 0, 0, 1.0, 0.0, graph, 0), 0);
  EXPECT_EQ(Draw2D_Graph(100, 100, graph, 0), 0);
  EXPECT_EQ(Lit(), 96 * 64 + 32 * 32);
  EXPECT_EQ(GraphHandle_Delete(graph), 0);
}

// One instantiation a renderer, so that each renderer's cases run one after another on one start.
INSTANTIATE_TEST_SUITE_P(Direct3D11, HostileDrawInput, ::testing::Values(kD3D11), TestSupport::RendererName);
INSTANTIATE_TEST_SUITE_P(Direct3D9, HostileDrawInput, ::testing::Values(kD3D9), TestSupport::RendererName);
INSTANTIATE_TEST_SUITE_P(Software, HostileDrawInput, ::testing::Values(kSoftware), TestSupport::RendererName);

}  // namespace
