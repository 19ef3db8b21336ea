// The Direct3D 9 state cache on the machine's device. Target: an unchanged setter costs a tenth or
// less of the redundant SetRenderState it saves.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

// The library on the Direct3D 9 renderer, started once.
void Started() {
  static const bool started = [] {
    Graphics_D3D9_ChooseDirect3D9Ex(1);
    GraphicsConfig_SetUseDirect3D11(0);
    TestSupport::StartLibraryWithTitle("d3d9_state_cache_bench");
    DrawScreen_SetTarget(kDrawTargetBackScreen);
    Graphics_D3D9_StateCache_SetCullMode(0);
    return g_GraphicsApiType == GraphicsApi_D3D9;
  }();
  if (!started) std::abort();
}

void BM_RedundantSetRenderState(benchmark::State& state) {
  Started();
  for (auto _ : state) D3D9Dev_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}
BENCHMARK(BM_RedundantSetRenderState);

void BM_UnchangedCullSetter(benchmark::State& state) {
  Started();
  for (auto _ : state) benchmark::DoNotOptimize(Graphics_D3D9_StateCache_SetCullMode(0));
}
BENCHMARK(BM_UnchangedCullSetter);

}  // namespace
