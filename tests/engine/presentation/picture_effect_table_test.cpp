// The picture effects on records this test sets up: what each effect code starts, the per-frame
// timers and the contributions to the draw, the range walk with its copy and move, the mask flag
// and the reset. With PICTURE_EFFECT_SCENARIOS and PICTURE_EFFECT_TRACE set, the test runs the
// scenarios of picture_effect_table_test.py and writes their contributions frame by frame for its
// Python model of the timers to compare.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/presentation/picture_effects.h"
#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_update.h"
#include "tests/engine/presentation/picture_test_support.h"

namespace {

int32_t NoDelete(int32_t) { return 0; }
// Answers -1 for every source, so no graph handle comes from a file; Shown fills the handles in by
// hand.
int32_t NoLoad(const std::string&) { return -1; }

// One entry for each movie call, in call order: first a tag, then the graph handle, then the value
// if there is one. Tags 18, 19 and 20 equal the effect codes that set speed, position and volume;
// 1 is play and 0 is pause.
std::vector<std::vector<int32_t>> MovieCalls;
int32_t RecordSeek(int32_t graph, int32_t ms) {
  MovieCalls.push_back({19, graph, ms});
  return 0;
}
int32_t RecordRate(int32_t graph, double rate) {
  // The log holds integers, so the rate is kept in thousandths: 1.5 is logged as 1500.
  MovieCalls.push_back({18, graph, static_cast<int32_t>(rate * 1000)});
  return 0;
}
int32_t RecordPlay(int32_t graph) {
  MovieCalls.push_back({1, graph});
  return 0;
}
int32_t RecordPause(int32_t graph) {
  MovieCalls.push_back({0, graph});
  return 0;
}
// This call takes the volume before the graph, but the entry puts the graph first like the others.
int32_t RecordVolume(int32_t volume, int32_t graph) {
  MovieCalls.push_back({20, graph, volume});
  return 0;
}
int32_t FullVolume() { return 100; }

class PictureEffectTest : public PictureTest::PictureTestBase {
 protected:
  void SetUp() override {
    PictureTestBase::SetUp();
    PictureGraphCalls calls;
    calls.loadFile = NoLoad;
    calls.deleteGraph = NoDelete;
    calls.movieSeek = RecordSeek;
    calls.movieSetRate = RecordRate;
    calls.moviePlay = RecordPlay;
    calls.moviePause = RecordPause;
    calls.movieSetVolume = RecordVolume;
    // Installed after the base set-up, so these are the calls in force when a test body starts.
    SetPictureGraphCalls(calls);
    PictureShellServices shell;
    shell.bgmMasterVolume = FullVolume;
    SetPictureShellServices(shell);
    // The log is a global that outlives a test. Entries left from an earlier one would break the
    // exact comparison in the movie test.
    MovieCalls.clear();
  }

  // Adds a visible picture to the list and returns a reference into it. Tests finish with that
  // reference before they insert another picture, since an insertion may move the records.
  static PictureRecord& Shown(int32_t number) {
    PictureList& list = GamePictureList;
    PictureRecord& record = list.records.InsertDefault(static_cast<size_t>(list.FindPictureIndex(number)));
    record.number = number;
    record.hidden = 0;
    // The handle is derived from the number so that its origin can be recognised later: a copy of
    // picture 5 carries 105, and movie calls for picture 1 carry 101.
    record.graph = 100 + number;
    record.source = "pic" + std::to_string(number);
    for (int32_t cell = 0; cell < 4; ++cell) record.splitGraphs.push_back(200 + cell);
    // Start and current values are set alike, here and for the opacity, so the record is not part
    // way between two states.
    record.cellWidth = record.startCellWidth = 40;
    record.cellHeight = record.startCellHeight = 20;
    record.opacity = record.startOpacity = 255;
    record.remainingFrames = -1;
    // Done last, when the record has its number and the list its new length.
    list.RebuildPictureSamples();
    return record;
  }

