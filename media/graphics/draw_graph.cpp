/*
 * Draws graphs in 2D: plain, stretched, mirrored, cut to a rectangle, rotated, tiled or as
 * textured quads. The basic draws share one path: Draw_BeginGraph checks the handle and fills a
 * DrawContext, then Draw_Bracketed takes two callbacks, one giving the screen rectangle touched
 * and one drawing through the hardware table when the context has a texture, or else through the
 * software renderer. The other entry points rework their arguments and call these. Some change the
 * stored draw area or the blend graph, or make a temporary graph, for the length of one call, and
 * must undo that before they return.
 */
#include "media/graphics/draw_graph.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "media/base/base_functions.h"
#include "media/graphics/draw_hardware.h"
#include "media/graphics/draw_prologue.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/soft_draw.h"
#include "media/graphics/transform.h"
#include "media/image/base_image.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/system/system_core.h"

namespace DiVod {

namespace {

bool LibraryStarted() { return System_State().started != 0; }

// The draw area's ints and floats and the software clip, nothing else.
void SetStoredDrawArea(const IntRect& area) {
  DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  target.area = area;
  target.areaF[0] = static_cast<float>(area.left);
  target.areaF[1] = static_cast<float>(area.top);
  target.areaF[2] = static_cast<float>(area.right);
  target.areaF[3] = static_cast<float>(area.bottom);
  // The software renderer clips against its own copy of the area, so it has to follow the change
  // when it is the one drawing.
  if (!g_GraphicsSystem.hardwareInUse) MemImg_SetDrawArea(&area);
}

// Mirrored draws arrive with swapped corners, such as x1 = 164 and x2 = 100, while the touched
// rectangle needs left below right, here 100 to 164. The stretched draws sort only for that
// rectangle and pass the corners on unsorted, because their order carries the mirroring.
IntRect Ordered(int x1, int y1, int x2, int y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// The rectangle a rotated graph may touch: its four corners turned about the truncated centre,
// widened by 5 pixels on each side. Real is double for the exact sine, float for the table one.
template <class Real, class ToInt>
IntRect RotatedBounds(const GraphHandleData* graph, Real x, Real y, Real scale, Real sine, Real cosine,
                      ToInt toInt) {
  const int w = graph->width, h = graph->height;
  // Integer division cuts toward zero, so an odd size splits unevenly: width 5 gives corners at -2
  // and 3, still 5 apart.
  const Real cornersX[2] = {static_cast<Real>(w / -2), static_cast<Real>(w + w / -2)};
  const Real cornersY[2] = {static_cast<Real>(h / -2), static_cast<Real>(h + h / -2)};
  const Real xi = static_cast<Real>(Draw_ToInt(x)), yi = static_cast<Real>(Draw_ToInt(y));
  Real box[4] = {0, 0, 0, 0};
  bool first = true;
  for (Real px : cornersX)
    for (Real py : cornersY) {
      const Real sx = (px * cosine - py * sine) * scale + xi;
      const Real sy = (py * cosine + px * sine) * scale + yi;
      // The first corner replaces the zeros in box instead of being compared with them. Otherwise
      // a graph turning about (300, 200) would get a rectangle reaching back to the screen origin.
      box[0] = first ? sx : std::min(box[0], sx);
      box[1] = first ? sy : std::min(box[1], sy);
      box[2] = first ? sx : std::max(box[2], sx);
      box[3] = first ? sy : std::max(box[3], sy);
      first = false;
    }
  // The margin also covers the fraction of a pixel lost when the centre was truncated.
  box[0] -= 5, box[1] -= 5, box[2] += 5, box[3] += 5;
  int result[4];
  toInt(box, result);
  return Draw_ClampToArea({result[0], result[1], result[2], result[3]});
}

// Owns the handle it is given: draws with it once, then deletes it. A negative handle, meaning the
// creation failed, gives -1 with nothing to delete. The result of the draw itself is not passed
// on, so the return is 0 once the graph existed.
template <class Draw>
int DrawTemporaryGraph(int graph, Draw draw) {
  if (graph < 0) return -1;
  draw(graph);
  GraphHandle_Delete(graph);
  return 0;
}

// A textured quad list, its corners moved back by `move` for the device after the draw rectangle
// is taken.
int TexturedQuads(const TexturedQuadBatch* batch, float move);

}  // namespace

int Draw2D_Graph(int x, int y, int graph, int transparent) {
  if (!LibraryStarted()) return -1;
  DrawContext c;
  // Three outcomes: go on drawing, nothing to draw, which counts as success and returns 0, or an
  // error, which returns -1. The two flags ask for the empty-area check and the blend-graph size
  // test, which Draw2D_GraphTiledF turns off.
  const int begun = Draw_BeginGraph(graph, true, true, &c);
  if (begun != DrawPrologue_Draw) return begun == DrawPrologue_Nothing ? 0 : -1;
  return Draw_Bracketed(
      c,
      [&] {
        return Draw_ClampToArea({x, y, Draw_Add(x, c.graph->width), Draw_Add(y, c.graph->height)});
      },
      [&] {
        if (c.texture)
          return g_DrawHardware.drawGraphUnscaled(x, y, static_cast<float>(x), static_cast<float>(y), c.graph,
                                                  c.blendGraph, transparent, 1);
        return SoftDraw_Graph(x, y, c.graph, transparent);
      });
}

int Draw2D_GraphF(float x, float y, int graph, int transparent) {
  // NaN and infinity are refused before the coordinates are turned into integers, since a plain
  // C++ conversion of such a value is undefined.
  if (!Draw_AllFinite(x, y)) return -1;
  DrawContext c;
  const int begun = Draw_BeginGraph(graph, true, true, &c);
  if (begun != DrawPrologue_Draw) return begun == DrawPrologue_Nothing ? 0 : -1;
  // The integer position serves the touched rectangle and the software renderer. Only the hardware
  // path also receives the fractions, so sub-pixel placement shows there alone.
  const int xi = Draw_ToInt(x), yi = Draw_ToInt(y);
  return Draw_Bracketed(
      c,
      [&] {
        return Draw_ClampToArea({xi, yi, Draw_Add(xi, c.graph->width), Draw_Add(yi, c.graph->height)});
      },
      [&] {
        // The last argument is 0 here and 1 in Draw2D_Graph, where the coordinates come in as
        // integers; the stretched pair is split the same way.
        if (c.texture)
          return g_DrawHardware.drawGraphUnscaled(xi, yi, x, y, c.graph, c.blendGraph, transparent, 0);
        return SoftDraw_Graph(xi, yi, c.graph, transparent);
      });
}

int Draw2D_GraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) {
  DrawContext c;
  const int begun = Draw_BeginGraph(graph, true, true, &c);
  if (begun != DrawPrologue_Draw) return begun == DrawPrologue_Nothing ? 0 : -1;
  return Draw_Bracketed(
      c, [&] { return Draw_ClampToArea(Ordered(x1, y1, x2, y2)); },
      [&] {
        if (c.texture)
          return g_DrawHardware.drawGraphStretched(
              x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
              static_cast<float>(y2), c.graph, c.blendGraph, transparent, 1);
        return SoftDraw_GraphStretched(x1, y1, x2, y2, c.graph, transparent);
      });
}

int Draw2D_GraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparent) {
  if (!Draw_AllFinite(x1, y1, x2, y2)) return -1;
  DrawContext c;
  const int begun = Draw_BeginGraph(graph, true, true, &c);
  if (begun != DrawPrologue_Draw) return begun == DrawPrologue_Nothing ? 0 : -1;
  const int i1 = Draw_ToInt(x1), j1 = Draw_ToInt(y1);
  const int i2 = Draw_ToInt(x2), j2 = Draw_ToInt(y2);
  return Draw_Bracketed(
      c, [&] { return Draw_ClampToArea(Ordered(i1, j1, i2, j2)); },
      [&] {
        if (c.texture)
          return g_DrawHardware.drawGraphStretched(i1, j1, i2, j2, x1, y1, x2, y2, c.graph, c.blendGraph,
                                                   transparent, 0);
        return SoftDraw_GraphStretched(i1, j1, i2, j2, c.graph, transparent);
      });
}

