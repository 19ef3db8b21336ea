// Shapes, curves, rotated and free-quad graphs, caller vertices, textured quads and the mask screen
// on Direct3D 11. The curve emitters run on the processor against their own rules (counts, rows,
// spans, pixels drawn twice); on Wine's device the vertices the bodies queue are read from the
// mapped batch, and pixels read back from the screen are compared with the emitters' pixels and
// with what each rule says the screen must hold.
#include "media/windows/d3d11/d3d11_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_hardware.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/ring_spans.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_data.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_free_quad.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_mask.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d11/d3d11_rotated_draw.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_textured_quads.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

using Pixel = std::pair<int, int>;         // x, y
using PixelCounts = std::map<Pixel, int>;  // how often each pixel is drawn

// ---- The curve emitters on the processor ----

struct Recording {
  std::vector<int> draws;  // vertices per hand-over
  std::vector<D3D11ShapeVertex> vertices;
  // Holds the topology of the latest hand-over, and stays UNDEFINED when an emitter draws nothing,
  // so Covered then falls through to the span loop and returns an empty map.
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
};

// Stands in for the device: the emitter calls it once per filled buffer and once more for a
// remainder. The vertices are copied out at once because the emitter writes its next load into the
// same buffer.
void Record(void* context, D3D11_PRIMITIVE_TOPOLOGY topology, const D3D11ShapeVertex* vertices, int count) {
  Recording* r = static_cast<Recording*>(context);
  r->topology = topology;
  r->draws.push_back(count);
  r->vertices.insert(r->vertices.end(), vertices, vertices + count);
}

// Runs one emitter over a draw area with fresh row flags.
template <class Emit>
Recording EmitInto(const IntRect& area, Emit emit) {
  // One buffer serves every run of this instantiation, so its old contents survive between runs;
  // the results do not depend on them because Record copies just the count it is given.
  static std::vector<D3D11ShapeVertex> buffer(D3D11CurveBufferVertices);
  // One flag for each row from 0 to area.bottom inclusive, indexed by screen row and not by the
  // distance from area.top. They start at 0 for each run, since flags left by an earlier shape
  // would belong to other rows.
  std::vector<uint8_t> rows(static_cast<size_t>(area.bottom) + 1, 0);
  Recording r;
  // The target holds bare pointers to buffer, rows and r, so it may be used only while emit runs.
  const D3D11CurveTarget target = {area, 0.0f, 0xFFFFFFFFu, buffer.data(), rows.data(), Record, &r};
  emit(target);
  return r;
}

// The pixels the recorded vertices cover under the device's rules: a point's pixel, a span's
// columns from its start up to (not including) its end.
PixelCounts Covered(const Recording& r) {
  // The value counts how often a pixel is covered, not merely whether it is, so that tests can
  // find pixels which a blended draw would brighten twice.
  PixelCounts counts;
  if (r.topology == D3D11_PRIMITIVE_TOPOLOGY_POINTLIST) {
    for (const D3D11ShapeVertex& v : r.vertices) ++counts[{int(std::floor(v.x)), int(std::floor(v.y))}];
    return counts;
  }
  // Vertices pair up as start and end of a span. A span from 17.1 to 24.1 floors to 17 and 24 and
  // so counts columns 17 to 23, seven pixels. A span whose ends share a column counts nothing.
  for (size_t i = 0; i + 1 < r.vertices.size(); i += 2) {
    const int row = int(std::floor(r.vertices[i].y));
    for (int x = int(std::floor(r.vertices[i].x)); x < int(std::floor(r.vertices[i + 1].x)); ++x)
      ++counts[{x, row}];
  }
  return counts;
}

// Wide enough that the largest shape here, radius 500 about (1000, 1000), reaches no edge and is
// recorded whole.
const IntRect kWide = {0, 0, 2000, 2000};

// Records the spans or points of one circle without a device; the device tests use the same result
// as the list of pixels the screen must show.
Recording Circle(int x, int y, int r, int fill, const IntRect& area = kWide) {
  return EmitInto(area,
                  [&](const D3D11CurveTarget& t) { Graphics_D3D11_EmitCircle(t, x, y, r, fill, 0, 0); });
}
Recording Ellipse(int x, int y, int rx, int ry, int fill, const IntRect& area = kWide) {
  return EmitInto(
      area, [&](const D3D11CurveTarget& t) { Graphics_D3D11_EmitEllipse(t, x, y, rx, ry, fill, 0, 0); });
}

// Returns 0 for an empty map, so a test that expects 1 also fails when nothing was drawn.
int MaxCount(const PixelCounts& counts) {
  int most = 0;
  for (const auto& entry : counts) most = std::max(most, entry.second);
  return most;
}

