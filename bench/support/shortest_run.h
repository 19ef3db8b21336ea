#pragma once
// The shortest run of a benchmark program, which the tests make of every one so that a benchmark
// that crashes or no longer finds its data fails there: with GAME_BENCH_SHORTEST set (and not "0")
// every benchmark runs one iteration, and its figures mean nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace BenchSupport {

inline bool ShortestRun() {
  const char* value = std::getenv("GAME_BENCH_SHORTEST");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// For ->Iterations(): the count a benchmark fixes for its figures, one in the shortest run.
inline benchmark::IterationCount Iterations(benchmark::IterationCount count) {
  return ShortestRun() ? 1 : count;
}

}  // namespace BenchSupport
