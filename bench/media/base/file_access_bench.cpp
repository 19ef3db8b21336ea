// Sequential reads of a 16 MB file through the plain disk set in each read mode: 4 KB reads
// (direct, reader thread, read-ahead cache with and without the asynchronous flag) and 1 MB reads
// (direct, reader thread).
#include <benchmark/benchmark.h>
#include <windows.h>

#include <string>
#include <vector>

#include "media/base/file_stream.h"

namespace {

using namespace DiVod;

constexpr size_t kFileBytes = 16 << 20;

const std::wstring& BenchFile() {
  static const std::wstring path = [] {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring file =
        std::wstring(temp) + L"file_access_bench_" + std::to_wstring(GetCurrentProcessId()) + L".bin";
    std::vector<unsigned char> data(kFileBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD wrote = 0;
    WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &wrote, nullptr);
    CloseHandle(handle);
    return file;
  }();
  return path;
}

// Arguments: use-cache flag, asynchronous-read flag (which selects the reader thread), bytes a read.
void SequentialReads(benchmark::State& state) {
  const auto readBytes = static_cast<size_t>(state.range(2));
  void* stream = DiskAccess_Open(BenchFile().c_str(), static_cast<int>(state.range(0)), 1,
                                 static_cast<int>(state.range(1)));
  if (stream == nullptr) {
    state.SkipWithError("cannot open the bench file");
    return;
  }
  std::vector<unsigned char> buffer(readBytes);
  for (auto _ : state) {
    if (DiskAccess_Read(buffer.data(), 1, readBytes, stream) != static_cast<int64_t>(readBytes)) {
      state.PauseTiming();
      DiskAccess_Seek(stream, 0, 0);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * readBytes));
  DiskAccess_Close(stream);
}

// Real time: with the reader thread the work is not on the measuring thread.
BENCHMARK(SequentialReads)
    ->ArgNames({"cache", "thread", "bytes"})
    ->UseRealTime()
    ->Args({0, 0, 4096})
    ->Args({0, 1, 4096})
    ->Args({1, 0, 4096})
    ->Args({1, 1, 4096})
    ->Args({0, 0, 1 << 20})
    ->Args({0, 1, 1 << 20});

}  // namespace
