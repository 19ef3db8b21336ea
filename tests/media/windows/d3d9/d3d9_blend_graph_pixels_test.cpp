// A graph drawn under a blend graph of each kind on the machine's Direct3D 9 (under Wine), with
// the programmable shaders in use and without them (a blend graph is drawn on the fixed-function
// stages either way), read back through the screen read lock and compared with the same scene
// drawn on Direct3D 11, within 2 per channel: every kind in the alpha-blend mode, and the border
// and alpha kinds in the modes whose stages treat the colour in their own way. Then mode 11 under
// the texture-colour override against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/system/system_core.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/shared_library_start.h"

namespace {

using namespace DiVod;
using TestSupport::ChannelDifference;

constexpr int kSide = 64, kCaseColumns = 6, kCaseRows = 4;
constexpr int kCasesWidth = 2 + kCaseColumns * (kSide + 2), kCasesHeight = 2 + kCaseRows * (kSide + 2);

// A graph of the pixels (0xAARRGGBB), `side` pixels square, made as a blend image when asked.
int GraphOfPixels(std::vector<uint32_t>& pixels, int side, bool blendImage) {
  BASEIMAGE base = {};
  ColorData_SetARGB8(&base.format);
  base.width = base.height = side;
  base.pitch = side * 4;
  base.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  GraphCreateSetting_SetBlendImage(blendImage ? 1 : 0);
  const int graph = GraphHandle_CreateFromBaseImage(&base, nullptr, 1, 0);
  GraphCreateSetting_SetBlendImage(0);
  return graph;
}

// A graph of seeded noise, `side` pixels square: opaque colour noise to draw, or grey noise
// (every level of 0-255 about equally often) made as a blend image (its red kept as alpha, as rule
// images are), whose red is the blend value.
int NoiseGraph(int side, unsigned seed, bool grey) {
  std::vector<uint32_t> pixels(static_cast<size_t>(side) * side);
  std::mt19937 random(seed);
  for (uint32_t& pixel : pixels) {
    const uint32_t level = random() & 0xFF;
    pixel = 0xFF000000u | (grey ? level << 16 | level << 8 | level : random() & 0xFFFFFF);
  }
  return GraphOfPixels(pixels, side, grey);
}

// A cleared back screen, point sampled.
void StartScene() {
  DrawScreen_SetTarget(kDrawTargetBackScreen);
  DrawScreen_ClearAll();
  DrawState_SetSampleFilter(0);
}

// The scene's pixels, its graphs deleted.
std::vector<uint32_t> EndScene(std::initializer_list<int> graphs) {
  DrawState_SetBlendMode(0, 255);
  std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kCasesWidth, kCasesHeight);
  for (int graph : graphs) GraphHandle_Delete(graph);
  return screen;
}

struct BlendCase {
  const char* name;
  int kind, param1, param2;
};

// Cross-fade ratios from fully hidden to fully shown, hard borders, soft borders at both ends
// of each ramp range (scale 4 for ranges 2-64, 2 for 65-128, 1 above) and on either side of the
// ramp's knee, and the alpha taken from the blend graph.
constexpr BlendCase kCases[] = {
    {"kind 0, ratio 0", 0, 0, 0},
    {"kind 0, ratio 64", 0, 64, 0},
    {"kind 0, ratio 128", 0, 128, 0},
    {"kind 0, ratio 200", 0, 200, 0},
    {"kind 0, ratio 255", 0, 255, 0},
    {"kind 1, hard border 100", 1, 100, 0},
    {"kind 1, border 128 range 2", 1, 128, 2},
    {"kind 1, border 90 range 40", 1, 90, 40},
    {"kind 1, border 20 range 64", 1, 20, 64},
    {"kind 1, border 230 range 64", 1, 230, 64},
    {"kind 1, border 0 range 100 (all shown)", 1, 0, 100},
    {"kind 1, border 160 range 100", 1, 160, 100},
    {"kind 1, border 40 range 128", 1, 40, 128},
    {"kind 1, border 60 range 200", 1, 60, 200},
    {"kind 1, border 200 range 255", 1, 200, 255},
    {"kind 2", 2, 0, 0},
};
constexpr int kCaseCount = sizeof(kCases) / sizeof(kCases[0]);
constexpr int kPlainSquare = kCaseCount + 1;
static_assert(kPlainSquare < kCaseColumns * kCaseRows, "every case, the repeat and the plain graph fit the screen");

