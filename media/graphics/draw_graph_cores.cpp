// The cores the graph draws share: a graph on four free corners, the rotated-about-pivot cores
// that end in it, the hardware tiler, the blend-graph size test and caller-built primitives.
#include <algorithm>
#include <cstring>
#include <utility>

#include "media/base/base_functions.h"
#include "media/base/memory.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_hardware.h"
#include "media/graphics/draw_prologue.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/soft_draw.h"
#include "media/graphics/tile_grid.h"
#include "media/graphics/transform.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/sound/movie.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

struct Corner {
  float x, y;
};

// Steps 2 to 4 of the pivot cores, shared by the exact and the table-sine forms.
template <class Real, class DrawRotated>
int RotatedPivot(float x, float y, float pivotX, float pivotY, Real scaleX, Real scaleY, Real angle,
                 Real sine, Real cosine, int graph, int transparent, int mirrorX, int mirrorY, int halfPixel,
                 DrawRotated drawRotated) {
  // The record serves here for its size and as an early test of the handle; the draws below are
  // given the handle and look the graph up again themselves.
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr) return -1;
  const int w = record->width, h = record->height;
  // With no turn and no scaling, the pivot is just an offset: x 100 with pivotX 10 puts the left
  // edge at 90. The plain mirrored draw does the rest, and halfPixel plays no part.
  if (angle == 0 && scaleX == 1 && scaleY == 1)
    return Draw2D_GraphMirroredF(x - pivotX, y - pivotY, graph, transparent, mirrorX, mirrorY);
  // Scaling without a turn keeps the edges upright, so a stretch is enough. A 64-wide graph at x
  // 100 with pivotX 10 and scaleX 2 runs from 80 to 208; mirrored in x it is handed over as 208 to
  // 80, the reversed edges carrying the mirroring.
  if (angle == 0) {
    const float sx = static_cast<float>(scaleX), sy = static_cast<float>(scaleY);
    float left = x - sx * pivotX, top = y - sy * pivotY;
    float right = w * sx + left, bottom = h * sy + top;
    if (mirrorX) std::swap(left, right);
    if (mirrorY) std::swap(top, bottom);
    return Draw2D_GraphStretchedF(left, top, right, bottom, graph, transparent);
  }
  // At scale 1 the rotated draw can be used, so the pivot placement is turned into a centre: the
  // vector from pivot to image centre is rotated and added to x, y. For a 64 x 32 graph with pivot
  // 0, 0, a quarter turn (sine 1, cosine 0) and x, y of 100, 100, the centre is 84, 132.
  if (scaleX == 1 && scaleY == 1) {
    const Real dx = w * Real(0.5) - pivotX, dy = h * Real(0.5) - pivotY;
    return drawRotated(static_cast<float>(cosine * dx - sine * dy + x),
                       static_cast<float>(cosine * dy + sine * dx + y));
  }
  // Edges are measured from the pivot and scaled before the turn, so scaleX and scaleY act along
  // the image's own axes and not the screen's.
  const Real left = -(scaleX * pivotX), right = (w - pivotX) * scaleX;
  const Real top = -(scaleY * pivotY), bottom = (h - pivotY) * scaleY;
  const Real local[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  Corner c[4];
  for (int i = 0; i < 4; ++i) {
    const Real px = local[i][0], py = local[i][1];
    c[i] = {static_cast<float>(px * cosine - py * sine + x), static_cast<float>(px * sine + py * cosine + y)};
  }
  // Handed on as top-left, top-right, bottom-right, bottom-left of the image.
  static constexpr int kOrder[4][4] = {{0, 1, 3, 2}, {1, 0, 2, 3}, {2, 3, 1, 0}, {3, 2, 0, 1}};
  // Bit 0 of the index is mirrorX and bit 1 mirrorY. Mirroring leaves the four points where they
  // are and changes which image corner lands on each: with mirrorX alone the image's top-left goes
  // to c[1], the top-right point.
  const int* order = kOrder[(mirrorX ? 1 : 0) + (mirrorY ? 2 : 0)];
  Corner q[4] = {c[order[0]], c[order[1]], c[order[2]], c[order[3]]};
  // A device's blend-graph draw cuts the corners to whole pixels and moves them itself.
  const float move = !halfPixel                                   ? 0.0f
                     : Draw_HardwareActive()                      ? Draw_FreeQuadHalfPixel()
                     : g_GraphicsSystem.skipsHalfPixelOffset == 0 ? 0.5f
                                                                  : 0.0f;
  for (Corner& corner : q) corner.x -= move, corner.y -= move;
  // The final 1 keeps the quad core from taking off the device's half pixel a second time.
  return Draw2D_GraphQuadCore(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y, graph,
                              transparent, 1);
}

