// A drawing walk of a 400-character message per frame against one Font_DrawText of the same
// characters in the same eight lines, every glyph on the screen in both (target: at most twice as
// long; the walk measures every character on its own), and a measuring walk of the same text, on
// the software renderer with the test's box face. The target is read from the benchmark that
// takes both sides in turns, pass by pass, so that a slow spell of the shared machine falls on
// both: the ratio of the fastest passes, and of the median ones.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/engine/presentation/box_face_session.h"
#include "bench/support/shortest_run.h"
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

// The message shown whole, measured once as an owner does before it draws.
TextRenderer MeasuredRenderer() {
  TextRenderer renderer;
  renderer.source = BoxFaceSession::Message(true);
  renderer.showAll = true;
  DrawLaidOutText(renderer, false, 0, 1, 1);
  return renderer;
}

// The same characters in one call, with their line feeds: one line of 400 would leave all but its
// first fifty glyphs off the screen.
struct OneDraw {
  std::string text = BoxFaceSession::Message(true);
  int32_t font = GameFontHandleCache.GetFontHandle(0, 12, GameSystemState.variables[kSysFontWeight], 0, 2);
  void operator()() const { DiVod::Font_DrawText(8, 8, text.c_str(), 0xFFFFFF, font, 0, 0); }
};

void BM_DrawingWalk(benchmark::State& state) {
  StartOnce();
  TextRenderer renderer = MeasuredRenderer();
  for (auto _ : state) DrawLaidOutText(renderer, true, 0, 1, 1);
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_DrawingWalk);

void BM_OneFontDrawText(benchmark::State& state) {
  StartOnce();
  const OneDraw draw;
  for (auto _ : state) draw();
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_OneFontDrawText);

template <class Frame>
double SecondsPerFrame(int frames, const Frame& frame) {
  LARGE_INTEGER frequency, begin, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  for (int i = 0; i < frames; ++i) frame();
  QueryPerformanceCounter(&end);
  return static_cast<double>(end.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart) / frames;
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Each iteration is one pass of each side, the side that goes first changing every pass. A pass is
// one frame: on a loaded machine a longer pass is more often cut by other work, which would count
// against the slower side.
void BM_WalkAgainstOneDraw(benchmark::State& state) {
  StartOnce();
  constexpr int kFramesPerPass = 1;
  TextRenderer renderer = MeasuredRenderer();
  const OneDraw draw;
  const auto walk = [&renderer] { DrawLaidOutText(renderer, true, 0, 1, 1); };
  std::vector<double> walkSeconds, drawSeconds;
  for (auto _ : state) {
    const bool walkFirst = walkSeconds.size() % 2 == 0;
    if (walkFirst) walkSeconds.push_back(SecondsPerFrame(kFramesPerPass, walk));
    drawSeconds.push_back(SecondsPerFrame(kFramesPerPass, draw));
    if (!walkFirst) walkSeconds.push_back(SecondsPerFrame(kFramesPerPass, walk));
  }
  const double fastestWalk = *std::min_element(walkSeconds.begin(), walkSeconds.end());
  const double fastestDraw = *std::min_element(drawSeconds.begin(), drawSeconds.end());
  state.counters["walk_us"] = fastestWalk * 1e6;
  state.counters["draw_us"] = fastestDraw * 1e6;
  state.counters["fastest_ratio"] = fastestWalk / fastestDraw;
  state.counters["median_ratio"] = Median(walkSeconds) / Median(drawSeconds);
}
BENCHMARK(BM_WalkAgainstOneDraw)->Iterations(BenchSupport::Iterations(2000))->Unit(benchmark::kMicrosecond);

void BM_MeasuringWalk(benchmark::State& state) {
  StartOnce();
  TextRenderer renderer;
  renderer.source = BoxFaceSession::Message(true);
  for (auto _ : state) DrawLaidOutText(renderer, false, 0, 1, 1);
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_MeasuringWalk);

}  // namespace
