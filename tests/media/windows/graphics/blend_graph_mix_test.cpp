// A graph drawn under a blend graph of type 0 on the machine's Direct3D 11 and Direct3D 9 devices
// (under Wine), read back and compared with one model for both: the texture stages of blend graph
// kind 0 (the blend texture, then BLENDFACTORALPHA of it with the graph, the factor's alpha being
// the ratio, on colour and alpha alike, then the diffuse colour) mix the graph and the blend graph
// by the ratio, ratio 0 giving the graph and 255 the blend graph; then the blend mode's output
// merge. Opaque (mode 0, a graph without alpha) and alpha-blended (mode 1, a graph with alpha) at
// several ratios, then every blend mode against a model of what the mode does with the mix. Then
// the border and alpha kinds, which weigh the picture by the blend graph's alpha, in the modes
// with stages of their own.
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
#include "tests/support/shared_library_start.h"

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
  // Grey levels with the level as alpha too, as a rule image is.
  void MakeGrey() {
    for (uint32_t& pixel : pixels) pixel = (pixel & 0xFF) * 0x01010101u;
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
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(
        TestSupport::UseSharedLibraryOn(GetParam(), kMixScreenWidth, kMixScreenHeight, "blend_graph_mix"));
  }
  // The blend graph, brightness and sampling given back, for the next case on the same start.
  void TearDown() override {
    if (System_State().started == 1) {
      DrawState_SetBlendGraph(-1, 0, 0, 0);
      DrawState_SetBrightness(255, 255, 255);
      DrawState_SetSampleFilter(0);
    }
    TestSupport::LeaveSharedLibrary();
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

// The mode's output merge of the source colour (red, green, blue) and its alpha over the target
// as 0x00RRGGBB; `replace` writes the source as it is.
uint32_t OutputMerge(const ModeMeaning& m, bool replace, const double source[3], double alpha,
                     const double dest[3]) {
  uint32_t pixel = 0;
  for (int c = 0; c < 3; ++c) {
    double out = source[c];
    if (!replace) {
      const double weighted = source[c] * FactorValue(m.sourceFactor, c, source, alpha, dest);
      const double kept = dest[c] * FactorValue(m.destFactor, c, source, alpha, dest);
      out = m.op == Op::kAdd ? weighted + kept : kept - weighted;
    }
    out = std::min(std::max(out, 0.0), 1.0);
    pixel |= static_cast<uint32_t>(std::lround(out * 255.0)) << (16 - c * 8);
  }
  return pixel;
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
  return OutputMerge(m, m.op == Op::kWrite, source, alpha, dest);
}

constexpr int kCellPitch = kMixSide + 4, kCellColumns = (kMixScreenWidth - 4) / kCellPitch;
int CellLeft(int index) { return 4 + (index % kCellColumns) * kCellPitch; }
int CellTop(int index) { return 4 + (index / kCellColumns) * kCellPitch; }

struct CellDifference {
  int worst = 0, over = 0;
};
// The cell's pixels against `model` (x, y) -> 0x00RRGGBB, or -1 for a pixel left out: the largest
// channel difference and the pixels more than 2 apart.
template <typename Model>
CellDifference CompareCell(const std::vector<uint32_t>& screen, int index, Model model) {
  CellDifference d;
  for (int y = 0; y < kMixSide; ++y) {
    for (int x = 0; x < kMixSide; ++x) {
      const int64_t expected = model(x, y);
      if (expected < 0) continue;
      const uint32_t drawn =
          screen[static_cast<size_t>(CellTop(index) + y) * kMixScreenWidth + CellLeft(index) + x];
      const int difference = TestSupport::ChannelDifference(drawn, static_cast<uint32_t>(expected));
      d.worst = std::max(d.worst, difference);
      d.over += difference > 2;
    }
  }
  return d;
}

// One cell: the background graph replaced in, then `graph` drawn over it in `mode` at the test's
// parameter and the brightness, under the blend graph of `kind` with its two parameters.
struct CellDraw {
  int mode;
  const int* brightness;
  int blendGraph, kind, param1, param2;
  int graph;
  bool transparent;
};
bool DrawCell(int index, int backgroundGraph, const CellDraw& d) {
  const int left = CellLeft(index), top = CellTop(index);
  DrawState_SetBlendMode(0, 255);
  if (Draw2D_Graph(left, top, backgroundGraph, 0) != 0) return false;
  DrawState_SetBlendMode(d.mode, kModeParam);
  DrawState_SetBrightness(d.brightness[0], d.brightness[1], d.brightness[2]);
  const bool drawn = DrawState_SetBlendGraph(d.blendGraph, d.kind, d.param1, d.param2) == 0 &&
                     Draw2D_Graph(left, top, d.graph, d.transparent ? 1 : 0) == 0;
  DrawState_SetBlendGraph(-1, 0, 0, 0);
  DrawState_SetBrightness(255, 255, 255);
  return drawn;
}

// The cells drawn, read back.
std::vector<uint32_t> ReadCells() {
  DrawState_SetBlendMode(0, 255);
  DrawBatch_Flush();
  return TestSupport::ReadLockedScreen(kMixScreenWidth, kMixScreenHeight);
}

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
    ASSERT_TRUE(DrawCell(static_cast<int>(i), backgroundGraph,
                         {cell.meaning->mode, kBrightness[set], blendGraphs[set], 0,
                          cell.blendAlpha ? kRatioWithAlpha : kRatioWithoutAlpha, 0,
                          cell.alphaGraph ? alphaGraph : opaqueGraph, cell.alphaGraph}));
  }
  const std::vector<uint32_t> screen = ReadCells();
  ASSERT_EQ(screen.size(), static_cast<size_t>(kMixScreenWidth) * kMixScreenHeight);
  for (size_t i = 0; i < cells.size(); ++i) {
    const ModeCell& cell = cells[i];
    const MixImage& graph = cell.alphaGraph ? alphaGraphImage : opaqueGraphImage;
    const auto [worst, over] = CompareCell(screen, static_cast<int>(i), [&](int x, int y) {
      return ModePixel(cell, graph, *blends[cell.blendAlpha ? 0 : 1], background, x, y);
    });
    EXPECT_EQ(over, 0) << "mode " << cell.meaning->mode << " (" << cell.meaning->name << "), "
                       << (cell.alphaGraph ? "graph with alpha" : "opaque graph") << ", blend image "
                       << (cell.blendAlpha ? "with" : "without") << " alpha: largest difference " << worst;
  }
}

