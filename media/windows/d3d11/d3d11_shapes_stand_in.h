#pragma once
// stand-in: the filled and outlined boxes of the Direct3D 11 back end, until its shape drawing
// lands. Both queue untextured triangles in the pending batch.
#include <cstdint>

namespace DiVod {

int Graphics_Hardware_D3D11_FillBox_PF(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Hardware_D3D11_FrameBox_PF(int x1, int y1, int x2, int y2, uint32_t colour);

}  // namespace DiVod
