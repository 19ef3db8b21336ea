#include "media/graphics/soft_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/draw_prologue.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/ring_spans.h"
#include "media/graphics/tile_grid.h"
#include "media/image/color_value.h"
#include "media/soft/mem_image_blit.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/mem_image_shapes.h"
#include "media/soft/soft_rotated_blit.h"
#include "media/soft/soft_triangle.h"

namespace DiVod {

namespace {

MEMIMG* Target() { return g_GraphicsSystem.softTarget; }
const MEMIMG* Image(const GraphHandleData* graph) { return &graph->memImage; }

IntRect CurrentDrawArea() {
  IntRect area = {};
  DrawState_GetDrawArea(&area.left);
  return area;
}

int DrawLines(const MemImgLine* lines, int count) {
  MemImg_DrawLineList(Target(), lines, count);
  return 0;
}

MemImgLine LineOf(int x1, int y1, int x2, int y2, uint32_t color) {
  return {x1, y1, x2, y2, color, MemImgDrawStateGlobal.blendParam};
}

bool InFillerRange(int64_t value) {
  return value >= MemImgTriangleCoordMin && value <= MemImgTriangleCoordMax;
}

// Whether the filler takes the corners as they are: they and their differences in its range.
bool FillerTakes(const int corners[6]) {
  for (int i = 0; i < 6; ++i) {
    const int other = (i + 2) % 6;
    if (!InFillerRange(corners[i]) || !InFillerRange(int64_t{corners[i]} - corners[other])) return false;
  }
  return true;
}

// floor(numerator / denominator) for a positive denominator.
__int128 FloorDivide(__int128 numerator, __int128 denominator) {
  const __int128 quotient = numerator / denominator;
  return quotient * denominator > numerator ? quotient - 1 : quotient;
}

// The rows of a triangle beyond the filler's range that lie in the target, covered by the
// filler's own rule: corners at the pixels' top-left corners, a pixel covered when its centre lies
// inside, on a left edge or on neither (the top-left rule), so that a zoomed triangle covers what
// it covers small. Differences of ints need 33 bits and their products 66.
std::vector<MemImgSpan> TriangleSpans(const int corners[6], int targetWidth, int targetHeight) {
  std::vector<MemImgSpan> spans;
  const int64_t x[3] = {corners[0], corners[2], corners[4]}, y[3] = {corners[1], corners[3], corners[5]};
  const __int128 turn =
      static_cast<__int128>(x[1] - x[0]) * (y[2] - y[0]) - static_cast<__int128>(x[2] - x[0]) * (y[1] - y[0]);
  if (turn == 0) return spans;
  struct Edge {
    int64_t x0, y0, dx, dy;
    bool left;
  };
  Edge edges[3];
  int edgeCount = 0;
  for (int i = 0; i < 3; ++i) {
    int a = i, b = (i + 1) % 3;
    const int other = (i + 2) % 3;
    // A level side passes through no pixel centre.
    if (y[a] == y[b]) continue;
    if (y[a] > y[b]) std::swap(a, b);
    Edge& e = edges[edgeCount++];
    e = {x[a], y[a], x[b] - x[a], y[b] - y[a], false};
    e.left =
        static_cast<__int128>(e.dx) * (y[other] - y[a]) - static_cast<__int128>(e.dy) * (x[other] - x[a]) < 0;
  }
  const int64_t top = std::min({y[0], y[1], y[2]}), bottom = std::max({y[0], y[1], y[2]});
  const int64_t first = std::max<int64_t>(top, 0), last = std::min<int64_t>(bottom - 1, targetHeight - 1);
  for (int64_t row = first; row <= last; ++row) {
    __int128 from = 0, end = targetWidth;
    for (int i = 0; i < edgeCount; ++i) {
      const Edge& e = edges[i];
      if (row < e.y0 || row >= e.y0 + e.dy) continue;
      // The first column whose centre lies at or right of the edge at the row's centre, in halves.
      const __int128 twiceX =
          2 * static_cast<__int128>(e.x0) * e.dy + static_cast<__int128>(e.dx) * (2 * (row - e.y0) + 1);
      const __int128 column = -FloorDivide(-(twiceX - e.dy), 2 * static_cast<__int128>(e.dy));
      if (e.left) {
        from = std::max(from, column);
      } else {
        end = std::min(end, column);
      }
    }
    if (from >= end) continue;
    spans.push_back({static_cast<int32_t>(row), static_cast<int32_t>(from), static_cast<int32_t>(end - 1)});
  }
  return spans;
}

int FillTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color) {
  MEMIMG* target = Target();
  const int corners[6] = {x1, y1, x2, y2, x3, y3};
  if (FillerTakes(corners)) {
    const MemImgVertex vertices[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
    MemImg_DrawTexturedPolygon(target, nullptr, vertices, 0, DrawState_GetSoftBlendImage(), color);
    return 0;
  }
  if (target == nullptr) return 0;
  // A triangle beyond the filler's range (a zoomed picture) is filled row by row over the target,
  // each pixel once: pieces of it drawn as triangles would share their edges' pixels and blend
  // them twice.
  const std::vector<MemImgSpan> spans = TriangleSpans(corners, target->width, target->height);
  MemImg_FillSpans(target, spans.data(), static_cast<int>(spans.size()), color);
  return 0;
}

// Draws each scan line of the span table in draw-work buffer 1 between the draw area's top and
// bottom: two pieces where the ring has an inside, else one.
void DrawRingSpans(const IntRect& area, uint32_t color) {
  const int16_t* table = static_cast<const int16_t*>(g_GraphicsSystem.drawWork.buffers[1]);
  for (int y = area.top; y < area.bottom; ++y) {
    const int16_t* span = table + static_cast<size_t>(y) * RingSpan_ElementCount;
    const int flags = span[RingSpan_Flags];
    if (flags == 0) continue;
    const bool hasInner = (flags & (RingSpanFlag_InnerLeft | RingSpanFlag_InnerRight)) != 0;
    if (hasInner && span[RingSpan_InnerLeft] < span[RingSpan_InnerRight]) {
      MemImg_DrawLine(Target(), span[RingSpan_OuterLeft], y, span[RingSpan_InnerLeft] + 1, y, color);
      MemImg_DrawLine(Target(), span[RingSpan_InnerRight], y, span[RingSpan_OuterRight] + 1, y, color);
    } else {
      MemImg_DrawLine(Target(), span[RingSpan_OuterLeft], y, span[RingSpan_OuterRight] + 1, y, color);
    }
  }
}

// Draw-work buffer 1 made large enough for every scan line down to the draw area's bottom, and
// zeroed: -1 when it cannot grow.
int PrepareSpanBuffer(const IntRect& area) {
  if (area.bottom <= 0) return 0;
  const size_t size = static_cast<size_t>(area.bottom) * RingSpan_ElementCount * sizeof(int16_t);
  if (DrawWork_ReserveBuffer(1, size) != 0) return -1;
  std::memset(g_GraphicsSystem.drawWork.buffers[1], 0, size);
  return 0;
}

// A tile corner as the first pixel whose centre lies at or past it, as the devices cover: the nearest
// whole pixel, a corner at a pixel's centre taking that pixel. A turned grid's corners carry float
// error on either side of a whole pixel, where a truncation would move a corner by one, up or down
// by the error's sign and the corner's.
int TileCorner(float value) { return Draw_ToInt(std::ceil(static_cast<double>(value) - 0.5)); }

}  // namespace

int SoftDraw_Graph(int x, int y, const GraphHandleData* graph, int transparent) {
  MemImg_DrawAt(Target(), Image(graph), x, y, transparent, DrawState_GetSoftBlendImage());
  return 0;
}

int SoftDraw_GraphStretched(int x1, int y1, int x2, int y2, const GraphHandleData* graph, int transparent) {
  const IntRect rect = {x1, y1, x2, y2};
  MemImg_DrawStretched(Target(), Image(graph), &rect, transparent, DrawState_GetSoftBlendImage());
  return 0;
}

int SoftDraw_GraphRotated(float x, float y, double scale, double angle, const GraphHandleData* graph,
                          int transparent, int mirrorX, int mirrorY) {
  return SoftDraw_GraphRotatedF(x, y, static_cast<float>(scale), static_cast<float>(angle), graph,
                                transparent, mirrorX, mirrorY);
}

int SoftDraw_GraphRotatedF(float x, float y, float scale, float angle, const GraphHandleData* graph,
                           int transparent, int mirrorX, int mirrorY) {
  MemImg_DrawRotated(Target(), Image(graph), Draw_ToInt(x), Draw_ToInt(y), angle, scale, scale, transparent,
                     mirrorX, mirrorY, DrawState_GetSoftBlendImage());
  return 0;
}

int SoftDraw_GraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                       const GraphHandleData* graph, int transparent) {
  const MEMIMG* image = Image(graph);
  const int w = image->width, h = image->height;
  // Two triangles sharing the diagonal from the top-right to the bottom-left corner.
  const MemImgVertex corners[4] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
  const MEMIMG* blend = DrawState_GetSoftBlendImage();
  MemImg_DrawTexturedPolygon(Target(), image, &corners[0], transparent, blend, 0);
  MemImg_DrawTexturedPolygon(Target(), image, &corners[1], transparent, blend, 0);
  return 0;
}

