// CanStep with 100, 500 and 1,000 events against a plain loop over the same event list that
// compares the same positions (wrapped row, columns within one). The step test should cost at
// most 2 times the plain loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/data/map_data.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/map/game_player.h"
#include "engine/state/engine_globals.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 64;
constexpr int32_t kQueries = 4096;

struct Query {
  int32_t x, y, direction;
};

uint32_t Next(uint32_t& state, uint32_t n) {
  state = state * 1103515245u + 12345u;
  return (state >> 8) % n;
}

// A plain map of open ground with eventCount events with graphics at fixed random places, the
// player in a corner, and the places a walker asks about.
std::vector<Query> BuildMap(int32_t eventCount) {
  TileSize = 32;
  CurrentMap& map = GameCurrentMap;
  map = CurrentMap();
  map.mapId = 1;
  map.mapData.header.width = kWidth;
  map.mapData.header.height = kHeight;
  map.tileAttributes.assign(48, 0);
  map.mapData.layers.assign(kMapLayerCount, std::vector<std::vector<int32_t>>(
                                                kWidth, std::vector<int32_t>(kHeight, kEmptyMapCell)));
  uint32_t state = 12345;
  for (int32_t i = 0; i < eventCount; ++i) {
    Game_Event event;
    event.id = event.mapEvent.id = i;
    event.x = static_cast<int32_t>(Next(state, 2 * kWidth - 1));
    event.y = static_cast<int32_t>(Next(state, 2 * kHeight));
    event.SetCharacterGraphic("CharaChip/guard.png");
    map.events.push_back(event);
  }
  GamePlayer.x = 0;
  GamePlayer.y = 0;
  const int32_t directions[] = {2, 4, 6, 8};
  std::vector<Query> queries;
  for (int32_t i = 0; i < kQueries; ++i) {
    queries.push_back({static_cast<int32_t>(2 + Next(state, 2 * kWidth - 6)),
                       static_cast<int32_t>(2 + Next(state, 2 * kHeight - 6)), directions[i & 3]});
  }
  return queries;
}

Game_Character Walker() {
  Game_Character walker;
  walker.id = 100000;
  walker.SetCharacterGraphic("CharaChip/walker.png");
  return walker;
}

void BM_CanStep(benchmark::State& state) {
  const std::vector<Query> queries = BuildMap(static_cast<int32_t>(state.range(0)));
  const Game_Character walker = Walker();
  int64_t asked = 0;
  for (auto _ : state) {
    int32_t free = 0;
    for (const Query& q : queries) free += walker.CanStep(q.x, q.y, q.direction) ? 1 : 0;
    benchmark::DoNotOptimize(free);
    asked += kQueries;
  }
  state.SetItemsProcessed(asked);
}
BENCHMARK(BM_CanStep)->ArgName("events")->Arg(0)->Arg(100)->Arg(500)->Arg(1000);

// The same target places against the same event list, with the map's size read as CanStep reads
// it: a wrapped row and three columns, stopping at the first event that meets them.
void BM_PlainEventScan(benchmark::State& state) {
  const std::vector<Query> queries = BuildMap(static_cast<int32_t>(state.range(0)));
  int64_t asked = 0;
  for (auto _ : state) {
    const int32_t spanX = 2 * GameCurrentMap.GetMapWidth();
    const int32_t spanY = 2 * GameCurrentMap.GetMapHeight();
    int32_t free = 0;
    for (const Query& q : queries) {
      const int32_t tx = q.x + (q.direction == 6 ? 1 : q.direction == 4 ? -1 : 0);
      const int32_t ty = q.y + (q.direction == 2 ? 1 : q.direction == 8 ? -1 : 0);
      bool met = false;
      for (const Game_Event& event : GameCurrentMap.events) {
        const int32_t row = event.y >= 0 && event.y < spanY ? event.y : (event.y % spanY + spanY) % spanY;
        if (row != ty) continue;
        const int32_t column = event.x >= 0 && event.x < spanX ? event.x : (event.x % spanX + spanX) % spanX;
        if (column >= tx - 1 && column <= tx + 1 && !event.passThrough) {
          met = true;
          break;
        }
      }
      free += met ? 0 : 1;
    }
    benchmark::DoNotOptimize(free);
    asked += kQueries;
  }
  state.SetItemsProcessed(asked);
}
BENCHMARK(BM_PlainEventScan)->ArgName("events")->Arg(0)->Arg(100)->Arg(500)->Arg(1000);

}  // namespace
