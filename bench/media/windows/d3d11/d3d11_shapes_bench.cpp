// Curves and rotated graphs on Direct3D 11. Targets: emitting the spans of a filled circle of
// radius 500 (the processor's share of the device's circle) in no more time than the software
// renderer takes to fill the same circle into a 32-bit image (MemImg_DrawCircle); a batched
// rotated draw of a 32 x 32 graph (Draw2D_GraphRotated) at most twice the time of the unscaled
// draw of it (Draw2D_Graph).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_data.h"
#include "media/soft/mem_image.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/mem_image_shapes.h"
#include "media/windows/d3d11/d3d11_shapes.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

// Compares two pairs: circle spans against the software fill, and rotated against unscaled
// sprites. In the circle benchmark this callback stands where the device would take the vertices;
// it only adds their count and the first x to the sink, so the result stays in use and no drawing
// is timed. The circle pair works on plain memory without starting the library. The sprite pair
// shares one graph from Sprite(), which starts the library on first use.
void DropVertices(void* context, D3D11_PRIMITIVE_TOPOLOGY, const D3D11ShapeVertex* vertices, int count) {
  *static_cast<int*>(context) += count + static_cast<int>(vertices[0].x);
}

void BM_D3D11EmitFilledCircle500(benchmark::State& state) {
  std::vector<D3D11ShapeVertex> buffer(D3D11CurveBufferVertices);
  std::vector<uint8_t> rows(1101);
  int sink = 0;
  // The circle spans 50 to 1050 both ways, inside the 1100 x 1100 area, so none of it is cut off.
  // The software benchmark uses the same centre, radius and area.
  const D3D11CurveTarget target = {{0, 0, 1100, 1100}, 0.0f, 0xFFFFFFFFu, buffer.data(), rows.data(), DropVertices,
                                   &sink};
  for (auto _ : state) {
    // Cleared for every circle so that each run starts from the same row state; the clearing is
    // part of the measured time.
    std::fill(rows.begin(), rows.end(), 0);
    Graphics_D3D11_EmitCircle(target, 550, 550, 500, 1, 0, 0);
  }
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_D3D11EmitFilledCircle500);

void BM_SoftFilledCircle500(benchmark::State& state) {
  MemImg_InitTables();
  MEMIMG target = {};
  MemImg_Setup(&target, 1100, 1100, 0, 1, 0, 0, 0);
  const IntRect area = {0, 0, 1100, 1100};
  MemImg_SetDrawArea(&area);
  MemImg_SetDrawBright(0xFFFFFF);
  MemImg_SetBlendMode(0, 255);
  for (auto _ : state) {
    MemImg_DrawCircle(&target, 550, 550, 500, 0xFFFFFFFFu, 1, 0, 0);
    benchmark::ClobberMemory();
  }
  MemImg_Release(&target);
}
BENCHMARK(BM_SoftFilledCircle500);

// The static initialiser runs once, so both sprite benchmarks draw the same graph, whichever runs
// first.
int Sprite() {
  static int sprite = [] {
    TestSupport::SetDirect3D11Available(1);
    GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    TestSupport::StartLibraryWithTitle("d3d11_shapes_bench");
    std::vector<uint32_t> pixels(32 * 32);
    std::mt19937 random(5);
    // Sets the top byte to 255 and leaves the colour random: 0x12345678 becomes 0xFF345678.
    for (uint32_t& pixel : pixels) pixel = random() | 0xFF000000u;
    BASEIMAGE base = {};
    ColorData_SetXRGB8(&base.format);
    base.width = base.height = 32;
    base.pitch = 32 * 4;
    // base only borrows the vector's memory, which lasts until the lambda returns, so base must
    // not be freed itself.
    base.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    const int made = GraphHandle_CreateFromBaseImage(&base, nullptr, 1, 0);
    DrawScreen_SetTarget(kGraphBackScreen);
    DrawState_SetBlendMode(0, 255);
    return made;
  }();
  return sprite;
}

void BM_D3D11UnscaledSprite32(benchmark::State& state) {
  const int sprite = Sprite();
  int position = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Draw2D_Graph(position % 600, position % 440, sprite, 0));
    // Steps of 37 move each sprite: x goes 0, 37, up to 592, then 29. With x below 600 and y below
    // 440, a 32 x 32 sprite stays inside 640 x 480.
    position += 37;
  }
  DrawBatch_Flush();
}
BENCHMARK(BM_D3D11UnscaledSprite32);

void BM_D3D11RotatedSprite32(benchmark::State& state) {
  const int sprite = Sprite();
  int position = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Draw2D_GraphRotated(float(20 + position % 600), float(20 + position % 440), 1.0, 0.3, sprite, 0, 0, 0));
    position += 37;
  }
  // Sends out what is still batched, after the timed loop has ended.
  DrawBatch_Flush();
}
BENCHMARK(BM_D3D11RotatedSprite32);

}  // namespace