int SoftDraw_GraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        const GraphHandleData* graph, int transparent) {
  return SoftDraw_GraphQuad(Draw_ToInt(x1), Draw_ToInt(y1), Draw_ToInt(x2), Draw_ToInt(y2), Draw_ToInt(x3),
                            Draw_ToInt(y3), Draw_ToInt(x4), Draw_ToInt(y4), graph, transparent);
}

int SoftDraw_GraphTiled(int x1, int y1, int x2, int y2, double originX, double originY, double scale,
                        double angle, const GraphHandleData* graph, int transparent) {
  const MEMIMG* image = Image(graph);
  TileGrid grid = {};
  if (TileGrid_Compute(x1, y1, x2, y2, originX, originY, scale, angle, image->width, image->height, &grid) !=
      0)
    return -1;
  const IntRect saved = CurrentDrawArea();
  DrawState_SetDrawArea(x1, y1, x2, y2);
  // Unrotated, a tile is w x s by h x s: the column step across and the row step down.
  const float tileWidth = grid.columnStepX, tileHeight = grid.rowStepY;
  float rowX = grid.startX, rowY = grid.startY;
  for (int row = 0; row < grid.perSide; ++row) {
    float px = rowX, py = rowY;
    for (int column = 0; column < grid.perSide; ++column) {
      if (angle == 0.0) {
        const IntRect rect = {TileCorner(px), TileCorner(py), TileCorner(px + tileWidth),
                              TileCorner(py + tileHeight)};
        MemImg_DrawStretched(Target(), image, &rect, transparent, DrawState_GetSoftBlendImage());
      } else {
        SoftDraw_GraphQuad(TileCorner(px), TileCorner(py), TileCorner(px + grid.columnStepX),
                           TileCorner(py + grid.columnStepY), TileCorner(px + grid.rowStepX),
                           TileCorner(py + grid.rowStepY), TileCorner(px + grid.columnStepX + grid.rowStepX),
                           TileCorner(py + grid.columnStepY + grid.rowStepY), graph, transparent);
      }
      px += grid.columnStepX;
      py += grid.columnStepY;
    }
    rowX += grid.rowStepX;
    rowY += grid.rowStepY;
  }
  DrawState_SetDrawArea(saved.left, saved.top, saved.right, saved.bottom);
  return 0;
}

