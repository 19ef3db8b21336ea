// The frame cost of 100 parallel common events, each running a short body of variable
// operations and a branch every frame, plain and precompiled.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/data/common_event_list.h"
#include "engine/data/database.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/interpreter/interpreter_frame.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/state/runtime_state.h"

namespace {

// Builds a list of 100 common events and a fresh map, then times repeated frames over the map's
// runners. All state is global, so each run rebuilds it before the timed loop. Variable values and
// interpreters carry over from frame to frame within a run.
constexpr int32_t kParallelEvents = 100;

EventCommand MakeCommand(std::vector<int32_t> args, uint8_t indent = 0) {
  EventCommand command;
  command.intArgs = std::move(args);
  command.indent = indent;
  return command;
}

// Common event c: ten additions into its own self variables, a comparison and a branch.
std::vector<EventCommand> ParallelBody(int32_t commonEvent) {
  std::vector<EventCommand> commands;
  for (int32_t i = 0; i < 10; ++i) {
    // The operands form a ring: self[i % 5] += self[(i + 1) % 5] + commonEvent. At i = 4, slot 4
    // reads slot 0, and ten passes write each slot twice.
    commands.push_back(MakeCommand({121, 1600000 + i % 5, 1600000 + (i + 1) % 5, commonEvent, 1 << 8}));
  }
  commands.push_back(MakeCommand({111, 1, 1600000, 1000000 - 1, 0x10 | 0}));  // self 0 > 999,999
  commands.push_back(MakeCommand({401, 1}));
  // Indent 1 puts this inside the 401 branch, so self 0 is cleared only when the comparison holds.
  commands.push_back(MakeCommand({121, 1600000, 0, 0, 0}, 1));
  commands.push_back(MakeCommand({499}));
  commands.push_back(MakeCommand({-1}));
  return commands;
}

void BuildParallelEvents(bool precompiled) {
  GameRuntimeState.RunMode = 1;
  SystemDatabase.tables.assign(24, DatabaseTable());
  SystemDatabase.types.assign(24, DatabaseType());
  SystemDatabase.ResizeDatabaseData(14, 100);
  // Clearing before the resize keeps entries of an earlier plain or precompiled run out of this
  // one.
  CommonEventList.clear();
  ResizeCommonEventList(kParallelEvents);
  for (int32_t c = 0; c < kParallelEvents; ++c) {
    CommonEventList[static_cast<size_t>(c)].trigger = 0x03;
    CommonEventList[static_cast<size_t>(c)].commands = ParallelBody(c);
  }
  GameVariableStore.ResetVariableStore();
  // The bodies must be complete by now, since they are what gets precompiled.
  if (precompiled) PrecompileCommonEvents();
  GameCurrentMap = CurrentMap();
  GameCurrentMap.mapId = 0;
  BuildMapEvents();
  RefreshMapEvents();
}

// One frame of the scene's common-event runners.
void RunParallelFrame() {
  FrameCommandCount = 0;
  for (CommonEventRunner& runner : GameCurrentMap.commonEventRunners) {
    if (runner.interpreter.empty()) continue;
    CommandInterpreter& interpreter = runner.interpreter.front();
    // An interpreter still holding commands goes on from where it stands; only one without a list
    // is started.
    if (!interpreter.commands) {
      interpreter.StartRun(CommandListRef::CommonEvent(runner.commonEventIndex), -1, runner.commonEventIndex);
    }
    RunInterpreterFrame(interpreter);
  }
}

void ParallelCommonEventFrame(benchmark::State& state) {
  BuildParallelEvents(state.range(0) != 0);
  for (auto _ : state) RunParallelFrame();
  benchmark::DoNotOptimize(GameVariableStore.commonSelfInts[0][0]);
  // One item is a whole frame of all 100 events, not one event or command.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel(state.range(0) != 0 ? "precompiled, frames" : "plain, frames");
}

BENCHMARK(ParallelCommonEventFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
