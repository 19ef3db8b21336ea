/*
 * Starts and ends the library's modules and serialises the public entry points through a lock that
 * queues waiting threads in order of arrival. Library_Start, Library_End and
 * Library_ProcessMessages run their System_ counterparts under that lock. StartModules records the
 * stage it has reached, and EndModules uses the stage to end a refused start or, with the last
 * stage, a complete run. The started flag gates both sequences, and ending is set for the length
 * of the end. The error exit logs its text, runs the same end and leaves the process.
 */
#include "media/system/system_core.h"

#include <cstdarg>
#include <cstring>

#include "media/base/archive_file.h"
#include "media/base/base_functions.h"
#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/file_stream.h"
#include "media/base/format_text.h"
#include "media/base/log.h"
#include "media/base/log_line.h"
#include "media/base/memory.h"
#include "media/base/thread.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/screen_mode.h"
#include "media/image/base_image.h"
#include "media/model/live2d_system.h"
#include "media/model/model_system.h"
#include "media/soft/soft_image.h"
#include "media/sound/sound_convert.h"
#include "media/sound/movie.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_services.h"
#include "media/sound/sound_system.h"
#include "media/system/input.h"
#include "media/system/network.h"
#include "media/system/system_time.h"
#include "media/system/text_input_hooks.h"
#include "media/system/window.h"

