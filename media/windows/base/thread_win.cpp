/*
 * Maps the portable lock, thread and current-directory calls onto Win32. The lock and thread
 * functions fill the function table before using it; the directory functions leave that to the
 * wrappers they call. A new thread receives its ThreadRecord through CreateThread's parameter, and
 * ThreadStart hands it to Thread_EntryPoint.
 */
#include <cstring>

#include "media/base/thread.h"
#include "media/base/win_api.h"

namespace DiVod {

// The critical section is built in place inside the record's raw storage, which must therefore be
// large enough.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(LockRecord::criticalSection));

namespace {
CRITICAL_SECTION* CriticalSectionOf(LockRecord* lock) {
  return reinterpret_cast<CRITICAL_SECTION*>(lock->criticalSection);
}

DWORD WINAPI ThreadStart(LPVOID record) {
  Thread_EntryPoint(static_cast<ThreadRecord*>(record));
  return 0;
}
}  // namespace

void Lock_InitOs_PF(LockRecord* lock) {
  WinApi_EnsureLoaded();
  WinApi.InitializeCriticalSection(CriticalSectionOf(lock));
}

void Lock_DeleteOs_PF(LockRecord* lock) {
  WinApi_EnsureLoaded();
  WinApi.DeleteCriticalSection(CriticalSectionOf(lock));
}

void Lock_EnterOs_PF(LockRecord* lock) {
  WinApi_EnsureLoaded();
  WinApi.EnterCriticalSection(CriticalSectionOf(lock));
}

void Lock_LeaveOs_PF(LockRecord* lock) {
  WinApi_EnsureLoaded();
  WinApi.LeaveCriticalSection(CriticalSectionOf(lock));
}

uint32_t Thread_GetCurrentId_PF() {
  WinApi_EnsureLoaded();
  return WinApi.GetCurrentThreadId();
}

int Thread_Create_PF(ThreadRecord* thread) {
  WinApi_EnsureLoaded();
  DWORD threadId = 0;
  HANDLE handle = WinApi.CreateThread(nullptr, 0, ThreadStart, thread, 0, &threadId);
  if (handle == nullptr) return -1;
  thread->osHandle = handle;
  thread->threadId = threadId;
  return 0;
}

int Thread_Resume_PF(ThreadRecord* thread) {
  WinApi_EnsureLoaded();
  const DWORD previous = WinApi.ResumeThread(static_cast<HANDLE>(thread->osHandle));
  // ResumeThread gives the suspend count before the call, so 1 means the thread runs again now.
  return previous == static_cast<DWORD>(-1) ? -1 : static_cast<int>(previous);
}

void Thread_SuspendSelf_PF() {
  WinApi_EnsureLoaded();
  WinApi.SuspendThread(WinApi.GetCurrentThread());
}

void Thread_EndSelf_PF() {
  WinApi_EnsureLoaded();
  WinApi.ExitThread(0);
}

void Thread_SetOsPriority_PF(ThreadRecord* thread, int osPriority) {
  WinApi_EnsureLoaded();
  WinApi.SetThreadPriority(static_cast<HANDLE>(thread->osHandle), osPriority);
}

void Thread_Sleep_PF(int milliseconds) {
  WinApi_EnsureLoaded();
  WinApi.Sleep(static_cast<DWORD>(milliseconds));
}

int Thread_CloseHandle_PF(ThreadRecord* thread) {
  WinApi_EnsureLoaded();
  // A thread that reported its end still runs its exit call through the function table; the
  // library end releases that table right after, so the thread is given time to be gone.
  WinApi.WaitForSingleObject(static_cast<HANDLE>(thread->osHandle), 5000);
  // Passes on CloseHandle's result, which is non-zero on success, unlike the 0 of the functions
  // above.
  return WinApi.CloseHandle(static_cast<HANDLE>(thread->osHandle));
}

int Os_SetCurrentDirUtf16_PF(const char16_t* path) {
  return WinApi_SetCurrentDirectory(reinterpret_cast<LPCWSTR>(path)) ? 0 : -1;
}

int Os_GetCurrentDirUtf16_PF(char16_t* buffer, int bufferChars) {
  const DWORD length =
      WinApi_GetCurrentDirectory(static_cast<DWORD>(bufferChars), reinterpret_cast<LPWSTR>(buffer));
  // Too small a buffer makes the API return the size it needs: a 260-character path gives 261 for
  // a buffer of 260, which becomes 0 here, as a failed call does.
  return length < static_cast<DWORD>(bufferChars) ? static_cast<int>(length) : 0;
}

}  // namespace DiVod
