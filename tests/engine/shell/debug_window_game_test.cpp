// ctest: RUN_BY_SCRIPT (debug_window_game_test.py, which gives its cases what they read)
// Driven by debug_window_game_test.py, which starts Game.exe in test play with the debug window
// on the game of tools/fixture_game (GAME_DEBUG_WINDOW_RUN set): this program works the game's
// windows as the designer would. It finds the game window and the debug window beside it, waits
// for the fixture event's debug text to show, presses "ログ保存", waits for the confirmation box
// (the game draws it in its own window and logs its lines to the debug text as it shows) and
// closes the game, which ends the box. On its own it has nothing to work.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>

namespace {

constexpr int kTextBox = 1001;
constexpr int kSaveButton = 1005;
// Only a hang guard: the script that runs this program ends it once the game has ended or
// stopped, so each wait for the game's windows lasts as long as the game goes on.
constexpr DWORD kTimeoutMs = 600000;
const std::wstring kDebugCaption = L"デバッグウィンドウ";

std::wstring WindowText(HWND window) {
  wchar_t text[4096] = {};
  GetWindowTextW(window, text, 4096);
  return text;
}

// The text of a control of another process, which GetWindowText does not ask for.
std::wstring ControlText(HWND control) {
  wchar_t text[8192] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(control, WM_GETTEXT, 8192, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      &copied);
  return text;
}

// Waits until the control's text holds part; returns the last text read.
std::wstring WaitForText(HWND control, const std::wstring& part) {
  std::wstring shown;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kTimeoutMs) {
    shown = ControlText(control);
    if (shown.find(part) != std::wstring::npos) break;
    Sleep(100);
  }
  return shown;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

bool OfTheGame(HWND window) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return false;
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const BOOL named = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  std::wstring image = named ? path : L"";
  for (wchar_t& c : image) c = static_cast<wchar_t>(towlower(c));
  const std::wstring tail = L"\\game.exe";
  return image.size() >= tail.size() && image.compare(image.size() - tail.size(), tail.size(), tail) == 0;
}

// The game's visible top-level windows: its main window and its debug window.
struct GameWindows {
  HWND main = nullptr;
  HWND debug = nullptr;
};

// Every top-level window of the game, for a failure's message.
BOOL CALLBACK Describe(HWND window, LPARAM parameter) {
  if (!OfTheGame(window)) return TRUE;
  wchar_t className[256] = {};
  GetClassNameW(window, className, 256);
  *reinterpret_cast<std::string*>(parameter) += Narrow(className) + " \"" + Narrow(WindowText(window)) +
                                                "\"" + (IsWindowVisible(window) ? " visible\n" : " hidden\n");
  return TRUE;
}

std::string GameWindowList() {
  std::string list;
  EnumWindows(Describe, reinterpret_cast<LPARAM>(&list));
  return list;
}

BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
  auto& found = *reinterpret_cast<GameWindows*>(parameter);
  if (!IsWindowVisible(window) || !OfTheGame(window)) return TRUE;
  wchar_t className[256] = {};
  GetClassNameW(window, className, 256);
  if (std::wstring(className) != L"#32770") {
    found.main = window;
  } else if (WindowText(window) == kDebugCaption) {
    found.debug = window;
  }
  return TRUE;
}

template <typename Ready>
GameWindows WaitFor(Ready ready) {
  const DWORD start = GetTickCount();
  GameWindows found;
  while (GetTickCount() - start < kTimeoutMs) {
    found = GameWindows();
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&found));
    if (ready(found)) break;
    Sleep(100);
  }
  return found;
}

TEST(DebugWindowGameTest, TheDebugWindowShowsTheLogAndSavesIt) {
  if (std::getenv("GAME_DEBUG_WINDOW_RUN") == nullptr) {
    FAIL() << "run by debug_window_game_test.py";
  }
  GameWindows game = WaitFor([](const GameWindows& w) { return w.main != nullptr && w.debug != nullptr; });
  ASSERT_NE(game.main, nullptr) << "the game window; the game's windows:\n" << GameWindowList();
  ASSERT_NE(game.debug, nullptr) << "the debug window; the game's windows:\n" << GameWindowList();

  // Beside the game window: two pixels to the right of it, at its top. With the game window in
  // the middle of the screen the monitor's clamp does not come in.
  RECT main{}, debug{};
  GetWindowRect(game.main, &main);
  GetWindowRect(game.debug, &debug);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(game.main, MONITOR_DEFAULTTONEAREST), &monitor));
  std::printf("MAIN %ld %ld %ld %ld\nDEBUG %ld %ld %ld %ld\n", main.left, main.top, main.right, main.bottom,
              debug.left, debug.top, debug.right, debug.bottom);
  ASSERT_LE(main.right + 2, monitor.rcMonitor.right - 200);
  EXPECT_EQ(debug.left, main.right + 2);
  EXPECT_EQ(debug.top, main.top);
  EXPECT_GT(debug.right - debug.left, 100);

  // The fixture's event writes two lines of debug text once the map runs.
  HWND textBox = GetDlgItem(game.debug, kTextBox);
  ASSERT_NE(textBox, nullptr);
  const std::wstring shown = WaitForText(textBox, L"line two");
  EXPECT_NE(shown.find(L"Debug line one\r\nline two -->[MapEv1/0行]"), std::wstring::npos) << Narrow(shown);

  HWND save = GetDlgItem(game.debug, kSaveButton);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(ControlText(save), L"ログ保存");
  PostMessageW(game.debug, WM_COMMAND, MAKEWPARAM(kSaveButton, BN_CLICKED), reinterpret_cast<LPARAM>(save));
  const std::wstring confirmed = WaitForText(textBox, L"DebugLog.txt");
  EXPECT_NE(confirmed.find(L"DebugLog.txt"), std::wstring::npos)
      << "the confirmation box shows; the debug text:\n"
      << Narrow(confirmed);
  PostMessageW(game.main, WM_CLOSE, 0, 0);
  std::printf("CLOSED\n");
}

}  // namespace
