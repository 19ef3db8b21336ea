/*
 * Turns a picture record and the share its effects add into this frame's coordinates. PlacePicture
 * folds both into a Motion, whose target and start values are blended by the frames left, and then
 * fills free corners, a sized box, or a plain box that may also get a rotated centre or a text
 * origin. Effect moves follow, then map scroll and loop wrap, and the result goes into the record
 * last, so that later readers see the final position. Angle and zoom in force come first, because
 * the corner and text steps read the angle, and the corners the zoom, from the placement.
 */
#include "engine/presentation/picture_placement.h"

#include <cmath>

#include "engine/map/current_map.h"
#include "engine/presentation/picture_record.h"
#include "engine/state/engine_globals.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The values a placement reads, with the effects' zoom, angle and pivot folded in.
struct Motion {
  double targetX, startX, targetY, startY;
  double zoomX, startZoomX, zoomY, startZoomY;
  int32_t angle, startAngle;
  int32_t left, total;
};

Motion MotionOf(const PictureRecord& record, const PictureEffectContribution& effects) {
  Motion m{};
  // Truncation comes before the pivot is added, so a fraction in the record's position never
  // enters the blend: 10.9 with a pivot of 5 gives 15. Fractions appear again only from anchor
  // offsets and from the move itself.
  m.targetX = std::trunc(record.targetX) + effects.pivotX;
  m.startX = std::trunc(record.startX) + effects.pivotX;
  m.targetY = std::trunc(record.targetY) + effects.pivotY;
  m.startY = std::trunc(record.startY) + effects.pivotY;
  // The factor is a percentage of the record's own zoom and the addition comes after it: zoom 50
  // with factor 200 and addition 10 gives 110. Both ends of the move get the same share, so the
  // effect applies in full from the first frame of a move to its last.
  m.zoomX = record.zoomX * effects.zoomFactorX / 100.0 + effects.zoomAddX;
  m.startZoomX = record.startZoomX * effects.zoomFactorX / 100.0 + effects.zoomAddX;
  m.zoomY = record.zoomY * effects.zoomFactorY / 100.0 + effects.zoomAddY;
  m.startZoomY = record.startZoomY * effects.zoomFactorY / 100.0 + effects.zoomAddY;
  m.angle = SaturateToInt32(int64_t{record.angle} + effects.angle);
  m.startAngle = SaturateToInt32(int64_t{record.startAngle} + effects.angle);
  // With no frames left the blend gives exactly the target. The lower bound of 1 on total matters
  // to ZoomInForceF, which divides by it without a check of its own.
  m.left = std::max(record.remainingFrames, 0);
  m.total = std::max(record.totalFrames, 1);
  return m;
}

double In(const Motion& m, double target, double start) {
  return PictureInForce(target, start, m.left, m.total);
}

// The zoom in force in single precision, as the right and bottom edges take it.
float ZoomInForceF(const Motion& m, double target, double start) {
  const float t = static_cast<float>(target);
  const float s = static_cast<float>(start);
  return t + (s - t) * static_cast<float>(m.left) / static_cast<float>(m.total);
}

// Each end subtracts its own anchor offset, taken from its own cell size and zoom, and only the
// resulting corner points are blended. A move that changes anchor or cell size therefore glides
// instead of jumping.
void PlainRectangle(const PictureRecord& record, const Motion& m, bool halfUp, PicturePlacement& p) {
  double offsetX = 0, offsetY = 0, startOffsetX = 0, startOffsetY = 0;
  PictureAnchorOffset(record.anchor, record.cellWidth * m.zoomX / 100.0, record.cellHeight * m.zoomY / 100.0,
                      offsetX, offsetY);
  PictureAnchorOffset(record.startAnchor, record.startCellWidth * m.startZoomX / 100.0,
                      record.startCellHeight * m.startZoomY / 100.0, startOffsetX, startOffsetY);
  const double half = halfUp ? 0.5 : 0.0;
  p.left = PictureFloor(In(m, m.targetX - offsetX, m.startX - startOffsetX));
  p.top = PictureFloor(In(m, m.targetY - offsetY, m.startY - startOffsetY));
  // The far edge is built on the floored left, not on the exact position, so a sliding picture
  // keeps its width while its fraction changes. With left 10, a cell 33 wide and zoom 50 the sum
  // is 26.5, which gives 26, or 27 with halfUp.
  p.right =
      PictureCoordinate(p.left + record.cellWidth * ZoomInForceF(m, m.zoomX, m.startZoomX) / 100.0f + half);
  p.bottom =
      PictureCoordinate(p.top + record.cellHeight * ZoomInForceF(m, m.zoomY, m.startZoomY) / 100.0f + half);
}