  // The contributions of frames frames, each read before the timers run.
  static std::vector<PictureEffectContribution> Run(PictureRecord& record, int32_t frames) {
    std::vector<PictureEffectContribution> seen;
    for (int32_t frame = 0; frame < frames; ++frame) {
      // Element 0 is the state just after the effect was set. After Run(record, 5) the record has
      // been stepped five times, so a fresh reading shows frame 5.
      seen.push_back(PictureEffectContributionOf(record));
      RunPictureEffectTimers(record);
    }
    return seen;
  }
};

// Only counts above 1 are divided, with the fraction dropped: 61 / 3 gives 20 and 3 / 2 gives 1. A
// count of 1 is left alone, as 1 / 2 would turn it into 0.
TEST_F(PictureEffectTest, FramesAboveOneAreDividedByTheFrameStep) {
  struct Case {
    const char* name;
    int32_t frameStep, frames, expected;
  };
  const Case cases[] = {
      {"1 at 30 fps stays 1", 2, 1, 1},
      {"3 at 30 fps gives 1", 2, 3, 1},
      {"60 at 60 fps stays 60", 1, 60, 60},
      {"61 at 20 fps gives 20", 3, 61, 20},
      {"0 stays 0", 2, 0, 0},
      {"-4 is not divided", 2, -4, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRecord record;
    // Must be set before the effect, because the division happens when the effect starts and not
    // in the timers.
    FrameStep = c.frameStep;
    SetPictureEffect(record, 0, 200, 0, -200, c.frames);
    EXPECT_EQ(record.effects.flash[1], c.expected);
    EXPECT_EQ(record.effects.flash[2], c.expected);
  }
}

// The percentage is 100 plus half the value, truncated towards zero and clamped to 0..200: 3 gives
// 100 + 1, -3 gives 100 - 1. The addition is 2 * (percent - 100) * 255 / 100, so 101 percent adds
// 5.1, cut to 5.
TEST_F(PictureEffectTest, ColoursBecomePercentagesAndAddTwiceTheirDistanceFromHundred) {
  struct Case {
    const char* name;
    int32_t value, percent, addition;
  };
  const Case cases[] = {
      {"200 gives 200, adds 510", 200, 200, 510},
      {"-200 gives 0, takes 510", -200, 0, -510},
      {"0 is neutral", 0, 100, 0},
      {"3 truncates to 101", 3, 101, 5},
      {"-3 truncates to 99", -3, 99, -5},
      {"500 clamps to 200", 500, 200, 510},
      {"-1000 clamps to 0", -1000, 0, -510},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EffectPercent(c.value), c.percent);
    EXPECT_EQ(EffectColourAddition(EffectPercent(c.value), 1, 1), c.addition);
  }
}

TEST_F(PictureEffectTest, ShakesSwingOutAndBackInTurnAndHugeCountsNeverEnd) {
  PictureRecord record;
  SetPictureEffect(record, 3, 8, 4, 3, 2);  // half period 2: a swing lasts 4 frames
  const std::vector<PictureEffectContribution> seen = Run(record, 14);
  // The count of 3 is in swings to one side: frames 0 to 3 go to +8 and back, 4 to 7 to -8 and
  // back, 8 to 11 to +8 again. From frame 12 the effect adds nothing.
  const int32_t expectedX[] = {0, 4, 8, 4, 0, -4, -8, -4, 0, 4, 8, 4, 0, 0};
  for (size_t frame = 0; frame < seen.size(); ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(seen[frame].offsetX, expectedX[frame]);
    EXPECT_EQ(seen[frame].offsetY, expectedX[frame] / 2);
  }
  PictureRecord endless;
  SetPictureEffect(endless, 3, 5, 0, 100000, 1);
  // With a half period of 1 a swing takes 2 frames, so 1001 steps would use up about 500 swings if
  // they were counted off. The remaining count has to stay at its start, give or take one.
  Run(endless, 1001);
  EXPECT_GE(endless.effects.wave[2], 100000);
  EXPECT_LE(endless.effects.wave[2], 100001);
  // An amplitude the size of the integer range saturates instead of wrapping.
  PictureRecord huge;
  SetPictureEffect(huge, 3, INT32_MAX, INT32_MIN, 1, 1);
  RunPictureEffectTimers(huge);  // the swing at its widest
  const PictureEffectContribution c = PictureEffectContributionOf(huge);
  EXPECT_EQ(c.offsetX, INT32_MAX);
  EXPECT_EQ(c.offsetY, INT32_MIN);
}

TEST_F(PictureEffectTest, ZoomPulsesRiseAndFallAndSaturate) {
  PictureRecord record;
  SetPictureEffect(record, 7, 30, -20, 2, 3);  // half period 3, a pause of 2 frames
  const std::vector<PictureEffectContribution> seen = Run(record, 10);
  // The pulse takes frames 0 to 5 and the pause frames 6 and 7, which makes a period of 8. Frame 8
  // is the zero start of the next pulse and frame 9 its first third.
  const double expectedX[] = {0, 10, 20, 30, 20, 10, 0, 0, 0, 10};
  // A third of -20 is -6.67 and two thirds are -13.33; both are truncated towards zero.
  const double expectedY[] = {0, -6, -13, -20, -13, -6, 0, 0, 0, -6};
  for (size_t frame = 0; frame < seen.size(); ++frame) {
    EXPECT_EQ(seen[frame].zoomAddX, expectedX[frame]) << frame;
    EXPECT_EQ(seen[frame].zoomAddY, expectedY[frame]) << frame;
  }
  PictureRecord huge;
  SetPictureEffect(huge, 7, INT32_MAX, INT32_MIN, 0, 2);
  // Two steps reach the peak for a half period of 2, where the full amplitude has to come through
  // without wrapping.
  Run(huge, 2);
  const PictureEffectContribution c = PictureEffectContributionOf(huge);
  EXPECT_EQ(c.zoomAddX, INT32_MAX);
  EXPECT_EQ(c.zoomAddY, INT32_MIN);
}

TEST_F(PictureEffectTest, PatternAnimationsRunOnceLoopOrBackAndForth) {
  struct Case {
    const char* name;
    int32_t code, first, last;
    std::vector<int32_t> frames;  // the pattern drawn every second frame (interval 2)
  };
  // Back and forth shows each end once when it turns, as in 3, 4, 3. First may lie above last, and
  // then the walk goes down. A 0 means that the effect supplies no pattern.
  const Case cases[] = {
      {"back and forth", 10, 1, 4, {1, 2, 3, 4, 3, 2, 1, 2, 3}},
      {"loop", 9, 1, 3, {1, 2, 3, 1, 2, 3, 1}},
      {"once stops at the last", 8, 1, 3, {1, 2, 3, 0, 0}},
      {"downwards back and forth", 10, 4, 2, {4, 3, 2, 3, 4, 3}},
      {"first equals last", 9, 2, 2, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRecord record;
    SetPictureEffect(record, c.code, c.first, c.last, 0, 2);
    const std::vector<PictureEffectContribution> seen =
        Run(record, static_cast<int32_t>(c.frames.size()) * 2);
    for (size_t step = 0; step < c.frames.size(); ++step) {
      SCOPED_TRACE(step);
      // With an interval of 2, reading step * 2 is the first of the two frames that show a
      // pattern.
      EXPECT_EQ(seen[step * 2].patternFrame, c.frames[step]);
    }
  }
  PictureRecord once;
  SetPictureEffect(once, 8, 1, 3, 0, 1);
  Run(once, 5);
  // Once the animation has run out its contribution is 0, so the last pattern has to be left in
  // the record itself for the picture to stay on it.
  EXPECT_EQ(once.pattern, 3);
}

TEST_F(PictureEffectTest, ToneContinuesFromTheColourInForce) {
  PictureRecord record;
  SetPictureEffect(record, 1, 200, 0, 0, 10);  // red 200 %, green and blue 100 %
  Run(record, 5);
  // 150 percent lies 50 above neutral and adds 2 * 50 * 255 / 100 = 255.
  EXPECT_EQ(PictureEffectContributionOf(record).colourR, 255);  // 150 % half way
  SetPictureEffect(record, 1, -200, 0, 0, 10);
  // The new tone starts from the interpolated 150 percent, not from neutral or the old target of
  // 200. The reading is therefore still 255 right after the change and the colour does not jump.
  EXPECT_EQ(record.effects.colourStart, PackEffectColour(150, 100, 100));
  EXPECT_EQ(record.effects.colourTarget, PackEffectColour(0, 100, 100));
  EXPECT_EQ(PictureEffectContributionOf(record).colourR, 255);
  Run(record, 10);
  EXPECT_EQ(PictureEffectContributionOf(record).colourR, -510);
}

TEST_F(PictureEffectTest, ZoomAboutAPointStartsFromTheZoomInForce) {
  PictureRecord record;
  SetPictureEffect(record, 4, 100, 50, 200, 10);
  PictureEffectContribution c = PictureEffectContributionOf(record);
  EXPECT_TRUE(c.zoomAboutPoint);
  EXPECT_EQ(c.pointZoom, 100);
  // From rest the point is in place at once and only the zoom runs, from 100 towards 200.
  EXPECT_EQ(c.pointX, 100);
  EXPECT_EQ(c.pointY, 50);
  Run(record, 5);
  EXPECT_EQ(PictureEffectContributionOf(record).pointZoom, 150);
  // Started again while running: from 150 % and from the point in force.
  SetPictureEffect(record, 4, 0, 0, 100, 10);
  c = PictureEffectContributionOf(record);
  EXPECT_EQ(c.pointZoom, 150);
  EXPECT_EQ(c.pointX, 100);
  EXPECT_EQ(c.pointY, 50);
  Run(record, 5);
  c = PictureEffectContributionOf(record);
  // Half way from 150 to 100 percent. This time the point travels too, from 100 to 0, and stands
  // at 50.
  EXPECT_EQ(c.pointZoom, 125);
  EXPECT_EQ(c.pointX, 50);
  Run(record, 5);
  EXPECT_EQ(record.effects.zoomTween[1], 100);
  // Once the zoom has come back to 100 percent the effect counts as over and the point no longer
  // matters.
  EXPECT_FALSE(PictureEffectContributionOf(record).zoomAboutPoint);
}

// Half of one frame is 0 in integers, which leaves no rise to divide by; the contribution has to
// be 0.
TEST_F(PictureEffectTest, AColourPulseOfOneFrameAddsNothing) {
  PictureRecord record;
  SetPictureEffect(record, 17, 200, 200, 200, 1);
  EXPECT_EQ(PictureEffectContributionOf(record).colourR, 0);
  PictureRecord longer;
  SetPictureEffect(longer, 17, 200, 0, -200, 4);  // half 2: weights 0, 1/2, 1, 1/2
  const std::vector<PictureEffectContribution> seen = Run(longer, 5);
  // At full weight a pulse of 200 adds 255, half of what a tone of 200 adds. Half weight gives
  // 127.5, truncated to 127, and -127 for the opposite colour.
  const int32_t expected[] = {0, 127, 255, 127, 0};
  for (size_t frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(seen[frame].colourR, expected[frame]) << frame;
    EXPECT_EQ(seen[frame].colourB, -expected[frame]) << frame;
  }
}

TEST_F(PictureEffectTest, ResetKeepsFiltersAndMovieState) {
  PictureRecord& record = Shown(1);
  SetPictureEffect(record, 0, 200, 200, 200, 30);
  SetPictureEffect(record, 3, 5, 5, 9, 4);
  SetPictureEffect(record, 11, 10, 10, 0, 5);
  SetPictureEffect(record, 12, 150, 50, 0, 5);
  SetPictureEffect(record, 13, 900, 0, 0, 5);
  // The active flags rise only with a timer step, so without this one the reset would have no
  // flags to lower.
  RunPictureEffectTimers(record);
  record.filters.push_back({3, 0, 0, 0, 0});
  record.movieSpeed = 150;
  record.moviePlaying = 1;
  record.moviePosition = 1234;
  SetPictureEffect(record, kEffectReset, 0, 0, 0, 0);
  const PictureEffectState neutral;
  EXPECT_EQ(record.effects.flash, neutral.flash);
  EXPECT_EQ(record.effects.wave, neutral.wave);
  EXPECT_EQ(record.effects.loopZoom, neutral.loopZoom);
  EXPECT_EQ(record.effects.zoomTween, neutral.zoomTween);
  EXPECT_EQ(record.effects.colourTarget, kPictureNeutralColour);
  EXPECT_EQ(record.tweenPairActive + record.zoomEffectActive + record.angleOpacityEffectActive, 0);
  EXPECT_EQ(record.filters.size(), 1u);
  EXPECT_EQ(record.movieSpeed, 150);
  EXPECT_EQ(record.moviePlaying, 1);
  EXPECT_EQ(record.moviePosition, 1234);
  const PictureEffectContribution c = PictureEffectContributionOf(record);
  EXPECT_EQ(c.colourR + c.offsetX + c.pivotX + c.angle + c.opacity, 0);
  // The neutral zoom factor is 100 percent, not 0, so it is checked apart from the sum.
  EXPECT_EQ(c.zoomFactorX, 100.0);
}

TEST_F(PictureEffectTest, MovieCodesGoThroughTheMovieCalls) {
  PictureRecord& record = Shown(1);
  SetPictureEffect(record, 18, 150, 0, 0, 0);
  EXPECT_EQ(record.movieSpeed, 150);
  EXPECT_EQ(record.moviePlaying, 1);
  SetPictureEffect(record, 18, 0, 0, 0, 0);
  EXPECT_EQ(record.movieSpeed, 0);
  EXPECT_EQ(record.moviePlaying, 0);
  SetPictureEffect(record, 19, 2500, 0, 0, 0);
  EXPECT_EQ(record.moviePosition, 2500);
  SetPictureEffect(record, 20, 50, 0, 0, 0);
  EXPECT_EQ(record.movieVolume, 50);
  // Four effects make five calls: a speed above 0 sets the rate and then plays, while speed 0 only
  // pauses and sets no rate.
  const std::vector<std::vector<int32_t>> expected = {
      {18, 101, 1500}, {1, 101}, {0, 101}, {19, 101, 2500}, {20, 101, PictureMovieVolume(50)}};
  EXPECT_EQ(MovieCalls, expected);
}

TEST_F(PictureEffectTest, RangesWalkExistingPicturesAndSwitchTheMask) {
  for (int32_t number : {1, 3, 4, 7}) Shown(number);
  // The range 2 to 4 meets only pictures 3 and 4. Numbers without a picture are passed over, and
  // the final check on the numbers shows that none was created for them.
  ApplyPictureEffect(2, 4, 0, 200, 0, 0, 10);
  ApplyPictureEffect(3, 9, kEffectMaskOn, 0, 0, 0, 0);
  ApplyPictureEffect(7, 7, kEffectMaskOff, 0, 0, 0, 0);
  std::vector<int32_t> flashes, masks;
  for (const PictureRecord& record : GamePictureList.records) {
    flashes.push_back(record.effects.flash[1]);
    masks.push_back(record.maskFlag);
  }
  EXPECT_EQ(flashes, (std::vector<int32_t>{0, 10, 10, 0}));
  EXPECT_EQ(masks, (std::vector<int32_t>{0, 1, 1, 0}));
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 3, 4, 7}));
}