TEST(D3D11CurveEmitters, LargeCirclesGoOutInBuffersOfTwoThousand) {
  const Recording outline = Circle(1000, 1000, 400, 0);
  EXPECT_EQ(outline.vertices.size(), 2268u);
  // The 2268 points overfill one buffer: 2000 go out when it is full and the other 268 at the end.
  EXPECT_EQ(outline.draws, (std::vector<int>{2000, 268}));
  EXPECT_EQ(outline.topology, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  const Recording filled = Circle(1000, 1000, 500, 1);
  // Rows 500 to 1500 are 1001 spans of two vertices, 2002 in all. As 2000 is even, the buffer
  // breaks between spans and the second hand-over is one whole span.
  EXPECT_EQ(filled.vertices.size(), 2002u) << "1,001 spans";
  EXPECT_EQ(filled.draws, (std::vector<int>{2000, 2}));
  EXPECT_EQ(filled.topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  EXPECT_EQ(MaxCount(Covered(filled)), 1);
  // Every row from y - 500 to y + 500 is drawn once.
  std::set<int> rows;
  for (const auto& entry : Covered(filled)) rows.insert(entry.first.second);
  EXPECT_EQ(rows.size(), 1001u);
  EXPECT_EQ(*rows.begin(), 500);
  EXPECT_EQ(*rows.rbegin(), 1500);
}

TEST(D3D11CurveEmitters, SmallCirclesAndThePixelsDrawnTwice) {
  const PixelCounts dot = Covered(Circle(10, 10, 0, 0));
  EXPECT_EQ(dot, (PixelCounts{{{10, 10}, 4}})) << "outline of radius 0: the centre four times";
  EXPECT_EQ(Covered(Circle(10, 10, 0, 1)), (PixelCounts{{{10, 10}, 1}}));
  EXPECT_EQ(Covered(Circle(10, 10, 1, 1)),
            (PixelCounts{{{9, 10}, 1}, {{10, 10}, 1}, {{11, 10}, 1}, {{10, 9}, 1}, {{10, 11}, 1}}));
  const PixelCounts three = Covered(Circle(20, 20, 3, 0));
  // At radius 3 the four diagonal pixels, two columns and two rows from the centre, come up twice.
  // The device test draws this same circle half transparent, where those pixels must turn out
  // brighter.
  for (const auto& entry : three) {
    const bool corner = std::abs(entry.first.first - 20) == 2 && std::abs(entry.first.second - 20) == 2;
    EXPECT_EQ(entry.second, corner ? 2 : 1) << entry.first.first << "," << entry.first.second;
  }
  EXPECT_EQ(three.count({22, 22}), 1u);
  // Every point emitted lies a tenth into its pixel; spans sit two tenths down their row.
  const Recording spans = Circle(20, 20, 3, 1);
  // The leftmost pixel is column 20 - 3 = 17, hence 17.1. The span's end is 20 + 3 + 1 + 0.1 =
  // 24.1, one column past the last pixel, because a span's end column is not drawn.
  EXPECT_FLOAT_EQ(Circle(20, 20, 3, 0).vertices[0].x, 17.1f);
  EXPECT_FLOAT_EQ(spans.vertices[0].x, 17.1f);
  EXPECT_FLOAT_EQ(spans.vertices[0].y, 20.2f);
  EXPECT_FLOAT_EQ(spans.vertices[1].x, 24.1f);
}

TEST(D3D11CurveEmitters, EllipseRowsAndRadii) {
  // 6 x 3: rows +-3 cover x - 1 .. x + 1, rows +-2 x - 4 .. x + 4, rows -1 .. 1 x - 6 .. x + 6.
  PixelCounts expected;
  // Half widths for rows -3 to 3, indexed by row + 3. The row at -2 has index 1 and half width 4,
  // so it covers the nine columns 46 to 54.
  const int widths[7] = {1, 4, 6, 6, 6, 4, 1};
  for (int row = -3; row <= 3; ++row)
    for (int x = -widths[row + 3]; x <= widths[row + 3]; ++x) expected[{50 + x, 50 + row}] = 1;
  EXPECT_EQ(Covered(Ellipse(50, 50, 6, 3, 1)), expected);
  struct Radii {
    int rx, ry;
  };
  // Flat, tall, nearly round and very thin shapes, so that both the steep and the shallow part of
  // the curve get long and short runs.
  const Radii table[] = {{6, 3}, {3, 6}, {1, 1}, {2, 9}, {17, 5}, {40, 39}, {1, 7}};
  for (const Radii& r : table) {
    SCOPED_TRACE(testing::Message() << r.rx << " x " << r.ry);
    for (int fill : {0, 1}) {
      const PixelCounts plain = Covered(Ellipse(100, 100, r.rx, r.ry, fill));
      // The sign of a radius must not matter, neither for the pixels nor for how often each is
      // drawn, as the maps compare counts too.
      EXPECT_EQ(Covered(Ellipse(100, 100, -r.rx, r.ry, fill)), plain);
      EXPECT_EQ(Covered(Ellipse(100, 100, r.rx, -r.ry, fill)), plain);
      if (fill) {
        EXPECT_EQ(MaxCount(plain), 1) << "filled ellipses draw no pixel twice";
      }
      // Symmetric about both axes.
      for (const auto& entry : plain) {
        const int dx = entry.first.first - 100, dy = entry.first.second - 100;
        // count on a map tells just whether the mirrored pixel is present; how often it is drawn
        // is not compared here.
        EXPECT_EQ(plain.count({100 - dx, 100 + dy}), 1u);
        EXPECT_EQ(plain.count({100 + dx, 100 - dy}), 1u);
      }
    }
  }
  // A radius of 0 emits nothing at all, unlike the circle, whose radius 0 still draws its centre.
  // The device function answers the same radius with -1.
  EXPECT_TRUE(Ellipse(100, 100, 0, 5, 1).vertices.empty());
  // Equal radii fill exactly the circle's pixels.
  for (int r = 1; r <= 30; ++r) {
    PixelCounts circle = Covered(Circle(100, 100, r, 1));
    EXPECT_EQ(Covered(Ellipse(100, 100, r, r, 1)), circle) << "radius " << r;
  }
}

TEST(D3D11CurveEmitters, RowsOutsideTheDrawAreaAreSkipped) {
  // The circle about (8, 8) with radius 12 reaches from -4 to 20, so it crosses the left and top
  // edges at 5 and stays clear of the right and bottom edges at 30.
  const IntRect area = {5, 5, 30, 30};
  for (int fill : {0, 1}) {
    const PixelCounts whole = Covered(Circle(8, 8, 12, fill));
    PixelCounts inside;
    for (const auto& entry : whole) {
      const Pixel& p = entry.first;
      if (p.first >= area.left && p.first < area.right && p.second >= area.top && p.second < area.bottom)
        inside[p] = entry.second;
    }
    const Recording clipped = Circle(8, 8, 12, fill, area);
    EXPECT_EQ(Covered(clipped), inside) << "fill " << fill;
    // A span of no width covers no pixel and would slip through the comparison above, so the
    // vertices' rows are checked as well.
    for (const D3D11ShapeVertex& v : clipped.vertices) {
      EXPECT_GE(v.y, 5.0f);
      EXPECT_LT(v.y, 30.0f);
    }
  }
}

// ---- On the device ----

constexpr int kScreenWidth = 640, kScreenHeight = 480;

// Starts the library once for the whole suite and resets the drawing state before each test. The
// tests share one screen and one vertex batch, so a test that counts queued vertices flushes
// first.
class D3D11Shapes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestSupport::SetDirect3D11Available(1);
    ASSERT_EQ(GraphicsConfig_SetScreenMode(kScreenWidth, kScreenHeight, 32, 60), 0);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d11_shapes_test"), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
  }
  static void TearDownTestSuite() {
    Library_End();
    TestSupport::SetDirect3D11Available(0);
  }
  void SetUp() override {
    // A failed ASSERT leaves just the function it stands in, so the device is checked again here
    // and not only where the suite starts.
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
    // The target is chosen before Clear at the end, so that the back screen is what gets cleared.
    ASSERT_EQ(DrawScreen_SetTarget(kGraphBackScreen), 0);
    // Tests change blend mode, brightness, sampling and blend graph, and may stop halfway at an
    // ASSERT. Resetting here instead of at their ends keeps one test's state out of the next.
    DrawState_SetBlendMode(0, 255);
    DrawState_SetBrightness(255, 255, 255);
    DrawState_SetSampleFilter(0);
    DrawState_SetBlendGraph(-1, 0, 0, 0);
    Clear(0, 0, 0);
  }

  // The colour is kept in the library's global background setting and stays there until the next
  // Clear.
  static void Clear(int red, int green, int blue) {
    g_GraphicsSystem.backgroundRed = red;
    g_GraphicsSystem.backgroundGreen = green;
    g_GraphicsSystem.backgroundBlue = blue;
    ASSERT_EQ(DrawScreen_Clear(nullptr), 0);
  }

  // The screen's rectangle as 0xRRGGBB, row by row.
  static std::vector<uint32_t> Read(const IntRect& rect) {
    // Queued vertices are not on the screen yet, so they are drawn before the copy is taken. After
    // Read or Lit the batch is therefore empty, and Pending has to be called before them.
    DrawBatch_Flush();
    std::vector<uint32_t> pixels;
    BASEIMAGE copy = {};
    // A failed lock gives an empty vector, so callers that index into the result check its size
    // first or compare whole vectors.
    if (DrawScreen_LockRead(&rect, &copy, -1, -1, -1, 1, 0) < 0) return pixels;
    const ColorData& f = copy.format;
    for (int y = 0; y < rect.bottom - rect.top; ++y) {
      for (int x = 0; x < rect.right - rect.left; ++x) {
        // Only bytesPerPixel bytes are copied, so the value starts at 0 to leave the upper bytes
        // defined. The shifts then bring the channels into 0xRRGGBB order, whatever order the
        // screen uses.
        uint32_t value = 0;
        std::memcpy(&value, copy.pixels + y * copy.pitch + x * f.bytesPerPixel, f.bytesPerPixel);
        pixels.push_back((value >> f.redShift & 255) << 16 | (value >> f.greenShift & 255) << 8 |
                         (value >> f.blueShift & 255));
      }
    }
    DrawScreen_UnlockRead();
    return pixels;
  }

  // Pixels of the rectangle that are not black, by their green value.
  static std::map<Pixel, int> Lit(const IntRect& rect) {
    const std::vector<uint32_t> pixels = Read(rect);
    std::map<Pixel, int> lit;
    const int width = rect.right - rect.left;
    for (size_t i = 0; i < pixels.size(); ++i) {
      // A pixel counts as lit when any channel is set, though the stored value is its green: pure
      // red is present with value 0. With a width of 16 and the rectangle at (0, 0), index 35 is
      // pixel (3, 2).
      if (pixels[i] != 0) lit[{rect.left + int(i) % width, rect.top + int(i) / width}] = pixels[i] >> 8 & 255;
    }
    return lit;
  }

  // The vertices now pending in the batch, of the given size.
  template <class Vertex>
  static std::vector<Vertex> Pending() {
    // The batch stores raw bytes, so Vertex must match the layout of what was queued last; a wrong
    // type still gives the right number of entries but scrambled fields.
    const D3D11VertexBatch& batch = g_D3D11VertexBatch;
    std::vector<Vertex> vertices(static_cast<size_t>(batch.vertexCount));
    // Without a mapped buffer the entries stay zero, while the size still reports the batch's
    // count.
    if (batch.mapped != nullptr && batch.vertexCount > 0)
      std::memcpy(vertices.data(), batch.mapped, vertices.size() * sizeof(Vertex));
    return vertices;
  }

  // Builds a graph from a function of column and row. With alpha false the top byte of each pixel
  // is not an alpha channel; with alpha true it is, and 0x00D00000 is then fully transparent. The
  // pixel array lives only until the return.
  static int MakeGraph(int width, int height, uint32_t (*pixel)(int, int), bool alpha = false) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = pixel(x, y);
    BASEIMAGE base = {};
    if (alpha) {
      ColorData_SetARGB8(&base.format);
    } else {
      ColorData_SetXRGB8(&base.format);
    }
    base.width = width;
    base.height = height;
    base.pitch = width * 4;
    base.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    return GraphHandle_CreateFromBaseImage(&base, nullptr, 1, 0);
  }
};

