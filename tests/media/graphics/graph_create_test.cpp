// Graph creation and loading: files, archives and memory, divided and mirrored loads, loads on
// the asynchronous loader threads, reloads in place (divided ones too) and the refusals.

#include "media/graphics/graph_create.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/base/log.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_reload_source.h"
#include "media/system/system_core.h"
#include "tests/media/graphics/graph_load_support.h"

namespace {

using namespace DiVod;
using namespace GraphLoadSupport;

// The cases share one start on the software renderer; each gives back its graphs.
class GraphCreate : public SharedGraphicsSession {};

// Three ways in must end in the same 40 x 30 pixels, and each graph must carry a reload source.
// The source differs with the way in: a file load keeps a file name, a memory load keeps the
// encoded image, which the last two checks look at.
TEST_F(GraphCreate, FileArchiveAndMemoryLoadsShowTheImage) {
  const std::vector<unsigned char> bytes = FixtureBytes(L"grid.png");
  ASSERT_FALSE(bytes.empty());
  struct Case {
    const char* what;
    int graph;
  };
  // The loads run while this array is being filled, so a failed one first shows as a negative
  // handle in the loop below.
  const Case cases[] = {
      {"file", GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 0, 0)},
      // No folder "Picture" exists: the path is found inside Picture.dxa.
      {"archive", GraphHandle_LoadFileWide(FixturePath(L"Picture\\grid.png").c_str(), 1, 0, 0)},
      {"memory",
       GraphHandle_CreateFromMemImage(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 1, 0)},
  };
  for (const Case& c : cases) {
    ASSERT_GE(c.graph, 0) << c.what;
    int width = 0, height = 0;
    EXPECT_EQ(GraphHandle_GetSize(c.graph, &width, &height), 0) << c.what;
    EXPECT_EQ(width, 40) << c.what;
    EXPECT_EQ(height, 30) << c.what;
    ExpectColours(c.graph, 40, 30, GridRgb, c.what);
    GraphHandleData* record = GraphHandle_GetRecord(c.graph, 0);
    // A fatal check, since the lines after the loop go through this pointer without testing it
    // again.
    ASSERT_NE(record->reloadSource, nullptr) << c.what;
  }
  EXPECT_NE(GraphHandle_GetRecord(cases[0].graph, 0)->reloadSource->fileName, nullptr);
  EXPECT_NE(GraphHandle_GetRecord(cases[2].graph, 0)->reloadSource->memoryImage, nullptr);
}

// The long name must lead to the same file as the short one, so that only its length can make the
// load fail. The detours through "sub\..\" cancel out as text; 40 of them at 7 characters add 280.
TEST_F(GraphCreate, NarrowNamesOfEveryLengthAreConverted) {
  // A name of more than 256 characters no longer fits the 512-byte stack buffer as UTF-16.
  const std::wstring path = FixturePath(L"grid.png");
  // Each wide character is cut down to one char, so the fixture path has to be plain ASCII for the
  // narrow copy to name the same file.
  std::string narrow(path.begin(), path.end());
  std::string longName = narrow.substr(0, narrow.rfind('\\')) + "\\";
  for (int i = 0; i < 40; ++i) longName += "sub\\..\\";
  longName += "grid.png";
  ASSERT_GT(longName.size(), 300u);
  for (const std::string& name : {narrow, longName}) {
    const int graph = GraphHandle_LoadFile(name.c_str(), 0);
    ASSERT_GE(graph, 0) << name.size() << " bytes";
    ExpectColours(graph, 40, 30, GridRgb, "narrow name");
  }
}

