// Handle creation and deletion in random order.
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

}  // namespace
