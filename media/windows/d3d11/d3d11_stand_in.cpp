#include "media/windows/d3d11/d3d11_stand_in.h"

namespace DiVod {

// stand-in: no Direct3D 11 device can be made.
int GraphicsSystem_D3D11_InitializeDevice_PF() { return -1; }
int GraphicsSystem_D3D11_SetupAfterInit_PF() { return 0; }
int GraphicsSystem_D3D11_TerminateDevice_PF() { return 0; }
int GraphicsSystem_D3D11_RebuildDevice_PF(int, int, int, int, int) { return -1; }
int GraphicsSystem_D3D11_ReleaseDevice_PF() { return 0; }
int GraphicsSystem_D3D11_ReapplyDeviceState_PF() { return -1; }

int Graphics_D3D11_InitDeviceStateDefaults_PF() { return 0; }
int Graphics_D3D11_GetShaderModel_PF() { return 0; }
int Graphics_D3D11_ReleaseSysMemPools_PF() { return 0; }
int Graphics_D3D11_IsDeviceCreated_PF() { return 0; }
int Graphics_D3D11_GetGraphTextureRecordSize_PF() { return 0; }
int Graphics_D3D11_CreateGraphTextures_PF(GraphOrigData*, int) { return -1; }
int Graphics_D3D11_ReleaseGraphTextures_PF(GraphOrigData*) { return 0; }

}  // namespace DiVod
