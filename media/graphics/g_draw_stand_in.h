#pragma once

// stand-in until the mask screen lands: it is never in use, so no masked draw is opened. The
// drawing paths reach the draw settings, transforms, graph creation and movies through their
// own headers, gathered here for them.

#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/transform.h"
#include "media/sound/movie_frame_seam.h"

namespace DiVod {

int MaskScreen_BeginMaskedDraw(int left, int top, int right, int bottom);
int MaskScreen_EndMaskedDraw(int left, int top, int right, int bottom);

}  // namespace DiVod
