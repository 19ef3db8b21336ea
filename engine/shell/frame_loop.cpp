#include "engine/shell/frame_loop.h"

#include <algorithm>
#include <numeric>

#include "engine/data/saturating_arithmetic.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/map/map_scene.h"
#include "engine/map/map_scene_services.h"
#include "engine/presentation/midi_player.h"
#include "engine/presentation/sound_manager.h"
#include "engine/shell/debug_screens.h"
#include "engine/shell/error_box.h"
#include "engine/shell/hot_keys.h"
#include "engine/shell/input_poll.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/screen_flip.h"
#include "media/system/input.h"

namespace {

// The measured rate from which the loop waits for a fixed period instead of skipping drawing.
constexpr int32_t kWaitModeRate = 54;
// The fixed period of wait mode, in microseconds, and the part of it slept in milliseconds.
constexpr int64_t kWaitModePeriodUs = 16650;
constexpr int32_t kWaitModeSleepMs = 16;
// Replay fast-forward: the frame budget with decide held, and with decide and sub held.
constexpr int32_t kFastForwardBudgetMs = 5;
constexpr int32_t kFastestForwardBudgetMs = 1;

// The map scene as the loop sees it. Its timing lives here, since there is one scene.
class MapSceneLoop final : public FrameLoopScene {
 public:
  MapScene* scene = nullptr;
  void ResetMapScene() override { scene->ResetMapScene(); }
  void UpdateAndDrawFrame() override { scene->UpdateAndDrawFrame(); }
  ScenePacing& Pacing() override { return scene->pacing; }
};

template <typename T, size_t N>
void ShiftIn(std::array<T, N>& history, T newest) {
  std::copy_backward(history.begin(), history.end() - 1, history.end());
  history[0] = newest;
}

// The live state of one call of the loop beside the scene's records.
struct Pacer {
  FrameLoopScene& scene;
  ScenePacing& pacing;
  FramePacing& timing;
  int32_t skipCounter = 0;
  int32_t lateness = 0;

  void WaitMode() {
    RuntimeState& runtime = GameRuntimeState;
    ShiftIn(timing.lastFrameTimes, ElapsedMilliseconds(FrameClockMilliseconds(), timing.frameStart));
    lateness = 0;
    FrameWaitMs(std::max(0, runtime.extraWait - timing.lastFrameTimes[0] + kWaitModeSleepMs));
    while (FrameProcessMessages() == 0 &&
           FrameClockMicroseconds() - timing.lastFrameClock <= kWaitModePeriodUs) {
    }
    runtime.extraWait = 0;
    // The draw flag follows the accumulated step with this frame's step added (a drawn frame
    // clears it), so the speed factors 1.0, 0.5 and 0.25 draw every frame, every second and every
    // fourth frame; the updates still run every pass.
    pacing.drawThisFrame =
        pacing.accumulatedStep + static_cast<float>(GameSystemState.frameTimeFactor) >= 1.0F;
  }

  void SkipMode() {
    RuntimeState& runtime = GameRuntimeState;
    const int32_t elapsed = ElapsedMilliseconds(FrameClockMilliseconds(), timing.frameStart);
    const int32_t behind = elapsed - timing.frameBudget;
    lateness += std::max(0, behind);
    if (!pacing.drawThisFrame) lateness = behind;
    ShiftIn(timing.lastFrameTimes, elapsed);
    if (lateness > 0) {
      ++skipCounter;
      pacing.drawThisFrame = false;
      if (skipCounter > 1) {
        pacing.drawThisFrame = true;
        skipCounter = 0;
        lateness = 0;
      }
      if (runtime.extraWait >= 1) {
        if (runtime.extraWait >= lateness) {
          runtime.extraWait -= lateness;
          lateness = 0;
          FrameWaitMs(runtime.extraWait);
          runtime.extraWait = 0;
        } else {
          lateness -= runtime.extraWait;
          runtime.extraWait = 0;
        }
      }
      return;
    }
    if (pacing.drawThisFrame) {
      const int32_t spent = std::accumulate(timing.lastFrameTimes.begin(), timing.lastFrameTimes.end(), 0);
      const int32_t wait = std::max(0, timing.threeFrameBudget - spent);
      FrameWaitMs(wait);
      timing.lastFrameTimes[0] += wait;
      runtime.extraWait = std::max(0, runtime.extraWait - wait);
    }
    pacing.drawThisFrame = true;
    skipCounter = 0;
    if (runtime.extraWait >= 1) {
      FrameWaitMs(runtime.extraWait);
      runtime.extraWait = 0;
    }
  }
};

// Back to the title: the windows close and every sound stops.
void StopForTitle() {
  SceneServices().closeMessageWindow();
  SceneServices().closeChoiceWindow();
  EnsureMidiPlayer().Stop();
  GameSoundManager.StopSoundEffects(0);
  GameSoundManager.ReleaseSoundHandles(true);
}

// F11 or F12 that an error box took during the scene's frame count as pressed in this frame.
void ApplyErrorBoxHotKeys() {
  const uint32_t request = TakeErrorBoxHotKeyRequest();
  if ((request & kErrorBoxF11Request) != 0)
    GameInputState.fnKeys[kF11Held] = GameInputState.fnKeys[kF11Pressed] = 1;
  if ((request & kErrorBoxF12Request) != 0)
    GameInputState.fnKeys[kF12Held] = GameInputState.fnKeys[kF12Pressed] = 1;
}

bool Entry(FrameLoopScene& scene) {
  ScenePacing& pacing = scene.Pacing();
  FramePacing& timing = scene.timing;
  pacing.accumulatedStep = 0.0F;
  timing.frameStart = FrameClockMilliseconds();
  scene.ResetMapScene();
  timing.normalBudget = static_cast<int32_t>(FrameStep * 16.6 + 0.5);
  timing.threeFrameBudget = static_cast<int32_t>(FrameStep * 16.6 * 3.0 + 0.5);
  timing.frameBudget = timing.normalBudget;
  timing.lastFrameTimes.fill(timing.normalBudget);
  bool ended = FrameProcessMessages() != 0;
  GameInputState.hatUsable = 1;
  ended = FrameProcessMessages() != 0 || ended;
  DiVod::JoypadDirectInputState pad{};
  for (uint32_t& pov : pad.pov) pov = 0xFFFFFFFFU;
  DiVod::Input_GetPadDirectInputState(1, &pad);
  if (pad.pov[0] != 0xFFFFFFFFU) GameInputState.hatUsable = 0;
  return !ended;
}

}  // namespace

