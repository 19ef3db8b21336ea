/*
 * Tests the clocks, their unit conversions, the wait, the timer choice, truncation and local
 * dates. Most clock tests put a made-up source in place of the real one, through the setter
 * functions or the platform function table, so that exact values can be expected. Those sources
 * and the choice between the performance counter and the millisecond timer are process-wide, so a
 * test that changes them sets them back for the ones that follow.
 */
#include "media/system/system_time.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "media/base/win_api.h"
#include "tests/media/base/log_capture.h"

using namespace DiVod;

namespace {

uint32_t fixedMilliseconds = 0;
uint32_t TimeClock() { return fixedMilliseconds; }

TEST(SystemClock, MillisecondsClearBit31AndFollowTheSeam) {
  System_SetMillisecondSource(TimeClock);
  struct Case {
    uint32_t timer;
    int expected;
  };
  // Clearing bit 31 keeps the result non-negative as an int: 0x80000005 gives 5, and the largest
  // timer value gives 0x7FFFFFFF.
  const Case cases[] = {
      {0, 0}, {1234, 1234}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x80000005u, 5}, {0xFFFFFFFFu, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    fixedMilliseconds = c.timer;
    EXPECT_EQ(c.expected, System_GetMilliseconds()) << c.timer;
  }
  System_SetMillisecondSource(nullptr);
  const int real = System_GetMilliseconds();
  EXPECT_GE(real, 0);
  // Compares whole seconds, because the two clock reads happen at slightly different moments.
  EXPECT_EQ(static_cast<int>(timeGetTime() & 0x7FFFFFFF) / 1000, real / 1000);
}

TEST(SystemClock, ConversionsAgreeForBothTimers) {
  // The conversions need the counter's frequency, which this call obtains.
  ASSERT_EQ(0, System_InitPerfCounter());
  ASSERT_EQ(1, System_IsPerfCounterInUse());
  for (int inUse = 1; inUse >= 0; --inUse) {
    System_SetPerfCounterInUse(inUse);
    const uint64_t oneSecond = System_MsToPerfCount(1000);
    // One second is as many counts as the timer in use makes: the frequency for the performance
    // counter, 1000 for the millisecond timer.
    EXPECT_EQ(inUse ? System_GetPerfFrequency() : 1000u, oneSecond);
    EXPECT_EQ(1000000, System_PerfCountToUs(oneSecond));
    EXPECT_EQ(1000000000, System_PerfCountToNs(oneSecond));
    // Counts large enough to need the 128-bit paths.
    const uint64_t manySeconds = oneSecond * 3000000;
    // At a frequency of 10 MHz, for example, 3000000 seconds are 3e13 counts; times 1000000 that
    // is 3e19, beyond the 1.8e19 a 64-bit value can hold.
    EXPECT_EQ(3000000000000LL, System_PerfCountToUs(manySeconds));
    EXPECT_EQ(3000000000000000LL, System_PerfCountToNs(manySeconds));
    const uint64_t before = System_GetPerfCounter();
    Sleep(20);
    const int64_t elapsedUs = System_PerfCountToUs(System_GetPerfCounter() - before);
    // The lower bound is under 20 ms because Sleep follows the system tick and may return a little
    // early; the upper one leaves room for a busy machine.
    EXPECT_GE(elapsedUs, 15000);
    EXPECT_LT(elapsedUs, 2000000);
  }
  System_SetPerfCounterInUse(1);
  EXPECT_GT(System_GetMicroseconds(), 0);
}

int64_t FixedMicroseconds() { return 1234567890123LL; }

TEST(SystemClock, MicrosecondSourceReplacesTheCounterUntilCleared) {
  System_SetMicrosecondSource(FixedMicroseconds);
  EXPECT_EQ(System_GetMicroseconds(), 1234567890123LL);
  System_SetMicrosecondSource(nullptr);
  EXPECT_NE(System_GetMicroseconds(), 1234567890123LL);
  EXPECT_GT(System_GetMicroseconds(), 0);
}

TEST(SystemClock, WaitLastsAboutTheTimeAsked) {
  System_InitPerfCounter();
  for (int milliseconds : {0, 3, 12}) {
    const uint64_t before = System_GetPerfCounter();
    EXPECT_EQ(0, System_WaitMs(milliseconds));
    const int64_t waited = System_PerfCountToUs(System_GetPerfCounter() - before);
    // The wait may run over by up to half a second but must not fall short.
    EXPECT_GE(waited, milliseconds * 1000LL) << milliseconds;
    EXPECT_LT(waited, milliseconds * 1000LL + 500000) << milliseconds;
  }
  EXPECT_EQ(0, System_WaitMs(-5)) << "a negative wait returns at once";
}

TEST(SystemClock, TruncationTowardZeroAndOutOfRange) {
  struct Case {
    double value;
    int expected;
  };
  // 2147483647.5 still fits after truncation. 3e9 does not fit in an int, where a plain cast would
  // be undefined; both signs are expected to give 0x80000000.
  const Case cases[] = {{2.9, 2},
                        {-2.9, -2},
                        {2147483647.5, 2147483647},
                        {3e9, static_cast<int>(0x80000000u)},
                        {-3e9, static_cast<int>(0x80000000u)}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, TruncateDoubleToInt(c.value)) << c.value;
}

// The timer test's clocks: each read of either moves it by its own step.
uint32_t chooseMilliseconds = 0, chooseMillisecondStep = 0;
uint64_t chooseCount = 0, chooseCountStep = 0;
// The step is added before the value is returned, so a case sets the clock one step behind its
// start.
uint32_t ChooseMilliseconds() { return chooseMilliseconds += chooseMillisecondStep; }
// The performance counter of the platform's function table, as the clock reads it.
BOOL WINAPI ChooseCount(LARGE_INTEGER* count) {
  chooseCount += chooseCountStep;
  count->QuadPart = static_cast<LONGLONG>(chooseCount);
  return TRUE;
}

// The window start's timer choice counts how often each clock shows a new value, until either
// has 60 or the multimedia timer has run a second (an unsigned difference, across its wrap), and
// keeps the performance counter unless the multimedia timer changed more often.
TEST(SystemClock, TheTimerChoiceKeepsTheClockThatChangesMoreOften) {
  struct Case {
    const char* what;
    uint32_t startMilliseconds, millisecondStep;
    uint64_t countStep;
    int millisecondUpdates, counterUpdates;
    bool counterKept;
  };
  // In the wrap case the reads after the start lie 400, 800 and 1200 ms later; the first two count
  // as updates and the third ends the second, although the raw value has passed zero. With a step
  // of 300 the reads at 300, 600 and 900 count, giving 3. A step of 0 is a clock that stands
  // still, so the other one alone must end the count.
  const Case cases[] = {
      {"both change every read: a tie keeps the counter", 5000, 1, 7, 60, 60, true},
      {"only the multimedia timer changes", 5000, 1, 0, 60, 0, false},
      {"only the counter changes", 5000, 0, 3, 0, 60, true},
      {"the timer's second ends the count, across its wrap", 0xFFFFFE00u, 400, 0, 2, 0, false},
      {"the timer's second ends a tie", 100, 300, 11, 3, 3, true},
  };
  ASSERT_EQ(0, System_InitPerfCounter());
  ASSERT_NE(System_GetPerfFrequency(), 0u);
  System_SetMillisecondSource(ChooseMilliseconds);
  const auto realCounter = WinApi.QueryPerformanceCounter;
  WinApi.QueryPerformanceCounter = ChooseCount;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case that chose the multimedia timer leaves the counter switched off, so each case starts
    // from the same setting.
    System_SetPerfCounterInUse(1);
    chooseMilliseconds = c.startMilliseconds - c.millisecondStep;  // the first read gives the start
    chooseMillisecondStep = c.millisecondStep;
    chooseCount = 1000;
    chooseCountStep = c.countStep;
    // A new capture for each case keeps an earlier case's lines from satisfying the checks below.
    TestSupport::LogCapture log;
    uint32_t period = 99;
    ASSERT_EQ(0, System_ChooseTimer(&period));
    EXPECT_EQ(System_IsPerfCounterInUse(), c.counterKept ? 1 : 0);
    char line[160];
    std::snprintf(line, sizeof(line), "%s%d  %s%d",
                  TestSupport::Utf8(u8"精度結果 更新回数 マルチメディアタイマー：").c_str(), c.millisecondUpdates,
                  TestSupport::Utf8(u8"パフォーマンスカウンター：").c_str(), c.counterUpdates);
    EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"タイマーの精度を検査します"))) << log.Text();
    EXPECT_TRUE(log.Contains(line)) << log.Text();
    char chosen[160];
    // The log has to name the chosen timer with its precision: the frequency in KHz for the
    // counter, the period in milliseconds for the multimedia timer.
    if (c.counterKept)
      std::snprintf(chosen, sizeof(chosen), "%s%f KHz", TestSupport::Utf8(u8"パフォーマンスカウンターを使用します タイマー精度 : ").c_str(),
                    static_cast<double>(System_GetPerfFrequency()) / 1000.0);
    else
      std::snprintf(chosen, sizeof(chosen), "Multi Media Timer %s%d.00 ms",
                    TestSupport::Utf8(u8"を使用します Timer 精度 : ").c_str(), static_cast<int>(period));
    EXPECT_TRUE(log.Contains(chosen)) << chosen << "\n" << log.Text();
    // Gives back the timer period handed out by this case's choice.
    System_EndTimerPeriod_PF(period);
  }
  System_SetMillisecondSource(nullptr);
  WinApi.QueryPerformanceCounter = realCounter;
  System_SetPerfCounterInUse(1);
}