// The border kind's weight of a blend value b (0-1) from the border parameter p and range r: a
// ramp of slope z through the threshold, w = its offset, both from the border's three bands.
double BorderWeight(double b, int p, int r) {
  const int total = r <= 64 ? 1280 : r <= 128 ? 768 : 512, knee = total - 256;
  const int step = r <= 64 ? 64 : r <= 128 ? 128 : 255;
  const double z = r <= 64 ? 4.0 : r <= 128 ? 2.0 : 1.0;
  const int t = total - total * p / 255;
  const double w = t < knee ? (255 - 255 * t / knee) / -255.0 : ((t - knee) * step / 256) / 255.0;
  return std::min(std::max((b + w) * z, 0.0), 1.0);
}

struct WeightCase {
  const char* name;
  int mode;
  int kind, border, range;  // kind 1 (border, range; range 0 a hard border) or kind 2
  bool alphaGraph;          // a graph with alpha drawn transparent, else an opaque one
  bool coloured;            // under a coloured brightness
};

// A premultiplied picture faded by a weight is (weight x colour, weight x alpha): the border and
// alpha kinds weigh both in the premultiplied modes, as the alpha blend's source factor does in
// mode 1 (the first rows, which hold the weights themselves).
constexpr WeightCase kWeightCases[] = {
    {"alpha blend, soft border", 1, 1, 90, 100, true, false},
    {"alpha blend, alpha kind", 1, 2, 0, 0, true, true},
    {"premultiplied alpha blend, soft border", 17, 1, 90, 100, true, false},
    {"premultiplied alpha blend, steep border, opaque graph", 17, 1, 160, 40, false, true},
    {"premultiplied alpha blend, alpha kind", 17, 2, 0, 0, true, false},
    {"premultiplied alpha blend, hard border", 17, 1, 100, 0, true, false},
    {"premultiplied add, soft border", 18, 1, 60, 200, true, true},
    {"premultiplied add, alpha kind, opaque graph", 18, 2, 0, 0, false, false},
    {"premultiplied subtract, soft border", 19, 1, 90, 100, true, false},
    {"premultiplied subtract, alpha kind", 19, 2, 0, 0, true, true},
    {"premultiplied inverted picture, soft border", 20, 1, 200, 255, true, true},
    {"premultiplied inverted picture, alpha kind", 20, 2, 0, 0, true, false},
    {"premultiplied alpha blend four times, soft border", 21, 1, 90, 100, true, false},
    {"premultiplied alpha blend four times, alpha kind, opaque graph", 21, 2, 0, 0, false, true},
    {"premultiplied add four times, steep border", 22, 1, 20, 64, true, true},
    {"premultiplied add four times, alpha kind", 22, 2, 0, 0, true, false},
};

