/*
 * Reads a millisecond timer and a performance counter, converts between their units and builds
 * waits on them. System_InitPerfCounter stores the counter's frequency and turns the counter on
 * when that is not zero, and System_ChooseTimer may turn it off again after comparing both clocks.
 * The conversions use the rate of the clock chosen when they are called, so a count taken before a
 * switch must not be converted after it.
 */
#include "media/system/system_time.h"

#include <atomic>

#include "media/base/base_functions.h"
#include "media/base/log.h"
#include "media/image/shared_operations.h"
#include "media/system/input.h"
#include "media/system/system_core.h"

namespace DiVod {

namespace {
std::atomic<MillisecondSource> millisecondSource{nullptr};
std::atomic<MicrosecondSource> microsecondSource{nullptr};
uint64_t perfFrequency = 0;
int perfCounterInUse = 0;

// The raw millisecond timer, or false when it cannot be read.
bool ReadMilliseconds(uint32_t* milliseconds) {
  // Loaded once into a local, so the null test and the call use the same pointer even if another
  // thread swaps the source in between.
  MillisecondSource source = millisecondSource.load(std::memory_order_acquire);
  if (source != nullptr) {
    *milliseconds = source();
    return true;
  }
  return System_ReadMillisecondTimer_PF(milliseconds) == 0;
}

// The performance counter, or false when it cannot be read.
bool ReadPerfCounter(uint64_t* count) { return System_QueryPerfCounter_PF(count) == 0; }

// The frequency the raw count runs at: the performance counter's, or 1000 for milliseconds.
uint64_t RawFrequency() { return perfCounterInUse ? perfFrequency : 1000; }

// value * multiplier / divisor, in 64 bits while the product fits and in 128 bits otherwise.
uint64_t ScaleCount(uint64_t value, uint64_t multiplier, uint64_t divisor, uint64_t limit64) {
  if (divisor == 0) return 0;
  // limit64 must keep value * multiplier below 2^64, about 1.8e19: 2^40 * 1000000 is about 1.1e18,
  // and 2^32 * 1000000000 about 4.3e18.
  if (value < limit64) return value * multiplier / divisor;
  return Base_MulDiv64(value, multiplier, divisor);
}
}  // namespace

void System_SetMillisecondSource(MillisecondSource source) {
  millisecondSource.store(source, std::memory_order_release);
}

void System_SetMicrosecondSource(MicrosecondSource source) {
  microsecondSource.store(source, std::memory_order_release);
}

int System_GetMilliseconds(int) {
  uint32_t milliseconds = 0;
  if (!ReadMilliseconds(&milliseconds)) return -1;
  // Dropping bit 31 keeps a reading distinct from the -1 of a failure: 0x80000005 becomes 5.
  return static_cast<int>(milliseconds & 0x7FFFFFFF);
}

int System_InitPerfCounter() {
  uint64_t frequency = 0;
  if (System_QueryPerfFrequency_PF(&frequency) != 0) frequency = 0;
  perfFrequency = frequency;
  perfCounterInUse = frequency != 0 ? 1 : 0;
  return 0;
}

// Turning the counter on is refused while the frequency is 0, because System_GetMicroseconds
// divides by the frequency whenever the counter is in use.
void System_SetPerfCounterInUse(int inUse) { perfCounterInUse = inUse != 0 && perfFrequency != 0 ? 1 : 0; }
int System_IsPerfCounterInUse() { return perfCounterInUse; }
uint64_t System_GetPerfFrequency() { return perfFrequency; }

int64_t System_GetMicroseconds() {
  if (MicrosecondSource source = microsecondSource.load(std::memory_order_acquire)) return source();
  if (perfCounterInUse) {
    uint64_t count = 0;
    if (ReadPerfCounter(&count))
      return static_cast<int64_t>(Base_MulDiv64(count, 1000000, perfFrequency));
  }
  uint32_t milliseconds = 0;
  if (!ReadMilliseconds(&milliseconds)) return -1;
  // Widened before multiplying: in 32 bits the product would overflow after 4294967 ms, about 71
  // minutes.
  return static_cast<int64_t>(milliseconds) * 1000;
}

uint64_t System_GetPerfCounter() {
  if (perfCounterInUse) {
    uint64_t count = 0;
    if (ReadPerfCounter(&count)) return count;
  }
  uint32_t milliseconds = 0;
  return ReadMilliseconds(&milliseconds) ? milliseconds : 0;
}

uint64_t System_MsToPerfCount(uint64_t milliseconds) {
  // At 10000000 counts per second, 16 ms gives 160000 counts; with the counter off the rate is
  // 1000 and the number comes back unchanged.
  return Base_MulDiv64(milliseconds, RawFrequency(), 1000);
}

int64_t System_PerfCountToUs(uint64_t counts) {
  return static_cast<int64_t>(ScaleCount(counts, 1000000, RawFrequency(), 1ull << 40));
}

int64_t System_PerfCountToNs(uint64_t counts) {
  return static_cast<int64_t>(ScaleCount(counts, 1000000000, RawFrequency(), 1ull << 32));
}

int System_GetLocalDateTime(DateRecord* date) {
  System_GetLocalDateTime_PF(date);
  return 0;
}

int System_FileTimeToLocalDate(uint64_t fileTime, DateRecord* date) {
  return System_FileTimeToLocalDate_PF(fileTime, date);
}

int TruncateDoubleToInt(double value) {
  // The processor's truncating conversion gives 0x80000000 for values out of range.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return static_cast<int>(0x80000000u);
  return static_cast<int>(value);
}

int System_WaitMs(int milliseconds) {
  if (milliseconds <= 0) return 0;
  const uint64_t start = System_GetPerfCounter();
  // Both deadlines count from the same start, so a late wake-up of less than 4 ms does not
  // lengthen the wait: for 20 ms this loop ends at about 16 and the spin covers the rest. Waits of
  // 4 ms or less only spin and process no messages.
  if (milliseconds > 4) {
    const uint64_t coarse = start + System_MsToPerfCount(static_cast<uint64_t>(milliseconds - 4));
    while (System_GetPerfCounter() < coarse) {
      if (System_ProcessMessages() != 0) return 0;
      System_Sleep_PF(1);
    }
  }
  const uint64_t fine = start + System_MsToPerfCount(static_cast<uint64_t>(milliseconds));
  while (System_GetPerfCounter() < fine) {
  }
  return 0;
}

int System_ChooseTimer(uint32_t* period) {
  *period = 0;
  System_BeginFinestTimerPeriod_PF(period);
  if (perfFrequency != 0) {
    Log_AddUtf16(u"タイマーの精度を検査します\n");
    uint32_t start = 0;
    ReadMilliseconds(&start);
    uint32_t lastMilliseconds = start;
    uint64_t lastCount = 0;
    ReadPerfCounter(&lastCount);
    int millisecondUpdates = 0, counterUpdates = 0;
    for (;;) {
      uint32_t milliseconds = 0;
      ReadMilliseconds(&milliseconds);
      // Unsigned subtraction keeps the elapsed time right when the timer wraps past 2^32.
      // Measuring stops after one second or sixty changes of either clock, whichever comes first.
      if (milliseconds - start >= 1000) break;
      uint64_t count = 0;
      ReadPerfCounter(&count);
      if (milliseconds != lastMilliseconds) ++millisecondUpdates;
      if (count != lastCount) ++counterUpdates;
      lastMilliseconds = milliseconds;
      lastCount = count;
      if (millisecondUpdates >= 60 || counterUpdates >= 60) break;
    }
    Log_AddFormatUtf16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", millisecondUpdates,
                       counterUpdates);
    Log_AddUtf16(u" ");
    if (millisecondUpdates > counterUpdates) {
      Log_AddFormatUtf16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", static_cast<int>(*period));
      perfCounterInUse = 0;
    } else {
      Log_AddFormatUtf16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                         static_cast<double>(perfFrequency) / 1000.0);
    }
    Log_AddUtf16(u" \n");
  }
  Random_SeedMT(static_cast<uint32_t>(System_GetMilliseconds()));
  return 0;
}

int System_WaitAnyKey() {
  // Whatever is held on entry must be let go first, or the press that led here would count as the
  // answer.
  for (;;) {
    if (Library_ProcessMessages() != 0) return 0;
    if (Input_CheckAnyInput(7) == 0) break;
    System_Sleep_PF(1);
  }
  for (;;) {
    const int input = Input_CheckAnyInput(7);
    if (input != 0) return input;
    System_Sleep_PF(1);
    if (Library_ProcessMessages() != 0) return 0;
  }
}

}  // namespace DiVod