// Mirrors by handing swapped corners to the stretched draw at the graph's own size. A 64 x 32
// graph at (100, 50) with mirrorX alone goes from (164, 50) to (100, 82). The record is looked up
// first because its size is needed, so a handle without a record returns -1 even when no mirroring
// is asked for.
int Draw2D_GraphMirrored(int x, int y, int graph, int transparent, int mirrorX, int mirrorY) {
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr) return -1;
  const int w = record->width, h = record->height;
  if (!mirrorX && !mirrorY) return Draw2D_Graph(x, y, graph, transparent);
  const int right = Draw_Add(x, w), bottom = Draw_Add(y, h);
  if (!mirrorX) return Draw2D_GraphStretched(x, bottom, right, y, graph, transparent);
  return mirrorY ? Draw2D_GraphStretched(right, bottom, x, y, graph, transparent)
                 : Draw2D_GraphStretched(right, y, x, bottom, graph, transparent);
}

// Same corner swap as the integer version, with the float sizes of the record. The finite check is
// left to the function called: a NaN or infinite x stays so after the width is added.
int Draw2D_GraphMirroredF(float x, float y, int graph, int transparent, int mirrorX, int mirrorY) {
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr) return -1;
  const float w = record->widthF, h = record->heightF;
  if (!mirrorX && !mirrorY) return Draw2D_GraphF(x, y, graph, transparent);
  if (!mirrorX) return Draw2D_GraphStretchedF(x, y + h, x + w, y, graph, transparent);
  return mirrorY ? Draw2D_GraphStretchedF(x + w, y + h, x, y, graph, transparent)
                 : Draw2D_GraphStretchedF(x + w, y, x, y + h, graph, transparent);
}

