#pragma once

#include <cstdint>

// The library's system core: the three public entry points under the API lock, the start and
// end sequences of every module, the message pump, and the process-wide services (end request,
// last error, asynchronous-loading switch, clipboard, error exit, system information).
namespace DiVod {

struct LibrarySystemState {
  int started;
  int initialising;
  int endRequested;
  int ending;  // set while System_Terminate runs
  int asyncLoadOn;
  int lastErrorCode;
  wchar_t lastErrorMessage[8192 / sizeof(wchar_t)];
};

const LibrarySystemState& System_State();

// Public entry points: 0, or -1 on failure (ProcessMessages: -1 once the program must end).
int Library_Start();
int Library_End();
int Library_ProcessMessages();

// The lock behind them. Leave by a thread that does not own the lock is refused with -1.
int ApiConflictLock_Enter();
int ApiConflictLock_Leave();
// Closes the lock's events and guard; the next Enter builds it again.
int ApiConflictLock_Dismantle();

int System_Initialize();
int System_Terminate();
int System_ProcessMessages();

// 1 while the library's end sequence runs (font creation refuses then).
int System_IsEnding();

int System_RequestEnd();
int System_ClearEndRequest();
int System_IsEndRequested();

// Stores the code and a copy of the text (library wide code, at most 8192 bytes with the
// terminator); a null text empties the stored text.
int System_SetLastError(int code, const wchar_t* text);
int System_GetLastErrorCode();
const wchar_t* System_GetLastErrorMessage();

int System_SetAsyncLoadOn(int flag);
int System_IsAsyncLoadOn();

// Clipboard text in the wide code. With a null buffer: the clipboard block's byte size + 1.
// Otherwise copies at most bufferBytes bytes (terminator included, cut at a whole unit) and
// returns 0; -1 without text or when the clipboard cannot be opened.
int Clipboard_GetText(wchar_t* buffer, int bufferBytes);
int Clipboard_SetText(const wchar_t* text);

// Logs the text, ends the library and the process with exit code -1.
int System_ErrorExitFormat(const char16_t* format, ...);
int System_ErrorExitUtf16(const char16_t* text);
int System_ErrorExit(const wchar_t* text);

int System_LogSystemInfo();
int Com_Initialize();
int Com_Terminate();
int Window_ForceForeground(void* window, int topmost);

// Runs one module start or end of the library start and end, named after the function it calls
// ("Window_Initialize", "Window_Terminate", ...), and gives the step's result (unused for an end):
// System_RunModuleStep, which calls the step and nothing else.
using SystemModuleStep = int (*)(const char* name, int (*step)());
int System_RunModuleStep(const char* name, int (*step)());
extern SystemModuleStep g_SystemModuleStep;

// The process end of the error exit: System_ExitProcess_PF unless another end is set (null sets
// System_ExitProcess_PF again).
using ProcessExitFunction = void (*)(int code);
void System_SetProcessExit(ProcessExitFunction function);

// Platform side.
void* ApiLock_CreateEvent_PF();
void ApiLock_CloseEvent_PF(void* event);
void ApiLock_WaitEvent_PF(void* event);
void ApiLock_SetEvent_PF(void* event);
void ApiLock_ResetEvent_PF(void* event);
int System_GetDesktopColorBits_PF();
int System_PumpMessages_PF();
int System_ProcessCountLogicalProcessors_PF();
int System_UnregisterClassAndDestroy_PF();
void System_ExitProcess_PF(int code);
// The threads of this process, or -1 when they cannot be counted.
int System_CountOwnThreads_PF();
// The end of the process lets threads that are still ending end: it waits in steps (waitStep, of
// kThreadCountStepMs at the end) until the count of threads (countThreads; -1: not known, and no
// wait) has stayed the same for kThreadCountHoldSteps steps in a row, at most kThreadCountMostSteps
// in all; threads that wait idle are then ended with the process. Returns the steps waited.
constexpr int kThreadCountStepMs = 10;
constexpr int kThreadCountHoldSteps = 10;
constexpr int kThreadCountMostSteps = 100;
int System_LetThreadCountHold_PF(int (*countThreads)(), void (*waitStep)());
// Ends the process with the code, after the C runtime's streams are written out and threads that
// are still ending have ended (within a bound): for the very end of a program whose own shutdown
// has already ended the library and closed its files.
// The system libraries' own teardown at exit is left out (under Wine the GL driver joins its
// threads and writes its caches there, which on a busy machine outlasts the half second Wine
// gives an ending process before it kills it, so a clean end would show as a kill).
[[noreturn]] void System_EndProcessAfterShutdown_PF(int code);

}  // namespace DiVod
