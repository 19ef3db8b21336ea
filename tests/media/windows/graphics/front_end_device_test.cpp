// The front end's settings on the machine's Direct3D 11 and Direct3D 9 (under Wine), read back:
// deleting the graph that is the draw target returns drawing to the front screen with the screen
// bound again, so what is drawn next reaches the screen and not the graph's dead texture; a graph
// deleted from a further render-target slot leaves that slot empty and unbound, and a graph target
// with alpha has the draw-target-has-alpha flag again once its further slot is emptied, and a
// multisampled graph leaving a further slot is resolved; filling part of a
// drawable graph draws with the draw brightness; blend mode 32
// draws with the custom factors the front end holds; a rectangle copied from or into a graph
// derived from another lands at the derived graph's own place on the shared texture, on a 32-bit
// and on a 16-bit screen; a cube face bound to render-target slot 0 is the draw target; a
// rectangle copied into a multisampled graph outlives the graph's resolve; a multisampled graph
// drawn on the screen shows what was drawn into it last, after a filter in place, a copy into it, a
// fill or a face or level bound to slot 0 after it, and that face or level is depth tested with its
// own depth buffer; a blend reads what was drawn last into a multisampled draw target that is its
// source or blend graph, or that either is derived from; a filter, blend, gradient map, copy or
// lock reads what was drawn last into a multisampled graph in a further slot; a copy from a mip
// level is bound by that level's size; on Direct3D 11 a read or copy naming a level or face the
// graph lacks is refused; a read or copy of a shadow map being drawn into covers the map's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/screen_save.h"
#include "media/graphics/shader_handles.h"
#include "media/image/color_value.h"
#include "media/image/graph_blend.h"
#include "media/image/graph_filter.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_handle_objects.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_shadow_maps.h"
#include "tests/support/d3d11_test_target.h"
#include "tests/support/d3d9_target_pixels.h"
#include "tests/support/front_end_scene.h"
#include "tests/support/library_session.h"
#include "tests/support/seeded_image.h"
#include "tests/support/shared_library_start.h"

namespace {

using namespace DiVod;

struct ApiCase {
  const char* name;
  TestSupport::Renderer renderer;
  GraphicsApiType api;
};

// The cases of an API share one start; each gives back its graphs, and the draw target and blend
// mode are those of a fresh start again.
class FrontEndOnDevice : public ::testing::TestWithParam<ApiCase> {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    // A 32-bit screen, as the game asks for on a 32-bit desktop: unset, the depth is 16 bits on
    // Direct3D 11 but the desktop's on Direct3D 9, and it outlives the library end, so each case
    // would see what the cases before it left behind.
    ASSERT_TRUE(TestSupport::UseSharedLibraryOn(GetParam().renderer, 640, 480, "front_end_device_test"));
    ASSERT_EQ(g_GraphicsApiType, GetParam().api);
  }
  void TearDown() override {
    if (TestSupport::SharedStartKey().empty()) {
      // The case started the library anew on a screen of its own.
      if (System_State().started == 1) Library_End();
      TestSupport::EndSharedLibrary();
      return;
    }
    GraphHandle_DeleteAll();
    TestSupport::LeaveSharedLibrary();
  }
  // A square 32-bit render target with alpha, a cube map, of that many samples or mip levels, with
  // a depth buffer of its own; -1 on failure.
  static int MakeRenderTarget(int size, int cubeMap, int samples, int mips = 0, int depth = 0) {
    GraphCreateParams params{};
    GraphCreateParams_InitRenderTarget(&params, 32, 1);
    params.cubeMapFlag = cubeMap;
    params.multisampleCount = samples;
    params.drawableMipCount = mips;
    params.depthBufferFlag = depth;
    const int graph = GraphBuild_Blank(&params, size, size, 0, 0, 0, 0, 0);
    GraphCreateParams_FreeHandleArray(&params);
    return graph;
  }
  // A plain 16 x 16 graph covered by a box of the colour, a box rather than a clear so that every
  // pixel is opaque; -1 on failure. The graph is left the draw target.
  static int MakeFilledGraph(uint32_t colour) {
    const int graph = MakeRenderTarget(16, 0, 0);
    if (graph < 0 || DrawScreen_SetTarget(graph) != 0 || Draw2D_FillBox(0, 0, 16, 16, colour) != 0) return -1;
    return graph;
  }
  // A 16 x 16 graph of four samples a pixel whose texture holds green: filled, then left, which
  // resolves the fill into it. -1 on failure, or when the graph is not multisampled: the device
  // under Wine offers four samples on both APIs, and without them the reads of it test nothing.
  static int MakeMultisampledGreenGraph() {
    const int graph = MakeRenderTarget(16, 0, 4);
    if (graph < 0 || GraphHandle_IsMultisampled(graph) != 1 || DrawScreen_SetTarget(graph) != 0 ||
        Draw2D_FillBox(0, 0, 16, 16, Color_PackScreen(0, 255, 0)) != 0 ||
        DrawScreen_SetTarget(kDrawTargetBackScreen) != 0)
      return -1;
    return graph;
  }
  // Clears the draw target to the colour, the background colour given back afterwards.
  static void ClearTo(int red, int green, int blue) {
    GraphicsSystemState& g = g_GraphicsSystem;
    const int kept[3] = {g.backgroundRed, g.backgroundGreen, g.backgroundBlue};
    g.backgroundRed = red;
    g.backgroundGreen = green;
    g.backgroundBlue = blue;
    EXPECT_EQ(DrawScreen_ClearAll(), 0);
    g.backgroundRed = kept[0];
    g.backgroundGreen = kept[1];
    g.backgroundBlue = kept[2];
  }
  static uint32_t Pixel(int x, int y) {
    uint32_t colour = 0xDEADBEEF;
    EXPECT_EQ(DrawScreen_GetPixel(x, y, &colour), 0) << x << "," << y;
    return colour & 0xFFFFFF;
  }
  // Reads the size x size pixels of the draw target against want(x, y); the first few that differ
  // are reported, and their count returned.
  template <typename Want>
  static int CountWrongPixels(int size, Want want) {
    int wrong = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const uint32_t expected = want(x, y), got = Pixel(x, y);
        if (got != expected && wrong++ < 4)
          ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " not " << expected;
      }
    }
    return wrong;
  }
};

