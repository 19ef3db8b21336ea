#pragma once

// A slow reference of the triangle rasteriser: every pixel of the clip tested on its own, its centre
// against the triangle's sides, each covered one with its texel coordinate in closed form (the
// corner's coordinate + the pixel's distance x gradient) in 64-bit arithmetic, then drawn through
// the reference kernels. It shares no code with the renderer.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/media/soft/soft_reference.h"

namespace SoftReference {

struct TriangleCorner {
  int x, y, u, v;
};

struct CoveredPixel {
  int x, y;
  uint32_t u, v;
};

inline int64_t WholeOf(int64_t fixed) { return fixed / 0x40000; }  // truncating toward zero
// The pixel a position lies in: the floor, so a triangle is drawn alike wherever it lies.
inline int64_t PixelAt(int64_t fixed) { return fixed >= 0 ? fixed / 0x40000 : -((-fixed + 0x3FFFF) / 0x40000); }
inline uint32_t Wrap32(int64_t value) { return static_cast<uint32_t>(value); }
inline int32_t Signed32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

inline bool TriangleFits(const TriangleCorner* c, bool textured) {
  auto fits = [](int64_t v) { return v >= -8192 && v <= 8191; };
  for (int i = 0; i < 3; ++i) {
    const TriangleCorner& a = c[i];
    const TriangleCorner& b = c[(i + 1) % 3];
    if (!fits(a.x) || !fits(a.y) || !fits(int64_t{a.x} - b.x) || !fits(int64_t{a.y} - b.y)) return false;
    if (textured && (!fits(a.u) || !fits(a.v) || !fits(int64_t{a.u} - b.u) || !fits(int64_t{a.v} - b.v)))
      return false;
  }
  return true;
}

// The pixels the triangle covers inside the clip, row by row.
inline std::vector<CoveredPixel> TriangleCoverage(const TriangleCorner* c, const int clip[4]) {
  std::vector<CoveredPixel> out;
  int64_t X[3], Y[3], U[3], V[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = int64_t{c[i].x} * 0x40000 + 0x20000;
    Y[i] = int64_t{c[i].y} * 0x40000 + 0x20000;
    U[i] = int64_t{c[i].u} * 0x40000;
    V[i] = int64_t{c[i].v} * 0x40000;
  }
  auto sorted = [](const int64_t* key) {
    std::array<int, 3> o = {0, 1, 2};
    for (int i = 0; i < 3; ++i)
      for (int j = i + 1; j < 3; ++j)
        if (key[o[i]] > key[o[j]]) std::swap(o[i], o[j]);
    return o;
  };
  const auto L = sorted(X);
  const int64_t dX1 = c[L[1]].x - c[L[0]].x, dX2 = c[L[2]].x - c[L[0]].x;
  const int64_t dY1 = c[L[1]].y - c[L[0]].y, dY2 = c[L[2]].y - c[L[0]].y;
  const int64_t dU1 = c[L[1]].u - c[L[0]].u, dU2 = c[L[2]].u - c[L[0]].u;
  const int64_t dV1 = c[L[1]].v - c[L[0]].v, dV2 = c[L[2]].v - c[L[0]].v;
  const int64_t det = dX2 * dY1 - dX1 * dY2;
  if (det == 0) return out;
  auto gradient = [det](int64_t numerator) -> int64_t {
    double value = std::trunc(static_cast<double>(numerator) * 262144.0 / static_cast<double>(det));
    return (value >= -2147483648.0 && value <= 2147483647.0) ? static_cast<int64_t>(value) : INT32_MIN;
  };
  const int64_t dudx = gradient(dU2 * dY1 - dU1 * dY2), dudy = gradient(dU1 * dX2 - dU2 * dX1);
  const int64_t dvdx = gradient(dV2 * dY1 - dV1 * dY2), dvdy = gradient(dV1 * dX2 - dV2 * dX1);
  const int64_t refX = PixelAt(X[L[0]]), refY = PixelAt(Y[L[0]]);

  // A pixel is covered when its centre lies inside the triangle whose corners are the pixels'
  // top-left corners: on the same side of each side as the third corner, in halves of a pixel. A
  // centre on a side counts when the point just right of it is inside (sides level with a row pass
  // through no centre), so two triangles sharing a side never both take a pixel.
  auto covers = [c](int64_t px, int64_t py) {
    for (int i = 0; i < 3; ++i) {
      const TriangleCorner& a = c[i];
      const TriangleCorner& b = c[(i + 1) % 3];
      const TriangleCorner& o = c[(i + 2) % 3];
      auto side = [&](int64_t x2, int64_t y2) {  // doubled coordinates
        return (int64_t{b.x} - a.x) * (y2 - 2 * a.y) - (int64_t{b.y} - a.y) * (x2 - 2 * a.x);
      };
      const int64_t inner = side(2 * o.x, 2 * o.y), here = side(2 * px + 1, 2 * py + 1);
      if (here == 0) {
        if (-(int64_t{b.y} - a.y) * inner <= 0) return false;
      } else if ((here < 0) != (inner < 0)) {
        return false;
      }
    }
    return true;
  };
  for (int64_t y = clip[1]; y < clip[3]; ++y) {
    for (int64_t x = clip[0]; x < clip[2]; ++x) {
      if (!covers(x, y)) continue;
      // Texels are taken at the pixel centres: (x + 0.5, y + 0.5) against the corner's (refX, refY).
      out.push_back({static_cast<int>(x), static_cast<int>(y),
                     Wrap32((x - refX) * dudx + (y - refY) * dudy + U[L[0]] + (dudx + dudy) / 2),
                     Wrap32((x - refX) * dvdx + (y - refY) * dvdy + V[L[0]] + (dvdx + dvdy) / 2)});
    }
  }
  return out;
}

// The whole triangle call drawn into a canvas copy of the target.
inline void Triangle(Canvas& c, const DrawSettings& ds, const MEMIMG& target, const MEMIMG* source,
                     const TriangleCorner* corners, int transparentFlag, const MEMIMG* graph,
                     uint32_t colour) {
  const MemImgBase* tb = target.base;
  if (tb->paletteFlag == 1 || tb->alphaFlag == 1) return;
  if (tb->colorType != 0 && tb->colorType != 1) return;
  if (source && source->base->colorType != tb->colorType) return;
  if (!TriangleFits(corners, source != nullptr)) return;
  if (source && graph && (graph->width < source->width || graph->height < source->height)) return;
  const int mode = BlitMode(ds, source && source->base->paletteFlag == 1);
  if (mode < 0) return;
  int clip[4];
  ClipOf(ds, c, clip);
  const std::vector<CoveredPixel> pixels = TriangleCoverage(corners, clip);
  const bool is32 = c.is32;
  if (!source) {
    // The colour through the brightness rows once, then the mode's flat operation.
    uint32_t flat = is32 ? colour : (colour & 0xFFFF);
    uint32_t made = flat;
    for (int k = 0; k < 3; ++k) {
      made &= ~(static_cast<uint32_t>(Max(is32, k)) << Shift(is32, k));
      made |= static_cast<uint32_t>(Tp(BrightByte(ds.bright, k), Channel(flat, is32, k))) << Shift(is32, k);
    }
    DrawSettings white = ds;
    white.bright = 0xFFFFFF;
    for (const CoveredPixel& p : pixels)
      c.Set(p.x, p.y, KernelPixel(is32, white, mode, false, 0, 0, made, 0, c.Get(p.x, p.y)));
    return;
  }
  const MemImgBase* sb = source->base;
  const bool transparent = transparentFlag != 0 && sb->useTransparentColor != 0;
  const bool alphaZeroSkips = mode <= 3 || (mode == 10 && !is32);
  for (const CoveredPixel& p : pixels) {
    if (uint64_t{p.u} >= uint64_t(source->width) * 0x40000 ||
        uint64_t{p.v} >= uint64_t(source->height) * 0x40000)
      continue;
    const int sx = static_cast<int>(p.u >> 18), sy = static_cast<int>(p.v >> 18);
    SourceSample s = SampleSource(*source, sx, sy, transparent, false);
    // The triangle weights alpha 0 in the multiplying modes (and inverted source on 32-bit).
    if (sb->alphaFlag == 1 && transparent && s.A == 0 && !alphaZeroSkips) s.skip = false;
    if (s.skip) continue;
    int G = 0;
    if (graph) G = ReferenceThreshold[graph->pixels[static_cast<intptr_t>(sy) * graph->base->pitch + sx]];
    c.Set(p.x, p.y, KernelPixel(is32, ds, mode, graph != nullptr, G, s.form, s.colour, s.A, c.Get(p.x, p.y)));
  }
}

}  // namespace SoftReference
