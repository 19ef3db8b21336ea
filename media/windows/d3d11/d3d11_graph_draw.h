#pragma once

// Graphs drawn under Direct3D 11: every draw piece of a graph becomes one quad of two triangles
// in the pending vertex batch, unscaled or stretched (mirrored when the corners are reversed),
// clipped to the draw area by moving its corners and their texture coordinates, and with a blend
// graph laid over the graph's own pixels. Also the draw settings these draws take from the
// front end: the vertex colour, the blend graph and the draw area.
#include <cstdint>

namespace DiVod {

struct GraphHandleData;

int Graphics_Hardware_D3D11_DrawGraphUnscaled_PF(int x, int y, float xF, float yF, GraphHandleData* graph,
                                                 GraphHandleData* blendGraph, int flags, int integerCoords);
// -1 for a destination of zero width or height.
int Graphics_Hardware_D3D11_DrawGraphStretched_PF(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F,
                                                  float y2F, GraphHandleData* graph, GraphHandleData* blendGraph,
                                                  int flags, int integerCoords);

// The vertex colour of 2D drawing: the draw brightness with alpha 255 in blend mode 0, else the
// blend parameter, in the byte order of the device's vertex colours.
uint32_t Graphics_D3D11_PackDrawDiffuseColor();
int Graphics_Hardware_D3D11_UpdateDiffuseColor_PF();
int Graphics_Hardware_D3D11_SetBlendGraphTexture_PF(GraphHandleData* blendGraph, int type, const int* params);
// Viewport and draw-area matrix from the front end's draw area; -1 for an empty area.
int Graphics_Hardware_D3D11_ApplyDrawArea_PF();
// Writes the projection of the front end's transform state, composed with the draw-area matrix,
// into the transform registers: 0, or -1 without a device or its transform registers.
int Graphics_D3D11_CommitDrawAreaProjection();
// The same write for the front end: 0.
int Graphics_Hardware_D3D11_CommitProjectionMatrix_PF();

}  // namespace DiVod
