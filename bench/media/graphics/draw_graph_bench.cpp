// Graph drawing on the software renderer. Target: Draw2D_Graph of a 16 x 16 memory graph within
// 1.3x of the bare MemImg_DrawAt it ends in (the prologue is the only difference).
#include <benchmark/benchmark.h>

#include "media/graphics/draw_graph.h"
#include "media/soft/mem_image_blit.h"
#include "tests/media/graphics/draw_test_graphs.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

// The library on the software renderer, its 640 x 480 screens and one 16 x 16 graph, made once.
int Graph16() {
  static const int graph = [] {
    TestSupport::StartSoftwareLibraryWithTitle("draw_graph_bench");
    DrawTest::SetUpSoftScreens(640, 480);
    return DrawTest::MakeMemoryGraph(16, 16, 7);
  }();
  return graph;
}

void BM_MemImgDrawAt16(benchmark::State& state) {
  const int graph = Graph16();
  const MEMIMG* image = &DrawTest::GraphImage(graph);
  int position = 0;
  for (auto _ : state) {
    MemImg_DrawAt(g_GraphicsSystem.softTarget, image, position % 600, position % 440, 1, nullptr);
    position += 37;
  }
}
BENCHMARK(BM_MemImgDrawAt16);

void BM_Draw2DGraph16(benchmark::State& state) {
  const int graph = Graph16();
  int position = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Draw2D_Graph(position % 600, position % 440, graph, 1));
    position += 37;
  }
}
BENCHMARK(BM_Draw2DGraph16);

}  // namespace
