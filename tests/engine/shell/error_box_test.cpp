#include "engine/shell/error_box.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/interpreter/command_interpreter.h"
#include "engine/shell/hot_keys.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_core.h"
#include "tests/engine/shell/frame_loop_support.h"
#include "tests/support/library_session.h"
#include "tests/support/scratch_files.h"
#include "tests/support/window_readback.h"

namespace {

using namespace FrameLoopSupport;

TEST(ErrorBoxLine, WideLineIsCutAtTheCharacterBoundaryNearestItsMiddle) {
  // 200 characters of three bytes: the middle (300) is a boundary.
  std::string japanese;
  for (int i = 0; i < 200; ++i) japanese += "\xE3\x81\x82";  // あ
  EXPECT_EQ(ErrorBoxLineCut(japanese), 300u);
  // One more ASCII byte: the middle (300) falls inside a character; 300 - 0 against 301 - 300.
  const std::string shifted = "A" + japanese;
  const size_t cut = ErrorBoxLineCut(shifted);
  EXPECT_EQ(cut, 301u);
  EXPECT_EQ(shifted.substr(0, cut) + shifted.substr(cut), shifted);
  struct Case {
    std::string line;
    size_t cut;
  };
  const Case cases[] = {
      {"", 0},
      {"abcd", 2},
      {"abcde", 2},
      // "あい" + "a": 7 bytes, middle 3 is the boundary after あ.
      {"\xE3\x81\x82\xE3\x81\x84"
       "a",
       3},
      // "aあ": 4 bytes, middle 2 inside あ: boundaries 1 and 4, 1 is nearer.
      {"a\xE3\x81\x82", 1},
      // "aaあ": 5 bytes, middle 2 is a boundary.
      {"aa\xE3\x81\x82", 2},
      // Four-byte character after five ASCII bytes: 9 bytes, middle 4 is a boundary.
      {"aaaaa\xF0\x9F\x98\x80", 4},
      // "a" + four-byte + "bb": 7 bytes, middle 3 inside; boundaries 1 and 5, as near: the earlier.
      {"a\xF0\x9F\x98\x80"
       "bb",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ErrorBoxLineCut(c.line), c.cut);
  }
  // Every cut of a mixed line is a boundary.
  std::string mixed;
  for (int i = 0; i < 150; ++i) mixed += (i % 3 == 0) ? "x" : "\xE6\xBC\xA2";  // 漢
  for (size_t length = 0; length <= mixed.size(); ++length) {
    const std::string part = mixed.substr(0, length);
    const size_t at = ErrorBoxLineCut(part);
    ASSERT_TRUE(at == part.size() || (static_cast<unsigned char>(part[at]) & 0xC0) != 0x80) << length;
  }
}

// The drawn box on a running library (software renderer), with the simulated clock and the
// keyboard of the frame-loop tests. Each case is a process of its own.
class DrawnErrorBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiVod::GraphicsConfig_SetUseHardware(0);
    DiVod::GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("error_box_test"), 0);
    GetCurrentDirectoryW(MAX_PATH, previousFolder_);
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.path().c_str()));
    previousPresenter_ = SetErrorBoxPresenter(&DrawErrorBox);
    Clock() = SimulatedClock();
    Clock().now = 50000000;
    previousClock_ = SetFrameClockSource(SimulatedSource());
    previousInput_ = SetInputSource(KeyboardSource());
    Keys() = Keyboard();
    ResetInputState();
    ResetInputPollMemory();
    GameRuntimeState.RunMode = 1;
    GameRuntimeState.sceneReloadRequest = false;
    FrameCommandCount = 0;
    GameSystemState.baseFontSize = 22;
  }

  void TearDown() override {
    SetFrameClockSource(previousClock_);
    SetInputSource(previousInput_);
    SetErrorBoxPresenter(previousPresenter_);
    SetCurrentDirectoryW(previousFolder_);
    GameRuntimeState.RunMode = 0;
    DiVod::Library_End();
  }

 private:
  TestSupport::ScratchFolder folder_{L"drawn_error_box"};
  wchar_t previousFolder_[MAX_PATH] = {};
  ErrorBoxPresenter previousPresenter_ = nullptr;
  FrameClockSource previousClock_;
  InputSource previousInput_;
};

TEST_F(DrawnErrorBoxTest, HeldDecideClosesTheBoxAtTheEleventhPoll) {
  Keys().keys[kKeyReturn] = 1;
  PollInput();  // held before the box comes up
  Keys().polls = 0;
  ShowErrorBox("held", "", "");
  EXPECT_EQ(Keys().polls, 11);
  EXPECT_EQ(Clock().waits, std::vector<int32_t>(10, 16));
  EXPECT_EQ(GameRuntimeState.RunMode, 1);
  EXPECT_EQ(TakeErrorBoxHotKeyRequest(), 0u);
}

