/*
 * Checks the graphic cache and the loader of divided graphics on a 96 x 128 sheet whose pixel
 * colours follow a formula, so any cell can be read back and compared. A load is expected to leave
 * a list with the whole image at index 0 and the cells after it, row by row. Refused divisions,
 * failed files, both reloads and the archive are then judged by that list, the count of graph
 * handles and the recorded error boxes. The cases share one library start, so the cache is emptied
 * before and after each.
 */
#include "engine/presentation/graphic_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/interpreter/location_text.h"
#include "media/graphics/graph_transfer.h"
#include "tests/engine/presentation/graphics_fixture_session.h"

namespace {

using GraphicsFixture::Boxes;
using GraphicsFixture::SheetRgb;
using GraphLoadSupport::ExpectColours;

constexpr char kSheet[] = "Graphics\\sheet.png";

// The cases share one start; each gives back its graphic cache with its graphs.
class GraphicCacheTest : public GraphicsFixture::SharedSession {
 protected:
  void SetUp() override {
    GraphicsFixture::SharedSession::SetUp();
    // A fatal failure in the base SetUp returns only from that function; without this check the
    // cache would be used on a library that did not start.
    if (HasFatalFailure()) return;
    GameGraphicCache.ClearGraphicCache();
  }
  void TearDown() override {
    GameGraphicCache.ClearGraphicCache();
    GraphicsFixture::SharedSession::TearDown();
  }

  // The whole sheet, then every cell of a cut in columns x rows, read back against the image.
  static void ExpectSheetCells(const std::vector<int32_t>& list, int columns, int rows) {
    // The assertion also guards the indexing below: a cut of 3 x 4 needs 1 + 12 = 13 handles.
    ASSERT_EQ(list.size(), static_cast<size_t>(1 + columns * rows));
    ExpectColours(list[0], 96, 128, SheetRgb, "whole");
    const int width = 96 / columns;
    const int height = 128 / rows;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        // In a cut of 3 x 4, column 2 of row 1 is list entry 1 + 1 * 3 + 2 = 6, and its pixel (0,
        // 0) is the sheet's pixel (64, 32).
        ExpectColours(
            list[static_cast<size_t>(1 + r * columns + c)], width, height,
            [&](int x, int y) { return SheetRgb(c * width + x, r * height + y); },
            "cell " + std::to_string(c) + "," + std::to_string(r));
      }
    }
  }
};

TEST_F(GraphicCacheTest, CellsOfThirtyTwoPixelsAreTheImagesCellsRowByRow) {
  const int before = DiVod::GraphHandle_GetCount();
  ASSERT_TRUE(GameGraphicCache.LoadGraphic(32, 32, 1, kSheet));
  const std::vector<int32_t>* list = GameGraphicCache.FindGraphList(kSheet);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->size(), 13u);
  EXPECT_EQ(GameGraphicCache.columnCounts, std::vector<int32_t>{3});
  EXPECT_EQ(GameGraphicCache.rowCounts, std::vector<int32_t>{4});
  ExpectSheetCells(*list, 3, 4);
  // The whole image and each of its twelve cells count as one handle.
  EXPECT_EQ(DiVod::GraphHandle_GetCount(), before + 13);

  // Cached: true at once, whatever the division.
  EXPECT_TRUE(GameGraphicCache.LoadGraphic(0, 0, 0, kSheet));
  // A division of 0 is refused for a file that is not cached, so the true answer above means the
  // cache is looked up before the division is checked.
  EXPECT_EQ(GameGraphicCache.FindGraphList(kSheet)->size(), 13u);
  EXPECT_EQ(GameGraphicCache.graphLists.size(), 1u);

  EXPECT_TRUE(GameGraphicCache.ClearGraphicCache());
  EXPECT_EQ(DiVod::GraphHandle_GetCount(), before);
  EXPECT_TRUE(GameGraphicCache.indexMap.empty());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(GraphicCacheTest, DivisionArgumentsGiveTheirCellsOrAreRefused) {
  // With cellMode 0, a and b are the numbers of columns and rows; with 1 they are the cell's width
  // and height in pixels. A cell larger than the image still gives one: width 200 on 96 pixels
  // makes 1 column, height 32 makes 128 / 32 = 4 rows.
  struct Case {
    const char* name;
    int32_t a, b, cellMode;
    const char* file;
    bool result;
    int columns;  // 0: nothing cached
    int rows;
  } cases[] = {
      {"empty name", 1, 1, 0, "", true, 0, 0},
      {"counts 3 x 4", 3, 4, 0, kSheet, true, 3, 4},
      {"counts 2 x 1", 2, 1, 0, kSheet, true, 2, 1},
      {"one cell", 1, 1, 0, kSheet, true, 1, 1},
      {"cells wider than the image", 200, 32, 1, kSheet, true, 1, 4},
      {"cells taller than the image", 32, 200, 1, kSheet, true, 3, 1},
      {"count 0", 0, 1, 0, kSheet, false, 0, 0},
      {"negative count", 1, -1, 0, kSheet, false, 0, 0},
      {"cell width 0", 0, 32, 1, kSheet, false, 0, 0},
      {"cell height 0", 32, 0, 1, kSheet, false, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GameGraphicCache.LoadGraphic(c.a, c.b, c.cellMode, c.file), c.result) << c.name;
    // The result alone does not tell whether something was cached: the empty name answers true and
    // leaves no entry.
    if (c.columns == 0) {
      EXPECT_TRUE(GameGraphicCache.graphLists.empty()) << c.name;
      EXPECT_TRUE(GameGraphicCache.indexMap.empty()) << c.name;
    } else {
      ASSERT_NE(GameGraphicCache.FindGraphList(c.file), nullptr) << c.name;
      SCOPED_TRACE(c.name);
      ExpectSheetCells(*GameGraphicCache.FindGraphList(c.file), c.columns, c.rows);
    }
    // The cases reuse one file name, and an entry left here would answer the next load without its
    // division being looked at.
    GameGraphicCache.ClearGraphicCache();
  }
  EXPECT_TRUE(Boxes().empty());
}