TEST_P(FrontEndOnDevice, AfterTheDrawTargetIsDeletedDrawingReachesTheScreen) {
  const int graph = GraphHandle_CreateRenderTarget(64, 64, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
  ASSERT_EQ(Draw2D_FillBox(0, 0, 64, 64, Color_PackScreen(0, 0, 255)), 0);
  ASSERT_EQ(GraphHandle_Delete(graph), 0);
  EXPECT_EQ(DrawScreen_GetTarget(), kDrawTargetFrontScreen);
  EXPECT_EQ(g_GraphicsSystem.renderTargetGraph[0], kDrawTargetFrontScreen);
  ASSERT_EQ(Draw2D_FillBox(10, 10, 30, 30, Color_PackScreen(255, 128, 0)), 0);
  EXPECT_EQ(Pixel(20, 20), 0xFF8000u);
  // Beside the box the screen holds what it held, not the graph's blue.
  EXPECT_NE(Pixel(40, 40), 0x0000FFu);
}

TEST_P(FrontEndOnDevice, ADeletedGraphLeavesItsFurtherRenderTargetSlotEmpty) {
  if (g_GraphicsSystem.renderTargetSlotCount < 2) {
    GTEST_SKIP() << "one render target at a time";
  }
  const int target = GraphHandle_CreateRenderTarget(64, 64, 0);
  const int further = GraphHandle_CreateRenderTarget(64, 64, 0);
  ASSERT_GE(target, 0);
  ASSERT_GE(further, 0);
  ASSERT_EQ(DrawScreen_SetTarget(target), 0);
  ASSERT_EQ(DrawScreen_SetRenderTargetSlot(1, further, 0, 0), 0);
  ASSERT_EQ(GraphHandle_Delete(further), 0);
  // Unbound, the slot reads as free.
  EXPECT_EQ(g_GraphicsSystem.renderTargetGraph[1], 0);
  EXPECT_EQ(DrawScreen_GetTarget(), target);
  if (GetParam().api == GraphicsApi_D3D11) {
    EXPECT_EQ(g_D3D11StateCache.renderTargetViews[1], nullptr);
  }
  // The draw target itself still draws.
  ASSERT_EQ(Draw2D_FillBox(0, 0, 8, 8, Color_PackScreen(0, 255, 0)), 0);
  EXPECT_EQ(Pixel(4, 4), 0x00FF00u);
}

// A graph target with alpha has the draw-target-has-alpha flag while no further slot is in use:
// the flag goes when a further slot takes a graph and comes back when that slot is emptied again,
// by a handle that is no graph or by deleting the graph it holds.
TEST_P(FrontEndOnDevice, TheDrawTargetHasAlphaAgainOnceItsFurtherSlotIsEmptied) {
  if (g_GraphicsSystem.renderTargetSlotCount < 2) {
    GTEST_SKIP() << "one render target at a time";
  }
  const int target = MakeRenderTarget(32, 0, 0);
  const int further = MakeRenderTarget(32, 0, 0);
  ASSERT_GE(target, 0);
  ASSERT_GE(further, 0);
  ASSERT_EQ(DrawScreen_SetTarget(target), 0);
  EXPECT_EQ(g_GraphicsSystem.drawTargetAlpha, 1);
  ASSERT_EQ(DrawScreen_SetRenderTargetSlot(1, further, 0, 0), 0);
  EXPECT_EQ(g_GraphicsSystem.drawTargetAlpha, 0);
  ASSERT_EQ(DrawScreen_SetRenderTargetSlot(1, -1, 0, 0), 0);
  EXPECT_EQ(g_GraphicsSystem.renderTargetGraph[1], 0);
  EXPECT_EQ(g_GraphicsSystem.drawTargetAlpha, 1) << "slot 1 emptied by -1";
  ASSERT_EQ(DrawScreen_SetRenderTargetSlot(1, further, 0, 0), 0);
  EXPECT_EQ(g_GraphicsSystem.drawTargetAlpha, 0);
  ASSERT_EQ(GraphHandle_Delete(further), 0);
  EXPECT_EQ(g_GraphicsSystem.renderTargetGraph[1], 0);
  EXPECT_EQ(g_GraphicsSystem.drawTargetAlpha, 1) << "slot 1's graph deleted";
}

// Filling part of a drawable graph draws a box into it, so the draw brightness scales the colour,
// while a fill of the whole graph sets its pixels as given. The draw target and the settings are
// given back.
TEST_P(FrontEndOnDevice, AFillOfPartOfADrawableGraphDrawsWithTheDrawBrightness) {
  struct Case {
    const char* name;
    int x, y, width, height;
    int probeX, probeY;  // a pixel inside the fill
    uint32_t inside;      // 0xAARRGGBB read back there
  };
  const Case cases[] = {
      {"part: the brightness halves the red", 1, 1, 6, 5, 2, 2, 0xFF800000u},
      {"part reaching the far corner", 9, 11, 7, 5, 15, 15, 0xFF800000u},
      {"the whole graph: the colour as given", 0, 0, 16, 16, 2, 2, 0xFFFF0000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = MakeRenderTarget(16, 0, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(GraphHandle_FillColor(graph, 0, 0, 255, 255, 0), 0);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(DrawState_SetBrightness(128, 128, 128), 0);
    ASSERT_EQ(GraphImage_FillRect(graph, c.x, c.y, c.width, c.height, 255, 0, 0, 255), 0);
    EXPECT_EQ(DrawScreen_GetTarget(), kDrawTargetBackScreen);
    int red = 0, green = 0, blue = 0;
    DrawState_GetBrightness(&red, &green, &blue);
    EXPECT_EQ(red, 128);
    ASSERT_EQ(DrawState_SetBrightness(255, 255, 255), 0);
    ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
    uint32_t got = 0;
    ASSERT_EQ(DrawScreen_GetPixel(c.probeX, c.probeY, &got), 0);
    for (int shift : {24, 16, 8, 0}) {
      EXPECT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>(c.inside >> shift & 0xFF), 1)
          << "channel at bit " << shift << " of " << std::hex << got;
    }
    if (c.width < 16) {
      EXPECT_EQ(Pixel(c.x - 1, c.y - 1), 0x0000FFu) << "outside the fill";
    }
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(GraphHandle_Delete(graph), 0);
  }
}

// Custom factors (the back ends' numbering: factor 0 zero, 1 one, 2 source colour, 6 destination
// colour; operation 0 add, 1 subtract).
TEST_P(FrontEndOnDevice, BlendMode32DrawsWithTheCustomFactors) {
  struct Case {
    const char* name;
    int factors[7];
    uint32_t below, drawn, want;
  };
  const Case cases[] = {
      {"one + one adds", {1, 1, 1, 0, 1, 1, 0}, 0x802000, 0x104060, 0x906060},
      {"source x screen colour", {1, 6, 0, 0, 1, 0, 0}, 0x808080, 0xFF4000, 0x802000},
      {"zero + one leaves the screen", {1, 0, 1, 0, 0, 1, 0}, 0x336699, 0xFFFFFF, 0x336699},
  };
  int x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rgb = [](uint32_t v, int shift) { return static_cast<int>(v >> shift & 0xFF); };
    ASSERT_EQ(DrawState_SetBlendMode(0, 0), 0);
    ASSERT_EQ(Draw2D_FillBox(x, 0, x + 16, 16,
                             Color_PackScreen(rgb(c.below, 16), rgb(c.below, 8), rgb(c.below, 0))),
              0);
    ASSERT_EQ(DrawState_SetCustomBlend(c.factors[0], c.factors[1], c.factors[2], c.factors[3], c.factors[4],
                                       c.factors[5], c.factors[6]),
              0);
    ASSERT_EQ(DrawState_SetBlendMode(32, 255), 0);
    ASSERT_EQ(Draw2D_FillBox(x, 0, x + 16, 16,
                             Color_PackScreen(rgb(c.drawn, 16), rgb(c.drawn, 8), rgb(c.drawn, 0))),
              0);
    ASSERT_EQ(DrawState_SetBlendMode(0, 0), 0);
    const uint32_t got = Pixel(x + 8, 8);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(rgb(got, shift), rgb(c.want, shift), 1) << "channel at bit " << shift;
    x += 20;
  }
}

// On a 32-bit screen the copy carries the picture's own colours; on a 16-bit one (the depth a
// Direct3D 11 start keeps when none was asked for) it carries what the source graph holds.
TEST_P(FrontEndOnDevice, CopiesFromAndIntoDerivedGraphsUseTheirOwnPlace) {
  constexpr int kSize = 32;
  // Source and destination graphs derived at these places of their base graphs.
  constexpr int kFromX = 8, kFromY = 4, kToX = 10, kToY = 12;
  struct Case {
    const char* name;
    bool derivedSource, derivedDest;
  };
  const Case cases[] = {
      {"from a derived graph", true, false},
      {"into a derived graph", false, true},
      {"from a derived graph into a derived graph", true, true},
  };
  TestSupport::SeededImage image(kSize, kSize, 23);
  for (int screenBits : {32, 16}) {
    SCOPED_TRACE(screenBits == 32 ? "32-bit screen" : "16-bit screen");
    if (screenBits != 32) {
      TestSupport::EndSharedLibrary();
      GraphicsConfig_SetUseDirect3D11(GetParam().renderer == TestSupport::kD3D11 ? 1 : 0);
      ASSERT_EQ(GraphicsConfig_SetScreenMode(640, 480, screenBits, 60), 0);
      ASSERT_EQ(TestSupport::StartLibraryWithTitle("front_end_device_test"), 0);
    }
    const int picture = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
    const int sourceBase = GraphHandle_CreateRenderTarget(kSize, kSize, 0);
    ASSERT_GE(picture, 0);
    ASSERT_GE(sourceBase, 0);
    ASSERT_EQ(DrawScreen_SetTarget(sourceBase), 0);
    ASSERT_EQ(DrawState_SetBlendMode(0, 255), 0);
    ASSERT_EQ(Draw2D_Graph(0, 0, picture, 0), 0);
    std::vector<uint32_t> source(kSize * kSize);
    int unlike = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        source[y * kSize + x] = Pixel(x, y);
        unlike += source[y * kSize + x] != image.At(x, y);
      }
    }
    if (screenBits == 32) {
      EXPECT_EQ(unlike, 0) << "pixels of the source graph unlike the picture";
    }
    const int derivedSource = GraphHandle_DeriveRect(kFromX, kFromY, 16, 16, sourceBase);
    ASSERT_GE(derivedSource, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const int destBase = GraphHandle_CreateRenderTarget(kSize, kSize, 0);
      ASSERT_GE(destBase, 0);
      ASSERT_EQ(DrawScreen_SetTarget(destBase), 0);
      ASSERT_EQ(Draw2D_FillBox(0, 0, kSize, kSize, Color_PackScreen(0, 0, 0)), 0);
      const int derivedDest = GraphHandle_DeriveRect(kToX, kToY, 16, 16, destBase);
      ASSERT_GE(derivedDest, 0);
      ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
      // The rectangle (2, 3)-(7, 9) of the source graph to (1, 1) of the destination graph.
      ASSERT_EQ(GraphImage_CopyDrawableRect(c.derivedSource ? derivedSource : sourceBase, 0, 0, 2, 3, 7, 9, 1, 1,
                                            c.derivedDest ? derivedDest : destBase),
                0);
      const int fromX = 2 + (c.derivedSource ? kFromX : 0), fromY = 3 + (c.derivedSource ? kFromY : 0);
      const int toX = 1 + (c.derivedDest ? kToX : 0), toY = 1 + (c.derivedDest ? kToY : 0);
      ASSERT_EQ(DrawScreen_SetTarget(destBase), 0);
      EXPECT_EQ(CountWrongPixels(kSize,
                                 [&](int x, int y) {
                                   const bool copied = x >= toX && x < toX + 5 && y >= toY && y < toY + 6;
                                   return copied ? source[(fromY + y - toY) * kSize + fromX + x - toX] : 0u;
                                 }),
                0);
      ASSERT_EQ(GraphHandle_Delete(derivedDest), 0);
      ASSERT_EQ(GraphHandle_Delete(destBase), 0);
    }
  }
}