// Mirrors the batch's bytes for a plain textured draw, 28 per vertex. Pending copies raw memory
// into it, so order and sizes of the fields must not change on their own.
struct TextureVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
// The layout while a blend graph is set: a second colour and the blend graph's coordinates come
// before the graph's own u and v, 40 bytes per vertex.
struct BlendVertex {
  float x, y, z, rhw;
  uint32_t colour, second;
  float blendU, blendV, u, v;
};

uint32_t White() { return Color_PackScreen(255, 255, 255); }

// Once at alpha 128 over black, and twice.
constexpr int kOnce = 128;
// White at alpha 128 over black gives 128, with one step allowed for rounding. A pixel blended
// twice reaches about 191, so the two cases cannot be confused.
bool IsOnce(int value) { return value >= kOnce - 1 && value <= kOnce + 1; }

TEST_F(D3D11Shapes, FilledBoxesAreClippedAndWrittenAsSixCorners) {
  // Empties the batch, so that the counts and indices below refer to this test's vertices alone.
  DrawBatch_Flush();
  // The corners are passed bottom-right first; the queued vertices must still start at the
  // top-left.
  ASSERT_EQ(Graphics_Hardware_D3D11_FillBox_PF(10, 10, 0, 0, White()), 0);
  const std::vector<D3D11ShapeVertex> box = Pending<D3D11ShapeVertex>();
  ASSERT_EQ(box.size(), 6u);
  // Two triangles, top-left, top-right, bottom-left and then bottom-right, bottom-left, top-right,
  // which turn the same way round.
  const float expected[6][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {0, 10}, {10, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(box[i].x, expected[i][0]);
    EXPECT_EQ(box[i].y, expected[i][1]);
    EXPECT_EQ(box[i].rhw, 1.0f);
  }
  ASSERT_EQ(Graphics_Hardware_D3D11_FillBox_PF(0, 10, 10, 0, White()), 0);
  // The second box joins the first in the same batch: 6 + 6 vertices and no draw in between.
  EXPECT_EQ(Pending<D3D11ShapeVertex>().size(), 12u);
  // Outside the draw area and empty after clipping: nothing queued.
  ASSERT_EQ(Graphics_Hardware_D3D11_FillBox_PF(-20, -20, -1, 5, White()), 0);
  ASSERT_EQ(Graphics_Hardware_D3D11_FillBox_PF(700, 0, 800, 40, White()), 0);
  EXPECT_EQ(Pending<D3D11ShapeVertex>().size(), 12u);
  DrawBatch_Flush();
  std::map<Pixel, int> lit = Lit({0, 0, 16, 16});
  EXPECT_EQ(lit.size(), 100u) << "pixels 0 to 9 both ways";
  EXPECT_EQ(lit.count({9, 9}), 1u);
  EXPECT_EQ(lit.count({10, 9}), 0u);
  // Clipped at the screen's edge.
  ASSERT_EQ(Draw2D_FillBox(630, 470, 700, 500, White()), 0);
  // Clipping 630..700 by 470..500 to the 640 x 480 screen leaves 10 x 10 pixels. The rectangle
  // read starts ten pixels earlier on both axes, so an overhang to the left or top would raise the
  // count.
  EXPECT_EQ(Lit({620, 460, 640, 480}).size(), 100u);
}

TEST_F(D3D11Shapes, ShapeColourIsBrightnessTimesColour) {
  // Each channel is scaled on its own and rounded down: 200 x 255 / 255 = 200, 100 x 128 / 255 =
  // 50 and 50 x 10 / 255 = 1, so the pixel is 0xC83201.
  DrawState_SetBrightness(200, 100, 50);
  ASSERT_EQ(Draw2D_FillBox(0, 0, 4, 4, Color_PackScreen(255, 128, 10)), 0);
  const std::vector<uint32_t> pixels = Read({0, 0, 1, 1});
  ASSERT_EQ(pixels.size(), 1u);
  EXPECT_EQ(pixels[0],
            uint32_t(200 * 255 / 255) << 16 | uint32_t(100 * 128 / 255) << 8 | uint32_t(50 * 10 / 255));
}

TEST_F(D3D11Shapes, FrameBoxBlendsEveryOutlinePixelOnce) {
  // Half transparent drawing makes an overlap visible: a corner shared by two sides would reach
  // about 191 instead of 128.
  DrawState_SetBlendMode(1, 128);
  const int boxes[3][4] = {{0, 0, 10, 10}, {10, 0, 0, 10}, {0, 10, 10, 0}};
  for (const auto& box : boxes) {
    Clear(0, 0, 0);
    ASSERT_EQ(Graphics_Hardware_D3D11_FrameBox_PF(box[0], box[1], box[2], box[3], White()), 0);
    const std::map<Pixel, int> lit = Lit({0, 0, 16, 16});
    // A 10 x 10 outline has 4 x 10 - 4 = 36 pixels, each corner belonging to two sides but counted
    // once.
    EXPECT_EQ(lit.size(), 36u);
    for (const auto& entry : lit) {
      const int x = entry.first.first, y = entry.first.second;
      EXPECT_TRUE(x == 0 || x == 9 || y == 0 || y == 9) << x << "," << y;
      EXPECT_TRUE(IsOnce(entry.second)) << x << "," << y << " = " << entry.second;
    }
  }
}

TEST_F(D3D11Shapes, LinesEndBeforeTheirLastPixel) {
  struct Case {
    int x1, y1, x2, y2;
    float a[2], b[2];
  };
  // Upright and level lines are moved a tenth of a pixel back against their direction. Downwards
  // from row 1 to 6 the line runs from 1.4 to 6.4, passing the centre of row 1 at 1.5 and stopping
  // short of row 6's at 6.5; upwards it runs from 6.6 to 1.6. The diagonal case stays on the pixel
  // centres.
  const Case cases[] = {
      {3, 1, 3, 6, {3.5f, 1.4f}, {3.5f, 6.4f}},
      {3, 6, 3, 1, {3.5f, 6.6f}, {3.5f, 1.6f}},
      {1, 2, 4, 5, {1.5f, 2.5f}, {4.5f, 5.5f}},
      {2, 7, 9, 7, {2.4f, 7.5f}, {9.4f, 7.5f}},
  };
  for (const Case& c : cases) {
    DrawBatch_Flush();
    ASSERT_EQ(Graphics_Hardware_D3D11_DrawLineSegment_PF(c.x1, c.y1, c.x2, c.y2, White()), 0);
    const std::vector<D3D11ShapeVertex> line = Pending<D3D11ShapeVertex>();
    ASSERT_EQ(line.size(), 2u);
    EXPECT_FLOAT_EQ(line[0].x, c.a[0]);
    EXPECT_FLOAT_EQ(line[0].y, c.a[1]);
    EXPECT_FLOAT_EQ(line[1].x, c.b[0]);
    EXPECT_FLOAT_EQ(line[1].y, c.b[1]);
  }
  DrawBatch_Flush();
  // A line without length is a success that queues nothing, in keeping with the rule that the last
  // pixel is left out.
  EXPECT_EQ(Graphics_Hardware_D3D11_DrawLineSegment_PF(5, 5, 5, 5, White()), 0);
  EXPECT_EQ(g_D3D11VertexBatch.vertexCount, 0);
  // Pixels: the vertical line covers rows 1 to 5 of column 3.
  Clear(0, 0, 0);
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawLineSegment_PF(3, 1, 3, 6, White()), 0);
  std::map<Pixel, int> lit = Lit({0, 0, 12, 12});
  EXPECT_EQ(lit.size(), 5u);
  for (int y = 1; y <= 5; ++y) EXPECT_EQ(lit.count({3, y}), 1u) << y;
}

