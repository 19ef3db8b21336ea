#pragma once

// Start and end of the graphics front end, the choice of graphics API made at each start, the
// options that shape the device (refused once the library has started) and the per-API
// dispatchers of the start and end. A dispatcher (suffix _PF) switches on g_GraphicsApiType:
// Direct3D 9 and Direct3D 11 run their bodies, the software renderer does its own work or nothing.

#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"

namespace DiVod {

// Called by the library start and end and by the screen-mode change.
int GraphicsSystem_Initialize();
int GraphicsSystem_Terminate();
int GraphicsSystem_InitializeDevice_PF();
// The device start that GraphicsSystem_Initialize calls: GraphicsSystem_InitializeDevice_PF, which
// starts the back end and writes what the device offers into the state record.
using GraphicsDeviceStart = int (*)();
extern GraphicsDeviceStart g_GraphicsInitializeDevice;
int GraphicsSystem_SetupAfterInit_PF();
int GraphicsSystem_TerminateDevice_PF();

// Options before the library start: -1 without effect once it has started, else 0.
int GraphicsConfig_SetUseHardware(int useHardware);
int GraphicsConfig_SetUseDirect3D11(int allow);
int GraphicsConfig_SetHardwareAcceleration(int on);
int GraphicsConfig_SelectGraphicsApi(int api);
int GraphicsConfig_SetWaitVSync(int wait);
// The Direct3D 9 back end's option: turns hardware rendering on and Direct3D 11 off, and stores
// whether Direct3D 9Ex may be used.
int Graphics_D3D9_ChooseDirect3D9Ex(int allow9Ex);

// Options at any time.
int GraphicsConfig_SetUseGdi(int on);
int GraphicsConfig_GetWaitVSync();
int GraphicsSystem_GetGdiUseFlag_PF();
void* GraphicsSystem_GetDDraw7Object_PF();

// The no-Direct3D-11 flag (1: Direct3D 11 is not tried).
int GraphicsConfig_GetNoDirect3D11();

// The fields of the state record that the window reads.
int GraphicsSystem_IsSoftwareRendererConfigured();
int GraphicsSystem_IsHardwareInUse();
int GraphicsSystem_IsBusy();
int GraphicsSystem_GetApiType();  // GraphicsApiType
int GraphicsSystem_IsModeChanging();
int GraphicsSystem_GetSizeBeforeModeChange(int* width, int* height);
int GraphicsSystem_IsEmulation320();
// 1 with the colour when a background colour is set, else 0.
int GraphicsSystem_GetBackgroundColor(int* red, int* green, int* blue);

// What the start and end need of the neighbouring modules of the front end: the software
// screens, the draw-state reset, the clear and present of the screen, the lights and the work
// buffers of drawing and of graph creation.
int SoftScreen_Create();
int SoftScreen_Release();
int DrawState_ResetDefaults();
// area: left, top, right, bottom, or null for the whole draw target.
int DrawScreen_Clear(const int* area);
int DrawScreen_Present_PF();
// Deletes every light and the default light, whose handle becomes -1.
int Light_DeleteAllAndDefault();
// Frees the primitive vertex buffer and the draw-work buffers and clears their pointers and sizes.
int DrawWork_FreeBuffers();
// Frees the work buffers of graph creation.
int GraphCreate_FreeWorkBuffers();

}  // namespace DiVod
