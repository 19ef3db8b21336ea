// Showing pictures against graphics calls that this test answers: the range walk, the builder's
// queue and immediate set-up, the grid checks, the image cache, cut regions, screenshots, the
// window and shape keywords and the reports of sources that do not load. Image files exist in a
// Data folder of the test's own so the file layer opens them; their graphs are the test's.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_watch.h"
#include "tests/engine/presentation/picture_test_support.h"

namespace {

using DataTest::ErrorBoxReport;
using PictureTest::ShapeShow;

// A plain aggregate, so FakeDerive can push a braced list of four numbers; the equality lets whole
// lists of cut-outs be compared in one expectation, order included.
struct Rect {
  int32_t x, y, width, height;
  bool operator==(const Rect& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

// The graphs this test hands out: whole images numbered from 1000, cells from 5000.
struct FakeGraphs {
  // Width and height per name. A path is matched by its ending, so the folder in front of the name
  // does not matter.
  std::map<std::string, std::array<int32_t, 2>> imageSizes;  // by file name after "Data/"
  // Keyed by graph number. FakeLoad adds an entry for each image it hands out and SetUp adds the
  // two snapshot graphs; cells get none, so asking for the size of a cell fails.
  std::map<int32_t, std::array<int32_t, 2>> sizes;
  // Every load attempt is noted before the lookup, failed ones too, which makes the length of this
  // list the number of attempts.
  std::vector<std::string> loads;
  std::vector<Rect> derived;
  std::vector<int32_t> volumes;
  int32_t liveGraphs = 0;
  int32_t nextImage = 1000;
  int32_t nextCell = 5000;
};

// The graph calls carry no context argument, so their shared state sits in one static object that
// SetUp replaces before each test.
FakeGraphs& BuildFake() {
  static FakeGraphs fake;
  return fake;
}

// Stands for decoding a file. Each success hands out a fresh number, even for a name loaded
// before, so two pictures with the same graph number must have shared one load.
int32_t FakeLoad(const std::string& path) {
  BuildFake().loads.push_back(path);
  for (const auto& [name, size] : BuildFake().imageSizes) {
    // The length test comes first: with a path shorter than the name, the unsigned subtraction
    // would wrap round and compare would throw.
    if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) {
      const int32_t graph = BuildFake().nextImage++;
      BuildFake().sizes[graph] = size;
      return graph;
    }
  }
  // No known name at the end of the path means the image cannot be decoded; the callers under test
  // see -1 as a failed load.
  return -1;
}

// In test play images come from memory: a fixture file holds its own name.
int32_t FakeLoadMemory(const std::vector<uint8_t>& bytes) {
  // The bytes become the path that FakeLoad searches, so both ways of loading share one table, one
  // number sequence and one list of loads.
  return FakeLoad(std::string(bytes.begin(), bytes.end()));
}

// Cells are numbered in the order they are asked for, starting at 5000 after SetUp, so a list of
// cell numbers also shows the order of cutting. The last argument is ignored; just the rectangle
// is recorded.
int32_t FakeDerive(int32_t x, int32_t y, int32_t width, int32_t height, int32_t) {
  BuildFake().derived.push_back({x, y, width, height});
  return BuildFake().nextCell++;
}

// Answers 0 and fills both outputs for a known graph; for an unknown one it answers -1 and leaves
// them untouched.
int32_t FakeSize(int32_t graph, int32_t* width, int32_t* height) {
  const auto found = BuildFake().sizes.find(graph);
  if (found == BuildFake().sizes.end()) return -1;
  *width = found->second[0];
  *height = found->second[1];
  return 0;
}

// A number the grid test sets by hand. It does not follow the loads and cuts made here, which lets
// a test sit right at the sprite limit without creating thousands of graphs.
int32_t FakeLiveGraphs() { return BuildFake().liveGraphs; }
// Playing succeeds for any graph with a known size, so a plain still image can go through the
// movie set-up.
int32_t FakeMoviePlay(int32_t graph) { return BuildFake().sizes.count(graph) != 0 ? 0 : -1; }
int32_t FakeVolume(int32_t volume, int32_t) {
  BuildFake().volumes.push_back(volume);
  return 0;
}
// Reports success and forgets nothing: the size of a deleted graph can still be asked for, and its
// number is not handed out again.
int32_t NoDelete(int32_t) { return 0; }

// Kind 2 gives 1900 and any other kind 1901, so the graph number tells which snapshot a keyword
// chose.
int32_t SnapshotGraph(int32_t kind) { return kind == 2 ? 1900 : 1901; }
int32_t& Captures() {
  static int32_t captures = 0;
  return captures;
}
// Counts the captures and answers 0. The screenshot test swaps in a callback that answers 1, for a
// capture that refreshes pictures already showing the screen.
int32_t CaptureSnapshot(int32_t) {
  ++Captures();
  return 0;
}
int32_t HalfVolume() { return 50; }

std::array<int32_t, 3> Colours(const PictureRecord& r) { return {r.colourR, r.colourG, r.colourB}; }
std::array<int32_t, 3> Channels(int32_t r, int32_t g, int32_t b) { return {r, g, b}; }

class PictureBuildTest : public PictureTest::PictureTestBase {
 protected:
  // Builds the fake graphs, then the files, then installs the callbacks. The files really exist
  // because the file layer opens them, while what they decode to is decided by the fake's table.
  void SetUp() override {
    PictureTestBase::SetUp();
    // A fresh object also restarts the graph numbers at 1000 and 5000, which the tests that name
    // exact cell numbers rely on.
    BuildFake() = FakeGraphs();
    BuildFake().imageSizes = {{"img64.png", {64, 64}},     {"sheet.png", {256, 64}},
                              {"img100.png", {100, 100}},  {"win48.png", {48, 48}},
                              {"clip_loop.png", {10, 10}}, {"undecodable.png", {0, 0}}};
    // The snapshot graphs do not come from FakeLoad, so their size is entered here; without it
    // FakeSize would answer -1 and a screenshot would have no cell size.
    BuildFake().sizes[1900] = {320, 240};
    BuildFake().sizes[1901] = {320, 240};
    for (const auto& [name, size] : BuildFake().imageSizes) {
      if (name != "undecodable.png") {
        // The content of each file is its own name, which is what FakeLoadMemory needs to find the
        // size again.
        DataTest::WriteBytes(temp_.path() / "Data" / name, std::vector<uint8_t>(name.begin(), name.end()));
      }
    }
    DataTest::WriteBytes(temp_.path() / "Data" / "undecodable.png", {0x89, 'P', 'N'});
    // With the file on disk but no entry in the table, opening works and decoding fails, which
    // keeps this case apart from a missing file.
    BuildFake().imageSizes.erase("undecodable.png");
    DataFolderPath = temp_.Text() + "Data\\";
    PictureGraphCalls calls;
    calls.loadFile = FakeLoad;
    calls.loadFromMemory = FakeLoadMemory;
    calls.derive = FakeDerive;
    calls.deleteGraph = NoDelete;
    calls.getSize = FakeSize;
    calls.liveGraphCount = FakeLiveGraphs;
    calls.moviePlay = FakeMoviePlay;
    calls.movieSetVolume = FakeVolume;
    SetPictureGraphCalls(calls);
    PictureShellServices shell;
    shell.snapshotGraph = SnapshotGraph;
    shell.captureScreenSnapshot = CaptureSnapshot;
    shell.bgmMasterVolume = HalfVolume;
    SetPictureShellServices(shell);
    Captures() = 0;
  }

