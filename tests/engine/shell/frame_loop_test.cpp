#include "engine/shell/frame_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/interpreter/command_interpreter.h"
#include "engine/map/character_sprite.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/map/map_scene_services.h"
#include "engine/presentation/midi_player.h"
#include "engine/shell/hot_keys.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/input_replay.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/presentation/esound_stand_in.h"
#include "tests/engine/shell/frame_loop_support.h"

namespace {

using namespace FrameLoopSupport;

// The simulated clock starts at 100 s, on a whole millisecond.
constexpr int64_t kStartUs = 100000000;

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

int32_t __stdcall RecordMidiStop(int32_t fadeOutMs) {
  Calls().push_back("GGS4Stop " + std::to_string(fadeOutMs));
  return 0;
}

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousClock_ = SetFrameClockSource(SimulatedSource());
    previousInput_ = SetInputSource(KeyboardSource());
    MapSceneServices services;
    services.closeMessageWindow = [] { Calls().push_back("closeMessageWindow"); };
    services.closeChoiceWindow = [] { Calls().push_back("closeChoiceWindow"); };
    previousServices_ = SetMapSceneServices(services);
    previousHotKeys_ = SetHotKeyHandler([] { Calls().push_back("hotKeys"); });
    Fresh();
  }

  // The start state of every case: the clock at its start, nothing held, the game running.
  static void Fresh() {
    Clock() = SimulatedClock();
    Clock().now = kStartUs;
    Keys().keys.fill(0);
    Keys().polls = 0;
    Keys().onPoll = nullptr;
    Calls().clear();
    ResetInputState();
    ResetInputPollMemory();
    GameRuntimeState.RunMode = 1;
    GameRuntimeState.extraWait = 0;
    GameSystemState.frameTimeFactor = 1.0;
    GameSystemState.playTime = 0;
    FrameStep = 1;
    ReplayPlaying = 0;
    ReplayStopRequested = 0;
    ResetFrameCounter();
  }

  void TearDown() override {
    SetFrameClockSource(previousClock_);
    SetInputSource(previousInput_);
    SetMapSceneServices(previousServices_);
    SetHotKeyHandler(previousHotKeys_);
    GameRuntimeState.RunMode = 0;
    FrameStep = 1;
    ReplayPlaying = 0;
    ReplayStopRequested = 0;
  }

  // Runs the loop with the frame counter primed to rate until the scene's pass closeAfter.
  static void Run(CountingScene& scene, int32_t rate, int passes) {
    PrimeFrameRate(rate);
    scene.closeAfter = passes;
    RunFrameLoop(scene);
  }

  static std::vector<int64_t> Intervals(const CountingScene& scene) {
    std::vector<int64_t> intervals;
    for (size_t i = 1; i < scene.frames.size(); ++i)
      intervals.push_back(scene.frames[i].startUs - scene.frames[i - 1].startUs);
    return intervals;
  }

 private:
  FrameClockSource previousClock_;
  InputSource previousInput_;
  MapSceneServices previousServices_;
  HotKeyHandler previousHotKeys_ = nullptr;
};

TEST_F(FrameLoopTest, MeasuredRateChoosesWaitOrSkipMode) {
  // Frames of 2 ms. Wait mode sleeps 16 ms less the frame, then spins to 16,650 µs from one
  // frame to the next; skip mode waits so that three frames make 50 ms.
  struct Case {
    int32_t rate;
    bool waitMode;
  };
  const std::vector<int32_t> waitModeWaits = {16, 14, 14, 14, 14};
  const std::vector<int32_t> skipModeWaits = {31, 15, 29};
  for (const Case& c : {Case{54, true}, Case{60, true}, Case{53, false}, Case{0, false}}) {
    SCOPED_TRACE(c.rate);
    Fresh();
    CountingScene scene;
    scene.work = {2, 2, 2, 2, 2};
    PrimeFrameRate(c.rate);
    Clock().waits.clear();
    scene.closeAfter = 5;
    RunFrameLoop(scene);
    ASSERT_EQ(scene.frames.size(), 5u);
    EXPECT_EQ(Clock().waits, c.waitMode ? waitModeWaits : skipModeWaits);
    for (int64_t interval : Intervals(scene)) {
      if (c.waitMode) {
        EXPECT_GT(interval, 16650);
        EXPECT_LT(interval, 16650 + 100);
      }
    }
  }
}

