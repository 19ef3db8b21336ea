// The processor time the frame loop's wait mode costs: an idle scene paced for 300 passes
// (about 5 s) on the library's clocks, measured in one run as the process's processor time
// over the wall time. The wait sleeps most of each frame and spins on the microsecond clock
// for the rest.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdint>

#include "bench/support/processor_time.h"
#include "engine/map/map_scene.h"
#include "engine/shell/frame_loop.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace {

constexpr int kPasses = 300;
// The passes after which the measure starts though the rate has not reached wait mode: a loaded
// machine may never draw 54 frames a second, and the scene must still end after its passes.
constexpr int kLongestStartPasses = 120;

// Does nothing; ends the loop after its passes. The first second measures the rate that
// reaches wait mode and is not counted.
class IdleScene final : public FrameLoopScene {
 public:
  ScenePacing pacing;
  int passes = 0;
  int waitModePasses = 0;
  double processorStart = 0.0;
  int64_t wallStart = 0;
  bool measuredInWaitMode = false;

  ScenePacing& Pacing() override { return pacing; }
  void ResetMapScene() override {}
  void UpdateAndDrawFrame() override {
    ++passes;
    if (GameSystemState.measuredFrameRate < 54 && passes <= kLongestStartPasses) return;
    if (waitModePasses++ == 0) {
      measuredInWaitMode = GameSystemState.measuredFrameRate >= 54;
      processorStart = BenchSupport::ProcessProcessorSeconds();
      wallStart = FrameClockMicroseconds();
    }
    if (waitModePasses == kPasses + 1) GameRuntimeState.RunMode = -1;
  }
};

void BM_WaitModeProcessorShare(benchmark::State& state) {
  DiVod::GraphicsConfig_SetUseHardware(0);
  DiVod::GraphicsConfig_SetScreenMode(640, 480, 32, 60);
  DiVod::ChangeWindowMode(1);
  DiVod::Window_SetAlwaysRun(1);
  DiVod::Window_SetTitle("frame_loop_bench");
  if (DiVod::Library_Start() != 0) {
    state.SkipWithError("the library did not start");
    return;
  }
  FrameStep = 1;
  GameSystemState.frameTimeFactor = 1.0;
  for (auto _ : state) {
    GameRuntimeState.RunMode = 1;
    ResetFrameCounter();
    IdleScene scene;
    RunFrameLoop(scene);
    const double processor = BenchSupport::ProcessProcessorSeconds() - scene.processorStart;
    const double wall = (FrameClockMicroseconds() - scene.wallStart) / 1e6;
    state.counters["processor_share"] = processor / wall;
    state.counters["pass_ms"] = wall * 1000.0 / kPasses;
    // 0: the machine never reached wait mode's rate, and the share is the skip mode's.
    state.counters["in_wait_mode"] = scene.measuredInWaitMode ? 1 : 0;
  }
  GameRuntimeState.RunMode = 0;
  DiVod::Library_End();
}

BENCHMARK(BM_WaitModeProcessorShare)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
