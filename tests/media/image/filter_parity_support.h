#pragma once

// What the hardware filter tests of both Direct3D back ends share: a pattern of distinct pixels,
// the invert filter's expected result, the filter fixture cases with their tolerances against the
// software filters, and the luminance limit a threshold filter's pixels may fall either side of.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/image/graph_filter.h"
#include "tests/media/image/filter_test_support.h"
#include "tests/support/source_folder.h"

namespace FilterTestSupport {

using namespace DiVod;

// Every pixel different, alpha varying too.
inline Pixels Pattern(int width, int height) {
  Pixels p = Solid(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.argb[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(0x80 + (x + y) % 0x80) << 24 |
                                                   static_cast<uint32_t>(x * 7 % 256) << 16 |
                                                   static_cast<uint32_t>(y * 5 % 256) << 8 |
                                                   static_cast<uint32_t>((x * y) % 256);
  return p;
}

inline int ChannelDifference(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift < 32; shift += 8)
    largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return largest;
}

inline uint32_t Inverted(uint32_t argb) { return (argb & 0xFF000000u) | (~argb & 0x00FFFFFFu); }

// `before` with the rectangle (x, y, w, h) taken from source at (sx, sy), inverted.
inline Pixels InvertedInto(const Pixels& before, const Pixels& source, int sx, int sy, int w, int h, int x, int y) {
  Pixels want = before;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      want.argb[static_cast<size_t>(y + j) * want.width + x + i] = Inverted(source.At(sx + i, sy + j));
  return want;
}

struct ReferenceCase {
  std::string name;
  int type = 0;
  std::string source, dest;
  std::vector<std::string> args;
};

inline std::vector<ReferenceCase> ReadCases() {
  std::vector<ReferenceCase> cases;
  std::ifstream in(TestSupport::SourceFolder().substr(2) + "/tests/fixtures/image/filters/cases.txt");
  std::string line, expected;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    ReferenceCase c;
    if (!(words >> c.name >> c.type >> c.source >> c.dest >> expected)) continue;
    for (std::string arg; words >> arg;) c.args.push_back(arg);
    cases.push_back(c);
  }
  return cases;
}

// Per-channel tolerance of each colour filter type against software.
inline int Tolerance(int type) {
  const int base = type >= FilterType_PremultipliedFirst ? type - 18 : type;
  switch (base) {
    case FilterType_Invert:
    case FilterType_Replacement:
      return 0;
    case FilterType_PremultipliedAlpha:
    case FilterType_InterpolatedAlpha:
    case FilterType_YuvToRgb:
    case FilterType_YuvToRgbUv:
    case FilterType_YuvToRgbAlpha:
    case FilterType_YuvToRgbUvAlpha:
      return 1;
    default:
      return 2;
  }
}

// The software filters' luminance (12-bit) of a pixel, straight colour for the premultiplied types.
inline int Luma12(uint32_t argb, bool premultiplied) {
  int red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
  const int alpha = argb >> 24;
  if (premultiplied) {
    auto straight = [&](int v) { return alpha == 0 ? 0 : std::min(255, v * 255 / alpha); };
    red = straight(red);
    green = straight(green);
    blue = straight(blue);
  }
  return Filter_Luma12(red, green, blue);
}

// The luminance limit a threshold filter compares with, or -1 for the other filters.
inline int ThresholdLimit(const ReferenceCase& c) {
  const int base = c.type >= FilterType_PremultipliedFirst ? c.type - 18 : c.type;
  if (base == FilterType_BrightClip) return std::stoi(c.args[1]) * 4096;
  if (base == FilterType_TwoColor) return std::stoi(c.args[0]) * 4096;
  return -1;
}

}  // namespace FilterTestSupport
