// ctest: PROCESS_PER_CASE (a case closes the library's window)
// The millisecond wait on the library's window, timed by a clock of the test's own that moves one
// millisecond at each read the wait makes (the message pump's own reads leave it where it is): the
// window's messages are handled until 4 ms before the end and none after, a wait of 4 ms or less
// handles none, and a window closed during a long wait ends it at once.
#include <windows.h>

#include <gtest/gtest.h>

#include "media/graphics/graphics_start.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/system/window.h"
#include "tests/support/library_session.h"

using namespace DiVod;

namespace {

constexpr UINT kBefore = WM_APP + 11, kEarly = WM_APP + 12, kLate = WM_APP + 13;

uint32_t now = 0;
uint32_t reads = 0;
uint32_t earlyAt = 0, lateAt = 0;  // the clock values whose reads post kEarly and kLate
bool handledBefore = false, handledEarly = false, handledLate = false;

HWND Main() { return static_cast<HWND>(Window_GetMainHandle()); }

uint32_t WaitClock() {
  if (Window_State().inMessageProcessing) return now;
  ++reads;
  const uint32_t value = now++;
  if (value == earlyAt) PostMessageW(Main(), kEarly, 0, 0);
  if (value == lateAt) PostMessageW(Main(), kLate, 0, 0);
  return value;
}

intptr_t Watch(void*, uint32_t message, uintptr_t, intptr_t) {
  handledBefore = handledBefore || message == kBefore;
  handledEarly = handledEarly || message == kEarly;
  handledLate = handledLate || message == kLate;
  return 0;
}

class WaitMs : public testing::Test {
 protected:
  // Presents wait for no vertical blank: the window's front-screen timer presents inside the
  // pump, where this clock stands still, and a blank waited for on it would never come.
  static void SetUpTestSuite() {
    GraphicsConfig_SetWaitVSync(0);
    ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle("wait_ms_test"));
  }
  static void TearDownTestSuite() { Library_End(); }
  void SetUp() override {
    TestSupport::PumpLibrary();
    System_SetPerfCounterInUse(0);  // the raw count is the millisecond clock
    System_SetMillisecondSource(WaitClock);
    Window_SetHookProc(Watch);
  }
  void TearDown() override {
    Window_SetHookProc(nullptr);
    System_SetMillisecondSource(nullptr);
    System_InitPerfCounter();
  }
};

// A message waiting at the start and one posted while more than 4 ms remain are handled during
// the wait; one posted when 4 ms remain is not. A wait of 4 ms or less handles none.
TEST_F(WaitMs, MessagesAreHandledUntilTheLastFourMilliseconds) {
  for (int milliseconds : {0, 1, 4, 6, 12, 40}) {
    SCOPED_TRACE(milliseconds);
    now = 50000;
    reads = 0;
    const uint32_t start = now;
    earlyAt = milliseconds > 5 ? start + static_cast<uint32_t>(milliseconds) - 5 : 0;
    lateAt = milliseconds > 4 ? start + static_cast<uint32_t>(milliseconds) - 4 : 0;
    handledBefore = handledEarly = handledLate = false;
    ASSERT_TRUE(PostMessageW(Main(), kBefore, 0, 0));
    EXPECT_EQ(0, System_WaitMs(milliseconds));
    EXPECT_EQ(handledBefore, milliseconds > 4) << "the message waiting at the start";
    EXPECT_EQ(handledEarly, milliseconds > 5) << "a message posted 5 ms before the end";
    EXPECT_FALSE(handledLate) << "a message posted 4 ms before the end";
    // The wait ends at its length on the clock, having read it once more for the start.
    EXPECT_EQ(now - start, milliseconds == 0 ? 0u : static_cast<uint32_t>(milliseconds) + 1);
    TestSupport::PumpLibrary();
    EXPECT_TRUE(handledBefore) << "handled after the wait";
  }
}

// A window closed while a long wait handles messages ends the wait at the next pass.
TEST_F(WaitMs, AClosedWindowEndsALongWaitAtOnce) {
  now = 1000;
  reads = 0;
  earlyAt = lateAt = 0;
  ASSERT_TRUE(PostMessageW(Main(), WM_CLOSE, 0, 0));
  EXPECT_EQ(0, System_WaitMs(100000000));
  EXPECT_LE(reads, 2u) << "the start and one pass";
  EXPECT_EQ(Window_State().quit, 1);
}

}  // namespace
