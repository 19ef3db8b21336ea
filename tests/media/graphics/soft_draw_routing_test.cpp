// Graph and shape draws on the software renderer: each front-end call draws exactly what its
// software renderer call draws on a copy of the screen (corner order, truncation, mirroring), the
// prologue's refusals and empty-area returns, a triangle beyond the filler's range covering by its
// rule, and the software screens and work buffers.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_hardware.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/ring_spans.h"
#include "media/image/color_value.h"
#include "media/soft/mem_image_blit.h"
#include "media/soft/mem_image_shapes.h"
#include "media/soft/soft_free_quad.h"
#include "media/soft/soft_rotated_blit.h"
#include "media/soft/soft_triangle.h"
#include "media/system/system_core.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/graphics/draw_test_graphs.h"
#include "tests/media/graphics/graph_test_support.h"
#include "tests/support/draw_dispatch_observer.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;
using DrawTest::Pixel;

// A small screen keeps the pixel-by-pixel comparisons of the many cases quick, yet leaves room for
// the 24x16 graph to be scaled and rotated.
constexpr int kScreenWidth = 160, kScreenHeight = 120;

// The library starts once for the whole suite, while the screens, the test graph and the
// background are made anew before each test. Most tests copy the screen, draw through the public
// call, and compare the result with the copy, on which the expected drawing was made. Settings
// such as the blend mode, the hardware flag and the observer are global, so the tests that change
// them generally set them back.
class SoftDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle("soft_draw_routing_test")); }
  static void TearDownTestSuite() { Library_End(); }

  // The screens have to exist before the pattern can be painted on them. The graph and the
  // background use different pattern seeds, 7 and 99, so that drawing the graph visibly changes
  // the screen.
  void SetUp() override {
    ASSERT_EQ(0, DrawTest::SetUpSoftScreens(kScreenWidth, kScreenHeight));
    graph_ = DrawTest::MakeMemoryGraph(24, 16, 7);
    ASSERT_GE(graph_, 0);
    DrawTest::FillPattern(Screen(), 99);
  }

  // The image is looked up in the global state at each call, so the helper still refers to the
  // current main screen after a test has the screens made again with another size or depth.
  static MEMIMG& Screen() { return g_GraphicsSystem.screenImages[SoftScreen_Main]; }

  // A copy of the screen as it is now, for the software renderer call to draw on.
  static MEMIMG CopyOfScreen() {
    // The copy has the size and colour type of the screen but memory of its own. The caller owns
    // it and has to pass it to MemImg_Release. Rows are copied one at a time because the two
    // images may have different pitches, and only the visible bytes of each row are taken.
    MEMIMG copy = {};
    MemImg_Setup(&copy, Screen().width, Screen().height, 0, Screen().base->colorType, 0, 0, 0);
    for (int y = 0; y < Screen().height; ++y)
      std::memcpy(copy.pixels + y * copy.base->pitch, Screen().pixels + y * Screen().base->pitch,
                  static_cast<size_t>(Screen().width) * Screen().base->bytesPerPixel);
    return copy;
  }

  // The number of pixels where the two images differ (0 when equal).
  static int Differences(const MEMIMG& a, const MEMIMG& b) {
    // The loops follow the size of the first image, so the second must be at least as large.
    int count = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) count += Pixel(a, x, y) != Pixel(b, x, y);
    return count;
  }

  // Compares the screen with an earlier copy; 0 means that nothing has been drawn since.
  static int Changed(const MEMIMG& before) { return Differences(before, Screen()); }

  int graph_ = -1;
};

// A case pairs two ways to the same picture. The front end takes a graph handle and draws on the
// current target, while the renderer function takes the images directly and draws on the copy.
struct RoutingCase {
  const char* what;
  std::function<int(int graph)> frontEnd;
  std::function<void(MEMIMG* target, const MEMIMG* image)> renderer;
};

