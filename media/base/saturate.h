#pragma once

// The one int32 clamp of the library and the engine: a sum or product taken in 64 bits and held to
// the int32 range, so that values near the limits stop there instead of wrapping.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace DiVod {

inline int32_t SaturateToInt32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A double truncated toward zero to an int32, held at the ends of the range (not a number gives 0):
// a cast would be undefined past them.
inline int32_t SaturateDoubleToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace DiVod
