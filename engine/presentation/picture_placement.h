#pragma once

// Where a picture lands in this frame: the rectangle of an unrotated, window or shape picture, the
// centre and scale of a rotated one, the four corners of a free-transformed one. The running move
// is evaluated linearly in the frames left; coordinates round toward minus infinity above -10000,
// and map-following pictures are moved by the map scroll and wrapped on looping maps.

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/data/saturating_arithmetic.h"
#include "engine/presentation/picture_effect_hooks.h"

class PictureRecord;

// The value in force: target + (start - target) x left / total, left at least 0, total at least 1.
inline double PictureInForce(double target, double start, int32_t left, int32_t total) {
  return target + (start - target) * std::max(left, 0) / std::max(total, 1);
}
// The same in integers; the product is taken wide so that large values and long moves do not
// overflow, and the division truncates.
inline int32_t PictureInForce(int32_t target, int32_t start, int32_t left, int32_t total) {
  return ValueInForce(target, start, std::max(left, 0), total);
}

// Placed coordinates stay within this distance of the origin, far beyond any screen: a save or a
// command may give a picture any position, size or zoom, and the draws add cell sizes, shifts and
// offsets to the coordinates in 32 bits.
inline constexpr int32_t kPictureCoordinateLimit = 1 << 28;
inline int32_t ClampPictureCoordinate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, -kPictureCoordinateLimit, kPictureCoordinateLimit));
}
// A coordinate within the limit (not a number counts as the lowest).
inline double BoundPictureCoordinate(double value) {
  if (!(value > -kPictureCoordinateLimit)) return -kPictureCoordinateLimit;
  return std::min<double>(value, kPictureCoordinateLimit);
}
// A coordinate truncated toward zero.
inline int32_t PictureCoordinate(double value) { return static_cast<int32_t>(BoundPictureCoordinate(value)); }
// Truncation toward minus infinity for coordinates above -10000.
inline int32_t PictureFloor(double value) {
  return static_cast<int32_t>(BoundPictureCoordinate(value) + 10000.0) - 10000;
}

// The point of a w x h box that an anchor names, as an offset from its top-left corner.
void PictureAnchorOffset(int32_t anchor, double w, double h, double& x, double& y);

struct PicturePlacement {
  // The picture without rotation, in game pixels.
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  // Rotated plain pictures: the reference point (the cell's centre, or the anchor 5 and 6 point).
  bool rotated = false;
  int32_t centreX = 0, centreY = 0;
  // Free-transformed pictures: top-left, top-right, bottom-left, bottom-right.
  std::array<int32_t, 4> cornerX{}, cornerY{};
  // Text pictures: the renderer's origin in screen pixels (game pixels times the pixel scale).
  double textOriginX = 0, textOriginY = 0;
  // Angle in force in tenths of a degree and zooms in force in percent.
  int32_t angle = 0;
  double zoomX = 100.0, zoomY = 100.0;
  // The one zoom in force of a rotated draw of data older than version 230, in percent: each end
  // of the move takes its zoomX, or its zoomY where its zoomX is exactly 100 percent.
  double singleZoom = 100.0;
};

// Places record for this frame with the effects' share (zooms, angle and pivot already folded
// into the record's values by the caller) and stores the drawn rectangle, the drawn corners, the
// loop wrap and a text picture's renderer origin in the record.
PicturePlacement PlacePicture(PictureRecord& record, const PictureEffectContribution& effects);

// The unrotated rectangle of a plain picture from its position, anchor, cell size and zoom; with
// halfUp the right and bottom edges get 0.5 before their truncation.
void PlacePlainRectangle(const PictureRecord& record, bool halfUp, PicturePlacement& placement);

// True when the picture is drawn without rotation: angle equals startAngle, a multiple of 3600.
bool PictureIsUnrotated(const PictureRecord& record);
