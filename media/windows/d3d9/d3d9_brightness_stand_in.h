#pragma once

// stand-in until the Direct3D 11 back end's colour function lands (it shares it with the
// Direct3D 9 brightness volume): the colour of the same hue at full brightness.
#include <cstdint>

namespace DiVod {

// Inputs 0 or more (above 255 counts as 255); every grey and black give white.
void Graphics_MaximizeRgbBrightness(int red, int green, int blue, uint8_t* outRed, uint8_t* outGreen,
                                    uint8_t* outBlue);

}  // namespace DiVod