// One axis of a sized picture: where is the anchor point (0 the near edge, 1 the middle, 2 the far
// edge), the anchor coordinates, the sizes at both ends and in force, and the half-pixel rule.
void SizedAxis(const Motion& m, int32_t where, double target, double start, double size, double startSize,
               double sizeNow, bool halfUp, int32_t& low, int32_t& high) {
  // Anchored at the far edge, that edge is the one floored and the near edge follows from the
  // unrounded value. Rounding the near edge first would let the anchored side shake while the size
  // changes.
  if (where == 2) {
    const double far = In(m, target, start);
    high = PictureFloor(far);
    low = PictureCoordinate(far - sizeNow);
    return;
  }
  // For the middle anchor each end is centred with its own size before blending. At rest, target
  // 100 and size 41 give 79.5, so low is 79 and high, from 120.5, is 120.
  const double near = where == 1 ? In(m, target - size / 2, start - startSize / 2) : In(m, target, start);
  low = PictureFloor(near);
  high = PictureCoordinate(near + sizeNow + (halfUp ? 0.5 : 0.0));
}

void SizedRectangle(const PictureRecord& record, const Motion& m, PicturePlacement& p) {
  // Anchor codes 0 to 6 split into a position per axis. The pairs must agree with kHalves in
  // PictureAnchorOffset: code 2, for one, is near in x and far in y, the bottom-left corner.
  static constexpr int32_t kWhereX[7] = {0, 1, 0, 2, 2, 1, 1};
  static constexpr int32_t kWhereY[7] = {0, 1, 2, 0, 2, 0, 2};
  const int32_t anchor = record.anchor < 7 ? record.anchor : 0;
  const double width = record.columns * m.zoomX / 100.0;
  const double startWidth = record.columns * m.startZoomX / 100.0;
  const double height = record.rows * m.zoomY / 100.0;
  const double startHeight = record.rows * m.startZoomY / 100.0;
  // One anchor serves both ends here; startAnchor is not read for a sized picture. The half pixel
  // goes to the right edge for anchors 0 and 2 but to the bottom edge for anchor 0 alone.
  SizedAxis(m, kWhereX[anchor], m.targetX, m.startX, width, startWidth,
            record.columns * In(m, m.zoomX, m.startZoomX) / 100.0, anchor == 0 || anchor == 2, p.left,
            p.right);
  SizedAxis(m, kWhereY[anchor], m.targetY, m.startY, height, startHeight,
            record.rows * In(m, m.zoomY, m.startZoomY) / 100.0, anchor == 0, p.top, p.bottom);
  // A negative size puts right before left or bottom above top. Only this shape kind has its edges
  // put in order; for the others the reversed edges stay as they are.
  if (record.shapeKind == -1) {
    if (p.left > p.right) std::swap(p.left, p.right);
    if (p.top > p.bottom) std::swap(p.top, p.bottom);
  }
}

// The reference point of a rotated picture at one end of its move.
void RotatedReference(int32_t anchor, double x, double y, double w, double h, double& cx, double& cy) {
  if (anchor == 5 || anchor == 6) {
    cx = x + w / 2;
    cy = anchor == 5 ? y : y - h;
    return;
  }
  // The centre of the zoomed cell. For anchor 1 the offset and the half size cancel, so zoom does
  // not move it; for anchor 0 a 40 x 20 cell at (100, 50) gives (120, 60).
  double offsetX = 0, offsetY = 0;
  PictureAnchorOffset(anchor, w, h, offsetX, offsetY);
  cx = x - offsetX + w / 2;
  cy = y - offsetY + h / 2;
}

void RotatedCentre(const PictureRecord& record, const Motion& m, PicturePlacement& p) {
  double targetCX = 0, targetCY = 0, startCX = 0, startCY = 0;
  RotatedReference(record.anchor, m.targetX, m.targetY, record.cellWidth * m.zoomX / 100.0,
                   record.cellHeight * m.zoomY / 100.0, targetCX, targetCY);
  RotatedReference(record.startAnchor, m.startX, m.startY, record.startCellWidth * m.startZoomX / 100.0,
                   record.startCellHeight * m.startZoomY / 100.0, startCX, startCY);
  // The plain rectangle filled in earlier stays in place beside the centre, and StoreDrawn still
  // records it for a rotated picture.
  p.rotated = true;
  p.centreX = PictureFloor(In(m, targetCX, startCX));
  p.centreY = PictureFloor(In(m, targetCY, startCY));
}

