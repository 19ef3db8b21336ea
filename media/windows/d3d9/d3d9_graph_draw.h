#pragma once

// Graphs drawn under Direct3D 9: every draw piece of a graph becomes one quad of two triangles
// (corners 0, 1, 2, 3, 2, 1) in the pending vertex batch, unscaled or stretched (mirrored when
// the corners are reversed), placed at the float position minus 0.5, clipped to the draw area by
// clamping its corners and moving their texture coordinates, and with a blend graph laid over the
// graph's own pixels. The colour goes only into the first vertex of each triangle: 2D drawing is
// flat-shaded.
namespace DiVod {

struct GraphHandleData;

// One corner of a graph quad: screen position, texture position, blend-graph position.
struct D3D9GraphCorner {
  float x, y, u, v, blendU, blendV;
};

// Appends one quad of the texture count's layout (1: x, y, z, rhw, colour, u, v; 2: x, y, z,
// rhw, colour, specular, blend u, v, u, v). -1 without room in the batch.
int Graphics_D3D9_WriteGraphQuad(int textureCount, const D3D9GraphCorner corners[4]);

// -1 without a device.
int Graphics_Hardware_D3D9_DrawGraphUnscaled_PF(int x, int y, float xF, float yF, GraphHandleData* graph,
                                                GraphHandleData* blendGraph, int transparent, int integerCoords);
// -1 without a device or for integer corners of zero width or height.
int Graphics_Hardware_D3D9_DrawGraphStretched_PF(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F,
                                                 float y2F, GraphHandleData* graph, GraphHandleData* blendGraph,
                                                 int transparent, int integerCoords);

}  // namespace DiVod