TEST_F(SoftDraw, EachGraphDrawEqualsItsRendererCall) {
  const RoutingCase cases[] = {
      {"Graph at (10, 20)", [](int g) { return Draw2D_Graph(10, 20, g, 1); },
       [](MEMIMG* t, const MEMIMG* i) { MemImg_DrawAt(t, i, 10, 20, 1, nullptr); }},
      {"Graph without transparency", [](int g) { return Draw2D_Graph(-5, 100, g, 0); },
       [](MEMIMG* t, const MEMIMG* i) { MemImg_DrawAt(t, i, -5, 100, 0, nullptr); }},
      {"GraphF (10.9, 5.2) truncates to (10, 5)", [](int g) { return Draw2D_GraphF(10.9f, 5.2f, g, 1); },
       [](MEMIMG* t, const MEMIMG* i) { MemImg_DrawAt(t, i, 10, 5, 1, nullptr); }},
      {"GraphF (-3.7, -1.2) truncates towards zero", [](int g) { return Draw2D_GraphF(-3.7f, -1.2f, g, 1); },
       [](MEMIMG* t, const MEMIMG* i) { MemImg_DrawAt(t, i, -3, -1, 1, nullptr); }},
      {"Stretched in the call's corner order",
       [](int g) { return Draw2D_GraphStretched(100, 100, 0, 0, g, 1); },
       [](MEMIMG* t, const MEMIMG* i) {
         // The corners are kept in the order of the call, right and bottom first. Sorting them
         // would lose the mirroring that a reversed rectangle stands for.
         const IntRect r = {100, 100, 0, 0};
         MemImg_DrawStretched(t, i, &r, 1, nullptr);
       }},
      {"StretchedF truncates each corner",
       [](int g) { return Draw2D_GraphStretchedF(10.9f, 20.5f, 60.2f, 90.8f, g, 1); },
       [](MEMIMG* t, const MEMIMG* i) {
         // Each corner is cut to an integer by itself, so 10.9 becomes 10 and 90.8 becomes 90. The
         // size follows from the cut corners and is not rounded separately.
         const IntRect r = {10, 20, 60, 90};
         MemImg_DrawStretched(t, i, &r, 1, nullptr);
       }},
      {"Mirrored in x", [](int g) { return Draw2D_GraphMirrored(30, 40, g, 1, 1, 0); },
       [](MEMIMG* t, const MEMIMG* i) {
         // The 24x16 graph at (30, 40) covers x from 30 to 54 and y from 40 to 56. Mirroring in x
         // exchanges 30 and 54 and leaves y alone.
         const IntRect r = {54, 40, 30, 56};
         MemImg_DrawStretched(t, i, &r, 1, nullptr);
       }},
      {"Mirrored in y", [](int g) { return Draw2D_GraphMirrored(30, 40, g, 1, 0, 1); },
       [](MEMIMG* t, const MEMIMG* i) {
         const IntRect r = {30, 56, 54, 40};
         MemImg_DrawStretched(t, i, &r, 1, nullptr);
       }},
      {"Mirrored in both", [](int g) { return Draw2D_GraphMirrored(30, 40, g, 1, 1, 1); },
       [](MEMIMG* t, const MEMIMG* i) {
         const IntRect r = {54, 56, 30, 40};
         MemImg_DrawStretched(t, i, &r, 1, nullptr);
       }},
      {"MirroredF with nothing mirrored is GraphF",
       [](int g) { return Draw2D_GraphMirroredF(7.5f, 8.5f, g, 1, 0, 0); },
       [](MEMIMG* t, const MEMIMG* i) { MemImg_DrawAt(t, i, 7, 8, 1, nullptr); }},
      {"Rotated at a truncated centre",
       [](int g) { return Draw2D_GraphRotated(50.7f, 60.2f, 1.5, 0.3, g, 1, 0, 0); },
       [](MEMIMG* t, const MEMIMG* i) {
         // The argument orders differ. The public call gives the scale 1.5 and then the angle 0.3,
         // while the renderer wants the angle first and then one scale for each axis. The centre
         // (50.7, 60.2) is cut to (50, 60).
         MemImg_DrawRotated(t, i, 50, 60, 0.3f, 1.5f, 1.5f, 1, 0, 0, nullptr);
       }},
      {"Rotated and mirrored", [](int g) { return Draw2D_GraphRotated(80.0f, 50.0f, 2.0, -1.0, g, 0, 1, 1); },
       [](MEMIMG* t, const MEMIMG* i) {
         MemImg_DrawRotated(t, i, 80, 50, -1.0f, 2.0f, 2.0f, 0, 1, 1, nullptr);
       }},
      {"RotatedFast", [](int g) { return Draw2D_GraphRotatedFast(70.9f, 30.1f, 0.75f, 2.0f, g, 1, 1, 0); },
       [](MEMIMG* t, const MEMIMG* i) {
         // This call takes its values as float, again scale before angle: 0.75 goes to both axes
         // and 2.0 is the angle.
         MemImg_DrawRotated(t, i, 70, 30, 2.0f, 0.75f, 0.75f, 1, 1, 0, nullptr);
       }},
      {"QuadF hands on top-left, top-right, bottom-left, bottom-right",
       [](int g) { return Draw2D_GraphQuadF(10.9f, 12.0f, 70.0f, 5.5f, 90.2f, 60.0f, 20.0f, 80.7f, g, 1); },
       [](MEMIMG* t, const MEMIMG* i) {
         // The public call goes round the shape, so its third corner is the bottom right one at
         // (90.2, 60) and its fourth the bottom left one at (20, 80.7). The renderer wants them
         // row by row, so these two change places.
         const MemImgPoint p[4] = {{10, 12}, {70, 5}, {20, 80}, {90, 60}};
         MemImg_DrawFreeQuad(t, i, p, 1, nullptr);
       }},
      {"RotatedPivot at angle 0 and scale 1 is a plain draw less the pivot",
       [](int g) { return Draw2D_GraphRotatedPivot(50, 50, 4, 6, 1.0, 1.0, 0.0, g, 1, 0, 0); },
       [](MEMIMG* t, const MEMIMG* i) { MemImg_DrawAt(t, i, 46, 44, 1, nullptr); }},
      {"RotatedPivot at angle 0 scaled is a stretched draw",
       [](int g) { return Draw2D_GraphRotatedPivot(50, 50, 4, 6, 2.0, 0.5, 0.0, g, 1, 0, 0); },
       [](MEMIMG* t, const MEMIMG* i) {
         // The pivot (4, 6) is scaled along with the graph and stays at (50, 50). The left edge is
         // 50 - 4 x 2 = 42 and the top 50 - 6 x 0.5 = 47. The size 24x16 becomes 48x8, which puts
         // the right and bottom edges at 90 and 55.
         const IntRect r = {42, 47, 90, 55};
         MemImg_DrawStretched(t, i, &r, 1, nullptr);
       }},
      {"Rect draws the whole graph through a narrowed draw area",
       [](int g) { return Draw2D_GraphRect(40, 30, 5, 3, 10, 8, g, 1, 0, 0); },
       [](MEMIMG* t, const MEMIMG* i) {
         // The source part starts at (5, 3), so the whole graph is drawn at (40 - 5, 30 - 3) =
         // (35, 27), and the draw area of 10x8 at (40, 30) cuts off everything else. The area is
         // shared state of the renderer and has to be widened again before the front end draws.
         const IntRect narrowed = {40, 30, 50, 38}, whole = {0, 0, kScreenWidth, kScreenHeight};
         MemImg_SetDrawArea(&narrowed);
         MemImg_DrawAt(t, i, 35, 27, 1, nullptr);
         MemImg_SetDrawArea(&whole);
       }},
      {"RectF draws a derived graph of the source rectangle at the truncated position",
       [](int g) { return Draw2D_GraphRectF(40.8f, 30.3f, 5, 3, 10, 8, g, 1, 0, 0); },
       [](MEMIMG* t, const MEMIMG* i) {
         // Here the part becomes an image of its own that begins at (5, 3) and measures 10x8, so
         // it is drawn at the target position without any offset.
         MEMIMG part = {};
         MemImg_MakeSub(&part, i, 5, 3, 10, 8);
         MemImg_DrawAt(t, &part, 40, 30, 1, nullptr);
       }},
      {"RectF mirrored in x", [](int g) { return Draw2D_GraphRectF(40.0f, 30.0f, 5, 3, 10, 8, g, 1, 1, 0); },
       [](MEMIMG* t, const MEMIMG* i) {
         MEMIMG part = {};
         MemImg_MakeSub(&part, i, 5, 3, 10, 8);
         // The 10-pixel part covers x from 40 to 50, and mirroring exchanges these two edges as it
         // does for a whole graph.
         const IntRect r = {50, 30, 40, 38};
         MemImg_DrawStretched(t, &part, &r, 1, nullptr);
       }},
      {"RectStretchedF",
       [](int g) { return Draw2D_GraphRectStretchedF(10.5f, 20.5f, 70.9f, 50.1f, 2, 1, 12, 9, g, 0); },
       [](MEMIMG* t, const MEMIMG* i) {
         MEMIMG part = {};
         MemImg_MakeSub(&part, i, 2, 1, 12, 9);
         const IntRect r = {10, 20, 70, 50};
         MemImg_DrawStretched(t, &part, &r, 0, nullptr);
       }},
  };
  for (const RoutingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the same background, so no case can depend on what an earlier one has
    // drawn.
    DrawTest::FillPattern(Screen(), 99);
    MEMIMG expected = CopyOfScreen();
    // The renderer draws on the copy before the front end touches the screen, so both start from
    // identical pixels.
    c.renderer(&expected, &DrawTest::GraphImage(graph_));
    MEMIMG before = CopyOfScreen();
    EXPECT_EQ(c.frontEnd(graph_), 0);
    EXPECT_EQ(Differences(expected, Screen()), 0);
    // Two calls that both drew nothing would also compare as equal, so the case must change at
    // least one pixel.
    EXPECT_GT(Changed(before), 0) << "the case draws something";
    MemImg_Release(&expected);
    MemImg_Release(&before);
  }
}

// As with graphs, but a shape needs no image, so the renderer function receives only the target.
struct ShapeCase {
  const char* what;
  std::function<int()> frontEnd;
  std::function<void(MEMIMG* target)> renderer;
};

