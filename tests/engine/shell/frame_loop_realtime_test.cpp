// The frame loop's wait mode on the library's own clocks and waits under Wine: no pass of a scene
// that does nothing ends before the period the loop waits for (16.65 ms on the clock it reads), however
// busy the machine, which only makes passes longer. How close the passes come to the period (the
// pacing itself) is the benchmark's: bench/engine/shell/frame_loop_bench.cpp. The pass lengths and
// their spread are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/map/map_scene.h"
#include "engine/shell/frame_loop.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_core.h"
#include "tests/support/library_session.h"

namespace {

constexpr int kMeasuredPasses = 300;
constexpr int64_t kPeriodUs = 16650;
// The rate the frame counter measures on a machine that keeps up: the loop paces in wait mode.
constexpr int32_t kKeptUpRate = 60;

// The library's message processing, after which the measured rate is one that keeps the loop in
// wait mode, as on a machine that keeps up: a loaded machine's rate would put it in skip mode,
// whose passes are not the ones checked here. The loop reads the rate after this, the last step
// of each pass.
int32_t ProcessMessagesAtAKeptUpRate() {
  const int32_t ended = DiVod::Library_ProcessMessages();
  GameSystemState.measuredFrameRate = kKeptUpRate;
  return ended;
}

// Records the length of each wait-mode pass: from the frame clock the pacing took for the
// previous frame to the one it took for this frame.
class TimedScene final : public FrameLoopScene {
 public:
  ScenePacing pacing;
  std::vector<int64_t> waitModePasses;
  int passes = 0;

  ScenePacing& Pacing() override { return pacing; }
  void ResetMapScene() override {}
  void UpdateAndDrawFrame() override {
    // The first pass has none before it to measure from.
    if (passes > 0) waitModePasses.push_back(timing.lastFrameClock - previousClock_);
    previousClock_ = timing.lastFrameClock;
    ++passes;
    if (static_cast<int>(waitModePasses.size()) == kMeasuredPasses) GameRuntimeState.RunMode = -1;
  }

 private:
  int64_t previousClock_ = 0;
};

TEST(FrameLoopRealTime, NoWaitModePassEndsBeforeItsPeriod) {
  DiVod::GraphicsConfig_SetUseHardware(0);
  DiVod::GraphicsConfig_SetScreenMode(640, 480, 32, 60);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("frame_loop_realtime_test"), 0);
  FrameStep = 1;
  GameSystemState.frameTimeFactor = 1.0;
  GameRuntimeState.RunMode = 1;
  ResetFrameCounter();
  FrameClockSource keptUp;
  keptUp.processMessages = ProcessMessagesAtAKeptUpRate;
  const FrameClockSource before = SetFrameClockSource(keptUp);
  TimedScene scene;
  RunFrameLoop(scene);
  SetFrameClockSource(before);
  GameRuntimeState.RunMode = 0;
  DiVod::Library_End();

  const std::vector<int64_t>& lengths = scene.waitModePasses;
  ASSERT_EQ(lengths.size(), static_cast<size_t>(kMeasuredPasses)) << "passes run: " << scene.passes;
  double total = 0.0;
  for (int64_t length : lengths) total += length / 1000.0;
  const double mean = total / lengths.size();
  double squares = 0.0;
  for (int64_t length : lengths) squares += (length / 1000.0 - mean) * (length / 1000.0 - mean);
  std::vector<int64_t> sorted = lengths;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "%d wait-mode passes: %.1f ms (%d periods: %.1f ms); pass %.3f ms mean, %.3f ms deviation, "
      "%.3f / %.3f / %.3f / %.3f ms min / median / 99%% / max\n",
      kMeasuredPasses, total, kMeasuredPasses, kMeasuredPasses * kPeriodUs / 1000.0, mean,
      std::sqrt(squares / lengths.size()), sorted.front() / 1000.0, sorted[sorted.size() / 2] / 1000.0,
      sorted[sorted.size() * 99 / 100] / 1000.0, sorted.back() / 1000.0);
  // The spin holds each pass past the period on the clock the loop reads.
  EXPECT_GT(sorted.front(), kPeriodUs);
}

}  // namespace
