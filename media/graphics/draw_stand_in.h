#pragma once

#include <cstdint>

// Stand-in for the graphics front end's drawing calls until that module is built: they answer
// as the library does before graphics have started (nothing drawn, an empty draw area, -1).
namespace DiVod {

int Draw2D_Box(int x1, int y1, int x2, int y2, uint32_t color, int fill);

}  // namespace DiVod
