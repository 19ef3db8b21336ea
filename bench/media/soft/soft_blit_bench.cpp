// Software blits and shapes. Targets: MemImg_DrawAt mode 0 of 640 x 480 32-bit within 1.3x of
// memcpy of its rows; every family within 4x of its mode-0 sibling; 16 x 16 draws within 5x of
// memcpy of 16 rows per call; the 2x scaled blit within 2x of MemImg_DrawAt of the output size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "media/soft/mem_image.h"
#include "media/soft/mem_image_blit.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/mem_image_shapes.h"

namespace {

using namespace DiVod;

enum Kind { Palette, Direct, Alpha };

struct Images {
  MEMIMG target = {}, source = {}, graph = {};

  Images(int colorType, Kind kind, int width, int height, int targetWidth, int targetHeight) {
    MemImg_InitTables();
    MemImg_Setup(&target, targetWidth, targetHeight, 0, colorType, 0, 0, 0);
    MemImg_Setup(&source, width, height, 0x123456, colorType, kind == Palette, kind == Alpha, 0);
    MemImg_Setup(&graph, width, height, 0, 2, 0, 0, 0);
    std::mt19937 rng(1);
    for (MEMIMG* image : {&target, &source, &graph}) {
      for (int i = 0; i < image->base->pitch * image->base->height; ++i) image->base->pixels[i] = rng();
    }
    if (source.base->palette) {
      for (int i = 0; i < 1024; ++i) static_cast<uint8_t*>(source.base->palette)[i] = rng();
    }
    MemImg_BuildBlendGraphTable(128, 64);
    IntRect area = {0, 0, targetWidth, targetHeight};
    MemImg_SetDrawArea(&area);
    MemImg_SetDrawBright(0xFFFFFF);
  }
  ~Images() {
    MemImg_Release(&target);
    MemImg_Release(&source);
    MemImg_Release(&graph);
  }
};

void BM_MemcpyRows(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  Images images(1, Direct, width, height, width, height);
  for (auto _ : state) {
    for (int y = 0; y < height; ++y) {
      std::memcpy(images.target.pixels + y * images.target.base->pitch,
                  images.source.pixels + y * images.source.base->pitch, width * 4);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyRows)->Args({640, 480})->Args({16, 16});

// Args: colour type, source kind, blend mode, blend graph, white brightness, transparent flag, size
// (0: 640 x 480). The families run with a tinted brightness so that their mode-0 sibling is a
// blend loop too rather than the plain copy.
void BM_DrawAt(benchmark::State& state) {
  const int ct = static_cast<int>(state.range(0)), size = static_cast<int>(state.range(6));
  const int width = size == 0 ? 640 : size, height = size == 0 ? 480 : size;
  Images images(ct, static_cast<Kind>(state.range(1)), width, height, width, height);
  MemImg_SetBlendMode(static_cast<int>(state.range(2)), 160);
  if (!state.range(4)) MemImg_SetDrawBright(0xC08040);
  const MEMIMG* graph = state.range(3) ? &images.graph : nullptr;
  for (auto _ : state) {
    MemImg_DrawAt(&images.target, &images.source, 0, 0, static_cast<int>(state.range(5)), graph);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

void FamilyArgs(benchmark::internal::Benchmark* b) {
  b->Args({1, Direct, 0, 0, 1, 0, 0});  // the whole-screen copy against memcpy
  b->Args({1, Direct, 0, 0, 1, 0, 16});
  for (int ct = 0; ct < 2; ++ct)
    for (int kind : {Palette, Direct, Alpha})
      for (int mode : {0, 1, 2, 3, 4, 10, 11})
        for (int graph = 0; graph < 2; ++graph) b->Args({ct, kind, mode, graph, 0, 1, 256});
}
BENCHMARK(BM_DrawAt)->Apply(FamilyArgs);

// Args: colour type, scale numerator (the output is the source times it / 2).
void BM_DrawStretched(benchmark::State& state) {
  const int ct = static_cast<int>(state.range(0)), scale = static_cast<int>(state.range(1));
  Images images(ct, Direct, 320, 240, 640, 480);
  MemImg_SetBlendMode(0, 0);
  IntRect rect = {0, 0, 320 * scale / 2, 240 * scale / 2};
  for (auto _ : state) {
    MemImg_DrawStretched(&images.target, &images.source, &rect, 0, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * rect.right * rect.bottom);
}
BENCHMARK(BM_DrawStretched)->Args({1, 4})->Args({0, 4})->Args({1, 3});

// Args: colour type, blend mode.
void BM_Shapes(benchmark::State& state) {
  Images images(static_cast<int>(state.range(0)), Direct, 1, 1, 640, 480);
  MemImg_SetBlendMode(static_cast<int>(state.range(1)), 160);
  for (auto _ : state) {
    MemImg_FillBox(&images.target, nullptr, 0x336699);
    MemImg_DrawCircle(&images.target, 320, 240, 200, 0x996633, 1, 0, 0);
    MemImg_DrawOval(&images.target, 320, 240, 300, 100, 0x123456, 0, 0, 0);
    for (int i = 0; i < 32; ++i) MemImg_DrawLine(&images.target, 0, i * 15, 639, 479 - i * 15, 0xFFFFFF);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Shapes)->Args({1, 0})->Args({1, 1})->Args({0, 2})->Args({0, 11});

}  // namespace