TEST_F(DrawnErrorBoxTest, DecidePressedOrHeldBrieflyCloses) {
  // Pressed at the 4th poll: closes there.
  Keys().onPoll = [](int poll) { Keys().keys[kKeyReturn] = poll >= 4 ? 1 : 0; };
  ShowErrorBox("pressed", "", "");
  EXPECT_EQ(Keys().polls, 4);
  // Held when the box comes up, released at the 6th poll and pressed again at the 7th.
  Keys() = Keyboard();
  Keys().keys[kKeyReturn] = 1;
  PollInput();
  Keys().polls = 0;
  Keys().onPoll = [](int poll) { Keys().keys[kKeyReturn] = poll == 6 ? 0 : 1; };
  ShowErrorBox("released", "", "");
  EXPECT_EQ(Keys().polls, 7);
  EXPECT_EQ(GameRuntimeState.RunMode, 1);
}

TEST_F(DrawnErrorBoxTest, ClosingTheWindowDuringTheBoxQuits) {
  // The window closes at the third poll's message processing.
  Keys().onPoll = [](int poll) {
    if (poll == 3) Clock().endFromPump = Clock().pumpCalls + 2;
  };
  ShowErrorBox("closing", "", "");
  EXPECT_EQ(Keys().polls, 3);
  EXPECT_EQ(GameRuntimeState.RunMode, -1);
  EXPECT_EQ(FrameCommandCount, kFrameCommandBudget);
  // Once closed, the next report is logged and quits before it is drawn or waited for.
  GameRuntimeState.RunMode = 1;
  FrameCommandCount = 0;
  Keys().polls = 0;
  ShowErrorBox("after", "", "");
  EXPECT_EQ(Keys().polls, 0);
  EXPECT_EQ(GameRuntimeState.RunMode, -1);
  EXPECT_EQ(FrameCommandCount, kFrameCommandBudget);
  EXPECT_NE(TestSupport::ReadFileText(L"Game_ErrorLog.txt").find("after\r\n"), std::string::npos);
}

// Each case of a table starts with nothing held and the window open.
void FreshKeys() {
  Keys() = Keyboard();
  ResetInputState();
  ResetInputPollMemory();
  Clock().endFromPump = 0;
}

// The hot keys the frame loop ran: F11 and F12 pressed, as seen by each call.
std::vector<std::pair<int, int>>& HotKeyCalls() {
  static std::vector<std::pair<int, int>> calls;
  return calls;
}

