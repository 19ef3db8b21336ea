// A graph drawn under a blend graph of type 0 on the machine's Direct3D 11 and Direct3D 9 devices
// (under Wine), read back and compared with one model for both: the texture stages of blend graph
// kind 0 (the blend texture, then BLENDFACTORALPHA of it with the graph, the factor's alpha being
// the ratio, on colour and alpha alike, then the diffuse colour) mix the graph and the blend graph
// by the ratio, ratio 0 giving the graph and 255 the blend graph; then the blend mode's output
// merge. Opaque (mode 0, a graph without alpha) and alpha-blended (mode 1, a graph with alpha) at
// several ratios, then every blend mode against a model of what the mode does with the mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/system/system_core.h"
#include "tests/support/renderer_session.h"
#include "tests/support/screen_lock_pixels.h"

namespace {

using namespace DiVod;

constexpr int kMixSide = 32, kMixScreenWidth = 640, kMixScreenHeight = 480;

// Seeded colour noise, `side` pixels square; with `alpha` every alpha level too, else opaque and
// described without alpha.
struct MixImage {
  int side;
  std::vector<uint32_t> pixels;
  BASEIMAGE base = {};
  MixImage(unsigned seed, bool alpha, int side = kMixSide)
      : side(side), pixels(static_cast<size_t>(side) * side) {
    std::mt19937 random(seed);
    for (uint32_t& pixel : pixels) pixel = alpha ? random() : 0xFF000000u | (random() & 0xFFFFFF);
    if (alpha) {
      ColorData_SetARGB8(&base.format);
    } else {
      ColorData_SetXRGB8(&base.format);
    }
    base.width = base.height = side;
    base.pitch = side * 4;
    base.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  }
  int Channel(int x, int y, int shift) const {
    return (pixels[static_cast<size_t>(y) * side + x] >> shift) & 0xFF;
  }
};

struct MixCase {
  const char* name;
  int mode, param;  // the blend mode and parameter of the draw
  bool alphaGraph;  // the graph drawn has an alpha channel (drawn transparent)
  int ratio;
};

constexpr MixCase kMixCases[] = {
    {"opaque, ratio 0", 0, 255, false, 0},           {"opaque, ratio 128", 0, 255, false, 128},
    {"opaque, ratio 255", 0, 255, false, 255},       {"alpha-blended, ratio 0", 1, 200, true, 0},
    {"alpha-blended, ratio 128", 1, 200, true, 128}, {"alpha-blended, ratio 255", 1, 200, true, 255},
};

// The expected 0x00RRGGBB of one pixel from the stage records: mixed = graph x (1 - f) +
// blend x f per channel and for alpha (f = ratio / 255); the diffuse colour is white with the
// parameter as alpha (mode 1) and multiplies it; mode 1 then puts the result over the background
// by its alpha, mode 0 writes it.
uint32_t ModelPixel(const MixCase& c, const MixImage& graph, const MixImage& blend,
                    const MixImage& background, int x, int y) {
  const double f = c.ratio / 255.0;
  const double graphAlpha = c.alphaGraph ? graph.Channel(x, y, 24) / 255.0 : 1.0;
  const double alpha =
      (graphAlpha * (1.0 - f) + blend.Channel(x, y, 24) / 255.0 * f) * (c.mode == 0 ? 1.0 : c.param / 255.0);
  uint32_t pixel = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double mixed = (graph.Channel(x, y, shift) * (1.0 - f) + blend.Channel(x, y, shift) * f) / 255.0;
    const double out =
        c.mode == 0 ? mixed : mixed * alpha + background.Channel(x, y, shift) / 255.0 * (1.0 - alpha);
    pixel |= static_cast<uint32_t>(std::lround(out * 255.0)) << shift;
  }
  return pixel;
}

int Left(int index) { return 4 + index * (kMixSide + 4); }

class BlendGraphMix : public ::testing::TestWithParam<TestSupport::Renderer> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        TestSupport::StartLibraryOn(GetParam(), kMixScreenWidth, kMixScreenHeight, "blend_graph_mix"));
  }
  void TearDown() override {
    Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
  }
};