const ModeMeaning& MeaningOf(int mode) {
  for (const ModeMeaning& meaning : kModes) {
    if (meaning.mode == mode) return meaning;
  }
  return kModes[0];
}

// The expected 0x00RRGGBB of one pixel, or -1 where an alpha test's verdict sits within a step of
// its reference (either device may round that alpha either way).
int64_t WeightPixel(const WeightCase& c, const MixImage& graph, const MixImage& rule,
                    const MixImage& background, int x, int y) {
  const ModeMeaning& m = MeaningOf(c.mode);
  // The blend value is the blend graph's alpha (the level a blend image keeps there).
  const double b = rule.Channel(x, y, 24) / 255.0;
  const double vertexAlpha = kModeParam / 255.0;
  const double graphAlpha = c.alphaGraph ? graph.Channel(x, y, 24) / 255.0 : 1.0;
  const bool hard = c.kind == 1 && c.range < 2;
  const double weight = c.kind == 2 ? b : hard ? 1.0 : BorderWeight(b, c.border, c.range);
  const double alpha = graphAlpha * vertexAlpha * weight;
  const uint32_t ground = background.pixels[static_cast<size_t>(y) * background.side + x] & 0xFFFFFF;
  if (hard) {
    // Whole where the picture's alpha by the blend value reaches the border, else nothing.
    const double tested = graphAlpha * vertexAlpha * b * 255.0;
    if (std::abs(tested - c.border) < 1.5) return -1;
    if (tested < c.border) return ground;
  } else if (c.kind == 2 && alpha * 255.0 < 1.0) {
    if (alpha > 0.0) return -1;
    return ground;
  }
  const int* bright = kBrightness[c.coloured ? 1 : 0];
  double source[3], dest[3];
  for (int k = 0; k < 3; ++k) {
    const int shift = 16 - k * 8;
    dest[k] = background.Channel(x, y, shift) / 255.0;
    double texel = graph.Channel(x, y, shift) / 255.0;
    if (m.source == Source::kInverse || m.source == Source::kPremultipliedInverse) texel = 1.0 - texel;
    double s = texel * bright[k] / 255.0;
    if (m.source == Source::kFourTimes || m.source == Source::kPremultipliedFourTimes) s = std::min(4.0 * s, 1.0);
    if (m.source == Source::kTowardProduct) s = 1.0 + (s - 1.0) * alpha;
    if (m.source == Source::kPremultiplied || m.source == Source::kPremultipliedInverse ||
        m.source == Source::kPremultipliedFourTimes)
      s *= vertexAlpha * weight;
    source[k] = s;
  }
  return OutputMerge(m, hard, source, alpha, dest);
}

