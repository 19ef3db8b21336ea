// The debug window on the media library's own main window under Wine: the tail it shows, its
// placement, the log it saves, and the main window's maximise hook and the monitor callback.
// ctest: GAME_RESOURCES

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/data/data_read_cursor.h"
#include "engine/shell/debug_window.h"
#include "engine/state/engine_globals.h"
#include "engine/state/runtime_state.h"
#include "tests/engine/data/data_test_support.h"
#include "tests/support/library_session.h"

namespace {

// A function-local static lets RecordOpen, a plain function with no state of its own, and the
// tests share one list. It outlives each test, so SetUp empties it.
std::vector<std::string>& OpenedFiles() {
  static std::vector<std::string> files;
  return files;
}
void RecordOpen(void*, const std::string& file) {
  // The suffix records the order of events: if an error box has already been recorded when the
  // opener runs, the entry is no longer the bare file name and the save test's comparison fails.
  OpenedFiles().push_back(file + (DataTest::RecordedErrorBoxes().empty() ? "" : " after the box"));
}

// The box's text as cp932 bytes (the window holds it as Unicode).
std::string BoxText() {
  wchar_t text[4096] = {};
  GetDlgItemTextW(static_cast<HWND>(DebugWindowHandle()), kDebugTextBox, text, 4096);
  char bytes[8192] = {};
  const int size = WideCharToMultiByte(932, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
  // With -1 as the input length the converted size counts the ending zero, so one byte is dropped.
  // A size of 0 means the conversion failed and gives an empty text.
  return size > 0 ? std::string(bytes, static_cast<size_t>(size - 1)) : std::string();
}

// A cp932 text of size bytes: single-byte 'a' runs and double-byte "あ" (0x82 0xA0), mixed.
std::string MixedCp932(size_t size) {
  std::string text;
  while (text.size() + 2 <= size) text += (text.size() % 7 == 0) ? std::string("a") : std::string("\x82\xA0");
  // The loop stops with at most one byte to fill, and a single-byte sign fills it without
  // splitting a pair.
  if (text.size() < size) text += 'a';
  return text;
}

// The library starts after the base fixture and ends before it. The debug window is closed while
// the library still runs, also for a test that has already closed it or left it open.
class DebugWindowTest : public DataTest::DataTestBase {
 protected:
  void SetUp() override {
    DataTest::DataTestBase::SetUp();
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("debug_window_test"), 0);
    previousOpener_ = SetDebugLogOpener(RecordOpen);
    OpenedFiles().clear();
    // These globals outlive a test, so a recorded monitor or a maximised state would otherwise
    // carry over into the next one.
    ChosenMonitorKnown = 0;
    MainWindowMaximized = 0;
  }
  void TearDown() override {
    CloseDebugWindow();
    SetDebugLogOpener(previousOpener_);
    DiVod::Library_End();
    DataTest::DataTestBase::TearDown();
  }

  static HWND Main() { return static_cast<HWND>(DiVod::Window_GetMainHandle()); }
  static RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
  }

  DebugLogOpener previousOpener_ = nullptr;
};

TEST_F(DebugWindowTest, ShowsTheTailFromACharacterBoundary) {
  OpenDebugWindow(GetModuleHandleA(nullptr));
  ASSERT_NE(DebugWindowHandle(), nullptr);
  EXPECT_EQ(DebugWindowOpen, 1);
  // 5,000 bytes whose last 2,000 start inside a double-byte character, then one that starts on
  // a boundary.
  for (size_t size : {5000u, 5001u}) {
    const std::string text = MixedCp932(size);
    DebugLogText = text;
    DebugWindowRefresh = 1;
    RefreshDebugWindow();
    EXPECT_EQ(DebugWindowRefresh, 0);
    // Walks whole characters to the first boundary at or after the cut. The pattern repeats every
    // 7 bytes, with pairs at 1, 3 and 5: for 5,000 bytes the cut at 3,000 is offset 4, inside a
    // pair, so the tail starts at 3,001 and has 1,999 bytes. For 5,001 the cut at 3,001 is already
    // a boundary.
    size_t start = 0;
    while (start < text.size() - kDebugTailBytes) start += static_cast<uint8_t>(text[start]) == 0x82 ? 2 : 1;
    EXPECT_EQ(BoxText(), text.substr(start)) << size;
    EXPECT_LE(BoxText().size(), kDebugTailBytes) << size;
    EXPECT_NE(static_cast<uint8_t>(BoxText()[0]), 0xA0) << "never a trailing byte first";
  }
  DebugLogText = "one \x01\x02\x01 two\r\n";
  // The zero byte is appended as a counted string, because inside the literal it would end the
  // assignment early.
  DebugLogText += std::string(1, '\0') + "hidden";
  // The flag is still 0 from the loop, so the box is expected to follow the text without it being
  // set.
  RefreshDebugWindow();
  EXPECT_EQ(BoxText(), "one \\ two\r\n") << "backslash runs shown, the zero byte ends the text";

  OpenDebugWindow(GetModuleHandleA(nullptr));
  EXPECT_TRUE(DebugLogText.empty()) << "a second opening empties the text";
  EXPECT_EQ(DebugWindowRefresh, 1);
  CloseDebugWindow();
  EXPECT_EQ(DebugWindowOpen, 0);
  DebugLogText = "closed";
  DebugWindowRefresh = 1;
  RefreshDebugWindow();
  EXPECT_EQ(DebugWindowRefresh, 0) << "closed: the flag is cleared all the same";
}

