/*
 * Finds, for each pixel row, where the outer and inner edges of a circle or oval ring lie, and
 * stores them in a table of 16-bit entries. The entry points turn radius and thickness into two
 * radii, and each edge is walked once with integer steps. The walks offer candidate points to a
 * recorder, which drops rows outside the limits and keeps one extreme per element. Flags in each
 * entry tell which elements are filled; nothing here clears them, so a caller starting a new ring
 * has to.
 */
#include "media/graphics/ring_spans.h"

#include <algorithm>

#include "media/graphics/draw_target.h"

namespace DiVod {

namespace {

// Writes the candidates of one edge into the table, keeping each element's extreme.
class SpanRecorder {
 public:
  SpanRecorder(int16_t* table, int top, int bottom, bool inner)
      : table_(table), top_(top), bottom_(bottom), inner_(inner) {}

  void Record(int64_t y, int64_t left, int64_t right) const {
    if (y < top_ || y >= bottom_) return;
    // Rows are indexed by absolute y, not relative to top, so the table must reach up to row
    // bottom - 1.
    int16_t* entry = table_ + y * RingSpan_ElementCount;
    // The inner edge keeps the x nearest the centre and the outer edge the x farthest from it, so
    // the ring includes all pixels of both edges.
    if (inner_) {
      Offer(entry, RingSpan_InnerLeft, RingSpanFlag_InnerLeft, left, true);
      Offer(entry, RingSpan_InnerRight, RingSpanFlag_InnerRight, right, false);
    } else {
      Offer(entry, RingSpan_OuterLeft, RingSpanFlag_OuterLeft, left, false);
      Offer(entry, RingSpan_OuterRight, RingSpanFlag_OuterRight, right, true);
    }
  }

 private:
  static void Offer(int16_t* entry, int element, int flag, int64_t value, bool keepLarger) {
    // Far-off centres would wrap a 16-bit x; they saturate instead.
    const int16_t x = static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
    int16_t& flags = entry[RingSpan_Flags];
    if (!(flags & flag) || (keepLarger ? x > entry[element] : x < entry[element])) {
      entry[element] = x;
      flags = static_cast<int16_t>(flags | flag);
    }
  }

  int16_t* table_;
  int top_;
  int bottom_;
  bool inner_;
};

// Bresenham's circle: the first step (x = 0) always, then while x <= y.
void WalkCircle(int64_t cx, int64_t cy, int64_t radius, const SpanRecorder& recorder) {
  // d decides whether y drops along with the step in x. Radius 3 visits (0,3), (1,3) and (2,2),
  // each mirrored into eight points.
  int64_t x = 0, y = radius, d = 3 - 2 * radius;
  do {
    recorder.Record(cy + y, cx - x, cx + x);
    recorder.Record(cy - y, cx - x, cx + x);
    recorder.Record(cy + x, cx - y, cx + y);
    recorder.Record(cy - x, cx - y, cx + y);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      --y;
    }
    ++x;
  } while (x <= y);
}

// The integer ellipse walk: the major radius A is stepped one pixel at a time, the minor offset q
// follows through an accumulator of B against A x A / B.
void WalkEllipse(int64_t cx, int64_t cy, int64_t radiusX, int64_t radiusY, bool innerEdge,
                 const SpanRecorder& recorder) {
  const bool tall = radiusX < radiusY;
  const int64_t a = tall ? radiusY : radiusX;
  const int64_t b = tall ? radiusX : radiusY;
  // Needs b above 0, which the caller checks. As a >= b, m is at least b, so one subtraction in
  // minorStep keeps acc below m. With a = 8 and b = 4, m is 16 and q rises on every fourth call.
  const int64_t m = a * a / b;
  int64_t acc = 0, q = 0, p = a, d1 = 3 - 2 * a, d2 = 3 - 4 * a;
  bool mark = false;

  auto minorStep = [&]() {
    acc += b;
    if (acc < m) return false;
    ++q;
    acc -= m;
    return true;
  };
  // Rows follow p on a tall oval, so each is recorded just before p leaves it. On a wide one rows
  // follow q and are only marked: the outer edge needs a row's first, widest point, while the
  // inner edge marks every step of p to reach the narrowest.
  auto pass = [&](bool record) {
    if (d1 < 0) {
      const bool taken = minorStep();
      if (!tall && taken) mark = true;
      d1 += 2 + 4 * q;
      d2 += 4 * q;
      return;
    }
    if (tall && record) {
      recorder.Record(cy + p, cx - q, cx + q);
      recorder.Record(cy - p, cx - q, cx + q);
    }
    --p;
    if (d2 < 0) {
      const bool taken = minorStep();
      if (!tall && (taken || innerEdge)) mark = true;
      d1 += 2 + 4 * (q - p);
      d2 += 2 + 4 * (q - p);
    } else {
      d1 -= 4 * p;
      d2 += 2 - 4 * p;
      if (!tall && innerEdge) mark = true;
    }
  };

  if (tall) {
    // A tall oval has a >= 2, so d1 starts negative and this first pass leaves p alone; no row is
    // lost by not recording.
    pass(false);
    while (p >= 0) pass(true);
    return;
  }
  recorder.Record(cy, cx - a, cx + a);
  pass(false);
  while (p > 0) {
    if (mark) {
      recorder.Record(cy + q, cx - p, cx + p);
      recorder.Record(cy - q, cx - p, cx + p);
      mark = false;
    }
    pass(true);
  }
  // p has reached 0 here, so this closes the top and bottom rows at the centre column.
  recorder.Record(cy - q, cx + p, cx + p);
  recorder.Record(cy + q, cx - p, cx - p);
}

}  // namespace