TEST_F(SoftDraw, EachShapeEqualsItsRendererCall) {
  const uint32_t color = 0x00336699;
  const ShapeCase cases[] = {
      {"FillBox", [&] { return Draw2D_FillBox(10, 20, 50, 40, color); },
       [&](MEMIMG* t) {
         const IntRect r = {10, 20, 50, 40};
         MemImg_FillBox(t, &r, color);
       }},
      {"Box filled", [&] { return Draw2D_Box(-10, -10, 30, 5, color, 1); },
       [&](MEMIMG* t) {
         // The upper left corner lies outside the screen. The front end passes it on unchanged,
         // and the comparison covers the part that remains visible.
         const IntRect r = {-10, -10, 30, 5};
         MemImg_FillBox(t, &r, color);
       }},
      {"Line", [&] { return Draw2D_Line(5, 7, 120, 90, color, 1); },
       [&](MEMIMG* t) { MemImg_DrawLine(t, 5, 7, 120, 90, color); }},
      {"Circle outline", [&] { return Draw2D_Circle(80, 60, 30, color, 0, 1); },
       [&](MEMIMG* t) { MemImg_DrawCircle(t, 80, 60, 30, color, 0, 0, 0); }},
      {"Circle filled", [&] { return Draw2D_Circle(80, 60, 30, color, 1, 1); },
       [&](MEMIMG* t) { MemImg_DrawCircle(t, 80, 60, 30, color, 1, 0, 0); }},
      {"Circle of radius 0 reaches the renderer", [&] { return Draw2D_Circle(80, 60, 0, color, 1, 1); },
       [&](MEMIMG* t) { MemImg_DrawCircle(t, 80, 60, 0, color, 1, 0, 0); }},
      {"Circle of thickness 0 draws as thickness 1", [&] { return Draw2D_Circle(80, 60, 30, color, 1, 0); },
       [&](MEMIMG* t) { MemImg_DrawCircle(t, 80, 60, 30, color, 1, 0, 0); }},
      {"Circle of negative thickness draws as thickness 1",
       [&] { return Draw2D_Circle(80, 60, 30, color, 0, -3); },
       [&](MEMIMG* t) { MemImg_DrawCircle(t, 80, 60, 30, color, 0, 0, 0); }},
      {"Oval", [&] { return Draw2D_Oval(80, 60, 40, 20, color, 0, 1); },
       [&](MEMIMG* t) { MemImg_DrawOval(t, 80, 60, 40, 20, color, 0, 0, 0); }},
      {"Oval of thickness 0 draws as thickness 1", [&] { return Draw2D_Oval(80, 60, 40, 20, color, 1, 0); },
       [&](MEMIMG* t) { MemImg_DrawOval(t, 80, 60, 40, 20, color, 1, 0, 0); }},
      {"Triangle filled", [&] { return Draw2D_Triangle(10, 10, 100, 30, 40, 90, color, 1); },
       [&](MEMIMG* t) {
         // A filled triangle goes through the textured polygon routine with no texture, where the
         // given colour is used and the texture coordinates do not matter.
         const MemImgVertex v[3] = {{10, 10, 0, 0}, {100, 30, 0, 0}, {40, 90, 0, 0}};
         MemImg_DrawTexturedPolygon(t, nullptr, v, 0, nullptr, color);
       }},
      {"Triangle outline", [&] { return Draw2D_Triangle(10, 10, 100, 30, 40, 90, color, 0); },
       [&](MEMIMG* t) {
         // The outline is three lines that close the shape, with the last one leading back to the
         // first corner.
         const MemImgLine lines[3] = {
             {10, 10, 100, 30, color, 0}, {100, 30, 40, 90, color, 0}, {40, 90, 10, 10, color, 0}};
         MemImg_DrawLineList(t, lines, 3);
       }},
      {"Thick line (10, 10, 10, 50, 3) fills the box (9, 10, 12, 50)",
       [&] { return Draw2D_Line(10, 10, 10, 50, color, 3); },
       [&](MEMIMG* t) {
         // An upright line of odd thickness is drawn as a box. Half of 3 is 1 in integers, so it
         // starts at 10 - 1 = 9 and ends before 9 + 3 = 12, with the original column in the
         // middle.
         const IntRect r = {9, 10, 12, 50};
         MemImg_FillBox(t, &r, color);
       }},
      {"Thick horizontal line of odd thickness", [&] { return Draw2D_ThickLine(20, 30, 90, 30, color, 5); },
       [&](MEMIMG* t) {
         // The same rule for rows: 30 - 5 / 2 = 28, and 28 + 5 = 33 is the exclusive lower edge.
         const IntRect r = {20, 28, 90, 33};
         MemImg_FillBox(t, &r, color);
       }},
      {"Thick line of thickness 0 is a one-pixel line",
       [&] { return Draw2D_ThickLine(5, 7, 120, 90, color, 0); },
       [&](MEMIMG* t) { MemImg_DrawLine(t, 5, 7, 120, 90, color); }},
      {"Thick diagonal line is a filled quadrangle",
       [&] { return Draw2D_ThickLine(10, 10, 50, 40, color, 4); },
       [&](MEMIMG* t) {
         // Offset (k dy, -k dx) with k = 2 / 50: (1.2, -1.6).
         const MemImgVertex a[3] = {{11, 8, 0, 0}, {51, 38, 0, 0}, {8, 11, 0, 0}};
         // The second half shares the edge from (51, 38) to (8, 11) with the first. The corners
         // come from adding or subtracting the offset and cutting the result: 10 + 1.2 gives 11,
         // 10 - 1.6 gives 8, 50 - 1.2 gives 48 and 40 + 1.6 gives 41.
         const MemImgVertex b[3] = {{48, 41, 0, 0}, {51, 38, 0, 0}, {8, 11, 0, 0}};
         MemImg_DrawTexturedPolygon(t, nullptr, a, 0, nullptr, color);
         MemImg_DrawTexturedPolygon(t, nullptr, b, 0, nullptr, color);
       }},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    DrawTest::FillPattern(Screen(), 99);
    MEMIMG expected = CopyOfScreen();
    c.renderer(&expected);
    EXPECT_EQ(c.frontEnd(), 0);
    EXPECT_EQ(Differences(expected, Screen()), 0);
    MemImg_Release(&expected);
  }
}

TEST_F(SoftDraw, FrameBoxOutlinesTheInsideOfItsRectangle) {
  const uint32_t color = 0x00FF0000;
  DrawTest::FillPattern(Screen(), 5);
  // Blend mode 0 with parameter 255 writes the colour unmixed, so the outline can be recognised by
  // its exact value.
  DrawState_SetBlendMode(0, 255);
  ASSERT_EQ(Draw2D_Box(10, 10, 20, 15, color, 0), 0);
  for (int y = 8; y < 18; ++y)
    for (int x = 8; x < 22; ++x) {
      // The right and bottom coordinates are exclusive, so the box from (10, 10) to (20, 15) has
      // its last column at 19 and its last row at 14. The loops look two pixels beyond each side
      // to catch a line drawn outside.
      const bool edge =
          (y == 10 || y == 14) ? (x >= 10 && x <= 19) : (y > 10 && y < 14 && (x == 10 || x == 19));
      if (edge) {
        EXPECT_EQ(Pixel(Screen(), x, y), color) << x << ", " << y;
      } else {
        // This works because the background pattern does not contain the frame's colour within the
        // area examined.
        EXPECT_NE(Pixel(Screen(), x, y), color) << x << ", " << y;
      }
    }
}

TEST_F(SoftDraw, RingsDrawTheirSpanTables) {
  const uint32_t color = 0x0000FF00;
  // Each case draws a ring and builds the span table for the same numbers. The test then
  // rasterises the table itself and expects exactly those pixels on the screen.
  struct Case {
    const char* what;
    std::function<int()> draw;
    std::function<int(int16_t*)> spans;
  };
  const Case cases[] = {
      {"circle ring", [&] { return Draw2D_Circle(80, 60, 20, color, 1, 3); },
       [](int16_t* table) { return Shape_CircleRingSpans(80, 60, 20, 3, table); }},
      {"oval ring", [&] { return Draw2D_Oval(80, 60, 40, 20, color, 1, 4); },
       [](int16_t* table) { return Shape_OvalRingSpans(80, 60, 40, 20, 4, table); }},
      {"ring cut by the draw area",
       [&] {
         // This case narrows the area to rows 50 to 69 while the ring reaches from about 40 to 80,
         // so its top and bottom have to be missing. The loop sets the full area before each case,
         // which is why the narrowing happens inside the draw function.
         DrawState_SetDrawArea(0, 50, kScreenWidth, 70);
         return Draw2D_Circle(80, 60, 20, color, 1, 3);
       },
       [](int16_t* table) { return Shape_CircleRingSpans(80, 60, 20, 3, table); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawTest::FillPattern(Screen(), 5);
    MEMIMG before = CopyOfScreen();
    DrawState_SetDrawArea(0, 0, kScreenWidth, kScreenHeight);
    ASSERT_EQ(c.draw(), 0);
    int area[4];
    DrawState_GetDrawArea(area);
    // The table has one group of values for each screen row. Rows the ring does not touch keep the
    // zeros from here, and a flag value of 0 means that nothing is drawn there.
    std::vector<int16_t> table(kScreenHeight * RingSpan_ElementCount, 0);
    ASSERT_EQ(c.spans(table.data()), 0);
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        const int16_t* s = &table[y * RingSpan_ElementCount];
        // The outer bounds are inclusive on both sides.
        bool inRing = s[RingSpan_Flags] != 0 && x >= s[RingSpan_OuterLeft] && x <= s[RingSpan_OuterRight];
        // On rows that have a hole, the pixels strictly between the inner bounds are removed,
        // while the inner bounds themselves still belong to the ring. The hole counts only when
        // the left inner bound is smaller than the right one.
        if (inRing && (s[RingSpan_Flags] & 12) && s[RingSpan_InnerLeft] < s[RingSpan_InnerRight])
          inRing = x <= s[RingSpan_InnerLeft] || x >= s[RingSpan_InnerRight];
        // Only the rows need cutting, since the areas used here span the full width.
        inRing = inRing && y >= area[1] && y < area[3];
        // Pixels off the ring must keep their earlier value, so both missing and surplus pixels
        // are caught.
        ASSERT_EQ(Pixel(Screen(), x, y), inRing ? color : Pixel(before, x, y)) << x << ", " << y;
      }
    MemImg_Release(&before);
    DrawState_SetDrawArea(0, 0, kScreenWidth, kScreenHeight);
  }
}

TEST_F(SoftDraw, TilingRepeatsTheGraphFromTheCentredGridAndRestoresTheDrawArea) {
  const int tile = DrawTest::MakeMemoryGraph(16, 16, 3);
  DrawTest::FillPattern(Screen(), 5);
  MEMIMG before = CopyOfScreen();
  // Over (8, 8)-(72, 56): centre (40, 32), 7 tiles a side, the first at (40 - 56, 32 - 56).
  ASSERT_EQ(Draw2D_GraphTiled(72, 56, 8, 8, 0, 0, 1.0, 0.0, tile, 0), 0);
  const MEMIMG& image = DrawTest::GraphImage(tile);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool inside = x >= 8 && x < 72 && y >= 8 && y < 56;
      // The first tile starts at (-16, -24), so the source column is x + 16 and the source row y +
      // 24, both modulo 16. The centre (40, 32) thus shows tile pixel (8, 8), the middle of a
      // tile.
      const uint32_t want = inside ? Pixel(image, (x + 16 - 40 % 16 + 8) % 16, (y + 16 - 32 % 16 + 8) % 16)
                                   : Pixel(before, x, y);
      ASSERT_EQ(Pixel(Screen(), x, y), want) << x << ", " << y;
    }
  int area[4];
  // The call limits the draw area to the rectangle while it lays out the tiles, so the full area
  // must be back afterwards.
  DrawState_GetDrawArea(area);
  EXPECT_EQ(std::vector<int>(area, area + 4), (std::vector<int>{0, 0, kScreenWidth, kScreenHeight}));
  MemImg_Release(&before);
}

