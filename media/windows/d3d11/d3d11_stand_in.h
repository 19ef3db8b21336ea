#pragma once

// stand-in until the Direct3D 11 back end lands: its device start fails, so the graphics start
// falls through to Direct3D 9 and then the software renderer. The bodies answer as a back end
// without a device.
namespace DiVod {

struct GraphOrigData;

int GraphicsSystem_D3D11_InitializeDevice_PF();
int GraphicsSystem_D3D11_SetupAfterInit_PF();
int GraphicsSystem_D3D11_TerminateDevice_PF();
// No device to lose: a rebuild fails, a release and a device-state resend have nothing to do.
int GraphicsSystem_D3D11_RebuildDevice_PF(int changeMode, int width, int height, int colorBits, int refreshRate);
int GraphicsSystem_D3D11_ReleaseDevice_PF();
int GraphicsSystem_D3D11_ReapplyDeviceState_PF();

int Graphics_D3D11_InitDeviceStateDefaults_PF();
int Graphics_D3D11_GetShaderModel_PF();
int Graphics_D3D11_ReleaseSysMemPools_PF();
int Graphics_D3D11_IsDeviceCreated_PF();
int Graphics_D3D11_GetGraphTextureRecordSize_PF();
int Graphics_D3D11_CreateGraphTextures_PF(GraphOrigData* orig, int loaderThread);
int Graphics_D3D11_ReleaseGraphTextures_PF(GraphOrigData* orig);

}  // namespace DiVod
