#include "engine/presentation/picture_draw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/data/game_basic_data.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/presentation/picture_effect_hooks.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_placement.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/screen_mask.h"
#include "engine/presentation/text_renderer.h"
#include "engine/state/engine_globals.h"
#include "engine/state/system_state.h"
#include "media/base/base_functions.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/mask_screen.h"
#include "media/image/color_value.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Game data from this version draws rotated pictures about a pivot with two rates.
constexpr int32_t kFirstPivotRotationVersion = 230;
// Game data above this version darkens negative-numbered pictures by the screen tone.
constexpr int32_t kLastUntonedVersion = 305;
constexpr int32_t kWindowParts = 9;

// Picture blend kind to the front end's blend mode.
constexpr int32_t kBlendModes[] = {1, 2, 3, 11, 10};

// --- Front-end calls ---

int32_t ScreenMaskOn() { return GameScreenMask.maskOn; }
int32_t SetMaskUse(int32_t flag) { return DiVod::MaskScreen_SetUse(flag); }
int32_t Stretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph, int32_t transparent) {
  return DiVod::Draw2D_GraphStretched(x1, y1, x2, y2, graph, transparent);
}
int32_t StretchedF(float x1, float y1, float x2, float y2, int32_t graph, int32_t transparent) {
  return DiVod::Draw2D_GraphStretchedF(x1, y1, x2, y2, graph, transparent);
}
int32_t Rotated(float x, float y, double rate, double angle, int32_t graph, int32_t transparent,
                int32_t mirrorX, int32_t mirrorY) {
  return DiVod::Draw2D_GraphRotated(x, y, rate, angle, graph, transparent, mirrorX, mirrorY);
}
int32_t RotatedPivotFast(int32_t x, int32_t y, int32_t pivotX, int32_t pivotY, float rateX, float rateY,
                         float angle, int32_t graph, int32_t transparent, int32_t mirrorX, int32_t mirrorY) {
  return DiVod::Draw2D_GraphRotatedPivotFast(x, y, pivotX, pivotY, rateX, rateY, angle, graph, transparent,
                                             mirrorX, mirrorY);
}
int32_t QuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int32_t graph,
              int32_t transparent) {
  return DiVod::Draw2D_GraphQuadF(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent);
}
int32_t Tiled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double originX, double originY, double scale,
              double angle, int32_t graph, int32_t transparent) {
  return DiVod::Draw2D_GraphTiledF(x1, y1, x2, y2, originX, originY, scale, angle, graph, transparent);
}
int32_t Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t fill) {
  return DiVod::Draw2D_Box(x1, y1, x2, y2, colour, fill);
}
int32_t Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t thickness) {
  return DiVod::Draw2D_Line(x1, y1, x2, y2, colour, thickness);
}
int32_t Oval(int32_t x, int32_t y, int32_t rx, int32_t ry, uint32_t colour, int32_t fill, int32_t thickness) {
  return DiVod::Draw2D_Oval(x, y, rx, ry, colour, fill, thickness);
}
int32_t Triangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint32_t colour,
                 int32_t fill) {
  return DiVod::Draw2D_Triangle(x1, y1, x2, y2, x3, y3, colour, fill);
}
uint32_t PackColour(int32_t red, int32_t green, int32_t blue) {
  return DiVod::Color_PackScreen(red, green, blue);
}
int32_t GetDrawArea(int32_t* rectangle) { return DiVod::DrawState_GetDrawArea(rectangle); }

PictureDrawCalls WithDefaults(PictureDrawCalls c) {
  if (c.setBlendMode == nullptr) c.setBlendMode = DiVod::DrawState_SetBlendMode;
  if (c.setBrightness == nullptr) c.setBrightness = DiVod::DrawState_SetBrightness;
  if (c.setSampleFilter == nullptr) c.setSampleFilter = DiVod::DrawState_SetSampleFilter;
  if (c.setMaskUse == nullptr) c.setMaskUse = SetMaskUse;
  if (c.screenMaskOn == nullptr) c.screenMaskOn = ScreenMaskOn;
  if (c.stretched == nullptr) c.stretched = Stretched;
  if (c.stretchedF == nullptr) c.stretchedF = StretchedF;
  if (c.rotated == nullptr) c.rotated = Rotated;
  if (c.rotatedPivotFast == nullptr) c.rotatedPivotFast = RotatedPivotFast;
  if (c.quadF == nullptr) c.quadF = QuadF;
  if (c.tiled == nullptr) c.tiled = Tiled;
  if (c.box == nullptr) c.box = Box;
  if (c.line == nullptr) c.line = Line;
  if (c.oval == nullptr) c.oval = Oval;
  if (c.triangle == nullptr) c.triangle = Triangle;
  if (c.packColour == nullptr) c.packColour = PackColour;
  if (c.drawArea == nullptr) c.drawArea = GetDrawArea;
  return c;
}

