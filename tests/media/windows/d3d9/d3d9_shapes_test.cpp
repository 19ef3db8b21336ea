// Shape drawing through the recording layer: the points and spans the circle and ellipse steps
// emit, boxes and frames with reversed corners, the shapes that draw nothing, and the colour of
// a shape under the draw brightness.
#include "media/windows/d3d9/d3d9_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/graphics/ring_spans.h"
#include "media/image/color_value.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using Point = std::pair<int, int>;

// Draws shapes through the Direct3D 9 functions and checks the vertices that reach a recording
// device. SetUp puts the state cache, renderer record, draw settings and vertex batch into a known
// state, and the tests then decode the raw vertex bytes the layer kept. Circles and ellipses can
// be read straight after the call, while boxes wait in the shared batch until it is flushed. The
// state lives in globals, so a test that changes a setting SetUp does not cover must put it back
// itself.
class D3D9Shapes : public ::testing::Test {
 protected:
  void SetUp() override {
    g_D3D9StateCache = {};
    // The scene counts as already open, so opening it adds nothing to the tests. The one about
    // shapes that miss the area sets this back to 0.
    g_D3D9StateCache.inScene = 1;
    g_D3D9Renderer = {};
    g_D3D9Renderer.caps.MaxTextureBlendStages = 8;
    g_D3D9Renderer.caps.MaxAnisotropy = 1;
    // Both span ends move half a pixel to the left. A span over pixels 49 to 51 runs from 49 - 0.5
    // = 48.5 to 52 - 0.5 = 51.5, the end being counted one past the last pixel.
    g_D3D9Renderer.spanStart = g_D3D9Renderer.spanEnd = -0.5f;
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
    g_D3D9Api.direct3d9 = static_cast<IDirect3D9*>(layer.MakeObject("direct3d9"));
    g_GraphicsSystem.drawTarget.area = {0, 0, 200, 200};
    g_GraphicsSystem.drawSettings.brightness = 0xFFFFFF;
    g_GraphicsSystem.drawSettings.blendMode = 0;
    g_GraphicsSystem.hardwareInUse = 1;
    Graphics_D3D9_DrawParams_ResetForDevice();
    Graphics_D3D9_VertexBatch_InitBuffers();
    // The diffuse colour is worked out from the brightness and blend settings, so it has to be
    // refreshed after they are written directly.
    Graphics_Hardware_D3D9_UpdateDiffuseColor_PF();
    // Gives the state cache a way to draw the waiting vertices. The lambda captures nothing, so it
    // can be passed as a plain function pointer.
    D3D9StateCache_SetFlushFunction([] { Graphics_Hardware_D3D9_FlushPendingVertices_PF(0); });
  }
  // The callback is global and would flush through a device that belongs to this fixture's layer,
  // so it is taken out before the layer is destroyed.
  void TearDown() override { D3D9StateCache_SetFlushFunction(nullptr); }
  // Every vertex drawn so far, as (x, y) with its position rounded down.
  std::vector<Point> Points() const {
    std::vector<Point> points;
    for (const std::vector<uint8_t>& draw : layer.drawnVertices) {
      // A vertex is 20 bytes: x at 0, y at 4 and the colour at 16. Only vertices already handed to
      // the device are seen, not those still waiting in the batch.
      for (size_t at = 0; at + 20 <= draw.size(); at += 20) {
        float x = 0, y = 0;
        std::memcpy(&x, &draw[at], 4);
        std::memcpy(&y, &draw[at + 4], 4);
        points.emplace_back(static_cast<int>(x), static_cast<int>(y));
      }
    }
    return points;
  }
  D3D9RecordingLayer layer;
};

// Keeps the number of times each point was drawn, since a point drawn twice would be blended
// twice.
std::map<Point, int> Count(const std::vector<Point>& points) {
  std::map<Point, int> counts;
  for (const Point& p : points) ++counts[p];
  return counts;
}

