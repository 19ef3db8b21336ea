#include "media/graphics/graphics_stand_in.h"

#include "media/graphics/graphics_system.h"

namespace DiVod {

// stand-in: no graphics system exists yet; every answer is that of an absent one.
namespace {
int waitVSync = 1;
GraphicsRestoreFunction restoreFunction = nullptr;
int wantedWidth = 640, wantedHeight = 480, wantedBits = 16, wantedRefresh = 60;
}  // namespace

int GraphicsSystem_Initialize() { return 0; }
int GraphicsSystem_Terminate() { return 0; }
int GraphicsSystem_ChangeScreenMode(int, int, int, int, int, int) { return 0; }
int GraphicsSystem_RestoreDevice() { return 0; }
int GraphicsSystem_ReleaseDevice_PF() { return 0; }
int GraphicsSystem_CheckDeviceLost_PF() { return 0; }
void* GraphicsSystem_GetDDraw7Object_PF() { return nullptr; }
int Graphics_D3D11_TargetWindow_SetFullscreen(int) { return 0; }
int GraphicsConfig_SetRestoreCallback(GraphicsRestoreFunction function) {
  restoreFunction = function;
  return 0;
}
int GraphicsSystem_HasRestoreCallback() { return restoreFunction != nullptr ? 1 : 0; }
int GraphicsConfig_GetWaitVSync() { return waitVSync; }
int GraphicsConfig_SetWaitVSync(int flag) {
  waitVSync = flag;
  return 0;
}
int GraphicsConfig_SetScreenMode(int width, int height, int colorBits, int refreshRate) {
  wantedWidth = width;
  wantedHeight = height;
  wantedBits = colorBits;
  wantedRefresh = refreshRate;
  return 0;
}
int GraphicsConfig_GetRefreshRate() { return wantedRefresh; }

int GraphicsSystem_IsSoftwareRendererConfigured() { return 0; }
int GraphicsSystem_IsHardwareInUse() { return g_GraphicsSystem.hardwareInUse; }
int GraphicsSystem_IsBusy() { return 0; }
int GraphicsSystem_GetApiType() { return 0; }
int GraphicsSystem_IsModeChanging() { return 0; }
int GraphicsSystem_GetSizeBeforeModeChange(int* width, int* height) { return ScreenMode_GetMainScreenSize(width, height); }
int GraphicsSystem_IsEmulation320() { return 0; }
int GraphicsSystem_GetBackgroundColor(int*, int*, int*) { return 0; }

int ScreenMode_GetMainScreenSize(int* width, int* height) {
  if (width != nullptr) *width = wantedWidth;
  if (height != nullptr) *height = wantedHeight;
  return 0;
}
int ScreenMode_GetState(int* width, int* height, int* colorBits) {
  ScreenMode_GetMainScreenSize(width, height);
  if (colorBits != nullptr) *colorBits = wantedBits;
  return 0;
}
int ScreenMode_GetColorBitDepth() { return wantedBits; }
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
