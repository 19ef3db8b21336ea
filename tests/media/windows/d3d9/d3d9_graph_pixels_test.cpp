// Graphs on the machine's Direct3D 9 (under Wine), read back through the back end's own screen
// read lock: whole-position draws under point sampling equal the image pixel for pixel, doubled
// stretches repeat each pixel, a quarter turn moves every pixel exactly, a draw cut by the area's
// edge shows its remaining part, a graph cut into several textures lands seamless, and
// single-pixel reads agree with the lock. A part cut from a larger image (as a window skin's
// corner, edge or centre is), drawn one-to-one, stretched, tiled (upright and a quarter turn, at
// scales 1 to 3, plain and under a blend graph) and as an upright free quad at whole corners
// (plain and under a blend graph), shows on every pixel the part's texel the
// nearest-texel rule names, the texel under the pixel's centre (texel of pixel x = floor((x + 0.5)
// x part width / drawn width) from the draw's left edge; a tile grid repeats that from its tiles'
// edges), nothing of the neighbouring parts, and nothing beside the drawn rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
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
#include "media/soft/mem_image.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/soft_rotated_blit.h"
#include "media/system/system_core.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "tests/support/graphics_caps_forcing.h"
#include "tests/support/library_session.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/seeded_image.h"

namespace {

using namespace DiVod;

using Image = TestSupport::SeededImage;

constexpr int kSkinPart = 16;
constexpr int kSkinScreenWidth = 640, kSkinScreenHeight = 480;

// Three parts side by side, every texel its own colour: a texel taken from the wrong column, row
// or part shows.
uint32_t SkinTexel(int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>(x * 5) << 16 | static_cast<uint32_t>(y * 15) << 8 | 0x40u;
}

int FloorOfQuotient(double value, double step) { return static_cast<int>(std::floor(value / step)); }

int WrapIntoPart(int value, int size) { return (value % size + size) % size; }

// TiledBlended and QuadBlended: under a white blend graph that shows the whole part, alpha
// blended. Quad: a free quad at the rectangle's four corners.
enum class SkinDraw { Unscaled, Stretched, StretchedF, Tiled, TiledBlended, Quad, QuadBlended };

struct SkinCase {
  const char* name;
  SkinDraw draw;
  int left, top, right, bottom;
  // Tiled only: origin, scale and the grid's turn in quarter turns clockwise (0 or 1).
  int originX, originY;
  double scale;
  int quarterTurns;
};

// Sizes whose pixel centres never fall on a texel's edge, so the nearest texel is never a tie.
const SkinCase kSkinCases[] = {
    {"one to one", SkinDraw::Unscaled, 10, 10, 26, 26, 0, 0, 1.0, 0},
    {"one to one through the float stretch (a window's corner)", SkinDraw::StretchedF, 40, 10, 56, 26, 0, 0,
     1.0, 0},
    {"three times as wide", SkinDraw::Stretched, 70, 10, 118, 26, 0, 0, 1.0, 0},
    {"five times as wide, twice as high", SkinDraw::StretchedF, 130, 10, 210, 42, 0, 0, 1.0, 0},
    {"seven times as wide, three times as high", SkinDraw::Stretched, 220, 10, 332, 58, 0, 0, 1.0, 0},
    {"tiled one to one from the centre", SkinDraw::Tiled, 10, 80, 110, 120, 0, 0, 1.0, 0},
    {"tiled one to one with an origin", SkinDraw::Tiled, 130, 80, 220, 110, 5, 3, 1.0, 0},
    {"tiled one to one, a negative origin", SkinDraw::Tiled, 240, 80, 300, 140, -7, -12, 1.0, 0},
    {"tiled at scale 2", SkinDraw::Tiled, 10, 160, 130, 224, 3, 0, 2.0, 0},
    {"tiled at scale 3 with an origin", SkinDraw::Tiled, 150, 160, 346, 256, 4, 9, 3.0, 0},
    {"tiled a quarter turn with an origin", SkinDraw::Tiled, 370, 80, 450, 140, 6, 2, 1.0, 1},
    {"tiled a quarter turn at scale 2", SkinDraw::Tiled, 370, 160, 470, 240, 0, 5, 2.0, 1},
    {"tiled under a blend graph", SkinDraw::TiledBlended, 10, 290, 100, 340, 5, 3, 1.0, 0},
    {"a free quad one to one", SkinDraw::Quad, 10, 370, 26, 386, 0, 0, 1.0, 0},
    {"a free quad twice as wide and high", SkinDraw::Quad, 40, 370, 72, 402, 0, 0, 1.0, 0},
    {"a free quad three times as wide, twice as high", SkinDraw::Quad, 90, 370, 138, 402, 0, 0, 1.0, 0},
    {"a free quad twice as wide and high under a blend graph", SkinDraw::QuadBlended, 160, 370, 192, 402, 0,
     0, 1.0, 0},
};

// The part texel the screen pixel (x, y) of a case shows.
uint32_t SkinExpected(const SkinCase& c, int x, int y) {
  int u = 0, v = 0;
  if (c.draw == SkinDraw::Tiled || c.draw == SkinDraw::TiledBlended) {
    // The pixel centre from the rectangle's centre, turned back into the grid's axes: the grid's
    // tiles have their edges the origin and half a tile (an odd count of tiles) before the centre.
    const double dx = x + 0.5 - (c.left + 0.5 * (c.right - c.left));
    const double dy = y + 0.5 - (c.top + 0.5 * (c.bottom - c.top));
    const double alongRow = c.quarterTurns == 0 ? dx : dy, alongColumn = c.quarterTurns == 0 ? dy : -dx;
    u = WrapIntoPart(FloorOfQuotient(alongRow + (c.originX % kSkinPart + kSkinPart / 2) * c.scale, c.scale),
                     kSkinPart);
    v = WrapIntoPart(
        FloorOfQuotient(alongColumn + (c.originY % kSkinPart + kSkinPart / 2) * c.scale, c.scale), kSkinPart);
  } else {
    u = FloorOfQuotient((x - c.left + 0.5) * kSkinPart, c.right - c.left);
    v = FloorOfQuotient((y - c.top + 0.5) * kSkinPart, c.bottom - c.top);
  }
  return SkinTexel(kSkinPart + u, v) & 0xFFFFFF;
}

class D3D9GraphPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphicsConfig_SetUseDirect3D11(0);
    ASSERT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(1), 0);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d9_graph_pixels"), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D9);
    DrawScreen_SetTarget(kDrawTargetBackScreen);
    DrawScreen_ClearAll();
    DrawState_SetBlendMode(0, 255);
  }
  void TearDown() override {
    Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
  }
};

