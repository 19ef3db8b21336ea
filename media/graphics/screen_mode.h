#pragma once

// The screen mode (draw-screen size, colour bits, refresh rate) and its change while the library
// runs, the full-screen resolution policies that choose the display mode of full screen and the
// rectangle the screen is scaled into, the list of displays with their modes, and positions
// converted between the window and the draw screen.
//
// Full-screen resolution policy: 0 the desktop mode, stretched; 1 the desktop mode when it holds
// the screen, else as 3; 2 a mode that is a whole multiple of the screen (1:1 at multiple 1,
// else as 3); 3 the largest mode of the display, stretched.

namespace DiVod {

// One display mode; all four -1 stands for no mode.
struct DisplayMode {
  int width;
  int height;
  int colorBits;
  int refreshRate;
};

constexpr int kDisplayDeviceNameUnits = 128;

// One monitor. The list and each mode array are built on first need and freed with the device.
struct DisplayInfo {
  int primary;
  void* monitor;
  int dpiX, dpiY;  // effective DPI, 0 when the system cannot tell
  int monitorLeft, monitorTop, monitorRight, monitorBottom;
  int desktopWidth, desktopHeight;
  // The physical resolution; the desktop size when the device cannot tell.
  int physicalWidth, physicalHeight;
  int colorBits;
  int refreshRate;
  wchar_t deviceName[kDisplayDeviceNameUnits];
  int modeCount;
  DisplayMode* modes;
};

// Screen mode. SetScreenMode: 0 done, -1 refused or failed, -2 fell back to 640 x 480.
int GraphicsConfig_SetScreenMode(int width, int height, int colorBits, int refreshRate);
int GraphicsConfig_SetEmulation320x240(int on);
int GraphicsConfig_GetRefreshRate();
// -1 in any value keeps the current one; a force flag runs the change even when nothing differs.
int GraphicsSystem_ChangeScreenMode(int width, int height, int colorBits, int forceA, int refreshRate,
                                    int forceB);
int ScreenMode_SetMainScreenSize(int width, int height);
int ScreenMode_GetMainScreenSize(int* width, int* height);
int ScreenMode_GetState(int* width, int* height, int* colorBits);
int ScreenMode_GetColorBitDepth();
int ScreenMode_GetFullScreenResolutionPolicy();
int ScreenMode_IsFullScreenNotDesktop();
int GraphicsConfig_SetFullScreenResolutionPolicy(int policy);
int GraphicsConfig_SetFullScreenScaling(int mode, int fit);

// Full screen.
int FullScreen_ChooseDisplayMode();
int FullScreen_GetChosenSize(int* width, int* height);
int FullScreen_UpdateScaledRect();
int ScreenCoords_WindowToScreen(int x, int y, int* outX, int* outY);
int ScreenCoords_ScreenToWindow(int x, int y, int* outX, int* outY);
// Software renderer in full screen: the display mode for the screen. 0 or -1.
int ScreenMode_ChangeDisplaySettings_PF();

// Displays. Index -1 of SetDisplayIndex: the display under the mouse cursor.
int GraphicsConfig_SetDisplayIndex(int index);
int DisplayInfo_Setup_PF();
int DisplayInfo_GetDisplayCount();
int DisplayInfo_GetInUseIndex();
const DisplayInfo* DisplayInfo_Get(int displayIndex);
int DisplayInfo_GetModeCount(int displayIndex);
DisplayMode DisplayInfo_GetMode(int modeIndex, int displayIndex);
int DisplayInfo_GetRefreshRate();
// Frees the list and its mode arrays (the device end).
void DisplayInfo_FreeList();

// Platform: the screen's own mode, for when no display list can be built.
DisplayMode ScreenMode_GetDesktopMode_PF();
int ScreenMode_GetCursorPos_PF(int* x, int* y);

}  // namespace DiVod