// Ten graphs are asked from a grid of twelve cells, so the last two cells of the bottom row stay
// unused. Checked are the cell order, the sharing of one reload source and that the call writes no
// more handles than it was asked for.
TEST_F(GraphCreate, DividedLoadOfTenInFourByThreeCells) {
  const std::vector<unsigned char> bytes = FixtureBytes(L"grid.png");
  // The filler is neither -1 nor a likely handle, so a write past the tenth entry would show.
  std::vector<int> handles(12, 0x7777);
  const int before = GraphHandle_GetCount();
  ASSERT_EQ(GraphHandle_CreateDividedFromMemImage(bytes.data(), static_cast<int>(bytes.size()), 10, 4, 3, 10,
                                                  10, handles.data(), 1, 0, nullptr, 0),
            0);
  EXPECT_EQ(handles[10], 0x7777) << "entries past the count stay untouched";
  EXPECT_EQ(handles[11], 0x7777);
  EXPECT_EQ(GraphHandle_GetCount(), before + 10) << "the base graph is gone, its image lives on";
  const GraphReloadSource* shared = GraphHandle_GetRecord(handles[0], 0)->reloadSource;
  ASSERT_NE(shared, nullptr);
  // One reference for each returned graph and none left over from the base graph. A leftover would
  // keep the source alive after the ten graphs are deleted.
  EXPECT_EQ(shared->referenceCount, 10);
  for (int j = 0; j < 10; ++j) {
    // Cells are numbered along the rows: graph 7 is column 3, row 1, so its pixel (0, 0) is pixel
    // (30, 10) of the file.
    const int column = j % 4, row = j / 4;
    ASSERT_GE(handles[j], 0);
    EXPECT_EQ(GraphHandle_GetRecord(handles[j], 0)->reloadSource, shared);
    ExpectColours(
        handles[j], 10, 10, [&](int x, int y) { return GridRgb(column * 10 + x, row * 10 + y); },
        "cell " + std::to_string(j));
  }
}

// Mirroring a divided load flips the pixels inside each cell but not the order of the cells, so
// handle j still stands for cell j of the file.
TEST_F(GraphCreate, ReverseMirrorsWholeAndDividedLoads) {
  const int whole = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 1, 0);
  ASSERT_GE(whole, 0);
  // Column 0 of the graph shows column 39 of the file; the rows stay as they are.
  ExpectColours(
      whole, 40, 30, [](int x, int y) { return GridRgb(39 - x, y); }, "mirrored load");

  const std::vector<unsigned char> bytes = FixtureBytes(L"grid.png");
  std::vector<int> handles(4, -1);
  ASSERT_EQ(GraphHandle_CreateDividedFromMemImage(bytes.data(), static_cast<int>(bytes.size()), 4, 4, 1, 10,
                                                  10, handles.data(), 1, 1, nullptr, 0),
            0);
  // Graph 0 is the left-most cell of the file, mirrored.
  for (int j = 0; j < 4; ++j) {
    // Cell 1 covers file columns 10 to 19: its column 0 shows 19 and its column 9 shows 10.
    ExpectColours(
        handles[j], 10, 10, [&](int x, int y) { return GridRgb(j * 10 + 9 - x, y); },
        "mirrored cell " + std::to_string(j));
  }
}

// A refused divided load must return -1, overwrite the asked-for entries with -1 and give back
// whatever graphs it had made by then, the base graph included.
TEST_F(GraphCreate, DividedCellsPastTheImageLeaveEveryEntryMinusOne) {
  const std::vector<unsigned char> bytes = FixtureBytes(L"grid.png");
  const int before = GraphHandle_GetCount();
  struct Case {
    const char* what;
    int count, columns, rows, width, height;
  };
  // Each case breaks one rule against the 40 x 30 image: 4 columns of 11 pixels need 44, a 4 x 3
  // grid holds 12 cells and not 13, and a count of 0 asks for nothing.
  const Case cases[] = {
      {"cells wider than the image", 10, 4, 3, 11, 10},
      {"more graphs than cells", 13, 4, 3, 10, 10},
      {"no graphs", 0, 4, 3, 10, 10},
  };
  for (const Case& c : cases) {
    // Sixteen entries leave room for the largest count, 13, and the filler makes sure that a -1
    // found later was written by the call.
    std::vector<int> handles(16, 0x5555);
    EXPECT_EQ(GraphHandle_CreateDividedFromMemImage(bytes.data(), static_cast<int>(bytes.size()), c.count,
                                                    c.columns, c.rows, c.width, c.height, handles.data(), 1,
                                                    0, nullptr, 0),
              -1)
        << c.what;
    // With a count of 0 this loop does not run, so that case rests on the return value and the
    // graph count alone.
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(handles[i], -1) << c.what << " entry " << i;
    EXPECT_EQ(GraphHandle_GetCount(), before) << c.what << ": nothing left behind";
  }
}