void FreeTransformCorners(const PictureRecord& record, const Motion& m,
                          const PictureEffectContribution& effects, PicturePlacement& p) {
  int64_t sumX = 0, sumY = 0;
  for (size_t i = 0; i < 4; ++i) {
    // Each end is cut to an integer before the pivot is added and before blending, so the corners
    // move in integer arithmetic, unlike the other shapes.
    const auto end = [](double corner, int32_t pivot) {
      return ClampPictureCoordinate(int64_t{PictureCoordinate(corner)} + pivot);
    };
    p.cornerX[i] = PictureInForce(end(record.targetCornerX[i], effects.pivotX),
                                  end(record.startCornerX[i], effects.pivotX), m.left, m.total);
    p.cornerY[i] = PictureInForce(end(record.targetCornerY[i], effects.pivotY),
                                  end(record.startCornerY[i], effects.pivotY), m.left, m.total);
    sumX += p.cornerX[i];
    sumY += p.cornerY[i];
  }
  // The pivot of the turn and the zoom is the mean of the corners, itself cut to a whole pixel.
  // Corners spanning 0 to 100 and 0 to 50 give (50, 25).
  const double cx = static_cast<double>(sumX / 4);
  const double cy = static_cast<double>(sumY / 4);
  const double a = p.angle * kPi / 1800.0;
  const double cosA = std::cos(a), sinA = std::sin(a);
  for (size_t i = 0; i < 4; ++i) {
    // Both differences are taken before either coordinate of this corner is overwritten; the turn
    // needs the old x and the old y together.
    const double dx = p.cornerX[i] - cx, dy = p.cornerY[i] - cy;
    const double turnedX = std::trunc(cx + cosA * dx - sinA * dy);
    const double turnedY = std::trunc(cy + sinA * dx + cosA * dy);
    // Zoom acts on the turned and truncated corner, so swapping the two steps would change the
    // rounding. Without a turn, zoom 200 and mean (50, 25) send the corner (0, 0) to (-50, -25).
    p.cornerX[i] = PictureCoordinate(cx + (turnedX - cx) * p.zoomX / 100.0);
    p.cornerY[i] = PictureCoordinate(cy + (turnedY - cy) * p.zoomY / 100.0);
  }
}

// The renderer origin of a text picture at one end of its move: the anchor point less the anchor
// offset of the zoomed text box, turned about the anchor point.
void TextOriginAt(int32_t anchor, double x, double y, double w, double h, double cosA, double sinA,
                  double& ox, double& oy) {
  double offsetX = 0, offsetY = 0;
  PictureAnchorOffset(anchor, w, h, offsetX, offsetY);
  // The offset is turned along with the text, which keeps the anchor point fixed on screen. At 90
  // degrees an offset of (20, 10) becomes (-10, 20), so the origin is (x + 10, y - 20).
  ox = x - (cosA * offsetX - sinA * offsetY);
  oy = y - (sinA * offsetX + cosA * offsetY);
}

void TextOrigin(const PictureRecord& record, const Motion& m, PicturePlacement& p) {
  // Both ends are turned by the angle in force now, not by their own angles, so p.angle must be
  // set before this call.
  const double a = p.angle * kPi / 1800.0;
  const double cosA = std::cos(a), sinA = std::sin(a);
  double targetX = 0, targetY = 0, startX = 0, startY = 0;
  TextOriginAt(record.anchor, m.targetX, m.targetY, record.cellWidth * m.zoomX / 100.0,
               record.cellHeight * m.zoomY / 100.0, cosA, sinA, targetX, targetY);
  TextOriginAt(record.startAnchor, m.startX, m.startY, record.startCellWidth * m.startZoomX / 100.0,
               record.startCellHeight * m.startZoomY / 100.0, cosA, sinA, startX, startY);
  // Scaling follows the blend, so a text can move in steps finer than a game pixel when the scale
  // is above 1.
  const int32_t scale = std::max(ScreenScale, 1);
  p.textOriginX = In(m, targetX, startX) * scale;
  p.textOriginY = In(m, targetY, startY) * scale;
}

