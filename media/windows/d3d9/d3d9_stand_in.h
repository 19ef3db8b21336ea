#pragma once

// stand-in until the Direct3D 9 back end lands: its device start fails, so the graphics start
// falls through to the software renderer. The bodies answer as a back end without a device.
namespace DiVod {

struct GraphOrigData;

int GraphicsSystem_D3D9_InitializeDevice_PF();
int GraphicsSystem_D3D9_SetupAfterInit_PF();
int GraphicsSystem_D3D9_TerminateDevice_PF();
// No device to lose: a rebuild fails, a release and a device-state resend have nothing to do.
int GraphicsSystem_D3D9_RebuildDevice_PF(int changeMode, int width, int height, int colorBits, int refreshRate);
int GraphicsSystem_D3D9_ReleaseDevice_PF();
int GraphicsSystem_D3D9_ReapplyDeviceState_PF();

// Whether Direct3D 9Ex may be used (0: refused by Graphics_D3D9_ChooseDirect3D9Ex).
int Graphics_D3D9_GetNo9ExFlag();

int Graphics_D3D9_InitDeviceStateDefaults_PF();
int Graphics_D3D9_GetShaderModel_PF();
int Graphics_D3D9_ReleaseSysMemPools_PF();
int Graphics_D3D9_IsDeviceCreated_PF();
int Graphics_D3D9_GetGraphTextureRecordSize_PF();
int Graphics_D3D9_CreateGraphTextures_PF(GraphOrigData* orig, int loaderThread);
int Graphics_D3D9_ReleaseGraphTextures_PF(GraphOrigData* orig);


}  // namespace DiVod