// A missing file, a movie name and an unreadable image each give one box with their own lines. The
// movie refusal has to hold for the mixed-case extension .Mp4 too.
TEST_F(GraphicCacheTest, FilesThatGiveNoGraphAreReportedAndNotCached) {
  const std::string path = DataFolderPath + "Graphics\\none.png";
  struct Case {
    const char* file;
    std::string first;
    std::string second;
    std::string third;
  } cases[] = {
      {"Graphics\\none.png", "■LoadGraphic error:以下のファイルが見つかりません",
       "■エラー:「" + path + "」が見つかりません\n",
       "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"},
      {"Graphics\\Intro.Mp4", "■LoadGraphic error:動画ファイルは読み込めません", "Graphics\\Intro.Mp4", ""},
      {"Graphics\\broken.png", "【アクセスエラー】ファイルにアクセスできませんでした。 ",
       "WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。",
       "Graphics\\broken.png"},
  };
  const int before = DiVod::GraphHandle_GetCount();
  for (const auto& c : cases) {
    EXPECT_FALSE(GameGraphicCache.LoadGraphic(1, 1, 0, c.file)) << c.file;
    EXPECT_TRUE(GameGraphicCache.indexMap.empty()) << c.file;
    ASSERT_EQ(Boxes().size(), 1u) << c.file;
    EXPECT_EQ(Boxes()[0].first, c.first) << c.file;
    EXPECT_EQ(Boxes()[0].second, c.second) << c.file;
    EXPECT_EQ(Boxes()[0].third, c.third) << c.file;
    // The next file's report has to be the only box, as it is read at index 0.
    Boxes().clear();
  }
  EXPECT_EQ(DiVod::GraphHandle_GetCount(), before);
}

TEST_F(GraphicCacheTest, ReloadInPlaceKeepsHandlesAndBringsBackPixels) {
  ASSERT_TRUE(GameGraphicCache.LoadGraphic(32, 32, 1, kSheet));
  // A copy, not the pointer: it is compared with the cache's list after the reload.
  const std::vector<int32_t> handles = *GameGraphicCache.FindGraphList(kSheet);
  // What a lost device leaves: the image gone from the graphs.
  ASSERT_EQ(DiVod::GraphHandle_FillColor(handles[0], 1, 2, 3, 255, 0), 0);
  // Only graph 0 was filled, yet cell 5 reads (1, 2, 3): the cells share the whole image's pixels.
  // This also proves the wipe before the reload is judged.
  ExpectColours(
      handles[5], 32, 32, [](int, int) { return 0x010203u; }, "wiped cell");
  const int count = DiVod::GraphHandle_GetCount();

  GameGraphicCache.ReLoadGraphic(0);

  EXPECT_EQ(*GameGraphicCache.FindGraphList(kSheet), handles);
  EXPECT_EQ(DiVod::GraphHandle_GetCount(), count);
  ExpectSheetCells(handles, 3, 4);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(GraphicCacheTest, FullReloadMakesNewHandlesOfTheSameCells) {
  ASSERT_TRUE(GameGraphicCache.LoadGraphic(3, 2, 0, kSheet));
  // Copied because the full reload replaces the handles; the list is looked up again afterwards.
  const std::vector<int32_t> old = *GameGraphicCache.FindGraphList(kSheet);
  const int count = DiVod::GraphHandle_GetCount();

  GameGraphicCache.ReLoadGraphic(1);

  const std::vector<int32_t>& renewed = *GameGraphicCache.FindGraphList(kSheet);
  ASSERT_EQ(renewed.size(), old.size());
  for (size_t i = 0; i < old.size(); ++i) {
    EXPECT_NE(renewed[i], old[i]) << i;
    int width = 0;
    int height = 0;
    // A size query answering -1 shows the old handle is dead, so handles noted before a full
    // reload cannot be used after it.
    EXPECT_EQ(DiVod::GraphHandle_GetSize(old[i], &width, &height), -1) << "old graph " << i << " still lives";
  }
  // The seven old graphs (1 + 3 * 2) are gone and seven new ones stand in their place.
  EXPECT_EQ(DiVod::GraphHandle_GetCount(), count);
  ExpectSheetCells(renewed, 3, 2);
}

TEST_F(GraphicCacheTest, ReloadStopsAtTheFirstMissingFile) {
  ASSERT_TRUE(GameGraphicCache.LoadGraphic(1, 1, 0, kSheet));
  // The two spellings of the path are two cache entries, so a single box after the reload shows
  // that it stopped at the first.
  ASSERT_TRUE(GameGraphicCache.LoadGraphic(2, 2, 0, "Graphics/sheet.png"));
  const auto before = GameGraphicCache.graphLists;
  DataFolderPath = GraphicsFixture::FixtureDataFolder("iconfolder");

  GameGraphicCache.ReLoadGraphic(1);

  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].first, "ファイル読み込みエラー");
  EXPECT_EQ(Boxes()[0].second, "■ReLoadGraphic error:ファイル " + DataFolderPath +
                                   "Graphics/sheet.png が見つかりません\nGraphics/sheet.png");
  // The failed reload drops neither list and renews no handle; the graphs loaded before remain
  // usable.
  EXPECT_EQ(GameGraphicCache.graphLists, before);
  ExpectColours(before[0][0], 96, 128, SheetRgb, "kept");
}

