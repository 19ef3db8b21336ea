// Tiled draws of a skin part (cut from a larger image, as a window's edges and centre are) on each
// renderer, read back through the back end's screen read lock: whatever the rectangle's width and
// height, odd or even, one to one, stretched or a quarter turn, every pixel shows the part's texel
// under its centre, so each texel of a tile shows once (scale times at a whole scale) and the
// three renderers draw the same pixels. The grid is laid from the rectangle's centre taken down
// to a whole pixel; its tiles have their edges the origin's phase (with the origin's sign) and
// half a tile (rounded down, the grid having an odd count of tiles) before that centre, turned
// with the grid. Nothing of the neighbouring parts shows, and nothing beside the rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/image/color_data.h"
#include "media/system/system_core.h"
#include "tests/support/renderer_session.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/seeded_image.h"

namespace {

using namespace DiVod;
using TestSupport::kD3D11;
using TestSupport::kD3D9;
using TestSupport::kSoftware;
using TestSupport::Renderer;

constexpr int kTexelScreenWidth = 640, kTexelScreenHeight = 480;

// Every texel of the skin its own colour: a texel of the wrong column, row or part shows.
uint32_t TexelColour(int x, int y) {
  return static_cast<uint32_t>(x * 5) << 16 | static_cast<uint32_t>(y * 15) << 8 | 0x40u;
}

struct TexelCase {
  const char* name;
  int left, top, right, bottom;
  int partWidth, partHeight;  // the part is cut at (16, 0) of a 48 x 16 skin
  int originX, originY;
  int scale;
  int quarterTurns;  // 0 or 1, clockwise
  bool blended;      // under a white blend graph, alpha blended
};

const TexelCase kTexelCases[] = {
    // Grid corners half a pixel before the screen's edges, were they laid from the exact centre.
    {"odd both ways, at the screen's corner", 0, 0, 31, 31, 16, 16, 8, 8, 1, 0, false},
    {"odd width, even height", 40, 10, 85, 40, 16, 16, 0, 0, 1, 0, false},
    {"even width, odd height", 100, 10, 140, 43, 16, 16, 0, 0, 1, 0, false},
    {"odd both ways, an origin", 155, 10, 206, 47, 16, 16, 5, 3, 1, 0, false},
    {"odd both ways, a negative origin", 220, 10, 257, 41, 16, 16, -7, -12, 1, 0, false},
    {"even both ways", 270, 10, 310, 50, 16, 16, 5, 3, 1, 0, false},
    {"odd, twice the size", 40, 60, 101, 107, 16, 16, 3, 0, 2, 0, false},
    {"odd, three times the size", 120, 60, 217, 131, 16, 16, 4, 9, 3, 0, false},
    {"even, three times the size", 230, 60, 326, 156, 16, 16, 4, 9, 3, 0, false},
    {"a part of odd size over an odd rectangle", 10, 170, 47, 199, 7, 5, 2, 1, 1, 0, false},
    {"a part of odd size over an even rectangle", 60, 170, 100, 200, 7, 5, -3, 4, 1, 0, false},
    {"a part of odd size, odd, twice the size", 120, 170, 177, 213, 7, 5, 0, 0, 2, 0, false},
    {"odd under a blend graph", 200, 170, 247, 205, 16, 16, 5, 3, 1, 0, true},
    {"odd, a quarter turn, corners above the screen", 340, 10, 381, 45, 16, 16, 6, 2, 1, 1, false},
    {"odd, a quarter turn twice the size, corners above the screen", 400, 10, 471, 85, 16, 16, 0, 5, 2, 1, false},
};

int FloorDiv(double value, double step) { return static_cast<int>(std::floor(value / step)); }
int Wrap(int value, int size) { return (value % size + size) % size; }

// The skin texel (x, y) the screen pixel (x, y) of a case shows.
uint32_t TexelExpected(const TexelCase& c, int x, int y) {
  const int centreX = c.left + (c.right - c.left) / 2, centreY = c.top + (c.bottom - c.top) / 2;
  const double dx = x + 0.5 - centreX, dy = y + 0.5 - centreY;
  const double alongRow = c.quarterTurns == 0 ? dx : dy, alongColumn = c.quarterTurns == 0 ? dy : -dx;
  const int u = Wrap(FloorDiv(alongRow, c.scale) + c.originX % c.partWidth + c.partWidth / 2, c.partWidth);
  const int v =
      Wrap(FloorDiv(alongColumn, c.scale) + c.originY % c.partHeight + c.partHeight / 2, c.partHeight);
  return TexelColour(16 + u, v);
}

class TiledTexels : public ::testing::TestWithParam<Renderer> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        TestSupport::StartLibraryOn(GetParam(), kTexelScreenWidth, kTexelScreenHeight, "tiled_texels"));
    ASSERT_EQ(DrawState_SetSampleFilter(0), 0);
  }
  void TearDown() override {
    Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
    GraphicsConfig_SetUseHardware(1);
  }
};

