// Free quadrangles, blend-graph quadrangles and textured quad lists on the machine's Direct3D 9
// (under Wine), read back through the screen read lock. Against the same scene drawn on Direct3D
// 11: bilinear trapezoid interiors and an upright free quad at whole corners (a picture stretched
// twice, bilinear) within 2 per channel, whole-position draws under point sampling exact. Under a blend graph
// against Direct3D 11 and against Direct3D 9's own draws of the same graph pixels, within 2.
// Rectangles cut one to one, against the texels and Direct3D 11's pixels, exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_save.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/system/system_core.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/shared_library_start.h"

namespace {

using namespace DiVod;
using TestSupport::ChannelDifference;

constexpr int kQuadSceneWidth = 400, kQuadSceneHeight = 280;

// A square opaque image (0xAARRGGBB) as a BASEIMAGE.
struct SquareImage {
  std::vector<uint32_t> pixels;
  BASEIMAGE base = {};
  explicit SquareImage(int side = 64) : pixels(static_cast<size_t>(side) * side) {
    ColorData_SetARGB8(&base.format);
    base.width = side;
    base.height = side;
    base.pitch = side * 4;
    base.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  }
};

SquareImage Gradient() {
  SquareImage image;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      image.pixels[y * 64 + x] = 0xFF000000u | (4u * x) << 16 | (4u * y) << 8 | (255u - 2 * x - 2 * y);
  return image;
}

SquareImage Noise(unsigned seed, int side = 64) {
  SquareImage image(side);
  std::mt19937 random(seed);
  for (uint32_t& pixel : image.pixels) pixel = 0xFF000000u | (random() & 0xFFFFFF);
  return image;
}

// Grey noise for a blend graph, so a blend coordinate off by a pixel shows.
SquareImage GreyNoise(unsigned seed, int side = 64) {
  SquareImage image(side);
  std::mt19937 random(seed);
  for (uint32_t& pixel : image.pixels) {
    const uint32_t level = random() & 0xFF;
    pixel = 0xFF000000u | level << 16 | level << 8 | level;
  }
  return image;
}

// The trapezoid of the scene, corners in the front end's order: top-left, top-right,
// bottom-right, bottom-left.
constexpr float kPlainTrapezoid[8] = {20, 20, 180, 20, 150, 120, 50, 120};
// An upright free quad at whole corners, twice the noise graph's size.
constexpr float kUprightQuad[8] = {20, 140, 148, 140, 148, 268, 20, 268};

// The cases share one start per device, which the next draw on the same device takes over: a case
// draws on the device that ran last first. Each draw gives back its graphs.
class D3D9QuadPixels : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void TearDown() override { TestSupport::LeaveSharedLibrary(); }
};

// The scene's pixels on the renderer's start (Direct3D 9 on the machine's 9Ex device).
template <typename Scene>
std::vector<uint32_t> DrawOn(TestSupport::Renderer renderer, Scene scene) {
  const ::testing::AssertionResult started = TestSupport::UseSharedDevice(renderer, "d3d9_quad_pixels");
  EXPECT_TRUE(started) << (renderer == TestSupport::kD3D9 ? "Direct3D 9" : "Direct3D 11");
  if (!started) return {};
  std::vector<uint32_t> pixels = scene();
  GraphHandle_DeleteAll();
  return pixels;
}

// Draws the list of three quads cut from the graph at whole positions, placed as the front end
// places its glyphs, with (x, y) the first quad's top-left corner.
void DrawQuadList(int graph, float x, float y, int transparent) {
  const float shift = GraphicsCaps_SkipsHalfPixelOffset() ? 0.0f : -0.5f;
  std::vector<float> corners;
  for (int q = 0; q < 3; ++q) {
    const float left = x + 36 * q + shift, top = y + shift, u0 = q * 16 / 64.0f, u1 = (q * 16 + 30) / 64.0f;
    const float quad[16] = {left, top,      u0, 0,          left + 30, top,      u1, 0,
                            left, top + 40, u0, 40 / 64.0f, left + 30, top + 40, u1, 40 / 64.0f};
    corners.insert(corners.end(), quad, quad + 16);
  }
  const TexturedQuadBatch batch = {3, corners.data(), graph, transparent};
  Draw2D_TexturedQuads(&batch);
}

