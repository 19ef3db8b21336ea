// The flush every drawing call makes before it touches the device, with no model pending: 10^7
// calls of MV1_FlushDeferredDraw against as many calls of an empty inline function in the same run
// (target: within 2 times).
#include <benchmark/benchmark.h>

#include "media/model/model_draw.h"

namespace {

constexpr int kCalls = 10000000;

inline int EmptyInline() { return 0; }

void FlushWithNothingPending(benchmark::State& state) {
  DiVod::g_ModelModule.deferredInstance = nullptr;
  for (auto _ : state) {
    int sum = 0;
    for (int call = 0; call < kCalls; ++call) {
      benchmark::DoNotOptimize(DiVod::g_ModelModule.deferredInstance);
      sum += DiVod::MV1_FlushDeferredDraw();
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(FlushWithNothingPending)->Unit(benchmark::kMillisecond);

void EmptyInlineFunction(benchmark::State& state) {
  for (auto _ : state) {
    int sum = 0;
    for (int call = 0; call < kCalls; ++call) {
      benchmark::DoNotOptimize(DiVod::g_ModelModule.deferredInstance);
      sum += EmptyInline();
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(EmptyInlineFunction)->Unit(benchmark::kMillisecond);

}  // namespace
