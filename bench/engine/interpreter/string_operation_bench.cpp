// Delete (operation 8) and replace (operation 9) of the string command on a 100 KB text with
// 10,000 matches, beside the same edit made with std::string find and replace.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/interpreter/string_operation.h"

namespace {

constexpr int32_t kMatches = 10000;

// 10,000 pieces of ten bytes, each with one match of "xy".
std::string MatchText() {
  std::string text;
  for (int32_t i = 0; i < kMatches; ++i) text += "abxycdefgh";
  return text;
}

void DeleteEveryMatch(benchmark::State& state) {
  const std::string text = MatchText();
  for (auto _ : state) benchmark::DoNotOptimize(RemoveEveryMatch(text, "xy"));
}
BENCHMARK(DeleteEveryMatch);

void ReplaceEveryMatchInText(benchmark::State& state) {
  const std::string text = MatchText();
  for (auto _ : state) benchmark::DoNotOptimize(ReplaceEveryMatch(text, "xy", "Z"));
}
BENCHMARK(ReplaceEveryMatchInText);

void StdStringErase(benchmark::State& state) {
  const std::string text = MatchText();
  for (auto _ : state) {
    std::string edited = text;
    for (size_t at = edited.find("xy"); at != std::string::npos; at = edited.find("xy", at))
      edited.erase(at, 2);
    benchmark::DoNotOptimize(edited);
  }
}
BENCHMARK(StdStringErase);

void StdStringReplace(benchmark::State& state) {
  const std::string text = MatchText();
  for (auto _ : state) {
    std::string edited = text;
    for (size_t at = edited.find("xy"); at != std::string::npos; at = edited.find("xy", at + 1)) {
      edited.replace(at, 2, 1, 'Z');
    }
    benchmark::DoNotOptimize(edited);
  }
}
BENCHMARK(StdStringReplace);

}  // namespace
