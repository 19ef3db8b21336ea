#pragma once

// Integer helpers for values that a save or an event command may set to anything: sums and
// products are taken in a wider type and saturated back, so that no formula over such values
// overflows, while values in the usual ranges give exactly what the plain formula gives.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "media/base/saturate.h"

using DiVod::SaturateDoubleToInt32;
using DiVod::SaturateToInt32;

// The value a timed change shows now: target - (target - start) x remaining / total, total taken
// as at least 1, the division truncating toward zero; the product is taken in 128 bits.
inline int32_t ValueInForce(int32_t target, int32_t start, int32_t remaining, int32_t total) {
  const __int128 moved = static_cast<__int128>(int64_t{target} - start) * remaining / std::max(total, 1);
  const __int128 value = target - moved;
  return static_cast<int32_t>(
      std::clamp<__int128>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The blank sets the readers of leading numbers skip: blanks and tabs; those and line ends; all
// that the C library counts as space (what atoi skips).
inline constexpr std::string_view kBlanksSpaceTab = " \t";
inline constexpr std::string_view kBlanksWithLineEnds = " \t\r\n";
inline constexpr std::string_view kBlanksOfC = " \t\n\v\f\r";

// The signed decimal number that leads a text, as the game's readers take it: the blanks that
// reader skips, one sign, then digits up to the first other byte; 0 without digits; saturated at
// the int32 bounds however many digits follow. byteAt(i) gives the byte i places from the start,
// or -1 past the end.
template <typename ByteAt>
  requires std::invocable<ByteAt, size_t>
int32_t ReadLeadingDecimal(ByteAt byteAt, std::string_view blanks) {
  const auto isBlank = [blanks](int32_t byte) {
    return byte >= 0 && blanks.find(static_cast<char>(byte)) != std::string_view::npos;
  };
  size_t at = 0;
  while (isBlank(byteAt(at))) ++at;
  bool negative = false;
  if (byteAt(at) == '-' || byteAt(at) == '+') negative = byteAt(at++) == '-';
  int64_t value = 0;
  for (int32_t byte = byteAt(at); byte >= '0' && byte <= '9'; byte = byteAt(++at)) {
    value = std::min<int64_t>(value * 10 + (byte - '0'), int64_t{1} << 32);
  }
  return SaturateToInt32(negative ? -value : value);
}

inline int32_t ReadLeadingDecimal(std::string_view text, std::string_view blanks) {
  return ReadLeadingDecimal(
      [text](size_t i) { return i < text.size() ? int32_t{static_cast<uint8_t>(text[i])} : -1; }, blanks);
}