TEST_F(D3D9GraphPixels, WholePositionDrawsEqualTheImage) {
  Image image(100, 60, 17);
  const int graph = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(Draw2D_Graph(5, 7, graph, 0), 0);
  ASSERT_EQ(Draw2D_GraphStretched(200, 10, 400, 130, graph, 0), 0);
  ASSERT_EQ(Draw2D_Graph(-30, 300, graph, 0), 0);
  // A quarter turn about (250, 250): graph pixel (px, py) lands on (279 - py, 200 + px).
  ASSERT_EQ(Draw2D_GraphRotated(250.0f, 250.0f, 1.0, std::acos(-1.0) / 2.0, graph, 0, 0, 0), 0);
  const int width = 420, height = 380;
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(width, height);
  ASSERT_EQ(screen.size(), static_cast<size_t>(width) * height);
  const auto at = [&](int x, int y) { return screen[static_cast<size_t>(y) * width + x]; };
  int plain = 0, stretched = 0, cut = 0, turned = 0, outside = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = at(x, y);
      if (x >= 5 && x < 105 && y >= 7 && y < 67) {
        plain += pixel != image.At(x - 5, y - 7);
      } else if (x >= 200 && x < 400 && y >= 10 && y < 130) {
        stretched += pixel != image.At((x - 200) / 2, (y - 10) / 2);
      } else if (x < 70 && y >= 300 && y < 360) {
        cut += pixel != image.At(x + 30, y - 300);
      } else if (x >= 220 && x < 280 && y >= 200 && y < 300) {
        turned += pixel != image.At(y - 200, 279 - x);
      } else {
        outside += pixel != 0;
      }
    }
  }
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(stretched, 0) << "each pixel twice in both directions";
  EXPECT_EQ(cut, 0) << "the part right of the edge";
  EXPECT_EQ(turned, 0) << "a quarter turn is exact";
  EXPECT_EQ(outside, 0);
  uint32_t colour = 0;
  ASSERT_EQ(DrawScreen_GetPixel(5 + 37, 7 + 21, &colour), 0);
  EXPECT_EQ(colour & 0xFFFFFF, image.At(37, 21));
}

