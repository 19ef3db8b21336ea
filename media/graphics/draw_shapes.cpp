/*
 * Draws boxes, lines, circles, ovals and triangles in one colour, and fills a rectangle of a
 * graph. A shape ends in one shared routine that takes its bounding rectangle and two lambdas, one
 * for the hardware dispatcher and one for the software renderer. That routine checks the draw
 * area, waits for the window and runs one of the two. The graph fill picks one of four ways by the
 * kind of graph, and one of them is itself a box draw with the draw settings saved before and
 * restored after.
 */
#include "media/graphics/draw_shapes.h"

#include <algorithm>
#include <cmath>

#include "media/graphics/draw_hardware.h"
#include "media/graphics/draw_prologue.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/soft_draw.h"
#include "media/image/base_image.h"
#include "media/image/base_image_edit.h"
#include "media/image/color_value.h"
#include "media/soft/mem_image_shapes.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

// The shape prologue: nothing on an empty draw area; the wait; `drawable` decided after it; then
// the hardware or software draw, bracketed by mask and emulation over the clamped rectangle.
template <class RectangleOf, class Hardware, class Software>
int DrawShape(bool drawable, RectangleOf rectangleOf, Hardware hardware, Software software) {
  if (Draw_AreaIsEmpty()) return 0;
  Window_WaitIfInactive();
  // Tested after the wait, so a shape with nothing to draw still waits for an inactive window. The
  // result is 0, as on an empty area, not an error.
  if (!drawable) return 0;
  DrawContext c;
  // Fills the context that both the bracket and the choice of hardware or software read, so it has
  // to run before them.
  Draw_BeginShape(&c);
  return Draw_Bracketed(
      c, [&] { return Draw_ClampToArea(rectangleOf()); },
      [&] { return c.texture ? hardware() : software(); });
}

// Bounds of a line, grown by the full thickness on each side and by one more pixel at the right
// and bottom, which are exclusive. (10, 20)-(30, 20) at thickness 1 gives 9, 19, 32, 22. The
// thickness is widened to 64 bits before it is negated, so the negation cannot overflow.
IntRect LineRectangle(int x1, int y1, int x2, int y2, int thickness) {
  return {Draw_Add(std::min(x1, x2), -int64_t{thickness}), Draw_Add(std::min(y1, y2), -int64_t{thickness}),
          Draw_Add(std::max(x1, x2), thickness, 1), Draw_Add(std::max(y1, y2), thickness, 1)};
}

}  // namespace

int Draw2D_Box(int x1, int y1, int x2, int y2, uint32_t color, int fill) {
  return fill ? Draw2D_FillBox(x1, y1, x2, y2, color) : Draw2D_FrameBox(x1, y1, x2, y2, color);
}

int Draw2D_FillBox(int x1, int y1, int x2, int y2, uint32_t color) {
  return DrawShape(
      true,
      [&] {
        return IntRect{x1, y1, x2, y2};
      },
      [&] { return g_DrawHardware.fillBox(x1, y1, x2, y2, color); },
      [&] { return SoftDraw_FillBox(x1, y1, x2, y2, color); });
}

int Draw2D_FrameBox(int x1, int y1, int x2, int y2, uint32_t color) {
  return DrawShape(
      true,
      [&] {
        return IntRect{x1, y1, x2, y2};
      },
      [&] { return g_DrawHardware.frameBox(x1, y1, x2, y2, color); },
      [&] { return SoftDraw_FrameBox(x1, y1, x2, y2, color); });
}

int Draw2D_Line(int x1, int y1, int x2, int y2, uint32_t color, int thickness) {
  if (thickness > 1) return Draw2D_ThickLine(x1, y1, x2, y2, color, thickness);
  return DrawShape(
      true, [&] { return LineRectangle(x1, y1, x2, y2, thickness); },
      [&] { return g_DrawHardware.drawLineSegment(x1, y1, x2, y2, color); },
      [&] { return SoftDraw_Line(x1, y1, x2, y2, color); });
}