TEST_F(DrawnErrorBoxTest, HotKeyInTheBoxIsActedOnOnceByTheFrameLoop) {
  struct Case {
    const char* name;
    int key;
    int downAtPoll;  // the poll from which the key is held; poll 1 is the frame loop's first
    int boxFrame;    // the frame whose scene shows the box
    int boxPolls;    // polls the box made
    std::vector<std::pair<int, int>> calls;  // F11 and F12 pressed at each frame's hot keys
  };
  // Pressed at the frame's poll before the box (the box's own poll no longer sees it pressed),
  // pressed in the box, and held since a frame whose hot keys acted on it: that ends the box and
  // is not acted on again.
  const Case cases[] = {
      {"F12 before the box", kKeyF12, 1, 0, 1, {{0, 1}, {0, 0}, {0, 0}}},
      {"F12 in the box", kKeyF12, 4, 0, 3, {{0, 1}, {0, 0}, {0, 0}}},
      {"F11 in the box", kKeyF11, 3, 0, 2, {{1, 0}, {0, 0}, {0, 0}}},
      {"F12 held since the frame before", kKeyF12, 1, 1, 1, {{0, 1}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshKeys();
    HotKeyCalls().clear();
    const HotKeyHandler previousHandler = SetHotKeyHandler([] {
      HotKeyCalls().emplace_back(GameInputState.fnKeys[kF11Pressed], GameInputState.fnKeys[kF12Pressed]);
    });
    static Case current;
    current = c;
    Keys().onPoll = [](int poll) {
      Keys().keys[static_cast<size_t>(current.key)] = poll >= current.downAtPoll ? 1 : 0;
    };
    CountingScene scene;
    int pollsBefore = 0;
    int pollsAfter = 0;
    scene.onFrame = [&](int frame) {
      if (frame != c.boxFrame) return;
      pollsBefore = Keys().polls;
      ShowErrorBox("under a hot key", "", "");
      pollsAfter = Keys().polls;
    };
    scene.closeAfter = 3;
    RunFrameLoop(scene);
    SetHotKeyHandler(previousHandler);
    EXPECT_EQ(pollsAfter - pollsBefore, c.boxPolls);
    // The hot keys ran once a frame, none while the box waited, and saw the key pressed once.
    EXPECT_EQ(HotKeyCalls(), c.calls);
    EXPECT_EQ(TakeErrorBoxHotKeyRequest(), 0u);
    EXPECT_EQ(GameRuntimeState.RunMode, 1);
  }
}

// The data reloads F11 asked for in test play; each reports a fault of the edited data.
int& DataReloads() {
  static int reloads = 0;
  return reloads;
}

TEST_F(DrawnErrorBoxTest, ABoxRaisedByTheHotKeyItselfDoesNotRunItAgain) {
  struct Case {
    const char* name;
    std::vector<int> f11Down;  // F11 at each poll from the frame loop's first (1: down); later polls up
    int reloads;
  };
  // Poll 1 is frame 0's, poll 2 the reload box's first; a box that ends at its first poll leaves
  // the next frame's poll the one after it.
  const Case cases[] = {
      // Held from the frame that reloads through the box its reload raised and the frames after.
      {"F11 held through the reload's box", {1, 1, 1, 1, 1, 1}, 1},
      // Let go in the box and pressed again there: that press asks for one more reload, whose box
      // sees the key only held.
      {"F11 pressed again in the reload's box", {1, 0, 1, 1, 1, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshKeys();
    GameRuntimeState.RunMode = 1;
    GameRuntimeState.sceneReloadRequest = false;
    DataReloads() = 0;
    const int32_t previousTestPlay = TestPlayFlag;
    TestPlayFlag = 1;
    HotKeyPlatform platform;
    platform.reloadEditedData = [] {
      ++DataReloads();
      ShowErrorBox("Map001.mps", "not found", "");
    };
    const HotKeyPlatform previousPlatform = SetHotKeyPlatform(platform);
    static Case current;
    current = c;
    // After the listed polls F11 is up and decide is held, which closes any later box.
    Keys().onPoll = [](int poll) {
      const size_t at = static_cast<size_t>(poll - 1);
      const bool listed = at < current.f11Down.size();
      Keys().keys[kKeyF11] = listed ? static_cast<uint8_t>(current.f11Down[at]) : 0;
      Keys().keys[kKeyReturn] = listed ? 0 : 1;
    };
    CountingScene scene;
    // The scene carries out the reload the hot key asked for at its next frame.
    scene.onFrame = [](int) { GameRuntimeState.sceneReloadRequest = false; };
    scene.closeAfter = 4;
    RunFrameLoop(scene);
    SetHotKeyPlatform(previousPlatform);
    TestPlayFlag = previousTestPlay;
    EXPECT_EQ(DataReloads(), c.reloads);
    EXPECT_EQ(TakeErrorBoxHotKeyRequest(), 0u);
    EXPECT_EQ(GameRuntimeState.RunMode, 1);
  }
  GameRuntimeState.sceneReloadRequest = false;
}

// Driven by error_box_window_test.py: a known background, the box drawn over it, and the
// window read from the screen while the box waits; decide closes it once the script is done.
TEST_F(DrawnErrorBoxTest, DrawsTheBandAndTheLinesIntoTheWindow) {
  const char* folderText = std::getenv("DV_ERROR_BOX_FOLDER");
  if (folderText == nullptr) {
    GTEST_SKIP() << "run by error_box_window_test.py";
  }
  static std::string folder;
  folder = folderText;
  SetFrameClockSource(FrameClockSource());  // the library's clocks and message processing
  ASSERT_EQ(0, DiVod::DrawScreen_SetTarget(DiVod::kDrawTargetBackScreen));
  DiVod::g_GraphicsSystem.backgroundRed = 200;
  DiVod::g_GraphicsSystem.backgroundGreen = 100;
  DiVod::g_GraphicsSystem.backgroundBlue = 40;
  // The window shows the background first, so it is mapped when the box is flipped.
  for (int i = 0; i < 30; ++i) {
    DiVod::DrawScreen_ClearAll();
    DiVod::DrawScreen_Flip();
    DiVod::Library_ProcessMessages();
    Sleep(10);
  }
  DiVod::DrawScreen_ClearAll();
  Keys().onPoll = [](int poll) {
    if (poll == 1) TestSupport::ReportClientArea();
    Keys().keys[kKeyReturn] = TestSupport::FileExists(folder + "\\done") ? 1 : 0;
  };
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xE3\x82\xA8";  // エ
  ShowErrorBox(wide, "Line two", "Line three");
  EXPECT_EQ(GameRuntimeState.RunMode, 1);
  EXPECT_TRUE(TestSupport::FileExists(folder + "\\done"));
}

}  // namespace
