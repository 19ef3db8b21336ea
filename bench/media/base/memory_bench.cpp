// Allocate+free pairs of mixed sizes through the tagged allocator, beside the C run-time's
// malloc/free under the same conditions, on one thread and on eight.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "media/base/memory.h"

namespace {

using namespace DiVod;

constexpr int kLiveBlocks = 256;
constexpr int kSizeCount = 4096;

// Mostly small records and strings, some kilobyte buffers, a few blocks past the heap split.
std::vector<size_t> MixedSizes(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<size_t> sizes(kSizeCount);
  for (size_t& size : sizes) {
    const unsigned kind = random() % 100;
    size = kind < 70 ? 8 + random() % 256 : kind < 97 ? 256 + random() % 8192 : 65536 + random() % 131072;
  }
  return sizes;
}

template <void* (*Allocate)(size_t), void (*Release)(void*)>
void AllocateFreePairs(benchmark::State& state) {
  const std::vector<size_t> sizes = MixedSizes(static_cast<unsigned>(state.thread_index()) + 1);
  std::vector<void*> live(kLiveBlocks, nullptr);
  // The first call loads the function table and creates the heaps; that is not measured.
  for (int i = 0; i < kLiveBlocks; ++i)
    live[static_cast<size_t>(i)] = Allocate(sizes[static_cast<size_t>(i)]);
  size_t next = kLiveBlocks;
  for (auto _ : state) {
    void*& slot = live[next % kLiveBlocks];
    Release(slot);
    slot = Allocate(sizes[next % kSizeCount]);
    benchmark::DoNotOptimize(slot);
    ++next;
  }
  for (void* block : live) Release(block);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void* TaggedAllocate(size_t size) { return DV_ALLOC(size); }
void TaggedRelease(void* block) { DV_FREE(block); }
void* RuntimeAllocate(size_t size) { return std::malloc(size); }
void RuntimeRelease(void* block) { std::free(block); }

void TaggedAllocator(benchmark::State& state) { AllocateFreePairs<TaggedAllocate, TaggedRelease>(state); }
void RuntimeMalloc(benchmark::State& state) { AllocateFreePairs<RuntimeAllocate, RuntimeRelease>(state); }

BENCHMARK(TaggedAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(RuntimeMalloc)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