int Shape_CircleRingSpansInRows(int cx, int cy, int radius, int thickness, int16_t* table, int top,
                                int bottom) {
  if (table == nullptr) return 0;
  // A thickness below 1 would put the inner edge outside the outer one and draw stray spans.
  const int64_t t = std::max(thickness, 1);
  // Even thickness moves the inner radius out by one to keep the width exact: radius 10 with
  // thickness 4 covers radii 9 to 12, and thickness 3 covers 9 to 11.
  const int64_t half = t / 2;
  const int64_t outer = radius + half;
  const int64_t inner = t % 2 == 0 ? radius - half + 1 : radius - half;
  WalkCircle(cx, cy, outer, SpanRecorder(table, top, bottom, false));
  WalkCircle(cx, cy, inner, SpanRecorder(table, top, bottom, true));
  return 0;
}

int Shape_OvalRingSpansInRows(int cx, int cy, int radiusX, int radiusY, int thickness, int16_t* table,
                              int top, int bottom) {
  if (table == nullptr) return -1;
  const int64_t t = std::max(thickness, 1);
  const int64_t half = t / 2;
  const int64_t even = t % 2 == 0 ? 1 : 0;
  const int64_t outerX = radiusX + half, outerY = radiusY + half;
  const int64_t innerX = radiusX - half + even, innerY = radiusY - half + even;
  // Checked before anything is written, so a refused oval leaves the table unchanged.
  if (outerX <= 0 || outerY <= 0 || innerX <= 0 || innerY <= 0) return -1;
  WalkEllipse(cx, cy, outerX, outerY, false, SpanRecorder(table, top, bottom, false));
  WalkEllipse(cx, cy, innerX, innerY, true, SpanRecorder(table, top, bottom, true));
  return 0;
}

int Shape_CircleRingSpans(int cx, int cy, int radius, int thickness, int16_t* table) {
  int area[4] = {};
  DrawState_GetDrawArea(area);
  // Elements 1 and 3 of the draw area serve as the first row and the exclusive last row.
  return Shape_CircleRingSpansInRows(cx, cy, radius, thickness, table, area[1], area[3]);
}

int Shape_OvalRingSpans(int cx, int cy, int radiusX, int radiusY, int thickness, int16_t* table) {
  int area[4] = {};
  DrawState_GetDrawArea(area);
  return Shape_OvalRingSpansInRows(cx, cy, radiusX, radiusY, thickness, table, area[1], area[3]);
}

}  // namespace DiVod
