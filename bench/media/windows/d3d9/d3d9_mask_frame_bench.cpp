// The map-like frame of tests/support/map_like_frame.h (tiles and characters drawn with graph
// rectangles, as the map scene draws them) on the Direct3D 9 renderer, flipped to the window,
// with the mask screen in use (every cut a masked draw, as every tile layer and picture under a
// mask is) and without it. Processor time per frame. The mask screen texture of a 640 x 480
// screen is 1024 x 512; the masked frame shows what a masked draw costs on the screen, the
// plain frame beside it what the same cuts cost without the mask.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/renderer_choice.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_flip.h"
#include "tests/support/map_like_frame.h"

namespace {

using namespace DiVod;

using TestSupport::kMapFrameTile;
using TestSupport::MapFrameCut;

struct MaskedFrame {
  int sheets[2] = {-1, -1};
  std::vector<MapFrameCut> cuts;
};

// The sheets as graphs of Direct3D 9 and the cuts of one frame, made once.
const MaskedFrame& FrameOnD3D9() {
  static MaskedFrame frame;
  if (BenchSupport::RunningOn(GraphicsApi_D3D9, "d3d9_mask_frame_bench")) {
    static TestSupport::MapFrameSheets sheets;
    for (int sheet = 0; sheet < 2; ++sheet)
      frame.sheets[sheet] = GraphHandle_CreateFromBaseImage(&sheets.images[sheet].base, nullptr, 1, 0);
    frame.cuts = TestSupport::MapLikeFrameCuts();
  }
  return frame;
}

void RunFrames(benchmark::State& state, bool masked) {
  const MaskedFrame& frame = FrameOnD3D9();
  if (masked) {
    if (MaskScreen_Create() != 0) state.SkipWithError("the mask screen was not made");
    // Shown everywhere but a band across the middle of the screen, where the map keeps its pixels.
    MaskScreen_Fill(0);
    MaskScreenState& mask = g_MaskScreen;
    for (int y = 200; y < 280 && y < mask.maskHeight; ++y) std::memset(mask.maskBuffer + y * mask.pitch, 0xFF, mask.maskWidth);
    const IntRect band = {0, 200, mask.maskWidth, 280};
    MaskScreen_Hardware_UploadMaskBits_PF(&band);
  }
  for (auto _ : state) {
    for (const MapFrameCut& c : frame.cuts)
      Draw2D_GraphRect(c.x, c.y, c.sourceX, c.sourceY, kMapFrameTile, kMapFrameTile, frame.sheets[c.sheet], 0,
                       c.mirrorX, 0);
    DrawScreen_Flip();
  }
  if (masked) MaskScreen_Delete();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frame.cuts.size()));
}

void BM_D3D9MaskedMapFrame(benchmark::State& state) { RunFrames(state, true); }
void BM_D3D9MapFrame(benchmark::State& state) { RunFrames(state, false); }

// Processor time, not wall time: the presents wait for the display.
BENCHMARK(BM_D3D9MaskedMapFrame)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_D3D9MapFrame)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
