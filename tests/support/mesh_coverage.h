#pragma once

// Which pixels a drawn triangle mesh must cover and which it must leave clear, from its corners in
// target pixels: a pixel whose centre lies more than `margin` inside one of the triangles must be
// drawn, one whose centre lies more than `margin` outside every triangle must keep the clear
// colour; the pixels in between may fall either way by the rasteriser's rules.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace TestSupport {

struct PixelPoint {
  double x, y;
};

struct MeshCoverage {
  int inside = 0, outside = 0;  // pixels that must be drawn, that must stay clear
  int undrawn = 0, stray = 0;   // of those, left clear, drawn
  std::string firstWrong;       // the first few wrong pixels, for the failure message
};

// The smallest signed distance of p from the three edges of a triangle, positive inside (either
// winding): more than m means more than m inside, less than -m more than m outside.
inline double DepthInTriangle(const PixelPoint& a, const PixelPoint& b, const PixelPoint& c,
                              const PixelPoint& p) {
  const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  const double sign = area < 0 ? -1.0 : 1.0;
  const PixelPoint corners[3] = {a, b, c};
  double depth = 1e300;
  for (int e = 0; e < 3; ++e) {
    const PixelPoint& from = corners[e];
    const PixelPoint& to = corners[(e + 1) % 3];
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::max(1e-12, std::sqrt(dx * dx + dy * dy));
    depth = std::min(depth, sign * (dx * (p.y - from.y) - dy * (p.x - from.x)) / length);
  }
  return depth;
}

inline MeshCoverage CompareCoverage(const std::vector<uint32_t>& pixels, int width,
                                    const std::vector<PixelPoint>& corners,
                                    const std::vector<uint16_t>& indices, double margin, uint32_t clear = 0) {
  MeshCoverage result;
  std::ostringstream wrong;
  const int height = width > 0 ? static_cast<int>(pixels.size()) / width : 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const PixelPoint centre = {x + 0.5, y + 0.5};
      double deepest = -1e300;
      for (size_t t = 0; t + 2 < indices.size(); t += 3)
        deepest = std::max(deepest, DepthInTriangle(corners[indices[t]], corners[indices[t + 1]],
                                                    corners[indices[t + 2]], centre));
      const bool drawn = pixels[static_cast<size_t>(y) * width + x] != clear;
      if (deepest > margin) {
        ++result.inside;
        if (drawn) continue;
        if (result.undrawn++ + result.stray < 8) wrong << " (" << x << ", " << y << ") left clear";
      } else if (deepest < -margin) {
        ++result.outside;
        if (!drawn) continue;
        if (result.undrawn + result.stray++ < 8) wrong << " (" << x << ", " << y << ") drawn";
      }
    }
  }
  result.firstWrong = wrong.str();
  return result;
}

}  // namespace TestSupport
