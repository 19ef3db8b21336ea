// Calls made on a thread of their own and waited for a bounded time (see bounded_call_win.h).
#include "media/windows/sound/bounded_call_win.h"

#include <windows.h>
// after windows.h
#include <strmif.h>
// after strmif.h
#include <control.h>

#include <new>

#include "media/base/win_api.h"

namespace DiVod {

namespace {

// The modules a DirectShow Stop left alone may still run in.
const wchar_t* const kDirectShowModules[] = {L"quartz.dll", L"winegstreamer.dll", L"ole32.dll", L"combase.dll"};
constexpr int kDirectShowModuleCount = static_cast<int>(sizeof(kDirectShowModules) / sizeof(kDirectShowModules[0]));
constexpr uint32_t kDirectShowStopLimitMs = 5000;

void StopGraph(void* control) { static_cast<IMediaControl*>(control)->Stop(); }

// Shared by the caller and the thread making the call; whichever leaves last frees it.
struct BoundedCallJob {
  volatile LONG owners;
  void (*call)(void* context);
  void* context;
};

void LeaveJob(BoundedCallJob* job) {
  if (InterlockedDecrement(&job->owners) == 0) delete job;
}

DWORD WINAPI BoundedCallThread(void* parameter) {
  auto* job = static_cast<BoundedCallJob*>(parameter);
  // Taken now: a call that comes back after the library's end finds the function table released.
  const auto uninitialize = WinApi.CoUninitialize;
  const bool comStarted = SUCCEEDED(WinApi.CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  job->call(job->context);
  if (comStarted) uninitialize();
  LeaveJob(job);
  return 0;
}

void KeepModules(const wchar_t* const* names, int count) {
  if (WinApi.LoadLibraryW == nullptr) return;
  for (int i = 0; i < count; ++i) WinApi.LoadLibraryW(names[i]);
}

}  // namespace

bool BoundedCall_Run(void (*call)(void* context), void* context, uint32_t limitMs, const wchar_t* const* keptModules,
                     int keptCount) {
  WinApi_EnsureLoaded();
  auto* job = new (std::nothrow) BoundedCallJob{2, call, context};
  HANDLE thread = job != nullptr ? WinApi.CreateThread(nullptr, 0, BoundedCallThread, job, 0, nullptr) : nullptr;
  if (thread == nullptr) {
    // No thread to wait with: the call is made here, as the lesser harm than leaving it undone.
    delete job;
    call(context);
    return true;
  }
  const bool answered = WinApi.WaitForSingleObject(thread, limitMs) == WAIT_OBJECT_0;
  WinApi.CloseHandle(thread);
  if (!answered) KeepModules(keptModules, keptCount);
  LeaveJob(job);
  return answered;
}

}  // namespace DiVod

namespace DiVod {

bool DShow_StopWithinLimit(IMediaControl* control) {
  return BoundedCall_Run(StopGraph, control, kDirectShowStopLimitMs, kDirectShowModules, kDirectShowModuleCount);
}

}  // namespace DiVod