// Draws each case over background noise with `rule` (twice the graph's size) as the blend graph,
// on both devices against the one model.
void ExpectWeightCases(const WeightCase* cases, int count, MixImage& rule) {
  MixImage alphaGraphImage(41, true), opaqueGraphImage(43, false), background(47, false);
  // The graph with alpha, the opaque one, the background and the rule.
  MixImage* const images[4] = {&alphaGraphImage, &opaqueGraphImage, &background, &rule};
  int graphs[4];
  for (int k = 0; k < 4; ++k) {
    graphs[k] = GraphHandle_CreateFromBaseImage(&images[k]->base, nullptr, 1, 0);
    ASSERT_GT(graphs[k], 0);
  }
  const int alphaGraph = graphs[0], opaqueGraph = graphs[1], backgroundGraph = graphs[2],
            ruleGraph = graphs[3];
  ASSERT_LE(CellTop(count - 1) + kMixSide, kMixScreenHeight);
  DrawState_SetSampleFilter(0);
  for (int i = 0; i < count; ++i) {
    const WeightCase& c = cases[i];
    ASSERT_TRUE(DrawCell(i, backgroundGraph,
                         {c.mode, kBrightness[c.coloured ? 1 : 0], ruleGraph, c.kind, c.border, c.range,
                          c.alphaGraph ? alphaGraph : opaqueGraph, c.alphaGraph}))
        << c.name;
  }
  const std::vector<uint32_t> screen = ReadCells();
  ASSERT_EQ(screen.size(), static_cast<size_t>(kMixScreenWidth) * kMixScreenHeight);
  for (int i = 0; i < count; ++i) {
    const WeightCase& c = cases[i];
    const MixImage& graph = c.alphaGraph ? alphaGraphImage : opaqueGraphImage;
    const auto [worst, over] =
        CompareCell(screen, i, [&](int x, int y) { return WeightPixel(c, graph, rule, background, x, y); });
    EXPECT_EQ(over, 0) << c.name << ": largest difference " << worst;
  }
}

// A grey rule image, its level in every channel.
TEST_P(BlendGraphMix, BorderAndAlphaKindsFadeThePremultipliedPictureInColourAndAlpha) {
  MixImage rule(53, true, kMixSide * 2);
  rule.MakeGrey();
  ExpectWeightCases(kWeightCases, sizeof(kWeightCases) / sizeof(kWeightCases[0]), rule);
}

// An ordinary graph used as the border or alpha blend graph, its red unlike its alpha: both kinds
// weigh by the alpha, in the plain alpha blend and in every mode whose stages treat the colour in
// their own way (inverted, toward the product, four times, premultiplied).
constexpr WeightCase kAlphaWeightCases[] = {
    {"alpha blend, soft border", 1, 1, 90, 100, true, false},
    {"alpha blend, alpha kind", 1, 2, 0, 0, true, true},
    {"inverted picture, soft border", 10, 1, 90, 100, true, true},
    {"inverted picture, alpha kind, opaque graph", 10, 2, 0, 0, false, false},
    {"toward the product, soft border", 11, 1, 160, 40, true, true},
    {"toward the product, alpha kind, opaque graph", 11, 2, 0, 0, false, false},
    {"toward the product, alpha kind", 11, 2, 0, 0, true, true},
    {"alpha blend four times, soft border", 12, 1, 60, 200, true, false},
    {"alpha blend four times, alpha kind", 12, 2, 0, 0, true, true},
    {"add four times, soft border, opaque graph", 13, 1, 20, 64, false, false},
    {"add four times, alpha kind", 13, 2, 0, 0, true, false},
    {"premultiplied alpha blend, soft border", 17, 1, 90, 100, true, true},
    {"premultiplied alpha blend, alpha kind", 17, 2, 0, 0, true, false},
    {"premultiplied inverted picture, soft border", 20, 1, 200, 255, true, false},
    {"premultiplied inverted picture, alpha kind", 20, 2, 0, 0, true, true},
    {"premultiplied alpha blend four times, soft border", 21, 1, 90, 100, false, true},
    {"premultiplied add four times, alpha kind", 22, 2, 0, 0, true, false},
};

TEST_P(BlendGraphMix, BorderAndAlphaKindsWeighByTheBlendGraphsAlpha) {
  MixImage rule(59, true, kMixSide * 2);
  ExpectWeightCases(kAlphaWeightCases, sizeof(kAlphaWeightCases) / sizeof(kAlphaWeightCases[0]), rule);
}

// One instantiation a renderer, so that each renderer's cases run one after another on one start.
INSTANTIATE_TEST_SUITE_P(Direct3D11, BlendGraphMix, ::testing::Values(TestSupport::kD3D11), TestSupport::RendererName);
INSTANTIATE_TEST_SUITE_P(Direct3D9, BlendGraphMix, ::testing::Values(TestSupport::kD3D9), TestSupport::RendererName);

}  // namespace
