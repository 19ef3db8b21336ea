// ctest: RUN_SERIAL (reads its window back from the screen, which another test's window may cover)
// The screen effects and transitions as the window shows them: the library runs on the software
// renderer with a 320 x 240 window; every frame is flipped and the window's client area read back
// through GDI, then compared with what the blend of the known scenes must give.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/data/save_cursor.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_flip.h"
#include "media/image/color_value.h"
#include "media/image/graph_filter.h"
#include "media/soft/soft_image.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/support/library_session.h"
#include "tests/support/scratch_files.h"
#include "tests/support/shared_library_start.h"
#include "tests/support/window_pixels.h"

namespace {

// The library window and the engine's ScreenWidth and ScreenHeight all get this size, so one pixel
// read back is one pixel drawn.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Rgb {
  int red, green, blue;
};

// The window's client area as 0x00RRGGBB pixels, top row first.
std::vector<uint32_t> ReadWindow() { return TestSupport::ReadWindowPixels(kWidth, kHeight); }

// Flips the frame and reads what the window shows.
std::vector<uint32_t> ShowFrame() {
  // The flip must come before the reading: drawing goes to the back screen, and the pixels are
  // taken from the visible window.
  DiVod::DrawScreen_Flip();
  DiVod::Library_ProcessMessages();
  return ReadWindow();
}

// Rows follow each other without padding, so (200, 180) is index 180 * 320 + 200 = 57800. There is
// no range check: x and y must lie inside the window.
Rgb At(const std::vector<uint32_t>& pixels, int x, int y) {
  const uint32_t pixel = pixels[static_cast<size_t>(y * kWidth + x)];
  return {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}

// Compares channel by channel, the limit included. A tolerance of 1 leaves room for rounding
// between Blend's integer division and the renderer; 0 asks for the exact colour.
bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

std::string Show(const Rgb& c) {
  return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ")";
}

// Two scenes of four coloured quarters each.
constexpr Rgb kSceneA[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 220}};
constexpr Rgb kSceneB[4] = {{10, 90, 160}, {250, 250, 0}, {128, 128, 128}, {0, 0, 0}};
// Point k lies in quarter k of DrawScene, 40 pixels or more from the borders at x = 160 and y =
// 120, so no neighbouring colour can reach it.
constexpr int kProbeX[4] = {40, 200, 40, 200};
constexpr int kProbeY[4] = {40, 40, 180, 180};

void DrawScene(const Rgb (&scene)[4]) {
  // Blend mode and brightness persist from earlier draws, so both are reset or a tone or fade
  // would tint the scene. The four boxes cover the whole window, which makes a separate clear
  // needless.
  DiVod::DrawState_SetBlendMode(0, 255);
  DiVod::DrawState_SetBrightness(255, 255, 255);
  for (int k = 0; k < 4; ++k) {
    // Quarters run left to right, then down: k = 1 starts at (160, 0), k = 2 at (0, 120).
    const int left = k % 2 == 0 ? 0 : kWidth / 2, top = k < 2 ? 0 : kHeight / 2;
    DiVod::Draw2D_Box(left, top, left + kWidth / 2, top + kHeight / 2,
                      DiVod::Color_PackScreen(scene[k].red, scene[k].green, scene[k].blue), 1);
  }
}

// Alpha 255 gives the upper colour alone and 0 the lower one. Red 200 over 10 at alpha 127 gives
// (200 * 127 + 10 * 128) / 255 = 104, rounded down.
Rgb Blend(const Rgb& over, const Rgb& under, int alpha) {
  auto mix = [&](int a, int b) { return (a * alpha + b * (255 - alpha)) / 255; };
  return {mix(over.red, under.red), mix(over.green, under.green), mix(over.blue, under.blue)};
}

// A 24-bit grey ramp from left (black) to right (white) as a BMP file.
std::vector<unsigned char> RampBitmap() {
  // BMP rows must be a multiple of four bytes long. 320 * 3 = 960 is one already, so no padding is
  // written; another width might need it.
  const int rowBytes = kWidth * 3;
  // The pixels start after a 14-byte file header and a 40-byte info header. Fields not set below
  // keep the zero of the fill, which among others means uncompressed.
  const int size = 54 + rowBytes * kHeight;
  std::vector<unsigned char> file(static_cast<size_t>(size), 0);
  // BMP numbers are stored lowest byte first, whatever the machine's own order.
  auto put32 = [&](size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) file[at + k] = static_cast<unsigned char>(value >> (8 * k));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(size));
  put32(10, 54);
  put32(14, 40);
  put32(18, kWidth);
  // A positive height means the bottom row is stored first. That makes no difference here, as
  // every row holds the same ramp.
  put32(22, kHeight);
  file[26] = 1;
  file[28] = 24;
  // The grey runs from 0 at x = 0 over 127 at x = 160 to exactly 255 at x = 319. All three
  // channels are equal, so the blue-green-red order of the file does not matter.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c)
        file[static_cast<size_t>(54 + y * rowBytes + x * 3 + c)] =
            static_cast<unsigned char>(x * 255 / (kWidth - 1));
  return file;
}

