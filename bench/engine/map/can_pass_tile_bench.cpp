// CanPassTile against a plain read of the layer cells one query touches (the two columns under
// the character on its foot row, all three layers). The query should cost at most 4 times the
// plain read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/data/map_data.h"
#include "engine/map/current_map.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 64;

// A looping map of chips and empty autotiles from a fixed generator. Typical: most chips are
// plain ground and one in ten carries direction, quarter, counter or layer bits; mixed: every
// chip carries one of them, so nearly every query takes a different path.
std::unique_ptr<CurrentMap> BuildMap(bool typical) {
  auto map = std::make_unique<CurrentMap>();
  map->mapData.header.width = kWidth;
  map->mapData.header.height = kHeight;
  map->loopX = true;
  map->loopY = true;
  map->mapId = 1;
  map->tileAttributes.assign(64, 0);
  const int32_t pool[] = {0x000, 0x001, 0x002, 0x004, 0x008, 0x010, 0x200, 0x201, 0x028, 0x080};
  uint32_t state = 12345;
  auto next = [&state](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  for (int32_t& attribute : map->tileAttributes) attribute = typical && next(10) != 0 ? 0 : pool[next(10)];
  map->mapData.layers.assign(kMapLayerCount, std::vector<std::vector<int32_t>>(
                                                 kWidth, std::vector<int32_t>(kHeight, kEmptyMapCell)));
  for (auto& layer : map->mapData.layers) {
    for (auto& column : layer) {
      for (int32_t& cell : column) cell = next(3) == 0 ? kEmptyMapCell : static_cast<int32_t>(next(32));
    }
  }
  return map;
}

void BM_CanPassTile(benchmark::State& state) {
  const auto map = BuildMap(state.range(0) != 0);
  const int32_t directions[] = {2, 4, 6, 8};
  int64_t queries = 0;
  for (auto _ : state) {
    int32_t passable = 0;
    for (int32_t y = 0; y < 2 * kHeight; ++y) {
      for (int32_t x = 0; x < 2 * kWidth; ++x) passable += map->CanPassTile(x, y, directions[(x + y) & 3], 1);
    }
    benchmark::DoNotOptimize(passable);
    queries += 4 * kWidth * kHeight;
  }
  state.SetItemsProcessed(queries);
}
BENCHMARK(BM_CanPassTile)->ArgName("typical")->Arg(1)->Arg(0);

// The same positions: the cells of both columns on the foot row, every layer, wrapped.
void BM_PlainCellRead(benchmark::State& state) {
  const auto map = BuildMap(true);
  const auto& layers = map->mapData.layers;
  int64_t queries = 0;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t y = 0; y < 2 * kHeight; ++y) {
      const int32_t row = ((y + 1) % (2 * kHeight)) / 2;
      for (int32_t x = 0; x < 2 * kWidth; ++x) {
        const int32_t first = x / 2;
        const int32_t second = ((x + 1) % (2 * kWidth)) / 2;
        for (const auto& layer : layers) sum += layer[first][row] + layer[second][row];
      }
    }
    benchmark::DoNotOptimize(sum);
    queries += 4 * kWidth * kHeight;
  }
  state.SetItemsProcessed(queries);
}
BENCHMARK(BM_PlainCellRead);

}  // namespace
