// The draw calls a picture makes, logged by a recording back end: blend modes and opacity, the
// erase fade, brightness with colour offsets and the screen tone, the additive second pass,
// culling, patterns, cut regions, rotated draws of old and new game data, free corners, window
// frames stretched and tiled, shapes and gradients, the mask and sampling, and the restore.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_effect_hooks.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/state/engine_globals.h"
#include "engine/state/system_state.h"
#include "tests/engine/presentation/picture_test_support.h"

namespace {

using DrawLog = std::vector<std::string>;

// Shared by the recording lambdas and the tests. The lambdas capture nothing, so what they write
// or report lives in function-local statics like this one, and the log has to be cleared before a
// draw that is to be checked alone.
DrawLog& LogCalls() {
  static DrawLog log;
  return log;
}

// Formats one call as one line and returns 0, which the recorders hand on as their own result.
// snprintf cuts a line at 255 characters. The expected logs repeat these formats literally, so a
// changed format breaks the comparisons that use it.
template <typename... Args>
int32_t Record(const char* format, Args... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  LogCalls().push_back(line);
  return 0;
}

// What screenMaskOn reports. SetUp turns it off, so a test that wants mask calls in the log has to
// turn it on first.
int32_t& MaskOn() {
  static int32_t on = 0;
  return on;
}

// The draw area the recorder reports: the 640 x 480 screen unless a case narrows it.
using DrawAreaRectangle = std::array<int32_t, 4>;
constexpr DrawAreaRectangle kScreenArea = {0, 0, 640, 480};
// Left, top, right and bottom, in the order drawArea copies them out. A test may overwrite it, and
// TearDown puts the full screen back.
DrawAreaRectangle& CurrentArea() {
  static DrawAreaRectangle area = kScreenArea;
  return area;
}

// Builds a call table that logs arguments in place of drawing. In a line, g precedes the graph
// handle and t the flag after it. %g prints 16.0 as 16, and angles appear in radians to four
// places. screenMaskOn, packColour and drawArea only answer a question and leave no line.
PictureDrawCalls Recorder() {
  PictureDrawCalls c;
  c.setBlendMode = [](int32_t mode, int32_t param) { return Record("blend %d %d", mode, param); };
  c.setBrightness = [](int32_t r, int32_t g, int32_t b) { return Record("bright %d %d %d", r, g, b); };
  c.setSampleFilter = [](int32_t mode) { return Record("sample %d", mode); };
  c.setMaskUse = [](int32_t flag) { return Record("mask %d", flag); };
  c.screenMaskOn = [] { return MaskOn(); };
  c.stretched = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t g, int32_t t) {
    return Record("stretched %d %d %d %d g%d t%d", x1, y1, x2, y2, g, t);
  };
  c.stretchedF = [](float x1, float y1, float x2, float y2, int32_t g, int32_t t) {
    return Record("stretchedF %g %g %g %g g%d t%d", x1, y1, x2, y2, g, t);
  };
  c.rotated = [](float x, float y, double rate, double angle, int32_t g, int32_t t, int32_t mx, int32_t my) {
    return Record("rotated %g %g %g %.4f g%d t%d %d %d", x, y, rate, angle, g, t, mx, my);
  };
  c.rotatedPivotFast = [](int32_t x, int32_t y, int32_t px, int32_t py, float rx, float ry, float angle,
                          int32_t g, int32_t t, int32_t mx, int32_t my) {
    return Record("pivot %d %d %d %d %g %g %.4f g%d t%d %d %d", x, y, px, py, rx, ry, angle, g, t, mx, my);
  };
  c.quadF = [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int32_t g,
               int32_t t) {
    return Record("quad %g %g %g %g %g %g %g %g g%d t%d", x1, y1, x2, y2, x3, y3, x4, y4, g, t);
  };
  c.tiled = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2, double ox, double oy, double scale,
               double angle, int32_t g, int32_t t) {
    return Record("tiled %d %d %d %d o%g %g %g %.4f g%d t%d", x1, y1, x2, y2, ox, oy, scale, angle, g, t);
  };
  c.box = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t fill) {
    return Record("box %d %d %d %d %06x %d", x1, y1, x2, y2, colour, fill);
  };
  c.line = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t thickness) {
    return Record("line %d %d %d %d %06x %d", x1, y1, x2, y2, colour, thickness);
  };
  c.oval = [](int32_t x, int32_t y, int32_t rx, int32_t ry, uint32_t colour, int32_t fill,
              int32_t thickness) {
    return Record("oval %d %d %d %d %06x %d %d", x, y, rx, ry, colour, fill, thickness);
  };
  c.triangle = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint32_t colour,
                  int32_t fill) {
    return Record("tri %d %d %d %d %d %d %06x %d", x1, y1, x2, y2, x3, y3, colour, fill);
  };
  c.packColour = [](int32_t r, int32_t g, int32_t b) {
    // Red in the highest of the three bytes makes %06x print the colour as rrggbb: 170, 0 and 85
    // become aa0055.
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
  };
  c.drawArea = [](int32_t* rectangle) {
    const DrawAreaRectangle& area = CurrentArea();
    std::copy(std::begin(area), std::end(area), rectangle);
    return 0;
  };
  return c;
}

