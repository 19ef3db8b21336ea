// XorWithKey over a 64 MiB buffer beside memcpy of the same buffer in the same run. Target: at
// least 0.3x memcpy's bandwidth (compare the bytes_per_second of the two).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/shell/archive_probe.h"

namespace {

constexpr size_t kBufferBytes = size_t{64} << 20;

std::vector<unsigned char>& Buffer() {
  static std::vector<unsigned char> buffer = [] {
    std::vector<unsigned char> bytes(kBufferBytes);
    uint32_t state = 48;
    for (auto& b : bytes) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
  }();
  return buffer;
}

void BM_XorWithKey(benchmark::State& state) {
  std::vector<unsigned char>& buffer = Buffer();
  unsigned char key[7];
  MakeArchiveKey("benchmark key text", 0, key);
  for (auto _ : state) {
    // An odd start position, as a file's data size usually gives.
    XorWithKey(buffer.data(), key, static_cast<int64_t>(buffer.size()), 12345);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_XorWithKey)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBuffer(benchmark::State& state) {
  std::vector<unsigned char>& buffer = Buffer();
  std::vector<unsigned char> target(buffer.size());
  for (auto _ : state) {
    std::memcpy(target.data(), buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_MemcpySameBuffer)->Unit(benchmark::kMillisecond);

}  // namespace