TEST_F(GraphicCacheTest, DividedGraphicsBelongToTheirCaller) {
  for (int testPlay : {0, 1}) {
    TestPlayFlag = testPlay;
    SCOPED_TRACE(testPlay);
    // The 77 is a marker: an undivided load of 1 x 1 hands its graph back by the return value
    // alone and leaves the list as it was.
    std::vector<int32_t> list = {77};
    const int32_t whole = LoadDividedGraphic(1, 1, &list, false, kSheet);
    ASSERT_GE(whole, 0);
    EXPECT_EQ(list, std::vector<int32_t>{77});
    ExpectColours(whole, 96, 128, SheetRgb, "whole");

    const int32_t divided = LoadDividedGraphic(3, 4, &list, false, kSheet);
    ASSERT_GE(divided, 0);
    EXPECT_EQ(list[0], divided);
    ExpectSheetCells(list, 3, 4);
    EXPECT_TRUE(GameGraphicCache.indexMap.empty());
    // The cache does not know these graphs, so the caller deletes them. The returned handle of the
    // divided load is list[0] and goes with the list, while the undivided one is deleted apart.
    for (int32_t graph : list) DiVod::GraphHandle_Delete(graph);
    DiVod::GraphHandle_Delete(whole);
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(GraphicCacheTest, DividedGraphicFailuresAnswerMinusOne) {
  EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, false, ""), -1);
  // With the fourth argument true a missing file is answered without a box; the same file with
  // false is reported below.
  EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, true, "Graphics\\none.png"), -1);
  EXPECT_TRUE(Boxes().empty());

  EXPECT_EQ(LoadDividedGraphic(3, 4, nullptr, false, "Graphics\\none.png"), -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].first, "ファイル読み込みエラー");
  EXPECT_EQ(Boxes()[0].second,
            "■ファイル " + DataFolderPath + "Graphics\\none.png (分割 3,4)が見つかりません\n");
  Boxes().clear();

  TestPlayFlag = 1;
  std::vector<int32_t> list;
  // During test play an unreadable image is reported although the fourth argument is true.
  EXPECT_EQ(LoadDividedGraphic(2, 2, &list, true, "Graphics\\broken.png"), -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].first, "【ERROR】 ファイル[ Graphics\\broken.png ]が正常に読み込めませんでした。");
  EXPECT_EQ(Boxes()[0].second, "");
  EXPECT_EQ(Boxes()[0].third, ProcessLocationText());
  // The list is sized as for a success, 1 + 2 * 2 = 5, with -1 in each place.
  EXPECT_EQ(list, std::vector<int32_t>(5, -1));
}

TEST_F(GraphicCacheTest, GraphsComeFromTheDataArchive) {
  GraphicsFixture::UseFixtureArchives();
  DataFolderPath = GraphicsFixture::FixtureDataFolder("archive");
  ASSERT_TRUE(GameGraphicCache.LoadGraphic(32, 32, 1, kSheet));
  ExpectSheetCells(*GameGraphicCache.FindGraphList(kSheet), 3, 4);
  // The full reload has to read the archive again, not only the first load.
  GameGraphicCache.ReLoadGraphic(1);
  ExpectSheetCells(*GameGraphicCache.FindGraphList(kSheet), 3, 4);
  const int32_t whole = LoadDividedGraphic(1, 1, nullptr, false, kSheet);
  ExpectColours(whole, 96, 128, SheetRgb, "divided loader from the archive");
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