TEST_F(SoftDraw, TilingRefusesAnEmptyGraphAndBoundsTinyScales) {
  // A graph of width 0 can still be created and has a valid handle. Tiling has to refuse it by
  // itself, because the number of tiles depends on a division by the tile size.
  const int empty = DrawTest::MakeMemoryGraph(0, 16, 3);
  ASSERT_GE(empty, 0);
  EXPECT_EQ(Draw2D_GraphTiled(0, 0, 100, 100, 0, 0, 1.0, 0.0, empty, 0), -1);
  // A rotated grid at a tiny scale: bounded, and the draw area comes back.
  const int tile = DrawTest::MakeMemoryGraph(16, 16, 3);
  // At this scale a tile is far smaller than a pixel, and filling the rectangle would take an
  // enormous number of them. The call must limit the count and still report success.
  EXPECT_EQ(Draw2D_GraphTiled(0, 0, 100, 100, 0, 0, 1e-9, 0.5, tile, 0), 0);
  EXPECT_EQ(Draw2D_GraphTiled(0, 0, 0, 100, 0, 0, 1.0, 0.0, tile, 0), 0)
      << "an empty rectangle draws nothing";
  int area[4];
  DrawState_GetDrawArea(area);
  EXPECT_EQ(std::vector<int>(area, area + 4), (std::vector<int>{0, 0, kScreenWidth, kScreenHeight}));
}

TEST_F(SoftDraw, AnEmptyDrawAreaMakesEveryDrawReturnZeroUntouched) {
  // Left and right are both 10, so the area has no width, although its height is not empty.
  DrawState_SetDrawArea(10, 10, 10, 200);
  MEMIMG before = CopyOfScreen();
  // The last entry fixes the order of the checks. An unknown handle normally gives -1, but with an
  // empty area the call returns 0 before it looks at the graph.
  const std::pair<const char*, std::function<int()>> draws[] = {
      {"Graph", [&] { return Draw2D_Graph(0, 0, graph_, 0); }},
      {"GraphF", [&] { return Draw2D_GraphF(0.5f, 0.5f, graph_, 0); }},
      {"Stretched", [&] { return Draw2D_GraphStretched(0, 0, 50, 50, graph_, 0); }},
      {"Rotated", [&] { return Draw2D_GraphRotated(20, 20, 1.0, 1.0, graph_, 0, 0, 0); }},
      {"QuadF", [&] { return Draw2D_GraphQuadF(0, 0, 30, 0, 30, 30, 0, 30, graph_, 0); }},
      {"FillBox", [&] { return Draw2D_FillBox(0, 0, 50, 50, 0xFFFFFF); }},
      {"Circle", [&] { return Draw2D_Circle(20, 20, 5, 0xFFFFFF, 1, 1); }},
      {"invalid graph", [&] { return Draw2D_Graph(0, 0, 12345, 0); }},
  };
  for (const auto& [what, draw] : draws) {
    EXPECT_EQ(draw(), 0) << what;
    EXPECT_EQ(Changed(before), 0) << what;
  }
  MemImg_Release(&before);
}

TEST_F(SoftDraw, CoordinatesAtTheIntLimitsDrawNothingAndNeverWrap) {
  // Adding a size to a coordinate near the limit would overflow a signed integer. If it wrapped
  // round, a shape far to the right could turn into one with a negative edge that crosses the
  // visible screen.
  constexpr int kMax = INT32_MAX, kMin = INT32_MIN;
  const std::pair<const char*, std::function<int()>> draws[] = {
      {"Graph", [&] { return Draw2D_Graph(kMax, kMax, graph_, 1); }},
      {"Mirrored", [&] { return Draw2D_GraphMirrored(kMax, kMax, graph_, 1, 1, 1); }},
      {"Rect", [&] { return Draw2D_GraphRect(kMax, kMin, kMin, kMax, 10, 8, graph_, 1, 1, 1); }},
      {"RotatedPivot",
       [&] { return Draw2D_GraphRotatedPivot(kMin, kMin, kMax, kMax, 1.0, 1.0, 0.0, graph_, 1, 0, 0); }},
      {"FrameBox", [&] { return Draw2D_FrameBox(kMin, kMin, kMin, kMin, 0xFFFFFF); }},
      {"Line", [&] { return Draw2D_Line(kMax - 5, kMax - 5, kMax, kMax, 0xFFFFFF, 1); }},
      {"thick line", [&] { return Draw2D_ThickLine(kMax, 0, kMax, 10, 0xFFFFFF, 5); }},
      {"Circle", [&] { return Draw2D_Circle(kMax, kMax, 5, 0xFFFFFF, 1, 1); }},
      {"Oval", [&] { return Draw2D_Oval(kMin, kMin, 5, 5, 0xFFFFFF, 1, 1); }},
  };
  MEMIMG before = CopyOfScreen();
  for (const auto& [what, draw] : draws) {
    EXPECT_EQ(draw(), 0) << what;
    EXPECT_EQ(Changed(before), 0) << what;
  }
  // The same under the subtract emulation, which computes every draw rectangle.
  g_GraphicsSystem.hardwareInUse = 1;
  // With hardware marked as in use, no native subtraction and blend mode 3, each draw also works
  // out the rectangle it touches. That sum has to survive the same extreme coordinates, so the
  // calls are repeated and must still return 0.
  g_GraphicsSystem.nativeSubtractBlend = 0;
  DrawState_SetBlendMode(3, 255);
  for (const auto& [what, draw] : draws) EXPECT_EQ(draw(), 0) << what << " with the emulation";
  // The flag is global and sends draws away from the software path, so it is cleared before
  // anything else runs.
  g_GraphicsSystem.hardwareInUse = 0;
  DrawState_SetBlendMode(0, 255);
  MemImg_Release(&before);
}