PictureDrawCalls& Calls() {
  static PictureDrawCalls calls = WithDefaults({});
  return calls;
}

// --- One draw ---

// A span of screen pixels, low included, high not.
struct Span {
  int64_t low = 0, high = 0;
  bool Meets(const Span& other) const { return high > other.low && low < other.high; }
};

// The draw area, in screen pixels. The engine never narrows it, so it is the whole draw target.
struct DrawArea {
  Span x, y;
};

DrawArea CurrentDrawArea() {
  int32_t rectangle[4] = {0, 0, 0, 0};
  Calls().drawArea(rectangle);
  return {{rectangle[0], rectangle[2]}, {rectangle[1], rectangle[3]}};
}

// What a draw of one picture works with once it is placed.
struct DrawContext {
  PictureRecord& record;
  const PicturePlacement& placed;
  const PictureEffectContribution& effects;
  int32_t graph = -1;  // the cell (or its cut) of a plain picture
  int32_t scale = 1;
  int32_t left = 0, total = 1;
  DrawArea area = CurrentDrawArea();
};

int64_t FloorDivide(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}
int64_t CeilDivide(int64_t value, int64_t divisor) { return -FloorDivide(-value, divisor); }

int32_t BlendMode(int32_t blendKind) {
  return blendKind >= 0 && blendKind < 5 ? kBlendModes[blendKind] : kBlendModes[0];
}

// The cell drawn, 0 when the pattern draws nothing.
int32_t PatternCell(const PictureRecord& record, const PictureEffectContribution& effects) {
  const int32_t cells = static_cast<int32_t>(record.splitGraphs.size());
  int32_t pattern = record.pattern;
  if (effects.patternFrame > 0) pattern = std::min(effects.patternFrame, cells);
  if (pattern < 1 || pattern > cells) return 0;
  return pattern;
}

bool IsCulled(const PicturePlacement& p) {
  const int32_t scale = std::max(ScreenScale, 1);
  return std::min(p.left, p.right) > ScreenWidth / scale ||
         std::min(p.top, p.bottom) > ScreenHeight / scale || std::max(p.left, p.right) < 0 ||
         std::max(p.top, p.bottom) < -10;
}

void DrawPlain(const DrawContext& d) {
  const PicturePlacement& p = d.placed;
  const PictureRecord& record = d.record;
  const int32_t s = d.scale;
  if (record.freeTransform != 0) {
    Calls().quadF(float(p.cornerX[0] * s), float(p.cornerY[0] * s), float(p.cornerX[1] * s),
                  float(p.cornerY[1] * s), float(p.cornerX[3] * s), float(p.cornerY[3] * s),
                  float(p.cornerX[2] * s), float(p.cornerY[2] * s), d.graph, 1);
    return;
  }
  if (!p.rotated) {
    Calls().stretched(p.left * s, p.top * s, p.right * s, p.bottom * s, d.graph, 1);
    return;
  }
  const double pointZoom = d.effects.zoomAboutPoint ? d.effects.pointZoom : 100.0;
  const double angle = p.angle * kPi / 1800.0;
  if (GameBasicDataRecord.Number(kBasicNumberDataVersion) < kFirstPivotRotationVersion) {
    const double rate = p.singleZoom * pointZoom / 100.0 * 0.01 * s;
    Calls().rotated(float(p.centreX * s), float(p.centreY * s), rate, angle, d.graph, 1, 0, 0);
    return;
  }
  const double rateX = p.zoomX * 0.01 * s * pointZoom / 100.0;
  const double rateY = p.zoomY * 0.01 * s * pointZoom / 100.0;
  int32_t ox = 0, oy = 0;
  if (record.anchor == 5 || record.anchor == 6) {
    ox = PictureCoordinate(-record.cellWidth * rateX * 0.5);
    oy = PictureCoordinate(record.cellHeight * rateY * 0.5);
  }
  Calls().rotatedPivotFast(p.centreX * s + ox, p.centreY * s + oy, record.cellWidth / 2,
                           record.cellHeight / 2, float(rateX), float(rateY), float(angle), d.graph, 1, 0, 0);
}

