#pragma once

// The life of the Direct3D 9 renderer: its start (library, DirectDraw object, interface, device
// and probe, depth surface, shaders and the brightness volume), the span-offset calibration of
// circle drawing, the device-lost test with the whole renderer made again, the re-send of the
// device state, the dialog-box mode and the teardown; and the scene bracket every draw opens.
namespace DiVod {

int Graphics_D3D9_ChooseDirect3D9Ex(int allow9Ex);
int Graphics_D3D9_GetNo9ExFlag();

int Graphics_D3D9_Startup();
int Graphics_D3D9_Teardown();
int Graphics_D3D9_DepthBuffer_Create();
int Graphics_D3D9_CreateBrightnessVolume();
void Graphics_D3D9_Scene_Begin();
void Graphics_D3D9_Scene_End();

int GraphicsSystem_D3D9_InitializeDevice_PF();
int GraphicsSystem_D3D9_SetupAfterInit_PF();
int GraphicsSystem_D3D9_TerminateDevice_PF();
int GraphicsSystem_D3D9_RebuildDevice_PF(int changeMode, int width, int height, int colorBits, int refreshRate);
int GraphicsSystem_D3D9_ReleaseDevice_PF();
int GraphicsSystem_D3D9_ReapplyDeviceState_PF();
int GraphicsSystem_D3D9_CheckDeviceLost_PF();
int GraphicsSystem_D3D9_SetDialogBoxMode_PF(int flag);

int Graphics_Hardware_D3D9_InitDeviceStateDefaults_PF();
int Graphics_Hardware_D3D9_IsDeviceCreated_PF();
int Graphics_Hardware_D3D9_GetShaderModel_PF();

}  // namespace DiVod
