// The display list from the monitors and display devices, the screen's own mode, and the display
// mode change of the software renderer in full screen. Every call goes through the function
// table, so tests can offer any set of monitors and modes.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/win_api.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

// While the list is absent the monitor callback only counts.
int monitorCount = 0;

// wcsncpy adds no terminator when the source fills the limit, so the last unit is set to zero by
// hand. A name of kDisplayDeviceNameUnits or more units is cut to one less than that.
void CopyName(wchar_t* to, const wchar_t* from) {
  std::wcsncpy(to, from, kDisplayDeviceNameUnits - 1);
  to[kDisplayDeviceNameUnits - 1] = 0;
}

// HORZRES and VERTRES follow the DPI scaling seen by the process, while the DESKTOP values give
// the real pixels. At 150 % scaling, a process unaware of DPI can read 1280x720 beside 1920x1080.
void FillFromDeviceContext(DisplayInfo* info, HDC dc) {
  info->desktopWidth = WinApi.GetDeviceCaps(dc, HORZRES);
  info->desktopHeight = WinApi.GetDeviceCaps(dc, VERTRES);
  info->physicalWidth = WinApi.GetDeviceCaps(dc, DESKTOPHORZRES);
  info->physicalHeight = WinApi.GetDeviceCaps(dc, DESKTOPVERTRES);
  // A device that does not report the DESKTOP values gives 0, and then the scaled size stands in
  // for both.
  if (info->physicalWidth < 1 || info->physicalHeight < 1) {
    info->physicalWidth = info->desktopWidth;
    info->physicalHeight = info->desktopHeight;
  }
  // Depth is planes times bits per plane pixel: 1 plane of 32 bits gives 32.
  info->colorBits = WinApi.GetDeviceCaps(dc, PLANES) * WinApi.GetDeviceCaps(dc, BITSPIXEL);
  info->refreshRate = WinApi.GetDeviceCaps(dc, VREFRESH);
}

// Serves both enumerations of DisplayInfo_Setup_PF: with no list it counts, with a list it fills
// the record at displayCount. It returns TRUE on every path, since FALSE would end the enumeration
// early.
BOOL CALLBACK DisplayInfo_MonitorEnumCallback(HMONITOR monitor, HDC, LPRECT, LPARAM) {
  GraphicsSystemState& g = g_GraphicsSystem;
  if (g.displayList == nullptr) {
    ++monitorCount;
    return TRUE;
  }
  // A monitor added between the count and the fill is not recorded.
  if (g.displayCount >= monitorCount) return TRUE;
  const int index = g.displayCount;
  DisplayInfo* info = &g.displayList[index];
  MONITORINFOEXW monitorInfo{};
  // GetMonitorInfo tells the extended structure, which carries szDevice, from the plain one by
  // this size.
  monitorInfo.cbSize = sizeof(monitorInfo);
  WinApi_GetMonitorInfo(monitor, &monitorInfo);
  info->monitor = monitor;
  info->primary = (monitorInfo.dwFlags & MONITORINFOF_PRIMARY) != 0 ? 1 : 0;
  info->monitorLeft = monitorInfo.rcMonitor.left;
  info->monitorTop = monitorInfo.rcMonitor.top;
  info->monitorRight = monitorInfo.rcMonitor.right;
  info->monitorBottom = monitorInfo.rcMonitor.bottom;
  CopyName(info->deviceName, monitorInfo.szDevice);
  HDC dc = WinApi_CreateDC(monitorInfo.szDevice, nullptr, nullptr, nullptr);
  FillFromDeviceContext(info, dc);
  UINT dpiX = 0, dpiY = 0;
  // The table entry is tested first because the function does not exist on Windows before 8.1.
  const bool hasDpi = WinApi.GetDpiForMonitor != nullptr &&
                      SUCCEEDED(WinApi.GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY));
  if (hasDpi) {
    info->dpiX = static_cast<int>(dpiX);
    info->dpiY = static_cast<int>(dpiY);
  } else if (dc != nullptr) {
    // A DPI of 0 would scale the window to nothing: the device's own DPI serves instead.
    info->dpiX = WinApi.GetDeviceCaps(dc, LOGPIXELSX);
    info->dpiY = WinApi.GetDeviceCaps(dc, LOGPIXELSY);
  }
  if (dc != nullptr) WinApi.DeleteDC(dc);
  if (info->primary) g.primaryDisplayIndex = index;
  if (hasDpi) {
    Log_AddFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", index, info->deviceName,
                       info->physicalWidth, info->physicalHeight, info->colorBits, info->refreshRate, info->dpiX,
                       info->dpiY);
  } else {
    Log_AddFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", index, info->deviceName, info->physicalWidth,
                       info->physicalHeight, info->colorBits, info->refreshRate);
  }
  // Raised last, because displayCount is both the number of finished records and the index of the
  // next one.
  ++g.displayCount;
  return TRUE;
}

