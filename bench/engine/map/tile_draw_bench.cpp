// Drawing the tile layers on the software renderer. One frame (pass 0, pass 1 per visible row,
// pass 2) of a 1280 x 720 screen of 16-pixel chips whose three layers all hold autotiles, against
// the same quarter pieces drawn by bare Draw2D_Graph calls (target: at most 1.3 times the bare
// draws), with the heap allocations per frame reported (target: 0); zoom 150 against zoom 100.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/tile_set.h"
#include "engine/map/current_map.h"
#include "engine/map/tile_map.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/state/engine_globals.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_start.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/support/counting_heap.h"

namespace {

// Times whole frames drawn by TileMap against a prepared list of single quarter-tile draws. Both
// benchmarks share one library start and one random map, made on first use. Each draws a frame
// before timing: the first to keep first-frame work out of the figures, the second to obtain the
// visible range and autotile tables from which its list is built.
constexpr int32_t kChip = 16;
constexpr int32_t kWidth = 1280, kHeight = 720;
// In pixels the map is 1600 x 960, larger than the screen, so the small scroll in DrawFrame still
// leaves the screen covered at zoom 100.
constexpr int32_t kMapWidth = 100, kMapHeight = 60;
// The autotile images of the flat 16-pixel tileset of the test game (numbers 2 to 6).
constexpr int32_t kFirstAutotile = 2, kAutotileKinds = 5;

std::string GameDataFolder() {
  const char* source = std::getenv("GAME_SOURCE_DIR");
  std::string root = source != nullptr ? source : "";
  if (root.empty()) {
    // The search for "/bench/" needs forward slashes, so it has to come before the conversion
    // below.
    root = __FILE__;
    root = root.substr(0, root.rfind("/bench/"));
  }
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  // A leading backslash marks an absolute Unix path, which Wine reaches through drive Z:
  // "/src/game" becomes "Z:\src\game".
  if (!root.empty() && root[0] == '\\') root = "Z:" + root;
  return root + "\\tests\\fixtures\\tile_render\\Data\\";
}

// Starts the library once and makes the all-autotile map current.
bool PrepareOnce() {
  // The static result is computed once, so a failed start is remembered too and later calls return
  // false without trying again.
  static const bool ready = [] {
    DiVod::GraphicsConfig_SetUseHardware(0);
    DiVod::GraphicsConfig_SetScreenMode(kWidth, kHeight, 32, 60);
    DiVod::ChangeWindowMode(1);
    DiVod::Window_SetAlwaysRun(1);
    DiVod::Window_SetTitle("tile_draw_bench");
    if (DiVod::Library_Start() != 0) return false;
    DataFolderPath = GameDataFolder();
    TileSize = kChip;
    ScreenScale = 1;
    ScreenWidth = kWidth;
    ScreenHeight = kHeight;
    CurrentMap& map = GameCurrentMap;
    LoadTileSets(map.tileSets);
    // Index 3 is taken next, so at least four tilesets must have loaded.
    if (map.tileSets.size() < 4) return false;
    map.tileSet = map.tileSets[3];
    map.TakeTileSetImagesAndTables();
    map.mapData.header.width = kMapWidth;
    map.mapData.header.height = kMapHeight;
    // The fixed seed gives the same map in every process, which keeps timings comparable.
    std::mt19937 random(7);
    map.mapData.layers.assign(3,
                              std::vector<std::vector<int32_t>>(kMapWidth, std::vector<int32_t>(kMapHeight)));
    for (auto& layer : map.mapData.layers)
      for (auto& column : layer)
        for (int32_t& cell : column) {
          int32_t pattern = 0;
          for (int digit = 0; digit < 4; ++digit) pattern = pattern * 10 + static_cast<int32_t>(random() % 5);
          // Kind times 100000 plus four digits of 0 to 4, one per quarter: kind 5 with digits 3,
          // 0, 4, 1 gives 503041.
          cell = (kFirstAutotile + static_cast<int32_t>(random() % kAutotileKinds)) * 100000 + pattern;
        }
    return DiVod::DrawScreen_SetTarget(-2) == 0;
  }();
  return ready;
}

void DrawFrame(TileMap& tiles) {
  tiles.originX = 7;
  tiles.originY = 5;
  tiles.DrawTileLayers(0, 0);
  const RuntimeState& range = GameRuntimeState;
  const int32_t top = tiles.originY / kChip;
  // visibleRowCount serves as an exclusive end, not a length. Rows are screen-relative, so the map
  // row of the origin is added; with originY 5 that is 5 / 16 = 0.
  for (int32_t r = range.visibleFirstRow; r < range.visibleRowCount; ++r) tiles.DrawTileLayers(1, top + r);
  tiles.DrawTileLayers(2, 0);
}

void BM_TileLayers(benchmark::State& state) {
  if (!PrepareOnce()) {
    state.SkipWithError("library or game data not ready");
    return;
  }
  GameCurrentMap.zoom.percent = static_cast<int32_t>(state.range(0));
  GameCurrentMap.zoom.centreX = kWidth / 2;
  GameCurrentMap.zoom.centreY = kHeight / 2;
  // The range left by a run at another zoom must not be reused, so it is marked unset before the
  // first frame.
  GameRuntimeState.visibleFirstColumn = kVisibleRangeUnset;
  TileMap tiles;
  DrawFrame(tiles);
  // Counted from after the warm-up frame, so buffers that frame allocates do not show in the
  // average.
  const int64_t allocationsBefore = TestSupport::HeapAllocationCount();
  for (auto _ : state) DrawFrame(tiles);
  const int64_t allocations = TestSupport::HeapAllocationCount() - allocationsBefore;
  state.counters["allocations_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  // The zoom lives in the shared map, and the bare-draw benchmark relies on finding it at 100.
  GameCurrentMap.zoom.percent = 100;
}
BENCHMARK(BM_TileLayers)->ArgName("zoom")->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

// The quarter pieces the frame above draws, each by a bare Draw2D_Graph call.
void BM_BareQuarterDraws(benchmark::State& state) {
  if (!PrepareOnce()) {
    state.SkipWithError("library or game data not ready");
    return;
  }
  GameRuntimeState.visibleFirstColumn = kVisibleRangeUnset;
  TileMap tiles;
  // Run for its side effects: the loops below read the visible range, autotileEntries and
  // autotileFrameCounts after it.
  DrawFrame(tiles);
  struct Draw {
    int32_t x, y, graph;
  };
  // Positions and graphs are worked out ahead, so the timed loop holds nothing but draw calls.
  std::vector<Draw> draws;
  const RuntimeState& range = GameRuntimeState;
  const int32_t half = kChip / 2;
  for (int32_t r = range.visibleFirstRow; r < range.visibleRowCount; ++r)
    for (int32_t c = range.visibleFirstColumn; c < range.visibleColumnCount; ++c)
      for (const auto& layer : GameCurrentMap.mapData.layers) {
        const int32_t mx = tiles.originX / kChip + c, my = tiles.originY / kChip + r;
        // The visible range may reach past the map edge, where indexing the layer would be out of
        // bounds.
        if (mx < 0 || my < 0 || mx >= kMapWidth || my >= kMapHeight) continue;
        const int32_t v = layer[mx][my];
        // For 503041, n is 5 and the remainder 3041 is the quarter pattern. The tables start at
        // autotile 2, so n - 2 picks entry 3; the map holds only kinds 2 to 6, which keeps the
        // index within 0 to 4.
        const int32_t n = v / 100000;
        const std::vector<int32_t>& graphs = GameGraphicCache.graphLists[tiles.autotileEntries[n - 2]];
        const int32_t frames = std::max(1, tiles.autotileFrameCounts[n - 2]);
        for (int32_t quarter = 0; quarter < 4; ++quarter) {
          const int32_t element = TileMap::AutotileQuarterElement(quarter, v % 100000, 0, frames);
          // Bit 0 of quarter selects the right half and bit 1 the lower half. With origin (7, 5),
          // column 1, row 0 and quarter 3 give x = 16 - 7 + 8 = 17 and y = 0 - 5 + 8 = 3.
          draws.push_back({c * kChip - tiles.originX % kChip + (quarter & 1) * half,
                           r * kChip - tiles.originY % kChip + (quarter >> 1) * half, graphs[element]});
        }
      }
  // Set once outside the loop, so the bare draws do not depend on the blend state the frame above
  // left.
  DiVod::DrawState_SetBlendMode(0, 255);
  for (auto _ : state)
    for (const Draw& d : draws) DiVod::Draw2D_Graph(d.x, d.y, d.graph, 1);
  // The number of draws in one iteration, not the total over the run.
  state.counters["pieces"] = static_cast<double>(draws.size());
}
BENCHMARK(BM_BareQuarterDraws)->Unit(benchmark::kMillisecond);

}  // namespace
