#include "media/base/async_load.h"

#include <atomic>
#include <cstring>
#include <cwchar>

#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"

namespace DiVod {

namespace {

constexpr char kSourceTag[] = "async_load.cpp";
constexpr int kExtraThread = AsyncLoadWorkerCount;  // index of the thread that completes loads on demand
constexpr int kResumeTries = 3;  // a worker not yet stopped is tried this often in a row
constexpr int kRequestBudgetMs = 2;

struct AsyncLoadThread {
  ThreadRecord thread;
  int exited;
  int busy;            // a job is being run
  int waitingForMain;  // a request is pending
  int parked;          // suspended while its request was pending
  std::atomic<int> suspended;
  int suspendTime;
  AsyncLoadData* currentJob;
};

struct AsyncLoadState {
  int initialized;
  uint32_t mainThreadId;
  LockRecord lock;
  std::atomic<int> endFlag;
  int workerCount;
  int activeCount;     // how many workers may run at once
  int activeCountSet;  // ASyncLoad_SetThreadCount was called
  int runningCount;    // threads not suspended
  int owedWakeUps;     // worker wake-ups given up on a worker not stopped yet, still to deliver
  AsyncLoadData* queue[AsyncLoadQueueSize];
  int queuedCount;
  std::atomic<int> usedEnd;  // one past the highest used slot
  MainThreadRequest* requests[AsyncLoadQueueSize];
  int requestCount;
  int parkedCount;
  std::atomic<int> completeNowFlag;
  int completeNowIndex;
  AsyncLoadThread threads[AsyncLoadThreadCount];
};

AsyncLoadState state;
std::atomic<AsyncLoadStopHook> stopHook{nullptr};

// 1 when the thread had been suspended, 0 when it was still running, -1 when the system refuses.
int ResumeLoaderThread(AsyncLoadThread* thread) { return Thread_Resume(&thread->thread); }

constexpr int ParameterOffset() { return static_cast<int>((sizeof(AsyncLoadData) + 15) & ~size_t{15}); }

void Enter(int line) { Lock_Enter(&state.lock, kSourceTag, line); }
void Leave() { Lock_Leave(&state.lock); }

int Now() { return System_GetMilliseconds(); }

int ReadUnderLock(const int* value) {
  Enter(__LINE__);
  int result = *value;
  Leave();
  return result;
}

bool IsExtraRunning() {
  return state.threads[kExtraThread].suspended.load() == 0 &&
         state.threads[kExtraThread].thread.osHandle != nullptr;
}

// Workers running now, the extra thread not counted.
int RunningWorkers() { return state.runningCount - (IsExtraRunning() ? 1 : 0); }

// Marks a resumed thread as running; the caller holds the lock.
void MarkResumed(AsyncLoadThread* thread) {
  if (thread->parked) {
    thread->parked = 0;
    state.parkedCount -= 1;
  }
  thread->suspended = 0;
  state.runningCount += 1;
}

bool IsReadyParked(const AsyncLoadThread& thread) {
  return !thread.exited && thread.suspended.load() && thread.busy && thread.parked && !thread.waitingForMain;
}

// A worker for the second part of the resume step: busy ones first (oldest job), else the one
// suspended longest. -1 when none.
int ChooseWorkerToResume() {
  int best = -1;
  bool bestBusy = false;
  for (int index = 0; index < AsyncLoadWorkerCount; ++index) {
    const AsyncLoadThread& thread = state.threads[index];
    if (thread.thread.osHandle == nullptr || thread.exited || !thread.suspended.load() ||
        thread.waitingForMain) {
      continue;
    }
    bool busy = thread.busy && thread.currentJob != nullptr;
    if (best == -1) {
      best = index;
      bestBusy = busy;
      continue;
    }
    const AsyncLoadThread& chosen = state.threads[best];
    if (busy != bestBusy) {
      if (busy) {
        best = index;
        bestBusy = true;
      }
      continue;
    }
    bool older = busy ? thread.currentJob->timeStamp < chosen.currentJob->timeStamp
                      : thread.suspendTime < chosen.suspendTime;
    if (older) best = index;
  }
  return best;
}

// Resumes a thread marked suspended, up to tries times while it reports that it has not stopped
// yet (it is about to stop itself). 1 resumed; 0 given up on a thread not stopped yet, which stays
// marked suspended and stops itself (nothing woke it); -1 the system refuses, and asking again will
// not change that.
int ResumeWhenSuspended(AsyncLoadThread* thread, int tries) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) Thread_Sleep(0);
    const int resumed = ResumeLoaderThread(thread);
    if (resumed != 0) return resumed == 1 ? 1 : -1;
  }
  return 0;
}