// The cases share one start; each gives back its graphs, software images, brightness and cursor.
class ScreenEffects : public ::testing::Test {
 protected:
  // Runs once after the last case, whereas TearDown runs after each case and only leaves the
  // library.
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    // A failed assertion here skips the test body but not TearDown, which is why TearDown asks
    // whether the library is started before it calls it.
    ASSERT_TRUE(TestSupport::UseSharedLibraryOn(TestSupport::kSoftware, kWidth, kHeight, "screen_effects"));
    ScreenWidth = kWidth;
    ScreenHeight = kHeight;
    ScreenScale = 1;
    FrameStep = 1;
    GameSystemState = SystemState();
    GameRuntimeState = RuntimeState();
    // Assigning a fresh state keeps the handles of the work screens, and the TearDown of an
    // earlier case has deleted those graphs, so they must be made anew for each case.
    GameRuntimeState.CreateWorkScreens();
    ASSERT_EQ(DiVod::DrawScreen_SetTarget(DiVod::kDrawTargetBackScreen), 0);
  }
  void TearDown() override {
    // The states are reset before all graphs are deleted, so that a rule graph freed by the
    // assignment is still a live handle.
    GameRuntimeState = RuntimeState();
    GameSystemState = SystemState();
    if (DiVod::System_State().started == 1) {
      DiVod::GraphHandle_DeleteAll();
      DiVod::SoftImage_DeleteAll();
      DiVod::DrawState_SetBrightness(255, 255, 255);
      DiVod::Window_SetCursorVisible(1);
    }
    TestSupport::LeaveSharedLibrary();
    ScreenWidth = 640;
    ScreenHeight = 480;
  }

  // Draws scene A, holds it for a transition and starts the transition.
  void StartTransitionFrom(const Rgb (&scene)[4]) {
    DrawScene(scene);
    RuntimeState& runtime = GameRuntimeState;
    // Holding comes first because it keeps the picture that the transition later fades out. The
    // rule and time must be set before this helper is called. A failed assertion leaves only the
    // helper, not the calling test.
    runtime.HoldScreenForTransition();
    ASSERT_TRUE(runtime.screenFrozen);
    runtime.StartTransition();
    ASSERT_TRUE(runtime.transitionRunning);
  }

  // The scene's frame step: the countdown and the look-ahead one step below it.
  static void StepTransition() {
    RuntimeState& runtime = GameRuntimeState;
    // The cases run no scene loop, so the two counters are moved by hand, together, and stop at
    // -10.
    runtime.transitionCountdown = std::max(runtime.transitionCountdown - FrameStep, -10);
    runtime.runningRemaining = std::max(runtime.runningRemaining - FrameStep, -10);
  }
};

TEST_F(ScreenEffects, PlainFadeBlendsTheHeldScreenOverTheNewOne) {
  // -1 chooses the plain fade without a rule graph, here over 30 frames.
  GameRuntimeState.SetTransitionRule(-1, 30, 0);
  StartTransitionFrom(kSceneA);
  // 31 frames, from 30 remaining down to 0: alpha is 255 at first, so scene A shows alone, 127 at
  // frame 15, and 0 at the end, when only scene B is left.
  for (int frame = 0; frame <= 30; ++frame) {
    const int remaining = GameRuntimeState.runningRemaining;
    ASSERT_EQ(remaining, 30 - frame);
    // The new scene is drawn anew each frame and before the transition, which lays the held
    // picture over whatever the back screen contains.
    DrawScene(kSceneB);
    GameRuntimeState.DrawScreenTransition();
    const std::vector<uint32_t> shown = ShowFrame();
    const int alpha = remaining * 255 / 30;
    for (int k = 0; k < 4; ++k) {
      const Rgb expected = Blend(kSceneA[k], kSceneB[k], alpha);
      const Rgb got = At(shown, kProbeX[k], kProbeY[k]);
      EXPECT_TRUE(Near(got, expected, 1))
          << "frame " << frame << " quarter " << k << ": " << Show(got) << " for " << Show(expected);
    }
    StepTransition();
  }
  // The last step took the counter to -1. This draw ends the transition and must leave scene B
  // exactly as drawn, hence the tolerance of 0 below.
  DrawScene(kSceneB);
  GameRuntimeState.DrawScreenTransition();
  EXPECT_FALSE(GameRuntimeState.transitionRunning);
  EXPECT_EQ(GameRuntimeState.runningPlainFade, -1);
  const std::vector<uint32_t> after = ShowFrame();
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(Near(At(after, kProbeX[k], kProbeY[k]), kSceneB[k], 0)) << k;
}

