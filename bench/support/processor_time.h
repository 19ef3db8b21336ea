#pragma once
// Processor time (kernel and user) a thread or the whole process has spent so far, in seconds,
// for the benchmarks whose figure is processor time rather than wall time.
#include <windows.h>

#include <cstdint>

namespace BenchSupport {

inline double FileTimeSeconds(const FILETIME& time) {
  return static_cast<double>(uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime) / 1e7;
}

// 0 when the thread's times cannot be read.
inline double ThreadProcessorSeconds(HANDLE thread) {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(thread, &created, &ended, &kernel, &user)) return 0.0;
  return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

inline double ProcessProcessorSeconds() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0.0;
  return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

}  // namespace BenchSupport
