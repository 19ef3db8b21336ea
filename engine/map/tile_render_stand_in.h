#pragma once

// The least of the pre-rendered tile drawing that the map chip write command needs until that
// drawing is built: the drawing mode of the map (1 = the layers are pre-rendered) and the flag that
// asks the renderer to rebuild the pre-rendered layers.

#include <cstdint>

inline constexpr int32_t kPreRenderedDrawingMode = 1;

extern int32_t MapDrawingMode;
// Set when tiles changed; the renderer rebuilds the pre-rendered layers and clears it.
extern bool TilesChangedFlag;
