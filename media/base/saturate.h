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

}  // namespace DiVod