// Tells whether vertex colours must be rescaled before drawing. Only the low 24 bits of brightness
// count, and param matters only in a mode other than 0: white brightness with mode 0 and param 128
// needs no scaling, with mode 1 it does.
bool NeedsColorScaling(uint32_t brightness, int mode, int param) {
  return (brightness & 0xFFFFFF) != 0xFFFFFF || (mode != 0 && param != 255);
}

// The primitive work buffer of at least `size` bytes; it only grows and keeps no content.
void* PrimitiveBuffer(size_t size) {
  DrawWorkBuffers& work = g_GraphicsSystem.drawWork;
  if (work.primitiveBufferSize >= size) return work.primitiveBuffer;
  // The old block goes first because its content is not kept, so a pointer from an earlier call is
  // dead once a larger size is asked for.
  DV_FREE(work.primitiveBuffer);
  work.primitiveBuffer = DV_ALLOC(size);
  // A failed allocation records size 0, so the next request tries again instead of taking the null
  // pointer for a big enough buffer.
  work.primitiveBufferSize = work.primitiveBuffer != nullptr ? size : 0;
  return work.primitiveBuffer;
}

}  // namespace

// A NaN or infinite corner is refused before the prologue, so no such value reaches the integer
// bounds. An empty draw area gives 0, since there is nothing to do, while an invalid graph gives
// -1.
int Draw2D_GraphQuadCore(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         int graph, int transparent, int integerCoords) {
  if (!Draw_AllFinite(x1, y1, x2, y2, x3, y3, x4, y4)) return -1;
  DrawContext c;
  const int begun = Draw_BeginGraph(graph, true, true, &c);
  if (begun != DrawPrologue_Draw) return begun == DrawPrologue_Nothing ? 0 : -1;
  return Draw_Bracketed(
      c,
      [&] {
        // Not clipped to the draw area: the corners' integer bounds.
        IntRect r = {0x0FFFFFFF, 0x0FFFFFFF, 0, 0};
        // The first corner replaces the large starting left and top. Corners 10,20 50,20 50,80 and
        // 10,80 give the rectangle 10, 20, 50, 80.
        for (const Corner& p : {Corner{x1, y1}, Corner{x2, y2}, Corner{x3, y3}, Corner{x4, y4}}) {
          const int px = Draw_ToInt(p.x), py = Draw_ToInt(p.y);
          r.left = std::min(r.left, px), r.top = std::min(r.top, py);
          r.right = std::max(r.right, px), r.bottom = std::max(r.bottom, py);
        }
        return r;
      },
      [&] {
        if (c.texture) {
          // The call's own corners move by the device's rule here, after the bounds are taken; the
          // pivot draw (whole-pixel corners) has made its move before.
          const float m = integerCoords ? 0.0f : Draw_FreeQuadHalfPixel();
          // The last two corners change places: they arrive going round the quad, but both drawing
          // paths want bottom-left before bottom-right.
          return g_DrawHardware.drawGraphQuad(x1 - m, y1 - m, x2 - m, y2 - m, x4 - m, y4 - m, x3 - m, y3 - m,
                                              c.graph, c.blendGraph, transparent, integerCoords);
        }
        return SoftDraw_GraphQuadF(x1, y1, x2, y2, x4, y4, x3, y3, c.graph, transparent);
      });
}

int Draw2D_GraphRotatedPivotCore(float x, float y, float pivotX, float pivotY, double scaleX, double scaleY,
                                 double angle, int graph, int transparent, int mirrorX, int mirrorY,
                                 int halfPixel) {
  double sine = 0, cosine = 1;
  Base_SinCos(angle, &sine, &cosine);
  return RotatedPivot<double>(x, y, pivotX, pivotY, scaleX, scaleY, angle, sine, cosine, graph, transparent,
                              mirrorX, mirrorY, halfPixel, [&](float cx, float cy) {
                                // The scale is fixed at 1 because RotatedPivot calls this only in
                                // its unit-scale branch; cx, cy is the image's centre.
                                return Draw2D_GraphRotated(cx, cy, 1.0, angle, graph, transparent, mirrorX,
                                                           mirrorY);
                              });
}