// Wakes at most one parked thread whose request is done; the caller holds the lock.
void ResumeReadyParked(int extraAllowance) {
  for (int index = 0; index < AsyncLoadThreadCount; ++index) {
    AsyncLoadThread* thread = &state.threads[index];
    if (!IsReadyParked(*thread)) continue;
    // Workers keep to the active count; the extra thread runs a load the main thread waits for.
    if (index != kExtraThread && RunningWorkers() >= state.activeCount + extraAllowance) continue;
    if (ResumeWhenSuspended(thread, 1) == 1) {
      MarkResumed(thread);
      break;
    }
  }
}

// Wakes at most one parked thread whose request is done and at most one worker while fewer than
// the allowed number run. A worker wake-up that gives up on a worker not stopped yet is owed: the
// worker stops itself without having been woken, and the main thread's next pass wakes one for it,
// however many others run by then.
void ResumeStep(int extraAllowance) {
  Enter(__LINE__);
  ResumeReadyParked(extraAllowance);
  if (RunningWorkers() < state.activeCount + extraAllowance) {
    int index = ChooseWorkerToResume();
    if (index >= 0) {
      const int resumed = ResumeWhenSuspended(&state.threads[index], kResumeTries);
      if (resumed == 1) MarkResumed(&state.threads[index]);
      if (resumed == 0) state.owedWakeUps += 1;
    }
  }
  Leave();
}

// The not-started job with the smallest time stamp; on equal stamps the later slot.
AsyncLoadData* OldestWaitingJob() {
  AsyncLoadData* best = nullptr;
  int end = state.usedEnd.load();
  for (int slot = 0; slot < end; ++slot) {
    AsyncLoadData* job = state.queue[slot];
    if (job == nullptr || job->started) continue;
    if (best == nullptr || job->timeStamp <= best->timeStamp) best = job;
  }
  return best;
}

bool HasReadyParkedThread() {
  for (const AsyncLoadThread& thread : state.threads) {
    if (IsReadyParked(thread)) return true;
  }
  return false;
}

// The job a thread takes next, or null; the caller holds the lock.
AsyncLoadData* TakeJob(int threadIndex) {
  if (threadIndex == kExtraThread) {
    if (!state.completeNowFlag.load()) return nullptr;
    return state.queue[state.completeNowIndex];
  }
  // More workers running than allowed, or a parked one ready to go on: this one steps back.
  int running = RunningWorkers();
  if (running > state.activeCount) return nullptr;
  if (running >= state.activeCount && HasReadyParkedThread()) return nullptr;
  return OldestWaitingJob();
}

void SuspendSelf(AsyncLoadThread* thread, int threadIndex) {
  Enter(__LINE__);
  // Work it may take that came since the thread looked: it takes it instead of stopping. The
  // wake-up of that work saw this thread still running and woke none (or woke a worker that stepped
  // back for it): a completion does not wake the extra thread that is not stopped, and a queued job
  // wakes no worker while the running ones fill the active count.
  if (TakeJob(threadIndex) != nullptr) {
    Leave();
    return;
  }
  thread->suspended = 1;
  thread->suspendTime = Now();
  state.runningCount -= 1;
  Leave();
  Thread_SuspendSelf();
}

int FindThreadIndex(uint32_t threadId) {
  for (int index = 0; index < AsyncLoadThreadCount; ++index) {
    if (state.threads[index].thread.osHandle != nullptr && state.threads[index].thread.threadId == threadId) {
      return index;
    }
  }
  return -1;
}

