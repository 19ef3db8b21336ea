// The drawing dispatchers: each hands the call to the back end of the API in use, whose body draws
// a deferred model mesh before it adds vertices of its own; the software renderer (and an API
// without a body) answers 0. The pending vertices of Direct3D 11 are drawn on request.
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_hardware.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_save.h"
#include "media/windows/d3d11/d3d11_free_quad.h"
#include "media/windows/d3d11/d3d11_graph_draw.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d11/d3d11_rotated_draw.h"
#include "media/windows/d3d11/d3d11_shapes.h"
#include "media/windows/d3d11/d3d11_textured_quads.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"
#include "media/windows/d3d9/d3d9_caller_vertices.h"
#include "media/windows/d3d9/d3d9_free_quad.h"
#include "media/windows/d3d9/d3d9_graph_draw.h"
#include "media/windows/d3d9/d3d9_render_target.h"
#include "media/windows/d3d9/d3d9_rotated_draw.h"
#include "media/windows/d3d9/d3d9_shapes.h"
#include "media/windows/d3d9/d3d9_textured_quads.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"

namespace DiVod {

// Passes the flush to whichever Direct3D back end is active and returns its result. With another
// API there is nothing to flush here, and the answer is 0. This function is not part of the
// g_DrawHardware table, so it is called by name.
int Graphics_Hardware_FlushPendingVertices_PF(int fromLoaderThread) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_FlushPendingVertices_PF(fromLoaderThread);
  return g_GraphicsApiType == GraphicsApi_D3D11 ? Graphics_D3D11_FlushPendingVertices(fromLoaderThread) : 0;
}

// Integer and float positions travel side by side, together with integerCoords. Nothing here
// converts one into the other or checks that they agree, so the back end receives exactly what the
// caller gave.
int Graphics_Hardware_DrawGraphUnscaled_PF(int x, int y, float xF, float yF, GraphHandleData* graph,
                                           GraphHandleData* blendGraph, int transparent, int integerCoords) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawGraphUnscaled_PF(x, y, xF, yF, graph, blendGraph, transparent, integerCoords);
  // Any API other than the two Direct3D ones stops here. A branch for a further API has to stand
  // above this line, since the test turns away every value but D3D11.
  if (g_GraphicsApiType != GraphicsApi_D3D11) return 0;
  return Graphics_Hardware_D3D11_DrawGraphUnscaled_PF(x, y, xF, yF, graph, blendGraph, transparent,
                                                      integerCoords);
}
// Takes two corners in both number forms. They are not sorted here, so a call with x1 = 100 and x2
// = 20 reaches the back end in that order.
int Graphics_Hardware_DrawGraphStretched_PF(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F,
                                            float y2F, GraphHandleData* graph, GraphHandleData* blendGraph,
                                            int transparent, int integerCoords) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawGraphStretched_PF(x1, y1, x2, y2, x1F, y1F, x2F, y2F, graph, blendGraph,
                                                        transparent, integerCoords);
  // The 0 given here means that no back end was called, so a caller cannot take 0 alone as proof
  // that something was drawn.
  if (g_GraphicsApiType != GraphicsApi_D3D11) return 0;
  return Graphics_Hardware_D3D11_DrawGraphStretched_PF(x1, y1, x2, y2, x1F, y1F, x2F, y2F, graph, blendGraph,
                                                       transparent, integerCoords);
}
// Scale and angle stay double all the way to the back end. The reserved argument is forwarded too,
// so the parameter lists on both sides have to stay in step.
int Graphics_Hardware_DrawGraphRotated_PF(int x, int y, float xF, float yF, double scale, double angle,
                                          GraphHandleData* graph, GraphHandleData* blendGraph,
                                          int transparent, int mirrorX, int mirrorY, int reserved) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawGraphRotated_PF(x, y, xF, yF, scale, angle, graph, blendGraph, transparent,
                                                      mirrorX, mirrorY, reserved);
  if (g_GraphicsApiType != GraphicsApi_D3D11) return 0;
  return Graphics_Hardware_D3D11_DrawGraphRotated_PF(x, y, xF, yF, scale, angle, graph, blendGraph,
                                                     transparent, mirrorX, mirrorY, reserved);
}
// The same parameters as the rotated draw above, but with scale and angle as float. A double
// passed in is rounded to about seven significant digits before the back end sees it. The
// differing types also keep the two functions from being swapped unnoticed in the table below.
int Graphics_Hardware_DrawGraphRotatedFast_PF(int x, int y, float xF, float yF, float scale, float angle,
                                              GraphHandleData* graph, GraphHandleData* blendGraph,
                                              int transparent, int mirrorX, int mirrorY, int reserved) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawGraphRotatedFast_PF(x, y, xF, yF, scale, angle, graph, blendGraph, transparent,
                                                          mirrorX, mirrorY, reserved);
  if (g_GraphicsApiType != GraphicsApi_D3D11) return 0;
  return Graphics_Hardware_D3D11_DrawGraphRotatedFast_PF(x, y, xF, yF, scale, angle, graph, blendGraph,
                                                         transparent, mirrorX, mirrorY, reserved);
}
// The four corners exist only as floats here, yet integerCoords is still passed on, as in the
// unscaled and stretched draws. Corner order is kept as given.
int Graphics_Hardware_DrawGraphQuad_PF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                       float y4, GraphHandleData* graph, GraphHandleData* blendGraph,
                                       int transparent, int integerCoords) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawGraphQuad_PF(x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph,
                                                   transparent, integerCoords);
  if (g_GraphicsApiType != GraphicsApi_D3D11) return 0;
  return Graphics_Hardware_D3D11_DrawGraphQuad_PF(x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph,
                                                  transparent, integerCoords);
}
// Only the batch pointer is handed over, without a look inside, so a null or empty batch is for
// the back end to deal with. Unlike the other image draws, there is no separate transparent
// argument.
int Graphics_Hardware_DrawTexturedQuads_PF(const TexturedQuadBatch* batch, GraphHandleData* graph,
                                           GraphHandleData* blendGraph) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawTexturedQuads_PF(batch, graph, blendGraph);
  if (g_GraphicsApiType != GraphicsApi_D3D11) return 0;
  return Graphics_Hardware_D3D11_DrawTexturedQuads_PF(batch, graph, blendGraph);
}
// Takes no blend graph, and neither the pointer nor the count is checked here. It has no entry in
// g_DrawHardware, so code that works through the table cannot reach it.
int Graphics_Hardware_DrawPolygon3D_PF(const Vertex3D* vertices, int vertexCount, GraphHandleData* graph,
                                       int transparent) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawPolygon3D_PF(vertices, vertexCount, graph, transparent);
  if (g_GraphicsApiType != GraphicsApi_D3D11) return 0;
  return Graphics_Hardware_D3D11_DrawPolygon3D_PF(vertices, vertexCount, graph, transparent);
}
// The vertex pointer has the type Vertex2D even when is3D is set. The flag therefore has to reach
// the back end unchanged, along with type and pieceIndex.
int Graphics_Hardware_DrawPrimitiveVertices_PF(const Vertex2D* vertices, int count, int type,
                                               GraphHandleData* graph, int transparent, int is3D,
                                               int reserved2, int reserved3, int pieceIndex) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawPrimitiveVertices_PF(vertices, count, type, graph, transparent, is3D, reserved2,
                                                           reserved3, pieceIndex);
  if (g_GraphicsApiType != GraphicsApi_D3D11) return 0;
  return Graphics_Hardware_D3D11_DrawPrimitiveVertices_PF(vertices, count, type, graph, transparent, is3D,
                                                          reserved2, reserved3, pieceIndex);
}

