#include <cstdio>
#include <cstring>
#include <string>

#include "media/base/async_load.h"
#include "media/base/char_code.h"
#include "media/base/format_text.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/thread.h"
#include "media/base/win_api.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/screen_flip.h"
#include "media/sound/movie.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_services.h"
#include "media/sound/sound_system.h"
#include "media/system/sound_frame_hooks.h"
#include "media/system/input.h"
#include "media/system/network.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/system/text_input_hooks.h"
#include "media/system/window.h"

#include <tlhelp32.h>  // after windows.h, which win_api.h brings

namespace DiVod {

namespace {
// Set only around the composition restore, which may pump messages itself.
int pumpReentryGuard = 0;

HWND MainWindow() { return static_cast<HWND>(Window_State().mainWindow); }

bool OnMainThread() { return Thread_GetCurrentId() == Window_State().mainThreadId; }

bool IsPaused(const WindowState& window) {
  return (window.active == 0 || window.minimized != 0) && window.alwaysRun == 0;
}

void RunIdleServices() {
  Mem_UpdateHeapClock();
  Network_Pump(1);
  System_RunSoundFrameServices();
  Sound_DeleteFinished();
  GraphicsSystem_ReleaseIdleUploadPools_PF();
  ASyncLoad_ProcessMainThreadRequests();
  System_Sleep_PF(1);
}

void RepaintWhilePaused(WindowState& window) {
  const int now = System_GetMilliseconds();
  if (window.repaintPending && now - window.lastRepaintTime > 64) {
    DrawScreen_CopyToWindow();
    window.lastRepaintTime = now;
    window.repaintPending = 0;
  }
}

void OfferDialogMessage() {
  HWND dialog = static_cast<HWND>(Window_State().dialogHandle);
  if (dialog == nullptr) return;
  MSG message;
  if (WinApi_PeekMessage(&message, dialog, 0, 0, PM_REMOVE)) WinApi_IsDialogMessage(dialog, &message);
}

bool TakeMessage(MSG* message) {
  if (WinApi_PeekMessage(message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (WinApi_PeekMessage(message, nullptr, 0, 0, PM_REMOVE)) return true;
    // Only when the look found a message it could not take: a thread message, then one of the
    // main window. A queue with nothing for the look has nothing for these narrower ones, so an
    // empty queue costs one call.
    if (WinApi_PeekMessage(message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) return true;
    return WinApi.PeekMessageW(message, MainWindow(), 0, 0, PM_REMOVE) != 0;
  }
  return false;
}

// Drains the queue; *handled tells whether any message was handled, and the result is false
// when a message arrived after the quit flag (the pass loop is then left at once).
bool DrainQueue(bool* handled) {
  WindowState& window = Window_State();
  *handled = false;
  for (;;) {
    MSG message;
    const bool taken = TakeMessage(&message);
    if (taken) {
      HWND dialog = static_cast<HWND>(window.dialogHandle);
      if (dialog != nullptr && WinApi_IsDialogMessage(dialog, &message)) {
        *handled = true;
      } else {
        if (message.message == WM_ACTIVATEAPP && Window_IsWindowHandling())
          window.active = LOWORD(message.wParam) != 0 ? 1 : 0;
        if (window.quit) return false;
        if (message.message == WM_QUIT) {
          window.quit = 1;
          System_RequestEnd();
        }
        if (WinApi_TranslateAccelerator(message.hwnd, nullptr, &message) == 0) {
          WinApi.TranslateMessage(&message);
          WinApi_DispatchMessage(&message);
        }
        *handled = true;
      }
    }
    OfferDialogMessage();
    if (!taken) return true;
  }
}

void RunPassLoop(bool mainThread) {
  WindowState& window = Window_State();
  bool previousHandled = true;
  int passes = 0;
  for (;;) {
    const bool paused = IsPaused(window);
    const bool mayLeave = window.closePending || window.stockCount > 0 || window.alwaysRun ||
                          (window.active && !window.minimized);
    if (mayLeave && (!previousHandled || window.quit)) return;
    if (paused) {
      System_Sleep_PF(1);
      RepaintWhilePaused(window);
    }
    if (!DrainQueue(&previousHandled)) return;
    if (paused && mainThread) RunIdleServices();
    if (window.quit || !mainThread) return;
    ++passes;
    if (window.closingState != 0 && passes >= 10) return;
  }
}

void ReapplyFullScreenCursor() {
  if (!Window_IsExclusiveFullScreen()) return;
  if (GraphicsSystem_IsHardwareInUse()) {
    int y = 0;
    Input_GetMousePosition(nullptr, &y);
    if (y <= 60) return;
  }
  Window_SetCursorVisible(-1);
}

void RunFrameServices() {
  WindowState& window = Window_State();
  System_RunSoundFrameServices();
  Sound_DeleteFinished();
  GraphicsSystem_ReleaseIdleUploadPools_PF();
  if (!window.quit) ASyncLoad_ProcessMainThreadRequests();
  Music_UpdatePlayStates();
  Input_RefreshKeyboard(0);
  Input_ProcessPadMotors();
  Network_Pump(1);
  Mem_UpdateHeapClock();
  pumpReentryGuard = 1;
  TextInputHook_ImeRestoreComposition();
  pumpReentryGuard = 0;
}
}  // namespace

int System_ProcessMessages() {
  if (pumpReentryGuard) return 0;
  WinApi_EnsureLoaded();
  WindowState& window = Window_State();
  // Another thread (a worker's wait) only drains its own queue once: the activation replay,
  // the loader requests, the devices and the IME belong to the main thread.
  const bool mainThread = OnMainThread();
  if (mainThread) window.inMessageProcessing = 1;
  if (window.mainWindow != nullptr) RunPassLoop(mainThread);
  if (mainThread) {
    ReapplyFullScreenCursor();
    if (!window.closePending) Window_ReplayStockedActivations();
    RunFrameServices();
    window.inMessageProcessing = 0;
  }
  return window.quit ? -1 : 0;
}

// ---------------------------------------------------------------------------------------------
// API lock events

void* ApiLock_CreateEvent_PF() {
  WinApi_EnsureLoaded();
  return WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

void ApiLock_CloseEvent_PF(void* event) {
  if (event != nullptr) WinApi.CloseHandle(static_cast<HANDLE>(event));
}

void ApiLock_WaitEvent_PF(void* event) { WinApi.WaitForSingleObject(static_cast<HANDLE>(event), INFINITE); }
void ApiLock_SetEvent_PF(void* event) { WinApi.SetEvent(static_cast<HANDLE>(event)); }
void ApiLock_ResetEvent_PF(void* event) { WinApi.ResetEvent(static_cast<HANDLE>(event)); }

// ---------------------------------------------------------------------------------------------
// Start and end helpers

int System_GetDesktopColorBits_PF() {
  WinApi_EnsureLoaded();
  HDC screen = WinApi.GetDC(nullptr);
  if (screen == nullptr) return 0;
  const int bits = WinApi.GetDeviceCaps(screen, BITSPIXEL) * WinApi.GetDeviceCaps(screen, PLANES);
  WinApi.ReleaseDC(nullptr, screen);
  return bits;
}

int System_UnregisterClassAndDestroy_PF() {
  WindowState& window = Window_State();
  if (window.className[0] != 0) {
    WinApi_UnregisterClass(window.className, static_cast<HINSTANCE>(window.instance));
    HWND main = MainWindow();
    while (main != nullptr && WinApi_FindWindow(window.className, nullptr) == main) {
      WinApi.DestroyWindow(main);
      System_Sleep_PF(100);
    }
  }
  window.mainWindow = nullptr;
  // The quit message of the destroyed window would otherwise end the next start at once.
  MSG message;
  while (WinApi_PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
  return 0;
}

void System_ExitProcess_PF(int code) {
  WinApi_EnsureLoaded();
  WinApi.ExitProcess(static_cast<UINT>(code));
}

// Threads the system libraries are still ending (Media Foundation's work-queue threads go after
// MFShutdown has returned, on their own time) are let finish before the process is ended. Under
// Wine the end kills every other thread from a signal, and each killed thread runs its C library's
// and GLib's thread clean-up there: seen at the end of programs that had played movies through
// GStreamer, that clean-up now and then faulted, and a run whose every line had ended died of a
// segmentation fault. Those threads are the system's own: nothing tells which of the process's
// threads are ending and which wait idle for good, so the count of threads stands for them. The
// steps are counted rather than timed, so that a machine too busy to run the ending threads often
// also gives them more of its time.
int System_LetThreadCountHold_PF(int (*countThreads)(), void (*waitStep)()) {
  int last = countThreads();
  if (last < 0) return 0;
  int steps = 0;
  for (int held = 0; held < kThreadCountHoldSteps && steps < kThreadCountMostSteps;) {
    waitStep();
    ++steps;
    const int count = countThreads();
    held = count == last ? held + 1 : 0;
    last = count;
  }
  return steps;
}

namespace {

void WaitThreadCountStep() { Sleep(kThreadCountStepMs); }

}  // namespace

int System_CountOwnThreads_PF() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = GetCurrentProcessId();
  THREADENTRY32 entry;
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

void System_EndProcessAfterShutdown_PF(int code) {
  std::fflush(nullptr);
  System_LetThreadCountHold_PF(System_CountOwnThreads_PF, WaitThreadCountStep);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));  // only if the process could not end itself
}

int Network_LastSocketError_PF() {
  WinApi_EnsureLoaded();
  return WinApi.WSAGetLastError != nullptr ? WinApi.WSAGetLastError() : 0;
}

int Com_Initialize() {
  WindowState& window = Window_State();
  if (window.comInitialised) return -1;
  Log_AddUtf16(u"ＣＯＭの初期化... ");
  if (WinApi.CoInitializeEx == nullptr || FAILED(WinApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    Log_AddUtf16(u"失敗\n");
    return 0;
  }
  Log_AddUtf16(u"成功\n");
  window.comInitialised = 1;
  return 0;
}

int Com_Terminate() {
  WindowState& window = Window_State();
  if (!window.comInitialised) return -1;
  WinApi.CoUninitialize();
  window.comInitialised = 0;
  Log_AddUtf16(u"ＣＯＭを終了... 完了\n");
  return 0;
}

int Window_ForceForeground(void* target, int topmost) {
  WinApi_EnsureLoaded();
  HWND window = static_cast<HWND>(target);
  const DWORD windowThread = WinApi.GetWindowThreadProcessId(window, nullptr);
  const DWORD foregroundThread = WinApi.GetWindowThreadProcessId(WinApi.GetForegroundWindow(), nullptr);
  WinApi.AttachThreadInput(windowThread, foregroundThread, TRUE);
  DWORD timeout = 0;
  WinApi_SystemParametersInfo(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  WinApi_SystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  WinApi.SetForegroundWindow(window);
  WinApi_SystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(timeout)), 0);
  WinApi.AttachThreadInput(windowThread, foregroundThread, FALSE);
  if (topmost == 1) WinApi.SetWindowPos(MainWindow(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Clipboard

int Clipboard_GetText(wchar_t* buffer, int bufferBytes) {
  WinApi_EnsureLoaded();
  if (!WinApi.OpenClipboard(MainWindow())) return -1;
  int result = -1;
  HANDLE data = WinApi.IsClipboardFormatAvailable(CF_UNICODETEXT) ? WinApi.GetClipboardData(CF_UNICODETEXT) : nullptr;
  if (data != nullptr) {
    const SIZE_T blockBytes = WinApi.GlobalSize(data);
    if (buffer == nullptr) {
      result = static_cast<int>(blockBytes) + 1;
    } else if (bufferBytes >= static_cast<int>(sizeof(wchar_t))) {
      const auto* text = static_cast<const wchar_t*>(WinApi.GlobalLock(data));
      if (text != nullptr) {
        const size_t blockUnits = blockBytes / sizeof(wchar_t);
        const size_t roomUnits = static_cast<size_t>(bufferBytes) / sizeof(wchar_t) - 1;
        size_t length = 0;
        while (length < blockUnits && length < roomUnits && text[length] != 0) ++length;
        // A cut never leaves half a surrogate pair behind.
        if (length == roomUnits && length > 0 && length < blockUnits && text[length] != 0 &&
            text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
          --length;
        std::memcpy(buffer, text, length * sizeof(wchar_t));
        buffer[length] = 0;
        WinApi.GlobalUnlock(data);
        result = 0;
      }
    }
  }
  WinApi.CloseClipboard();
  return result;
}

int Clipboard_SetText(const wchar_t* text) {
  WinApi_EnsureLoaded();
  const size_t length = text != nullptr ? std::wcslen(text) : 0;
  HGLOBAL block = WinApi.GlobalAlloc(GMEM_FIXED, (length + 1) * sizeof(wchar_t));
  if (block == nullptr) return 0;
  auto* copy = static_cast<wchar_t*>(WinApi.GlobalLock(block));
  if (length > 0) std::memcpy(copy, text, length * sizeof(wchar_t));
  copy[length] = 0;
  WinApi.GlobalUnlock(block);
  if (!WinApi.OpenClipboard(MainWindow())) {
    WinApi.GlobalFree(block);
    return 0;
  }
  WinApi.EmptyClipboard();
  if (WinApi.SetClipboardData(CF_UNICODETEXT, block) == nullptr) WinApi.GlobalFree(block);
  WinApi.CloseClipboard();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// System information

namespace {
struct OsName {
  int code;
  const char16_t* name;
};

// NT 6.x by minor version.
OsName Nt6Name(DWORD minor) {
  switch (minor) {
    case 0:
      return {kOsWinVista, u"Vista"};
    case 1:
      return {kOsWin7, u"7"};
    case 2:
      return {kOsWin8, u"8"};
    case 3:
      return {kOsWin81, u"8.1"};
    default:
      return {kOsWin10, u"10"};
  }
}

bool AtLeast(DWORD major, DWORD minor) {
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof(wanted);
  wanted.dwMajorVersion = major;
  wanted.dwMinorVersion = minor;
  ULONGLONG mask = 0;
  mask = WinApi.VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = WinApi.VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  return WinApi.VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION, mask) != 0;
}

// The version name and code; *build is set when the build number is known.
bool DecideVersion(const OSVERSIONINFOEXW& version, OsName* result, DWORD* build) {
  *build = version.dwBuildNumber;
  if (version.dwPlatformId == VER_PLATFORM_WIN32s) {
    *result = {kOsWin31, u"3.1"};
    return true;
  }
  if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    const wchar_t letter = version.szCSDVersion[0] == L' ' ? version.szCSDVersion[1] : version.szCSDVersion[0];
    if (version.dwMinorVersion == 0) *result = {kOsWin95, letter == L'C' ? u"95OSR2" : u"95"};
    else if (version.dwMinorVersion == 10) *result = {kOsWin98, letter == L'A' ? u"98SE" : u"98"};
    else *result = {kOsWinMe, u"Me"};
    *build = version.dwBuildNumber & 0xFFFF;
    return true;
  }
  const DWORD major = version.dwMajorVersion, minor = version.dwMinorVersion;
  if (major < 6 || (major == 6 && minor < 2)) {
    if (major == 3) *result = {kOsWinNT3, u"NT 3.51"};
    else if (major == 4) *result = {kOsWinNT4, u"4.0"};
    else if (major == 5) *result = minor == 0 ? OsName{kOsWin2000, u"2000"} : OsName{kOsWinXP, u"XP"};
    else *result = Nt6Name(minor);
    return true;
  }
  if (WinApi.RtlGetVersion != nullptr) {
    RTL_OSVERSIONINFOW real{};
    real.dwOSVersionInfoSize = sizeof(real);
    WinApi.RtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&real));
    *build = real.dwBuildNumber;
    if (real.dwMajorVersion == 6) *result = Nt6Name(real.dwMinorVersion);
    else *result = real.dwBuildNumber >= 22000 ? OsName{kOsWin11, u"11"} : OsName{kOsWin10, u"10"};
    return true;
  }
  if (WinApi.VerifyVersionInfoW != nullptr && WinApi.VerSetConditionMask != nullptr) {
    if (AtLeast(10, 0)) *result = {kOsWin10, u"10 After"};
    else if (AtLeast(6, 3)) *result = {kOsWin81, u"8.1"};
    else *result = {kOsWin8, u"8"};
    return true;
  }
  return false;
}
}  // namespace

int System_LogSystemInfo() {
  WinApi_EnsureLoaded();
  WindowState& window = Window_State();
  Log_AddUtf16(u"システムの情報を出力します\n");
  Log_Indent();
  Log_AddFormatUtf16(u"VUライブラリ Ver%s", u"3.24a");
  SYSTEM_INFO info{};
  WinApi.GetSystemInfo(&info);
  window.processorCount = static_cast<int>(info.dwNumberOfProcessors);
  Log_AddFormatUtf16(u"論理プロセッサの数 : %d", window.processorCount);
  Log_AddUtf16(u"ＯＳ  ");
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!WinApi_GetVersionEx(reinterpret_cast<OSVERSIONINFOW*>(&version))) {
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    WinApi_GetVersionEx(reinterpret_cast<OSVERSIONINFOW*>(&version));
  }
  OsName name{window.osVersionCode, u""};
  DWORD build = 0;
  const bool known = DecideVersion(version, &name, &build);
  char16_t fullName[64] = u"Windows";
  if (known) {
    std::memcpy(fullName + 7, name.name,
                (std::char_traits<char16_t>::length(name.name) + 1) * sizeof(char16_t));
    window.osVersionCode = name.code;
  }
  CharCode_FormatN(kCharCodeUtf16Le, 1, Base_GetNarrowCharCode(), kCharCodeUtf16Le, window.systemInfoText, 256,
                   known ? u"%s ( Build %d %s )" : u"%s", fullName, static_cast<int>(build), version.szCSDVersion);
  Log_AddUtf16(reinterpret_cast<const char16_t*>(window.systemInfoText));
  TIMECAPS caps{};
  if (WinApi.timeGetDevCaps != nullptr && WinApi.timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR) {
    window.timerPeriod = caps.wPeriodMin;
    WinApi.timeBeginPeriod(caps.wPeriodMin);
  }
  Log_Unindent();
  return 0;
}

}  // namespace DiVod
