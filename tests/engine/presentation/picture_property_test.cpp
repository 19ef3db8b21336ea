// Picture properties on records this test sets up: the values in force half way through a move,
// zooms, the shown state through an erase, corners, the map scroll correction, the movie calls
// and the mouse-over test (the polygon of the newer games and the rectangle of the older ones)
// against an exact point-in-polygon test.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/presentation/picture_effects.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_properties.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_update.h"
#include "engine/state/input_state.h"
#include "tests/engine/presentation/picture_test_support.h"

namespace {

// Sets up one picture at a time in the global GamePictureList and checks what GetPictureProperty
// returns for each numeric code. The fixture replaces the graph calls with the small functions
// here, so no image or movie is opened, and selects data version 230. Tests then steer the result
// through the record, the global mouse position, the map scroll and MoviePosition. The mouse-over
// code is compared with a geometric test written separately in Side. The last test writes
// mouse-over results for shapes read from a file and is skipped unless two environment variables
// name its files.
int32_t NoDelete(int32_t) { return 0; }
int32_t NoLoad(const std::string&) { return -1; }
// PositionOf reads this at the time of the call, so a test can change the movie position between
// two queries. The fixture does not reset it, so a test that reads the position has to set it
// first.
int32_t MoviePosition = 0;
int32_t PositionOf(int32_t) { return MoviePosition; }
// A frame lasts 33333 microseconds. With 300 frames that is 9999900 microseconds, which the
// properties report as 9999 milliseconds.
int64_t FrameDuration(int32_t) { return 33333; }
int32_t FrameCount(int32_t) { return 300; }

class PicturePropertyTest : public PictureTest::PictureTestBase {
 protected:
  void SetUp() override {
    PictureTestBase::SetUp();
    PictureGraphCalls calls;
    calls.loadFile = NoLoad;
    calls.deleteGraph = NoDelete;
    calls.movieGetPosition = PositionOf;
    calls.movieGetFrameDuration = FrameDuration;
    calls.movieGetFrameCount = FrameCount;
    SetPictureGraphCalls(calls);
    // At 230 the mouse test uses the turned outline. Tests of the older rectangle switch to 229
    // themselves.
    SetDataVersion(230);
    ScreenWidth = 640;
    ScreenHeight = 480;
  }

  static void SetDataVersion(int32_t version) {
    // The list must reach the version's index before the entry can be written.
    GameBasicDataRecord.basicNumbers.resize(static_cast<size_t>(kBasicNumberDataVersion) + 1);
    GameBasicDataRecord.basicNumbers[static_cast<size_t>(kBasicNumberDataVersion)] = version;
  }

  // A shown 40 x 20 picture at (x, y), idle.
  static PictureRecord& Shown(int32_t number, double x = 0, double y = 0) {
    PictureList& list = GamePictureList;
    PictureRecord& record = list.records.InsertDefault(static_cast<size_t>(list.FindPictureIndex(number)));
    // This assignment replaces the whole record, so the number, graph and position have to be set
    // after it.
    record = PictureTest::PlainRecord();
    record.number = number;
    record.graph = 100;
    record.targetX = record.startX = x;
    record.targetY = record.startY = y;
    record.totalFrames = PictureRecord().totalFrames;
    // The list has just gained a record, so its samples are rebuilt before the test uses it.
    list.RebuildPictureSamples();
    return record;
  }