int Draw2D_GraphRotatedPivotFastCore(float x, float y, float pivotX, float pivotY, float scaleX, float scaleY,
                                     float angle, int graph, int transparent, int mirrorX, int mirrorY,
                                     int halfPixel) {
  float sine = 0, cosine = 1;
  Math_SinCosLookup(angle, &sine, &cosine);
  // With float as Real the corner sums run in single precision, and the unit-scale branch ends in
  // the float rotation.
  return RotatedPivot<float>(x, y, pivotX, pivotY, scaleX, scaleY, angle, sine, cosine, graph, transparent,
                             mirrorX, mirrorY, halfPixel, [&](float cx, float cy) {
                               return Draw2D_GraphRotatedFast(cx, cy, 1.0f, angle, graph, transparent,
                                                              mirrorX, mirrorY);
                             });
}

// Lays perSide x perSide quads over the rectangle, whose corners may come in either order, and
// narrows the draw area to it so that overhanging tiles are cut. It runs no prologue and reads
// graph's size at once, so the caller must pass a resolved, non-null record.
int Draw2D_GraphTiledHardware(int x1, int y1, int x2, int y2, double originX, double originY, double scale,
                              double angle, GraphHandleData* graph, GraphHandleData* blendGraph,
                              int transparent) {
  const IntRect r = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  TileGrid grid = {};
  // Leaving here needs no clean-up, as the draw area has not been changed yet.
  if (TileGrid_Compute(r.left, r.top, r.right, r.bottom, originX, originY, scale, angle, graph->width,
                       graph->height, &grid) != 0)
    return -1;
  const IntRect saved = Draw_CurrentArea();
  DrawState_SetDrawArea(r.left, r.top, r.right, r.bottom);
  if (Draw_HardwareActive()) Transform_Begin2D();
  // The grid's corners are whole pixels on a device.
  const float halfPixel = Draw_FreeQuadHalfPixel();
  // rowX, rowY is the first corner of a row, and qx, qy walks along it. With a column step of 64,
  // 0 and a row step of 0, 64, the second tile of the third row starts 64 right of and 128 below
  // the first.
  float rowX = grid.startX - halfPixel, rowY = grid.startY - halfPixel;
  for (int row = 0; row < grid.perSide; ++row) {
    float qx = rowX, qy = rowY;
    for (int column = 0; column < grid.perSide; ++column) {
      // A tile's right-hand corners come from the same sums as the left-hand corners of the next
      // one in its row, so the two share an edge exactly.
      g_DrawHardware.drawGraphQuad(qx, qy, qx + grid.columnStepX, qy + grid.columnStepY, qx + grid.rowStepX,
                                   qy + grid.rowStepY, qx + grid.columnStepX + grid.rowStepX,
                                   qy + grid.columnStepY + grid.rowStepY, graph, blendGraph, transparent, 1);
      qx += grid.columnStepX, qy += grid.columnStepY;
    }
    rowX += grid.rowStepX, rowY += grid.rowStepY;
  }
  // The caller's draw area comes back, and the 2-D transform is set again after it just as after
  // the first change.
  DrawState_SetDrawArea(saved.left, saved.top, saved.right, saved.bottom);
  if (Draw_HardwareActive()) Transform_Begin2D();
  return 0;
}

// The size rule binds only the software path, where the blend graph must cover the whole graph: 64
// x 64 fails for a graph 65 high, and a larger one passes. Without a valid blend graph the
// software answer is -1, so ask only when one is set, as Draw_BeginGraph does.
int DrawState_CheckBlendGraphSize(const GraphHandleData* graph) {
  if (Draw_HardwareActive()) return 0;
  int blendGraph = -1;
  DrawState_GetBlendGraph(&blendGraph, nullptr, nullptr);
  const GraphHandleData* blend = GraphHandle_GetRecord(blendGraph, 0);
  if (blend == nullptr || graph == nullptr) return -1;
  return blend->width < graph->width || blend->height < graph->height ? -1 : 0;
}