void WaitWhile(bool (*condition)(), bool processMessages) {
  while (condition()) {
    if (processMessages && System_ProcessMessages() != 0) break;
    ASyncLoad_ProcessMainThreadRequests();
    Thread_Sleep(processMessages ? 1 : 0);
  }
}

// Waits until the job has left the queue, keeping the loaders going.
void WaitForJob(int* done) {
  while (ReadUnderLock(done) == 0) {
    ASyncLoad_ProcessMainThreadRequests();
    Thread_Sleep(0);
  }
}

bool CompleteNowPending() { return state.completeNowFlag.load() != 0; }

// Wakes the extra thread for the completion just flagged, while it stands in its idle stop: the
// only place it is resumed from, since a thread stopped on a request of the main thread must not be
// woken before the request has run. A thread still running after its last job takes the flagged
// job itself (it looks at the flag under the lock before it stops). False when the system refuses.
bool WakeExtraThread() {
  AsyncLoadThread* extra = &state.threads[kExtraThread];
  for (;;) {
    Enter(__LINE__);
    if (extra->suspended.load() == 0 || extra->parked) {
      Leave();
      return true;
    }
    // 0: on its way into the stop; it is asked again once it is there.
    const int resumed = ResumeLoaderThread(extra);
    if (resumed == 1) MarkResumed(extra);
    Leave();
    if (resumed != 0) return resumed == 1;
    Thread_Sleep(0);
  }
}

bool ExtraThreadRunning() { return state.threads[kExtraThread].suspended.load() == 0; }

}  // namespace

int ASyncLoad_Initialize(uint32_t mainThreadId) {
  if (state.initialized) return -1;
  Log_AddUtf16(u"非同期読み込み処理の初期化...");
  state.mainThreadId = mainThreadId;
  Lock_Init(&state.lock);
  state.initialized = 1;
  Log_AddUtf16(u"成功\n");
  return 0;
}

int ASyncLoad_StartThreads(int processorCount) {
  if (!state.initialized) return -1;
  state.workerCount = AsyncLoadWorkerCount;
  if (state.activeCountSet) {
    ASyncLoad_SetThreadCount(state.activeCount);
  } else {
    state.activeCount = processorCount - 1 < 1 ? 1 : processorCount - 1;
  }
  for (AsyncLoadThread& thread : state.threads) {
    thread.thread = ThreadRecord{};
    thread.exited = 0;
    thread.busy = 0;
    thread.waitingForMain = 0;
    thread.parked = 0;
    thread.suspended = 0;
    thread.suspendTime = 0;
    thread.currentJob = nullptr;
  }
  state.runningCount = 0;
  state.parkedCount = 0;
  state.owedWakeUps = 0;
  for (int index = 0; index < AsyncLoadThreadCount; ++index) {
    AsyncLoadThread* thread = &state.threads[index];
    thread->suspended = 1;
    thread->suspendTime = Now();
    if (Thread_Launch(&thread->thread, ASyncLoad_ThreadMain, thread) != 0) return -1;
    Thread_SetPriority(&thread->thread, index == kExtraThread ? 2 : 1);
  }
  Thread_Sleep(16);
  return 0;
}

int ASyncLoad_SetThreadCount(int count) {
  state.activeCountSet = 1;
  if (!state.initialized) {
    state.activeCount = count;  // clamped when the threads start
    return 0;
  }
  Enter(__LINE__);
  if (count < 1) count = 1;
  state.activeCount = count < AsyncLoadWorkerCount ? count : AsyncLoadWorkerCount;
  Leave();
  return 0;
}

int ASyncLoad_GetActiveThreadCount() { return state.activeCount; }

