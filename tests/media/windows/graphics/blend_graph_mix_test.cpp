// A graph drawn under a blend graph of type 0 on the machine's Direct3D 11 and Direct3D 9 devices
// (under Wine), read back and compared with one model for both: the texture stages of blend graph
// kind 0 (the blend texture, then BLENDFACTORALPHA of it with the graph, the factor's alpha being
// the ratio, on colour and alpha alike, then the diffuse colour) mix the graph and the blend graph
// by the ratio, ratio 0 giving the graph and 255 the blend graph; then the blend mode's output
// merge. Opaque (mode 0, a graph without alpha) and alpha-blended (mode 1, a graph with alpha).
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

constexpr int kMixSide = 32, kMixScreenWidth = 320, kMixScreenHeight = 240;

// Seeded colour noise; with `alpha` every alpha level too, else opaque and described without alpha.
struct MixImage {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kMixSide * kMixSide);
  BASEIMAGE base = {};
  MixImage(unsigned seed, bool alpha) {
    std::mt19937 random(seed);
    for (uint32_t& pixel : pixels) pixel = alpha ? random() : 0xFF000000u | (random() & 0xFFFFFF);
    if (alpha) {
      ColorData_SetARGB8(&base.format);
    } else {
      ColorData_SetXRGB8(&base.format);
    }
    base.width = base.height = kMixSide;
    base.pitch = kMixSide * 4;
    base.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  }
  int Channel(int x, int y, int shift) const {
    return (pixels[static_cast<size_t>(y) * kMixSide + x] >> shift) & 0xFF;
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

INSTANTIATE_TEST_SUITE_P(BothBackEnds, BlendGraphMix,
                         ::testing::Values(TestSupport::kD3D11, TestSupport::kD3D9),
                         TestSupport::RendererName);

}  // namespace
