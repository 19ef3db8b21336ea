#pragma once

#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_mode.h"

// stand-in until the Direct3D 11 back end lands: the window's switch of its swap chain between
// window and full screen, which has no swap chain to switch yet. The screen mode and rebuild
// operations the window and system modules call come from the headers above.
namespace DiVod {

int Graphics_D3D11_TargetWindow_SetFullscreen(int flag);

}  // namespace DiVod
