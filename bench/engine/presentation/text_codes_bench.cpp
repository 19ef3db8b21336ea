// Converting long texts full of codes: a text of about 100 KB with 10,000 codes and one twice as
// large with twice the codes. The conversion replaces codes from the last to the first; the
// larger text must take at most 2.5 times as long, or a replacement copies the text behind it.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/data/database.h"
#include "engine/interpreter/variable_store.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/runtime_state.h"

namespace {

// codes codes spread over a text of about codes x 10 bytes: run codes, variables and plain text.
std::string CodeText(int codes) {
  const char* pieces[] = {"\\c[3]", "\\v[1]", "\\E", "<C>", "\\f[20]", "\\\\", "\\i[12]", "\\sp[5]"};
  std::string text;
  for (int i = 0; i < codes; ++i) {
    text += pieces[i % 8];
    text += "text.";
  }
  return text;
}

void BuildVariables() {
  GameRuntimeState.RunMode = 1;
  SystemDatabase.tables.assign(24, DatabaseTable());
  SystemDatabase.types.assign(24, DatabaseType());
  SystemDatabase.ResizeDatabaseData(14, 100);
  GameVariableStore.ResetVariableStore();
  GameVariableStore.WriteIntVariable(2000001, 12345);
}

void BM_ConvertTextCodes(benchmark::State& state) {
  BuildVariables();
  const std::string text = CodeText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string converted = ConvertTextCodes(text, -1, -1, -1, false, false, nullptr, nullptr, false);
    benchmark::DoNotOptimize(converted);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

}  // namespace

BENCHMARK(BM_ConvertTextCodes)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