int Draw2D_GraphRect(int x, int y, int sourceX, int sourceY, int width, int height, int graph,
                     int transparent, int mirrorX, int mirrorY) {
  if (width <= 0 || height <= 0) return -1;
  // The whole graph is drawn through a draw area narrowed to the wanted rectangle. Only the stored
  // area changes (the back ends clip against it as they build vertices): no flush, no viewport, so
  // a run of rectangles cut from one texture stays one batch.
  DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  // Integers and floats are both saved, so the restore puts back the exact float values instead of
  // deriving them again.
  const IntRect saved = target.area;
  float savedF[4];
  std::copy(std::begin(target.areaF), std::end(target.areaF), savedF);
  IntRect narrowed = {x, y, Draw_Add(x, width), Draw_Add(y, height)};
  // Clipping to the saved area keeps the caller's own draw area in force; the cut-out can only
  // shrink it.
  Rect_ClipToRect(&narrowed, &saved);
  SetStoredDrawArea(narrowed);
  int result;
  if (!mirrorX && !mirrorY) {
    // Shifts the graph so that the source corner lands on (x, y). With x = 100, sourceX = 32 and
    // width 16, the graph is drawn at 68 and the area shows 100 to 116. The negation is done in 64
    // bits because the negative of the smallest int does not fit an int.
    result = Draw2D_Graph(Draw_Add(x, -int64_t{sourceX}), Draw_Add(y, -int64_t{sourceY}), graph, transparent);
  } else {
    const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
    if (record == nullptr) {
      // No early return here: the draw area is already narrowed and must be restored below.
      result = -1;
    } else if (mirrorX) {
      const int drawY =
          mirrorY ? Draw_Add(y, sourceY, height, -int64_t{record->height}) : Draw_Add(y, -int64_t{sourceY});
      // A mirrored graph has to be placed from its far edge. With x = 100, sourceX = 32, width 16
      // and a 64 wide graph, it is drawn at 100 + 32 + 16 - 64 = 84. Source column 32 then lands
      // on 115 and column 47 on 100, which fills the same 100 to 116.
      result = Draw2D_GraphMirrored(Draw_Add(x, sourceX, width, -int64_t{record->width}), drawY, graph,
                                    transparent, 1, mirrorY);
    } else {
      result = Draw2D_GraphMirrored(Draw_Add(x, -int64_t{sourceX}),
                                    Draw_Add(y, sourceY, height, -int64_t{record->height}), graph,
                                    transparent, 0, 1);
    }
  }
  // With a mask screen in use the area goes back through DrawState_SetDrawArea. Otherwise the
  // values SetStoredDrawArea changed are written back directly: integers, floats and, without
  // hardware, the software clip.
  if (MaskScreen_IsInUse()) {
    DrawState_SetDrawArea(saved.left, saved.top, saved.right, saved.bottom);
  } else {
    target.area = saved;
    std::copy(std::begin(savedF), std::end(savedF), target.areaF);
    if (!g_GraphicsSystem.hardwareInUse) MemImg_SetDrawArea(&saved);
  }
  return result;
}