// Moves every coordinate of the placement: p' = p + (p - point) x (zoom - 100) / 100 + offset.
void ApplyEffectMoves(const PictureEffectContribution& e, PicturePlacement& p) {
  // Without a zoom about a point, 100 makes the product zero and only the offset is left. With
  // zoom 150 about 100, a coordinate of 140 becomes 160. Opposite edges both move, so the size
  // grows too.
  const int64_t zoom = e.zoomAboutPoint ? e.pointZoom : 100;
  auto moveX = [&](int32_t& x) {
    x = ClampPictureCoordinate(x + (int64_t{x} - e.pointX) * (zoom - 100) / 100 + e.offsetX);
  };
  auto moveY = [&](int32_t& y) {
    y = ClampPictureCoordinate(y + (int64_t{y} - e.pointY) * (zoom - 100) / 100 + e.offsetY);
  };
  moveX(p.left), moveX(p.right), moveX(p.centreX);
  moveY(p.top), moveY(p.bottom), moveY(p.centreY);
  for (size_t i = 0; i < 4; ++i) moveX(p.cornerX[i]), moveY(p.cornerY[i]);
}

// Shifts by game pixels; a text origin, in screen pixels, moves by as many scaled.
void Shift(int32_t& coordinate, int32_t by) { coordinate = ClampPictureCoordinate(int64_t{coordinate} + by); }
void ShiftX(PicturePlacement& p, int32_t dx) {
  p.textOriginX += double(dx) * std::max(ScreenScale, 1);
  Shift(p.left, dx), Shift(p.right, dx), Shift(p.centreX, dx);
  for (int32_t& x : p.cornerX) Shift(x, dx);
}
void ShiftY(PicturePlacement& p, int32_t dy) {
  p.textOriginY += double(dy) * std::max(ScreenScale, 1);
  Shift(p.top, dy), Shift(p.bottom, dy), Shift(p.centreY, dy);
  for (int32_t& y : p.cornerY) Shift(y, dy);
}

// The shift of one axis that brings a reference coordinate back onto a looping map's screen.
int32_t LoopShift(int32_t reference, int32_t screen, int32_t mapPixels, bool lowInclusive) {
  // On a map smaller than the screen the lower bound drops by half the difference: screen 320 and
  // map 240 give -40. On a larger map it is 0, so with a map of 640 a reference of -600 is moved
  // by 640 to 40.
  const int32_t low = screen < mapPixels ? 0 : -(screen - mapPixels) / 2;
  if (reference < low || (lowInclusive && reference == low)) return mapPixels;
  if (reference > screen) return -mapPixels;
  return 0;
}

void FollowMap(PictureRecord& record, PicturePlacement& p) {
  record.loopWrapX = 0;
  record.loopWrapY = 0;
  const int32_t scale = std::max(ScreenScale, 1);
  // Taken before ShiftX and ShiftY, which also move the text origin, but by whole game pixels.
  // Scroll 6 at scale 2 is 3 screen pixels here, where the shift would give only 2.
  const double originX = p.textOriginX - static_cast<double>(int64_t{GameCurrentMap.scrollX} * scale / 4);
  const double originY = p.textOriginY - static_cast<double>(int64_t{GameCurrentMap.scrollY} * scale / 4);
  ShiftX(p, -(GameCurrentMap.scrollX / 4));
  ShiftY(p, -(GameCurrentMap.scrollY / 4));
  // A text origin takes the scroll at its own scale.
  p.textOriginX = originX, p.textOriginY = originY;
  const bool text = record.isText != 0;
  const int32_t screenWidth = ScreenWidth / scale;
  const int32_t screenHeight = ScreenHeight / scale;
  const int32_t mapWidth = GameCurrentMap.GetMapWidth() * TileSize;
  const int32_t mapHeight = GameCurrentMap.GetMapHeight() * TileSize;
  const bool corners = record.freeTransform != 0;
  // The second pass sees the result of the first. On a 640 map and a 320 screen, -1000 goes to
  // -360 and then to 280, while -10 goes to 630 and back to -10 with a wrap of 0. The wrap fields
  // hold the sum of both passes.
  for (int32_t pass = 0; pass < 2; ++pass) {
    if (GameCurrentMap.loopX && mapWidth > 0) {
      const int32_t reference = corners     ? (p.cornerX[0] + p.cornerX[1] + p.cornerX[2] + p.cornerX[3]) / 4
                                : text      ? PictureCoordinate(p.textOriginX / scale)
                                : p.rotated ? p.centreX
                                            : p.left;
      const int32_t shift = LoopShift(reference, screenWidth, mapWidth, false);
      ShiftX(p, shift);
      record.loopWrapX += shift;
    }
    if (GameCurrentMap.loopY && mapHeight > 0) {
      const int32_t reference = corners     ? (p.cornerY[0] + p.cornerY[1] + p.cornerY[2] + p.cornerY[3]) / 4
                                : text      ? PictureCoordinate(p.textOriginY / scale)
                                : p.rotated ? p.centreY
                                            : p.top;
      // Only the vertical test may count the lower bound itself as outside, and only for free
      // corners; the horizontal one passes false.
      const int32_t shift = LoopShift(reference, screenHeight, mapHeight, corners);
      ShiftY(p, shift);
      record.loopWrapY += shift;
    }
  }
}