TEST_P(TiledTexels, EveryTexelOfATileOnceWhateverTheRectanglesSize) {
  // Without alpha, as a window skin is: the software renderer copies its texels.
  TestSupport::SeededImage skin(48, 16, 1);
  ASSERT_EQ(ColorData_SetXRGB8(&skin.base.format), 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 48; ++x)
      skin.pixels[static_cast<size_t>(y) * 48 + x] = 0xFF000000u | TexelColour(x, y);
  const int whole = GraphHandle_CreateFromBaseImage(&skin.base, nullptr, 1, 0);
  ASSERT_GE(whole, 0);
  TestSupport::SeededImage white(16, 16, 2);
  for (uint32_t& pixel : white.pixels) pixel = 0xFFFFFFFFu;
  GraphCreateSetting_SetBlendImage(1);
  const int blend = GraphHandle_CreateFromBaseImage(&white.base, nullptr, 1, 0);
  GraphCreateSetting_SetBlendImage(0);
  ASSERT_GE(blend, 0);
  for (const TexelCase& c : kTexelCases) {
    const int part = GraphHandle_DeriveRect(16, 0, c.partWidth, c.partHeight, whole);
    ASSERT_GE(part, 0) << c.name;
    if (c.blended) {
      DrawState_SetBlendMode(1, 255);
      ASSERT_EQ(DrawState_SetBlendGraph(blend, 1, 0, 100), 0);
    }
    ASSERT_EQ(Draw2D_GraphTiled(c.left, c.top, c.right, c.bottom, c.originX, c.originY, c.scale,
                                c.quarterTurns * std::acos(-1.0) / 2.0, part, 0),
              0)
        << c.name;
    if (c.blended) {
      DrawState_SetBlendGraph(-1, 0, 0, 0);
      DrawState_SetBlendMode(0, 255);
    }
  }
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kTexelScreenWidth, kTexelScreenHeight);
  ASSERT_EQ(screen.size(), static_cast<size_t>(kTexelScreenWidth) * kTexelScreenHeight);
  for (const TexelCase& c : kTexelCases) {
    int wrong = 0, spilled = 0;
    std::ostringstream first;
    // The rectangle and a margin of two pixels round it (on the screen), which stays black.
    for (int y = std::max(c.top - 2, 0); y < c.bottom + 2; ++y) {
      for (int x = std::max(c.left - 2, 0); x < c.right + 2; ++x) {
        const uint32_t got = screen[static_cast<size_t>(y) * kTexelScreenWidth + x];
        if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) {
          spilled += got != 0;
          continue;
        }
        const uint32_t want = TexelExpected(c, x, y);
        // The blend stages may round a channel by a step or two; a texel apart is 5 at least.
        const bool shown = c.blended ? TestSupport::ChannelDifference(got, want) <= 2 : got == want;
        if (!shown && wrong++ == 0)
          first << "first at (" << x - c.left << ", " << y - c.top << ") of the rectangle: got " << std::hex
                << got << ", want " << want;
      }
    }
    EXPECT_EQ(wrong, 0) << c.name << ": " << first.str();
    EXPECT_EQ(spilled, 0) << c.name;
  }
}

// At one and a half times the size a tile of a two-texel part is three pixels wide and the grid's
// corners fall on pixel centres: each tile then starts at the pixel whose centre is its corner, as
// a device covers a left edge through a pixel centre. The texel edges inside a tile fall between
// centres, so where each tile starts is all the pixels tell.
TEST_P(TiledTexels, TilesWithCornersOnPixelCentresStartAtThosePixels) {
  TestSupport::SeededImage part(2, 1, 4);
  ASSERT_EQ(ColorData_SetXRGB8(&part.base.format), 0);
  part.pixels[0] = 0xFFFF0000u;
  part.pixels[1] = 0xFF00FF00u;
  const int graph = GraphHandle_CreateFromBaseImage(&part.base, nullptr, 1, 0);
  ASSERT_GE(graph, 0);
  struct Row {
    int left, right, top;
  };
  const Row rows[] = {{20, 81, 300}, {120, 200, 310}, {230, 263, 320}};
  for (const Row& r : rows)
    ASSERT_EQ(Draw2D_GraphTiled(r.left, r.top, r.right, r.top + 2, 0, 0, 1.5, 0.0, graph, 0), 0);
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kTexelScreenWidth, kTexelScreenHeight);
  ASSERT_EQ(screen.size(), static_cast<size_t>(kTexelScreenWidth) * kTexelScreenHeight);
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "row from x " << r.left << " to " << r.right);
    // The texel under a pixel's centre: the grid's corners lie 1.5 pixels before the rectangle's
    // centre (taken down to a whole pixel) and every 3 pixels from there.
    const int centre = r.left + (r.right - r.left) / 2;
    const auto texel = [&](int x) {
      return Wrap(static_cast<int>(std::floor((x + 0.5 - centre) / 1.5)) + 1, 2);
    };
    std::vector<int> expected, got;
    for (int x = r.left; x < r.right; ++x) {
      if (texel(x) == 0 && (x == r.left || texel(x - 1) == 1)) expected.push_back(x);
      const auto red = [&](int at) {
        const uint32_t pixel = screen[static_cast<size_t>(r.top) * kTexelScreenWidth + at];
        return (pixel >> 16 & 0xFF) > 0x80 && (pixel >> 8 & 0xFF) < 0x80;
      };
      if (red(x) && (x == r.left || !red(x - 1))) got.push_back(x);
    }
    ASSERT_GT(expected.size(), 5u);
    EXPECT_EQ(got, expected) << "the columns where a tile starts";
  }
  EXPECT_EQ(GraphHandle_Delete(graph), 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, TiledTexels, ::testing::Values(kD3D11, kD3D9, kSoftware),
                         TestSupport::RendererName);

}  // namespace