// A cube map's face bound to render-target slot 0 is the draw target on both devices: a clear
// and a box reach that face, reads of the draw screen read it, and face 0 keeps its colour.
TEST_P(FrontEndOnDevice, ACubeFaceInSlotZeroIsDrawnClearedAndRead) {
  const int cube = MakeRenderTarget(32, 1, 0);
  ASSERT_GE(cube, 0);
  ASSERT_EQ(GraphHandle_FillColor(cube, 0x10, 0x20, 0x30, 255, 0), 0);
  ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, cube, 4, 0), 0);
  EXPECT_EQ(DrawScreen_GetTarget(), cube);
  ClearTo(0xC8, 0x64, 0x00);
  ASSERT_EQ(Draw2D_FillBox(20, 20, 32, 32, Color_PackScreen(0x00, 0xFF, 0x80)), 0);
  EXPECT_EQ(Pixel(4, 4), 0xC86400u);
  EXPECT_EQ(Pixel(31, 31), 0x00FF80u);
  EXPECT_EQ(Pixel(19, 25), 0xC86400u);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  const IntRect corner = {0, 0, 1, 1};
  BASEIMAGE face0 = {};
  ASSERT_EQ(DrawScreen_LockRead(&corner, &face0, cube, 0, 0, 1, 0), 0);
  uint32_t texel = 0;
  std::memcpy(&texel, face0.pixels, 4);
  const ColorData& f = face0.format;
  DrawScreen_UnlockRead();
  EXPECT_EQ((texel >> f.redShift & 0xFF) << 16 | (texel >> f.greenShift & 0xFF) << 8 |
                (texel >> f.blueShift & 0xFF),
            0x102030u)
      << "face 0";
}