TEST_P(BlendGraphMix, TypeZeroMixesTheGraphAndTheBlendGraphByTheRatio) {
  MixImage opaque(3, false), withAlpha(7, true), blend(11, true), background(13, false);
  const int opaqueGraph = GraphHandle_CreateFromBaseImage(&opaque.base, nullptr, 1, 0);
  const int alphaGraph = GraphHandle_CreateFromBaseImage(&withAlpha.base, nullptr, 1, 0);
  const int blendGraph = GraphHandle_CreateFromBaseImage(&blend.base, nullptr, 1, 0);
  const int backgroundGraph = GraphHandle_CreateFromBaseImage(&background.base, nullptr, 1, 0);
  ASSERT_GT(opaqueGraph, 0);
  ASSERT_GT(alphaGraph, 0);
  ASSERT_GT(blendGraph, 0);
  ASSERT_GT(backgroundGraph, 0);
  DrawState_SetSampleFilter(0);
  constexpr int count = sizeof(kMixCases) / sizeof(kMixCases[0]);
  for (int i = 0; i < count; ++i) {
    const MixCase& c = kMixCases[i];
    DrawState_SetBlendMode(0, 255);
    ASSERT_EQ(Draw2D_Graph(Left(i), 4, backgroundGraph, 0), 0);
    DrawState_SetBlendMode(c.mode, c.param);
    ASSERT_EQ(DrawState_SetBlendGraph(blendGraph, 0, c.ratio, 0), 0);
    ASSERT_EQ(Draw2D_Graph(Left(i), 4, c.alphaGraph ? alphaGraph : opaqueGraph, c.alphaGraph ? 1 : 0), 0);
    DrawState_SetBlendGraph(-1, 0, 0, 0);
  }
  DrawState_SetBlendMode(0, 255);
  DrawBatch_Flush();
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kMixScreenWidth, kMixScreenHeight);
  ASSERT_EQ(screen.size(), static_cast<size_t>(kMixScreenWidth) * kMixScreenHeight);
  for (int i = 0; i < count; ++i) {
    const MixCase& c = kMixCases[i];
    int worst = 0, over = 0;
    for (int y = 0; y < kMixSide; ++y) {
      for (int x = 0; x < kMixSide; ++x) {
        const uint32_t drawn = screen[static_cast<size_t>(4 + y) * kMixScreenWidth + Left(i) + x];
        const int difference = TestSupport::ChannelDifference(
            drawn, ModelPixel(c, c.alphaGraph ? withAlpha : opaque, blend, background, x, y));
        worst = std::max(worst, difference);
        over += difference > 2;
      }
    }
    EXPECT_EQ(over, 0) << c.name << ": largest difference " << worst;
  }
}

// What each blend mode does with the texel it is given; under a blend graph of type 0 that texel
// is the mix of the graph and the blend image, so every mode treats the mix as it treats a graph.
enum class Source {
  kPlain,                   // texel x vertex colour
  kInverse,                 // (1 - texel) x vertex colour
  kTowardProduct,           // the target moves toward target x source by the alpha
  kFourTimes,               // min(4 x texel x vertex colour, 1)
  kPremultiplied,           // texel x vertex colour x vertex alpha
  kPremultipliedInverse,    // (1 - texel) x vertex colour x vertex alpha
  kPremultipliedFourTimes,  // min(4 x texel x vertex colour, 1) x vertex alpha
};
enum class Factor {
  kZero,
  kOne,
  kSrcColour,
  kInvSrcColour,
  kSrcAlpha,
  kInvSrcAlpha,
  kDestColour,
  kInvDestColour
};
enum class Op { kWrite, kAdd, kReverseSubtract };

struct ModeMeaning {
  int mode;
  const char* name;
  Source source;
  Factor sourceFactor, destFactor;
  Op op;
};

