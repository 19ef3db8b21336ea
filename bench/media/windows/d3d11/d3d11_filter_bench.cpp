// Graph filters on the Direct3D 11 device, warm (shader and work target made by an earlier run):
// one invert pass of a 640 x 480 graph into a drawable graph of the same size, and the same in
// place (work target and result copy), against one Draw2D_Graph of that graph into the render
// target, drawn out of the batch at once. Target: the one-pass filter at most 2x the draw. The allocation
// counters report the library's allocation requests and C++ allocations per run, which must stay at 0 once
// warm.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/media/windows/d3d11/pattern_graph.h"
#include "media/base/memory.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/screen_mode.h"
#include "media/image/graph_filter.h"
#include "tests/support/counting_heap.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

struct Graphs {
  int source = -1, target = -1, inPlace = -1;
};

const Graphs& Started() {
  static const Graphs graphs = [] {
    Graphs made;
    GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    TestSupport::StartLibraryWithTitle("d3d11_filter_bench");
    made.source = BenchSupport::MakePatternGraph(640, 480);
    made.inPlace = BenchSupport::MakePatternGraph(640, 480);
    made.target = GraphHandle_CreateRenderTarget(640, 480, 1);
    Filter_ApplyBlt(made.source, made.target, FilterType_Invert);
    Filter_Apply(made.inPlace, FilterType_Invert);
    return made;
  }();
  return graphs;
}

// Runs `step` per iteration and reports the allocations it made per run.
template <typename Step>
void Measure(benchmark::State& state, Step step) {
  const int64_t libraryBefore = Mem_GetRequestCount();
  const int64_t heapBefore = TestSupport::HeapAllocationCount();
  int64_t runs = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(step());
    ++runs;
  }
  state.counters["library_allocs_per_run"] =
      static_cast<double>(Mem_GetRequestCount() - libraryBefore) / static_cast<double>(runs > 0 ? runs : 1);
  state.counters["heap_allocs_per_run"] =
      static_cast<double>(TestSupport::HeapAllocationCount() - heapBefore) /
      static_cast<double>(runs > 0 ? runs : 1);
}

void BM_D3D11DrawGraph640x480(benchmark::State& state) {
  const Graphs& g = Started();
  DrawScreen_SetTarget(g.target);
  DrawState_SetBlendMode(0, 255);
  // Drawn out of the batch each time, as a filter pass is.
  Measure(state,
          [&] { return Draw2D_Graph(0, 0, g.source, 0) + Graphics_Hardware_FlushPendingVertices_PF(0); });
  DrawScreen_SetTarget(kGraphBackScreen);
}
BENCHMARK(BM_D3D11DrawGraph640x480);

void BM_D3D11InvertIntoTarget640x480(benchmark::State& state) {
  const Graphs& g = Started();
  Measure(state, [&] { return Filter_ApplyBlt(g.source, g.target, FilterType_Invert); });
}
BENCHMARK(BM_D3D11InvertIntoTarget640x480);

void BM_D3D11InvertInPlace640x480(benchmark::State& state) {
  const Graphs& g = Started();
  Measure(state, [&] { return Filter_Apply(g.inPlace, FilterType_Invert); });
}
BENCHMARK(BM_D3D11InvertInPlace640x480);

void BM_D3D11MonoIntoTarget640x480(benchmark::State& state) {
  const Graphs& g = Started();
  Measure(state, [&] { return Filter_ApplyBlt(g.source, g.target, FilterType_Mono, 20, -30); });
}
BENCHMARK(BM_D3D11MonoIntoTarget640x480);

}  // namespace
