/*
 * Owns the single WindowState and takes the main window from creation to destruction.
 * Window_Initialize clears the state apart from the early settings, starts file access and
 * asynchronous loading, checks for a second running copy, registers the class, and creates and
 * shows a window for the chosen mode. Window_Terminate closes the window, pumps messages until it
 * is destroyed and then stops those services. A start refused before a window exists is undone by
 * UndoEarlyStarts instead, since Window_Terminate returns at once without a window. The remaining
 * functions measure the display and the client area for these steps and for later restyling.
 */
#include <cstring>

#include "media/base/async_load.h"
#include "media/base/base_functions.h"
#include "media/base/file_stream.h"
#include "media/base/log.h"
#include "media/base/win_api.h"
#include "media/graphics/graphics_calls.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/system/text_input_hooks.h"
#include "media/system/window.h"

namespace DiVod {

namespace {
// The only instance; Window_State() hands out a reference to it, so a change made through that
// reference is seen here at once.
WindowState windowState;

HWND MainWindow() { return static_cast<HWND>(windowState.mainWindow); }

// Step 1 of the start: everything but the settings made before it is cleared.
void ClearKeepingSettings() {
  // Static, so that the copy of the whole state does not lie on the stack.
  static WindowState kept;
  std::memcpy(&kept, &windowState, sizeof(WindowState));
  // Only the bytes in front of apiLock are cleared; the lock and whatever is laid out behind it
  // keep their contents. A field in front of it that has to survive the start must also be copied
  // back below, or it comes out as zero.
  std::memset(&windowState, 0, offsetof(WindowState, apiLock));
  std::memcpy(windowState.systemInfoText, kept.systemInfoText, sizeof(kept.systemInfoText));
  windowState.mainWindow = kept.mainWindow;
  windowState.processorCount = kept.processorCount;
  windowState.windowRegion = kept.windowRegion;
  windowState.styleMode = kept.styleMode;
  windowState.windowMode = kept.windowMode;
  windowState.alwaysRun = kept.alwaysRun;
  windowState.iconId = kept.iconId;
  windowState.osVersionCode = kept.osVersionCode;
  windowState.hookProc = kept.hookProc;
  windowState.titleSet = kept.titleSet;
  std::memcpy(windowState.title, kept.title, sizeof(kept.title));
  std::memcpy(windowState.className, kept.className, sizeof(kept.className));
  windowState.positionX = kept.positionX;
  windowState.positionY = kept.positionY;
  windowState.positionSet = kept.positionSet;
  windowState.resizable = kept.resizable;
  windowState.noStretch = kept.noStretch;
  windowState.scaleSet = kept.scaleSet;
  windowState.scaleX = kept.scaleX;
  windowState.scaleY = kept.scaleY;
  windowState.comInitialised = kept.comInitialised;
  std::memcpy(windowState.savedDirectory, kept.savedDirectory, sizeof(kept.savedDirectory));
  // Kept beside the settings: what the library start measured before the window start.
  windowState.perfFrequency = kept.perfFrequency;
  windowState.perfCounterInUse = kept.perfCounterInUse;
}

void LogMemory() {
  // The version code comes from before the start and is among the kept fields, so it is already
  // valid here.
  if (windowState.osVersionCode < kOsWin2000) return;
  double total = 0, available = 0;
  HMODULE kernel = LoadLibraryW(L"Kernel32.dll");
  if (kernel != nullptr) {
    // Looked up at run time, so the program still loads where Kernel32 lacks the function. In that
    // case, or if the call fails, total stays 0 and the older GlobalMemoryStatus is used below.
    auto status = reinterpret_cast<BOOL(WINAPI*)(LPMEMORYSTATUSEX)>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GlobalMemoryStatusEx")));
    if (status != nullptr) {
      MEMORYSTATUSEX memory{};
      // The call fails unless the structure's size is filled in first; MEMORYSTATUSEX takes 64
      // bytes.
      memory.dwLength = 64;
      if (status(&memory)) {
        total = static_cast<double>(memory.ullTotalPhys);
        available = static_cast<double>(memory.ullAvailPhys);
        // Bytes are divided by 1024 * 1024, so 8589934592 bytes are logged as 8192.00MB.
        Log_AddFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", total / 1048576.0, available / 1048576.0);
      }
    }
    FreeLibrary(kernel);
  }
  if (total == 0) {
    MEMORYSTATUS memory{};
    memory.dwLength = sizeof(memory);
    WinApi.GlobalMemoryStatus(&memory);
    Log_AddFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", memory.dwTotalPhys / 1048576.0,
                       memory.dwAvailPhys / 1048576.0);
    wchar_t text[64];
    WStr_FormatN(text, 64, L"%.2fMB\n", memory.dwAvailPhys / 1048576.0);
    WinApi_OutputDebugString(text);
  }
}

// The screen saver stays off while the library runs; the setting found is given back after.
void SwitchScreenSaverOff() {
  BOOL active = FALSE;
  // The old value counts as saved only if it could be read; otherwise RestoreScreenSaver leaves
  // the system's setting alone.
  if (WinApi_SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &active, 0)) {
    windowState.savedScreenSaverActive = active ? 1 : 0;
    windowState.screenSaverSaved = 1;
  }
  // SPIF_SENDCHANGE announces the change but does not write it to the user's profile.
  WinApi_SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, 0, nullptr, SPIF_SENDCHANGE);
}