int Draw2D_ThickLine(int x1, int y1, int x2, int y2, uint32_t color, int thickness) {
  const int t = thickness;
  // Thin lines go back with a thickness of exactly 1, which Draw2D_Line never sends here again, so
  // the two calls cannot loop.
  if (t <= 1) return Draw2D_Line(x1, y1, x2, y2, color, 1);
  const int half = t / 2;
  // An upright line of odd thickness is an exact box around its column: thickness 5 at x 10 has
  // half 2 and spans 8 to 13, five columns. An even thickness has no middle column and takes the
  // quad below.
  if (t % 2 == 1 && x1 == x2)
    return Draw2D_FillBox(Draw_Add(x1, -half), y1, Draw_Add(x1, t, -half), y2, color);
  if (t % 2 == 1 && y1 == y2)
    return Draw2D_FillBox(x1, Draw_Add(y1, -half), x2, Draw_Add(y1, t, -half), color);
  // The segment widened by t / 2 on each side along its normal.
  const float dx = static_cast<float>(int64_t{x2} - x1), dy = static_cast<float>(int64_t{y2} - y1);
  // Only an even thickness gets here with both ends equal, since the box cases above have taken
  // the odd ones. The length is then 0 and the division below is skipped.
  const float length = std::sqrt(dx * dx + dy * dy);
  // A point has no direction to widen along.
  const bool drawable = length > 0.0f;
  // Scales the normal (dy, -dx) to half the thickness. For (0, 0)-(10, 0) at thickness 4, k is 0.2
  // and the offset (0, -2), so the corners lie at y -2 and y 2.
  const float k = drawable ? (t * 0.5f) / length : 0.0f;
  const float ox = k * dy, oy = -k * dx;
  const float xs[4] = {x1 + ox, x2 + ox, x2 - ox, x1 - ox};
  const float ys[4] = {y1 + oy, y2 + oy, y2 - oy, y1 - oy};
  // Bracketed like every other shape, so the mask and the subtract emulation apply to it too.
  return DrawShape(
      drawable, [&] { return LineRectangle(x1, y1, x2, y2, t); },
      [&] {
        return g_DrawHardware.drawQuadShapeF(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], xs[3], ys[3], color,
                                             1);
      },
      [&] {
        // The software quad takes whole pixels, so fractions are cut toward zero here, while the
        // hardware path keeps the float corners.
        return SoftDraw_QuadShape(Draw_ToInt(xs[0]), Draw_ToInt(ys[0]), Draw_ToInt(xs[1]), Draw_ToInt(ys[1]),
                                  Draw_ToInt(xs[2]), Draw_ToInt(ys[2]), Draw_ToInt(xs[3]), Draw_ToInt(ys[3]),
                                  color, 1);
      });
}

int Draw2D_Circle(int x, int y, int radius, uint32_t color, int fill, int thickness) {
  // A thickness below 1 would make a ring inside out.
  const int t = std::max(thickness, 1);
  // Radius 0 is still passed on to the draw; only a negative radius is dropped.
  return DrawShape(
      radius >= 0,
      [&] {
        // One pixel wider than the radius on every side: x 50 with radius 10 spans 39 to 61.
        // Draw_Add saturates, so a huge radius cannot wrap the rectangle round.
        return IntRect{Draw_Add(x, -int64_t{radius}, -1), Draw_Add(y, -int64_t{radius}, -1),
                       Draw_Add(x, radius, 1), Draw_Add(y, radius, 1)};
      },
      [&] {
        return t == 1 ? g_DrawHardware.drawCircle(x, y, radius, color, fill, 0, 0)
                      : g_DrawHardware.drawThickCircle(x, y, radius, color, t);
      },
      [&] {
        return t == 1 ? SoftDraw_Circle(x, y, radius, color, fill)
                      : SoftDraw_ThickCircle(x, y, radius, color, t);
      });
}