// Logs the cut and returns a fixed handle. Since 900 differs from the source graph 200, the log
// proves that the draw used the derived piece and that this piece, not the source, was deleted.
int32_t LogDerive(int32_t x, int32_t y, int32_t w, int32_t h, int32_t graph) {
  Record("derive %d %d %d %d g%d", x, y, w, h, graph);
  return 900;
}
int32_t LogDelete(int32_t graph) { return Record("delete g%d", graph); }

// The calls that close a drawn picture whatever its blend or colour was, so that the next draw
// starts without blending and at full brightness.
const DrawLog kRestore = {"blend 0 255", "bright 255 255 255"};

DrawLog Then(DrawLog head, const DrawLog& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class PictureDrawLogTest : public PictureTest::PictureTestBase {
 protected:
  // Version 310 lies above both limits tested here, 230 for rotation and 305 for the tone, so a
  // test gets the newer behaviour unless it calls SetVersion. The zero tone keeps brightness down
  // to the record's own colour.
  void SetUp() override {
    PictureTestBase::SetUp();
    previousDraws_ = SetPictureDrawCalls(Recorder());
    PictureGraphCalls graphs;
    graphs.derive = LogDerive;
    graphs.deleteGraph = LogDelete;
    SetPictureGraphCalls(graphs);
    version_ = GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion];
    SetVersion(310);
    MaskOn() = 0;
    LogCalls().clear();
    GameSystemState.screenTone.current = {0, 0, 0};
  }
  // Resets the globals that tests change, the draw scale and area included, here and not only in
  // the tests, because an ASSERT that fails leaves a test before its last lines.
  void TearDown() override {
    CurrentArea() = kScreenArea;
    SetPictureDrawCalls(previousDraws_);
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = version_;
    GameSystemState.screenTone.current = {0, 0, 0};
    ScreenScale = 1;
    PictureTestBase::TearDown();
  }
  static void SetVersion(int32_t version) {
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = static_cast<int16_t>(version);
  }

 private:
  PictureDrawCalls previousDraws_;
  int16_t version_ = 0;
};

using PictureTest::PlainRecord;

// For a sized picture columns and rows hold the width and height in pixels. The nine graphs go row
// by row: 300 top left, 301 top edge, 302 top right, 304 centre, 308 bottom right. Start and
// target are equal, so the place does not depend on frames.
PictureRecord Window(int32_t width, int32_t height, bool tiled) {
  PictureRecord r = PlainRecord();
  r.isSized = 1;
  r.columns = width;
  r.rows = height;
  r.cellWidth = r.cellHeight = 16;
  r.targetX = r.startX = r.targetY = r.startY = 0;
  r.splitGraphs = {300, 301, 302, 303, 304, 305, 306, 307, 308};
  r.tileEdges = tiled ? 1 : 0;
  return r;
}

// Takes the window's place at 0, 0 with a size of 30 x 20 but drops the graphs, since a shape is
// drawn with boxes, lines, ovals or triangles.
PictureRecord Shape(int32_t kind, int32_t param = -1, int32_t fill = 1) {
  PictureRecord r = Window(30, 20, false);
  r.splitGraphs.clear();
  r.shapeKind = kind;
  r.shapeParam = param;
  r.shapeFill = fill;
  return r;
}

const char kPlainDraw[] = "stretched 10 20 50 40 g200 t1";

// make builds a new record for a run because DrawPicture writes the drawn rectangle back into the
// record. An empty log means that not even the blend and brightness calls are made.
struct Case {
  const char* what;
  std::function<PictureRecord()> make;
  DrawLog log;
};

void RunCases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->what);
    PictureRecord record = c->make();
    LogCalls().clear();
    DrawPicture(record, true);
    EXPECT_EQ(LogCalls(), c->log);
  }
}