AsyncLoadData* ASyncLoad_AllocData(int parameterSize) {
  int total = ParameterOffset() + (parameterSize > 0 ? parameterSize : 0);
  auto job = static_cast<AsyncLoadData*>(Mem_AllocZero(static_cast<uint32_t>(total), kSourceTag, __LINE__));
  if (job == nullptr) {
    Log_AddFormatUtf16(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", total);
    return nullptr;
  }
  job->index = -1;
  job->parameterSize = parameterSize;
  return job;
}

void ASyncLoad_FreeData(AsyncLoadData* job) { Mem_Free(job); }

unsigned char* ASyncLoad_Parameters(AsyncLoadData* job) {
  return reinterpret_cast<unsigned char*>(job) + ParameterOffset();
}

int ASyncLoad_AddData(AsyncLoadData* job) {
  if (!state.initialized || job == nullptr) return -1;
  Enter(__LINE__);
  if (state.queuedCount >= AsyncLoadQueueSize) {
    Leave();
    Log_AddUtf16(u"非同期読み込みデータの数が許容量を越えました終了します");
    return -1;
  }
  int slot = state.usedEnd.load();
  if (slot == AsyncLoadQueueSize) {
    slot = 0;
    while (state.queue[slot] != nullptr) ++slot;
  }
  job->index = slot;
  job->started = 0;
  job->doneFlag = nullptr;
  job->timeStamp = Now();
  state.queue[slot] = job;
  if (slot == state.usedEnd.load()) state.usedEnd = slot + 1;
  state.queuedCount += 1;
  ResumeStep(0);
  Leave();
  return slot;
}

int ASyncLoad_AddDataForHandle(AsyncLoadData* job, int handle) {
  if (Handle_AddPendingLoad(handle, -1) != 0) return -1;
  int index = ASyncLoad_AddData(job);
  if (index < 0) {
    Handle_CancelPendingLoad(handle);
    return -1;
  }
  Handle_SetLoadIndex(handle, index);
  return index;
}

int ASyncLoad_DeleteData(int index, int refuseIfStarted) {
  if (!state.initialized) return -1;
  Enter(__LINE__);
  AsyncLoadData* job = index >= 0 && index < AsyncLoadQueueSize ? state.queue[index] : nullptr;
  if (job == nullptr) {
    Leave();
    return -1;
  }
  if (refuseIfStarted && job->started) {
    Leave();
    return -2;
  }
  if (job->doneFlag != nullptr) *job->doneFlag = 1;
  state.queue[index] = nullptr;
  state.queuedCount -= 1;
  if (index == state.usedEnd.load() - 1) {
    int end = index;
    while (end > 0 && state.queue[end - 1] == nullptr) --end;
    state.usedEnd = end;
  }
  Mem_Free(job);
  Leave();
  return 0;
}

int ASyncLoad_CompleteNow(int index) {
  if (!state.initialized || !ASyncLoad_IsMainThread()) return -1;
  Enter(__LINE__);
  AsyncLoadData* job = index >= 0 && index < AsyncLoadQueueSize ? state.queue[index] : nullptr;
  if (job == nullptr) {
    Leave();
    return -1;
  }
  int done = 0;
  int result = 0;
  job->doneFlag = &done;
  job->resultOut = &result;
  if (job->started || state.completeNowFlag.load() ||
      state.threads[kExtraThread].thread.osHandle == nullptr) {
    // A thread has it (or the extra thread is taken): wait for it, keeping the loaders going.
    Leave();
    WaitForJob(&done);
    return result;
  }
  job->started = 1;
  state.completeNowIndex = index;
  state.completeNowFlag = 1;
  Leave();
  if (WakeExtraThread()) {
    WaitWhile(CompleteNowPending, true);
  } else {
    // The system refuses to resume it: the job goes back to the workers, and is waited for.
    Enter(__LINE__);
    state.completeNowFlag = 0;
    job->started = 0;
    Leave();
    WaitForJob(&done);
  }
  WaitWhile(ExtraThreadRunning, true);
  // A wait cut short because the program is ending leaves the job running on: it must not write
  // into this frame once the call has returned, and the caller must not take the record as loaded.
  Enter(__LINE__);
  const bool finished = done != 0;
  if (!finished) {
    job->doneFlag = nullptr;
    job->resultOut = nullptr;
  }
  Leave();
  return finished ? result : -1;
}

int ASyncLoad_RequestMainThread(MainThreadRequest* request) {
  if (!state.initialized || request == nullptr) return -1;
  Enter(__LINE__);
  if (state.requestCount >= AsyncLoadQueueSize) {
    Leave();
    Log_AddUtf16(u"非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します");
    return -1;
  }
  int index = FindThreadIndex(Thread_GetCurrentId());
  if (index < 0) {
    Leave();
    Log_AddUtf16(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
    return -1;
  }
  AsyncLoadThread* thread = &state.threads[index];
  request->threadIndex = index;
  request->result = 0;
  state.requests[state.requestCount++] = request;
  thread->waitingForMain = 1;
  ResumeStep(1);  // this thread is about to stop running
  thread->suspended = 1;
  thread->suspendTime = Now();
  state.runningCount -= 1;
  thread->parked = 1;
  state.parkedCount += 1;
  Leave();
  Thread_SuspendSelf();
  return request->result;
}

int ASyncLoad_ProcessMainThreadRequests() {
  if (!state.initialized || !ASyncLoad_IsMainThread()) return -1;
  int start = Now();
  int ran = 0;
  for (;;) {
    Enter(__LINE__);
    if (state.requestCount == 0 || (ran > 0 && Now() - start > kRequestBudgetMs)) {
      Leave();
      break;
    }
    MainThreadRequest* request = state.requests[0];
    state.requestCount -= 1;
    std::memmove(&state.requests[0], &state.requests[1], sizeof(state.requests[0]) * state.requestCount);
    Leave();
    // Requests run outside the lock, like jobs.
    int result = request->function(request);
    Enter(__LINE__);
    request->result = result;
    state.threads[request->threadIndex].waitingForMain = 0;
    Leave();
    ResumeStep(0);
    ++ran;
  }
  Enter(__LINE__);
  // A thread whose request ran may not have stopped yet when the step after the request asked it
  // to go on: it is asked again on every pass until it does. No worker wake-up would reach the
  // extra thread, and a completion on demand would wait for it for ever.
  if (HasReadyParkedThread()) ResumeReadyParked(0);
  // Wake-ups that found their worker not stopped yet, delivered now that it has had the time to
  // stop (one that finds it still running is owed again). Without jobs none is needed any more.
  const int owed = state.queuedCount > 0 ? state.owedWakeUps : 0;
  state.owedWakeUps = 0;
  for (int step = 0; step < owed; ++step) ResumeStep(0);
  if (state.queuedCount > 0) {
    int wanted = state.activeCount <= 1 ? 1 : state.activeCount - 1;
    if (state.queuedCount < wanted) wanted = state.queuedCount;
    int missing = wanted - RunningWorkers();
    for (int step = 0; step < missing; ++step) ResumeStep(0);
  }
  Leave();
  return 0;
}

int ASyncLoad_ResumeThreads(int extraAllowance) {
  if (!state.initialized) return -1;
  ResumeStep(extraAllowance);
  return 0;
}

void ASyncLoad_SetStopHook(AsyncLoadStopHook hook) { stopHook = hook; }

int ASyncLoad_GetQueuedCount() {
  if (!state.initialized) return 0;
  return ReadUnderLock(&state.queuedCount);
}

int ASyncLoad_IsMainThread() { return Thread_GetCurrentId() == state.mainThreadId ? 1 : 0; }

int ASyncLoad_IsCurrentThreadJob(int index) {
  if (!state.initialized || index < 0) return 0;
  Enter(__LINE__);
  int threadIndex = FindThreadIndex(Thread_GetCurrentId());
  int result = 0;
  if (threadIndex >= 0) {
    const AsyncLoadData* job = state.threads[threadIndex].currentJob;
    result = job != nullptr && job->index == index ? 1 : 0;
  }
  Leave();
  return result;
}

void ASyncLoad_ThreadMain(ThreadRecord* record, void* parameter) {
  (void)record;
  auto thread = static_cast<AsyncLoadThread*>(parameter);
  int threadIndex = static_cast<int>(thread - state.threads);
  bool isExtra = threadIndex == kExtraThread;
  while (!state.endFlag.load()) {
    bool mayHaveWork = isExtra ? state.completeNowFlag.load() != 0 : state.usedEnd.load() != 0;
    if (mayHaveWork) {
      Enter(__LINE__);
      AsyncLoadData* job = TakeJob(threadIndex);
      if (job != nullptr) {
        job->started = 1;
        thread->busy = 1;
        thread->currentJob = job;
        Leave();
        int result = job->function(job);
        Enter(__LINE__);
        if (job->resultOut != nullptr) *job->resultOut = result;
        thread->busy = 0;
        thread->currentJob = nullptr;
        ASyncLoad_DeleteData(job->index, 0);
        if (isExtra) state.completeNowFlag = 0;
        Leave();
        continue;
      }
      Leave();
      ResumeStep(1);  // this thread is about to stop running
    }
    const AsyncLoadStopHook hook = stopHook.load();
    if (hook != nullptr && !isExtra) hook(threadIndex);
    SuspendSelf(thread, threadIndex);
  }
  Enter(__LINE__);
  thread->exited = 1;
  state.runningCount -= 1;
  Leave();
}

namespace {

// Closes an ended thread's handle, or lets go of a thread that never ran to its end.
void ForgetOrClose(ThreadRecord* thread, bool refused) {
  if (refused) {
    thread->osHandle = nullptr;
  } else {
    Thread_Close(thread);
  }
}

}  // namespace

int ASyncLoad_CloseThreads() {
  if (!state.initialized) return -1;
  state.endFlag = 1;
  // A thread whose resume the system refuses stays stopped where it is and never touches the
  // state again: it is not waited for, or the close would wait for ever. Its handle is let go
  // without Thread_Close, which waits seconds for a thread's end that this one never reaches.
  for (int index = 0; index < AsyncLoadWorkerCount; ++index) {
    AsyncLoadThread* thread = &state.threads[index];
    if (thread->thread.osHandle == nullptr) continue;
    bool refused = false;
    while (!refused && ReadUnderLock(&thread->exited) == 0) {
      ASyncLoad_ProcessMainThreadRequests();
      Enter(__LINE__);
      bool noneRunning = RunningWorkers() <= 0;
      Leave();
      // Suspended workers are woken one by one, so that each sees the end flag.
      if (noneRunning) ResumeStep(0);
      // When the step woke none, the thread waited for is asked itself (one parked on a request of
      // the main thread only once the request has run): a refusal is the system's answer for good.
      Enter(__LINE__);
      if (RunningWorkers() <= 0 && thread->suspended.load() != 0 && thread->waitingForMain == 0) {
        const int resumed = ResumeLoaderThread(thread);
        if (resumed == 1) MarkResumed(thread);
        refused = resumed < 0;
      }
      Leave();
      if (!refused) Thread_Sleep(1);
    }
    ForgetOrClose(&thread->thread, refused);
  }
  // The extra thread sleeps until a load is completed on demand: it is woken to see the end flag
  // too, so that no thread of the library is left for the process's exit to kill (and a later
  // start does not add a second one).
  AsyncLoadThread* extra = &state.threads[kExtraThread];
  if (extra->thread.osHandle != nullptr) {
    bool refused = false;
    while (!refused && ReadUnderLock(&extra->exited) == 0) {
      ASyncLoad_ProcessMainThreadRequests();
      // A thread parked on a request of the main thread is woken by the request's end; a thread
      // not yet stopped is not resumed, and the next pass tries again.
      Enter(__LINE__);
      if (extra->waitingForMain == 0) {
        const int resumed = ResumeLoaderThread(extra);
        if (resumed == 1 && extra->suspended.load() != 0) {
          extra->suspended = 0;
          state.runningCount += 1;
        }
        refused = resumed < 0;
      }
      Leave();
      if (!refused) Thread_Sleep(1);
    }
    ForgetOrClose(&extra->thread, refused);
  }
  state.endFlag = 0;
  return 0;
}

int ASyncLoad_Terminate() {
  if (!state.initialized) return -1;
  Enter(__LINE__);
  for (AsyncLoadData*& job : state.queue) {
    Mem_Free(job);
    job = nullptr;
  }
  state.queuedCount = 0;
  state.usedEnd = 0;
  state.requestCount = 0;
  state.completeNowFlag = 0;
  Leave();
  Lock_Delete(&state.lock);
  state.initialized = 0;
  state.workerCount = 0;
  state.activeCount = 0;
  state.activeCountSet = 0;
  return 0;
}

// ---- Parameter packing ----

namespace {

constexpr int kLengthLimit = 0xFFFF;

int AlignedDataOffset(int offset) { return (offset + 7) & ~7; }

void WriteBytes(unsigned char* buffer, int offset, const void* data, size_t size) {
  if (buffer != nullptr && size > 0) std::memcpy(buffer + offset, data, size);
}

uint16_t ReadLength(const unsigned char* buffer, int offset) {
  uint16_t value;
  std::memcpy(&value, buffer + offset, sizeof(value));
  return value;
}

// A length-prefixed item: u16 (size + 2), then the bytes from the next 8-byte boundary, so that
// a block read back in place is aligned for any record.
int PutSized(unsigned char* buffer, int* offset, const void* data, int size) {
  if (size < 0 || size + 2 > kLengthLimit) return -1;
  uint16_t length = static_cast<uint16_t>(size + 2);
  WriteBytes(buffer, *offset, &length, sizeof(length));
  int dataOffset = AlignedDataOffset(*offset + 2);
  WriteBytes(buffer, dataOffset, data, static_cast<size_t>(size));
  *offset = dataOffset + size;
  return 0;
}

const unsigned char* GetSized(const unsigned char* buffer, int* offset, int* size) {
  int length = ReadLength(buffer, *offset);
  *offset += 2;
  *size = length - 2;
  if (length <= 2) return nullptr;
  int dataOffset = AlignedDataOffset(*offset);
  *offset = dataOffset + *size;
  return buffer + dataOffset;
}

}  // namespace

int ASyncLoad_PutInt(unsigned char* buffer, int* offset, int value) {
  WriteBytes(buffer, *offset, &value, sizeof(value));
  *offset += sizeof(value);
  return 0;
}

int ASyncLoad_PutInt64(unsigned char* buffer, int* offset, int64_t value) {
  WriteBytes(buffer, *offset, &value, sizeof(value));
  *offset += sizeof(value);
  return 0;
}

int ASyncLoad_PutPointer(unsigned char* buffer, int* offset, const void* value) {
  auto bits = reinterpret_cast<uintptr_t>(value);
  WriteBytes(buffer, *offset, &bits, sizeof(bits));
  *offset += sizeof(bits);
  return 0;
}

int ASyncLoad_PutString(unsigned char* buffer, int* offset, const wchar_t* text) {
  if (text == nullptr) {
    uint16_t absent = 2;
    WriteBytes(buffer, *offset, &absent, sizeof(absent));
    *offset += 2;
    return 0;
  }
  size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  if (bytes + 2 > static_cast<size_t>(kLengthLimit)) return -1;
  return PutSized(buffer, offset, text, static_cast<int>(bytes));
}

int ASyncLoad_PutBlock(unsigned char* buffer, int* offset, const void* data, int size) {
  return PutSized(buffer, offset, data, size);
}

int ASyncLoad_GetInt(const unsigned char* buffer, int* offset) {
  int value;
  std::memcpy(&value, buffer + *offset, sizeof(value));
  *offset += sizeof(value);
  return value;
}

int64_t ASyncLoad_GetInt64(const unsigned char* buffer, int* offset) {
  int64_t value;
  std::memcpy(&value, buffer + *offset, sizeof(value));
  *offset += sizeof(value);
  return value;
}

void* ASyncLoad_GetPointer(const unsigned char* buffer, int* offset) {
  uintptr_t bits;
  std::memcpy(&bits, buffer + *offset, sizeof(bits));
  *offset += sizeof(bits);
  return reinterpret_cast<void*>(bits);
}

const wchar_t* ASyncLoad_GetString(const unsigned char* buffer, int* offset) {
  int size;
  return reinterpret_cast<const wchar_t*>(GetSized(buffer, offset, &size));
}

const void* ASyncLoad_GetBlock(const unsigned char* buffer, int* offset, int* size) {
  int length;
  const unsigned char* data = GetSized(buffer, offset, &length);
  if (size != nullptr) *size = length;
  return data;
}

}  // namespace DiVod
