// The draw order of one frame: BuildDrawOrder and the whole walk with 2,000 events scattered over
// a 500 x 500 map of 32-pixel tiles and a 640 x 480 screen, with the heap allocations per frame
// after the first reported (target: 0). Compare its time with tile_draw_bench's frame (target: at
// most 0.1 times the tile draw of the same frame).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "engine/map/current_map.h"
#include "engine/map/draw_order.h"
#include "engine/map/game_player.h"
#include "engine/state/engine_globals.h"
#include "tests/support/counting_heap.h"

namespace {

constexpr int32_t kTile = 32;
constexpr int32_t kMapSide = 500;
constexpr int32_t kEvents = 2000;

void Prepare() {
  TileSize = kTile;
  ScreenScale = 1;
  ScreenWidth = 640;
  ScreenHeight = 480;
  CurrentMap& map = GameCurrentMap;
  map.ResetCurrentMap();
  map.mapId = 1;
  map.mapData.header.width = kMapSide;
  map.mapData.header.height = kMapSide;
  map.events.resize(kEvents);
  std::mt19937 random(11);
  for (Game_Event& event : map.events) {
    // Most events lie off the screen, as on a large map; a tenth near the top rows.
    const int32_t row = random() % 10 == 0 ? static_cast<int32_t>(random() % 15) : static_cast<int32_t>(random() % kMapSide);
    event.preciseY = row * kTile * 4;
    event.passThrough = random() % 4 == 0;
    event.aboveAll = random() % 16 == 0;
    event.chipHeight = 48;
  }
}

void BM_BuildAndWalkDrawOrder(benchmark::State& state) {
  Prepare();
  DrawOrder order;
  order.bucketHeight = BucketHeightForTileSize(kTile);
  int64_t codes = 0;
  const auto frame = [&] {
    order.BuildDrawOrder();
    for (int32_t code = order.NextDrawItem(0); code != kDrawCodeEnd; code = order.NextDrawItem(0)) ++codes;
  };
  frame();
  const int64_t allocationsBefore = TestSupport::HeapAllocationCount();
  int64_t frames = 0;
  for (auto _ : state) {
    frame();
    ++frames;
  }
  benchmark::DoNotOptimize(codes);
  state.counters["allocations_per_frame"] =
      static_cast<double>(TestSupport::HeapAllocationCount() - allocationsBefore) / static_cast<double>(std::max<int64_t>(1, frames));
}
BENCHMARK(BM_BuildAndWalkDrawOrder)->Unit(benchmark::kMicrosecond);

}  // namespace
