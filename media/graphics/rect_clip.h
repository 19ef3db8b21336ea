#pragma once

// Integer rectangles of the drawing code and their clip. Right and bottom edges are exclusive.

#include <cstdint>

namespace DiVod {

// Laid out like the platform's RECT: left, top, right, bottom as 32-bit ints.
struct IntRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(IntRect) == 16, "four 32-bit edges");

// Clips `a` in place to `b`: a reversed `a` first becomes empty (right raised to left, bottom to
// top), then bottom, top, right and left are clamped into `b` in that order, so an `a` that misses
// `b` ends with left == right or top == bottom. Always 0.
int Rect_ClipToRect(IntRect* a, const IntRect* b);

}  // namespace DiVod
