#pragma once

// The Direct3D 11 sides of the graphics start, end and graph textures: the start, end and device
// queries (d3d11_startup.cpp) and the release of the upload pools (d3d11_upload_pools.cpp).
namespace DiVod {

struct GraphOrigData;

int GraphicsSystem_D3D11_InitializeDevice_PF();
int GraphicsSystem_D3D11_SetupAfterInit_PF();
int GraphicsSystem_D3D11_TerminateDevice_PF();

int Graphics_Hardware_D3D11_InitDeviceStateDefaults_PF();
int Graphics_Hardware_D3D11_GetShaderModel_PF();
int Graphics_Hardware_D3D11_ReleaseSysMemPools_PF();
int Graphics_Hardware_D3D11_IsDeviceCreated_PF();

}  // namespace DiVod
