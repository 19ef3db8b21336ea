#pragma once

#include <cstddef>
#include <cstdint>

// Locks that remember their holder, library threads with a self-suspending start, the process
// current folder in the library's wide code, and a growable byte ring buffer.
namespace DiVod {

// A re-entrant lock (an OS critical section) that keeps the source file, line and thread of the
// thread that entered it last, so that a hang can be traced to the code that holds it.
struct LockRecord {
  // Storage of the OS critical section; its size scales with the pointer size.
  alignas(void*) unsigned char criticalSection[8 * sizeof(void*)];
  char holderFile[512];
  int32_t holderLine;
  uint32_t holderThread;
};

int Lock_Init(LockRecord* lock);
int Lock_Delete(LockRecord* lock);
int Lock_Enter(LockRecord* lock, const char* sourcePath, int line);
void Lock_Leave(LockRecord* lock);

// A process-wide lock created by its first use, from whichever thread comes first, and never
// deleted; each Owner type names one lock: Lock_Lazy<struct MemoryLockOwner>().
template <typename Owner>
LockRecord* Lock_Lazy() {
  static LockRecord lock;
  static const bool created = (Lock_Init(&lock), true);
  (void)created;
  return &lock;
}

// Enters a lock tagged with the calling source file and line.
#define DV_LOCK(lock) ::DiVod::Lock_Enter((lock), __FILE__, __LINE__)
#define DV_UNLOCK(lock) ::DiVod::Lock_Leave(lock)

struct ThreadRecord;
using ThreadFunction = void (*)(ThreadRecord* thread, void* parameter);

struct ThreadRecord {
  ThreadFunction function;
  void* parameter;
  void* osHandle;  // null when no thread exists
  uint32_t threadId;
};

// Creates the thread suspended by its own first step: its body runs only after Thread_Resume.
int Thread_Launch(ThreadRecord* thread, ThreadFunction function, void* parameter);
// 1 when the thread had been suspended, 0 when it was running, -1 when resuming failed.
int Thread_Resume(ThreadRecord* thread);
void Thread_SuspendSelf();
// Levels 0..3: lowest, below normal, normal, highest; other levels are ignored.
void Thread_SetPriority(ThreadRecord* thread, int level);
void Thread_Sleep(int milliseconds);
int Thread_Close(ThreadRecord* thread);
int Thread_IsValid(const ThreadRecord* thread);
uint32_t Thread_GetCurrentId();

// Current folder as text in the library's current wide code.
int Os_SetCurrentDir(const wchar_t* path);
wchar_t* Os_GetCurrentDir(wchar_t* buffer, int bufferBytes);

// Platform side.
void Lock_InitOs_PF(LockRecord* lock);
void Lock_DeleteOs_PF(LockRecord* lock);
void Lock_EnterOs_PF(LockRecord* lock);
void Lock_LeaveOs_PF(LockRecord* lock);
uint32_t Thread_GetCurrentId_PF();
// Creates the OS thread running Thread_EntryPoint(thread); 0 or -1.
int Thread_Create_PF(ThreadRecord* thread);
// The previous suspend count, or -1 when resuming failed.
int Thread_Resume_PF(ThreadRecord* thread);
void Thread_SuspendSelf_PF();
void Thread_EndSelf_PF();
void Thread_SetOsPriority_PF(ThreadRecord* thread, int osPriority);
void Thread_Sleep_PF(int milliseconds);
int Thread_CloseHandle_PF(ThreadRecord* thread);
// UTF-16 current folder: 0 or -1; the getter returns the length read (0 on failure).
int Os_SetCurrentDirUtf16_PF(const char16_t* path);
int Os_GetCurrentDirUtf16_PF(char16_t* buffer, int bufferChars);

// OS start routine of library threads: suspends itself, then runs the body once resumed.
void Thread_EntryPoint(ThreadRecord* thread);

}  // namespace DiVod
