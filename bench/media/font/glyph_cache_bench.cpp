// Glyph misses of 1,000 distinct kanji in a 24-pixel 8x8-antialiased font on the software
// renderer's memory cache (the whole cache path: GDI pass, glyph index, downsampling, slot
// bookkeeping) against the bare GetGlyphOutlineW calls the back end makes for them (target: at
// most 1.5 times). And measuring a cached 1,000-character string against GetTextExtentPoint32W on
// it (target: no slower).
#include <benchmark/benchmark.h>
#include <windows.h>

#include <string>
#include <vector>

#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/font/glyph_cache.h"
#include "tests/support/library_session.h"

namespace {

const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

std::wstring Kanji() {
  std::wstring text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<wchar_t>(0x4E00 + i));
  return text;
}

int StartedFont() {
  static int font = [] {
    TestSupport::StartSoftwareLibraryWithTitle("glyph_cache_bench");
    DiVod::Font_SetCacheCharCount(1024);
    return DiVod::CreateFontToHandle("IPAGothic", 24, -1, DiVod::DX_FONTTYPE_ANTIALIASING_8X8, 1, -1, 0, -1);
  }();
  return font;
}

void BM_GlyphMissesThroughTheCache(benchmark::State& state) {
  DiVod::FontHandleData* font = DiVod::Font_GetHandleData(StartedFont());
  const std::wstring text = Kanji();
  std::vector<uint32_t> codes(text.size()), selectors(text.size());
  int count = 0;
  for (auto _ : state) {
    DiVod::Font_ResetGlyphCache(font);
    DiVod::Font_PrepareString(font, text.c_str(), static_cast<int>(text.size()), codes.data(),
                              selectors.data(), &count);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

// The same GDI font at the height the back end chose, two GetGlyphOutlineW calls per glyph.
void BM_BareGetGlyphOutline(benchmark::State& state) {
  DiVod::FontHandleData* font = DiVod::Font_GetHandleData(StartedFont());
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(font->gdi->font));
  const std::wstring text = Kanji();
  std::vector<uint8_t> buffer(1 << 20);
  for (auto _ : state) {
    for (wchar_t c : text) {
      GLYPHMETRICS metrics{};
      const DWORD size = GetGlyphOutlineW(dc, c, GGO_BITMAP, &metrics, 0, nullptr, &kIdentity);
      if (size != GDI_ERROR && size > 0 && size <= buffer.size()) {
        GetGlyphOutlineW(dc, c, GGO_BITMAP, &metrics, size, buffer.data(), &kIdentity);
      }
    }
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_MeasureCachedString(benchmark::State& state) {
  const int font = StartedFont();
  const std::wstring text = Kanji();
  DiVod::Font_GetTextWidthW(text.c_str(), 0, -1, font, 0);
  for (auto _ : state) benchmark::DoNotOptimize(DiVod::Font_GetTextWidthW(text.c_str(), 0, -1, font, 0));
}

void BM_GetTextExtentPoint32(benchmark::State& state) {
  DiVod::FontHandleData* font = DiVod::Font_GetHandleData(StartedFont());
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(font->gdi->font));
  const std::wstring text = Kanji();
  for (auto _ : state) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    benchmark::DoNotOptimize(size);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
}

}  // namespace

BENCHMARK(BM_GlyphMissesThroughTheCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGetGlyphOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureCachedString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetTextExtentPoint32)->Unit(benchmark::kMicrosecond);