// A copy from a mip level reads that level, so its rectangle must lie inside the level: one
// inside the level copies what was drawn there; one that fits the top level but runs past the
// level is refused and leaves the destination as it was, through the named level and through
// the draw target's level alike.
TEST_P(FrontEndOnDevice, ACopyFromAMipLevelIsBoundByThatLevelsSize) {
  constexpr uint32_t kLevelBackground = 0xC86400u, kLevelBox = 0x00FF80u,
                     kDestColour = 0x336699u;
  // Levels of 32 and 16 pixels: the top level one colour, level 1 a background with a box at
  // (8, 8)-(16, 16).
  const int source = MakeRenderTarget(32, 0, 0, 2);
  ASSERT_GE(source, 0);
  ASSERT_EQ(GraphHandle_FillColor(source, 0x10, 0x20, 0x30, 255, 0), 0);
  ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, source, 0, 1), 0);
  ClearTo(0xC8, 0x64, 0x00);
  ASSERT_EQ(Draw2D_FillBox(8, 8, 16, 16, Color_PackScreen(0x00, 0xFF, 0x80)), 0);
  const auto levelOne = [&](int x, int y) {
    return x >= 8 && x < 16 && y >= 8 && y < 16 ? kLevelBox : kLevelBackground;
  };
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  const int dest = MakeRenderTarget(16, 0, 0);
  ASSERT_GE(dest, 0);
  struct Case {
    const char* name;
    bool throughDrawTarget;  // DrawScreen_CopyRectToGraph with level 1 bound, to (0, 0)
    IntRect rect;
    int destX, destY, result;
  };
  const Case cases[] = {
      {"inside level 1", false, {4, 4, 16, 16}, 2, 3, 0},
      {"level 1 whole", false, {0, 0, 16, 16}, 0, 0, 0},
      {"one pixel past level 1 to the right", false, {4, 4, 17, 16}, 0, 0, -1},
      {"one pixel past level 1 below", false, {4, 4, 16, 17}, 0, 0, -1},
      {"inside the top level only", false, {16, 16, 32, 32}, 0, 0, -1},
      {"the draw target's level whole", true, {0, 0, 16, 16}, 0, 0, 0},
      {"past the draw target's level", true, {8, 8, 24, 24}, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DrawScreen_SetTarget(dest), 0);
    ClearTo(0x33, 0x66, 0x99);
    const IntRect& r = c.rect;
    if (c.throughDrawTarget) {
      ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, source, 0, 1), 0);
      EXPECT_EQ(DrawScreen_CopyRectToGraph(r.left, r.top, r.right, r.bottom, dest), c.result);
    } else {
      ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
      EXPECT_EQ(GraphImage_CopyDrawableRect(source, 0, 1, r.left, r.top, r.right, r.bottom, c.destX, c.destY, dest),
                c.result);
    }
    ASSERT_EQ(DrawScreen_SetTarget(dest), 0);
    int wrong = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const int sx = x - c.destX + r.left, sy = y - c.destY + r.top;
        const bool copied = c.result == 0 && sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom;
        const uint32_t want = copied ? levelOne(sx, sy) : kDestColour;
        const uint32_t got = Pixel(x, y);
        if (got != want && wrong++ < 4)
          ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " not " << want;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
}

// Direct3D 11 refuses a read or a copy naming a mip level or face that the graph's texture does
// not have, before it reaches the device: -1, the out image and the destination as they were. The
// graph is still read at a level it has. (Direct3D 9 keeps one surface a face and reads level 0
// of it whatever level is named.)
TEST_P(FrontEndOnDevice, AReadOrCopyOfALevelOrFaceTheGraphLacksIsRefused) {
  if (g_GraphicsApiType != GraphicsApi_D3D11) {
    GTEST_SKIP() << "Direct3D 9 reads level 0 of the face whatever level is named";
  }
  constexpr uint32_t kTopColour = 0x2040C0u, kLevelOneColour = 0xE0A010u, kDestColour = 0x336699u;
  struct Case {
    const char* name;
    int levels, cubeMap, samples;  // of the graph read
    int surface, mipLevel;         // named by the read and the copy
  };
  const Case cases[] = {
      {"one level, level 1", 0, 0, 0, 0, 1},
      {"one level, level 5", 0, 0, 0, 0, 5},
      {"one level, level 40", 0, 0, 0, 0, 40},
      {"two levels, level 2", 2, 0, 0, 0, 2},
      {"two levels, level -2", 2, 0, 0, 0, -2},
      {"plain graph, face 1", 0, 0, 0, 1, 0},
      {"two levels, face 1", 2, 0, 0, 1, 1},
      {"cube map, face 6", 0, 1, 0, 6, 0},
      {"cube map, face 1 level 1", 0, 1, 0, 1, 1},
      {"4 samples where offered, face 1", 0, 0, 4, 1, 0},
      {"4 samples where offered, level 1", 0, 0, 4, 0, 1},
  };
  const auto clearToColour = [](uint32_t colour) {
    ClearTo(colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF);
  };
  const int dest = MakeRenderTarget(16, 0, 0);
  ASSERT_GE(dest, 0);
  // One pixel lies inside every level's size, so the front end passes each request on.
  const IntRect corner = {0, 0, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = MakeRenderTarget(16, c.cubeMap, c.samples, c.levels);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
    clearToColour(kTopColour);
    if (c.levels == 2) {
      ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, graph, 0, 1), 0);
      clearToColour(kLevelOneColour);
    }
    ASSERT_EQ(DrawScreen_SetTarget(dest), 0);
    clearToColour(kDestColour);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);

    BASEIMAGE image;
    std::memset(&image, 0xA5, sizeof(image));
    BASEIMAGE untouched;
    std::memcpy(&untouched, &image, sizeof(image));
    const int read = DrawScreen_LockRead(&corner, &image, graph, c.surface, c.mipLevel, 1, 0);
    EXPECT_EQ(read, -1) << "the read";
    if (read == 0) DrawScreen_UnlockRead();
    EXPECT_EQ(std::memcmp(&image, &untouched, sizeof(image)), 0) << "the out image was written";
    EXPECT_EQ(GraphImage_CopyDrawableRect(graph, c.surface, c.mipLevel, 0, 0, 1, 1, 2, 3, dest), -1)
        << "the copy";
    ASSERT_EQ(DrawScreen_SetTarget(dest), 0);
    EXPECT_EQ(CountWrongPixels(16, [&](int, int) { return kDestColour; }), 0) << "the destination changed";

    // The graph's own levels still read: face 0 at its last level.
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    const int lastLevel = c.levels == 2 ? 1 : 0;
    ASSERT_EQ(GraphImage_CopyDrawableRect(graph, 0, lastLevel, 0, 0, 1, 1, 5, 6, dest), 0);
    ASSERT_EQ(DrawScreen_SetTarget(dest), 0);
    EXPECT_EQ(Pixel(5, 6), lastLevel == 1 ? kLevelOneColour : kTopColour);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(GraphHandle_Delete(graph), 0);
  }
}

