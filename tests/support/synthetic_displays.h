#pragma once

// Synthetic displays through the function table: monitors with their device names, desktop
// figures and display modes are offered to the display-list code by fakes of the monitor,
// device-context and display-settings functions; display-mode changes are recorded (and may
// refuse a refresh rate) instead of reaching the display. SyntheticDisplays installs the fakes
// for a test and puts the real table back after it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "media/base/win_api.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"

namespace TestSupport {

using DiVod::WinApi;
using DiVod::WinApiTable;

struct FakeMonitor {
  RECT rect;
  bool primary;
  const wchar_t* device;
  int desktopWidth, desktopHeight, bits, refresh;
  std::vector<DiVod::DisplayMode> modes;  // as the device enumerates them, repeats and 8-bit ones included
};

inline std::vector<FakeMonitor> monitors;
inline POINT cursor = {0, 0};
// Every display-mode change asked for; a null mode is recorded with dmSize 0.
inline std::vector<DEVMODEA> displayChanges;
inline bool refuseFrequency = false;
inline WinApiTable realApi{};

inline int MonitorIndexOfDc(HDC dc) { return static_cast<int>(reinterpret_cast<intptr_t>(dc)) - 0x100; }

inline BOOL WINAPI FakeEnumDisplayMonitors(HDC, LPCRECT, MONITORENUMPROC callback, LPARAM data) {
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT rect = monitors[i].rect;
    if (!callback(reinterpret_cast<HMONITOR>(static_cast<intptr_t>(i + 1)), nullptr, &rect, data)) break;
  }
  return TRUE;
}

inline BOOL WINAPI FakeGetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  const FakeMonitor& m = monitors[reinterpret_cast<intptr_t>(monitor) - 1];
  info->rcMonitor = m.rect;
  info->rcWork = m.rect;
  info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize == sizeof(MONITORINFOEXW)) wcscpy(reinterpret_cast<MONITORINFOEXW*>(info)->szDevice, m.device);
  return TRUE;
}

inline HDC WINAPI FakeCreateDCW(LPCWSTR device, LPCWSTR, LPCWSTR, const DEVMODEW*) {
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (device != nullptr && std::wcscmp(device, monitors[i].device) == 0)
      return reinterpret_cast<HDC>(static_cast<intptr_t>(0x100 + i));
  }
  return nullptr;
}

inline BOOL WINAPI FakeDeleteDC(HDC dc) {
  const int i = MonitorIndexOfDc(dc);
  if (i >= 0 && i < static_cast<int>(monitors.size())) return TRUE;
  return realApi.DeleteDC(dc);
}

inline int WINAPI FakeGetDeviceCaps(HDC dc, int index) {
  const int i = MonitorIndexOfDc(dc);
  if (i < 0 || i >= static_cast<int>(monitors.size())) return realApi.GetDeviceCaps(dc, index);
  const FakeMonitor& m = monitors[i];
  switch (index) {
    case HORZRES:
      return m.desktopWidth;
    case VERTRES:
      return m.desktopHeight;
    case DESKTOPHORZRES:
    case DESKTOPVERTRES:
      return 0;  // unknown: the desktop size stands in
    case BITSPIXEL:
      return m.bits;
    case PLANES:
      return 1;
    case VREFRESH:
      return m.refresh;
    default:
      return 0;
  }
}

inline BOOL WINAPI FakeEnumDisplayDevicesW(LPCWSTR, DWORD index, PDISPLAY_DEVICEW device, DWORD) {
  // The devices in the opposite order of the monitors, so names, not positions, pair them.
  if (index >= monitors.size()) return FALSE;
  wcscpy(device->DeviceName, monitors[monitors.size() - 1 - index].device);
  return TRUE;
}

inline BOOL WINAPI FakeEnumDisplaySettingsW(LPCWSTR device, DWORD index, DEVMODEW* mode) {
  for (const FakeMonitor& m : monitors) {
    if (std::wcscmp(device, m.device) != 0) continue;
    if (index >= m.modes.size()) return FALSE;
    const DiVod::DisplayMode& d = m.modes[index];
    mode->dmPelsWidth = d.width;
    mode->dmPelsHeight = d.height;
    mode->dmBitsPerPel = d.colorBits;
    mode->dmDisplayFrequency = d.refreshRate;
    return TRUE;
  }
  return FALSE;
}

inline HRESULT WINAPI FakeGetDpiForMonitor(HMONITOR, MONITOR_DPI_TYPE, UINT* x, UINT* y) {
  *x = 144;
  *y = 120;
  return S_OK;
}

inline BOOL WINAPI FakeGetCursorPos(LPPOINT point) {
  *point = cursor;
  return TRUE;
}

inline LONG WINAPI FakeChangeDisplaySettingsA(DEVMODEA* mode, DWORD) {
  displayChanges.push_back(mode != nullptr ? *mode : DEVMODEA{});
  if (refuseFrequency && mode != nullptr && (mode->dmFields & DM_DISPLAYFREQUENCY) != 0) return DISP_CHANGE_BADMODE;
  return DISP_CHANGE_SUCCESSFUL;
}

class SyntheticDisplays : public testing::Test {
 protected:
  // Puts the fakes into the function table; again after a library end, which loads the table
  // anew at the next start.
  static void InstallFakes() {
    DiVod::WinApi_EnsureLoaded();
    WinApi.EnumDisplayMonitors = FakeEnumDisplayMonitors;
    WinApi.GetMonitorInfoW = FakeGetMonitorInfoW;
    WinApi.CreateDCW = FakeCreateDCW;
    WinApi.DeleteDC = FakeDeleteDC;
    WinApi.GetDeviceCaps = FakeGetDeviceCaps;
    WinApi.EnumDisplayDevicesW = FakeEnumDisplayDevicesW;
    WinApi.EnumDisplaySettingsW = FakeEnumDisplaySettingsW;
    WinApi.GetDpiForMonitor = FakeGetDpiForMonitor;
    WinApi.GetCursorPos = FakeGetCursorPos;
    WinApi.ChangeDisplaySettingsA = FakeChangeDisplaySettingsA;
  }
  void SetUp() override {
    DiVod::WinApi_EnsureLoaded();
    realApi = WinApi;
    InstallFakes();
    displayChanges.clear();
    refuseFrequency = false;
    DiVod::g_GraphicsSystem.displayChosen = 0;
  }
  void TearDown() override {
    DiVod::DisplayInfo_FreeList();
    WinApi = realApi;
    monitors.clear();
  }
  // One primary monitor with the desktop and the modes given.
  static void OneMonitor(int desktopWidth, int desktopHeight, std::vector<DiVod::DisplayMode> modes) {
    DiVod::DisplayInfo_FreeList();
    monitors = {{{0, 0, desktopWidth, desktopHeight}, true, L"\\\\.\\DISPLAY1", desktopWidth, desktopHeight, 32,
                 60, std::move(modes)}};
  }
};


}  // namespace TestSupport