TEST_F(D3D11Shapes, TrianglesAndQuadranglesQueueTheirCorners) {
  DrawBatch_Flush();
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawTriangleShape_PF(4, 4, 4, 4, 4, 4, White(), 0), 0);
  EXPECT_EQ(Pending<D3D11ShapeVertex>().size(), 6u)
      << "an outline of three equal corners is still six vertices";
  DrawBatch_Flush();
  // This function takes its corners in order round the edge, so the queued triangles are corners
  // 1, 2, 4 and 3, 4, 2. The graph quads further down take bottom-left before bottom-right
  // instead.
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawQuadShapeF_PF(0, 0, 10, 0, 10, 10, 0, 10, White(), 1), 0);
  const std::vector<D3D11ShapeVertex> quad = Pending<D3D11ShapeVertex>();
  ASSERT_EQ(quad.size(), 6u);
  const float order[6][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {0, 10}, {10, 0}};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(std::make_pair(quad[i].x, quad[i].y), std::make_pair(order[i][0], order[i][1]));
  DrawBatch_Flush();
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawQuadShapeF_PF(0, 0, 10, 0, 10, 10, 0, 10, White(), 0), 0);
  EXPECT_EQ(Pending<D3D11ShapeVertex>().size(), 8u) << "four two-vertex lines";
  // Cull mode 1 queues both windings of a triangle in the same order.
  int a[6] = {0, 0, 10, 0, 0, 10}, b[6] = {0, 0, 0, 10, 10, 0};
  Graphics_D3D11_OrderTriangle(1, a);
  Graphics_D3D11_OrderTriangle(1, b);
  EXPECT_EQ(std::vector<int>(a, a + 6), std::vector<int>(b, b + 6));
  int c[6] = {0, 0, 10, 0, 0, 10};
  Graphics_D3D11_OrderTriangle(2, c);
  EXPECT_EQ(std::vector<int>(c, c + 6), (std::vector<int>{0, 0, 0, 10, 10, 0}));
  // A filled triangle covers exactly the pixel centres inside it.
  Clear(0, 0, 0);
  ASSERT_EQ(Draw2D_Triangle(0, 0, 20, 0, 0, 20, White(), 1), 0);
  const std::map<Pixel, int> lit = Lit({0, 0, 24, 24});
  // A centre is inside when x + y + 1 < 20, which holds for 190 pixels. The diagonal x + y = 19
  // has 20 more whose centres lie exactly on the edge, hence the tolerance of 20.
  size_t inside = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) inside += (x + 0.5) + (y + 0.5) < 20 ? 1 : 0;
  EXPECT_NEAR(double(lit.size()), double(inside), 20.0) << "the diagonal's pixels follow the device's rule";
  for (const auto& entry : lit) EXPECT_LE(entry.first.first + entry.first.second, 20);
}

TEST_F(D3D11Shapes, CirclesDrawTheEmittersPixelsOnce) {
  // With alpha 128 the screen shows how often a pixel was drawn, which an opaque colour would
  // hide.
  DrawState_SetBlendMode(1, 128);
  const IntRect area = {0, 0, kScreenWidth, kScreenHeight};
  struct Case {
    const char* name;
    bool ellipse;
    int x, y, rx, ry, fill;
  };
  // The shapes stay within the 80 x 80 pixels read below; the tall ellipse reaches furthest, to
  // row 40 + 31 = 71. The small outline is the one known to have pixels drawn twice, and the last
  // circle is cut by the screen's top.
  const Case cases[] = {
      {"filled circle 20", false, 40, 40, 20, 20, 1},
      {"outline circle 25", false, 40, 40, 25, 25, 0},
      {"outline circle 3", false, 10, 10, 3, 3, 0},
      {"filled ellipse 30 x 12", true, 40, 40, 30, 12, 1},
      {"outline ellipse 9 x 31", true, 40, 40, 9, 31, 0},
      {"filled circle off the top", false, 30, 5, 18, 18, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear(0, 0, 0);
    // The emitter runs on the processor over the screen's own area, so its clipping matches what
    // the device draw does.
    const Recording emitted =
        c.ellipse ? Ellipse(c.x, c.y, c.rx, c.ry, c.fill, area) : Circle(c.x, c.y, c.rx, c.fill, area);
    const PixelCounts expected = Covered(emitted);
    if (c.ellipse) {
      ASSERT_EQ(Graphics_Hardware_DrawEllipse_PF(c.x, c.y, c.rx, c.ry, White(), c.fill, 0, 0), 0);
    } else {
      ASSERT_EQ(Graphics_Hardware_DrawCircle_PF(c.x, c.y, c.rx, White(), c.fill, 0, 0), 0);
    }
    const std::map<Pixel, int> lit = Lit({0, 0, 80, 80});
    // Equal sizes together with each expected pixel being found below mean that the two sets are
    // the same, so no stray pixel can go unnoticed.
    EXPECT_EQ(lit.size(), expected.size());
    for (const auto& entry : expected) {
      auto found = lit.find(entry.first);
      ASSERT_NE(found, lit.end()) << entry.first.first << "," << entry.first.second;
      // Drawn once: 128; twice: 128 + 127 x 128 / 255.
      if (entry.second == 1) {
        EXPECT_TRUE(IsOnce(found->second)) << entry.first.first << "," << entry.first.second;
      } else {
        EXPECT_GT(found->second, kOnce + 40) << entry.first.first << "," << entry.first.second;
      }
    }
  }
}

TEST_F(D3D11Shapes, CurvesRefuseWhatTheyCannotDraw) {
  const uint32_t white = White();
  // The thick variants refuse a thickness of 1 or 0, and one too large for the radii, with -1. The
  // checks run before any vertex is queued, as the black screen below confirms.
  EXPECT_EQ(Graphics_Hardware_D3D11_DrawThickCircle_PF(50, 50, 10, white, 1), -1);
  EXPECT_EQ(Graphics_Hardware_D3D11_DrawThickCircle_PF(50, 50, 10, white, 0), -1);
  EXPECT_EQ(Graphics_Hardware_D3D11_DrawThickEllipse_PF(50, 50, 10, 6, white, 1), -1);
  EXPECT_EQ(Graphics_Hardware_D3D11_DrawThickEllipse_PF(50, 50, 3, 3, white, 8), -1)
      << "the ring would turn inside out";
  EXPECT_EQ(Graphics_Hardware_D3D11_DrawEllipse_PF(50, 50, 0, 6, white, 1, 0, 0), -1);
  DrawBatch_Flush();
  EXPECT_EQ(Read({0, 0, 100, 100}), std::vector<uint32_t>(100 * 100, 0u)) << "nothing drawn";
  // A thick ring draws exactly the spans of the ring functions' records.
  const IntRect area = {0, 0, kScreenWidth, kScreenHeight};
  // One record of RingSpan_ElementCount values for each screen row, indexed by row from 0, so the
  // array covers the full height even though the ring is small.
  std::vector<int16_t> records(size_t(kScreenHeight) * RingSpan_ElementCount, 0);
  Shape_CircleRingSpansInRows(50, 50, 20, 4, records.data(), 0, kScreenHeight);
  const PixelCounts expected = Covered(
      EmitInto(area, [&](const D3D11CurveTarget& t) { Graphics_D3D11_EmitRingSpans(t, records.data()); }));
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawThickCircle_PF(50, 50, 20, white, 4), 0);
  const std::map<Pixel, int> lit = Lit({0, 0, 100, 100});
  // The sizes would also agree if both sides were empty; the lower bound rules that out.
  EXPECT_GT(lit.size(), 300u);
  EXPECT_EQ(lit.size(), expected.size());
  for (const auto& entry : expected)
    EXPECT_EQ(lit.count(entry.first), 1u) << entry.first.first << "," << entry.first.second;
  EXPECT_EQ(MaxCount(expected), 1);
  EXPECT_EQ(lit.count({50, 50}), 0u) << "the ring is hollow";
}

