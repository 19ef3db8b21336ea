// Moving and erasing pictures and the per-frame update, on records this test sets up: moves at
// 60 and 30 frames per second, relative and interrupted moves, keep values, free-transform moves,
// the pattern check, erases, the delayed-operation queue and the removal of dead records.

#include "engine/presentation/picture_update.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/state/error_report.h"
#include "tests/engine/presentation/picture_test_support.h"

namespace {

using PictureTest::ShapeShow;

// Reports -1 for every path, so a picture that names a source fails to load without the disk being
// touched.
int32_t NoLoad(const std::string&) { return -1; }
int32_t UpdateNoDelete(int32_t) { return 0; }

// Fixture that builds records by hand, so a test starts from known fields instead of from a loaded
// image. Every test begins with these graph calls in force; the movie test installs its own set
// over them.
class PictureUpdateTest : public PictureTest::PictureTestBase {
 protected:
  void SetUp() override {
    PictureTestBase::SetUp();
    PictureGraphCalls calls;
    calls.loadFile = NoLoad;
    calls.deleteGraph = UpdateNoDelete;
    SetPictureGraphCalls(calls);
  }

  // A shown picture of cells cells, each 40 x 20, at (x, 0), idle.
  static PictureRecord& Shown(int32_t number, double x = 0, int32_t cells = 4) {
    PictureList& list = GamePictureList;
    // The index found for a number not yet in the list serves as its insertion position, so the
    // list stays ordered by number, as the comparisons with Numbers() expect. A number may be
    // shown once only until the list is cleared or the record removed.
    PictureRecord& record = list.records.InsertDefault(static_cast<size_t>(list.FindPictureIndex(number)));
    record.number = number;
    record.hidden = 0;
    record.graph = 100;
    // One handle per cell. The number of handles is the limit the pattern check uses: four cells
    // give the Max4 in its message.
    for (int32_t cell = 0; cell < cells; ++cell) record.splitGraphs.push_back(200 + cell);
    // Each value and its start twin are set alike, so an interpolation between the two gives the
    // same result at any frame until a move changes one of them.
    record.cellWidth = record.startCellWidth = 40;
    record.cellHeight = record.startCellHeight = 20;
    record.opacity = record.startOpacity = 255;
    record.targetX = record.startX = x;
    // -1 means no move is running. 0 or more would make the record look like one in the middle of
    // a move.
    record.remainingFrames = -1;
    // The record went into the list directly, not through a show, so the samples have to be
    // rebuilt here to match the list.
    list.RebuildPictureSamples();
    return record;
  }

  // A move that changes x and nothing else that can be kept. Every field with a keep value gets
  // it, so a test sets just the fields it is about. y, delay and relative stay at the request's
  // defaults.
  static PictureMoveRequest MoveTo(int32_t x, int32_t frames) {
    PictureMoveRequest request;
    request.x = x;
    request.duration = frames;
    request.pattern = request.opacity = request.zoomX = request.zoomY = request.angle = kPictureKeep;
    request.blend = kPictureKeepBlend;
    request.colour = kPictureKeepColour;
    return request;
  }

  // The left edge as the next draw places it.
  static double LeftNow(PictureRecord& record) {
    // drawnLeft is written by the draw and not by the update, so without this call it would still
    // hold the position of an earlier draw.
    DrawPicture(record, false);
    return record.drawnLeft;
  }

