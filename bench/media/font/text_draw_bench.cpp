// Text on the software renderer: the composited draw of a cached 400-character line in an
// antialiased edge font (layout into the work image, then one alpha blit) against MemImg_DrawAt
// of the same rectangle from a ready alpha image (target: at most 3 times), and the first draw of
// a new 400-character message (every glyph rendered) against a warm one (reported).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/font/glyph_cache.h"
#include "media/graphics/graphics_system.h"
#include "media/soft/mem_image_blit.h"
#include "tests/support/library_session.h"

namespace {

std::wstring Line(wchar_t first) {
  std::wstring text;
  for (int i = 0; i < 400; ++i) text.push_back(static_cast<wchar_t>(first + i % 60));
  return text;
}

int StartedFont() {
  static int font = [] {
    TestSupport::StartSoftwareLibraryWithTitle("text_draw_bench");
    DiVod::Font_SetCacheCharCount(1024);
    return DiVod::CreateFontToHandle("IPAGothic", 16, -1, DiVod::DX_FONTTYPE_ANTIALIASING_EDGE_8X8, 1, 1, 0,
                                     -1);
  }();
  return font;
}

void BM_CompositedDrawOfACachedLine(benchmark::State& state) {
  const int font = StartedFont();
  const std::wstring text = Line(L'!');
  DiVod::Font_DrawTextW(0, 100, text.c_str(), -1, 0xFFFFFF, font, 0x0000FF, 0);
  for (auto _ : state) DiVod::Font_DrawTextW(0, 100, text.c_str(), -1, 0xFFFFFF, font, 0x0000FF, 0);
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_CompositedDrawOfACachedLine);

// The blit alone: the work image holds the laid-out line from the warm-up draw.
void BM_DrawAtOfTheSameRectangle(benchmark::State& state) {
  const int font = StartedFont();
  const std::wstring text = Line(L'!');
  int size[2] = {0, 0};
  DiVod::Font_DrawTextCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text.c_str(), -1, 0, nullptr, nullptr, 0,
                           DiVod::Font_GetHandleData(font), 0, 0, size);
  DiVod::GraphicsSystemState& graphics = DiVod::g_GraphicsSystem;
  DiVod::MEMIMG* work = &graphics.screenImages[DiVod::SoftScreen_Work2];
  DiVod::MEMIMG view{};
  DiVod::MemImg_MakeSub(&view, work, 0, 0, std::min(size[0], work->width),
                        std::min(size[1] + 3, work->height));
  for (auto _ : state) DiVod::MemImg_DrawAt(graphics.softTarget, &view, 0, 100, 1, nullptr);
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_DrawAtOfTheSameRectangle);

// Every glyph new: the cache is emptied before each draw.
void BM_FirstDrawOfANewMessage(benchmark::State& state) {
  const int font = StartedFont();
  const std::wstring text = Line(0x4E00);
  DiVod::FontHandleData* data = DiVod::Font_GetHandleData(font);
  for (auto _ : state) {
    DiVod::Font_ResetGlyphCache(data);
    DiVod::Font_DrawTextW(0, 100, text.c_str(), -1, 0xFFFFFF, font, 0x0000FF, 0);
  }
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_FirstDrawOfANewMessage);

void BM_WarmDrawOfTheSameMessage(benchmark::State& state) {
  const int font = StartedFont();
  const std::wstring text = Line(0x4E00);
  DiVod::Font_DrawTextW(0, 100, text.c_str(), -1, 0xFFFFFF, font, 0x0000FF, 0);
  for (auto _ : state) DiVod::Font_DrawTextW(0, 100, text.c_str(), -1, 0xFFFFFF, font, 0x0000FF, 0);
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_WarmDrawOfTheSameMessage);

}  // namespace