// Red tells the column and green the row, 20 per step, so a pixel read back shows where it came
// from. Up to 12 the steps stay within a channel (12 x 20 = 240); from 13 on the value passes 255
// and spills into the channel above.
uint32_t Gradient(int x, int y) {
  return 0xFF000000u | uint32_t(x * 20) << 16 | uint32_t(y * 20) << 8 | 0x40;
}

// The extent of the pending quad's corners.
struct Extent {
  float left, top, right, bottom;
};
template <class Vertex>
Extent ExtentOf(const std::vector<Vertex>& vertices) {
  // Starts inside out, so that the first vertex sets all four sides. An empty list keeps these
  // values and fails any comparison.
  Extent e = {1e9f, 1e9f, -1e9f, -1e9f};
  for (const Vertex& v : vertices) {
    e.left = std::min(e.left, v.x), e.right = std::max(e.right, v.x);
    e.top = std::min(e.top, v.y), e.bottom = std::max(e.bottom, v.y);
  }
  return e;
}

TEST_F(D3D11Shapes, RotatedGraphsArePlacedByTheSamplingRules) {
  const int g3 = MakeGraph(3, 3, Gradient), g4 = MakeGraph(4, 4, Gradient), g43 = MakeGraph(4, 3, Gradient);
  ASSERT_GT(g3, 0);
  struct Case {
    const char* name;
    int graph, sample;
    float x, y;
    double angle;
    Extent expected;
  };
  const double quarter = 3.14159265358979323846 / 2;
  // Bilinear sampling leaves the 3 x 3 graph at 10 - 1.5 = 8.5, while point sampling moves it to
  // whole pixels. The move depends on both sizes: a height of 3 starts at row 8 in the 3 x 3 graph
  // but at row 9 in the 4 x 3 one. At a quarter turn 10.25 - 1.5 = 8.75 is placed at 8.5.
  const Case cases[] = {
      {"bilinear 3 x 3", g3, 1, 10, 10, 0, {8.5f, 8.5f, 11.5f, 11.5f}},
      {"point 3 x 3", g3, 0, 10, 10, 0, {8, 8, 11, 11}},
      {"point 4 x 4", g4, 0, 10, 10, 0, {8, 8, 12, 12}},
      {"point 4 x 3", g43, 0, 10, 10, 0, {8, 9, 12, 12}},
      {"point 3 x 3 fractional, quarter turn", g3, 0, 10.25f, 10, quarter, {8.5f, 8.5f, 11.5f, 11.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawState_SetSampleFilter(c.sample);
    DrawBatch_Flush();
    GraphHandleData* graph = GraphHandle_GetRecord(c.graph, 0);
    ASSERT_EQ(Graphics_Hardware_D3D11_DrawGraphRotated_PF(int(c.x), int(c.y), c.x, c.y, 1.0, c.angle, graph,
                                                          nullptr, 0, 0, 0, 0),
              0);
    const std::vector<TextureVertex> quad = Pending<TextureVertex>();
    ASSERT_EQ(quad.size(), 6u);
    const Extent e = ExtentOf(quad);
    EXPECT_NEAR(e.left, c.expected.left, 1e-4);
    EXPECT_NEAR(e.top, c.expected.top, 1e-4);
    EXPECT_NEAR(e.right, c.expected.right, 1e-4);
    EXPECT_NEAR(e.bottom, c.expected.bottom, 1e-4);
  }
  DrawState_SetSampleFilter(0);
  GraphHandleData* graph = GraphHandle_GetRecord(g3, 0);
  // At 0.5 radians no edge stands upright: no corner moves.
  DrawBatch_Flush();
  ASSERT_EQ(
      Graphics_Hardware_D3D11_DrawGraphRotated_PF(10, 10, 10.25f, 10, 1.0, 0.5, graph, nullptr, 0, 0, 0, 0),
      0);
  const std::vector<TextureVertex> turned = Pending<TextureVertex>();
  ASSERT_EQ(turned.size(), 6u);
  // The top-left corner lies at (-1.5, -1.5) from the centre and is turned about (10.5, 10.5),
  // although the call passes 10.25 and 10: with point sampling the centre goes to the middle of
  // its pixel.
  const float s = std::sin(0.5f), co = std::cos(0.5f);
  EXPECT_NEAR(turned[0].x, -1.5f * co + 1.5f * s + 10.5f, 1e-4);
  EXPECT_NEAR(turned[0].y, -1.5f * co - 1.5f * s + 10.5f, 1e-4);
  // Mirrored at angle 0: the left corner holds the right edge; texture coordinates stay.
  DrawBatch_Flush();
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawGraphRotated_PF(10, 10, 10, 10, 1.0, 0, graph, nullptr, 0, 1, 0, 0),
            0);
  const std::vector<TextureVertex> mirrored = Pending<TextureVertex>();
  ASSERT_EQ(mirrored.size(), 6u);
  // Mirroring exchanges the positions and not the texture coordinates: vertex 0 still has u 0 but
  // now stands to the right of vertex 1.
  EXPECT_GT(mirrored[0].x, mirrored[1].x);
  EXPECT_EQ(mirrored[0].u, 0.0f);
  // Scale 0 is refused before anything changes; scale -1 is a half turn.
  DrawBatch_Flush();
  EXPECT_EQ(Graphics_Hardware_D3D11_DrawGraphRotated_PF(10, 10, 10, 10, 0.0, 1, graph, nullptr, 0, 0, 0, 0),
            -1);
  EXPECT_EQ(
      Graphics_Hardware_D3D11_DrawGraphRotatedFast_PF(10, 10, 10, 10, 0.0f, 1, graph, nullptr, 0, 0, 0, 0),
      -1);
  EXPECT_EQ(g_D3D11VertexBatch.vertexCount, 0);
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawGraphRotated_PF(10, 10, 10, 10, -1.0, 0, graph, nullptr, 0, 0, 0, 0),
            0);
  const std::vector<TextureVertex> half = Pending<TextureVertex>();
  // The first three vertices are the graph's top-left, top-right and bottom-left corners, so after
  // a half turn the first lies right of the second and below the third.
  EXPECT_GT(half[0].x, half[1].x);
  EXPECT_GT(half[0].y, half[2].y);
}

TEST_F(D3D11Shapes, RotatedByQuarterTurnsMatchesTheTurnedImage) {
  const int w = 6, h = 4;
  const int graph = MakeGraph(w, h, Gradient);
  const double quarter = 3.14159265358979323846 / 2;
  for (int turn = 0; turn < 4; ++turn) {
    SCOPED_TRACE(turn);
    Clear(0, 0, 0);
    ASSERT_EQ(Draw2D_GraphRotated(20, 20, 1.0, turn * quarter, graph, 0, 0, 0), 0);
    const std::vector<uint32_t> pixels = Read({0, 0, 40, 40});
    // Graph pixel (gx, gy) relative to the centre (3, 2) turned clockwise by the quarter turns.
    int matched = 0, compared = 0;
    // The outermost rows and columns are left out, since rounding at the edge may shift them. That
    // leaves 4 x 2 = 8 pixels for each turn.
    for (int gy = 1; gy < h - 1; ++gy) {
      for (int gx = 1; gx < w - 1; ++gx) {
        const double lx = gx + 0.5 - w / 2.0, ly = gy + 0.5 - h / 2.0;
        double sx = lx, sy = ly;
        // With y pointing down, one clockwise quarter turn takes (x, y) to (-y, x). Graph pixel
        // (1, 1) has its centre at (-1.5, -0.5), which becomes (0.5, -1.5) and lands on screen
        // pixel (20, 18).
        for (int k = 0; k < turn; ++k) {
          const double t = sx;
          sx = -sy;
          sy = t;
        }
        const int px = int(std::floor(20 + sx)), py = int(std::floor(20 + sy));
        ++compared;
        matched += pixels[size_t(py) * 40 + px] == (Gradient(gx, gy) & 0xFFFFFF) ? 1 : 0;
      }
    }
    EXPECT_EQ(matched, compared) << "inner pixels land on their turned places";
  }
}