TEST_F(PictureDrawLogTest, BlendOpacityAndBrightness) {
  const Case cases[] = {
      {"kind 0 at 255 still blends in mode 1", [] { return PlainRecord(); },
       Then({"blend 1 255", "bright 255 255 255", kPlainDraw}, kRestore)},
      {"kind 1 additive",
       [] {
         auto r = PlainRecord();
         // The kind in the record is not the mode passed on: kinds 0, 1, 2, 3 and 4 become modes
         // 1, 2, 3, 11 and 10.
         r.blendKind = 1;
         return r;
       },
       Then({"blend 2 255", "bright 255 255 255", kPlainDraw}, kRestore)},
      {"kind 2 subtractive",
       [] {
         auto r = PlainRecord();
         r.blendKind = 2;
         return r;
       },
       Then({"blend 3 255", "bright 255 255 255", kPlainDraw}, kRestore)},
      {"kind 3 is mode 11",
       [] {
         auto r = PlainRecord();
         r.blendKind = 3;
         return r;
       },
       Then({"blend 11 255", "bright 255 255 255", kPlainDraw}, kRestore)},
      {"kind 4 is mode 10",
       [] {
         auto r = PlainRecord();
         r.blendKind = 4;
         return r;
       },
       Then({"blend 10 255", "bright 255 255 255", kPlainDraw}, kRestore)},
      {"opacity in force while it rises",
       [] {
         auto r = PlainRecord();
         // Three of ten frames remain, so seven are done: 0 + 200 x 7 / 10 = 140.
         r.startOpacity = 0;
         r.opacity = 200;
         r.remainingFrames = 3;
         r.totalFrames = 10;
         return r;
       },
       Then({"blend 1 140", "bright 255 255 255", kPlainDraw}, kRestore)},
      {"the erase fades from the opacity to 0",
       [] {
         auto r = PlainRecord();
         r.opacity = 200;
         // An erase counts the frames that remain: 200 x 5 / 10 = 100.
         r.erasing = 1;
         r.remainingFrames = 5;
         r.totalFrames = 10;
         return r;
       },
       Then({"blend 1 100", "bright 255 255 255", kPlainDraw}, kRestore)},
      {"colour below 100 percent darkens in one pass",
       [] {
         auto r = PlainRecord();
         // The colour fields are offsets from full brightness: 255 - 51 = 204 for red and 255 -
         // 255 = 0 for blue.
         r.colourR = r.startColourR = -51;
         r.colourB = r.startColourB = -255;
         return r;
       },
       Then({"blend 1 255", "bright 204 255 0", kPlainDraw}, kRestore)},
      {"colour above 100 percent adds a second, additive pass",
       [] {
         auto r = PlainRecord();
         // Brightness stops at 255, so the first pass leaves red there and lowers green to 235.
         // The 51 of red above the limit is added by drawing the picture again in blend mode 2.
         r.colourR = r.startColourR = 51;
         r.colourG = r.startColourG = -20;
         return r;
       },
       Then({"blend 1 255", "bright 255 235 255", kPlainDraw, "bright 51 0 0", "blend 2 255", kPlainDraw},
            kRestore)},
      {"a start colour above 0 is enough for the second pass",
       [] {
         auto r = PlainRecord();
         // Half way from 100 to the target's 0 still leaves 50 for the second pass.
         r.startColourB = 100;
         r.remainingFrames = 5;
         r.totalFrames = 10;
         return r;
       },
       Then({"blend 1 255", "bright 255 255 255", kPlainDraw, "bright 0 0 50", "blend 2 255", kPlainDraw},
            kRestore)},
      {"the second pass of an erase takes the fade value",
       [] {
         auto r = PlainRecord();
         r.colourG = r.startColourG = 30;
         // One frame of five remains, so 255 x 1 / 5 = 51 goes to both passes. With the full value
         // in the second one, the added green would not fade with the picture.
         r.erasing = 1;
         r.remainingFrames = 1;
         r.totalFrames = 5;
         return r;
       },
       Then({"blend 1 51", "bright 255 255 255", kPlainDraw, "bright 0 30 0", "blend 2 51", kPlainDraw},
            kRestore)},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST_F(PictureDrawLogTest, ToneDarkensNegativeNumbersAfterVersion305) {
  // Red gives 255 - 55 = 200. The positive blue leaves brightness at 255 and adds no second pass,
  // which the check for five log lines below confirms.
  GameSystemState.screenTone.current = {-55, 0, 10};
  struct ToneCase {
    int32_t number, version;
    const char* brightness;
  };
  const ToneCase cases[] = {{-1, 306, "bright 200 255 255"},
                            {-1, 305, "bright 255 255 255"},
                            {1, 306, "bright 255 255 255"},
                            {1, 305, "bright 255 255 255"}};
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " at " + std::to_string(c.version));
    SetVersion(c.version);
    PictureRecord record = PlainRecord();
    record.number = c.number;
    record.colourR = record.startColourR = -51;
    LogCalls().clear();
    DrawPicture(record, true);
    ASSERT_EQ(LogCalls().size(), 5u);
    // Colour and tone multiply: 204 from the colour and 200 from the tone give 204 x 200 / 255 =
    // 160, where adding the offsets would give 149. Index 1 is the brightness line, right after
    // the blend.
    EXPECT_EQ(LogCalls()[1], c.number < 0 && c.version > 305 ? "bright 160 255 255" : "bright 204 255 255");
    record.colourR = record.startColourR = 0;
    LogCalls().clear();
    DrawPicture(record, true);
    EXPECT_EQ(LogCalls()[1], c.brightness);
  }
}

