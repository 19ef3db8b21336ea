/*
 * Draws boxes, lines, circles and ovals in a single colour under the global draw state. Each
 * drawing call first has PrepareSolidCall check the target and gather its address, clip and colour
 * values in a SolidCall; WithSolidPixel then turns colour type and mode into a pixel operation
 * type, so the inner loops are compiled without per-pixel choices. Boxes and lines are trimmed to
 * the clip beforehand. Round shapes walk one arc in integers, mirror it, and leave the clipping to
 * ShapePlotter, whose row flags keep a filled shape from blending a row twice.
 */
#include "media/soft/mem_image_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "media/base/memory.h"
#include "media/base/saturate.h"
#include "media/graphics/ring_spans.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/solid_pixel.h"

namespace DiVod {

namespace {

using SoftSolid::SolidValues;


// What every one-colour drawer needs of its target and the draw state.
struct SolidCall {
  uint8_t* pixels;
  intptr_t pitch;
  IntRect clip;  // draw area kept inside the target
  int colorType;
  // Not negative once PrepareSolidCall has returned true, since a mode that draws nothing ends the
  // call there.
  int mode;  // after the parameter shortcuts
  SolidValues values;
};

// Boxes and round shapes refuse targets with alpha; lines draw on them (`refuseAlpha` false).
// None draws on a target with a palette.
bool PrepareSolidCall(MEMIMG* target, uint32_t colour, SolidCall* call, bool refuseAlpha = true) {
  if (!MemImg_IsValid(target)) return false;
  const MemImgBase* base = target->base;
  if (base->paletteFlag == 1 || (refuseAlpha && base->alphaFlag == 1)) return false;
  if (base->colorType != MemImgColor_16 && base->colorType != MemImgColor_32) return false;
  // A plain colour never counts as a palette source, so mode 3 with parameter 0 draws nothing
  // here.
  call->mode =
      MemImg_EffectiveBlendMode(MemImgDrawStateGlobal.blendMode, MemImgDrawStateGlobal.blendParam, false);
  if (call->mode < 0) return false;
  call->pixels = target->pixels;
  call->pitch = base->pitch;
  call->colorType = base->colorType;
  call->clip = MemImg_TargetClip(target->width, target->height);
  call->values = SoftSolid::MakeSolidValues(base->colorType, call->mode, colour);
  return true;
}

// Does no bounds check: callers pass only coordinates inside the clip.
template <typename Op>
inline uint8_t* PixelAt(const SolidCall& call, int64_t x, int64_t y) {
  return call.pixels + static_cast<intptr_t>(y) * call.pitch + static_cast<intptr_t>(x) * Op::bytes;
}

// Expects a box already cut to the clip; right and bottom are exclusive.
template <typename Op>
void FillRect(const SolidCall& call, const IntRect& box) {
  for (int y = box.top; y < box.bottom; ++y) {
    uint8_t* at = PixelAt<Op>(call, box.left, y);
    for (int x = box.left; x < box.right; ++x, at += Op::bytes) Op::Draw(at, call.values);
  }
}

// If high lies below low, the result is low.
int ClampInt(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// End points after the line clip; false when the line's box misses the clip rectangle.
bool ClipLine(const IntRect& c, int* px1, int* py1, int* px2, int* py2) {
  int x1 = *px1, y1 = *py1, x2 = *px2, y2 = *py2;
  if (std::min(y1, y2) >= c.bottom || std::min(x1, x2) >= c.right || std::max(y1, y2) < c.top ||
      std::max(x1, x2) < c.left) {
    return false;
  }
  // Differences in double: end points far apart on either side of the target overflow an int.
  const double kx = y1 == y2 ? 0.0 : (static_cast<double>(x2) - x1) / (static_cast<double>(y2) - y1);
  // kx is the change of x per row and ky the change of y per column. A line parallel to an axis
  // gets 0 for the slope that would divide by zero.
  const double ky = x1 == x2 ? 0.0 : (static_cast<double>(y2) - y1) / (static_cast<double>(x2) - x1);
  // x0 is the line's x at y = 0 and y0 its y at x = 0, so a cut end can be recomputed from the
  // original line. From (-10, 0) to (10, 20), ky is 1 and y0 is 10; cut at left = 0, the start
  // becomes (0, 10).
  const double x0 = x1 - y1 * kx;
  const double y0 = y1 - x1 * ky;
  const double left = c.left, right = c.right, top = c.top, bottom = c.bottom;
  if (x1 < c.left) {
    x1 = c.left, y1 = SaturateDoubleToInt32(left * ky + y0);
  } else if (x1 >= c.right) {
    x1 = c.right - 1, y1 = SaturateDoubleToInt32((right - 1) * ky + y0);
  }
  // The two ends are cut differently because WalkLine plots its start but not its end. The start
  // moves onto the last pixel inside the clip, the end onto the first one outside; cutting the end
  // at right - 1 would lose the border pixel.
  if (x2 < c.left) {
    x2 = c.left - 1, y2 = SaturateDoubleToInt32((left - 1) * ky + y0);
  } else if (x2 >= c.right) {
    x2 = c.right, y2 = SaturateDoubleToInt32(right * ky + y0);
  }
  // The vertical cut comes second and works on the y values the horizontal cut has just produced.
  if (y1 < c.top) {
    y1 = c.top, x1 = SaturateDoubleToInt32(top * kx + x0);
  } else if (y1 >= c.bottom) {
    y1 = c.bottom - 1, x1 = SaturateDoubleToInt32((bottom - 1) * kx + x0);
  }
  if (y2 < c.top) {
    y2 = c.top - 1, x2 = SaturateDoubleToInt32((top - 1) * kx + x0);
  } else if (y2 >= c.bottom) {
    y2 = c.bottom, x2 = SaturateDoubleToInt32(bottom * kx + x0);
  }
  // The vertical cut may have pushed x out again, so every coordinate is pinned once more. This
  // also bounds the length of the walk by the size of the clip.
  x1 = ClampInt(x1, c.left, c.right - 1);
  y1 = ClampInt(y1, c.top, c.bottom - 1);
  x2 = ClampInt(x2, c.left - 1, c.right);
  y2 = ClampInt(y2, c.top - 1, c.bottom);
  *px1 = x1, *py1 = y1, *px2 = x2, *py2 = y2;
  return true;
}

// Steps along the longer axis and moves the other one when the accumulated error reaches the
// longer length. It plots max(|dx|, |dy|) pixels and leaves out the end point: dx = 4, dy = 2 from
// (0, 0) gives (0, 0), (1, 1), (2, 1), (3, 2).
template <typename Op>
void WalkLine(const SolidCall& call, int x, int y, int dx, int dy) {
  const IntRect& c = call.clip;
  const int stepX = dx < 0 ? -1 : 1;
  const int stepY = dy < 0 ? -1 : 1;
  dx = std::abs(dx);
  dy = std::abs(dy);
  // The test is needed even after ClipLine, whose end may lie one pixel outside. In the example
  // above with a clip bottom of 2, the walk reaches row 2 before its last step, and (3, 2) has to
  // be dropped.
  auto plot = [&](int px, int py) {
    if (px >= c.left && px < c.right && py >= c.top && py < c.bottom)
      Op::Draw(PixelAt<Op>(call, px, py), call.values);
  };
  if (dx >= dy) {
    int error = dx / 2;
    for (int i = 0; i < dx; ++i) {
      plot(x, y);
      error += dy;
      x += stepX;
      if (error >= dx) y += stepY, error -= dx;
    }
  } else {
    int error = dy / 2;
    for (int i = 0; i < dy; ++i) {
      plot(x, y);
      error += dx;
      y += stepY;
      if (error >= dy) x += stepX, error -= dy;
    }
  }
}

// Spans and points of circles and ovals, clipped one by one; a filled shape draws each row once.
template <typename Op>
class ShapePlotter {
 public:
  ShapePlotter(const SolidCall& call, uint8_t* rowDrawn) : call_(call), rowDrawn_(rowDrawn) {}

  // Fills xa to xb, both included, once per row, so a blended colour is not applied twice. The row
  // is checked against the clip before it indexes rowDrawn_, which has entries only up to the clip
  // bottom. A span that misses the clip does not mark its row. Only filled shapes may call this,
  // as outlines have no flags.
  void Span(int64_t row, int64_t xa, int64_t xb) {
    const IntRect& c = call_.clip;
    if (row < c.top || row > c.bottom - 1 || rowDrawn_[row] || xa > xb || xb < c.left || xa > c.right - 1)
      return;
    rowDrawn_[row] = 1;
    const int64_t from = std::max<int64_t>(xa, c.left);
    const int64_t to = std::min<int64_t>(xb, c.right - 1);
    uint8_t* at = PixelAt<Op>(call_, from, row);
    for (int64_t x = from; x <= to; ++x, at += Op::bytes) Op::Draw(at, call_.values);
  }

  void Point(int64_t px, int64_t py) {
    const IntRect& c = call_.clip;
    if (px < c.left || px > c.right - 1 || py < c.top || py > c.bottom - 1) return;
    Op::Draw(PixelAt<Op>(call_, px, py), call_.values);
  }

 private:
  // Held by reference, so the SolidCall must outlive the plotter.
  const SolidCall& call_;
  uint8_t* rowDrawn_;
};

// The largest radius the circle walk takes: it computes no square, and its widest value is the
// 4j it subtracts from the decision value (j up to r), which 4r keeps within 32 bits.
constexpr int kLargestCircleRadius = INT32_MAX / 4;

// Walks an eighth of the circle with the decision value d and fills the rows it mirrors to. f and
// g of 1 take one column or row out of the middle: a half width j covers 2j + 1 pixels with f = 0
// and 2j with f = 1. Radius 2 with both 0 gives rows y - 1 to y + 1 five pixels wide and rows y -
// 2 and y + 2 three wide.
template <typename Plotter>
void FilledCircle(Plotter& p, int64_t x, int64_t y, int64_t r, int64_t f, int64_t g) {
  int64_t d = 3 - 2 * r, j = r;
  // With g = 1 there is no single middle row; the first pass of the loop then supplies rows y and
  // y - 1.
  if (g == 0) p.Span(y, x - j, x - f + j);
  // True only for radius 0 or 1, where d starts at 3 or 1. The top and bottom rows are drawn here
  // because j then drops below 1 and the loop is never reached.
  if (d >= 0) {
    p.Span(y - g + j, x, x - f);
    p.Span(y - j, x, x - f);
    j -= 1;
    d -= 4 * j;
  }
  d += 6;
  int64_t i = 1;
  if (j < 1) return;
  do {
    p.Span(y - g + i, x - j, x - f + j);
    p.Span(y - i, x - j, x - f + j);
    // Row j is filled just before j drops, when i is at its widest for that row. Drawn any
    // earlier, a narrower span would claim the row and the wider one would be refused.
    if (d >= 0) {
      p.Span(y - g + j, x - i, x - f + i);
      p.Span(y - j, x - i, x - f + i);
      j -= 1;
      d -= 4 * j;
    }
    d += 4 * i + 6;
    i += 1;
  } while (i <= j);
}

// Takes the same walk as FilledCircle but mirrors each step to eight points. The points on the
// axes are plotted apart, and only where f or g is 0 gives the shape a middle column or row.
template <typename Plotter>
void CircleOutline(Plotter& p, int64_t x, int64_t y, int64_t r, int64_t f, int64_t g) {
  int64_t d = 3 - 2 * r, j = r;
  if (g == 0) {
    p.Point(x - j, y);
    p.Point(x - f + j, y);
  }
  if (f == 0) {
    p.Point(x, y - g + j);
    p.Point(x, y - j);
  }
  if (d >= 0) {
    j -= 1;
    d -= 4 * j;
  }
  d += 6;
  int64_t i = 1;
  if (j < 1) return;
  do {
    p.Point(x - j, y - g + i);
    p.Point(x - f + j, y - g + i);
    p.Point(x - j, y - i);
    p.Point(x - f + j, y - i);
    p.Point(x - i, y - g + j);
    p.Point(x - f + i, y - g + j);
    p.Point(x - i, y - j);
    p.Point(x - f + i, y - j);
    if (d >= 0) {
      j -= 1;
      d -= 4 * j;
    }
    d += 4 * i + 6;
    i += 1;
  } while (i <= j);
}

// The quarter ellipse traced on the circle of the larger radius, the smaller coordinate moving in
// fractional steps of r / K.
struct OvalWalk {
  int64_t big, small, threshold;  // R, r, K
  int64_t major, minor;           // M, m
  int64_t fraction = 0, d1, d2;
  bool minorMoved = false;
  bool majorStep = false;

  OvalWalk(int64_t R, int64_t r)
      : big(R), small(r), threshold(R * R / r), major(R), minor(0), d1(3 - 2 * R), d2(3 - 4 * R) {}

  void AdvanceMinor() {
    fraction += small;
    if (fraction >= threshold) {
      minor += 1;
      fraction -= threshold;
      minorMoved = true;
    }
  }

  // Picks one of three moves by the signs of d1 and d2: only the minor coordinate advances, both
  // move, or only the major one drops. The two flags describe the latest step alone.
  void Step() {
    minorMoved = false;
    majorStep = d1 >= 0;
    if (!majorStep) {
      AdvanceMinor();
      d1 += 2 + 4 * minor;
      d2 += 4 * minor;
    } else {
      major -= 1;
      if (d2 < 0) {
        AdvanceMinor();
        d1 += 2 + 4 * (minor - major);
        d2 += 2 + 4 * (minor - major);
      } else {
        d1 -= 4 * major;
        d2 += 2 - 4 * major;
      }
    }
  }

  // The fraction can grow for several steps without changing a coordinate; outlines ask this so
  // that they do not blend the same point again.
  bool PointMoved() const { return majorStep || minorMoved; }
};

// In a wide oval the rows follow the minor coordinate, so spans are drawn when it has just moved.
template <typename Plotter>
void FilledOval(Plotter& p, int64_t x, int64_t y, int64_t rx, int64_t ry, int64_t f, int64_t g) {
  if (rx >= ry) {
    OvalWalk w(rx, ry);
    if (g == 0) p.Span(y, x - w.big, x - f + w.big);
    w.Step();
    while (w.major >= 0) {
      if (w.minorMoved) {
        p.Span(y - g + w.minor, x - w.major, x - f + w.major);
        p.Span(y - w.minor, x - w.major, x - f + w.major);
      }
      w.Step();
    }
  } else {
    OvalWalk w(ry, rx);
    while (w.major >= 0) {
      // In a tall oval the rows follow the major coordinate. d1 >= 0 says the coming step will
      // lower it, so the row is filled now, at its widest. At major 0 with g = 0 both spans name
      // row y, and the row flag drops the second.
      if (w.d1 >= 0) {
        p.Span(y - w.major, x - w.minor, x - f + w.minor);
        p.Span(y - g + w.major, x - w.minor, x - f + w.minor);
      }
      w.Step();
    }
  }
}

// Plots the ends of the long axis first, then four mirrored points whenever the walk has moved.
template <typename Plotter>
void OvalOutline(Plotter& p, int64_t x, int64_t y, int64_t rx, int64_t ry, int64_t f, int64_t g) {
  if (rx >= ry) {
    OvalWalk w(rx, ry);
    if (g == 0) {
      p.Point(x - w.big, y);
      p.Point(x - f + w.big, y);
    }
    w.Step();
    while (w.major > 0) {
      if (w.PointMoved()) {
        p.Point(x - w.major, y - g + w.minor);
        p.Point(x - f + w.major, y - g + w.minor);
        p.Point(x - w.major, y - w.minor);
        p.Point(x - f + w.major, y - w.minor);
      }
      w.Step();
    }
    // The loop ends with major at 0, on the short axis. Its two points lie in the middle column,
    // which exists only when f is 0.
    if (f == 0) {
      p.Point(x, y - w.minor);
      p.Point(x, y - g + w.minor);
    }
  } else {
    OvalWalk w(ry, rx);
    if (f == 0) {
      p.Point(x, y - w.big);
      p.Point(x, y - g + w.big);
    }
    w.Step();
    while (w.major > 0) {
      if (w.PointMoved()) {
        p.Point(x - f + w.minor, y - w.major);
        p.Point(x - f + w.minor, y - g + w.major);
        p.Point(x - w.minor, y - w.major);
        p.Point(x - w.minor, y - g + w.major);
      }
      w.Step();
    }
    if (g == 0) {
      p.Point(x - w.minor, y);
      p.Point(x - f + w.minor, y);
    }
  }
}

// Runs a circle or oval drawer with the plotter of the call's colour type and mode; a filled form
// gets its drawn-row flags, one byte per row above the clip bottom.
template <typename Shape>
void DrawRoundShape(MEMIMG* target, uint32_t colour, bool filled, Shape&& shape) {
  SolidCall call;
  if (!PrepareSolidCall(target, colour, &call)) return;
  // Turning an empty clip away first also ensures that the clip bottom, which sizes the row flags,
  // is positive.
  if (call.clip.right <= call.clip.left || call.clip.bottom <= call.clip.top) return;
  uint8_t* rowDrawn = nullptr;
  if (filled) {
    // Listed under the drawing functions' tag.
    rowDrawn = static_cast<uint8_t*>(
        Mem_AllocZero(static_cast<size_t>(call.clip.bottom), "ReRerUdaDrawFunction3", __LINE__));
    if (!rowDrawn) return;
  }
  // The shape callback is generic and is compiled anew for the plotter of each pixel operation.
  SoftSolid::WithSolidPixel(call.colorType, call.mode, [&](auto op) {
    ShapePlotter<decltype(op)> plotter(call, rowDrawn);
    shape(plotter);
  });
  if (rowDrawn) DV_FREE(rowDrawn);
}

// True when the box [x - rx, x + rx] x [y - ry, y + ry] misses the clip rectangle of the target.
bool BoxMissesClip(const MEMIMG* target, int64_t x, int64_t y, int64_t rx, int64_t ry) {
  IntRect c = MemImg_TargetClip(target->width, target->height);
  // The sums are taken in 64 bits, so a centre near the end of the int range cannot wrap. Callers
  // check the target beforehand, because its size is read here.
  return x + rx < c.left || x - rx > c.right - 1 || y + ry < c.top || y - ry > c.bottom - 1;
}

}  // namespace

void MemImg_FillBox(MEMIMG* target, const IntRect* rect, uint32_t colour) {
  SolidCall call;
  if (!PrepareSolidCall(target, colour, &call)) return;
  // Without a rectangle the whole image is filled. Reversed edges are sorted: left 10 and right 5
  // fill columns 5 to 9.
  IntRect box = {0, 0, target->width, target->height};
  if (rect) {
    box.left = std::min(rect->left, rect->right);
    box.right = std::max(rect->left, rect->right);
    box.top = std::min(rect->top, rect->bottom);
    box.bottom = std::max(rect->top, rect->bottom);
  }
  Rect_ClipToRect(&box, &call.clip);
  if (box.right == box.left || box.bottom == box.top) return;
  SoftSolid::WithSolidPixel(call.colorType, call.mode, [&](auto op) { FillRect<decltype(op)>(call, box); });
}

void MemImg_DrawLine(MEMIMG* target, int x1, int y1, int x2, int y2, uint32_t colour) {
  SolidCall call;
  if (!PrepareSolidCall(target, colour, &call, false)) return;
  // ClipLine pins the start to right - 1 and bottom - 1, which are pixels of the clip only if it
  // is not empty.
  if (call.clip.right <= call.clip.left || call.clip.bottom <= call.clip.top) return;
  if (!ClipLine(call.clip, &x1, &y1, &x2, &y2)) return;
  const int dx = x2 - x1;
  const int dy = y2 - y1;
  // The end point is not drawn, so a line from a point to itself leaves no pixel.
  if (dx == 0 && dy == 0) return;
  SoftSolid::WithSolidPixel(call.colorType, call.mode,
                            [&](auto op) { WalkLine<decltype(op)>(call, x1, y1, dx, dy); });
}

// Lines are drawn in list order, so where they cross, a later one blends over an earlier one. A
// count of 0 or less draws nothing.
void MemImg_DrawLineList(MEMIMG* target, const MemImgLine* lines, int count) {
  for (int i = 0; i < count; ++i) {
    MemImg_DrawLine(target, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, lines[i].colour);
  }
}

int MemImg_DrawCircle(MEMIMG* target, int x, int y, int radius, uint32_t colour, int fillFlag, int evenWidth,
                      int evenHeight) {
  if (radius < 0 || radius > kLargestCircleRadius) return 0;
  // Rejecting by the bounding box spares a large circle far outside the clip its whole walk.
  if (!MemImg_IsValid(target) || BoxMissesClip(target, x, y, radius, radius)) return 0;
  const int64_t f = evenWidth != 0 ? 1 : 0;
  const int64_t g = evenHeight != 0 ? 1 : 0;
  DrawRoundShape(target, colour, fillFlag != 0, [&](auto& plotter) {
    if (fillFlag) {
      FilledCircle(plotter, x, y, radius, f, g);
    } else {
      CircleOutline(plotter, x, y, radius, f, g);
    }
  });
  return 0;
}

int MemImg_DrawOval(MEMIMG* target, int x, int y, int radiusX, int radiusY, uint32_t colour, int fillFlag,
                    int evenWidth, int evenHeight) {
  if (radiusX == 0 || radiusY == 0) return 0;
  // A negative radius counts by its size. It is widened first because the magnitude of the
  // smallest int does not fit an int.
  const int64_t rx = std::abs(static_cast<int64_t>(radiusX));
  const int64_t ry = std::abs(static_cast<int64_t>(radiusY));
  if (rx > kLargestShapeRadius || ry > kLargestShapeRadius) return 0;
  if (!MemImg_IsValid(target) || BoxMissesClip(target, x, y, rx, ry)) return 0;
  const int64_t f = evenWidth != 0 ? 1 : 0;
  const int64_t g = evenHeight != 0 ? 1 : 0;
  DrawRoundShape(target, colour, fillFlag != 0, [&](auto& plotter) {
    if (fillFlag) {
      FilledOval(plotter, x, y, rx, ry, f, g);
    } else {
      OvalOutline(plotter, x, y, rx, ry, f, g);
    }
  });
  return 0;
}

}  // namespace DiVod