  // One pass lets FrameStep frames go by, not one: with a step of 2, five passes end a move of 10
  // frames.
  static void Updates(int32_t count) {
    for (int32_t i = 0; i < count; ++i) UpdateAllPictures();
  }
};

// Two rows without a first move fix the plain rule: 100 x 5 / 10 = 50, and at a step of 2, 100 x 4
// / 10 = 40. In the rows with a first move, the new move starts from 60 after five updates, one
// frame further than a draw would show. That gives 60 + 10 = 70 for the relative row and 60 - 6 =
// 54 after one update of the way back to 0.
TEST_F(PictureUpdateTest, MovesFollowTheFramesLeft) {
  struct Case {
    const char* what;
    int32_t frameStep;
    // An optional first move, updates, then the move checked and its updates.
    int32_t firstX, firstFrames, firstUpdates;
    bool relative;
    int32_t x, frames, updates;
    double left;
  };
  const Case cases[] = {
      {"0 to 100 over 10 frames: 50 after 5 updates at 60 fps", 1, 0, -1, 0, false, 100, 10, 5, 50},
      {"at 30 fps two updates pass four frames", 2, 0, -1, 0, false, 100, 10, 2, 40},
      {"at 30 fps five updates end the move", 2, 0, -1, 0, false, 100, 10, 5, 100},
      {"a move of 0 frames shows its target at the next draw", 1, 0, -1, 0, false, 70, 0, 0, 70},
      {"a relative move adds to the value in force, not the old target", 1, 100, 10, 5, true, 10, 0, 0, 70},
      {"an interrupted move goes on from the value in force", 1, 100, 10, 5, false, 0, 10, 0, 60},
      {"and one update later it has moved a tenth of the way back", 1, 100, 10, 5, false, 0, 10, 1, 54},
      {"and reaches its new target", 1, 100, 10, 5, false, 0, 10, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs a new record; otherwise the start values and frames left by the row before
    // would carry over.
    ClearPictures(false);
    FrameStep = c.frameStep;
    PictureRecord& record = Shown(1);
    if (c.firstFrames >= 0) {
      MovePicture(record, MoveTo(c.firstX, c.firstFrames));
      Updates(c.firstUpdates);
    }
    PictureMoveRequest move = MoveTo(c.x, c.frames);
    move.relative = c.relative ? 1 : 0;
    MovePicture(record, move);
    Updates(c.updates);
    // Compared exactly, not within a tolerance: the expected positions are all whole numbers.
    EXPECT_EQ(LeftNow(record), c.left);
  }
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

// Fields are set straight on the record to values a default would hardly give, so a keep value
// that was stored as an ordinary number, or a field reset by the move, shows up.
TEST_F(PictureUpdateTest, KeepValuesLeaveTheirFields) {
  PictureRecord& record = Shown(1);
  record.pattern = 2, record.opacity = 128, record.blendKind = 3, record.angle = 450;
  record.zoomX = 120, record.zoomY = 80, record.colourR = 25, record.colourG = -25, record.colourB = 51;
  struct Case {
    const char* what;
    int32_t zoomX, zoomY;
    double wantX, wantY;
  };
  // Zoom is kept or replaced as a pair: one keep value on either axis keeps both. The rows share
  // one record, so the row that gives both has to come last; after it the zoom is 150 and 60, and
  // the kept 120 and 80 are gone.
  const Case cases[] = {{"both kept", kPictureKeep, kPictureKeep, 120, 80},
                        {"only x given: the pair is kept", 150, kPictureKeep, 120, 80},
                        {"only y given: the pair is kept", kPictureKeep, 150, 120, 80},
                        {"both given", 150, 60, 150, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureMoveRequest move = MoveTo(5, 0);
    move.zoomX = c.zoomX;
    move.zoomY = c.zoomY;
    MovePicture(record, move);
    EXPECT_EQ(record.pattern, 2);
    EXPECT_EQ(record.opacity, 128);
    EXPECT_EQ(record.blendKind, 3);
    EXPECT_EQ(record.angle, 450);
    EXPECT_EQ((std::array<int32_t, 3>{record.colourR, record.colourG, record.colourB}),
              (std::array<int32_t, 3>{25, -25, 51}));
    EXPECT_EQ(record.zoomX, c.wantX);
    EXPECT_EQ(record.zoomY, c.wantY);
  }
  PictureMoveRequest given = MoveTo(5, 0);
  // The colour is packed with red in the high byte, then green, then blue. Each channel is a
  // percentage with 100 as neutral: 50 becomes -127 (half of 255, cut towards zero), 100 becomes 0
  // and 200 becomes 255.
  given.colour = 50 * 65536 + 100 * 256 + 200;
  given.blend = 1;
  MovePicture(record, given);
  EXPECT_EQ((std::array<int32_t, 3>{record.colourR, record.colourG, record.colourB}),
            (std::array<int32_t, 3>{-127, 0, 255}));
  EXPECT_EQ(record.blendKind, 1);
}

// Corners are x, y pairs in the order top left, top right, bottom left, bottom right. Once a
// record is a free transform, the x and y of an ordinary move name the centre of its corners, not
// its top left.
TEST_F(PictureUpdateTest, FreeTransformMovesPlaceTheCentroid) {
  PictureRecord& record = Shown(1, 10);
  record.targetY = record.startY = 20;
  // A plain picture takes its rectangle as its first corners.
  PictureMoveRequest corners = MoveTo(0, 0);
  corners.corners = {0, 0, 40, 0, 0, 20, 40, 20};
  MovePictureFreeTransform(record, corners);
  EXPECT_EQ(record.freeTransform, 1);
  // The picture stands at (10, 20) and measures 40 x 20, so its rectangle runs to (50, 40). No
  // draw has happened yet: the free-transform move itself fills in these edges.
  EXPECT_EQ(record.drawnLeft, 10);
  EXPECT_EQ(record.drawnRight, 50);
  EXPECT_EQ(record.drawnBottom, 40);
  // Moved to (100, 100) the corners keep their shape about the new centroid.
  PictureRecord& moved = record;
  PictureMoveRequest to = MoveTo(100, 0);
  to.y = 100;
  MovePicture(moved, to);
  // The old corners have their centroid at (20, 10). Going to (100, 100) adds 80 to every x and 90
  // to every y, so 0 and 40 become 80 and 120, and 0 and 20 become 90 and 110.
  EXPECT_EQ(moved.targetCornerX, (std::array<double, 4>{80, 120, 80, 120}));
  EXPECT_EQ(moved.targetCornerY, (std::array<double, 4>{90, 90, 110, 110}));
  // A relative move shifts every corner.
  to.relative = 1;
  to.x = 5;
  to.y = -5;
  MovePicture(moved, to);
  // With relative set, x and y are offsets and the centroid is not consulted: 80 + 5 = 85 and 90 -
  // 5 = 85.
  EXPECT_EQ(moved.targetCornerX, (std::array<double, 4>{85, 125, 85, 125}));
  EXPECT_EQ(moved.targetCornerY, (std::array<double, 4>{85, 85, 105, 105}));
}

// After 5 of 10 frames the plain picture stands at x 50. The free-transform move has to pick up
// there; starting from the old target would show it at 100, and starting from the new corners
// would show it at 0.
TEST_F(PictureUpdateTest, AMovingPlainPictureTurnedFreeTransformDoesNotJump) {
  PictureRecord& record = Shown(1, 0);
  MovePicture(record, MoveTo(100, 10));
  Updates(5);
  PictureMoveRequest keep = MoveTo(0, 10);
  keep.corners = {0, 0, 40, 0, 0, 20, 40, 20};
  MovePictureFreeTransform(record, keep);
  // The corners start where the picture stood, not at corners it never had.
  DrawPicture(record, false);
  // The new move has had no update, so this draw shows its starting corners: 50 and 50 + 40
  // across, 0 and 20 down.
  EXPECT_EQ(record.drawnCornerX, (std::array<double, 4>{50, 90, 50, 90}));
  EXPECT_EQ(record.drawnCornerY, (std::array<double, 4>{0, 0, 20, 20}));
}

TEST_F(PictureUpdateTest, APatternBeyondTheCellsShowsTheBoxAndKeepsTheDuration) {
  PictureRecord& record = Shown(7, 0, 4);
  // A first move of 30 frames gives totalFrames a known value, so the rejected move of 60 can be
  // told from one that was accepted.
  MovePicture(record, MoveTo(0, 30));
  PictureMoveRequest move = MoveTo(50, 60);
  move.pattern = 5;
  MovePicture(record, move);
  // Taking the boxes also empties the store, so the check on the sized picture further down sees
  // just its own reports.
  const auto boxes = TakeErrorBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].line1, "ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID7 パターン5(Max4)");
  EXPECT_EQ(boxes[0].line3, PictureTest::kLocation);
  EXPECT_EQ(record.totalFrames, 30);
  // A sized picture has no cells to check against.
  ClearPictures(false);
  // A shape has no split cells. The same request with pattern 5 therefore raises no box and its 60
  // frames are taken.
  ShowPicture(8, 8, ShapeShow());
  MovePicture(*GamePictureList.Find(8), move);
  EXPECT_TRUE(TakeErrorBoxes().empty());
  EXPECT_EQ(GamePictureList.Find(8)->totalFrames, 60);
}

// Products such as 255 x 99,999,999 come to about 25 billion, far beyond 32 bits. After one frame
// the quotient is just under 255 and is cut to 254, which leaves 1.
TEST_F(PictureUpdateTest, LongMovesInterpolateWithoutOverflow) {
  PictureRecord& record = Shown(1);
  record.opacity = record.startOpacity = 0;
  PictureMoveRequest move = MoveTo(0, 100000000);
  move.opacity = 255;
  move.angle = 36000;
  move.colour = 200 * 65536 + 200 * 256 + 200;
  MovePicture(record, move);
  Updates(1);
  // A new move stores the values in force as its start values. That makes it the way to read the
  // interpolated opacity, angle and colour without drawing.
  MovePicture(record, MoveTo(0, 10));
  // 255 - 255 x 99,999,999 / 100,000,000 in 64 bits: 1, not a wrapped product.
  EXPECT_EQ(record.startOpacity, 1);
  EXPECT_EQ(record.startAngle, 1);
  EXPECT_EQ(record.startColourR, 1);
}

// A queued operation runs in the update after its delay has reached 0, not in the one that brings
// it there. A delay of 10 takes 10 + 1 = 11 updates at a step of 1, and 5 + 1 = 6 at a step of 2.
TEST_F(PictureUpdateTest, DelaysCountDownByTheFrameStep) {
  for (const int32_t step : {1, 2}) {
    SCOPED_TRACE(step);
    ClearPictures(false);
    FrameStep = step;
    PictureRecord& record = Shown(1);
    PictureMoveRequest move = MoveTo(90, 0);
    move.delay = 10;
    MovePicture(record, move);
    int32_t updates = 0;
    // The limit of 100 keeps a move that never runs from hanging the test; the count then fails
    // the comparison below.
    while (GamePictureList.records[0].targetX != 90 && updates < 100) {
      UpdateAllPictures();
      ++updates;
    }
    EXPECT_EQ(updates, step == 1 ? 11 : 6);
  }
}

// An erase is a fade that ends in release. The counts here go 10, 7 after three updates, 1 after
// six more, and then the record is gone, so a fade ending one frame early or late fails.
TEST_F(PictureUpdateTest, ErasesFadeOnceAndZeroFramesReleaseAtOnce) {
  PictureRecord& record = Shown(1);
  ErasePicture(record, 10, 0, kPictureKeepColour);
  EXPECT_EQ(record.erasing, 1);
  Updates(3);
  // Asks for 20 frames so that a restarted fade would show as a different total and a different
  // number of frames left.
  ErasePicture(*GamePictureList.Find(1), 20, 0, kPictureKeepColour);
  EXPECT_EQ(GamePictureList.Find(1)->remainingFrames, 7) << "a second erase is ignored";
  EXPECT_EQ(GamePictureList.Find(1)->totalFrames, 10);
  Updates(6);
  ASSERT_EQ(GamePictureList.records.size(), 1u);
  EXPECT_EQ(GamePictureList.records[0].released, 0) << "one frame of the fade left";
  EXPECT_EQ(GamePictureList.records[0].remainingFrames, 1);
  Updates(1);
  EXPECT_TRUE(GamePictureList.records.empty()) << "faded out: discarded and removed in the same update";

  PictureRecord& quick = Shown(2);
  quick.source = "a.png";
  // With 0 frames there is no fade to wait for: the graph is given up inside the call. The record
  // itself stays in the list until the next update sweeps it out.
  ErasePicture(quick, 0, 0, 100 * 65536 + 100 * 256 + 100);
  EXPECT_EQ(quick.released, 1);
  EXPECT_EQ(quick.hidden, 0) << "released without the hidden flag";
  EXPECT_EQ(quick.graph, 0);
  Updates(1);
  EXPECT_TRUE(GamePictureList.records.empty());
}

TEST_F(PictureUpdateTest, QueuedOperationsReplayLikeImmediateOnes) {
  // The same operation immediately on one twin and delayed by one frame on the other: after the
  // replay the two records are alike.
  struct Case {
    const char* what;
    void (*operation)(PictureRecord& record, int32_t delay);
  };
  const Case cases[] = {
      {"kind 0 image show (a source that does not load)",
       [](PictureRecord& r, int32_t delay) {
         PictureShowRequest show;
         show.delay = delay;
         show.x = 7;
         BuildShapePicture(r, show);
       }},
      {"kind 4 window show",
       [](PictureRecord& r, int32_t delay) {
         PictureShowRequest show = ShapeShow("<TRI-UP>", 30, 20);
         show.x = 11, show.y = 12, show.pattern = 1, show.opacity = 99, show.blend = 0x101, show.duration = 8;
         show.zoomX = 150, show.zoomY = 70, show.angle = 300, show.anchor = 4, show.colour = 0x326496;
         show.relative = 1;
         show.delay = delay;
         BuildShapePicture(r, show);
       }},
      {"kind 2 move",
       [](PictureRecord& r, int32_t delay) {
         PictureMoveRequest move;
         // Every field gets its own value, so two arguments swapped on their way into or out of
         // the queue show up as a difference between the twins.
         move.x = 33, move.y = -4, move.pattern = 3, move.opacity = 77, move.blend = 2, move.duration = 9;
         move.zoomX = 130, move.zoomY = 40, move.angle = -900, move.colour = 0x10203, move.relative = 1;
         move.delay = delay;
         MovePicture(r, move);
       }},
      {"kind 3 erase", [](PictureRecord& r, int32_t delay) { ErasePicture(r, 5, delay, 0x0A0B0C); }},
      {"kind 6 free-transform move",
       [](PictureRecord& r, int32_t delay) {
         PictureMoveRequest move;
         move.corners = {1, 2, 30, 4, 5, 60, 70, 80};
         move.pattern = 2, move.opacity = 50, move.blend = 4, move.duration = 6;
         move.zoomX = move.zoomY = move.angle = kPictureKeep;
         move.colour = kPictureKeepColour;
         move.delay = delay;
         MovePictureFreeTransform(r, move);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearPictures(false);
    PictureRecord& now = Shown(1, 3);
    PictureRecord& later = Shown(2, 3);
    // Both twins get two updates, with the operation taking effect before the second one advances
    // the record. For the delayed twin the first update uses up the delay and the second replays
    // the operation and then lets the frame pass. Without this extra update on the first twin, the
    // remaining frames would not be comparable.
    UpdatePicture(now);
    c.operation(now, 0);
    UpdatePicture(now);
    c.operation(later, 1);
    ASSERT_EQ(later.pendingArgs.size(), 1u);
    UpdatePicture(later);
    UpdatePicture(later);
    // Arguments and texts are two parallel lists, so a replay has to remove its entry from both.
    // One left behind would pair the next operation with the wrong texts.
    EXPECT_TRUE(later.pendingArgs.empty());
    EXPECT_TRUE(later.pendingTexts.empty());
    later.number = now.number;
    EXPECT_EQ(later.targetX, now.targetX);
    EXPECT_EQ(later.targetY, now.targetY);
    EXPECT_EQ(later.startX, now.startX);
    EXPECT_EQ(later.pattern, now.pattern);
    EXPECT_EQ(later.opacity, now.opacity);
    EXPECT_EQ(later.blendKind, now.blendKind);
    EXPECT_EQ(later.zoomX, now.zoomX);
    EXPECT_EQ(later.zoomY, now.zoomY);
    EXPECT_EQ(later.angle, now.angle);
    EXPECT_EQ(later.anchor, now.anchor);
    EXPECT_EQ(later.colourR, now.colourR);
    EXPECT_EQ(later.colourB, now.colourB);
    EXPECT_EQ(later.remainingFrames, now.remainingFrames);
    EXPECT_EQ(later.totalFrames, now.totalFrames);
    EXPECT_EQ(later.targetCornerX, now.targetCornerX);
    EXPECT_EQ(later.targetCornerY, now.targetCornerY);
    EXPECT_EQ(later.freeTransform, now.freeTransform);
    EXPECT_EQ(later.erasing, now.erasing);
    EXPECT_EQ(later.released, now.released);
    EXPECT_EQ(later.shapeKind, now.shapeKind);
    EXPECT_EQ(later.isSized, now.isSized);
    EXPECT_EQ(later.followsMap, now.followsMap);
    // The twins' boxes are counted together: a report made by one twin alone gives an odd number.
    // Taking them also leaves the store empty for the next case.
    EXPECT_EQ(TakeErrorBoxes().size() % 2, 0u) << "whatever one twin reports, the other reports too";
  }
  // The free-transform and text shows are replayed too (until they are built, they log their
  // skip); a kind outside the table is dropped.
  ClearPictures(false);
  PictureRecord& record = Shown(3);
  // Each row starts with the frames still to wait and then the kind. All four are due, so a single
  // update has to work through the whole queue. Kind 9 is not in the table, and the last row is
  // too short to hold a kind at all; both must be removed rather than block the queue.
  record.pendingArgs = {
      {0, kQueueShowText, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0},
      {0, kQueueShowFreeTransform, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 1, 255, 0, 0, 100, 100, 0, 0, 0, 0},
      {0, 9, 1},
      {0}};
  record.pendingTexts = {{"text"}, {"a.png"}, {""}, {}};
  UpdatePicture(record);
  EXPECT_TRUE(record.pendingArgs.empty());
  EXPECT_TRUE(record.pendingTexts.empty());
}

// The log line has to name the command that queued the move, not whatever the interpreter is doing
// when the move runs. The location is therefore saved along with the queued operation.
TEST_F(PictureUpdateTest, TheWatchLineIsWrittenWhenTheQueuedMoveRuns) {
  PictureRecord& record = Shown(3);
  TestPlayFlag = 1;
  DebugWindowOpen = 1;
  PictureWatchList[3] = 1;
  CurrentLocation.mapEventId = 5;
  CurrentLocation.line = 12;
  PictureMoveRequest move = MoveTo(10, 0);
  move.delay = 2;
  MovePicture(record, move);
  ASSERT_EQ(record.pendingTexts.size(), 1u);
  ASSERT_EQ(record.pendingTexts[0].size(), 2u);
  // Resets the location before the move runs. MapEv5/12 can then reach the log only from what was
  // stored in the queue.
  CurrentLocation = InterpreterLocation();
  // A delay of 2 is counted down by these two updates; the move and its log line come with the
  // third.
  Updates(2);
  EXPECT_TRUE(DebugLogText.empty()) << "not yet run";
  Updates(1);
  EXPECT_NE(DebugLogText.find("PictureWatch=> 3 <Move/D>"), std::string::npos) << DebugLogText;
  EXPECT_NE(DebugLogText.find("MapEv5/12"), std::string::npos) << DebugLogText;
  TestPlayFlag = 0;
}

// The dead records are chosen for the hard places in a removal during a walk: 2 and 3 are
// neighbours, 7 is the last, and 5 is dead but still has a queued move.
TEST_F(PictureUpdateTest, DeadRecordsLeaveOnceTheirQueueIsEmpty) {
  for (int32_t number = 1; number <= 7; ++number) Shown(number, 0).remainingFrames = 50;
  for (const int32_t number : {2, 3, 5, 7}) GamePictureList.Find(number)->released = 1;
  PictureMoveRequest move = MoveTo(0, 0);
  move.delay = 2;
  MovePicture(*GamePictureList.Find(5), move);
  UpdateAllPictures();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 4, 5, 6}));
  for (const int32_t number : {1, 4, 6}) {
    // 49 shows that the survivors were each updated exactly once. A walk that loses its place when
    // records are removed would leave one at 50 or take it to 48.
    EXPECT_EQ(GamePictureList.Find(number)->remainingFrames, 49) << "updated once: " << number;
  }
  EXPECT_EQ(GamePictureList.samples[0], 1);
  Updates(1);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 4, 5, 6})) << "its queued move has not run yet";
  Updates(1);
  // The third update runs the move of picture 5, which empties its queue, and the record leaves in
  // that same update.
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 4, 6}));
}