// A tiled fill lays its tiles out from its rectangle's centre, shifted by the origin, and covers
// as many tiles as its rectangle holds: a window of any size would take millions of tiles a
// frame. One axis of its rectangle is cut down to the draw area (and the margin beyond it); the
// cut keeps the centre on the same spot of the tile grid, so the origin moves with it by whole
// tile pixels and every tile lands where it did. Sides cut by less than 2 x scale stay whole.
// Returns the centre's move in screen pixels (a multiple of the scale).
int64_t CutTiledAxis(int64_t& low, int64_t& high, const Span& area, int64_t margin, int32_t scale) {
  const int64_t twice = 2 * int64_t{scale};
  int64_t cutLow = std::max(low, area.low - margin), cutHigh = std::min(high, area.high + margin);
  if (cutLow - low < twice) cutLow = low;
  if (high - cutHigh < twice) cutHigh = high;
  const int64_t moved = (cutLow + cutHigh) - (low + high);
  const int64_t rest = (moved % twice + twice) % twice;
  if (rest != 0) {
    if (cutLow > low) {
      cutLow -= rest;
    } else {
      cutHigh += twice - rest;
    }
  }
  const int64_t centreMove = ((cutLow + cutHigh) - (low + high)) / 2;
  low = cutLow, high = cutHigh;
  return centreMove;
}

// The origin moved by `move` skin pixels, less whole tiles of `tile`: within two tiles of 0, where
// a double holds the move's fraction exactly enough.
double TilePhase(int64_t origin, double move, int32_t tile) {
  if (tile <= 0) return origin + move;
  const double rest = move - tile * std::floor(move / tile);
  return static_cast<double>(origin % tile) + rest;
}

void DrawTiledPiece(const DrawContext& d, int32_t graph, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                    int64_t originX, int64_t originY, double angle) {
  const int32_t s = d.scale;
  int64_t left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2),
          bottom = std::max(y1, y2);
  if (left == right || top == bottom) return;
  // A turned grid is cut only when it reaches more than the area's size beyond the area.
  const int64_t margin =
      angle == 0.0 ? 0 : std::max(d.area.x.high - d.area.x.low, d.area.y.high - d.area.y.low);
  const int64_t moveX = CutTiledAxis(left, right, d.area.x, margin, s);
  const int64_t moveY = CutTiledAxis(top, bottom, d.area.y, margin, s);
  if (!Span{left, right}.Meets(d.area.x) || !Span{top, bottom}.Meets(d.area.y)) return;
  double phaseX = SaturateToInt32(originX), phaseY = SaturateToInt32(originY);
  if (angle == 0.0) {
    phaseX = SaturateToInt32(originX + moveX / s);
    phaseY = SaturateToInt32(originY + moveY / s);
  } else if (moveX != 0 || moveY != 0) {
    // The move in the grid's own axes, as the fill turns it, is seldom whole: whole tiles of it
    // leave the grid as it is, and the rest goes into the origin as it is, so that every tile
    // lands where the uncut rectangle put it.
    float sine = 0.0f, cosine = 1.0f;
    DiVod::Base_SinCosF(static_cast<float>(angle), &sine, &cosine);
    const double alongRow = (moveX * double(cosine) + moveY * double(sine)) / s;
    const double alongColumn = (moveY * double(cosine) - moveX * double(sine)) / s;
    phaseX = TilePhase(originX, alongRow, d.record.cellWidth);
    phaseY = TilePhase(originY, alongColumn, d.record.cellHeight);
  }
  Calls().tiled(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                static_cast<int32_t>(bottom), phaseX, phaseY, double(s), angle, graph, 1);
}

