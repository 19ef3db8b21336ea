#pragma once

#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_mode.h"

// The operations the window, system and input modules call into graphics: the screen mode and
// rebuild operations come from the headers above; the window's switch of the Direct3D 11 swap
// chain between window and full screen is the back end's own (a no-op without a swap chain).
namespace DiVod {

int Graphics_D3D11_TargetWindow_SetFullscreen(int flag);

}  // namespace DiVod