TEST_F(ScreenEffects, RuleTransitionAtHalfTimeUsesBorder128) {
  TestSupport::ScratchFolder folder(L"rule");
  const std::wstring rule = folder.File(L"rule.bmp");
  ASSERT_TRUE(TestSupport::WriteFileBytes(rule, RampBitmap()));
  RuntimeState& runtime = GameRuntimeState;
  runtime.transitionRulePath = std::string(rule.begin(), rule.end());
  // -2 loads the graph from transitionRulePath and leaves time and flags alone, so the rule mode
  // and the 30 frames are set by hand below.
  runtime.SetTransitionRule(-2, 0, 0);
  ASSERT_TRUE(DiVod::GraphHandle_IsValid(runtime.preparedRuleGraph));
  runtime.noRuleFlag = 0;
  runtime.transitionTime = 30;
  StartTransitionFrom(kSceneA);
  // 15 of 30 frames pass, which puts the transition at its middle.
  for (int frame = 0; frame < 15; ++frame) StepTransition();
  DrawScene(kSceneB);
  runtime.DrawScreenTransition();
  const std::vector<uint32_t> transition = ShowFrame();

  // The expected frame is made without the transition: scene B, then the held picture from work
  // screen 0 blended through the same rule graph. The comparison covers every pixel, so border 128
  // and range 64 must both be met.
  DrawScene(kSceneB);
  DiVod::DrawState_SetBlendMode(1, 255);
  DiVod::Draw2D_GraphWithBlendGraph(0, 0, runtime.workScreens[0], 0, runtime.runningRuleGraph, 128, 64);
  const std::vector<uint32_t> direct = ShowFrame();
  EXPECT_EQ(transition, direct);
  // The ramp puts the old screen on one side and the new one on the other.
  EXPECT_TRUE(Near(At(transition, 2, 40), kSceneB[0], 1) || Near(At(transition, 2, 40), kSceneA[0], 1));
}

TEST_F(ScreenEffects, RestartRequestCapturesTheScreenAgain) {
  GameRuntimeState.SetTransitionRule(-1, 4, 0);
  StartTransitionFrom(kSceneA);
  // Five steps take the counter from 4 to -1. Without the restart request the next draw would end
  // the transition.
  for (int frame = 0; frame <= 4; ++frame) StepTransition();
  GameRuntimeState.transitionRestartRequest = true;
  DrawScene(kSceneB);
  // With the request set, this draw holds the current back screen, scene B, and begins again with
  // the full time of 4.
  GameRuntimeState.DrawScreenTransition();
  EXPECT_TRUE(GameRuntimeState.transitionRunning);
  EXPECT_EQ(GameRuntimeState.runningRemaining, 4);
  EXPECT_FALSE(GameRuntimeState.transitionRestartRequest);
  // The held screen is now scene B: fading it over scene A shows B at full alpha.
  DrawScene(kSceneA);
  GameRuntimeState.DrawScreenTransition();
  const std::vector<uint32_t> shown = ShowFrame();
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(Near(At(shown, kProbeX[k], kProbeY[k]), kSceneB[k], 1)) << k;
}

TEST_F(ScreenEffects, ToneDarkensTheSceneThenAddsOverIt) {
  SystemState& state = GameSystemState;
  // A negative part lowers the drawing brightness, 255 - 255 = 0 for red. A positive part leaves
  // the brightness at 255 and is added afterwards.
  state.screenTone.current = {-255, 0, 100};
  std::array<int32_t, 3> brightness{};
  state.ApplyScreenTone(0, false, &brightness);
  EXPECT_EQ(brightness, (std::array<int32_t, 3>{0, 255, 255}));
  DiVod::DrawState_SetBlendMode(0, 255);
  // Drawn between the two stages: brightness turns the grey into (0, 128, 128), then stage 1 adds
  // 100 to blue and gives 228.
  DiVod::Draw2D_Box(0, 0, kWidth, kHeight, DiVod::Color_PackScreen(128, 128, 128), 1);
  state.ApplyScreenTone(1, false);
  const std::vector<uint32_t> shown = ShowFrame();
  EXPECT_TRUE(Near(At(shown, 100, 100), Rgb{0, 128, 228}, 1)) << Show(At(shown, 100, 100));
  state.ApplyScreenTone(0, true);
}

TEST_F(ScreenEffects, SavedToneOutOfRangeIsClampedWhereDrawn) {
  SystemState& state = GameSystemState;
  // -900 has to act like -255, and 700 and 300 like 255. On the red box this gives 0 for red and
  // full green and blue, with no rounding left to allow for.
  state.screenTone.current = {-900, 700, 300};
  std::array<int32_t, 3> brightness{};
  state.ApplyScreenTone(0, false, &brightness);
  EXPECT_EQ(brightness, (std::array<int32_t, 3>{0, 255, 255}));
  DiVod::DrawState_SetBlendMode(0, 255);
  DiVod::Draw2D_Box(0, 0, kWidth, kHeight, DiVod::Color_PackScreen(100, 0, 0), 1);
  state.ApplyScreenTone(1, false);
  const std::vector<uint32_t> shown = ShowFrame();
  EXPECT_TRUE(Near(At(shown, 10, 10), Rgb{0, 255, 255}, 0)) << Show(At(shown, 10, 10));
  state.ApplyScreenTone(0, true);
}