// The nine parts of a window skin on the frame rectangle: corners at their size, edges and centre
// stretched or tiled.
void DrawWindowFrame(const DrawContext& d) {
  const PictureRecord& record = d.record;
  const PicturePlacement& p = d.placed;
  // A skin too small for a 3 x 3 split has fewer parts: nothing to draw.
  if (record.splitGraphs.size() < static_cast<size_t>(kWindowParts)) return;
  const int32_t W = record.cellWidth, H = record.cellHeight;
  const int32_t s = d.scale;
  const auto& part = record.splitGraphs;
  auto corner = [&](int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Calls().stretchedF(float(x1 * s), float(y1 * s), float(x2 * s), float(y2 * s), part[size_t(index)], 1);
  };
  corner(0, p.left, p.top, p.left + W, p.top + H);
  corner(2, p.right - W, p.top, p.right, p.top + H);
  corner(6, p.left, p.bottom - H, p.left + W, p.bottom);
  corner(8, p.right - W, p.bottom - H, p.right, p.bottom);
  struct Piece {
    int32_t index, x1, y1, x2, y2;
    bool acrossX, acrossY;
  };
  const Piece pieces[] = {{3, p.left, p.top + H, p.left + W, p.bottom - H, false, true},
                          {5, p.right - W, p.top + H, p.right, p.bottom - H, false, true},
                          {1, p.left + W, p.top, p.right - W, p.top + H, true, false},
                          {4, p.left + W, p.top + H, p.right - W, p.bottom - H, true, true},
                          {7, p.left + W, p.bottom - H, p.right - W, p.bottom, true, false}};
  const int32_t originX = W > 0 ? (p.right - W - p.left) % (2 * W) / 2 : 0;
  const int32_t originY = H > 0 ? (p.bottom - H - p.top) % (2 * H) / 2 : 0;
  for (const Piece& piece : pieces) {
    if (record.tileEdges == 0) {
      corner(piece.index, piece.x1, piece.y1, piece.x2, piece.y2);
      continue;
    }
    const double angle = piece.index == 4 ? p.angle * kPi / 1800.0 : 0.0;
    DrawTiledPiece(d, part[size_t(piece.index)], int64_t{piece.x1} * s, int64_t{piece.y1} * s,
                   int64_t{piece.x2} * s, int64_t{piece.y2} * s, int64_t{piece.acrossX ? originX : 0} * s,
                   int64_t{piece.acrossY ? originY : 0} * s, angle);
  }
}

// Channel c of a gradient colour: the hundreds digit of its three (red), tens (green), units.
int32_t GradientChannel(int32_t threeDigits, int32_t channel) {
  static constexpr int32_t kPlaces[3] = {100, 10, 1};
  return std::min(255, threeDigits / kPlaces[channel] % 10 * 29);
}

// The steps first .. end - 1 of count steps of length step (either sign) from near whose band
// reaches into the span: a gradient as long as a picture may be has hundreds of millions of steps,
// and those off the draw area would draw nothing.
void StepsOnArea(int64_t near, int64_t step, int64_t count, const Span& span, int64_t& first, int64_t& end) {
  if (step > 0) {
    first = FloorDivide(span.low - near, step);
    end = CeilDivide(span.high - near, step);
  } else {
    first = FloorDivide(near - span.high, -step);
    end = CeilDivide(near - span.low, -step);
  }
  first = std::clamp<int64_t>(first, 0, count);
  end = std::clamp<int64_t>(end, first, count);
}

void DrawGradient(const DrawContext& d, bool horizontal) {
  const PictureRecord& record = d.record;
  const PicturePlacement& p = d.placed;
  const int32_t s = d.scale;
  const int32_t first = record.shapeParam / 1000, second = record.shapeParam % 1000;
  int32_t from[3], to[3];
  for (int32_t c = 0; c < 3; ++c) from[c] = GradientChannel(first, c), to[c] = GradientChannel(second, c);
  const int64_t near = int64_t{horizontal ? p.left : p.top} * s;
  const int64_t far = int64_t{horizontal ? p.right : p.bottom} * s;
  const int64_t acrossLow = int64_t{horizontal ? p.top : p.left} * s;
  const int64_t acrossHigh = int64_t{horizontal ? p.bottom : p.right} * s;
  const int64_t step = far >= near ? s : -s;
  const int64_t count = std::abs(far - near) / s;
  auto band = [&](int64_t a, int64_t b, int32_t red, int32_t green, int32_t blue) {
    const uint32_t colour = Calls().packColour(red, green, blue);
    const int32_t a32 = static_cast<int32_t>(a), b32 = static_cast<int32_t>(b);
    if (horizontal) {
      Calls().box(a32, p.top * s, b32, p.bottom * s, colour, 1);
    } else {
      Calls().box(p.left * s, a32, p.right * s, b32, colour, 1);
    }
  };
  int64_t shownFirst = 0, shownEnd = 0;
  const Span across{std::min(acrossLow, acrossHigh), std::max(acrossLow, acrossHigh)};
  if (across.Meets(horizontal ? d.area.y : d.area.x)) {
    StepsOnArea(near, step, count, horizontal ? d.area.x : d.area.y, shownFirst, shownEnd);
  }
  for (int64_t k = shownFirst; k < shownEnd; ++k) {
    int32_t c[3];
    for (int32_t i = 0; i < 3; ++i)
      c[i] = from[i] - static_cast<int32_t>(int64_t{from[i] - to[i]} * k / count);
    band(near + k * step, near + (k + 1) * step, c[0], c[1], c[2]);
  }
  band(near + count * step, far, to[0], to[1], to[2]);
}

