#pragma once

// Software draw paths: the thin layer that hands the drawing calls' geometry to the software
// renderer (MemImg_*), drawing into the current software target with the software blend image,
// and the four software screen images that the software renderer draws into when the target is a
// screen. Pixels are the software renderer's business: it reads the blend mode, parameter,
// brightness and clip rectangle the draw settings gave it.

#include <cstddef>
#include <cstdint>

namespace DiVod {

struct GraphHandleData;
struct MEMIMG;

// Graph draws; corners of quads are top-left, top-right, bottom-left, bottom-right of the image.
int SoftDraw_Graph(int x, int y, const GraphHandleData* graph, int transparent);
int SoftDraw_GraphStretched(int x1, int y1, int x2, int y2, const GraphHandleData* graph, int transparent);
int SoftDraw_GraphRotated(float x, float y, double scale, double angle, const GraphHandleData* graph,
                          int transparent, int mirrorX, int mirrorY);
int SoftDraw_GraphRotatedF(float x, float y, float scale, float angle, const GraphHandleData* graph,
                           int transparent, int mirrorX, int mirrorY);
int SoftDraw_GraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                       const GraphHandleData* graph, int transparent);
int SoftDraw_GraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        const GraphHandleData* graph, int transparent);
// The tile grid of the hardware tiler, with the draw area narrowed to the rectangle meanwhile.
// -1 for a graph of no size.
int SoftDraw_GraphTiled(int x1, int y1, int x2, int y2, double originX, double originY, double scale,
                        double angle, const GraphHandleData* graph, int transparent);

// Shapes in one colour (a value of Color_PackScreen).
int SoftDraw_FillBox(int x1, int y1, int x2, int y2, uint32_t color);
int SoftDraw_FrameBox(int x1, int y1, int x2, int y2, uint32_t color);
int SoftDraw_Line(int x1, int y1, int x2, int y2, uint32_t color);
int SoftDraw_Circle(int x, int y, int radius, uint32_t color, int fill);
// Rings: -1 when the span buffer cannot be made (or, for the oval, the spans).
int SoftDraw_ThickCircle(int x, int y, int radius, uint32_t color, int thickness);
int SoftDraw_Oval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill);
int SoftDraw_ThickOval(int x, int y, int radiusX, int radiusY, uint32_t color, int thickness);
// Corners in outline order.
int SoftDraw_QuadShape(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color,
                       int fill);
int SoftDraw_Triangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);

// The screen images at the screen size (16-bit R5G6B5 with 16 colour bits, else 32-bit); the main
// one filled with the background colour and made the software target. -1, with nothing left
// set up, when an image cannot be made.
int SoftScreen_Create();
int SoftScreen_Release();
// The image a software draw into `graph` writes to, or null when the graph cannot be a software
// target (its image has an alpha plane). Asked before the draw target changes, so a refused
// target leaves the old one in place.
MEMIMG* SoftScreen_TargetImageOfGraph(GraphHandleData* graph);

// Grows draw-work buffer `index` (0-2) to at least `size` bytes, keeping its content: 0, or -1 for
// a bad index or a failed allocation (the buffer then stays as it was).
int DrawWork_ReserveBuffer(int index, size_t size);
// Frees the draw-work and primitive buffers and clears their pointers and sizes (graphics end).
int DrawWork_FreeBuffers();

}  // namespace DiVod
