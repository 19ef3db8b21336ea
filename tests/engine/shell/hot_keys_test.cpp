/*
 * Drives the hot-key handler through its visible effects: window scale and mode, frame skip,
 * cursor lock, test-play tools, reset to the title and screenshots. The fixture swaps the
 * handler's platform for one that records into a single shared record, then sets input flags by
 * hand and calls the handler once per simulated frame. Scale, client size, cursor clip and PNG
 * files are still read from the real library and system, so the cases need a running library and a
 * real window. Cases that alter the window have their own fixture, which ends the library after
 * each one. The last case goes through the whole frame loop instead of calling the handler
 * directly.
 */
#include "engine/shell/hot_keys.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/interpreter/variable_store.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/error_box.h"
#include "engine/shell/picture_image_maintenance.h"
#include "engine/shell/input_poll.h"
#include "engine/shell/shell_services.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/font/font_handle.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/engine/interpreter/variable_test_world.h"
#include "tests/engine/shell/frame_loop_support.h"
#include "tests/support/library_session.h"
#include "tests/support/scratch_files.h"
#include "tests/support/shared_library_start.h"

namespace {

using namespace FrameLoopSupport;

// What the hot keys asked of the platform and of the screens they open.
struct Platform {
  // The default work area is large enough for a 640 x 480 window to reach scale 2, so F4 steps
  // instead of maximising unless a case shrinks it.
  int32_t areaWidth = 4000;
  int32_t areaHeight = 3000;
  std::vector<uint32_t> commands;
  std::vector<std::string> calls;
  DiVod::DateRecord time{2024, 3, 7, 9, 5, 1};
  bool snapshotDown = false;
  bool active = true;
  int waits = 0;
};

// The recording hooks capture nothing, so they reach their record through this one static object.
// SetUp assigns a new Platform to it, which keeps one case's commands and calls out of the next.
Platform& Seen() {
  static Platform platform;
  return platform;
}

// Builds the platform that SetUp installs. Window commands and tool screens are only noted down,
// in the order they arrive, so a test can compare the whole sequence and not just the last call.
HotKeyPlatform RecordingPlatform() {
  HotKeyPlatform p;
  p.fullScreenArea = [](int32_t* width, int32_t* height) {
    *width = Seen().areaWidth;
    *height = Seen().areaHeight;
  };
  p.sendSystemCommand = [](uint32_t command) {
    // No command reaches Windows from here, so nothing else would update the maximised flag. The
    // second press of F4 or F11 depends on it to choose restore over maximise.
    Seen().commands.push_back(command);
    // The main window's hook keeps the maximised flag as the real command would.
    if (command == kSystemCommandMaximize) MainWindowMaximized = 1;
    if (command == kSystemCommandRestore) MainWindowMaximized = 0;
  };
  p.windowIsActive = [] { return Seen().active; };
  p.snapshotKeyDown = [] { return Seen().snapshotDown; };
  p.localTime = [](DiVod::DateRecord* time) { *time = Seen().time; };
  // A real wait would block the run, so it is only counted. The screenshot case uses the count to
  // tell that a picture was taken.
  p.waitAnyKey = [] { ++Seen().waits; };
  p.openDebugWindow = [] { Seen().calls.push_back("debug window"); };
  p.showPictureList = [] { Seen().calls.push_back("picture list"); };
  // The flag is folded into the text, so one comparison checks both that the list opened and how
  // it was asked to open.
  p.showVariableList = [](bool reset) {
    Seen().calls.push_back(reset ? "variable list from the left" : "variable list");
  };
  p.reloadEditedData = [] { Seen().calls.push_back("reload"); };
  p.cancelDownload = [] { Seen().calls.push_back("cancel download"); };
  return p;
}

constexpr uint32_t kRestore = kSystemCommandRestore;
constexpr uint32_t kMaximize = kSystemCommandMaximize;

// The hot keys on a running library (software renderer, a 640 x 480 window), the platform
// recorded. The cases share one start; each gives back its graphs and fonts.
class HotKeysTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  // The order matters: the old folder is read before the scratch folder becomes current, and the
  // records are replaced before single fields such as RunMode are set, because the assignment of a
  // whole record would wipe them. Screenshots are written under relative names and therefore land
  // in the scratch folder.
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedLibraryOn(TestSupport::kSoftware, 640, 480, "hot_keys_test"));
    GetCurrentDirectoryW(MAX_PATH, previousFolder_);
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.path().c_str()));
    Seen() = Platform();
    previousPlatform_ = SetHotKeyPlatform(RecordingPlatform());
    ScreenWidth = 640;
    ScreenHeight = 480;
    ScreenScale = 1;
    TileSize = 32;
    TestPlayFlag = 0;
    GameIni = GameIniSettings();
    // A fresh record leaves the hot-key switches on. Cases therefore call SetSwitch mostly to turn
    // a key off, and the keys work without any preparation.
    GameBasicDataRecord = GameBasicData();
    GameRuntimeState = RuntimeState();
    GameRuntimeState.RunMode = 1;
    GameSystemState = SystemState();
    MainWindowMaximized = 0;
    WinKeyRestorePending = 0;
    GameInputState = InputState();
    VariableTestWorld::UseSystemDatabaseWithoutWindowImages();
  }

  void TearDown() override {
    SetHotKeyPlatform(previousPlatform_);
    // Leaves the scratch folder before folder_ is destroyed, since Windows does not remove a
    // directory that is a process's current one.
    SetCurrentDirectoryW(previousFolder_);
    SystemDatabase = Database();
    GameRuntimeState.RunMode = 0;
    // Graphs and fonts belong to the library, so they are deleted only while it is running, and
    // before this case leaves the shared start.
    if (DiVod::System_State().started == 1) {
      DiVod::GraphHandle_DeleteAll();
      DiVod::Font_DeleteAll();
    }
    TestSupport::LeaveSharedLibrary();
  }

  // One frame's hot keys with only that key pressed.
  static void Press(FunctionKeyFlag key, bool shift = false) {
    // Writes the flags straight into the input state, without a poll. They are cleared again after
    // the call, so a later direct HandleHotKeys does not see the key a second time. The shift flag
    // stays as set until the next Press overwrites it.
    GameInputState.fnKeys.fill(0);
    GameInputState.fnKeys[static_cast<size_t>(key)] = 1;
    GameInputState.shiftHeld = shift ? 1 : 0;
    HandleHotKeys(false);
    GameInputState.fnKeys.fill(0);
  }

  // Switch numbers start at 1, so switch 1 is the byte at kBasicByteFirstHotKeySwitch itself. As
  // the cases use them, 1 governs F4, 2 F5, 3 F8, 4 F11, 5 F12 and 6 the screenshot key.
  static void SetSwitch(int32_t n, int8_t value) {
    GameBasicDataRecord.basicBytes[static_cast<size_t>(kBasicByteFirstHotKeySwitch + n - 1)] = value;
  }

  static double Scale() { return DiVod::Window_GetScale(nullptr, nullptr); }

  // Handles the waiting window messages first, so that a size change still in the queue is
  // included. A client rectangle starts at 0, 0, which makes its right and bottom the width and
  // height.
  static std::pair<int, int> ClientSize() {
    DiVod::Library_ProcessMessages();
    RECT client{};
    GetClientRect(static_cast<HWND>(DiVod::Window_GetMainHandle()), &client);
    return {client.right, client.bottom};
  }

 private:
  TestSupport::ScratchFolder folder_{L"hot_keys"};
  wchar_t previousFolder_[MAX_PATH] = {};
  HotKeyPlatform previousPlatform_;
};