TEST_F(D3D11Shapes, FreeQuadsAreParallelogramsOrGrids) {
  const int graph = MakeGraph(32, 16, Gradient);
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->drawPieceCount, 1);
  // A rectangle turned by 30 degrees: six vertices with the sixteenth-texel inset.
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  // Turns a point of the unturned rectangle about its top-left corner, which is placed at (100,
  // 100).
  auto at = [&](float x, float y, float* px, float* py) {
    *px = 100 + x * c - y * s;
    *py = 100 + x * s + y * c;
  };
  float p[8];
  // The corners are stored top-left, top-right, bottom-left, bottom-right, the order in which the
  // quad function takes them.
  at(0, 0, &p[0], &p[1]);
  at(32, 0, &p[2], &p[3]);
  at(0, 16, &p[4], &p[5]);
  at(32, 16, &p[6], &p[7]);
  DrawBatch_Flush();
  const int calls = g_GraphicsSystem.drawCallCount;
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawGraphQuad_PF(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], record,
                                                     nullptr, 0, 0),
            0);
  const std::vector<TextureVertex> quad = Pending<TextureVertex>();
  ASSERT_EQ(quad.size(), 6u);
  // The inset is a sixteenth of a texel of the texture, which may be larger than the graph, so the
  // piece's texture width is used and not the graph's 32.
  const float texel = 0.0625f / record->drawPieces[0].piece->textureWidth;
  EXPECT_FLOAT_EQ(quad[0].u, texel);
  EXPECT_FLOAT_EQ(quad[1].u, record->drawPieces[0].vertices[1].u - texel);
  EXPECT_EQ(quad[0].x, p[0]);
  // Mirrored left to right: the other winding, the same coordinates per corner.
  DrawBatch_Flush();
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawGraphQuad_PF(p[2], p[3], p[0], p[1], p[6], p[7], p[4], p[5], record,
                                                     nullptr, 0, 0),
            0);
  const std::vector<TextureVertex> swapped = Pending<TextureVertex>();
  ASSERT_EQ(swapped.size(), 6u);
  EXPECT_EQ(swapped[1].x, p[6]) << "the third corner (bottom-left) comes second";
  EXPECT_FLOAT_EQ(swapped[1].u, texel);
  // A trapezoid goes through the grid, drawn at once.
  DrawBatch_Flush();
  const int before = g_GraphicsSystem.drawCallCount;
  EXPECT_GE(before, calls);
  ASSERT_EQ(
      Graphics_Hardware_D3D11_DrawGraphQuad_PF(150, 10, 250, 10, 100, 60, 300, 60, record, nullptr, 0, 0), 0);
  // The grid does not stay in the batch: the call returns with nothing pending and exactly one
  // more draw counted. The flush above keeps an older batch's draw out of that difference.
  EXPECT_EQ(g_D3D11VertexBatch.vertexCount, 0);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, before + 1);
  // The grid has 8 x 8 points and so 7 cells each way. Point 7 ends the first row at the top-right
  // corner, point 9 is row 1, column 1 at y = 10 + 50 / 7, and point 63 is the bottom-right
  // corner.
  std::vector<TextureVertex> grid(64);
  Graphics_D3D11_BuildQuadGrid(150, 10, 250, 10, 100, 60, 300, 60, record->drawPieces[0], grid.data());
  EXPECT_EQ(grid[0].u, 0.0f) << "a piece starting at u 0 keeps it";
  EXPECT_EQ(grid[0].x, 150.0f);
  EXPECT_FLOAT_EQ(grid[63].x, 300.0f);
  EXPECT_FLOAT_EQ(grid[63].y, 60.0f);
  EXPECT_FLOAT_EQ(grid[7].x, 250.0f);
  EXPECT_FLOAT_EQ(grid[9].y, 10 + 50.0f / 7);
  // The fourth corner is compared with top-right plus bottom-left minus top-left. Here that is x =
  // 10.5, and 10.9 is near enough; in the next line it is 10, and 11 is too far off.
  EXPECT_TRUE(Graphics_D3D11_IsParallelogram(0, 0, 10, 0, 0.5f, 10, 10.9f, 10));
  EXPECT_FALSE(Graphics_D3D11_IsParallelogram(0, 0, 10, 0, 0, 10, 11, 10));
  // The trapezoid's interior against the bilinear map of the graph: every row of the screen
  // between the edges holds the graph's row colours.
  const std::vector<uint32_t> pixels = Read({100, 10, 300, 60});
  // Column 100 of the rectangle is screen x 200, the trapezoid's middle axis. For y = 25 the graph
  // row is int(25.5 / 50 x 16) = 8 with green 160. The tolerance of 22 allows a neighbouring row,
  // 20 away, plus a little rounding.
  for (int y = 5; y < 45; y += 10) {
    const uint32_t middle = pixels[size_t(y) * 200 + 100];
    const int gy = int((y + 0.5) / 50.0 * 16);
    EXPECT_NEAR(double(middle >> 8 & 255), double(Gradient(16, gy) >> 8 & 255), 22.0) << "row " << y;
  }
}

TEST_F(D3D11Shapes, CallerVerticesAreDrawnAndLeftAsTheyWere) {
  const uint8_t red = 200, green = 100, blue = 30;
  // Vertex2D stores its colour as blue, green, red, alpha in memory, so the arguments are in that
  // order.
  auto vertex = [&](float x, float y) {
    Vertex2D v = {x, y, 0, 1, blue, green, red, 255, 0, 0};
    return v;
  };
  // The same square as a fan and as a list.
  const Vertex2D fan[4] = {vertex(10, 10), vertex(30, 10), vertex(30, 30), vertex(10, 30)};
  // A fan of four vertices holds two triangles that share its first vertex, which makes six
  // vertices as a list.
  const std::vector<Vertex2D> list = Graphics_D3D11_FanToTriangleList(fan, 4);
  ASSERT_EQ(list.size(), 6u);
  // The third argument is the primitive type: 6 for the fan here, 4 for the list below. Both must
  // fill the same pixels.
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawPrimitiveVertices_PF(fan, 4, 6, nullptr, 0, 0, 0, 0, 0), 0);
  const std::vector<uint32_t> fromFan = Read({0, 0, 40, 40});
  Clear(0, 0, 0);
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawPrimitiveVertices_PF(list.data(), 6, 4, nullptr, 0, 0, 0, 0, 0), 0);
  const std::vector<uint32_t> fromList = Read({0, 0, 40, 40});
  EXPECT_EQ(fromFan, fromList);
  EXPECT_EQ(fromFan[size_t(20) * 40 + 20], uint32_t(red) << 16 | uint32_t(green) << 8 | blue);
  // With red-first vertex colours the bytes are swapped for the draw and back.
  Vertex2D copy[4];
  // The draw works on a copy, so the untouched fan can serve as the reference for the byte
  // comparison afterwards.
  std::memcpy(copy, fan, sizeof(copy));
  // The flag belongs to the whole library, so its old value is kept and put back before the result
  // is compared.
  const int order = g_GraphicsSystem.vertexColourBgra;
  g_GraphicsSystem.vertexColourBgra = 0;
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawPrimitiveVertices_PF(copy, 4, 5, nullptr, 0, 0, 0, 0, 0), 0);
  g_GraphicsSystem.vertexColourBgra = order;
  EXPECT_EQ(std::memcmp(copy, fan, sizeof(copy)), 0);
  EXPECT_EQ(Graphics_Hardware_D3D11_DrawPrimitiveVertices_PF(copy, 0, 4, nullptr, 0, 0, 0, 0, 0), 0);
}