// A multisampled graph in a further render-target slot is resolved when it leaves the slot, so a
// clear it took there shows when it is drawn as a texture afterwards.
TEST_P(FrontEndOnDevice, AMultisampledGraphLeavingAFurtherSlotIsResolved) {
  if (g_GraphicsSystem.renderTargetSlotCount < 2) {
    GTEST_SKIP() << "one render target at a time";
  }
  const int further = MakeRenderTarget(16, 0, 4);
  ASSERT_GE(further, 0);
  if (GraphHandle_IsMultisampled(further) != 1) {
    GTEST_SKIP() << "the device offers no multisampled graphs";
  }
  // Targets bound side by side share their sample count.
  const int target = MakeRenderTarget(16, 0, 4);
  ASSERT_GE(target, 0);
  ASSERT_EQ(DrawScreen_SetTarget(target), 0);
  ClearTo(0, 0, 0);
  ASSERT_EQ(DrawScreen_SetRenderTargetSlot(1, further, 0, 0), 0);
  // The clear covers the graph in slot 1 too.
  ClearTo(255, 0, 0);
  ASSERT_EQ(DrawScreen_SetRenderTargetSlot(1, -1, 0, 0), 0);
  // Drawn onto the screen, which has no alpha of its own, as it is.
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ClearTo(0, 0, 255);
  ASSERT_EQ(Draw2D_Graph(0, 0, further, 0), 0);
  EXPECT_EQ(CountWrongPixels(16, [](int, int) { return 0xFF0000u; }), 0);
}

// A rectangle copied into a multisampled graph lands where that graph is drawn, so the resolve
// that every read of it makes carries the copy over instead of drawing over it.
TEST_P(FrontEndOnDevice, ARectangleCopiedIntoAMultisampledGraphOutlivesItsResolve) {
  const int dest = MakeRenderTarget(16, 0, 4);
  ASSERT_GE(dest, 0);
  if (GraphHandle_IsMultisampled(dest) != 1) {
    GTEST_SKIP() << "the device offers no multisampled graphs";
  }
  const int source = GraphHandle_CreateRenderTarget(16, 16, 0);
  ASSERT_GE(source, 0);
  ASSERT_EQ(DrawScreen_SetTarget(source), 0);
  ASSERT_EQ(Draw2D_FillBox(0, 0, 16, 16, Color_PackScreen(0x20, 0x50, 0xA0)), 0);
  ASSERT_EQ(Draw2D_FillBox(2, 3, 9, 7, Color_PackScreen(0xF0, 0xC0, 0x10)), 0);
  ASSERT_EQ(DrawScreen_SetTarget(dest), 0);
  // Cleared, not drawn, so that every sample of the border pixels holds the colour.
  ClearTo(0x33, 0x66, 0x99);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  // The rectangle (1, 1)-(12, 10) of the source to (4, 5) of the destination.
  ASSERT_EQ(GraphImage_CopyDrawableRect(source, 0, 0, 1, 1, 12, 10, 4, 5, dest), 0);
  ASSERT_EQ(DrawScreen_SetTarget(dest), 0);
  EXPECT_EQ(CountWrongPixels(16,
                             [](int x, int y) {
                               const int sx = x - 4 + 1, sy = y - 5 + 1;
                               const bool inCopy = x >= 4 && x < 15 && y >= 5 && y < 14;
                               const bool inBox = sx >= 2 && sx < 9 && sy >= 3 && sy < 7;
                               return !inCopy ? 0x336699u : inBox ? 0xF0C010u : 0x2050A0u;
                             }),
            0);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
}

// A graph of four samples a pixel shows what was drawn into it last, whichever path drew it: each
// case draws the graph onto the screen afterwards and reads the screen, since a read of the graph
// itself resolves its samples first and would show them whatever the graph is drawn with.
TEST_P(FrontEndOnDevice, AMultisampledGraphDrawnOnTheScreenShowsWhatWasDrawnIntoItLast) {
  struct Case {
    const char* name;
    std::function<void(int graph)> path;
    std::function<uint32_t(int x, int y)> want;
  };
  // Most cases first draw a white box at (2, 3)-(9, 8) on blue; inverted, a black box on yellow.
  const auto inBox = [](int x, int y) { return x >= 2 && x < 9 && y >= 3 && y < 8; };
  const auto drawBoxInto = [](int graph) {
    ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
    ClearTo(0, 0, 255);
    ASSERT_EQ(Draw2D_FillBox(2, 3, 9, 8, Color_PackScreen(255, 255, 255)), 0);
  };
  const auto boxOnBlue = [&](int x, int y) { return inBox(x, y) ? 0xFFFFFFu : 0x0000FFu; };
  const auto inverted = [&](int x, int y) { return inBox(x, y) ? 0x000000u : 0xFFFF00u; };
  // The rectangle (1, 1)-(12, 10) of a picture with a box at (2, 3)-(9, 7) copied to (4, 5) of the
  // graph cleared to 0x336699.
  const auto drawSourcePicture = [] {
    ClearTo(0x20, 0x50, 0xA0);
    ASSERT_EQ(Draw2D_FillBox(2, 3, 9, 7, Color_PackScreen(0xF0, 0xC0, 0x10)), 0);
  };
  const auto copied = [](int x, int y) {
    const int sx = x - 4 + 1, sy = y - 5 + 1;
    const bool inCopy = x >= 4 && x < 15 && y >= 5 && y < 14;
    const bool inSourceBox = sx >= 2 && sx < 9 && sy >= 3 && sy < 7;
    return !inCopy ? 0x336699u : inSourceBox ? 0xF0C010u : 0x2050A0u;
  };
  const Case cases[] = {
      {"filtered in place while it is the draw target",
       [&](int graph) {
         drawBoxInto(graph);
         ASSERT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
       },
       inverted},
      {"its left half filtered in place, through a graph derived from it, while it is the draw target",
       [&](int graph) {
         const int half = GraphHandle_DeriveRect(0, 0, 8, 16, graph);
         ASSERT_GE(half, 0);
         drawBoxInto(graph);
         ASSERT_EQ(Filter_Apply(half, FilterType_Invert), 0);
       },
       [&](int x, int y) { return x < 8 ? inverted(x, y) : boxOnBlue(x, y); }},
      {"filtered in place after it was left",
       [&](int graph) {
         drawBoxInto(graph);
         ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
         ASSERT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
       },
       inverted},
      {"a rectangle of a plain graph copied into it",
       [&](int graph) {
         const int source = MakeRenderTarget(16, 0, 0);
         ASSERT_GE(source, 0);
         ASSERT_EQ(DrawScreen_SetTarget(source), 0);
         drawSourcePicture();
         ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
         ClearTo(0x33, 0x66, 0x99);
         ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
         ASSERT_EQ(GraphImage_CopyDrawableRect(source, 0, 0, 1, 1, 12, 10, 4, 5, graph), 0);
       },
       copied},
      {"a rectangle of the screen copied into it",
       [&](int graph) {
         ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
         ClearTo(0x33, 0x66, 0x99);
         ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
         drawSourcePicture();
         ASSERT_EQ(GraphImage_CopyDrawableRect(kDrawTargetBackScreen, 0, 0, 1, 1, 12, 10, 4, 5, graph), 0);
       },
       copied},
      {"filled, then drawn into again",
       [&](int graph) {
         drawBoxInto(graph);
         ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
         ASSERT_EQ(GraphHandle_FillColor(graph, 0xF0, 0x80, 0x08, 255, 0), 0);
         ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
         ASSERT_EQ(Draw2D_FillBox(10, 10, 14, 14, Color_PackScreen(0, 255, 0)), 0);
       },
       [](int x, int y) { return x >= 10 && x < 14 && y >= 10 && y < 14 ? 0x00FF00u : 0xF08008u; }},
      {"drawn into, then slot 0 bound to mip level 1 of another graph",
       [&](int graph) {
         const int levels = MakeRenderTarget(64, 0, 0, 2);
         ASSERT_GE(levels, 0);
         drawBoxInto(graph);
         ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, levels, 0, 1), 0);
       },
       boxOnBlue},
      {"drawn into, then slot 0 bound to face 2 of a cube map",
       [&](int graph) {
         const int cube = MakeRenderTarget(16, 1, 0);
         ASSERT_GE(cube, 0);
         drawBoxInto(graph);
         ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, cube, 2, 0), 0);
       },
       boxOnBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = MakeRenderTarget(16, 0, 4);
    ASSERT_GE(graph, 0);
    // The device under Wine offers four samples on both APIs: without them nothing here is tested.
    ASSERT_EQ(GraphHandle_IsMultisampled(graph), 1);
    c.path(graph);
    if (HasFatalFailure()) return;
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ClearTo(0, 0, 0);
    ASSERT_EQ(Draw2D_Graph(0, 0, graph, 0), 0);
    EXPECT_EQ(CountWrongPixels(16, c.want), 0);
    GraphHandle_DeleteAll();
  }
}

