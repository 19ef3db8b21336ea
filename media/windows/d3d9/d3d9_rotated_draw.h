#pragma once

// Graphs drawn turned and scaled about their centre under Direct3D 9, optionally mirrored: every
// draw piece becomes one quad in the vertex batch, unclipped (the scissor rectangle keeps it in
// the draw area). Under nearest sampling the exact draw picks its centre so that whole positions
// land on whole pixels, and moves quads that a quarter turn leaves axis-aligned by half a pixel.
namespace DiVod {

struct GraphHandleData;

// Where the graph's centre goes and the half size its corners are measured from. `centred`: the
// quad is symmetric about the centre, so a one-piece graph needs only two corners transformed.
struct D3D9RotationCentre {
  float cx, cy, hw, hh;
  bool centred, fractional;
};
D3D9RotationCentre Graphics_D3D9_RotationCentre(int x, int y, float xF, float yF, const GraphHandleData* graph,
                                                int sampleMode, double scale);

// -1 without a device or for scale 0.0. A mirror flag mirrors only when it is exactly 1.
int Graphics_Hardware_D3D9_DrawGraphRotated_PF(int x, int y, float xF, float yF, double scale, double angle,
                                               GraphHandleData* graph, GraphHandleData* blendGraph, int transparent,
                                               int mirrorX, int mirrorY, int reserved);
int Graphics_Hardware_D3D9_DrawGraphRotatedFast_PF(int x, int y, float xF, float yF, float scale, float angle,
                                                   GraphHandleData* graph, GraphHandleData* blendGraph,
                                                   int transparent, int mirrorX, int mirrorY, int reserved);

}  // namespace DiVod