// Draws the scene on the API the library started with and reads it back.
std::vector<uint32_t> DrawScene() {
  SquareImage gradientImage = Gradient(), noiseImage = Noise(31);
  const int gradient = GraphHandle_CreateFromBaseImage(&gradientImage.base, nullptr, 1, 0);
  const int noise = GraphHandle_CreateFromBaseImage(&noiseImage.base, nullptr, 1, 0);
  if (gradient < 0 || noise < 0) return {};
  DrawScreen_SetTarget(kDrawTargetBackScreen);
  DrawScreen_ClearAll();
  DrawState_SetBlendMode(0, 255);
  const float* p = kPlainTrapezoid;
  DrawState_SetSampleFilter(1);
  Draw2D_GraphQuadF(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], gradient, 0);
  const float* u = kUprightQuad;
  Draw2D_GraphQuadF(u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], noise, 0);
  DrawState_SetSampleFilter(0);
  // Whole positions, point sampling: a graph stretched about a pivot (a free quad the front end
  // aligns to pixels), and quads of a list placed as the front end places its glyphs.
  Draw2D_GraphRotatedPivot(200, 20, 0, 0, 1.0, 2.0, 0.0, noise, 0, 0, 0);
  DrawQuadList(noise, 280, 20, 0);
  return TestSupport::ReadLockedScreen(kQuadSceneWidth, kQuadSceneHeight);
}

// Whether pixel (x, y)'s centre lies inside the quadrangle (front-end corner order) at least
// `margin` pixels from every edge.
bool Inside(const float q[8], int x, int y, double margin) {
  const double px = x + 0.5, py = y + 0.5;
  for (int k = 0; k < 4; ++k) {
    const double ax = q[2 * k], ay = q[2 * k + 1], bx = q[(2 * k + 2) % 8], by = q[(2 * k + 3) % 8];
    const double length = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
    // Clockwise on the screen: the inside is to the right of each edge.
    const double distance = ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / length;
    if (distance < margin) return false;
  }
  return true;
}

// The largest channel difference between two equal-sized rectangles of a screen, and how many
// pixels differ by more than `tolerance`.
int Mismatches(const std::vector<uint32_t>& screen, int left, int top, int otherLeft, int otherTop, int width,
               int height, int tolerance, int* worst) {
  int over = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int difference =
          ChannelDifference(screen[static_cast<size_t>(top + y) * kQuadSceneWidth + left + x],
                            screen[static_cast<size_t>(otherTop + y) * kQuadSceneWidth + otherLeft + x]);
      *worst = std::max(*worst, difference);
      over += difference > tolerance;
    }
  }
  return over;
}

struct ComparedRegion {
  const char* name;
  int left, top, right, bottom;  // for the rectangles
  const float* quad;             // or a quadrangle's interior
  int tolerance;
};