TEST_F(PictureDrawLogTest, CullingPatternsAndVisibility) {
  auto at = [](int32_t x, int32_t y) {
    return [x, y] {
      auto r = PlainRecord();
      r.targetX = r.startX = x;
      r.targetY = r.startY = y;
      return r;
    };
  };
  auto drawn = [](int32_t x, int32_t y) {
    char line[64];
    std::snprintf(line, sizeof line, "stretched %d %d %d %d g200 t1", x, y, x + 40, y + 20);
    return Then({"blend 1 255", "bright 255 255 255", line}, kRestore);
  };
  // A plain picture is 40 x 20. At x -41 its right edge is -1 and it is skipped; at -40 the edge
  // is 0 and it is drawn. Above the screen there is a margin of 10: y -31 puts the bottom at -11,
  // which is skipped, and -30 puts it at -10, which is drawn.
  const Case cases[] = {
      {"left beyond the screen width", at(641, 0), {}},
      {"left on the screen width", at(640, 0), drawn(640, 0)},
      {"right above 0 pixels: gone", at(-41, 0), {}},
      {"right on 0", at(-40, 0), drawn(-40, 0)},
      {"top beyond the screen height", at(0, 481), {}},
      {"top on it", at(0, 480), drawn(0, 480)},
      {"bottom above -10", at(0, -31), {}},
      {"bottom on -10", at(0, -30), drawn(0, -30)},
      {"pattern 0 draws nothing",
       [] {
         auto r = PlainRecord();
         // Patterns count from 1, so 0 names no cell. The plain record has two cells, graphs 200
         // and 201.
         r.pattern = 0;
         return r;
       },
       {}},
      {"a pattern past the cells draws nothing",
       [] {
         auto r = PlainRecord();
         r.pattern = 3;
         return r;
       },
       {}},
      {"pattern 2 draws the second cell",
       [] {
         auto r = PlainRecord();
         r.pattern = 2;
         return r;
       },
       Then({"blend 1 255", "bright 255 255 255", "stretched 10 20 50 40 g201 t1"}, kRestore)},
      {"opacity 0 draws nothing",
       [] {
         auto r = PlainRecord();
         r.opacity = r.startOpacity = 0;
         return r;
       },
       {}},
      {"a fade at its last frame draws nothing",
       [] {
         auto r = PlainRecord();
         r.erasing = 1;
         r.remainingFrames = 0;
         r.totalFrames = 10;
         r.startOpacity = 0;
         r.opacity = 0;
         return r;
       },
       {}},
      {"hidden",
       [] {
         auto r = PlainRecord();
         r.hidden = 1;
         return r;
       },
       {}},
      {"released",
       [] {
         auto r = PlainRecord();
         r.released = 1;
         return r;
       },
       {}},
      {"a rotated picture is not culled by its rectangle",
       [] {
         auto r = PlainRecord();
         // A left edge of 700 would cull an upright picture. Angles are kept in tenths of a
         // degree, so 1800 is half a turn, 3.1416, about the centre at 700 + 20 and 20 + 10.
         r.targetX = r.startX = 700;
         r.angle = r.startAngle = 1800;
         return r;
       },
       Then({"blend 1 255", "bright 255 255 255", "pivot 720 30 20 10 1 1 3.1416 g200 t1 0 0"}, kRestore)},
  };
  RunCases(std::begin(cases), std::end(cases));
  // Placed all the same: the rectangle of an undrawn picture is kept up to date.
  PictureRecord record = PlainRecord();
  record.opacity = record.startOpacity = 0;
  DrawPicture(record, true);
  EXPECT_EQ(record.drawnLeft, 10);
  EXPECT_EQ(record.drawnRight, 50);
}