// A 30-frame fade from 0 to -100: the tone of each frame, and the scene drawn at its brightness.
TEST_F(ScreenEffects, ToneFadeReachesTheTargetAndStops) {
  SystemState& state = GameSystemState;
  state.screenTone.start = {0, 0, 0};
  state.screenTone.target = {-100, -100, -100};
  state.screenTone.totalFrames = 30;
  state.screenTone.remainingFrames = 30;
  // Each update sets the tone and then counts down, so the start tone holds for frame 0 and the
  // target is met at frame 30. Frame 1 gives (100 + 29) / 30 = 4, thus -4.
  for (int frame = 0; frame <= 30; ++frame) {
    state.UpdateScreenEffects();
    const int expected = -((100 * frame + 29) / 30);  // -ceil(100 * frame / 30)
    ASSERT_EQ(state.screenTone.current[0], expected) << frame;
    state.ApplyScreenTone(0, false);
    DiVod::DrawState_SetBlendMode(0, 255);
    DiVod::Draw2D_Box(0, 0, kWidth, kHeight, DiVod::Color_PackScreen(255, 255, 255), 1);
    state.ApplyScreenTone(1, false);
    // White shows the brightness itself: 255 at frame 0 and 155 at frame 30.
    const Rgb got = At(ShowFrame(), 50, 50);
    EXPECT_TRUE(Near(got, Rgb{255 + expected, 255 + expected, 255 + expected}, 1))
        << frame << " " << Show(got);
    state.ApplyScreenTone(0, true);
  }
  EXPECT_EQ(state.screenTone.remainingFrames, -1) << "stops the frame after it reached the target";
  // Once the counter is below 0 a further update must leave the tone at the target.
  state.UpdateScreenEffects();
  EXPECT_EQ(state.screenTone.current[0], -100);
}

// The flash over a black screen: its colour clamped to 0..255 at alpha remaining x 255 / total.
TEST_F(ScreenEffects, FlashDrawsAtItsRemainingShare) {
  const struct {
    const char* what;
    std::array<int16_t, 3> colour;
    int16_t remaining, total;
    Rgb expected;
  } cases[] = {
      {"half way", {200, 100, 50}, 10, 20, Blend({200, 100, 50}, {0, 0, 0}, 127)},
      {"out-of-range colour is clamped", {300, -5, 128}, 20, 20, {255, 0, 128}},
      {"a total of 0 counts as 1", {90, 90, 90}, 1, 0, {90, 90, 90}},
      {"no flash at 0 remaining", {255, 255, 255}, 0, 20, {0, 0, 0}},
  };
  SystemState& state = GameSystemState;
  for (const auto& c : cases) {
    state.screenFlash.colour = c.colour;
    state.screenFlash.remainingFrames = c.remaining;
    state.screenFlash.totalFrames = c.total;
    DiVod::DrawState_SetBlendMode(0, 255);
    // Black removes the flash of the case before, and on it the flash colour times alpha is all
    // that shows: 10 of 20 frames give alpha 127, so red 200 becomes 99.
    DiVod::Draw2D_Box(0, 0, kWidth, kHeight, DiVod::Color_PackScreen(0, 0, 0), 1);
    state.DrawScreenFlash();
    const Rgb got = At(ShowFrame(), 70, 70);
    EXPECT_TRUE(Near(got, c.expected, 1)) << c.what << ": " << Show(got) << " for " << Show(c.expected);
  }
}

TEST_F(ScreenEffects, FadeOfZeroLengthCountsAsOne) {
  SystemState& state = GameSystemState;
  state.screenTone.start = {50, 50, 50};
  state.screenTone.target = {10, 20, 30};
  // A total of 0 must not become a divisor. With no frames remaining the tone goes straight to the
  // target.
  state.screenTone.totalFrames = 0;
  state.screenTone.remainingFrames = 0;
  state.UpdateScreenEffects();
  EXPECT_EQ(state.screenTone.current, (std::array<int16_t, 3>{10, 20, 30}));
  state.screenFlash.remainingFrames = 3;
  // The flash counts down by FrameStep, 3 - 2 = 1, unlike the filter timers, which ignore it.
  FrameStep = 2;
  state.UpdateScreenEffects();
  EXPECT_EQ(state.screenFlash.remainingFrames, 1);
  FrameStep = 1;
}

// The four filter timers count one a frame, not below 0, and only while the filter is on.
TEST_F(ScreenEffects, FilterTimersCountWhileTheFilterIsOn) {
  SystemState& state = GameSystemState;
  state.filterSets[0].colourTimer = 2;
  state.filterSets[0].blurTimer = 0;
  state.filterSets[1].colourTimer = 5;
  state.filterSets[1].blurTimer = 1;
  // A step other than 1 shows that the timers ignore it: 5 becomes 4, not 2.
  FrameStep = 3;
  state.UpdateScreenEffects();
  EXPECT_EQ(state.filterSets[1].colourTimer, 5) << "filter off";
  state.filterOn = 1;
  state.UpdateScreenEffects();
  EXPECT_EQ(state.filterSets[0].colourTimer, 1);
  EXPECT_EQ(state.filterSets[0].blurTimer, 0);
  EXPECT_EQ(state.filterSets[1].colourTimer, 4);
  EXPECT_EQ(state.filterSets[1].blurTimer, 0);
  FrameStep = 1;
}

