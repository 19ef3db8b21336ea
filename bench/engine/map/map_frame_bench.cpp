// One frame of the map and the player with 100, 200, 500 and 1,000 random movers: every mover
// tests its steps against every other event, so the cost per event grows with the list (the
// per-event figure of 200 to 1,000 against 100 shows it). Then refreshing 1,000 events of five
// pages, whose pages stay, against the bare page-condition calls the refresh makes (target: at
// most 1.5 times).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/data/engine_random.h"
#include "engine/data/event_page.h"
#include "engine/data/map_data.h"
#include "engine/data/map_event.h"
#include "engine/map/current_map.h"
#include "engine/map/game_event.h"
#include "engine/map/game_player.h"
#include "engine/map/map_update.h"
#include "engine/state/engine_globals.h"

namespace {

constexpr int32_t kWidth = 100;
constexpr int32_t kHeight = 100;
constexpr int32_t kPages = 5;
// Normal variable 0: every conditional page asks for 1 and finds 0.
constexpr int32_t kConditionVariable = 2000000;

uint32_t Next(uint32_t& state, uint32_t n) {
  state = state * 1103515245u + 12345u;
  return (state >> 8) % n;
}

EventPage MoverPage() {
  EventPage page;
  page.graphicFile = "CharaChip/walker.png";
  page.moveRoute.moveType = 2;
  page.moveRoute.moveFrequency = 0;
  page.moveRoute.moveSpeed = 4;
  page.moveRoute.optionBits = 0x02;
  return page;
}

// Page 0 always holds; pages 1 to 4 test a condition that fails, so a refresh checks all five.
EventPage ConditionalPage(int32_t index) {
  EventPage page = MoverPage();
  if (index > 0) {
    page.conditionOperators[0] = 0x21;
    page.conditionVariables[0] = kConditionVariable;
    page.conditionValues[0] = 1;
  }
  return page;
}

void BuildMap(int32_t eventCount, int32_t pages) {
  TileSize = 32;
  ScreenWidth = 640;
  ScreenHeight = 480;
  ScreenScale = 1;
  FrameStep = 1;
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
    MapEvent event;
    event.id = i;
    event.x = static_cast<int32_t>(Next(state, kWidth - 1));
    event.y = static_cast<int32_t>(Next(state, kHeight));
    event.pages.clear();
    for (int32_t page = 0; page < pages; ++page) event.pages.push_back(ConditionalPage(page));
    map.mapData.events.push_back(event);
  }
  BuildMapEvents();
  GamePlayer = Game_Player();
  GamePlayer.SetCharacterPosition(50, 50, 0);
  GamePlayer.GatherFollowers();
  EngineRandom(2, 777);
}

void BM_MapAndPlayerFrame(benchmark::State& state) {
  const int32_t movers = static_cast<int32_t>(state.range(0));
  BuildMap(movers, 1);
  for (auto _ : state) {
    UpdateMap();
    GamePlayer.UpdatePlayer(1, 1);
  }
  // Items are events: the time per item is the cost of one event's frame.
  state.SetItemsProcessed(state.iterations() * movers);
}
BENCHMARK(BM_MapAndPlayerFrame)->ArgName("movers")->Arg(100)->Arg(200)->Arg(500)->Arg(1000);

void BM_RefreshMapEvents(benchmark::State& state) {
  BuildMap(1000, kPages);
  for (auto _ : state) RefreshMapEvents();
  state.SetItemsProcessed(state.iterations() * 1000 * kPages);
}
BENCHMARK(BM_RefreshMapEvents);

void BM_BarePageConditions(benchmark::State& state) {
  BuildMap(1000, kPages);
  for (auto _ : state) {
    int32_t holding = 0;
    for (const Game_Event& event : GameCurrentMap.events) {
      for (int32_t page = kPages - 1; page >= 0; --page) {
        if (CheckEventPageConditions(event.mapEvent.pages[static_cast<size_t>(page)], event.mapEvent.id)) {
          ++holding;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(holding);
  }
  state.SetItemsProcessed(state.iterations() * 1000 * kPages);
}
BENCHMARK(BM_BarePageConditions);

}  // namespace