int Left(int index) { return 2 + (index % kCaseColumns) * (kSide + 2); }
int Top(int index) { return 2 + (index / kCaseColumns) * (kSide + 2); }

// Draws every case with the plain graph draw under alpha blending, over black, then in the next
// square another graph under the last case (only the texture changes), in the square after it
// the graph without a blend graph, and reads the screen back.
std::vector<uint32_t> DrawCases() {
  const int graph = NoiseGraph(kSide, 5, false), other = NoiseGraph(kSide, 17, false),
            blend = NoiseGraph(kSide, 11, true);
  if (graph < 0 || other < 0 || blend < 0) return {};
  StartScene();
  DrawState_SetBlendMode(1, 255);
  for (int i = 0; i < kCaseCount; ++i) {
    const BlendCase& c = kCases[i];
    if (DrawState_SetBlendGraph(blend, c.kind, c.param1, c.param2) != 0) return {};
    if (Draw2D_Graph(Left(i), Top(i), graph, 0) != 0) return {};
  }
  if (Draw2D_Graph(Left(kCaseCount), Top(kCaseCount), other, 0) != 0) return {};
  DrawState_SetBlendGraph(-1, 0, 0, 0);
  if (Draw2D_Graph(Left(kPlainSquare), Top(kPlainSquare), graph, 0) != 0) return {};
  return EndScene({graph, other, blend});
}

// The largest channel difference of two squares, the pixels more than 2 apart, and the pixels
// of `dark` that are black.
struct SquareDifference {
  int worst = 0, over = 0, dark = 0;
};
SquareDifference CompareSquares(const std::vector<uint32_t>& a, int squareA, const std::vector<uint32_t>& b,
                                int squareB) {
  SquareDifference d;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const uint32_t pixelA = a[static_cast<size_t>(Top(squareA) + y) * kCasesWidth + Left(squareA) + x];
      const uint32_t pixelB = b[static_cast<size_t>(Top(squareB) + y) * kCasesWidth + Left(squareB) + x];
      const int difference = ChannelDifference(pixelA, pixelB);
      d.worst = std::max(d.worst, difference);
      d.over += difference > 2;
      d.dark += pixelB == 0;
    }
  }
  return d;
}

// Each case's square against Direct3D 11's, and that the blend graph showed at all where it
// should (some pixels hidden, some shown) so a blend graph left out cannot pass. Kind 0 mixes the
// graph and the blend graph by the ratio on both: at ratio 0 it gives the graph itself.
void ExpectSameCases(const std::vector<uint32_t>& d3d9, const std::vector<uint32_t>& d3d11, const char* path) {
  ASSERT_EQ(d3d9.size(), static_cast<size_t>(kCasesWidth) * kCasesHeight) << path;
  ASSERT_EQ(d3d11.size(), d3d9.size());
  for (int i = 0; i < kCaseCount; ++i) {
    if (kCases[i].kind == 0 && kCases[i].param1 == 0) {
      const SquareDifference plain = CompareSquares(d3d9, i, d3d9, kPlainSquare);
      EXPECT_EQ(plain.over, 0) << path << ", " << kCases[i].name << " against the plain graph: " << plain.worst;
    }
  }
  for (int i = 0; i <= kCaseCount; ++i) {
    // The last square repeats the last case with another graph.
    const BlendCase& c = kCases[std::min(i, kCaseCount - 1)];
    const auto [worst, over, dark] = CompareSquares(d3d9, i, d3d11, i);
    EXPECT_EQ(over, 0) << path << ", " << c.name << (i == kCaseCount ? " (another graph)" : "")
                       << ": largest difference " << worst;
    if (c.kind == 1 && c.param2 == 0) {
      EXPECT_GT(dark, kSide * kSide / 4) << c.name;
      EXPECT_LT(dark, kSide * kSide * 3 / 4) << c.name;
    }
    // Threshold 0 with range 100 lifts every blend value to full weight.
    if (c.kind == 1 && c.param1 == 0 && c.param2 > 1) {
      EXPECT_EQ(dark, 0) << c.name;
    }
  }
}

// The cases share one start per device, which the next draw on the same device takes over: a case
// draws on the device that ran last first. Each scene gives back its graphs.
class D3D9BlendGraphPixels : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void TearDown() override { TestSupport::LeaveSharedLibrary(); }
};

// The library on the renderer's start (Direct3D 9 on the machine's 9Ex device, its shaders in use).
void UseDevice(TestSupport::Renderer renderer) {
  ASSERT_TRUE(TestSupport::UseSharedDevice(renderer, "d3d9_blend_graph_pixels"));
  if (renderer == TestSupport::kD3D9) {
    ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
  }
}