  static void Mouse(int32_t x, int32_t y) {
    GameInputState.mouseX = x;
    GameInputState.mouseY = y;
  }
};

TEST_F(PicturePropertyTest, ValuesInForceHalfWayThroughAMove) {
  PictureRecord& record = Shown(1);
  PictureMoveRequest move;
  move.x = 100;
  move.y = 40;
  move.pattern = 2;
  move.opacity = 55;
  move.zoomX = 200;
  move.zoomY = 300;
  move.angle = 900;
  move.duration = 10;
  move.colour = kPictureKeepColour;
  MovePicture(record, move);
  // Five updates of a ten frame move leave each interpolated value half way.
  for (int32_t i = 0; i < 5; ++i) UpdateAllPictures();
  // The pointer is kept well away from the picture so that code 8 reads 0.
  Mouse(-50, -50);
  MoviePosition = 1234;
  record.moviePlaying = 1;
  struct Case {
    int32_t code, expected;
  };
  // Half way gives x 50, y 20, opacity (255 + 55) / 2 = 155, angle 450, zoom x 150 and zoom y 200.
  // The pattern in code 4 is not interpolated and is already 2. The corner codes 13 to 20 give -1
  // because the picture is not a free transform, and so do the codes outside the known range, 23
  // and -1.
  const Case cases[] = {
      {0, 50},  {1, 20},  {2, 40},   {3, 20},    {4, 2},     {5, 155}, {6, 450}, {7, 150}, {8, 0},
      {9, 1},   {10, -1}, {11, 150}, {12, 200},  {13, -1},   {14, -1}, {15, -1}, {16, -1}, {17, -1},
      {18, -1}, {19, -1}, {20, -1},  {21, 1234}, {22, 9999}, {23, -1}, {-1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPictureProperty(record, c.code), c.expected) << "code " << c.code;
}

TEST_F(PicturePropertyTest, ZoomSizeAndShownState) {
  PictureRecord& record = Shown(1);
  record.zoomX = record.startZoomX = 100;
  record.zoomY = record.startZoomY = 150;
  // Code 7 reports a single zoom. Here x is 100 and the y zoom of 150 comes back, whereas the move
  // test above has 150 and 200 and gets the x zoom.
  EXPECT_EQ(GetPictureProperty(record, 7), 150);
  EXPECT_EQ(GetPictureProperty(record, 11), 100);
  EXPECT_EQ(GetPictureProperty(record, 12), 150);
  // Sizes ignore the zoom of an ordinary picture and follow it for a sized one.
  EXPECT_EQ(GetPictureProperty(record, 2), 40);
  EXPECT_EQ(GetPictureProperty(record, 3), 20);
  record.isSized = 1;
  record.columns = 101;
  record.rows = 60;
  // The width is now 101 * 50 / 100 = 50.5, read as 50, and the height is 60 * 150 / 100 = 90.
  // Only the target zoom changes, which is enough because the record is idle.
  record.zoomX = 50;
  EXPECT_EQ(GetPictureProperty(record, 2), 50);
  EXPECT_EQ(GetPictureProperty(record, 3), 90);
  record.isSized = 0;
  ErasePicture(record, 4, 0, kPictureKeepColour);
  std::vector<int32_t> shown;
  for (int32_t i = 0; i < 5; ++i) {
    // The state is read before each update, so the fifth reading is the first one taken after four
    // updates, and it is the first 0.
    shown.push_back(GetPictureProperty(record, 9));
    if (GamePictureList.Find(1) == nullptr) break;
    UpdatePicture(record);
  }
  shown.push_back(GetPictureProperty(record, 9));
  EXPECT_EQ(shown, (std::vector<int32_t>{1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(GetPictureProperty(record, 8), 0);
}

TEST_F(PicturePropertyTest, FollowingTheMapSubtractsAQuarterOfTheScrollAndAddsTheLoopWrap) {
  PictureRecord& record = Shown(1, 300, 200);
  record.followsMap = 1;
  // The scroll is divided by 4 towards zero. 401 gives 100, and -9 gives -2, which adds 2 to y.
  // Rounding down would give -3 and move the result by a pixel.
  GameCurrentMap.scrollX = 401;
  GameCurrentMap.scrollY = -9;
  record.loopWrapX = 7;
  record.loopWrapY = -3;
  EXPECT_EQ(GetPictureProperty(record, 0), 300 - 100 + 7);
  EXPECT_EQ(GetPictureProperty(record, 1), 200 + 2 - 3);
  record.freeTransform = 1;
  record.targetCornerX = record.startCornerX = {301, 350, 301, 350};
  record.targetCornerY = record.startCornerY = {10, 11, 60, 61};
  // The mean of the corners; the corners themselves carry no loop wrap.
  EXPECT_EQ(GetPictureProperty(record, 0), 325 - 100 + 7);
  EXPECT_EQ(GetPictureProperty(record, 1), 35 + 2 - 3);
  EXPECT_EQ(GetPictureProperty(record, 13), 301 - 100);
  EXPECT_EQ(GetPictureProperty(record, 20), 61 + 2);
}

TEST_F(PicturePropertyTest, CornersInForceDuringAMorph) {
  PictureRecord& record = Shown(1);
  record.freeTransform = 1;
  record.startCornerX = {0, 100, 0, 100};
  record.startCornerY = {0, 0, 50, 50};
  record.targetCornerX = {10, 210, 30, 401};
  record.targetCornerY = {-20, 4, 90, 151};
  record.remainingFrames = record.totalFrames = 10;
  record.remainingFrames = 5;
  // Codes 13 to 20 alternate x and y, corner by corner, in storage order. The last corner is half
  // way from (100, 50) to (401, 151), which is (250.5, 100.5) and reads as 250 and 100.
  const int32_t expected[] = {5, -10, 155, 2, 15, 70, 250, 100};
  for (int32_t code = 13; code <= 20; ++code)
    EXPECT_EQ(GetPictureProperty(record, code), expected[code - 13]) << "code " << code;
  // (5 + 155 + 15 + 250) / 4 and (-10 + 2 + 70 + 100) / 4.
  EXPECT_EQ(GetPictureProperty(record, 0), 106);
  EXPECT_EQ(GetPictureProperty(record, 1), 40);
}

TEST_F(PicturePropertyTest, MoviePositionAtTheEndReadsTheLength) {
  PictureRecord& record = Shown(1);
  record.moviePlaying = 0;
  struct Case {
    int32_t position, expected;
  };
  // The length is 9999. A stopped movie less than 25 milliseconds from the end reads as the full
  // length, so 9975 becomes 9999 but 9974 stays. A position past the end is also held to the
  // length.
  const Case cases[] = {{9999 - 24, 9999}, {9999 - 25, 9999 - 25}, {10010, 9999}, {0, 0}};
  for (const Case& c : cases) {
    MoviePosition = c.position;
    EXPECT_EQ(GetPictureProperty(record, 21), c.expected) << c.position;
  }
  // While the movie plays the position is not snapped to the end, so 9990 comes back unchanged.
  record.moviePlaying = 1;
  MoviePosition = 9990;
  EXPECT_EQ(GetPictureProperty(record, 21), 9990);
}

// Exactly inside (1), outside (-1) or within a pixel of an edge (0).
int32_t Side(const std::array<double, 4>& cx, const std::array<double, 4>& cy, double x, double y) {
  // Around the quadrilateral: top-left, top-right, bottom-right, bottom-left.
  const size_t order[4] = {0, 1, 3, 2};
  // A point inside a convex outline lies on the same side of all four edges. Both flags are kept
  // so that either winding direction works; an outline that is not convex would be misjudged.
  bool allLeft = true, allRight = true;
  for (size_t i = 0; i < 4; ++i) {
    const size_t a = order[i], b = order[(i + 1) % 4];
    const double ex = cx[b] - cx[a], ey = cy[b] - cy[a];
    const double length = std::hypot(ex, ey);
    // The point is projected onto the edge, and clamping t to 0..1 keeps the nearest point on the
    // segment. An edge of zero length would divide by zero, so the four corners must be distinct.
    const double t = std::clamp(((x - cx[a]) * ex + (y - cy[a]) * ey) / (length * length), 0.0, 1.0);
    if (std::hypot(x - cx[a] - t * ex, y - cy[a] - t * ey) < 1.0) return 0;
    const double cross = ex * (y - cy[a]) - ey * (x - cx[a]);
    allLeft = allLeft && cross > 0;
    allRight = allRight && cross < 0;
  }
  return allLeft || allRight ? 1 : -1;
}

TEST_F(PicturePropertyTest, MouseOverARotatedPictureFollowsItsTurnedRectangle) {
  PictureRecord& record = Shown(1, 100, 100);
  record.angle = record.startAngle = 300;
  // 300 tenths of a degree is 30 degrees, and 1800 tenths make pi.
  const double a = 300 * 3.1415926535 / 1800;
  std::array<double, 4> cx{}, cy{};
  const double px[4] = {100, 140, 100, 140}, py[4] = {100, 100, 120, 120};
  for (size_t i = 0; i < 4; ++i) {
    // The corners are turned about the centre of the 40 x 20 picture at (100, 100), which is (120,
    // 110).
    cx[i] = 120 + (px[i] - 120) * std::cos(a) - (py[i] - 110) * std::sin(a);
    cy[i] = 110 + (px[i] - 120) * std::sin(a) + (py[i] - 110) * std::cos(a);
  }
  int32_t compared = 0, inside = 0;
  for (int32_t y = 80; y <= 140; ++y) {
    for (int32_t x = 90; x <= 150; ++x) {
      const int32_t side = Side(cx, cy, x, y);
      // Points within a pixel of an edge are left out, since rounding of the corners may decide
      // them either way.
      if (side == 0) continue;
      Mouse(x, y);
      ++compared;
      inside += side == 1;
      ASSERT_EQ(GetPictureProperty(record, 8), side == 1 ? 1 : 0) << x << ", " << y;
    }
  }
  // These two counts guard against a loop that compares almost nothing. The picture covers 800
  // pixels and the grid holds 61 * 61 = 3721 points.
  EXPECT_GT(inside, 500);
  EXPECT_GT(compared, 3000);
  // Before version 230 the unturned rectangle is tested, edges included.
  SetDataVersion(229);
  Mouse(140, 120);
  EXPECT_EQ(GetPictureProperty(record, 8), 1);
  Mouse(100, 100);
  EXPECT_EQ(GetPictureProperty(record, 8), 1);
  // The far edge at 140 still counts as over, so 141 is the first column outside.
  Mouse(141, 120);
  EXPECT_EQ(GetPictureProperty(record, 8), 0);
}

TEST_F(PicturePropertyTest, MouseOnTheEdgesAndCornersOfAQuadIsOver) {
  PictureRecord& record = Shown(1);
  record.freeTransform = 1;
  record.targetCornerX = record.startCornerX = {10, 90, 0, 120};
  record.targetCornerY = record.startCornerY = {10, 20, 70, 80};
  struct Case {
    const char* what;
    int32_t x, y, expected;
  };
  // At y = 12 the left edge runs at about x = 9.7, so (1, 12) is outside the quad although it is
  // inside the box from (0, 10) to (120, 80). The same point is used below to tell the older box
  // test from the polygon test.
  const Case cases[] = {
      {"top-left corner", 10, 10, 1}, {"bottom-right corner", 120, 80, 1},
      {"top edge middle", 50, 15, 1}, {"left edge middle", 5, 40, 1},
      {"inside", 60, 45, 1},          {"above", 50, 12, 0},
      {"left of the quad", 2, 40, 0}, {"inside the box, outside the quad", 1, 12, 0},
  };
  for (const Case& c : cases) {
    Mouse(c.x, c.y);
    EXPECT_EQ(GetPictureProperty(record, 8), c.expected) << c.what;
  }
  // Older games test the box around the corners.
  SetDataVersion(229);
  Mouse(1, 12);
  EXPECT_EQ(GetPictureProperty(record, 8), 1);
  Mouse(121, 12);
  EXPECT_EQ(GetPictureProperty(record, 8), 0);
}

TEST_F(PicturePropertyTest, ARotationFromTheEffectsAlsoTurnsTheMouseTest) {
  PictureRecord& record = Shown(1, 100, 100);
  SetPictureEffect(record, 13, 900, 0, 0, 0);
  // The record's own angle is not changed by the test, and the timers are run before the property
  // is read so that the effect's turn is in force.
  RunPictureEffectTimers(record);
  // Turned a quarter about (120, 110): 20 wide, 40 high.
  Mouse(121, 128);
  EXPECT_EQ(GetPictureProperty(record, 8), 1);
  // The turned picture covers x 110 to 130 and y 90 to 130. This point lies inside the unturned
  // rectangle but outside the turned one, and (121, 128) above is the reverse.
  Mouse(135, 105);
  EXPECT_EQ(GetPictureProperty(record, 8), 0);
}

// --- The grid the Python test checks ---

TEST_F(PicturePropertyTest, WritesTheMouseGridOfTheModelShapes) {
  const char* shapes = std::getenv("PICTURE_MOUSE_SHAPES");
  const char* trace = std::getenv("PICTURE_MOUSE_TRACE");
  if (shapes == nullptr || trace == nullptr) {
    GTEST_SKIP() << "run by picture_property_test.py";
  }
  std::ifstream in(shapes);
  ASSERT_TRUE(in.good()) << shapes;
  std::ofstream out(trace);
  std::string line;
  // "name picture x y angle zoom" (a 40 x 20 picture) or "name quad x0 y0 ... x3 y3", then the
  // grid "left top right bottom".
  while (std::getline(in, line)) {
    std::istringstream values(line);
    std::string name, kind;
    values >> name >> kind;
    // Each line starts from an empty list, so picture 1 carries nothing over from the shape before
    // it.
    ClearPictures(false);
    PictureRecord& record = Shown(1);
    if (kind == "quad") {
      record.freeTransform = 1;
      for (size_t i = 0; i < 4; ++i) values >> record.targetCornerX[i] >> record.targetCornerY[i];
      // Start and target must agree, or the shape would count as being part way through a move.
      record.startCornerX = record.targetCornerX;
      record.startCornerY = record.targetCornerY;
    } else {
      int32_t angle = 0;
      double zoom = 100;
      values >> record.targetX >> record.targetY >> angle >> zoom;
      record.startX = record.targetX, record.startY = record.targetY;
      record.angle = record.startAngle = angle;
      record.zoomX = record.startZoomX = record.zoomY = record.startZoomY = zoom;
    }
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    values >> left >> top >> right >> bottom;
    // Both ends of the grid are included. Each point becomes one line of output: name, x, y and 1
    // or 0.
    for (int32_t y = top; y <= bottom; ++y) {
      for (int32_t x = left; x <= right; ++x) {
        Mouse(x, y);
        out << name << ' ' << x << ' ' << y << ' ' << GetPictureProperty(record, 8) << '\n';
      }
    }
  }
  // The stream remembers a failed open or write, so checking once at the end covers the whole
  // output.
  ASSERT_TRUE(out.good());
}

}  // namespace
