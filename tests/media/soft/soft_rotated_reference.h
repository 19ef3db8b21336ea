#pragma once

// Slow references of the rotated blit and the free quadrangle: the rotated blit pixel by pixel
// with the walk's source position in closed form (start + row x row step + column x column step,
// 64-bit), a mirrored picture placed where the devices place it and read from the source's other
// side; the free quadrangle as its two reference triangles.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tests/media/soft/soft_reference.h"
#include "tests/media/soft/soft_triangle_reference.h"

namespace SoftReference {

inline void FreeQuad(Canvas& c, const DrawSettings& ds, const MEMIMG& target, const MEMIMG& source,
                     const int points[4][2], int transparentFlag, const MEMIMG* graph) {
  int64_t minX = points[0][0], maxX = minX, minY = points[0][1], maxY = minY;
  for (int i = 1; i < 4; ++i) {
    minX = std::min<int64_t>(minX, points[i][0]), maxX = std::max<int64_t>(maxX, points[i][0]);
    minY = std::min<int64_t>(minY, points[i][1]), maxY = std::max<int64_t>(maxY, points[i][1]);
  }
  int clip[4];
  ClipOf(ds, c, clip);
  auto clamp = [](int64_t v, int lo, int hi) { return std::max<int64_t>(lo, std::min<int64_t>(v, hi)); };
  if (clamp(minX - 2, clip[0], clip[2]) == clamp(maxX + 4, clip[0], clip[2])) return;
  if (clamp(minY - 2, clip[1], clip[3]) == clamp(maxY + 4, clip[1], clip[3])) return;
  const int w = source.width, h = source.height;
  const TriangleCorner v[4] = {{points[0][0], points[0][1], 0, 0},
                               {points[1][0], points[1][1], w, 0},
                               {points[2][0], points[2][1], 0, h},
                               {points[3][0], points[3][1], w, h}};
  Triangle(c, ds, target, &source, &v[0], transparentFlag, graph, 0);
  Triangle(c, ds, target, &source, &v[1], transparentFlag, graph, 0);
}

inline void Rotated(Canvas& c, const DrawSettings& ds, const MEMIMG& target, const MEMIMG& source, int x,
                    int y, float angle, float scaleX, float scaleY, int transparentFlag, int mirrorX,
                    int mirrorY, const MEMIMG* graph) {
  const MemImgBase* tb = target.base;
  const MemImgBase* sb = source.base;
  if (sb->colorType != tb->colorType || tb->paletteFlag == 1 || tb->alphaFlag == 1) return;
  if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX == 0 || scaleY == 0) return;
  if (graph && (graph->width < source.width || graph->height < source.height)) return;
  const int transparent = sb->useTransparentColor ? transparentFlag : 0;
  const float sine = static_cast<float>(std::sin(static_cast<double>(angle)));
  const float cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
  const int64_t s = static_cast<int64_t>(sine * 262144.0f), co = static_cast<int64_t>(cosine * 262144.0f);
  const float hw = static_cast<float>(source.width) * scaleX * 0.5f;
  const float hh = static_cast<float>(source.height) * scaleY * 0.5f;
  const float cf = static_cast<float>(co), sf = static_cast<float>(s);
  const int64_t A = static_cast<int64_t>(cf * hw - sf * hh), B = static_cast<int64_t>(cf * hh + sf * hw);
  const int64_t D = static_cast<int64_t>(cf * hw + sf * hh), E = static_cast<int64_t>(cf * hh - sf * hw);
  const int64_t X = int64_t{x} * 262144, Y = int64_t{y} * 262144;
  // top-left, top-right, bottom-left, bottom-right
  const int64_t cx[4] = {X - A, X + D, X - D, X + A}, cy[4] = {Y - B, Y - E, Y + E, Y + B};
  int clip[4];
  ClipOf(ds, c, clip);
  const int64_t left = std::clamp<int64_t>(*std::min_element(cx, cx + 4) / 262144 - 2, clip[0], clip[2]);
  const int64_t right = std::clamp<int64_t>(*std::max_element(cx, cx + 4) / 262144 + 4, clip[0], clip[2]);
  const int64_t top = std::clamp<int64_t>(*std::min_element(cy, cy + 4) / 262144 - 2, clip[1], clip[3]);
  const int64_t bottom = std::clamp<int64_t>(*std::max_element(cy, cy + 4) / 262144 + 4, clip[1], clip[3]);
  if (left >= right || top >= bottom) return;
  const int mode = BlitMode(ds, sb->paletteFlag == 1);
  if (mode < 0) return;
  const int64_t wide = int64_t{source.width} * 262144, high = int64_t{source.height} * 262144;
  auto at = [&](int64_t px, int64_t py, int64_t& u, int64_t& v) {
    const int64_t dx = px - x, dy = py - y;
    if (mirrorX || mirrorY) {
      // The mirrored picture where the devices put it: unscaled with an odd side, turned about the
      // centre of pixel (x, y), an even side then starting half a texel later; else about its corner.
      // The pixel's centre about that point, then the position counted back on the other side.
      const bool odd = scaleX == 1.0f && scaleY == 1.0f && (source.width % 2 || source.height % 2);
      const double cx = odd ? dx : dx + 0.5, cy = odd ? dy : dy + 0.5;
      const double aimU = (wide - (odd && source.width % 2 == 0 ? 262144 : 0)) / 2.0;
      const double aimV = (high - (odd && source.height % 2 == 0 ? 262144 : 0)) / 2.0;
      u = static_cast<int64_t>(std::floor((cx * co + cy * s) / scaleX + aimU));
      v = static_cast<int64_t>(std::floor((cy * co - cx * s) / scaleY + aimV));
      if (mirrorX) u = static_cast<int64_t>(2 * aimU) - 1 - u;
      if (mirrorY) v = static_cast<int64_t>(2 * aimV) - 1 - v;
      return;
    }
    u = static_cast<int64_t>(static_cast<float>(dx * co + dy * s) / scaleX) +
        int64_t{source.width / 2} * 262144;
    v = static_cast<int64_t>(static_cast<float>(dy * co - dx * s) / scaleY) +
        int64_t{source.height / 2} * 262144;
  };
  int64_t uT, vT, uB, vB;
  at(left, top, uT, vT);
  at(left, bottom, uB, vB);
  const int64_t rows = bottom - top;
  const int64_t rowU = (uB - uT) / rows, rowV = (vB - vT) / rows;
  const int64_t colU = static_cast<int64_t>(cf / scaleX) * (mirrorX ? -1 : 1),
                colV = static_cast<int64_t>(static_cast<float>(-s) / scaleY) * (mirrorY ? -1 : 1);
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t i = 0; i < right - left; ++i) {
      const int64_t u = uT + r * rowU + i * colU, v = vT + r * rowV + i * colV;
      if (u < 0 || v < 0 || u >= int64_t{source.width} * 262144 || v >= int64_t{source.height} * 262144)
        continue;
      const int sx = static_cast<int>(u >> 18), sy = static_cast<int>(v >> 18);
      SourceSample sample = SampleSource(source, sx, sy, transparent != 0, false);
      // Alpha 0 under the transparent flag still blackens in mode 4.
      if (sb->alphaFlag == 1 && transparent && sample.A == 0 && mode == 4) sample.skip = false;
      if (sample.skip) continue;
      int G = 0;
      if (graph) G = ReferenceThreshold[graph->pixels[static_cast<intptr_t>(sy) * graph->base->pitch + sx]];
      const int px = static_cast<int>(left + i), py = static_cast<int>(top + r);
      c.Set(px, py,
            KernelPixel(c.is32, ds, mode, graph != nullptr, G, sample.form, sample.colour, sample.A,
                        c.Get(px, py)));
    }
  }
}

}  // namespace SoftReference
