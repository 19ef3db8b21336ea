/*
 * Answers numbered questions about a picture from its record. Most answers blend a target and a
 * start value by the frames left and are then cut to an integer, with map scroll taken off
 * positions. The mouse question is different: it draws the picture first and then tests the drawn
 * rectangle or corners, so it depends on what that draw leaves in the record. Movie questions go
 * to the graphics interface through the record's graph handle.
 */
#include "engine/presentation/picture_properties.h"

#include <algorithm>
#include <cmath>

#include "engine/data/game_basic_data.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/map/current_map.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_effects.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_text.h"
#include "engine/state/input_state.h"

namespace {

constexpr int32_t kFirstPolygonMouseVersion = 230;
// A point whose angles about one corner triple add up to more than this lies inside it (2 pi
// less a margin for the truncated vector lengths).
constexpr double kInsideAngleSum = 6.233185307;
// In the unit of MovieLength and the movie position, which are compared directly.
constexpr int32_t kMovieEndMargin = 24;

// The share of a move still to run. With target 100, start 0, left 3 and total 10 the value is 70.
// InForceOf keeps total at 1 or more, which the division in Of relies on.
struct InForce {
  int32_t left, total;
  double Of(double target, double start) const { return target + (start - target) * left / total; }
  int32_t Of(int32_t target, int32_t start) const { return ValueInForce(target, start, left, total); }
};

InForce InForceOf(const PictureRecord& record) {
  return {std::max(0, record.remainingFrames), std::max(1, record.totalFrames)};
}

// Takes off the same scroll / 4 that FollowMap subtracts when placing, so answers and placement
// agree for a picture that follows the map.
int32_t ScrollCorrectionX(const PictureRecord& record) {
  return record.followsMap != 0 ? GameCurrentMap.scrollX / 4 : 0;
}
int32_t ScrollCorrectionY(const PictureRecord& record) {
  return record.followsMap != 0 ? GameCurrentMap.scrollY / 4 : 0;
}

// The mean of the four corners in force, truncated after each addition.
int32_t CornerMean(const std::array<double, 4>& targets, const std::array<double, 4>& starts, InForce f) {
  double sum = 0;
  // Cutting the running sum can lower the result: 11.9, 11.9, 11.9 and 10.9 add up to 43 here, not
  // 46.6, and the mean falls from 11 to 10.
  for (size_t i = 0; i < 4; ++i) sum = std::trunc(sum + f.Of(targets[i], starts[i]));
  return SaturateDoubleToInt32(sum / 4);
}

int32_t Corner(const PictureRecord& record, int32_t code) {
  if (record.freeTransform == 0) return -1;
  // Codes 13 to 20 pair up as x and y of corners 0 to 3: code 16 is 3 past the first, so corner 1
  // and its y. Other codes would index outside the arrays; the switch in GetPictureProperty passes
  // only these.
  const size_t corner = static_cast<size_t>((code - 13) / 2);
  const InForce f = InForceOf(record);
  if ((code - 13) % 2 == 0) {
    return SaturateToInt32(
        int64_t{SaturateDoubleToInt32(f.Of(record.targetCornerX[corner], record.startCornerX[corner]))} -
        ScrollCorrectionX(record));
  }
  return SaturateToInt32(
      int64_t{SaturateDoubleToInt32(f.Of(record.targetCornerY[corner], record.startCornerY[corner]))} -
      ScrollCorrectionY(record));
}

// The angle at the point between the vectors to two corners. The lengths are not truncated to
// whole pixels: truncated, the quotient falls below -1 beside an edge, inside and outside alike,
// and the angle is lost (acos gives no number) or too wide.
double AngleBetween(double ux, double uy, double vx, double vy) {
  const double lengths = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
  // Rounding can push the quotient just past 1 or -1, where acos gives no number, hence the clamp.
  // Neither vector may have length zero; PicturePointInCorners catches a point on a corner before
  // it gets here.
  return std::acos(std::clamp((ux * vx + uy * vy) / lengths, -1.0, 1.0));
}

bool InTriple(const std::array<double, 4>& cx, const std::array<double, 4>& cy, const size_t (&triple)[3],
              int32_t x, int32_t y) {
  // Seen from inside a triangle or from its edge, the three sides span a full turn, about 6.283;
  // from outside they add up to less. The limit lies about 0.05 lower, so a point a little beyond
  // an edge can still count.
  double sum = 0;
  for (size_t i = 0; i < 3; ++i) {
    const size_t a = triple[i], b = triple[(i + 1) % 3];
    sum += AngleBetween(cx[a] - x, cy[a] - y, cx[b] - x, cy[b] - y);
  }
  return sum > kInsideAngleSum;
}

bool MouseOver(PictureRecord& record) {
  if (record.released != 0) return false;
  // Must come before the tests, which read the drawn rectangle and corners from the record.
  DrawPicture(record, false);
  const int32_t x = GameInputState.mouseX, y = GameInputState.mouseY;
  const InForce f = InForceOf(record);
  // Summed wide: a restored record may hold any angle and extra angle.
  const double a =
      (int64_t{f.Of(record.angle, record.startAngle)} + PictureExtraAngle(record)) * 3.1415926535 / 1800.0;
  const bool freeTransform = record.freeTransform != 0;
  // Sized pictures and older data use the upright rectangle below even when an angle is set.
  if (GameBasicDataRecord.Number(kBasicNumberDataVersion) >= kFirstPolygonMouseVersion &&
      record.isSized == 0 && (freeTransform || a != 0)) {
    std::array<double, 4> cx = record.drawnCornerX, cy = record.drawnCornerY;
    if (!freeTransform) {
      const double l = record.drawnLeft, r = record.drawnRight, t = record.drawnTop, b = record.drawnBottom;
      const double mx = (l + r) / 2, my = (t + b) / 2;
      const std::array<double, 4> px = {l, r, l, r}, py = {t, t, b, b};
      // Turns the upright rectangle about its own middle, in corner order top-left, top-right,
      // bottom-left, bottom-right. For 0 to 100 by 0 to 50 at 90 degrees, the corner (0, 0) lands
      // on (75, -25).
      for (size_t i = 0; i < 4; ++i) {
        cx[i] = mx + (px[i] - mx) * std::cos(a) - (py[i] - my) * std::sin(a);
        cy[i] = my + (px[i] - mx) * std::sin(a) + (py[i] - my) * std::cos(a);
      }
    }
    return PicturePointInCorners(cx, cy, x, y);
  }
  double l = record.drawnLeft, r = record.drawnRight, t = record.drawnTop, b = record.drawnBottom;
  if (freeTransform) {
    l = *std::min_element(record.drawnCornerX.begin(), record.drawnCornerX.end());
    r = *std::max_element(record.drawnCornerX.begin(), record.drawnCornerX.end());
    t = *std::min_element(record.drawnCornerY.begin(), record.drawnCornerY.end());
    b = *std::max_element(record.drawnCornerY.begin(), record.drawnCornerY.end());
  }
  // Edges can be stored reversed after a negative zoom, so each pair is ordered first. Both ends
  // count: 10 to 20 covers 11 pixels.
  return x >= std::min(l, r) && x <= std::max(l, r) && y >= std::min(t, b) && y <= std::max(t, b);
}

int32_t MovieLength(const PictureRecord& record) {
  int64_t duration = PictureGraphs().movieGetFrameDuration(record.graph);
  // An unknown or zero frame duration counts as 1, so the length cannot turn negative through it.
  // A duration of 40000 and 250 frames give 10000.
  if (duration <= 0) duration = 1;
  const int64_t length = duration * PictureGraphs().movieGetFrameCount(record.graph) / 1000;
  return SaturateToInt32(length);
}

int32_t MoviePosition(const PictureRecord& record) {
  const int32_t position = PictureGraphs().movieGetPosition(record.graph);
  if (record.moviePlaying != 0) return position;
  const int32_t length = MovieLength(record);
  // A stopped movie may rest just short of its end; within the margin it reports the full length,
  // so comparing position with length works. With length 10000, 9980 reads as 10000 and 9970
  // stays.
  return std::abs(int64_t{length} - position) <= kMovieEndMargin ? length : position;
}

}  // namespace