using F = Factor;
constexpr ModeMeaning kModes[] = {
    {0, "replace", Source::kPlain, F::kOne, F::kZero, Op::kWrite},
    {1, "alpha blend", Source::kPlain, F::kSrcAlpha, F::kInvSrcAlpha, Op::kAdd},
    {2, "add", Source::kPlain, F::kSrcAlpha, F::kOne, Op::kAdd},
    {3, "subtract", Source::kPlain, F::kSrcAlpha, F::kOne, Op::kReverseSubtract},
    {4, "multiply", Source::kPlain, F::kZero, F::kSrcColour, Op::kAdd},
    {5, "add", Source::kPlain, F::kSrcAlpha, F::kOne, Op::kAdd},
    {6, "replace", Source::kPlain, F::kOne, F::kZero, Op::kWrite},
    {7, "replace", Source::kPlain, F::kOne, F::kZero, Op::kWrite},
    {8, "keep the target", Source::kPlain, F::kZero, F::kOne, Op::kAdd},
    {9, "source x inverse target", Source::kPlain, F::kInvDestColour, F::kZero, Op::kAdd},
    {10, "alpha blend of the inverted picture", Source::kInverse, F::kSrcAlpha, F::kInvSrcAlpha, Op::kAdd},
    {11, "toward the product", Source::kTowardProduct, F::kZero, F::kSrcColour, Op::kAdd},
    {12, "alpha blend, four times", Source::kFourTimes, F::kSrcAlpha, F::kInvSrcAlpha, Op::kAdd},
    {13, "add, four times", Source::kFourTimes, F::kSrcAlpha, F::kOne, Op::kAdd},
    {14, "source over nothing", Source::kPlain, F::kOne, F::kZero, Op::kAdd},
    {15, "premultiplied over", Source::kPlain, F::kOne, F::kInvSrcAlpha, Op::kAdd},
    {16, "subtract", Source::kPlain, F::kSrcAlpha, F::kOne, Op::kReverseSubtract},
    {17, "premultiplied alpha blend", Source::kPremultiplied, F::kOne, F::kInvSrcAlpha, Op::kAdd},
    {18, "premultiplied add", Source::kPremultiplied, F::kOne, F::kOne, Op::kAdd},
    {19, "premultiplied subtract", Source::kPremultiplied, F::kOne, F::kOne, Op::kReverseSubtract},
    {20, "premultiplied inverted picture", Source::kPremultipliedInverse, F::kOne, F::kInvSrcAlpha, Op::kAdd},
    {21, "premultiplied alpha blend, four times", Source::kPremultipliedFourTimes, F::kOne, F::kInvSrcAlpha,
     Op::kAdd},
    {22, "premultiplied add, four times", Source::kPremultipliedFourTimes, F::kOne, F::kOne, Op::kAdd},
    {23, "black", Source::kPlain, F::kZero, F::kZero, Op::kAdd},
    {24, "premultiplied over", Source::kPlain, F::kOne, F::kInvSrcAlpha, Op::kAdd},
    {25, "add whole", Source::kPlain, F::kOne, F::kOne, Op::kAdd},
    {26, "target colour over", Source::kPlain, F::kDestColour, F::kInvSrcAlpha, Op::kAdd},
    {27, "target x inverse source", Source::kPlain, F::kZero, F::kInvSrcColour, Op::kAdd},
    {28, "alpha blend", Source::kPlain, F::kSrcAlpha, F::kInvSrcAlpha, Op::kAdd},
    {29, "add", Source::kPlain, F::kSrcAlpha, F::kOne, Op::kAdd},
    {30, "target colour over", Source::kPlain, F::kDestColour, F::kInvSrcAlpha, Op::kAdd},
    {31, "screen", Source::kPlain, F::kOne, F::kInvSrcColour, Op::kAdd},
    // Custom: the factors set below (source alpha, inverse source colour, add).
    {32, "custom", Source::kPlain, F::kSrcAlpha, F::kInvSrcColour, Op::kAdd},
};
// Mode 0 blends a graph with alpha drawn transparent by that alpha.
constexpr ModeMeaning kReplaceByAlpha = {
    0, "replace, blended by the alpha", Source::kPlain, F::kSrcAlpha, F::kInvSrcAlpha, Op::kAdd};

// A cell of the table: one mode drawn over background noise with one blend image; the graph has
// an alpha channel and is drawn transparent, except in the one opaque mode-0 cell of each image.
struct ModeCell {
  const ModeMeaning* meaning;
  bool alphaGraph;
  bool blendAlpha;
};

constexpr int kModeParam = 200;
// The blend image with alpha at white brightness, the one without under a coloured brightness.
constexpr int kRatioWithAlpha = 96, kRatioWithoutAlpha = 176;
constexpr int kBrightness[2][3] = {{255, 255, 255}, {255, 176, 96}};

