// Texture text on the Direct3D 11 device: one draw of a cached 400-character line against 400
// Draw2D_GraphRect calls of a 16 x 16 rectangle of a graph (target: at most 1.5 times), each
// frame's batch drawn at its end; and the same two queued only (the batch drawn when full), which
// leaves out most of the work of Wine's device.
#include <benchmark/benchmark.h>

#include <string>

#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

struct Device {
  int font = -1, graph = -1;
};
Device& Started() {
  static Device device = [] {
    Device made;
    TestSupport::SetDirect3D11Available(1);
    GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    TestSupport::StartLibraryWithTitle("text_texture_bench");
    Font_SetCacheCharCount(1024);
    made.font = CreateFontToHandle("IPAGothic", 16, -1, DX_FONTTYPE_NORMAL, 1, -1, 0, -1);
    made.graph = GraphHandle_CreateBlank(256, 256, 1);
    DrawScreen_SetTarget(kGraphBackScreen);
    DrawState_SetBlendMode(0, 255);
    return made;
  }();
  return device;
}

std::wstring Line() {
  std::wstring text;
  for (int i = 0; i < 400; ++i) text.push_back(static_cast<wchar_t>(L'!' + i % 60));
  return text;
}

void BM_D3D11CachedLine400(benchmark::State& state) {
  const int font = Started().font;
  const std::wstring text = Line();
  Font_DrawTextW(0, 100, text.c_str(), -1, 0xFFFFFF, font, 0, 0);
  for (auto _ : state) {
    Font_DrawTextW(0, 100, text.c_str(), -1, 0xFFFFFF, font, 0, 0);
    DrawBatch_Flush();
  }
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_D3D11CachedLine400);

// 400 cells of 16 x 16 from the glyph-sized graph, laid out as the text line's glyphs are.
void DrawRects400(int graph) {
  for (int i = 0; i < 400; ++i)
    Draw2D_GraphRect((i * 8) % 640, 100 + (i / 80) * 16, (i % 16) * 16, (i / 16 % 16) * 16, 16, 16, graph, 1,
                     0, 0);
}

void BM_D3D11GraphRect16x400(benchmark::State& state) {
  const int graph = Started().graph;
  for (auto _ : state) {
    DrawRects400(graph);
    DrawBatch_Flush();
  }
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_D3D11GraphRect16x400);

void BM_D3D11CachedLine400Queued(benchmark::State& state) {
  const int font = Started().font;
  const std::wstring text = Line();
  Font_DrawTextW(0, 100, text.c_str(), -1, 0xFFFFFF, font, 0, 0);
  for (auto _ : state) Font_DrawTextW(0, 100, text.c_str(), -1, 0xFFFFFF, font, 0, 0);
  DrawBatch_Flush();
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_D3D11CachedLine400Queued);

void BM_D3D11GraphRect16x400Queued(benchmark::State& state) {
  const int graph = Started().graph;
  for (auto _ : state) DrawRects400(graph);
  DrawBatch_Flush();
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_D3D11GraphRect16x400Queued);

}  // namespace
