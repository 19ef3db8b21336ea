/*
 * Wraps the platform's locks, threads and current folder calls. A lock records who entered it
 * last, a thread pauses itself before running its body, and folder paths pass through a UTF-16
 * buffer on their way between the library's wide code and the system.
 */
#include "media/base/thread.h"

#include <cstring>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"

namespace DiVod {

int Lock_Init(LockRecord* lock) {
  Lock_InitOs_PF(lock);
  lock->holderFile[0] = 0;
  lock->holderLine = 0;
  lock->holderThread = 0;
  return 0;
}

int Lock_Delete(LockRecord* lock) {
  Lock_DeleteOs_PF(lock);
  return 0;
}

int Lock_Enter(LockRecord* lock, const char* sourcePath, int line) {
  const uint32_t threadId = Thread_GetCurrentId_PF();
  Lock_EnterOs_PF(lock);
  // The holder fields are written after the lock is entered, so the lock itself guards them. A
  // nested entry overwrites them and leaving does not clear them: they name the last entry, not
  // proof that the lock is still held.
  size_t length = sourcePath != nullptr ? std::strlen(sourcePath) : 0;
  // Paths over 511 bytes lose their tail, which keeps room for the terminator.
  if (length > sizeof(lock->holderFile) - 1) length = sizeof(lock->holderFile) - 1;
  if (length > 0) std::memcpy(lock->holderFile, sourcePath, length);
  lock->holderFile[length] = 0;
  lock->holderLine = line;
  lock->holderThread = threadId;
  return 0;
}

void Lock_Leave(LockRecord* lock) { Lock_LeaveOs_PF(lock); }

int Thread_Launch(ThreadRecord* thread, ThreadFunction function, void* parameter) {
  thread->function = function;
  thread->parameter = parameter;
  thread->osHandle = nullptr;
  thread->threadId = 0;
  return Thread_Create_PF(thread);
}

void Thread_EntryPoint(ThreadRecord* thread) {
  // The new thread stops here until Thread_Resume, so the launcher can finish its setup before the
  // body runs.
  Thread_SuspendSelf_PF();
  thread->function(thread, thread->parameter);
  Thread_EndSelf_PF();
}

// A failed resume is reported as a failure, not as a thread that had been suspended.
int Thread_Resume(ThreadRecord* thread) {
  // The platform gives the previous suspend count: 1 becomes 1, 0 stays 0 and a negative value
  // becomes -1.
  const int previousCount = Thread_Resume_PF(thread);
  if (previousCount < 0) return -1;
  return previousCount != 0 ? 1 : 0;
}

void Thread_SuspendSelf() { Thread_SuspendSelf_PF(); }

void Thread_SetPriority(ThreadRecord* thread, int level) {
  static const int kOsPriorities[] = {-2, -1, 0, 2};
  // The range test keeps the table index within its four entries.
  if (level < 0 || level > 3) return;
  Thread_SetOsPriority_PF(thread, kOsPriorities[level]);
}

void Thread_Sleep(int milliseconds) { Thread_Sleep_PF(milliseconds); }

int Thread_Close(ThreadRecord* thread) {
  const int result = Thread_CloseHandle_PF(thread);
  // The handle is cleared even when closing failed, so Thread_IsValid reports 0 from here on.
  thread->osHandle = nullptr;
  return result;
}

int Thread_IsValid(const ThreadRecord* thread) { return thread->osHandle != nullptr ? 1 : 0; }

uint32_t Thread_GetCurrentId() { return Thread_GetCurrentId_PF(); }

int Os_SetCurrentDir(const wchar_t* path) {
  char16_t utf16[1024];
  CharCode_ConvertString(path, -1, Base_GetWideCharCode(), utf16, sizeof(utf16), kCharCodeUtf16Le);
  return Os_SetCurrentDirUtf16_PF(utf16);
}

wchar_t* Os_GetCurrentDir(wchar_t* buffer, int bufferBytes) {
  char16_t utf16[1024];
  // On failure the caller gets an empty text instead of uninitialised characters.
  if (Os_GetCurrentDirUtf16_PF(utf16, 1024) <= 0) utf16[0] = 0;
  CharCode_ConvertString(utf16, -1, kCharCodeUtf16Le, buffer, bufferBytes, Base_GetWideCharCode());
  return buffer;
}

}  // namespace DiVod