int Draw2D_GraphRectF(float x, float y, int sourceX, int sourceY, int width, int height, int graph,
                      int transparent, int mirrorX, int mirrorY) {
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr) return -1;
  // The direct path below builds one quad from one texture, so it needs a texture graph held in a
  // single piece. Other graphs go through a temporary graph derived for the rectangle.
  if (!GraphOrig_IsTexture(record->orig) || record->drawPieceCount > 1) {
    return DrawTemporaryGraph(GraphHandle_DeriveRect(sourceX, sourceY, width, height, graph), [&](int part) {
      if (mirrorX || mirrorY)
        Draw2D_GraphMirroredF(x, y, part, transparent, mirrorX, mirrorY);
      else
        Draw2D_GraphF(x, y, part, transparent);
    });
  }
  const GraphDrawPiece& piece = record->drawPieces[0];
  const float tw = static_cast<float>(piece.piece->textureWidth),
              th = static_cast<float>(piece.piece->textureHeight);
  const float ox = static_cast<float>(piece.sourceX), oy = static_cast<float>(piece.sourceY);
  // The piece may start inside a larger texture, so its offset is added before dividing by the
  // texture size. With a texture 256 wide, piece offset 64, sourceX 32 and width 16, u runs from
  // 96 / 256 = 0.375 to 112 / 256 = 0.4375.
  const float leftU = (sourceX + ox) / tw, topV = (sourceY + oy) / th;
  const float rightU = (sourceX + ox + width) / tw, bottomV = (sourceY + oy + height) / th;
  const float r = x + width, b = y + height;
  // Mirroring swaps the screen positions only; the texture coordinates keep their order.
  const float xs[2] = {mirrorX ? r : x, mirrorX ? x : r};
  const float ys[2] = {mirrorY ? b : y, mirrorY ? y : b};
  // Four vertices of x, y, u, v, in the order top left, top right, bottom left, bottom right when
  // not mirrored.
  const float vertices[16] = {xs[0], ys[0], leftU, topV,    xs[1], ys[0], rightU, topV,
                              xs[0], ys[1], leftU, bottomV, xs[1], ys[1], rightU, bottomV};
  const TexturedQuadBatch batch = {1, vertices, graph, transparent};
  // The device draws a quad list at the corners given, blend graph or not: the rectangle moves by
  // its half-pixel rule so that each pixel samples its own texel, as the upright draws do.
  TexturedQuads(&batch, Draw_TexturedQuadHalfPixel());
  return 0;
}

int Draw2D_GraphRectStretchedF(float x1, float y1, float x2, float y2, int sourceX, int sourceY, int width,
                               int height, int graph, int transparent) {
  if (width <= 0 || height <= 0) return -1;
  // The derived handle exists for this one draw, so every call pays for making and deleting it.
  return DrawTemporaryGraph(GraphHandle_DeriveRect(sourceX, sourceY, width, height, graph),
                            [&](int part) { Draw2D_GraphStretchedF(x1, y1, x2, y2, part, transparent); });
}

int Draw2D_GraphRotated(float x, float y, double scale, double angle, int graph, int transparent, int mirrorX,
                        int mirrorY) {
  if (!Draw_AllFinite(x, y, scale, angle)) return -1;
  DrawContext c;
  const int begun = Draw_BeginGraph(graph, true, true, &c);
  if (begun != DrawPrologue_Draw) return begun == DrawPrologue_Nothing ? 0 : -1;
  return Draw_Bracketed(
      c,
      [&] {
        // Sine and cosine serve only the touched rectangle; both back ends receive the angle
        // itself.
        float sine = 0, cosine = 1;
        Base_SinCosF(static_cast<float>(angle), &sine, &cosine);
        return RotatedBounds<double>(c.graph, x, y, scale, sine, cosine, Base_Double4ToInt4);
      },
      [&] {
        if (c.texture)
          return g_DrawHardware.drawGraphRotated(Draw_ToInt(x), Draw_ToInt(y), x, y, scale, angle, c.graph,
                                                 c.blendGraph, transparent, mirrorX, mirrorY, 0);
        return SoftDraw_GraphRotated(x, y, scale, angle, c.graph, transparent, mirrorX, mirrorY);
      });
}