TEST_F(PictureEffectTest, CopyOntoARangeWithAndWithoutMove) {
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    ClearPictures(false);
    PictureRecord& source = Shown(5);
    source.targetX = source.startX = 33;
    SetPictureEffect(source, 0, 200, 0, 0, 10);
    // The old 11 gets a target of its own, so that a leftover could be told from a copy, which
    // carries 33.
    Shown(11).targetX = 99;
    Shown(20);
    CurrentLocation.commonEventId = 4;
    CurrentLocation.line = 17;
    ApplyPictureEffect(10, 12, move ? kEffectMoveRange : kEffectCopyRange, 5, 0, 0, 0);
    // The old 11 is erased and waits behind its copy until the next update.
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{5, 10, 11, 11, 12, 20}));
    EXPECT_EQ(GamePictureList.records[3].released, 1);
    // Released records leave the list in the update. In a move the source, picture 5, is also
    // still listed until then, which is why both rounds expect the same numbers before it.
    UpdateAllPictures();
    const std::vector<int32_t> left =
        move ? std::vector<int32_t>{10, 11, 12, 20} : std::vector<int32_t>{5, 10, 11, 12, 20};
    EXPECT_EQ(Numbers(), left);
    for (int32_t number : {10, 11, 12}) {
      const PictureRecord* copy = GamePictureList.Find(number);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->targetX, 33);
      EXPECT_EQ(copy->graph, 105);
      EXPECT_EQ(copy->effects.flash[1], 10);
      EXPECT_EQ(copy->shownAt, (std::array<int32_t, 4>{3, -1, 4, 17}));
    }
  }
}