TEST_F(D3D9QuadPixels, QuadDrawsMatchDirect3D11) {
  const std::vector<uint32_t> d3d9 = DrawOn(TestSupport::kD3D9, DrawScene);
  const std::vector<uint32_t> d3d11 = DrawOn(TestSupport::kD3D11, DrawScene);
  ASSERT_EQ(d3d9.size(), static_cast<size_t>(kQuadSceneWidth) * kQuadSceneHeight);
  ASSERT_EQ(d3d11.size(), d3d9.size());

  const ComparedRegion regions[] = {
      {"bilinear trapezoid interior", 0, 0, 0, 0, kPlainTrapezoid, 2},
      {"upright free quad at whole corners, bilinear, interior", 0, 0, 0, 0, kUprightQuad, 2},
      {"free quad stretched about a pivot at whole positions, point sampling", 200, 20, 264, 148, nullptr, 0},
      {"quad list at whole positions, point sampling", 280, 20, 382, 60, nullptr, 0},
  };
  for (const ComparedRegion& r : regions) {
    int compared = 0, worst = 0, over = 0;
    for (int y = 0; y < kQuadSceneHeight; ++y) {
      for (int x = 0; x < kQuadSceneWidth; ++x) {
        const bool in = r.quad != nullptr ? Inside(r.quad, x, y, 2.0)
                                          : x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        if (!in) continue;
        ++compared;
        const size_t at = static_cast<size_t>(y) * kQuadSceneWidth + x;
        const int difference = ChannelDifference(d3d9[at], d3d11[at]);
        worst = std::max(worst, difference);
        over += difference > r.tolerance;
      }
    }
    EXPECT_GT(compared, 500) << r.name;
    EXPECT_EQ(over, 0) << r.name << ": largest difference " << worst;
  }
}

// The blend-graph scene: a quad list over clipped draws of the same graph parts, and a 50 x 50
// square turned (by the angle of a 3-4-5 triangle, so with whole corners about its centre) over
// the two-map quadrangle of the same corners, and the square stretched a quarter turn about a
// whole pivot; read back. The blend graphs are blend images under
// a soft border, as a rule transition draws them.
std::vector<uint32_t> DrawBlendScene() {
  SquareImage noiseImage = Noise(31), greyImage = GreyNoise(7), smallImage = Noise(43, 50),
              smallGrey = GreyNoise(9, 50);
  const int noise = GraphHandle_CreateFromBaseImage(&noiseImage.base, nullptr, 1, 0);
  const int small = GraphHandle_CreateFromBaseImage(&smallImage.base, nullptr, 1, 0);
  GraphCreateSetting_SetBlendImage(1);
  const int grey = GraphHandle_CreateFromBaseImage(&greyImage.base, nullptr, 1, 0);
  const int smallBlend = GraphHandle_CreateFromBaseImage(&smallGrey.base, nullptr, 1, 0);
  GraphCreateSetting_SetBlendImage(0);
  if (noise < 0 || grey < 0 || small < 0 || smallBlend < 0) return {};
  DrawScreen_SetTarget(kDrawTargetBackScreen);
  DrawScreen_ClearAll();
  DrawState_SetBlendMode(0, 255);

  DrawState_SetSampleFilter(0);
  if (DrawState_SetBlendGraph(grey, 1, 128, 64) != 0) return {};
  DrawQuadList(noise, 20, 20, 1);
  for (int q = 0; q < 3; ++q)
    if (Draw2D_GraphRect(20 + 36 * q, 100, 16 * q, 0, 30, 40, noise, 1, 0, 0) != 0) return {};

  DrawState_SetSampleFilter(1);
  if (DrawState_SetBlendGraph(smallBlend, 1, 100, 100) != 0) return {};
  if (Draw2D_GraphRotated(250.0f, 60.0f, 1.0, std::atan2(3.0, 4.0), small, 1, 0, 0) != 0) return {};
  if (Draw2D_GraphQuadF(245, 145, 285, 175, 255, 215, 215, 185, small, 1) != 0) return {};
  // A quarter turn stretched about a whole pivot: a free quad at whole corners (310, 110) to
  // (370, 160).
  if (Draw2D_GraphRotatedPivot(370, 110, 0, 0, 1.0, 1.2, std::acos(-1.0) / 2, small, 1, 0, 0) != 0) return {};
  DrawState_SetBlendGraph(-1, 0, 0, 0);
  DrawState_SetSampleFilter(0);
  return TestSupport::ReadLockedScreen(kQuadSceneWidth, kQuadSceneHeight);
}