// Compares all four stored values, so the same size at 60 and 75 Hz counts as two modes.
bool HasMode(const DisplayInfo& info, const DisplayMode& mode) {
  for (int i = 0; i < info.modeCount; ++i) {
    const DisplayMode& m = info.modes[i];
    if (m.width == mode.width && m.height == mode.height && m.colorBits == mode.colorBits &&
        m.refreshRate == mode.refreshRate)
      return true;
  }
  return false;
}

// The modes of at least 16 bits of one device, without repeats. False when they cannot be held.
bool ReadModes(DisplayInfo* info, const wchar_t* deviceName) {
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  int count = 0;
  for (DWORD i = 0; WinApi_EnumDisplaySettings(deviceName, i, &mode); ++i) {
    if (mode.dmBitsPerPel >= 16) ++count;
  }
  // The old array is released and the fields cleared first, so a device without a usable mode ends
  // with an empty list, which counts as success.
  Mem_Free(info->modes);
  info->modes = nullptr;
  info->modeCount = 0;
  if (count == 0) return true;
  info->modes = static_cast<DisplayMode*>(DV_ALLOC_ZERO(sizeof(DisplayMode) * count));
  if (info->modes == nullptr) return false;
  // The second pass is bounded by the count of the first, so a mode that appears in between cannot
  // run past the array.
  for (DWORD i = 0; info->modeCount < count && WinApi_EnumDisplaySettings(deviceName, i, &mode); ++i) {
    if (mode.dmBitsPerPel < 16) continue;
    const DisplayMode entry = {static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight),
                               static_cast<int>(mode.dmBitsPerPel), static_cast<int>(mode.dmDisplayFrequency)};
    // Modes that differ only in a field not kept here, such as the scaling of a fixed panel,
    // collapse into one. modeCount can therefore end below the allocated count.
    if (!HasMode(*info, entry)) info->modes[info->modeCount++] = entry;
  }
  return true;
}

// For use after Log_Indent in the setup: it takes the indent back, drops the partly built list and
// hands back the -1 to return.
int SetupFailed() {
  Log_Unindent();
  DisplayInfo_FreeList();
  return -1;
}

}  // namespace

int DisplayInfo_Setup_PF() {
  WinApi_EnsureLoaded();
  GraphicsSystemState& g = g_GraphicsSystem;
  // The callback counts only while displayList is null, so the old list has to go before the first
  // enumeration.
  DisplayInfo_FreeList();
  Log_AddUtf16(u"ディスプレイ情報のセットアップ開始");
  Log_Indent();
  monitorCount = 0;
  WinApi.EnumDisplayMonitors(nullptr, nullptr, DisplayInfo_MonitorEnumCallback, 0);
  int deviceCount = 0;
  DISPLAY_DEVICEW device{};
  device.cb = sizeof(device);
  while (WinApi_EnumDisplayDevices(nullptr, deviceCount, &device, 0)) ++deviceCount;
  Log_AddFormatUtf16(u"モニターの数：%d  ディスプレイデバイスの数：%d", monitorCount, deviceCount);
  if (monitorCount <= 0) return SetupFailed();
  g.displayList = static_cast<DisplayInfo*>(DV_ALLOC_ZERO(sizeof(DisplayInfo) * monitorCount));
  if (g.displayList == nullptr) {
    Log_AddUtf16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました");
    return SetupFailed();
  }
  g.displayCount = 0;
  WinApi.EnumDisplayMonitors(nullptr, nullptr, DisplayInfo_MonitorEnumCallback, 0);
  for (int d = 0; d < deviceCount; ++d) {
    // The structure is cleared and its size set again for each device, so nothing of the previous
    // one remains.
    device = DISPLAY_DEVICEW{};
    device.cb = sizeof(device);
    if (!WinApi_EnumDisplayDevices(nullptr, d, &device, 0)) break;
    for (int i = 0; i < g.displayCount; ++i) {
      // Monitors and devices are separate enumerations, joined by the device name, for example
      // \\.\DISPLAY1. The first record that matches takes the modes.
      if (std::wcscmp(g.displayList[i].deviceName, device.DeviceName) != 0) continue;
      if (!ReadModes(&g.displayList[i], device.DeviceName)) return SetupFailed();
      break;
    }
  }
  Log_Unindent();
  Log_AddUtf16(u"ディスプレイ情報のセットアップ完了");
  // An enumeration that filled no record counts as a failure, and the empty list is released
  // before -1 is returned.
  return g.displayCount > 0 ? 0 : (DisplayInfo_FreeList(), -1);
}

