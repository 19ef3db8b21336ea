/*
 * Asks Windows for two memory figures and reduces them to whole MiB.
 */
#include "engine/interpreter/memory_figures.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>

namespace {

// Rounds down, and limits the value before the cast so that a huge figure cannot turn negative.
int32_t ToMiB(uint64_t bytes) { return static_cast<int32_t>(std::min<uint64_t>(bytes >> 20, INT32_MAX)); }

}  // namespace

int32_t ProcessWorkingSetMiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) == 0) return 0;
  return ToMiB(counters.WorkingSetSize);
}

int32_t AvailablePhysicalMemoryMiB() {
  MEMORYSTATUSEX status{};
  // Windows requires the size to be set before the call.
  status.dwLength = sizeof(status);
  if (GlobalMemoryStatusEx(&status) == 0) return 0;
  return ToMiB(status.ullAvailPhys);
}
