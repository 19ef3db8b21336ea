#include "media/graphics/graphics_stand_in.h"

#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"

namespace DiVod {

// stand-in: no graphics system exists yet; every answer is that of an absent one.
// The calls the graphics start, end and graph handles make into the modules built beside them:
// nothing to set up, reset, clear, present, free or share yet.
int GraphCreate_FreeWorkBuffers() { return 0; }

int GraphicsSystem_ChangeScreenMode(int, int, int, int, int, int) { return 0; }
int GraphicsSystem_RestoreDevice() { return 0; }
int GraphicsSystem_ReleaseDevice_PF() { return 0; }
int GraphicsSystem_CheckDeviceLost_PF() { return 0; }
int GraphicsConfig_SetRestoreCallback(GraphicsRestoreFunction function) {
  g_GraphicsSystem.restoreFunction = function;
  return 0;
}
int GraphicsSystem_HasRestoreCallback() { return g_GraphicsSystem.restoreFunction != nullptr ? 1 : 0; }
// Before the start only: the mode the start brings the screen up in.
int GraphicsConfig_SetScreenMode(int width, int height, int colorBits, int refreshRate) {
  GraphicsSystemState& gs = g_GraphicsSystem;
  gs.screenWidth = gs.mainScreenWidth = width;
  gs.screenHeight = gs.mainScreenHeight = height;
  gs.colorBits = colorBits;
  gs.refreshRate = refreshRate;
  return 0;
}
int GraphicsConfig_GetRefreshRate() { return g_GraphicsSystem.refreshRate; }

int ScreenMode_GetMainScreenSize(int* width, int* height) {
  const GraphicsSystemState& gs = g_GraphicsSystem;
  if (width != nullptr) *width = gs.mainScreenWidth != 0 ? gs.mainScreenWidth : 640;
  if (height != nullptr) *height = gs.mainScreenHeight != 0 ? gs.mainScreenHeight : 480;
  return 0;
}
int ScreenMode_GetState(int* width, int* height, int* colorBits) {
  ScreenMode_GetMainScreenSize(width, height);
  if (colorBits != nullptr) *colorBits = ScreenMode_GetColorBitDepth();
  return 0;
}
int ScreenMode_GetColorBitDepth() { return g_GraphicsSystem.colorBits != 0 ? g_GraphicsSystem.colorBits : 16; }
int ScreenMode_GetFullScreenResolutionPolicy() { return 0; }
int ScreenMode_IsFullScreenNotDesktop() { return 0; }
int FullScreen_ChooseDisplayMode() { return 0; }
int FullScreen_GetChosenSize(int* width, int* height) { return ScreenMode_GetMainScreenSize(width, height); }
int ScreenCoords_WindowToScreen(int, int, int*, int*) { return -1; }

int DisplayInfo_Setup_PF() { return -1; }
int DisplayInfo_GetDisplayCount() { return 0; }
int DisplayInfo_GetInUseIndex() { return -1; }
const DisplayInfo* DisplayInfo_Get(int) { return nullptr; }
int DisplayInfo_GetModeCount(int) { return 0; }
DisplayMode DisplayInfo_GetMode(int, int) { return DisplayMode{}; }

int MaskScreen_IsInUse() { return 0; }
int MaskScreen_SetUse(int) { return 0; }

}  // namespace DiVod