// Empties the picture list from inside an error box, that is, in the middle of an update.
void ClearingPresenter(const std::string&, const std::string&, const std::string&) { ClearPictures(false); }

// The show on picture 2 has a delay of 1, so it is replayed in the second update, while the walk
// still has pictures 3 and 4 ahead. The failed load raises the box, the box clears the list, and
// the walk must stop without touching the records it was heading for.
TEST_F(PictureUpdateTest, AnErrorBoxThatClearsThePicturesStopsTheWalk) {
  for (int32_t number = 1; number <= 4; ++number) Shown(number);
  PictureShowRequest show;
  show.source = "Picture/missing.png";
  show.delay = 1;
  BuildShapePicture(*GamePictureList.Find(2), show);
  const ErrorBoxPresenter previous = SetErrorBoxPresenter(&ClearingPresenter);
  Updates(2);
  // The presenter is global; left in place, it would clear the pictures at the next error box of
  // another test.
  SetErrorBoxPresenter(previous);
  EXPECT_TRUE(GamePictureList.records.empty());
  // A new picture that survives an update shows that the list and the walk still work after the
  // interruption.
  Shown(9);
  Updates(1);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{9}));
}

}  // namespace

namespace {

// The stubs are free functions without an object to write to, so they share this log. Tests
// compare it as a whole, which checks the order of the calls as well as their arguments.
std::vector<std::string>& MovieCalls() {
  static std::vector<std::string> calls;
  return calls;
}
// What the play-state stub answers: 1 for playing, 0 for stopped.
int32_t& MovieState() {
  static int32_t state = 1;
  return state;
}
int32_t LogPlay(int32_t graph) {
  MovieCalls().push_back("play " + std::to_string(graph));
  return 0;
}
int32_t LogSeek(int32_t graph, int32_t at) {
  MovieCalls().push_back("seek " + std::to_string(graph) + " " + std::to_string(at));
  return 0;
}
// The volume comes first here and the graph second, the reverse of the seek and rate calls.
int32_t LogVolume(int32_t volume, int32_t graph) {
  MovieCalls().push_back("volume " + std::to_string(volume) + " " + std::to_string(graph));
  return 0;
}
int32_t LogPause(int32_t graph) {
  MovieCalls().push_back("pause " + std::to_string(graph));
  return 0;
}
int32_t LogRate(int32_t graph, double rate) {
  MovieCalls().push_back("rate " + std::to_string(graph) + " " +
                         std::to_string(static_cast<int32_t>(rate * 100)));
  return 0;
}
// A fixed position that no seek in the test uses, so a position read back from the player can be
// told from one that was set.
int32_t Position(int32_t) { return 1234; }
int32_t PlayState(int32_t) { return MovieState(); }
int32_t UpdateHalfVolume() { return 50; }

// A dirty state makes the update push the stored position, rate and volume to the player, and then
// play or pause. Only a movie marked as playing is looked at for having stopped.
TEST_F(PictureUpdateTest, MoviePicturesResumeAfterALoadAndLoop) {
  PictureGraphCalls calls;
  calls.moviePlay = LogPlay;
  calls.movieSeek = LogSeek;
  calls.movieSetVolume = LogVolume;
  calls.moviePause = LogPause;
  calls.movieSetRate = LogRate;
  calls.movieGetPosition = Position;
  calls.movieGetPlayState = PlayState;
  SetPictureGraphCalls(calls);
  PictureShellServices shell;
  shell.bgmMasterVolume = UpdateHalfVolume;
  SetPictureShellServices(shell);
  PictureRecord& record = Shown(1);
  record.isMovie = 1;
  record.movieStateDirty = 1;
  record.moviePosition = 500;
  record.movieSpeed = 150;
  record.movieVolume = 100;
  record.moviePlaying = 0;
  record.movieLoop = 1;
  // The player says stopped and looping is on, yet the first update must not restart the movie,
  // because the record is marked as paused.
  MovieState() = 0;
  UpdatePicture(record);
  // Volume 100 at a master of 50: 10000 - 50^3 / 100.
  EXPECT_EQ(MovieCalls(),
            (std::vector<std::string>{"seek 100 500", "rate 100 150", "volume 8750 100", "pause 100"}));
  EXPECT_EQ(record.movieStateDirty, 0);
  EXPECT_EQ(record.moviePosition, 1234);
  MovieCalls().clear();
  record.moviePlaying = 1;
  UpdatePicture(record);
  EXPECT_EQ(MovieCalls(), (std::vector<std::string>{"seek 100 0", "play 100"}))
      << "a looping movie that stopped";
  // After a restart the position is 0, not the 1234 the player stub would report.
  EXPECT_EQ(record.moviePosition, 0);
  EXPECT_EQ(record.moviePlaying, 1);
  MovieCalls().clear();
  // Without the loop flag a stopped movie is simply marked as no longer playing, and no call goes
  // to the player.
  record.movieLoop = 0;
  UpdatePicture(record);
  EXPECT_TRUE(MovieCalls().empty());
  EXPECT_EQ(record.moviePlaying, 0);
}

}  // namespace