// The filter screen after the filter equals the same screen filtered directly.
TEST_F(ScreenEffects, FilterAppliesTheStrengthOfTheBlur) {
  // The strength is 100 for each unit of blur. Settled at 20 it is 2000. Halfway from 40 to 20 the
  // blur is 30, yet a running fade is held to 1600. Halfway from 6 to 2 it is 4, thus 400, which
  // takes the smaller pixel width of 8.
  const struct {
    const char* what;
    int32_t target, start, timer, length;
    int pixelWidth, strength;
  } cases[] = {
      {"settled blur of 20", 20, 0, 0, 0, 16, 2000},
      {"fading blur above the limit", 20, 40, 5, 10, 16, 1600},
      {"fading blur below 800", 2, 6, 5, 10, 8, 400},
  };
  SystemState& state = GameSystemState;
  state.CreateFilterScreen();
  ASSERT_TRUE(DiVod::GraphHandle_IsValid(state.filterScreen));
  const int reference = DiVod::GraphHandle_CreateRenderTarget(kWidth, kHeight, 0);
  for (const auto& c : cases) {
    state.filterOn = 1;
    ScreenFilterSet& set = state.filterSets[0];
    // Clears what the case before left, so that blur is the only filter at work.
    set = ScreenFilterSet{};
    set.targetBlur = c.target;
    set.startBlur = c.start;
    set.blurTimer = c.timer;
    set.blurLength = c.length;
    // The order matters: stage 0 comes before the scene and sends its drawing to the filter
    // screen, stage 1 comes after it and brings the filtered picture to the back screen.
    state.ApplyScreenFilter(0);
    DrawScene(kSceneA);
    state.ApplyScreenFilter(1);
    const std::vector<uint32_t> filtered = ShowFrame();

    // The same scene is filtered in a separate graph with the expected numbers. The target has to
    // return to the back screen before the graph is drawn, or the flip would not show it.
    DiVod::DrawScreen_SetTarget(reference);
    DrawScene(kSceneA);
    DiVod::Filter_Apply(reference, DiVod::FilterType_Gauss, c.pixelWidth, c.strength);
    DiVod::DrawScreen_SetTarget(DiVod::kDrawTargetBackScreen);
    DiVod::DrawState_SetBlendMode(0, 255);
    DiVod::Draw2D_Graph(0, 0, reference, 0);
    EXPECT_EQ(filtered, ShowFrame()) << c.what;
  }
  DiVod::GraphHandle_Delete(reference);
}

// Stage 2 filters the finished frame: the map filtered by stage 1 and what was drawn over it on
// the back screen (pictures, windows) alike, as the same frame filtered directly.
TEST_F(ScreenEffects, TheSecondStageFiltersTheFinishedFrame) {
  const struct {
    const char* what;
    std::array<int32_t, 3> colour;  // set 2's hue, saturation, brightness
  } cases[] = {
      {"neutral values keep the frame", {0, 0, 0}},
      {"a darker set 2 darkens the box over the map too", {0, 0, -60}},
  };
  // The box crosses the middle of the window and so covers part of all four quarters. It is drawn
  // after stage 1, so only stage 2 can change it.
  const auto drawInterface = [] {
    DiVod::DrawState_SetBlendMode(0, 255);
    DiVod::Draw2D_Box(100, 60, 220, 180, DiVod::Color_PackScreen(250, 250, 0), 1);
  };
  SystemState& state = GameSystemState;
  state.CreateFilterScreen();
  const int reference = DiVod::GraphHandle_CreateRenderTarget(kWidth, kHeight, 0);
  for (const auto& c : cases) {
    state.filterOn = 1;
    // Set 1 stays neutral, which leaves any change of colour to set 2.
    state.filterSets = {};
    state.filterSets[1].targetColour = c.colour;
    state.ApplyScreenFilter(0);
    DrawScene(kSceneA);
    state.ApplyScreenFilter(1);
    drawInterface();
    state.ApplyScreenFilter(2);
    const std::vector<uint32_t> filtered = ShowFrame();

    DiVod::DrawScreen_SetTarget(reference);
    DrawScene(kSceneA);
    drawInterface();
    // For neutral values the reference is not filtered at all, so the two stages must return the
    // frame unchanged to the pixel.
    if (c.colour != std::array<int32_t, 3>{})
      DiVod::Filter_Apply(reference, DiVod::FilterType_Hsb, 0, c.colour[0], c.colour[1], c.colour[2]);
    DiVod::DrawScreen_SetTarget(DiVod::kDrawTargetBackScreen);
    DiVod::DrawState_SetBlendMode(0, 255);
    DiVod::Draw2D_Graph(0, 0, reference, 0);
    EXPECT_EQ(filtered, ShowFrame()) << c.what;
  }
  DiVod::GraphHandle_Delete(reference);
  state.filterOn = 0;
  state.filterSets = {};
}

TEST_F(ScreenEffects, TheSceneDrawsIntoTheFilterScreenOnlyWhileTheFilterIsOn) {
  // -1 means that there is no other target. A graph is returned only when filterOn is exactly 1
  // and the filter screen is a live handle; the steps below take these conditions away in turn.
  SystemState& state = GameSystemState;
  EXPECT_EQ(state.AlternativeDrawTarget(), -1) << "no filter screen yet";
  state.filterOn = 1;
  EXPECT_EQ(state.AlternativeDrawTarget(), -1) << "on, but no filter screen";
  state.CreateFilterScreen();
  EXPECT_EQ(state.AlternativeDrawTarget(), state.filterScreen);
  for (const int32_t off : {0, 2}) {
    state.filterOn = off;
    EXPECT_EQ(state.AlternativeDrawTarget(), -1) << off << ": the filter stages would not show the screen";
  }
  state.filterOn = 1;
  // The state still holds the old number after this, so comparing it with -1 would not be enough;
  // the handle itself must be checked.
  DiVod::GraphHandle_Delete(state.filterScreen);
  EXPECT_EQ(state.AlternativeDrawTarget(), -1) << "a deleted filter screen";
  state.filterOn = 0;
}

