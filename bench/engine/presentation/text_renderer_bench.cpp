// A drawing walk of a 400-character message per frame against one Font_DrawText of the same
// characters in the same eight lines, every glyph on the screen in both (target: at most twice as
// long; the walk measures every character on its own), and a measuring walk of the same text, on
// the software renderer with the test's box face.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "bench/engine/presentation/box_face_session.h"
#include "engine/data/game_basic_data.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/text_renderer.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/system_state.h"
#include "media/font/font_text.h"

namespace {

void StartOnce() {
  static const bool started = [] {
    BoxFaceSession::Start("text_renderer_bench");
    return true;
  }();
  benchmark::DoNotOptimize(started);
}

void BM_DrawingWalk(benchmark::State& state) {
  StartOnce();
  TextRenderer renderer;
  renderer.source = BoxFaceSession::Message(true);
  renderer.showAll = true;
  DrawLaidOutText(renderer, false, 0, 1, 1);
  for (auto _ : state) DrawLaidOutText(renderer, true, 0, 1, 1);
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_DrawingWalk);

void BM_OneFontDrawText(benchmark::State& state) {
  StartOnce();
  // With its line feeds: one line of 400 would leave all but its first fifty glyphs off the screen.
  const std::string text = BoxFaceSession::Message(true);
  const int32_t font =
      GameFontHandleCache.GetFontHandle(0, 12, GameSystemState.variables[kSysFontWeight], 0, 2);
  for (auto _ : state) DiVod::Font_DrawText(8, 8, text.c_str(), 0xFFFFFF, font, 0, 0);
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_OneFontDrawText);

void BM_MeasuringWalk(benchmark::State& state) {
  StartOnce();
  TextRenderer renderer;
  renderer.source = BoxFaceSession::Message(true);
  for (auto _ : state) DrawLaidOutText(renderer, false, 0, 1, 1);
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_MeasuringWalk);

}  // namespace