// A blend reads what was drawn last into a graph of four samples a pixel that is the draw target, or
// derived from it, as its blend graph or its source. The result lands in a plain graph, which is
// drawn onto the screen and the screen read: a read of the multisampled graph itself would resolve
// it first and hide a blend that read its stale texture.
TEST_P(FrontEndOnDevice, ABlendReadingTheMultisampledDrawTargetSeesWhatWasDrawnIntoItLast) {
  enum Role { kBlendGraph, kSource };
  struct Case {
    const char* name;
    Role role;
    bool derivedLeftHalf;
    int type;
    std::vector<int> selectors;
    uint32_t boxColour, groundColour;
  };
  // The draw target holds a white box on blue. Its partner is an opaque red source or an opaque
  // white blend graph. At full ratio the basic blends weigh by b x Ab = 256 x 255, so a channel
  // moves from S to S + (((F - S) x 65280) >> 16): red under a normal blend (F = Bl) gives 0 where
  // the target's channel is 0 and 254 where it is 255 (255 where red already is); a multiply by
  // white (F = (S x 255) >> 8) gives 254 for 255. The RGBA mix copies the chosen channels.
  const Case cases[] = {
      {"the draw target as the blend graph of a normal blend",
       kBlendGraph,
       false,
       BlendType_Normal,
       {},
       0xFFFEFEu,
       0x0000FEu},
      {"the draw target as the source of a multiply blend",
       kSource,
       false,
       BlendType_Multiple,
       {},
       0xFEFEFEu,
       0x0000FEu},
      {"the draw target as the blend graph of an RGBA mix",
       kBlendGraph,
       false,
       BlendType_RgbaMix,
       {4, 5, 6, 3},
       0xFFFFFFu,
       0x0000FFu},
      {"the draw target as the source of an RGBA mix",
       kSource,
       false,
       BlendType_RgbaMix,
       {0, 1, 2, 7},
       0xFFFFFFu,
       0x0000FFu},
      {"the left half of the draw target, derived from it, as the blend graph",
       kBlendGraph,
       true,
       BlendType_Normal,
       {},
       0xFFFEFEu,
       0x0000FEu},
      {"the left half of the draw target, derived from it, as the source",
       kSource,
       true,
       BlendType_Multiple,
       {},
       0xFEFEFEu,
       0x0000FEu},
  };
  const auto inBox = [](int x, int y) { return x >= 2 && x < 9 && y >= 3 && y < 8; };
  constexpr uint32_t kDestColour = 0x336699u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int dest = MakeFilledGraph(Color_PackScreen(0x33, 0x66, 0x99));
    const int other = MakeFilledGraph(c.role == kBlendGraph ? Color_PackScreen(255, 0, 0)
                                                            : Color_PackScreen(255, 255, 255));
    // The texture of the target first holds green, then the white box on blue is drawn into its
    // samples while it stays the draw target.
    const int target = MakeMultisampledGreenGraph();
    ASSERT_GE(target, 0);
    ASSERT_GE(other, 0);
    ASSERT_GE(dest, 0);
    ASSERT_EQ(DrawScreen_SetTarget(target), 0);
    ASSERT_EQ(Draw2D_FillBox(0, 0, 16, 16, Color_PackScreen(0, 0, 255)), 0);
    ASSERT_EQ(Draw2D_FillBox(2, 3, 9, 8, Color_PackScreen(255, 255, 255)), 0);
    const int read = c.derivedLeftHalf ? GraphHandle_DeriveRect(0, 0, 8, 16, target) : target;
    ASSERT_GE(read, 0);
    const int width = c.derivedLeftHalf ? 8 : 16;
    const int source = c.role == kSource ? read : other, blend = c.role == kSource ? other : read;
    std::vector<int> selectors = c.selectors;
    selectors.resize(4, 0);
    ASSERT_EQ(Filter_Dispatch(1, source, blend, dest, 255, c.type, 0, 0, width, 16, 0, 0, 0, 0, 0, 0, 0, 0,
                              selectors[0], selectors[1], selectors[2], selectors[3]),
              0);
    ASSERT_EQ(DrawScreen_GetTarget(), target);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ClearTo(0, 0, 0);
    ASSERT_EQ(Draw2D_Graph(0, 0, dest, 0), 0);
    EXPECT_EQ(CountWrongPixels(16,
                               [&](int x, int y) {
                                 if (x >= width) return kDestColour;
                                 return inBox(x, y) ? c.boxColour : c.groundColour;
                               }),
              0);
    GraphHandle_DeleteAll();
  }
}