// Reloading must change the pixels behind existing handles without making or losing a graph,
// whether the graphs came from one divided load or were created separately. The refusals at the
// end then show that a failing call leaves the graphs as they were.
TEST_F(GraphCreate, DividedReloadPutsNewCellsIntoTheSameHandles) {
  const std::vector<unsigned char> bytes = FixtureBytes(L"grid.png");
  const int size = static_cast<int>(bytes.size());
  std::vector<int> divided(12, -1);
  ASSERT_EQ(GraphHandle_CreateDividedFromMemImage(bytes.data(), size, 12, 4, 3, 10, 10, divided.data(), 1, 0,
                                                  nullptr, 0),
            0);
  // Graphs made one by one share no image: each takes its own cell.
  std::vector<int> single;
  // The blanks have the cell size, 10 x 10. Six of them take cells 0 to 5: the whole top row and
  // the first two cells of the next.
  for (int j = 0; j < 6; ++j) single.push_back(GraphHandle_CreateBlank(10, 10, 0));
  // Gives the expected colour function for cell j. The inner lambda copies j and the flag, so it
  // stays usable after this call returns. For j = 5 the cell starts at (10, 10) of the file;
  // mirrored, its column 0 shows file column 19.
  const auto cellOfFile = [](int j, bool mirrored) {
    return [j, mirrored](int x, int y) {
      return mirrored ? GridRgb(j % 4 * 10 + 9 - x, j / 4 * 10 + y) : GridRgb(j % 4 * 10 + x, j / 4 * 10 + y);
    };
  };
  struct Case {
    const char* what;
    std::vector<int>* handles;
    int reverse, async;
  };
  // The order matters for the refusals further down: the unmirrored reload is the last one done to
  // the divided graphs, so they hold plain cells by then.
  const Case cases[] = {
      {"divided, mirrored", &divided, 1, 0},
      {"divided, asynchronous", &divided, 0, 1},
      {"one by one", &single, 0, 0},
      {"one by one, mirrored and asynchronous", &single, 1, 1},
  };
  for (const Case& c : cases) {
    const std::vector<int> before = *c.handles;
    const int count = GraphHandle_GetCount();
    System_SetAsyncLoadOn(c.async);
    const int result =
        GraphHandle_RecreateDividedFromMemImage(bytes.data(), size, static_cast<int>(c.handles->size()), 4, 3,
                                                10, 10, c.handles->data(), 1, c.reverse, nullptr, 0);
    // Switched off before the first assertion, because a fatal failure leaves the test at once and
    // the setting would then reach the later cases, which share this session.
    System_SetAsyncLoadOn(0);
    ASSERT_EQ(result, 0) << c.what;
    EXPECT_EQ(*c.handles, before) << c.what << ": the handles stay";
    EXPECT_EQ(GraphHandle_GetCount(), count) << c.what << ": no graph made or lost";
    for (size_t j = 0; j < c.handles->size(); ++j) {
      const int graph = (*c.handles)[j];
      ExpectColours(graph, 10, 10, cellOfFile(int(j), c.reverse != 0),
                    std::string(c.what) + " cell " + std::to_string(j));
      const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
      // The whole picture is mirrored before it is cut, so a cell's place in the shared image is
      // counted from the other side. Mirrored cell 5 is column 1 of the file and column 3 - 1 = 2
      // of the image, offset 20; its row offset stays 10.
      const int column = c.reverse ? 3 - int(j) % 4 : int(j) % 4;
      EXPECT_EQ(record->imageOffsetX, column * 10) << c.what << " cell " << j;
      EXPECT_EQ(record->imageOffsetY, int(j) / 4 * 10) << c.what << " cell " << j;
      ASSERT_NE(record->reloadSource, nullptr) << c.what;
      // Holds for the separately created graphs too: after the reload they are cells of one common
      // image like the divided ones.
      EXPECT_EQ(record->reloadSource, GraphHandle_GetRecord((*c.handles)[0], 0)->reloadSource)
          << c.what << ": the cells share the first graph's source";
    }
  }

  // Refused: cells past the image, a handle that is no graph. Every graph keeps its pixels.
  std::vector<int> withAHole = divided;
  // The bad handle sits in the middle, behind five good ones, so a reload that checked the handles
  // one at a time while writing would already have changed cells 0 to 4.
  withAHole[5] = 0x7FFF0000;
  const struct {
    const char* what;
    const std::vector<int>* handles;
    int cellWidth;
  } refusals[] = {{"cells past the image", &divided, 11}, {"a handle that is no graph", &withAHole, 10}};
  for (const auto& r : refusals) {
    // The refused calls ask for mirrored pixels while the graphs hold plain ones, so even a partly
    // done reload would be seen in the comparison below.
    EXPECT_EQ(GraphHandle_RecreateDividedFromMemImage(bytes.data(), size, 12, 4, 3, r.cellWidth, 10,
                                                      r.handles->data(), 1, 1, nullptr, 0),
              -1)
        << r.what;
    for (int j = 0; j < 12; ++j)
      ExpectColours(divided[j], 10, 10, cellOfFile(j, false),
                    std::string(r.what) + ": cell " + std::to_string(j));
  }
  EXPECT_EQ(GraphHandle_RecreateDividedFromMemImage(bytes.data(), size, 0, 4, 3, 10, 10, divided.data(), 1, 0,
                                                    nullptr, 0),
            -1)
      << "no graphs";
}