TEST_F(DebugWindowTest, PlacementBesideTheMainWindowClampedToTheMonitor) {
  MonitorRectList monitors;
  EnumDisplayMonitors(nullptr, nullptr, reinterpret_cast<MONITORENUMPROC>(CollectMonitorRect),
                      reinterpret_cast<LPARAM>(&monitors));
  ASSERT_GE(monitors.count, 1);
  const MonitorRect monitor = monitors.rects[0];
  RECT main = WindowRect(Main());
  const int width = main.right - main.left;
  // Leaves 100 pixels to the right of the main window. On a monitor whose right edge is 1920, the
  // place beside it would be 1822, past the expected limit of 1720, so the clamp must act.
  SetWindowPos(Main(), nullptr, monitor.right - 100 - width, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  main = WindowRect(Main());
  ASSERT_EQ(main.right, monitor.right - 100);

  // Start-up records the monitor under the mouse.
  ASSERT_TRUE(SetCursorPos(monitor.left + 5, monitor.top + 5));
  ChosenMonitorKnown = 0;
  RecordMonitorUnderMouse();
  ASSERT_EQ(ChosenMonitorKnown, 1);
  EXPECT_EQ(ChosenMonitor.left, monitor.left);
  EXPECT_EQ(ChosenMonitor.right, monitor.right);
  EXPECT_EQ(ChosenMonitor.bottom, monitor.bottom);
  OpenDebugWindow(GetModuleHandleA(nullptr));
  RECT debug = WindowRect(static_cast<HWND>(DebugWindowHandle()));
  EXPECT_EQ(debug.left, monitor.right - 200);
  EXPECT_EQ(debug.top, main.top);
  CloseDebugWindow();

  // The main window stays where it is, so only the missing monitor record can change the result.
  ChosenMonitorKnown = 0;
  OpenDebugWindow(GetModuleHandleA(nullptr));
  debug = WindowRect(static_cast<HWND>(DebugWindowHandle()));
  EXPECT_EQ(debug.left, main.right + 2) << "no monitor recorded: beside the main window";
  EXPECT_EQ(debug.top, main.top);
}

TEST_F(DebugWindowTest, SaveButtonWritesTheLogOpensItAndConfirms) {
  DataTest::TempFolder folder;
  // The log is written under a relative name, so the current folder decides where it lands.
  SetCurrentDirectoryA(folder.Text().c_str());
  OpenDebugWindow(GetModuleHandleA(nullptr));
  // The literal is split before "Data" because a hex escape takes in every hex digit after it, and
  // D and a are both hex digits.
  DebugLogText = "first\r\nC:\x01\x02\x01" "Data\x01\x02\x01x\r\nlast";
  DataTest::RecordedErrorBoxes().clear();
  GameRuntimeState.RunMode = 1;  // the confirmation is an error box, shown while the game runs
  // Calling the procedure directly finishes the save before the next line, with no message loop
  // needed.
  DebugWindowProc(DebugWindowHandle(), WM_COMMAND, kDebugSaveButton, 0);
  std::ifstream file((folder.path() / "DebugLog.txt").string(), std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "first\r\nC:\\Data\\x\r\nlast");
  EXPECT_EQ(OpenedFiles(), std::vector<std::string>{"DebugLog.txt"}) << "opened before the confirmation";
  ASSERT_EQ(DataTest::RecordedErrorBoxes().size(), 1u);
  EXPECT_EQ(DataTest::RecordedErrorBoxes()[0].line1, "デバッグウィンドウの内容をDebugLog.txtにセーブしました");
  EXPECT_EQ(DiVod::Window_GetAlwaysRun(), AlwaysRunValue);

  DebugWindowProc(DebugWindowHandle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(DebugWindowOpen, 0);
  EXPECT_EQ(DebugWindowHandle(), nullptr);
}

TEST_F(DebugWindowTest, HookTracksMaximiseAndRestore) {
  struct Case {
    uint32_t message;
    uintptr_t wParam;
    int32_t expected;
  };
  // The cases build on each other, as the state carries from one to the next. Minimising, or a
  // restore code under another message, leaves it at 1. The maximise code with low bit 2 set
  // changes nothing from either state, so only the exact code counts.
  const Case cases[] = {
      {WM_SYSCOMMAND, SC_MAXIMIZE, 1}, {WM_SYSCOMMAND, SC_MINIMIZE, 1}, {WM_COMMAND, SC_RESTORE, 1},
      {WM_SYSCOMMAND, SC_MAXIMIZE | 2, 1}, {WM_SYSCOMMAND, SC_RESTORE, 0}, {WM_SYSCOMMAND, SC_MAXIMIZE | 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MainWindowHook(Main(), c.message, c.wParam, 0), 0);
    EXPECT_EQ(MainWindowMaximized, c.expected) << c.message << " " << c.wParam;
  }
  MonitorRectList full;
  full.count = full.capacity;
  RECT area{1, 2, 3, 4};
  // The callback must still return TRUE on a full list, which lets the enumeration go on, while
  // the count stays at the capacity.
  EXPECT_EQ(CollectMonitorRect(nullptr, nullptr, &area, reinterpret_cast<intptr_t>(&full)), TRUE);
  EXPECT_EQ(full.count, kMonitorListCapacity) << "a full list takes nothing more";
}

}  // namespace
