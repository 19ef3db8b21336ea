#pragma once

// Integer helpers for values that a save or an event command may set to anything: sums and
// products are taken in a wider type and saturated back, so that no formula over such values
// overflows, while values in the usual ranges give exactly what the plain formula gives.

#include <algorithm>
#include <cstdint>
#include <limits>

inline int32_t SaturateToInt32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A double truncated toward zero, saturated to the int32 range (not a number gives 0).
inline int32_t TruncateToInt32(double value) {
  if (!(value == value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// The value a timed change shows now: target - (target - start) x remaining / total, total taken
// as at least 1, the division truncating toward zero; the product is taken in 128 bits.
inline int32_t ValueInForce(int32_t target, int32_t start, int32_t remaining, int32_t total) {
  const __int128 moved = static_cast<__int128>(int64_t{target} - start) * remaining / std::max(total, 1);
  const __int128 value = target - moved;
  return static_cast<int32_t>(
      std::clamp<__int128>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