void RunFrameLoop(MapScene& scene) {
  static MapSceneLoop loop;
  loop.scene = &scene;
  RunFrameLoop(loop);
}

void RunFrameLoop(FrameLoopScene& scene) {
  if (!Entry(scene)) return;
  RuntimeState& runtime = GameRuntimeState;
  const InputState& input = GameInputState;
  Pacer pacer{scene, scene.Pacing(), scene.timing};
  ScenePacing& pacing = pacer.pacing;
  FramePacing& timing = pacer.timing;
  for (;;) {
    if (GameSystemState.measuredFrameRate >= kWaitModeRate) {
      pacer.WaitMode();
    } else {
      pacer.SkipMode();
    }
    pacing.accumulatedStep += static_cast<float>(GameSystemState.frameTimeFactor);
    timing.frameStart = FrameClockMilliseconds();
    timing.lastFrameClock = FrameClockMicroseconds();
    if (pacing.drewThisFrame) DiVod::DrawScreen_Flip();
    PollInput();
    if (ReplayPlaying != 0 && ReplayStopRequested != 0) {
      ReplayPlaying = 0;
      ReplayStopRequested = 0;
      runtime.RunMode = 0;
      SceneServices().closeMessageWindow();
      SceneServices().closeChoiceWindow();
      return;
    }
    const int64_t updateStart = FrameClockMicroseconds();
    // The scene stores this frame's update length in the newest slot before it draws.
    ShiftIn(UpdateTimeHistory, int64_t{0});
    FrameStartMicroseconds = updateStart;
    pacing.updateMicroseconds = 0;
    scene.UpdateAndDrawFrame();
    UpdateTimeHistory[0] = pacing.updateMicroseconds;
    LastDrawMicroseconds = pacing.drawMicroseconds;
    if (runtime.RunMode == -1) return;
    ApplyErrorBoxHotKeys();
    {
      const ErrorBoxUnderHotKeys acting;
      HandleHotKeys(false);
    }
    CountFrames(true);
    if (runtime.RunMode != 1) {
      StopForTitle();
      return;
    }
    timing.frameBudget = timing.normalBudget;
    if (ReplayPlaying != 0 && input.liveButtonHeld[kButtonDecide] != 0) {
      timing.frameBudget =
          input.liveButtonHeld[kButtonSub] != 0 ? kFastestForwardBudgetMs : kFastForwardBudgetMs;
    }
    if (ReplayPlaying != 0 && input.liveButtonHeld[kButtonCancel] != 0) ReplayStopRequested = 1;
    if (FrameProcessMessages() != 0) return;
  }
}

namespace {

struct FrameCounter {
  bool started = false;
  int32_t count = 0;
  std::array<int32_t, 2> halfSeconds{};
  int32_t slot = 0;
  int32_t halfSecondStart = 0;
  int32_t lastWholeSecond = 0;
};

FrameCounter frameCounter;

constexpr int32_t kHalfSecondMs = 500;
constexpr int32_t kSecondMs = 1000;

}  // namespace

int32_t CountFrames(bool countFrame) {
  FrameCounter& c = frameCounter;
  const int32_t now = FrameClockMilliseconds();
  if (!c.started) {
    c.started = true;
    c.halfSecondStart = c.lastWholeSecond = now;
  }
  if (countFrame) {
    ++c.count;
    if (ElapsedMilliseconds(now, c.halfSecondStart) >= kHalfSecondMs) {
      c.halfSeconds[static_cast<size_t>(c.slot)] = c.count;
      c.slot = 1 - c.slot;
      c.count = 0;
      c.halfSecondStart = now;
    }
  }
  const int32_t sinceSecond = ElapsedMilliseconds(now, c.lastWholeSecond);
  if (sinceSecond >= kSecondMs) {
    const int32_t seconds = sinceSecond / kSecondMs;
    // A loaded play time may stand at the top already: it stays there.
    GameSystemState.playTime = SaturateToInt32(int64_t{GameSystemState.playTime} + seconds);
    c.lastWholeSecond = static_cast<int32_t>(
        (static_cast<uint32_t>(c.lastWholeSecond) + static_cast<uint32_t>(seconds * kSecondMs)) &
        0x7FFFFFFFU);
  }
  GameRuntimeState.playTimeSecondStart = c.lastWholeSecond;
  GameSystemState.secondFraction = ElapsedMilliseconds(now, c.lastWholeSecond);
  const int32_t rate = c.halfSeconds[0] + c.halfSeconds[1];
  GameSystemState.measuredFrameRate = rate;
  return rate;
}

void ResetFrameCounter() { frameCounter = FrameCounter(); }
