#pragma once

// Asynchronous loading: loaders pack their parameters into an AsyncLoadData, queue it and return
// the handle at once; a pool of loader threads runs the jobs, oldest first. Work that must run on
// the main thread is sent back from a loader thread as a MainThreadRequest.

#include <cstddef>
#include <cstdint>

#include "media/base/thread.h"

namespace DiVod {

struct AsyncLoadData;
using AsyncLoadFunction = int (*)(AsyncLoadData* job);

// One queued job: this header followed by the packed parameters (ASyncLoad_Parameters).
struct AsyncLoadData {
  int index;      // its slot in the queue
  int started;    // set when a thread takes it
  int* doneFlag;  // receives 1 when the job leaves the queue
  int timeStamp;  // System_GetMilliseconds when it was queued
  AsyncLoadFunction function;
  int* resultOut;  // receives the function's result before the job leaves the queue
  int parameterSize;
};

struct MainThreadRequest;
using MainThreadRequestFunction = int (*)(MainThreadRequest* request);

// Built by the requesting loader on its own stack. Pointers travel in `parameters` as
// pointer-sized values.
struct MainThreadRequest {
  MainThreadRequestFunction function;
  int threadIndex;  // set by ASyncLoad_RequestMainThread
  int result;       // set by the main thread
  intptr_t parameters[16];
};

constexpr int AsyncLoadQueueSize = 0x8000;
constexpr int AsyncLoadWorkerCount = 32;
constexpr int AsyncLoadThreadCount = AsyncLoadWorkerCount + 1;  // index 32 completes loads on demand

int ASyncLoad_Initialize(uint32_t mainThreadId);
int ASyncLoad_StartThreads(int processorCount);
int ASyncLoad_SetThreadCount(int count);
int ASyncLoad_GetActiveThreadCount();
int ASyncLoad_CloseThreads();
int ASyncLoad_Terminate();

AsyncLoadData* ASyncLoad_AllocData(int parameterSize);
void ASyncLoad_FreeData(AsyncLoadData* job);
unsigned char* ASyncLoad_Parameters(AsyncLoadData* job);
// The queue index (0 or more), or -1 when the queue is full.
int ASyncLoad_AddData(AsyncLoadData* job);
// Counts the load on the handle before queueing it, so that a fast job cannot end a load the
// handle does not know of yet; on failure the count is taken back. Queue index or -1.
int ASyncLoad_AddDataForHandle(AsyncLoadData* job, int handle);
// 0 removed; -1 no such job; -2 already started (with refuseIfStarted).
int ASyncLoad_DeleteData(int index, int refuseIfStarted);
// Main thread only: makes the job finish now. The job's result (negative when the load failed),
// or -1 when there is no such job, the call is not on the main thread, or the program began to end
// before the job finished (the job then finishes alone, and the handle is still loading).
int ASyncLoad_CompleteNow(int index);
// The request's result, or -1.
int ASyncLoad_RequestMainThread(MainThreadRequest* request);
int ASyncLoad_ProcessMainThreadRequests();
int ASyncLoad_ResumeThreads(int extraAllowance);
int ASyncLoad_GetQueuedCount();
int ASyncLoad_IsMainThread();
// 1 when the calling loader thread is running the job of that index.
int ASyncLoad_IsCurrentThreadJob(int index);
void ASyncLoad_ThreadMain(ThreadRecord* thread, void* parameter);
// Called by a worker that found no job it may take, outside the lock, just before it stops itself,
// with its index; null for none. For tests: they bring work or other threads in at that point.
using AsyncLoadStopHook = void (*)(int threadIndex);
void ASyncLoad_SetStopHook(AsyncLoadStopHook hook);

// Packs a job's parameters twice with pack(buffer, &offset) (measure with a null buffer, then
// fill; a nonzero answer refuses) and queues the job on the handle. 0, or -1 with nothing queued.
template <typename Pack>
int ASyncLoad_QueuePacked(int handle, AsyncLoadFunction function, Pack pack) {
  int size = 0;
  if (pack(nullptr, &size) != 0) return -1;
  AsyncLoadData* job = ASyncLoad_AllocData(size);
  if (job == nullptr) return -1;
  job->function = function;
  int offset = 0;
  pack(ASyncLoad_Parameters(job), &offset);
  if (ASyncLoad_AddDataForHandle(job, handle) < 0) {
    ASyncLoad_FreeData(job);
    return -1;
  }
  return 0;
}

// Parameter packing: with a null buffer each Put only advances the offset (the measuring pass).
// Strings and blocks carry a 16-bit length; one that does not fit is refused with -1.
int ASyncLoad_PutInt(unsigned char* buffer, int* offset, int value);
int ASyncLoad_PutInt64(unsigned char* buffer, int* offset, int64_t value);
int ASyncLoad_PutPointer(unsigned char* buffer, int* offset, const void* value);
int ASyncLoad_PutString(unsigned char* buffer, int* offset, const wchar_t* text);
int ASyncLoad_PutBlock(unsigned char* buffer, int* offset, const void* data, int size);
int ASyncLoad_GetInt(const unsigned char* buffer, int* offset);
int64_t ASyncLoad_GetInt64(const unsigned char* buffer, int* offset);
void* ASyncLoad_GetPointer(const unsigned char* buffer, int* offset);
// Null for an absent string.
const wchar_t* ASyncLoad_GetString(const unsigned char* buffer, int* offset);
const void* ASyncLoad_GetBlock(const unsigned char* buffer, int* offset, int* size);

}  // namespace DiVod
