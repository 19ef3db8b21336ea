// Vertical-blank waits with a scripted display: the interval measurement's run of ten, the
// unmeasurable display, the timed wait's sleeping before the blocking wait, and the object made
// without a window.
#include "media/windows/d3d9/d3d9_ddraw7.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/system/system_time.h"
#include "tests/media/base/log_capture.h"

namespace {

using namespace DiVod;
using TestSupport::LogCapture;
using TestSupport::Utf8;

// The scripted display: each blocking wait moves the clock to the next blank, whose spacing
// comes from `spacing` (ticks); a sleep moves the clock by its milliseconds.
struct Display {
  std::vector<uint64_t> spacing;
  size_t next = 0;
  uint64_t now = 0, blank = 0;
  int waits = 0;
  std::vector<DWORD> sleeps;
  int cooperativeCalls = 0;
  HWND cooperativeWindow = reinterpret_cast<HWND>(1);
  DWORD cooperativeFlags = 0;
};
Display* display = nullptr;

uint64_t Ticks(uint64_t ms) { return System_MsToPerfCount(ms); }

DDraw7Calls Scripted() {
  DDraw7Calls calls = {};
  calls.Create = [](IDirectDraw7** out) -> HRESULT {
    *out = reinterpret_cast<IDirectDraw7*>(display);
    return S_OK;
  };
  calls.Initialize = [](IDirectDraw7*) -> HRESULT { return S_OK; };
  calls.SetCooperativeLevel = [](IDirectDraw7*, HWND window, DWORD flags) -> HRESULT {
    ++display->cooperativeCalls;
    display->cooperativeWindow = window;
    display->cooperativeFlags = flags;
    return S_OK;
  };
  calls.WaitForVerticalBlank = [](IDirectDraw7*) -> HRESULT {
    ++display->waits;
    while (display->blank <= display->now) display->blank += display->spacing[display->next++ % display->spacing.size()];
    display->now = display->blank;
    return S_OK;
  };
  calls.Release = [](IDirectDraw7*) -> ULONG { return 0; };
  calls.Counter = []() -> uint64_t { return display->now; };
  calls.Sleep = [](DWORD ms) {
    display->sleeps.push_back(ms);
    display->now += Ticks(ms);
  };
  return calls;
}

class DDraw7Waits : public ::testing::Test {
 protected:
  void SetUp() override {
    display = &screen;
    const DDraw7Calls calls = Scripted();
    DDraw7_SetCalls(&calls);
  }
  void TearDown() override {
    DDraw7_ReleaseObject();
    DDraw7_SetCalls(nullptr);
    display = nullptr;
  }
  Display screen;
};

TEST_F(DDraw7Waits, SteadyDisplayIsMeasuredAtTheEleventhWait) {
  screen.spacing = {Ticks(50) / 3};  // 60 Hz
  ASSERT_EQ(DDraw7_CreateObject(), 0);
  DDraw7_MeasureVBlankInterval();
  // The first wait, eleven in the loop, one timed wait.
  EXPECT_EQ(screen.waits, 1 + 11 + 1);
  EXPECT_NEAR(static_cast<double>(g_DDraw7.frameInterval), static_cast<double>(Ticks(50) / 3), 1.0);
}

TEST_F(DDraw7Waits, UnsteadyDisplayStaysUnmeasuredAfterSixtyWaits) {
  screen.spacing = {Ticks(10), Ticks(20)};
  ASSERT_EQ(DDraw7_CreateObject(), 0);
  DDraw7_MeasureVBlankInterval();
  EXPECT_EQ(screen.waits, 1 + 60 + 1);
  EXPECT_EQ(g_DDraw7.frameInterval, -1);
}

TEST_F(DDraw7Waits, TimedWaitSleepsUntilShortlyBeforeTheBlank) {
  screen.spacing = {Ticks(1)};  // a blank every millisecond: the sleeps decide
  ASSERT_EQ(DDraw7_CreateObject(), 0);
  struct Case {
    int64_t interval;
    uint64_t expectedMs;  // after the previous blank
  };
  for (const Case c : {Case{-1, 4}, Case{static_cast<int64_t>(Ticks(20)), 17}}) {
    SCOPED_TRACE(c.interval);
    g_DDraw7.frameInterval = c.interval;
    DDraw7_WaitForVBlankTimed();
    const uint64_t first = g_DDraw7.lastBlank;
    screen.sleeps.clear();
    DDraw7_WaitForVBlankTimed();
    EXPECT_GE(g_DDraw7.lastBlank - first, Ticks(c.expectedMs));
    EXPECT_LE(g_DDraw7.lastBlank - first, Ticks(c.expectedMs + 1));
    EXPECT_EQ(screen.sleeps.front(), 0u);
    EXPECT_EQ(screen.sleeps.back(), 1u);
  }
}

// The object is for the blank waits only: tied to no window, whose pixel format it would
// otherwise claim against the Direct3D 9 swap chain.
TEST_F(DDraw7Waits, ObjectIsTiedToNoWindow) {
  ASSERT_EQ(DDraw7_CreateObject(), 0);
  EXPECT_EQ(screen.cooperativeCalls, 1);
  EXPECT_EQ(screen.cooperativeWindow, nullptr);
  EXPECT_EQ(screen.cooperativeFlags, static_cast<DWORD>(DDSCL_NORMAL));
}

TEST_F(DDraw7Waits, WithoutObjectNothingWaits) {
  DDraw7_MeasureVBlankInterval();
  DDraw7_WaitForVBlankTimed();
  EXPECT_EQ(screen.waits, 0);
  EXPECT_EQ(g_DDraw7.frameInterval, -1);
  EXPECT_EQ(DDraw7_GetObject(), nullptr);
}

TEST_F(DDraw7Waits, FailedCreationIsLoggedAndLeavesNoObject) {
  LogCapture log;
  DDraw7Calls calls = Scripted();
  calls.Initialize = [](IDirectDraw7*) -> HRESULT { return E_FAIL; };
  DDraw7_SetCalls(&calls);
  EXPECT_EQ(DDraw7_CreateObject(), -1);
  EXPECT_EQ(DDraw7_GetObject(), nullptr);
  EXPECT_TRUE(log.Contains(Utf8(u8"DirectDrawオブジェクトの初期化に失敗しました")));
}

// On the machine's own DirectDraw the object is made and the waits return.
TEST(DDraw7Real, ObjectIsMadeAndWaitsReturn) {
  LogCapture log;
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  ASSERT_EQ(DDraw7_CreateObject(), 0);
  DDraw7_MeasureVBlankInterval();
  DDraw7_WaitForVBlankTimed();
  EXPECT_TRUE(log.Contains(Utf8(u8"初期化に成功しました")));
  DDraw7_ReleaseObject();
  CoUninitialize();
}

}  // namespace