void RestoreScreenSaver() {
  if (!windowState.screenSaverSaved) return;
  // Cleared first, so a second call does nothing and cannot overwrite a later change of the
  // setting.
  windowState.screenSaverSaved = 0;
  WinApi_SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, static_cast<UINT>(windowState.savedScreenSaverActive),
                              nullptr, SPIF_SENDCHANGE);
}

// Marks the library as ending and hands back the logger's result as the result of the start. It
// releases nothing itself, so callers run UndoEarlyStarts first where that is needed.
int RefuseStart(int code, const char16_t* text) {
  windowState.quit = 1;
  System_RequestEnd();
  return Log_AddUtf16WithErrorCode(code, text);
}

// Undoes step 2's starts when the start is refused before a window exists.
void UndoEarlyStarts() {
  RestoreScreenSaver();
  // Files stop before the asynchronous loader, the reverse of the order in which Window_Initialize
  // starts them.
  File_Terminate();
  ASyncLoad_Terminate();
  System_EndTimerPeriod_PF(windowState.timerPeriod);
  windowState.timerPeriod = 0;
}

void RegisterWindowClass() {
  // Stays 1 until Window_Initialize has shown and sized the window, so that code running in
  // between can tell the window is not finished.
  windowState.creating = 1;
  Log_AddUtf16(u"ウインドウクラスを登録します... ");
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  // A lambda without captures converts to the plain function pointer the class needs, and it
  // passes each message on to Window_Proc.
  windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    return Window_Proc(window, message, wParam, lParam);
  };
  windowClass.hInstance = static_cast<HINSTANCE>(windowState.instance);
  windowClass.hIcon = WinApi_LoadIcon(windowClass.hInstance,
                                      MAKEINTRESOURCEW(windowState.iconId != 0 ? windowState.iconId : 32512));
  windowClass.hCursor = WinApi_LoadCursor(nullptr, MAKEINTRESOURCEW(32512));
  // With the null brush the system paints no background of its own before the picture is drawn.
  windowClass.hbrBackground = static_cast<HBRUSH>(WinApi.GetStockObject(NULL_BRUSH));
  windowClass.lpszClassName = windowState.className;
  if (WinApi_RegisterClassEx(&windowClass) == 0) {
    // No result is returned. If the class name is unknown to the system, creating the window
    // yields null and Window_Initialize refuses the start there.
    windowState.quit = 1;
    System_RequestEnd();
    return;
  }
  Log_AddUtf16(u"登録に成功しました\n");
}

// The DPI rule: without an explicit scale, a display other than 96 x 96 DPI scales the window.
void ApplyDpiScale(int dpiX, int dpiY) {
  // An explicit scale always wins. Window_SetScale sets scaleSet itself, so the DPI factor cannot
  // be multiplied in a second time.
  if (windowState.scaleSet || (dpiX == 96 && dpiY == 96) || dpiX <= 0 || dpiY <= 0) return;
  double x = 1.0, y = 1.0;
  Window_GetScale(&x, &y);
  // At 144 DPI with a stored scale of 1.0 the result is 1.0 * 144 / 96 = 1.5 on both axes.
  Window_SetScale(x * dpiX / 96.0, y * dpiY / 96.0);
}