TEST_F(FrameLoopTest, SkipModeDrawsLateFramesOnlyEverySecondTime) {
  // Frame work in ms and the frames drawn, in skip mode at frame step 1 (budget 17 ms).
  struct Case {
    const char* name;
    std::vector<int32_t> work;
    std::vector<int> drawn;
  };
  const Case cases[] = {
      // Two late frames: the first is not drawn, the second is and clears the lateness, so the
      // next frame on time is drawn too.
      {"two late", {17, 60, 60, 0, 0}, {1, 1, 0, 1, 1}},
      // One late frame, then on time: the frame after the skipped one is drawn with the lateness
      // restarted from its own (negative) difference.
      {"late then on time", {17, 60, 0, 0, 0}, {1, 1, 0, 1, 1}},
      // Late again and again: never two skipped frames in a row.
      {"always late", {17, 60, 60, 60, 60, 60, 60}, {1, 1, 0, 1, 0, 1, 0}},
      // The first frame restarts the lateness at -17 ms: a frame up to 34 ms is still on time.
      {"credit of the first frame", {33, 17, 16, 10, 0}, {1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    CountingScene scene;
    scene.work = c.work;
    Run(scene, 0, static_cast<int>(c.drawn.size()));
    EXPECT_EQ(scene.Drawn(), c.drawn);
  }
}

TEST_F(FrameLoopTest, OnTimeDrawnFrameFillsTheThreeFrameBudget) {
  // Frames of 33 (on time thanks to the first frame's credit), 17, 16 and 10 ms: the last three
  // are 17, 16 and 10, so the next frame waits 50 - 43 = 7 ms; no earlier frame waits.
  CountingScene scene;
  scene.work = {33, 17, 16, 10, 0};
  Run(scene, 0, 5);
  EXPECT_EQ(Clock().waits, std::vector<int32_t>{7});
  EXPECT_EQ(scene.timing.lastFrameTimes, (std::array<int32_t, 3>{17, 16, 17}));
}

TEST_F(FrameLoopTest, BudgetsFollowTheFrameStep) {
  struct Case {
    int32_t step;
    int32_t normal;
    int32_t three;
  };
  for (const Case& c : {Case{1, 17, 50}, Case{2, 33, 100}, Case{3, 50, 149}}) {
    SCOPED_TRACE(c.step);
    Fresh();
    FrameStep = c.step;
    CountingScene scene;
    Run(scene, 0, 1);
    EXPECT_EQ(scene.timing.normalBudget, c.normal);
    EXPECT_EQ(scene.timing.threeFrameBudget, c.three);
    EXPECT_EQ(scene.frames[0].frameBudget, c.normal);
    EXPECT_EQ(scene.resets, 1);
  }
}

TEST_F(FrameLoopTest, ExtraWaitIsUsedUpInBothModes) {
  struct Case {
    const char* name;
    int32_t rate;
    std::vector<int32_t> work;
    int32_t extra;  // set during the first frame
    std::vector<int32_t> waits;
    std::vector<int> drawn;
  };
  const Case cases[] = {
      // Wait mode sleeps the extra wait on top of its own 16 ms less the frame's 2 ms.
      {"wait mode", 60, {2, 2, 2}, 20, {16, 34, 14}, {1, 1, 1}},
      // Skip mode, on time: the three-frame wait (13 ms) is taken from it, the rest (17 ms) waited
      // out; the next frame waits for its own three-frame budget.
      {"skip mode on time", 0, {20, 0, 0}, 30, {13, 17, 17}, {1, 1, 1}},
      // Skip mode, late by 6 ms: the extra wait covers it and its rest is waited.
      {"skip mode late, covered", 0, {40, 0, 0}, 30, {24}, {1, 0, 1}},
      // Skip mode, late by 6 ms: 3 ms of extra wait only shorten the lateness.
      {"skip mode late, not covered", 0, {40, 0, 0}, 3, {}, {1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    CountingScene scene;
    scene.work = c.work;
    const int32_t extra = c.extra;
    scene.onFrame = [extra](int frame) {
      if (frame == 0) GameRuntimeState.extraWait = extra;
    };
    PrimeFrameRate(c.rate);
    Clock().waits.clear();
    scene.closeAfter = static_cast<int>(c.drawn.size());
    RunFrameLoop(scene);
    EXPECT_EQ(GameRuntimeState.extraWait, 0);
    EXPECT_EQ(Clock().waits, c.waits);
    EXPECT_EQ(scene.Drawn(), c.drawn);
  }
}

TEST_F(FrameLoopTest, SpeedFactorDrawsItsShareOfFramesInWaitMode) {
  struct Case {
    double factor;
    std::vector<int> drawn;
  };
  const Case cases[] = {
      {1.0, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {0.5, {0, 1, 0, 1, 0, 1, 0, 1, 0}},
      {0.25, {0, 0, 0, 1, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    Fresh();
    GameSystemState.frameTimeFactor = c.factor;
    CountingScene scene;
    Run(scene, 60, static_cast<int>(c.drawn.size()));
    // Every pass updates; only the share of them draws.
    EXPECT_EQ(scene.Drawn(), c.drawn);
  }
}

TEST_F(FrameLoopTest, ReplayKeysFastForwardAndStop) {
  GameInputReplay.codes = {200};
  GameInputReplay.values = {0};
  GameInputReplay.playIndex = 0;
  ReplayPlaying = 1;
  // Frame 0 with nothing held, 1 with decide, 2 with decide and sub, 3 with cancel; the next
  // pass stops the replay before its frame.
  Keys().onPoll = [](int poll) {
    Keys().keys.fill(0);
    if (poll == 2 || poll == 3) Keys().keys[kKeyReturn] = 1;
    if (poll == 3) Keys().keys[kKeyLeftShift] = 1;
    if (poll == 4) Keys().keys[kKeyEscape] = 1;
  };
  CountingScene scene;
  PrimeFrameRate(0);
  RunFrameLoop(scene);
  ASSERT_EQ(scene.frames.size(), 4u);
  EXPECT_EQ(scene.frames[1].frameBudget, 17);
  EXPECT_EQ(scene.frames[2].frameBudget, 5);
  EXPECT_EQ(scene.frames[3].frameBudget, 1);
  EXPECT_EQ(GameRuntimeState.RunMode, 0);
  EXPECT_EQ(ReplayPlaying, 0);
  EXPECT_EQ(ReplayStopRequested, 0);
  EXPECT_EQ(Keys().polls, 5);
  const std::vector<std::string> tail(Calls().end() - 2, Calls().end());
  EXPECT_EQ(tail, (std::vector<std::string>{"closeMessageWindow", "closeChoiceWindow"}));
}

TEST_F(FrameLoopTest, BackToTheTitleStopsTheSounds) {
  RecordingSoundLibrary sounds;
  const auto previousStop = GameMidiPlayer.GGS4Stop;
  GameMidiPlayer.GGS4Stop = &RecordMidiStop;
  CountingScene scene;
  scene.onFrame = [](int frame) {
    if (frame == 1) GameRuntimeState.RunMode = 0;
  };
  PrimeFrameRate(60);
  RunFrameLoop(scene);
  GameMidiPlayer.GGS4Stop = previousStop;
  EXPECT_EQ(scene.frames.size(), 2u);
  // The hot keys and the counter still ran for the frame; then the windows close and the sounds stop.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"hotKeys", "hotKeys", "closeMessageWindow",
                                               "closeChoiceWindow", "GGS4Stop 0"}));
  const std::vector<std::string> soundCalls = sounds.Take();
  ASSERT_FALSE(soundCalls.empty());
  EXPECT_EQ(soundCalls.back(), "deleteAll");
}

TEST_F(FrameLoopTest, QuitInsideTheFrameReturnsAtOnce) {
  RecordingSoundLibrary sounds;
  CountingScene scene;
  scene.onFrame = [](int frame) {
    if (frame == 2) GameRuntimeState.RunMode = -1;
  };
  PrimeFrameRate(60);
  const int32_t playTime = GameSystemState.playTime;
  RunFrameLoop(scene);
  EXPECT_EQ(scene.frames.size(), 3u);
  // No hot keys after the quitting frame, no sound stop, no window closing.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"hotKeys", "hotKeys"}));
  EXPECT_TRUE(sounds.Take().empty());
  EXPECT_EQ(GameSystemState.playTime, playTime);
}

TEST_F(FrameLoopTest, ClosingWindowEndsTheLoop) {
  // At the entry: no frame at all.
  Clock().endFromPump = 1;
  CountingScene before;
  RunFrameLoop(before);
  EXPECT_TRUE(before.frames.empty());
  EXPECT_EQ(before.resets, 1);
  // During the wait of wait mode: the pass still runs its frame, then the loop ends.
  Fresh();
  CountingScene during;
  PrimeFrameRate(60);
  during.onFrame = [](int frame) {
    if (frame == 1) Clock().endFromPump = Clock().pumpCalls + 3;
  };
  RunFrameLoop(during);
  EXPECT_EQ(during.frames.size(), 3u);
  EXPECT_EQ(GameRuntimeState.RunMode, 1);
}

TEST_F(FrameLoopTest, UpdateHistoryHoldsTheUpdateTimesNewestFirst) {
  CountingScene scene;
  scene.work = {1, 2, 3, 4, 5, 6};
  scene.onFrame = [&scene](int) { scene.pacing.updateMicroseconds = Clock().now - FrameStartMicroseconds; };
  Run(scene, 0, 6);
  EXPECT_EQ(UpdateTimeHistory, (std::array<int64_t, 5>{6000, 5000, 4000, 3000, 2000}));
}

TEST_F(FrameLoopTest, FrameStartIsTheMicrosecondClockBeforeTheFrame) {
  CountingScene scene;
  std::vector<int64_t> starts;
  scene.onFrame = [&starts](int) { starts.push_back(FrameStartMicroseconds); };
  Run(scene, 60, 3);
  ASSERT_EQ(starts.size(), 3u);
  for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], scene.frames[i].startUs);
}

int& MapUpdates() {
  static int updates = 0;
  return updates;
}
int& MapDraws() {
  static int draws = 0;
  return draws;
}
int64_t& NewestUpdateWhenDrawn() {
  static int64_t newest = -1;
  return newest;
}

// The map scene with its calls outward made quiet: its frame counts the map updates and the
// screens it clears to draw. Installed for the life of the object.
class QuietMapScene {
 public:
  QuietMapScene() {
    MapSceneServices s;
    s.closeMessageWindow = [] {};
    s.closeChoiceWindow = [] {};
    s.clipMouseCursor = [](int32_t) {};
    s.windowIsActive = [] { return 1; };
    s.applyScreenTone = [](int32_t, bool, std::array<int32_t, 3>*) {};
    s.applyScreenFilter = [](int32_t) {};
    s.captureScreenSnapshot = [](int32_t) { return 0; };
    s.updateScreenEffects = [] {};
    s.drawScreenTransition = [] {};
    s.updateAllPictures = [] {};
    s.drawAllPictures = [](int32_t) {};
    s.updateSoundFades = [] {};
    s.playSound = [](int32_t, int32_t, int32_t, int32_t, int32_t) {};
    s.releaseSoundHandles = [](bool) {};
    s.updateMap = [] { ++MapUpdates(); };
    s.updatePlayer = [](int32_t, int32_t) {};
    s.updateLayer = [](ScrollingImageLayer&) {};
    s.runInterpreterFrame = [](CommandInterpreter&) {};
    s.drawTileLayers = [](TileMap&, int8_t, int32_t) {};
    s.drawSprite = [](CharacterSprite&) {};
    s.drawLayer = [](ScrollingImageLayer&) {};
    s.setDrawTarget = [](int32_t) {};
    s.clearScreen = [] {
      ++MapDraws();
      NewestUpdateWhenDrawn() = UpdateTimeHistory[0];
    };
    s.clearAll = [] {};
    s.flipScreen = [] {};
    s.setBlendMode = [](int32_t, int32_t) {};
    s.setBrightness = [](int32_t, int32_t, int32_t) {};
    s.setSampleFilter = [](int32_t) {};
    s.drawGraph = [](int32_t, int32_t, int32_t, int32_t) {};
    s.drawBox = [](int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) {};
    s.drawTextInput = [](const CommandInterpreter&) {};
    previous_ = SetMapSceneServices(s);
    SpriteDrawCalls quiet;
    quiet.setBlendMode = [](int32_t, int32_t) { return 0; };
    quiet.maskInUse = [] { return 0; };
    previousSprite_ = SetSpriteDrawCalls(quiet);
    GameCurrentMap.ResetCurrentMap();
    GameCurrentMap.mapId = 1;
    GameCurrentMap.mapData.header.width = 40;
    GameCurrentMap.mapData.header.height = 30;
    MapUpdates() = MapDraws() = 0;
  }
  ~QuietMapScene() {
    SetSpriteDrawCalls(previousSprite_);
    SetMapSceneServices(previous_);
    GameCurrentMap.ResetCurrentMap();
  }
  QuietMapScene(const QuietMapScene&) = delete;
  QuietMapScene& operator=(const QuietMapScene&) = delete;

  // Runs the loop on scene until the map has been updated updates times.
  static void RunUpdates(MapScene& scene, int updates) {
    static int wanted = 0;
    wanted = updates;
    const HotKeyHandler previousHotKeys = SetHotKeyHandler([] {
      if (MapUpdates() == wanted) Clock().endFromPump = Clock().pumpCalls + 1;
    });
    RunFrameLoop(scene);
    SetHotKeyHandler(previousHotKeys);
  }

 private:
  MapSceneServices previous_;
  SpriteDrawCalls previousSprite_;
};

TEST_F(FrameLoopTest, RunsTheMapScene) {
  QuietMapScene quiet;
  MapScene scene;
  GameSystemState.frameTimeFactor = 0.5;
  PrimeFrameRate(60);
  // Six passes at half speed: six updates, every second one drawn.
  QuietMapScene::RunUpdates(scene, 6);
  EXPECT_EQ(MapUpdates(), 6);
  EXPECT_EQ(MapDraws(), 3);
  EXPECT_TRUE(scene.pacing.drewThisFrame);
  EXPECT_EQ(UpdateTimeHistory[0], scene.pacing.updateMicroseconds);
  // The draw already sees this frame's update length, for the debug title's bar.
  EXPECT_EQ(NewestUpdateWhenDrawn(), scene.pacing.updateMicroseconds);
}

TEST_F(FrameLoopTest, ANewMapSceneDrawsItsFirstSkipModeFrameWithoutWaiting) {
  // A scene as it is built starts with nothing to draw: the first pass of skip mode counts as one
  // after a skipped frame, is on time (it took no time) and is drawn at once. Had the scene started
  // with its draw flag raised, the pass would have waited for the three-frame budget: 50 ms less
  // the three last frame times (17, 17 and 0), 16 ms.
  QuietMapScene quiet;
  MapScene scene;
  EXPECT_FALSE(scene.pacing.drawThisFrame);
  PrimeFrameRate(30);
  Clock().waits.clear();
  QuietMapScene::RunUpdates(scene, 1);
  EXPECT_EQ(MapUpdates(), 1);
  EXPECT_EQ(MapDraws(), 1);
  EXPECT_EQ(Clock().waits, std::vector<int32_t>{});
}

class FrameCounterTest : public FrameLoopTest {};

TEST_F(FrameCounterTest, SixtyFramesASecondMeasureSixty) {
  CountFrames(false);
  int32_t rate = 0;
  // Three seconds at 60 frames a second, the time in whole milliseconds as the clock gives it.
  for (int frame = 1; frame <= 180; ++frame) {
    Clock().now = kStartUs + (int64_t{frame} * 1000000 / 60) / 1000 * 1000;
    rate = CountFrames(true);
  }
  EXPECT_GE(rate, 59);
  EXPECT_LE(rate, 61);
  EXPECT_EQ(GameSystemState.measuredFrameRate, rate);
  EXPECT_EQ(GameSystemState.playTime, 3);
  // Reading without counting changes nothing.
  EXPECT_EQ(CountFrames(false), rate);
}

TEST_F(FrameCounterTest, StallAddsWholeSecondsAndCarriesTheRest) {
  CountFrames(false);
  Clock().now += 2500000;
  CountFrames(true);
  EXPECT_EQ(GameSystemState.playTime, 2);
  EXPECT_EQ(GameSystemState.secondFraction, 500);
  EXPECT_EQ(GameRuntimeState.playTimeSecondStart, static_cast<int32_t>((kStartUs + 2000000) / 1000));
  // The carried 500 ms complete the next second 500 ms later.
  Clock().now += 499000;
  CountFrames(true);
  EXPECT_EQ(GameSystemState.playTime, 2);
  Clock().now += 1000;
  CountFrames(true);
  EXPECT_EQ(GameSystemState.playTime, 3);
  EXPECT_EQ(GameSystemState.secondFraction, 0);
}

TEST_F(FrameCounterTest, PlayTimeGoesOnAcrossTheClockWrap) {
  // The millisecond clock wraps at 2^31: the seconds keep counting.
  Clock().now = (int64_t{0x7FFFFFFF} - 300) * 1000;
  CountFrames(false);
  Clock().now = int64_t{0x7FFFFFFF + int64_t{1} + 700} * 1000;
  CountFrames(true);
  EXPECT_EQ(GameSystemState.playTime, 1);
  EXPECT_EQ(GameSystemState.secondFraction, 1);
}

TEST_F(FrameLoopTest, WaitModeSurvivesTheMillisecondClockWrap) {
  // The frame starts just before the wrap and ends just after: a short frame, not a wait of
  // 24 days.
  Clock().now = (int64_t{0x7FFFFFFF} - 21 - 1000) * 1000;
  PrimeFrameRate(60);
  Clock().waits.clear();
  CountingScene scene;
  scene.work = {10, 10, 10};
  scene.closeAfter = 3;
  RunFrameLoop(scene);
  // The first frame starts 5 ms before the wrap and takes 10 ms.
  EXPECT_EQ(Clock().waits, (std::vector<int32_t>{16, 6, 6}));
}

}  // namespace
