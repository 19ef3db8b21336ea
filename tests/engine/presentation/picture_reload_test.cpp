// Picture graphics after a graphics reset: what each mode does to the cached images, the
// snapshots, movie pictures and each kind of picture against graphs the test hands out, and the
// pictures drawn on the software renderer before a rebuild and after the reload.

#include "engine/presentation/picture_reload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/map/current_map.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_update.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/soft/mem_image.h"
#include "tests/engine/presentation/graphics_fixture_session.h"
#include "tests/engine/presentation/picture_fake_graphs.h"
#include "tests/engine/presentation/picture_screen_support.h"
#include "tests/engine/presentation/picture_test_support.h"

namespace {

using PictureFakes::Fake;

// Rebuilds picture graphics after a reset and checks that records, image cache and filters agree
// again. The first fixture runs against fake graphs that log loads, reloads, deletions and filter
// runs, so the tests can compare handles and counts exactly. Its scene holds one picture of each
// kind, and each test notes the old state, reloads in one mode and compares. The second fixture
// draws on the software renderer and compares whole screens before and after. Both replace the
// global picture filter calls and must put the previous ones back.
class PictureReloadTest : public PictureTest::PictureTestBase {
 protected:
  void SetUp() override {
    PictureTestBase::SetUp();
    PictureFakes::InstallFakes(previousFilters_);
    // A single byte is enough because the files only have to exist; the fake graphs stand in for
    // the decoded images.
    for (const char* name : {"sheet.png", "window.png", "filtered.png", "movie.png"})
      DataTest::WriteBytes(folder_.path() / "Data" / name, {'x'});
    DataFolderPath = folder_.Text() + "Data\\";
    TestPlayFlag = 0;
  }
  void TearDown() override {
    // The filter calls are global, so the ones saved during set-up go back before the base fixture
    // finishes.
    SetPictureFilterCalls(previousFilters_);
    PictureTestBase::TearDown();
  }

  static PictureRecord& Add(int32_t number) {
    // Records are appended, so the caller must add numbers in ascending order. MakeScene finishes
    // each picture before the next Add, so no reference is used after the list has grown.
    PictureRecord& record = GamePictureList.records.InsertDefault(GamePictureList.records.size());
    record.number = number;
    record.hidden = 0;
    return record;
  }

  // A scene of each kind: numbers 1 image, 2 window, 3 shape, 4 cut, 5 filtered, 6 screen
  // snapshot, 7 movie that played, 8 picture that never played a movie.
  static void MakeScene() {
    PictureRecord& image = Add(1);
    image.source = "sheet.png";
    LoadPictureImage(image, 2, 3, "sheet.png");
    PictureRecord& window = Add(2);
    window.source = "window.png";
    window.isSized = 1;
    LoadPictureImage(window, 3, 3, "window.png");
    // The window's own size is set after the image is loaded. The remake test later expects
    // exactly these values to survive a reload.
    window.columns = 300;
    window.rows = 120;
    PictureRecord& shape = Add(3);
    // A shape loads no image, so its graph stays 0 and it adds no entry to the cache.
    shape.source = "<SQUARE>";
    shape.isSized = 1;
    shape.shapeKind = 0;
    shape.columns = 50;
    shape.rows = 40;
    PictureRecord& cut = Add(4);
    cut.source = "<CUT/X4-20/Y2-30>sheet.png";
    // The image is loaded under the plain file name and as 1 x 1, so the cache gets a second
    // sheet.png entry beside the 2 x 3 one.
    LoadPictureImage(cut, 1, 1, "sheet.png");
    cut.cutOn = 1;
    // The ranges in the tag become a start and a size: X4-20 is 16 wide from 4, and Y2-30 is 28
    // high from 2.
    cut.cutX = 4, cut.cutW = 16, cut.cutY = 2, cut.cutH = 28;
    cut.cellWidth = 16, cut.cellHeight = 28;
    PictureRecord& filtered = Add(5);
    filtered.source = "filtered.png";
    LoadPictureImage(filtered, 1, 1, "filtered.png");
    // Two filters give this picture a graph of its own, and each full application adds 2 to the
    // count of filters applied.
    AddPictureFilter(filtered, kFilterHue, 10, 20, 30, 0);
    AddPictureFilter(filtered, kFilterInvert, 0, 0, 0, 0);
    PictureRecord& snapshot = Add(6);
    snapshot.source = kScreenshotSource;
    snapshot.screenshotKind = 2;
    LoadPictureImage(snapshot, 1, 1, kScreenshotSource);
    PictureRecord& movie = Add(7);
    movie.source = "movie.png";
    LoadPictureImage(movie, 1, 1, "movie.png");
    // A stored position is what marks this picture as having played a movie. Picture 8 has none
    // and must not be flagged for a movie reload.
    movie.moviePosition = 1500;
    PictureRecord& still = Add(8);
    still.source = "sheet.png";
    // This uses the same name and divisions as picture 1, so both share one cache entry and the
    // file must be loaded only once in a reload.
    LoadPictureImage(still, 2, 3, "sheet.png");
    GamePictureList.RebuildPictureSamples();
  }

