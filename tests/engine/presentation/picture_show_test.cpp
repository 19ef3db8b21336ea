// The pictures as a game shows them: the common event of tests/fixtures/pictures, written by the
// game-data writer, runs its command-150 rows from loose files and from Data.zorv. The records
// must equal the golden table, and every cached cell graph must show its rectangle of the whole
// image. With PICTURE_SHOW_OUT set, the cells are also saved as PNG files with a manifest, which
// picture_show_test.py compares with PIL crops of the source images.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/data/common_event_list.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/interpreter_frame.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "media/base/archive_file.h"
#include "media/image/png_image.h"
#include "media/sound/movie_platform.h"
#include "tests/support/movie_frame_source.h"
#include "tests/engine/presentation/picture_test_support.h"
#include "tests/media/graphics/graph_load_support.h"

namespace {

namespace fs = std::filesystem;

// One row holds the fields expected of the picture record at the same index, so the table also
// fixes the order of the list. Several members are derived rather than copied: cells is the size
// of splitGraphs, queued the size of pendingArgs, and zoom stands for both zoomX and zoomY.
struct Golden {
  int32_t number;
  const char* source;
  // For an image split into cells, columns and rows are its divisions; for a window or shape they
  // carry the shown size instead. Picture 3 is 120 by 80 with isSized 1, yet has nine 16 by 16
  // cells, and a shape has a size but no cells at all.
  int32_t columns, rows, cellWidth, cellHeight, cells;
  int32_t pattern, opacity, startOpacity, blendKind;
  double targetX, targetY;
  int32_t anchor;
  double zoom;
  int32_t colourR, colourG, colourB;
  // Images keep -1 in shapeKind and shapeParam. For the gradients the parameter joins the two
  // colour groups of the source text as decimal digits, so <GRADX-999-000> gives 999000.
  int32_t shapeKind, shapeParam, shapeFill, isSized;
  // The cut is kept as start and length although the source text gives start and end: X10-50
  // becomes cutX 10 and cutW 40. A cutW of 0 means no cut.
  int32_t cutX, cutW, cutY, cutH;
  int32_t frames, hidden, queued;
};

// clang-format off
const Golden kGolden[] = {
  // number source                                   cols rows  cw  ch cells pat  opa st bl  x     y   anc zoom   r     g    b  kind param fill sized cut (x w y h)  frames hid q
  {1,  "Picture/grid.png",                            4,   2,  64, 32, 8,  3,  255, 0, 0, 10,   20,  0, 100,   0,    0,   0,  -1, -1,     1,   0,   0, 0, 0, 0,        0, 0, 0},
  {2,  "<CUT/X10-50/Y0-20>Picture/square.png",        1,   1,  40, 20, 1,  1,  255, 0, 0, 200,  150, 1, 100,   0,    0,   0,  -1, -1,     1,   0,  10,40, 0,20,        0, 0, 0},
  {3,  "Picture/window.png",                          120, 80, 16, 16, 9,  1,  255, 0, 1, 5,    6,   0, 100,   0,    0,   0,  -1, -1,     1,   1,   0, 0, 0, 0,        0, 0, 0},
  {4,  "Picture/grid.png",                            1,   1, 256, 64, 1,  1,  128, 0, 0, -8,   0,   0, 100,   0,    0,   0,  -1, -1,     1,   0,   0, 0, 0, 0,       30, 0, 0},
  {10, "<SQUARE>",                                    32,  24,  0,  0, 0,  1,  255, 0, 0, 0,    400, 0, 100,   0,    0,   0,   0, -1,     1,   1,   0, 0, 0, 0,        0, 0, 0},
  {11, "<SQUARE>FRAME",                               32,  24,  0,  0, 0,  1,  255, 0, 0, 40,   400, 0, 100,   0,    0,   0,   0, -1,     0,   1,   0, 0, 0, 0,        0, 0, 0},
  {12, "<LINE>FRAME",                                 32,  24,  0,  0, 0,  1,  255, 0, 0, 80,   400, 0, 100,   0,    0,   0,   1, -1,     1,   1,   0, 0, 0, 0,        0, 0, 0},
  {13, "<CIRCLE>",                                    32,  24,  0,  0, 0,  1,  255, 0, 0, 120,  400, 0, 100,   0,    0,   0,   2, -1,     1,   1,   0, 0, 0, 0,        0, 0, 0},
  {14, "<CIRCLE>FRAME",                               32,  24,  0,  0, 0,  1,  255, 0, 0, 160,  400, 0, 100,   0,    0,   0,   2, -1,     0,   1,   0, 0, 0, 0,        0, 0, 0},
  {15, "<TRI-DOWN>",                                  32,  24,  0,  0, 0,  1,  255, 0, 0, 200,  400, 0, 100,   0,    0,   0,   3,  1,     1,   1,   0, 0, 0, 0,        0, 0, 0},
  {16, "<TRI-LEFT>",                                  32,  24,  0,  0, 0,  1,  255, 0, 0, 240,  400, 0, 100,   0,    0,   0,   3,  2,     1,   1,   0, 0, 0, 0,        0, 0, 0},
  {17, "<TRI-RIGHT>",                                 32,  24,  0,  0, 0,  1,  255, 0, 0, 280,  400, 0, 100,   0,    0,   0,   3,  3,     1,   1,   0, 0, 0, 0,        0, 0, 0},
  {18, "<TRI-UP>FRAME",                               32,  24,  0,  0, 0,  1,  255, 0, 0, 320,  400, 0, 100,   0,    0,   0,   3,  4,     0,   1,   0, 0, 0, 0,        0, 0, 0},
  {19, "<GRADX-999-000>",                             32,  24,  0,  0, 0,  1,  255, 0, 0, 360,  400, 0, 100,   0,    0,   0,   4, 999000, 1,   1,   0, 0, 0, 0,        0, 0, 0},
  {20, "<GRADY-911-119>",                             32,  24,  0,  0, 0,  1,  255, 0, 0, 400,  400, 0, 100,   0,    0,   0,   5, 911119, 1,   1,   0, 0, 0, 0,        0, 0, 0},
  {25, "Picture/small.png",                           2,   2,  32, 32, 4,  4,  255, 0, 0, 300,  10,  0, 150, -127, 127, 255,  -1, -1,     1,   0,   0, 0, 0, 0,        0, 0, 0},
  {26, "Picture/small.png",                           2,   2,  32, 32, 4,  4,  255, 0, 0, 300,  10,  0, 150, -127, 127, 255,  -1, -1,     1,   0,   0, 0, 0, 0,        0, 0, 0},
  {27, "Picture/small.png",                           2,   2,  32, 32, 4,  4,  255, 0, 0, 300,  10,  0, 150, -127, 127, 255,  -1, -1,     1,   0,   0, 0, 0, 0,        0, 0, 0},
  {28, "Picture/small.png",                           2,   2,  32, 32, 4,  4,  255, 0, 0, 300,  10,  0, 150, -127, 127, 255,  -1, -1,     1,   0,   0, 0, 0, 0,        0, 0, 0},
  // Delayed: untouched but for its queue.
  {30, "",                                            1,   1,   0,  0, 0,  1,    0, 0, 0, 0,    0,   0, 100,   0,    0,   0,  -1, -1,     1,   0,   0, 0, 0, 0,        0, 1, 1},
};
// clang-format on

struct CacheEntry {
  const char* name;
  int32_t columns, rows, cellWidth, cellHeight;
};
// Entries stand in the order in which the event first shows them. The same file appears once per
// way of dividing it, so grid.png has a 4 by 2 entry from picture 1 and an undivided one from
// picture 4, while pictures 25 to 28 share one small.png entry. The cut of picture 2 does not
// reach the cache, which keeps square.png whole at 100 by 100. Shapes and the delayed picture add
// nothing.
const CacheEntry kCache[] = {{"Picture/grid.png", 4, 2, 64, 32},
                             {"Picture/square.png", 1, 1, 100, 100},
                             {"Picture/window.png", 3, 3, 16, 16},
                             {"Picture/grid.png", 1, 1, 256, 64},
                             {"Picture/small.png", 2, 2, 32, 32}};

std::wstring FixtureFolder() { return TestSupport::SourceFolderW() + L"\\tests\\fixtures\\pictures\\"; }

class PictureShowTest : public PictureTest::PictureTestBase {
 protected:
  void SetUp() override {
    PictureTestBase::SetUp();
    DiVod::GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("PictureShowTest"), 0);
    // Reached only when the library started, because a failed ASSERT leaves SetUp early.
    // GoogleTest still runs TearDown then, which must not end a library that never began.
    started_ = true;
  }
  void TearDown() override {
    // The pictures go while the graphics library is still running; the base TearDown clears the
    // list once more after Library_End.
    ClearPictures(true);
    // The archive settings outlive a test and PlaceGame(false) does not touch them, so they are
    // switched off here to let a later test read loose files.
    DiVod::Archive_SetUse(0);
    DiVod::Archive_TerminateLayer();
    if (started_) DiVod::Library_End();
    PictureTestBase::TearDown();
  }

