// Filled boxes on the Direct3D 9 renderer against the same boxes on Direct3D 11, on the machine's
// devices in one program (Direct3D 11 first, then Direct3D 9). Target: the Direct3D 9 front-end
// box rate is within 1.5x of Direct3D 11's. The Direct3D 9 box body alone and the device's own
// draw of a full batch are timed too, to tell the back end's share from the device's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/support/renderer_choice.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graphics_system.h"
#include "media/image/color_value.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_shapes.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"

namespace {

using namespace DiVod;

// The library on the renderer asked for, ending the other one first.
void RunningOn(GraphicsApiType api) {
  if (BenchSupport::RunningOn(api, "d3d9_boxes_bench")) DrawState_SetBlendMode(0, 255);
}

int FrontEndBox(int x1, int y1, int x2, int y2, uint32_t colour) { return Draw2D_Box(x1, y1, x2, y2, colour, 1); }

// Boxes of 16 x 16 through the front end or through the back end's box body alone (without the
// front end's draw bracket); "draws" counts the draw calls they took.
void Boxes(benchmark::State& state, GraphicsApiType api, int (*box)(int, int, int, int, uint32_t)) {
  RunningOn(api);
  const uint32_t colour = Color_PackScreen(200, 100, 50);
  int i = 0;
  const int draws = g_GraphicsSystem.drawCallCount;
  for (auto _ : state) {
    const int x = i++ & 255;
    box(x, 10, x + 16, 26, colour);
  }
  DrawBatch_Flush();
  state.counters["draws"] = g_GraphicsSystem.drawCallCount - draws;
  state.SetItemsProcessed(state.iterations());
}

void BM_D3D11FilledBoxes(benchmark::State& state) { Boxes(state, GraphicsApi_D3D11, FrontEndBox); }
BENCHMARK(BM_D3D11FilledBoxes);
void BM_D3D9FilledBoxes(benchmark::State& state) { Boxes(state, GraphicsApi_D3D9, FrontEndBox); }
BENCHMARK(BM_D3D9FilledBoxes);
void BM_D3D9FilledBoxBodies(benchmark::State& state) {
  Boxes(state, GraphicsApi_D3D9, Graphics_Hardware_D3D9_FillBox_PF);
}
BENCHMARK(BM_D3D9FilledBoxBodies);

// The device's own share, counted in boxes: one DrawPrimitiveUP of the 537 boxes a full batch
// holds, made here. The back end's box rate cannot pass it.
void BM_D3D9BatchDrawAlone(benchmark::State& state) {
  RunningOn(GraphicsApi_D3D9);
  struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse;
  };
  constexpr int kBoxes = 537;
  std::vector<Vertex> vertices;
  for (int i = 0; i < kBoxes; ++i) {
    const float x = static_cast<float>(i & 255), y = 10;
    const DWORD c = 0xFFC86432u;
    const Vertex box[6] = {{x, y, 0, 1, c},      {x + 16, y, 0, 1, 0},      {x, y + 16, 0, 1, 0},
                           {x + 16, y + 16, 0, 1, c}, {x, y + 16, 0, 1, 0}, {x + 16, y, 0, 1, 0}};
    vertices.insert(vertices.end(), box, box + 6);
  }
  Graphics_D3D9_SetVertexFormatByIndex(1);
  for (auto _ : state) D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLELIST, kBoxes * 2, vertices.data(), sizeof(Vertex));
  state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_D3D9BatchDrawAlone);

}  // namespace
