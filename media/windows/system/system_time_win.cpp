/*
 * Reads the Windows clocks, converts file times to dates, sleeps and sets the timer resolution,
 * all through the WinApi table of function pointers. Every entry point runs WinApi_EnsureLoaded
 * before it touches the table. Failures come back as -1 with the output left unwritten. A period
 * handed out by System_BeginFinestTimerPeriod_PF goes back to System_EndTimerPeriod_PF.
 */
#include "media/base/win_api.h"
#include "media/system/system_time.h"

namespace DiVod {

namespace {
void FillDate(const SYSTEMTIME& time, DateRecord* date) {
  date->year = time.wYear;
  date->month = time.wMonth;
  date->day = time.wDay;
  date->hour = time.wHour;
  date->minute = time.wMinute;
  date->second = time.wSecond;
}
}  // namespace

int System_ReadMillisecondTimer_PF(uint32_t* milliseconds) {
  WinApi_EnsureLoaded();
  // The 32-bit count wraps to 0 after about 49.7 days, so compare two readings by unsigned
  // subtraction.
  if (WinApi.timeGetTime == nullptr) return -1;
  *milliseconds = WinApi.timeGetTime();
  return 0;
}

int System_QueryPerfCounter_PF(uint64_t* count) {
  WinApi_EnsureLoaded();
  LARGE_INTEGER value;
  if (WinApi.QueryPerformanceCounter == nullptr || !WinApi.QueryPerformanceCounter(&value)) return -1;
  *count = static_cast<uint64_t>(value.QuadPart);
  return 0;
}

int System_QueryPerfFrequency_PF(uint64_t* frequency) {
  WinApi_EnsureLoaded();
  LARGE_INTEGER value;
  if (WinApi.QueryPerformanceFrequency == nullptr || !WinApi.QueryPerformanceFrequency(&value)) return -1;
  *frequency = static_cast<uint64_t>(value.QuadPart);
  return 0;
}

int System_GetLocalDateTime_PF(DateRecord* date) {
  WinApi_EnsureLoaded();
  SYSTEMTIME time;
  WinApi.GetLocalTime(&time);
  FillDate(time, date);
  return 0;
}

int System_FileTimeToLocalDate_PF(uint64_t fileTime, DateRecord* date) {
  WinApi_EnsureLoaded();
  FILETIME universal;
  universal.dwLowDateTime = static_cast<DWORD>(fileTime);
  // The shift keeps the upper half: 0x01D9000080000000 gives high 0x01D90000 and low 0x80000000.
  universal.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  FILETIME local;
  SYSTEMTIME time;
  if (!WinApi.FileTimeToLocalFileTime(&universal, &local) || !WinApi.FileTimeToSystemTime(&local, &time))
    return -1;
  FillDate(time, date);
  return 0;
}

void System_Sleep_PF(int milliseconds) {
  WinApi_EnsureLoaded();
  WinApi.Sleep(static_cast<DWORD>(milliseconds));
}

int System_BeginFinestTimerPeriod_PF(uint32_t* period) {
  WinApi_EnsureLoaded();
  TIMECAPS caps{};
  if (WinApi.timeGetDevCaps == nullptr || WinApi.timeGetDevCaps(&caps, sizeof(caps)) != TIMERR_NOERROR) return -1;
  // Windows expects each timeBeginPeriod to be matched by timeEndPeriod with the same value, hence
  // the period is returned.
  WinApi.timeBeginPeriod(caps.wPeriodMin);
  *period = caps.wPeriodMin;
  return 0;
}

int System_EndTimerPeriod_PF(uint32_t period) {
  WinApi_EnsureLoaded();
  // A period of 0 is ignored, so a zero-initialised value can be passed after a failed begin.
  if (period != 0 && WinApi.timeEndPeriod != nullptr) WinApi.timeEndPeriod(period);
  return 0;
}

}  // namespace DiVod