// A graph of four samples a pixel bound in a further render-target slot, cleared there while it
// stays bound, is read with that clear by a filter (as its source), a blend (as its source or its
// blend graph), a gradient map (as its gradient graph), a copy and a lock of its pixels, itself or
// through its left half derived from it. Its texture holds green from before, so a read of the
// texture alone shows. The result lands in a plain graph, which is drawn onto the screen and the
// screen read: a read of the multisampled graph itself would resolve it first.
TEST_P(FrontEndOnDevice, AMultisampledGraphInAFurtherSlotIsReadWithWhatWasDrawnIntoItLast) {
  enum Role { kFilterSource, kBlendSource, kBlendGraph, kGradientGraph, kCopySource, kLockRead };
  struct Case {
    const char* name;
    Role role;
    uint32_t colour;  // of the read part of the result
  };
  // The slot's graph is cleared to blue. Inverted that is yellow. At full ratio the basic blends
  // weigh by b x Ab = 256 x 255, so a channel moves from S to S + (((F - S) x 65280) >> 16): an
  // opaque red source under a blue blend graph (F = blue) gives 0, 0, 254; the blue source
  // multiplied by white (F = (S x 255) >> 8) gives 0, 0, 254. A gradient map of one colour maps
  // every pixel to it; a copy copies it.
  const Case cases[] = {
      {"the source of an invert filter", kFilterSource, 0xFFFF00u},
      {"the source of a multiply blend", kBlendSource, 0x0000FEu},
      {"the blend graph of a normal blend", kBlendGraph, 0x0000FEu},
      {"the gradient graph of a gradient map", kGradientGraph, 0x0000FFu},
      {"the source of a copy", kCopySource, 0x0000FFu},
      {"read back through a lock of its pixels", kLockRead, 0x0000FFu},
  };
  ASSERT_GE(g_GraphicsSystem.renderTargetSlotCount, 4);
  constexpr uint32_t kDestColour = 0x336699u;
  for (const Case& c : cases) {
    for (const int slot : {1, 3}) {
      for (const bool derived : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", bound in slot " + std::to_string(slot) +
                     (derived ? ", read through its left half derived from it" : ", read itself"));
        const int dest = MakeFilledGraph(Color_PackScreen(0x33, 0x66, 0x99));
        const int other = MakeFilledGraph(c.role == kBlendGraph    ? Color_PackScreen(255, 0, 0)
                                          : c.role == kBlendSource ? Color_PackScreen(255, 255, 255)
                                                                   : Color_PackScreen(0x80, 0x80, 0x80));
        // Targets bound side by side share their sample count.
        const int target = MakeRenderTarget(16, 0, 4), further = MakeMultisampledGreenGraph();
        ASSERT_GE(dest, 0);
        ASSERT_GE(other, 0);
        ASSERT_GE(target, 0);
        ASSERT_GE(further, 0);
        ASSERT_EQ(DrawScreen_SetTarget(target), 0);
        ASSERT_EQ(DrawScreen_SetRenderTargetSlot(slot, further, 0, 0), 0);
        // The clear covers the graph in the further slot too; opaque, so a blend graph weighs whole.
        const int keptAlpha = g_GraphicsSystem.backgroundAlpha;
        g_GraphicsSystem.backgroundAlpha = 255;
        ClearTo(0, 0, 255);
        g_GraphicsSystem.backgroundAlpha = keptAlpha;
        const int read = derived ? GraphHandle_DeriveRect(0, 0, 8, 16, further) : further;
        ASSERT_GE(read, 0);
        const int width = derived && c.role != kGradientGraph ? 8 : 16;
        switch (c.role) {
          case kFilterSource:
            ASSERT_EQ(Filter_ApplyBlt(read, dest, FilterType_Invert), 0);
            break;
          case kBlendSource:
          case kBlendGraph: {
            const int source = c.role == kBlendSource ? read : other,
                      blend = c.role == kBlendSource ? other : read;
            const int type = c.role == kBlendSource ? BlendType_Multiple : BlendType_Normal;
            ASSERT_EQ(
                Filter_Dispatch(1, source, blend, dest, 255, type, 0, 0, width, 16, 0, 0, 0, 0, 0, 0, 0, 0),
                0);
            break;
          }
          case kGradientGraph:
            ASSERT_EQ(Filter_ApplyBlt(other, dest, FilterType_GradientMap, read, 0), 0);
            break;
          case kCopySource:
            ASSERT_EQ(GraphImage_CopyDrawableRect(read, 0, 0, 0, 0, width, 16, 0, 0, dest), 0);
            break;
          case kLockRead: {
            const IntRect rect = {0, 0, width, 16};
            BASEIMAGE image{};
            ASSERT_EQ(DrawScreen_LockRead(&rect, &image, read, 0, 0, 1, 0), 0);
            const IntRect whole = {0, 0, width, 16};
            const int transferred =
                GraphImage_TransferBaseImage(&whole, 0, 0, dest, &image, nullptr, 0, 0, 0, 0);
            DrawScreen_UnlockRead();
            ASSERT_EQ(transferred, 0);
            break;
          }
        }
        ASSERT_EQ(DrawScreen_GetTarget(), target);
        EXPECT_EQ(g_GraphicsSystem.renderTargetGraph[slot], further) << "the slot stays bound";
        ASSERT_EQ(DrawScreen_SetRenderTargetSlot(slot, -1, 0, 0), 0);
        ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
        ClearTo(0, 0, 0);
        ASSERT_EQ(Draw2D_Graph(0, 0, dest, 0), 0);
        EXPECT_EQ(CountWrongPixels(16, [&](int x, int) { return x < width ? c.colour : kDestColour; }), 0);
        GraphHandle_DeleteAll();
      }
    }
  }
}

// A face or mip level of a graph with a depth buffer of its own, bound to slot 0 right after a
// 4-sample target (with its 4-sample depth buffer), is drawn into with that depth buffer: of two
// depth-tested rectangles over the whole face or level, the nearer drawn first, the nearer one
// shows where they overlap and the farther one everywhere else.
TEST_P(FrontEndOnDevice, AFaceOrLevelBoundToSlotZeroAfterAMultisampledTargetIsDepthTestedWhole) {
  struct Case {
    const char* name;
    int size, cube, mips, face, level, levelSize;
  };
  const Case cases[] = {
      {"face 2 of a 32 cube map", 32, 1, 0, 2, 0, 32},
      {"level 1 of a 64 graph", 64, 0, 2, 0, 1, 32},
  };
  constexpr uint32_t kNear = 0xC86400u, kFar = 0x00FF80u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int multisampled = MakeRenderTarget(16, 0, 4);
    const int graph = MakeRenderTarget(c.size, c.cube, 0, c.mips, 1);
    ASSERT_GE(multisampled, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(GraphHandle_IsMultisampled(multisampled), 1);
    ASSERT_EQ(DrawScreen_SetTarget(multisampled), 0);
    ASSERT_EQ(Draw2D_FillBox(2, 3, 9, 8, Color_PackScreen(255, 255, 255)), 0);
    ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, graph, c.face, c.level), 0);
    const int n = c.levelSize;
    ClearTo(0x10, 0x20, 0x30);
    DrawSettingsSnapshot settings{};
    ASSERT_EQ(DrawState_Save(&settings), 0);
    EXPECT_TRUE(TestSupport::DrawDepthBoxes(
        n, n, {{{n / 4, n / 4, n, n}, 20.0f, kNear}, {{0, 0, n, n}, 60.0f, kFar}}, false));
    EXPECT_EQ(CountWrongPixels(n, [n](int x, int y) { return x >= n / 4 && y >= n / 4 ? kNear : kFar; }), 0);
    // The settings put back bind the graph's face 0 / level 0 again: read before that.
    ASSERT_EQ(DrawState_Restore(&settings), 0);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    GraphHandle_DeleteAll();
  }
}

