#pragma once

// Ring spans: a ring (circle or ellipse of a given thickness) turned into one span entry per scan
// line, shared by the software ring drawer and the hardware back ends' ring drawing. The caller
// owns and zeroes the table; only scan lines inside the draw area are written.

#include <cstdint>

namespace DiVod {

// One scan line's entry in a span table (five 16-bit values; entry y starts at element 5 x y).
enum RingSpanElement : int {
  RingSpan_OuterLeft = 0,   // minimum of the candidates, flag 1
  RingSpan_OuterRight = 1,  // maximum, flag 2
  RingSpan_InnerLeft = 2,   // last pixel of the ring's left part: maximum, flag 4
  RingSpan_InnerRight = 3,  // first pixel of the ring's right part: minimum, flag 8
  RingSpan_Flags = 4,
  RingSpan_ElementCount = 5,
};

constexpr int RingSpanFlag_OuterLeft = 1;
constexpr int RingSpanFlag_OuterRight = 2;
constexpr int RingSpanFlag_InnerLeft = 4;
constexpr int RingSpanFlag_InnerRight = 8;

// The largest radius a circle or ellipse is drawn with, on every renderer: beyond it the squares
// and decision values of the walk leave 32 bits (46,340 squared is the last square below 2^31),
// and such a walk would take longer than any frame. Larger radii draw nothing.
constexpr int kLargestShapeRadius = 46340;

// Scan lines top .. bottom - 1 (the draw area's) are the only ones written. A thickness below 1
// counts as 1, so a ring is never inside out. Always 0.
int Shape_CircleRingSpansInRows(int cx, int cy, int radius, int thickness, int16_t* table, int top,
                                int bottom);
// -1 when a radius of the outer or inner ellipse is 0 or below (nothing written), else 0.
int Shape_OvalRingSpansInRows(int cx, int cy, int radiusX, int radiusY, int thickness, int16_t* table,
                              int top, int bottom);

// The same over the current draw area's scan lines.
int Shape_CircleRingSpans(int cx, int cy, int radius, int thickness, int16_t* table);
int Shape_OvalRingSpans(int cx, int cy, int radiusX, int radiusY, int thickness, int16_t* table);

}  // namespace DiVod
