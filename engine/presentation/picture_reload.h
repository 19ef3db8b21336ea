#pragma once

// Picture graphics after a reset of the graphics device. Mode 0 (the library's restore callback)
// refills the cached images in their graphs, whose handles stay valid; mode 1 (after a change of
// screen mode) makes them anew and gives every picture its graphs, cells and filters again. Both
// remake the screen snapshot graphs, let movie pictures pick up where they were and play the
// screen mask back.

#include <cstdint>

inline constexpr int32_t kReloadRefill = 0;
inline constexpr int32_t kReloadRemake = 1;

void ReloadPictureGraphics(int32_t mode);