TEST_F(D3D9Shapes, CircleOutlinesByRadius) {
  const uint32_t white = Color_PackScreen(255, 255, 255);
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawCircle_PF(50, 50, 2, white, 0, 0, 0), 0);
  const std::map<Point, int> two = Count(Points());
  const std::vector<Point> expected = {{48, 50}, {52, 50}, {50, 48}, {50, 52}, {48, 51}, {52, 51},
                                       {48, 49}, {52, 49}, {49, 48}, {51, 48}, {49, 52}, {51, 52}};
  // Equal size together with every expected point being present means the two sets are the same,
  // with no stray points.
  EXPECT_EQ(two.size(), expected.size());
  for (const Point& p : expected) EXPECT_EQ(two.count(p), 1u) << p.first << "," << p.second;
  // Radius 3: the four diagonal points twice each.
  layer.drawnVertices.clear();
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawCircle_PF(50, 50, 3, white, 0, 0, 0), 0);
  const std::map<Point, int> three = Count(Points());
  // The outline is mirrored into eight parts by swapping and negating the offsets. At (2, 2) the
  // swap gives the same point again, hence two hits on each diagonal.
  for (const Point& p : std::vector<Point>{{48, 48}, {52, 48}, {48, 52}, {52, 52}}) EXPECT_EQ(three.at(p), 2);
  // Radius 0: the centre four times.
  layer.drawnVertices.clear();
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawCircle_PF(50, 50, 0, white, 0, 0, 0), 0);
  EXPECT_EQ(Count(Points()).at(Point{50, 50}), 4);
  // Points outside the draw area are left out.
  layer.drawnVertices.clear();
  // Centred on the corner of the area, so the points with a negative offset in x or y fall outside
  // it.
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawCircle_PF(0, 0, 2, white, 0, 0, 0), 0);
  for (const Point& p : Points()) EXPECT_TRUE(p.first >= 0 && p.second >= 0);
}

TEST_F(D3D9Shapes, FilledCirclesDrawEachRowOnce) {
  const uint32_t white = Color_PackScreen(255, 255, 255);
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawCircle_PF(50, 50, 1, white, 1, 0, 0), 0);
  // Spans as (start, end) pairs on rows 49, 50 and 51.
  const std::vector<Point> points = Points();
  // Three rows with one span each, and two vertices to a span.
  ASSERT_EQ(points.size(), 6u);
  std::map<int, std::pair<float, float>> rows;
  const std::vector<uint8_t>& draw = layer.drawnVertices.front();
  // Steps by whole spans of 40 bytes: the start vertex at 0 and the end vertex at 20. Only the y
  // of the start is read here.
  for (size_t at = 0; at + 40 <= draw.size(); at += 40) {
    float a = 0, b = 0, y = 0;
    std::memcpy(&a, &draw[at], 4);
    std::memcpy(&y, &draw[at + 4], 4);
    std::memcpy(&b, &draw[at + 20], 4);
    // A row must not turn up a second time, or a translucent circle would be darker or lighter
    // there.
    EXPECT_EQ(rows.count(static_cast<int>(y)), 0u);
    rows[static_cast<int>(y)] = {a, b};
  }
  // The centre row covers pixels 49 to 51, giving 48.5 to 51.5. The rows above and below cover
  // pixel 50 alone, giving 49.5 to 50.5.
  EXPECT_EQ(rows.at(50), (std::pair<float, float>{48.5f, 51.5f}));
  EXPECT_EQ(rows.at(49), (std::pair<float, float>{49.5f, 50.5f}));
  EXPECT_EQ(rows.at(51), (std::pair<float, float>{49.5f, 50.5f}));
  // Radius 0: the centre pixel once.
  layer.drawnVertices.clear();
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawCircle_PF(50, 50, 0, white, 1, 0, 0), 0);
  EXPECT_EQ(Points().size(), 2u);
}