  // The game folder holds the fixture's Data folder, or Data.zorv alone.
  void PlaceGame(bool archived) {
    // Copying a folder onto an existing one copies its contents, so the fixture's Data folder or
    // Data.zorv lands directly in the temporary game folder.
    const fs::path from = fs::path(FixtureFolder()) / (archived ? L"archived" : L"loose");
    fs::copy(from, temp_.path(), fs::copy_options::recursive);
    const std::string data = temp_.Text() + "Data\\";
    // Both paths name the Data folder even in the archived run, where no such folder exists on
    // disk.
    DataFolder = data;
    DataFolderPath = data;
    if (archived) {
      // Without a loose Data folder, a file that loads can only have come from the archive; a
      // stray copy would let the archived test pass without reading Data.zorv.
      ASSERT_FALSE(fs::exists(temp_.path() / "Data"));
      DiVod::Archive_SetExtensionW(L"zorv");
      DiVod::Archive_SetKeyString(nullptr);
      DiVod::Archive_SetFolderFirst(0);
      DiVod::Archive_SetUse(1);
    }
  }

  // PlaceGame must have run first, since the event file is found through the data folder. The
  // whole event has to fit into one interpreter frame, and no picture update follows, so
  // CheckGolden sees the records just as the commands left them: picture 4 still has all of its 30
  // frames to go, and picture 30 is still waiting in its queue.
  void RunPictureEvent() {
    ASSERT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
    CommandInterpreter interpreter;
    interpreter.StartRun(CommandListRef::CommonEvent(0), -1, 0);
    // The counter is a global, so it is set back to keep commands counted earlier out of this
    // frame.
    FrameCommandCount = 0;
    RunInterpreterFrame(interpreter);
  }

