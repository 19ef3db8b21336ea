// The main window's settings on a real window: where the window style's application places the
// window for each task-bar placement (and a bar of no known placement), the maximised window's
// scale, the cursor's show and hide rules, the title's 512-byte cut, the resizable frame and the
// requested position, and the monitor DPI without a display list. The task bar, the cursor's
// place and its display count come through the platform seams.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "media/base/win_api.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/support/library_session.h"

using namespace DiVod;

namespace {

const HWND kTaskBar = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7A5C));

// What the seams answer: the task bar's rectangle (none when `barShown` is false), the cursor's
// place and the display count ShowCursor keeps; and the window positions set.
struct Seams {
  bool barShown = false;
  RECT bar{};
  POINT cursor{};
  int displayCount = 0;
  std::vector<BOOL> showCalls;
  std::vector<RECT> placed;  // x, y, width and height of each move with HWND_NOTOPMOST
};
Seams seams;
decltype(WinApi.FindWindowW) realFindWindow;
decltype(WinApi.GetWindowRect) realGetWindowRect;
decltype(WinApi.SetWindowPos) realSetWindowPos;
decltype(WinApi.GetCursorPos) realGetCursorPos;
decltype(WinApi.ShowCursor) realShowCursor;

HWND WINAPI FakeFindWindow(LPCWSTR className, LPCWSTR windowName) {
  if (className != nullptr && std::wcscmp(className, L"Shell_TrayWnd") == 0)
    return seams.barShown ? kTaskBar : nullptr;
  return realFindWindow(className, windowName);
}
BOOL WINAPI FakeGetWindowRect(HWND window, LPRECT rect) {
  if (window != kTaskBar) return realGetWindowRect(window, rect);
  *rect = seams.bar;
  return TRUE;
}
BOOL WINAPI RecordingSetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags) {
  if (after == HWND_NOTOPMOST) seams.placed.push_back({x, y, width, height});
  return realSetWindowPos(window, after, x, y, width, height, flags);
}
BOOL WINAPI FakeGetCursorPos(LPPOINT point) {
  *point = seams.cursor;
  return TRUE;
}
int WINAPI FakeShowCursor(BOOL show) {
  seams.showCalls.push_back(show);
  seams.displayCount += show ? 1 : -1;
  return seams.displayCount;
}

class WindowSettings : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle("window_settings_win_test")); }
  static void TearDownTestSuite() { Library_End(); }
  void SetUp() override {
    seams = Seams{};
    realFindWindow = WinApi.FindWindowW;
    realGetWindowRect = WinApi.GetWindowRect;
    realSetWindowPos = WinApi.SetWindowPos;
    realGetCursorPos = WinApi.GetCursorPos;
    realShowCursor = WinApi.ShowCursor;
    WinApi.FindWindowW = FakeFindWindow;
    WinApi.GetWindowRect = FakeGetWindowRect;
    WinApi.SetWindowPos = RecordingSetWindowPos;
  }
  void TearDown() override {
    WinApi.FindWindowW = realFindWindow;
    WinApi.GetWindowRect = realGetWindowRect;
    WinApi.SetWindowPos = realSetWindowPos;
    WinApi.GetCursorPos = realGetCursorPos;
    WinApi.ShowCursor = realShowCursor;
  }
  static HWND Main() { return static_cast<HWND>(Window_GetMainHandle()); }
  static RECT OuterRect() {
    RECT rect{};
    GetWindowRect(Main(), &rect);
    return rect;
  }
};

