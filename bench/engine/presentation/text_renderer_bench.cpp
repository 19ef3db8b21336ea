// A drawing walk of a 400-character message per frame against one Font_DrawText of the same
// characters (target: at most twice as long; the walk measures every character on its own), and
// a measuring walk of the same text, on the software renderer with the test's box face.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <string>

#include "engine/data/game_basic_data.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/text_renderer.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/system_state.h"
#include "media/font/font_text.h"
#include "tests/media/graphics/draw_test_graphs.h"
#include "tests/support/library_session.h"
#include "tests/support/source_folder.h"

namespace {

// Eight lines of fifty letters.
std::string Message(bool lineFeeds) {
  std::string text;
  for (int line = 0; line < 8; ++line) {
    for (int i = 0; i < 50; ++i) text += static_cast<char>('A' + (line * 7 + i) % 26);
    if (lineFeeds && line < 7) text += '\n';
  }
  return text;
}

void StartOnce() {
  static const bool started = [] {
    TestSupport::StartLibraryWithTitle("text_renderer_bench");
    DrawTest::SetUpSoftScreens(640, 480);
    const std::wstring path = TestSupport::SourceFolderW() + L"\\tests\\fixtures\\text_renderer\\boxes.ttf";
    AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
    GameIni.SoftModeFlag = 1;
    GameBasicDataRecord.basicTexts[3] = "DiVod Text Boxes";
    GameBasicDataRecord.basicBytes[14] = 1;
    GameFontHandleCache.SelectDefaultFont();
    GameSystemState.baseFontSize = 12;
    GameSystemState.messageFlag = 0;
    return true;
  }();
  benchmark::DoNotOptimize(started);
}

void BM_DrawingWalk(benchmark::State& state) {
  StartOnce();
  TextRenderer renderer;
  renderer.source = Message(true);
  renderer.showAll = true;
  DrawLaidOutText(renderer, false, 0, 1, 1);
  for (auto _ : state) DrawLaidOutText(renderer, true, 0, 1, 1);
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_DrawingWalk);

void BM_OneFontDrawText(benchmark::State& state) {
  StartOnce();
  const std::string text = Message(false);
  const int32_t font =
      GameFontHandleCache.GetFontHandle(0, 12, GameSystemState.variables[kSysFontWeight], 0, 2);
  for (auto _ : state) DiVod::Font_DrawText(8, 8, text.c_str(), 0xFFFFFF, font, 0, 0);
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_OneFontDrawText);

void BM_MeasuringWalk(benchmark::State& state) {
  StartOnce();
  TextRenderer renderer;
  renderer.source = Message(true);
  for (auto _ : state) DrawLaidOutText(renderer, false, 0, 1, 1);
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_MeasuringWalk);

}  // namespace