// From here on the shape functions name both APIs and end in a plain return 0, so a further API
// can be added anywhere before that last line. The result is the same as with the early return of
// the image draws. The colour is passed on as the raw 32-bit value, with no conversion between
// APIs.
int Graphics_Hardware_FillBox_PF(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (g_GraphicsApiType == GraphicsApi_D3D9) return Graphics_Hardware_D3D9_FillBox_PF(x1, y1, x2, y2, colour);
  if (g_GraphicsApiType == GraphicsApi_D3D11)
    return Graphics_Hardware_D3D11_FillBox_PF(x1, y1, x2, y2, colour);
  return 0;
}
// Has the same parameter list as FillBox and the line segment, so a mix-up between the three
// compiles without complaint. Corners are passed on unsorted and unclipped.
int Graphics_Hardware_FrameBox_PF(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_FrameBox_PF(x1, y1, x2, y2, colour);
  if (g_GraphicsApiType == GraphicsApi_D3D11)
    return Graphics_Hardware_D3D11_FrameBox_PF(x1, y1, x2, y2, colour);
  return 0;
}
// The two points are end points here and not box corners, so their order and pairing carry the
// direction of the line. Neither is altered on the way.
int Graphics_Hardware_DrawLineSegment_PF(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawLineSegment_PF(x1, y1, x2, y2, colour);
  if (g_GraphicsApiType == GraphicsApi_D3D11)
    return Graphics_Hardware_D3D11_DrawLineSegment_PF(x1, y1, x2, y2, colour);
  return 0;
}
// Takes its corners as floats only, unlike the triangle below, which takes integers. The fill flag
// is passed on, so one entry serves both outline and filled shape.
int Graphics_Hardware_DrawQuadShapeF_PF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                        float y4, uint32_t colour, int fill) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawQuadShapeF_PF(x1, y1, x2, y2, x3, y3, x4, y4, colour, fill);
  if (g_GraphicsApiType == GraphicsApi_D3D11)
    return Graphics_Hardware_D3D11_DrawQuadShapeF_PF(x1, y1, x2, y2, x3, y3, x4, y4, colour, fill);
  return 0;
}
// The radius is not checked, so zero and negative values reach the back end as they are. Both
// flags are forwarded without being read here.
int Graphics_Hardware_DrawCircle_PF(int x, int y, int radius, uint32_t colour, int fill, int flag1,
                                    int flag2) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawCircle_PF(x, y, radius, colour, fill, flag1, flag2);
  if (g_GraphicsApiType == GraphicsApi_D3D11)
    return Graphics_Hardware_D3D11_DrawCircle_PF(x, y, radius, colour, fill, flag1, flag2);
  return 0;
}
// Thickness takes the place of the fill and flag arguments of the plain circle. It is not compared
// with the radius here.
int Graphics_Hardware_DrawThickCircle_PF(int x, int y, int radius, uint32_t colour, int thickness) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawThickCircle_PF(x, y, radius, colour, thickness);
  if (g_GraphicsApiType == GraphicsApi_D3D11)
    return Graphics_Hardware_D3D11_DrawThickCircle_PF(x, y, radius, colour, thickness);
  return 0;
}
// As the circle, but with a radius for each axis. Both are ints, so exchanging them compiles and
// turns a 40 by 10 ellipse into a 10 by 40 one.
int Graphics_Hardware_DrawEllipse_PF(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill,
                                     int flag1, int flag2) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawEllipse_PF(x, y, radiusX, radiusY, colour, fill, flag1, flag2);
  if (g_GraphicsApiType == GraphicsApi_D3D11)
    return Graphics_Hardware_D3D11_DrawEllipse_PF(x, y, radiusX, radiusY, colour, fill, flag1, flag2);
  return 0;
}
// The last argument is a thickness, while the plain ellipse has its fill flag in that place. A 1
// therefore means something different in the two calls.
int Graphics_Hardware_DrawThickEllipse_PF(int x, int y, int radiusX, int radiusY, uint32_t colour,
                                          int thickness) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawThickEllipse_PF(x, y, radiusX, radiusY, colour, thickness);
  if (g_GraphicsApiType == GraphicsApi_D3D11)
    return Graphics_Hardware_D3D11_DrawThickEllipse_PF(x, y, radiusX, radiusY, colour, thickness);
  return 0;
}
// Integer corners go on in the order given. Any dependence on winding is left to the back end.
int Graphics_Hardware_DrawTriangleShape_PF(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                                           int fill) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_DrawTriangleShape_PF(x1, y1, x2, y2, x3, y3, colour, fill);
  if (g_GraphicsApiType == GraphicsApi_D3D11)
    return Graphics_Hardware_D3D11_DrawTriangleShape_PF(x1, y1, x2, y2, x3, y3, colour, fill);
  return 0;
}

