// Triangles, free quadrangles and the rotated blit. Targets: a 640 x 480 textured quadrangle (two
// triangles) in mode 0 within 2x of MemImg_DrawAt of the same size; the rotated 256 x 256 draw at
// 0.3 radians within 3x of MemImg_DrawAt per box pixel; every case within 3x of its mode-0 sibling.
#include <benchmark/benchmark.h>

#include <random>

#include "media/soft/mem_image.h"
#include "media/soft/mem_image_blit.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/soft_free_quad.h"
#include "media/soft/soft_rotated_blit.h"

namespace {

using namespace DiVod;

struct Images {
  MEMIMG target = {}, source = {}, graph = {};

  Images(int colorType, int kind, int width, int height) {
    MemImg_InitTables();
    MemImg_Setup(&target, 640, 480, 0, colorType, 0, 0, 0);
    MemImg_Setup(&source, width, height, 0x123456, colorType, kind == 0, kind == 2, 0);
    MemImg_Setup(&graph, width, height, 0, 2, 0, 0, 0);
    std::mt19937 rng(1);
    for (MEMIMG* image : {&target, &source, &graph})
      for (int i = 0; i < image->base->pitch * image->base->height; ++i) image->base->pixels[i] = rng();
    if (source.base->palette)
      for (int i = 0; i < 1024; ++i) static_cast<uint8_t*>(source.base->palette)[i] = rng();
    MemImg_BuildBlendGraphTable(128, 64);
    IntRect area = {0, 0, 640, 480};
    MemImg_SetDrawArea(&area);
    MemImg_SetDrawBright(0xFFFFFF);
    MemImg_SetBlendMode(0, 255);
  }
  ~Images() {
    MemImg_Release(&target);
    MemImg_Release(&source);
    MemImg_Release(&graph);
  }
};

void BM_DrawAt640x480(benchmark::State& state) {
  Images images(1, 1, 640, 480);
  for (auto _ : state) MemImg_DrawAt(&images.target, &images.source, 0, 0, 1, nullptr);
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_DrawAt640x480);

void BM_FreeQuad640x480(benchmark::State& state) {
  Images images(1, 1, 640, 480);
  const MemImgPoint points[4] = {{0, 0}, {640, 0}, {0, 480}, {640, 480}};
  for (auto _ : state) MemImg_DrawFreeQuad(&images.target, &images.source, points, 1, nullptr);
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_FreeQuad640x480);

// Args: colour type, source kind (0 palette, 1 direct, 2 alpha), mode, graph, white, transparent.
void BM_Rotated256(benchmark::State& state) {
  Images images(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 256, 256);
  MemImg_SetBlendMode(static_cast<int>(state.range(2)), 128);
  MemImg_SetDrawBright(state.range(4) ? 0xFFFFFF : 0xC08040);
  const MEMIMG* graph = state.range(3) ? &images.graph : nullptr;
  for (auto _ : state) {
    MemImg_DrawRotated(&images.target, &images.source, 320, 240, 0.3f, 1.0f, 1.0f,
                       static_cast<int>(state.range(5)), 0, 0, graph);
  }
  // The widened box of a 256 x 256 square turned by 0.3 radians.
  state.SetItemsProcessed(state.iterations() * 326 * 326);
}
BENCHMARK(BM_Rotated256)->ArgsProduct({{0, 1}, {0, 1, 2}, {0, 1, 2, 3, 4, 10, 11}, {0, 1}, {0, 1}, {0, 1}});

}  // namespace
