// Picture filters on the software renderer: a filtered picture gets its own graph and the other
// pictures of the same cached image keep theirs; filters accumulate and code 27 drops them all;
// the arguments each filter kind hands to the graph filters; window frames; and the soft mode,
// where a picture reloads its image privately and screenshot pictures copy the shared snapshot;
// cut pictures, filtered, draw the region they cut.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_effects.h"
#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_services.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_update.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/image/graph_filter.h"
#include "tests/engine/presentation/graphics_fixture_session.h"
#include "tests/engine/presentation/picture_screen_support.h"

namespace {

using GraphicsFixture::Boxes;
using GraphLoadSupport::GraphPixels;
using GraphLoadSupport::ReadGraph;

// PictureFilterCalls::softMode takes a function, so each answer is a function of its own;
// UseSoftMode picks one of the two.
int32_t SoftModeOn() { return 1; }
int32_t SoftModeOff() { return 0; }
using PictureScreen::TargetWithoutAlpha;
// Refuses every size with -1, which lets a test see what a picture does when its own graph cannot
// be made.
int32_t NoTarget(int32_t, int32_t, int32_t) { return -1; }

// The two snapshots differ, so that a picture showing the one its source does not name fails.
int32_t MapSnapshot = -1;
// -1 stands for no snapshot; DeleteSnapshots puts both back to it after each round.
int32_t ScreenSnapshot = -1;
// Reads the globals at each call, so a new pair made by ShowSnapshotsOf is seen at once. A kind
// other than 1 (map) or 2 (screen) gets -1.
int32_t FilterSnapshotGraph(int32_t kind) {
  return kind == 1 ? MapSnapshot : kind == 2 ? ScreenSnapshot : -1;
}
// Answers a capture request with 0 and leaves both snapshots as they are, so the graphs a test
// compares with stay the ones it made.
int32_t NothingCaptured(int32_t) { return 0; }

// The cases share one start; each gives back its pictures and the calls it replaced with its graphs.
class PictureFilterTest : public GraphicsFixture::SharedSession {
 protected:
  void SetUp() override {
    GraphicsFixture::SharedSession::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is asked for here
    // before pictures and graphs are touched.
    if (HasFatalFailure()) return;
    DataFolderPath = TestSupport::SourceFolder() + "\\tests\\fixtures\\picture_draw\\Data\\";
    ClearPictures(true);
    FrameStep = 1;
    PictureFilterCalls calls;
    // Only the target maker is replaced; the other calls keep the defaults of PictureFilterCalls,
    // and CopyOf relies on its copyInto.
    calls.createTarget = TargetWithoutAlpha;
    // Setting the calls returns the ones they replace, which TearDown needs to put back.
    previousCalls_ = SetPictureFilterCalls(calls);
    previousShell_ = SetPictureShellServices({});
  }
  // Pictures are cleared first, while the calls they were made with are still installed and the
  // session still runs; the earlier calls come back after that.
  void TearDown() override {
    ClearPictures(true);
    SetPictureFilterCalls(previousCalls_);
    SetPictureShellServices(previousShell_);
    GraphicsFixture::SharedSession::TearDown();
  }

  // Shows one picture and returns the record in GamePictureList, so later effects on that number
  // can be seen through the reference. The defaults give an image of one cell; for kShowWindow the
  // same two numbers carry the size of the frame, as 100 x 60 in the window tests.
  static PictureRecord& Show(int32_t number, const std::string& source, int32_t kind = kShowImage,
                             int32_t width = 1, int32_t height = 1) {
    PictureShowRequest request;
    request.source = source;
    request.kind = kind;
    request.divisionsX = width;
    request.divisionsY = height;
    ShowPicture(number, number, request);
    PictureRecord* record = GamePictureList.Find(number);
    EXPECT_NE(record, nullptr);
    EXPECT_EQ(record->released, 0) << source;
    return *record;
  }