// The entries are matched to the members of DrawHardwareDispatch by position, so the order here
// must follow the declaration. Where signatures differ the compiler catches a slip, but FillBox,
// FrameBox and DrawLineSegment share one, and swapping them would quietly draw the wrong shape.
// The table is not const, so an entry can be replaced at run time.
DrawHardwareDispatch g_DrawHardware = {Graphics_Hardware_DrawGraphUnscaled_PF,
                                       Graphics_Hardware_DrawGraphStretched_PF,
                                       Graphics_Hardware_DrawGraphRotated_PF,
                                       Graphics_Hardware_DrawGraphRotatedFast_PF,
                                       Graphics_Hardware_DrawGraphQuad_PF,
                                       Graphics_Hardware_DrawTexturedQuads_PF,
                                       Graphics_Hardware_DrawPrimitiveVertices_PF,
                                       Graphics_Hardware_FillBox_PF,
                                       Graphics_Hardware_FrameBox_PF,
                                       Graphics_Hardware_DrawLineSegment_PF,
                                       Graphics_Hardware_DrawQuadShapeF_PF,
                                       Graphics_Hardware_DrawCircle_PF,
                                       Graphics_Hardware_DrawThickCircle_PF,
                                       Graphics_Hardware_DrawEllipse_PF,
                                       Graphics_Hardware_DrawThickEllipse_PF,
                                       Graphics_Hardware_DrawTriangleShape_PF};

}  // namespace DiVod

namespace DiVod {

// A failed read leaves the colour alone and answers -1, so white (0xFFFFFFFF) is never mistaken
// for a failure.
int Graphics_Hardware_ReadDrawScreenPixel_PF(int x, int y, uint32_t* colour) {
  // The back end's answer is returned as it is, and the pixel itself travels only through the
  // pointer.
  if (g_GraphicsApiType == GraphicsApi_D3D9) return Graphics_Hardware_D3D9_ReadDrawScreenPixel_PF(x, y, colour);
  // An API without a reader answers -1, not the 0 of the draw calls, because here the caller must
  // learn that colour was not written.
  if (g_GraphicsApiType != GraphicsApi_D3D11) return -1;
  return Graphics_Hardware_D3D11_ReadDrawScreenPixel_PF(x, y, colour);
}

}  // namespace DiVod