  void CheckGolden() {
    // This must be fatal, because the loop indexes the records by the table's length.
    ASSERT_EQ(GamePictureList.records.size(), std::size(kGolden));
    for (size_t i = 0; i < std::size(kGolden); ++i) {
      const Golden& g = kGolden[i];
      const PictureRecord& r = GamePictureList.records[i];
      SCOPED_TRACE("picture " + std::to_string(g.number));
      EXPECT_EQ(r.number, g.number);
      EXPECT_EQ(r.source, g.source);
      EXPECT_EQ(r.columns, g.columns);
      EXPECT_EQ(r.rows, g.rows);
      EXPECT_EQ(r.cellWidth, g.cellWidth);
      EXPECT_EQ(r.cellHeight, g.cellHeight);
      EXPECT_EQ(static_cast<int32_t>(r.splitGraphs.size()), g.cells);
      EXPECT_EQ(r.pattern, g.pattern);
      EXPECT_EQ(r.opacity, g.opacity);
      EXPECT_EQ(r.startOpacity, g.startOpacity);
      EXPECT_EQ(r.blendKind, g.blendKind);
      EXPECT_EQ(r.targetX, g.targetX);
      EXPECT_EQ(r.targetY, g.targetY);
      EXPECT_EQ(r.anchor, g.anchor);
      EXPECT_EQ(r.zoomX, g.zoom);
      EXPECT_EQ(r.zoomY, g.zoom);
      EXPECT_EQ(r.colourR, g.colourR);
      EXPECT_EQ(r.colourG, g.colourG);
      EXPECT_EQ(r.colourB, g.colourB);
      EXPECT_EQ(r.shapeKind, g.shapeKind);
      EXPECT_EQ(r.shapeParam, g.shapeParam);
      EXPECT_EQ(r.shapeFill, g.shapeFill);
      EXPECT_EQ(r.isSized, g.isSized);
      // The table has no column for cutOn; it is expected exactly where the row has a cut width,
      // which is picture 2 alone.
      EXPECT_EQ(r.cutOn, g.cutW != 0 ? 1 : 0);
      EXPECT_EQ(r.cutX, g.cutX);
      EXPECT_EQ(r.cutW, g.cutW);
      EXPECT_EQ(r.cutY, g.cutY);
      EXPECT_EQ(r.cutH, g.cutH);
      EXPECT_EQ(r.remainingFrames, g.frames);
      EXPECT_EQ(r.hidden, g.hidden);
      EXPECT_EQ(static_cast<int32_t>(r.pendingArgs.size()), g.queued);
      EXPECT_EQ(r.released, 0);
    }
    // Picture 30 has the highest number and stands last in the list. Its visible fields stay at
    // their defaults, so what it was asked to show can be checked only in the queue.
    const PictureRecord& delayed = GamePictureList.records.back();
    ASSERT_EQ(delayed.pendingArgs.size(), 1u);
    EXPECT_EQ(delayed.pendingArgs[0],
              (std::vector<int32_t>{10, 0, 1, 1, 7, 8, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0}));
    // The texts of a queued call are kept in a list parallel to its numbers, under the same index.
    EXPECT_EQ(delayed.pendingTexts[0], std::vector<std::string>{"Picture/small.png"});
  }