TEST_F(PictureEffectTest, CopyRangesGivenBackwardsOrMissingTheSource) {
  Shown(1);
  // Counting goes upwards from first even when last is smaller: the span is 2, so the copies are
  // 4, 4 + 1 and 4 + 2.
  ApplyPictureEffect(4, 2, kEffectCopyRange, 1, 0, 0, 0);  // 4, 5, 6: the span is |last - first|
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 4, 5, 6}));
  // There is no picture 3 to copy, so 8 and 9 are not created.
  ApplyPictureEffect(8, 9, kEffectCopyRange, 3, 0, 0, 0);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 4, 5, 6}));
  // A span of the whole integer range stops at the list's ceiling.
  ApplyPictureEffect(INT32_MIN, INT32_MAX, kEffectCopyRange, 1, 0, 0, 0);
  EXPECT_EQ(GamePictureList.records.size(), static_cast<size_t>(kPictureListLimit));
}

TEST_F(PictureEffectTest, PivotExtraZoomAngleAndOpacityFollowTheirFlags) {
  PictureRecord& record = Shown(1);
  record.zoomX = record.startZoomX = 200;
  // Angles are in tenths of a degree.
  record.angle = record.startAngle = 900;  // a quarter turn
  SetPictureEffect(record, 11, 10, 0, 0, 0);
  SetPictureEffect(record, 12, 150, 50, 0, 0);
  SetPictureEffect(record, 13, 900, 0, 0, 0);
  SetPictureEffect(record, 14, -100, 0, 0, 0);
  // The flags rise with the first timer step.
  PictureEffectContribution c = PictureEffectContributionOf(record);
  EXPECT_EQ(c.pivotX + c.pivotY + c.angle + c.opacity, 0);
  // The effects were set with 0 frames, so this single step both raises the flags and brings the
  // full values.
  RunPictureEffectTimers(record);
  c = PictureEffectContributionOf(record);
  EXPECT_EQ(c.zoomFactorX, 150.0);
  EXPECT_EQ(c.zoomFactorY, 50.0);
  EXPECT_EQ(c.angle, 900);
  EXPECT_EQ(c.opacity, -100);
  // u 10 at 200 % turned by 90 + 90 degrees: (-20, 0).
  EXPECT_EQ(c.pivotX, -20);
  // The extra 150 percent from code 12 does not enter the pivot, which would otherwise be -30. The
  // extra angle from code 13 does.
  EXPECT_EQ(c.pivotY, 0);
  // Neutral values, 0 or 100 percent for the zoom, are how an event switches these effects off.
  // The flags fall with the next timer step.
  SetPictureEffect(record, 11, 0, 0, 0, 0);
  SetPictureEffect(record, 12, 100, 100, 0, 0);
  SetPictureEffect(record, 13, 0, 0, 0, 0);
  SetPictureEffect(record, 14, 0, 0, 0, 0);
  RunPictureEffectTimers(record);
  EXPECT_EQ(record.tweenPairActive + record.zoomEffectActive + record.angleOpacityEffectActive, 0);
  // A pivot offset from events is multiplied by the zoom: it saturates.
  record.zoomX = record.startZoomX = 1e9;
  // With no turn of its own and none left from code 13, the pivot keeps its sign and saturates at
  // the positive end.
  record.angle = record.startAngle = 0;
  SetPictureEffect(record, 11, INT32_MAX, 0, 0, 0);
  RunPictureEffectTimers(record);
  EXPECT_EQ(PictureEffectContributionOf(record).pivotX, INT32_MAX);
}