// While a shadow map smaller than the screen is being drawn into, a read or a copy of the draw
// target covers the map's size, not the screen's; the screen set again covers the whole screen.
TEST_P(FrontEndOnDevice, ReadsAndCopiesOfAShadowMapTargetCoverItsSize) {
  const int map = ShadowMap_Create(64, 32, 32);
  ASSERT_GE(map, 0);
  const int dest = GraphHandle_CreateRenderTarget(128, 128, 0);
  ASSERT_GE(dest, 0);
  ASSERT_EQ(ShadowMap_BeginSetup(map), 0);
  ASSERT_EQ(DrawScreen_GetTarget(), map);
  struct Case {
    IntRect rect;
    int result;
  };
  const Case cases[] = {
      {{0, 0, 64, 32}, 0}, {{63, 31, 64, 32}, 0}, {{0, 0, 65, 1}, -1}, {{0, 0, 1, 33}, -1}, {{64, 0, 65, 1}, -1},
  };
  for (const Case& c : cases) {
    const IntRect& r = c.rect;
    SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
                 std::to_string(r.bottom));
    BASEIMAGE image = {};
    const int read = DrawScreen_LockRead(&r, &image, -1, -1, -1, 1, 0);
    EXPECT_EQ(read, c.result) << "the read";
    if (read == 0) DrawScreen_UnlockRead();
    EXPECT_EQ(GraphImage_CopyDrawableRect(map, 0, 0, r.left, r.top, r.right, r.bottom, 0, 0, dest), c.result)
        << "the copy";
  }
  ASSERT_EQ(ShadowMap_EndSetup(), 0);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  const IntRect whole = {0, 0, 640, 480};
  BASEIMAGE image = {};
  ASSERT_EQ(DrawScreen_LockRead(&whole, &image, -1, -1, -1, 1, 0), 0);
  DrawScreen_UnlockRead();
  const IntRect wider = {0, 0, 641, 1};
  EXPECT_EQ(DrawScreen_LockRead(&wider, &image, -1, -1, -1, 1, 0), -1);
  EXPECT_EQ(GraphImage_CopyDrawableRect(kDrawTargetBackScreen, 0, 0, 500, 400, 628, 480, 0, 0, dest), 0);
  ASSERT_EQ(Handle_Delete(map), 0);
}

// A filled box covers the columns x1 to x2 - 1 of the rows y1 to y2 - 1, a framed box the one-pixel
// frame of that rectangle, each pixel whole: in a multisampled graph, read after its resolve, as in
// a plain one, with no pixel outside at all.
TEST_P(FrontEndOnDevice, BoxesCoverTheirPixelsWholeInPlainAndMultisampledGraphs) {
  struct Case {
    const char* name;
    int samples;
    bool frame;
  };
  const Case cases[] = {
      {"filled, plain graph", 0, false},
      {"framed, plain graph", 0, true},
      {"filled, 4 samples", 4, false},
      {"framed, 4 samples", 4, true},
  };
  constexpr int kLeft = 2, kTop = 3, kRight = 9, kBottom = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = MakeRenderTarget(16, 0, c.samples);
    ASSERT_GE(graph, 0);
    if (c.samples != 0 && GraphHandle_IsMultisampled(graph) != 1) {
      ASSERT_EQ(GraphHandle_Delete(graph), 0);
      GTEST_SKIP() << "the device offers no multisampled graphs";
    }
    ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
    ClearTo(0, 0, 0);
    const uint32_t white = Color_PackScreen(255, 255, 255);
    if (c.frame) {
      ASSERT_EQ(Draw2D_FrameBox(kLeft, kTop, kRight, kBottom, white), 0);
    } else {
      ASSERT_EQ(Draw2D_FillBox(kLeft, kTop, kRight, kBottom, white), 0);
    }
    // Leaving the graph resolves its samples; it is read as a target again.
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
    EXPECT_EQ(CountWrongPixels(16,
                               [&](int x, int y) {
                                 const bool inBox = x >= kLeft && x < kRight && y >= kTop && y < kBottom;
                                 const bool onFrame =
                                     inBox && (x == kLeft || x == kRight - 1 || y == kTop || y == kBottom - 1);
                                 return (c.frame ? onFrame : inBox) ? 0xFFFFFFu : 0u;
                               }),
              0);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(GraphHandle_Delete(graph), 0);
  }
}

// A box drawn while a shadow map is set up is drawn into the map's colour, as on the screen: red
// 255 stores 1.0 there on both devices (read from the map itself), and the rest keeps its value.
TEST_P(FrontEndOnDevice, ABoxDrawnDuringAShadowMapSetUpReachesTheMapsColour) {
  const int map = ShadowMap_Create(64, 32, 32);
  ASSERT_GE(map, 0);
  ASSERT_EQ(ShadowMap_BeginSetup(map), 0);
  const ShadowMapHandleData* record = ShadowMapHandle_GetRecord(map, 0);
  ASSERT_NE(record, nullptr);
  // The map starts full of 0.75, the value of no clear colour.
  if (g_GraphicsApiType == GraphicsApi_D3D11) {
    const FLOAT full[4] = {0.75f, 0.75f, 0.75f, 0.75f};
    D3D11Ctx_ClearRenderTargetView(Graphics_D3D11_ShadowMapTexturesOf(record)->targetView, full);
  } else {
    ASSERT_EQ(D3D9Dev_ColorFill(Graphics_D3D9_ShadowMapObjectsOf(record)->surface, nullptr,
                                D3DCOLOR_ARGB(191, 191, 191, 191)),
              D3D_OK);
  }
  ASSERT_EQ(Draw2D_FillBox(0, 0, 8, 8, Color_PackScreen(255, 128, 64)), 0);
  DrawBatch_Flush();
  const std::vector<uint32_t> words = g_GraphicsApiType == GraphicsApi_D3D9
                                          ? TestSupport::ReadD3D9TargetWords(64, 32)
                                          : TestSupport::D3D11TextureWords(g_D3D11StateCache.renderTargets[0]);
  ASSERT_EQ(words.size(), 64u * 32u);
  const auto value = [&](int x, int y) {
    float stored = 0.0f;
    std::memcpy(&stored, &words[static_cast<size_t>(y) * 64 + x], sizeof(stored));
    return stored;
  };
  EXPECT_EQ(value(0, 0), 1.0f) << "the box's first pixel";
  EXPECT_EQ(value(7, 7), 1.0f) << "the box's last pixel";
  EXPECT_NEAR(value(8, 7), 0.75f, 0.01f) << "right of the box";
  EXPECT_NEAR(value(7, 8), 0.75f, 0.01f) << "below the box";
  EXPECT_NEAR(value(40, 20), 0.75f, 0.01f) << "away from the box";
  ASSERT_EQ(ShadowMap_EndSetup(), 0);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(Handle_Delete(map), 0);
}

// One suite per API, so that the cases of an API run one after another on its start.
std::string ApiName(const ::testing::TestParamInfo<ApiCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Direct3D11, FrontEndOnDevice,
                         ::testing::Values(ApiCase{"Direct3D11", TestSupport::kD3D11, GraphicsApi_D3D11}), ApiName);
INSTANTIATE_TEST_SUITE_P(Direct3D9, FrontEndOnDevice,
                         ::testing::Values(ApiCase{"Direct3D9", TestSupport::kD3D9, GraphicsApi_D3D9}), ApiName);

}  // namespace
