// Where pictures land: anchors, zoom about the anchor point, the rounding of interpolated edges,
// sized pictures with their half-pixel rule and frame swap, rotated centres, free-transform
// corners, map-following pictures on looping maps, and the effects' share.

#include "engine/presentation/picture_placement.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "engine/map/current_map.h"
#include "engine/presentation/picture_record.h"
#include "engine/state/engine_globals.h"
#include "tests/engine/presentation/picture_test_support.h"

namespace {

// Feeds hand-built picture records to PlacePicture and compares the integer rectangle, centre or
// corners it returns with worked values. Plain and Sized build records at rest, and the tests then
// change a few fields to set up a move, a turn or a quad. PlacePicture also writes to the record
// it is given, so several tests read the drawn edges, drawn corners or loop wrap back from it. Map
// loop flags, size and scroll are global state in GameCurrentMap, and the fixture resets the flags
// and size after each test.
class PicturePlacementTest : public PictureTest::PictureTestBase {
 protected:
  // The map-following test leaves a loop flag and a 20 x 15 map in the global GameCurrentMap.
  // Without this reset they would carry over into later tests in the same process.
  void TearDown() override {
    GameCurrentMap.loopX = GameCurrentMap.loopY = false;
    GameCurrentMap.mapData.header.width = GameCurrentMap.mapData.header.height = 0;
    PictureTestBase::TearDown();
  }
};

// An idle plain picture of a w x h cell at (x, y).
PictureRecord Plain(double x, double y, int32_t w, int32_t h, uint16_t anchor = 0, double zoom = 100) {
  PictureRecord record;
  record.number = 1;
  record.hidden = 0;
  // Start and target are equal here and in the fields below, so an interpolated value is the same
  // at any progress. A case that wants a move overrides a start field and the two frame counts.
  record.targetX = record.startX = x;
  record.targetY = record.startY = y;
  record.cellWidth = record.startCellWidth = w;
  record.cellHeight = record.startCellHeight = h;
  record.anchor = record.startAnchor = anchor;
  record.zoomX = record.startZoomX = record.zoomY = record.startZoomY = zoom;
  // With -1 frames remaining no move is under way.
  record.remainingFrames = -1;
  record.totalFrames = 1;
  return record;
}

// A sized picture (a shape unless shapeKind is -1) of columns x rows pixels at (x, y).
PictureRecord Sized(double x, double y, int32_t columns, int32_t rows, uint16_t anchor, double zoom,
                    int32_t shapeKind = 0) {
  // The cell is 0 x 0, so the drawn size can only come from columns and rows. For 11 x 7 at 50
  // percent that is 5.5 x 3.5. From (0, 0) with anchor 0 the far edges 5.5 and 3.5 become 6 and 4,
  // while from (100, 100) with anchor 4 the near edges 94.5 and 96.5 become 94 and 96.
  PictureRecord record = Plain(x, y, 0, 0, anchor, zoom);
  record.isSized = 1;
  record.columns = columns;
  record.rows = rows;
  // The kind decides what a negative zoom does. A 20 x 10 picture at (50, 50) with zoom -100 runs
  // from 50 back to 30 and from 50 back to 40. Kind -1 is expected as (30, 40)-(50, 50), kind 1 as
  // (50, 50)-(30, 40).
  record.shapeKind = shapeKind;
  return record;
}

TEST_F(PicturePlacementTest, RectanglesOfUnrotatedPictures) {
  struct Case {
    const char* what;
    std::function<PictureRecord()> make;
    std::array<int32_t, 4> rect;  // left, top, right, bottom
  };
  const Case cases[] = {
      {"anchor 4 at (640, 480), 64 x 32: covers (576, 448)-(640, 480)",
       [] { return Plain(640, 480, 64, 32, 4); },
       {576, 448, 640, 480}},
      {"every anchor names its point: centre", [] { return Plain(100, 100, 40, 20, 1); }, {80, 90, 120, 110}},
      {"bottom-left", [] { return Plain(100, 100, 40, 20, 2); }, {100, 80, 140, 100}},
      {"top-right", [] { return Plain(100, 100, 40, 20, 3); }, {60, 100, 100, 120}},
      {"top-centre", [] { return Plain(100, 100, 40, 20, 5); }, {80, 100, 120, 120}},
      {"bottom-centre", [] { return Plain(100, 100, 40, 20, 6); }, {80, 80, 120, 100}},
      {"zoom 200 about the centre keeps the centre",
       [] { return Plain(100, 100, 40, 20, 1, 200); },
       {60, 80, 140, 120}},
      {"zoom 50 about the top-left keeps the top-left",
       [] { return Plain(10, 10, 40, 20, 0, 50); },
       {10, 10, 30, 20}},
      {"positions are read truncated", [] { return Plain(10.9, -3.9, 4, 4); }, {10, -3, 14, 1}},
      {"an interpolated edge of -0.5 lands on -1",
       [] {
         // Half way from 0 to -1 is -0.5, and the expected left edge is -1, so the interpolated
         // edge is not truncated as the plain position -3.9 is in the case above.
         PictureRecord r = Plain(-1, 0, 4, 4);
         r.startX = 0;
         r.remainingFrames = 1;
         r.totalFrames = 2;
         return r;
       },
       {-1, 0, 3, 4}},
      {"one of -1.5 on -2",
       [] {
         // Half way from -1 to -2 is -1.5, expected at -2. Together with the previous case this
         // rules out truncation, which would give 0 and -1, and rounding half to even, which would
         // give 0 and -2.
         PictureRecord r = Plain(-2, 0, 4, 4);
         r.startX = -1;
         r.remainingFrames = 1;
         r.totalFrames = 2;
         return r;
       },
       {-2, 0, 2, 4}},
      {"halfway between 0 and 100 in 10 frames",
       [] {
         // Five of ten frames remain, so the left edge is 0 + 100 * 5 / 10 = 50, and the 4 pixel
         // cell ends at 54.
         PictureRecord r = Plain(100, 0, 4, 4);
         r.startX = 0;
         r.remainingFrames = 5;
         r.totalFrames = 10;
         return r;
       },
       {50, 0, 54, 4}},
      {"sized, anchor 0, 11 x 7 at 50 percent: the far edges round half up",
       [] { return Sized(0, 0, 11, 7, 0, 50); },
       {0, 0, 6, 4}},
      {"sized, anchor 4: the far edges are the anchor point, the near ones truncate",
       [] { return Sized(100, 100, 11, 7, 4, 50); },
       {94, 96, 100, 100}},
      {"sized, anchor 2: half up on the right only",
       [] { return Sized(0, 100, 11, 7, 2, 50); },
       {0, 96, 6, 100}},
      {"a window frame of negative zoom is swapped into order",
       [] { return Sized(50, 50, 20, 10, 0, -100, -1); },
       {30, 40, 50, 50}},
      {"a line keeps its direction", [] { return Sized(50, 50, 20, 10, 0, -100, 1); }, {50, 50, 30, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh record because PlacePicture stores the drawn edges in it.
    PictureRecord record = c.make();
    const PicturePlacement p = PlacePicture(record, PictureEffectContribution());
    EXPECT_EQ((std::array<int32_t, 4>{p.left, p.top, p.right, p.bottom}), c.rect);
    // The edges kept in the record are the rounded ones, although the fields are doubles: the -0.5
    // case must leave -1.0 in drawnLeft.
    EXPECT_EQ(
        (std::array<double, 4>{record.drawnLeft, record.drawnTop, record.drawnRight, record.drawnBottom}),
        (std::array<double, 4>{double(c.rect[0]), double(c.rect[1]), double(c.rect[2]), double(c.rect[3])}));
  }
}

TEST_F(PicturePlacementTest, RotatedPicturesTurnAboutTheirCellCentre) {
  struct Case {
    const char* what;
    uint16_t anchor;
    double zoom;
    std::array<int32_t, 2> centre;
  };
  // The centre is derived from the anchor point (10, 20) and the zoomed size. With anchor 0 it is
  // 10 + 40 / 2 and 20 + 20 / 2, so (30, 30). With anchor 4 at zoom 200 the cell is 80 x 40, which
  // gives 10 - 40 and 20 - 20, so (-30, 0).
  const Case cases[] = {{"top-left anchor", 0, 100, {30, 30}},
                        {"centre anchor", 1, 100, {10, 20}},
                        {"bottom-right anchor, zoom 200", 4, 200, {-30, 0}},
                        {"top-centre: the point right of the anchor by half a width", 5, 100, {30, 20}},
                        {"bottom-centre: and up by the height", 6, 100, {30, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureRecord record = Plain(10, 20, 40, 20, c.anchor, c.zoom);
    // Angles count tenths of a degree, so 900 is a quarter turn.
    record.angle = record.startAngle = 900;
    const PicturePlacement p = PlacePicture(record, PictureEffectContribution());
    EXPECT_TRUE(p.rotated);
    EXPECT_EQ((std::array<int32_t, 2>{p.centreX, p.centreY}), c.centre);
  }
  PictureRecord whole = Plain(10, 20, 40, 20);
  whole.angle = whole.startAngle = 3600;
  EXPECT_FALSE(PlacePicture(whole, PictureEffectContribution()).rotated) << "a full turn draws unrotated";
  // Only the start angle changes and the record stays idle, so a start that differs from the
  // target is enough to make the picture count as rotated.
  whole.startAngle = 0;
  EXPECT_TRUE(PlacePicture(whole, PictureEffectContribution()).rotated) << "a turn under way";
}

TEST_F(PicturePlacementTest, FreeTransformCornersTurnAndScaleAboutTheirCentroid) {
  PictureRecord record = Plain(0, 0, 40, 40);
  record.freeTransform = 1;
  // Corners are stored as top-left, top-right, bottom-left, bottom-right, not in order around the
  // outline.
  record.targetCornerX = record.startCornerX = {0, 40, 0, 40};
  record.targetCornerY = record.startCornerY = {0, 0, 40, 40};
  record.angle = record.startAngle = 900;
  record.zoomX = record.startZoomX = 50;
  record.zoomY = record.startZoomY = 50;
  const PicturePlacement p = PlacePicture(record, PictureEffectContribution());
  // The centroid is (20, 20). The top-left corner lies at (-20, -20) from it, zoom 50 makes that
  // (-10, -10), and the quarter turn makes it (10, -10), which lands on (30, 10).
  EXPECT_EQ(p.cornerX, (std::array<int32_t, 4>{30, 30, 10, 10}));
  EXPECT_EQ(p.cornerY, (std::array<int32_t, 4>{10, 30, 10, 30}));
  EXPECT_EQ(record.drawnCornerX, (std::array<double, 4>{30, 30, 10, 10}));
  // Halfway through a move the corners are interpolated in integers.
  record.angle = record.startAngle = 0;
  record.zoomX = record.startZoomX = record.zoomY = record.startZoomY = 100;
  // Half way from 51 to 40 is 45.5, and the expected corner is 45, so the fraction is dropped.
  record.startCornerX = {10, 51, 10, 51};
  record.remainingFrames = 1;
  record.totalFrames = 2;
  EXPECT_EQ(PlacePicture(record, PictureEffectContribution()).cornerX,
            (std::array<int32_t, 4>{5, 45, 5, 45}));
}

TEST_F(PicturePlacementTest, MapFollowingPicturesScrollAndWrapOnLoopingMaps) {
  GameCurrentMap.mapData.header.width = 20;  // 640 pixels: as wide as the screen
  GameCurrentMap.mapData.header.height = 15;
  struct Case {
    const char* what;
    bool loopX;
    int32_t scrollX, x;
    int32_t left, wrap;
  };
  // A 40 wide picture at 10 with scroll 100 lies at -90 to -50, fully off the left side. With
  // looping on, 640 is added and it shows at 550. At 700 it lies past the right edge, so 640 is
  // taken off and it shows at 60.
  const Case cases[] = {
      {"the scroll is taken off", false, 100, 10, -90, 0},
      {"scrolled past the left limit it reappears one map width right", true, 100, 10, 550, 640},
      {"beyond the right edge it comes back one map width left", true, 0, 700, 60, -640},
      {"on screen nothing wraps", true, 0, 300, 300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameCurrentMap.loopX = c.loopX;
    // The map scroll is held in quarter pixels, hence the factor 4.
    GameCurrentMap.scrollX = c.scrollX * 4;
    PictureRecord record = Plain(c.x, 0, 40, 20);
    record.followsMap = 1;
    const PicturePlacement p = PlacePicture(record, PictureEffectContribution());
    EXPECT_EQ(p.left, c.left);
    // The wrap stays in the record for other readers: the picture properties add it to the
    // position they report.
    EXPECT_EQ(record.loopWrapX, c.wrap);
    EXPECT_EQ(record.loopWrapY, 0);
  }
}

TEST_F(PicturePlacementTest, EffectsZoomTurnAndMoveThePlacement) {
  PictureEffectContribution effects;
  effects.zoomFactorX = 200;
  effects.offsetX = 5;
  effects.offsetY = -5;
  PictureRecord record = Plain(100, 100, 40, 20, 1);
  PicturePlacement p = PlacePicture(record, effects);
  // The effect zoom doubles the width about the centre, giving 60 to 140, and the offset then
  // moves it to 65 to 145. Vertically only the offset acts, so 90 to 110 becomes 85 to 105.
  EXPECT_EQ((std::array<int32_t, 4>{p.left, p.top, p.right, p.bottom}),
            (std::array<int32_t, 4>{65, 85, 145, 105}));
  PictureEffectContribution point;
  point.zoomAboutPoint = true;
  point.pointX = 0;
  point.pointY = 0;
  point.pointZoom = 200;
  p = PlacePicture(record, point);
  // Zooming about (0, 0) doubles every edge of (80, 90)-(120, 110), so the picture moves away from
  // the point as well as growing. The same record is reused, so this also shows that the first
  // effect did not stay in its zoom or position.
  EXPECT_EQ((std::array<int32_t, 4>{p.left, p.top, p.right, p.bottom}),
            (std::array<int32_t, 4>{160, 180, 240, 220}));
  PictureEffectContribution turn;
  turn.angle = 450;
  EXPECT_TRUE(PlacePicture(record, turn).rotated);
}

}  // namespace
