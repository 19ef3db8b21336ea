// Sequential 4 KB reads of a 16 MB file through the plain disk set in each read mode.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <string>
#include <vector>

#include "media/base/file_stream.h"

namespace {

using namespace DiVod;

constexpr size_t kFileBytes = 16 << 20;
constexpr size_t kReadBytes = 4096;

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

// Arguments: use-cache flag, asynchronous-read flag (which selects the reader thread).
void SequentialReads(benchmark::State& state) {
  void* stream = DiskAccess_Open(BenchFile().c_str(), static_cast<int>(state.range(0)), 1,
                                 static_cast<int>(state.range(1)));
  if (stream == nullptr) {
    state.SkipWithError("cannot open the bench file");
    return;
  }
  std::vector<unsigned char> buffer(kReadBytes);
  for (auto _ : state) {
    if (DiskAccess_Read(buffer.data(), 1, kReadBytes, stream) != static_cast<int64_t>(kReadBytes)) {
      state.PauseTiming();
      DiskAccess_Seek(stream, 0, 0);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadBytes);
  DiskAccess_Close(stream);
}

BENCHMARK(SequentialReads)->ArgNames({"cache", "thread"})->Args({0, 0})->Args({0, 1})->Args({1, 0});

}  // namespace