HWND CreateForWindowMode(int baseWidth, int baseHeight) {
  Log_AddUtf16(u"ウインドウモード起動用のウインドウを作成します\n");
  DWORD style = Window_ModeStyle(windowState.styleMode);
  const DWORD exStyle = Window_ModeExStyle(windowState.styleMode);
  if (windowState.resizable) style |= WS_THICKFRAME;
  // The clearing at the start sets this to 0, so window mode has to ask for a visible cursor;
  // Window_Initialize applies the value later.
  windowState.cursorSetting = 1;
  int desktopWidth = 0, desktopHeight = 0, monitorLeft = 0, monitorTop = 0, dpiX = 96, dpiY = 96;
  Window_GetDisplayState(&desktopWidth, &desktopHeight, nullptr, nullptr, &monitorLeft, &monitorTop, nullptr,
                         nullptr, &dpiX, &dpiY);
  // Has to come before the scale is read, or the window would be created at the unscaled size.
  // With a base of 640 x 480 and a scale of 1.5 the client area becomes 960 x 720.
  ApplyDpiScale(dpiX, dpiY);
  double scaleX = 1.0, scaleY = 1.0;
  Window_GetScale(&scaleX, &scaleY);
  const int clientWidth = TruncateDoubleToInt(baseWidth * scaleX);
  const int clientHeight = TruncateDoubleToInt(baseHeight * scaleY);
  RECT rect{0, 0, clientWidth, clientHeight};
  // Turns the client size into the outer size for this style; left and top come out zero or
  // negative by the thickness of the frame.
  WinApi.AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  const int windowWidth = rect.right - rect.left, windowHeight = rect.bottom - rect.top;
  const int dx = (desktopWidth - windowWidth) / 2 + monitorLeft;
  const int dy = (desktopHeight - windowHeight) / 2 + monitorTop;
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
  Log_AddFormatUtf16(u"ウインドウ矩形 ( %d, %d )-( %d, %d )", static_cast<int>(rect.left), static_cast<int>(rect.top),
                     static_cast<int>(rect.right), static_cast<int>(rect.bottom));
  // Only the corner is replaced. Width and height were taken before the rectangle was moved and
  // stay valid.
  if (windowState.positionSet) {
    rect.left = windowState.positionX;
    rect.top = windowState.positionY;
  }
  return WinApi_CreateWindowEx(exStyle, windowState.className, windowState.title, style, rect.left, rect.top,
                               windowWidth, windowHeight, nullptr, nullptr,
                               static_cast<HINSTANCE>(windowState.instance), nullptr);
}

// Places the window at the origin of the display in use, with the base size. If no display is
// known it uses (0, 0) and the primary screen's measurements.
HWND CreateForFullScreen(int baseWidth, int baseHeight) {
  Log_AddUtf16(u"フルスクリーンモード用のウインドウを作成します\n");
  if (DisplayInfo_GetDisplayCount() <= 0) DisplayInfo_Setup_PF();
  const DisplayInfo* display = DisplayInfo_Get(DisplayInfo_GetInUseIndex());
  int dpiX = 96, dpiY = 96;
  Window_GetDisplayState(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &dpiX, &dpiY);
  ApplyDpiScale(dpiX, dpiY);
  windowState.cursorSetting = 0;
  const int left = display != nullptr ? display->monitorLeft : 0;
  const int top = display != nullptr ? display->monitorTop : 0;
  HWND window = WinApi_CreateWindowEx(WS_EX_TOPMOST, windowState.className, windowState.title, WS_POPUP, left, top,
                                      baseWidth, baseHeight, nullptr, nullptr,
                                      static_cast<HINSTANCE>(windowState.instance), nullptr);
  if (display != nullptr) {
    // Set by hand because Window_Initialize reads the rectangle back from the window only when
    // Window_IsWindowHandling() says so.
    windowState.clientScreenRect = {display->monitorLeft, display->monitorTop, display->monitorRight,
                                    display->monitorBottom};
  } else {
    windowState.clientScreenRect = {0, 0, WinApi.GetSystemMetrics(SM_CXSCREEN), WinApi.GetSystemMetrics(SM_CYSCREEN)};
  }
  const int policy = ScreenMode_GetFullScreenResolutionPolicy();
  if (policy == 2 || policy == 3) {
    // For a display at (1920, 0) and a base of 640 x 480 the rectangle becomes (1920, 0)-(2560,
    // 480).
    windowState.clientScreenRect.right = windowState.clientScreenRect.left + baseWidth;
    windowState.clientScreenRect.bottom = windowState.clientScreenRect.top + baseHeight;
  }
  return window;
}

}  // namespace

