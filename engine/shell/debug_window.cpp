/*
 * Keeps a running debug text and shows its end in a dialog beside the main window, with a button
 * that saves the text to a file and opens it. Appending only extends the text and raises a refresh
 * flag; RefreshDebugWindow lowers the flag and rebuilds the text box. Opening the dialog empties
 * the text, so lines appended earlier are dropped. The monitor found under the mouse limits the
 * dialog's position, so it has to be recorded before opening to have an effect.
 */
#include "engine/shell/debug_window.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <shellapi.h>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/text_conversion.h"
#include "engine/shell/error_box.h"
#include "media/system/window.h"

int32_t MainWindowMaximized = 0;
MonitorRect ChosenMonitor;
// ChosenMonitor may hold an older rectangle while this is 0, so test it first.
int32_t ChosenMonitorKnown = 0;

namespace {

constexpr char kDebugLogFile[] = "DebugLog.txt";
// How a designer's backslash is stored in the debug text.
constexpr char kStoredBackslash[] = "\x01\x02\x01";
// Pixels kept between the debug window and the chosen monitor's right edge.
constexpr int kMonitorEdgeRoom = 200;

HWND DebugWindow = nullptr;
HWND MainWindow = nullptr;

void OpenWithShell(void* owner, const std::string& file) {
  ShellExecuteA(static_cast<HWND>(owner), nullptr, file.c_str(), "", nullptr, SW_SHOWNORMAL);
}

DebugLogOpener& Opener() {
  static DebugLogOpener opener = OpenWithShell;
  return opener;
}

std::string RestoreBackslashes(const std::string& text) {
  return ReplaceAll(text, std::string(kStoredBackslash, 3), "\\");
}

// The code page named by the game's locale text: the number after its dot.
uint32_t GameCodePage() {
  const char* locale = CurrentDataLocale();
  const char* dot = locale != nullptr ? std::strrchr(locale, '.') : nullptr;
  // A locale ending in ".932" gives 932; a null locale or one without a dot falls back to the
  // system's ANSI code page.
  return dot != nullptr ? static_cast<uint32_t>(std::strtoul(dot + 1, nullptr, 10)) : CP_ACP;
}

}  // namespace

void AppendDebugLogLine(const std::string& utf8Line) {
  DebugLogText += Utf8ToCodePage(utf8Line, CurrentDataLocale());
  DebugLogText += "\r\n";
  DebugWindowRefresh = 1;
}

// Walks from the beginning in whole characters, because a cut at a fixed byte could split a
// double-byte character. With a cut at 5 and only two-byte characters, start runs 0, 2, 4, 6, and
// the tail is one byte under the limit.
std::string DebugTextTail(const std::string& text, uint32_t codePage) {
  const size_t cut = text.size() > kDebugTailBytes ? text.size() - kDebugTailBytes : 0;
  size_t start = 0;
  while (start < cut) {
    const bool lead = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[start])) != 0 && start + 1 < text.size();
    start += lead ? 2 : 1;
  }
  std::string tail = text.substr(start);
  // Text after an embedded zero byte is dropped.
  const size_t zero = tail.find('\0');
  if (zero != std::string::npos) tail.resize(zero);
  return RestoreBackslashes(tail);
}

// Returns the opener in use so the caller can put it back; null selects the shell again.
DebugLogOpener SetDebugLogOpener(DebugLogOpener opener) {
  const DebugLogOpener previous = Opener();
  Opener() = opener != nullptr ? opener : OpenWithShell;
  return previous;
}

void* DebugWindowHandle() { return DebugWindow; }

