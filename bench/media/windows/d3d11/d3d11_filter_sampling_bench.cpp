// The sampling filters on the Direct3D 11 device, warm, each run finished by reading one pixel of
// the result back so that the device's work is inside the time. Targets: the Gaussian blur of
// 16 pixels on a 640 x 480 graph into a drawable graph no slower than the software blur of the
// same graph (the same call with the device's shaders switched off); the down-scale by 4 of that
// graph at most 1.5x one invert pass of the same size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench/media/windows/d3d11/pattern_graph.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/image/graph_filter.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

struct Graphs {
  int source = -1, target = -1;
};

const Graphs& Started() {
  static const Graphs graphs = [] {
    Graphs made;
    GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    TestSupport::StartLibraryWithTitle("d3d11_filter_sampling_bench");
    made.source = BenchSupport::MakePatternGraph(640, 480);
    made.target = GraphHandle_CreateRenderTarget(640, 480, 1);
    Filter_ApplyBlt(made.source, made.target, FilterType_Gauss, 16, 400);
    Filter_ApplyBlt(made.source, made.target, FilterType_DownScale, 4);
    Filter_ApplyBlt(made.source, made.target, FilterType_Invert);
    return made;
  }();
  return graphs;
}

// One pixel of the result read back: the run is finished when this returns.
uint32_t ReadOnePixel(int graph) {
  BASEIMAGE image{};
  const IntRect one = {0, 0, 1, 1};
  if (GraphImage_ReadRectToBaseImage(graph, &image, &one) != 0) return 0;
  uint32_t pixel = 0;
  std::memcpy(&pixel, image.pixels, 4);
  BaseImage_Free(&image);
  return pixel;
}

template <typename Step>
void Measure(benchmark::State& state, int shaders, Step step) {
  const Graphs& g = Started();
  g_GraphicsSystem.shaderSupport = shaders;
  for (auto _ : state) {
    step(g);
    benchmark::DoNotOptimize(ReadOnePixel(g.target));
  }
  g_GraphicsSystem.shaderSupport = 1;
}

void BM_Gauss16Pixels640x480(benchmark::State& state) {
  Measure(state, static_cast<int>(state.range(0)),
          [](const Graphs& g) { Filter_ApplyBlt(g.source, g.target, FilterType_Gauss, 16, 400); });
}
// 1: the device's shaders; 0: the software blur.
BENCHMARK(BM_Gauss16Pixels640x480)->Arg(1)->Arg(0);

void BM_DownScaleBy4640x480(benchmark::State& state) {
  Measure(state, 1, [](const Graphs& g) { Filter_ApplyBlt(g.source, g.target, FilterType_DownScale, 4); });
}
BENCHMARK(BM_DownScaleBy4640x480);

void BM_Invert640x480(benchmark::State& state) {
  Measure(state, 1, [](const Graphs& g) { Filter_ApplyBlt(g.source, g.target, FilterType_Invert); });
}
BENCHMARK(BM_Invert640x480);

}  // namespace