TEST_F(PictureDrawLogTest, KindsOfPlainPictures) {
  const Case cases[] = {
      {"a cut region is derived for the draw and deleted after it",
       [] {
         auto r = PlainRecord();
         // The piece has to be derived before the draw that uses its handle and deleted after it,
         // or each draw would leave a graph behind.
         r.cutOn = 1;
         r.cutX = 3;
         r.cutY = 4;
         r.cutW = 20;
         r.cutH = 10;
         return r;
       },
       Then({"blend 1 255", "bright 255 255 255", "derive 3 4 20 10 g200", "stretched 10 20 50 40 g900 t1",
             "delete g900"},
            kRestore)},
      {"free corners, clockwise from the top left",
       [] {
         auto r = PlainRecord();
         r.freeTransform = 1;
         // The record keeps the corners as top left, top right, bottom left, bottom right. The
         // quad call goes round the outline, so the last two change places and 44, 24 comes before
         // 2, 20.
         r.targetCornerX = r.startCornerX = {0, 40, 2, 44};
         r.targetCornerY = r.startCornerY = {0, 4, 20, 24};
         return r;
       },
       Then({"blend 1 255", "bright 255 255 255", "quad 0 0 40 4 44 24 2 20 g200 t1"}, kRestore)},
      {"rotated from version 230: about the pivot with two rates",
       [] {
         auto r = PlainRecord();
         r.angle = r.startAngle = 900;
         // At 150 percent the width is 60, so the centre lies at 10 + 30 = 40. The pair 20, 10 is
         // the pivot inside the graph and stays unscaled.
         r.zoomX = r.startZoomX = 150;
         return r;
       },
       Then({"blend 1 255", "bright 255 255 255", "pivot 40 30 20 10 1.5 1 1.5708 g200 t1 0 0"}, kRestore)},
      {"anchor 6 shifts the pivot point by half the size at its rates",
       [] {
         auto r = PlainRecord();
         r.angle = r.startAngle = 900;
         // The pivot lands at 10, 10, half the height of 20 straight above the position 10, 20.
         // Without this anchor it would be the centre at 30, 30.
         r.anchor = r.startAnchor = 6;
         return r;
       },
       Then({"blend 1 255", "bright 255 255 255", "pivot 10 10 20 10 1 1 1.5708 g200 t1 0 0"}, kRestore)},
  };
  RunCases(std::begin(cases), std::end(cases));
  ScreenScale = 2;
  const Case scaled[] = {
      {"at draw scale 2 every coordinate is doubled", [] { return PlainRecord(); },
       Then({"blend 1 255", "bright 255 255 255", "stretched 20 40 100 80 g200 t1"}, kRestore)},
      {"and culled against the unscaled screen",
       [] {
         auto r = PlainRecord();
         // Doubled, 321 is 642, past the limit of 640.
         r.targetX = r.startX = 321;
         return r;
       },
       {}},
  };
  RunCases(std::begin(scaled), std::end(scaled));
  ScreenScale = 1;
  // The older rotation has a single rate for both directions, and 229 is the last version to use
  // it.
  SetVersion(229);
  // Turned a quarter, zoomY 50 at both ends, half way from startZoomX to zoomX.
  auto turnedHalfWay = [](double startZoomX, double zoomX) {
    return [=] {
      auto r = PlainRecord();
      r.angle = r.startAngle = 900;
      r.startZoomX = startZoomX;
      r.zoomX = zoomX;
      r.zoomY = r.startZoomY = 50;
      // One frame of two left is half way. The rate blends one value from each end: 150 and a
      // zoomY of 50 give 100, a rate of 1. The centre still follows the real zooms: zoomX is 125
      // half way, the width 50, and so x is 10 + 25 = 35.
      r.remainingFrames = 1;
      r.totalFrames = 2;
      return r;
    };
  };
  const Case old[] = {
      {"rotated before version 230: one rate, from zoomY when zoomX is 100", turnedHalfWay(100, 100),
       Then({"blend 1 255", "bright 255 255 255", "rotated 30 25 0.5 1.5708 g200 t1 0 0"}, kRestore)},
      // Each end of a move takes its own zoom: the end whose zoomX is 100 its zoomY.
      {"rotated before version 230: zoomX from 150 to 100 blends the start's 150 with the target's zoomY",
       turnedHalfWay(150, 100),
       Then({"blend 1 255", "bright 255 255 255", "rotated 35 25 1 1.5708 g200 t1 0 0"}, kRestore)},
      {"rotated before version 230: zoomX from 100 to 150 blends the start's zoomY with the target's 150",
       turnedHalfWay(100, 150),
       Then({"blend 1 255", "bright 255 255 255", "rotated 35 25 1 1.5708 g200 t1 0 0"}, kRestore)},
  };
  RunCases(std::begin(old), std::end(old));
}

