#pragma once

// stand-in until the hardware back ends' graph-image dispatchers, derivation into a given handle
// and the shape drawing land: the calls that graph loading, transfer and read-back make into
// them, answering as with no Direct3D device (nothing to decode, nothing copied, no lock) and as
// if no shape were drawn; the derivation is done here over the public graph records.

#include "media/graphics/graphics_hardware.h"
#include "media/graphics/rect_clip.h"

namespace DiVod {

struct BASEIMAGE;
struct GraphHandleData;

// The current draw target (graph handle, or -2 / -4 for the back and front screen); defined by
// the draw target's module.
int DrawScreen_GetTarget();


}  // namespace DiVod
