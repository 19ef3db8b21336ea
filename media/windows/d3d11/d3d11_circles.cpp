// Circles, ellipses and rings stepped on the processor and drawn from work buffer 0 (see
// d3d11_shapes.h).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/base/log.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/ring_spans.h"
#include "media/graphics/soft_draw.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_shapes.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

namespace {

// Radii past this would overflow the integer steps; no screen comes near it.
constexpr int kMaxRadius = 0x1FFFFFFF;

// Takes 64 bits so that the absolute value of the lowest int, 2147483648, can come in before it is
// cut to the limit.
int ClampRadius(int64_t radius) {
  return static_cast<int>(std::clamp<int64_t>(radius, -kMaxRadius, kMaxRadius));
}

// Collects the vertices of one shape and hands every full buffer on.
class Curve {
 public:
  Curve(const D3D11CurveTarget& target, D3D11_PRIMITIVE_TOPOLOGY topology)
      : t_(target), topology_(topology) {}
  // Draws what is left in the buffer, so a shape is complete only when its Curve goes out of
  // scope.
  ~Curve() { Draw(); }

  // A pixel of an outline, inside the draw area only.
  void Point(int px, int py) {
    const IntRect& a = t_.area;
    if (px < a.left || px >= a.right || py < a.top || py >= a.bottom) return;
    Add(static_cast<float>(px) + 0.1f, static_cast<float>(py) + 0.1f);
  }
  // Columns a to b of row w of a filled shape: each row once, clipped to the draw area.
  void Span(int a, int b, int w) {
    // A walk can reach a row more than once. The first span wins, since drawing a row again would
    // show with blending, so callers must give a row's widest span first. Testing w < 0 guards the
    // index into rowFlags when the area starts above row 0.
    const IntRect& area = t_.area;
    if (b < area.left || a >= area.right || w < area.top || w >= area.bottom || w < 0 || t_.rowFlags[w] != 0)
      return;
    t_.rowFlags[w] = 1;
    Line(a, b, w, 0.2f);
  }
  // A ring's span: clipped at its ends, but never tested against the area.
  void Line(int a, int b, int w, float yOffset) {
    const IntRect& area = t_.area;
    if (a < area.left) a = area.left;
    if (b > area.right - 1) b = area.right - 1;
    const float y = static_cast<float>(w) + yOffset;
    Add(static_cast<float>(a) + 0.1f, y);
    // A line leaves out its end pixel, hence b + 1: columns 10 to 12 run from 10.1 to 13.1.
    Add(static_cast<float>(b + 1) + 0.1f, y);
  }

 private:
  void Add(float x, float y) {
    t_.buffer[count_++] = {x, y, t_.z, 1.0f, t_.colour};
    // For line lists D3D11CurveBufferVertices has to be even, or drawing here would part the two
    // vertices of a line.
    if (count_ >= D3D11CurveBufferVertices) Draw();
  }
  // The buffer is refilled from its start after this, so the callback must be done with the
  // vertices when it returns.
  void Draw() {
    if (count_ > 0) t_.draw(t_.context, topology_, t_.buffer, count_);
    count_ = 0;
  }

  const D3D11CurveTarget& t_;
  D3D11_PRIMITIVE_TOPOLOGY topology_;
  int count_ = 0;
};

// The integer walk of an ellipse along its major axis (M) with the minor offset m.
// 64-bit throughout: the square of a major radius above 46,340 does not fit an int.
struct EllipseWalk {
  // M goes down from R while m goes up from 0. k is R * R / r, and acc gathers r on each minor
  // advance until it reaches k, which moves m by one: with R 100 and r 50, k is 200 and m moves on
  // every fourth advance. d1 and d2 choose the direction of a step, s tells whether m moved, and F
  // whether the new position is to be output.
  int64_t R, r, k, M, m, acc, d1, d2, s, F;
  bool fillHorizontal;