// A triangle too large for the filler (a zoomed picture's) covers by the filler's own rule: a
// wedge with the corner and the two sides of a small triangle, its far corners a thousand times
// as far out, covers what the small one covers wherever the small one's third side is more than
// two pixels away.
TEST_F(SoftDraw, ATriangleBeyondTheFillerRangeCoversAsTheSameTriangleSmall) {
  struct Case {
    const char* what;
    // Three points as x and y pairs. The first is the corner that both triangles share; the other
    // two are moved outwards for the large one.
    int corners[6];
  };
  const Case cases[] = {
      {"corner at the top left", {7, 5, 150, 31, 23, 113}},
      {"corner at the bottom, sides leaning", {81, 117, 3, 12, 155, 2}},
      {"corner at the right, anticlockwise", {158, 60, 4, 11, 19, 109}},
  };
  constexpr int kFar = 1000;
  const uint32_t white = Color_PackScreen(255, 255, 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int* p = c.corners;
    MEMIMG before = CopyOfScreen();
    ASSERT_EQ(Draw2D_Triangle(p[0], p[1], p[2], p[3], p[4], p[5], white, 1), 0);
    MEMIMG small = CopyOfScreen();
    // The small triangle is wiped off by copying the saved rows back, so the large one is drawn on
    // the same background and the two results can be compared directly.
    for (int y = 0; y < Screen().height; ++y)
      std::memcpy(Screen().pixels + y * Screen().base->pitch, before.pixels + y * before.base->pitch,
                  static_cast<size_t>(Screen().width) * Screen().base->bytesPerPixel);
    // The far corners lie on the same two sides, a thousand times as far from the shared corner.
    // In the first case (150, 31) becomes 7 + 1000 x 143 = 143007 and 5 + 1000 x 26 = 26005.
    const int distant[4] = {p[0] + kFar * (p[2] - p[0]), p[1] + kFar * (p[3] - p[1]),
                            p[0] + kFar * (p[4] - p[0]), p[1] + kFar * (p[5] - p[1])};
    ASSERT_EQ(Draw2D_Triangle(p[0], p[1], distant[0], distant[1], distant[2], distant[3], white, 1), 0);
    // Signed distance of a pixel centre from the small triangle's third side, positive inside.
    const double ax = p[2], ay = p[3], bx = p[4], by = p[5];
    const double length = std::hypot(bx - ax, by - ay);
    // The sign tells on which side of the third edge the shared corner lies. Multiplying by it
    // makes distances positive inside for triangles of either winding, such as the anticlockwise
    // case.
    const double inside = ((bx - ax) * (p[1] - ay) - (by - ay) * (p[0] - ax)) > 0 ? 1.0 : -1.0;
    int compared = 0, differing = 0, covered = 0;
    for (int y = 0; y < Screen().height; ++y) {
      for (int x = 0; x < Screen().width; ++x) {
        const double distance = inside * ((bx - ax) * (y + 0.5 - ay) - (by - ay) * (x + 0.5 - ax)) / length;
        // Near the third side and beyond it the small triangle ends while the large one goes on,
        // so these pixels are not compared.
        if (distance <= 2.0) continue;
        ++compared;
        covered += Pixel(small, x, y) != Pixel(before, x, y) ? 1 : 0;
        // The counter is raised only for differing pixels, and the message is added only for the
        // first one, which keeps a failure readable.
        if (Pixel(small, x, y) != Pixel(Screen(), x, y) && differing++ == 0)
          ADD_FAILURE() << "first difference at (" << x << ", " << y << ")";
      }
    }
    // The two bounds guard the comparison itself. A large covered area shows that the small
    // triangle was really drawn, and fewer covered than compared pixels show that its two sides
    // run through the tested region.
    EXPECT_GT(covered, 1000) << "the small triangle is drawn";
    EXPECT_LT(covered, compared) << "the sides pass through the compared pixels";
    EXPECT_EQ(differing, 0);
    MemImg_Release(&before);
    MemImg_Release(&small);
    DrawTest::FillPattern(Screen(), 99);
  }
}

TEST_F(SoftDraw, InvalidGraphsAndSmallBlendGraphsAreRefused) {
  MEMIMG before = CopyOfScreen();
  EXPECT_EQ(Draw2D_Graph(0, 0, 12345, 0), -1);
  EXPECT_EQ(Draw2D_Graph(0, 0, -1, 0), -1);
  EXPECT_EQ(Draw2D_GraphRotated(20, 20, 1.0, 1.0, -1, 0, 0, 0), -1);

  // The drawn graph measures 24x16. One blend graph is a pixel too narrow and the other a pixel
  // too low, so each dimension has to be checked.
  const int narrow = DrawTest::MakeMemoryGraph(23, 16, 1), low = DrawTest::MakeMemoryGraph(24, 15, 1);
  const int enough = DrawTest::MakeMemoryGraph(24, 16, 1);
  for (int blend : {narrow, low}) {
    // Setting a blend graph that is too small succeeds, because its size can only be judged
    // against a graph at draw time. The refusal therefore has to come from each draw call, before
    // any pixel changes.
    ASSERT_EQ(DrawState_SetBlendGraph(blend, 1, 128, 64), 0);
    EXPECT_EQ(Draw2D_Graph(10, 10, graph_, 0), -1);
    EXPECT_EQ(Draw2D_GraphStretched(10, 10, 50, 50, graph_, 0), -1);
    EXPECT_EQ(Draw2D_GraphQuadF(0, 0, 30, 0, 30, 30, 0, 30, graph_, 0), -1);
    EXPECT_EQ(Changed(before), 0);
  }
  // An equal size is enough; the blend graph need not be larger.
  ASSERT_EQ(DrawState_SetBlendGraph(enough, 1, 128, 64), 0);
  EXPECT_EQ(Draw2D_Graph(10, 10, graph_, 0), 0);
  // Handle -1 takes the blend graph out of use, so that later draws are plain again.
  DrawState_SetBlendGraph(-1, 0, 0, 0);
  MemImg_Release(&before);
}

TEST_F(SoftDraw, GraphRectRefusesEmptySourcesAndPutsTheDrawAreaBack) {
  // A source part of zero width or negative height is an error here, whereas an empty draw area
  // counts as success.
  EXPECT_EQ(Draw2D_GraphRect(0, 0, 0, 0, 0, 5, graph_, 0, 0, 0), -1);
  EXPECT_EQ(Draw2D_GraphRect(0, 0, 0, 0, 5, -1, graph_, 0, 0, 0), -1);
  // The area is deliberately not the full screen. A call that reset it to the whole target instead
  // of restoring the earlier values would fail this test.
  DrawState_SetDrawArea(5, 6, 100, 90);
  EXPECT_EQ(Draw2D_GraphRect(40, 30, 5, 3, 10, 8, graph_, 1, 1, 1), 0);
  int area[4];
  DrawState_GetDrawArea(area);
  EXPECT_EQ(std::vector<int>(area, area + 4), (std::vector<int>{5, 6, 100, 90}));
}

TEST_F(SoftDraw, FillRectOfAMemoryGraphFillsInsideAndRefusesRectanglesOutside) {
  const int target = DrawTest::MakeMemoryGraph(24, 16, 1);
  // The third and fourth numbers are a width and a height. 2 + 23 = 25 exceeds the width of 24,
  // and in the third call 10 + 7 = 17 exceeds the height of 16. Such rectangles are refused whole
  // and not clipped.
  EXPECT_EQ(GraphImage_FillRect(target, 2, 3, 23, 4, 255, 0, 0, 255), -1) << "one pixel past the right edge";
  EXPECT_EQ(GraphImage_FillRect(target, -1, 0, 4, 4, 255, 0, 0, 255), -1);
  EXPECT_EQ(GraphImage_FillRect(target, 0, 10, 4, 7, 255, 0, 0, 255), -1);
  EXPECT_EQ(GraphImage_FillRect(-1, 0, 0, 4, 4, 255, 0, 0, 255), -1);
  // Colour values are limited to 0 to 255, so 300 becomes 255 and -20 becomes 0. With blue 128
  // that gives 0xFF0080.
  ASSERT_EQ(GraphImage_FillRect(target, 2, 3, 5, 4, 300, -20, 128, 255), 0);
  const MEMIMG& image = DrawTest::GraphImage(target);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      // Width 5 from x = 2 and height 4 from y = 3 end before column 7 and row 7.
      const bool inside = x >= 2 && x < 7 && y >= 3 && y < 7;
      if (inside) {
        EXPECT_EQ(Pixel(image, x, y) & 0xFFFFFF, 0x00FF0080u) << x << ", " << y;
      } else {
        // Outside the rectangle the original pattern has to be intact, which also shows that the
        // refused calls above wrote nothing.
        EXPECT_EQ(Pixel(image, x, y), DrawTest::PatternPixel(x, y, 1)) << x << ", " << y;
      }
    }
}

