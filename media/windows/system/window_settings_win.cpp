/*
 * Applies and reports the settings of the main window: style, size, position, scale, title, icon,
 * cursor and the switch between window and full screen. The setters write into the one WindowState
 * shared through Window_State(), and they touch the real window only once mainWindow exists;
 * values set earlier wait there for the window's creation. Changes of style, scale, resizing and
 * mode meet in Window_ApplyStyle, which picks ApplyWindowModeStyle or ApplyFullScreenStyle by
 * windowMode. Both leave clientScreenRect matching the new placement. ChangeWindowMode restyles
 * the window first and then has the graphics system change its screen mode.
 */
#include <cmath>
#include <cstring>

#include "media/base/base_functions.h"
#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/win_api.h"
#include "media/graphics/graphics_calls.h"
#include "media/system/system_time.h"
#include "media/system/window.h"

namespace DiVod {

namespace {
WindowState& State() { return Window_State(); }
HWND MainWindow() { return static_cast<HWND>(State().mainWindow); }

// A scale can be the result of a calculation such as 1.0 * 144 / 96.0, so it is compared with a
// tolerance; an exact test could miss a match through rounding.
bool Near(double value, double wanted) { return std::fabs(value - wanted) < 1e-7; }

// The display in use, in desktop coordinates. left and top need not be zero when that display is
// not the primary one, so centring has to add them.
struct Desktop {
  int width, height, left, top;
};

Desktop ReadDesktop() {
  Desktop desktop{};
  Window_GetDisplayState(&desktop.width, &desktop.height, nullptr, nullptr, &desktop.left, &desktop.top, nullptr,
                         nullptr, nullptr, nullptr);
  return desktop;
}

// Centres the window in the desktop area that the task bar leaves free.
void CentrePosition(const Desktop& desktop, int windowWidth, int windowHeight, const RECT& current,
                    const RECT& frameOffset, bool sizeKept, int* x, int* y) {
  // A 656 x 519 window on a 1920 x 1080 desktop at (0, 0) gets (632, 280). This stands when no
  // task bar is found; each of the four edge cases below replaces only the axis on which the bar
  // takes room.
  const int plainX = desktop.left + (desktop.width - windowWidth) / 2;
  const int plainY = desktop.top + (desktop.height - windowHeight) / 2;
  *x = plainX;
  *y = plainY;
  HWND taskBar = WinApi_FindWindow(L"Shell_TrayWnd", nullptr);
  if (taskBar == nullptr) return;
  RECT bar{};
  WinApi.GetWindowRect(taskBar, &bar);
  // The bar's edge is told from the sides of the desktop it reaches. A bar at (0, 1040)-(1920,
  // 1080) has top > 0 and reaches right and bottom, so y becomes (1080 - 40 - 519) / 2 = 260. If
  // no edge matches, a window of kept size stays where it is; otherwise the frame offset, which is
  // zero or negative, puts the corner of the client area at (0, 0).
  const int barWidth = bar.right - bar.left, barHeight = bar.bottom - bar.top;
  // A top bar ends above the desktop's bottom: one over the whole desktop would put the window
  // below it, so it counts as a bar of no known placement.
  if (bar.left <= 0 && bar.top <= 0 && bar.right >= desktop.width && bar.bottom < desktop.height) {
    *y = desktop.top + barHeight + (desktop.height - barHeight - windowHeight) / 2;
  } else if (bar.left <= 0 && bar.top > 0 && bar.right >= desktop.width && bar.bottom >= desktop.height) {
    *y = desktop.top + (desktop.height - barHeight - windowHeight) / 2;
  } else if (bar.left <= 0 && bar.top <= 0 && bar.right < desktop.width && bar.bottom >= desktop.height) {
    *x = desktop.left + barWidth + (desktop.width - barWidth - windowWidth) / 2;
  } else if (bar.left > 0 && bar.top <= 0 && bar.right >= desktop.width && bar.bottom >= desktop.height) {
    *x = desktop.left + (desktop.width - barWidth - windowWidth) / 2;
  } else if (sizeKept) {
    *x = current.left;
    *y = current.top;
  } else {
    *x = frameOffset.left;
    *y = frameOffset.top;
  }
}

// Works in the order style, size, position: the frame's thickness follows from the style bits, and
// the centred position from the outer size.
void ApplyWindowModeStyle(int centre) {
  WindowState& state = State();
  HWND window = MainWindow();
  Log_AddUtf16(u"ウインドウスタイルをウインドウモード用に変更します... ");
  DWORD style = Window_ModeStyle(state.styleMode);
  const DWORD exStyle = Window_ModeExStyle(state.styleMode);
  // Writing GWL_STYLE replaces the whole style word, so the visible bit has to be part of the new
  // value to survive.
  if (state.styleApplied) style |= WS_VISIBLE;
  if (state.resizable) style |= WS_THICKFRAME;
  WinApi_SetWindowLong(window, GWL_EXSTYLE, static_cast<LONG>(exStyle));
  WinApi_SetWindowLong(window, GWL_STYLE, static_cast<LONG>(style));

  RECT current{}, client{};
  WinApi.GetWindowRect(window, &current);
  WinApi.GetClientRect(window, &client);
  int baseWidth = 0, baseHeight = 0;
  Window_GetBaseClientSize(&baseWidth, &baseHeight);
  // Preset because Window_GetMonitorDpi leaves its outputs alone when it fails; 96 then stands for
  // an unscaled display.
  int dpiX = 96, dpiY = 96;
  Window_GetMonitorDpi(&dpiX, &dpiY, -1);
  double scaleX = 1.0, scaleY = 1.0;
  Window_GetScale(&scaleX, &scaleY);
  // The scale counts as natural when it is 1.0 or just what the display's DPI asks for, for
  // instance 1.5 on both axes at 144 DPI. Only then may the present window size be kept below.
  const bool natural = (Near(scaleX, 1.0) && Near(scaleY, 1.0)) ||
                       (!(dpiX == 96 && dpiY == 96) && Near(scaleX, dpiX / 96.0) && Near(scaleY, dpiY / 96.0));
  // With noStretch the client area is independent of the picture's size, so its present size is
  // taken instead of base size times scale.
  int clientWidth = client.right, clientHeight = client.bottom;
  if (!state.noStretch) {
    clientWidth = TruncateDoubleToInt(baseWidth * scaleX);
    clientHeight = TruncateDoubleToInt(baseHeight * scaleY);
  }
  const Desktop desktop = ReadDesktop();
  RECT frame{0, 0, clientWidth, clientHeight};
  WinApi.AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  int windowWidth = frame.right - frame.left, windowHeight = frame.bottom - frame.top;
  bool sizeKept = false;
  // A natural scale keeps the outer size the window has now, unless the scale or the mode is just
  // being changed: in those cases the present size belongs to the old setting.
  if (!state.inSetScale && !state.changingMode && natural) {
    if (GraphicsSystem_IsModeChanging()) {
      int oldWidth = 0, oldHeight = 0;
      GraphicsSystem_GetSizeBeforeModeChange(&oldWidth, &oldHeight);
      // The difference between the outer size and the old screen size is the frame, which is added
      // to the new client size. An outer width of 656 over an old width of 640 leaves 16, so a new
      // client width of 800 gives 816.
      windowWidth = clientWidth + ((current.right - current.left) - oldWidth);
      windowHeight = clientHeight + ((current.bottom - current.top) - oldHeight);
    } else {
      windowWidth = current.right - current.left;
      windowHeight = current.bottom - current.top;
      sizeKept = true;
    }
  }
  int x = current.left, y = current.top;
  if (centre) CentrePosition(desktop, windowWidth, windowHeight, current, frame, sizeKept, &x, &y);
  // A position set by the caller wins over both centring and the present place.
  if (state.positionSet) {
    x = state.positionX;
    y = state.positionY;
  }
  // Two calls are needed: HWND_NOTOPMOST takes away the topmost state that full screen gives the
  // window, and HWND_TOP then raises it among the ordinary windows.
  WinApi.SetWindowPos(window, HWND_NOTOPMOST, x, y, windowWidth, windowHeight, 0);
  WinApi.SetWindowPos(window, HWND_TOP, x, y, windowWidth, windowHeight, 0);
  Window_ReadClientScreenRect();
  // Pulls the window back when its client area begins left of or above the desktop: a client top
  // of -20 on a desktop at 0 moves it down by 20. A position the caller chose is left as it is.
  // The rectangle is read again after the move because the first reading is then out of date.
  if (!state.positionSet) {
    const int moveX = state.clientScreenRect.left < desktop.left ? desktop.left - state.clientScreenRect.left : 0;
    const int moveY = state.clientScreenRect.top < desktop.top ? desktop.top - state.clientScreenRect.top : 0;
    if (moveX != 0 || moveY != 0) {
      WinApi.SetWindowPos(window, HWND_TOP, x + moveX, y + moveY, windowWidth, windowHeight, 0);
      Window_ReadClientScreenRect();
    }
  }
  Window_SetCursorVisible(state.cursorSetting);
}

void ApplyFullScreenStyle() {
  WindowState& state = State();
  HWND window = MainWindow();
  Log_AddUtf16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
  WinApi_SetWindowLong(window, GWL_EXSTYLE, WS_EX_TOPMOST);
  WinApi_SetWindowLong(window, GWL_STYLE, static_cast<LONG>(WS_POPUP));
  const Desktop desktop = ReadDesktop();
  int baseWidth = 0, baseHeight = 0;
  Window_GetBaseClientSize(&baseWidth, &baseHeight);
  // The client rectangle is written from the display's data here, not read back from the window.
  // With policy 2 or 3 it covers only the base size: for 640 x 480 on a display at (0, 0) it is
  // (0, 0)-(640, 480) instead of the full desktop.
  state.clientScreenRect = {desktop.left, desktop.top, desktop.left + desktop.width, desktop.top + desktop.height};
  const int policy = ScreenMode_GetFullScreenResolutionPolicy();
  if (policy == 2 || policy == 3) {
    state.clientScreenRect.right = desktop.left + baseWidth;
    state.clientScreenRect.bottom = desktop.top + baseHeight;
  }
  WinApi.ShowWindow(window, SW_SHOW);
  WinApi.UpdateWindow(window);
  WinApi.SetWindowPos(window, HWND_TOPMOST, desktop.left, desktop.top, baseWidth, baseHeight, SWP_NOREDRAW);
  // This also stores 0 in cursorSetting, so the earlier cursor choice is replaced, not just
  // overridden while full screen lasts.
  Window_SetCursorVisible(0);
}
}  // namespace

int Window_ApplyDragAccept() {
  if (State().mainWindow == nullptr) return 0;
  WinApi_EnsureLoaded();
  WinApi.DragAcceptFiles(MainWindow(), FALSE);
  return 0;
}

// Without a window this does nothing and still returns 0, so setters may call it before the start.
// windowMode must already hold the wanted mode, since it alone selects the branch. centre matters
// only in window mode.
int Window_ApplyStyle(int centre) {
  WindowState& state = State();
  if (state.mainWindow == nullptr) return 0;
  WinApi_EnsureLoaded();
  if (state.windowMode) ApplyWindowModeStyle(centre);
  else ApplyFullScreenStyle();
  Log_AddUtf16(u"完了\n");
  WinApi.SetActiveWindow(MainWindow());
  Window_ApplyDragAccept();
  // Posted, not sent: the cursor is chosen again when the message loop next runs, without waiting
  // for a mouse move.
  WinApi_PostMessage(MainWindow(), WM_SETCURSOR, reinterpret_cast<WPARAM>(MainWindow()), 0);
  return 0;
}

// The flag is stored before the restyling because Window_ApplyStyle and Window_GetBaseClientSize
// both branch on it. Before the window exists only the flag and styleApplied change, and the
// window is later created in the mode the flag names.
int ChangeWindowMode(int flag) {
  WindowState& state = State();
  Log_AddUtf16(u"ChangeWindowMode実行 \n");
  if (flag == state.windowMode) return 0;
  state.styleApplied = 1;
  Window_SetWindowModeFlag(flag);
  if (state.mainWindow == nullptr) return 0;
  // Held at 1 across both calls so that ApplyWindowModeStyle computes a fresh size and does not
  // keep the full screen window's size.
  state.changingMode = 1;
  Window_ApplyStyle(1);
  const int result = GraphicsSystem_ChangeScreenMode(-1, -1, -1, 1, -1, 0);
  state.changingMode = 0;
  return result;
}

int Window_SetWindowModeFlag(int flag) {
  State().windowMode = flag;
  Log_AddUtf16(flag != 0 ? u"ウインドウモードフラグが立てられました\n" : u"ウインドウモードフラグが倒されました\n");
  return 0;
}

int Window_SetStyleMode(int mode) {
  if (mode < 0 || mode > 11) return -1;
  WindowState& state = State();
  state.styleMode = mode;
  if (Window_IsWindowHandling()) Window_ApplyStyle(1);
  if (state.mainWindow != nullptr) {
    WinApi_EnsureLoaded();
    // Windows caches the frame's measurements, and SWP_FRAMECHANGED makes it work them out again
    // for the new style. The other flags cause the zero position, size and order to be ignored.
    WinApi.SetWindowPos(MainWindow(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    WinApi.UpdateWindow(MainWindow());
  }
  return 0;
}

int Window_SetScale(double xRate, double yRate) {
  WindowState& state = State();
  // One rate may serve both axes: (1.5, 0) becomes (1.5, 1.5). If xRate is not positive either,
  // the stored scale falls back to 1.0.
  if (yRate <= 0) yRate = xRate;
  if (xRate == state.scaleX && yRate == state.scaleY) return 0;
  state.scaleSet = 1;
  state.scaleX = xRate <= 0 ? 1.0 : xRate;
  state.scaleY = yRate <= 0 ? 1.0 : yRate;
  if (Window_IsWindowHandling()) {
    // Going from 2.0 back to 1.0 gives a natural scale, for which ApplyWindowModeStyle would
    // otherwise keep the doubled window.
    state.inSetScale = 1;
    Window_ApplyStyle(1);
    state.inSetScale = 0;
  }
  return 0;
}

// Returns the scale in effect, which can differ from the stored one, and gives the x rate as its
// result. Stored rates that are zero or negative, as in a cleared state, are set to 1.0 on the
// way.
double Window_GetScale(double* xRate, double* yRate) {
  WindowState& state = State();
  if (state.scaleX <= 0) state.scaleX = 1.0;
  if (state.scaleY <= 0) state.scaleY = 1.0;
  double x = state.scaleX, y = state.scaleY;
  if (Window_IsExclusiveFullScreen()) {
    x = y = 1.0;
  } else if (state.maximized && !state.noStretch) {
    int sw = 640, sh = 480;
    ScreenMode_GetMainScreenSize(&sw, &sh);
    const double byWidth = (state.maxClientRect.right - state.maxClientRect.left - 1) / static_cast<double>(sw);
    const double byHeight = (state.maxClientRect.bottom - state.maxClientRect.top - 1) / static_cast<double>(sh);
    // The smaller ratio fits the whole picture and keeps its proportions. A maximised client area
    // of 1920 x 1017 with a 640 x 480 screen gives 1919 / 640 = 2.998 and 1016 / 480 = 2.117, so
    // both axes use 2.117.
    x = y = byWidth < byHeight ? byWidth : byHeight;
  }
  if (xRate != nullptr) *xRate = x;
  if (yRate != nullptr) *yRate = y;
  return x;
}

int Window_SetResizable(int resizable, int stretch) {
  WindowState& state = State();
  // Only the exact value 1 turns stretching on; any other value counts as no stretching.
  const int noStretch = stretch == 1 ? 0 : 1;
  const bool changed = state.resizable != resizable || state.noStretch != noStretch;
  state.resizable = resizable;
  state.noStretch = noStretch;
  if (changed && Window_IsWindowHandling()) Window_ApplyStyle(1);
  return 0;
}

int Window_SetPosition(int x, int y) {
  WindowState& state = State();
  state.positionX = x;
  state.positionY = y;
  // From now on ApplyWindowModeStyle uses this position and skips its pull back into the desktop.
  // Window_Initialize clears the flag once the window has been created.
  state.positionSet = 1;
  if (state.mainWindow != nullptr) Window_ProcessSize();
  return 0;
}

int Window_SetTitle(const char* text) {
  WindowState& state = State();
  const CharCode narrow = Base_GetNarrowCharCode(), wide = Base_GetWideCharCode();
  wchar_t local[512];
  wchar_t* converted = local;
  const int length = CharCode_StrLength(narrow, text);
  int bytes = static_cast<int>(sizeof(local));
  // The local buffer serves up to a length of 496; at 497 the sum is 513 and a heap buffer of 1026
  // bytes is taken. A failed allocation returns before title or titleSet is changed.
  if (length + 16 > 512) {
    bytes = (length + 16) * 2;
    converted = static_cast<wchar_t*>(Mem_AllocTagged(static_cast<size_t>(bytes), __FILE__, __LINE__));
    if (converted == nullptr) return -1;
  }
  CharCode_ConvertString(text, -1, narrow, converted, bytes, wide);
  CharCode_StrCopyS(wide, state.title, sizeof(state.title), converted);
  if (converted != local) Mem_Free(converted);
  // Tells Window_Initialize to keep this title instead of its default, and Window_SetupClassName
  // to use it as the class name.
  state.titleSet = 1;
  if (state.mainWindow != nullptr) {
    WinApi_EnsureLoaded();
    WinApi_SetWindowText(MainWindow(), state.title);
  }
  return 0;
}

int Window_SetIconId(int id) {
  WindowState& state = State();
  state.iconId = id;
  if (state.mainWindow != nullptr) {
    WinApi_EnsureLoaded();
    // Id 0 selects resource 32512, the same fallback that RegisterWindowClass uses. Before the
    // window exists only the id is stored, and the class registration reads it.
    HICON icon = WinApi_LoadIcon(static_cast<HINSTANCE>(state.instance), MAKEINTRESOURCEW(id != 0 ? id : 32512));
    // The pointer-sized class value: the 32-bit call would cut the icon handle.
    WinApi.SetClassLongPtrW(MainWindow(), GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
  }
  return 0;
}

// May be set before the start: ClearKeepingSettings carries the hook over.
int Window_SetHookProc(WindowHookProc function) {
  State().hookProc = function;
  return 0;
}

int Window_UseHookReturnValue(int flag) {
  State().useHookResult = flag;
  return 0;
}

int Window_SetAlwaysRun(int flag) {
  State().alwaysRun = flag;
  return 0;
}

int Window_SetDialogHandle(void* window) {
  State().dialogHandle = window;
  return 0;
}

// Values other than -1 become the new setting, and only 1 means visible. The value -1 keeps the
// setting but skips the early return, because a hidden cursor depends on where the cursor is at
// the moment.
int Window_SetCursorVisible(int flag) {
  WindowState& state = State();
  if (flag != -1) state.cursorSetting = flag;
  const int show = state.cursorSetting == 1 ? 1 : 0;
  if (flag != -1 && show == state.cursorShown) return 0;
  WinApi_EnsureLoaded();
  if (!show && (Window_IsExclusiveFullScreen() || Window_IsCursorInClient())) {
    // ShowCursor changes a counter and the cursor shows while it is 0 or more, so one call may not
    // be enough. From 1 the calls return 0 and then -1, where the loop ends. In window mode a
    // cursor outside the client area is shown even when the setting hides it.
    while (WinApi.ShowCursor(FALSE) >= 0) {
    }
  } else {
    while (WinApi.ShowCursor(TRUE) < 0) {
    }
  }
  if (state.mainWindow != nullptr)
    WinApi_PostMessage(MainWindow(), WM_SETCURSOR, reinterpret_cast<WPARAM>(MainWindow()), 0);
  state.cursorShown = show;
  return 0;
}

int Window_SetAeroEnabled(int flag) {
  WindowState& state = State();
  // The state holds the inverse of the flag, so a cleared state means that composition is on.
  const int disabled = flag ? 0 : 1;
  if (disabled == state.compositionDisabled) return 0;
  WinApi_EnsureLoaded();
  // The entry is null where the system does not offer the function; the wish is recorded all the
  // same.
  if (WinApi.DwmEnableComposition != nullptr)
    WinApi.DwmEnableComposition(flag ? DWM_EC_ENABLECOMPOSITION : DWM_EC_DISABLECOMPOSITION);
  state.compositionDisabled = disabled;
  return 0;
}

int Window_IsActive() { return State().active; }
int Window_GetAlwaysRun() { return State().alwaysRun; }
int Window_IsWindowedMode() { return State().windowMode; }
int Window_IsClosePending() { return State().closePending; }
// Reports the setting, not whether the cursor is on screen at this moment.
int Window_IsCursorVisible() { return State().cursorSetting; }
void* Window_GetMainHandle() { return State().mainWindow; }
void* Window_GetRenderTargetHandle() { return State().mainWindow; }
int Window_GetToolbarHeight() { return 0; }

int Window_GetClientAreaRect(WindowRect* rect) {
  if (rect != nullptr) *rect = State().clientScreenRect;
  return 0;
}

// Gives the corner of the outer frame, unlike Window_GetClientAreaRect. If the window cannot be
// read, the zeroed rectangle makes the result (0, 0).
int Window_GetPosition(int* x, int* y) {
  WinApi_EnsureLoaded();
  RECT rect{};
  WinApi.GetWindowRect(MainWindow(), &rect);
  if (x != nullptr) *x = rect.left;
  if (y != nullptr) *y = rect.top;
  return 0;
}

int Window_GetMousePosition(int* x, int* y) {
  WinApi_EnsureLoaded();
  POINT cursor{};
  WinApi.GetCursorPos(&cursor);
  Window_DesktopToScreen(cursor.x, cursor.y, x, y);
  return 0;
}

// A negative index means the display in use. The display list is set up on first need, and every
// failure returns -1 without writing, so callers preset their values.
int Window_GetMonitorDpi(int* dpiX, int* dpiY, int displayIndex) {
  // Without a display list there is no display to read: the outputs stay as they were.
  if (DisplayInfo_GetDisplayCount() <= 0 && DisplayInfo_Setup_PF() < 0) return -1;
  if (displayIndex >= DisplayInfo_GetDisplayCount()) return -1;
  const DisplayInfo* display = DisplayInfo_Get(displayIndex < 0 ? DisplayInfo_GetInUseIndex() : displayIndex);
  if (display == nullptr) return -1;
  if (dpiX != nullptr) *dpiX = display->dpiX;
  if (dpiY != nullptr) *dpiY = display->dpiY;
  return 0;
}

}  // namespace DiVod
