// Conversion speed between UTF-8 and UTF-16 on 10 MB of mixed Japanese and ASCII text, and the
// measuring pass (no destination). Target: at least 200 MB/s each way.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/base/code_conversion.h"

namespace {

using namespace DiVod;

// A plain function, not a lambda: the compiler tries a lambda's static initialiser as a constant
// expression first and, std::string being usable in one, built all 10 MB at compile time before
// giving up (15 s and 0.5 GB per compile).
std::string BuildMixedText() {
  const std::string line =
      "Chapter 12: \xE5\x8B\x87\xE8\x80\x85\xE3\x81\xAF\xE6\x9D\x91\xE3\x82\x92\xE5\x87\xBA\xE3\x81\x9F\xE3\x80\x82"
      " HP 120/120, MP 45/50 \xE3\x82\xA2\xE3\x82\xA4\xE3\x83\x86\xE3\x83\xA0\xEF\xBC\x9A\xE8\x96\xAC\xE8\x8D\x89 x3\r\n";
  std::string all;
  while (all.size() < 10 * 1024 * 1024) all += line;
  return all;
}

const std::string& MixedText() {
  static const std::string text = BuildMixedText();
  return text;
}

const std::vector<uint8_t>& MixedTextUtf16() {
  static const std::vector<uint8_t> wide = [] {
    const std::string& text = MixedText();
    std::vector<uint8_t> out(text.size() * 2 + 2);
    CharCode_ConvertString(text.c_str(), -1, kCharCodeUtf8, out.data(), static_cast<int>(out.size()), kCharCodeUtf16Le);
    return out;
  }();
  return wide;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
  const std::string& text = MixedText();
  std::vector<uint8_t> out(text.size() * 2 + 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CharCode_ConvertString(text.c_str(), -1, kCharCodeUtf8, out.data(),
                                                    static_cast<int>(out.size()), kCharCodeUtf16Le));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToUtf16)->Unit(benchmark::kMillisecond);

void BM_Utf16ToUtf8(benchmark::State& state) {
  const std::vector<uint8_t>& wide = MixedTextUtf16();
  std::vector<uint8_t> out(MixedText().size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CharCode_ConvertString(wide.data(), -1, kCharCodeUtf16Le, out.data(),
                                                    static_cast<int>(out.size()), kCharCodeUtf8));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(MixedText().size()));
}
BENCHMARK(BM_Utf16ToUtf8)->Unit(benchmark::kMillisecond);

void BM_MeasureUtf8ToUtf16(benchmark::State& state) {
  const std::string& text = MixedText();
  for (auto _ : state) {
    benchmark::DoNotOptimize(CharCode_ConvertString(text.c_str(), -1, kCharCodeUtf8, nullptr, 0, kCharCodeUtf16Le));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MeasureUtf8ToUtf16)->Unit(benchmark::kMillisecond);

void BM_MeasureUtf16ToUtf8(benchmark::State& state) {
  const std::vector<uint8_t>& wide = MixedTextUtf16();
  for (auto _ : state) {
    benchmark::DoNotOptimize(CharCode_ConvertString(wide.data(), -1, kCharCodeUtf16Le, nullptr, 0, kCharCodeUtf8));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(MixedText().size()));
}
BENCHMARK(BM_MeasureUtf16ToUtf8)->Unit(benchmark::kMillisecond);

}  // namespace
