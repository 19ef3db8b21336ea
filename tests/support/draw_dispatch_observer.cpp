/*
 * Lets a test watch the drawing calls that go through the hardware dispatch table. While an
 * observer is installed, the table holds wrappers that report a name and up to four integers, then
 * forward the unchanged arguments to the library's own function and return its result. Drawing
 * therefore still happens, and the observer hears of each call before it is carried out. Taking
 * the observer away restores the library's table.
 */
#include "tests/support/draw_dispatch_observer.h"

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_hardware.h"

namespace TestSupport {

using namespace DiVod;

namespace {

DrawDispatchObserver observer = nullptr;
// A copy taken at static initialization, before the setter below replaces the table. The wrappers
// must forward through it: through g_DrawHardware they would call themselves without end.
const DrawHardwareDispatch kLibraryDispatch = g_DrawHardware;

// Cuts towards zero, so 2.9 is reported as 2 and -0.5 as 0; the library still gets the exact
// floats.
int Int(float value) { return static_cast<int>(value); }

// The entries are matched to the table's members by position, so their order must follow the
// struct. Fill, frame and line have the same signature, and swapping them would compile without an
// error.
const DrawHardwareDispatch kObserved = {
    [](int x, int y, float xF, float yF, GraphHandleData* graph, GraphHandleData* blendGraph, int transparent,
       int integerCoords) {
      // Values a call does not have are reported as 0.
      observer("DrawGraphUnscaled", x, y, 0, 0);
      return kLibraryDispatch.drawGraphUnscaled(x, y, xF, yF, graph, blendGraph, transparent, integerCoords);
    },
    [](int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F, GraphHandleData* graph,
       GraphHandleData* blendGraph, int transparent, int integerCoords) {
      observer("DrawGraphStretched", x1, y1, x2, y2);
      return kLibraryDispatch.drawGraphStretched(x1, y1, x2, y2, x1F, y1F, x2F, y2F, graph, blendGraph,
                                                 transparent, integerCoords);
    },
    [](int x, int y, float xF, float yF, double scale, double angle, GraphHandleData* graph,
       GraphHandleData* blendGraph, int transparent, int mirrorX, int mirrorY, int reserved) {
      observer("DrawGraphRotated", x, y, 0, 0);
      return kLibraryDispatch.drawGraphRotated(x, y, xF, yF, scale, angle, graph, blendGraph, transparent,
                                               mirrorX, mirrorY, reserved);
    },
    [](int x, int y, float xF, float yF, float scale, float angle, GraphHandleData* graph,
       GraphHandleData* blendGraph, int transparent, int mirrorX, int mirrorY, int reserved) {
      observer("DrawGraphRotatedFast", x, y, 0, 0);
      return kLibraryDispatch.drawGraphRotatedFast(x, y, xF, yF, scale, angle, graph, blendGraph, transparent,
                                                   mirrorX, mirrorY, reserved);
    },
    [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, GraphHandleData* graph,
       GraphHandleData* blendGraph, int transparent, int integerCoords) {
      // Four integers have room for the first two corners only.
      observer("DrawGraphQuad", Int(x1), Int(y1), Int(x2), Int(y2));
      return kLibraryDispatch.drawGraphQuad(x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph, transparent,
                                            integerCoords);
    },
    [](const TexturedQuadBatch* batch, GraphHandleData* graph, GraphHandleData* blendGraph) {
      // The batch is not opened, so the observer learns only that the call was made.
      observer("DrawTexturedQuads", 0, 0, 0, 0);
      return kLibraryDispatch.drawTexturedQuads(batch, graph, blendGraph);
    },
    [](const Vertex2D* vertices, int count, int type, GraphHandleData* graph, int transparent, int is3D,
       int reserved2, int reserved3, int pieceIndex) {
      // Reports the colour of the first vertex in place of a position. With a count of 0 the array
      // is not read and both values are 0.
      observer("DrawPrimitiveVertices", count, type, count > 0 ? vertices[0].red : 0,
               count > 0 ? vertices[0].alpha : 0);
      return kLibraryDispatch.drawPrimitiveVertices(vertices, count, type, graph, transparent, is3D,
                                                    reserved2, reserved3, pieceIndex);
    },
    [](int x1, int y1, int x2, int y2, uint32_t colour) {
      observer("FillBox", x1, y1, x2, y2);
      return kLibraryDispatch.fillBox(x1, y1, x2, y2, colour);
    },
    [](int x1, int y1, int x2, int y2, uint32_t colour) {
      observer("FrameBox", x1, y1, x2, y2);
      return kLibraryDispatch.frameBox(x1, y1, x2, y2, colour);
    },
    [](int x1, int y1, int x2, int y2, uint32_t colour) {
      observer("DrawLineSegment", x1, y1, x2, y2);
      return kLibraryDispatch.drawLineSegment(x1, y1, x2, y2, colour);
    },
    [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, uint32_t colour,
       int fill) {
      observer("DrawQuadShapeF", Int(x1), Int(y1), Int(x2), Int(y2));
      return kLibraryDispatch.drawQuadShapeF(x1, y1, x2, y2, x3, y3, x4, y4, colour, fill);
    },
    [](int x, int y, int radius, uint32_t colour, int fill, int evenWidth, int evenHeight) {
      observer("DrawCircle", x, y, radius, 0);
      return kLibraryDispatch.drawCircle(x, y, radius, colour, fill, evenWidth, evenHeight);
    },
    [](int x, int y, int radius, uint32_t colour, int thickness) {
      observer("DrawThickCircle", x, y, radius, thickness);
      return kLibraryDispatch.drawThickCircle(x, y, radius, colour, thickness);
    },
    [](int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int evenWidth, int evenHeight) {
      observer("DrawEllipse", x, y, radiusX, radiusY);
      return kLibraryDispatch.drawEllipse(x, y, radiusX, radiusY, colour, fill, evenWidth, evenHeight);
    },
    [](int x, int y, int radiusX, int radiusY, uint32_t colour, int thickness) {
      // Both radii take the last two places, so the thickness is not reported, unlike for the
      // thick circle.
      observer("DrawThickEllipse", x, y, radiusX, radiusY);
      return kLibraryDispatch.drawThickEllipse(x, y, radiusX, radiusY, colour, thickness);
    },
    [](int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
      // The third corner is left out of the report but still drawn.
      observer("DrawTriangleShape", x1, y1, x2, y2);
      return kLibraryDispatch.drawTriangleShape(x1, y1, x2, y2, x3, y3, colour, fill);
    },
};

}  // namespace

// The wrappers call the observer without testing it, so the pointer and the table have to change
// together. A second observer replaces the first, and null ends the watching.
void SetDrawDispatchObserver(DrawDispatchObserver installed) {
  observer = installed;
  g_DrawHardware = installed != nullptr ? kObserved : kLibraryDispatch;
}

}  // namespace TestSupport