  // A copy of graph the filters may change.
  static int32_t CopyOf(int32_t graph, int32_t alpha) {
    int32_t width = 0, height = 0;
    DiVod::GraphHandle_GetSize(graph, &width, &height);
    // The target comes from the calls in use, so a copy is made by the same function that the test
    // installed for the pictures.
    const int32_t copy = PictureFilterCallsInUse().createTarget(width, height, alpha);
    PictureFilterCallsInUse().copyInto(copy, graph);
    return copy;
  }

  // Loads the photo directly through the graph front end and not by showing a picture, so the
  // handle belongs to no record and the caller decides when to delete it.
  static int32_t LoadPhoto() {
    return DiVod::GraphHandle_LoadFileWide(
        (std::wstring(DataFolderPath.begin(), DataFolderPath.end()) + L"Picture\\photo.png").c_str(), 1, 0,
        0);
  }

  // The snapshots the pictures see: the map's a copy of photo, the screen's an inverted one.
  static void ShowSnapshotsOf(int32_t photo) {
    MapSnapshot = CopyOf(photo, 0);
    ScreenSnapshot = CopyOf(photo, 0);
    // Type 6 is the invert filter, the one kind 3 maps to. No colour byte equals its own inverse
    // (127 becomes 128), so the two snapshots differ at every pixel.
    ASSERT_EQ(DiVod::Filter_Apply(ScreenSnapshot, 6), 0);
    PictureShellServices shell;
    shell.snapshotGraph = FilterSnapshotGraph;
    shell.captureScreenSnapshot = NothingCaptured;
    SetPictureShellServices(shell);
  }
  // Those the image cache has not deleted with its own graphs.
  static void DeleteSnapshots() {
    // Goes through pointers so that the reset reaches the globals themselves; otherwise
    // FilterSnapshotGraph would go on handing out deleted handles.
    for (int32_t* snapshot : {&MapSnapshot, &ScreenSnapshot}) {
      if (DiVod::GraphHandle_IsValid(*snapshot)) DiVod::GraphHandle_Delete(*snapshot);
      *snapshot = -1;
    }
  }

  // Changes softMode alone in a copy of the calls in use, so the target maker set in SetUp stays
  // installed.
  static void UseSoftMode(bool on) {
    PictureFilterCalls calls = PictureFilterCallsInUse();
    calls.softMode = on ? SoftModeOn : SoftModeOff;
    SetPictureFilterCalls(calls);
  }

  // Compares colours only: the mask drops the top byte, alpha. The size checks come first because
  // the loop indexes both images by the length of got; when one fails, only this helper returns
  // and the calling test goes on.
  static void ExpectSame(const GraphPixels& got, const GraphPixels& want, const char* what) {
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    // Differences are counted and reported once, rather than as one failure for each pixel.
    size_t differ = 0;
    for (size_t i = 0; i < got.argb.size(); ++i)
      differ += (got.argb[i] & 0xFFFFFF) != (want.argb[i] & 0xFFFFFF);
    EXPECT_EQ(differ, 0u) << what;
  }

 private:
  PictureFilterCalls previousCalls_;
  PictureShellServices previousShell_;
};

// Both pictures must start on the same graph, or the test would prove nothing about sharing. The
// effect is applied to number 1 only, and number 2 is then compared with the pixels read
// beforehand.
TEST_F(PictureFilterTest, FilteringOnePictureLeavesTheOtherOfTheSameImage) {
  PictureRecord& first = Show(1, "Picture/photo.png");
  PictureRecord& second = Show(2, "Picture/photo.png");
  ASSERT_EQ(first.graph, second.graph);
  const int32_t shared = first.graph;
  const std::vector<int32_t> sharedCells = first.splitGraphs;
  const GraphPixels before = ReadGraph(shared);
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);  // invert
  PictureRecord& filtered = *GamePictureList.Find(1);
  ASSERT_NE(filtered.effectScreen, -1);
  // The own graph takes the place of the shared one in graph, while savedGraph keeps the shared
  // handle so that dropping the filters can return to it.
  EXPECT_EQ(filtered.graph, filtered.effectScreen);
  EXPECT_EQ(filtered.savedGraph, shared);
  // An entry is the filter kind followed by its four arguments; code 24 is stored as kind 3.
  EXPECT_EQ(filtered.filters, (std::vector<std::vector<int32_t>>{{3, 0, 0, 0, 0}}));
  ASSERT_EQ(filtered.splitGraphs.size(), 1u);
  EXPECT_NE(filtered.splitGraphs[0], sharedCells[0]);
  const GraphPixels inverted = ReadGraph(filtered.splitGraphs[0]);
  ASSERT_EQ(inverted.width, 100);
  // Samples a grid of 9 rows by 12 columns, 108 pixels; steps of 7 and 9 keep it from testing the
  // same few columns or rows.
  for (int y = 0; y < 60; y += 7) {
    for (int x = 0; x < 100; x += 9) {
      EXPECT_EQ(inverted.At(x, y) & 0xFFFFFF, ~before.At(x, y) & 0xFFFFFF) << x << ", " << y;
    }
  }
  ExpectSame(ReadGraph(GamePictureList.Find(2)->graph), before, "the unfiltered picture");
  ExpectSame(ReadGraph(GamePictureList.Find(2)->splitGraphs[0]), before, "its cell");
  EXPECT_EQ(GamePictureList.Find(2)->effectScreen, -1);
}