bool PicturePointInCorners(const std::array<double, 4>& cornerX, const std::array<double, 4>& cornerY,
                           int32_t x, int32_t y) {
  // The angle test has no direction at a corner itself: a corner is over, as the edges are.
  for (size_t i = 0; i < 4; ++i) {
    if (cornerX[i] == x && cornerY[i] == y) return true;
  }
  // All four triangles the corners can form, covering both ways of cutting along a diagonal. For a
  // dented or crossed shape the whole hull of the four points therefore counts as over.
  static constexpr size_t kTriples[4][3] = {{0, 2, 3}, {0, 1, 2}, {1, 2, 3}, {3, 0, 1}};
  for (const auto& triple : kTriples) {
    if (InTriple(cornerX, cornerY, triple, x, y)) return true;
  }
  return false;
}

int32_t GetPictureProperty(PictureRecord& record, int32_t code) {
  const InForce f = InForceOf(record);
  switch (code) {
    case 0: {
      const int64_t x = record.freeTransform != 0
                            ? CornerMean(record.targetCornerX, record.startCornerX, f)
                            : SaturateDoubleToInt32(f.Of(record.targetX, record.startX));
      // The wrap is the one stored by the latest placement, so x is only as fresh as that. The sum
      // runs in 64 bits and is cut to range once, at the end.
      return SaturateToInt32(x - ScrollCorrectionX(record) + record.loopWrapX);
    }
    case 1: {
      const int64_t y = record.freeTransform != 0
                            ? CornerMean(record.targetCornerY, record.startCornerY, f)
                            : SaturateDoubleToInt32(f.Of(record.targetY, record.startY));
      return SaturateToInt32(y - ScrollCorrectionY(record) + record.loopWrapY);
    }
    case 2:
      // Uses the target zoom, not the zoom in force, so the answer is the final size even during a
      // move: 200 columns at zoom 150 give 300. Other pictures answer their cell width without
      // zoom.
      return record.isSized != 0 ? SaturateDoubleToInt32(record.columns * record.zoomX / 100)
                                 : record.cellWidth;
    case 3:
      return record.isSized != 0 ? SaturateDoubleToInt32(record.rows * record.zoomY / 100)
                                 : record.cellHeight;
    case 4:
      return record.pattern;
    case 5:
      return f.Of(record.opacity, record.startOpacity);
    case 6:
      return f.Of(record.angle, record.startAngle);
    case 7: {
      const double zoomX = f.Of(record.zoomX, record.startZoomX);
      // The choice between the axes is made on the blended value, whereas singleZoom in the
      // placement chooses at each end of the move.
      return SaturateDoubleToInt32(zoomX == 100.0 ? f.Of(record.zoomY, record.startZoomY) : zoomX);
    }
    case 8:
      return MouseOver(record) ? 1 : 0;
    case 9:
      // A picture being erased still counts as shown until its last frame has run out.
      return record.released != 0 || (record.erasing != 0 && record.remainingFrames <= 0) ? 0 : 1;
    case 10:
      if (record.isText == 0) return -1;
      return TextPictureTypedToEnd(record) ? 1 : 0;
    case 11:
      return SaturateDoubleToInt32(f.Of(record.zoomX, record.startZoomX));
    case 12:
      return SaturateDoubleToInt32(f.Of(record.zoomY, record.startZoomY));
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
      return Corner(record, code);
    case 21:
      return MoviePosition(record);
    case 22:
      return MovieLength(record);
    default:
      return -1;
  }
}
