// Graph filters on the software renderer, each a whole call of the dispatcher on a 640 x 480
// graph, against a memcpy of the rectangle's bytes. Targets: invert, mono, replacement and
// premultiply at most 6x the memcpy; HSB and brightness scale at most 40x; the type-14 conversion
// of a 1280 x 720 frame (half-size chroma) at most 10x the memcpy of its bytes; the normal graph
// blend at most 6x (the other blends are timed beside it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "media/graphics/graph_create.h"
#include "media/graphics/graphics_calls.h"
#include "media/image/graph_blend.h"
#include "media/image/graph_filter.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

// Times whole calls of the filter dispatcher and the blend dispatcher, with plain memcpy runs as
// the yardstick. The first filter or blend case to run starts the library and builds six patterned
// graphs through Setup; later cases share them, and the memcpy cases need neither. Filter and
// Blend fetch those graphs before their timed loop and pass on the type and the extra arguments
// each case supplies. Source and destination are separate graphs, so one pass does not feed its
// result to the next.
int MakeGraph(int width, int height) {
  BASEIMAGE image{};
  BaseImage_AllocARGB8(width, height, &image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The row start comes from the image's own pitch, which need not equal width * 4.
      uint8_t* p = image.pixels + y * image.pitch + 4 * x;
      // The casts keep the low byte, so the ramps wrap: x = 100 gives 300, stored as 44. Alpha
      // varies as well, which gives the alpha-dependent cases a mix of values.
      p[0] = static_cast<uint8_t>(x * 3), p[1] = static_cast<uint8_t>(y * 5), p[2] = static_cast<uint8_t>(x ^ y);
      p[3] = static_cast<uint8_t>(x + y);
    }
  // The image is freed only after the graph has been created from it; the caller keeps just the
  // handle.
  const int graph = GraphHandle_CreateFromBaseImage(&image, nullptr, 1, 0);
  BaseImage_Free(&image);
  return graph;
}

struct Graphs {
  int source, dest, frameY, frameUv, frameDest, blend;
};

const Graphs& Setup() {
  // A function-local static runs its initialiser once, on the first call, so the start and the
  // graph building stay outside every timed loop.
  static const Graphs graphs = [] {
    // The screen mode is set before the library starts.
    GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    TestSupport::StartSoftwareLibraryWithTitle("graph_filter_bench");
    // The chroma graph is half the luma graph in both directions: 1280 x 720 against 640 x 360.
    return Graphs{MakeGraph(640, 480), MakeGraph(640, 480), MakeGraph(1280, 720), MakeGraph(640, 360),
                  MakeGraph(1280, 720), MakeGraph(640, 480)};
  }();
  return graphs;
}

void Memcpy(benchmark::State& state, int width, int height) {
  // Widening to size_t comes before the multiplication. At 640 x 480 each buffer holds 1,228,800
  // bytes, and both are filled here, before timing begins.
  std::vector<uint8_t> from(static_cast<size_t>(width) * height * 4, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
}

void BM_Memcpy640x480(benchmark::State& state) { Memcpy(state, 640, 480); }
void BM_Memcpy1280x720(benchmark::State& state) { Memcpy(state, 1280, 720); }
BENCHMARK(BM_Memcpy640x480);
BENCHMARK(BM_Memcpy1280x720);

template <typename... Args>
void Filter(benchmark::State& state, int type, Args... args) {
  const Graphs& g = Setup();
  for (auto _ : state) benchmark::DoNotOptimize(Filter_ApplyBlt(g.source, g.dest, type, args...));
}

void BM_Invert(benchmark::State& state) { Filter(state, FilterType_Invert); }
void BM_Mono(benchmark::State& state) { Filter(state, FilterType_Mono, 20, -30); }
void BM_Replacement(benchmark::State& state) { Filter(state, FilterType_Replacement, 1, 2, 3, 4, 5, 6, 7, 8); }
void BM_Premultiply(benchmark::State& state) { Filter(state, FilterType_PremultipliedAlpha); }
void BM_Hsb(benchmark::State& state) { Filter(state, FilterType_Hsb, 0, 90, 40, 30); }
void BM_BrightnessScale(benchmark::State& state) { Filter(state, FilterType_BrightnessScale, 30, 220); }
BENCHMARK(BM_Invert);
BENCHMARK(BM_Mono);
BENCHMARK(BM_Replacement);
BENCHMARK(BM_Premultiply);
BENCHMARK(BM_Hsb);
BENCHMARK(BM_BrightnessScale);

// Calls the dispatcher directly because it needs the frame graphs; the chroma graph travels as the
// filter's extra argument. Its yardstick is the 1280 x 720 memcpy.
void BM_YuvFrame1280x720(benchmark::State& state) {
  const Graphs& g = Setup();
  for (auto _ : state)
    benchmark::DoNotOptimize(Filter_ApplyBlt(g.frameY, g.frameDest, FilterType_YuvToRgbUv, g.frameUv));
}
BENCHMARK(BM_YuvFrame1280x720);

template <typename... Args>
void Blend(benchmark::State& state, int type, Args... selectors) {
  const Graphs& g = Setup();
  for (auto _ : state) {
    // The 0, 0, 640, 480 rectangle spans the whole source graph, and the selectors go last.
    benchmark::DoNotOptimize(Filter_Dispatch(1, g.source, g.blend, g.dest, 200, type, 0, 0, 640, 480, 0, 0, 0, 0, 0,
                                             0, 0, 0, selectors...));
  }
}

void BM_BlendNormal(benchmark::State& state) { Blend(state, BlendType_Normal); }
void BM_BlendOverlay(benchmark::State& state) { Blend(state, BlendType_Overlay); }
void BM_BlendSoftLight(benchmark::State& state) { Blend(state, BlendType_SoftLight); }
void BM_BlendNormalAlphaPremultiplied(benchmark::State& state) {
  // The premultiplied form is selected by adding the plain blend's value to a base value, so the
  // two enumerators must be summed, not passed separately.
  Blend(state, BlendType_PremultipliedFirst + BlendType_NormalAlpha);
}
void BM_BlendRgbaMix(benchmark::State& state) { Blend(state, BlendType_RgbaMix, 2, 5, 0, 7); }
BENCHMARK(BM_BlendNormal);
BENCHMARK(BM_BlendOverlay);
BENCHMARK(BM_BlendSoftLight);
BENCHMARK(BM_BlendNormalAlphaPremultiplied);
BENCHMARK(BM_BlendRgbaMix);

}  // namespace