TEST_F(SoftDraw, SoftwareTargetsRefuseGraphsWithAnAlphaPlane) {
  const int plain = DrawTest::MakeMemoryGraph(16, 16, 1);
  const int withAlpha = DrawTest::MakeMemoryGraph(16, 16, 1, true);
  GraphHandleData* plainRecord = GraphHandle_GetRecord(plain, 0);
  // The target is the image inside the graph's own record, not a copy, so drawing on it changes
  // the graph.
  EXPECT_EQ(SoftScreen_TargetImageOfGraph(plainRecord), &plainRecord->memImage);
  // A graph with a separate alpha plane gives no target image, and a missing record gives the same
  // null result. Callers have to test for null before drawing.
  EXPECT_EQ(SoftScreen_TargetImageOfGraph(GraphHandle_GetRecord(withAlpha, 0)), nullptr);
  EXPECT_EQ(SoftScreen_TargetImageOfGraph(nullptr), nullptr);
}

TEST_F(SoftDraw, ScreensFollowTheColourBitsAndFailuresAreReported) {
  struct Case {
    const char* what;
    int width, height, colorBits;
    int result, colorType;
  };
  // The third case would need 60000 x 60000 x 4 bytes, over 14 thousand million, so the allocation
  // must fail cleanly. A negative width has to end in the same state.
  const Case cases[] = {
      {"32 bits", 64, 48, 32, 0, MemImgColor_32},
      {"16 bits", 64, 48, 16, 0, MemImgColor_16},
      {"too large to allocate", 60000, 60000, 32, -1, -1},
      {"negative size", -1, 48, 32, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::LogCapture log;
    // The new screens are filled with the background colour, so it has to be set before they are
    // made. 10, 20, 30 gives 0x0A141E at 32 bits. At 16 bits the channels shrink to 1, 5 and 3,
    // which pack to 0x08A3.
    g_GraphicsSystem.backgroundRed = 10, g_GraphicsSystem.backgroundGreen = 20,
    g_GraphicsSystem.backgroundBlue = 30;
    EXPECT_EQ(DrawTest::SetUpSoftScreens(c.width, c.height, c.colorBits), c.result);
    if (c.result == 0) {
      // The work images are made along with the main screen and must share its size and colour
      // type.
      for (const MEMIMG& image : g_GraphicsSystem.screenImages) {
        ASSERT_EQ(MemImg_IsValid(&image), 1);
        EXPECT_EQ(image.base->colorType, c.colorType);
        EXPECT_EQ(image.width, c.width);
      }
      EXPECT_EQ(g_GraphicsSystem.screenImages[SoftScreen_Work2].base->alphaFlag, 1);
      EXPECT_EQ(g_GraphicsSystem.softTarget, &Screen());
      // The colour channels; XRGB8 sets its spare byte.
      EXPECT_EQ(Pixel(Screen(), 5, 5) & 0xFFFFFF,
                c.colorBits == 16 ? (10u >> 3 << 11 | 20u >> 2 << 5 | 30u >> 3) : 0x000A141Eu);
    } else {
      // A failure must not leave a partly built set: every image is invalid and the draw target is
      // null.
      for (const MEMIMG& image : g_GraphicsSystem.screenImages) EXPECT_EQ(MemImg_IsValid(&image), 0);
      EXPECT_EQ(g_GraphicsSystem.softTarget, nullptr);
      EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"仮画面用の MEMIMG の作成に失敗しました")));
    }
  }
  g_GraphicsSystem.backgroundRed = g_GraphicsSystem.backgroundGreen = g_GraphicsSystem.backgroundBlue = 0;
}

TEST_F(SoftDraw, DrawWorkBuffersGrowKeepingTheirContent) {
  // The valid buffer indices are 0 to 2, so both neighbours of that range are refused.
  EXPECT_EQ(DrawWork_ReserveBuffer(3, 16), -1);
  EXPECT_EQ(DrawWork_ReserveBuffer(-1, 16), -1);
  ASSERT_EQ(DrawWork_ReserveBuffer(2, 16), 0);
  DrawWorkBuffers& work = g_GraphicsSystem.drawWork;
  std::memcpy(work.buffers[2], "0123456789abcdef", 16);
  // Asking for less than is already there succeeds without touching the buffer.
  ASSERT_EQ(DrawWork_ReserveBuffer(2, 8), 0);
  EXPECT_EQ(work.bufferSizes[2], 16u) << "never shrinks";
  ASSERT_EQ(DrawWork_ReserveBuffer(2, 4096), 0);
  EXPECT_EQ(work.bufferSizes[2], 4096u);
  // The pointer is read again after the growth, because a larger buffer may lie elsewhere. Code
  // that holds on to an earlier pointer would be using freed memory.
  EXPECT_EQ(std::memcmp(work.buffers[2], "0123456789abcdef", 16), 0);
  // No allocation of this size can succeed. The old buffer has to be given up only once the new
  // one exists, so its size stays at 4096.
  EXPECT_EQ(DrawWork_ReserveBuffer(2, static_cast<size_t>(1) << 62), -1);
  EXPECT_EQ(work.bufferSizes[2], 4096u) << "a failed growth leaves the buffer";
  EXPECT_EQ(DrawWork_FreeBuffers(), 0);
  EXPECT_EQ(work.buffers[2], nullptr);
  EXPECT_EQ(work.bufferSizes[2], 0u);
}

// The calls seen by the observer, in order. The tests clear it right before the draw they want to
// examine.
std::vector<std::string> dispatched;

// Turns one call into a line such as "FillBox 6 6 55 45", so that a whole sequence can be compared
// as a list of strings and a failure shows it in readable form.
void RecordDispatch(const char* dispatcher, int a, int b, int c, int d) {
  dispatched.push_back(std::string(dispatcher) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                       std::to_string(c) + " " + std::to_string(d));
}

// With hardware drawing on a device that cannot subtract, mode 3 brackets every shape with the
// emulation's white fills over the rectangle the shape touches, thick lines included.
TEST_F(SoftDraw, SubtractEmulationBracketsShapesAndThickLines) {
  struct Case {
    const char* what;
    int mode;
    std::function<int()> draw;
    // The complete list in order, so a missing, additional or misplaced fill makes the case fail.
    std::vector<std::string> calls;
  };
  const uint32_t color = 0x00808080;
  // For a slanted line the rectangle is the bounds of its end points widened by the thickness,
  // with one more pixel right and below: 10 - 4 = 6, 50 + 4 + 1 = 55, 40 + 4 + 1 = 45. A circle
  // widens its radius by one, so radius 10 at 40 gives 29 to 51. The memory graph expects an empty
  // list because it stays with the software renderer.
  const Case cases[] = {
      {"thick diagonal line",
       3,
       [&] { return Draw2D_ThickLine(10, 10, 50, 40, color, 4); },
       {"FillBox 6 6 55 45", "DrawQuadShapeF 11 8 51 38", "FillBox 6 6 55 45"}},
      {"thick line clamped to the draw area",
       3,
       [&] { return Draw2D_Line(-10, 10, 50, 40, color, 2); },
       {"FillBox 0 8 53 43", "DrawQuadShapeF -9 9 50 39", "FillBox 0 8 53 43"}},
      {"thick line without subtraction",
       0,
       [&] { return Draw2D_ThickLine(10, 10, 50, 40, color, 4); },
       {"DrawQuadShapeF 11 8 51 38"}},
      {"odd vertical thick line is a box",
       3,
       [&] { return Draw2D_ThickLine(10, 10, 10, 50, color, 3); },
       {"FillBox 9 10 12 50", "FillBox 9 10 12 50", "FillBox 9 10 12 50"}},
      {"circle",
       3,
       [&] { return Draw2D_Circle(40, 40, 0, color, 1, 1); },
       {"FillBox 39 39 41 41", "DrawCircle 40 40 0 0", "FillBox 39 39 41 41"}},
      {"ring",
       3,
       [&] { return Draw2D_Circle(40, 40, 10, color, 1, 3); },
       {"FillBox 29 29 51 51", "DrawThickCircle 40 40 10 3", "FillBox 29 29 51 51"}},
      {"memory graph: no emulation", 3, [&] { return Draw2D_Graph(5, 5, graph_, 1); }, {}},
  };
  // Only the flags claim that hardware is present. They make the shape calls choose the dispatch
  // path, where the observer can record them.
  g_GraphicsSystem.hardwareInUse = 1;
  g_GraphicsSystem.nativeSubtractBlend = 0;
  TestSupport::SetDrawDispatchObserver(RecordDispatch);
  for (const Case& c : cases) {
    dispatched.clear();
    DrawState_SetBlendMode(c.mode, 128);
    EXPECT_EQ(c.draw(), 0) << c.what;
    EXPECT_EQ(dispatched, c.calls) << c.what;
  }
  // Observer, hardware flag and blend mode are all shared, and the following tests expect the
  // software path again.
  TestSupport::SetDrawDispatchObserver(nullptr);
  g_GraphicsSystem.hardwareInUse = 0;
  DrawState_SetBlendMode(0, 255);
}