  // Every cell shows its rectangle of the whole image; saved for the PIL comparison when asked.
  void CheckCells(const char* run) {
    const PictureImageCache& cache = GamePictureImageCache;
    ASSERT_EQ(cache.names.size(), std::size(kCache));
    const char* outFolder = std::getenv("PICTURE_SHOW_OUT");
    std::ofstream manifest;
    // The run name starts each output name, so the loose and the archived run can share a folder
    // without overwriting each other.
    if (outFolder != nullptr) manifest.open(fs::path(outFolder) / (std::string(run) + "_manifest.txt"));
    for (size_t entry = 0; entry < std::size(kCache); ++entry) {
      const CacheEntry& want = kCache[entry];
      SCOPED_TRACE(std::string(want.name) + " entry " + std::to_string(entry));
      EXPECT_EQ(cache.names[entry], want.name);
      EXPECT_EQ(cache.divisionsX[entry], want.columns);
      EXPECT_EQ(cache.divisionsY[entry], want.rows);
      EXPECT_EQ(cache.cellWidths[entry], want.cellWidth);
      EXPECT_EQ(cache.cellHeights[entry], want.cellHeight);
      // The undivided graph is read back once per entry and serves as the reference for its cells,
      // so a wrong split shows up even when no files are saved.
      const GraphLoadSupport::GraphPixels whole = GraphLoadSupport::ReadGraph(cache.graphs[entry]);
      ASSERT_EQ(cache.cellLists[entry].size(), static_cast<size_t>(want.columns * want.rows));
      for (size_t cell = 0; cell < cache.cellLists[entry].size(); ++cell) {
        // Cells are numbered row by row. In the 4 by 2 split of grid.png, cell 6 is in column 6 %
        // 4 = 2 and row 6 / 4 = 1, so its corner is at 2 * 64 = 128 and 1 * 32 = 32.
        const int32_t left = static_cast<int32_t>(cell) % want.columns * want.cellWidth;
        const int32_t top = static_cast<int32_t>(cell) / want.columns * want.cellHeight;
        const int32_t graph = cache.cellLists[entry][cell];
        GraphLoadSupport::ExpectColours(
            graph, want.cellWidth, want.cellHeight, [&](int x, int y) { return whole.At(left + x, top + y); },
            "cell " + std::to_string(cell));
        if (outFolder == nullptr) continue;
        const std::string file =
            std::string(run) + "_" + std::to_string(entry) + "_" + std::to_string(cell) + ".png";
        // The image is filled by the read below and belongs to this loop pass, which frees it
        // after writing the PNG.
        DiVod::BASEIMAGE image{};
        ASSERT_EQ(DiVod::GraphImage_ReadRectToBaseImage(graph, &image, nullptr), 0);
        const std::wstring path = (fs::path(outFolder) / file).wstring();
        EXPECT_EQ(DiVod::Png_WriteImage(path.c_str(), nullptr, &image, 6), 0);
        DiVod::BaseImage_Free(&image);
        // Fields are separated by single spaces, so names must not contain any. Cell 6 of the
        // first entry gives "loose_0_6.png Picture/grid.png 128 32 64 32".
        manifest << file << ' ' << want.name << ' ' << left << ' ' << top << ' ' << want.cellWidth << ' '
                 << want.cellHeight << '\n';
      }
    }
  }

  bool started_ = false;
  DataTest::TempFolder temp_;
};

TEST_F(PictureShowTest, TheCommonEventShowsItsPicturesFromLooseFiles) {
  PlaceGame(false);
  RunPictureEvent();
  EXPECT_TRUE(TakeErrorBoxes().empty());
  CheckGolden();
  CheckCells("loose");
}

