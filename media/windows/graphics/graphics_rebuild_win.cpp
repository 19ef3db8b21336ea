// The rebuild dispatchers: Direct3D 11 and Direct3D 9 run their bodies; the software renderer
// makes its DirectDraw 7 object and the display mode of full screen again, and its screens only
// for a change of mode: its screens, its mask and its graphs are memory images that no device
// loss touches, so a rebuild at the same mode (back into exclusive full screen) keeps them and
// what was drawn into them.
#include "media/base/async_load.h"
#include "media/base/thread.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_mode.h"
#include "media/soft/mem_image.h"
#include "media/system/processor_count.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_device.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d9/d3d9_ddraw7.h"
#include "media/windows/d3d9/d3d9_startup.h"

namespace DiVod {

namespace {

// No load may be pending or start while the device is made again.
void DrainLoadQueue() {
  const int pause = System_GetLogicalProcessorCount() > 1 ? 0 : 2;
  while (ASyncLoad_GetQueuedCount() > 0) {
    ASyncLoad_ProcessMainThreadRequests();
    Thread_Sleep(pause);
  }
}

// The mode the software screens were made at.
struct SoftwareMode {
  int screenWidth, screenHeight, colorBits, refreshRate, policyInEffect, memImgColorType;
};

SoftwareMode KeepSoftwareMode() {
  const GraphicsSystemState& g = g_GraphicsSystem;
  return {g.screenWidth, g.screenHeight, g.colorBits, g.refreshRate, g.resolutionPolicyInEffect,
          MemImg_GetDefaultColorType()};
}

// A failed rebuild leaves the mode of the screens that still exist, with a DirectDraw object
// for it so that presents keep waiting for the vertical blank; the display kept its mode, so the
// interval measured for it holds. Always -1.
int PutBackSoftwareMode(const SoftwareMode& mode) {
  GraphicsSystemState& g = g_GraphicsSystem;
  ScreenMode_SetMainScreenSize(mode.screenWidth, mode.screenHeight);
  g.colorBits = mode.colorBits;
  g.refreshRate = mode.refreshRate;
  g.resolutionPolicyInEffect = mode.policyInEffect;
  MemImg_SetDefaultColorType(mode.memImgColorType);
  if (DDraw7_GetObject() == nullptr) DDraw7_CreateObject();
  return -1;
}

}  // namespace

int GraphicsSystem_RebuildDevice_PF(int changeMode, int width, int height, int colorBits, int refreshRate) {
  GraphicsSystemState& g = g_GraphicsSystem;
  DrainLoadQueue();
  if (g.hardwareInUse) {
    switch (g_GraphicsApiType) {
      case GraphicsApi_D3D11:
        return GraphicsSystem_D3D11_RebuildDevice_PF(changeMode, width, height, colorBits, refreshRate);
      case GraphicsApi_D3D9:
        return GraphicsSystem_D3D9_RebuildDevice_PF(changeMode, width, height, colorBits, refreshRate);
      default:
        break;
    }
  }
  const int previousBits = ScreenMode_GetColorBitDepth();
  const SoftwareMode previous = KeepSoftwareMode();
  DDraw7_ReleaseObject();
  if (changeMode == 1) {
    ScreenMode_SetMainScreenSize(width, height);
    g.colorBits = colorBits;
    g.refreshRate = refreshRate;
    MemImg_SetDefaultColorType(colorBits == 32 ? MemImgColor_32 : MemImgColor_16);
  }
  g.resolutionPolicyInEffect = g.resolutionPolicyRequested;
  // The display mode change reads the new mode, so it is stored first and put back on failure:
  // the screens keep their old size until they are made again.
  if (DDraw7_CreateObject() != 0) return PutBackSoftwareMode(previous);
  if (Window_State().windowMode == 0 && g.resolutionPolicyInEffect != 0 && ScreenMode_ChangeDisplaySettings_PF() < 0) {
    return PutBackSoftwareMode(previous);
  }
  DDraw7_MeasureVBlankInterval();
  return changeMode == 1 ? GraphicsSystem_RebuildSoftwareScreens(previousBits) : 0;
}

int GraphicsSystem_ReleaseDevice_PF() {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return GraphicsSystem_D3D11_ReleaseDevice_PF();
    case GraphicsApi_D3D9:
      return GraphicsSystem_D3D9_ReleaseDevice_PF();
    default:
      return 0;
  }
}

int GraphicsSystem_CheckDeviceLost_PF() {
  // Only a Direct3D 9 device can be lost.
  return g_GraphicsApiType == GraphicsApi_D3D9 ? GraphicsSystem_D3D9_CheckDeviceLost_PF() : 0;
}

int GraphicsSystem_ReapplyDeviceState_PF() {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return GraphicsSystem_D3D11_ReapplyDeviceState_PF();
    case GraphicsApi_D3D9:
      return GraphicsSystem_D3D9_ReapplyDeviceState_PF();
    default:
      return 0;
  }
}

}  // namespace DiVod