// Texture graphs go to the hardware dispatchers; with the subtract emulation in force each draw is
// bracketed over its draw rectangle, clamped to the draw area except for quads and quad lists.
TEST_F(SoftDraw, TextureGraphsReachTheirDispatchersInsideTheirDrawRectangles) {
  const int texture = TestSupport::MakeTextureGraph(64, 64);
  const int strip = TestSupport::MakeTextureGraph(32, 16);
  ASSERT_GE(texture, 0);
  ASSERT_GE(strip, 0);
  struct Case {
    const char* what;
    std::function<int()> draw;
    std::vector<std::string> calls;
  };
  // The 64x64 texture at (-10, -10) reaches to 54, and its negative part is cut off in the
  // rectangle but not in the draw. Rotation uses the cut centre (80, 60) and half the size plus 5,
  // so 80 - 37 = 43 and 60 + 37 = 97. The 10x8 part at (40, 30) grows by one on each side to 39,
  // 29, 51, 39.
  const Case cases[] = {
      {"Graph at (-10, -10) clamps its rectangle",
       [&] { return Draw2D_Graph(-10, -10, texture, 1); },
       {"FillBox 0 0 54 54", "DrawGraphUnscaled -10 -10 0 0", "FillBox 0 0 54 54"}},
      {"GraphF at (10.9, 5.2) uses the rectangle from (10, 5)",
       [&] { return Draw2D_GraphF(10.9f, 5.2f, texture, 1); },
       {"FillBox 10 5 74 69", "DrawGraphUnscaled 10 5 0 0", "FillBox 10 5 74 69"}},
      {"Stretched keeps the call's corners, orders the rectangle",
       [&] { return Draw2D_GraphStretched(100, 100, 0, 0, texture, 1); },
       {"FillBox 0 0 100 100", "DrawGraphStretched 100 100 0 0", "FillBox 0 0 100 100"}},
      {"Rotated bounds widened by 5",
       [&] { return Draw2D_GraphRotated(80.5f, 60.5f, 1.0, 0.0, texture, 1, 0, 0); },
       {"FillBox 43 23 117 97", "DrawGraphRotated 80 60 0 0", "FillBox 43 23 117 97"}},
      {"QuadF: corners' integer bounds, not clamped; the device takes them half a pixel back",
       [&] {
         // The bounds of the four corners run from -30 to 210 and from -5 to 150, and remain so
         // although the screen is only 160x120. The recorded draw is half a pixel less before it
         // is cut to integers: -20.5 becomes -21 and 200 becomes 199.
         return Draw2D_GraphQuadF(-20.5f, -5.0f, 200.0f, 10.0f, 210.0f, 150.0f, -30.0f, 140.0f, texture, 1);
       },
       {"FillBox -30 -5 210 150", "DrawGraphQuad -21 -5 199 9", "FillBox -30 -5 210 150"}},
      {"RectF of a one-piece texture is one textured quad, widened by a pixel",
       [&] { return Draw2D_GraphRectF(40.0f, 30.0f, 5, 3, 10, 8, texture, 1, 1, 0); },
       {"FillBox 39 29 51 39", "DrawTexturedQuads 0 0 0 0", "FillBox 39 29 51 39"}},
  };
  g_GraphicsSystem.hardwareInUse = 1;
  g_GraphicsSystem.nativeSubtractBlend = 0;
  DrawState_SetBlendMode(3, 200);
  TestSupport::SetDrawDispatchObserver(RecordDispatch);
  for (const Case& c : cases) {
    dispatched.clear();
    EXPECT_EQ(c.draw(), 0) << c.what;
    EXPECT_EQ(dispatched, c.calls) << c.what;
  }
  // Tiling a 32 x 16 graph over 100 x 100 at scale 1: 11 rows of 11 quads, no emulation in mode 0.
  DrawState_SetBlendMode(0, 255);
  dispatched.clear();
  EXPECT_EQ(Draw2D_GraphTiled(0, 0, 100, 100, 0, 0, 1.0, 0.0, strip, 1), 0);
  ASSERT_EQ(dispatched.size(), 121u);
  // The grid is centred on (50, 50). Half of 11 tiles is 176 across and 88 down, so the first tile
  // begins at (-126, -38), and its second corner lies 32 further right at -94.
  EXPECT_EQ(dispatched.front(), "DrawGraphQuad -126 -38 -94 -38");
  TestSupport::SetDrawDispatchObserver(nullptr);
  g_GraphicsSystem.hardwareInUse = 0;
}

TEST_F(SoftDraw, PrimitiveVerticesDrawOnlyOnHardware) {
  Vertex2D vertices[3] = {};
  // Red and alpha are the two values the observer reports, so only these matter to the test.
  for (Vertex2D& v : vertices) v.red = 255, v.alpha = 200;
  TestSupport::SetDrawDispatchObserver(RecordDispatch);
  dispatched.clear();
  // Without hardware the call succeeds but draws nothing, with the special handle -5 as well as
  // with a memory graph. An unknown handle is still an error, so the handle is checked even when
  // nothing could be drawn.
  EXPECT_EQ(Draw2D_PrimitiveVertices(vertices, 3, 4, -5, 0), 0);
  EXPECT_EQ(Draw2D_PrimitiveVertices(vertices, 3, 4, graph_, 0), 0) << "a memory graph draws nothing";
  EXPECT_EQ(Draw2D_PrimitiveVertices(vertices, 3, 4, 12345, 0), -1);
  EXPECT_TRUE(dispatched.empty());
  g_GraphicsSystem.hardwareInUse = 1;
  EXPECT_EQ(Draw2D_PrimitiveVertices(vertices, 3, 4, -5, 0), 0);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"DrawPrimitiveVertices 3 4 255 200"}));
  struct Case {
    const char* what;
    int red, mode, param;
    std::string call;
  };
  // Brightness scales the colour, 255 x 128 / 255 = 128, and leaves alpha at 200. Mode 1 scales
  // alpha by its parameter instead: 200 x 128 / 255 is a little over 100 and is cut to 100. With
  // 255 nothing changes.
  const Case cases[] = {
      {"brightness red 128 halves red, mode 0 keeps alpha", 128, 0, 0, "DrawPrimitiveVertices 3 4 128 200"},
      {"mode 1 at 128 scales alpha", 255, 1, 128, "DrawPrimitiveVertices 3 4 255 100"},
      {"mode 1 at 255 changes nothing", 255, 1, 255, "DrawPrimitiveVertices 3 4 255 200"},
  };
  for (const Case& c : cases) {
    dispatched.clear();
    DrawState_SetBrightness(c.red, 255, 255);
    DrawState_SetBlendMode(c.mode, c.param);
    EXPECT_EQ(Draw2D_PrimitiveVertices(vertices, 3, 4, -5, 0), 0) << c.what;
    EXPECT_EQ(dispatched, (std::vector<std::string>{c.call})) << c.what;
    // The adjusted colours must go into a copy. Otherwise drawing the same array twice would
    // darken it twice.
    EXPECT_EQ(vertices[0].red, 255) << "the caller's vertices are not changed";
  }
  DrawState_SetBrightness(255, 255, 255);
  DrawState_SetBlendMode(0, 255);
  g_GraphicsSystem.hardwareInUse = 0;
  TestSupport::SetDrawDispatchObserver(nullptr);
}

