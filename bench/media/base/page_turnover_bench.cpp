// Everything deleted and made again through the tagged allocator, as a scene's resources are
// released and loaded anew: 200 records of 40000 bytes (two system blocks of the small heap) and
// four images of 20 MB (a system block of the large heap each), every byte written, then all
// freed, so that the heaps' system blocks fall empty each round; and one passing buffer of 1 MB
// with nothing else in the large heap, as a frame's passing work buffer is. Time per round, on
// one thread, with the system blocks that fall empty kept for the next round as the allocator
// keeps them, and beside it with fresh pages from the system every round (the heaps given back
// whole after each), which is what giving every empty system block back at once would cost.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "media/base/memory.h"

namespace {

using namespace DiVod;

void Round(size_t count, size_t size, bool freshPages) {
  std::vector<void*> blocks(count, nullptr);
  for (void*& block : blocks) {
    block = DV_ALLOC(size);
    if (block != nullptr) std::memset(block, 0x5A, size);
    benchmark::DoNotOptimize(block);
  }
  for (void* block : blocks) DV_FREE(block);
  if (freshPages) Mem_Shutdown();
}

void Rounds(benchmark::State& state, size_t count, size_t size, bool freshPages) {
  for (auto _ : state) Round(count, size, freshPages);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * size));
}

void SmallRecordsMadeAgain(benchmark::State& state) { Rounds(state, 200, 40000, false); }
void SmallRecordsMadeAgain_FreshPages(benchmark::State& state) { Rounds(state, 200, 40000, true); }
void PassingLargeBuffer(benchmark::State& state) { Rounds(state, 1, 1u << 20, false); }
void PassingLargeBuffer_FreshPages(benchmark::State& state) { Rounds(state, 1, 1u << 20, true); }
void LargeImagesMadeAgain(benchmark::State& state) { Rounds(state, 4, 20u << 20, false); }

BENCHMARK(SmallRecordsMadeAgain)->UseRealTime();
BENCHMARK(SmallRecordsMadeAgain_FreshPages)->UseRealTime();
BENCHMARK(PassingLargeBuffer)->UseRealTime();
BENCHMARK(PassingLargeBuffer_FreshPages)->UseRealTime();
BENCHMARK(LargeImagesMadeAgain)->UseRealTime();

}  // namespace