TEST_F(D3D9Shapes, EllipseOutlineAndTheShapesThatDrawNothing) {
  const uint32_t white = Color_PackScreen(255, 255, 255);
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawEllipse_PF(50, 50, 2, 5, white, 0, 0, 0), 0);
  const std::vector<Point> points = Points();
  const std::map<Point, int> counts = Count(points);
  EXPECT_EQ(counts.at(Point{50, 45}), 1);
  EXPECT_EQ(counts.at(Point{50, 55}), 1);
  // The starting limits lie far outside the shape and are reversed, so with no points at all the
  // checks below would fail.
  int left = 1000, right = -1000, top = 1000, bottom = -1000;
  for (const Point& p : points) {
    left = std::min(left, p.first);
    right = std::max(right, p.first);
    top = std::min(top, p.second);
    bottom = std::max(bottom, p.second);
  }
  EXPECT_EQ(left, 48);
  EXPECT_EQ(right, 52);
  EXPECT_EQ(top, 45);
  EXPECT_EQ(bottom, 55);
  layer.drawnVertices.clear();
  // A radius of 0 in one direction and a ring thickness of 1 are refused with -1, unlike the empty
  // shapes after them, which succeed with 0 and draw nothing.
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawEllipse_PF(50, 50, 0, 5, white, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawThickCircle_PF(50, 50, 10, white, 1), -1);
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawLineSegment_PF(5, 5, 5, 5, white), 0);
  EXPECT_EQ(Graphics_Hardware_D3D9_FillBox_PF(300, 300, 320, 320, white), 0);
  EXPECT_EQ(Graphics_Hardware_D3D9_FillBox_PF(10, 10, 10, 20, white), 0);
  // Both checks are needed: a box could have left vertices in the batch without any draw having
  // reached the device.
  EXPECT_EQ(g_D3D9VertexBatch.pendingCount, 0);
  EXPECT_TRUE(layer.drawnVertices.empty());
  // Without a device the answer is -1 even for shapes that would otherwise draw.
  g_D3D9Api.device = nullptr;
  EXPECT_EQ(Graphics_Hardware_D3D9_FillBox_PF(10, 10, 20, 20, white), -1);
  EXPECT_EQ(Graphics_Hardware_D3D9_DrawCircle_PF(50, 50, 2, white, 0, 0, 0), -1);
}

// A circle or ellipse with nothing inside the draw area draws nothing, but like every shape it has
// opened the scene, taken the texture off the draws and prepared them as a shape.
TEST_F(D3D9Shapes, CirclesAndEllipsesThatMissTheAreaStillPrepareAsAShape) {
  struct Case {
    const char* name;
    int (*draw)(uint32_t colour);
  };
  // Four cases miss the area, one on each side. The remaining circle has its centre inside and is
  // dropped for its radius alone.
  const Case cases[] = {
      {"circle outline right of the area", [](uint32_t c) { return Graphics_Hardware_D3D9_DrawCircle_PF(400, 50, 5, c, 0, 0, 0); }},
      {"filled circle above the area", [](uint32_t c) { return Graphics_Hardware_D3D9_DrawCircle_PF(50, -40, 5, c, 1, 0, 0); }},
      {"circle past the largest radius",
       [](uint32_t c) { return Graphics_Hardware_D3D9_DrawCircle_PF(50, 50, kLargestShapeRadius + 1, c, 0, 0, 0); }},
      {"ellipse outline left of the area", [](uint32_t c) { return Graphics_Hardware_D3D9_DrawEllipse_PF(-40, 50, 5, 8, c, 0, 0, 0); }},
      {"filled ellipse below the area", [](uint32_t c) { return Graphics_Hardware_D3D9_DrawEllipse_PF(50, 300, 8, 5, c, 1, 0, 0); }},
  };
  IDirect3DBaseTexture9* texture = static_cast<IDirect3DBaseTexture9*>(layer.MakeObject("texture"));
  for (const Case& c : cases) {
    // Scene, texture and prepare flags are all set to the opposite of what is expected, so the
    // checks below pass only if this very draw changed them.
    g_D3D9StateCache.inScene = 0;
    ASSERT_EQ(Graphics_D3D9_DrawParams_SetTexture(texture), 0);
    Graphics_D3D9_DrawParams_ForgetPrepareFlags();
    EXPECT_EQ(c.draw(Color_PackScreen(255, 255, 255)), 0) << c.name;
    EXPECT_TRUE(layer.drawnVertices.empty()) << c.name;
    EXPECT_EQ(g_D3D9StateCache.inScene, 1) << c.name;
    EXPECT_EQ(g_D3D9DrawParams.texture, nullptr) << c.name;
    EXPECT_EQ(g_D3D9DrawParams.lastPrepareFlags, static_cast<unsigned>(D3D9Prepare_VertexColour)) << c.name;
  }
}