  // The result of Find is dereferenced unchecked, so the number must be in the scene.
  static PictureRecord& Picture(int32_t number) { return *GamePictureList.Find(number); }

  // The entry's graph and cells in the image cache.
  static std::pair<int32_t, std::vector<int32_t>> Entry(const std::string& name, int32_t columns,
                                                        int32_t rows) {
    // An entry is identified by name, columns and rows together, so the same file cut differently
    // is a different entry.
    const int32_t i = GamePictureImageCache.FindEntry(name, columns, rows);
    EXPECT_GE(i, 0) << name;
    if (i < 0) return {};
    return {GamePictureImageCache.graphs[size_t(i)], GamePictureImageCache.cellLists[size_t(i)]};
  }

 private:
  DataTest::TempFolder folder_;
  PictureFilterCalls previousFilters_;
};

TEST_F(PictureReloadTest, ModeZeroRefillsTheCachedGraphsInPlace) {
  MakeScene();
  const auto sheet = Entry("sheet.png", 2, 3);
  const int32_t imageGraph = Picture(1).graph;
  const int32_t filteredGraph = Picture(5).graph;
  // The loads made while building the scene are dropped, so whatever is logged from here on comes
  // from the reload.
  Fake().loads.clear();
  const int32_t filtersBefore = Fake().filtersApplied;

  ReloadPictureGraphics(kReloadRefill);

  // The order matters in this comparison. It is the order in which MakeScene first asked for each
  // image, with picture 8 adding nothing because its entry already exists.
  const std::vector<std::pair<std::string, int32_t>> reloads = {
      {"sheet.png", sheet.first},
      {"window.png", Entry("window.png", 3, 3).first},
      {"sheet.png", Entry("sheet.png", 1, 1).first},
      {"filtered.png", Entry("filtered.png", 1, 1).first},
      {"movie.png", Entry("movie.png", 1, 1).first}};
  EXPECT_EQ(Fake().reloads, reloads) << "every file image once, into its own graph; no snapshot from a file";
  EXPECT_TRUE(Fake().loads.empty());
  // Refilling in place means that records holding these handles need no update.
  EXPECT_EQ(Entry("sheet.png", 2, 3), sheet) << "graph and cells keep their handles";
  EXPECT_EQ(Picture(1).graph, imageGraph);
  EXPECT_EQ(Picture(5).graph, filteredGraph) << "the own filter graph is left as it is";
  // The filtered picture draws from its own graph, which this mode leaves alone, so no filter may
  // run again.
  EXPECT_EQ(Fake().filtersApplied, filtersBefore);
  // The snapshots were made anew; their entry and picture take the new graph.
  EXPECT_EQ(Entry(kScreenshotSource, 1, 1).first, 94);
  EXPECT_EQ(Picture(6).graph, 94);
  EXPECT_EQ(Picture(7).movieStateDirty, 1);
  EXPECT_EQ(Picture(8).movieStateDirty, 0) << "a picture that never played a movie is left alone";
}

TEST_F(PictureReloadTest, ModeOneRemakesEveryGraphAndEveryPictureTakesItsOwnAgain) {
  MakeScene();
  const auto oldSheet = Entry("sheet.png", 2, 3);
  // This is the graph the filters drew into. It belongs to picture 5 alone and is not in the image
  // cache.
  const int32_t oldOwnGraph = Picture(5).effectScreen;
  // A copy is taken so that the list can be compared after the filters have been applied again.
  const std::vector<std::vector<int32_t>> filters = Picture(5).filters;
  Fake().loads.clear();
  const int32_t filtersBefore = Fake().filtersApplied;

  ReloadPictureGraphics(kReloadRemake);

  const std::vector<std::string> loads = {"sheet.png", "window.png", "sheet.png", "filtered.png",
                                          "movie.png"};
  EXPECT_EQ(Fake().loads, loads) << "each file image once; shapes and snapshots are no files";
  EXPECT_TRUE(Fake().reloads.empty());
  // The old graph and each of its cells must be given back exactly once; zero would leak a handle
  // and two would free it twice.
  EXPECT_EQ(Fake().deleted.count(oldSheet.first), 1u);
  for (const int32_t cell : oldSheet.second) EXPECT_EQ(Fake().deleted.count(cell), 1u);
  const auto sheet = Entry("sheet.png", 2, 3);
  EXPECT_NE(sheet.first, oldSheet.first);
  // Two columns by three rows give six cells, and index 5 is the last of them.
  ASSERT_EQ(sheet.second.size(), 6u);
  EXPECT_EQ(Fake().sizes[sheet.second[5]], (std::array<int32_t, 2>{48, 16}));

  EXPECT_EQ(Picture(1).graph, sheet.first);
  // Pictures 1 and 8 share the entry, so both must end up with the same new cells, not the deleted
  // ones.
  EXPECT_EQ(Picture(1).splitGraphs, sheet.second);
  EXPECT_EQ(Picture(8).splitGraphs, sheet.second);
  EXPECT_EQ(Picture(2).graph, Entry("window.png", 3, 3).first);
  // The width and height come from the picture, not from the image, so taking the new graph must
  // not overwrite them.
  EXPECT_EQ(Picture(2).columns, 300) << "a window keeps its width and height";
  EXPECT_EQ(Picture(2).rows, 120);
  EXPECT_EQ(Picture(3).graph, 0) << "a shape has no graph to take";
  EXPECT_EQ(Picture(3).columns, 50);
  EXPECT_EQ(Picture(4).graph, Entry("sheet.png", 1, 1).first);
  // The cell must stay 16 x 28, the size of the cut, even though the whole sheet was loaded again.
  EXPECT_EQ(Picture(4).cellWidth, 16) << "the cut stays the cell";
  EXPECT_EQ(Picture(4).cellHeight, 28);
  // Filters: the lost own graph given back, a new one made, each filter applied once.
  EXPECT_EQ(Fake().deleted.count(oldOwnGraph), 1u);
  EXPECT_NE(Picture(5).effectScreen, -1);
  // The filtered picture gets a new graph of its own, while savedGraph must point at the remade
  // cache entry.
  EXPECT_NE(Picture(5).effectScreen, oldOwnGraph);
  EXPECT_EQ(Picture(5).savedGraph, Entry("filtered.png", 1, 1).first);
  EXPECT_EQ(Fake().filtersApplied - filtersBefore, 2);
  EXPECT_EQ(Picture(5).filters, filters) << "the list is not extended";
  EXPECT_EQ(Picture(6).graph, 94) << "the remade snapshot";
  EXPECT_EQ(Picture(6).splitGraphs, Entry(kScreenshotSource, 1, 1).second);
  EXPECT_EQ(Fake().sizes[Picture(6).splitGraphs[0]], (std::array<int32_t, 2>{320, 240}));
  EXPECT_EQ(Picture(7).movieStateDirty, 1);
  EXPECT_EQ(Picture(8).movieStateDirty, 0);
  EXPECT_TRUE(TakeErrorBoxes().empty());

  // A second reload applies the filters once more, not twice.
  ReloadPictureGraphics(kReloadRemake);
  // The count runs from before the first reload, so two reloads of two filters make 4. If the
  // first reload had added to the filter list, the second would push the total higher.
  EXPECT_EQ(Fake().filtersApplied - filtersBefore, 4);
}

// --- On the software renderer ---

using PictureScreen::ClearScreen;
using PictureScreen::ScreenPixel;

// Draws the layers from lowest to highest on a cleared screen and reads it back row by row, so
// pixel (x, y) is at index y * 640 + x. Clearing first keeps an earlier drawing out of the result.
std::vector<uint32_t> DrawnScreen() {
  ClearScreen();
  for (const int32_t layer : {-2, -1, 0, 1}) DrawAllPictures(layer);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) pixels.push_back(ScreenPixel(x, y));
  return pixels;
}