void OpenDebugWindow(void* instance) {
  MainWindow = static_cast<HWND>(DiVod::Window_GetMainHandle());
  // A Unicode dialog: its own texts and the game's text show whatever the system's code page.
  DebugWindow = CreateDialogParamW(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEW(kDebugDialogResource),
                                   MainWindow, reinterpret_cast<DLGPROC>(DebugWindowProc), 0);
  DiVod::Window_SetDialogHandle(DebugWindow);
  if (DebugWindow != nullptr) {
    RECT main{};
    GetWindowRect(MainWindow, &main);
    int x = main.right + 2;
    // With the main window's right edge at 1900 and the monitor's at 1920, x becomes 1720 instead
    // of 1902, so part of the dialog stays on that monitor.
    if (ChosenMonitorKnown != 0) x = std::min(x, static_cast<int>(ChosenMonitor.right) - kMonitorEdgeRoom);
    SetWindowPos(DebugWindow, nullptr, x, main.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(DebugWindow, SW_SHOW);
  }
  // Showing the dialog can take the keyboard focus, so it is handed back to the main window.
  SetFocus(MainWindow);
  DebugLogText.clear();
  DebugWindowRefresh = 1;
  DebugWindowOpen = 1;
}

void CloseDebugWindow() {
  DebugWindowOpen = 0;
  if (DebugWindow != nullptr) DestroyWindow(DebugWindow);
  DebugWindow = nullptr;
  DiVod::Window_SetDialogHandle(nullptr);
}

void RefreshDebugWindow() {
  // Lowered before the early return, so a request made while the window is closed does not stay
  // pending.
  DebugWindowRefresh = 0;
  if (DebugWindow == nullptr || DebugWindowOpen != 1) return;
  HWND box = GetDlgItem(DebugWindow, kDebugTextBox);
  const int column = GetScrollPos(box, SB_HORZ);
  SendMessageA(box, WM_SETREDRAW, FALSE, 0);
  const uint32_t codePage = GameCodePage();
  const std::string tail = DebugTextTail(DebugLogText, codePage);
  // One wide character per byte is enough room, since no character decodes to more units than it
  // has bytes.
  std::wstring shown(tail.size(), L'\0');
  const int length = MultiByteToWideChar(codePage, 0, tail.data(), static_cast<int>(tail.size()), shown.data(),
                                         static_cast<int>(shown.size()));
  shown.resize(static_cast<size_t>(std::max(length, 0)));
  SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.c_str()));
  // Setting the text resets the scrolling, so the column is restored and an oversized line count
  // moves the view to the end.
  SendMessageA(box, EM_LINESCROLL, column / 6, 65535);
  SendMessageA(box, WM_SETREDRAW, TRUE, 0);
}

intptr_t __stdcall DebugWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == WM_CLOSE) {
    DebugWindowOpen = 0;
    DestroyWindow(static_cast<HWND>(window));
    // Only the current dialog's handle is forgotten.
    if (window == DebugWindow) {
      DebugWindow = nullptr;
      DiVod::Window_SetDialogHandle(nullptr);
    }
  } else if (message == WM_COMMAND && LOWORD(wParam) == kDebugSaveButton) {
    DiVod::Window_SetAlwaysRun(1);
    SaveDebugLog();
    // Puts back the configured value after the forced 1 that covers the save and its message box.
    DiVod::Window_SetAlwaysRun(AlwaysRunValue);
    SetFocus(static_cast<HWND>(window));
    SetFocus(MainWindow);
  }
  return 0;
}

void SaveDebugLog() {
  const std::string text = RestoreBackslashes(ReplaceAll(DebugLogText, "\r\n", "\n"));
  WriteTextFile(text, kDebugLogFile);
  Opener()(MainWindow, kDebugLogFile);
  ShowErrorBox(GetMessageText(L"デバッグウィンドウの内容をDebugLog.txtにセーブしました"), std::string(), std::string());
}

intptr_t MainWindowHook(void*, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == WM_SYSCOMMAND) {
    if (wParam == SC_RESTORE) MainWindowMaximized = 0;
    if (wParam == SC_MAXIMIZE) MainWindowMaximized = 1;
  }
  return 0;
}

void RecordMonitorUnderMouse() {
  ChosenMonitorKnown = 0;
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return;
  MonitorRectList monitors;
  EnumDisplayMonitors(nullptr, nullptr, reinterpret_cast<MONITORENUMPROC>(CollectMonitorRect),
                      reinterpret_cast<LPARAM>(&monitors));
  for (int32_t k = 0; k < monitors.count; ++k) {
    const MonitorRect& monitor = monitors.rects[k];
    // Right and bottom edges are exclusive: x = 1920 belongs to the monitor starting there, not
    // the one ending there.
    if (cursor.x >= monitor.left && cursor.x < monitor.right && cursor.y >= monitor.top && cursor.y < monitor.bottom) {
      ChosenMonitor = monitor;
      ChosenMonitorKnown = 1;
      return;
    }
  }
}

int __stdcall CollectMonitorRect(void*, void*, void* rect, intptr_t list) {
  auto* monitors = reinterpret_cast<MonitorRectList*>(list);
  const auto* area = static_cast<const RECT*>(rect);
  if (monitors != nullptr && area != nullptr && monitors->count < monitors->capacity) {
    monitors->rects[monitors->count] = {area->left, area->top, area->right, area->bottom};
    ++monitors->count;
  }
  // TRUE continues the enumeration even when the list is full; further monitors are then skipped.
  return TRUE;
}
