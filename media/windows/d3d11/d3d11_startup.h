#pragma once

// Start-up, teardown and rebuild of the Direct3D 11 back end.
namespace DiVod {

int Graphics_D3D11_Startup();
int Graphics_D3D11_Teardown();
int GraphicsSystem_D3D11_ReleaseDevice_PF();
// The device objects of every live handle, released before the device goes and made again on
// the new one (graphs through the graph textures; a graph bound to a movie is refilled by it).
int Graphics_D3D11_ReleaseHandleObjects();
int Graphics_D3D11_RecreateHandleObjects();
int GraphicsSystem_D3D11_RebuildDevice_PF(int mode, int width, int height, int colourBits, int refreshRate);
int GraphicsSystem_D3D11_ReapplyDeviceState_PF();

}  // namespace DiVod
