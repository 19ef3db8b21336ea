#pragma once

// Graph drawing: a graph put on the current draw target at its own size, stretched, mirrored, cut
// out, rotated and scaled, on four free corners, tiled, as textured quads and as caller-built
// vertices. Every call runs one prologue (library, empty draw area, inactive window, graph and
// blend graph, movie frame), then hands the geometry to the hardware dispatcher of a texture graph
// or to the software path of a memory graph. The mask screen and the subtractive-blend emulation
// bracket the draw only when they are in force, over the rectangle the draw touches.

#include <cstdint>
#include <vector>

namespace DiVod {

struct BASEIMAGE;
struct GraphHandleData;

// The vertex of caller-built primitives; the hardware back ends copy it unchanged.
struct Vertex2D {
  float x, y, z, rhw;
  uint8_t blue, green, red, alpha;
  float u, v;
};
static_assert(sizeof(Vertex2D) == 28, "x, y, z, rhw, four colour bytes, u, v");

// A list of textured quads of one graph: 4 x count vertices of x, y, u, v; a quad's vertices are
// the image's top-left, top-right, bottom-left and bottom-right.
struct TexturedQuadBatch {
  int count;
  const float* vertices;
  int graph;
  int transparent;
};

int Draw2D_Graph(int x, int y, int graph, int transparent);
int Draw2D_GraphF(float x, float y, int graph, int transparent);
int Draw2D_GraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent);
int Draw2D_GraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparent);
int Draw2D_GraphMirrored(int x, int y, int graph, int transparent, int mirrorX, int mirrorY);
int Draw2D_GraphMirroredF(float x, float y, int graph, int transparent, int mirrorX, int mirrorY);
int Draw2D_GraphRect(int x, int y, int sourceX, int sourceY, int width, int height, int graph,
                     int transparent, int mirrorX, int mirrorY);
int Draw2D_GraphRectF(float x, float y, int sourceX, int sourceY, int width, int height, int graph,
                      int transparent, int mirrorX, int mirrorY);
int Draw2D_GraphRectStretchedF(float x1, float y1, float x2, float y2, int sourceX, int sourceY, int width,
                               int height, int graph, int transparent);
int Draw2D_GraphRotated(float x, float y, double scale, double angle, int graph, int transparent, int mirrorX,
                        int mirrorY);
int Draw2D_GraphRotatedFast(float x, float y, float scale, float angle, int graph, int transparent,
                            int mirrorX, int mirrorY);
int Draw2D_GraphRotatedPivot(int x, int y, int pivotX, int pivotY, double scaleX, double scaleY, double angle,
                             int graph, int transparent, int mirrorX, int mirrorY);
int Draw2D_GraphRotatedPivotFast(int x, int y, int pivotX, int pivotY, float scaleX, float scaleY,
                                 float angle, int graph, int transparent, int mirrorX, int mirrorY);
// Corners: top-left, top-right, bottom-right, bottom-left.
int Draw2D_GraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      int graph, int transparent);
// -1 for a graph of no size (nothing to tile).
int Draw2D_GraphTiled(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle,
                      int graph, int transparent);
// The same with an origin that may lie between graph pixels: a caller that cuts the rectangle of a
// turned grid moves the origin by the centre's move turned into the grid's axes, which is seldom
// whole, and keeps every tile where the uncut rectangle put it.
int Draw2D_GraphTiledF(int x1, int y1, int x2, int y2, double originX, double originY, double scale,
                       double angle, int graph, int transparent);
int Draw2D_GraphWithBlendGraph(int x, int y, int graph, int transparent, int blendGraph, int borderParam,
                               int borderRange);
int Draw2D_BaseImage(int x, int y, BASEIMAGE* image);
int Draw2D_TexturedQuads(const TexturedQuadBatch* batch);
// A lit 3-D vertex, in world space: position, normal, diffuse and specular colours (bytes red,
// green, blue, alpha), two texture coordinate sets. Both devices take it as it is.
struct Vertex3D {
  float x, y, z;
  float nx, ny, nz;
  uint8_t diffuse[4];
  uint8_t specular[4];
  float u, v;
  float su, sv;
};
static_assert(sizeof(Vertex3D) == 48, "position, normal, two colours, two coordinate sets");

// Triangles (three vertices each) drawn through the world, view and projection, lit by the
// lights and the material, fogged and culled by the front end's settings, and textured by graph
// (-1: none). 0, or -1 for an invalid graph or without hardware rendering.
int Draw3D_Polygon(const Vertex3D* vertices, int polygonCount, int graph, int transparent);
// The vertices with their colours' red and blue bytes swapped, for devices that read blue first,
// written into `into`, which keeps its room from one draw to the next; into's data.
const Vertex3D* Vertex3D_BlueFirst(const Vertex3D* vertices, int count, std::vector<Vertex3D>* into);

// graph -5: no texture.
int Draw2D_PrimitiveVertices(const Vertex2D* vertices, int count, int primitiveType, int graph,
                             int transparent);

// The cores the public calls share.
int Draw2D_GraphRotatedPivotCore(float x, float y, float pivotX, float pivotY, double scaleX, double scaleY,
                                 double angle, int graph, int transparent, int mirrorX, int mirrorY,
                                 int halfPixel);
int Draw2D_GraphRotatedPivotFastCore(float x, float y, float pivotX, float pivotY, float scaleX, float scaleY,
                                     float angle, int graph, int transparent, int mirrorX, int mirrorY,
                                     int halfPixel);
int Draw2D_GraphQuadCore(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         int graph, int transparent, int integerCoords);
int Draw2D_GraphTiledHardware(int x1, int y1, int x2, int y2, double originX, double originY, double scale,
                              double angle, GraphHandleData* graph, GraphHandleData* blendGraph,
                              int transparent);
// 0 when a graph of this size may be drawn with the current blend graph, else -1.
int DrawState_CheckBlendGraphSize(const GraphHandleData* graph);

}  // namespace DiVod
