#pragma once

// The float4 constants the hardware colour filters hand their shaders, the same on Direct3D 9 and
// Direct3D 11 (both compile one set of filter shaders): the registers the filter's definition
// names, then the integer forms of the software filter's arithmetic, so that a shader truncates
// where the software filter does.
#include <cstdint>

#include "media/image/color_value.h"

namespace DiVod {

struct FilterJob;
using FilterRegisters = float[4];

// Where a graph's first piece lies in its texture (the shaders read extra graphs texel by texel).
void FilterRegisters_PiecePosition(int graph, float* x, float* y);

void FilterRegisters_Mono(float cb, float cr, FilterRegisters out[2]);
// Registers 0-3 of the bright clip without the keep-destination fields (register 1.w and 3.xy).
void FilterRegisters_BrightClip(float threshold, const ColorF* fillColor, FilterRegisters out[4]);
void FilterRegisters_BrightnessScale(int minimum, int maximum, FilterRegisters out[2]);
void FilterRegisters_Hsb(float hue, float saturation, float brightness, FilterRegisters out[3]);
void FilterRegisters_Level(float minimum, float maximum, float outMin, float outMax, FilterRegisters out[2]);
void FilterRegisters_TwoColor(float threshold, const ColorF* below, const ColorF* above, FilterRegisters out[4]);
void FilterRegisters_GradientMap(int gradientGraph, FilterRegisters out[2]);
void FilterRegisters_Replacement(uint32_t target, uint32_t replacement, FilterRegisters out[2]);
// The YUV conversion's registers, register 1.xy holding (originX, originY), the pixel the shader
// counts the rectangle from, registers 4-7 how the planes' bytes are read. A UV graph below 0
// takes each pixel's chroma from the source pixel itself (U in green, V in red). -1 when the
// conversion is refused (an invalid source or UV graph, or an alpha form whose rectangle is not the
// whole left half), 0 when the UV size fits no layout (nothing to draw), 1 when the registers are
// written.
int FilterRegisters_YuvToRgb(const FilterJob* job, int uvGraph, int originX, int originY,
                             FilterRegisters out[8]);

}  // namespace DiVod
