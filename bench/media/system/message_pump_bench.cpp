// Message processing on an empty queue against a bare PeekMessageW drain of the same thread
// (the library's pass should cost at most 3 times the drain).
#include <windows.h>

#include <benchmark/benchmark.h>

#include "media/system/system_core.h"
#include "media/system/window.h"

namespace {

void StartLibrary() {
  static const bool started = [] {
    DiVod::ChangeWindowMode(1);
    DiVod::Window_SetAlwaysRun(1);
    DiVod::Window_SetTitle("MessagePumpBench");
    return DiVod::Library_Start() == 0;
  }();
  (void)started;
}

void BM_LibraryProcessMessages(benchmark::State& state) {
  StartLibrary();
  for (auto _ : state) benchmark::DoNotOptimize(DiVod::Library_ProcessMessages());
}
BENCHMARK(BM_LibraryProcessMessages);

void BM_BarePeekMessageDrain(benchmark::State& state) {
  StartLibrary();
  MSG message;
  for (auto _ : state) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}
BENCHMARK(BM_BarePeekMessageDrain);

}  // namespace
