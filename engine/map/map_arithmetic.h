#pragma once

// Integer helpers of the map and its characters. Event commands and saves may put any value
// into positions, speeds and timers, so products are taken in 64 bits and saturated back, and
// wraps use the true modulo (also for negative positions).

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/data/saturating_arithmetic.h"

// value wrapped into 0 .. span - 1; span is above 0. Values already inside cost no division.
inline int64_t WrapInto(int64_t value, int64_t span) {
  if (value >= 0 && value < span) return value;
  const int64_t rest = value % span;
  return rest < 0 ? rest + span : rest;
}

inline int64_t Magnitude(int64_t value) { return value < 0 ? -value : value; }

// The parts of a step of `step` half tiles in a keypad direction.
inline int32_t HorizontalOffset(int32_t direction, int32_t step) {
  if (direction == 3 || direction == 6 || direction == 9) return step;
  if (direction == 1 || direction == 4 || direction == 7) return -step;
  return 0;
}

inline int32_t VerticalOffset(int32_t direction, int32_t step) {
  if (direction == 1 || direction == 2 || direction == 3) return step;
  if (direction == 7 || direction == 8 || direction == 9) return -step;
  return 0;
}

// The shortest of d, d + span and d - span on a looping axis (span: the map size in half tiles);
// d wins ties, d + span only wins when strictly shorter than both.
inline int64_t LoopDistance(int64_t d, bool loops, int64_t span) {
  if (!loops) return d;
  const int64_t up = d + span;
  const int64_t down = d - span;
  if (Magnitude(up) < Magnitude(d) && Magnitude(up) < Magnitude(down)) return up;
  if (Magnitude(down) < Magnitude(d)) return down;
  return d;
}
