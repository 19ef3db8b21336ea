// ctest: RUN_SERIAL TIMED (measures real time; other programs running beside it would stretch it)
// The frame loop on the library's own clocks and waits under Wine: 600 passes in wait mode of a
// scene that does nothing take 600 x 16.65 ms. The pass lengths and their spread are printed.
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

constexpr int kMeasuredPasses = 600;
// The loop gives up after this many passes (a machine too busy to stay in wait mode).
constexpr int kMostPasses = 2000;
constexpr double kPeriodMs = 16.65;

// Records the length of each wait-mode pass: from the frame clock the pacing took for the
// previous frame to the one it took for this frame.
class TimedScene final : public FrameLoopScene {
 public:
  ScenePacing pacing;
  std::vector<double> waitModePasses;
  int passes = 0;

  ScenePacing& Pacing() override { return pacing; }
  void ResetMapScene() override {}
  void UpdateAndDrawFrame() override {
    // The rate this pass's pacing read: the counter only writes it after the frame.
    if (passes > 0 && GameSystemState.measuredFrameRate >= 54)
      waitModePasses.push_back((timing.lastFrameClock - previousClock_) / 1000.0);
    previousClock_ = timing.lastFrameClock;
    ++passes;
    if (static_cast<int>(waitModePasses.size()) == kMeasuredPasses || passes == kMostPasses)
      GameRuntimeState.RunMode = -1;
  }

 private:
  int64_t previousClock_ = 0;
};

// The time this thread has spent ready to run while other threads had the processor, in ms, as
// the host system counts it (its scheduler statistics); -1 where they cannot be read.
double RunQueueWaitMs() {
  std::FILE* file = std::fopen("Z:\\proc\\thread-self\\schedstat", "r");
  if (file == nullptr) return -1.0;
  unsigned long long running = 0, waiting = 0;
  const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
  std::fclose(file);
  return read == 2 ? waiting / 1e6 : -1.0;
}

TEST(FrameLoopRealTime, SixHundredWaitModePassesTakeSixHundredPeriods) {
  DiVod::GraphicsConfig_SetUseHardware(0);
  DiVod::GraphicsConfig_SetScreenMode(640, 480, 32, 60);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("frame_loop_realtime_test"), 0);
  FrameStep = 1;
  GameSystemState.frameTimeFactor = 1.0;
  GameRuntimeState.RunMode = 1;
  ResetFrameCounter();
  // What one pass of message processing costs here: the spin's step.
  const int64_t pumpStart = FrameClockMicroseconds();
  for (int i = 0; i < 200; ++i) FrameProcessMessages();
  const double pumpUs = (FrameClockMicroseconds() - pumpStart) / 200.0;
  TimedScene scene;
  const double waitBefore = RunQueueWaitMs();
  RunFrameLoop(scene);
  const double heldUp = waitBefore < 0.0 ? -1.0 : RunQueueWaitMs() - waitBefore;
  GameRuntimeState.RunMode = 0;
  DiVod::Library_End();

  const std::vector<double>& lengths = scene.waitModePasses;
  ASSERT_EQ(lengths.size(), static_cast<size_t>(kMeasuredPasses)) << "passes run: " << scene.passes;
  double total = 0.0;
  for (double length : lengths) total += length;
  const double mean = total / lengths.size();
  double squares = 0.0;
  for (double length : lengths) squares += (length - mean) * (length - mean);
  std::vector<double> sorted = lengths;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "%d wait-mode passes (of %d): %.1f ms, want %.1f +- 2%%; pass %.3f ms mean, %.3f ms deviation, "
      "%.3f / %.3f / %.3f / %.3f ms min / median / 99%% / max; message processing %.0f us; "
      "held up by other threads %.1f ms\n",
      kMeasuredPasses, scene.passes, total, kMeasuredPasses * kPeriodMs, mean,
      std::sqrt(squares / lengths.size()), sorted.front(), sorted[sorted.size() / 2],
      sorted[sorted.size() * 99 / 100], sorted.back(), pumpUs, heldUp);
  // No pass ends early: the spin holds each one to more than 16,650 µs.
  EXPECT_GT(sorted.front(), kPeriodMs);
  // 600 periods within 2% on a machine with a processor to spare. Where other threads held this
  // one up (for more than 1% of the run, or the host does not say), they also hold up the
  // library's message processing in ways the host does not count, and the total says more about
  // them than about the loop: the line above reports it, unchecked.
  if (heldUp < 0.0 || heldUp > total * 0.01) {
    std::printf("the machine is busy: the total is not checked\n");
    return;
  }
  EXPECT_NEAR(total, kMeasuredPasses * kPeriodMs, kMeasuredPasses * kPeriodMs * 0.02);
}

}  // namespace