int Draw2D_GraphRotatedFast(float x, float y, float scale, float angle, int graph, int transparent,
                            int mirrorX, int mirrorY) {
  if (!Draw_AllFinite(x, y, scale, angle)) return -1;
  DrawContext c;
  const int begun = Draw_BeginGraph(graph, true, true, &c);
  if (begun != DrawPrologue_Draw) return begun == DrawPrologue_Nothing ? 0 : -1;
  return Draw_Bracketed(
      c,
      [&] {
        // The same steps as Draw2D_GraphRotated, but with the looked-up sine and the bounds
        // computed in float throughout.
        float sine = 0, cosine = 1;
        Math_SinCosLookup(angle, &sine, &cosine);
        return RotatedBounds<float>(c.graph, x, y, scale, sine, cosine, Base_Float4ToInt4);
      },
      [&] {
        if (c.texture)
          return g_DrawHardware.drawGraphRotatedFast(Draw_ToInt(x), Draw_ToInt(y), x, y, scale, angle,
                                                     c.graph, c.blendGraph, transparent, mirrorX, mirrorY, 0);
        return SoftDraw_GraphRotatedF(x, y, scale, angle, c.graph, transparent, mirrorX, mirrorY);
      });
}

int Draw2D_GraphRotatedPivot(int x, int y, int pivotX, int pivotY, double scaleX, double scaleY, double angle,
                             int graph, int transparent, int mirrorX, int mirrorY) {
  // Without turn or scaling this is a plain draw with the pivot placed on (x, y): x = 100 and
  // pivotX = 16 start the graph at 84. The comparison is exact, so a full turn of 2 pi still takes
  // the general path.
  if (angle == 0.0 && scaleX == 1.0 && scaleY == 1.0)
    return Draw2D_GraphMirrored(Draw_Add(x, -int64_t{pivotX}), Draw_Add(y, -int64_t{pivotY}), graph,
                                transparent, mirrorX, mirrorY);
  return Draw2D_GraphRotatedPivotCore(static_cast<float>(x), static_cast<float>(y),
                                      static_cast<float>(pivotX), static_cast<float>(pivotY), scaleX, scaleY,
                                      angle, graph, transparent, mirrorX, mirrorY, 1);
}

int Draw2D_GraphRotatedPivotFast(int x, int y, int pivotX, int pivotY, float scaleX, float scaleY,
                                 float angle, int graph, int transparent, int mirrorX, int mirrorY) {
  if (angle == 0.0f && scaleX == 1.0f && scaleY == 1.0f)
    return Draw2D_GraphMirrored(Draw_Add(x, -int64_t{pivotX}), Draw_Add(y, -int64_t{pivotY}), graph,
                                transparent, mirrorX, mirrorY);
  return Draw2D_GraphRotatedPivotFastCore(static_cast<float>(x), static_cast<float>(y),
                                          static_cast<float>(pivotX), static_cast<float>(pivotY), scaleX,
                                          scaleY, angle, graph, transparent, mirrorX, mirrorY, 1);
}

int Draw2D_GraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      int graph, int transparent) {
  return Draw2D_GraphQuadCore(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent, 0);
}

int Draw2D_GraphTiled(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle,
                      int graph, int transparent) {
  // The integer origin converts to double exactly, so both versions tile alike.
  return Draw2D_GraphTiledF(x1, y1, x2, y2, originX, originY, scale, angle, graph, transparent);
}

int Draw2D_GraphTiledF(int x1, int y1, int x2, int y2, double originX, double originY, double scale,
                       double angle, int graph, int transparent) {
  DrawContext c;
  // No empty-area check (the draw area becomes the rectangle) and no blend-graph size test.
  if (Draw_BeginGraph(graph, false, false, &c) != DrawPrologue_Draw) return -1;
  // Tested after Draw_BeginGraph, so a graph that cannot be drawn gives -1 even for an empty
  // rectangle, while a good one gives 0.
  if (x1 == x2 || y1 == y2) return 0;
  // A tile without width or height cannot be repeated to cover anything.
  if (c.graph->width <= 0 || c.graph->height <= 0) return -1;
  return Draw_Bracketed(
      c, [&] { return Draw_ClampToArea(Ordered(x1, y1, x2, y2)); },
      [&] {
        // Here the drawing gets the sorted corners too: the rectangle is a window onto the tiling,
        // and swapping its corners does not mirror the picture.
        const IntRect r = Ordered(x1, y1, x2, y2);
        if (c.texture)
          return Draw2D_GraphTiledHardware(r.left, r.top, r.right, r.bottom, originX, originY, scale, angle,
                                           c.graph, c.blendGraph, transparent);
        return SoftDraw_GraphTiled(r.left, r.top, r.right, r.bottom, originX, originY, scale, angle, c.graph,
                                   transparent);
      });
}