void DrawShape(const DrawContext& d) {
  const PictureRecord& record = d.record;
  const PicturePlacement& p = d.placed;
  const int32_t s = d.scale;
  const int32_t l = p.left * s, r = p.right * s, t = p.top * s, b = p.bottom * s;
  const uint32_t white = Calls().packColour(255, 255, 255);
  switch (record.shapeKind) {
    case 0:
      Calls().box(l, t, r, b, white, record.shapeFill);
      return;
    case 1:
      Calls().line(l, t, r, b, white, record.shapeFill);
      return;
    case 2:
      Calls().oval((l + r) / 2, (t + b) / 2, std::abs(r - l) / 2, std::abs(b - t) / 2, white,
                   record.shapeFill, 1);
      return;
    case 3:
      switch (record.shapeParam) {
        case 1:
          Calls().triangle(l, t, r, t, (l + r) / 2, b, white, record.shapeFill);
          return;
        case 2:
          Calls().triangle(r, t, r, b, l, (t + b) / 2, white, record.shapeFill);
          return;
        case 3:
          Calls().triangle(l, t, l, b, r, (t + b) / 2, white, record.shapeFill);
          return;
        case 4:
          Calls().triangle(l, b, r, b, (l + r) / 2, t, white, record.shapeFill);
          return;
        default:
          return;
      }
    case 4:
    case 5:
      DrawGradient(d, record.shapeKind == 4);
      return;
    default:
      return;
  }
}

// The renderer draws the text from the origin the placement set, turned and zoomed as the picture.
void DrawText(const DrawContext& d) {
  const double pointZoom = d.effects.zoomAboutPoint ? d.effects.pointZoom : 100;
  DrawLaidOutText(d.record.renderer, true, d.placed.angle * kPi / 1800.0,
                  d.placed.zoomX * 0.01 * pointZoom / 100, d.placed.zoomY * 0.01 * pointZoom / 100);
}

void DrawByKind(const DrawContext& d) {
  if (d.record.isText != 0) {
    DrawText(d);
    return;
  }
  if (d.record.isSized == 0) {
    DrawPlain(d);
  } else if (d.record.shapeKind == -1) {
    DrawWindowFrame(d);
  } else {
    DrawShape(d);
  }
}

// The tone factor of one channel: negative-numbered pictures of newer game data take the
// darkening part of the screen tone.
int32_t ToneFactor(const PictureRecord& record, size_t channel) {
  if (record.number >= 0 || GameBasicDataRecord.Number(kBasicNumberDataVersion) <= kLastUntonedVersion)
    return 255;
  const int32_t tone = GameSystemState.screenTone.current[channel];
  return tone < 1 ? 255 + tone : 255;
}

}  // namespace

int32_t PictureLayer(int32_t number) {
  if (number <= -100000) return -2;
  if (number < 0) return -1;
  if (number < 100000) return 0;
  return 1;
}

