#pragma once

#include <cstdint>

#include "media/image/color_data.h"

// Colours into pixel values and back: the colour value of the drawing calls, packing and
// unpacking for any ColorData, the float colour record and half-float conversion. No state.
namespace DiVod {

// Red, green, blue, alpha; 1.0 is full intensity.
struct ColorF {
  float red;
  float green;
  float blue;
  float alpha;
};

ColorF Color_MakeF(float red, float green, float blue, float alpha);

// With hardware rendering 0xFF000000 | red << 16 | green << 8 | blue; otherwise a pixel of the
// software renderer's standard screen format (R5G6B5 at 16 bits, else XRGB8).
uint32_t Color_PackScreen(int red, int green, int blue);
// All three outputs are required. 0.
int Color_UnpackScreen(uint32_t colour, int* red, int* green, int* blue);

// A pixel value of cd (a palette index for a 1-byte format: the nearest entry).
uint32_t ColorData_PackColor(const ColorData* cd, int red, int green, int blue, int alpha);
// Any output may be null. A channel of width 0 reads as 0. 0.
int ColorData_UnpackColor(const ColorData* cd, uint32_t value, int* red, int* green, int* blue, int* alpha);

// 0xAARRGGBB from the low byte of each argument.
uint32_t Color_PackARGB(int red, int green, int blue, int alpha);

// IEEE binary16 in the low 16 bits of an int. Subnormal halves convert by value, infinities and
// NaNs stay what they are; floats beyond the half range become infinity, those below the normal
// half range become 0. The mantissa is truncated, not rounded.
float Color_HalfToFloat(int halfBits);
int Color_FloatToHalf(float value);

}  // namespace DiVod