// The window is centred in the part of the desktop the task bar leaves free, halves rounded
// toward zero; a bar of no known placement leaves the window where it is while its size stays.
// A bar over the whole desktop counts as no known placement: taken for a top bar, it would put the
// window below the desktop's bottom edge.
TEST_F(WindowSettings, TheWindowIsCentredBesideTheTaskBar) {
  int width = 0, height = 0, left = 0, top = 0;
  Window_GetDisplayState(&width, &height, nullptr, nullptr, &left, &top, nullptr, nullptr, nullptr, nullptr);
  ASSERT_GT(width, 700);
  ASSERT_GT(height, 560);
  enum Placement { kNone, kTop, kBottom, kLeft, kRight, kKept };
  struct Case {
    const char* what;
    bool shown;
    RECT bar;
    Placement placement;
  };
  const Case cases[] = {
      {"no task bar", false, {}, kNone},
      {"a bar along the top", true, {0, 0, width, 41}, kTop},
      {"a bar along the bottom", true, {0, height - 41, width, height}, kBottom},
      {"a bar down the left", true, {0, 0, 63, height}, kLeft},
      {"a bar down the right", true, {width - 63, 0, width, height}, kRight},
      {"a bar reaching past the desktop's corner", true, {-2, -2, width + 2, 41}, kTop},
      {"a floating bar", true, {100, 100, 300, 141}, kKept},
      {"a bar over the whole desktop", true, {0, 0, width, height}, kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Start away from every centred place, so that a kept position shows.
    realSetWindowPos(Main(), HWND_TOP, 3, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const RECT before = OuterRect();
    seams.barShown = c.shown;
    seams.bar = c.bar;
    seams.placed.clear();
    ASSERT_EQ(0, Window_ApplyStyle(1));
    ASSERT_FALSE(seams.placed.empty());
    const RECT got = seams.placed.front();
    const int ww = got.right, wh = got.bottom;
    EXPECT_EQ(ww, before.right - before.left) << "the natural scale keeps the window's size";
    EXPECT_EQ(wh, before.bottom - before.top);
    const int barWidth = c.bar.right - c.bar.left, barHeight = c.bar.bottom - c.bar.top;
    int x = left + (width - ww) / 2, y = top + (height - wh) / 2;
    switch (c.placement) {
      case kNone:
        break;
      case kTop:
        y = top + barHeight + (height - barHeight - wh) / 2;
        break;
      case kBottom:
        y = top + (height - barHeight - wh) / 2;
        break;
      case kLeft:
        x = left + barWidth + (width - barWidth - ww) / 2;
        break;
      case kRight:
        x = left + (width - barWidth - ww) / 2;
        break;
      case kKept:
        x = before.left;
        y = before.top;
        break;
    }
    EXPECT_EQ(got.left, x);
    EXPECT_EQ(got.top, y);
  }
}

// A scale change makes a new size: with a bar of no known placement the window goes where its
// client area lies at the desktop's origin, then (no position asked for) moves so that the client
// area's edge lands on the monitor's edge.
TEST_F(WindowSettings, ANewSizeBesideAnUnknownBarPutsTheClientAreaAtTheOrigin) {
  int left = 0, top = 0;
  Window_GetDisplayState(nullptr, nullptr, nullptr, nullptr, &left, &top, nullptr, nullptr, nullptr, nullptr);
  seams.barShown = true;
  seams.bar = {100, 100, 300, 141};
  ASSERT_EQ(0, Window_SetScale(1.5, 1.5));
  ASSERT_FALSE(seams.placed.empty());
  RECT frame = {0, 0, 960, 720};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(Main(), GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(Main(), GWL_EXSTYLE)));
  EXPECT_EQ(seams.placed.front().left, frame.left);
  EXPECT_EQ(seams.placed.front().top, frame.top);
  EXPECT_EQ(seams.placed.front().right, frame.right - frame.left);
  EXPECT_EQ(seams.placed.front().bottom, frame.bottom - frame.top);
  WindowRect client{};
  Window_GetClientAreaRect(&client);
  EXPECT_EQ(client.left, left) << "moved onto the monitor's left edge";
  EXPECT_EQ(client.top, top) << "moved onto the monitor's top edge";
  EXPECT_EQ(client.right - client.left, 960);
  ASSERT_EQ(0, Window_SetScale(1.0, 1.0));
}

// A maximised window that stretches reports the smaller of its client width and height (less
// one) over the screen's; one that does not stretch, and an exclusive full screen, keep their own.
TEST_F(WindowSettings, AMaximisedStretchedWindowsScaleIsItsSmallerSide) {
  int screenWidth = 0, screenHeight = 0;
  ScreenMode_GetMainScreenSize(&screenWidth, &screenHeight);
  ASSERT_EQ(screenWidth, 640);
  ASSERT_EQ(screenHeight, 480);
  WindowState& state = Window_State();
  const WindowState kept = state;
  struct Case {
    const char* what;
    int maximized, noStretch;
    WindowRect client;
    double wanted;
  };
  const Case cases[] = {
      {"1281 x 721: 720 / 480 is the smaller", 1, 0, {0, 0, 1281, 721}, 1.5},
      {"961 x 961: 960 / 640 is the smaller", 1, 0, {10, 20, 971, 981}, 1.5},
      {"not stretched: its own rates", 1, 1, {0, 0, 1281, 721}, 1.25},
      {"not maximised: its own rates", 0, 0, {0, 0, 1281, 721}, 1.25},
  };
  for (const Case& c : cases) {
    state.maximized = c.maximized;
    state.noStretch = c.noStretch;
    state.maxClientRect = c.client;
    state.scaleX = state.scaleY = 1.25;
    double x = 0, y = 0;
    EXPECT_EQ(Window_GetScale(&x, &y), c.wanted) << c.what;
    EXPECT_EQ(x, c.wanted) << c.what;
    EXPECT_EQ(y, c.wanted) << c.what;
  }
  state.maximized = 0;
  state.scaleX = state.scaleY = -2.0;
  EXPECT_EQ(Window_GetScale(nullptr, nullptr), 1.0) << "a rate of 0 or less reads as 1";
  EXPECT_EQ(state.scaleX, 1.0);
  state.maximized = kept.maximized;
  state.noStretch = kept.noStretch;
  state.maxClientRect = kept.maxClientRect;
  state.scaleX = kept.scaleX;
  state.scaleY = kept.scaleY;
}

// Hiding hides the cursor (ShowCursor false until the count is below 0) only while it lies in the
// client area of a window; outside it stays shown. Showing raises the count to 0 or more. A
// setting already in force changes nothing, but -1 applies the stored setting again.
TEST_F(WindowSettings, TheCursorIsHiddenOnlyOverTheClientArea) {
  WinApi.GetCursorPos = FakeGetCursorPos;
  WinApi.ShowCursor = FakeShowCursor;
  WindowRect client{};
  Window_GetClientAreaRect(&client);
  const POINT inside = {client.left + 5, client.top + 5}, outside = {client.right + 5, client.top + 5};
  WindowState& state = Window_State();
  const int keptSetting = state.cursorSetting, keptShown = state.cursorShown;
  state.cursorShown = 0;
  struct Step {
    const char* what;
    int flag;
    POINT cursor;
    int countBefore;
    std::vector<BOOL> calls;
    int shown;
  };
  const Step steps[] = {
      {"show", 1, inside, -2, {TRUE, TRUE}, 1},
      {"show again: nothing", 1, inside, 0, {}, 1},
      {"hide over the client area", 0, inside, 1, {FALSE, FALSE}, 0},
      {"hide again: nothing", 0, outside, -1, {}, 0},
      {"-1 outside the client area: shown", -1, outside, -1, {TRUE}, 0},
      {"-1 over the client area: hidden", -1, inside, 0, {FALSE}, 0},
      {"show, then hide outside the client area", 1, outside, -1, {TRUE}, 1},
      {"hide outside the client area: still shown", 0, outside, 0, {TRUE}, 0},
  };
  for (const Step& s : steps) {
    seams.cursor = s.cursor;
    seams.displayCount = s.countBefore;
    seams.showCalls.clear();
    EXPECT_EQ(0, Window_SetCursorVisible(s.flag)) << s.what;
    EXPECT_EQ(seams.showCalls, s.calls) << s.what;
    EXPECT_EQ(state.cursorShown, s.shown) << s.what;
    EXPECT_EQ(state.cursorSetting, s.flag == -1 ? state.cursorSetting : s.flag) << s.what;
  }
  WinApi.ShowCursor = realShowCursor;
  WinApi.GetCursorPos = realGetCursorPos;
  state.cursorSetting = keptSetting;
  state.cursorShown = keptShown;
  Window_SetCursorVisible(-1);
}

// A title is kept (and shown) up to 512 bytes: 255 characters and the end; the short-text buffer
// and the allocated one alike.
TEST_F(WindowSettings, ATitleIsCutToFit512Bytes) {
  const std::wstring keptTitle = Window_State().title;
  struct Case {
    size_t length, kept;
  };
  for (const Case& c : {Case{10, 10}, Case{255, 255}, Case{256, 255}, Case{496, 255}, Case{497, 255},
                        Case{2000, 255}}) {
    const std::string text(c.length, 'q');
    ASSERT_EQ(0, Window_SetTitle(text.c_str())) << c.length;
    EXPECT_EQ(std::wstring(Window_State().title), std::wstring(c.kept, L'q')) << c.length;
    wchar_t shown[600] = {};
    GetWindowTextW(Main(), shown, 600);
    EXPECT_EQ(std::wstring(shown), std::wstring(c.kept, L'q')) << c.length;
  }
  SetWindowTextW(Main(), keptTitle.c_str());
  std::wcsncpy(Window_State().title, keptTitle.c_str(), 255);
}

// The resizable flag gives the window its sizing frame; the stretch flag stretches only when it is
// exactly 1.
TEST_F(WindowSettings, ResizableGivesTheSizingFrameAndStretchOnlyAt1) {
  WindowState& state = Window_State();
  const int keptResizable = state.resizable, keptNoStretch = state.noStretch;
  struct Case {
    int resizable, stretch;
    bool frame;
    int noStretch;
  };
  for (const Case& c : {Case{1, 1, true, 0}, Case{1, 0, true, 1}, Case{1, 2, true, 1}, Case{0, 1, false, 0},
                        Case{0, -1, false, 1}}) {
    ASSERT_EQ(0, Window_SetResizable(c.resizable, c.stretch));
    const LONG style = GetWindowLongW(Main(), GWL_STYLE);
    EXPECT_EQ((style & WS_THICKFRAME) != 0, c.frame) << c.resizable << ", " << c.stretch;
    EXPECT_EQ(state.noStretch, c.noStretch) << c.resizable << ", " << c.stretch;
    EXPECT_EQ(state.resizable, c.resizable);
  }
  Window_SetResizable(keptResizable, keptNoStretch ? 0 : 1);
}

// A requested position moves the window there, and the request is then forgotten: the next
// centring places the window again.
TEST_F(WindowSettings, APositionMovesTheWindowOnce) {
  ASSERT_EQ(0, Window_SetPosition(37, 41));
  RECT rect = OuterRect();
  EXPECT_EQ(rect.left, 37);
  EXPECT_EQ(rect.top, 41);
  EXPECT_EQ(Window_State().positionSet, 0);
  int x = 0, y = 0;
  Window_GetPosition(&x, &y);
  EXPECT_EQ(x, 37);
  EXPECT_EQ(y, 41);
  ASSERT_EQ(0, Window_ApplyStyle(1));
  rect = OuterRect();
  EXPECT_NE(rect.left, 37) << "centred again";
}

// Without a display list (no monitor to enumerate) there is no DPI to give: -1, the outputs as
// they were, for the display in use as for an index.
BOOL WINAPI NoMonitors(HDC, LPCRECT, MONITORENUMPROC, LPARAM) { return TRUE; }

TEST_F(WindowSettings, MonitorDpiNeedsTheDisplayList) {
  int x = -5, y = -5;
  ASSERT_EQ(0, Window_GetMonitorDpi(&x, &y, -1));
  EXPECT_GT(x, 0);
  EXPECT_GT(y, 0);
  EXPECT_EQ(-1, Window_GetMonitorDpi(&x, &y, DisplayInfo_GetDisplayCount())) << "an index past the list";
  const auto realEnum = WinApi.EnumDisplayMonitors;
  WinApi.EnumDisplayMonitors = NoMonitors;
  DisplayInfo_FreeList();
  for (int index : {-1, 0}) {
    x = y = -5;
    EXPECT_EQ(-1, Window_GetMonitorDpi(&x, &y, index)) << "index " << index;
    EXPECT_EQ(x, -5) << "index " << index;
    EXPECT_EQ(y, -5) << "index " << index;
  }
  WinApi.EnumDisplayMonitors = realEnum;
  ASSERT_EQ(0, DisplayInfo_Setup_PF());
  EXPECT_EQ(0, Window_GetMonitorDpi(&x, &y, -1));
}

}  // namespace
