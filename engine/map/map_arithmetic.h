#pragma once

// Integer helpers of the map and its characters. Event commands and saves may put any value
// into positions, speeds and timers, so products are taken in 64 bits and saturated back, and
// wraps use the true modulo (also for negative positions).

#include <algorithm>
#include <cstdint>
#include <limits>

inline int32_t SaturateToInt32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// value wrapped into 0 .. span - 1; span is above 0. Values already inside cost no division.
inline int64_t WrapInto(int64_t value, int64_t span) {
  if (value >= 0 && value < span) return value;
  const int64_t rest = value % span;
  return rest < 0 ? rest + span : rest;
}
