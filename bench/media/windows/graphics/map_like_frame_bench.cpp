// A map-like frame drawn with graph rectangles, as the map scene draws its tiles and characters: a
// 20 x 15 ground of 32-pixel tiles cut from one sheet, six characters cut from a second sheet (one
// mirrored), then a row of upper tiles from the first sheet, flipped to the window. Processor
// time per frame on Direct3D 11 and on the software renderer. On Direct3D 11 the same frame with
// the draw area set around every cut (each cut then flushes the batch and sends viewport and
// scissor again, as the cuts did before they narrowed the stored area only) shows what the
// batching saves (target: the frame at most half of that).
#include <benchmark/benchmark.h>

#include <iterator>
#include <vector>

#include "bench/support/renderer_choice.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_flip.h"
#include "tests/support/seeded_image.h"

namespace {

using namespace DiVod;

constexpr int kWidth = 640, kHeight = 480, kTile = 32;

struct Cut {
  int x, y, sheet, sourceX, sourceY, mirrorX;
};

struct Frame {
  int sheets[2] = {-1, -1};
  std::vector<Cut> cuts;
};

// The sheets as graphs of the running renderer and the cuts of one frame.
Frame MakeFrame() {
  static TestSupport::SeededImage tiles(256, 64, 11), people(96, 128, 12);
  Frame frame;
  frame.sheets[0] = GraphHandle_CreateFromBaseImage(&tiles.base, nullptr, 1, 0);
  frame.sheets[1] = GraphHandle_CreateFromBaseImage(&people.base, nullptr, 1, 0);
  for (int row = 0; row < kHeight / kTile; ++row)
    for (int column = 0; column < kWidth / kTile; ++column)
      frame.cuts.push_back({column * kTile, row * kTile, 0, (row * 7 + column * 3) % 8 * kTile,
                            (row + column) % 2 * kTile, 0});
  const Cut characters[] = {{100, 90, 1, 0, 0, 0},    {200, 150, 1, 32, 32, 0}, {330, 210, 1, 64, 64, 1},
                            {412, 300, 1, 32, 96, 0}, {50, 400, 1, 0, 64, 1},   {600, 440, 1, 64, 0, 0}};
  frame.cuts.insert(frame.cuts.end(), std::begin(characters), std::end(characters));
  for (int column = 0; column < 5; ++column)
    frame.cuts.push_back({column * kTile + 16, 40, 0, 7 * kTile, kTile, 0});
  return frame;
}

void DrawCut(const Frame& frame, const Cut& c) {
  Draw2D_GraphRect(c.x, c.y, c.sourceX, c.sourceY, kTile, kTile, frame.sheets[c.sheet], 0, c.mirrorX, 0);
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
    for (const Cut& c : frame.cuts) {
      if (areaAroundEachCut) DrawState_SetDrawArea(c.x, c.y, c.x + kTile, c.y + kTile);
      DrawCut(frame, c);
      if (areaAroundEachCut) DrawState_SetDrawArea(0, 0, kWidth, kHeight);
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