// Mirrored turns on the device and through the software renderer's rotated blit, at whole
// positions: odd, even and mixed sides, unturned and a quarter turn, unscaled and doubled, mirrored
// across, upside down and both. Every pixel matches, so a turned picture stays put when a game
// switches renderer.
TEST_F(D3D9GraphPixels, MirroredTurnsEqualTheSoftwareRenderer) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{21, 15}, {20, 14}, {21, 14}, {14, 21}};
  constexpr int kCell = 64, kColumns = 9, kWidth = kCell * kColumns, kHeight = kCell * 6;
  MemImg_InitTables();
  MemImg_SetBlendMode(0, 0);
  MemImg_SetDrawBright(0xFFFFFF);
  const IntRect whole = {0, 0, kWidth, kHeight};
  MemImg_SetDrawArea(&whole);
  MEMIMG soft = {};
  ASSERT_EQ(MemImg_Setup(&soft, kWidth, kHeight, 0, MemImgColor_32, 0, 0, 0), 0);
  for (int y = 0; y < kHeight; ++y) std::memset(soft.pixels + static_cast<intptr_t>(y) * soft.base->pitch, 0, kWidth * 4);
  std::vector<std::string> names;
  int cell = 0;
  for (size_t k = 0; k < std::size(sizes); ++k) {
    Image image(sizes[k].width, sizes[k].height, 40 + static_cast<unsigned>(k));
    const int graph = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
    ASSERT_GE(graph, 0);
    MEMIMG source = {};
    ASSERT_EQ(MemImg_Setup(&source, sizes[k].width, sizes[k].height, 0, MemImgColor_32, 0, 0, 0), 0);
    for (int y = 0; y < sizes[k].height; ++y)
      std::memcpy(source.pixels + static_cast<intptr_t>(y) * source.base->pitch,
                  image.pixels.data() + static_cast<size_t>(y) * sizes[k].width, sizes[k].width * 4);
    for (int turn = 0; turn < 2; ++turn)
      for (int scale = 1; scale <= 2; ++scale)
        for (int mirror = 1; mirror < 4; ++mirror, ++cell) {
          const int x = (cell % kColumns) * kCell + kCell / 2, y = (cell / kColumns) * kCell + kCell / 2;
          const double angle = turn * std::acos(-1.0) / 2.0;
          ASSERT_EQ(Draw2D_GraphRotated(static_cast<float>(x), static_cast<float>(y), scale, angle, graph, 0,
                                        mirror & 1, mirror >> 1),
                    0);
          MemImg_DrawRotated(&soft, &source, x, y, static_cast<float>(angle), static_cast<float>(scale),
                             static_cast<float>(scale), 0, mirror & 1, mirror >> 1, nullptr);
          names.push_back(std::to_string(sizes[k].width) + "x" + std::to_string(sizes[k].height) +
                          (turn ? " quarter turn" : " unturned") + " scale " + std::to_string(scale) + " mirror " +
                          std::to_string(mirror));
        }
    MemImg_Release(&source);
  }
  ASSERT_LE(cell, kColumns * kHeight / kCell);
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kWidth, kHeight);
  ASSERT_EQ(screen.size(), static_cast<size_t>(kWidth) * kHeight);
  std::vector<int> differing(names.size(), 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t drawn;
      std::memcpy(&drawn, soft.pixels + static_cast<intptr_t>(y) * soft.base->pitch + x * 4, 4);
      const size_t at = static_cast<size_t>((y / kCell) * kColumns + x / kCell);
      if (at < names.size()) differing[at] += (screen[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF) != (drawn & 0xFFFFFF);
    }
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(differing[i], 0) << names[i];
  MemImg_Release(&soft);
}

TEST_F(D3D9GraphPixels, AGraphCutIntoSeveralTexturesLandsSeamless) {
  TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
  caps.maxTextureSize = 64;
  TestSupport::SetGraphicsCapsOverride(&caps);
  Image image(150, 90, 23);
  const int graph = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
  TestSupport::SetGraphicsCapsOverride(nullptr);
  ASSERT_GE(graph, 0);
  ASSERT_GT(GraphHandle_GetRecord(graph, 0)->drawPieceCount, 1);
  ASSERT_EQ(Draw2D_Graph(10, 20, graph, 0), 0);
  const int width = 170, height = 120;
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(width, height);
  ASSERT_EQ(screen.size(), static_cast<size_t>(width) * height);
  int wrong = 0;
  for (int y = 20; y < 110; ++y)
    for (int x = 10; x < 160; ++x) wrong += screen[static_cast<size_t>(y) * width + x] != image.At(x - 10, y - 20);
  EXPECT_EQ(wrong, 0);
}