int DisplayInfo_GetRefreshRate() {
  WinApi_EnsureLoaded();
  HWND window = static_cast<HWND>(Window_GetMainHandle());
  HDC dc = WinApi.GetDC(window);
  if (dc == nullptr) return -1;
  const int rate = WinApi.GetDeviceCaps(dc, VREFRESH);
  WinApi.ReleaseDC(window, dc);
  // Windows reports 0 or 1 for the hardware's default rate, which is no real frequency. Anything
  // below 20 is answered as unknown: 1 gives -1, 60 gives 60.
  return rate < 20 ? -1 : rate;
}

DisplayMode ScreenMode_GetDesktopMode_PF() {
  WinApi_EnsureLoaded();
  // These metrics describe the primary monitor. Depth and rate stay 0 when no screen DC can be
  // had.
  DisplayMode mode = {WinApi.GetSystemMetrics(SM_CXSCREEN), WinApi.GetSystemMetrics(SM_CYSCREEN), 0, 0};
  HDC dc = WinApi.GetDC(nullptr);
  if (dc != nullptr) {
    mode.colorBits = WinApi.GetDeviceCaps(dc, PLANES) * WinApi.GetDeviceCaps(dc, BITSPIXEL);
    mode.refreshRate = WinApi.GetDeviceCaps(dc, VREFRESH);
    WinApi.ReleaseDC(nullptr, dc);
  }
  return mode;
}

int ScreenMode_GetCursorPos_PF(int* x, int* y) {
  WinApi_EnsureLoaded();
  POINT point{};
  // On failure the caller's x and y are left as they were.
  if (!WinApi.GetCursorPos(&point)) return -1;
  *x = point.x;
  *y = point.y;
  return 0;
}

int ScreenMode_ChangeDisplaySettings_PF() {
  WinApi_EnsureLoaded();
  GraphicsSystemState& g = g_GraphicsSystem;
  Log_AddFormatUtf16(u"画面モードの変更処理を開始します %u x %u  %u bit ", g.screenWidth, g.screenHeight,
                     g.colorBits);
  Log_Indent();
  // Runs before the depth check and the filling of the mode, which both read the fullScreen
  // fields.
  FullScreen_ChooseDisplayMode();
  if (g.fullScreenBits != 16 && g.fullScreenBits != 32) {
    Log_AddUtf16(u"失敗しました\n");
    Log_AddUtf16WithErrorCode(0x01020003, u"VUライブラリが対応していない画面カラーモードが指定されました\n");
    Log_Unindent();
    return -1;
  }
  Log_AddUtf16(u"画面解像度を変更します... ");
  DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmBitsPerPel = static_cast<DWORD>(g.colorBits);
  mode.dmPelsWidth = static_cast<DWORD>(g.fullScreenWidth);
  mode.dmPelsHeight = static_cast<DWORD>(g.fullScreenHeight);
  // A rate of 0 leaves the frequency out of dmFields, so the driver chooses it.
  if (g.refreshRate != 0) {
    mode.dmFields |= DM_DISPLAYFREQUENCY;
    mode.dmDisplayFrequency = static_cast<DWORD>(g.refreshRate);
  }
  LONG result = WinApi.ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN);
  if (result != DISP_CHANGE_SUCCESSFUL) {
    // A device that refuses the refresh rate gets the mode at its own rate.
    mode.dmFields &= ~static_cast<DWORD>(DM_DISPLAYFREQUENCY);
    mode.dmDisplayFrequency = 0;
    // The stored rate is cleared too, so the state no longer names a rate that was not set.
    g.refreshRate = 0;
    result = WinApi.ChangeDisplaySettingsA(&mode, 0);
  }
  // The last attempt, for software rendering only, asks for the same size at 32 bits.
  if (result != DISP_CHANGE_SUCCESSFUL && g.softwareOnly) {
    mode.dmBitsPerPel = 32;
    result = WinApi.ChangeDisplaySettingsA(&mode, 0);
  }
  if (result != DISP_CHANGE_SUCCESSFUL) {
    Log_AddUtf16WithErrorCode(0x01020004, u"画面モードの変更に失敗しました\n");
    Log_Unindent();
    return -1;
  }
  // Reached only after a successful change, so a failed one leaves the flag untouched.
  g.displayModeChanged = 1;
  Log_AddUtf16(u"成功しました\n");
  Log_Unindent();
  ScreenFlip_SetBlackFillCount(10);
  return 0;
}

}  // namespace DiVod
