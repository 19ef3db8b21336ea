// The main of every benchmark program: Google Benchmark's own, with a minimum time of 0 after the
// caller's arguments in the shortest run, so that each benchmark stops after its first iteration.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/shortest_run.h"
#include "media/system/system_core.h"

int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  char shortest[] = "--benchmark_min_time=0";
  if (BenchSupport::ShortestRun()) arguments.push_back(shortest);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Ended as the player ends (see the test programs' main).
  DiVod::System_EndProcessAfterShutdown_PF(0);
}