TEST_F(PictureFilterTest, FiltersAccumulateAndCodeTwentySevenDropsThemAll) {
  PictureRecord& record = Show(1, "Picture/photo.png");
  const int32_t shared = record.graph;
  const std::vector<int32_t> sharedCells = record.splitGraphs;
  // The expected image is built by hand on a separate copy, which leaves the shared graph
  // unfiltered for the checks after the drop.
  const int32_t expected = CopyOf(shared, 1);
  // Blur 5 becomes width 8 and strength 5 x 6 x 10 = 300. It runs twice because the second effect
  // must blur the result of the first, not start again from the shared image.
  ASSERT_EQ(DiVod::Filter_Apply(expected, 1, 8, 300), 0);
  ASSERT_EQ(DiVod::Filter_Apply(expected, 1, 8, 300), 0);
  ApplyPictureEffect(1, 1, 23, 5, 0, 0, 0);
  const int32_t own = record.effectScreen;
  ApplyPictureEffect(1, 1, 23, 5, 0, 0, 0);
  // The second filter goes into the own graph that already exists; a new one for each filter would
  // change this handle.
  EXPECT_EQ(record.effectScreen, own);
  EXPECT_EQ(record.filters.size(), 2u);
  ExpectSame(ReadGraph(record.graph), ReadGraph(expected), "blur 5 twice");
  // Kept because the record forgets the handle on the drop, and the test must still see that the
  // cell was deleted.
  const int32_t ownCell = record.splitGraphs[0];
  ApplyPictureEffect(1, 1, kEffectDropFilters, 0, 0, 0, 0);
  EXPECT_EQ(record.effectScreen, -1);
  EXPECT_EQ(record.graph, shared);
  EXPECT_EQ(record.splitGraphs, sharedCells);
  EXPECT_TRUE(record.filters.empty());
  EXPECT_FALSE(DiVod::GraphHandle_IsValid(own));
  EXPECT_FALSE(DiVod::GraphHandle_IsValid(ownCell));
  // Dropping again does nothing.
  ApplyPictureEffect(1, 1, kEffectDropFilters, 0, 0, 0, 0);
  EXPECT_EQ(record.graph, shared);
  // A picture back with an empty split list gets its cells again, row by row.
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
  // The cells are deleted by hand before the lists are emptied, since the record would no longer
  // know them. With the saved list empty too, the drop has nothing to put back and must cut the
  // cells anew from the graph.
  for (const int32_t cell : record.splitGraphs) DiVod::GraphHandle_Delete(cell);
  record.splitGraphs.clear();
  record.savedSplitGraphs.clear();
  ApplyPictureEffect(1, 1, kEffectDropFilters, 0, 0, 0, 0);
  ASSERT_EQ(record.splitGraphs.size(), 1u);
  ExpectSame(ReadGraph(record.splitGraphs[0]), ReadGraph(shared), "the rebuilt cell");
}