double FactorValue(Factor factor, int channel, const double source[3], double alpha, const double dest[3]) {
  switch (factor) {
    case Factor::kZero:
      return 0.0;
    case Factor::kOne:
      return 1.0;
    case Factor::kSrcColour:
      return source[channel];
    case Factor::kInvSrcColour:
      return 1.0 - source[channel];
    case Factor::kSrcAlpha:
      return alpha;
    case Factor::kInvSrcAlpha:
      return 1.0 - alpha;
    case Factor::kDestColour:
      return dest[channel];
    case Factor::kInvDestColour:
      return 1.0 - dest[channel];
  }
  return 0.0;
}

// The expected 0x00RRGGBB of one pixel, or -1 where the alpha test's verdict sits within one
// step of 0 (either device may round that alpha either way). The graph pixel (x, y) lies on the
// blend image's pixel (x, y) whatever the blend image's size.
int64_t ModePixel(const ModeCell& cell, const MixImage& graph, const MixImage& blend,
                  const MixImage& background, int x, int y) {
  const ModeMeaning& m = *cell.meaning;
  const int set = cell.blendAlpha ? 0 : 1;
  const double f = (cell.blendAlpha ? kRatioWithAlpha : kRatioWithoutAlpha) / 255.0;
  const double vertexAlpha = m.mode == 0 ? 1.0 : kModeParam / 255.0;
  const double graphAlpha = cell.alphaGraph ? graph.Channel(x, y, 24) / 255.0 : 1.0;
  const double blendAlpha = cell.blendAlpha ? blend.Channel(x, y, 24) / 255.0 : 1.0;
  const double alpha = (graphAlpha * (1.0 - f) + blendAlpha * f) * vertexAlpha;
  // The alpha test (greater than 0) runs wherever the draw blends, which every cell but the
  // opaque mode-0 one does.
  const bool tested = cell.alphaGraph || m.mode != 0;
  if (tested && alpha * 255.0 < 1.0) {
    if (alpha > 0.0) return -1;
    return static_cast<int64_t>(background.pixels[static_cast<size_t>(y) * background.side + x] & 0xFFFFFF);
  }
  double source[3], dest[3];
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - c * 8;
    dest[c] = background.Channel(x, y, shift) / 255.0;
    double texel = (graph.Channel(x, y, shift) * (1.0 - f) + blend.Channel(x, y, shift) * f) / 255.0;
    if (m.source == Source::kInverse || m.source == Source::kPremultipliedInverse) texel = 1.0 - texel;
    double s = texel * kBrightness[set][c] / 255.0;
    switch (m.source) {
      case Source::kTowardProduct:
        s = 1.0 + (s - 1.0) * alpha;
        break;
      case Source::kFourTimes:
        s = std::min(4.0 * s, 1.0);
        break;
      case Source::kPremultiplied:
      case Source::kPremultipliedInverse:
        s *= vertexAlpha;
        break;
      case Source::kPremultipliedFourTimes:
        s = std::min(4.0 * s, 1.0) * vertexAlpha;
        break;
      default:
        break;
    }
    source[c] = s;
  }
  uint32_t pixel = 0;
  for (int c = 0; c < 3; ++c) {
    double out = source[c];
    if (m.op != Op::kWrite) {
      const double weighted = source[c] * FactorValue(m.sourceFactor, c, source, alpha, dest);
      const double kept = dest[c] * FactorValue(m.destFactor, c, source, alpha, dest);
      out = m.op == Op::kAdd ? weighted + kept : kept - weighted;
    }
    out = std::min(std::max(out, 0.0), 1.0);
    pixel |= static_cast<uint32_t>(std::lround(out * 255.0)) << (16 - c * 8);
  }
  return pixel;
}

constexpr int kCellPitch = kMixSide + 4, kCellColumns = (kMixScreenWidth - 4) / kCellPitch;
int CellLeft(int index) { return 4 + (index % kCellColumns) * kCellPitch; }
int CellTop(int index) { return 4 + (index / kCellColumns) * kCellPitch; }

