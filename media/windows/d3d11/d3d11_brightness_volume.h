#pragma once

// The colour of the same hue at full brightness, shared by both Direct3D back ends, and the
// Direct3D 11 volume texture that holds it for the model shaders.
#include <d3d11.h>

#include <cstdint>

namespace DiVod {

// Inputs 0 or more (above 255 counts as 255); every grey and black give white.
void Graphics_MaximizeRgbBrightness(int red, int green, int blue, uint8_t* outRed, uint8_t* outGreen,
                                    uint8_t* outBlue);

// 128 x 128 x 128 texels: texel (x, y, z) holds the colour of input (2x, 2y, 2z) in the bytes
// blue, green, red, 255; inputs all below 16 hold white.
struct D3D11BrightnessVolume {
  ID3D11Texture3D* texture;
  ID3D11ShaderResourceView* view;
};
extern D3D11BrightnessVolume g_D3D11BrightnessVolume;

// 0, or -1 without a device or on failure (nothing left behind).
int Graphics_D3D11_CreateBrightnessVolume();
int Graphics_D3D11_ReleaseBrightnessVolume();

}  // namespace DiVod
