#pragma once

// Graphs scaled, mirrored and turned about their centre under Direct3D 11. The exact member takes
// sine and cosine from the maths library and, under point sampling, places the quad so that its
// texels land on whole pixels; the fast member takes them from the lookup table.
#include <cstdint>

namespace DiVod {

struct GraphHandleData;

int Graphics_Hardware_D3D11_DrawGraphRotated_PF(int x, int y, float xF, float yF, double scale, double angle,
                                                GraphHandleData* graph, GraphHandleData* blendGraph,
                                                int flags, int mirrorX, int mirrorY, int integerFlag);
int Graphics_Hardware_D3D11_DrawGraphRotatedFast_PF(int x, int y, float xF, float yF, float scale,
                                                    float angle, GraphHandleData* graph,
                                                    GraphHandleData* blendGraph, int flags, int mirrorX,
                                                    int mirrorY, int integerFlag);

// Where a graph turns: the screen centre, the graph point placed on it, whether a one-piece graph
// may be drawn from two corners, and whether the snapping rule applies.
struct D3D11RotationCentre {
  float cx, cy, ox, oy;
  int symmetric, fractional;
};
// The exact member's placement of a width x height graph for the int and float position, the
// sampling mode (0 point) and the scale.
D3D11RotationCentre Graphics_D3D11_RotationCentre(int x, int y, float xF, float yF, int width, int height,
                                                  float widthF, float heightF, int sampleMode, double scale);
// The snapping rule: the transformed corners top-left, top-right, bottom-left, bottom-right of a
// piece move half a pixel up or left when their edges stand on whole pixels.
void Graphics_D3D11_SnapRotatedCorners(float xs[4], float ys[4]);

}  // namespace DiVod
