/*
 * Receives the main window's messages and turns them into library state, input events and media
 * control. Window_Proc offers a message to the user's hook first, then dispatches it, and cases
 * that do not return a result themselves end in the default procedure. Activation changes pass
 * through Window_StockActivation, which queues them while messages are being processed;
 * Window_ReplayStockedActivations later feeds them to Window_ProcessActivation, which suspends or
 * resumes devices and media. Size and move messages keep the client rectangle current, and the
 * cursor test and mouse conversion depend on it. Nearly all of this state lives in the one
 * WindowState returned by Window_State.
 */
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/win_api.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_flip.h"
#include "media/sound/sound_playback.h"
#include "media/sound/movie.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_services.h"
#include "media/sound/sound_system.h"
#include "media/system/input.h"
#include "media/system/network.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/system/text_input_hooks.h"
#include "media/system/window.h"

namespace DiVod {

namespace {
// DBT_DEVNODES_CHANGED: the device list changed.
constexpr WPARAM kDevNodesChanged = 7;

WindowState& State() { return Window_State(); }
HWND MainWindow() { return static_cast<HWND>(State().mainWindow); }

WindowRect ToRect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// If the rectangle cannot be read, the previous one is kept.
void ReadWindowRect(HWND window) {
  RECT rect{};
  if (WinApi.GetWindowRect(window, &rect)) State().windowRect = ToRect(rect);
}

void PauseMedia(int pause) {
  if (pause) Movie_PauseAll();
  else Movie_ResumeAll();
  Sound_PauseAll(pause);
  SoftSound_PauseAllPlayers(pause);
}

// Posts the message instead of closing directly, so the handler that asked for it can finish
// first. The flag holds back further requests while one is pending.
void PostCloseOnce(HWND window) {
  if (State().closePending) return;
  State().closePending = 1;
  WinApi_PostMessage(window, WM_CLOSE, 0, 0);
}

// Counterpart of Deactivate: brings back the display or device, then sound and movies, then the
// input devices.
int Activate() {
  WindowState& state = State();
  if (TextInputHook_ImeIsEnabled() == 1 && TextInputHook_ImeIsOpen() == 1) TextInputHook_ImeSetRestoreStep(1);
  if (Window_IsWindowHandling()) GraphicsSystem_CheckDeviceLost_PF();
  if (Window_IsExclusiveFullScreen()) {
    if (System_State().started) {
      if (GraphicsSystem_GetApiType() == 2) Graphics_D3D11_TargetWindow_SetFullscreen(1);
      else GraphicsSystem_RestoreDevice();
      PauseMedia(0);
      Input_ReacquireDevices();
    }
  } else {
    // With alwaysRun set, Deactivate did not pause the media on this path, so there is nothing to
    // resume.
    if (!state.alwaysRun) PauseMedia(0);
    // Mode 0 with policy 0 is full screen shown through an ordinary window. It is kept topmost
    // only while active; Deactivate lowers it again. The zero position and size are ignored
    // because of the SWP_NOMOVE and SWP_NOSIZE flags.
    if (state.windowMode == 0 && ScreenMode_GetFullScreenResolutionPolicy() == 0)
      WinApi.SetWindowPos(MainWindow(), HWND_TOPMOST, 0, 0, 0, 0,
                          SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
    Input_ReacquireDevices();
  }
  return 0;
}

// Returns -1 only when the program has to close, which makes Window_ProcessActivation skip the pad
// motor refresh.
int Deactivate() {
  WindowState& state = State();
  if (Window_IsExclusiveFullScreen()) {
    if (GraphicsSystem_GetApiType() == 2) Graphics_D3D11_TargetWindow_SetFullscreen(0);
    else GraphicsSystem_ReleaseDevice_PF();
    if (state.osVersionCode >= kOsWinVista || !GraphicsSystem_IsHardwareInUse()) {
      // A null mode returns the display to the settings stored in the registry, so the desktop is
      // usable while the window is minimised.
      WinApi.ChangeDisplaySettingsA(nullptr, 0);
      WinApi.ShowWindow(MainWindow(), SW_MINIMIZE);
    }
  }
  int width = 0, height = 0, desktopWidth = 0, desktopHeight = 0;
  ScreenMode_GetMainScreenSize(&width, &height);
  Window_GetDisplayState(&desktopWidth, &desktopHeight, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
  const bool otherMode = width != desktopWidth || height != desktopHeight;
  // Applies when exclusive full screen runs at a size other than the desktop's, such as 640x480 on
  // a 1920x1080 desktop, with a DirectDraw 7 object in use. Without a registered restore callback
  // the program closes. With one, the media is paused even if alwaysRun is set.
  if (Window_IsExclusiveFullScreen() && otherMode && GraphicsSystem_GetDDraw7Object_PF() != nullptr) {
    Window_SetAeroEnabled(1);
    if (!GraphicsSystem_HasRestoreCallback()) {
      Log_AddUtf16(u"復元関数が登録されていないため終了します\n");
      PostCloseOnce(MainWindow());
      return -1;
    }
    PauseMedia(1);
  } else {
    if (!state.alwaysRun) PauseMedia(1);
    Input_ReacquireDevices();
  }
  if (state.windowMode == 0 && ScreenMode_GetFullScreenResolutionPolicy() == 0)
    WinApi.SetWindowPos(MainWindow(), HWND_NOTOPMOST, 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
  return 0;
}

// ShowCursor moves a counter and the cursor is visible while that counter is 0 or more, so one
// call may not be enough. Hiding from a counter of 2 gives 1, 0, -1 and stops; showing from -3
// gives -2, -1, 0.
void ApplyCursorRule() {
  WindowState& state = State();
  // A hidden cursor is hidden only over the client area or in exclusive full screen, so it stays
  // visible on the frame and the desktop.
  if (state.cursorShown == 0 && (Window_IsExclusiveFullScreen() || Window_IsCursorInClient())) {
    WinApi.SetCursor(nullptr);
    while (WinApi.ShowCursor(FALSE) >= 0) {
    }
  } else {
    while (WinApi.ShowCursor(TRUE) < 0) {
    }
  }
}

void HandleMouse(UINT message, LPARAM lParam) {
  // The halves are signed: 0xFFF6 is -10, a point left of or above the client origin, not 65526.
  int x = static_cast<int16_t>(LOWORD(lParam)), y = static_cast<int16_t>(HIWORD(lParam));
  // Button and move messages carry client coordinates while Window_DesktopToScreen expects desktop
  // ones, so the client origin is added. With the client at (100, 50), a message at (20, 30)
  // becomes (120, 80), and a window at scale 2 then gives (10, 15).
  if (Window_IsWindowHandling()) {
    x += State().clientScreenRect.left;
    y += State().clientScreenRect.top;
  }
  Window_DesktopToScreen(x, y, &x, &y);
  int button = 0, kind = 0;
  switch (message) {
    case WM_LBUTTONDOWN: button = 1; break;
    case WM_RBUTTONDOWN: button = 2; break;
    case WM_MBUTTONDOWN: button = 4; break;
    case WM_LBUTTONUP: button = 1; kind = 1; break;
    case WM_RBUTTONUP: button = 2; kind = 1; break;
    case WM_MBUTTONUP: button = 4; kind = 1; break;
    default: break;
  }
  if (button != 0) {
    // A press goes into both the click record and the event record, a release only into the
    // latter. Plain movement has button 0 and stores nothing.
    if (kind == 0) Input_StoreMouseClick(button, x, y);
    Input_StoreMouseButtonEvent(button, x, y, kind, 0);
  }
  ApplyCursorRule();
}

// Adds up rotation in one direction and starts over when it reverses, so old travel does not
// cancel new. From 240, a step of -120 gives -120 rather than 120, and the next gives -240.
void HandleWheel(int* accumulated, WPARAM wParam) {
  const int rotation = static_cast<int16_t>(HIWORD(wParam));
  if ((rotation < 0 && *accumulated > 0) || (rotation > 0 && *accumulated < 0)) *accumulated = rotation;
  else *accumulated += rotation;
}

void HandleTouch(WPARAM wParam, LPARAM lParam) {
  if (WinApi.GetTouchInputInfo == nullptr) return;
  const UINT count = LOWORD(wParam);
  TOUCHINPUT local[16];
  TOUCHINPUT* inputs = local;
  // Up to 16 contacts fit on the stack; a larger message takes a heap buffer, freed at the end.
  if (count > 16) {
    inputs = static_cast<TOUCHINPUT*>(Mem_AllocTagged(sizeof(TOUCHINPUT) * count, __FILE__, __LINE__));
    if (inputs == nullptr) return;
  }
  HTOUCHINPUT handle = reinterpret_cast<HTOUCHINPUT>(lParam);
  if (count > 0 && WinApi.GetTouchInputInfo(handle, count, inputs, sizeof(TOUCHINPUT))) {
    TouchFrame frame{};
    // Milliseconds become microseconds. The cast comes first because 5,000,000 ms already gives
    // 5,000,000,000, more than 32 bits hold.
    frame.time = static_cast<uint64_t>(inputs[0].dwTime) * 1000;
    for (UINT index = 0; index < count && frame.pointCount < kMaxTouchPoints; ++index) {
      // Lifted contacts are left out, so a frame lists only the fingers still down. When the last
      // one lifts, an empty frame is stored.
      if (inputs[index].dwFlags & TOUCHEVENTF_UP) continue;
      TouchPoint& point = frame.points[frame.pointCount++];
      point.device = 0;
      point.id = static_cast<int32_t>(inputs[index].dwID);
      // Touch positions are in hundredths of a desktop pixel: 64050 is pixel 640.
      Window_DesktopToScreen(inputs[index].x / 100, inputs[index].y / 100, &point.x, &point.y);
    }
    Input_AddTouchFrame(&frame);
  }
  if (WinApi.CloseTouchInputHandle != nullptr) WinApi.CloseTouchInputHandle(handle);
  if (inputs != local) Mem_Free(inputs);
}

// These keys produce no WM_CHAR, so HandleKeyDown puts a control code into the character buffer
// for them. The search stops at the zero entry, so new keys go before it.
constexpr struct {
  uint16_t virtualKey;
  uint16_t control;
} kKeyControlCodes[] = {{VK_DELETE, 0x10}, {VK_LEFT, 0x1D}, {VK_RIGHT, 0x1C}, {VK_UP, 0x1E}, {VK_DOWN, 0x1F},
                        {VK_HOME, 0x1A},   {VK_END, 0x19},  {VK_PRIOR, 0x17}, {VK_NEXT, 0x15}, {0, 0}};

bool OnWindows10() { return State().osVersionCode >= kOsWin10; }

void HandleKeyDown(WPARAM wParam) {
  WindowState& state = State();
  if (TextInputHook_CharBufIsFull()) return;
  // During composition the keys edit the IME's text, so from Windows 10 on they are not turned
  // into control codes.
  if (OnWindows10() && TextInputHook_ImeIsComposing()) return;
  for (int index = 0; kKeyControlCodes[index].virtualKey != 0; ++index) {
    if (kKeyControlCodes[index].virtualKey != wParam) continue;
    const int control = kKeyControlCodes[index].control;
    const int now = System_GetMilliseconds();
    // From Windows 10 on, a repeat of the same code within 40 ms is dropped: after one at 1000,
    // another at 1040 is ignored and one at 1041 is taken. A dropped repeat leaves the stored time
    // alone, so the span runs from the last accepted code. HandleChar shares the same two fields.
    if (OnWindows10() && control == state.lastChar && now - state.lastCharTime <= 40) return;
    state.lastCharTime = now;
    state.lastChar = control;
    TextInputHook_CharBufPush(static_cast<uint16_t>(control));
    return;
  }
}

void HandleChar(WPARAM wParam) {
  WindowState& state = State();
  int character = static_cast<int>(wParam & 0xFFFF);
  // From Windows 10 on, an open IME holds back characters from 0x20 up but lets control characters
  // such as Enter through; an active composition holds back everything.
  if (OnWindows10() && ((TextInputHook_ImeIsOpen() && character >= 0x20) || TextInputHook_ImeIsComposing())) return;
  const int now = System_GetMilliseconds();
  if (OnWindows10() && character == state.lastChar && now - state.lastCharTime < 40) return;
  state.lastCharTime = now;
  state.lastChar = character;
  // Line feed, which Ctrl+Enter sends, is stored as a carriage return. The repeat check above has
  // already recorded the raw character.
  if (character == 0x0A) character = 0x0D;
  switch (character) {
    // Of the characters below 0x20 only these reach the buffer. Ctrl+] sends 0x1D, for example,
    // and is dropped here, so it is not taken for the Left key's code from HandleKeyDown.
    case 0x01: case 0x03: case 0x08: case 0x09: case 0x0D: case 0x10: case 0x16: case 0x18: case 0x1B:
      break;
    default:
      if (character < 0x20) return;
  }
  TextInputHook_CharBufPush(static_cast<uint16_t>(character));
}

// Records the client and window rectangles of a newly maximised window. Window_ProcessSize later
// places the window by them and Window_DesktopToScreen centres by them.
void HandleMaximize(HWND window) {
  WindowState& state = State();
  if (state.maximized) return;
  if (state.minimized) {
    state.maximized = 1;
    return;
  }
  const WindowRect previousClient = state.maxClientRect, previousWindow = state.maxWindowRect;
  RECT client{}, frame{};
  WinApi.GetClientRect(window, &client);
  WinApi.GetWindowRect(window, &frame);
  WindowRect newWindow = ToRect(frame);
  // The shift is the gap between the stored rectangle and the one last applied, and is zero while
  // the two agree.
  const int shiftX = previousWindow.left - state.appliedMaxRect.left;
  const int shiftY = previousWindow.top - state.appliedMaxRect.top;
  newWindow.left += shiftX;
  newWindow.right += shiftX;
  newWindow.top += shiftY;
  newWindow.bottom += shiftY;
  const int same = (newWindow.left == previousWindow.left) + (newWindow.top == previousWindow.top) +
                   (newWindow.right == previousWindow.right) + (newWindow.bottom == previousWindow.bottom);
  // Three equal edges of four count as the same placement, and the old rectangles stay. Going from
  // (-8, -8, 1928, 1048) to (-8, -8, 1928, 1050) changes the bottom edge only, so nothing is
  // replaced.
  if (same >= 3) {
    state.maxClientRect = previousClient;
    state.maxWindowRect = previousWindow;
  } else {
    state.maxClientRect = ToRect(client);
    state.maxWindowRect = newWindow;
  }
  state.maximized = 1;
}

void HandleSizing(HWND window, WPARAM edge, LPARAM lParam) {
  WindowState& state = State();
  // For WM_SIZING, lParam points to the rectangle being dragged, and what is written back to it
  // becomes the window's size.
  RECT* proposed = reinterpret_cast<RECT*>(lParam);
  RECT frame{}, client{};
  WinApi.GetWindowRect(window, &frame);
  WinApi.GetClientRect(window, &client);
  SizingInput input{};
  input.proposed = ToRect(*proposed);
  // Border and caption are what the window has beyond its client area: 816x639 around 800x600
  // gives 16 and 39.
  input.frameWidth = (frame.right - frame.left) - (client.right - client.left);
  input.frameHeight = (frame.bottom - frame.top) - (client.bottom - client.top);
  Window_GetDisplayState(&input.desktopWidth, &input.desktopHeight, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr);
  ScreenMode_GetMainScreenSize(&input.screenWidth, &input.screenHeight);
  input.noStretch = state.noStretch;
  Window_GetScale(&input.scaleX, &input.scaleY);
  Window_ApplySizingRule(static_cast<int>(edge), &input);
  // Without stretching, dragging changes the visible area but not the scale.
  if (!state.noStretch) {
    state.scaleX = input.scaleX;
    state.scaleY = input.scaleY;
  }
  *proposed = RECT{input.proposed.left, input.proposed.top, input.proposed.right, input.proposed.bottom};
}

// Menus and window dragging run a message loop of their own inside Windows, so the library is
// treated as inactive for that time. The change is processed directly, since a queued one could
// wait until that loop ends. The flag makes nested notices pause only once.
void PauseForMenu() {
  WindowState& state = State();
  if (state.menuLoopPause) return;
  state.menuLoopPause = 1;
  Window_ProcessActivation(0);
}

// Does nothing unless PauseForMenu ran, which lets WM_SETCURSOR call it freely as a second way out
// of the pause. The activation may be queued and take effect at the next replay.
void ResumeAfterMenu() {
  WindowState& state = State();
  if (!state.menuLoopPause) return;
  state.menuLoopPause = 0;
  Window_StockActivation(1);
}

int ProcessPaint(HDC dc, const RECT& rect, int fill) {
  WindowState& state = State();
  state.paintHappened = 1;
  if (!System_State().started || fill) {
    int red = 0, green = 0, blue = 0;
    HBRUSH brush = GraphicsSystem_GetBackgroundColor(&red, &green, &blue)
                       ? WinApi.CreateSolidBrush(RGB(red, green, blue))
                       : static_cast<HBRUSH>(WinApi.GetStockObject(BLACK_BRUSH));
    WinApi.FillRect(dc, &rect, brush);
    // Only a brush created here is deleted; the stock brush belongs to the system.
    if (brush != WinApi.GetStockObject(BLACK_BRUSH)) WinApi.DeleteObject(brush);
  }
  if (System_State().started && DrawScreen_GetTarget() == -2) {
    // Vertical sync is switched off for the copy so that painting does not wait for the display,
    // and the previous setting is put back afterwards.
    const int vsync = GraphicsConfig_GetWaitVSync();
    GraphicsConfig_SetWaitVSync(0);
    RECT client{};
    WinApi.GetClientRect(MainWindow(), &client);
    const int now = System_GetMilliseconds();
    // A repaint of the whole client area is copied at once, partial ones are spaced out. If the
    // first partial repaint comes at 1000 it only notes the time, one at 1050 is skipped, and one
    // at 1065 copies because more than 64 ms have passed.
    if (EqualRect(&client, &rect)) {
      DrawScreen_CopyToWindow();
    } else if (!state.repaintPending) {
      state.repaintPending = 1;
      state.lastRepaintTime = now;
    } else if (now - state.lastRepaintTime > 64) {
      DrawScreen_CopyToWindow();
      state.lastRepaintTime = now;
    }
    GraphicsConfig_SetWaitVSync(vsync);
  }
  return 0;
}

LRESULT DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WinApi_DefWindowProc(window, message, wParam, lParam);
}
}  // namespace

int Window_IsExclusiveFullScreen() {
  return State().windowMode == 0 && ScreenMode_GetFullScreenResolutionPolicy() != 0 ? 1 : 0;
}

// True for a normal window and also for full screen shown through a window, that is, for whatever
// is not exclusive full screen.
int Window_IsWindowHandling() { return Window_IsExclusiveFullScreen() ? 0 : 1; }

intptr_t Window_Proc(void* handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WinApi_EnsureLoaded();
  HWND window = static_cast<HWND>(handle);
  WindowState& state = State();
  // The flag is cleared before each call, so the hook's result replaces normal handling only if
  // the hook sets it again during this message.
  if (state.hookProc != nullptr) {
    state.useHookResult = 0;
    const intptr_t result = state.hookProc(handle, message, wParam, lParam);
    if (state.useHookResult) return result;
  }
  switch (message) {
    case WM_ACTIVATE:
      Window_StockActivation(wParam);
      break;
    case WM_ACTIVATEAPP:
      // Only the loss of activity is taken from this message; gaining it is left to WM_ACTIVATE.
      if (wParam == 0) Window_StockActivation(0);
      break;
    case WM_SIZE:
      ReadWindowRect(window);
      // The order matters: HandleMaximize returns early while the maximised flag is set, and
      // Window_ProcessSize then relies on the flag and rectangles it leaves.
      if (wParam != SIZE_MAXIMIZED) state.maximized = 0;
      state.minimized = wParam == SIZE_MINIMIZED ? 1 : 0;
      if (wParam == SIZE_MAXIMIZED) HandleMaximize(window);
      Window_ProcessSize();
      break;
    case WM_SIZING:
      if (Window_IsWindowHandling()) HandleSizing(window, wParam, lParam);
      break;
    case WM_MOVE:
      ReadWindowRect(window);
      if (Window_IsWindowHandling() && !state.changingMode) Window_ProcessMove(lParam);
      break;
    case WM_MOVING:
      ReadWindowRect(window);
      // Writing the present rectangle over the proposed one keeps an exclusive full-screen window
      // from being dragged.
      if (Window_IsExclusiveFullScreen()) {
        RECT current{};
        WinApi.GetWindowRect(window, &current);
        *reinterpret_cast<RECT*>(lParam) = current;
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      // BeginPaint and EndPaint run even when nothing is drawn, because they validate the region;
      // otherwise Windows would keep sending WM_PAINT.
      HDC dc = WinApi.BeginPaint(window, &paint);
      if (Window_IsWindowHandling()) {
        // While this is set, Window_IsWaitNeeded answers 0, so drawing from inside a paint does
        // not stop to wait for activation.
        state.inPaint = 1;
        ProcessPaint(dc, paint.rcPaint, 0);
        state.inPaint = 0;
      }
      WinApi.EndPaint(window, &paint);
      break;
    }
    case WM_DISPLAYCHANGE: {
      if (state.changingMode || Window_IsExclusiveFullScreen()) break;
      int depth = 0;
      ScreenMode_GetState(nullptr, nullptr, &depth);
      // wParam is the new colour depth, so a change of resolution alone ends here.
      if (static_cast<int>(wParam) == depth) break;
      if (GraphicsSystem_HasRestoreCallback() && wParam != 24 && wParam != 8) {
        Movie_ResumeAll();
      } else {
        Log_AddUtf16(u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
        PostCloseOnce(window);
      }
      break;
    }
    case WM_CLOSE:
      Log_AddUtf16(u"ウインドウを閉じようとしています\n");
      // DestroyWindow sends WM_DESTROY before it returns, so that case runs nested in this one.
      // Returning 0 keeps the default procedure from destroying the window a second time.
      WinApi.DestroyWindow(window);
      if (state.closingState == 0) state.closingState = 4;
      return 0;
    case WM_DESTROY:
      Log_AddUtf16(u"ウインドウが破棄されようとしています\n");
      state.destroyed = 1;
      WinApi.PostQuitMessage(0);
      state.quit = 1;
      System_RequestEnd();
      Log_AddUtf16(u"ソフトを終了する準備が整いました\n");
      break;
    case WM_NCHITTEST:
      // The high word is unsigned, so rows 0 to 7 match while a y of -1 reads as 65535 and does
      // not.
      if (GraphicsSystem_IsHardwareInUse() && Window_IsExclusiveFullScreen() && HIWORD(lParam) < 8) return HTMENU;
      break;
    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      if (Window_IsWindowHandling()) PauseForMenu();
      break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
      ResumeAfterMenu();
      break;
    case WM_SETCURSOR:
      ResumeAfterMenu();
      ApplyCursorRule();
      break;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits itself, so they are masked off: 0xF012, a drag by the
      // caption, becomes SC_MOVE, 0xF010.
      switch (wParam & 0xFFF0) {
        case SC_MOVE:
          PauseForMenu();
          break;
        case SC_MONITORPOWER:
        case SC_SCREENSAVE:
          // Returning without the default procedure keeps the screen saver and monitor power-down
          // from starting.
          return 1;
        default:
          break;
      }
      break;
    case WM_SYSCHAR:
      // Swallowed so that Alt with a letter does not reach the default procedure, which would look
      // for a menu and beep.
      return 0;
    case WM_KEYDOWN:
      HandleKeyDown(wParam);
      break;
    case WM_CHAR:
      HandleChar(wParam);
      break;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST: {
      const TextInputHooks& hooks = TextInput_GetHooks();
      // When a handler is registered its result is final; otherwise the default procedure handles
      // the IME message.
      if (hooks.imeHandleMessage != nullptr) return hooks.imeHandleMessage(handle, message, wParam, lParam);
      break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      HandleMouse(message, lParam);
      break;
    case WM_MOUSEWHEEL:
      HandleWheel(&state.wheel, wParam);
      break;
    case WM_MOUSEHWHEEL:
      HandleWheel(&state.wheelHorizontal, wParam);
      break;
    case WM_TOUCH:
      HandleTouch(wParam, lParam);
      break;
    case WM_DEVICECHANGE:
      if (wParam == kDevNodesChanged) Input_ResetupPads();
      break;
    case MM_MCINOTIFY:
      SoundOut_HandleMidiNotify(handle, wParam, lParam);
      break;
    case 0x046F:
      if (wParam == 1) Input_SetF10Held();
      else Input_ClearF10Held();
      break;
    case 0x0505:
      return Network_HandleSocketEvent(handle, message, wParam, lParam);
    default:
      break;
  }
  return DefaultProc(window, message, wParam, lParam);
}

// Takes wParam in the form of WM_ACTIVATE: the low word says active, a nonzero high word says
// minimised. So 1 activates, while 0x00010001 counts as inactive. If the state does not change,
// neither Activate nor Deactivate runs.
int Window_ProcessActivation(uintptr_t wParam) {
  WindowState& state = State();
  state.activationInProgress = 1;
  const int lowWord = LOWORD(wParam) != 0 ? 1 : 0;
  const int newActive = lowWord && HIWORD(wParam) == 0 ? 1 : 0;
  int result = 0;
  // While the window is being created the state is only recorded, and even a minimised activation
  // counts as active.
  if (state.creating) {
    state.active = lowWord;
  } else if (newActive != state.active) {
    state.active = newActive;
    result = newActive ? Activate() : Deactivate();
    if (result == 0) Input_RefreshPadMotors();
  }
  state.activationInProgress = 0;
  return result;
}

int Window_StockActivation(uintptr_t wParam) {
  WindowState& state = State();
  // Queued only while messages are being processed and the ring has room; during creation or with
  // a full ring the change is applied at once.
  if (state.inMessageProcessing && !state.creating && state.stockCount < kActivationStockCapacity) {
    state.stockWParam[state.stockWrite] = static_cast<int>(wParam);
    state.stockWrite = (state.stockWrite + 1) % kActivationStockCapacity;
    ++state.stockCount;
    return 0;
  }
  Window_ProcessActivation(wParam);
  return 0;
}

int Window_ReplayStockedActivations() {
  WindowState& state = State();
  while (state.stockCount > 0) {
    const int wParam = state.stockWParam[state.stockRead];
    // The entry is removed before it is processed, so the ring is consistent if processing stocks
    // another change, which this loop then picks up too.
    state.stockRead = (state.stockRead + 1) % kActivationStockCapacity;
    --state.stockCount;
    Window_ProcessActivation(static_cast<uintptr_t>(static_cast<uint32_t>(wParam)));
  }
  return 0;
}

// An inactive or minimised window waits unless alwaysRun is set. Busy graphics or a paint in
// progress rule waiting out.
int Window_IsWaitNeeded() {
  const WindowState& state = State();
  if (GraphicsSystem_IsBusy() || state.inPaint) return 0;
  return (state.active == 0 || state.minimized) && state.alwaysRun == 0 ? 1 : 0;
}

void WaitWhileInactive() {
  WindowState& state = State();
  if (!Window_IsWaitNeeded() || state.quit || state.mainWindow == nullptr) return;
  // Keeps handling messages until the window is both active and not minimised, or
  // System_ProcessMessages reports something other than 0.
  while (System_ProcessMessages() == 0 && (state.active == 0 || state.minimized)) {
  }
}

void Window_WaitIfInactive() {
  const WindowState& state = State();
  // Activate and Deactivate run with activationInProgress set, so calls made from within them do
  // not start waiting here.
  if (state.active == 0 && state.activationInProgress == 0) WaitWhileInactive();
}

// Works out the wanted client size, adds the frame and moves the window to fit. A 640x480 base at
// scale 1.5 needs a 960x720 client, and a frame of 16 by 39 makes the window 976x759. Exclusive
// full screen is left alone.
int Window_ProcessSize() {
  WindowState& state = State();
  if (Window_IsExclusiveFullScreen()) return 0;
  int targetWidth = 0, targetHeight = 0;
  if (state.windowMode == 0) {
    Window_GetDisplayState(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &targetWidth, &targetHeight, nullptr,
                           nullptr);
  } else {
    int baseWidth = 0, baseHeight = 0;
    Window_GetBaseClientSize(&baseWidth, &baseHeight);
    double scaleX = 1.0, scaleY = 1.0;
    Window_GetScale(&scaleX, &scaleY);
    targetWidth = TruncateDoubleToInt(baseWidth * scaleX);
    targetHeight = TruncateDoubleToInt(baseHeight * scaleY);
  }
  RECT frame{}, client{};
  if (!WinApi.GetWindowRect(MainWindow(), &frame) || !WinApi.GetClientRect(MainWindow(), &client)) return 0;
  // A client rectangle starts at 0, so its right and bottom are the width and height. The origin
  // comes from Window_ProcessMove.
  state.clientScreenRect.right = state.clientScreenRect.left + client.right;
  state.clientScreenRect.bottom = state.clientScreenRect.top + client.bottom;
  int width = targetWidth, height = targetHeight;
  // Without stretching, the client may be smaller than the target but not larger: for a target of
  // 960, a client of 800 stays 800 and one of 1000 becomes 960.
  if (state.noStretch) {
    if (client.right < width) width = client.right;
    if (client.bottom < height) height = client.bottom;
  }
  const int frameWidth = (frame.right - frame.left) - client.right;
  const int frameHeight = (frame.bottom - frame.top) - client.bottom;
  RECT target{frame.left, frame.top, frame.left + width + frameWidth, frame.top + height + frameHeight};
  // A requested position takes precedence over the maximised placement. It is kept during
  // initialisation and mode changes, so later passes apply it again.
  if (state.positionSet) {
    OffsetRect(&target, state.positionX - target.left, state.positionY - target.top);
    if (!System_State().initialising && !GraphicsSystem_IsModeChanging()) state.positionSet = 0;
  } else if (state.maximized) {
    target = RECT{state.maxWindowRect.left, state.maxWindowRect.top, state.maxWindowRect.right,
                  state.maxWindowRect.bottom};
    // Remembered so that HandleMaximize can tell how far the stored rectangle differs from the
    // applied one.
    state.appliedMaxRect = state.maxWindowRect;
  }
  // This can send WM_MOVE and WM_SIZE before it returns and so enter this function again, which is
  // why the state above is updated first.
  WinApi.MoveWindow(MainWindow(), target.left, target.top, target.right - target.left, target.bottom - target.top,
                    TRUE);
  if (Window_IsWindowHandling() && !state.styleApplied) {
    // Set before the call, so a size message caused by the style change does not apply the style
    // again.
    state.styleApplied = 1;
    Window_ApplyStyle(1);
  }
  return 0;
}

// The given size is provisional outside exclusive full screen, where Window_ProcessSize replaces
// it with the measured client area if that can be read.
int Window_SetClientSize(int width, int height) {
  WindowState& state = State();
  state.clientScreenRect.right = state.clientScreenRect.left + width;
  state.clientScreenRect.bottom = state.clientScreenRect.top + height;
  Window_ProcessSize();
  // The size processing leaves a window in exclusive full screen as the display mode made it, so
  // the record follows that window's client area again: a stored empty size would hide the
  // client from the cursor and the mouse checks until the next move.
  RECT client{};
  if (!Window_IsExclusiveFullScreen() || MainWindow() == nullptr) return 0;
  if (WinApi.GetClientRect(MainWindow(), &client)) {
    state.clientScreenRect.right = state.clientScreenRect.left + client.right;
    state.clientScreenRect.bottom = state.clientScreenRect.top + client.bottom;
  }
  return 0;
}

int Window_ProcessMove(intptr_t packedPosition) {
  WindowState& state = State();
  RECT client{};
  WinApi.GetClientRect(MainWindow(), &client);
  // The position is that of the client area and is signed: 0xFB00 is -1280, a window on a monitor
  // to the left.
  const int x = static_cast<int16_t>(LOWORD(packedPosition)), y = static_cast<int16_t>(HIWORD(packedPosition));
  state.clientScreenRect = {x, y, x + client.right, y + client.bottom};
  if (DrawScreen_GetTarget() == -4) {
    const int mask = MaskScreen_IsInUse();
    MaskScreen_SetUse(0);
    MaskScreen_SetUse(mask);
  }
  return 0;
}

// In window mode the client origin is subtracted and the result divided by the scale. Otherwise
// ScreenCoords_WindowToScreen converts, and if it fails the point is passed on unchanged. Either
// output may be null.
int Window_DesktopToScreen(int x, int y, int* screenX, int* screenY) {
  const WindowState& state = State();
  int resultX = x, resultY = y;
  if (state.windowMode) {
    double dx = x - state.clientScreenRect.left, dy = y - state.clientScreenRect.top;
    double scaleX = 1.0, scaleY = 1.0;
    Window_GetScale(&scaleX, &scaleY);
    // A maximised, stretched picture is centred, so its margin comes off first. A 640x480 screen
    // at scale 2 in a 1920x1000 client covers 1280x960, leaving margins of 320 and 20; client
    // point (340, 40) is then screen point (10, 10).
    if (state.maximized && !state.noStretch) {
      int sw = 0, sh = 0;
      ScreenMode_GetMainScreenSize(&sw, &sh);
      dx -= ((state.maxClientRect.right - state.maxClientRect.left) - static_cast<int>(sw * scaleX)) / 2;
      dy -= ((state.maxClientRect.bottom - state.maxClientRect.top) - static_cast<int>(sh * scaleY)) / 2;
    }
    resultX = static_cast<int>(dx / scaleX);
    resultY = static_cast<int>(dy / scaleY);
  } else if (ScreenCoords_WindowToScreen(x, y, &resultX, &resultY) < 0) {
    resultX = x;
    resultY = y;
  }
  if (screenX != nullptr) *screenX = resultX;
  if (screenY != nullptr) *screenY = resultY;
  return 0;
}

int Window_IsCursorInClient() {
  POINT cursor{};
  if (!WinApi.GetCursorPos(&cursor)) return 0;
  const WindowRect& rect = State().clientScreenRect;
  // Right and bottom are exclusive, so an empty rectangle contains no point. An unreadable cursor
  // position also counts as outside.
  return cursor.x >= rect.left && cursor.x < rect.right && cursor.y >= rect.top && cursor.y < rect.bottom ? 1 : 0;
}

}  // namespace DiVod
