#pragma once

#include "media/graphics/graphics_start.h"

// stand-in until the graphics front end and its back ends land: the operations that the system,
// window and input modules call, answering as if there were no graphics system (no display
// list, no device, the default 640 x 480 16-bit screen, window mode at desktop resolution).
namespace DiVod {

struct DisplayMode {
  int width;
  int height;
  int colorBits;
  int refreshRate;
};

struct DisplayInfo {
  int monitorLeft, monitorTop, monitorRight, monitorBottom;
  int desktopWidth, desktopHeight;
  int currentWidth, currentHeight;
  int colorBits;
  int refreshRate;
  int dpiX, dpiY;
};

int GraphicsSystem_ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate, int second);
int GraphicsSystem_RestoreDevice();
int GraphicsSystem_ReleaseDevice_PF();
int GraphicsSystem_CheckDeviceLost_PF();
int Graphics_D3D11_TargetWindow_SetFullscreen(int flag);
int GraphicsConfig_SetRestoreCallback(GraphicsRestoreFunction function);
int GraphicsSystem_HasRestoreCallback();
int GraphicsConfig_SetScreenMode(int width, int height, int colorBits, int refreshRate);
int GraphicsConfig_GetRefreshRate();

int ScreenMode_GetMainScreenSize(int* width, int* height);
int ScreenMode_GetState(int* width, int* height, int* colorBits);
int ScreenMode_GetColorBitDepth();
int ScreenMode_GetFullScreenResolutionPolicy();
int ScreenMode_IsFullScreenNotDesktop();
int FullScreen_ChooseDisplayMode();
int FullScreen_GetChosenSize(int* width, int* height);
int ScreenCoords_WindowToScreen(int x, int y, int* screenX, int* screenY);

// Display list: negative when it cannot be built.
int DisplayInfo_Setup_PF();
int DisplayInfo_GetDisplayCount();
int DisplayInfo_GetInUseIndex();
const DisplayInfo* DisplayInfo_Get(int displayIndex);
int DisplayInfo_GetModeCount(int displayIndex);
DisplayMode DisplayInfo_GetMode(int modeIndex, int displayIndex);

}  // namespace DiVod