int SoftDraw_FillBox(int x1, int y1, int x2, int y2, uint32_t color) {
  const IntRect rect = {x1, y1, x2, y2};
  MemImg_FillBox(Target(), &rect, color);
  return 0;
}

int SoftDraw_FrameBox(int x1, int y1, int x2, int y2, uint32_t color) {
  const int right = Draw_Add(x2, -1), bottom = Draw_Add(y2, -1);
  const MemImgLine lines[4] = {
      LineOf(x1, y1, right, y1, color),
      LineOf(right, y1, right, bottom, color),
      LineOf(right, bottom, x1, bottom, color),
      LineOf(x1, bottom, x1, y1, color),
  };
  return DrawLines(lines, 4);
}

int SoftDraw_Line(int x1, int y1, int x2, int y2, uint32_t color) {
  MemImg_DrawLine(Target(), x1, y1, x2, y2, color);
  return 0;
}

int SoftDraw_Circle(int x, int y, int radius, uint32_t color, int fill) {
  MemImg_DrawCircle(Target(), x, y, radius, color, fill, 0, 0);
  return 0;
}

int SoftDraw_ThickCircle(int x, int y, int radius, uint32_t color, int thickness) {
  const IntRect area = CurrentDrawArea();
  if (PrepareSpanBuffer(area) != 0) return -1;
  if (area.bottom <= 0) return 0;
  Shape_CircleRingSpans(x, y, radius, thickness, static_cast<int16_t*>(g_GraphicsSystem.drawWork.buffers[1]));
  DrawRingSpans(area, color);
  return 0;
}

int SoftDraw_Oval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill) {
  MemImg_DrawOval(Target(), x, y, radiusX, radiusY, color, fill, 0, 0);
  return 0;
}