TEST_F(ScreenEffects, SnapshotsCaptureOncePerFrameAndRebuild) {
  SystemState& state = GameSystemState;
  DrawScene(kSceneA);
  // A missing graph is reason enough to capture, even without a request.
  EXPECT_EQ(state.CaptureScreenSnapshot(kSnapshotMapScreen), 1) << "no graph yet";
  state.snapshotRequests[0] = 1;
  EXPECT_EQ(state.CaptureScreenSnapshot(kSnapshotMapScreen), 0) << "captured in this frame already";
  // Begins a new frame. The request refused above is still waiting and is served by the next call,
  // after which nothing is pending.
  state.UpdateScreenEffects();
  DrawScene(kSceneB);
  EXPECT_EQ(state.CaptureScreenSnapshot(kSnapshotMapScreen), 1);
  EXPECT_EQ(state.CaptureScreenSnapshot(kSnapshotMapScreen), 0) << "the request was served";
  const std::vector<uint32_t> screen = ShowFrame();

  // The graph shows what the screen showed.
  DrawScene(kSceneA);
  // Scene A lies underneath, so the frame can only match if the graph covers it completely with
  // the captured scene B.
  DiVod::Draw2D_Graph(0, 0, state.snapshotGraphs[0], 0);
  EXPECT_EQ(ShowFrame(), screen);

  // After a device reset the graph is made again from the software image.
  const int32_t before = state.snapshotGraphs[0];
  // Only the graph is gone; the software image still holds the picture. Remaking it is not a
  // capture, so the call returns 0.
  DiVod::GraphHandle_Delete(before);
  EXPECT_EQ(state.CaptureScreenSnapshot(kSnapshotRemake), 0);
  ASSERT_TRUE(DiVod::GraphHandle_IsValid(state.snapshotGraphs[0]));
  EXPECT_EQ(state.snapshotGraphs[1], -1) << "kind 2 was never captured";
  DrawScene(kSceneA);
  DiVod::Draw2D_Graph(0, 0, state.snapshotGraphs[0], 0);
  EXPECT_EQ(ShowFrame(), screen);
}

// A load deletes every graph, a title restart every graph and software image, and the fresh state
// assigned then keeps the running one's handles: a handle that no longer exists counts as
// absent, and a capture that makes no graph is no capture.
TEST_F(ScreenEffects, SnapshotsAreTakenAnewAfterEverythingWasDeleted) {
  struct Case {
    const char* what;
    bool imagesToo;
  };
  const Case cases[] = {{"every graph deleted (a load)", false},
                        {"every graph and image deleted (a title restart)", true}};
  for (const Case& c : cases) {
    SystemState& state = GameSystemState;
    DrawScene(kSceneA);
    // Request 1 and graph 1 belong to the whole screen, index 0 to the map screen.
    state.snapshotRequests[1] = 1;
    state.CaptureScreenSnapshot(kSnapshotWholeScreen);
    ASSERT_TRUE(DiVod::GraphHandle_IsValid(state.snapshotGraphs[1])) << c.what;
    DiVod::GraphHandle_DeleteAll();
    if (c.imagesToo) DiVod::SoftImage_DeleteAll();
    GameSystemState = SystemState();
    // The work screens were deleted along with the other graphs, so they are made again before
    // anything is drawn.
    GameRuntimeState.CreateWorkScreens();
    DrawScene(kSceneB);
    state.snapshotRequests[1] = 1;
    EXPECT_EQ(state.CaptureScreenSnapshot(kSnapshotWholeScreen), 1) << c.what;
    ASSERT_TRUE(DiVod::GraphHandle_IsValid(state.snapshotGraphs[1])) << c.what;
    int32_t width = 0, height = 0;
    DiVod::GraphHandle_GetSize(state.snapshotGraphs[1], &width, &height);
    EXPECT_EQ(width, kWidth) << c.what;
    EXPECT_EQ(height, kHeight) << c.what;
    const std::vector<uint32_t> screen = ShowFrame();
    // A different scene goes underneath, so a graph that draws nothing would show as scene A and
    // fail.
    DrawScene(kSceneA);
    DiVod::Draw2D_Graph(0, 0, state.snapshotGraphs[1], 0);
    EXPECT_EQ(ShowFrame(), screen) << c.what;
    // Ends the frame, since a second capture within the same frame is refused.
    state.UpdateScreenEffects();
  }
}