TEST_F(PictureDrawLogTest, WindowFramesStretchedAndTiled) {
  // With 16 pixel cells, the far corners of a 100 x 60 frame start at 84 and 44. They come first
  // and are drawn alike in both modes.
  const DrawLog corners = {"stretchedF 0 0 16 16 g300 t1", "stretchedF 84 0 100 16 g302 t1",
                           "stretchedF 0 44 16 60 g306 t1", "stretchedF 84 44 100 60 g308 t1"};
  const Case cases[] = {
      {"stretched: corners, then the edges and the centre", [] { return Window(100, 60, false); },
       Then(Then({"blend 1 255", "bright 255 255 255"}, corners),
            Then({"stretchedF 0 16 16 44 g303 t1", "stretchedF 84 16 100 44 g305 t1",
                  "stretchedF 16 0 84 16 g301 t1", "stretchedF 16 16 84 44 g304 t1",
                  "stretchedF 16 44 84 60 g307 t1"},
                 kRestore))},
      {"tiled: each edge along its direction, the centre both ways with the angle",
       [] {
         auto r = Window(100, 60, true);
         // The angle reaches the centre piece alone, and the edges stay at 0. The origin puts the
         // middle of a tile on the middle of the piece: across, 68 / 2 - 8 = 26, less a whole tile
         // of 16, is 10; down, 28 / 2 - 8 = 6.
         r.angle = r.startAngle = 900;
         return r;
       },
       Then(Then({"blend 1 255", "bright 255 255 255"}, corners),
            Then({"tiled 0 16 16 44 o0 6 1 0.0000 g303 t1", "tiled 84 16 100 44 o0 6 1 0.0000 g305 t1",
                  "tiled 16 0 84 16 o10 0 1 0.0000 g301 t1", "tiled 16 16 84 44 o10 6 1 1.5708 g304 t1",
                  "tiled 16 44 84 60 o10 0 1 0.0000 g307 t1"},
                 kRestore))},
      {"a skin of fewer than nine parts draws nothing",
       [] {
         auto r = Window(100, 60, false);
         // The check on the number of graphs comes after the blend and brightness are set, so
         // those calls and the restore still appear.
         r.splitGraphs = {300};
         return r;
       },
       Then({"blend 1 255", "bright 255 255 255"}, kRestore)},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST_F(PictureDrawLogTest, ShapesAndGradients) {
  auto shape = [](int32_t kind, int32_t param, int32_t fill) {
    return [=] { return Shape(kind, param, fill); };
  };
  auto drawn = [](DrawLog calls) {
    return Then(Then({"blend 1 255", "bright 255 255 255"}, calls), kRestore);
  };
  const Case cases[] = {
      {"box", shape(0, -1, 1), drawn({"box 0 0 30 20 ffffff 1"})},
      {"box frame", shape(0, -1, 0), drawn({"box 0 0 30 20 ffffff 0"})},
      {"line", shape(1, -1, 1), drawn({"line 0 0 30 20 ffffff 1"})},
      {"oval", shape(2, -1, 0), drawn({"oval 15 10 15 10 ffffff 0 1"})},
      {"triangle down", shape(3, 1, 1), drawn({"tri 0 0 30 0 15 20 ffffff 1"})},
      {"triangle left", shape(3, 2, 1), drawn({"tri 30 0 30 20 0 10 ffffff 1"})},
      {"triangle right", shape(3, 3, 1), drawn({"tri 0 0 0 20 30 10 ffffff 1"})},
      {"triangle up", shape(3, 4, 0), drawn({"tri 0 20 30 20 15 0 ffffff 0"})},
      {"horizontal gradient: a box a pixel, then the remainder in the second colour",
       [] {
         // Here 900009 runs from ff0000 to 0000ff. With three columns, step n moves the colour by
         // 255 x n / 3, so step 1 is aa0055. The closing box starts where the steps end and has no
         // width, yet it is still drawn.
         auto r = Shape(4, 900009);
         r.columns = 3;
         return r;
       },
       drawn({"box 0 0 1 20 ff0000 1", "box 1 0 2 20 aa0055 1", "box 2 0 3 20 5500aa 1",
              "box 3 0 3 20 0000ff 1"})},
      {"vertical gradient",
       [] {
         // Here 90 runs from 000000 to 00ff00. The half step of 127.5 is cut to 127, which is 7f.
         auto r = Shape(5, 90);
         r.rows = 2;
         return r;
       },
       drawn({"box 0 0 30 1 000000 1", "box 0 1 30 2 007f00 1", "box 0 2 30 2 00ff00 1"})},
      {"a gradient of no extent draws the remainder only",
       [] {
         auto r = Shape(4, 900009);
         r.columns = 0;
         return r;
       },
       drawn({"box 0 0 0 20 0000ff 1"})},
  };
  RunCases(std::begin(cases), std::end(cases));
  ScreenScale = 2;
  const Case scaled[] = {
      {"at draw scale 2 a gradient box is 2 pixels wide",
       [] {
         // The steps are counted in unscaled pixels, so two columns give two boxes, each twice as
         // wide. Half way red is 255 - 127 = 128, hence 80007f.
         auto r = Shape(4, 900009);
         r.columns = 2;
         return r;
       },
       drawn({"box 0 0 2 40 ff0000 1", "box 2 0 4 40 80007f 1", "box 4 0 4 40 0000ff 1"})},
  };
  RunCases(std::begin(scaled), std::end(scaled));
}

TEST_F(PictureDrawLogTest, GradientStepsAndTilesOffTheDrawAreaAreLeftOut) {
  auto drawn = [](DrawLog calls) {
    return Then(Then({"blend 1 255", "bright 255 255 255"}, calls), kRestore);
  };
  struct AreaCase {
    const char* what;
    DrawAreaRectangle area;
    std::function<PictureRecord()> make;
    DrawLog log;
  };
  // In the window case with an area 50 wide, the top edge from 16 to 84 is cut to end at 50. Its
  // middle moves from 50 to 33, so the origin goes from 10 to 10 - 17 = -7 and the tiles stay in
  // place. The right edge starts at 84 and is left out, while the corners are drawn uncut.
  const AreaCase cases[] = {
      {"a gradient draws the steps on the area, then the remainder",
       {3, 0, 6, 480},
       [] {
         // Steps 3 to 5 of ten fall on the area. Their colours still count from the gradient's own
         // start: at step 3 red is 255 - 76 = 179, b3, and blue is 76, 4c.
         auto r = Shape(4, 900009);
         r.columns = 10;
         return r;
       },
       drawn({"box 3 0 4 20 b3004c 1", "box 4 0 5 20 990066 1", "box 5 0 6 20 80007f 1",
              "box 10 0 10 20 0000ff 1"})},
      {"a gradient running leftwards too",
       {6, 0, 8, 480},
       [] {
         auto r = Shape(4, 900009);
         // Negative columns run left from 10: step 2 spans 8 to 7, step 3 spans 7 to 6, and the
         // remainder lies at 10 - 5 = 5.
         r.targetX = r.startX = 10;
         r.columns = -5;
         return r;
       },
       drawn({"box 8 0 7 20 990066 1", "box 7 0 6 20 660099 1", "box 5 0 5 20 0000ff 1"})},
      {"a gradient beside the area across its steps draws the remainder only",
       {0, 100, 640, 480},
       [] {
         auto r = Shape(4, 900009);
         r.columns = 10;
         return r;
       },
       drawn({"box 10 0 10 20 0000ff 1"})},
      {"a gradient as long as a picture may be: the colour of a far step takes the product wide",
       {449, 0, 453, 480},
       [] {
         auto r = Shape(4, 900009);
         // The far end is held at 268435456, so the length is 441618880 and not INT32_MAX. Pixel
         // 451 is step 173183875; 255 times that is 44161888125, beyond 32 bits, and divided by
         // the length it gives 100, hex 64. One pixel earlier the result is still 99, hex 63.
         r.targetX = r.startX = -173183424;
         r.columns = INT32_MAX;
         return r;
       },
       drawn({"box 449 0 450 20 9c0063 1", "box 450 0 451 20 9c0063 1", "box 451 0 452 20 9b0064 1",
              "box 452 0 453 20 9b0064 1", "box 268435456 0 268435456 20 0000ff 1"})},
      {"tiles are cut to the area, their origin moved with their centre; a piece off it is left out",
       {0, 0, 50, 480},
       [] { return Window(100, 60, true); },
       drawn({"stretchedF 0 0 16 16 g300 t1", "stretchedF 84 0 100 16 g302 t1",
              "stretchedF 0 44 16 60 g306 t1", "stretchedF 84 44 100 60 g308 t1",
              "tiled 0 16 16 44 o0 6 1 0.0000 g303 t1", "tiled 16 0 50 16 o-7 0 1 0.0000 g301 t1",
              "tiled 16 16 50 44 o-7 6 1 0.0000 g304 t1", "tiled 16 44 50 60 o-7 0 1 0.0000 g307 t1"})},
      // The centre (16 .. 99984) cut to 16 .. 1280 moves its middle by -49352 across; turned a
      // quarter (a float's cosine, -4.37e-8) that is 49352 (3084 tiles and 8) down the grid's
      // columns and 0.00216 along its rows, carried into the origin (8, 6) less whole tiles.
      {"a turned centre is cut only beyond the area's size past it, its origin turned along",
       {0, 0, 640, 480},
       [] {
         // The edges are not turned, so they are cut at 640 itself. The top edge's middle moves
         // from 50000 to 328, which takes its origin from 8 to 8 - 49672 = -49664.
         auto r = Window(100000, 60, true);
         r.angle = r.startAngle = 900;
         return r;
       },
       drawn({"stretchedF 0 0 16 16 g300 t1", "stretchedF 99984 0 100000 16 g302 t1",
              "stretchedF 0 44 16 60 g306 t1", "stretchedF 99984 44 100000 60 g308 t1",
              "tiled 0 16 16 44 o0 6 1 0.0000 g303 t1", "tiled 16 0 640 16 o-49664 0 1 0.0000 g301 t1",
              "tiled 16 16 1280 44 o8.00216 14 1 1.5708 g304 t1",
              "tiled 16 44 640 60 o-49664 0 1 0.0000 g307 t1"})},
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentArea() = c.area;
    PictureRecord record = c.make();
    LogCalls().clear();
    DrawPicture(record, true);
    EXPECT_EQ(LogCalls(), c.log);
  }
}

TEST_F(PictureDrawLogTest, MaskSamplingLayersAndTheRestore) {
  MaskOn() = 1;
  // The filter in general use. A picture with point sampling switches to 0 for its own draw and
  // has to put this 2 back afterwards, or later draws would be sampled its way.
  DrawingSampleFilter = 2;
  PictureRecord record = PlainRecord();
  record.maskFlag = 1;
  record.pointSampling = 1;
  DrawPicture(record, true);
  EXPECT_EQ(LogCalls(), (DrawLog{"mask 1", "sample 0", "blend 1 255", "bright 255 255 255", kPlainDraw,
                                 "blend 0 255", "bright 255 255 255", "sample 2"}));
  LogCalls().clear();
  // With the screen mask on, a picture without the flag still sends mask 0, because one drawn
  // before it may have left mask use on.
  record.maskFlag = 0;
  record.pointSampling = 0;
  DrawPicture(record, true);
  EXPECT_EQ(LogCalls().front(), "mask 0");
  LogCalls().clear();
  DrawPicture(record, false);
  EXPECT_TRUE(LogCalls().empty()) << "placing draws nothing";
  MaskOn() = 0;

  // Each layer draws its own numbers, in list order.
  for (const int32_t number : {-100000, -99999, -1, 0, 99999, 100000}) {
    PictureRecord& shown = GamePictureList.records.InsertDefault(GamePictureList.records.size());
    shown = PlainRecord();
    shown.number = number;
    // The number doubles as the graph handle, so the g value in the log tells which picture was
    // drawn.
    shown.splitGraphs = {number};
  }
  GamePictureList.RebuildPictureSamples();
  struct LayerCase {
    int32_t layer;
    std::vector<int32_t> graphs;
  };
  // The chosen numbers sit on both sides of each limit between layers: -100000 and -99999, -1 and
  // 0, 99999 and 100000. A layer that takes one number too many or too few therefore shows up.
  const LayerCase layers[] = {{-2, {-100000}}, {-1, {-99999, -1}}, {0, {0, 99999}}, {1, {100000}}, {2, {}}};
  for (const LayerCase& c : layers) {
    LogCalls().clear();
    DrawAllPictures(c.layer);
    std::vector<int32_t> graphs;
    for (const std::string& call : LogCalls()) {
      int32_t graph = 0;
      // %*d reads the four coordinates without storing them. Blend and brightness lines fail on
      // the first word, so graphs collects the draws alone, in the order they were made.
      if (std::sscanf(call.c_str(), "stretched %*d %*d %*d %*d g%d", &graph) == 1) graphs.push_back(graph);
    }
    EXPECT_EQ(graphs, c.graphs) << "layer " << c.layer;
  }
  MaskOn() = 1;
  LogCalls().clear();
  DrawAllPictures(1);
  EXPECT_EQ(LogCalls().back(), "mask 0") << "mask use is off after a layer";
  DrawingSampleFilter = 0;
}

}  // namespace
