// Handle creation and deletion: whole sets created and deleted in random order, and single
// deletes and creates among a full table of live handles (each create takes the lowest free slot).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "media/base/handle.h"

namespace {

using namespace DiVod;

constexpr int kBenchType = 30;

struct BenchRecord {
  HandleHeader header;
  int payload[8];
};

void CreateAndDeleteInRandomOrder(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Handle_RegisterType(kBenchType, sizeof(BenchRecord), count, nullptr, nullptr, nullptr, L"Bench");
  std::vector<HandleId> handles(count);
  std::mt19937 random(42);
  for (auto _ : state) {
    for (HandleId& handle : handles) handle = Handle_Create(kBenchType, 0, -1);
    std::shuffle(handles.begin(), handles.end(), random);
    for (HandleId handle : handles) Handle_Delete(handle);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
  Handle_UnregisterType(kBenchType);
}

BENCHMARK(CreateAndDeleteInRandomOrder)->Arg(1000)->Arg(32768)->Arg(262144);

// Every slot of the type is live; each step deletes a random handle and creates one, which
// takes the slot just freed (the highest slot is in use, so the lowest free slot is searched).
void DeleteAndCreateAmongLiveHandles(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Handle_RegisterType(kBenchType, sizeof(BenchRecord), count, nullptr, nullptr, nullptr, L"Bench");
  std::vector<HandleId> handles(count);
  for (HandleId& handle : handles) handle = Handle_Create(kBenchType, 0, -1);
  std::mt19937 random(42);
  for (auto _ : state) {
    HandleId& victim = handles[random() % static_cast<unsigned>(count)];
    Handle_Delete(victim);
    victim = Handle_Create(kBenchType, 0, -1);
  }
  if (Handle_GetCount(kBenchType) != count) state.SkipWithError("a handle was lost");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
  Handle_UnregisterType(kBenchType);
}

BENCHMARK(DeleteAndCreateAmongLiveHandles)->Arg(1000)->Arg(32768)->Arg(262144);

}  // namespace
