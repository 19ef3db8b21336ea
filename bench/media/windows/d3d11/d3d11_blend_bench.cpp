// Graph blends on the Direct3D 11 device, warm (shaders and work targets made by an earlier run):
// a 640 x 480 basic blend (normal, soft light) and RGBA mix into a drawable graph, against the
// one-pass invert filter of the same size into the same graph. Target: the basic blend at most
// 1.2x the filter. The software normal blend against memcpy is in bench/media/image.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/media/windows/d3d11/pattern_graph.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/screen_mode.h"
#include "media/image/graph_blend.h"
#include "media/image/graph_filter.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

struct Graphs {
  int source = -1, blend = -1, target = -1;
};

int BlendInto(const Graphs& g, int type, int a = 0, int b = 0, int c = 0, int d = 0) {
  return Filter_Dispatch(1, g.source, g.blend, g.target, 200, type, 0, 0, 640, 480, 0, 0, 0, 0, 0, 0, 0, 0, a,
                         b, c, d);
}

const Graphs& Started() {
  static const Graphs graphs = [] {
    Graphs made;
    GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    TestSupport::StartLibraryWithTitle("d3d11_blend_bench");
    made.source = BenchSupport::MakePatternGraph(640, 480, 1);
    made.blend = BenchSupport::MakePatternGraph(640, 480, 77);
    made.target = GraphHandle_CreateRenderTarget(640, 480, 1);
    Filter_ApplyBlt(made.source, made.target, FilterType_Invert);
    BlendInto(made, BlendType_Normal);
    BlendInto(made, BlendType_SoftLight);
    BlendInto(made, BlendType_RgbaMix, 2, 5, 0, 7);
    return made;
  }();
  return graphs;
}

void BM_D3D11InvertIntoTarget640x480(benchmark::State& state) {
  const Graphs& g = Started();
  for (auto _ : state) benchmark::DoNotOptimize(Filter_ApplyBlt(g.source, g.target, FilterType_Invert));
}
BENCHMARK(BM_D3D11InvertIntoTarget640x480);

void BM_D3D11BlendNormal640x480(benchmark::State& state) {
  const Graphs& g = Started();
  for (auto _ : state) benchmark::DoNotOptimize(BlendInto(g, BlendType_Normal));
}
BENCHMARK(BM_D3D11BlendNormal640x480);

// The blends sample with linear filtering unless the point-sampling option is set; the colour
// filters always sample points.
void BM_D3D11BlendNormalPointSampled640x480(benchmark::State& state) {
  const Graphs& g = Started();
  FilterOption_PointSampling = 1;
  for (auto _ : state) benchmark::DoNotOptimize(BlendInto(g, BlendType_Normal));
  FilterOption_PointSampling = 0;
}
BENCHMARK(BM_D3D11BlendNormalPointSampled640x480);

void BM_D3D11BlendSoftLight640x480(benchmark::State& state) {
  const Graphs& g = Started();
  for (auto _ : state) benchmark::DoNotOptimize(BlendInto(g, BlendType_SoftLight));
}
BENCHMARK(BM_D3D11BlendSoftLight640x480);

void BM_D3D11BlendRgbaMix640x480(benchmark::State& state) {
  const Graphs& g = Started();
  for (auto _ : state) benchmark::DoNotOptimize(BlendInto(g, BlendType_RgbaMix, 2, 5, 0, 7));
}
BENCHMARK(BM_D3D11BlendRgbaMix640x480);

}  // namespace
