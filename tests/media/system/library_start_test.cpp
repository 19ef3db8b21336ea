/*
 * Starts and ends the library with a hook that records the name of each step, then compares the
 * recorded end steps with expected sequences. The same hook can make one chosen step fail, so the
 * parameterised cases check what a broken start unwinds and that a later start still works. Other
 * tests refuse a 24-bit desktop and close the window under a running library. The recorded names
 * and the failing name are file-wide, because the hook is a plain function without a context
 * argument, and SetUp resets both before each test.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/base/win_api.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/library_session.h"
#include "tests/support/library_steps.h"

using namespace DiVod;

namespace {

constexpr char kStartTitle[] = "LibraryStartTest";

std::vector<std::string> recordedSteps;
std::string failingStep;

int RecordStep(const char* step) {
  recordedSteps.emplace_back(step);
  // A result of 1 makes the step count as failed, which the failure cases see as -1 from the
  // start.
  return failingStep == step ? 1 : 0;
}

// The module ends recorded after the last start step.
std::vector<std::string> EndsRecorded() {
  std::vector<std::string> ends;
  for (const std::string& step : recordedSteps) {
    // Most ends are found by a word in their name, and the three that contain neither word are
    // listed in full. "MV1_ShutdownSystem" is kept and "Window_Initialize" dropped; an end step
    // with another kind of name would have to be added here.
    const bool isEnd = step.find("Terminate") != std::string::npos || step.find("Shutdown") != std::string::npos ||
                       step == "SoftImage_DeleteAll" || step == "SoftImage_UnregisterType" ||
                       step == "Music_StopCurrent";
    if (isEnd) ends.push_back(step);
  }
  return ends;
}

// The vectors are compared element by element, so the order counts as much as the names. The
// MV1_RegisterHandleTypes failure expects this list too.
const std::vector<std::string> kFullEnd = {
    "SoftImage_DeleteAll",   "ScreenLog_Terminate",       "Network_Terminate",        "Live2D_ShutdownSystem",
    "Music_StopCurrent",     "MV1_ShutdownSystem",        "GraphicsSystem_Terminate", "BaseImage_TerminateSystem",
    "SoftImage_UnregisterType", "Movie_Terminate",        "Input_Terminate",          "CharBuf_Terminate",
    "Sound_Terminate",       "SoundConvert_Terminate",    "Window_Terminate",         "Com_Terminate"};

class LibraryStart : public testing::Test {
 protected:
  void SetUp() override {
    recordedSteps.clear();
    failingStep.clear();
    // Must precede the start, or its steps would go unrecorded and none could be made to fail.
    TestSupport::SetLibraryStepHook(RecordStep);
    // A captionless window is not handed to a window manager, so closing it needs no wait.
    Window_SetStyleMode(2);
  }
  void TearDown() override {
    // Some tests leave the library running. After a test that ended it, this second end does
    // nothing.
    Library_End();
    TestSupport::SetLibraryStepHook(nullptr);
  }
  TestSupport::LogCapture log_;
};

TEST_F(LibraryStart, StartsAndEndsInOrderLeavingNoWindow) {
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle(kStartTitle)) << log_.Text();
  EXPECT_EQ(1, System_State().started);
  EXPECT_EQ(0, System_State().initialising);
  EXPECT_TRUE(TestSupport::ClassHasWindow(TestSupport::ProcessClassName(kStartTitle).c_str()));
  EXPECT_EQ(0, Library_Start()) << "a second start does nothing";
  EXPECT_EQ(0, Library_ProcessMessages());
  // Drops what the start recorded, so that the comparison covers Library_End alone.
  recordedSteps.clear();
  EXPECT_EQ(0, Library_End());
  EXPECT_EQ(kFullEnd, EndsRecorded());
  EXPECT_FALSE(TestSupport::ClassHasWindow(TestSupport::ProcessClassName(kStartTitle).c_str()));
  EXPECT_EQ(0, Library_End()) << "an end without a start does nothing";
  EXPECT_TRUE(log_.Contains(TestSupport::Utf8(u8"VUライブラリの初期化処理開始")));
  EXPECT_TRUE(log_.Contains(TestSupport::Utf8(u8"VUライブラリの初期化処理終了")));
  EXPECT_TRUE(log_.Contains(TestSupport::Utf8(u8"ウィンドウ関連の終了処理... ")));
}

struct FailureCase {
  const char* failingStep;
  std::vector<std::string> ends;
};

// GoogleTest finds this by argument-dependent lookup and shows the step's name for a failed case.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.failingStep; }

class LibraryStartFailure : public LibraryStart, public testing::WithParamInterface<FailureCase> {};

TEST_P(LibraryStartFailure, UnwindsInEndOrderAndALaterStartWorks) {
  const FailureCase& c = GetParam();
  failingStep = c.failingStep;
  EXPECT_EQ(-1, TestSupport::StartLibraryWithTitle(kStartTitle));
  // Library_End has not been called yet, so these ends were run by the failed start itself.
  EXPECT_EQ(c.ends, EndsRecorded());
  EXPECT_EQ(0, System_State().started);
  EXPECT_EQ(0, System_State().initialising);
  EXPECT_FALSE(TestSupport::ClassHasWindow(TestSupport::ProcessClassName(kStartTitle).c_str()));
  // Without this the next start would fail at the same step.
  failingStep.clear();
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle(kStartTitle)) << "a later start works";
  EXPECT_EQ(0, Library_ProcessMessages());
  EXPECT_EQ(0, Library_End());
}

// Each shorter list keeps kFullEnd's order and still holds the Terminate step of the module whose
// initialisation failed. The step's name also becomes the test's name, so it must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, LibraryStartFailure,
    testing::Values(
        FailureCase{"Window_Initialize", {"Network_Terminate", "Window_Terminate", "Com_Terminate"}},
        FailureCase{"Input_Initialize", {"Network_Terminate", "Input_Terminate", "Window_Terminate", "Com_Terminate"}},
        FailureCase{"GraphicsSystem_Initialize",
                    {"SoftImage_DeleteAll", "Network_Terminate", "Music_StopCurrent", "GraphicsSystem_Terminate",
                     "BaseImage_TerminateSystem", "SoftImage_UnregisterType", "Movie_Terminate", "Input_Terminate",
                     "Sound_Terminate", "SoundConvert_Terminate", "Window_Terminate", "Com_Terminate"}},
        FailureCase{"MV1_RegisterHandleTypes", kFullEnd}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.failingStep); });

// A 24-bit desktop, reported through the screen's device caps.
int WINAPI TwentyFourBitCaps(HDC dc, int index) {
  // 24 bits on one plane give a colour depth of 24. Other indexes go to the real function
  // directly, not through the replaced table entry, which would call back here without end.
  if (index == BITSPIXEL) return 24;
  if (index == PLANES) return 1;
  return GetDeviceCaps(dc, index);
}

TEST_F(LibraryStart, TwentyFourBitDesktopIsRefusedWithoutAWindowAndALaterStartWorks) {
  WinApi_Load();
  WinApi.GetDeviceCaps = TwentyFourBitCaps;
  EXPECT_EQ(-1, TestSupport::StartLibraryWithTitle(kStartTitle));
  EXPECT_EQ(0x01010001, System_GetLastErrorCode());
  EXPECT_EQ(0, System_State().initialising);
  EXPECT_EQ(0, System_State().started);
  EXPECT_FALSE(TestSupport::ClassHasWindow(TestSupport::ProcessClassName(kStartTitle).c_str()));
  EXPECT_TRUE(log_.Contains(TestSupport::Utf8(u8"VUライブラリは２４ビットカラーモードに対応していません")));
  // The real function returns before the second start, which would otherwise be refused as well.
  WinApi.GetDeviceCaps = GetDeviceCaps;
  EXPECT_EQ(0, TestSupport::StartLibraryWithTitle(kStartTitle));
  EXPECT_TRUE(TestSupport::ClassHasWindow(TestSupport::ProcessClassName(kStartTitle).c_str()));
}

TEST_F(LibraryStart, ClosedWindowEndsEveryLaterPump) {
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle(kStartTitle));
  // Posting only queues the message, so the close is handled inside the next pump.
  PostMessageW(static_cast<HWND>(Window_GetMainHandle()), WM_CLOSE, 0, 0);
  EXPECT_EQ(-1, Library_ProcessMessages());
  // No second message was posted: the -1 comes from the end request, which stays set.
  EXPECT_EQ(-1, Library_ProcessMessages());
  EXPECT_EQ(1, System_IsEndRequested());
  EXPECT_EQ(4, Window_State().closingState);
}

}  // namespace
