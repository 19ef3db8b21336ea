// Uncontended enter and leave of the API lock against a critical section (at most 3 times).
#include <windows.h>

#include <benchmark/benchmark.h>

#include "media/system/system_core.h"

namespace {

void BM_ApiConflictLockEnterLeave(benchmark::State& state) {
  // The first use builds the lock's 4096 events; that is start-up, not the enter and leave.
  DiVod::ApiConflictLock_Enter();
  DiVod::ApiConflictLock_Leave();
  for (auto _ : state) {
    DiVod::ApiConflictLock_Enter();
    DiVod::ApiConflictLock_Leave();
  }
}
BENCHMARK(BM_ApiConflictLockEnterLeave);

void BM_CriticalSectionEnterLeave(benchmark::State& state) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  for (auto _ : state) {
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
  }
  DeleteCriticalSection(&section);
}
BENCHMARK(BM_CriticalSectionEnterLeave);

}  // namespace