// The weight a blend-graph value v carries under border B and range R (both 0..255).
int ThresholdWeight(int v, int border, int range) {
  // A ramp whose width depends on the range. For border 128 and range 64, r is 65 and a is 128 x
  // (1008 + 256) / 256 = 632. The value 100 gives 393 + 256 - 632 = 17. Values up to 95 end at 0
  // and those from 161 at 255. All divisions are integer divisions, and their order matters for
  // matching the renderer.
  const int r = range + 1;
  const int a = border * (65536 / r + 256) / 256;
  return std::clamp(256 * v / r + 256 - a, 0, 255);
}

// An ordinary graph used as a blend graph (32-bit with alpha, odd width, red unlike alpha) weighs
// each pixel by its alpha, as the hardware devices do, in every blend kind and every draw. The
// software renderer builds its threshold table only for the border kind; the others keep it.
TEST_F(SoftDraw, AnOrdinaryBlendGraphWeighsByItsAlphaInEveryKind) {
  constexpr int kW = 7, kH = 5, kBorder = 128, kRange = 64;
  const int source = DrawTest::MakeMemoryGraph(kW, kH, 5);
  const int blend = DrawTest::MakeMemoryGraph(kW, kH, 0, true);
  ASSERT_GE(source, 0);
  ASSERT_GE(blend, 0);
  // The pixels are written into the image of the graph's original record, where the blend data is
  // read from.
  MEMIMG& blendImage = GraphHandle_GetRecord(blend, 0)->orig->memImage;
  ASSERT_EQ(blendImage.base->colorType, MemImgColor_32);
  ASSERT_EQ(blendImage.base->alphaFlag, 1);
  auto alphaAt = [](int x, int y) { return 100 + 3 * (x + y * kW); };  // 100..202, across the ramp
  // The same alphas as a blend file holds them: one channel of 8 bits.
  MEMIMG alphas = {};
  ASSERT_EQ(MemImg_Setup(&alphas, kW, kH, 0, MemImgColor_8OneChannel, 0, 0, 0), 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint32_t a = static_cast<uint32_t>(alphaAt(x, y));
      // Red is the opposite of alpha, and green and blue depend on the position alone. Weighing by
      // any channel other than alpha would therefore give a different picture.
      DrawTest::SetPixel(blendImage, x, y, a << 24 | (255 - a) << 16 | uint32_t(x * 30) << 8 | uint32_t(y * 40));
      // The second image has one byte per pixel, so the column is added to the row start without
      // scaling.
      alphas.pixels[y * alphas.base->pitch + x] = static_cast<uint8_t>(a);
    }
  }
  const MEMIMG& picture = DrawTest::GraphImage(source);
  // Mode 0, white: each channel moves from d toward s by W / 256, W the weight of the alpha.
  auto modelAt = [&](uint32_t d, int sx, int sy) {
    const uint32_t s = DrawTest::Pixel(picture, sx, sy);
    const int w = ThresholdWeight(alphaAt(sx, sy), kBorder, kRange);
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int dc = static_cast<int>(d >> shift & 0xFF), sc = static_cast<int>(s >> shift & 0xFF);
      // The division rounds down, also for negative differences. Moving from 200 towards 100 with
      // weight 17 gives -6.64, which becomes -7 and leaves 193; cutting towards zero would give
      // 194. Even the largest weight of 255 does not quite reach the source: from 0 to 255 it
      // gives 254.
      const int mixed = dc + static_cast<int>(std::floor((sc - dc) * w / 256.0));
      out |= static_cast<uint32_t>(mixed) << shift;
    }
    return out;
  };
  struct KindCase {
    const char* what;
    int kind;
  };
  const KindCase kinds[] = {{"ratio kind 0", 0}, {"border kind 1", 1}, {"alpha kind 2", 2}};
  for (const KindCase& k : kinds) {
    SCOPED_TRACE(k.what);
    DrawState_SetBlendMode(0, 255);
    // The border kind is set first, because it builds the threshold table. Changing to kind 0 or 2
    // afterwards keeps that table, so the same model applies to each kind, whatever numbers the
    // second call passes.
    ASSERT_EQ(DrawState_SetBlendGraph(blend, 1, kBorder, kRange), 0);
    ASSERT_EQ(DrawState_SetBlendGraph(blend, k.kind, 200, 0), 0);
    if (k.kind == 1) {
      // For the border kind the second call has built a table for 200 and 0, so the intended
      // values have to be set once more.
      ASSERT_EQ(DrawState_SetBlendGraph(blend, 1, kBorder, kRange), 0);
    }

    // Unscaled and doubled: every target pixel against the model.
    MEMIMG before = CopyOfScreen();
    // This draw covers 7x5 pixels at (10, 20) and the next one 14x10 at (40, 30). They do not
    // overlap, so one copy taken beforehand serves as the background for both.
    ASSERT_EQ(Draw2D_Graph(10, 20, source, 0), 0);
    ASSERT_EQ(Draw2D_GraphStretched(40, 30, 40 + 2 * kW, 30 + 2 * kH, source, 0), 0);
    int wrong = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        wrong += (DrawTest::Pixel(Screen(), 10 + x, 20 + y) & 0xFFFFFF) !=
                 modelAt(DrawTest::Pixel(before, 10 + x, 20 + y), x, y);
      }
    }
    // At double size each source pixel and its weight cover a 2x2 block, hence the halved
    // coordinates in the model.
    for (int y = 0; y < 2 * kH; ++y) {
      for (int x = 0; x < 2 * kW; ++x) {
        wrong += (DrawTest::Pixel(Screen(), 40 + x, 30 + y) & 0xFFFFFF) !=
                 modelAt(DrawTest::Pixel(before, 40 + x, 30 + y), x / 2, y / 2);
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels unlike the model of " << 2 * kW * kH + 4 * kW * kH;
    MemImg_Release(&before);

    // Rotated, mirrored (a free quad) and four-corner draws: as the renderer draws them with the
    // alphas as a blend file.
    before = CopyOfScreen();
    ASSERT_EQ(Draw2D_GraphRotated(60.0f, 80.0f, 3.0, 0.4, source, 0, 0, 0), 0);
    ASSERT_EQ(Draw2D_GraphRotated(100.0f, 80.0f, 3.0, 0.4, source, 0, 1, 0), 0);
    ASSERT_EQ(Draw2D_GraphQuadF(110.0f, 10.0f, 150.0f, 14.0f, 156.0f, 50.0f, 112.0f, 44.0f, source, 0), 0);
    // The expected picture is drawn in the same order as the front-end calls, so that pixels
    // touched by more than one draw are blended in the same sequence. The one-channel alphas take
    // the place of the graph's own alpha.
    MemImg_DrawRotated(&before, &picture, 60, 80, 0.4f, 3.0f, 3.0f, 0, 0, 0, &alphas);
    MemImg_DrawRotated(&before, &picture, 100, 80, 0.4f, 3.0f, 3.0f, 0, 1, 0, &alphas);
    // The last two corners change places again, because the renderer wants bottom left before
    // bottom right.
    const MemImgPoint corners[4] = {{110, 10}, {150, 14}, {112, 44}, {156, 50}};
    MemImg_DrawFreeQuad(&before, &picture, corners, 0, &alphas);
    EXPECT_EQ(Differences(before, Screen()), 0);
    MemImg_Release(&before);
  }
  // The blend graph is taken out of use before its handle is deleted, so the draw state does not
  // refer to a dead graph.
  DrawState_SetBlendGraph(-1, 0, 0, 0);
  MemImg_Release(&alphas);
  GraphHandle_Delete(source);
  GraphHandle_Delete(blend);
}

}  // namespace