void DrawPicture(PictureRecord& record, bool draw) {
  if (record.released != 0 || record.hidden != 0) return;
  if (record.totalFrames < 1) record.totalFrames = 1;
  if (record.erasing != 0) {
    record.startX = record.targetX, record.startY = record.targetY;
    record.startCornerX = record.targetCornerX, record.startCornerY = record.targetCornerY;
    record.startZoomX = record.zoomX, record.startZoomY = record.zoomY;
    record.startAngle = record.angle;
  }
  const PictureEffectContribution effects = PictureEffects().contribution(record);
  const PicturePlacement placed = PlacePicture(record, effects);
  const bool plain = record.isText == 0 && record.isSized == 0;
  const int32_t cell = plain ? PatternCell(record, effects) : 0;
  if (plain && cell == 0) return;
  const int32_t left = std::max(record.remainingFrames, 0), total = record.totalFrames;
  // A restored record and its effects may hold any values: sums are taken wide and saturated.
  const int32_t opacity = SaturateToInt32(int64_t{record.opacity} + effects.opacity);
  const int32_t startOpacity = SaturateToInt32(int64_t{record.startOpacity} + effects.opacity);
  if (PictureInForce(opacity, startOpacity, left, total) < 1) return;
  if (plain && record.freeTransform == 0 && !placed.rotated && IsCulled(placed)) return;
  if (!draw) return;

  const PictureDrawCalls& calls = Calls();
  if (calls.screenMaskOn() != 0) {
    if (record.maskFlag == -1 || record.maskFlag == 0) calls.setMaskUse(0);
    if (record.maskFlag == 1) calls.setMaskUse(1);
  }
  if (record.pointSampling == 1) calls.setSampleFilter(0);
  int32_t shownOpacity =
      SaturateDoubleToInt32(PictureInForce(double(opacity), double(startOpacity), left, total));
  if (record.erasing != 0) shownOpacity = SaturateDoubleToInt32(double(left) * opacity / total);
  const int32_t mode = BlendMode(record.blendKind);
  calls.setBlendMode(mode, shownOpacity);
  record.lastOpacity = shownOpacity;

  const int32_t colours[3] = {record.colourR, record.colourG, record.colourB};
  const int32_t starts[3] = {record.startColourR, record.startColourG, record.startColourB};
  const int32_t adds[3] = {effects.colourR, effects.colourG, effects.colourB};
  int32_t bright[3], overlay[3];
  bool secondPass = false;
  for (size_t c = 0; c < 3; ++c) {
    const int64_t now =
        SaturateDoubleToInt32(PictureInForce(double(colours[c]), double(starts[c]), left, total));
    const int64_t b = std::min<int64_t>(255, 255 + now + adds[c]);
    bright[c] = SaturateToInt32(b * ToneFactor(record, c) / 255);
    overlay[c] = SaturateToInt32(std::max<int64_t>(0, now + adds[c]));
    if (int64_t{colours[c]} + adds[c] >= 1 || int64_t{starts[c]} + adds[c] >= 1) secondPass = true;
  }
  calls.setBrightness(bright[0], bright[1], bright[2]);

  DrawContext d{record, placed, effects};
  d.scale = std::max(ScreenScale, 1);
  d.left = left, d.total = total;
  int32_t cutGraph = -1;
  if (plain) {
    d.graph = record.splitGraphs[size_t(cell - 1)];
    if (record.cutOn != 0) {
      cutGraph = PictureGraphs().derive(record.cutX, record.cutY, record.cutW, record.cutH, d.graph);
      d.graph = cutGraph;
    }
  }
  DrawByKind(d);
  if (secondPass) {
    calls.setBrightness(overlay[0], overlay[1], overlay[2]);
    calls.setBlendMode(2, shownOpacity);
    DrawByKind(d);
  }
  if (cutGraph != -1) PictureGraphs().deleteGraph(cutGraph);
  calls.setBlendMode(0, 255);
  calls.setBrightness(255, 255, 255);
  if (record.pointSampling == 1) calls.setSampleFilter(DrawingSampleFilter);
}

void DrawAllPictures(int32_t layer) {
  static constexpr int32_t kLayerFirstNumbers[] = {INT32_MIN, -99999, 0, 100000};
  if (layer < -2 || layer > 1) return;
  PictureRecordVector& records = GamePictureList.records;
  for (size_t index = static_cast<size_t>(GamePictureList.FindPictureIndex(kLayerFirstNumbers[layer + 2]));
       index < records.size() && PictureLayer(records[index].number) == layer; ++index) {
    DrawPicture(records[index], true);
  }
  if (Calls().screenMaskOn() != 0) Calls().setMaskUse(0);
}

PictureDrawCalls SetPictureDrawCalls(const PictureDrawCalls& calls) {
  const PictureDrawCalls previous = Calls();
  Calls() = WithDefaults(calls);
  return previous;
}

const PictureDrawCalls& PictureDraws() { return Calls(); }