void StoreDrawn(PictureRecord& record, const PicturePlacement& p) {
  if (record.freeTransform != 0) {
    for (size_t i = 0; i < 4; ++i) {
      record.drawnCornerX[i] = p.cornerX[i];
      record.drawnCornerY[i] = p.cornerY[i];
    }
    // Free corners also leave their bounding box, so code that knows only the drawn rectangle has
    // one for this shape as well.
    const auto [minX, maxX] = std::minmax_element(p.cornerX.begin(), p.cornerX.end());
    const auto [minY, maxY] = std::minmax_element(p.cornerY.begin(), p.cornerY.end());
    record.drawnLeft = *minX, record.drawnRight = *maxX, record.drawnTop = *minY, record.drawnBottom = *maxY;
    return;
  }
  record.drawnLeft = p.left, record.drawnRight = p.right, record.drawnTop = p.top,
  record.drawnBottom = p.bottom;
}

}  // namespace

void PictureAnchorOffset(int32_t anchor, double w, double h, double& x, double& y) {
  // Offsets in halves of the box, x then y: code 6 is {1, 2}, the middle of the bottom edge, so a
  // 40 x 20 box gives (20, 20). Codes outside 0 to 6 count as the top-left corner.
  static constexpr int32_t kHalves[7][2] = {{0, 0}, {1, 1}, {0, 2}, {2, 0}, {2, 2}, {1, 0}, {1, 2}};
  const int32_t* halves = anchor >= 0 && anchor < 7 ? kHalves[anchor] : kHalves[0];
  x = w * halves[0] / 2;
  y = h * halves[1] / 2;
}

bool PictureIsUnrotated(const PictureRecord& record) {
  // Both conditions are needed: a move from 0 to 3600 ends upright but is turning in between, so
  // it counts as rotated.
  return record.angle == record.startAngle && record.angle % 3600 == 0;
}

// Skips effect moves, map scroll and the storing of drawn values, so the record stays untouched
// and the result is the position before any scrolling.
void PlacePlainRectangle(const PictureRecord& record, bool halfUp, PicturePlacement& placement) {
  PlainRectangle(record, MotionOf(record, PictureEffectContribution()), halfUp, placement);
}

PicturePlacement PlacePicture(PictureRecord& record, const PictureEffectContribution& effects) {
  const Motion m = MotionOf(record, effects);
  PicturePlacement p;
  p.angle = PictureInForce(m.angle, m.startAngle, m.left, m.total);
  p.zoomX = In(m, m.zoomX, m.startZoomX);
  p.zoomY = In(m, m.zoomY, m.startZoomY);
  // With a target of zoomX 100 and zoomY 50, and a start of 200 and 80, the ends are 50 and 200;
  // halfway through the move the value is 125.
  p.singleZoom =
      In(m, m.zoomX == 100.0 ? m.zoomY : m.zoomX, m.startZoomX == 100.0 ? m.startZoomY : m.startZoomX);
  if (record.freeTransform != 0 && record.isSized == 0 && record.isText == 0) {
    FreeTransformCorners(record, m, effects, p);
  } else if (record.isSized != 0) {
    SizedRectangle(record, m, p);
  } else {
    PlainRectangle(record, m, false, p);
    if (record.isText != 0) {
      TextOrigin(record, m, p);
    } else if (!(m.angle == m.startAngle && m.angle % 3600 == 0)) {
      RotatedCentre(record, m, p);
    }
  }
  // ApplyEffectMoves does not touch the text origin, so text skips it altogether and its rectangle
  // and origin stay together.
  if (record.isText == 0) ApplyEffectMoves(effects, p);
  if (record.followsMap != 0) FollowMap(record, p);
  StoreDrawn(record, p);
  if (record.isText != 0) {
    record.renderer.originX = static_cast<float>(p.textOriginX);
    record.renderer.originY = static_cast<float>(p.textOriginY);
  }
  return p;
}
