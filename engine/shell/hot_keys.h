#pragma once

// The function keys the frame loop answers after each frame's scene step: window size (F4),
// pseudo full screen (F11, Shift+F11 in test play), frame skipping (F5), the title-bar
// information (F8), the cursor lock (F9), the shown text to the clipboard (F2), a screenshot, the
// reset to the title (F12), the restore after leaving full screen with the Windows key, and the
// test-play tools (debug window F3, picture list F7, variable list F9, reload of the edited data
// F11). Each key is checked independently, in a fixed order, every frame.

#include <cstdint>
#include <string>

#include "media/system/system_time.h"

// 1 after a Windows key press: the next call in full screen with the window active restores the
// window scale and the graphics.
extern int32_t WinKeyRestorePending;

// Keys of the picture-enable table and switches of the basic game data the hot keys read.
inline constexpr int32_t kPrintScreenKey = 183;
// Basic byte of hot-key switch 1 (F4); switches 2 to 6 (F5, F8, F11 outside test play, F12,
// the screenshot) follow it.
inline constexpr int32_t kBasicByteFirstHotKeySwitch = 22;

// The flag its callers pass is not read.
void HandleHotKeys(bool unused);

// The screenshot's file name for the local time: "ScreenShot_2024_0307_09_05_01.png".
std::string ScreenshotFileName(const DiVod::DateRecord& time);

// The screen mode of system variable 138: 0 window, 1 virtual full screen (the window maximised
// without a frame), 2 full screen.
int32_t CurrentScreenMode();
// Switches to that mode; other values do nothing.
void ChangeScreenMode(int32_t mode);

// What the hot keys ask of the platform and of the screens they open, replaceable so that tests
// see the calls and answer for the display and the clock; null members take the real ones.
struct HotKeyPlatform {
  // The full-screen work area (SM_CXFULLSCREEN by SM_CYFULLSCREEN).
  void (*fullScreenArea)(int32_t* width, int32_t* height) = nullptr;
  // WM_SYSCOMMAND with SC_RESTORE or SC_MAXIMIZE to the main window.
  void (*sendSystemCommand)(uint32_t command) = nullptr;
  // Whether the main window is active.
  bool (*windowIsActive)() = nullptr;
  // Whether the platform reports the PrintScreen key down now.
  bool (*snapshotKeyDown)() = nullptr;
  void (*localTime)(DiVod::DateRecord* time) = nullptr;
  void (*waitAnyKey)() = nullptr;
  void (*openDebugWindow)() = nullptr;
  void (*showPictureList)() = nullptr;
  void (*showVariableList)(bool resetOffset) = nullptr;
  void (*reloadEditedData)() = nullptr;
  void (*cancelDownload)() = nullptr;
};
// Installs a table and returns the previous one.
HotKeyPlatform SetHotKeyPlatform(const HotKeyPlatform& platform);

inline constexpr uint32_t kSystemCommandRestore = 0xF120;
inline constexpr uint32_t kSystemCommandMaximize = 0xF030;

// Replaces the whole of HandleHotKeys (null: the hot keys above), for tests of the frame loop
// that only watch when it runs; returns the previous handler.
using HotKeyHandler = void (*)();
HotKeyHandler SetHotKeyHandler(HotKeyHandler handler);
