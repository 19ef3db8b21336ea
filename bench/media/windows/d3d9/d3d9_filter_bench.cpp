// Graph filters on the Direct3D 9 renderer against the same filters on Direct3D 11, on the
// machine's devices in one program (Direct3D 11 first, then Direct3D 9), warm (shaders and work
// targets made by an earlier run): one invert pass of a 640 x 480 graph into a drawable graph of
// the same size, the same in place (work target and result copy), and a Lanczos-3 pass of the
// graph into the drawable graph. Target: the Direct3D 9 one-pass filter at most 2x Direct3D 11's.
// Each benchmark starts with the device idle (what earlier ones queued read back), then queues
// its filters without waiting: the time per call is the rate the device keeps up, the CPU time the
// calling thread's share.
#include <benchmark/benchmark.h>

#include "bench/media/windows/d3d11/pattern_graph.h"
#include "bench/support/renderer_choice.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/image/base_image.h"
#include "media/image/graph_filter.h"

namespace {

using namespace DiVod;

struct Graphs {
  int source = -1, target = -1, inPlace = -1;
};

// The library on the renderer asked for (640 x 480, the default screen) with its graphs, each
// filter run once, and the device idle.
const Graphs& RunningOn(GraphicsApiType api) {
  static Graphs graphs;
  if (BenchSupport::RunningOn(api, "d3d9_filter_bench")) {
    graphs.source = BenchSupport::MakePatternGraph(640, 480);
    graphs.inPlace = BenchSupport::MakePatternGraph(640, 480);
    graphs.target = GraphHandle_CreateRenderTarget(640, 480, 1);
    Filter_ApplyBlt(graphs.source, graphs.target, FilterType_Invert);
    Filter_Apply(graphs.inPlace, FilterType_Invert);
    Filter_ApplyBlt(graphs.source, graphs.target, FilterType_Lanczos3, 640, 480);
  }
  // What earlier benchmarks queued is finished first: one pixel of each graph read back.
  for (int graph : {graphs.target, graphs.inPlace}) {
    BASEIMAGE pixel{};
    const IntRect area = {0, 0, 1, 1};
    if (GraphImage_ReadRectToBaseImage(graph, &pixel, &area) == 0) BaseImage_Free(&pixel);
  }
  return graphs;
}

void InvertIntoTarget(benchmark::State& state, GraphicsApiType api) {
  const Graphs& g = RunningOn(api);
  for (auto _ : state) benchmark::DoNotOptimize(Filter_ApplyBlt(g.source, g.target, FilterType_Invert));
}

void InvertInPlace(benchmark::State& state, GraphicsApiType api) {
  const Graphs& g = RunningOn(api);
  for (auto _ : state) benchmark::DoNotOptimize(Filter_Apply(g.inPlace, FilterType_Invert));
}

void Lanczos3IntoTarget(benchmark::State& state, GraphicsApiType api) {
  const Graphs& g = RunningOn(api);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Filter_ApplyBlt(g.source, g.target, FilterType_Lanczos3, 640, 480));
  }
}

void BM_D3D11InvertIntoTarget640x480(benchmark::State& state) { InvertIntoTarget(state, GraphicsApi_D3D11); }
BENCHMARK(BM_D3D11InvertIntoTarget640x480);
void BM_D3D11InvertInPlace640x480(benchmark::State& state) { InvertInPlace(state, GraphicsApi_D3D11); }
BENCHMARK(BM_D3D11InvertInPlace640x480);
void BM_D3D11Lanczos3IntoTarget640x480(benchmark::State& state) { Lanczos3IntoTarget(state, GraphicsApi_D3D11); }
BENCHMARK(BM_D3D11Lanczos3IntoTarget640x480);
void BM_D3D9InvertIntoTarget640x480(benchmark::State& state) { InvertIntoTarget(state, GraphicsApi_D3D9); }
BENCHMARK(BM_D3D9InvertIntoTarget640x480);
void BM_D3D9InvertInPlace640x480(benchmark::State& state) { InvertInPlace(state, GraphicsApi_D3D9); }
BENCHMARK(BM_D3D9InvertInPlace640x480);
void BM_D3D9Lanczos3IntoTarget640x480(benchmark::State& state) { Lanczos3IntoTarget(state, GraphicsApi_D3D9); }
BENCHMARK(BM_D3D9Lanczos3IntoTarget640x480);

}  // namespace