// PictureFilterFor is called directly, with no picture or graph involved. For levels, the first,
// second and fourth arguments are held to 0..255 and a fixed 100 goes in third: -5, 300, 20, 300
// becomes 0, 255, 100, 20, 255.
TEST_F(PictureFilterTest, EachKindHandsItsArgumentsToTheGraphFilter) {
  // The entry has the form kept in PictureRecord::filters. A type of -1 with no arguments means
  // that nothing is to be applied.
  struct Case {
    const char* name;
    std::vector<int32_t> entry;
    int32_t type;
    std::vector<int32_t> arguments;
  };
  // The hues fit (hue + 180) % 360 - 180 with C++'s truncating remainder: 540 gives 0 - 180 =
  // -180, and -200 gives -20 - 180 = -200. Kind 1 passes its hue on unchanged. The blur strengths
  // fit value x (value + 1) x 10, so 7 gives 560; at 20 one factor is held at 16, giving 16 x 21 x
  // 10 = 3360. The width steps from 8 to 16 at value 8 and to 32 at value 12.
  const Case cases[] = {
      {"hue 200 wraps to -160", {0, 200, 10, 20, 0}, 5, {0, -160, 10, 20}},
      {"hue -200 stays within the turn", {0, -200, 0, 0, 0}, 5, {0, -200, 0, 0}},
      {"hue 540 wraps to 180", {0, 540, 0, 0, 0}, 5, {0, -180, 0, 0}},
      {"kind 1 passes 200", {1, 200, -5, 7, 0}, 5, {1, 200, -5, 7}},
      {"blur 7 is 8 wide", {2, 7, 0, 0, 0}, 1, {8, 560}},
      {"blur 8 is 16 wide", {2, 8, 0, 0, 0}, 1, {16, 720}},
      {"blur 11 is 16 wide", {2, 11, 0, 0, 0}, 1, {16, 1320}},
      {"blur 12 is 32 wide", {2, 12, 0, 0, 0}, 1, {32, 1560}},
      {"blur 20 clamps one factor", {2, 20, 0, 0, 0}, 1, {32, 3360}},
      {"blur -3 has no strength", {2, -3, 0, 0, 0}, 1, {8, 0}},
      {"blur of the largest value saturates", {2, INT32_MAX, 0, 0, 0}, 1, {32, INT32_MAX}},
      {"invert", {3, 1, 2, 3, 4}, 6, {}},
      {"kind 4 is no filter", {4, 1, 2, 3, 4}, -1, {}},
      {"levels clamp, fifth 300 is 255", {5, -5, 300, 20, 300}, 7, {0, 255, 100, 20, 255}},
      {"levels in range", {5, 10, 200, 30, 240}, 7, {10, 200, 100, 30, 240}},
      {"unknown kind", {9, 0, 0, 0, 0}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureGraphFilter filter = PictureFilterFor(c.entry);
    EXPECT_EQ(filter.type, c.type);
    EXPECT_EQ(filter.arguments, c.arguments);
  }
}

// The own graph holds the nine pieces of the frame, three cells each way, and its size follows
// from the cell size, not from the 100 x 60 the window is shown at.
TEST_F(PictureFilterTest, AWindowFrameGetsAThreeByThreeOwnGraph) {
  PictureRecord& record = Show(5, "Picture/skin.png", kShowWindow, 100, 60);
  ASSERT_EQ(record.isSized, 1);
  ApplyPictureEffect(5, 5, 24, 0, 0, 0, 0);
  ASSERT_NE(record.effectScreen, -1);
  int32_t width = 0, height = 0;
  DiVod::GraphHandle_GetSize(record.effectScreen, &width, &height);
  EXPECT_EQ(width, record.cellWidth * 3);
  EXPECT_EQ(height, record.cellHeight * 3);
  EXPECT_EQ(record.splitGraphs.size(), 9u);
}

TEST_F(PictureFilterTest, ARefusedOwnGraphLeavesTheSharedImageUnfiltered) {
  // Starts from the calls in use and swaps the target maker only; TearDown restores the earlier
  // calls, so the refusal does not reach the next case.
  PictureFilterCalls calls = PictureFilterCallsInUse();
  calls.createTarget = NoTarget;
  SetPictureFilterCalls(calls);
  PictureRecord& record = Show(1, "Picture/photo.png");
  const int32_t shared = record.graph;
  const GraphPixels before = ReadGraph(shared);
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
  EXPECT_EQ(record.effectScreen, -1);
  EXPECT_EQ(record.graph, shared);
  ExpectSame(ReadGraph(shared), before, "the shared image");
}

TEST_F(PictureFilterTest, ShapesTextsAndMoviesTakeNoFilter) {
  PictureRecord& record = Show(1, "Picture/photo.png");
  // The record of an ordinary picture is marked by hand: 0 already counts as a shape, and -1 means
  // none.
  record.shapeKind = 0;
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
  EXPECT_TRUE(record.filters.empty());
  EXPECT_EQ(record.effectScreen, -1);
  // The shape mark is taken off again so that isMovie alone must refuse the second filter.
  record.shapeKind = -1;
  record.isMovie = 1;
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
  EXPECT_TRUE(record.filters.empty());
}

// In soft mode the own image comes from a reload, yet the record must end up as in the other mode:
// shared graph saved, own graph shown inverted.
TEST_F(PictureFilterTest, SoftModeReloadsTheImageForThePictureAlone) {
  PictureFilterCalls calls = PictureFilterCallsInUse();
  calls.softMode = SoftModeOn;
  SetPictureFilterCalls(calls);
  Show(1, "Picture/photo.png");
  Show(2, "Picture/photo.png");
  const int32_t shared = GamePictureList.Find(2)->graph;
  const GraphPixels before = ReadGraph(shared);
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
  PictureRecord& filtered = *GamePictureList.Find(1);
  ASSERT_NE(filtered.effectScreen, -1);
  EXPECT_NE(filtered.graph, shared);
  EXPECT_EQ(filtered.savedGraph, shared);
  EXPECT_EQ(ReadGraph(filtered.splitGraphs[0]).At(3, 3) & 0xFFFFFF, ~before.At(3, 3) & 0xFFFFFF);
  ExpectSame(ReadGraph(shared), before, "the shared image");
  const int32_t own = filtered.graph;
  // Erasing a filtered picture must delete its own graph but leave the shared one, which picture 2
  // still shows.
  ErasePicture(filtered, 0, 0, kPictureKeepColour);
  EXPECT_FALSE(DiVod::GraphHandle_IsValid(own));
  EXPECT_TRUE(DiVod::GraphHandle_IsValid(shared));
}

TEST_F(PictureFilterTest, SoftModeReloadsKeepTheSizeGridAndCutOfThePicture) {
  PictureFilterCalls calls = PictureFilterCallsInUse();
  calls.softMode = SoftModeOn;
  SetPictureFilterCalls(calls);
  PictureRecord& window = Show(5, "Picture/skin.png", kShowWindow, 100, 60);
  PictureRecord& cut = Show(6, "<CUT/X10-50/Y5-35>Picture/photo.png");
  // These are full copies of the records; window and cut are references and will show the values
  // after the effect.
  const PictureRecord windowBefore = window, cutBefore = cut;
  // The range 5 to 6 filters both pictures with one effect.
  ApplyPictureEffect(5, 6, 24, 0, 0, 0, 0);
  EXPECT_TRUE(Boxes().empty());
  for (const auto& [record, before] : {std::pair{&window, &windowBefore}, std::pair{&cut, &cutBefore}}) {
    SCOPED_TRACE(record->number);
    ASSERT_NE(record->effectScreen, -1);
    EXPECT_EQ(record->columns, before->columns);
    EXPECT_EQ(record->rows, before->rows);
    EXPECT_EQ(record->cellWidth, before->cellWidth);
    EXPECT_EQ(record->cellHeight, before->cellHeight);
    EXPECT_EQ(record->startCellWidth, before->startCellWidth);
    EXPECT_EQ(record->splitGraphs.size(), before->splitGraphs.size());
    EXPECT_EQ(record->savedSplitGraphs, before->splitGraphs);
  }
  // The cut runs from 10 to 50, so 40 wide, and the reload must not reset it.
  EXPECT_EQ(cut.cutW, 40);
  const GraphPixels cell = ReadGraph(cut.splitGraphs[0]);
  EXPECT_EQ(cell.At(12, 7) & 0xFFFFFF, ~ReadGraph(cutBefore.splitGraphs[0]).At(12, 7) & 0xFFFFFF);
}

// A snapshot is no file: its pictures, whole or cut, filter a copy of the shared snapshot graph.
TEST_F(PictureFilterTest, SoftModeScreenshotsKeepTheSharedCells) {
  // The snapshot member is a reference, so the table can be written while both globals are still
  // -1 and each round reads the graph just made.
  const struct {
    const char* what;
    std::string source;
    const int32_t& snapshot;
  } cases[] = {
      {"the screen", kScreenshotSource, ScreenSnapshot},
      {"the map screen", kMapScreenshotSource, MapSnapshot},
      {"a cut of the map screen", std::string("<CUT/X0-20/Y0-16>") + kMapScreenshotSource, MapSnapshot},
      {"a cut of the screen", std::string("<CUT/X30-70/Y20-50>") + kScreenshotSource, ScreenSnapshot},
  };
  UseSoftMode(true);
  const int32_t photo = LoadPhoto();
  ASSERT_GE(photo, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShowSnapshotsOf(photo);
    Show(1, c.source);
    Show(2, c.source);
    const std::vector<int32_t> sharedCells = GamePictureList.Find(2)->splitGraphs;
    // Equal lists of handles show that the two pictures share their cells; the checks on picture 2
    // below depend on that.
    ASSERT_EQ(sharedCells, GamePictureList.Find(1)->splitGraphs);
    const GraphPixels before = ReadGraph(sharedCells[0]);
    // This holds for the cut sources too: the cell carries the whole snapshot, and the cut is left
    // to the draw.
    ExpectSame(before, ReadGraph(c.snapshot), "the snapshot the source names");
    ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
    EXPECT_TRUE(Boxes().empty()) << "a snapshot is looked for as a file";
    PictureRecord& filtered = *GamePictureList.Find(1);
    ASSERT_NE(filtered.effectScreen, -1);
    EXPECT_EQ(filtered.savedSplitGraphs, sharedCells);
    for (const int32_t cell : sharedCells) EXPECT_TRUE(DiVod::GraphHandle_IsValid(cell));
    EXPECT_EQ(ReadGraph(filtered.splitGraphs[0]).At(5, 5) & 0xFFFFFF, ~before.At(5, 5) & 0xFFFFFF);
    ExpectSame(ReadGraph(GamePictureList.Find(2)->splitGraphs[0]), before, "the other screenshot");
    // Dropping the filters shows the shared cells again; none of them was deleted.
    ApplyPictureEffect(1, 1, kEffectDropFilters, 0, 0, 0, 0);
    EXPECT_EQ(GamePictureList.Find(1)->splitGraphs, sharedCells);
    // Filtered once more so that the erase meets a picture that has an own graph and saved cells
    // at the same time.
    ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
    ErasePicture(*GamePictureList.Find(1), 0, 0, kPictureKeepColour);
    for (const int32_t cell : sharedCells) EXPECT_TRUE(DiVod::GraphHandle_IsValid(cell));
    ExpectSame(ReadGraph(GamePictureList.Find(2)->splitGraphs[0]), before, "after the erase");
    // Pictures go before the snapshots they show; DeleteSnapshots then removes only the handles
    // still valid.
    ClearPictures(true);
    DeleteSnapshots();
  }
}

TEST_F(PictureFilterTest, ACopiedPictureIsFilteredAgainOnItsOwnGraph) {
  Show(1, "Picture/photo.png");
  const int32_t shared = GamePictureList.Find(1)->graph;
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
  const int32_t sourceOwn = GamePictureList.Find(1)->effectScreen;
  // The pixels are read now because the move further down deletes this graph.
  const GraphPixels filtered = ReadGraph(sourceOwn);
  // Copies picture 1 onto numbers 3 and 4. Each copy must filter a graph of its own, or erasing
  // the source would take the image away from them.
  ApplyPictureEffect(3, 4, kEffectCopyRange, 1, 0, 0, 0);
  for (const int32_t number : {3, 4}) {
    const PictureRecord& copy = *GamePictureList.Find(number);
    ASSERT_NE(copy.effectScreen, -1);
    EXPECT_NE(copy.effectScreen, sourceOwn);
    EXPECT_EQ(copy.savedGraph, shared);
    EXPECT_EQ(copy.filters.size(), 1u);
    ExpectSame(ReadGraph(copy.graph), filtered, "the copy");
  }
  // Moving it away erases the source's own graph and not the copies'.
  ApplyPictureEffect(6, 6, kEffectMoveRange, 1, 0, 0, 0);
  EXPECT_FALSE(DiVod::GraphHandle_IsValid(sourceOwn));
  ExpectSame(ReadGraph(GamePictureList.Find(6)->graph), filtered, "the moved picture");
}

// The draw cuts its region out of the picture's cell each time: the own graph of a filtered cut
// holds the whole cell, so that the region drawn is the one cut, wherever the cut starts.
TEST_F(PictureFilterTest, AnInvertedCutDrawsItsRegionInverted) {
  // Declared before the table, which refers to it, and loaded anew in each round.
  int32_t photo = -1;
  const struct {
    const char* what;
    std::string rest;
    const int32_t& image;
  } sources[] = {
      {"a file", "Picture/photo.png", photo},
      {"the screen", kScreenshotSource, ScreenSnapshot},
      {"the map screen", kMapScreenshotSource, MapSnapshot},
  };
  const struct {
    const char* where;
    // Each region is 40 x 30, so the last one ends at x 60 + 40 = 100, the right edge of the
    // image, where a cut applied twice would run outside it.
    int32_t x, y;
  } cuts[] = {{"at the origin", 0, 0}, {"away from the origin", 30, 20}, {"at the far corner", 60, 30}};
  constexpr int32_t kWidth = 40, kHeight = 30;
  ASSERT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
  // Both modes, three sources and three cuts make 18 rounds, each with its own photo, snapshots
  // and picture.
  for (const bool softMode : {false, true}) {
    UseSoftMode(softMode);
    for (const auto& source : sources) {
      for (const auto& cut : cuts) {
        SCOPED_TRACE(std::string(source.what) + ", cut " + cut.where + (softMode ? ", soft mode" : ""));
        photo = LoadPhoto();
        ASSERT_GE(photo, 0);
        ShowSnapshotsOf(photo);
        // The expected pixels are read before the effect, so a filter that changed the source
        // graph could not change them as well.
        const GraphPixels image = ReadGraph(source.image);
        ASSERT_EQ(image.width, 100);
        // Builds the source text from start and end, not start and size: the cut at 30, 20 becomes
        // <CUT/X30-70/Y20-50>.
        Show(1, "<CUT/X" + std::to_string(cut.x) + "-" + std::to_string(cut.x + kWidth) + "/Y" +
                    std::to_string(cut.y) + "-" + std::to_string(cut.y + kHeight) + ">" + source.rest);
        ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
        UpdateAllPictures();
        // Cleared in each round, so that pixels left by the round before cannot pass for a correct
        // draw.
        PictureScreen::ClearScreen();
        DrawPicture(*GamePictureList.Find(1), true);
        size_t differ = 0;
        // The region is drawn at the screen's origin: for the cut at 30, 20, screen pixel 0, 0
        // must be the inverse of image pixel 30, 20.
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x)
            differ += PictureScreen::ScreenPixel(x, y) != (~image.At(cut.x + x, cut.y + y) & 0xFFFFFF);
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_TRUE(Boxes().empty());
        // The cache deletes the snapshot it showed with its images.
        ClearPictures(true);
        DeleteSnapshots();
        DiVod::GraphHandle_Delete(photo);
      }
    }
  }
}

}  // namespace
