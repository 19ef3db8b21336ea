#include "media/graphics/tile_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "media/base/base_functions.h"

namespace DiVod {

int TileGrid_Compute(int x1, int y1, int x2, int y2, double originX, double originY, double scale,
                     double angle, int graphWidth, int graphHeight, TileGrid* grid) {
  if (grid == nullptr || graphWidth <= 0 || graphHeight <= 0) return -1;
  const int64_t w = graphWidth, h = graphHeight;
  // The remainder keeps the sign of the origin.
  const double phaseX = std::isfinite(originX) ? std::fmod(originX, static_cast<double>(w)) : 0.0;
  const double phaseY = std::isfinite(originY) ? std::fmod(originY, static_cast<double>(h)) : 0.0;

  const float s = static_cast<float>(scale);
  const float countingScale = s <= 0.0f ? 0.0001f : s;
  float sine = 0.0f, cosine = 1.0f;
  Base_SinCosF(static_cast<float>(angle), &sine, &cosine);

  const double width = static_cast<double>(x2) - x1, height = static_cast<double>(y2) - y1;
  const double diagonal = std::sqrt(width * width + height * height);
  const double tileSide = static_cast<double>(std::min(w, h)) * countingScale;
  const double count = std::min(diagonal / tileSide + 2.0, static_cast<double>(TileGridMaxPerSide));
  int64_t n = static_cast<int64_t>(count);
  if (n % 2 == 0) n += 1;
  n = std::min<int64_t>(n, TileGridMaxPerSide);

  grid->perSide = static_cast<int>(n);
  grid->columnStepX = static_cast<float>(w) * s * cosine;
  grid->columnStepY = static_cast<float>(w) * s * sine;
  grid->rowStepX = -static_cast<float>(h) * s * sine;
  grid->rowStepY = static_cast<float>(h) * s * cosine;

  // The centre is taken down to a whole pixel: halfway across an odd width every tile corner would
  // lie on a half pixel, where a device samples on texel edges and shows one texel of a tile twice.
  const float centreX = static_cast<float>(x1 + (static_cast<int64_t>(x2) - x1) / 2);
  const float centreY = static_cast<float>(y1 + (static_cast<int64_t>(y2) - y1) / 2);
  const float offsetX = static_cast<float>((-phaseX - static_cast<double>((w * n) / 2)) * s);
  const float offsetY = static_cast<float>((-phaseY - static_cast<double>((h * n) / 2)) * s);
  grid->startX = centreX + offsetX * cosine - offsetY * sine;
  grid->startY = centreY + offsetX * sine + offsetY * cosine;
  return 0;
}

}  // namespace DiVod