// Month and day are joined without a separator, so 7 March gives 0307. The year 999 shows that the
// year is written as it is, while the other fields take two digits.
TEST_F(HotKeysTest, ScreenshotFileNamesArePaddedExceptTheYear) {
  struct Case {
    DiVod::DateRecord time;
    const char* name;
  };
  const Case cases[] = {
      {{2024, 3, 7, 9, 5, 1}, "ScreenShot_2024_0307_09_05_01.png"},
      {{2031, 12, 31, 23, 59, 58}, "ScreenShot_2031_1231_23_59_58.png"},
      {{999, 1, 1, 0, 0, 0}, "ScreenShot_999_0101_00_00_00.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenshotFileName(c.time), c.name);
}

// Cases that change the window's size, style or mode: they take over a start whose window no case
// changed, and end it. Their suite is declared after the first case above, so that it runs after
// the shared cases and its first case takes over their start.
class HotKeysWindowTest : public HotKeysTest {
 protected:
  // The base teardown still deletes graphs and fonts through the library, so it has to run before
  // the library is ended.
  void TearDown() override {
    HotKeysTest::TearDown();
    TestSupport::EndSharedLibrary();
  }
};

TEST_F(HotKeysWindowTest, F4StepsTheWindowScaleOrMaximisesWhenTheNextStepDoesNotFit) {
  ASSERT_EQ(ClientSize(), std::make_pair(640, 480));
  // A work area of exactly 2.01 times the screen takes the next step.
  Seen().areaWidth = 1287;
  // Twice the screen with the margin is 640 x 2.01 = 1286.4 by 480 x 2.01 = 964.8, so 1287 x 965
  // is the smallest area in whole pixels that holds it. The last part of the case uses 964, which
  // is below 964.8.
  Seen().areaHeight = 965;
  Press(kF4Pressed);
  EXPECT_NEAR(Scale(), 2.0, 1e-9);
  EXPECT_EQ(ClientSize(), std::make_pair(1280, 960));
  // A scale step also sends a restore, even though the window was not maximised.
  EXPECT_EQ(Seen().commands, std::vector<uint32_t>{kRestore});
  // Scale 3 would need 1926 x 1445: the window is maximised without its frame instead.
  Press(kF4Pressed);
  EXPECT_EQ(Seen().commands, (std::vector<uint32_t>{kRestore, kMaximize}));
  // Maximising leaves the stored scale alone. Only the next press, which restores the window, sets
  // it back to 1.
  EXPECT_NEAR(Scale(), 2.0, 1e-9);
  // On the maximised window F4 comes back to scale 1.
  Press(kF4Pressed);
  EXPECT_EQ(Seen().commands, (std::vector<uint32_t>{kRestore, kMaximize, kRestore}));
  EXPECT_NEAR(Scale(), 1.0, 1e-9);
  EXPECT_EQ(ClientSize(), std::make_pair(640, 480));
  // One pixel short in height: no step.
  Seen().commands.clear();
  Seen().areaHeight = 964;
  Press(kF4Pressed);
  // The window is at scale 1 and not maximised here, so the missing pixel alone decides. F4 still
  // acts, by maximising.
  EXPECT_EQ(Seen().commands, std::vector<uint32_t>{kMaximize});
}

// System variable 138 through the shell's own services: read as the mode in force, written as
// the switch between window, virtual full screen and back, the window keeping its scale unless it
// comes from a maximised window or from full screen.
TEST_F(HotKeysWindowTest, ScreenModeVariableReadsAndSwitchesTheMode) {
  InstallShellServices();
  // The variable's values are 0 for a window, 1 for virtual full screen, which is a maximised
  // window, and 2 for full screen.
  constexpr int32_t kScreenMode = kSystemVariableFirst + 138;
  VariableStore& store = GameVariableStore;
  EXPECT_EQ(store.ReadIntVariable(kScreenMode), 0);
  store.WriteIntVariable(kScreenMode, 1);
  EXPECT_EQ(Seen().commands, std::vector<uint32_t>{kMaximize});
  EXPECT_EQ(store.ReadIntVariable(kScreenMode), 1);
  store.WriteIntVariable(kScreenMode, 0);
  EXPECT_EQ(Seen().commands, (std::vector<uint32_t>{kMaximize, kRestore}));
  EXPECT_EQ(store.ReadIntVariable(kScreenMode), 0);
  EXPECT_NEAR(Scale(), 1.0, 1e-9);
  EXPECT_EQ(ClientSize(), std::make_pair(640, 480));

  // Sets a scale other than 1 behind the variable's back. Writing 0 to a plain window must then
  // leave it, whereas writing 0 after a maximise, as above, resets it to 1.
  DiVod::Window_SetScale(2.0, -1.0);
  store.WriteIntVariable(kScreenMode, 0);
  EXPECT_NEAR(Scale(), 2.0, 1e-9) << "a window keeps its scale";
  // Only the setting is changed, not the real window. The variable reads 2 from it at once, which
  // shows that the mode is derived from the flag and not remembered from the last write.
  GameIni.WindowModeFlag = 0;
  EXPECT_EQ(store.ReadIntVariable(kScreenMode), 2);
  store.WriteIntVariable(kScreenMode, 0);
  EXPECT_EQ(GameIni.WindowModeFlag, 1);
  EXPECT_NEAR(Scale(), 1.0, 1e-9) << "from full screen the window comes back at scale 1";

  Seen().commands.clear();
  // Values outside 0 to 2 are ignored: no command is sent and the mode stays as it was.
  for (const int32_t ignored : {3, -1}) store.WriteIntVariable(kScreenMode, ignored);
  EXPECT_TRUE(Seen().commands.empty());
  EXPECT_EQ(store.ReadIntVariable(kScreenMode), 0);
}

TEST_F(HotKeysWindowTest, F4InFullScreenOnlySetsScaleOneAndTheSwitchTurnsItOff) {
  Seen().areaWidth = 4000;
  // Goes to scale 2 first, since a reset to 1 could not be seen on a window already at 1.
  Press(kF4Pressed);
  ASSERT_NEAR(Scale(), 2.0, 1e-9);
  GameIni.WindowModeFlag = 0;
  Press(kF4Pressed);
  EXPECT_NEAR(Scale(), 1.0, 1e-9);
  // The one restore comes from the first press. In full screen F4 changed the scale without
  // sending a window command.
  EXPECT_EQ(Seen().commands, std::vector<uint32_t>{kRestore});
  GameIni.WindowModeFlag = 1;
  // With the switch on, this press would step from 1 to 2, as the first one did. An unchanged
  // scale and command count show that it was ignored.
  SetSwitch(1, 0);
  Press(kF4Pressed);
  EXPECT_NEAR(Scale(), 1.0, 1e-9);
  EXPECT_EQ(Seen().commands.size(), 1u);
}

TEST_F(HotKeysTest, F5CyclesTheFrameSkipSettingAndTheSpeedFactor) {
  struct Step {
    int32_t setting;
    double factor;
  };
  // The setting runs 1, 2, 0 and then 1 again, and the factor halves with each step: 1, 0.5, 0.25.
  // These fractions are exact in binary, so the doubles can be compared with EXPECT_EQ.
  const Step steps[] = {{1, 0.5}, {2, 0.25}, {0, 1.0}, {1, 0.5}};
  for (const Step& step : steps) {
    Press(kF5Pressed);
    EXPECT_EQ(GameSystemState.frameSkipSetting, step.setting);
    EXPECT_EQ(FrameSkip, step.setting);
    EXPECT_EQ(GameSystemState.frameTimeFactor, step.factor);
  }
  // A setting out of range comes back into it.
  GameSystemState.frameSkipSetting = -7;
  Press(kF5Pressed);
  EXPECT_EQ(GameSystemState.frameSkipSetting, 0);
  // The setting is 0 here, so a press that still worked would show up as 1.
  SetSwitch(2, 0);
  Press(kF5Pressed);
  EXPECT_EQ(GameSystemState.frameSkipSetting, 0);
}

TEST_F(HotKeysTest, F8SwitchesTheTitleFormWithATruncatingRemainder) {
  struct Case {
    int32_t before, after;
  };
  // The results follow (before + 1) % 2 with C++'s remainder, which keeps the sign. From -10 that
  // is -9 % 2 = -1, and from -1 it is 0, so the value -10, which the cursor lock and the
  // screenshot leave behind, needs two presses to get back to 0.
  const Case cases[] = {{0, 1}, {1, 0}, {-10, -1}, {-1, 0}};
  for (const Case& c : cases) {
    GameRuntimeState.infoMode = c.before;
    Press(kF8Pressed);
    EXPECT_EQ(GameRuntimeState.infoMode, c.after) << c.before;
  }
  SetSwitch(3, 0);
  Press(kF8Pressed);
  EXPECT_EQ(GameRuntimeState.infoMode, 0);
}

TEST_F(HotKeysTest, F9LocksTheCursorWhenAllowedAndOpensTheVariableListInTestPlay) {
  GameRuntimeState.cursorLockAllowed = 1;
  GameRuntimeState.mouseLock = 0;
  GameRuntimeState.infoMode = 1;
  // The lock is a real clip of the system cursor, read back with GetClipCursor. At scale 1 it has
  // the size of the client area, 640 x 480.
  Press(kF9Pressed);
  EXPECT_EQ(GameRuntimeState.mouseLock, 1);
  EXPECT_EQ(GameRuntimeState.infoMode, -10);
  RECT clip{};
  GetClipCursor(&clip);
  EXPECT_EQ(clip.right - clip.left, 640);
  EXPECT_EQ(clip.bottom - clip.top, 480);
  Press(kF9Pressed);
  EXPECT_EQ(GameRuntimeState.mouseLock, 0);
  GetClipCursor(&clip);
  // Without a lock the clip is the whole desktop, so this check needs a desktop wider than 640
  // pixels.
  EXPECT_GT(clip.right - clip.left, 640);
  EXPECT_TRUE(Seen().calls.empty());
  // Not allowed: the lock stays; in test play the list opens either way.
  GameRuntimeState.cursorLockAllowed = 0;
  TestPlayFlag = 1;
  GameRuntimeState.infoMode = 1;
  Press(kF9Pressed);
  EXPECT_EQ(GameRuntimeState.mouseLock, 0);
  EXPECT_EQ(GameRuntimeState.infoMode, 1);
  EXPECT_EQ(Seen().calls, std::vector<std::string>{"variable list from the left"});
}

TEST_F(HotKeysTest, TestPlayToolsOpenOnlyInTestPlay) {
  // Outside test play the three keys open nothing. F9 is left out of the second half because the
  // case before this one covers its list.
  for (FunctionKeyFlag key : {kF3Pressed, kF7Pressed, kF9Pressed}) Press(key);
  EXPECT_TRUE(Seen().calls.empty());
  TestPlayFlag = 1;
  Press(kF3Pressed);
  Press(kF7Pressed);
  EXPECT_EQ(Seen().calls, (std::vector<std::string>{"debug window", "picture list"}));
}

TEST_F(HotKeysWindowTest, F11OutsideTestPlayMaximisesWithoutFrameAndBackKeepingWindowMode) {
  Press(kF11Pressed);
  EXPECT_EQ(Seen().commands, std::vector<uint32_t>{kMaximize});
  // The maximise is virtual full screen, so the setting still says window mode. Only real full
  // screen has the flag at 0.
  EXPECT_EQ(GameIni.WindowModeFlag, 1);
  Press(kF11Pressed);
  EXPECT_EQ(Seen().commands, (std::vector<uint32_t>{kMaximize, kRestore}));
  EXPECT_NEAR(Scale(), 1.0, 1e-9);
  EXPECT_EQ(GameIni.WindowModeFlag, 1);
  // From full screen: a window at scale 1.
  GameIni.WindowModeFlag = 0;
  Press(kF11Pressed);
  EXPECT_EQ(GameIni.WindowModeFlag, 1);
  EXPECT_NEAR(Scale(), 1.0, 1e-9);
  // Switch 4 off: nothing; in test play F11 alone never switches.
  SetSwitch(4, 0);
  Seen().commands.clear();
  Press(kF11Pressed);
  EXPECT_TRUE(Seen().commands.empty());
  // Nor is there a reload: that belongs to F11 in test play, and test play is off here.
  EXPECT_TRUE(Seen().calls.empty());
}

// Each engine graphic is loaded once per screen-mode change: the library's rebuild leaves its
// restore to the engine, which reloads everything once the new mode is set. The software renderer
// rebuilt at the same mode (back into exclusive full screen) lost nothing: no graphic is loaded.
int graphicLoads[2] = {};

TEST_F(HotKeysWindowTest, AScreenModeChangeReloadsTheGraphicsOnce) {
  GraphicsRestoreSteps counting;
  counting.loadChoiceWindowGraphics = [] {};
  counting.loadMessageCursor = [] {};
  counting.reloadGraphicCache = [](int32_t mode) { ++graphicLoads[mode != 0 ? 1 : 0]; };
  counting.loadIcons = [] {};
  counting.reloadPictureGraphics = [](int32_t) {};
  counting.createWorkScreens = [] {};
  counting.reloadTransitionRule = [] {};
  const GraphicsRestoreSteps previous = SetGraphicsRestoreSteps(counting);
  DiVod::GraphicsConfig_SetRestoreCallback(OnGraphicsRestored);
  DiVod::GraphicsConfig_SetFullScreenResolutionPolicy(0);
  struct Step {
    const char* name;
    void (*change)();
    int inPlace, anew, windowMode;
  };
  // The steps form a chain: each starts in the mode the one before it left, so their order cannot
  // be changed freely. The last number is the expected window mode, 0 for full screen and 1 for a
  // window.
  const Step steps[] = {
      {"138 = 2: full screen", [] { ChangeScreenMode(2); }, 0, 1, 0},
      {"138 = 0: back to a window", [] { ChangeScreenMode(0); }, 0, 1, 1},
      {"138 = 2 again", [] { ChangeScreenMode(2); }, 0, 1, 0},
      {"138 = 1: virtual full screen from full screen", [] { ChangeScreenMode(1); }, 0, 1, 1},
      {"138 = 2 once more", [] { ChangeScreenMode(2); }, 0, 1, 0},
      {"F11 from full screen", [] { Press(kF11Pressed); }, 0, 1, 1},
      {"a rebuild at the same mode", [] { DiVod::GraphicsSystem_RestoreDevice(); }, 0, 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    graphicLoads[0] = graphicLoads[1] = 0;
    step.change();
    EXPECT_EQ(graphicLoads[0], step.inPlace) << "reloads into the existing graphs";
    EXPECT_EQ(graphicLoads[1], step.anew) << "reloads as new graphs";
    // Asks the library for its own mode, not the Game.ini setting, to show that the change really
    // reached the window.
    EXPECT_EQ(DiVod::Window_State().windowMode, step.windowMode);
  }
  SetGraphicsRestoreSteps(previous);
  DiVod::GraphicsConfig_SetRestoreCallback(nullptr);
}

TEST_F(HotKeysWindowTest, InTestPlayShiftF11SwitchesAndF11AloneReloadsWithItsNotice) {
  TestPlayFlag = 1;
  // Shift+F11 still switches with switch 4 off, so in test play that switch does not hold it back.
  SetSwitch(4, 0);
  Press(kF11Pressed, true);
  EXPECT_EQ(Seen().commands, std::vector<uint32_t>{kMaximize});
  EXPECT_TRUE(Seen().calls.empty());
  GameSystemState.baseFontSize = 22;
  Press(kF11Pressed);
  // Still the single maximise from the first press: F11 alone reloaded without touching the
  // window.
  EXPECT_EQ(Seen().commands.size(), 1u);
  EXPECT_EQ(Seen().calls, std::vector<std::string>{"reload"});
  // The reload also asks for the scene to be loaded again and the screen to be cleared, so the
  // running scene picks up the new data.
  EXPECT_TRUE(GameRuntimeState.sceneReloadRequest);
  EXPECT_EQ(GameRuntimeState.clearScreenRequest, 1);
}

TEST_F(HotKeysTest, F12ResetsToTheTitleOnlyWhenBothSettingsAllowIt) {
  struct Case {
    const char* name;
    int32_t f12Reset;
    int8_t switchValue;
    bool resets;
  };
  // Both settings count as on when they are not zero, which the last row checks with 2 and 5.
  const Case cases[] = {
      {"Game.ini off", 0, 1, false},
      {"switch off", 1, 0, false},
      {"both on", 1, 1, true},
      {"any non-zero setting", 2, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen().calls.clear();
    // A case that resets leaves RunMode at 0 and the other marks set, so they are put back before
    // each row.
    GameRuntimeState.RunMode = 1;
    GameRuntimeState.sceneReloadRequest = false;
    TitleReturnReason = 0;
    GameIni.F12_Reset = c.f12Reset;
    SetSwitch(5, c.switchValue);
    Press(kF12Pressed);
    EXPECT_EQ(GameRuntimeState.RunMode, c.resets ? 0 : 1);
    EXPECT_EQ(TitleReturnReason, c.resets ? 1 : 0);
    // The loop does not clear this variable, yet it is 1 after both resetting rows. It is
    // therefore set to 1 and not counted up.
    EXPECT_EQ(static_cast<int32_t>(GameSystemState.variables[kSysResetHistory]), c.resets ? 1 : 0);
    EXPECT_EQ(GameRuntimeState.sceneReloadRequest, c.resets);
    EXPECT_EQ(Seen().calls,
              c.resets ? std::vector<std::string>{"cancel download"} : std::vector<std::string>{});
  }
}

TEST_F(HotKeysTest, WindowsKeyRestoresOnTheNextActiveFullScreenCall) {
  GameIni.WindowModeFlag = 0;
  // Full screen and an active window already hold in this call, but it only notes the key. The
  // restore needs a later call.
  GameInputState.winKeyPressed = 1;
  HandleHotKeys(false);
  EXPECT_EQ(WinKeyRestorePending, 1);
  // Without the release each following call would note the key again, and the pending flag could
  // not show when the restore happened.
  GameInputState.winKeyPressed = 0;
  // In a window the restore waits.
  GameIni.WindowModeFlag = 1;
  HandleHotKeys(false);
  EXPECT_EQ(WinKeyRestorePending, 1);
  GameIni.WindowModeFlag = 0;
  // Full screen alone is not enough: while the window is inactive the request stays pending.
  Seen().active = false;
  HandleHotKeys(false);
  EXPECT_EQ(WinKeyRestorePending, 1);
  Seen().active = true;
  HandleHotKeys(false);
  EXPECT_EQ(WinKeyRestorePending, 0);
  EXPECT_NEAR(Scale(), 1.0, 1e-9);
}

// PNG stores its numbers with the highest byte first: 00 00 02 80 is 2 x 256 + 128 = 640. The
// bytes are widened to unsigned before the shift, as moving a high byte up by 24 could overflow a
// signed int.
uint32_t ReadBigEndian(const unsigned char* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

TEST_F(HotKeysTest, ScreenshotKeyWritesThePngWaitsForAKeyAndRedrawsTheTitle) {
  GameRuntimeState.infoMode = 1;
  // Held in the input state, or reported by the platform with PrintScreen enabled.
  struct Case {
    const char* name;
    uint8_t held;
    bool platformDown;
    uint8_t enabled;
    int32_t flag;
    bool takes;
  };
  // The key's enable flag matters only for the platform's own report. The first row takes a
  // picture from the held flag although the key is disabled.
  const Case cases[] = {
      {"held", 1, false, 0, 1, true},
      {"platform key, enabled", 0, true, 1, 1, true},
      {"platform key, disabled", 0, true, 0, 1, false},
      {"Game.ini off", 1, false, 1, 0, false},
  };
  int second = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new second gives each row its own file name, so a picture from an earlier row cannot pass
    // for this one.
    Seen().time.second = ++second;
    const std::string name = ScreenshotFileName(Seen().time);
    const int waits = Seen().waits;
    GameInputState.screenshotKeyHeld = c.held;
    GameInputState.keyEnabled[kPrintScreenKey] = c.enabled;
    Seen().snapshotDown = c.platformDown;
    GameIni.ScreenShotFlag = c.flag;
    GameRuntimeState.infoMode = 1;
    HandleHotKeys(false);
    std::FILE* file = std::fopen(name.c_str(), "rb");
    EXPECT_EQ(file != nullptr, c.takes);
    EXPECT_EQ(Seen().waits - waits, c.takes ? 1 : 0);
    // A picture changes infoMode from 1 to -10, the same value the cursor lock sets, which makes
    // the title be written anew. Without a picture it stays 1.
    EXPECT_EQ(GameRuntimeState.infoMode, c.takes ? -10 : 1);
    if (file == nullptr) continue;
    // The first 24 bytes are the 8-byte signature, the length and name of the header chunk, then
    // the width at 16 and the height at 20. The signature's first byte is not a letter, so "PNG"
    // starts at byte 1.
    unsigned char header[24] = {};
    EXPECT_EQ(std::fread(header, 1, sizeof header, file), sizeof header);
    std::fclose(file);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 1, 3), "PNG");
    EXPECT_EQ(ReadBigEndian(header + 16), 640u);
    EXPECT_EQ(ReadBigEndian(header + 20), 480u);
  }
  // Not while the window is inactive, nor with switch 6 off.
  GameIni.ScreenShotFlag = 1;
  GameInputState.screenshotKeyHeld = 1;
  const int waits = Seen().waits;
  Seen().active = false;
  HandleHotKeys(false);
  Seen().active = true;
  SetSwitch(6, 0);
  HandleHotKeys(false);
  EXPECT_EQ(Seen().waits, waits);
}

// F11 and F12 pressed while an error box waits act once, through the frame loop, after the
// frame that showed the box.
TEST_F(HotKeysWindowTest, KeysTakenByTheErrorBoxActOnceAfterThatFrame) {
  Clock() = SimulatedClock();
  Clock().now = 50000000;
  const FrameClockSource previousClock = SetFrameClockSource(SimulatedSource());
  const InputSource previousInput = SetInputSource(KeyboardSource());
  const ErrorBoxPresenter previousPresenter = SetErrorBoxPresenter(&DrawErrorBox);
  struct Case {
    const char* name;
    int key;
    int32_t runModeAfter;
    std::vector<uint32_t> commands;
  };
  const Case cases[] = {
      {"F12 returns to the title", kKeyF12, 0, {}},
      {"F11 maximises once", kKeyF11, 1, {kMaximize}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keyboard, input record and poll memory are all reset, so that a key still down at the end of
    // one row does not reach the next.
    Keys() = Keyboard();
    ResetInputState();
    ResetInputPollMemory();
    Clock().endFromPump = 0;
    Seen().commands.clear();
    TitleReturnReason = 0;
    GameRuntimeState.RunMode = 1;
    GameRuntimeState.sceneReloadRequest = false;
    MainWindowMaximized = 0;
    // Static so that the keyboard hook below can read it without a capture.
    static int key;
    key = c.key;
    // Down from the box's second poll on: the box records it and closes.
    Keys().onPoll = [](int poll) { Keys().keys[static_cast<size_t>(key)] = poll >= 3 ? 1 : 0; };
    CountingScene scene;
    // A start value that neither field takes in this case, so the checks fail if the box was never
    // shown.
    int32_t runModeAfterBox = -5;
    int32_t reasonAfterBox = -5;
    scene.onFrame = [&](int frame) {
      // Only the first frame shows the box. The later frames are there to catch a key that acts a
      // second time.
      if (frame != 0) return;
      ShowErrorBox("under a hot key", "", "");
      runModeAfterBox = GameRuntimeState.RunMode;
      reasonAfterBox = TitleReturnReason;
    };
    scene.closeAfter = 3;
    RunFrameLoop(scene);
    // Nothing acted while the command under the box was still running.
    EXPECT_EQ(runModeAfterBox, 1);
    EXPECT_EQ(reasonAfterBox, 0);
    EXPECT_EQ(GameRuntimeState.RunMode, c.runModeAfter);
    EXPECT_EQ(TitleReturnReason, c.key == kKeyF12 ? 1 : 0);
    // The return to the title sets RunMode to 0 and ends the loop after one frame. F11 leaves it
    // running until closeAfter stops it at three.
    EXPECT_EQ(scene.frames.size(), c.key == kKeyF12 ? 1u : 3u);
    // The key stays down through the remaining frames. If F11 acted twice, a restore would follow
    // the maximise.
    EXPECT_EQ(Seen().commands, c.commands);
  }
  // The presenter and both sources are shared by the whole program, so they are handed back for
  // the tests that follow.
  SetErrorBoxPresenter(previousPresenter);
  SetInputSource(previousInput);
  SetFrameClockSource(previousClock);
}

}  // namespace
