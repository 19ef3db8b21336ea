#include "media/windows/d3d9/d3d9_stand_in.h"

#include "media/graphics/graphics_start.h"
#include "media/system/system_core.h"
#include "media/windows/d3d9/d3d9_api.h"

namespace DiVod {

// The option is the back end's own and holds whether or not the device exists.
int Graphics_D3D9_ChooseDirect3D9Ex(int allow9Ex) {
  if (System_State().started) return -1;
  GraphicsConfig_SetHardwareAcceleration(1);
  GraphicsConfig_SetUseDirect3D11(0);
  g_D3D9Api.no9Ex = allow9Ex == 0 ? 1 : 0;
  return 0;
}
int Graphics_D3D9_GetNo9ExFlag() { return g_D3D9Api.no9Ex; }

// stand-in: no Direct3D 9 device can be made.
int GraphicsSystem_D3D9_InitializeDevice_PF() { return -1; }
int GraphicsSystem_D3D9_SetupAfterInit_PF() { return 0; }
int GraphicsSystem_D3D9_TerminateDevice_PF() { return 0; }
int GraphicsSystem_D3D9_RebuildDevice_PF(int, int, int, int, int) { return -1; }
int GraphicsSystem_D3D9_ReleaseDevice_PF() { return 0; }
int GraphicsSystem_D3D9_ReapplyDeviceState_PF() { return -1; }

int Graphics_D3D9_InitDeviceStateDefaults_PF() { return 0; }
int Graphics_D3D9_GetShaderModel_PF() { return 0; }
int Graphics_D3D9_ReleaseSysMemPools_PF() { return 0; }
int Graphics_D3D9_IsDeviceCreated_PF() { return 0; }
int Graphics_D3D9_GetGraphTextureRecordSize_PF() { return 0; }
int Graphics_D3D9_CreateGraphTextures_PF(GraphOrigData*, int) { return -1; }
int Graphics_D3D9_ReleaseGraphTextures_PF(GraphOrigData*) { return 0; }


}  // namespace DiVod