// Every blend mode with a blend graph of type 0, with a blend image with alpha and one without
// (twice the graph's size, so a blend image read through the graph's coordinates shows), on both
// devices against the one model.
TEST_P(BlendGraphMix, TypeZeroGivesTheMixToEveryBlendMode) {
  MixImage alphaGraphImage(21, true), opaqueGraphImage(23, false), background(29, false);
  MixImage blendWithAlpha(31, true, kMixSide * 2), blendWithoutAlpha(37, false, kMixSide * 2);
  MixImage* const blends[2] = {&blendWithAlpha, &blendWithoutAlpha};
  const int alphaGraph = GraphHandle_CreateFromBaseImage(&alphaGraphImage.base, nullptr, 1, 0);
  const int opaqueGraph = GraphHandle_CreateFromBaseImage(&opaqueGraphImage.base, nullptr, 1, 0);
  const int backgroundGraph = GraphHandle_CreateFromBaseImage(&background.base, nullptr, 1, 0);
  const int blendGraphs[2] = {GraphHandle_CreateFromBaseImage(&blends[0]->base, nullptr, 1, 0),
                              GraphHandle_CreateFromBaseImage(&blends[1]->base, nullptr, 1, 0)};
  ASSERT_GT(alphaGraph, 0);
  ASSERT_GT(opaqueGraph, 0);
  ASSERT_GT(backgroundGraph, 0);
  ASSERT_GT(blendGraphs[0], 0);
  ASSERT_GT(blendGraphs[1], 0);
  std::vector<ModeCell> cells;
  for (bool blendAlpha : {true, false}) {
    cells.push_back({&kModes[0], false, blendAlpha});
    for (const ModeMeaning& meaning : kModes)
      cells.push_back({meaning.mode == 0 ? &kReplaceByAlpha : &meaning, true, blendAlpha});
  }
  ASSERT_LE(CellTop(static_cast<int>(cells.size()) - 1) + kMixSide, kMixScreenHeight);
  DrawState_SetSampleFilter(0);
  DrawState_SetCustomBlend(1, 4, 3, 0, 4, 5, 0);
  for (size_t i = 0; i < cells.size(); ++i) {
    const ModeCell& cell = cells[i];
    const int set = cell.blendAlpha ? 0 : 1;
    const int left = CellLeft(static_cast<int>(i)), top = CellTop(static_cast<int>(i));
    DrawState_SetBlendMode(0, 255);
    ASSERT_EQ(Draw2D_Graph(left, top, backgroundGraph, 0), 0);
    DrawState_SetBlendMode(cell.meaning->mode, kModeParam);
    DrawState_SetBrightness(kBrightness[set][0], kBrightness[set][1], kBrightness[set][2]);
    ASSERT_EQ(DrawState_SetBlendGraph(blendGraphs[set], 0,
                                      cell.blendAlpha ? kRatioWithAlpha : kRatioWithoutAlpha, 0),
              0);
    ASSERT_EQ(Draw2D_Graph(left, top, cell.alphaGraph ? alphaGraph : opaqueGraph, cell.alphaGraph ? 1 : 0),
              0);
    DrawState_SetBlendGraph(-1, 0, 0, 0);
    DrawState_SetBrightness(255, 255, 255);
  }
  DrawState_SetBlendMode(0, 255);
  DrawBatch_Flush();
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kMixScreenWidth, kMixScreenHeight);
  ASSERT_EQ(screen.size(), static_cast<size_t>(kMixScreenWidth) * kMixScreenHeight);
  for (size_t i = 0; i < cells.size(); ++i) {
    const ModeCell& cell = cells[i];
    const MixImage& graph = cell.alphaGraph ? alphaGraphImage : opaqueGraphImage;
    int worst = 0, over = 0;
    for (int y = 0; y < kMixSide; ++y) {
      for (int x = 0; x < kMixSide; ++x) {
        const int64_t expected = ModePixel(cell, graph, *blends[cell.blendAlpha ? 0 : 1], background, x, y);
        if (expected < 0) continue;
        const uint32_t drawn =
            screen[static_cast<size_t>(CellTop(static_cast<int>(i)) + y) * kMixScreenWidth +
                   CellLeft(static_cast<int>(i)) + x];
        const int difference = TestSupport::ChannelDifference(drawn, static_cast<uint32_t>(expected));
        worst = std::max(worst, difference);
        over += difference > 2;
      }
    }
    EXPECT_EQ(over, 0) << "mode " << cell.meaning->mode << " (" << cell.meaning->name << "), "
                       << (cell.alphaGraph ? "graph with alpha" : "opaque graph") << ", blend image "
                       << (cell.blendAlpha ? "with" : "without") << " alpha: largest difference " << worst;
  }
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, BlendGraphMix,
                         ::testing::Values(TestSupport::kD3D11, TestSupport::kD3D9),
                         TestSupport::RendererName);

}  // namespace