// The expectations are the same as for the loose files, so a failure here alone points at reading
// through the archive.
TEST_F(PictureShowTest, TheCommonEventShowsItsPicturesFromTheArchive) {
  PlaceGame(true);
  RunPictureEvent();
  EXPECT_TRUE(TakeErrorBoxes().empty());
  CheckGolden();
  CheckCells("archived");
}

// Damaged image files reach the show path in both loads (by path, and from memory in test play):
// a cut file is refused with its report and the picture erased; a mutated one is either refused
// the same way or shown, never anything else.
TEST_F(PictureShowTest, CutAndMutatedImageFilesAreRefusedWithTheirReport) {
  PlaceGame(false);
  // A file that is no image is tried as a movie next; Media Foundation and DirectShow under Wine
  // hand it to GStreamer, which takes seconds to refuse each one, and what counts here is the
  // report when every back end fails.
  TestSupport::SkipMediaFoundationMovies(1);
  TestSupport::SkipDirectShowMovies(1);
  // A destructor turns the movie back ends on again, so they also return when a failed ASSERT
  // leaves the test in the middle of the loop.
  struct PlatformMoviesBack {
    ~PlatformMoviesBack() {
      TestSupport::SkipMediaFoundationMovies(0);
      TestSupport::SkipDirectShowMovies(0);
    }
  } platformMoviesBack;
  const fs::path picture = temp_.path() / "Data" / "Picture";
  const std::vector<uint8_t> whole = DataTest::ReadBytes(picture / "grid.png");
  // The size keeps the cut lengths below distinct and rising, with half the file past 60 bytes and
  // the last cut well after that.
  ASSERT_GT(whole.size(), 1000u);
  struct Damage {
    std::string what;
    std::vector<uint8_t> bytes;
    bool mustFail;
  };
  std::vector<Damage> damages;
  // The lengths stop at different stages of a PNG: an empty file, the 8-byte signature alone,
  // inside the header chunk, right after it at 33 bytes, and then at later points up to 100 bytes
  // before the end.
  for (const size_t length :
       {size_t{0}, size_t{8}, size_t{20}, size_t{33}, size_t{60}, whole.size() / 2, whole.size() - 100}) {
    damages.push_back(
        {"cut at " + std::to_string(length),
         std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)), true});
  }
  // A fixed seed makes each run damage the same bytes, so a failing round can be repeated from its
  // trace.
  uint32_t seed = 43;
  for (int32_t round = 0; round < 12; ++round) {
    std::vector<uint8_t> bytes = whole;
    // Rounds make one to four flips, by round % 4.
    for (int32_t flip = 0; flip <= round % 4; ++flip) {
      seed = seed * 1103515245u + 12345u;
      // The first 8 bytes, the PNG signature, are never hit. Rounds 0 to 5 strike bytes 8 to 67,
      // where the header lies; later rounds can strike any byte from 8 to the last. The first step
      // turns the seed 43 into 206527624 modulo 2^32, which gives 8 + 806748 % 60 = 56 and bit 0.
      const size_t at = 8 + (seed >> 8) % (round < 6 ? 60 : bytes.size() - 8);
      bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << (seed % 8)));
    }
    // A flipped bit may be harmless to the decoder, so a mutated file is not required to fail.
    damages.push_back({"mutated " + std::to_string(round), bytes, false});
  }
  for (const int32_t testPlay : {0, 1}) {
    TestPlayFlag = testPlay;
    for (const Damage& damage : damages) {
      SCOPED_TRACE(damage.what + (testPlay != 0 ? " in test play" : ""));
      // Emptying the list makes the record at index 0 the one of this damage, not one left by the
      // case before.
      ClearPictures(true);
      DataTest::WriteBytes(picture / "bad.png", damage.bytes);
      PictureShowRequest request;
      request.source = "Picture/bad.png";
      // Two columns let a successful show be recognised by its two cell graphs.
      request.divisionsX = 2;
      ShowPicture(1, 1, request);
      const PictureRecord& record = GamePictureList.records.at(0);
      // Taking the boxes also empties their list, so each damage answers only for its own report.
      const auto boxes = TakeErrorBoxes();
      // A refused picture keeps its record, marked as released, which is what tells the two
      // permitted outcomes apart.
      if (record.released != 0) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].line1, "【ピクチャ表示】ファイル読み込みエラー");
        EXPECT_NE(boxes[0].line2.find("bad.png"), std::string::npos);
      } else {
        EXPECT_FALSE(damage.mustFail);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(record.splitGraphs.size(), 2u);
      }
    }
  }
  TestPlayFlag = 0;
}

}  // namespace
