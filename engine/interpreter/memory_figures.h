#pragma once

// The two direct Win32 calls of the variable operation+ command: the process's working set and
// the available physical memory, in MiB; 0 when the system does not answer.

#include <cstdint>

int32_t ProcessWorkingSetMiB();
int32_t AvailablePhysicalMemoryMiB();
