// Calls made on a thread of their own and waited for a bounded time (see bounded_call_win.h).
#include "media/windows/sound/bounded_call_win.h"

#include <windows.h>
// after windows.h
#include <strmif.h>
// after strmif.h
#include <control.h>

#include <cstdlib>
#include <new>

#include "media/base/win_api.h"

namespace DiVod {

namespace {

// The modules a DirectShow Stop left alone may still run in.
const wchar_t* const kDirectShowModules[] = {L"quartz.dll", L"winegstreamer.dll", L"ole32.dll", L"combase.dll"};
constexpr int kDirectShowModuleCount = static_cast<int>(sizeof(kDirectShowModules) / sizeof(kDirectShowModules[0]));
constexpr uint32_t kDirectShowStopLimitMs = 5000;
// How long the process's end waits for a late release already under way.
constexpr DWORD kReleaseAtEndLimitMs = 5000;

void StopGraph(void* control) { static_cast<IMediaControl*>(control)->Stop(); }

enum : LONG { kRunning, kReturned, kLeftAlone };

// The kernel's functions a job uses, taken while the library's table is loaded: a call that comes
// back after the library's end finds the table released (the kernel itself is never unloaded).
struct KernelCalls {
  decltype(WinApi.WaitForSingleObject) wait;
  decltype(WinApi.SetEvent) setEvent;
  decltype(WinApi.CloseHandle) closeHandle;
};

}  // namespace

// Shared by the caller and the thread making the call; whichever leaves last frees it.
struct BoundedCallJob {
  volatile LONG owners;
  volatile LONG stage;  // kRunning until the call comes back or the caller stops waiting for it
  void (*call)(void* context);
  void* context;
  HANDLE handedOver;  // set once the caller's own clean-up is done
  void (*release)(void* leftovers);
  void* leftovers;
  KernelCalls kernel;
};

namespace {

void LeaveJob(BoundedCallJob* job) {
  if (InterlockedDecrement(&job->owners) != 0) return;
  if (job->handedOver != nullptr) job->kernel.closeHandle(job->handedOver);
  delete job;
}

// Calls left alone and the process's end. A call that comes back then still releases what it was
// handed (a graph kept to the end keeps GStreamer's pipeline, whose threads crash the process as it
// ends), so the end waits for the calls left alone, a bounded time: one that never comes back is
// not waited for longer. Past that wait no late release starts, and the end waits for those under
// way, so that none runs into code the process's end is tearing down.
constexpr DWORD kCallsAtEndLimitMs = 5000;
volatile LONG g_callsLeftAlone = 0;  // left alone and not yet through their thread's release
volatile LONG g_processEnding = 0;
volatile LONG g_lateReleases = 0;
volatile LONG g_endWatched = 0;
HANDLE g_noCallLeftAlone = nullptr;  // set when g_callsLeftAlone falls to 0
HANDLE g_lateReleasesDone = nullptr;
KernelCalls g_endKernel = {};

void OnProcessEnd() {
  if (InterlockedCompareExchange(&g_callsLeftAlone, 0, 0) != 0 && g_noCallLeftAlone != nullptr)
    g_endKernel.wait(g_noCallLeftAlone, kCallsAtEndLimitMs);
  InterlockedExchange(&g_processEnding, 1);
  if (InterlockedCompareExchange(&g_lateReleases, 0, 0) != 0 && g_lateReleasesDone != nullptr)
    g_endKernel.wait(g_lateReleasesDone, kReleaseAtEndLimitMs);
}

// Counts a call left alone, watching for the process's end from the first one on.
void NoteCallLeftAlone() {
  if (InterlockedCompareExchange(&g_endWatched, 1, 0) == 0) {
    g_endKernel = {WinApi.WaitForSingleObject, WinApi.SetEvent, WinApi.CloseHandle};
    g_noCallLeftAlone = WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_lateReleasesDone = WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atexit(OnProcessEnd);
  }
  if (InterlockedIncrement(&g_callsLeftAlone) == 1 && g_noCallLeftAlone != nullptr)
    WinApi.ResetEvent(g_noCallLeftAlone);
}

void NoteCallThrough(const KernelCalls& kernel) {
  if (InterlockedDecrement(&g_callsLeftAlone) == 0 && g_noCallLeftAlone != nullptr)
    kernel.setEvent(g_noCallLeftAlone);
}

// On the call's thread, once a call left alone came back: what the caller handed over is released
// after the caller's own clean-up, unless the process's end stopped waiting for it.
void ReleaseLeftovers(BoundedCallJob* job) {
  job->kernel.wait(job->handedOver, INFINITE);
  InterlockedIncrement(&g_lateReleases);
  if (InterlockedCompareExchange(&g_processEnding, 0, 0) == 0 && job->release != nullptr)
    job->release(job->leftovers);
  if (InterlockedDecrement(&g_lateReleases) == 0 && InterlockedCompareExchange(&g_processEnding, 0, 0) != 0 &&
      g_lateReleasesDone != nullptr)
    job->kernel.setEvent(g_lateReleasesDone);
  NoteCallThrough(job->kernel);
}

DWORD WINAPI BoundedCallThread(void* parameter) {
  auto* job = static_cast<BoundedCallJob*>(parameter);
  // Taken now: a call that comes back after the library's end finds the function table released.
  const auto uninitialize = WinApi.CoUninitialize;
  const bool comStarted = SUCCEEDED(WinApi.CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  job->call(job->context);
  if (InterlockedCompareExchange(&job->stage, kReturned, kRunning) == kLeftAlone) ReleaseLeftovers(job);
  if (comStarted) uninitialize();
  LeaveJob(job);
  return 0;
}

void KeepModules(const wchar_t* const* names, int count) {
  if (WinApi.LoadLibraryW == nullptr) return;
  for (int i = 0; i < count; ++i) WinApi.LoadLibraryW(names[i]);
}

}  // namespace

BoundedCallJob* BoundedCall_Run(void (*call)(void* context), void* context, uint32_t limitMs,
                                const wchar_t* const* keptModules, int keptCount) {
  WinApi_EnsureLoaded();
  const KernelCalls kernel = {WinApi.WaitForSingleObject, WinApi.SetEvent, WinApi.CloseHandle};
  auto* job = new (std::nothrow) BoundedCallJob{2, kRunning, call, context, nullptr, nullptr, nullptr, kernel};
  if (job != nullptr) job->handedOver = WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = job != nullptr && job->handedOver != nullptr
                      ? WinApi.CreateThread(nullptr, 0, BoundedCallThread, job, 0, nullptr)
                      : nullptr;
  if (thread == nullptr) {
    // No thread to wait with: the call is made here, as the lesser harm than leaving it undone.
    if (job != nullptr) {
      job->owners = 1;
      LeaveJob(job);
    }
    call(context);
    return nullptr;
  }
  const bool answered = WinApi.WaitForSingleObject(thread, limitMs) == WAIT_OBJECT_0;
  WinApi.CloseHandle(thread);
  // A call that came back just as the wait ended counts as answered: its thread releases nothing.
  if (answered || InterlockedCompareExchange(&job->stage, kLeftAlone, kRunning) == kReturned) {
    LeaveJob(job);
    return nullptr;
  }
  KeepModules(keptModules, keptCount);
  NoteCallLeftAlone();
  return job;
}

void BoundedCall_HandOver(BoundedCallJob* job, void (*release)(void* leftovers), void* leftovers) {
  job->release = release;
  job->leftovers = leftovers;
  job->kernel.setEvent(job->handedOver);
  LeaveJob(job);
}

}  // namespace DiVod

namespace DiVod {

BoundedCallJob* DShow_StopWithinLimit(IMediaControl* control) {
  return BoundedCall_Run(StopGraph, control, kDirectShowStopLimitMs, kDirectShowModules, kDirectShowModuleCount);
}

}  // namespace DiVod