TEST_F(D3D9Shapes, ReversedCornersDrawTheSameBoxesAndTheColourTakesTheBrightness) {
  const uint32_t colour = Color_PackScreen(200, 100, 50);
  g_GraphicsSystem.drawSettings.brightness = 0x808080;
  g_GraphicsSystem.drawSettings.blendMode = 1;
  g_GraphicsSystem.drawSettings.blendParam = 0x40;
  Graphics_Hardware_D3D9_UpdateDiffuseColor_PF();
  // Flushes before reading because boxes stay in the batch, then returns the bytes of the last
  // draw so that two boxes can be compared whole.
  const auto drawn = [&](bool frame, int x1, int y1, int x2, int y2) {
    layer.drawnVertices.clear();
    if (frame) {
      Graphics_Hardware_D3D9_FrameBox_PF(x1, y1, x2, y2, colour);
    } else {
      Graphics_Hardware_D3D9_FillBox_PF(x1, y1, x2, y2, colour);
    }
    Graphics_Hardware_D3D9_FlushPendingVertices_PF(0);
    return layer.drawnVertices.empty() ? std::vector<uint8_t>() : layer.drawnVertices.back();
  };
  for (bool frame : {false, true}) {
    const std::vector<uint8_t> ordered = drawn(frame, 10, 20, 30, 40);
    ASSERT_FALSE(ordered.empty());
    // Swaps the x corners, and the next line the y corners. The bytes must match exactly, so the
    // corners are put in order before the vertices are written.
    EXPECT_EQ(drawn(frame, 30, 20, 10, 40), ordered) << frame;
    EXPECT_EQ(drawn(frame, 10, 40, 30, 20), ordered) << frame;
  }
  const std::vector<uint8_t> box = drawn(false, 10, 20, 30, 40);
  DWORD first = 0;
  std::memcpy(&first, &box[16], 4);
  // The alpha is the blend parameter, and each channel is scaled by 128/255 and cut to a whole
  // number: 200 gives 100, 100 gives 50 and 50 gives 25, so the colour is 0x40643219.
  EXPECT_EQ(first, 0x40u << 24 | (0x80u * 200 / 255) << 16 | (0x80u * 100 / 255) << 8 | 0x80u * 50 / 255);
  g_GraphicsSystem.drawSettings.brightness = 0xFFFFFF;
  g_GraphicsSystem.drawSettings.blendMode = 0;
  g_GraphicsSystem.drawSettings.blendParam = 0;
}