  // Fills in the source and the grid and leaves the other fields at the request's defaults, so a
  // test sets just what it is about.
  static PictureShowRequest Image(const std::string& source, int32_t columns = 1, int32_t rows = 1) {
    PictureShowRequest request;
    request.source = source;
    request.divisionsX = columns;
    request.divisionsY = rows;
    return request;
  }

  // Looks a picture up by number. A missing one is recorded as a failure but does not end the
  // test, since a function that returns a value cannot use ASSERT; the shared empty record keeps
  // the caller from following a null pointer.
  static PictureRecord& Record(int32_t number) {
    PictureRecord* record = GamePictureList.Find(number);
    EXPECT_NE(record, nullptr) << number;
    static PictureRecord none;
    return record != nullptr ? *record : none;
  }

  DataTest::TempFolder temp_;
};

// A reversed range such as 5 to 3 must add no record, while 1 to 3 must create three in ascending
// order. Each case starts from an emptied list.
TEST_F(PictureBuildTest, ShowRangesWalkTheList) {
  struct Case {
    const char* what;
    int32_t first, last;
    std::vector<int32_t> numbers;
    std::array<int32_t, 3> firstSamples;  // slots 0, 10 and 30
  };
  const Case cases[] = {
      {"first 5 last 3 shows nothing", 5, 3, {}, {0, 0, 0}},
      {"1 to 3 on an empty list", 1, 3, {1, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    ClearPictures(false);
    ShowPicture(c.first, c.last, ShapeShow());
    EXPECT_EQ(Numbers(), c.numbers) << c.what;
    EXPECT_EQ(GamePictureList.count, static_cast<int32_t>(c.numbers.size())) << c.what;
    EXPECT_EQ(GamePictureList.samples[0], c.firstSamples[0]) << c.what;
    EXPECT_EQ(GamePictureList.samples[10], c.firstSamples[1]) << c.what;
    EXPECT_EQ(GamePictureList.samples[30], c.firstSamples[2]) << c.what;
  }
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

// A show with a delay must only be written into the record's queue. The visible state has to stay
// that of the first show until the delay has run, so the test compares it with a copy taken
// beforehand.
TEST_F(PictureBuildTest, ADelayedShowIsQueuedWithItsWatchLine) {
  ShowPicture(5, 5, Image("img64.png"));
  // A copy, not a reference: the delayed show works on the same record, and a reference would
  // compare it with itself.
  const PictureRecord before = Record(5);
  TestPlayFlag = 1;
  DebugWindowOpen = 1;
  PictureWatchList[5] = 1;
  // The -1 in the middle leaves the common-event part out of the watch line, giving [MapEv7/12行];
  // the later test with 8 there expects ｺﾓﾝ8 between the two.
  CurrentLocation = {7, -1, 12};
  PictureShowRequest request = Image("sheet.png", 4, 2);
  request.x = 30;
  request.y = 40;
  request.pattern = 2;
  request.opacity = 200;
  // Queued as the one number 0x102; its high bit is not split off before the delayed show is
  // carried out.
  request.blend = 0x102;
  request.duration = 20;
  request.zoomX = 150;
  request.zoomY = 50;
  request.angle = 900;
  request.anchor = 1;
  request.colour = 0x1000000;
  request.delay = 10;
  request.relative = 1;
  ShowPicture(5, 5, request);
  // The reference is read again after a second show of the same picture, so the list must keep the
  // record in place when an existing number is shown.
  PictureRecord& record = Record(5);
  ASSERT_EQ(record.pendingArgs.size(), 1u);
  // The positions are fixed: the delay first, then after a 0 the grid, position, pattern, opacity,
  // blend, duration, zooms, angle, anchor, colour and last the relative flag. Whatever reads the
  // queue depends on this order.
  EXPECT_EQ(record.pendingArgs[0],
            (std::vector<int32_t>{10, 0, 4, 2, 30, 40, 2, 200, 0x102, 20, 150, 50, 900, 1, 0x1000000, 1}));
  EXPECT_EQ(record.pendingTexts[0],
            (std::vector<std::string>{"sheet.png", "# PictureWatch=> 5 <New/D>\r\n     -->[MapEv7/12行]"}));
  EXPECT_EQ(record.source, before.source);
  EXPECT_EQ(record.splitGraphs, before.splitGraphs);
  EXPECT_EQ(record.targetX, before.targetX);
  EXPECT_EQ(record.opacity, before.opacity);
  EXPECT_EQ(record.remainingFrames, before.remainingFrames);

  // A second delayed show is appended behind the first and does not replace it, so its texts are
  // at index 1, here with the source alone.
  DebugWindowOpen = 0;
  ShowPicture(5, 5, request);
  EXPECT_EQ(record.pendingTexts[1], std::vector<std::string>{"sheet.png"})
      << "no line with the window closed";
}

// Each case runs one or more shows of picture 1 and then checks the record that results. The cases
// share one fixture, so the loop below resets whatever an earlier case could leave behind.
TEST_F(PictureBuildTest, TheSetUpPlacesAndColoursThePicture) {
  struct Case {
    const char* what;
    std::function<void()> run;
    std::function<void(const PictureRecord&)> check;
  };
  const Case cases[] = {
      {"relative (10, 0) on (100, 50) targets (110, 50)",
       [] {
         PictureShowRequest first = Image("img64.png");
         first.x = 100;
         first.y = 50;
         ShowPicture(1, 1, first);
         PictureShowRequest again = Image("img64.png");
         again.x = 10;
         again.relative = 1;
         ShowPicture(1, 1, again);
       },
       [](const PictureRecord& r) {
         EXPECT_EQ(r.targetX, 110);
         EXPECT_EQ(r.targetY, 50);
       }},
      {"a first show over 30 frames starts at opacity 0",
       [] {
         PictureShowRequest request = Image("img64.png");
         request.duration = 30;
         ShowPicture(1, 1, request);
       },
       [](const PictureRecord& r) {
         EXPECT_EQ(r.startOpacity, 0);
         EXPECT_EQ(r.opacity, 255);
         EXPECT_EQ(r.remainingFrames, 30);
         EXPECT_EQ(r.totalFrames, 30);
       }},
      {"a centre-anchored 64 x 64 re-shown top-left keeps its place",
       [] {
         // Centred on (100, 80), a 64 x 64 image has its top-left corner at 100 - 32 = 68 and 80 -
         // 32 = 48. The start position must be converted to the new anchor, or the picture would
         // jump before it moves.
         PictureShowRequest request = Image("img64.png");
         request.x = 100;
         request.y = 80;
         request.anchor = 1;
         ShowPicture(1, 1, request);
         request.anchor = 0;
         request.x = 0;
         request.y = 0;
         ShowPicture(1, 1, request);
       },
       [](const PictureRecord& r) {
         EXPECT_EQ(r.startX, 68);
         EXPECT_EQ(r.startY, 48);
         EXPECT_EQ(r.targetX, 0);
         EXPECT_EQ(r.anchor, 0);
       }},
      {"colour 100/100/100 sets every channel to 0",
       [] {
         PictureShowRequest request = Image("img64.png");
         // This is 100 x 65536 + 100 x 256 + 100: one percentage per channel, where 100 means
         // unchanged and so offset 0.
         request.colour = 6579300;
         ShowPicture(1, 1, request);
       },
       [](const PictureRecord& r) { EXPECT_EQ(Colours(r), Channels(0, 0, 0)); }},
      {"colour 0 percent gives -255 and 200 percent 255",
       [] {
         PictureShowRequest request = Image("img64.png");
         // Red 0 percent, green 200, blue 150. The offset is (percent - 100) x 255 / 100, so blue
         // gives 127.5, cut to 127.
         request.colour = 0 * 65536 + 200 * 256 + 150;
         ShowPicture(1, 1, request);
       },
       [](const PictureRecord& r) {
         EXPECT_EQ(Colours(r), Channels(-255, 255, 127));
         EXPECT_EQ(r.startColourR, -255) << "a first show starts at its colour";
       }},
      {"bit 24 keeps the colour",
       [] {
         PictureShowRequest request = Image("img64.png");
         request.colour = 50 * 65536 + 150 * 256 + 100;
         ShowPicture(1, 1, request);
         // The three channel bytes are 0 here and would mean -255 each if they were read; bit 24
         // must win, so the offsets of the first show stay.
         request.colour = 0x1000000;
         ShowPicture(1, 1, request);
       },
       [](const PictureRecord& r) { EXPECT_EQ(Colours(r), Channels(-127, 127, 0)); }},
      {"keep values leave pattern, opacity, zoom, angle and blend",
       [] {
         PictureShowRequest request = Image("img64.png", 2, 2);
         // A 2 x 2 grid makes pattern 3 valid; with a single cell the pattern check would report
         // it.
         request.pattern = 3;
         request.opacity = 90;
         request.zoomX = 120;
         request.blend = 2;
         ShowPicture(1, 1, request);
         request.pattern = request.opacity = request.zoomX = request.zoomY = request.angle = kPictureKeep;
         // The blend has its own keep value, 15, because its kind shares a number with flag bits.
         request.blend = 15;
         ShowPicture(1, 1, request);
       },
       [](const PictureRecord& r) {
         EXPECT_EQ(r.pattern, 3);
         EXPECT_EQ(r.opacity, 90);
         EXPECT_EQ(r.zoomX, 120);
         EXPECT_EQ(r.zoomY, 100);
         EXPECT_EQ(r.blendKind, 2);
       }},
      {"map coordinates add the scroll in whole pixels",
       [] {
         // The scroll is in quarter pixels here: 401 gives 100, so x becomes 5 + 100 = 105. For -9
         // the quarter is -2.25 and is cut to -2; rounding down would give -3.
         GameCurrentMap.scrollX = 401;
         GameCurrentMap.scrollY = -9;
         PictureShowRequest request = Image("img64.png");
         request.x = 5;
         request.blend = 0x100 | 0x200 | 1;
         ShowPicture(1, 1, request);
       },
       [](const PictureRecord& r) {
         EXPECT_EQ(r.targetX, 105);
         EXPECT_EQ(r.targetY, -2);
         EXPECT_EQ(r.followsMap, 1);
         EXPECT_EQ(r.tileEdges, 1);
         EXPECT_EQ(r.blendKind, 1);
       }},
      {"a pattern beyond the cells is reported and takes no duration",
       [] {
         PictureShowRequest request = Image("sheet.png", 4, 2);
         // The 4 x 2 grid has 8 cells, so 9 is out of range. The number is still stored, but the
         // 40 frames asked for are not taken and the remaining frames stay at -1.
         request.pattern = 9;
         request.duration = 40;
         ShowPicture(1, 1, request);
       },
       [](const PictureRecord& r) {
         EXPECT_EQ(r.pattern, 9);
         EXPECT_EQ(r.remainingFrames, -1);
         // The report is taken here because the loop expects no box to be left after the check.
         const auto boxes = PictureBuildTest::TakeErrorBoxes();
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_EQ(boxes[0].line1, "ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID1 パターン9(Max8)");
         EXPECT_EQ(boxes[0].line3, "LOCATION");
       }},
      {"a still image takes the movie fields; the volume follows the BGM master volume",
       [] { ShowPicture(1, 1, Image("clip_loop.png")); },
       [](const PictureRecord& r) {
         // The name with _loop in it goes through the movie fields although it is a still image,
         // since FakeMoviePlay accepts any graph with a known size.
         EXPECT_EQ(r.movieLoop, 1);
         EXPECT_EQ(r.moviePosition, 0);
         EXPECT_EQ(r.moviePlaying, 1);
         EXPECT_EQ(r.movieVolume, 100);
         EXPECT_EQ(BuildFake().volumes, std::vector<int32_t>{8750});
       }},
      {"a screenshot takes the snapshot graph", [] { ShowPicture(1, 1, Image("<SCREENSHOT>")); },
       [](const PictureRecord& r) {
         // Kind 2 is what the snapshot callback is asked for, hence graph 1900, and the width of
         // 320 is the one entered in SetUp. The single capture belongs to this one show.
         EXPECT_EQ(r.screenshotKind, 2);
         EXPECT_EQ(r.graph, 1900);
         EXPECT_EQ(r.cellWidth, 320);
         EXPECT_EQ(Captures(), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearPictures(false);
    // An empty cache forces each case to load and cut its own image instead of finding an entry
    // from the case before.
    GamePictureImageCache = PictureImageCache();
    GameCurrentMap.scrollX = GameCurrentMap.scrollY = 0;
    BuildFake().volumes.clear();
    Captures() = 0;
    c.run();
    c.check(Record(1));
    EXPECT_TRUE(TakeErrorBoxes().empty());
  }
}

// Covers the limits around splitting an image: grid numbers of 0 or less, too many cells, too many
// live graphs, and more cells than pixels. A refused picture stays in the list with its released
// flag set.
TEST_F(PictureBuildTest, GridChecksAndTheImageCache) {
  struct Case {
    const char* what;
    int32_t columns, rows;
    int32_t liveGraphs;
    int32_t testPlay;
    bool shown;
    int32_t cellWidth, cellHeight;  // when shown
    int32_t wantColumns, wantRows;
    const char* box;  // first line of the one report, or null
  };
  // The limits are exact: 99 x 100 = 9900 cells pass and 10000 do not; 31998 live graphs plus one
  // cell pass and 31999 plus one reach 32000. A 0 counts as 1, so 0 x 5 on 100 x 100 gives cells
  // of 100 x 20. With 101 columns on 100 pixels a cell would be narrower than one pixel.
  const Case cases[] = {
      {"0 x 5 becomes 1 x 5 after the test-play box", 0, 5, 0, 1, true, 100, 20, 1, 5,
       "[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ 1 が分割数(ｻｲｽﾞ)0以下です！ > 横0 縦5"},
      {"0 x 5 outside test play is silent", 0, 5, 0, 0, true, 100, 20, 1, 5, nullptr},
      {"99 x 100 passes", 99, 100, 0, 0, true, 1, 1, 99, 100, nullptr},
      {"100 x 100 is refused", 100, 100, 0, 0, false, 0, 0, 0, 0,
       "【エラー】ﾋﾟｸﾁｬ 1 の分割数が10000個以上です！ > 横100 縦100"},
      {"one graph below the limit passes", 1, 1, 31998, 0, true, 100, 100, 1, 1, nullptr},
      {"reaching 32000 graphs is refused", 1, 1, 31999, 0, false, 0, 0, 0, 0,
       "総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分"
       "割数を減らしてください"},
      {"more cells than pixels fall back to one cell", 101, 1, 0, 0, true, 100, 100, 1, 1,
       "分割数が画像サイズより大きすぎます！ 横101分割 縦1分割  サイズX=100 Y=100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearPictures(false);
    GamePictureImageCache = PictureImageCache();
    BuildFake().liveGraphs = c.liveGraphs;
    TestPlayFlag = c.testPlay;
    ShowPicture(1, 1, Image("img100.png", c.columns, c.rows));
    const PictureRecord& r = Record(1);
    EXPECT_EQ(r.released, c.shown ? 0 : 1);
    // A refused show sets up no cells, so the sizes are compared only for pictures that are shown.
    if (c.shown) {
      EXPECT_EQ(r.cellWidth, c.cellWidth);
      EXPECT_EQ(r.cellHeight, c.cellHeight);
      EXPECT_EQ(r.columns, c.wantColumns);
      EXPECT_EQ(r.rows, c.wantRows);
    }
    const auto boxes = TakeErrorBoxes();
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].line1, c.box);
    }
  }
  // The flag is global and outlives the loop, so it is put back.
  TestPlayFlag = 0;
}

// Checks the cutting order and the sharing of cells. A pattern number is an index into the split
// graphs, so cutting column by column would show the wrong cells.
TEST_F(PictureBuildTest, CellsAreDerivedRowByRowAndShared) {
  ShowPicture(1, 1, Image("sheet.png", 4, 2));
  const std::vector<Rect> rowOrder = {{0, 0, 64, 32},    {64, 0, 64, 32},  {128, 0, 64, 32},
                                      {192, 0, 64, 32},  {0, 32, 64, 32},  {64, 32, 64, 32},
                                      {128, 32, 64, 32}, {192, 32, 64, 32}};
  EXPECT_EQ(BuildFake().derived, rowOrder);
  EXPECT_EQ(Record(1).splitGraphs, (std::vector<int32_t>{5000, 5001, 5002, 5003, 5004, 5005, 5006, 5007}));

  ShowPicture(2, 2, Image("img64.png"));
  ShowPicture(3, 3, Image("img64.png", 2, 2));
  ShowPicture(4, 4, Image("img64.png", 2, 2));
  // An entry is found by name and grid together: img64.png is held once whole and once as 2 x 2.
  // Picture 4 matches the second of these, so four shows need three loads.
  EXPECT_EQ(GamePictureImageCache.names, (std::vector<std::string>{"sheet.png", "img64.png", "img64.png"}));
  EXPECT_EQ(BuildFake().loads.size(), 3u) << "the second 2 x 2 show reuses its entry";
  EXPECT_EQ(Record(4).splitGraphs, Record(3).splitGraphs);
  EXPECT_EQ(Record(4).graph, Record(3).graph);
  EXPECT_EQ(Record(4).cellWidth, 32);
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

// The keyword gives start and end, the record holds start and size: X10-50 becomes x 10, width 40.
// An end past the image is clamped, so X90-300 on 100 pixels leaves 10, and an end before the
// start gives size 1, not a negative one.
TEST_F(PictureBuildTest, CutRegions) {
  struct Case {
    const char* what;
    const char* source;
    std::array<int32_t, 4> cut;  // x, w, y, h
    int32_t cellWidth, cellHeight;
  };
  const Case cases[] = {
      {"10-50/0-20 on 100 x 100", "<CUT/X10-50/Y0-20>img100.png", {10, 40, 0, 20}, 40, 20},
      {"a region past the cell is clamped into it", "<CUT/X90-300/Y95-99>img100.png", {90, 10, 95, 4}, 10, 4},
      {"a backwards region cuts one pixel", "<CUT/X50-10/Y30-5>img100.png", {50, 1, 30, 1}, 1, 1},
      {"a region of the screenshot", "<CUT/X0-16/Y8-40><SCREENSHOT>", {0, 16, 8, 32}, 16, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearPictures(false);
    ShowPicture(1, 1, Image(c.source));
    const PictureRecord& r = Record(1);
    EXPECT_EQ(r.released, 0);
    EXPECT_EQ(r.cutOn, 1);
    EXPECT_EQ((std::array<int32_t, 4>{r.cutX, r.cutW, r.cutY, r.cutH}), c.cut);
    EXPECT_EQ(r.cellWidth, c.cellWidth);
    EXPECT_EQ(r.cellHeight, c.cellHeight);
    // The record keeps the whole text with its cut keyword, not just the file name behind it.
    EXPECT_EQ(r.source, c.source);
    EXPECT_TRUE(TakeErrorBoxes().empty());
  }
}

// Four ways of getting no graph. Each leaves a released record, but only the two that name a real
// file raise a box, and the second line tells a file that was not found from one that could not be
// decoded.
TEST_F(PictureBuildTest, SourcesThatDoNotLoad) {
  struct Case {
    const char* what;
    const char* source;
    std::vector<std::string> boxes;  // first and second lines
  };
  const std::string data = temp_.Text() + "Data\\";
  const Case cases[] = {
      {"an empty source is silent", "", {}},
      {"the error placeholder is silent", "<<ERROR>>", {}},
      {"a missing file",
       "gone.png",
       {"【ピクチャ表示】ファイル読み込みエラー", data + "gone.png が見つかりません"}},
      {"an undecodable file",
       "undecodable.png",
       {"【ピクチャ表示】ファイル読み込みエラー",
        data +
            "undecodable.png を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearPictures(false);
    ShowPicture(1, 1, Image(c.source));
    EXPECT_EQ(Record(1).released, 1);
    const auto boxes = TakeErrorBoxes();
    if (c.boxes.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].line1, c.boxes[0]);
      EXPECT_EQ(boxes[0].line2, c.boxes[1]);
      EXPECT_EQ(boxes[0].line3, "LOCATION");
    }
  }
}

// Sources in angle brackets choose a drawn shape, other names an image for a window. For these
// shows columns and rows hold the window's width and height, not a grid.
TEST_F(PictureBuildTest, WindowAndShapeSources) {
  struct Case {
    const char* source;
    int32_t kind, param, fill;
    bool released;
    const char* box;  // first line, or null
  };
  const char* noShape = "[ピクチャ表示]対応する図形モードがありません　＞　FileName";
  const char* badTriangle = "[ピクチャ表示] <TRI-\?\?\?>で入力可能な\?\?\?は DOWN,LEFT,RIGHT,UP のみです";
  // Kind and parameter are -1 without a shape. Directions count from DOWN as 1 to UP as 4, and a
  // gradient packs its two groups as first x 1000 + second, so 911 and 119 give 911119. FRAME
  // clears the fill except for a line. Lower-case <TRI-up> is reported but still shown, while four
  // digits in a gradient group match no shape.
  const Case cases[] = {
      {"<SQUARE>", 0, -1, 1, false, nullptr},
      {"<SQUARE>FRAME", 0, -1, 0, false, nullptr},
      {"<LINE>FRAME", 1, -1, 1, false, nullptr},
      {"<CIRCLE>", 2, -1, 1, false, nullptr},
      {"<CIRCLE> FRAME", 2, -1, 0, false, nullptr},
      {"<TRI-DOWN>", 3, 1, 1, false, nullptr},
      {"<TRI-LEFT>", 3, 2, 1, false, nullptr},
      {"<TRI-RIGHT>FRAME", 3, 3, 0, false, nullptr},
      {"<TRI-UP>", 3, 4, 1, false, nullptr},
      {"<TRI-up>", 3, -1, 1, false, badTriangle},
      {"<GRADX-999-000>", 4, 999000, 1, false, nullptr},
      {"<GRADY-911-119>", 5, 911119, 1, false, nullptr},
      {"<GRADX-9990-000>", -1, -1, 1, true, noShape},
      {"<STAR>", -1, -1, 1, true, noShape},
      {"win48.png", -1, -1, 1, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ClearPictures(false);
    ShowPicture(1, 1, ShapeShow(c.source, 200, 0));
    const PictureRecord& r = Record(1);
    EXPECT_EQ(r.released, c.released ? 1 : 0);
    EXPECT_EQ(r.shapeKind, c.kind);
    EXPECT_EQ(r.shapeParam, c.param);
    EXPECT_EQ(r.shapeFill, c.fill);
    EXPECT_EQ(r.isSized, 1);
    if (!c.released) {
      EXPECT_EQ(r.columns, 200) << "a window of height 0 keeps its size";
      EXPECT_EQ(r.rows, 0);
    }
    const auto boxes = TakeErrorBoxes();
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].line1, c.box);
      EXPECT_EQ(boxes[0].line3, "LOCATION");
    }
  }
  ClearPictures(false);
  ShowPicture(1, 1, ShapeShow("<CIRCLE>", 0, 30));
  EXPECT_EQ(Record(1).columns, 0) << "a window of width 0 is accepted";
  EXPECT_EQ(Record(1).released, 0);
  ShowPicture(1, 1, ShapeShow("win48.png", 90, 60));
  // The window's 48 x 48 image is cut 3 x 3 into nine pieces of 16 pixels, whatever window size is
  // asked for.
  EXPECT_EQ(Record(1).splitGraphs.size(), 9u);
  EXPECT_EQ(Record(1).cellWidth, 16);
  ShowPicture(1, 1, ShapeShow("<TRI-LEFT>"));
  // The list is not cleared in between, so the 2 from LEFT is still there to keep; in the table
  // above the same kind of mistake on a fresh record leaves -1.
  ShowPicture(1, 1, ShapeShow("<TRI-left>"));
  EXPECT_EQ(Record(1).shapeParam, 2) << "a bad direction keeps the old one";
  TakeErrorBoxes();
}

// A show that arrives during a move must go on from the position on screen, not from the old start
// or the old target, or the picture would jump.
TEST_F(PictureBuildTest, ARunningMoveStopsWhereItIsShownNow) {
  ShowPicture(1, 1, Image("img64.png"));
  PictureRecord& record = Record(1);
  // The fields are written directly to put the record in the middle of a move without running any
  // frames.
  record.targetX = 100;
  record.startX = 0;
  record.targetY = 40;
  record.startY = 40;
  record.zoomX = 200;
  record.startZoomX = 100;
  // The show first takes one step, leaving 10 of 20 frames: x is halfway from 0 to 100, so 50, and
  // zoom halfway from 100 to 200, so 150. The relative 5 is added to that 50, which makes the
  // target 55.
  record.remainingFrames = 11;
  record.totalFrames = 20;
  record.erasing = 1;
  PictureShowRequest request = Image("img64.png");
  request.x = 5;
  request.relative = 1;
  // Keep holds on to the target zoom of 200, while the start zoom still becomes the 150 shown now.
  request.zoomX = kPictureKeep;
  ShowPicture(1, 1, request);
  EXPECT_EQ(record.startX, 50) << "one frame step on: 10 of 20 frames left";
  EXPECT_EQ(record.targetX, 55);
  EXPECT_EQ(record.targetY, 40);
  EXPECT_EQ(record.startZoomX, 150);
  EXPECT_EQ(record.zoomX, 200);
  EXPECT_EQ(record.erasing, 0) << "a show abandons an erase";
}

// Changing a picture's source notes the old image as released, and showing that image again, even
// in another picture, takes the note away. The same show also ends the free transform.
TEST_F(PictureBuildTest, SourceBooksAndLeavingTheFreeTransform) {
  ShowPicture(1, 1, Image("img64.png"));
  PictureRecord& record = Record(1);
  record.freeTransform = 1;
  // The means of the corners are (0 + 40 + 0 + 40) / 4 = 20 and (10 + 10 + 50 + 50) / 4 = 30, the
  // start position expected below.
  record.targetCornerX = {0, 40, 0, 40};
  record.targetCornerY = {10, 10, 50, 50};
  record.remainingFrames = 0;
  ShowPicture(1, 1, Image("sheet.png"));
  EXPECT_EQ(GamePictureImageCache.releasedImages.at("img64.png"), 1);
  EXPECT_EQ(GamePictureImageCache.releasingPictures.at("img64.png"), 1);
  EXPECT_EQ(record.freeTransform, 0);
  EXPECT_EQ(record.startX, 20) << "the picture moves on from the mean of its corners";
  EXPECT_EQ(record.startY, 30);
  EXPECT_EQ(record.targetX, 0);
  EXPECT_EQ(record.previousSource, "sheet.png");
  ShowPicture(2, 2, Image("img64.png"));
  EXPECT_EQ(GamePictureImageCache.releasedImages.count("img64.png"), 0u) << "shown again";
}

// First the sharing of the screen's snapshot between pictures, then a snapshot that cannot be had,
// and last a load that bypasses the shared cache.
TEST_F(PictureBuildTest, ScreenshotsAndPrivateLoads) {
  // A screenshot shown before the screen was taken again: its cells are the cache's first.
  ShowPicture(5, 5, Image("<SCREENSHOT>"));
  // Copied, because the next capture replaces the cells inside the record itself.
  const std::vector<int32_t> staleCells = Record(5).splitGraphs;
  // Setting the services returns the ones in place before, so this swap is how the test gets hold
  // of those from SetUp; the changed copy must be installed before the next show.
  PictureShellServices shell = SetPictureShellServices({});
  PictureShellServices capturing = shell;
  capturing.captureScreenSnapshot = [](int32_t) { return 1; };
  SetPictureShellServices(capturing);
  ShowPicture(1, 1, Image("<SCREENSHOT>"));
  EXPECT_NE(Record(5).splitGraphs, staleCells) << "the new capture refreshed the picture already showing it";
  EXPECT_EQ(Record(1).splitGraphs, Record(5).splitGraphs) << "both show the one refreshed entry";
  ShowPicture(2, 2, Image("<MAP_SCREENSHOT>"));
  EXPECT_EQ(Record(2).graph, 1901);
  EXPECT_EQ(Record(2).screenshotKind, -1);

  capturing.snapshotGraph = [](int32_t) { return -1; };
  SetPictureShellServices(capturing);
  // The 2 x 1 grid has no cache entry yet, so the show has to ask for the graph and meets the -1.
  // The failed attempt must add no entry, which leaves the two screenshots already cached.
  ShowPicture(3, 3, Image("<MAP_SCREENSHOT>", 2, 1));
  EXPECT_EQ(Record(3).released, 1) << "no snapshot yet";
  EXPECT_EQ(GamePictureImageCache.names.size(), 2u);
  EXPECT_TRUE(TakeErrorBoxes().empty());

  // A record outside the picture list, filled by the loader alone. The image is cut as usual, 64 /
  // 2 = 32 wide, but the cache must not learn of it.
  PictureRecord own;
  ASSERT_TRUE(LoadPictureImagePrivate(own, 2, 1, "img64.png"));
  EXPECT_EQ(own.cellWidth, 32);
  EXPECT_EQ(own.splitGraphs.size(), 2u);
  EXPECT_EQ(GamePictureImageCache.FindEntry("img64.png", 2, 1), -1) << "not shared";
  EXPECT_FALSE(LoadPictureImagePrivate(own, 1, 1, "gone.png"));
  EXPECT_EQ(TakeErrorBoxes().size(), 1u);
}

// A watch line needs both an open debug window and a mark for that picture number; otherwise the
// text is empty. Picture 4 is shown but not marked, and picture 3 falls silent once the window
// closes.
TEST_F(PictureBuildTest, TheWatchLineOfADelayedOperation) {
  ShowPicture(3, 4, ShapeShow());
  DebugWindowOpen = 1;
  PictureWatchList[3] = 1;
  CurrentLocation = {5, 8, 12};
  struct Case {
    int32_t number, kind;
    std::string line;
  };
  // Kinds 0, 1 and 2 have names; another number such as 7 leaves the name out but still gives a
  // line.
  const Case cases[] = {
      {3, 0, "# PictureWatch=> 3 <New/D>\r\n     -->[MapEv5/ｺﾓﾝ8/12行]"},
      {3, 1, "# PictureWatch=> 3 <Move/D>\r\n     -->[MapEv5/ｺﾓﾝ8/12行]"},
      {3, 2, "# PictureWatch=> 3 <Delete/D>\r\n     -->[MapEv5/ｺﾓﾝ8/12行]"},
      {3, 7, "# PictureWatch=> 3 </D>\r\n     -->[MapEv5/ｺﾓﾝ8/12行]"},
      {4, 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LogPictureWatch(Record(c.number), c.kind), c.line) << c.kind;
  DebugWindowOpen = 0;
  EXPECT_EQ(LogPictureWatch(Record(3), 1), "");
}

// Halves show the direction of rounding: 50 percent is -127.5 and must give -127, and 1 percent is
// -252.45 and must give -252. Rounding down would give -128 and -253, and darkening would no
// longer mirror brightening.
TEST_F(PictureBuildTest, ColourOffsetsAreTruncatedTowardZero) {
  const std::array<std::array<int32_t, 2>, 6> cases = {
      {{0, -255}, {200, 255}, {100, 0}, {50, -127}, {150, 127}, {1, -252}}};
  for (const auto& [percent, offset] : cases) EXPECT_EQ(ColourOffset(percent), offset) << percent;
}

}  // namespace