TEST_F(D3D11Shapes, TexturedQuadsShareOneBindingAndTakeTheirOwnBlendCorners) {
  const int graph = MakeGraph(16, 16, Gradient, true);
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  const float texture = float(record->drawPieces[0].piece->textureWidth);
  // Three quads like three glyphs of a text line, each its own part of the graph.
  std::vector<float> corners;
  for (int q = 0; q < 3; ++q) {
    // Quad q shows graph columns 4q to 4q + 4 at screen x 10 + 20q. Coordinates are fractions of
    // the texture, so they are divided by its width and not by the graph's 16.
    const float x = 10.0f + q * 20, u0 = q * 4 / texture, u1 = (q * 4 + 4) / texture, v1 = 8 / texture;
    // Sixteen floats per quad: x, y, u, v for top-left, top-right, bottom-left and bottom-right.
    const float quad[16] = {x, 10, u0, 0, x + 4, 10, u1, 0, x, 18, u0, v1, x + 4, 18, u1, v1};
    corners.insert(corners.end(), quad, quad + 16);
  }
  const TexturedQuadBatch batch = {3, corners.data(), graph, 1};
  DrawBatch_Flush();
  int bindings = 0;
  ID3D11Texture2D* bound = g_D3D11DrawParams.texture;
  ASSERT_EQ(Graphics_Hardware_D3D11_DrawTexturedQuads_PF(&batch, record, nullptr), 0);
  if (g_D3D11DrawParams.texture != bound) ++bindings;
  const std::vector<TextureVertex> queued = Pending<TextureVertex>();
  EXPECT_EQ(queued.size(), 18u);
  EXPECT_EQ(bindings, 1);
  // Each quad takes six vertices, so vertex 6 is the second quad's top-left at x = 10 + 20 = 30,
  // and vertex 7 its top-right at graph column 8.
  EXPECT_EQ(queued[6].x, 30.0f);
  EXPECT_EQ(queued[7].u, 8 / texture);
  // A graph of two draw pieces is refused before the binding changes.
  GraphHandleData twoPieces = *record;
  twoPieces.drawPieceCount = 2;
  ID3D11Texture2D* before = g_D3D11DrawParams.texture;
  EXPECT_EQ(Graphics_Hardware_D3D11_DrawTexturedQuads_PF(&batch, &twoPieces, nullptr), -1);
  EXPECT_EQ(g_D3D11DrawParams.texture, before);
  // With a blend graph every corner takes the blend coordinates of its own graph pixel.
  const int blend = MakeGraph(16, 16, Gradient);
  // From here on queued vertices have the longer blend layout, which is why they are read back as
  // BlendVertex.
  DrawState_SetBlendGraph(blend, 0, 128, 0);
  DrawBatch_Flush();
  ASSERT_EQ(Draw2D_TexturedQuads(&batch), 0);
  const std::vector<BlendVertex> blended = Pending<BlendVertex>();
  ASSERT_EQ(blended.size(), 18u);
  // The draw parameters keep the reciprocal of the blend texture's width; turning it back gives
  // the divisor for a blend column. Quad 2 must then start at 8 / blendWidth and end at 12 /
  // blendWidth.
  const float blendWidth = 1.0f / g_D3D11DrawParams.blendTextureReciprocalWidth;
  for (int q = 0; q < 3; ++q) {
    EXPECT_FLOAT_EQ(blended[q * 6].blendU, q * 4 / blendWidth) << "quad " << q;
    EXPECT_FLOAT_EQ(blended[q * 6 + 1].blendU, (q * 4 + 4) / blendWidth) << "quad " << q;
  }
  // Had the quads all taken the corners of the first one, these two would be equal.
  EXPECT_NE(blended[0].blendU, blended[6].blendU);
  // A blend-texture batch without its blend graph queues nothing.
  DrawBatch_Flush();
  // The blend graph is still set as state, but the call passes null for its record, so it has to
  // refuse the batch.
  EXPECT_EQ(Graphics_Hardware_D3D11_DrawTexturedQuads_PF(&batch, record, nullptr), -1);
  EXPECT_EQ(g_D3D11VertexBatch.vertexCount, 0);
  DrawState_SetBlendGraph(-1, 0, 0, 0);
}

// Vertical and turned text go through the quad batch.
TEST_F(D3D11Shapes, VerticalAndTurnedTextDrawTheirGlyphs) {
  const int font = CreateFontToHandle("IPAGothic", 16, -1, DX_FONTTYPE_NORMAL, 1, 0, 0, -1);
  ASSERT_GE(font, 0);
  const uint32_t colour = Color_PackScreen(240, 200, 40);
  const IntRect all = {0, 0, 320, 240};
  struct Box {
    size_t ink;
    int left, top, right, bottom;
  };
  // Measures the ink by count and by inclusive bounds. With no ink the box stays inside out, left
  // 1000 and right -1, so the comparisons of width and height cannot pass on an empty screen by
  // chance of position.
  auto inked = [&]() {
    const std::map<Pixel, int> lit = Lit(all);
    Box box = {lit.size(), 1000, 1000, -1, -1};
    for (const auto& entry : lit) {
      box.left = std::min(box.left, entry.first.first), box.right = std::max(box.right, entry.first.first);
      box.top = std::min(box.top, entry.first.second), box.bottom = std::max(box.bottom, entry.first.second);
    }
    return box;
  };
  ASSERT_EQ(Font_DrawTextW(40, 40, L"HELLO", -1, colour, font, 0, 0), 0);
  const Box across = inked();
  Clear(0, 0, 0);
  // The last argument chooses vertical text; all else is as in the call before, so the two boxes
  // differ by direction alone.
  ASSERT_EQ(Font_DrawTextW(40, 40, L"HELLO", -1, colour, font, 0, 1), 0);
  const Box down = inked();
  Clear(0, 0, 0);
  ASSERT_EQ(
      Font_DrawRotatedText(160, 120, 1.0, 1.0, 0, 0, 3.14159265358979323846 / 2, colour, font, 0, 0, "HELLO"),
      0);
  const Box turned = inked();
  EXPECT_GT(across.ink, 60u);
  EXPECT_GT(across.right - across.left, across.bottom - across.top);
  EXPECT_GT(down.bottom - down.top, down.right - down.left) << "vertical text runs down";
  EXPECT_GT(down.ink, across.ink / 2);
  EXPECT_GT(turned.bottom - turned.top, turned.right - turned.left) << "a quarter turn stands the line up";
  // A turned glyph is sampled differently from an upright one, so the amount of ink may differ by
  // a quarter.
  EXPECT_NEAR(double(turned.ink), double(across.ink), across.ink * 0.25);
}

// A 3-D polygon drawn with an opaque texture and no depth test takes its texture alpha as 1; the
// graphs drawn after it keep their own alpha.
TEST_F(D3D11Shapes, AGraphKeepsItsAlphaAfterAPolygonThatIgnoredTextureAlpha) {
  const int opaque = MakeGraph(8, 8, [](int, int) { return 0xFFFFFFFFu; });
  // Fully transparent but with red in its colour: if the alpha were taken as 1, the square would
  // come out red instead of leaving the screen black.
  const int clear = MakeGraph(8, 8, [](int, int) { return 0x00D00000u; }, true);
  ASSERT_GE(opaque, 0);
  ASSERT_GE(clear, 0);
  Vertex3D triangle[3] = {};
  const float corners[3][2] = {{40, 40}, {48, 40}, {40, 48}};
  for (int i = 0; i < 3; ++i) {
    triangle[i].x = corners[i][0], triangle[i].y = corners[i][1], triangle[i].z = 0.5f;
    triangle[i].nz = -1.0f;
    std::memset(triangle[i].diffuse, 255, 4);
  }
  ASSERT_EQ(Draw3D_Polygon(triangle, 1, opaque, 0), 0);
  DrawBatch_Flush();
  // Guards the test's premise: unless the polygon really left this setting on, the graph drawn
  // next would prove nothing.
  ASSERT_EQ(g_D3D11DrawParams.ignoreTextureAlpha, 1) << "the polygon's shaders take texture alpha as 1";
  ASSERT_EQ(Draw2D_Graph(4, 4, clear, 1), 0);
  EXPECT_EQ(Read({4, 4, 12, 12}), std::vector<uint32_t>(64, 0u)) << "alpha 0 leaves the black screen";
  ASSERT_EQ(GraphHandle_Delete(clear), 0);
  ASSERT_EQ(GraphHandle_Delete(opaque), 0);
}

