#pragma once

// The eight-coordinate rectangles both Direct3D back ends draw in their filter passes, apart only
// in the -0.5 shift of the Direct3D 9 positions: the bicubic and Lanczos-3 rescaling with the
// registers of the resampling shader, and the rows a Gaussian pass 0 fills below its rectangle.
#include <cstdint>

#include "media/image/graph_filter.h"

namespace DiVod {

// One corner of a rectangle given with eight texture coordinate sets (84 bytes, the Direct3D 9
// vertex format XYZRHW | DIFFUSE | TEX8).
struct FilterVertex8 {
  float x, y, z, rhw;
  uint32_t diffuse;
  float uv[8][2];
};
static_assert(sizeof(FilterVertex8) == 84, "the eight-coordinate vertices");

// The resampling shader's float4 registers, tw and th the source's texture size, step 2 / tw for
// bicubic and 1 / tw for Lanczos-3, (pw, ph) the picture's size:
// - Direct3D 9 (count 3): c0 = (tw, th, 0, 0), c1 = (step, 0, 0, 0), c2 = picture;
// - Direct3D 11 (count 2): register 0 = (tw, th, step, 0), register 1 = picture;
// picture = (1 / tw, 1 / th, pw - 1, ph - 1): the shader clamps its reads to the picture's last
// column and row (Direct3D 9 reads at texture coordinates, from the reciprocals).
struct FilterRegisters_Resample {
  float registers[3][4];
  int count;
};

// Rescaling: the source's picture into width x height at the pass target's origin. The picture
// lies at the texture's origin (a graph placed elsewhere in its texture is gathered into a work
// target first); the texture beyond it is padding that the shader never reads.
// Fills the registers and the corners for the API (1 Direct3D 9, whose positions are shifted by
// -0.5; 2 Direct3D 11). Texture sets: bicubic 0-3 at dx = -1.5 and 4-7 at dx = -0.5, each group
// with dy = -1.5, -0.5, 0.5, 1.5; Lanczos-3 0-5 at dx = -0.5, dy = -2.5 to 2.5, 6 and 7 zero.
// 0, or -1 when the source (graph or ShadowMap) has no size.
int Filter_PrepareResample(int api, int sourceHandle, int width, int height, int lanczos,
                           FilterRegisters_Resample* registers, FilterVertex8* vertices);

// The rows of the pass target from the bottom of the pass's rectangle down to targetHeight, each
// drawn from the last source row of the pass (texture size tw x th) in texture set 0, for the API.
void Filter_RowFillVertices(int api, const FilterJob* pass, int tw, int th, int targetHeight, FilterVertex8* vertices);

}  // namespace DiVod