// A system block with the filter on and the cursor hidden. Read into a save snapshot it makes no
// graph and leaves the cursor as the running game has it; read into the running game it makes the
// filter screen and hides the cursor. A copy never takes the running game's filter screen, and a
// state releases its own with it.
TEST_F(ScreenEffects, ABlockReadIntoASnapshotTouchesNeitherScreenNorCursor) {
  SystemState written;
  written.filterOn = 1;
  written.cursorShown = 0;
  SaveCursor out;
  out.BeginWrite(true);
  written.SaveSystemState(out);
  out.BeginWrite(false);
  written.SaveSystemState(out);
  // Only the bytes up to position belong to the block, so the rest of the buffer is cut off.
  const std::vector<uint8_t> block(out.buffer.begin(), out.buffer.begin() + out.position);
  // Each read gets its own cursor, set to the format the block was written in before reading
  // begins. The target decides whether the load may touch graphs and cursor.
  const auto read = [&](SystemState& state, SystemState::LoadInto target) {
    SaveCursor in;
    in.formatVersion = SaveCursor::kCurrentFormatVersion;
    in.utf8Strings = 1;
    in.BeginRead(block);
    return state.LoadSystemState(in, target);
  };

  // Makes sure the cursor starts out visible, or the later checks of it would prove nothing.
  ASSERT_EQ(DiVod::Window_SetCursorVisible(1), 0);
  // All later counts are relative to this one: one more for the running game's filter screen, two
  // while a second owner lives.
  const int graphs = DiVod::GraphHandle_GetCount();
  for (int reading = 0; reading < 100; ++reading) {
    SystemState snapshot;
    ASSERT_TRUE(read(snapshot, SystemState::LoadInto::Snapshot));
    // The settings themselves are still read; only their effects on screen and cursor are left
    // out.
    EXPECT_EQ(snapshot.filterOn, 1);
    EXPECT_EQ(snapshot.cursorShown, 0);
    EXPECT_EQ(snapshot.filterScreen, -1);
  }
  EXPECT_EQ(DiVod::GraphHandle_GetCount(), graphs) << "no graph made or left by snapshot reads";
  EXPECT_EQ(DiVod::Window_IsCursorVisible(), 1) << "the running game's cursor stays";

  SystemState& running = GameSystemState;
  ASSERT_TRUE(read(running, SystemState::LoadInto::RunningGame));
  EXPECT_TRUE(DiVod::GraphHandle_IsValid(running.filterScreen));
  EXPECT_EQ(DiVod::GraphHandle_GetCount(), graphs + 1);
  EXPECT_EQ(DiVod::Window_IsCursorVisible(), 0);
  const int32_t screen = running.filterScreen;
  {
    // Covers both the copy constructor and assignment. The two copies end with this block, and if
    // they shared the handle their end would delete the running game's screen.
    SystemState copy = running;
    SystemState assigned;
    assigned = running;
    EXPECT_EQ(copy.filterScreen, -1);
    EXPECT_EQ(assigned.filterScreen, -1);
  }
  EXPECT_TRUE(DiVod::GraphHandle_IsValid(screen)) << "copies leave the screen with its owner";
  ASSERT_TRUE(read(running, SystemState::LoadInto::RunningGame));
  EXPECT_EQ(running.filterScreen, screen) << "a second load keeps the screen it has";
  {
    // A separate state read as the running game makes a screen of its own, which has to go when
    // the state does.
    SystemState owner;
    ASSERT_TRUE(read(owner, SystemState::LoadInto::RunningGame));
    ASSERT_TRUE(DiVod::GraphHandle_IsValid(owner.filterScreen));
    EXPECT_EQ(DiVod::GraphHandle_GetCount(), graphs + 2);
  }
  EXPECT_EQ(DiVod::GraphHandle_GetCount(), graphs + 1) << "a state releases its own screen";
  // The running state keeps the old number, so the next load must notice that the handle is dead
  // instead of keeping it as the second load did.
  DiVod::GraphHandle_DeleteAll();
  ASSERT_TRUE(read(running, SystemState::LoadInto::RunningGame));
  EXPECT_TRUE(DiVod::GraphHandle_IsValid(running.filterScreen)) << "a screen that went with every graph is made again";
  DiVod::Window_SetCursorVisible(1);
}

// A fresh state assigned over the live one keeps its work screens and frees its rule graphs.
TEST_F(ScreenEffects, AssigningAFreshRuntimeStateLosesNoHandle) {
  RuntimeState& runtime = GameRuntimeState;
  const std::array<int32_t, 2> screens = runtime.workScreens;
  ASSERT_TRUE(DiVod::GraphHandle_IsValid(screens[0]));
  TestSupport::ScratchFolder folder(L"rule");
  const std::wstring rule = folder.File(L"rule.bmp");
  ASSERT_TRUE(TestSupport::WriteFileBytes(rule, RampBitmap()));
  runtime.transitionRulePath = std::string(rule.begin(), rule.end());
  runtime.SetTransitionRule(-2, 0, 0);
  const int32_t ruleGraph = runtime.preparedRuleGraph;
  ASSERT_TRUE(DiVod::GraphHandle_IsValid(ruleGraph));
  // The second round assigns over a state that is already reset: it must not lose the work screens
  // or free the rule graph again. Each fresh state also ends here and must not take the screens
  // with it.
  for (int restart = 0; restart < 2; ++restart) {
    RuntimeState fresh;
    runtime = fresh;
  }
  EXPECT_EQ(runtime.workScreens, screens);
  EXPECT_TRUE(DiVod::GraphHandle_IsValid(screens[0]));
  EXPECT_FALSE(DiVod::GraphHandle_IsValid(ruleGraph));
  // 0 stands for no rule graph here, whereas the filter screen and the snapshots use -1.
  EXPECT_EQ(runtime.preparedRuleGraph, 0);
  runtime.CreateWorkScreens();
  EXPECT_FALSE(DiVod::GraphHandle_IsValid(screens[0])) << "made again, the old ones deleted";
}

