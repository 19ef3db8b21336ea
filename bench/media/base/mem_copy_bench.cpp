// Mem_Copy and Mem_MoveOverlap against memcpy and memmove on 4 MB blocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "media/base/base_functions.h"

namespace {

constexpr size_t kBlockSize = 4 * 1024 * 1024;

// The copy routine is a template argument, so each instantiation names its target at compile time
// and all four share one loop.
template <void (*Copy)(void*, const void*, size_t)>
void BM_Copy(benchmark::State& state) {
  // Filling both vectors here writes their pages before timing starts.
  std::vector<unsigned char> source(kBlockSize, 0x5A);
  std::vector<unsigned char> dest(kBlockSize);
  for (auto _ : state) {
    Copy(dest.data(), source.data(), kBlockSize);
    // Acts as a compiler barrier, so pending writes to memory are not put off past the iteration.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlockSize));
}

// memcpy and memmove return void*, so these wrappers give them the void signature the template
// parameter requires.
void SystemMemcpy(void* dest, const void* src, size_t size) { std::memcpy(dest, src, size); }
void SystemMemmove(void* dest, const void* src, size_t size) { std::memmove(dest, src, size); }

BENCHMARK(BM_Copy<DiVod::Mem_Copy>)->Name("Mem_Copy/4MB");
BENCHMARK(BM_Copy<SystemMemcpy>)->Name("memcpy/4MB");
// Source and destination are separate vectors, so the overlapping case is not measured.
BENCHMARK(BM_Copy<DiVod::Mem_MoveOverlap>)->Name("Mem_MoveOverlap/4MB");
BENCHMARK(BM_Copy<SystemMemmove>)->Name("memmove/4MB");

}  // namespace