// Under a blend graph the Direct3D 9 quad draws meet it where their pixels lie in the graph: the
// quad list against clipped draws of the same graph parts, and the two-map quadrangle against the
// rotated draw of the same square (both carry the blend graph along with the graph's pixels);
// and every one of them draws as on Direct3D 11.
TEST_F(D3D9QuadPixels, TheBlendGraphLiesOnTheGraphInEveryQuad) {
  const std::vector<uint32_t> d3d11 = DrawOn(TestSupport::kD3D11, DrawBlendScene);
  const std::vector<uint32_t> screen = DrawOn(TestSupport::kD3D9, DrawBlendScene);
  ASSERT_EQ(screen.size(), static_cast<size_t>(kQuadSceneWidth) * kQuadSceneHeight);
  ASSERT_EQ(d3d11.size(), screen.size());

  int worst = 0;
  EXPECT_EQ(Mismatches(screen, 20, 20, 20, 100, 102, 40, 2, &worst), 0)
      << "quad list against clipped draws, largest difference " << worst;
  // Only the middle of the square: its edges are drawn by different triangles.
  const float turned[8] = {245, 25, 285, 55, 255, 95, 215, 65};
  int over = 0, compared = 0;
  worst = 0;
  for (int y = 20; y < 100; ++y) {
    for (int x = 200; x < 300; ++x) {
      if (!Inside(turned, x, y, 2.0)) continue;
      ++compared;
      const int difference = ChannelDifference(screen[static_cast<size_t>(y) * kQuadSceneWidth + x],
                                               screen[static_cast<size_t>(y + 120) * kQuadSceneWidth + x]);
      worst = std::max(worst, difference);
      over += difference > 2;
    }
  }
  EXPECT_GT(compared, 1000);
  EXPECT_EQ(over, 0) << "two-map quadrangle against the rotated draw, largest difference " << worst;

  // Against Direct3D 11: the quad list and the clipped draws whole, the turned squares inside
  // their edges.
  const float quadrangle[8] = {245, 145, 285, 175, 255, 215, 215, 185};
  const float pivoted[8] = {310, 110, 370, 110, 370, 160, 310, 160};
  over = compared = worst = 0;
  for (int y = 0; y < kQuadSceneHeight; ++y) {
    for (int x = 0; x < kQuadSceneWidth; ++x) {
      const bool in = (x >= 20 && x < 122 && ((y >= 20 && y < 60) || (y >= 100 && y < 140))) ||
                      Inside(turned, x, y, 2.0) || Inside(quadrangle, x, y, 2.0) ||
                      Inside(pivoted, x, y, 2.0);
      if (!in) continue;
      ++compared;
      const size_t at = static_cast<size_t>(y) * kQuadSceneWidth + x;
      const int difference = ChannelDifference(screen[at], d3d11[at]);
      worst = std::max(worst, difference);
      over += difference > 2;
    }
  }
  EXPECT_GT(compared, 8000);
  EXPECT_EQ(over, 0) << "against Direct3D 11, largest difference " << worst;
}

// Rectangles cut from a graph one to one (an odd width, so the halves differ), mirrored every way,
// at whole and at quarter positions, point sampled and bilinear, and under a blend graph of type 0
// at ratio 0 (the graph itself): each pixel shows the texel under its centre.
struct RectCut {
  const char* name;
  float x, y;
  int mirrorX, mirrorY;
  int sampling;
  bool blendGraph;
};
constexpr int kCutX = 5, kCutY = 7, kCutWidth = 33, kCutHeight = 20;
constexpr RectCut kRectCuts[] = {
    {"whole position, point", 20, 160, 0, 0, 0, false},
    {"mirrored in x, point", 60, 160, 1, 0, 0, false},
    {"mirrored in y, point", 100, 160, 0, 1, 0, false},
    {"mirrored both ways, point", 140, 160, 1, 1, 0, false},
    {"quarter position, point", 180.25f, 160.25f, 0, 0, 0, false},
    {"whole position, bilinear", 20, 200, 0, 0, 1, false},
    {"mirrored in x, bilinear", 60, 200, 1, 0, 1, false},
    {"mirrored both ways, bilinear", 100, 200, 1, 1, 1, false},
    {"whole position, bilinear, under a blend graph", 140, 200, 0, 0, 1, true},
    {"quarter position, point, under a blend graph", 180.25f, 200.25f, 1, 0, 0, true},
};

