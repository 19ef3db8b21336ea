#pragma once

// Device loss, rebuild and restore, and the screen-mode change built on the rebuild. A rebuild
// keeps the game's graphs and their handles: it deletes only the library's internal graphs,
// makes the device or the software screens again at the (new) mode, makes the mask screen
// again, and runs the restore function with asynchronous loading off so every graph is filled
// again from its source; then the draw target and draw area come back.

#include "media/graphics/graphics_system.h"

namespace DiVod {

// Null installs GraphicsSystem_RestoreAllGraphs.
int GraphicsConfig_SetRestoreCallback(GraphicsRestoreFunction function);
// 1 once a restore function is set (also by SetRestoreCallback(null)).
int GraphicsSystem_HasRestoreCallback();
int GraphicsSystem_RunRestoreCallback();
// Rebuilds with the current mode; always 0.
int GraphicsSystem_RestoreDevice();
// The software renderer's half of a rebuild, after the mode is stored: memory graphs in the new
// colour type when the bits changed, the screens, the mask screen, the draw target, the restore.
int GraphicsSystem_RebuildSoftwareScreens(int previousColorBits);

// Dispatchers on the graphics API.
int GraphicsSystem_RebuildDevice_PF(int changeMode, int width, int height, int colorBits, int refreshRate);
int GraphicsSystem_ReleaseDevice_PF();
int GraphicsSystem_CheckDeviceLost_PF();
int GraphicsSystem_ReapplyDeviceState_PF();

}  // namespace DiVod
