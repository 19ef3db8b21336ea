#pragma once

// The Direct3D 11 sides of the graphics start, end and graph textures. The start, end and device
// queries are the back end's own (d3d11_startup.cpp); the upload pools are still a stand-in.
namespace DiVod {

struct GraphOrigData;

int GraphicsSystem_D3D11_InitializeDevice_PF();
int GraphicsSystem_D3D11_SetupAfterInit_PF();
int GraphicsSystem_D3D11_TerminateDevice_PF();

int Graphics_D3D11_InitDeviceStateDefaults_PF();
int Graphics_D3D11_GetShaderModel_PF();
int Graphics_D3D11_ReleaseSysMemPools_PF();
int Graphics_D3D11_IsDeviceCreated_PF();

}  // namespace DiVod
