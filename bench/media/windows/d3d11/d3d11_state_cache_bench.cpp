// The Direct3D 11 state cache on the real device. Targets: an unchanged setter and an empty
// commit each cost a tenth or less of one redundant device call (the call the cache saves).
#include <benchmark/benchmark.h>

#include "bench/support/renderer_choice.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_state_cache.h"

namespace {

using namespace DiVod;

// The library on Direct3D 11, started once as the player starts it (the start brings the back end
// up; starting it again by hand would make its objects a second time), reset to the default state.
void Started() {
  static const bool started = [] {
    BenchSupport::RunningOn(GraphicsApi_D3D11, "d3d11_state_cache_bench");
    Graphics_D3D11_StateCache_ResetToDefaults();
    Graphics_D3D11_StateCache_Commit();
    return true;
  }();
  (void)started;
}

void BM_RedundantDeviceCall(benchmark::State& state) {
  Started();
  for (auto _ : state) D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}
BENCHMARK(BM_RedundantDeviceCall);

void BM_UnchangedTopologySetter(benchmark::State& state) {
  Started();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
  }
}
BENCHMARK(BM_UnchangedTopologySetter);

void BM_UnchangedCullSetter(benchmark::State& state) {
  Started();
  for (auto _ : state) benchmark::DoNotOptimize(Graphics_D3D11_StateCache_SetCullMode(0));
}
BENCHMARK(BM_UnchangedCullSetter);

void BM_EmptyCommit(benchmark::State& state) {
  Started();
  for (auto _ : state) benchmark::DoNotOptimize(Graphics_D3D11_StateCache_Commit());
}
BENCHMARK(BM_EmptyCommit);

}  // namespace
