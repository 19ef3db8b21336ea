// The map-like frame of tests/support/map_like_frame.h (tiles and characters drawn with graph
// rectangles, as the map scene draws them), flipped to the window. Processor time per frame on
// Direct3D 11 and on the software renderer. On Direct3D 11 the same frame with the draw area set
// around every cut (each cut then flushes the batch and sends viewport and scissor again, as the
// cuts did before they narrowed the stored area only) shows what the batching saves (target: the
// frame at most half of that).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/renderer_choice.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_flip.h"
#include "tests/support/map_like_frame.h"

namespace {

using namespace DiVod;

using TestSupport::kMapFrameHeight;
using TestSupport::kMapFrameTile;
using TestSupport::kMapFrameWidth;
using TestSupport::MapFrameCut;

struct Frame {
  int sheets[2] = {-1, -1};
  std::vector<MapFrameCut> cuts;
};

// The sheets as graphs of the running renderer and the cuts of one frame.
Frame MakeFrame() {
  static TestSupport::MapFrameSheets sheets;
  Frame frame;
  for (int sheet = 0; sheet < 2; ++sheet)
    frame.sheets[sheet] = GraphHandle_CreateFromBaseImage(&sheets.images[sheet].base, nullptr, 1, 0);
  frame.cuts = TestSupport::MapLikeFrameCuts();
  return frame;
}

void DrawCut(const Frame& frame, const MapFrameCut& c) {
  Draw2D_GraphRect(c.x, c.y, c.sourceX, c.sourceY, kMapFrameTile, kMapFrameTile, frame.sheets[c.sheet], 0,
                   c.mirrorX, 0);
}

void RunFrames(benchmark::State& state, GraphicsApiType api, bool areaAroundEachCut) {
  static Frame frame;
  static GraphicsApiType made = GraphicsApi_None;
  if (api == GraphicsApi_None) {
    // The software renderer: no Direct3D back end may take the start.
    static bool software = false;
    if (!software) {
      Library_End();
      GraphicsConfig_SetUseHardware(0);
      TestSupport::StartLibraryWithTitle("map_like_frame_bench");
      DrawScreen_SetTarget(kDrawTargetBackScreen);
      software = true;
    }
    if (made != api) frame = MakeFrame();
  } else if (BenchSupport::RunningOn(api, "map_like_frame_bench") || made != api) {
    frame = MakeFrame();
  }
  made = api;
  for (auto _ : state) {
    for (const MapFrameCut& c : frame.cuts) {
      if (areaAroundEachCut) DrawState_SetDrawArea(c.x, c.y, c.x + kMapFrameTile, c.y + kMapFrameTile);
      DrawCut(frame, c);
      if (areaAroundEachCut) DrawState_SetDrawArea(0, 0, kMapFrameWidth, kMapFrameHeight);
    }
    DrawScreen_Flip();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frame.cuts.size()));
}

void BM_MapLikeFrame_D3D11(benchmark::State& state) { RunFrames(state, GraphicsApi_D3D11, false); }
void BM_MapLikeFrame_D3D11_AreaAroundEachCut(benchmark::State& state) {
  RunFrames(state, GraphicsApi_D3D11, true);
}
void BM_MapLikeFrame_Software(benchmark::State& state) { RunFrames(state, GraphicsApi_None, false); }

// Processor time, not wall time: the presents wait for the display.
BENCHMARK(BM_MapLikeFrame_D3D11)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_MapLikeFrame_D3D11_AreaAroundEachCut)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_MapLikeFrame_Software)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