namespace DiVod {

// Declared with the Windows function table; repeated here so that this file stays portable.
void WinApi_EnsureLoaded();
int WinApi_Release();

namespace {
// A limit in bytes, not units: 8192, which is 4096 units where wchar_t has 2 bytes and 2048 where
// it has 4.
constexpr int kLastErrorMessageBytes = static_cast<int>(sizeof(LibrarySystemState::lastErrorMessage));
// The owner while the lock is free. Enter and Leave test held first, so it is not compared with a
// thread id then.
constexpr uint32_t kNoOwner = 0xFFFFFFFFu;

LibrarySystemState systemState;
ProcessExitFunction processExit = System_ExitProcess_PF;

// The last error is written from any thread that logs; a lock keeps the copy whole.
LockRecord* LastErrorLock() { return Lock_Lazy<struct LastErrorLockOwner>(); }

ApiConflictLockState& ApiLock() { return Window_State().apiLock; }

// The guard is held for a few instructions of bookkeeping on every entry point; its holder tag
// would cost more than the bookkeeping, so it is entered as the bare system lock.
void EnterGuard(ApiConflictLockState& lock) { Lock_EnterOs_PF(&lock.guard); }
void LeaveGuard(ApiConflictLockState& lock) { Lock_LeaveOs_PF(&lock.guard); }

// A module start through the step runner; its result.
int RunStart(const char* name, int (*start)()) { return g_SystemModuleStep(name, start); }

// A module end through the step runner; its result is not used.
void RunEnd(const char* name, int (*end)()) { g_SystemModuleStep(name, end); }

// How far the library start came; the end undoes exactly the steps that ran.
enum StartStage {
  // EndModules compares these with >=, so only their order counts; a new stage needs a value
  // between those of its neighbours.
  kStageNone = 0,
  kStageCom = 9,
  kStageWindow = 10,
  kStageInput = 11,
  kStageSound = 12,
  kStageGraphics = 13,
  kStageCharBuf = 14,
  kStageScreenLog = 17,
  kStageModels = 18,
  kStageAll = 19,
};

// System_Terminate's module ends, in their order, limited to the stages that were reached.
void EndModules(int reached) {
  // Example: a start that fails in Input_Initialize has reached 11, so only Network_Terminate,
  // Input_Terminate, Window_Terminate and Com_Terminate run here.
  if (reached >= kStageGraphics) RunEnd("SoftImage_DeleteAll", SoftImage_DeleteAll);
  if (reached >= kStageScreenLog) RunEnd("ScreenLog_Terminate", ScreenLog_Terminate);
  RunEnd("Network_Terminate", Network_Terminate);
  if (reached >= kStageModels) RunEnd("Live2D_ShutdownSystem", Live2D_ShutdownSystem);
  if (reached >= kStageSound) RunEnd("Music_StopCurrent", Music_StopCurrent);
  if (reached >= kStageModels) RunEnd("MV1_ShutdownSystem", MV1_ShutdownSystem);
  if (reached >= kStageGraphics) {
    RunEnd("GraphicsSystem_Terminate", GraphicsSystem_Terminate);
    RunEnd("BaseImage_TerminateSystem", BaseImage_TerminateSystem);
    RunEnd("SoftImage_UnregisterType", SoftImage_UnregisterType);
    RunEnd("Movie_Terminate", Movie_Terminate);
  }
  if (reached >= kStageInput) RunEnd("Input_Terminate", Input_Terminate);
  if (reached >= kStageCharBuf) RunEnd("CharBuf_Terminate", TextInputHook_CharBufTerminate);
  if (reached >= kStageSound) {
    RunEnd("Sound_Terminate", Sound_Terminate);
    RunEnd("SoundConvert_Terminate", SoundConvert_Terminate);
  }
  if (reached >= kStageWindow) RunEnd("Window_Terminate", Window_Terminate);
  if (reached >= kStageCom) RunEnd("Com_Terminate", Com_Terminate);
}

// Undoes step 3 of the start (file layer and current directory) for a refused start.
void UndoFileLayer() {
  FileAccess_ChDir(Window_State().savedDirectory);
  Archive_TerminateLayer();
}

// Pumps until the window is gone, then makes sure no window of the class survives.
void CloseRemainingWindow() {
  WindowState& window = Window_State();
  // The pump has to go on so that the window's closing messages are handled; a nonzero pump result
  // also stops the loop. The class is removed either way.
  while (window.mainWindow != nullptr && window.quit == 0 && window.destroyed == 0) {
    if (System_ProcessMessages() != 0) break;
  }
  System_UnregisterClassAndDestroy_PF();
}

// Every failing path arrives with started at 0, so a later Library_Start tries the whole sequence
// again instead of returning early.
int FailStart(int reached) {
  EndModules(reached);
  if (reached >= kStageWindow) CloseRemainingWindow();
  UndoFileLayer();
  Log_Unindent();
  Log_AddUtf16(u"VUライブラリの初期化処理失敗");
  systemState.initialising = 0;
  return -1;
}

// Step 4: the wanted full-screen mode against the display's list, with one retry for 640 x 480
// at 16 bits.
bool DisplayHasMode(int width, int height, int bits, bool accept32) {
  // The display list is built on first need; a list that cannot be built counts as the mode not
  // being there.
  if (DisplayInfo_GetDisplayCount() <= 0 && DisplayInfo_Setup_PF() < 0) return false;
  const int display = DisplayInfo_GetInUseIndex();
  const int count = DisplayInfo_GetModeCount(display);
  for (int index = 0; index < count; ++index) {
    const DisplayMode mode = DisplayInfo_GetMode(index, display);
    if (mode.width != width || mode.height != height) continue;
    // With 16 bits wanted, a 32-bit mode of the same size matches only when accept32 is set. The
    // refresh rate is not compared.
    if (mode.colorBits == bits || (accept32 && mode.colorBits == 32)) return true;
  }
  return false;
}

void CheckFullScreenMode() {
  int width = 0, height = 0;
  ScreenMode_GetMainScreenSize(&width, &height);
  int bits = ScreenMode_GetColorBitDepth();
  Log_AddFormatUtf16(u"設定されている画面設定 %dx%d %dbit color", width, height, bits);
  if (DisplayHasMode(width, height, bits, false)) return;
  Log_AddUtf16(u"対応している画面モードなし");
  // Only this one setting has a fallback. A missing 800 x 600 at 16 bits, for example, is logged
  // and the configuration stays as it is.
  if (width != 640 || height != 480 || bits != 16) return;
  if (GraphicsSystem_IsSoftwareRendererConfigured()) {
    DisplayHasMode(width, height, bits, true);
  } else {
    GraphicsConfig_SetScreenMode(640, 480, 32, GraphicsConfig_GetRefreshRate());
    DisplayHasMode(640, 480, 32, false);
  }
}

// Step 5: a 24-bit desktop (or a wanted 24-bit screen) cannot be served.
bool MustRefuse24Bit() {
  const WindowState& window = Window_State();
  const int policy = ScreenMode_GetFullScreenResolutionPolicy();
  const int desktopBits = System_GetDesktopColorBits_PF();
  // The desktop depth counts in a window or under policy 0. Full screen with another policy passes
  // on a 24-bit desktop, provided the configured depth is not 24 itself.
  if (desktopBits == 24 && (window.windowMode != 0 || policy == 0)) return true;
  return ScreenMode_GetColorBitDepth() == 24;
}

// The stage is raised before its steps run, so a step that fails has its own end called too. Only
// the window, input, graphics and MV1 steps can refuse the start; the results of the others are
// dropped.
int StartModules(int* reached) {
  *reached = kStageCom;
  Com_Initialize();
  *reached = kStageWindow;
  if (RunStart("Window_Initialize", Window_Initialize) == -1) return -1;
  *reached = kStageInput;
  if (RunStart("Input_Initialize", Input_Initialize) == -1) return -1;
  *reached = kStageSound;
  RunStart("SoundConvert_Initialize", SoundConvert_Initialize);
  RunStart("Sound_Initialize", Sound_Initialize);
  *reached = kStageGraphics;
  RunStart("BaseImage_InitSystem", BaseImage_InitSystem);
  RunStart("SoftImage_RegisterType", SoftImage_RegisterType);
  RunStart("Movie_Initialize", Movie_Initialize);
  if (RunStart("GraphicsSystem_Initialize", GraphicsSystem_Initialize) < 0) return -1;
  *reached = kStageCharBuf;
  RunStart("CharBuf_Initialize", TextInputHook_CharBufInitialize);
  // Set before the last steps, so code they call already sees a started library.
  systemState.started = 1;
  const WindowState& window = Window_State();
  if (window.windowMode == 0 && ScreenMode_GetFullScreenResolutionPolicy() != 0)
    Window_ForceForeground(window.mainWindow, 1);
  *reached = kStageScreenLog;
  RunStart("ScreenLog_Initialize", ScreenLog_Initialize);
  DrawScreen_SetTarget(-2);
  DrawScreen_SetTarget(-4);
  *reached = kStageModels;
  if (RunStart("MV1_RegisterHandleTypes", MV1_RegisterHandleTypes) < 0) {
    // Taken back by hand, because Library_Start would otherwise report success at once after this
    // failure.
    systemState.started = 0;
    return -1;
  }
  RunStart("Live2D_StartSystem", Live2D_StartSystem);
  *reached = kStageAll;
  return 0;
}
}  // namespace

const LibrarySystemState& System_State() { return systemState; }

int System_RunModuleStep(const char*, int (*step)()) { return step(); }
// StartModules judges failure by what the runner returns, so a replacement has to pass on the
// step's own result.
SystemModuleStep g_SystemModuleStep = System_RunModuleStep;
void System_SetProcessExit(ProcessExitFunction function) {
  processExit = function != nullptr ? function : System_ExitProcess_PF;
}

// ---------------------------------------------------------------------------------------------
// API lock

int ApiConflictLock_Enter() {
  ApiConflictLockState& lock = ApiLock();
  // The first Enter, or the first after a dismantle, builds the lock: one event for each waiter
  // slot, then the guard.
  if (lock.initialised == 0) {
    lock.initialised = 1;
    for (auto& waiter : lock.waiters) waiter.event = ApiLock_CreateEvent_PF();
    Lock_Init(&lock.guard);
    lock.ownerThreadId = kNoOwner;
  }
  const uint32_t self = Thread_GetCurrentId();
  for (;;) {
    EnterGuard(lock);
    const int count = lock.waiterCount;
    bool acquire = false;
    if (lock.held) {
      // The owner enters again without waiting; only depth grows, and each Enter needs its own
      // Leave.
      acquire = lock.ownerThreadId == self;
    } else if (count == 0) {
      // A free lock is taken directly only when nobody queues. Otherwise a newcomer goes behind
      // the first waiter, even if that one has not woken yet.
      acquire = true;
    } else if (lock.waiters[0].threadId == self) {
      // The first waiter takes its reserved turn; its event moves to the end with the shift.
      void* event = lock.waiters[0].event;
      // With count 3, entries 1 and 2 move to 0 and 1, and the freed event goes to slot 2. No
      // event is lost, so every slot keeps one for its next user.
      std::memmove(&lock.waiters[0], &lock.waiters[1], sizeof(lock.waiters[0]) * (count - 1));
      lock.waiters[count - 1].threadId = 0;
      lock.waiters[count - 1].event = event;
      lock.waiterCount = count - 1;
      acquire = true;
    }
    if (acquire) {
      ++lock.depth;
      lock.held = 1;
      lock.ownerThreadId = self;
      LeaveGuard(lock);
      return 0;
    }
    // With every slot taken the thread cannot be queued, so it polls each millisecond and has no
    // place in the order until a slot is free.
    if (count == kApiLockWaiterCapacity) {
      LeaveGuard(lock);
      Thread_Sleep(1);
      continue;
    }
    lock.waiters[count].threadId = self;
    // Copied under the guard, since a later shift moves the event to another slot while this
    // thread is still waiting on it.
    void* event = lock.waiters[count].event;
    lock.waiterCount = count + 1;
    LeaveGuard(lock);
    // Waking does not give the lock: the thread loops and takes its turn under the guard as the
    // first waiter.
    ApiLock_WaitEvent_PF(event);
    ApiLock_ResetEvent_PF(event);
  }
}

int ApiConflictLock_Leave() {
  ApiConflictLockState& lock = ApiLock();
  if (lock.initialised == 0) return -1;
  const uint32_t self = Thread_GetCurrentId();
  EnterGuard(lock);
  // Only the owner may release: a stray leave would hand the lock on and drive depth below 0.
  if (!lock.held || lock.ownerThreadId != self || lock.depth <= 0) {
    LeaveGuard(lock);
    return -1;
  }
  void* wake = nullptr;
  // Only the outermost Leave frees the lock. At depth 2 the count just drops to 1 and no waiter is
  // woken.
  if (lock.depth == 1) {
    lock.held = 0;
    lock.ownerThreadId = kNoOwner;
    if (lock.waiterCount > 0) wake = lock.waiters[0].event;
  }
  --lock.depth;
  LeaveGuard(lock);
  // The event is set after the guard is released, so the woken thread does not run straight into a
  // guard still held here.
  if (wake != nullptr) {
    ApiLock_SetEvent_PF(wake);
    Thread_Sleep(0);
  }
  return 0;
}

int ApiConflictLock_Dismantle() {
  ApiConflictLockState& lock = ApiLock();
  if (lock.initialised == 0) return 0;
  lock.initialised = 0;
  for (auto& waiter : lock.waiters) {
    ApiLock_CloseEvent_PF(waiter.event);
    waiter.event = nullptr;
  }
  Lock_Delete(&lock.guard);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Entry points

int Library_Start() {
  // A quick way out without the lock. Of two threads that pass it together, the second finds
  // started set in System_Initialize and also gets 0.
  if (systemState.started == 1) return 0;
  ApiConflictLock_Enter();
  const int result = System_Initialize();
  ApiConflictLock_Leave();
  return result;
}

int Library_End() {
  // Returning before Enter matters here, as Enter would build the lock again for a library that is
  // not running.
  if (systemState.started == 0) return 0;
  ApiConflictLock_Enter();
  const int result = System_Terminate();
  ApiConflictLock_Leave();
  // Comes after Leave, which still needs the guard that is deleted here.
  ApiConflictLock_Dismantle();
  return result;
}

int Library_ProcessMessages() {
  // Because the lock counts its depth, an entry point called on this thread from within the pump
  // gets through instead of waiting for itself.
  ApiConflictLock_Enter();
  const int result = System_ProcessMessages();
  ApiConflictLock_Leave();
  return result;
}

// ---------------------------------------------------------------------------------------------
// Start and end

int System_Initialize() {
  if (systemState.started == 1) return 0;
  Log_AddUtf16(u"VUライブラリの初期化処理開始");
  Log_Indent();
  WinApi_EnsureLoaded();
  WindowState& window = Window_State();
  systemState.initialising = 1;
  // A quit or end request from an earlier run must not carry over into this one.
  window.quit = 0;
  System_ClearEndRequest();

  CharCode_Initialize();
  Base_InitSinTable();
  CharCode_SetDefaults();
  Archive_InitLayer();
  File_SetAccessFunctions(nullptr);
  // Saved now because both the refused start and System_Terminate change back to this directory.
  FileAccess_GetDir(window.savedDirectory, sizeof(window.savedDirectory));
  Log_CreateFile();

  // A missing mode does not stop the start; the check logs it and at most changes the configured
  // depth.
  if (window.windowMode == 0 && ScreenMode_GetFullScreenResolutionPolicy() != 0) CheckFullScreenMode();

  if (MustRefuse24Bit()) {
    Log_AddUtf16(u"VUライブラリは２４ビットカラーモードに対応していません\n");
    Log_Unindent();
    Log_AddUtf16WithErrorCode(0x01010001, u"VUライブラリの初期化処理失敗");
    // A refused start leaves nothing behind, so a later start can succeed.
    UndoFileLayer();
    systemState.initialising = 0;
    return -1;
  }

  System_InitPerfCounter();
  window.perfFrequency = System_GetPerfFrequency();
  window.perfCounterInUse = System_IsPerfCounterInUse();
  System_LogSystemInfo();
  GraphicsConfig_SetRestoreCallback(nullptr);

  int reached = kStageNone;
  if (StartModules(&reached) != 0) return FailStart(reached);

  systemState.initialising = 0;
  Log_Unindent();
  Log_AddUtf16(u"VUライブラリの初期化処理終了");
  return 0;
}

int System_Terminate() {
  if (systemState.started == 0) return 0;
  WinApi_EnsureLoaded();
  WindowState& window = Window_State();
  // Both flags go up before the first module ends, so that code reached from the ends can tell the
  // library is closing. started drops only after them.
  window.closingState = 1;
  systemState.ending = 1;
  EndModules(kStageAll);
  systemState.started = 0;
  CloseRemainingWindow();
  FileAccess_ChDir(window.savedDirectory);
  Archive_TerminateLayer();
  // The window end's messages can read the display state after the graphics end gave the list
  // back; a list made then would outlive the heaps and the next start would read freed pages.
  DisplayInfo_FreeList();
  Mem_DumpAll();
  Log_Terminate();
  Mem_Shutdown();
  WinApi_Release();
  systemState.ending = 0;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Process-wide services

int System_IsEnding() { return systemState.ending; }

int System_RequestEnd() {
  systemState.endRequested = 1;
  return 0;
}

int System_ClearEndRequest() {
  systemState.endRequested = 0;
  return 0;
}

int System_IsEndRequested() { return systemState.endRequested; }

int System_SetLastError(int code, const wchar_t* text) {
  LockRecord* lock = LastErrorLock();
  // The code and its text change under one lock, so two failing threads cannot leave the code of
  // one with the message of the other.
  DV_LOCK(lock);
  systemState.lastErrorCode = code;
  if (text == nullptr) {
    systemState.lastErrorMessage[0] = 0;
  } else {
    CharCode_StrCopyS(Base_GetWideCharCode(), systemState.lastErrorMessage, kLastErrorMessageBytes, text);
  }
  DV_UNLOCK(lock);
  return 0;
}

int System_GetLastErrorCode() { return systemState.lastErrorCode; }

// Points into the shared state, so the next System_SetLastError replaces the text behind the
// pointer. A caller that needs it longer copies it.
const wchar_t* System_GetLastErrorMessage() { return systemState.lastErrorMessage; }

int System_SetAsyncLoadOn(int flag) {
  systemState.asyncLoadOn = flag;
  return 0;
}

// The flag is stored as given and read as 0 or 1: a stored 5 reads as 1.
int System_IsAsyncLoadOn() { return systemState.asyncLoadOn != 0 ? 1 : 0; }

int System_ErrorExitFormat(const char16_t* format, ...) {
  char16_t text[1024];
  va_list args;
  va_start(args, format);
  CharCode_VFormat(kCharCodeUtf16Le, 1, Base_GetNarrowCharCode(), Base_GetWideCharCode(), text, 1024, format, args);
  va_end(args);
  return System_ErrorExitUtf16(text);
}

int System_ErrorExitUtf16(const char16_t* text) {
  const CharCode wide = Base_GetWideCharCode();
  // When the wide code already is UTF-16LE the text is passed on without a copy.
  if (wide == kCharCodeUtf16Le) return System_ErrorExit(reinterpret_cast<const wchar_t*>(text));
  const int length = CharCode_StrLength(kCharCodeUtf16Le, text);
  wchar_t local[512];
  wchar_t* converted = local;
  int bytes = static_cast<int>(sizeof(local));
  // Up to 496 units the stack buffer serves; 497 gives 513 and takes the heap.
  if (length + 16 > 512) {
    bytes = (length + 16) * 2;
    converted = static_cast<wchar_t*>(Mem_AllocTagged(static_cast<size_t>(bytes), __FILE__, __LINE__));
    if (converted == nullptr) return -1;
  }
  CharCode_ConvertString(text, -1, kCharCodeUtf16Le, converted, bytes, wide);
  const int result = System_ErrorExit(converted);
  if (converted != local) Mem_Free(converted);
  return result;
}

int System_ErrorExit(const wchar_t* text) {
  // Logged first, because System_Terminate closes the log.
  Log_AddWide(text);
  Log_EndLine();
  System_Terminate();
  ApiConflictLock_Dismantle();
  // The return below is reached only when a function set by System_SetProcessExit comes back.
  processExit(-1);
  return -1;
}

}  // namespace DiVod