int Draw2D_Oval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int thickness) {
  const int t = std::max(thickness, 1);
  // Unlike the circle, a radius of 0 on either axis draws nothing.
  return DrawShape(
      radiusX > 0 && radiusY > 0,
      [&] {
        return IntRect{Draw_Add(x, -int64_t{radiusX}, -1), Draw_Add(y, -int64_t{radiusY}, -1),
                       Draw_Add(x, radiusX, 1), Draw_Add(y, radiusY, 1)};
      },
      [&] {
        return t == 1 ? g_DrawHardware.drawEllipse(x, y, radiusX, radiusY, color, fill, 0, 0)
                      : g_DrawHardware.drawThickEllipse(x, y, radiusX, radiusY, color, t);
      },
      [&] {
        return t == 1 ? SoftDraw_Oval(x, y, radiusX, radiusY, color, fill)
                      : SoftDraw_ThickOval(x, y, radiusX, radiusY, color, t);
      });
}

int Draw2D_Triangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
  return DrawShape(
      true,
      [&] {
        // The smallest and largest corner on each axis, with the right and bottom edges never
        // below 0. Corners at x -30, -20 and -10 give -30 to 0.
        return IntRect{std::min({0x00FFFFFF, x1, x2, x3}), std::min({0x00FFFFFF, y1, y2, y3}),
                       std::max({0, x1, x2, x3}), std::max({0, y1, y2, y3})};
      },
      [&] { return g_DrawHardware.drawTriangleShape(x1, y1, x2, y2, x3, y3, color, fill); },
      [&] { return SoftDraw_Triangle(x1, y1, x2, y2, x3, y3, color, fill); });
}

int GraphImage_FillRect(int graph, int x, int y, int width, int height, int red, int green, int blue,
                        int alpha) {
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr || record->orig == nullptr) return -1;
  // The sums are made in 64 bits, so a large x plus width cannot wrap and pass the test. A
  // rectangle that ends exactly on the graph's edge is accepted.
  if (x < 0 || y < 0 || width < 0 || height < 0 || static_cast<int64_t>(x) + width > record->width ||
      static_cast<int64_t>(y) + height > record->height)
    return -1;
  red = std::clamp(red, 0, 255), green = std::clamp(green, 0, 255);
  blue = std::clamp(blue, 0, 255), alpha = std::clamp(alpha, 0, 255);
  const GraphOrigData* orig = record->orig;
  // The whole-graph fill is taken only when the handle also covers its entire underlying image,
  // because a handle may stand for just a part of a larger one.
  if (x == 0 && y == 0 && width == record->width && height == record->height &&
      record->width == orig->width && record->height == orig->height)
    return GraphHandle_FillColor(graph, red, green, blue, alpha, 0);
  // A memory graph is written directly, and the alpha plays no part here.
  if (!GraphOrig_IsTexture(orig)) {
    const IntRect rect = {x, y, x + width, y + height};
    MemImg_FillBox(&record->memImage, &rect, Color_PackScreen(red, green, blue));
    return 0;
  }
  if (orig->format.drawableFlag != 0 && record->width == orig->width && record->height == orig->height) {
    // Drawn into as a box, so the draw brightness and the mask apply; mode 14 writes the colour and
    // the fill's alpha as they are.
    const int graphWidth = record->width, graphHeight = record->height;
    // Target, draw area and blend mode are about to change, and the snapshot brings the caller's
    // values back afterwards.
    DrawSettingsSnapshot saved;
    DrawState_Save(&saved);
    DrawScreen_SetTarget(graph);
    // Opens the area to the whole graph, so that the caller's clip rectangle does not cut the
    // fill.
    DrawState_SetDrawArea(0, 0, graphWidth, graphHeight);
    DrawState_SetBlendMode(14, alpha);
    Draw2D_FillBox(x, y, x + width, y + height, Color_PackScreen(red, green, blue));
    DrawState_Restore(&saved);
    return 0;
  }
  // Other textures are filled through a temporary image of the rectangle's size, which is
  // transferred to (x, y).
  BASEIMAGE image = {};
  if (BaseImage_AllocARGB8(width, height, &image) != 0) return -1;
  BaseImage_Fill(&image, red, green, blue, alpha);
  const IntRect source = {0, 0, width, height};
  const int transferred = GraphImage_TransferBaseImage(&source, x, y, graph, &image, nullptr, 0, 0, 0, 0);
  // Freed before the result is looked at, so a failed transfer does not leak the image.
  BaseImage_Free(&image);
  return transferred < 0 ? -1 : 0;
}

}  // namespace DiVod
