// The draw order of one frame: BuildDrawOrder and the whole walk with 2,000 events scattered over
// a 500 x 500 map of 32-pixel tiles and a 640 x 480 screen, with the heap allocations per frame
// after the first reported (target: 0), against the tile draw of the same frame on the software
// renderer (target: the order at most 0.1 times the tile draw). Then 500 sprites standing in a
// bush drawn at zoom 150 against zoom 100, with the strip graphs made per frame reported.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/data/map_data.h"
#include "engine/data/tile_set.h"
#include "engine/map/character_sprite.h"
#include "engine/map/current_map.h"
#include "engine/map/draw_order.h"
#include "engine/map/game_character.h"
#include "engine/map/game_player.h"
#include "engine/map/tile_map.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_start.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/support/counting_heap.h"

namespace {

constexpr int32_t kTile = 32;
constexpr int32_t kMapSide = 500;
constexpr int32_t kEvents = 2000;
constexpr int32_t kScreenWidth = 640, kScreenHeight = 480;
// The 32-pixel tileset of the tile-drawing test game.
constexpr size_t kTileSet32 = 1;
constexpr int32_t kBushSprites = 500;

std::string GameDataFolder() {
  const char* source = std::getenv("GAME_SOURCE_DIR");
  std::string root = source != nullptr ? source : "";
  if (root.empty()) {
    root = __FILE__;
    root = root.substr(0, root.rfind("/bench/"));
  }
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  if (!root.empty() && root[0] == '\\') root = "Z:" + root;
  return root + "\\tests\\fixtures\\tile_render\\Data\\";
}

bool StartLibraryOnce() {
  static const bool ready = [] {
    DiVod::GraphicsConfig_SetUseHardware(0);
    DiVod::GraphicsConfig_SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
    DiVod::ChangeWindowMode(1);
    DiVod::Window_SetAlwaysRun(1);
    DiVod::Window_SetTitle("draw_order_bench");
    if (DiVod::Library_Start() != 0) return false;
    DataFolderPath = GameDataFolder();
    return DiVod::DrawScreen_SetTarget(-2) == 0;
  }();
  return ready;
}

// The large map: the 32-pixel tileset, three layers as a typical map holds them (a ground of
// plain and auto tiles, upper layers a third empty), 2,000 events mostly off the screen.
bool PrepareLargeMap() {
  if (!StartLibraryOnce()) return false;
  TileSize = kTile;
  ScreenScale = 1;
  ScreenWidth = kScreenWidth;
  ScreenHeight = kScreenHeight;
  CurrentMap& map = GameCurrentMap;
  map.ResetCurrentMap();
  map.mapId = 1;
  LoadTileSets(map.tileSets);
  if (map.tileSets.size() <= kTileSet32) return false;
  map.tileSet = map.tileSets[kTileSet32];
  map.TakeTileSetImagesAndTables();
  map.mapData.header.width = kMapSide;
  map.mapData.header.height = kMapSide;
  std::mt19937 random(11);
  const auto roll = [&] { return static_cast<int32_t>(random() % 100); };
  const auto autotile = [&](int32_t first) {
    int32_t pattern = 0;
    for (int digit = 0; digit < 4; ++digit) pattern = pattern * 10 + static_cast<int32_t>(random() % 5);
    return (first + static_cast<int32_t>(random() % (33 - first))) * 100000 + pattern;
  };
  map.mapData.layers.assign(3, std::vector<std::vector<int32_t>>(kMapSide, std::vector<int32_t>(kMapSide)));
  for (size_t layer = 0; layer < 3; ++layer)
    for (auto& column : map.mapData.layers[layer])
      for (int32_t& cell : column) {
        const int32_t r = roll();
        if (layer == 0)
          cell = r < 80 ? 1 + static_cast<int32_t>(random() % 127) : autotile(2);
        else
          cell = r < 35 ? 0 : r < 70 ? 1 + static_cast<int32_t>(random() % 130) : autotile(1);
      }
  map.events.resize(kEvents);
  for (Game_Event& event : map.events) {
    // Most events lie off the screen, as on a large map; a tenth near the top rows.
    const int32_t row = random() % 10 == 0 ? static_cast<int32_t>(random() % 15) : static_cast<int32_t>(random() % kMapSide);
    event.preciseY = row * kTile * 4;
    event.passThrough = random() % 4 == 0;
    event.aboveAll = random() % 16 == 0;
    event.chipHeight = 48;
  }
  GameRuntimeState.visibleFirstColumn = kVisibleRangeUnset;
  return true;
}

void BM_BuildAndWalkDrawOrder(benchmark::State& state) {
  if (!PrepareLargeMap()) {
    state.SkipWithError("library or game data not ready");
    return;
  }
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

// The tile layers of the same frame as the scene draws them: pass 0, pass 1 for every visible
// row, pass 2.
void BM_TileDrawOfTheSameFrame(benchmark::State& state) {
  if (!PrepareLargeMap()) {
    state.SkipWithError("library or game data not ready");
    return;
  }
  TileMap tiles;
  const auto frame = [&] {
    tiles.originX = 0;
    tiles.originY = 0;
    tiles.DrawTileLayers(0, 0);
    const RuntimeState& range = GameRuntimeState;
    for (int32_t r = range.visibleFirstRow; r < range.visibleRowCount; ++r) tiles.DrawTileLayers(1, r);
    tiles.DrawTileLayers(2, 0);
  };
  frame();
  for (auto _ : state) frame();
}
BENCHMARK(BM_TileDrawOfTheSameFrame)->Unit(benchmark::kMicrosecond);

// ---- Bush sprites ----

int64_t StripGraphs = 0;
int32_t CountingDerive(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source) {
  ++StripGraphs;
  return DiVod::GraphHandle_DeriveRect(x, y, width, height, source);
}

void BM_BushSprites(benchmark::State& state) {
  if (!StartLibraryOnce()) {
    state.SkipWithError("library or game data not ready");
    return;
  }
  TileSize = kTile;
  ScreenScale = 1;
  GameIni.SoftModeFlag = 0;
  GameSystemState.screenTone.current = {0, 0, 0};
  GameBasicDataRecord.basicBytes[kBasicByteAnimationPatterns] = 3;
  // Shadows off, as Game.dat byte 5 turns them off: the sprites alone are timed.
  int8_t& shadows = GameBasicDataRecord.basicBytes[kBasicByteCharacterShadows];
  const int8_t shadowsBefore = shadows;
  shadows = 0;
  // A 20 x 15 map whose every ground cell is a bush.
  CurrentMap& map = GameCurrentMap;
  map.ResetCurrentMap();
  map.mapId = 1;
  map.mapData.header.width = 20;
  map.mapData.header.height = 15;
  if (!ResetMapLayers(map.mapData)) {
    state.SkipWithError("no map layers");
    return;
  }
  for (auto& column : map.mapData.layers[0])
    for (int32_t& cell : column) cell = 1;
  map.tileAttributes.assign(40, 0);
  map.tileAttributes[33] = 0x40;
  map.zoom.percent = static_cast<int32_t>(state.range(0));
  map.zoom.centreX = kScreenWidth / 2;
  map.zoom.centreY = kScreenHeight / 2;
  // Sheets of 3 x 4 cells of 16 x 20 pixels, every sprite on a tile of its own row by row.
  std::vector<Game_Character> characters(kBushSprites);
  std::vector<CharacterSprite> sprites;
  sprites.reserve(kBushSprites);
  std::mt19937 random(5);
  for (int32_t i = 0; i < kBushSprites; ++i) {
    Game_Character& c = characters[static_cast<size_t>(i)];
    c.graphicName = "AutoTile/a16_2.png";
    c.chipLayout = 0;
    c.extraBytes[0] = 255;
    c.direction = static_cast<int16_t>(2 + 2 * static_cast<int32_t>(random() % 4));
    const int32_t tileX = 1 + i % 18, tileY = 1 + (i / 18) % 13;
    c.x = 2 * tileX;
    c.y = 2 * tileY;
    c.preciseX = tileX * kTile * 4;
    c.preciseY = tileY * kTile * 4;
    sprites.emplace_back(&c);
  }
  const SpriteDrawCalls previous = SetSpriteDrawCalls(SpriteDrawCalls{nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                      nullptr, nullptr, CountingDerive, nullptr});
  for (CharacterSprite& sprite : sprites) sprite.Draw();
  StripGraphs = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    for (CharacterSprite& sprite : sprites) sprite.Draw();
    ++frames;
  }
  state.counters["graphs_per_frame"] = static_cast<double>(StripGraphs) / static_cast<double>(std::max<int64_t>(1, frames));
  SetSpriteDrawCalls(previous);
  map.zoom.percent = 100;
  sprites.clear();
  GameGraphicCache.ClearGraphicCache();
  shadows = shadowsBefore;
}
BENCHMARK(BM_BushSprites)->ArgName("zoom")->Arg(100)->Arg(150)->Unit(benchmark::kMicrosecond);

}  // namespace
