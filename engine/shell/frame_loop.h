#pragma once

// The frame loop that runs while RunMode is 1, with its pacing, and the frame counter that
// measures the frame rate the pacing reads and advances the play time.
//
// Each pass paces the frame, flips the previous frame's drawing, polls input, runs one frame of
// the scene, then the hot keys and the frame counter. At 54 measured frames per second or more
// the loop waits for a fixed 16,650 µs a pass; below that it skips drawing late frames, never two
// in a row. The clocks and waits come from engine/state/frame_timing.h, which tests replace.

#include <array>
#include <cstdint>

struct ScenePacing;
class MapScene;

// The pacing figures of the frame loop that the scene does not read: they keep their values
// from one call of RunFrameLoop to the next, except those its entry recomputes.
struct FramePacing {
  int32_t frameStart = 0;         // millisecond clock at the start of the current frame's work
  int32_t frameBudget = 16;       // target length of one frame for this pass, ms
  int32_t normalBudget = 16;      // frame step x 16.6, rounded
  int32_t threeFrameBudget = 49;  // frame step x 16.6 x 3, rounded
  std::array<int32_t, 3> lastFrameTimes{16, 16, 16};  // ms, newest first
  int64_t lastFrameClock = 0;                         // microsecond clock at the end of the previous pacing
};

// What the frame loop uses of a scene: its reset, its frame and its pacing record. The map
// scene is one; tests run the loop with their own.
class FrameLoopScene {
 public:
  virtual ~FrameLoopScene() = default;
  virtual void ResetMapScene() = 0;
  virtual void UpdateAndDrawFrame() = 0;
  virtual ScenePacing& Pacing() = 0;

  FramePacing timing;
};

// Runs frames until the window closes, RunMode leaves 1 or a replay is stopped.
void RunFrameLoop(MapScene& scene);
void RunFrameLoop(FrameLoopScene& scene);

// Counts one frame when countFrame is set, advances the play time by whole seconds and returns
// the frames counted in the last two half-second windows (also stored as the measured rate).
int32_t CountFrames(bool countFrame);

// Forgets the frame counter's windows and times, as at the first call; for tests.
void ResetFrameCounter();
