#pragma once

// The debug window of test play: a modeless dialog beside the game window showing the tail of
// the engine's debug text (DebugLogText, in the game's code page), with a button that saves the
// whole text as DebugLog.txt and opens it. Also the main window's message hook that tracks
// whether it is maximised, and the monitor enumeration callback of start-up.

#include <cstdint>
#include <string>

#include "engine/state/engine_globals.h"  // DebugWindowOpen, DebugWindowRefresh, DebugLogText

// The dialog resource and its controls.
inline constexpr int32_t kDebugDialogResource = 103;
inline constexpr int32_t kDebugTextBox = 1001;
inline constexpr int32_t kDebugKeyLabel = 1003;
inline constexpr int32_t kDebugSaveButton = 1005;
// The most bytes of the debug text the window shows.
inline constexpr size_t kDebugTailBytes = 2000;

// Converts the UTF-8 line to the game's code page, appends it and "\r\n" to DebugLogText and
// asks the window to show the text again.
void AppendDebugLogLine(const std::string& utf8Line);

// Opens the window beside the main window, gives the focus back to the main window and empties
// the debug text. instance holds the dialog resource.
void OpenDebugWindow(void* instance);
void CloseDebugWindow();
// Shows the tail of the debug text, scrolled to its end; clears the refresh flag in every case.
void RefreshDebugWindow();
intptr_t __stdcall DebugWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Writes the debug text as DebugLog.txt in the current folder, opens it and confirms.
void SaveDebugLog();
// The main window's hook: SC_MAXIMIZE and SC_RESTORE set and clear MainWindowMaximized.
intptr_t MainWindowHook(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The debug window's handle, null while none exists.
void* DebugWindowHandle();

// The part of the debug text the window shows: at most the last kDebugTailBytes bytes, from the
// first character boundary of codePage within them, up to the first zero byte, with the stored
// backslash runs shown as "\".
std::string DebugTextTail(const std::string& text, uint32_t codePage);

// 1 after the main window was maximised through its system command, 0 after it was restored.
extern int32_t MainWindowMaximized;

// The monitors start-up enumerated (left, top, right, bottom) and the one it chose.
struct MonitorRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
inline constexpr int32_t kMonitorListCapacity = 32;
struct MonitorRectList {
  MonitorRect rects[kMonitorListCapacity];
  int32_t count = 0;
  int32_t capacity = kMonitorListCapacity;
};
// The callback of EnumDisplayMonitors; list is a MonitorRectList. Always TRUE.
int __stdcall CollectMonitorRect(void* monitor, void* deviceContext, void* rect, intptr_t list);
// The monitor chosen at start-up; ChosenMonitorKnown is 0 when none was recorded, and the window
// then goes beside the main window unclamped.
extern MonitorRect ChosenMonitor;
extern int32_t ChosenMonitorKnown;
// Start-up without a display number: enumerates the monitors and records the one under the mouse
// cursor as ChosenMonitor (ChosenMonitorKnown 0 when none holds it).
void RecordMonitorUnderMouse();

// What the window opens files with, replaceable so that tests see the call; null restores
// ShellExecuteA.
using DebugLogOpener = void (*)(void* owner, const std::string& file);
DebugLogOpener SetDebugLogOpener(DebugLogOpener opener);