int Draw3D_Polygon(const Vertex3D* vertices, int polygonCount, int graph, int transparent) {
  Window_WaitIfInactive();
  if (!Draw_HardwareActive()) return -1;
  GraphHandleData* record = nullptr;
  if (graph != -1) {
    record = GraphHandle_GetRecord(graph, 0);
    if (record == nullptr || record->orig == nullptr || !GraphOrig_IsTexture(record->orig)) return -1;
  }
  // The upper limit keeps polygonCount * 3 within an int: 715827882 triangles make 2147483646
  // vertices. The graph was tested first, so an invalid one gives -1 even with nothing to draw.
  if (vertices == nullptr || polygonCount <= 0 || polygonCount > 0x7FFFFFFF / 3) return 0;
  // Batched draws go out before the matrices change beneath them.
  DrawBatch_Flush();
  // The matrices go to the device before the lights, which are placed in view space.
  Transform_Begin3D(0);
  return Graphics_Hardware_DrawPolygon3D_PF(vertices, polygonCount * 3, record, transparent);
}

const Vertex3D* Vertex3D_BlueFirst(const Vertex3D* vertices, int count, std::vector<Vertex3D>* into) {
  // assign drops the former content, so vertices must not point into this vector, and a pointer
  // returned earlier must not be used after the call.
  into->assign(vertices, vertices + count);
  for (Vertex3D& vertex : *into) {
    // Bytes 10, 20, 30, 255 become 30, 20, 10, 255; green and alpha stay in place.
    std::swap(vertex.diffuse[0], vertex.diffuse[2]);
    std::swap(vertex.specular[0], vertex.specular[2]);
  }
  return into->data();
}

int Draw2D_PrimitiveVertices(const Vertex2D* vertices, int count, int primitiveType, int graph,
                             int transparent) {
  Window_WaitIfInactive();
  DrawContext c;
  bool draws;
  if (graph == -5) {
    draws = Draw_HardwareActive();
  } else {
    c.graph = GraphHandle_GetRecord(graph, 0);
    if (c.graph == nullptr || c.graph->orig == nullptr) return -1;
    draws = GraphOrig_IsTexture(c.graph->orig);
    if (draws && c.graph->orig->movieHandle >= 0) Movie_UpdateFrame(c.graph->orig->movieHandle, 0);
  }
  // A memory graph, or no hardware when untextured, counts as nothing drawn and not as a failure.
  if (!draws || vertices == nullptr || count <= 0) return 0;

  int mode = 0, param = 0, red = 255, green = 255, blue = 255;
  DrawState_GetBlendMode(&mode, &param);
  DrawState_GetBrightness(&red, &green, &blue);
  const uint32_t brightness = static_cast<uint32_t>(red << 16 | green << 8 | blue);
  const Vertex2D* drawn = vertices;
  if (NeedsColorScaling(brightness, mode, param)) {
    auto* copies = static_cast<Vertex2D*>(PrimitiveBuffer(sizeof(Vertex2D) * static_cast<size_t>(count)));
    if (copies == nullptr) return -1;
    // Mode 0 takes row 255 whatever param holds; other modes clamp param so that it stays a valid
    // row.
    const int32_t* alphaRow = BlendMulTable[mode == 0 ? 255 : std::clamp(param, 0, 255)];
    for (int i = 0; i < count; ++i) {
      // The whole vertex is copied first, so position and texture coordinates carry over and the
      // caller's array stays untouched.
      copies[i] = vertices[i];
      copies[i].blue = static_cast<uint8_t>(BlendMulTable[blue][vertices[i].blue]);
      copies[i].green = static_cast<uint8_t>(BlendMulTable[green][vertices[i].green]);
      copies[i].red = static_cast<uint8_t>(BlendMulTable[red][vertices[i].red]);
      copies[i].alpha = static_cast<uint8_t>(alphaRow[vertices[i].alpha]);
    }
    drawn = copies;
  }
  // An untextured draw leaves texture false, and so Draw_FinishPrologue does not turn on the
  // subtractive emulation for it.
  c.texture = c.graph != nullptr;
  Draw_FinishPrologue(&c);
  // The vertices are not measured; the whole draw area stands as the touched rectangle.
  return Draw_Bracketed(
      c, [] { return Draw_CurrentArea(); },
      [&] {
        return g_DrawHardware.drawPrimitiveVertices(drawn, count, primitiveType, c.graph, transparent, 0, 0,
                                                    0, 0);
      });
}

}  // namespace DiVod
