// A font the cache has already made, looked up through GetFontHandle, against the plain vector
// index a caller could make itself: the ratio is what every drawn piece of text pays for the
// cache's checks (the fonts come from a stand-in library, so no font is really made).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/presentation/engine_fonts.h"

namespace {

int MadeFont(const char*, int size, int, int, int, int, int, int) { return 1000 + size; }
int Deleted() { return 0; }
int Taken(int) { return 0; }

void PrepareCache() {
  EngineFontServices services;
  services.createFontToHandle = &MadeFont;
  services.deleteAllFonts = &Deleted;
  services.setCacheUseTexture = &Taken;
  services.setCacheCharCount = &Taken;
  SetEngineFontServices(services);
  GameFontHandleCache = FontHandleCache();
  GameFontHandleCache.ResetFontHandleCache();
  for (int size = 10; size < 40; ++size) GameFontHandleCache.GetFontHandle(1, size, 5, 2, 0);
}

void BM_GetFontHandleHit(benchmark::State& state) {
  PrepareCache();
  int size = 10;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GameFontHandleCache.GetFontHandle(1, size, 5, 2, 0));
    size = size == 39 ? 10 : size + 1;
  }
}

void BM_PlainVectorIndex(benchmark::State& state) {
  PrepareCache();
  const std::vector<int32_t>& list =
      GameFontHandleCache.fontLists[static_cast<size_t>(FontHandleCache::ListIndex(1, 2, 0))];
  int size = 10;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list[static_cast<size_t>(size)]);
    size = size == 39 ? 10 : size + 1;
  }
}

}  // namespace

BENCHMARK(BM_GetFontHandleHit);
BENCHMARK(BM_PlainVectorIndex);
