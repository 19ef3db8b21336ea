/*
 * Checks how the main window's procedure and the message pump turn Windows messages into library
 * state: fed characters, wheel, activation, touch points, style and client size. The WindowProc
 * cases share one library started for the suite, so window state carries over between them and
 * many cases set a field first or put it back at the end. Messages sent directly take effect
 * before the next line, while posted ones wait for a pump, which matters for activation. The
 * WindowSizing cases need no window: they pass plain numbers to the sizing rule and compare the
 * rectangle and scale it writes back.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/base/win_api.h"
#include "media/system/input.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/system/text_input_hooks.h"
#include "media/system/window.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/library_session.h"
#include "tests/support/source_folder.h"

using namespace DiVod;

namespace {

constexpr char kProcTitle[] = "WindowProcTest";

std::vector<uint16_t> pushedUnits;
// Takes the place of the character buffer, so a case sees exactly which units the window procedure
// passes on. The 0 tells the caller that the unit was accepted.
int PushUnit(uint16_t unit) {
  pushedUnits.push_back(unit);
  return 0;
}

uint32_t fakeNow = 1000;
// Stands still until a case moves fakeNow, which makes the gap between two messages exact.
uint32_t FakeClock() { return fakeNow; }

class WindowProc : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(0, TestSupport::StartLibraryWithTitle(kProcTitle)); }
  static void TearDownTestSuite() { Library_End(); }
  void SetUp() override {
    TextInputHooks hooks{};
    hooks.charBufPush = PushUnit;
    TextInput_InstallHooks(&hooks);
    pushedUnits.clear();
  }
  void TearDown() override {
    TextInput_InstallHooks(nullptr);
    System_SetMillisecondSource(nullptr);
  }
  static HWND Main() { return static_cast<HWND>(Window_GetMainHandle()); }
  static LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
    // The window belongs to this thread, so SendMessageW calls its procedure directly and returns
    // its answer without any pump.
    return SendMessageW(Main(), message, wParam, lParam);
  }
};

TEST_F(WindowProc, StyleModesByTheirTable) {
  struct Case {
    int mode;
    DWORD style;
    DWORD toolWindow;
  };
  // The styles are sums of WS_ bits: 0x80CA0000 is popup, caption, system menu and minimize box,
  // 0x80CB0000 adds the maximize box, and 0x81CB0000 adds the maximized state. Modes 1, 2 and 4
  // have no caption. The last column is WS_EX_TOOLWINDOW.
  const Case cases[] = {{0, 0x80CA0000, 0},    {1, 0x80080000, 0}, {2, 0x80080000, 0},    {3, 0x80CA0000, 0x80},
                        {4, 0x80080000, 0x80}, {5, 0x80C80000, 0}, {6, 0x80CA0000, 0},    {7, 0x80CB0000, 0},
                        {8, 0x81CB0000, 0},    {9, 0x80CA0000, 0}, {10, 0x80CB0000, 0},   {11, 0x80C00000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(0, Window_SetStyleMode(c.mode));
    const DWORD style = static_cast<DWORD>(GetWindowLongW(Main(), GWL_STYLE));
    // Visibility, sibling clipping and the maximized state may change while the window lives, so
    // they are masked out. The maximize bit is then filled in from the expected value, so mode 8
    // compares equal whatever that bit is at the moment.
    EXPECT_EQ(c.style, (style & ~static_cast<DWORD>(WS_VISIBLE | WS_CLIPSIBLINGS | WS_MAXIMIZE)) |
                           (c.style & WS_MAXIMIZE));
    EXPECT_EQ(c.toolWindow, static_cast<DWORD>(GetWindowLongW(Main(), GWL_EXSTYLE)) & WS_EX_TOOLWINDOW);
  }
  EXPECT_EQ(-1, Window_SetStyleMode(12));
  EXPECT_EQ(-1, Window_SetStyleMode(-1));
  EXPECT_EQ(11, Window_State().styleMode) << "a refused mode changes nothing";
  Window_SetStyleMode(0);
}

TEST_F(WindowProc, WheelOfOppositeSignReplacesTheAccumulatedValue) {
  Window_State().wheel = 0;
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  // The wheel delta is the signed high word of wParam. The cast keeps -120 as 0xFF88, so its sign
  // survives the packing.
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  // A plain sum would give 0 here. A turn the other way starts afresh at -120, and the next one in
  // the same direction adds up to -240.
  EXPECT_EQ(-120, Window_State().wheel);
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  EXPECT_EQ(-240, Window_State().wheel);
  Window_State().wheel = 0;
}

TEST_F(WindowProc, CharactersFedToTheBufferWithLineFeedAsReturnAndOtherControlsDropped) {
  // Twin characters are dropped on Windows 10, so an earlier version keeps that filter out of this
  // case.
  Window_State().osVersionCode = kOsWin8;
  struct Case {
    wchar_t sent;
    int pushed;  // -1: dropped
  };
  const Case cases[] = {{L'\n', 0x0D}, {0x02, -1},   {0x03, 0x03}, {0x16, 0x16}, {0x1B, 0x1B},
                        {0x07, -1},    {L'a', 'a'}, {0x3042, 0x3042}, {0x08, 0x08}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.sent));
    pushedUnits.clear();
    Send(WM_CHAR, c.sent, 0);
    if (c.pushed < 0) {
      EXPECT_TRUE(pushedUnits.empty());
    } else {
      // Comparing with a one-element vector checks the count as well as the value, so a unit
      // pushed twice would fail too.
      EXPECT_EQ(std::vector<uint16_t>{static_cast<uint16_t>(c.pushed)}, pushedUnits);
    }
  }
}

TEST_F(WindowProc, TwinCharactersWithin40MsCountOnceOnWindows10Only) {
  System_SetMillisecondSource(FakeClock);
  struct Case {
    int osVersion;
    uint32_t gap;
    size_t pushed;
  };
  // The limit is exclusive for WM_CHAR: 30 ms apart is a twin, while exactly 40 ms apart counts as
  // two characters.
  const Case cases[] = {{kOsWin10, 30, 1}, {kOsWin10, 50, 2}, {kOsWin10, 40, 2}, {kOsWin8, 30, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    Window_State().osVersionCode = c.osVersion;
    // Forgets the x of the previous row, so the first x of this row has nothing to be a twin of.
    Window_State().lastChar = 0;
    pushedUnits.clear();
    fakeNow += 1000;
    Send(WM_CHAR, L'x', 0);
    fakeNow += c.gap;
    Send(WM_CHAR, L'x', 0);
    EXPECT_EQ(c.pushed, pushedUnits.size());
  }
  // Control keys on key-down: at most 40 ms counts as a twin.
  Window_State().osVersionCode = kOsWin10;
  pushedUnits.clear();
  fakeNow += 1000;
  Send(WM_KEYDOWN, VK_LEFT, 0);
  fakeNow += 40;
  Send(WM_KEYDOWN, VK_LEFT, 0);
  Send(WM_KEYDOWN, VK_F5, 0);
  // The first Left gives 0x1D, the second is dropped although a full 40 ms have passed, and F5
  // feeds nothing.
  EXPECT_EQ(std::vector<uint16_t>{0x1D}, pushedUnits);
  Window_State().osVersionCode = kOsWin7;
}

std::vector<int> activeDuringDispatch;
// Runs while the message is being dispatched and notes the active flag at that moment, which shows
// whether the change was already applied.
intptr_t RecordActivation(void*, uint32_t message, uintptr_t, intptr_t) {
  if (message == WM_ACTIVATE) activeDuringDispatch.push_back(Window_State().active);
  return 0;
}

TEST_F(WindowProc, ActivationDuringAPumpIsReplayedAfterIt) {
  Window_SetHookProc(RecordActivation);
  activeDuringDispatch.clear();
  Window_State().active = 1;
  // Posted rather than sent, so that it arrives inside the pump, where an activation change is
  // stocked instead of applied at once.
  PostMessageW(Main(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(0, Library_ProcessMessages());
  ASSERT_FALSE(activeDuringDispatch.empty());
  EXPECT_EQ(1, activeDuringDispatch.front()) << "still active while the pump dispatched";
  EXPECT_EQ(0, Window_State().active) << "applied after the pass loop";
  EXPECT_EQ(0, Window_State().stockCount);
  PostMessageW(Main(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(0, Library_ProcessMessages());
  EXPECT_EQ(1, Window_State().active);
  Window_SetHookProc(nullptr);
}

TEST_F(WindowProc, PumpOnAnotherThreadRunsNoMainThreadService) {
  // A stocked deactivation waits for the main thread's replay.
  WindowState& state = Window_State();
  state.active = 1;
  // Stocks a deactivation by hand: the value goes in at the write index, which wraps at the
  // capacity, and the count tells the replay that one entry waits.
  state.stockWParam[state.stockWrite] = WA_INACTIVE;
  state.stockWrite = (state.stockWrite + 1) % kActivationStockCapacity;
  state.stockCount = 1;
  // Starts at a value other than the expected 0, so the check proves that the worker stored its
  // result. Joining before the reads keeps the two threads from touching the state at the same
  // time.
  int workerResult = -2;
  std::thread worker([&workerResult] { workerResult = System_ProcessMessages(); });
  worker.join();
  EXPECT_EQ(0, workerResult);
  EXPECT_EQ(1, state.stockCount) << "no replay on a worker";
  EXPECT_EQ(1, state.active);
  EXPECT_EQ(0, state.inMessageProcessing);
  EXPECT_EQ(0, Library_ProcessMessages());
  EXPECT_EQ(0, state.stockCount);
  EXPECT_EQ(0, state.active) << "replayed by the main thread's pump";
  // Makes the window active again for the cases that follow.
  Window_ProcessActivation(WA_ACTIVE);
  EXPECT_EQ(1, state.active);
}

TEST_F(WindowProc, SocketEventMessageLogsAndChangesNothing) {
  // Must exist before the send, because the log line is written while the message is handled.
  TestSupport::LogCapture log;
  EXPECT_EQ(0, Send(0x0505, 0x1234, 0));
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"通信エラー No.1")));
  EXPECT_EQ(0, Library_ProcessMessages());
}

TEST_F(WindowProc, RefusesScreenSaverAndMonitorPowerAndSilencesAltKeys) {
  // The answer of 1 comes from the window itself; default handling would let the screen saver
  // start or the monitor power down.
  EXPECT_EQ(1, Send(WM_SYSCOMMAND, SC_SCREENSAVE, 0));
  EXPECT_EQ(1, Send(WM_SYSCOMMAND, SC_MONITORPOWER, 2));
  // Default handling of an Alt key that matches no menu sounds a beep, so the window answers the
  // message itself.
  EXPECT_EQ(0, Send(WM_SYSCHAR, 'x', 0));
}

// Touch reports handed to the window, as the system would give them for one WM_TOUCH.
std::vector<TOUCHINPUT> touchReports;
bool touchInfoFails = false;
std::vector<HTOUCHINPUT> closedTouchHandles;

// Succeeds only when asked for exactly as many reports as are waiting, so a caller that cuts the
// count down to its own frame size gets nothing.
BOOL WINAPI FakeGetTouchInputInfo(HTOUCHINPUT, UINT count, PTOUCHINPUT inputs, int size) {
  if (touchInfoFails || size != static_cast<int>(sizeof(TOUCHINPUT)) || count != touchReports.size()) return FALSE;
  std::copy(touchReports.begin(), touchReports.end(), inputs);
  return TRUE;
}
BOOL WINAPI FakeCloseTouchInputHandle(HTOUCHINPUT handle) {
  closedTouchHandles.push_back(handle);
  return TRUE;
}

TOUCHINPUT TouchReport(DWORD id, LONG x, LONG y, DWORD flags) {
  TOUCHINPUT report{};
  report.dwID = id;
  report.x = x;  // hundredths of a desktop pixel
  report.y = y;
  report.dwFlags = flags;
  report.dwTime = 77;
  return report;
}

TEST_F(WindowProc, TouchMessagesBecomeTouchFramesWithoutTheLiftedPoints) {
  // WinApi is a table shared by the whole program, so its real entries are kept here and put back
  // at the end.
  const auto savedInfo = WinApi.GetTouchInputInfo;
  const auto savedClose = WinApi.CloseTouchInputHandle;
  WinApi.GetTouchInputInfo = FakeGetTouchInputInfo;
  WinApi.CloseTouchInputHandle = FakeCloseTouchInputHandle;
  closedTouchHandles.clear();

  touchReports = {TouchReport(5, 12345, 6789, TOUCHEVENTF_DOWN), TouchReport(6, 100, 200, TOUCHEVENTF_UP),
                  TouchReport(7, 40099, 30001, TOUCHEVENTF_MOVE)};
  // WM_TOUCH carries the number of reports in wParam and the touch handle in lParam. The made-up
  // handle is looked for again among the closed ones.
  Send(WM_TOUCH, touchReports.size(), 0x1234);
  ASSERT_EQ(2, Input_GetTouchCount());
  int x = 0, y = 0, id = 0, device = -1, expectedX = 0, expectedY = 0;
  ASSERT_EQ(0, Input_GetTouchPoint(0, &x, &y, &id, &device, nullptr));
  // Hundredths are cut, not rounded: 12345 and 6789 become 123 and 67, and further down 40099
  // becomes 400. The expected point goes through the library's own conversion because it depends
  // on where the window lies on the desktop.
  Window_DesktopToScreen(123, 67, &expectedX, &expectedY);
  EXPECT_EQ(expectedX, x);
  EXPECT_EQ(expectedY, y);
  EXPECT_EQ(5, id);
  EXPECT_EQ(0, device);
  ASSERT_EQ(0, Input_GetTouchPoint(1, &x, &y, &id, nullptr, nullptr));
  Window_DesktopToScreen(400, 300, &expectedX, &expectedY);
  EXPECT_EQ(expectedX, x);
  EXPECT_EQ(expectedY, y);
  EXPECT_EQ(7, id);

  // More reports than the frame holds: read whole, the first 16 down points kept.
  touchReports.clear();
  // The ids run from 100 to 119, so the last point kept, at index 15, has id 115.
  for (DWORD index = 0; index < 20; ++index) touchReports.push_back(TouchReport(100 + index, 0, 0, TOUCHEVENTF_MOVE));
  Send(WM_TOUCH, touchReports.size(), 0x2345);
  ASSERT_EQ(16, Input_GetTouchCount());
  ASSERT_EQ(0, Input_GetTouchPoint(15, nullptr, nullptr, &id, nullptr, nullptr));
  EXPECT_EQ(115, id);

  // A report the system cannot give leaves the touch state; the handle is closed every time.
  touchInfoFails = true;
  Send(WM_TOUCH, touchReports.size(), 0x3456);
  touchInfoFails = false;
  EXPECT_EQ(16, Input_GetTouchCount());
  const std::vector<HTOUCHINPUT> closed = {reinterpret_cast<HTOUCHINPUT>(0x1234), reinterpret_cast<HTOUCHINPUT>(0x2345),
                                           reinterpret_cast<HTOUCHINPUT>(0x3456)};
  EXPECT_EQ(closed, closedTouchHandles);

  WinApi.GetTouchInputInfo = savedInfo;
  WinApi.CloseTouchInputHandle = savedClose;
}

TEST_F(WindowProc, ClientAreaIsTheScreenSizeTimesTheScale) {
  RECT client{};
  GetClientRect(Main(), &client);
  EXPECT_EQ(640, client.right);
  EXPECT_EQ(480, client.bottom);
  // A vertical scale of 0 takes over the horizontal one, so both read 2.0. Negative scales further
  // down bring back 1.0, yet scaleSet stays 1.
  Window_SetScale(2.0, 0);
  double x = 0, y = 0;
  Window_GetScale(&x, &y);
  EXPECT_EQ(2.0, x);
  EXPECT_EQ(2.0, y);
  GetClientRect(Main(), &client);
  EXPECT_EQ(1280, client.right);
  EXPECT_EQ(960, client.bottom);
  Window_SetScale(-1, -1);
  Window_GetScale(&x, &y);
  EXPECT_EQ(1.0, x);
  EXPECT_EQ(1.0, y);
  EXPECT_EQ(1, Window_State().scaleSet);
}

TEST(WindowSizing, FrameRuleKeepsAspectAndMinimum) {
  struct Case {
    const char* name;
    // Numbered as in WM_SIZING: 1 left, 2 right, 3 top, 4 top-left, 6 bottom, 8 bottom-right.
    int edge;
    WindowRect proposed;
    int noStretch;
    WindowRect expected;
    double scale;
  };
  // Frame 16 x 39, desktop 1280 x 1024, screen 640 x 480.
  const Case cases[] = {
      {"right edge: width leads", 2, {100, 100, 100 + 16 + 960, 100 + 39 + 100}, 0,
       {100, 100, 100 + 16 + 960, 100 + 39 + 720}, 1.5},
      {"bottom edge: height leads", 6, {100, 100, 100 + 16 + 10, 100 + 39 + 240}, 0,
       {100, 100, 100 + 16 + 320, 100 + 39 + 240}, 0.5},
      {"left edge moves left and bottom", 1, {100, 100, 1000, 600}, 0, {1000 - 16 - 884, 100, 1000, 100 + 39 + 663},
       884 / 640.0},
      {"top-left corner: the larger ratio (height) leads", 4, {0, 0, 16 + 640, 39 + 600}, 0,
       {656 - 16 - 800, 0, 656, 639}, 1.25},
      {"tiny: minimum 16 high", 3, {0, 0, 16 + 4, 39 + 4}, 0, {0, 43 - 39 - 16, 16 + 21, 43}, 21 / 640.0},
      {"no stretch: clamped to the scaled screen", 8, {0, 0, 2000, 2000}, 1, {0, 0, 16 + 640, 39 + 480}, 1.0},
      {"no stretch: at least 16", 4, {0, 0, 16 + 2, 39 + 3}, 1, {16 + 2 - 16 - 16, 39 + 3 - 39 - 16, 18, 42}, 1.0},
  };
  // The rectangles include the frame. In the left-edge row the width is 900 - 16 = 884, the scale
  // 884 / 640 and the height 480 times that, 663; the right side stays at 1000 because the left
  // one is dragged. In the tiny row the height is raised to 16, which gives a width of 16 * 640 /
  // 480, cut to 21, and a scale of 21 / 640.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rule works in place, overwriting the proposed rectangle and the scales. Both scales go
    // in as 1.0, and the rows without stretching expect them back unchanged.
    SizingInput input{c.proposed, 16, 39, 1280, 1024, 640, 480, c.noStretch, 1.0, 1.0};
    Window_ApplySizingRule(c.edge, &input);
    EXPECT_EQ(c.expected.left, input.proposed.left);
    EXPECT_EQ(c.expected.top, input.proposed.top);
    EXPECT_EQ(c.expected.right, input.proposed.right);
    EXPECT_EQ(c.expected.bottom, input.proposed.bottom);
    EXPECT_DOUBLE_EQ(c.scale, input.scaleX);
    EXPECT_DOUBLE_EQ(input.scaleX, input.scaleY);
  }
}

// Every edge over a spread of screens, desktops, frames and drags, against the rule computed
// independently by tools/system/make_window_sizing_cases.py.
TEST(WindowSizing, FrameRuleMatchesTheIndependentModel) {
  std::ifstream file(TestSupport::SourceFolder() + "\\tests\\fixtures\\window_sizing\\cases.txt");
  ASSERT_TRUE(file.is_open());
  std::string line;
  int count = 0, mismatches = 0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    int edge = 0;
    SizingInput input{};
    WindowRect expected{};
    double expectedX = 0, expectedY = 0;
    // The order must match the lines of the file: the edge, the thirteen inputs, then the expected
    // rectangle and its two scales, twenty fields in all. A short or blank line stops the test
    // instead of comparing zeros.
    fields >> edge >> input.proposed.left >> input.proposed.top >> input.proposed.right >> input.proposed.bottom >>
        input.frameWidth >> input.frameHeight >> input.desktopWidth >> input.desktopHeight >> input.screenWidth >>
        input.screenHeight >> input.noStretch >> input.scaleX >> input.scaleY >> expected.left >> expected.top >>
        expected.right >> expected.bottom >> expectedX >> expectedY;
    ASSERT_FALSE(fields.fail()) << line;
    ++count;
    Window_ApplySizingRule(edge, &input);
    // The scales are compared exactly, so the file must hold enough digits to read back the same
    // doubles.
    const bool same = input.proposed.left == expected.left && input.proposed.top == expected.top &&
                      input.proposed.right == expected.right && input.proposed.bottom == expected.bottom &&
                      input.scaleX == expectedX && input.scaleY == expectedY;
    // The counter moves only on a mismatch. The first ten are printed and the rest just counted,
    // which keeps a broken rule from flooding the output.
    if (!same && ++mismatches <= 10) {
      ADD_FAILURE() << "case " << line;
    }
  }
  // Guards against a file that was cut short, which would otherwise pass with fewer cases.
  EXPECT_EQ(1500, count);
  EXPECT_EQ(0, mismatches);
}

}  // namespace
