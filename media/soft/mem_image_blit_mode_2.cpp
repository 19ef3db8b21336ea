/*
 * Instantiates the unscaled and the scaled loop selectors for blend mode 2.
 */
#include "media/soft/mem_image_blit_loops.h"

namespace DiVod::MemImgBlit {

template BlitLoop LoopOfMode<UnscaledLoop, 2>(int, int, bool, bool, bool);
template BlitLoop LoopOfMode<ScaledLoop, 2>(int, int, bool, bool, bool);

}  // namespace DiVod::MemImgBlit