// GetClientRect gives coordinates relative to the client area, so both corners are converted to
// desktop coordinates. It does not load the WinApi table itself; callers must have done that.
int Window_ReadClientScreenRect() {
  RECT client{};
  WinApi.GetClientRect(MainWindow(), &client);
  POINT topLeft{client.left, client.top}, bottomRight{client.right, client.bottom};
  WinApi.ClientToScreen(MainWindow(), &topLeft);
  WinApi.ClientToScreen(MainWindow(), &bottomRight);
  windowState.clientScreenRect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  return 0;
}

WindowState& Window_State() { return windowState; }

// The first name stays: once it is set, a later title does not change it. Because the name may
// come from the title and is also what the check for a second copy searches for, two programs with
// the same title count as one.
int Window_SetupClassName() {
  if (windowState.className[0] != 0) return 0;
  if (windowState.titleSet) WStr_CopyS(windowState.className, sizeof(windowState.className), windowState.title);
  else WStr_CopyS(windowState.className, sizeof(windowState.className), L"D123987X");
  return 0;
}

int Window_GetBaseClientSize(int* width, int* height) {
  int w = 0, h = 0;
  if (windowState.windowMode) {
    if (GraphicsSystem_IsEmulation320()) {
      w = 640;
      h = 480;
    } else {
      ScreenMode_GetMainScreenSize(&w, &h);
    }
  } else {
    // The mode has to be chosen before its size can be read, so in full screen each call of this
    // function repeats the choice.
    FullScreen_ChooseDisplayMode();
    FullScreen_GetChosenSize(&w, &h);
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

// Outputs passed as null are skipped. The display list is preferred; without an entry for the
// display in use, the primary screen is asked directly and its origin is given as (0, 0).
int Window_GetDisplayState(int* desktopWidth, int* desktopHeight, int* colorBits, int* refreshRate, int* monitorLeft,
                           int* monitorTop, int* currentWidth, int* currentHeight, int* dpiX, int* dpiY) {
  WinApi_EnsureLoaded();
  const DisplayInfo* display = nullptr;
  if (DisplayInfo_GetDisplayCount() > 0 || DisplayInfo_Setup_PF() >= 0) display = DisplayInfo_Get(DisplayInfo_GetInUseIndex());
  if (display != nullptr) {
    if (desktopWidth) *desktopWidth = display->desktopWidth;
    if (desktopHeight) *desktopHeight = display->desktopHeight;
    if (colorBits) *colorBits = display->colorBits;
    if (refreshRate) *refreshRate = display->refreshRate;
    if (monitorLeft) *monitorLeft = display->monitorLeft;
    if (monitorTop) *monitorTop = display->monitorTop;
    if (currentWidth) *currentWidth = display->physicalWidth;
    if (currentHeight) *currentHeight = display->physicalHeight;
    if (dpiX) *dpiX = display->dpiX;
    if (dpiY) *dpiY = display->dpiY;
    return 0;
  }
  if (desktopWidth) *desktopWidth = WinApi.GetSystemMetrics(SM_CXSCREEN);
  if (desktopHeight) *desktopHeight = WinApi.GetSystemMetrics(SM_CYSCREEN);
  HDC screen = WinApi.GetDC(nullptr);
  // Colour depth is bits per plane times the number of planes, for example 32 * 1 = 32.
  if (colorBits) *colorBits = WinApi.GetDeviceCaps(screen, BITSPIXEL) * WinApi.GetDeviceCaps(screen, PLANES);
  if (refreshRate) *refreshRate = WinApi.GetDeviceCaps(screen, VREFRESH);
  if (dpiX) *dpiX = WinApi.GetDeviceCaps(screen, LOGPIXELSX);
  if (dpiY) *dpiY = WinApi.GetDeviceCaps(screen, LOGPIXELSY);
  WinApi.ReleaseDC(nullptr, screen);
  if (monitorLeft) *monitorLeft = 0;
  if (monitorTop) *monitorTop = 0;
  return 0;
}

// The order matters: the state is cleared before anything is stored in it, and the class name is
// settled before it is searched for and registered. Returns 0, or the logger's result for a
// refused start.
int Window_Initialize() {
  ClearKeepingSettings();
  WinApi_EnsureLoaded();
  windowState.instance = WinApi_GetModuleHandle(nullptr);
  windowState.mainThreadId = Thread_GetCurrentId();
  ASyncLoad_Initialize(windowState.mainThreadId);
  File_Initialize();
  Window_SetupClassName();
  LogMemory();
  int baseWidth = 0, baseHeight = 0;
  Window_GetBaseClientSize(&baseWidth, &baseHeight);
  System_ChooseTimer(&windowState.timerPeriod);
  windowState.perfCounterInUse = System_IsPerfCounterInUse();
  SwitchScreenSaverOff();

  Log_AddUtf16(u"ソフトの二重起動検査... ");
  // Must run before this program creates its own window, which would otherwise be found under the
  // same class name.
  if (WinApi_FindWindow(windowState.className, nullptr) != nullptr) {
    UndoEarlyStarts();
    return RefuseStart(0x01010002, u"二重起動されています、ソフトを終了します\n");
  }
  Log_AddUtf16(u"二重起動はされていませんでした\n");

  RegisterWindowClass();
  if (!windowState.titleSet) WStr_CopyS(windowState.title, sizeof(windowState.title), L"DiVod");
  HWND window = windowState.windowMode ? CreateForWindowMode(baseWidth, baseHeight)
                                       : CreateForFullScreen(baseWidth, baseHeight);
  // CreateWindowEx sends messages such as WM_CREATE before it returns, so Window_Proc already runs
  // before this assignment, while creating is 1.
  windowState.mainWindow = window;
  if (window == nullptr) {
    // The class is given back first, so a failed start leaves no registration behind.
    WinApi_UnregisterClass(windowState.className, static_cast<HINSTANCE>(windowState.instance));
    UndoEarlyStarts();
    return RefuseStart(0x01010003, u"ウインドウの作成に失敗しました\n");
  }
  Log_AddUtf16(u"ウインドウの作成に成功しました\n");

  Log_AddUtf16(u"ウインドウを表示します\n");
  WinApi.ShowWindow(window, windowState.styleMode == 8 ? SW_SHOWMAXIMIZED : SW_SHOW);
  WinApi.UpdateWindow(window);
  // Like the IME call below, this entry is null on systems without the function and is then
  // skipped.
  if (WinApi.RegisterTouchWindow != nullptr) WinApi.RegisterTouchWindow(window, 0);
  windowState.closePending = 0;
  windowState.destroyed = 0;
  windowState.active = 1;
  if (Window_IsExclusiveFullScreen()) {
    Log_AddUtf16(u"カーソルを不可視にしました\n");
    WinApi.SetCursor(nullptr);
  }
  Log_AddUtf16(u"ＩＭＥを無効にしました\n");
  if (WinApi.WINNLSEnableIME != nullptr) WinApi.WINNLSEnableIME(window, TextInputHook_ImeUseSetting() ? TRUE : FALSE);
  if (Window_IsWindowHandling()) Window_ReadClientScreenRect();
  Window_SetCursorVisible(windowState.cursorSetting);
  windowState.closingState = 0;
  WinApi.BringWindowToTop(window);
  Window_ProcessSize();
  windowState.creating = 0;
  // The chosen position has served its purpose; later restyling may centre the window again until
  // Window_SetPosition is called anew.
  windowState.positionSet = 0;
  Window_ApplyDragAccept();

  if (ASyncLoad_StartThreads(windowState.processorCount) < 0)
    return RefuseStart(0x01010004, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
  return 0;
}

int Window_Terminate() {
  if (windowState.mainWindow == nullptr) return 0;
  HWND window = MainWindow();
  Log_AddUtf16(u"ウィンドウ関連の終了処理... ");
  RestoreScreenSaver();
  if (WinApi.WINNLSEnableIME != nullptr) WinApi.WINNLSEnableIME(window, TRUE);
  Window_SetCursorVisible(1);
  // WM_CLOSE is posted only if no close is under way, so the window is not asked twice.
  if (!windowState.closePending) {
    windowState.closePending = 1;
    WinApi_PostMessage(window, WM_CLOSE, 0, 0);
  }
  // Windows delivers a window's messages to the thread that created it, so this has to run on that
  // thread for destroyed to be set. A nonzero result from the message pump ends the wait early.
  while (!windowState.destroyed) {
    if (System_ProcessMessages() != 0) break;
  }
  // A class can be unregistered only after its last window is gone, hence after the loop.
  WinApi_UnregisterClass(windowState.className, static_cast<HINSTANCE>(windowState.instance));
  TextInputHook_ImeTerminate();
  // The loading threads end before the file system and the loader they work with are shut down.
  ASyncLoad_CloseThreads();
  File_Terminate();
  ASyncLoad_Terminate();
  System_EndTimerPeriod_PF(windowState.timerPeriod);
  windowState.timerPeriod = 0;
  Log_AddUtf16(u"完了\n");
  return 0;
}

}  // namespace DiVod
