#pragma once

// stand-in until the hardware back ends' graph-image dispatchers, derivation into a given handle
// and the shape drawing land: the calls that graph loading, transfer and read-back make into
// them, answering as with no Direct3D device (nothing to decode, nothing copied, no lock) and as
// if no shape were drawn; the derivation is done here over the public graph records.

#include "media/graphics/rect_clip.h"

namespace DiVod {

struct BASEIMAGE;
struct GraphHandleData;

// 0 filled, 2 the graph is not drawable, negative on failure.
int Graphics_Hardware_FillGraphColor_PF(int graph, int red, int green, int blue, int alpha, int loaderThread);
int Graphics_Hardware_CopyDrawableRect_PF(int destGraph, GraphHandleData* source, int sourceTarget,
                                          int surface, int mipLevel, int sourceWidth, int sourceHeight,
                                          int x1, int y1, int x2, int y2, int destX, int destY);
int Graphics_Hardware_LockDrawScreenRead_PF(const IntRect* rect, BASEIMAGE* out, int target,
                                            GraphHandleData* graph, int surface, int mipLevel, int flag1,
                                            int flag2);
int Graphics_Hardware_UnlockDrawScreenRead_PF();
// The current draw target (graph handle, or -2 / -4 for the back and front screen); defined by
// the draw target's module.
int DrawScreen_GetTarget();


}  // namespace DiVod