std::vector<uint32_t> DrawOn(TestSupport::Renderer renderer, std::vector<uint32_t> (*scene)()) {
  UseDevice(renderer);
  if (::testing::Test::HasFatalFailure()) return {};
  return scene();
}

// Turns the device's pixel shaders off, as on a device without pixel shader 2.0. The start is not
// given back: the case ends it.
void UseFixedFunctionStages() {
  g_D3D9Renderer.pixelShader20 = 0;
  Graphics_D3D9_CreateBaseShaders();
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 0);
  Graphics_D3D9_StateCache_ReapplyAll();
}

// The border and the alpha kinds in the blend modes whose stage sets add their own colour
// treatment: inverted, toward the product, four times and premultiplied; and the hard border in
// mode 0, whose opaque graph takes the stages without colour or vertex alpha. The blend image is twice
// the graph's size, so a stage that read one image through the other's coordinates would show;
// the graph goes over colour noise, so the modes that keep or multiply the target show too.
struct ModeCase {
  int mode, kind, param1, param2;
};
constexpr ModeCase kModeCases[] = {
    {10, 1, 90, 100}, {10, 2, 0, 0},    {11, 1, 90, 100}, {11, 2, 0, 0},    {12, 1, 90, 100},
    {12, 2, 0, 0},    {13, 1, 90, 100}, {13, 2, 0, 0},    {17, 1, 90, 100}, {17, 2, 0, 0},
    {20, 1, 90, 100}, {20, 2, 0, 0},    {21, 1, 90, 100}, {21, 2, 0, 0},    {22, 1, 90, 100},
    {22, 2, 0, 0},    {11, 1, 120, 0},  {0, 1, 100, 0},   {0, 1, 90, 100},  {0, 2, 0, 0},
};
constexpr int kModeCaseCount = sizeof(kModeCases) / sizeof(kModeCases[0]);
static_assert(kModeCaseCount <= kCaseColumns * kCaseRows, "every mode case fits the screen");

std::vector<uint32_t> DrawModeCases() {
  const int graph = NoiseGraph(kSide, 5, false), ground = NoiseGraph(kSide, 23, false),
            blend = NoiseGraph(kSide * 2, 11, true);
  if (graph < 0 || ground < 0 || blend < 0) return {};
  StartScene();
  for (int i = 0; i < kModeCaseCount; ++i) {
    const ModeCase& c = kModeCases[i];
    DrawState_SetBlendMode(0, 255);
    if (Draw2D_Graph(Left(i), Top(i), ground, 0) != 0) return {};
    DrawState_SetBlendMode(c.mode, 200);
    if (DrawState_SetBlendGraph(blend, c.kind, c.param1, c.param2) != 0) return {};
    if (Draw2D_Graph(Left(i), Top(i), graph, 0) != 0) return {};
    DrawState_SetBlendGraph(-1, 0, 0, 0);
  }
  return EndScene({graph, ground, blend});
}

// The stages read the blend value from the blend texture's alpha, which a blend image carries;
// with pixel shaders in use the blend graph still takes the stages.
TEST_F(D3D9BlendGraphPixels, StagesMatchDirect3D11ForEveryKindWithShadersInUse) {
  const std::vector<uint32_t> image = DrawOn(TestSupport::kD3D9, DrawCases);
  ExpectSameCases(image, DrawOn(TestSupport::kD3D11, DrawCases), "shaders in use, blend image");
}

TEST_F(D3D9BlendGraphPixels, FixedFunctionStagesMatchDirect3D11ForEveryKind) {
  const std::vector<uint32_t> d3d11 = DrawOn(TestSupport::kD3D11, DrawCases);
  ASSERT_NO_FATAL_FAILURE(UseDevice(TestSupport::kD3D9));
  ASSERT_NO_FATAL_FAILURE(UseFixedFunctionStages());
  const std::vector<uint32_t> image = DrawCases();
  TestSupport::EndSharedLibrary();
  ExpectSameCases(image, d3d11, "stages, blend image");
}

