// Log lines per second: each append opens Log.txt, writes one stamped line and closes it.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <string>

#include "media/base/log.h"

namespace {

using namespace DiVod;

std::wstring BenchFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"dvlog_bench_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void FormattedLines(benchmark::State& state) {
  const std::wstring folder = BenchFolder();
  Log_SetFolder(folder.c_str());
  Log_AddUtf16(u"start\n");  // the first append starts the log; that is not measured
  int line = 0;
  for (auto _ : state)
    Log_AddFormatUtf16(L"グラフィックハンドル %d を作成しました  幅 %d 高さ %d", line++, 640, 480);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  Log_SetFolder(nullptr);
  DeleteFileW((folder + L"\\Log.txt").c_str());
  RemoveDirectoryW(folder.c_str());
}

BENCHMARK(FormattedLines);

}  // namespace
