#pragma once

// The software renderer's image blits: a whole source MEMIMG drawn onto a target at its own size
// (MemImg_DrawAt) or scaled and mirrored into a rectangle (MemImg_DrawStretched), under the draw
// state with the caller's transparent flag and an optional blend graph (an 8-bit image aligned
// with the source). Requests that cannot be drawn return without touching the target.

#include "media/graphics/rect_clip.h"
#include "media/soft/mem_image.h"

namespace DiVod {

// Both return 0; nobody uses the result.
int MemImg_DrawAt(MEMIMG* target, const MEMIMG* source, int x, int y, int transparentFlag,
                  const MEMIMG* blendGraph);
int MemImg_DrawStretched(MEMIMG* target, const MEMIMG* source, const IntRect* rect, int transparentFlag,
                         const MEMIMG* blendGraph);

}  // namespace DiVod