int Draw2D_GraphWithBlendGraph(int x, int y, int graph, int transparent, int blendGraph, int borderParam,
                               int borderRange) {
  int savedGraph = -1, savedParam = 0, savedRange = 0;
  // The blend graph is shared state that the draw picks up, so the current one is kept, replaced
  // for this one draw and put back. Later draws then see the caller's setting again. The result of
  // the draw is not passed on.
  DrawState_GetBlendGraph(&savedGraph, &savedParam, &savedRange);
  DrawState_SetBlendGraph(blendGraph, 1, borderParam, borderRange);
  Draw2D_Graph(x, y, graph, transparent);
  DrawState_SetBlendGraph(savedGraph, 1, savedParam, savedRange);
  return 0;
}

int Draw2D_BaseImage(int x, int y, BASEIMAGE* image) {
  if (image == nullptr) return -1;
  const ColorData& format = image->format;
  // A format is described either by channel count and bits or by its colour widths. In the first
  // case four or more channels mean transparency, in the second a nonzero alpha width: three
  // channels give 0, four give 1.
  const bool perChannel = format.channelCount != 0 && format.channelBits != 0;
  const int transparent = (perChannel ? format.channelCount >= 4 : format.alphaWidth != 0) ? 1 : 0;
  return DrawTemporaryGraph(GraphHandle_CreateFromBaseImage(image, nullptr, 1, 0),
                            [&](int graph) { Draw2D_Graph(x, y, graph, transparent); });
}

// With a move of 0 the corners reach the device exactly as the caller gave them, without the
// half-pixel shift Draw2D_GraphRectF asks for.
int Draw2D_TexturedQuads(const TexturedQuadBatch* batch) { return TexturedQuads(batch, 0.0f); }

namespace {

int TexturedQuads(const TexturedQuadBatch* batch, float move) {
  if (!LibraryStarted() || batch == nullptr) return -1;
  DrawContext c;
  const int begun = Draw_BeginGraph(batch->graph, true, true, &c);
  if (begun != DrawPrologue_Draw) return begun == DrawPrologue_Nothing ? 0 : -1;
  // The software renderer has no textured-quad path.
  if (!c.texture) return 0;
  return Draw_Bracketed(
      c,
      [&] {
        // The maxima start at 0, so quads lying wholly at negative positions get a rectangle that
        // still reaches the origin, larger than needed but never too small on that side.
        int minX = 0x0FFFFFFF, minY = 0x0FFFFFFF, maxX = 0, maxY = 0;
        // Each quad has four vertices of four floats, and only x and y count here: two quads mean
        // 8 vertices in 32 floats.
        for (int i = 0; i < batch->count * 4; ++i) {
          const int vx = Draw_ToInt(batch->vertices[i * 4]), vy = Draw_ToInt(batch->vertices[i * 4 + 1]);
          minX = std::min(minX, vx), minY = std::min(minY, vy);
          maxX = std::max(maxX, vx), maxY = std::max(maxY, vy);
        }
        // One pixel more on each side covers the fractions dropped by the integer conversion.
        return IntRect{Draw_Add(minX, -1), Draw_Add(minY, -1), Draw_Add(maxX, 1), Draw_Add(maxY, 1)};
      },
      [&] {
        if (move == 0.0f) return g_DrawHardware.drawTexturedQuads(batch, c.graph, c.blendGraph);
        // The corners move after the draw rectangle is taken from them.
        std::vector<float> moved(batch->vertices, batch->vertices + static_cast<size_t>(batch->count) * 16);
        // Works on a copy, so the caller's vertices stay as they were. The step of 4 moves x and y
        // and leaves u and v alone; a move of 0.5 takes x = 100 to 99.5.
        for (size_t i = 0; i < moved.size(); i += 4) moved[i] -= move, moved[i + 1] -= move;
        // The new batch only points into the vector, which therefore has to live until the device
        // call returns.
        const TexturedQuadBatch movedBatch = {batch->count, moved.data(), batch->graph, batch->transparent};
        return g_DrawHardware.drawTexturedQuads(&movedBatch, c.graph, c.blendGraph);
      });
}

}  // namespace

}  // namespace DiVod