// ---- The mask screen ----

constexpr uint32_t kGreen = 0x00C000, kRed = 0xD00000;

TEST_F(D3D11Shapes, MaskedDrawsShowWhereTheMaskIsZero) {
  ASSERT_EQ(MaskScreen_Create(), 0);
  ASSERT_NE(g_D3D11MaskTargets.screenTexture, nullptr);
  EXPECT_EQ(g_D3D11MaskTargets.width, kScreenWidth) << "Direct3D 11 takes the mask's own size";
  struct Case {
    const char* name;
    int fill;
    bool checker;
  };
  const Case cases[] = {
      {"0xff hides the draw", 1, false}, {"0 shows it all", 0, false}, {"checkerboard", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mask is off while the background is cleared, so that the green reaches the whole screen
    // whatever the last case left in the mask.
    ASSERT_EQ(MaskScreen_SetUse(0), 0);
    Clear(0, 0xC0, 0);
    ASSERT_EQ(MaskScreen_SetUse(1), 0);
    // Fill takes 0 or 1 and not the byte itself: 1 makes the mask 0xff throughout, which hides,
    // and 0 makes it 0, which shows.
    ASSERT_EQ(MaskScreen_Fill(c.fill), 0);
    if (c.checker) {
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
          g_MaskScreen.maskBuffer[y * g_MaskScreen.pitch + x] = ((x ^ y) & 1) ? 0xFF : 0;
      const IntRect rect = {0, 0, 64, 64};
      // The loop changes the processor's copy of the mask only; the device sees the pattern after
      // this upload.
      ASSERT_EQ(MaskScreen_Hardware_UploadMaskBits_PF(&rect), 0);
    }
    ASSERT_EQ(Draw2D_FillBox(4, 4, 60, 60, Color_PackScreen(0xD0, 0, 0)), 0);
    // Ending the use of the mask brings the masked drawing onto the screen, so it has to come
    // before the read.
    ASSERT_EQ(MaskScreen_SetUse(0), 0);
    const std::vector<uint32_t> pixels = Read({0, 0, 64, 64});
    ASSERT_EQ(pixels.size(), 64u * 64u);
    int wrong = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const bool inBox = x >= 4 && x < 60 && y >= 4 && y < 60;
        // In the checkerboard a pixel shows where x and y are both even or both odd: (4, 4) turns
        // red, while (5, 4) keeps the green background.
        const bool shows = c.checker ? ((x ^ y) & 1) == 0 : c.fill == 0;
        wrong += pixels[size_t(y) * 64 + x] != (inBox && shows ? kRed : kGreen) ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  ASSERT_EQ(MaskScreen_Delete(), 0);
  EXPECT_EQ(g_D3D11MaskTargets.screenTexture, nullptr);
}

// A device set without a format for one of the two mask textures: the mask is made on the processor
// only, its textures are not, and masked drawing goes straight to the screen.
TEST_F(D3D11Shapes, AMaskWithoutItsTextureFormatsIsLoggedAndDrawsStraightToTheScreen) {
  struct Case {
    const char* name;
    DXGI_FORMAT* format;
    const char8_t* message;
  };
  const Case cases[] = {
      {"no screen format", &g_D3D11FormatSet.ScreenFormat,
       u8"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした"},
      {"no mask image format", &g_D3D11FormatSet.TextureFormat[50],
       u8"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::LogCapture log;
    // The format table is shared by the whole library, so the entry is blanked for the one call
    // and restored before the first ASSERT, which could otherwise leave the test with the entry
    // still unknown.
    const DXGI_FORMAT kept = *c.format;
    *c.format = DXGI_FORMAT_UNKNOWN;
    const int textures = g_GraphicsApi.liveCounts[D3D11Object_Texture2D];
    const int created = MaskScreen_Create();
    *c.format = kept;
    ASSERT_EQ(created, 0);
    EXPECT_TRUE(log.Contains(TestSupport::Utf8(c.message)));
    EXPECT_EQ(g_D3D11MaskTargets.imageTexture, nullptr);
    EXPECT_EQ(g_D3D11MaskTargets.screenTexture, nullptr);
    // Compares the number of live textures with the one before the call: if one of the two
    // textures could be made, it must not be left over when the other could not.
    EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_Texture2D], textures);
    // 0xff would hide the box behind a working mask.
    ASSERT_EQ(MaskScreen_Fill(1), 0);
    ASSERT_EQ(Draw2D_FillBox(4, 4, 12, 12, Color_PackScreen(0xD0, 0, 0)), 0);
    ASSERT_EQ(MaskScreen_SetUse(0), 0);
    EXPECT_EQ(Read({8, 8, 9, 9}), std::vector<uint32_t>{kRed});
    ASSERT_EQ(MaskScreen_Delete(), 0);
    Clear(0, 0, 0);
  }
}

TEST_F(D3D11Shapes, AGrowingMaskKeepsItsPixelsAndItsBinding) {
  ASSERT_EQ(MaskScreen_Create(), 0);
  ASSERT_EQ(MaskScreen_Fill(0), 0);
  ASSERT_EQ(MaskScreen_SetUse(1), 0);
  // Slot 0 now points at the mask's own screen, so the box drawn next lands there and not directly
  // on the back screen.
  ASSERT_EQ(g_D3D11StateCache.renderTargetViews[0], g_D3D11MaskTargets.screenTarget);
  // Drawn into the mask screen; the masked end copies it out too.
  ASSERT_EQ(Draw2D_FillBox(10, 10, 20, 20, Color_PackScreen(0xD0, 0, 0)), 0);
  DrawBatch_Flush();
  // Kept for comparing addresses only; after the mask has grown it must not be used as a view.
  ID3D11RenderTargetView* old = g_D3D11MaskTargets.screenTarget;
  // Grows the mask to 704 x 512 while it is in use, so new textures have to take over both the old
  // pixels and the bound slot.
  ASSERT_EQ(MaskScreen_CreateBuffers(1, kScreenWidth + 64, kScreenHeight + 32), 0);
  EXPECT_NE(g_D3D11MaskTargets.screenTarget, old);
  EXPECT_EQ(g_D3D11MaskTargets.width, kScreenWidth + 64);
  EXPECT_EQ(g_D3D11StateCache.renderTargetViews[0], g_D3D11MaskTargets.screenTarget) << "the slot follows";
  BASEIMAGE read = {};
  ID3D11Texture2D* staging = nullptr;
  const IntRect rect = {0, 0, 32, 32};
  // Reads the mask's screen texture itself, not the back screen, since the question is whether the
  // pixels moved to the new texture.
  ASSERT_EQ(Graphics_D3D11_Texture_MapForRead(g_D3D11MaskTargets.screenTexture, 0, 0, &rect, &read, &staging),
            0);
  uint32_t value = 0;
  // Pixel (15, 15) is in the middle of the box from 10 to 20, away from its edges.
  std::memcpy(&value, read.pixels + 15 * read.pitch + 15 * read.format.bytesPerPixel, 4);
  const ColorData& f = read.format;
  EXPECT_EQ(
      (value >> f.redShift & 255) << 16 | (value >> f.greenShift & 255) << 8 | (value >> f.blueShift & 255),
      kRed);
  // The staging texture belongs to the caller after the map. read.pixels points into it, so the
  // pixel is taken out before the unmap, and the release comes last.
  D3D11Ctx_Unmap(staging, 0);
  D3D11Obj_ReleaseTexture2D(staging);
  ASSERT_EQ(MaskScreen_Delete(), 0);
}

}  // namespace