  // The minor radius is a divisor and must not be 0; the major one must be at least as large.
  EllipseWalk(int64_t major, int64_t minor, bool fillAlongHorizontal)
      : R(major),
        r(minor),
        k(major * major / minor),
        M(major),
        m(0),
        acc(0),
        d1(0),
        d2(3 - 4 * major),
        s(0),
        F(0),
        fillHorizontal(fillAlongHorizontal) {
    if (R >= 2) {
      // k is no larger than r only when both radii are equal; m then moves on every advance, as on
      // a circle.
      s = k <= r ? 1 : 0;
      m = s;
      acc = s == 1 ? r - k : r;
      d1 = 5 - 2 * R + 4 * s;
      d2 += 4 * s;
      F = s;
    } else {
      M = 0, m = 1, acc = 0, d1 = 7, d2 = 5, F = 1;
    }
  }
  void MinorAdvance() {
    acc += r;
    if (acc >= k) {
      m += 1;
      acc -= k;
      s = 1;
    } else {
      s = 0;
    }
  }
  // While d1 is negative M stays and only the minor side advances; otherwise M drops by one, along
  // with a minor advance if d2 is negative.
  void Step() {
    if (d1 < 0) {
      MinorAdvance();
      d1 += 4 * m + 2;
      d2 += 4 * m;
      F = s;
      return;
    }
    M -= 1;
    if (d2 < 0) {
      MinorAdvance();
      d2 += 2;
      const int t = 4 * (m - M);
      d1 += t + 2;
      d2 += t;
    } else {
      d1 -= 4 * M;
      d2 += 2 - 4 * M;
      s = 0;
    }
    // A horizontal fill draws rows at m and needs output only when m moved; an outline needs
    // points for each new M.
    F = fillHorizontal ? s : 1;
  }
};

void DrawCurveVertices(void*, D3D11_PRIMITIVE_TOPOLOGY topology, const D3D11ShapeVertex* vertices,
                       int count) {
  Graphics_D3D11_SharedBuffers_DrawPrimitive(0, topology, vertices, count, 1);
}

// The common start of the device bodies: batch drawn, device (and the caller's refusal), work
// buffer 0, shape settings.
bool CurveStart(D3D11CurveTarget* target, bool refused = false) {
  // Pending vertices and deferred model drawing go out first so that the shape is drawn after
  // them, even if the call then fails. The target's colour and rowFlags are left 0 and null for
  // the caller to set.
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  if (g_GraphicsApi.device == nullptr || refused) return false;
  if (DrawWork_ReserveBuffer(0, D3D11CurveBufferVertices * sizeof(D3D11ShapeVertex)) != 0) return false;
  Graphics_D3D11_BeginShape();
  *target = {g_GraphicsSystem.drawTarget.area,
             g_GraphicsSystem.drawSettings.drawDepth2D,
             0,
             static_cast<D3D11ShapeVertex*>(g_GraphicsSystem.drawWork.buffers[0]),
             nullptr,
             DrawCurveVertices,
             nullptr};
  return true;
}

int AreaBottom() {
  return g_GraphicsSystem.drawTarget.area.bottom > 0 ? g_GraphicsSystem.drawTarget.area.bottom : 0;
}

// Work buffer 1 as cleared row flags of a filled shape.
uint8_t* RowFlags() {
  // One byte for each row counted from 0, not from the area's top; the extra byte keeps the size
  // above 0.
  const size_t bytes = static_cast<size_t>(AreaBottom()) + 1;
  if (DrawWork_ReserveBuffer(1, bytes) != 0) {
    Log_AddUtf16(L"メモリの確保に失敗しました in G_D3D_DrawCircle");
    return nullptr;
  }
  std::memset(g_GraphicsSystem.drawWork.buffers[1], 0, bytes);
  return static_cast<uint8_t*>(g_GraphicsSystem.drawWork.buffers[1]);
}

// Work buffer 1 as cleared span records of a ring.
int16_t* RingRecords() {
  // Ten bytes, five 16-bit values, for each row from 0 and one row to spare: a bottom of 480 gives
  // 4810 bytes.
  const size_t bytes = static_cast<size_t>(AreaBottom()) * 10 + 10;
  if (DrawWork_ReserveBuffer(1, bytes) != 0) return nullptr;
  std::memset(g_GraphicsSystem.drawWork.buffers[1], 0, bytes);
  return static_cast<int16_t*>(g_GraphicsSystem.drawWork.buffers[1]);
}

}  // namespace