TEST_F(D3D9BlendGraphPixels, BorderAndAlphaKindsMatchDirect3D11InTheModesWithStagesOfTheirOwn) {
  const std::vector<uint32_t> d3d11 = DrawOn(TestSupport::kD3D11, DrawModeCases);
  const std::vector<uint32_t> d3d9 = DrawOn(TestSupport::kD3D9, DrawModeCases);
  ASSERT_EQ(d3d9.size(), static_cast<size_t>(kCasesWidth) * kCasesHeight);
  ASSERT_EQ(d3d11.size(), d3d9.size());
  for (int i = 0; i < kModeCaseCount; ++i) {
    const ModeCase& c = kModeCases[i];
    const SquareDifference d = CompareSquares(d3d9, i, d3d11, i);
    EXPECT_EQ(d.over, 0) << "mode " << c.mode << ", kind " << c.kind << " (" << c.param1 << ", " << c.param2
                         << "): largest difference " << d.worst;
  }
}

// Seeded colour noise with every alpha level, or opaque.
std::vector<uint32_t> NoisePixels(unsigned seed, bool alpha) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kSide) * kSide);
  std::mt19937 random(seed);
  for (uint32_t& pixel : pixels) pixel = alpha ? random() : 0xFF000000u | (random() & 0xFFFFFF);
  return pixels;
}

int Byte(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// Mode 11 multiplies the target by the source colour moved toward white as its alpha falls. With
// a blend graph of type 0 under the texture-colour override the colour is the vertex colour and
// the alpha the mix of the graph's and the blend graph's by the ratio times the vertex alpha:
// target x (1 + (vertex colour - 1) x alpha), as 0x00RRGGBB.
uint32_t OverridePixel(uint32_t ground, uint32_t graph, uint32_t blend, uint32_t vertex, int ratio) {
  const double f = ratio / 255.0;
  const double alpha = (Byte(graph, 24) / 255.0 * (1.0 - f) + Byte(blend, 24) / 255.0 * f) * Byte(vertex, 24) / 255.0;
  uint32_t pixel = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double colour = 1.0 + (Byte(vertex, shift) / 255.0 - 1.0) * alpha;
    pixel |= static_cast<uint32_t>(std::lround(Byte(ground, shift) * colour)) << shift;
  }
  return pixel;
}

// Under the override the colour is the vertex colour (here a coloured brightness) and the stage set
// still moves it toward white as the mix's alpha falls.
TEST_F(D3D9BlendGraphPixels, TowardTheProductOfTheVertexColourUnderTheColourOverride) {
  ASSERT_NO_FATAL_FAILURE(UseDevice(TestSupport::kD3D9));
  constexpr int kRatio = 96, kParam = 200;
  std::vector<uint32_t> groundPixels = NoisePixels(71, false), graphPixels = NoisePixels(61, true),
                        blendPixels = NoisePixels(67, true);
  const int ground = GraphOfPixels(groundPixels, kSide, false), graph = GraphOfPixels(graphPixels, kSide, false),
            blend = GraphOfPixels(blendPixels, kSide, false);
  ASSERT_GT(ground, 0);
  ASSERT_GT(graph, 0);
  ASSERT_GT(blend, 0);
  StartScene();
  ASSERT_EQ(Draw2D_Graph(Left(0), Top(0), ground, 0), 0);
  DrawBatch_Flush();
  ASSERT_EQ(Graphics_D3D9_DrawParams_SetTextureColorOverride(1), 0);
  DrawState_SetBlendMode(11, kParam);
  DrawState_SetBrightness(255, 128, 64);
  ASSERT_EQ(DrawState_SetBlendGraph(blend, 0, kRatio, 0), 0);
  ASSERT_EQ(Draw2D_Graph(Left(0), Top(0), graph, 1), 0);
  DrawBatch_Flush();
  Graphics_D3D9_DrawParams_SetTextureColorOverride(0);
  DrawState_SetBlendGraph(-1, 0, 0, 0);
  DrawState_SetBrightness(255, 255, 255);
  const std::vector<uint32_t> screen = EndScene({ground, graph, blend});
  ASSERT_EQ(screen.size(), static_cast<size_t>(kCasesWidth) * kCasesHeight);
  const uint32_t vertex = static_cast<uint32_t>(kParam) << 24 | 0xFF8040u;
  int worst = 0, over = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const size_t at = static_cast<size_t>(y) * kSide + x;
      const uint32_t expected = OverridePixel(groundPixels[at], graphPixels[at], blendPixels[at], vertex, kRatio);
      const int difference =
          ChannelDifference(screen[static_cast<size_t>(Top(0) + y) * kCasesWidth + Left(0) + x], expected);
      worst = std::max(worst, difference);
      over += difference > 2;
    }
  }
  EXPECT_EQ(over, 0) << "largest difference " << worst;
}

}  // namespace