// After a device reset: the stored rule path is loaded again; a plain fade has none to load.
TEST_F(ScreenEffects, RuleReloadUsesTheStoredPathOnly) {
  RuntimeState& runtime = GameRuntimeState;
  runtime.SetTransitionRule(-1, 12, 1);
  EXPECT_EQ(runtime.noRuleFlag, 1);
  EXPECT_EQ(runtime.transitionTime, 12);
  EXPECT_EQ(runtime.transitionFlag, 1);
  // 99 and 0 differ from the stored 12 and 1, so a call that took over its arguments would be
  // noticed.
  runtime.SetTransitionRule(-2, 99, 0);
  EXPECT_EQ(runtime.preparedRuleGraph, 0);
  EXPECT_EQ(runtime.transitionTime, 12) << "-2 changes nothing else";
  EXPECT_EQ(runtime.transitionFlag, 1);

  TestSupport::ScratchFolder folder(L"rule");
  const std::wstring rule = folder.File(L"rule.bmp");
  ASSERT_TRUE(TestSupport::WriteFileBytes(rule, RampBitmap()));
  runtime.transitionRulePath = std::string(rule.begin(), rule.end());
  runtime.SetTransitionRule(-2, 0, 0);
  const int32_t first = runtime.preparedRuleGraph;
  ASSERT_TRUE(DiVod::GraphHandle_IsValid(first));
  // Loading the same path twice makes a new graph each time, so the old handle must be freed or
  // every reload would leave one behind.
  runtime.SetTransitionRule(-2, 0, 0);
  EXPECT_FALSE(DiVod::GraphHandle_IsValid(first)) << "the earlier prepared graph is deleted";
  EXPECT_TRUE(DiVod::GraphHandle_IsValid(runtime.preparedRuleGraph));
}

TEST_F(ScreenEffects, WorkScreensAreAWholeNumberOfScaledPixels) {
  // 320 / 3 is 106 whole scaled pixels, thus a width of 318; 240 / 3 is exactly 80, so the height
  // stays 240.
  ScreenScale = 3;
  GameRuntimeState.CreateWorkScreens();
  EXPECT_EQ(GameRuntimeState.interpreterValue, -1);
  for (int32_t screen : GameRuntimeState.workScreens) {
    int width = 0, height = 0;
    ASSERT_EQ(DiVod::GraphHandle_GetSize(screen, &width, &height), 0);
    EXPECT_EQ(width, 318);
    EXPECT_EQ(height, 240);
  }
  ScreenScale = 1;
}

TEST_F(ScreenEffects, ClipMouseCursorConfinesToTheScaledClientArea) {
  RuntimeState& runtime = GameRuntimeState;
  runtime.cursorLockAllowed = 1;
  GameIni.WindowModeFlag = 1;
  // Any lock value above 0 is stored as 1, here 5.
  runtime.ClipMouseCursor(5);
  EXPECT_EQ(runtime.mouseLock, 1);
  // The cursor clip is in screen coordinates, so the client area's corner has to be converted
  // before the two can be compared.
  POINT corner{0, 0};
  ClientToScreen(static_cast<HWND>(DiVod::Window_GetMainHandle()), &corner);
  const double rate = DiVod::Window_GetScale(nullptr, nullptr);
  RECT clip{};
  GetClipCursor(&clip);
  EXPECT_EQ(clip.left, corner.x);
  EXPECT_EQ(clip.top, corner.y);
  // The scaled size is cut to whole pixels: at a rate of 1.5 the area would be 480 by 360.
  EXPECT_EQ(clip.right, corner.x + static_cast<LONG>(kWidth * rate));
  EXPECT_EQ(clip.bottom, corner.y + static_cast<LONG>(kHeight * rate));

  // A released cursor may move over the whole virtual desktop, which can span several monitors, so
  // its width is the measure for no clip.
  const int desktopRight = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  runtime.ClipMouseCursor(0);
  EXPECT_EQ(runtime.mouseLock, 0);
  GetClipCursor(&clip);
  EXPECT_GE(clip.right - clip.left, desktopRight - 1) << "released with lock 0";
  runtime.ClipMouseCursor(-1);
  EXPECT_EQ(runtime.mouseLock, 0) << "-1 keeps the lock";

  // The lock is first set in window mode. After the change to full screen, -1 applies the stored
  // lock again and must now release the cursor.
  runtime.ClipMouseCursor(1);
  GameIni.WindowModeFlag = 0;
  runtime.ClipMouseCursor(-1);
  GetClipCursor(&clip);
  EXPECT_GE(clip.right - clip.left, desktopRight - 1) << "never confined in full screen";
  // The fixture does not reset GameIni, so the window mode is put back here for the cases that
  // follow.
  GameIni.WindowModeFlag = 1;
}

}  // namespace
