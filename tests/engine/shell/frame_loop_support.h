#pragma once

// What the frame-loop and error-box tests share: a simulated clock installed through the frame
// clock seam (waits and message processing advance it), keyboard input through the input seam,
// and a counting scene that records each frame.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/map/map_scene.h"
#include "engine/shell/frame_loop.h"
#include "engine/shell/input_poll.h"
#include "engine/state/frame_timing.h"

namespace FrameLoopSupport {

// DirectInput key indices.
constexpr int kKeyEscape = 1;
constexpr int kKeyReturn = 28;
constexpr int kKeyLeftShift = 42;
constexpr int kKeyF11 = 87;
constexpr int kKeyF12 = 88;

// Simulated time in microseconds; the millisecond clock is its whole milliseconds.
struct SimulatedClock {
  int64_t now = 0;
  // Microseconds one message-processing pass takes.
  int64_t pumpCost = 1;
  // Message processing reports the end from this call on (counted from 1); 0 never.
  int64_t endFromPump = 0;
  int64_t pumpCalls = 0;
  std::vector<int32_t> waits;
};

inline SimulatedClock& Clock() {
  static SimulatedClock clock;
  return clock;
}

inline FrameClockSource SimulatedSource() {
  FrameClockSource source;
  source.microseconds = [] { return Clock().now; };
  source.milliseconds = [] { return static_cast<int32_t>((Clock().now / 1000) & 0x7FFFFFFF); };
  source.waitMs = [](int32_t milliseconds) {
    Clock().waits.push_back(milliseconds);
    Clock().now += int64_t{milliseconds} * 1000;
  };
  source.processMessages = [] {
    SimulatedClock& clock = Clock();
    clock.now += clock.pumpCost;
    ++clock.pumpCalls;
    return clock.endFromPump != 0 && clock.pumpCalls >= clock.endFromPump ? -1 : 0;
  };
  return source;
}

// The keyboard as the test holds it; every read counts as one poll.
struct Keyboard {
  std::array<uint8_t, 256> keys{};
  int polls = 0;
  // Called at each poll before the keys are read (a test may change them there).
  std::function<void(int poll)> onPoll;
};

inline Keyboard& Keys() {
  static Keyboard keyboard;
  return keyboard;
}

inline InputSource KeyboardSource() {
  InputSource source;
  source.windowIsActive = [] { return 1; };
  source.setPadDeadZone = [](int, double) { return 0; };
  source.getPadBits = [](int) { return 0; };
  source.getPadDirectInputState = [](int, DiVod::JoypadDirectInputState* state) {
    *state = {};
    for (uint32_t& pov : state->pov) pov = 0xFFFFFFFFU;
    return 0;
  };
  source.getPadXInputState = [](int, DiVod::JoypadXInputState*) { return -1; };
  source.isXInputPad = [](int) { return 0; };
  source.getKeyStateAll = [](uint8_t* keys) {
    Keyboard& keyboard = Keys();
    ++keyboard.polls;
    if (keyboard.onPoll) keyboard.onPoll(keyboard.polls);
    for (size_t i = 0; i < 256; ++i) keys[i] = keyboard.keys[i];
    return 0;
  };
  source.getMousePosition = [](int* x, int* y) {
    *x = 0;
    *y = 0;
    return 0;
  };
  source.getMouseButtons = [] { return 0; };
  source.getMouseWheel = [](int) { return 0; };
  source.isCursorVisible = [] { return 0; };
  source.setCursorVisible = [](int) { return 0; };
  return source;
}

// One recorded frame of the counting scene.
struct Frame {
  int64_t startUs = 0;  // clock when the scene's frame began
  bool drawn = false;
  int32_t frameBudget = 0;
};

// Counts frames and draws (as the map scene does: a drawn frame clears the accumulated step).
// work gives the milliseconds each frame takes (index: frame number from 0; missing: 0);
// onFrame runs inside the frame (the frame number from 0) and may change the game's state.
class CountingScene final : public FrameLoopScene {
 public:
  ScenePacing pacing;
  std::vector<Frame> frames;
  std::vector<int32_t> work;
  std::function<void(int frame)> onFrame;
  // The pass after which the window closes (message processing reports the end).
  int closeAfter = -1;
  int resets = 0;

  void ResetMapScene() override { ++resets; }
  ScenePacing& Pacing() override { return pacing; }
  void UpdateAndDrawFrame() override {
    const int index = static_cast<int>(frames.size());
    frames.push_back({Clock().now, pacing.drawThisFrame, timing.frameBudget});
    pacing.drewThisFrame = pacing.drawThisFrame;
    if (pacing.drawThisFrame) pacing.accumulatedStep = 0.0F;
    if (static_cast<size_t>(index) < work.size())
      Clock().now += int64_t{work[static_cast<size_t>(index)]} * 1000;
    if (onFrame) onFrame(index);
    if (index + 1 == closeAfter) Clock().endFromPump = Clock().pumpCalls + 1;
  }

  std::vector<int> Drawn() const {
    std::vector<int> drawn;
    for (const Frame& frame : frames) drawn.push_back(frame.drawn ? 1 : 0);
    return drawn;
  }
};

// Primes the frame counter at the simulated clock so that it measures rate (two half-seconds
// of rate / 2 and the rest); the windows then hold for the next 500 ms.
inline void PrimeFrameRate(int32_t rate) {
  ResetFrameCounter();
  CountFrames(false);
  const int32_t halves[2] = {rate / 2, rate - rate / 2};
  for (int32_t half : halves) {
    for (int32_t i = 1; i < half; ++i) CountFrames(true);
    Clock().now += 500000;
    if (half > 0) {
      CountFrames(true);
    } else {
      CountFrames(false);
    }
  }
}

}  // namespace FrameLoopSupport
