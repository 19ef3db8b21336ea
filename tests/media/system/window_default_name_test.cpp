// ctest: RUN_SERIAL (its window class is the fixed default one)
#include <windows.h>

#include <gtest/gtest.h>

#include "media/base/win_api.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

using namespace DiVod;

namespace {

// A 144 DPI display.
int WINAPI HighDpiCaps(HDC dc, int index) {
  if (index == LOGPIXELSX || index == LOGPIXELSY) return 144;
  return GetDeviceCaps(dc, index);
}
HRESULT WINAPI HighDpiMonitor(HMONITOR, MONITOR_DPI_TYPE, UINT* x, UINT* y) {
  *x = *y = 144;
  return S_OK;
}

TEST(WindowDefaults, UntitledWindowUsesTheDefaultClassAndTextAndScalesByTheDpi) {
  ChangeWindowMode(1);
  Window_SetAlwaysRun(1);
  WinApi_Load();
  // Both ways of asking: the monitor's effective DPI and, on systems without it, the device's.
  WinApi.GetDeviceCaps = HighDpiCaps;
  WinApi.GetDpiForMonitor = HighDpiMonitor;
  ASSERT_EQ(0, Library_Start());
  HWND main = static_cast<HWND>(Window_GetMainHandle());
  EXPECT_EQ(main, FindWindowW(L"D123987X", nullptr));
  wchar_t text[32] = {};
  GetWindowTextW(main, text, 32);
  EXPECT_STREQ(L"DiVod", text);
  RECT client{};
  GetClientRect(main, &client);
  EXPECT_EQ(960, client.right) << "1.5 times 640";
  EXPECT_EQ(720, client.bottom) << "1.5 times 480";
  double x = 0, y = 0;
  Window_GetScale(&x, &y);
  EXPECT_DOUBLE_EQ(1.5, x);
  EXPECT_DOUBLE_EQ(1.5, y);
  EXPECT_EQ(0, Library_End());
  EXPECT_EQ(nullptr, FindWindowW(L"D123987X", nullptr));
}

}  // namespace
