// Restoring 300 graphs whose images come from 30 files (ten consecutive graphs a file) against
// loading those 300 graphs: a restore reads each file once for its run of graphs, so it should
// cost at most 1.2 times the loads.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <string>
#include <vector>

#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_reload_source.h"
#include "media/image/base_image.h"
#include "media/image/bmp_image.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace {

using namespace DiVod;

constexpr int kFiles = 30;
constexpr int kGraphsPerFile = 10;

// 30 PNG files of 64 x 64 in the temporary folder, made once.
const std::vector<std::wstring>& Files() {
  static const std::vector<std::wstring> files = [] {
    DiVod::ChangeWindowMode(1);
    DiVod::Window_SetAlwaysRun(1);
    DiVod::Window_SetTitle("GraphRestoreBench");
    DiVod::Library_Start();
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::vector<std::wstring> names;
    BASEIMAGE image{};
    BaseImage_AllocARGB8(64, 64, &image);
    for (int file = 0; file < kFiles; ++file) {
      for (int y = 0; y < 64; ++y) {
        auto row = reinterpret_cast<uint32_t*>(image.pixels + y * image.pitch);
        for (int x = 0; x < 64; ++x)
          row[x] = 0xFF000000u | static_cast<uint32_t>(file * 8 + x) << 16 | y << 8;
      }
      names.push_back(std::wstring(folder) + L"graph_restore_bench_" + std::to_wstring(file) + L".png");
      BaseImage_WritePng(names.back().c_str(), &image, 1);
    }
    BaseImage_Free(&image);
    return names;
  }();
  return files;
}

std::vector<int> LoadAll() {
  std::vector<int> graphs;
  for (const std::wstring& file : Files()) {
    for (int i = 0; i < kGraphsPerFile; ++i)
      graphs.push_back(GraphHandle_LoadFileWide(file.c_str(), 1, 0, 0));
  }
  return graphs;
}

void BM_Load300GraphsFrom30Files(benchmark::State& state) {
  Files();
  for (auto _ : state) {
    std::vector<int> graphs = LoadAll();
    state.PauseTiming();
    for (int graph : graphs) GraphHandle_Delete(graph);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Load300GraphsFrom30Files)->Unit(benchmark::kMillisecond);

void BM_Restore300GraphsFrom30Files(benchmark::State& state) {
  Files();
  std::vector<int> graphs = LoadAll();
  for (auto _ : state) benchmark::DoNotOptimize(GraphicsSystem_RestoreAllGraphs());
  for (int graph : graphs) GraphHandle_Delete(graph);
}
BENCHMARK(BM_Restore300GraphsFrom30Files)->Unit(benchmark::kMillisecond);

}  // namespace