TEST(SystemDate, LocalDatesComeFromTheSystem) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  DateRecord date{};
  EXPECT_EQ(0, System_GetLocalDateTime(&date));
  EXPECT_EQ(now.wYear, date.year);
  EXPECT_EQ(now.wMonth, date.month);
  EXPECT_EQ(now.wDay, date.day);

  // The fields run year, month, weekday, day, so the 0 is the weekday, which SystemTimeToFileTime
  // ignores. The date is a leap day, 29 February 2024, 13:45:30 UTC.
  SYSTEMTIME universal{2024, 2, 0, 29, 13, 45, 30, 0};
  FILETIME fileTime;
  SystemTimeToFileTime(&universal, &fileTime);
  FILETIME localFileTime;
  // Windows itself converts the expected value, so the test does not depend on the machine's time
  // zone.
  FileTimeToLocalFileTime(&fileTime, &localFileTime);
  SYSTEMTIME local;
  FileTimeToSystemTime(&localFileTime, &local);
  // A FILETIME comes in two 32-bit halves; the library takes them as one 64-bit number.
  const uint64_t packed = (uint64_t{fileTime.dwHighDateTime} << 32) | fileTime.dwLowDateTime;
  ASSERT_EQ(0, System_FileTimeToLocalDate(packed, &date));
  const DateRecord expected{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  EXPECT_EQ(0, std::memcmp(&expected, &date, sizeof(DateRecord)));
}

}  // namespace