class PictureReloadScreenTest : public GraphicsFixture::Session {
 protected:
  void SetUp() override {
    DiVod::MemImg_SetDefaultColorType(1);
    GraphicsFixture::Session::SetUp();
    const std::string data = TestSupport::SourceFolder() + "\\tests\\fixtures\\picture_draw\\Data\\";
    DataFolderPath = data;
    ClearPictures(true);
    // Scroll and frame step are global, so they are set to known values in case an earlier test
    // changed them.
    GameCurrentMap.scrollX = GameCurrentMap.scrollY = 0;
    FrameStep = 1;
    PictureFilterCalls filters;
    // Only the call that creates a target is replaced; the others keep the defaults of
    // PictureFilterCalls.
    filters.createTarget = PictureScreen::TargetWithoutAlpha;
    previousFilters_ = SetPictureFilterCalls(filters);
    ASSERT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
  }
  void TearDown() override {
    // The pictures are cleared while the graphics session is still running, because they hold its
    // graphs.
    ClearPictures(true);
    SetPictureFilterCalls(previousFilters_);
    GraphicsFixture::Session::TearDown();
  }

 private:
  PictureFilterCalls previousFilters_;
};

TEST_F(PictureReloadScreenTest, EveryPictureDrawsTheSamePixelsAfterARebuildAndReload) {
  PictureShowRequest image;
  image.source = "Picture/sprites.png";
  image.divisionsX = 4;
  image.divisionsY = 2;
  // A 4 x 2 sheet has eight cells, so pattern 6 checks that a cell other than the first is
  // restored correctly.
  image.pattern = 6;
  image.x = 10, image.y = 10;
  image.zoomX = 200, image.zoomY = 200;
  ShowPicture(1, 1, image);
  PictureShowRequest photo;
  photo.source = "Picture/photo.png";
  photo.x = 120, photo.y = 40;
  photo.angle = 300;
  ShowPicture(2, 2, photo);
  // The request is reused for picture 3, so the angle set for picture 2 has to go back to 0.
  photo.x = 300, photo.y = 40;
  photo.angle = 0;
  ShowPicture(3, 3, photo);
  ASSERT_NE(GamePictureList.Find(3), nullptr);
  // The filter is added after showing, so this picture draws from its own graph and covers the
  // filter path of the reload.
  AddPictureFilter(*GamePictureList.Find(3), kFilterInvert, 0, 0, 0, 0);
  PictureShowRequest window;
  window.kind = kShowWindow;
  window.source = "Picture/skin.png";
  // For a window the division fields carry the width and height in pixels; the check on columns at
  // the end expects this 150.
  window.divisionsX = 150;
  window.divisionsY = 70;
  window.x = 20, window.y = 200;
  ShowPicture(4, 4, window);
  PictureShowRequest cut;
  // The cut takes 50 x 40 pixels starting at (10, 5).
  cut.source = "<CUT/X10-60/Y5-45>Picture/photo.png";
  cut.x = 250, cut.y = 200;
  ShowPicture(5, 5, cut);
  PictureShowRequest shape = PictureTest::ShapeShow("<CIRCLE>", 60, 40);
  shape.x = 450, shape.y = 300;
  ShowPicture(6, 6, shape);
  ASSERT_EQ(GamePictureList.records.size(), 6u);
  // The pictures are updated before the first drawing only. No update follows the reload, so the
  // second drawing depends on the reload alone.
  UpdateAllPictures();
  const std::vector<uint32_t> before = DrawnScreen();
  // Without this check two blank screens would compare as equal and the test would pass with
  // nothing drawn.
  EXPECT_NE(before, std::vector<uint32_t>(before.size(), 0u));

  // The device is rebuilt first and the pictures reloaded after it, since the reload has to create
  // its graphs on the rebuilt device.
  DiVod::GraphicsSystem_RestoreDevice();
  ReloadPictureGraphics(kReloadRemake);
  const std::vector<uint32_t> after = DrawnScreen();
  size_t differing = 0;
  // Differences are counted instead of comparing the vectors directly, so a failure reports one
  // number and not the contents of 307200 pixels.
  for (size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i] ? 1 : 0;
  EXPECT_EQ(differing, 0u);
  // The filter must still be listed once, as a reload that added it again would invert the picture
  // twice next time.
  EXPECT_EQ(GamePictureList.Find(3)->filters.size(), 1u);
  EXPECT_EQ(GamePictureList.Find(4)->columns, 150);
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
}

}  // namespace
