// ctest: RUN_SERIAL (reads the session-wide screen-saver setting)
#include <windows.h>

#include <gtest/gtest.h>

#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/library_session.h"

using namespace DiVod;

namespace {

// Plays the part of a running instance by registering a class and creating a window by hand, then
// expects a library start with the matching title to fail with -1, an error code and a log line.
// The screen-saver setting is read before that start, after it and after a complete start and end,
// and must be the same each time. The hand-made window has to be gone before the second start,
// which is expected to succeed.
TEST(DoubleStart, SecondInstanceOfTheSameClassIsRefusedAndTheScreenSaverKept) {
  // Another instance: a window of the same class made outside the library.
  const std::wstring classText = TestSupport::ProcessClassName("DoubleStartTest");
  const wchar_t* className = classText.c_str();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className;
  ASSERT_NE(0, RegisterClassExW(&windowClass));
  HWND other = CreateWindowExW(0, className, L"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(nullptr, other);
  TestSupport::LogCapture log_;
  BOOL saverBefore = FALSE;
  SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &saverBefore, 0);
  EXPECT_EQ(-1, TestSupport::StartLibraryWithTitle("DoubleStartTest"));
  EXPECT_EQ(0x01010002, System_GetLastErrorCode());
  EXPECT_EQ(-1, Library_ProcessMessages()) << "the refused start asked the program to end";
  // Starts as the opposite of saverBefore, so a query that fails and writes nothing makes the
  // comparison fail instead of passing by chance.
  BOOL saverAfter = !saverBefore;
  SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &saverAfter, 0);
  EXPECT_EQ(saverBefore, saverAfter) << "the screen saver setting is given back";
  EXPECT_TRUE(log_.Contains(TestSupport::Utf8(u8"二重起動されています、ソフトを終了します")));
  // The window goes first because Windows refuses to unregister a class that still has one.
  DestroyWindow(other);
  UnregisterClassW(className, GetModuleHandleW(nullptr));
  // The other window is gone, so the next start of that title works.
  EXPECT_EQ(0, TestSupport::StartLibraryWithTitle("DoubleStartTest"));
  EXPECT_EQ(0, Library_ProcessMessages());
  EXPECT_EQ(0, Library_End());
  EXPECT_FALSE(TestSupport::ClassHasWindow(className));
  SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &saverAfter, 0);
  EXPECT_EQ(saverBefore, saverAfter) << "the end gives the setting back too";
}

}  // namespace