// With asynchronous loading on, the creating calls hand out handles first and the images arrive
// later. The size query has to wait for the load and then report its outcome, good or bad.
TEST_F(GraphCreate, AsynchronousLoadsBlockInGetSize) {
  const std::vector<unsigned char> bytes = FixtureBytes(L"grid.png");
  System_SetAsyncLoadOn(1);
  const int fromMemory =
      GraphHandle_CreateFromMemImage(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 1, 0);
  const int fromFile = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 0, 0);
  std::vector<int> cells(12, -1);
  ASSERT_EQ(GraphHandle_CreateDividedFromMemImage(bytes.data(), static_cast<int>(bytes.size()), 12, 4, 3, 10,
                                                  10, cells.data(), 1, 0, nullptr, 0),
            0);
  // A missing file cannot be reported by the return value here, since it is found out only when
  // the load runs; the last check of the test picks the failure up.
  const int missing = GraphHandle_LoadFileWide(FixturePath(L"no such file.png").c_str(), 1, 0, 0);
  // Made under the same setting, a blank graph must still answer with its size although there is
  // no image to load.
  const int blank = GraphHandle_CreateBlank(21, 13, 0);
  // Affects later calls only; the loads begun above still have to finish and are waited for below.
  System_SetAsyncLoadOn(0);
  int blankWidth = 0, blankHeight = 0;
  EXPECT_EQ(GraphHandle_GetSize(blank, &blankWidth, &blankHeight), 0);
  EXPECT_EQ(blankWidth, 21);
  EXPECT_EQ(blankHeight, 13);
  ASSERT_GE(fromMemory, 0);
  ASSERT_GE(fromFile, 0);
  ASSERT_GE(missing, 0) << "the handle comes back before the load runs";
  for (int graph : {fromMemory, fromFile}) {
    int width = 0, height = 0;
    EXPECT_EQ(GraphHandle_GetSize(graph, &width, &height), 0);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    ExpectColours(graph, 40, 30, GridRgb, "asynchronous load");
  }
  for (int j = 0; j < 12; ++j) {
    ExpectColours(
        cells[j], 10, 10, [&](int x, int y) { return GridRgb(j % 4 * 10 + x, j / 4 * 10 + y); },
        "asynchronous cell " + std::to_string(j));
  }
  EXPECT_EQ(GraphHandle_GetSize(missing, nullptr, nullptr), -1) << "a failed load deletes its handle";
}

// Covers refusals at different depths: no file, a file that cannot be decoded, bad memory, a zero
// width and a target the software renderer cannot offer.
TEST_F(GraphCreate, RefusedLoadsLeaveNoHandle) {
  TestSupport::ScratchFolder folder(L"graph_create");
  const std::wstring text = folder.File(L"notes.png");
  // The file exists and has an image extension, but its 64 letters are no image, so the refusal
  // must come from the content.
  ASSERT_TRUE(TestSupport::WriteFileBytes(text, std::vector<unsigned char>(64, 'x')));
  const std::vector<unsigned char> junk(64, 0x11);
  const int before = GraphHandle_GetCount();
  EXPECT_EQ(GraphHandle_LoadFileWide(folder.File(L"missing.png").c_str(), 1, 0, 0), -1) << "missing file";
  EXPECT_EQ(GraphHandle_LoadFileWide(text.c_str(), 1, 0, 0), -1) << "neither image nor movie";
  EXPECT_EQ(GraphHandle_CreateFromMemImage(junk.data(), static_cast<int>(junk.size()), nullptr, 0, 1, 0), -1);
  EXPECT_EQ(GraphHandle_CreateFromMemImage(nullptr, 10, nullptr, 0, 1, 0), -1);
  EXPECT_EQ(GraphHandle_CreateBlank(0, 10, 0), -1);
  EXPECT_EQ(GraphHandle_CreateRenderTarget(16, 16, 1), -1) << "alpha render target without hardware";
  // One count for the six refused calls: a handle left behind by one of them would raise it.
  EXPECT_EQ(GraphHandle_GetCount(), before);
}

