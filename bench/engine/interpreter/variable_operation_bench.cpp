// Simple variable operations per second through the dispatcher, in a common event run plain and
// precompiled (the precompiled form should pass 50 million a second).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/data/common_event_list.h"
#include "engine/data/database.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/interpreter/variable_store.h"
#include "engine/state/runtime_state.h"

namespace {

constexpr int32_t kOperationsPerRun = 1000;

// 100 normal variables (system database type 14) and one common event of additions.
void BuildCommonEvent(bool precompiled) {
  GameRuntimeState.RunMode = 1;
  SystemDatabase.tables.assign(24, DatabaseTable());
  SystemDatabase.types.assign(24, DatabaseType());
  SystemDatabase.ResizeDatabaseData(14, 100);
  ResizeCommonEventList(1);
  std::vector<EventCommand>& commands = CommonEventList[0].commands;
  commands.clear();
  for (int32_t i = 0; i < kOperationsPerRun; ++i) {
    EventCommand command;
    // normal[i % 10] += normal[10] + 3
    command.intArgs = {121, 2000000 + i % 10, 2000010, 3, 1 << 8};
    commands.push_back(command);
  }
  EventCommand end;
  end.intArgs = {-1};
  commands.push_back(end);
  GameVariableStore.ResetVariableStore();
  if (precompiled) PrecompileCommonEvents();
}

void SimpleOperations(benchmark::State& state) {
  BuildCommonEvent(state.range(0) != 0);
  CommandInterpreter interpreter;
  for (auto _ : state) {
    FrameCommandCount = 0;
    interpreter.StartRun(CommandListRef::CommonEvent(0), -1, 0);
    ExecuteCommand(interpreter);
  }
  benchmark::DoNotOptimize(GameVariableStore.numberedLists[0][0]);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kOperationsPerRun);
  state.SetLabel(state.range(0) != 0 ? "precompiled" : "plain");
}

BENCHMARK(SimpleOperations)->Arg(0)->Arg(1);

}  // namespace
