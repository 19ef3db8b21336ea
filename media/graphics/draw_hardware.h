/*
 * Forms the seam between the drawing calls and the graphics API in force. A caller settles its
 * geometry, colours and graph records first, then calls through g_DrawHardware, whose entries
 * share the signatures of the functions declared here. Three-dimensional triangles are the
 * exception: the table has no entry for them, and Draw3D_Polygon calls their dispatcher by name.
 * Structures cross the seam as pointers to forward-declared types, so a user of this header needs
 * no graph or vertex definitions.
 */
#pragma once

// The hardware back-end dispatchers of the drawing calls. Each switches on g_GraphicsApiType;
// an API without a body (and the software renderer) answers 0. Quad corners are handed over as
// top-left, top-right, bottom-left, bottom-right of the image.

#include <cstdint>

namespace DiVod {

struct GraphHandleData;
struct TexturedQuadBatch;
struct Vertex2D;

// The position travels both as whole numbers and as floats, beside integerCoords.
int Graphics_Hardware_DrawGraphUnscaled_PF(int x, int y, float xF, float yF, GraphHandleData* graph,
                                           GraphHandleData* blendGraph, int transparent, int integerCoords);
int Graphics_Hardware_DrawGraphStretched_PF(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F,
                                            float y2F, GraphHandleData* graph, GraphHandleData* blendGraph,
                                            int transparent, int integerCoords);
int Graphics_Hardware_DrawGraphRotated_PF(int x, int y, float xF, float yF, double scale, double angle,
                                          GraphHandleData* graph, GraphHandleData* blendGraph,
                                          int transparent, int mirrorX, int mirrorY, int reserved);
int Graphics_Hardware_DrawGraphRotatedFast_PF(int x, int y, float xF, float yF, float scale, float angle,
                                              GraphHandleData* graph, GraphHandleData* blendGraph,
                                              int transparent, int mirrorX, int mirrorY, int reserved);
// The third corner is the bottom-left, so a caller holding its corners in ring order must exchange
// the last two. The quad core and the tiler take off the half-pixel offset before they call, and
// pass 1 for integerCoords when the corners began as whole pixels.
int Graphics_Hardware_DrawGraphQuad_PF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                       float y4, GraphHandleData* graph, GraphHandleData* blendGraph,
                                       int transparent, int integerCoords);
// batch names its graph by handle; the record beside it is the resolved form.
int Graphics_Hardware_DrawTexturedQuads_PF(const TexturedQuadBatch* batch, GraphHandleData* graph,
                                           GraphHandleData* blendGraph);
// Counts vertices and not triangles, so two triangles are 6. A null graph means untextured. The
// word struct in the parameter list also declares Vertex3D in this namespace, which the forward
// declarations above leave out.
int Graphics_Hardware_DrawPolygon3D_PF(const struct Vertex3D* vertices, int vertexCount, GraphHandleData* graph,
                                       int transparent);
// Brightness and blend strength are already worked into the vertex colours by the caller, and
// graph is null for an untextured draw. Draw2D_PrimitiveVertices passes 0 for the four reserved
// values.
int Graphics_Hardware_DrawPrimitiveVertices_PF(const Vertex2D* vertices, int count, int primitiveType,
                                               GraphHandleData* graph, int transparent, int reserved1,
                                               int reserved2, int reserved3, int reserved4);

int Graphics_Hardware_FillBox_PF(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_Hardware_FrameBox_PF(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_Hardware_DrawLineSegment_PF(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_Hardware_DrawQuadShapeF_PF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                        float y4, uint32_t color, int fill);
int Graphics_Hardware_DrawCircle_PF(int x, int y, int radius, uint32_t color, int fill, int evenWidth,
                                    int evenHeight);
int Graphics_Hardware_DrawThickCircle_PF(int x, int y, int radius, uint32_t color, int thickness);
int Graphics_Hardware_DrawEllipse_PF(int x, int y, int radiusX, int radiusY, uint32_t color, int fill,
                                     int evenWidth, int evenHeight);
int Graphics_Hardware_DrawThickEllipse_PF(int x, int y, int radiusX, int radiusY, uint32_t color,
                                          int thickness);
int Graphics_Hardware_DrawTriangleShape_PF(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color,
                                           int fill);

// The drawing calls reach the dispatchers above through this table, by default those functions.
struct DrawHardwareDispatch {
  // Taking each type from its function by decltype keeps the two in step: when a dispatcher's
  // parameters change, the entry follows, and a replacement with the old signature stops
  // compiling.
  decltype(&Graphics_Hardware_DrawGraphUnscaled_PF) drawGraphUnscaled;
  decltype(&Graphics_Hardware_DrawGraphStretched_PF) drawGraphStretched;
  decltype(&Graphics_Hardware_DrawGraphRotated_PF) drawGraphRotated;
  decltype(&Graphics_Hardware_DrawGraphRotatedFast_PF) drawGraphRotatedFast;
  decltype(&Graphics_Hardware_DrawGraphQuad_PF) drawGraphQuad;
  decltype(&Graphics_Hardware_DrawTexturedQuads_PF) drawTexturedQuads;
  decltype(&Graphics_Hardware_DrawPrimitiveVertices_PF) drawPrimitiveVertices;
  decltype(&Graphics_Hardware_FillBox_PF) fillBox;
  decltype(&Graphics_Hardware_FrameBox_PF) frameBox;
  decltype(&Graphics_Hardware_DrawLineSegment_PF) drawLineSegment;
  decltype(&Graphics_Hardware_DrawQuadShapeF_PF) drawQuadShapeF;
  decltype(&Graphics_Hardware_DrawCircle_PF) drawCircle;
  decltype(&Graphics_Hardware_DrawThickCircle_PF) drawThickCircle;
  decltype(&Graphics_Hardware_DrawEllipse_PF) drawEllipse;
  decltype(&Graphics_Hardware_DrawThickEllipse_PF) drawThickEllipse;
  decltype(&Graphics_Hardware_DrawTriangleShape_PF) drawTriangleShape;
};
// One table serves the whole program and can be written to, so a replaced entry changes each later
// call made through it. The quad, tile and primitive draws call their entries without a null test,
// so those must stay filled.
extern DrawHardwareDispatch g_DrawHardware;

}  // namespace DiVod