int SoftDraw_ThickOval(int x, int y, int radiusX, int radiusY, uint32_t color, int thickness) {
  const IntRect area = CurrentDrawArea();
  if (PrepareSpanBuffer(area) != 0) return -1;
  if (area.bottom <= 0) return 0;
  if (Shape_OvalRingSpans(x, y, radiusX, radiusY, thickness,
                          static_cast<int16_t*>(g_GraphicsSystem.drawWork.buffers[1])) != 0)
    return -1;
  DrawRingSpans(area, color);
  return 0;
}

int SoftDraw_QuadShape(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color,
                       int fill) {
  if (fill == 1) {
    FillTriangle(x1, y1, x2, y2, x4, y4, color);
    return FillTriangle(x3, y3, x2, y2, x4, y4, color);
  }
  const MemImgLine lines[4] = {LineOf(x1, y1, x2, y2, color), LineOf(x2, y2, x3, y3, color),
                               LineOf(x3, y3, x4, y4, color), LineOf(x4, y4, x1, y1, color)};
  return DrawLines(lines, 4);
}

int SoftDraw_Triangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
  if (fill == 1) return FillTriangle(x1, y1, x2, y2, x3, y3, color);
  const MemImgLine lines[3] = {LineOf(x1, y1, x2, y2, color), LineOf(x2, y2, x3, y3, color),
                               LineOf(x3, y3, x1, y1, color)};
  return DrawLines(lines, 3);
}

int SoftScreen_Create() {
  GraphicsSystemState& state = g_GraphicsSystem;
  SoftScreen_Release();
  const int colorType = state.colorBits == 16 ? MemImgColor_16 : MemImgColor_32;
  const int width = state.screenWidth, height = state.screenHeight;
  MEMIMG* images = state.screenImages;
  if (MemImg_SetupOfType(&images[SoftScreen_Main], width, height, colorType) != 0) {
    Log_AddUtf16(u"仮画面用の MEMIMG の作成に失敗しました\n");
    return -1;
  }
  if (MemImg_SetupOfType(&images[SoftScreen_Sub], width, height, colorType) != 0) {
    Log_AddUtf16(u"補助用の MEMIMG の作成に失敗しました\n");
    SoftScreen_Release();
    return -1;
  }
  for (int index = SoftScreen_Work1; index <= SoftScreen_Work2; ++index) {
    std::memset(&images[index], 0, sizeof(MEMIMG));
    if (MemImg_Setup(&images[index], width, height, 0, colorType, 0, index == SoftScreen_Work2, 0) != 0) {
      SoftScreen_Release();
      return -1;
    }
  }
  MEMIMG& main = images[SoftScreen_Main];
  MemImg_FillArea(&main, nullptr,
                  ColorData_PackColor(main.base->colorData, state.backgroundRed, state.backgroundGreen,
                                      state.backgroundBlue, state.backgroundAlpha));
  state.softTarget = &main;
  return 0;
}

int SoftScreen_Release() {
  GraphicsSystemState& state = g_GraphicsSystem;
  for (MEMIMG& image : state.screenImages) {
    if (MemImg_IsValid(&image)) MemImg_Release(&image);
    std::memset(&image, 0, sizeof(MEMIMG));
  }
  if (state.softTarget >= state.screenImages && state.softTarget < state.screenImages + SoftScreen_Count)
    state.softTarget = nullptr;
  return 0;
}

MEMIMG* SoftScreen_TargetImageOfGraph(GraphHandleData* graph) {
  if (graph == nullptr || graph->orig == nullptr) return nullptr;
  // A memory graph with an alpha plane cannot take software drawing.
  if (graph->memImage.base == nullptr || graph->memImage.base->alphaFlag != 0) return nullptr;
  return &graph->memImage;
}

int DrawWork_ReserveBuffer(int index, size_t size) {
  if (index < 0 || index >= kDrawWorkBufferCount) return -1;
  DrawWorkBuffers& work = g_GraphicsSystem.drawWork;
  if (work.bufferSizes[index] >= size) return 0;
  void* grown = DV_REALLOC(work.buffers[index], size);
  if (grown == nullptr) return -1;
  work.buffers[index] = grown;
  work.bufferSizes[index] = size;
  return 0;
}

int DrawWork_FreeBuffers() {
  DrawWorkBuffers& work = g_GraphicsSystem.drawWork;
  for (int index = 0; index < kDrawWorkBufferCount; ++index) {
    DV_FREE(work.buffers[index]);
    work.buffers[index] = nullptr;
    work.bufferSizes[index] = 0;
  }
  DV_FREE(work.primitiveBuffer);
  work.primitiveBuffer = nullptr;
  work.primitiveBufferSize = 0;
  return 0;
}

}  // namespace DiVod