TEST_F(PictureEffectTest, TimersOfARestoredRecordWithExtremeValuesDoNotOverflow) {
  PictureRecord record;
  record.effects.wave = {INT32_MAX, INT32_MIN, 5, INT32_MAX, INT32_MIN};
  record.effects.shake = {1, 3, INT32_MIN, 1, 2, 1};
  record.effects.swing = {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  record.effects.blink = {kPictureNeutralColour, INT32_MAX, INT32_MAX, 0};
  record.effects.loopShift = {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, 1, INT32_MAX};
  record.effects.zoomTween = {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0, 0, 1, 3};
  for (int32_t frame = 0; frame < 4; ++frame) {
    RunPictureEffectTimers(record);
    // The result is not used; the call is there to run the contribution's arithmetic on the
    // extreme values as well.
    PictureEffectContributionOf(record);
  }
  // The four steps count off one swing of the five.
  EXPECT_EQ(record.effects.wave[2], 4);
  EXPECT_EQ(record.effects.shake[5], 1);  // 2, 3, 2, 1
}

// --- The trace the Python model checks ---

TEST_F(PictureEffectTest, WritesTheTraceOfTheModelScenarios) {
  const char* scenarios = std::getenv("PICTURE_EFFECT_SCENARIOS");
  const char* trace = std::getenv("PICTURE_EFFECT_TRACE");
  // Both paths are needed, one to read and one to write. Without them the test is reported as
  // skipped and not as failed.
  if (scenarios == nullptr || trace == nullptr) {
    GTEST_SKIP() << "run by picture_effect_table_test.py";
  }
  std::ifstream in(scenarios);
  ASSERT_TRUE(in.good()) << scenarios;
  std::ofstream out(trace);
  std::string line;
  // A scenario: "name frameStep frames" then "at code a b c frames" commands, one a line, then
  // "end".
  while (std::getline(in, line)) {
    std::istringstream header(line);
    std::string name;
    int32_t frameStep = 1, frames = 0;
    // A line that does not hold a name and two numbers, such as a blank one, is passed over.
    if (!(header >> name >> frameStep >> frames)) continue;
    std::vector<std::array<int32_t, 6>> commands;
    while (std::getline(in, line) && line != "end") {
      std::istringstream values(line);
      // Starts as zeros, so a command line with fewer than six values gets 0 for the rest.
      std::array<int32_t, 6> command{};
      for (int32_t& value : command) values >> value;
      commands.push_back(command);
    }
    // Set before any command of the scenario is applied, since the frame counts are divided as
    // each effect starts.
    FrameStep = frameStep;
    PictureRecord record;
    for (int32_t frame = 0; frame < frames; ++frame) {
      for (const std::array<int32_t, 6>& command : commands) {
        // Commands due in this frame are applied in file order before the reading, so an effect
        // already shows in the row of the frame that starts it.
        if (command[0] == frame)
          SetPictureEffect(record, command[1], command[2], command[3], command[4], command[5]);
      }
      const PictureEffectContribution c = PictureEffectContributionOf(record);
      // The zoom values are doubles; casting them to integers drops the fraction, so the row holds
      // whole numbers only.
      out << name << ' ' << frame << ' ' << c.colourR << ' ' << c.colourG << ' ' << c.colourB << ' '
          << c.offsetX << ' ' << c.offsetY << ' ' << (c.zoomAboutPoint ? 1 : 0) << ' ' << c.pointX << ' '
          << c.pointY << ' ' << c.pointZoom << ' ' << static_cast<int64_t>(c.zoomAddX) << ' '
          << static_cast<int64_t>(c.zoomAddY) << ' ' << static_cast<int64_t>(c.zoomFactorX) << ' '
          << static_cast<int64_t>(c.zoomFactorY) << ' ' << c.angle << ' ' << c.opacity << ' '
          << c.patternFrame << ' ' << c.pivotX << ' ' << c.pivotY << '\n';
      // Stepped after the row is written, the same order as in Run, so row 0 shows the state
      // before any timer step.
      RunPictureEffectTimers(record);
    }
  }
  // A trace file that could not be opened leaves the stream in a failed state, which shows here.
  ASSERT_TRUE(out.good());
}

}  // namespace