std::vector<uint32_t> DrawRectCuts(SquareImage& image) {
  SquareImage blendImage = Noise(53);
  const int graph = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
  const int blend = GraphHandle_CreateFromBaseImage(&blendImage.base, nullptr, 1, 0);
  if (graph < 0 || blend < 0) return {};
  DrawScreen_SetTarget(kDrawTargetBackScreen);
  DrawScreen_ClearAll();
  DrawState_SetBlendMode(0, 255);
  for (const RectCut& c : kRectCuts) {
    DrawState_SetSampleFilter(c.sampling);
    if (c.blendGraph && DrawState_SetBlendGraph(blend, 0, 0, 0) != 0) return {};
    if (Draw2D_GraphRectF(c.x, c.y, kCutX, kCutY, kCutWidth, kCutHeight, graph, 0, c.mirrorX, c.mirrorY) != 0)
      return {};
    DrawState_SetBlendGraph(-1, 0, 0, 0);
  }
  DrawState_SetSampleFilter(0);
  std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kQuadSceneWidth, kQuadSceneHeight);
  GraphHandle_Delete(graph);
  GraphHandle_Delete(blend);
  return screen;
}

TEST_F(D3D9QuadPixels, RectangleCutOneToOneShowsEachTexelOnceOnBothDevices) {
  SquareImage image = Noise(47);
  const std::vector<uint32_t> d3d9 = DrawOn(TestSupport::kD3D9, [&] { return DrawRectCuts(image); });
  const std::vector<uint32_t> d3d11 = DrawOn(TestSupport::kD3D11, [&] { return DrawRectCuts(image); });
  ASSERT_EQ(d3d9.size(), static_cast<size_t>(kQuadSceneWidth) * kQuadSceneHeight);
  ASSERT_EQ(d3d11.size(), d3d9.size());
  for (const RectCut& c : kRectCuts) {
    // The pixels whose centres lie inside the rectangle, and a ring of one pixel around them.
    const int left = static_cast<int>(std::ceil(c.x - 0.5f)), top = static_cast<int>(std::ceil(c.y - 0.5f));
    int modelOver = 0, devicesOver = 0, worst = 0;
    for (int y = top - 1; y <= top + kCutHeight; ++y) {
      for (int x = left - 1; x <= left + kCutWidth; ++x) {
        const size_t at = static_cast<size_t>(y) * kQuadSceneWidth + x;
        const int i = x - left, j = y - top;
        uint32_t expected = 0;
        if (i >= 0 && i < kCutWidth && j >= 0 && j < kCutHeight) {
          const int u = kCutX + (c.mirrorX ? kCutWidth - 1 - i : i), v = kCutY + (c.mirrorY ? kCutHeight - 1 - j : j);
          expected = image.pixels[static_cast<size_t>(v) * 64 + u] & 0xFFFFFF;
        }
        const int difference = ChannelDifference(d3d9[at], expected);
        worst = std::max(worst, difference);
        modelOver += difference != 0;
        devicesOver += (d3d9[at] & 0xFFFFFF) != (d3d11[at] & 0xFFFFFF);
      }
    }
    EXPECT_EQ(modelOver, 0) << c.name << ": Direct3D 9 against the texels, largest difference " << worst;
    EXPECT_EQ(devicesOver, 0) << c.name << ": pixels unlike Direct3D 11's";
  }
}

}  // namespace