// A reload keeps the graph and its size, so the new image must fit exactly. The first reload fills
// a blank graph, the second is refused for its size, the third goes through the file route with
// mirroring.
TEST_F(GraphCreate, ReloadReplacesPixelsInPlaceOrRefuses) {
  const std::vector<unsigned char> grid = FixtureBytes(L"grid.png");
  const std::vector<unsigned char> small = FixtureBytes(L"keyed.png");
  // Made in the size of grid.png, as the reload does not resize.
  const int graph = GraphHandle_CreateBlank(40, 30, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(
      GraphHandle_RecreateFromMemImage(grid.data(), static_cast<int>(grid.size()), graph, nullptr, 0, 1, 0),
      0);
  ExpectColours(graph, 40, 30, GridRgb, "recreated");
  EXPECT_EQ(
      GraphHandle_RecreateFromMemImage(small.data(), static_cast<int>(small.size()), graph, nullptr, 0, 1, 0),
      -1)
      << "an image of another size";
  ExpectColours(graph, 40, 30, GridRgb, "unchanged after the refusal");
  EXPECT_EQ(GraphHandle_ReloadFileWide(FixturePath(L"grid.png").c_str(), graph, 1), 0);
  ExpectColours(
      graph, 40, 30, [](int x, int y) { return GridRgb(39 - x, y); }, "reloaded mirrored");
}

// Calls the building step directly with an image it cannot transfer, so that the failure arises in
// the transfer and must come back as -1.
TEST_F(GraphCreate, AReloadWhoseTransferFailsFails) {
  const int graph = GraphHandle_CreateBlank(8, 8, 0);
  ASSERT_GE(graph, 0);
  BASEIMAGE cube{};
  ASSERT_EQ(BaseImage_AllocARGB8(8, 8, &cube), 0);
  // Raised after the allocation: the header now claims six images while the memory was allocated
  // for one of 8 x 8. Width and height match the graph, which leaves the count as the only ground
  // for refusal.
  cube.imageCount = 6;  // a cube map never goes into a plain graph
  GraphLoadParams params;
  GraphLoadParams_Init(&params);
  EXPECT_EQ(GraphBuild_FromBaseImage(&params, 1, graph, &cube, nullptr, 1, 0, 0, 0), -1);
  BaseImage_Free(&cube);
}

// Two ways to get a graph without an encoded image. A blank one has nothing to reload from, while
// one made from a base image keeps an image as its reload source.
TEST_F(GraphCreate, BlankGraphsAndBaseImages) {
  const int blank = GraphHandle_CreateBlank(33, 17, 0);
  ASSERT_GE(blank, 0);
  int width = 0, height = 0;
  EXPECT_EQ(GraphHandle_GetSize(blank, &width, &height), 0);
  EXPECT_EQ(width, 33);
  EXPECT_EQ(height, 17);
  EXPECT_EQ(GraphHandle_GetRecord(blank, 0)->reloadSource, nullptr) << "a blank graph has no source";

  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_AllocARGB8(5, 3, &image), 0);
  for (int y = 0; y < 3; ++y) {
    // Rows are found through the pitch, which may be wider than 5 pixels. The alpha byte is set to
    // 255, as GridRgb is compared as a colour without alpha.
    for (int x = 0; x < 5; ++x)
      reinterpret_cast<uint32_t*>(image.pixels + y * image.pitch)[x] = GridRgb(x, y) | 0xFF000000u;
  }
  const int fromImage = GraphHandle_CreateFromBaseImagePair(&image, nullptr, 1, 1);
  ASSERT_GE(fromImage, 0);
  ExpectColours(
      fromImage, 5, 3, [](int x, int y) { return GridRgb(4 - x, y); }, "mirrored base image");
  // Left mirrored, the first pixel would hold GridRgb(4, 0). The mask drops the alpha written
  // above.
  EXPECT_EQ(reinterpret_cast<uint32_t*>(image.pixels)[0] & 0xFFFFFF, GridRgb(0, 0))
      << "the caller's image is put back";
  ASSERT_NE(GraphHandle_GetRecord(fromImage, 0)->reloadSource, nullptr);
  EXPECT_NE(GraphHandle_GetRecord(fromImage, 0)->reloadSource->image, nullptr);
  BaseImage_Free(&image);
}

}  // namespace