TEST_F(D3D9GraphPixels, ASkinPartShowsTheNearestTexelOneToOneStretchedTiledAndAsAFreeQuad) {
  TestSupport::SeededImage skin(3 * kSkinPart, kSkinPart, 1);
  for (int y = 0; y < kSkinPart; ++y)
    for (int x = 0; x < 3 * kSkinPart; ++x)
      skin.pixels[static_cast<size_t>(y) * 3 * kSkinPart + x] = SkinTexel(x, y);
  const int whole = GraphHandle_CreateFromBaseImage(&skin.base, nullptr, 1, 0);
  ASSERT_GE(whole, 0);
  const int part = GraphHandle_DeriveRect(kSkinPart, 0, kSkinPart, kSkinPart, whole);
  ASSERT_GE(part, 0);
  TestSupport::SeededImage white(kSkinPart, kSkinPart, 2);
  for (uint32_t& pixel : white.pixels) pixel = 0xFFFFFFFFu;
  GraphCreateSetting_SetBlendImage(1);
  const int blend = GraphHandle_CreateFromBaseImage(&white.base, nullptr, 1, 0);
  GraphCreateSetting_SetBlendImage(0);
  ASSERT_GE(blend, 0);
  ASSERT_EQ(DrawState_SetSampleFilter(0), 0);
  for (const SkinCase& c : kSkinCases) {
    switch (c.draw) {
      case SkinDraw::Unscaled:
        ASSERT_EQ(Draw2D_Graph(c.left, c.top, part, 0), 0) << c.name;
        break;
      case SkinDraw::Stretched:
        ASSERT_EQ(Draw2D_GraphStretched(c.left, c.top, c.right, c.bottom, part, 0), 0) << c.name;
        break;
      case SkinDraw::StretchedF:
        ASSERT_EQ(
            Draw2D_GraphStretchedF(float(c.left), float(c.top), float(c.right), float(c.bottom), part, 0), 0)
            << c.name;
        break;
      case SkinDraw::Tiled:
        ASSERT_EQ(Draw2D_GraphTiled(c.left, c.top, c.right, c.bottom, c.originX, c.originY, c.scale,
                                    c.quarterTurns * std::acos(-1.0) / 2.0, part, 0),
                  0)
            << c.name;
        break;
      case SkinDraw::TiledBlended:
        DrawState_SetBlendMode(1, 255);
        ASSERT_EQ(DrawState_SetBlendGraph(blend, 1, 0, 100), 0);
        ASSERT_EQ(
            Draw2D_GraphTiled(c.left, c.top, c.right, c.bottom, c.originX, c.originY, c.scale, 0.0, part, 0),
            0)
            << c.name;
        DrawState_SetBlendGraph(-1, 0, 0, 0);
        DrawState_SetBlendMode(0, 255);
        break;
      case SkinDraw::Quad:
      case SkinDraw::QuadBlended: {
        const bool blended = c.draw == SkinDraw::QuadBlended;
        if (blended) {
          DrawState_SetBlendMode(1, 255);
          ASSERT_EQ(DrawState_SetBlendGraph(blend, 1, 0, 100), 0);
        }
        const float l = float(c.left), t = float(c.top), r = float(c.right), b = float(c.bottom);
        ASSERT_EQ(Draw2D_GraphQuadF(l, t, r, t, r, b, l, b, part, 0), 0) << c.name;
        if (blended) {
          DrawState_SetBlendGraph(-1, 0, 0, 0);
          DrawState_SetBlendMode(0, 255);
        }
        break;
      }
    }
  }
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kSkinScreenWidth, kSkinScreenHeight);
  ASSERT_EQ(screen.size(), static_cast<size_t>(kSkinScreenWidth) * kSkinScreenHeight);
  for (const SkinCase& c : kSkinCases) {
    int wrong = 0, spilled = 0;
    std::string first;
    // The rectangle and a margin of two pixels round it, which stays black.
    for (int y = c.top - 2; y < c.bottom + 2; ++y) {
      for (int x = c.left - 2; x < c.right + 2; ++x) {
        const uint32_t got = screen[static_cast<size_t>(y) * kSkinScreenWidth + x];
        if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) {
          spilled += got != 0;
          continue;
        }
        const uint32_t want = SkinExpected(c, x, y);
        // The blend stages may round a channel by a step or two; a texel apart is 5 at least.
        const bool blended = c.draw == SkinDraw::TiledBlended || c.draw == SkinDraw::QuadBlended;
        if (blended ? TestSupport::ChannelDifference(got, want) <= 2 : got == want) continue;
        if (wrong++ == 0) {
          char text[96];
          std::snprintf(text, sizeof text, "first at (%d, %d): got %06X, want %06X", x - c.left, y - c.top,
                        got, want);
          first = text;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << c.name << ": " << first;
    EXPECT_EQ(spilled, 0) << c.name;
  }
}

}  // namespace