// Walks one eighth of the circle, with dx going up from 1 and r going down, and mirrors it. The
// trims take one column off the right and one row off the bottom: x 100 and radius 10 cover
// columns 90 to 110, or 90 to 109 with rightTrim.
void Graphics_D3D11_EmitCircle(const D3D11CurveTarget& target, int x, int y, int r, int fill, int rightTrim,
                               int bottomTrim) {
  const int xs = rightTrim != 0 ? 1 : 0, ys = bottomTrim != 0 ? 1 : 0;
  r = ClampRadius(r);
  // Bounded as the ellipse is, and nothing to walk when the circle's box misses the draw area.
  if (std::abs(r) > kLargestShapeRadius) return;
  const IntRect& area = target.area;
  if (int64_t{x} + r < area.left || int64_t{x} - r >= area.right || int64_t{y} + r < area.top ||
      int64_t{y} - r >= area.bottom)
    return;
  int d = 3 - 2 * r;
  if (fill == 0) {
    Curve out(target, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    // With bottomTrim the lower half moves up by one, so its points for dx 1 already fall on row
    // y. The same holds for column x and rightTrim below.
    if (ys == 0) {
      out.Point(x - r, y);
      out.Point(x + r - xs, y);
    }
    if (xs == 0) {
      out.Point(x, y + r - ys);
      out.Point(x, y - r);
    }
    if (d >= 0) {
      r -= 1;
      d -= 4 * r;
    }
    d += 6;
    // The sign of d decides when r shrinks. Radius 5 gives (r, dx) of (5, 1), (5, 2) and (4, 3),
    // each mirrored to eight points, then stops as dx 4 passes r 3.
    for (int dx = 1; dx <= r; ++dx) {
      out.Point(x - r, y - ys + dx);
      out.Point(x + r - xs, y - ys + dx);
      out.Point(x - xs + dx, y + r - ys);
      out.Point(x - dx, y + r - ys);
      out.Point(x + r - xs, y - dx);
      out.Point(x - r, y - dx);
      out.Point(x - xs + dx, y - r);
      out.Point(x - dx, y - r);
      if (d >= 0) {
        r -= 1;
        d -= 4 * r;
      }
      d += 4 * dx + 6;
    }
    return;
  }
  Curve out(target, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  if (ys == 0) out.Span(x - r, x + r - xs, y);
  // d is 0 or more here only for a radius of 1 or less; the loop then has nothing to walk, so the
  // top and bottom rows are given now.
  if (d >= 0) {
    out.Span(x, x - xs, y + r - ys);
    out.Span(x, x - xs, y - r);
    r -= 1;
    d -= 4 * r;
  }
  d += 6;
  for (int dx = 1; dx <= r; ++dx) {
    out.Span(x - r, x + r - xs, y - ys + dx);
    out.Span(x - r, x + r - xs, y - dx);
    // These two rows are given only when r is about to shrink, as dx is then at its widest for
    // them.
    if (d >= 0) {
      out.Span(x - dx, x - xs + dx, y + r - ys);
      out.Span(x - dx, x - xs + dx, y - r);
      r -= 1;
      d -= 4 * r;
    }
    d += 4 * dx + 6;
  }
}

void Graphics_D3D11_EmitEllipse(const D3D11CurveTarget& target, int x, int y, int radiusX, int radiusY,
                                int fill, int rightTrim, int bottomTrim) {
  const int xs = rightTrim != 0 ? 1 : 0, ys = bottomTrim != 0 ? 1 : 0;
  const int a = ClampRadius(std::abs(int64_t(radiusX))), b = ClampRadius(std::abs(int64_t(radiusY)));
  // A radius of 0 would become the divisor in EllipseWalk.
  if (a == 0 || b == 0) return;
  // As on the software renderer, radii whose squares leave 32 bits draw nothing: the walk of such
  // a shape would take longer than any frame.
  if (a > kLargestShapeRadius || b > kLargestShapeRadius) return;
  // Nothing to walk when the shape's box misses the draw area.
  const IntRect& area = target.area;
  if (int64_t{x} + a < area.left || int64_t{x} - a >= area.right || int64_t{y} + b < area.top ||
      int64_t{y} - b >= area.bottom)
    return;
  const bool vertical = a < b;
  EllipseWalk w(vertical ? b : a, vertical ? a : b, fill != 0 && !vertical);
  if (fill == 0) {
    Curve out(target, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    if (ys == 0) {
      if (vertical) {
        out.Point(x, y - w.R);
        out.Point(x, y + w.R);
      } else {
        out.Point(x - w.R, y);
        out.Point(x + w.R - xs, y);
      }
    }
    if (w.M > 0) {
      do {
        if (w.F != 0) {
          if (vertical) {
            out.Point(x + w.m - xs, y - w.M);
            out.Point(x + w.m - xs, y + w.M - ys);
            out.Point(x - w.m, y - w.M);
            out.Point(x - w.m, y + w.M - ys);
          } else {
            out.Point(x - w.M, y + w.m - ys);
            out.Point(x + w.M - xs, y + w.m - ys);
            out.Point(x - w.M, y - w.m);
            out.Point(x + w.M - xs, y - w.m);
          }
        }
        w.Step();
      } while (w.M > 0);
    }
    // The loop stops at M 0 without output, so the ends of the minor axis are added here.
    if (xs == 0) {
      if (vertical) {
        out.Point(x - w.m, y);
        out.Point(x + w.m, y);
      } else {
        out.Point(x, y - w.m);
        out.Point(x, y + w.m - ys);
      }
    }
    return;
  }
  Curve out(target, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  if (vertical) {
    do {
      // Rows are counted by M here, and d1 at 0 or more means that the next step lowers M, so m
      // has its largest value for this row.
      if (w.d1 >= 0) {
        out.Span(x - w.m, x + w.m - xs, y - w.M);
        out.Span(x - w.m, x + w.m - xs, y + w.M - ys);
      }
      w.Step();
    } while (w.M >= 0);
    return;
  }
  if (ys == 0) out.Span(x - w.R, x + w.R - xs, y);
  do {
    // F is set when m has just moved, so each pair of rows gets its span while M is still largest
    // for it.
    if (w.F != 0) {
      out.Span(x - w.M, x + w.M - xs, y + w.m - ys);
      out.Span(x - w.M, x + w.M - xs, y - w.m);
    }
    w.Step();
  } while (w.M >= 0);
}

void Graphics_D3D11_EmitRingSpans(const D3D11CurveTarget& target, const int16_t* records) {
  Curve out(target, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  // Records are indexed by row from 0, so the walk must not start at a negative area top.
  for (int row = target.area.top > 0 ? target.area.top : 0; row < target.area.bottom; ++row) {
    const int16_t* record = records + static_cast<size_t>(row) * RingSpan_ElementCount;
    const int flags = record[RingSpan_Flags];
    if (flags == 0) continue;
    const int outerLeft = record[RingSpan_OuterLeft], outerRight = record[RingSpan_OuterRight];
    const int innerLeft = record[RingSpan_InnerLeft], innerRight = record[RingSpan_InnerRight];
    // A row through the hole gives two spans that include the inner columns: outer 10 to 50 with
    // inner 20 to 40 gives 10 to 20 and 40 to 50. If the inner edges meet or cross, one span
    // covers the row, so nothing is drawn twice.
    if ((flags & (RingSpanFlag_InnerLeft | RingSpanFlag_InnerRight)) != 0 && innerLeft < innerRight) {
      out.Line(outerLeft, innerLeft, row, 0.1f);
      out.Line(innerRight, outerRight, row, 0.1f);
    } else {
      out.Line(outerLeft, outerRight, row, 0.1f);
    }
  }
}

int Graphics_Hardware_D3D11_DrawCircle_PF(int x, int y, int radius, uint32_t colour, int fill, int rightTrim,
                                          int bottomTrim) {
  D3D11CurveTarget target;
  if (!CurveStart(&target)) return -1;
  // CurveStart overwrites the whole target, so the colour and the row flags have to be set after
  // it.
  target.colour = Graphics_D3D11_ShapeColour(colour);
  if (fill != 0 && (target.rowFlags = RowFlags()) == nullptr) return -1;
  Graphics_D3D11_EmitCircle(target, x, y, radius, fill, rightTrim, bottomTrim);
  return 0;
}

int Graphics_Hardware_D3D11_DrawEllipse_PF(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill,
                                           int rightTrim, int bottomTrim) {
  D3D11CurveTarget target;
  if (!CurveStart(&target, radiusX == 0 || radiusY == 0)) return -1;
  target.colour = Graphics_D3D11_ShapeColour(colour);
  if (fill != 0 && (target.rowFlags = RowFlags()) == nullptr) return -1;
  Graphics_D3D11_EmitEllipse(target, x, y, radiusX, radiusY, fill, rightTrim, bottomTrim);
  return 0;
}

// Rings are computed first as span records of all rows in work buffer 1, then drawn as lines from
// work buffer 0. A thickness below 2 is refused before any pending drawing is sent.
int Graphics_Hardware_D3D11_DrawThickCircle_PF(int x, int y, int radius, uint32_t colour, int thickness) {
  if (thickness < 2) return -1;
  D3D11CurveTarget target;
  if (!CurveStart(&target)) return -1;
  target.colour = Graphics_D3D11_ShapeColour(colour);
  int16_t* records = RingRecords();
  if (records == nullptr) return -1;
  Shape_CircleRingSpans(x, y, radius, thickness, records);
  Graphics_D3D11_EmitRingSpans(target, records);
  return 0;
}

int Graphics_Hardware_D3D11_DrawThickEllipse_PF(int x, int y, int radiusX, int radiusY, uint32_t colour,
                                                int thickness) {
  if (thickness < 2) return -1;
  D3D11CurveTarget target;
  if (!CurveStart(&target)) return -1;
  target.colour = Graphics_D3D11_ShapeColour(colour);
  int16_t* records = RingRecords();
  if (records == nullptr) return -1;
  // A negative result ends the call before any line is drawn.
  if (Shape_OvalRingSpans(x, y, radiusX, radiusY, thickness, records) < 0) return -1;
  Graphics_D3D11_EmitRingSpans(target, records);
  return 0;
}

}  // namespace DiVod
