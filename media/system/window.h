#pragma once

#include <cstdint>

#include "media/base/thread.h"

// The library's one main window: its state record, start and end, window procedure with the
// activation handling, and the public settings. Handles are kept as plain pointers so that this
// header stays clear of the platform; the window procedure and its helpers live in
// media/windows/system/.
namespace DiVod {

struct WindowRect {
  int32_t left, top, right, bottom;
};

constexpr int kApiLockWaiterCapacity = 4096;
constexpr int kActivationStockCapacity = 512;

// The re-entrant lock of the three public entry points; it hands itself over to waiting threads
// strictly in arrival order.
struct ApiConflictLockState {
  int depth;
  int held;
  uint32_t ownerThreadId;
  struct Waiter {
    uint32_t threadId;
    void* event;
  } waiters[kApiLockWaiterCapacity];
  int waiterCount;
  int initialised;
  LockRecord guard;
};

using WindowHookProc = intptr_t (*)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct WindowState {
  wchar_t systemInfoText[256];
  void* instance;
  void* mainWindow;
  int processorCount;
  int compositionDisabled;
  void* windowRegion;
  int styleMode;
  uint32_t mainThreadId;
  WindowRect windowRect;
  WindowRect clientScreenRect;
  int windowMode;
  int changingMode;
  int quit;
  int closePending;
  int destroyed;
  int repaintPending;
  int lastRepaintTime;
  int active;
  int minimized;
  int closingState;
  int inPaint;
  int cursorSetting;
  int cursorShown;
  int wheel;
  int wheelHorizontal;
  int stockCount, stockRead, stockWrite;
  int stockWParam[kActivationStockCapacity];
  int activationInProgress;
  int lastCharTime;
  int lastChar;
  int perfCounterInUse;
  uint64_t perfFrequency;
  int comInitialised;
  int creating;
  int inMessageProcessing;
  wchar_t savedDirectory[3072 / sizeof(wchar_t)];
  int titleSet;
  wchar_t title[512 / sizeof(wchar_t)];
  wchar_t className[512 / sizeof(wchar_t)];
  int alwaysRun;
  int iconId;
  int resizable;
  int scaleSet;
  double scaleX, scaleY;
  int inSetScale;
  int noStretch;
  int positionX, positionY, positionSet;
  int styleApplied;
  int maximized;
  WindowRect maxClientRect, maxWindowRect, appliedMaxRect;
  int menuLoopPause;
  int paintHappened;
  int osVersionCode;
  WindowHookProc hookProc;
  int useHookResult;
  void* dialogHandle;
  // The screen-saver setting found at the window start, restored at its end.
  int savedScreenSaverActive;
  int screenSaverSaved;
  uint32_t timerPeriod;
  ApiConflictLockState apiLock;
};

WindowState& Window_State();

// OsVersionCode values (260 and above are the NT family).
constexpr int kOsWin31 = 0, kOsWin95 = 1, kOsWin98 = 2, kOsWinMe = 3;
constexpr int kOsWinNT3 = 0x104, kOsWinNT4 = 0x105, kOsWin2000 = 0x106, kOsWinXP = 0x107;
constexpr int kOsWinVista = 0x108, kOsWin7 = 0x109, kOsWin8 = 0x10A, kOsWin81 = 0x10B;
constexpr int kOsWin10 = 0x10C, kOsWin11 = 0x10D;

// Start and end (library start and end).
int Window_Initialize();
int Window_Terminate();
int Window_SetupClassName();
int Window_GetBaseClientSize(int* width, int* height);
int Window_GetDisplayState(int* desktopWidth, int* desktopHeight, int* colorBits, int* refreshRate, int* monitorLeft,
                           int* monitorTop, int* currentWidth, int* currentHeight, int* dpiX, int* dpiY);

// Window procedure and activation.
intptr_t Window_Proc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int Window_ProcessActivation(uintptr_t wParam);
int Window_StockActivation(uintptr_t wParam);
int Window_ReplayStockedActivations();
int Window_IsWaitNeeded();
void WaitWhileInactive();
// WaitWhileInactive when neither active nor processing an activation: the call every drawing,
// font, sound and input entry point makes first.
void Window_WaitIfInactive();
int Window_ProcessSize();
// Stores a client size in the client-area record and runs the size processing (the software
// present's black fill passes 0 x 0 after a display-mode change).
int Window_SetClientSize(int width, int height);
int Window_ProcessMove(intptr_t packedPosition);
int Window_DesktopToScreen(int x, int y, int* screenX, int* screenY);
int Window_IsCursorInClient();
// clientScreenRect from the window's client area in desktop coordinates.
int Window_ReadClientScreenRect();
// Exclusive full screen: full screen with a resolution policy other than the desktop's.
int Window_IsExclusiveFullScreen();
int Window_IsWindowHandling();

// Settings.
int ChangeWindowMode(int flag);
int Window_SetWindowModeFlag(int flag);
int Window_SetStyleMode(int mode);
int Window_SetScale(double xRate, double yRate);
double Window_GetScale(double* xRate, double* yRate);
int Window_SetResizable(int resizable, int stretch);
int Window_SetPosition(int x, int y);
int Window_SetTitle(const char* text);
int Window_SetIconId(int id);
int Window_SetHookProc(WindowHookProc function);
int Window_UseHookReturnValue(int flag);
int Window_SetAlwaysRun(int flag);
int Window_SetDialogHandle(void* window);
int Window_SetCursorVisible(int flag);
int Window_SetAeroEnabled(int flag);
int Window_ApplyStyle(int centre);
// The main window takes no dropped files; set again whenever its styles may have changed.
int Window_ApplyDragAccept();

// Accessors.
int Window_IsActive();
int Window_GetAlwaysRun();
int Window_IsWindowedMode();
int Window_IsClosePending();
int Window_IsCursorVisible();
void* Window_GetMainHandle();
void* Window_GetRenderTargetHandle();
int Window_GetToolbarHeight();
int Window_GetClientAreaRect(WindowRect* rect);
int Window_GetPosition(int* x, int* y);
int Window_GetMousePosition(int* x, int* y);
int Window_GetMonitorDpi(int* dpiX, int* dpiY, int displayIndex);

// Window style table: window-mode style and extended style of a mode (0..11).
uint32_t Window_ModeStyle(int mode);
uint32_t Window_ModeExStyle(int mode);

// Pure parts of the frame rule, shared with the tests: rewrites the proposed window rectangle
// of a drag on edge (1..8) and the scales.
struct SizingInput {
  WindowRect proposed;
  int frameWidth, frameHeight;
  int desktopWidth, desktopHeight;
  int screenWidth, screenHeight;
  int noStretch;
  double scaleX, scaleY;
};
void Window_ApplySizingRule(int edge, SizingInput* input);

}  // namespace DiVod
