#pragma once

#include <cstdint>

// The library's clocks and waits: a millisecond and a microsecond counter, the raw
// high-resolution count with its conversions, and the local date and time.
namespace DiVod {

// Local date and time: year, month (1-12), day, hour, minute, second.
struct DateRecord {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
};

// Milliseconds of the system timer with bit 31 cleared (never negative); -1 without a timer.
int System_GetMilliseconds(int unused = 0);
int64_t System_GetMicroseconds();
uint64_t System_GetPerfCounter();
uint64_t System_MsToPerfCount(uint64_t milliseconds);
int64_t System_PerfCountToUs(uint64_t counts);
int64_t System_PerfCountToNs(uint64_t counts);
int System_GetLocalDateTime(DateRecord* date);
// fileTime is a Windows FILETIME read as one 64-bit value.
int System_FileTimeToLocalDate(uint64_t fileTime, DateRecord* date);
int TruncateDoubleToInt(double value);
// Waits, processing messages until 4 ms before the end, then spins for precision.
int System_WaitMs(int milliseconds);

// Performance-counter figures read at start (library start and window start keep them).
int System_InitPerfCounter();
void System_SetPerfCounterInUse(int inUse);
int System_IsPerfCounterInUse();
uint64_t System_GetPerfFrequency();

// Seam: replaces the system's millisecond timer (timeGetTime); null restores it. Tests set a
// fixed clock through it.
using MillisecondSource = uint32_t (*)();
void System_SetMillisecondSource(MillisecondSource source);
// Seam: replaces the microsecond counter (movie timing reads it); null restores it.
using MicrosecondSource = int64_t (*)();
void System_SetMicrosecondSource(MicrosecondSource source);

// Platform side.
int System_ReadMillisecondTimer_PF(uint32_t* milliseconds);
int System_QueryPerfCounter_PF(uint64_t* count);
int System_QueryPerfFrequency_PF(uint64_t* frequency);
int System_GetLocalDateTime_PF(DateRecord* date);
int System_FileTimeToLocalDate_PF(uint64_t fileTime, DateRecord* date);
void System_Sleep_PF(int milliseconds);

}  // namespace DiVod

namespace DiVod {

// Window start: sets the multimedia timer to its finest period, measures which clock updates
// more often and keeps the performance counter only when it is not the slower one; then seeds
// the library's random generator. The period set is returned through *period (0 when none).
int System_ChooseTimer(uint32_t* period);
// Waits for all input to be released, then for the next key, pad button or mouse button; its
// any-input code, or 0 when the program must end.
int System_WaitAnyKey();

int System_BeginFinestTimerPeriod_PF(uint32_t* period);
int System_EndTimerPeriod_PF(uint32_t period);

}  // namespace DiVod
