#pragma once

// The number of logical processors the process may run on, measured once; the sound module
// starts its service thread only when there is more than one. Tests override the count.
namespace DiVod {

// At least 1.
int System_GetLogicalProcessorCount();
// A count of 1 or more replaces the measured one; 0 or less returns to the measured count.
void System_OverrideLogicalProcessorCount(int count);

// Platform side: the count the system reports, 0 when it reports none.
int System_GetLogicalProcessorCount_PF();

}  // namespace DiVod
