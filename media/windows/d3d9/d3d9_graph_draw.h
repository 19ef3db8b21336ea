#pragma once

// Graphs drawn under Direct3D 9: every draw piece of a graph becomes one quad of two triangles
// (corners 0, 1, 2, 3, 2, 1) in the pending vertex batch, unscaled or stretched (mirrored when
// the corners are reversed), placed at the float position minus 0.5, clipped to the draw area by
// clamping its corners and moving their texture coordinates, and with a blend graph laid over the
// graph's own pixels. The colour goes only into the first vertex of each triangle: 2D drawing is
// flat-shaded.
namespace DiVod {

struct GraphHandleData;
struct GraphDrawPiece;

// One corner of a graph quad: screen position, texture position, blend-graph position.
struct D3D9GraphCorner {
  float x, y, u, v, blendU, blendV;
};

// Appends one quad of the texture count's layout (1: x, y, z, rhw, colour, u, v; 2: x, y, z,
// rhw, colour, specular, blend u, v, u, v), corners 0, 1, 2, 3, 2, 1. The colour goes into the
// first vertex of each triangle, or into all six when asked. -1 without room in the batch.
int Graphics_D3D9_WriteGraphQuad(int textureCount, const D3D9GraphCorner corners[4],
                                 bool colourInAll = false);

// The flags word of a graph draw: textured, the transparency flag, the graph format's alpha bits,
// and pixel-exact when asked.
unsigned Graphics_D3D9_GraphPrepareFlags(const GraphHandleData* graph, int transparent, bool pixelExact);
// Whether a blend texture is bound but no blend graph was given to take its coordinates from: a
// caller error, refused before anything changes.
bool Graphics_D3D9_BlendGraphMissing(const GraphHandleData* blendGraph);
// Opens a scene, binds the first draw piece's texture and prepares the draw when anything changed:
// the batch's texture count afterwards, or -1 when the piece has no texture or the blend graph is
// missing.
int Graphics_D3D9_BeginGraphDraw(GraphHandleData* graph, GraphHandleData* blendGraph, unsigned flags);
// The blend piece that goes with draw piece `index`: the blend graph's piece of the same index
// when both graphs have as many pieces, else its first.
const GraphDrawPiece* Graphics_D3D9_BlendPieceFor(const GraphHandleData* graph,
                                                  const GraphHandleData* blendGraph, int index);
// The blend coordinates of a graph pixel: the blend graph lies on the graph pixel for pixel, its
// piece measured from that piece's top-left corner.
void Graphics_D3D9_BlendCoordinates(const GraphDrawPiece& blendPiece, float graphX, float graphY,
                                    D3D9GraphCorner* corner);
// The head of every piece's quad: binds the piece's texture (with two textures the blend piece's
// as well) and brings the stages up to date: rebuilt when the binding asks for it, else the
// textures bound again when they changed. Then a pending model mesh is drawn, so it lands
// beneath the quad.
void Graphics_D3D9_BeginPieceQuad(int textureCount, const GraphDrawPiece& piece,
                                  const GraphDrawPiece* blendPiece);

// -1 without a device.
int Graphics_Hardware_D3D9_DrawGraphUnscaled_PF(int x, int y, float xF, float yF, GraphHandleData* graph,
                                                GraphHandleData* blendGraph, int transparent, int integerCoords);
// -1 without a device or for integer corners of zero width or height.
int Graphics_Hardware_D3D9_DrawGraphStretched_PF(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F,
                                                 float y2F, GraphHandleData* graph, GraphHandleData* blendGraph,
                                                 int transparent, int integerCoords);

}  // namespace DiVod