TEST_F(D3D9Shapes, FilledEllipsesAndRingsDrawForwardSpansInsideTheArea) {
  const uint32_t white = Color_PackScreen(255, 255, 255);
  // The top edge moves to row 20 so that the ring centred on row 22 with radius 10, which reaches
  // up to row 12, is cut off there.
  g_GraphicsSystem.drawTarget.area = {0, 20, 200, 200};
  struct Case {
    const char* name;
    int (*draw)(uint32_t);
  };
  const Case cases[] = {
      {"wide filled ellipse", [](uint32_t c) { return Graphics_Hardware_D3D9_DrawEllipse_PF(50, 50, 7, 2, c, 1, 0, 0); }},
      {"tall filled ellipse", [](uint32_t c) { return Graphics_Hardware_D3D9_DrawEllipse_PF(50, 50, 2, 7, c, 1, 0, 0); }},
      {"circle ring over the top edge", [](uint32_t c) { return Graphics_Hardware_D3D9_DrawThickCircle_PF(50, 22, 10, c, 3); }},
      {"ellipse ring", [](uint32_t c) { return Graphics_Hardware_D3D9_DrawThickEllipse_PF(60, 60, 12, 6, c, 4); }},
  };
  for (const Case& c : cases) {
    layer.drawnVertices.clear();
    ASSERT_EQ(c.draw(white), 0) << c.name;
    ASSERT_FALSE(layer.drawnVertices.empty()) << c.name;
    std::map<int, int> spansOnRow;
    for (const std::vector<uint8_t>& draw : layer.drawnVertices) {
      for (size_t at = 0; at + 40 <= draw.size(); at += 40) {
        float a = 0, b = 0, ya = 0, yb = 0;
        std::memcpy(&a, &draw[at], 4);
        std::memcpy(&ya, &draw[at + 4], 4);
        std::memcpy(&b, &draw[at + 20], 4);
        std::memcpy(&yb, &draw[at + 24], 4);
        EXPECT_EQ(ya, yb) << c.name;
        // Strictly less: a span must run from left to right and must not be empty.
        EXPECT_LT(a, b) << c.name << " row " << ya;
        EXPECT_GE(ya, 20.0f) << c.name;
        ++spansOnRow[static_cast<int>(ya)];
      }
    }
    // A filled ellipse lights each row once; a ring at most twice (both sides of its hole).
    const int most = c.name[0] == 'w' || c.name[0] == 't' ? 1 : 2;
    // The limit comes from the first letter of the case name, w or t for the filled ellipses, so a
    // renamed or added case can change which limit applies.
    for (const auto& row : spansOnRow) EXPECT_LE(row.second, most) << c.name << " row " << row.first;
  }
  // A wide ellipse covers its whole width on the centre row.
  layer.drawnVertices.clear();
  // Pixels 43 to 57 give a span from 42.5 to 57.5. The centre row is read from the start of the
  // first draw, so the check also relies on that row being emitted first.
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawEllipse_PF(50, 50, 7, 2, white, 1, 0, 0), 0);
  float a = 0, b = 0;
  std::memcpy(&a, &layer.drawnVertices[0][0], 4);
  std::memcpy(&b, &layer.drawnVertices[0][20], 4);
  EXPECT_EQ(a, 42.5f);
  EXPECT_EQ(b, 57.5f);
}

TEST_F(D3D9Shapes, SecondBoxWithTheSameSettingsOnlyAppends) {
  const uint32_t colour = Color_PackScreen(10, 20, 30);
  ASSERT_EQ(Graphics_Hardware_D3D9_FillBox_PF(10, 10, 20, 20, colour), 0);
  // Forgets the state calls of the first box, so that whatever is recorded next comes from the
  // second one alone.
  layer.ClearCalls();
  ASSERT_EQ(Graphics_Hardware_D3D9_FillBox_PF(30, 10, 40, 20, colour), 0);
  EXPECT_EQ(layer.calls(), std::vector<std::string>{});
  // Each box is two triangles of three vertices, so the two boxes wait together as 12.
  EXPECT_EQ(g_D3D9VertexBatch.pendingCount, 12);
}

TEST_F(D3D9Shapes, TwoThousandAndOnePointsTakeMoreThanOneDraw) {
  // A circle of radius 300 clipped to the area still has more than 2000 points inside it.
  g_GraphicsSystem.drawTarget.area = {0, 0, 1000, 1000};
  // The circle spans 100 to 900 both ways, so the area cuts nothing off. An eighth of the outline
  // takes about 400 * 0.707 = 283 steps of eight points each, roughly 2260 in all.
  ASSERT_EQ(Graphics_Hardware_D3D9_DrawCircle_PF(500, 500, 400, Color_PackScreen(1, 2, 3), 0, 0, 0), 0);
  EXPECT_GT(Points().size(), 2000u);
  EXPECT_GE(layer.drawnVertices.size(), 2u);
  // No draw may carry more than 2000 vertices of 20 bytes, 40000 bytes, so the outline has to be
  // split.
  for (const std::vector<uint8_t>& draw : layer.drawnVertices) EXPECT_LE(draw.size(), 2000u * 20);
}

}  // namespace
