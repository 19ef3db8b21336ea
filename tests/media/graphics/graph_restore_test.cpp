// Reload sources and restoring, and the transfer rules restoring relies on: every handle and
// pixel comes back from its source, derived graphs share one record, a memory source survives its
// caller's buffer, each graph keeps its own transparent-colour choice; transfers never read past
// their images, and a palette without the transparent colour marks no index.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "media/font/font_handle.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/screen_save.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_reload_source.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/transform.h"
#include "media/model/matrix_math.h"
#include "media/image/base_image_edit.h"
#include "media/image/color_value.h"
#include "media/soft/mem_image.h"
#include "media/system/window.h"
#include "tests/media/graphics/graph_load_support.h"

namespace {

using namespace DiVod;
using namespace GraphLoadSupport;

// The cases share one start on the software renderer; each gives back its graphs and the creation
// settings it changed.
class GraphRestore : public SharedGraphicsSession {
 protected:
  // The creation settings outlive a case in the shared session, so a transparent colour set by one
  // case would reach the next. They are put back before the base teardown, and only while the
  // system reports itself started.
  void TearDown() override {
    if (System_State().started == 1) GraphCreateSetting_ResetDefaults();
    SharedGraphicsSession::TearDown();
  }
};

// Cases that change the screen mode or rebuild the device run on a start of their own.
class GraphRestoreFreshStart : public GraphicsSession {
 protected:
  void SetUp() override {
    // The library the shared cases use is ended first, so that the base SetUp starts a new one and
    // the mode changes made here can't reach those cases.
    TestSupport::EndSharedLibrary();
    GraphicsSession::SetUp();
  }
};

TEST_F(GraphRestore, RestoreBringsBackEveryHandleAndPixel) {
  // Held on the heap so that the case can give the buffer back before the restore; a local vector
  // would live to the end of the case and prove less.
  std::vector<unsigned char>* bytes = new std::vector<unsigned char>(FixtureBytes(L"grid.png"));
  const int fromFile = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 0, 0);
  // This load differs from the one above in its third argument alone. The picture is expected
  // mirrored left to right, and the restore has to mirror it again because the file holds it
  // unmirrored.
  const int mirrored = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 1, 0);
  const int fromMemory =
      GraphHandle_CreateFromMemImage(bytes->data(), static_cast<int>(bytes->size()), nullptr, 0, 1, 0);
  std::vector<int> cells(12, -1);
  // Twelve cells in 4 columns and 3 rows of 10 x 10 pixels cover the 40 x 30 grid exactly, so each
  // grid pixel belongs to one cell.
  ASSERT_EQ(GraphHandle_CreateDividedFromMemImage(bytes->data(), static_cast<int>(bytes->size()), 12, 4, 3,
                                                  10, 10, cells.data(), 1, 0, nullptr, 0),
            0);
  // The records hold copies: the caller's buffer may go.
  std::fill(bytes->begin(), bytes->end(), 0);
  delete bytes;
  // Pixel (0, 0) of this graph is grid pixel (5, 7) and its last pixel (19, 9) is grid pixel (24,
  // 16), well inside the source.
  const int derived = GraphHandle_DeriveRect(5, 7, 20, 10, fromFile);
  ASSERT_GE(fromFile, 0);
  ASSERT_GE(mirrored, 0);
  ASSERT_GE(fromMemory, 0);
  ASSERT_GE(derived, 0);

  std::vector<int> all = {fromFile, mirrored, fromMemory, derived};
  all.insert(all.end(), cells.begin(), cells.end());
  // Every graph is overwritten first, so a grid pixel found later can only have come from the
  // restore.
  for (int graph : all) ASSERT_EQ(GraphHandle_FillColor(graph, 1, 2, 3, 255, 0), 0);
  // Shows that the wipe took effect. If the fill did nothing, the checks after the restore would
  // pass without any restoring.
  ExpectColours(
      fromFile, 40, 30, [](int, int) { return 0x010203u; }, "wiped");
  // Taken before the restore, so that a restore which made new handles or dropped old ones would
  // change the number.
  const int count = GraphHandle_GetCount();

  GraphicsSystem_RestoreAllGraphs();

  EXPECT_EQ(GraphHandle_GetCount(), count);
  ExpectColours(fromFile, 40, 30, GridRgb, "file");
  // Column x of the mirrored graph shows grid column 39 - x, so x = 0 shows column 39 and x = 39
  // shows column 0.
  ExpectColours(
      mirrored, 40, 30, [](int x, int y) { return GridRgb(39 - x, y); }, "mirrored file");
  ExpectColours(fromMemory, 40, 30, GridRgb, "freed memory source");
  ExpectColours(
      derived, 20, 10, [](int x, int y) { return GridRgb(5 + x, 7 + y); }, "derived");
  // Cells are numbered row by row: cell 6 is column 6 % 4 = 2 and row 6 / 4 = 1, so its pixel (0,
  // 0) is grid pixel (20, 10).
  for (int j = 0; j < 12; ++j) {
    ExpectColours(
        cells[j], 10, 10, [&](int x, int y) { return GridRgb(j % 4 * 10 + x, j / 4 * 10 + y); },
        "cell " + std::to_string(j));
  }
}

TEST_F(GraphRestore, TenDerivedGraphsShareOneRecord) {
  const int source = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 0, 0);
  ASSERT_GE(source, 0);
  // A plain pointer that holds no reference of its own. It stays usable below because at least one
  // graph sharing the record is alive whenever it is read.
  const GraphReloadSource* record = GraphHandle_GetRecord(source, 0)->reloadSource;
  ASSERT_NE(record, nullptr);
  std::vector<int> derived;
  for (int i = 0; i < 10; ++i) {
    // Each rectangle lies elsewhere, so a shared record must not mean shared coordinates. The last
    // one, i = 9, starts at (27, 9) and ends before (37, 19), still inside the 40 x 30 source.
    derived.push_back(GraphHandle_DeriveRect(i * 3, i, 10, 10, source));
    ASSERT_GE(derived.back(), 0);
    EXPECT_EQ(GraphHandle_GetRecord(derived.back(), 0)->reloadSource, record);
  }
  // One reference for the loaded graph and one for each of the ten derived graphs.
  EXPECT_EQ(record->referenceCount, 11);
  ASSERT_EQ(GraphHandle_Delete(source), 0);
  // Together with the source this gives back ten of the eleven references. The tenth derived graph
  // is left as the sole holder, and the record must not go before it does.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(GraphHandle_Delete(derived[i]), 0);
  GraphHandleData* last = GraphHandle_GetRecord(derived[9], 0);
  ASSERT_EQ(last->reloadSource, record);
  EXPECT_EQ(record->referenceCount, 1);
  EXPECT_EQ(std::wstring(record->fileName), FixturePath(L"grid.png")) << "the full path";
  // The graph that was loaded from the file is gone by now, so the restore has to reach the file
  // through the derived graph's share of the record.
  GraphHandle_FillColor(derived[9], 0, 0, 0, 255, 0);
  GraphicsSystem_RestoreAllGraphs();
  ExpectColours(
      derived[9], 10, 10, [](int x, int y) { return GridRgb(27 + x, 9 + y); }, "the tenth");
}

TEST_F(GraphRestore, AMissingSourceFileIsSkipped) {
  TestSupport::ScratchFolder folder(L"graph_restore");
  const std::wstring copy = folder.File(L"grid.png");
  // The case works on its own copy of the picture because it deletes the file; the fixture itself
  // must stay for the other cases.
  ASSERT_TRUE(TestSupport::WriteFileBytes(copy, FixtureBytes(L"grid.png")));
  const int gone = GraphHandle_LoadFileWide(copy.c_str(), 1, 0, 0);
  const int kept = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 0, 0);
  ASSERT_GE(gone, 0);
  ASSERT_GE(kept, 0);
  // The file goes after the load has succeeded, so the restore is the first step to find it
  // missing.
  ASSERT_EQ(_wremove(copy.c_str()), 0);
  GraphHandle_FillColor(gone, 9, 9, 9, 255, 0);
  // Both graphs get the same grey, so the one that keeps it and the one that gets its grid back
  // are easy to tell apart.
  GraphHandle_FillColor(kept, 9, 9, 9, 255, 0);
  GraphicsSystem_RestoreAllGraphs();
  ExpectColours(
      gone, 40, 30, [](int, int) { return 0x090909u; }, "source deleted: content stays");
  ExpectColours(kept, 40, 30, GridRgb, "the next graph is still restored");
}

TEST_F(GraphRestore, EachGraphKeepsItsOwnTransparentColourChoice) {
  GraphCreateSetting_SetTransColor(255, 0, 255);
  // The use flag is switched between two loads of the same file. Colour and file are equal for
  // both graphs, which leaves the flag at load time as the one difference.
  GraphCreateSetting_SetUseTransColor(0);
  const int unkeyed = GraphHandle_LoadFileWide(FixturePath(L"keyed.png").c_str(), 1, 0, 0);
  GraphCreateSetting_SetUseTransColor(1);
  const int keyed = GraphHandle_LoadFileWide(FixturePath(L"keyed.png").c_str(), 1, 0, 0);
  ASSERT_GE(unkeyed, 0);
  ASSERT_GE(keyed, 0);
  // Reads the flag from the memory image behind the graph, where the choice is stored, and not
  // from the creation settings.
  auto usesKey = [](int graph) {
    return GraphHandle_GetRecord(graph, 0)->orig->memImage.base->useTransparentColor;
  };
  EXPECT_EQ(usesKey(unkeyed), 0);
  EXPECT_EQ(usesKey(keyed), 1);
  // Restoring under the opposite setting changes neither.
  GraphCreateSetting_SetUseTransColor(0);
  GraphicsSystem_RestoreAllGraphs();
  // A restore that took the current setting would show on the graph whose own choice is the
  // opposite one: the keyed graph while the setting is 0, the unkeyed graph while it is 1.
  EXPECT_EQ(usesKey(keyed), 1);
  GraphCreateSetting_SetUseTransColor(1);
  GraphicsSystem_RestoreAllGraphs();
  EXPECT_EQ(usesKey(unkeyed), 0);
}

TEST_F(GraphRestore, TransfersReadOnlyInsideTheirImages) {
  BASEIMAGE image{}, alpha{};
  ASSERT_EQ(BaseImage_AllocARGB8(8, 8, &image), 0);
  // The alpha image is smaller than the colour image on purpose: a transfer that took its size
  // from the colour image alone would read past the 4 x 4 alpha pixels.
  ASSERT_EQ(BaseImage_AllocARGB8(4, 4, &alpha), 0);
  BaseImage_Fill(&image, 200, 100, 50, 255);
  BaseImage_Fill(&alpha, 255, 255, 255, 255);
  struct Case {
    const char* what;
    IntRect rect;
    const BASEIMAGE* alpha;
    int result;
    int writtenWidth, writtenHeight;  // at the graph's (0, 0)
  };
  // Right and bottom are exclusive. {4, 0, 12, 8} asks for 8 columns from x = 4, but the image
  // ends at 8, so 4 columns are written. A part beyond the right or bottom edge is cut off and
  // still succeeds, even when nothing is left, while a negative left or top fails and writes
  // nothing.
  const Case cases[] = {
      {"inside", {0, 0, 8, 8}, nullptr, 0, 8, 8},
      {"empty", {3, 3, 3, 9}, nullptr, 0, 0, 0},
      {"past the right edge: clipped", {4, 0, 12, 8}, nullptr, 0, 4, 8},
      {"past the bottom edge: clipped", {0, 4, 8, 20}, nullptr, 0, 8, 4},
      {"wholly outside", {9, 0, 12, 8}, nullptr, 0, 0, 0},
      {"clipped to the smaller alpha image", {0, 0, 8, 8}, &alpha, 0, 4, 4},
      {"negative left: refused", {-2, 0, 6, 8}, nullptr, -1, 0, 0},
      {"negative top: refused", {0, -1, 6, 8}, nullptr, -1, 0, 0},
  };
  for (const Case& c : cases) {
    // A new graph for each case, larger than the image and filled with one grey, so that no case
    // sees pixels written by the case before it.
    const int graph = GraphHandle_CreateBlank(16, 16, 0);
    ASSERT_GE(graph, 0);
    GraphHandle_FillColor(graph, 7, 7, 7, 255, 0);
    EXPECT_EQ(GraphImage_TransferBaseImage(&c.rect, 0, 0, graph, &image, c.alpha, 0, 0, 0, 0), c.result)
        << c.what;
    // All 256 pixels are compared, so a write outside the expected area fails as much as a missing
    // one. 0xC86432 is the image's 200, 100, 50 and 0x070707 the grey from before.
    ExpectColours(
        graph, 16, 16,
        [&](int x, int y) { return x < c.writtenWidth && y < c.writtenHeight ? 0xC86432u : 0x070707u; },
        c.what);
    GraphHandle_Delete(graph);
  }
  BaseImage_Free(&image);
  BaseImage_Free(&alpha);
}

TEST_F(GraphRestore, APaletteWithoutTheTransparentColourMarksNoIndex) {
  struct Case {
    const char* what;
    int red, green, blue;
    // An index into the palette, not a packed colour. 0xFFFF lies above every index a PNG palette
    // can have (0 to 255), whereas 0 for "not found" would make the first entry transparent.
    uint32_t transparentValue;
  };
  const Case cases[] = {
      {"black is in no entry", 0, 0, 0, 0xFFFF},
      {"the second entry", 10, 200, 10, 1},
      {"the fourth entry", 250, 250, 250, 3},
  };
  for (const Case& c : cases) {
    // The colour has to be set before the load, since the index is looked up for the graph being
    // made.
    GraphCreateSetting_SetTransColor(c.red, c.green, c.blue);
    const int graph = GraphHandle_LoadFileWide(FixturePath(L"palette.png").c_str(), 1, 0, 0);
    ASSERT_GE(graph, 0) << c.what;
    const MemImgBase* base = GraphHandle_GetRecord(graph, 0)->orig->memImage.base;
    ASSERT_TRUE(base->paletteFlag) << c.what << ": a palette memory image";
    EXPECT_EQ(base->transparentColor, c.transparentValue) << c.what;
  }
}

TEST_F(GraphRestore, ReadRectGivesAnArgbImageOrNothing) {
  const int graph = GraphHandle_CreateBlank(30, 20, 0);
  ASSERT_GE(graph, 0);
  GraphHandle_FillColor(graph, 10, 20, 30, 255, 0);
  BASEIMAGE out{};
  // A null rectangle asks for the whole graph, hence the 30 x 20 result.
  ASSERT_EQ(GraphImage_ReadRectToBaseImage(graph, &out, nullptr), 0);
  EXPECT_EQ(out.width, 30);
  EXPECT_EQ(out.height, 20);
  EXPECT_EQ(out.format.alphaMask, 0xFF000000u);
  // The last pixel is the one that a wrong pitch or size would miss. Alpha is masked off, and
  // 0x0A141E is the fill colour 10, 20, 30.
  EXPECT_EQ(TestSupport::ImageArgbAt(out, 29, 19) & 0xFFFFFF, 0x0A141Eu);
  // The same variable receives the next read, so the first image has to be given back before that.
  BaseImage_Free(&out);
  // Right and bottom are exclusive: 9 - 5 gives 4 columns and 7 - 5 gives 2 rows.
  const IntRect area = {5, 5, 9, 7};
  ASSERT_EQ(GraphImage_ReadRectToBaseImage(graph, &out, &area), 0);
  EXPECT_EQ(out.width, 4);
  EXPECT_EQ(out.height, 2);
  BaseImage_Free(&out);
  // Starts out zeroed, so a null pixel pointer after a refused read shows that the caller got
  // nothing it would have to free.
  BASEIMAGE untouched{};
  EXPECT_EQ(GraphImage_ReadRectToBaseImage(graph + 1, &untouched, nullptr), -1);
  EXPECT_EQ(untouched.pixels, nullptr);
  // One column too many: 31 against a width of 30. Reading from a graph refuses such a rectangle,
  // where the transfer into a graph clips it.
  const IntRect outside = {25, 0, 31, 5};
  EXPECT_EQ(GraphImage_ReadRectToBaseImage(graph, &untouched, &outside), -1);
  EXPECT_EQ(untouched.pixels, nullptr);
}

// What a restore function saw: how often it ran and whether loading was asynchronous meanwhile.
int restoreRuns = 0;
// Starts at neither 0 nor 1, so the check for 0 can't pass unless the callback has run.
int asyncSeenInRestore = -1;
// Notes the loading state before it restores, then does the restoring itself. The loaded graphs in
// the mode change case are expected to have their pixels afterwards, so the last call belongs to
// the callback's job.
void CountingRestore() {
  ++restoreRuns;
  asyncSeenInRestore = System_IsAsyncLoadOn();
  GraphicsSystem_RestoreAllGraphs();
}

TEST_F(GraphRestoreFreshStart, AModeChangeAndARebuildKeepEveryHandleAndPixel) {
  const int fromFile = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 0, 0);
  const int derived = GraphHandle_DeriveRect(5, 7, 20, 10, fromFile);
  // Made without a file or image, so there is no source to reload; its pixels have to be carried
  // over the change by other means.
  const int blank = GraphHandle_CreateBlank(16, 8, 1);
  const int internal = GraphHandle_CreateBlank(4, 4, 1);
  ASSERT_GE(fromFile, 0);
  ASSERT_GE(derived, 0);
  ASSERT_GE(blank, 0);
  ASSERT_GE(internal, 0);
  GraphHandle_FillColor(blank, 0x12, 0x34, 0x56, 255, 0);
  // The flag is set by hand on an ordinary graph, which turns it into one the mode change is
  // expected to drop while the other three stay.
  GraphHandle_GetRecord(internal, 0)->libraryInternal = 1;
  // The counters are globals shared by the cases of this file, so each case that counts starts
  // from zero.
  restoreRuns = 0;
  ASSERT_EQ(0, GraphicsConfig_SetRestoreCallback(CountingRestore));
  // Loading is made asynchronous so that the callback can tell whether the mode change turned it
  // off. A restore that returned before its graphs were filled would leave the checks below
  // reading old pixels.
  System_SetAsyncLoadOn(1);

  struct Step {
    const char* name;
    std::function<int()> run;
    int width, height;
  };
  const Step steps[] = {
      {"640 x 480 to 800 x 600", [] { return GraphicsConfig_SetScreenMode(800, 600, 32, 60); }, 800, 600},
      {"800 x 600 back to 640 x 480", [] { return GraphicsConfig_SetScreenMode(640, 480, 32, 60); }, 640, 480},
  };
  // Counts the expected calls over both steps: 1 after the first change and 2 after the second, so
  // an extra or missing call shows in the step where it happens.
  int runs = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_EQ(0, step.run());
    EXPECT_EQ(++runs, restoreRuns) << "the restore function runs once";
    EXPECT_EQ(0, asyncSeenInRestore) << "with loading off";
    EXPECT_EQ(1, System_IsAsyncLoadOn()) << "and loading is on again after it";
    EXPECT_EQ(step.width, g_GraphicsSystem.screenImages[SoftScreen_Main].width);
    EXPECT_EQ(step.height, g_GraphicsSystem.screenImages[SoftScreen_Main].height);
    EXPECT_EQ(step.width, g_GraphicsSystem.drawTarget.area.right) << "the draw area covers the new screen";
    EXPECT_EQ(0, GraphHandle_IsValid(internal)) << "the library's internal graph is dropped";
    // Compared after each step, so the second change also has to keep what the first one brought
    // through.
    ExpectColours(fromFile, 40, 30, GridRgb, "the loaded graph");
    ExpectColours(
        derived, 20, 10, [](int x, int y) { return GridRgb(5 + x, 7 + y); }, "the derived graph");
    ExpectColours(
        blank, 16, 8, [](int, int) { return 0x123456u; }, "a graph without a source keeps its pixels");
  }
  // Loading mode and callback are reset by the case itself, so that neither is left behind for
  // whatever runs next.
  System_SetAsyncLoadOn(0);
  GraphicsConfig_SetRestoreCallback(nullptr);
}

// Back into exclusive full screen the software renderer makes its DirectDraw object and the
// display mode again, nothing more: its screens, its mask and its graphs are memory images the
// device loss never touched, so what was drawn into them stays and no restore runs.
TEST_F(GraphRestoreFreshStart, ARebuildAtTheSameModeKeepsTheScreensTheMaskAndWhatWasDrawn) {
  const int fromFile = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 0, 0);
  ASSERT_GE(fromFile, 0);
  // The loaded picture is painted over on purpose. A restore from the file would bring the grid
  // back, so finding this colour later proves that none took place.
  ASSERT_EQ(GraphHandle_FillColor(fromFile, 0x21, 0x43, 0x65, 255, 0), 0);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(Draw2D_FillBox(10, 10, 20, 20, 0x00FF8040u), 0);
  // Reads the colour back through the drawing interface. The later checks compare with these
  // readings and not with 0xFF8040, so they don't depend on how precisely the screen stores a
  // colour.
  const auto pixel = [](int x, int y) {
    uint32_t colour = 0;
    EXPECT_EQ(0, DrawScreen_GetPixel(x, y, &colour));
    return colour;
  };
  const uint32_t drawn = pixel(15, 15);
  const uint32_t background = pixel(30, 30);
  // (15, 15) lies inside the box and (30, 30) outside. If both read the same, the comparisons
  // after the rebuild would prove nothing.
  ASSERT_NE(drawn, background);
  // Made after the drawing: a full mask hides every later draw.
  ASSERT_EQ(MaskScreen_Create(), 0);
  ASSERT_EQ(MaskScreen_Fill(1), 0);
  const MEMIMG& screen = g_GraphicsSystem.screenImages[SoftScreen_Main];
  // The address is copied out before the rebuild. The reference above follows the live structure
  // and would show a new buffer as well, so it can't serve for the comparison.
  const void* const screenPixels = screen.pixels;
  restoreRuns = 0;
  ASSERT_EQ(0, GraphicsConfig_SetRestoreCallback(CountingRestore));

  ASSERT_EQ(0, GraphicsSystem_RebuildDevice_PF(0, -1, -1, -1, -1));
  EXPECT_EQ(0, restoreRuns) << "nothing was lost, so nothing is restored";
  EXPECT_EQ(screenPixels, g_GraphicsSystem.screenImages[SoftScreen_Main].pixels) << "the same screen";
  EXPECT_EQ(drawn, pixel(15, 15)) << "the drawing on the screen";
  EXPECT_EQ(background, pixel(30, 30));
  ExpectColours(
      fromFile, 40, 30, [](int, int) { return 0x214365u; }, "what was drawn into a loaded graph");
  ASSERT_NE(g_MaskScreen.maskBuffer, nullptr);
  int maskedBytes = 0;
  // Rows are found by the mask's pitch, which need not equal the width. All 640 x 480 = 307200
  // visible bytes must hold 0xff, the value the fill with 1 leaves.
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) maskedBytes += g_MaskScreen.maskBuffer[y * g_MaskScreen.pitch + x] == 0xff;
  }
  EXPECT_EQ(640 * 480, maskedBytes) << "the mask pattern";

  MaskScreen_Delete();
  GraphicsConfig_SetRestoreCallback(nullptr);
}

struct DefaultFontInfo {
  // Most fields start at -1, so one that the query leaves unset stands out from a real value such
  // as 0.
  wchar_t face[256] = {};
  int size = 0, thickness = 0, type = -1, charSet = -1, edgeSize = -1, italic = -1, spacing = -1;
};

// Handle -2 names the default font. The spacing has a query of its own, so two calls make up one
// record. The first is checked with EXPECT because ASSERT can't be used in a function that returns
// a value.
DefaultFontInfo ReadDefaultFont() {
  DefaultFontInfo font;
  EXPECT_EQ(0, Font_GetHandleInfo(font.face, &font.size, &font.thickness, -2, &font.type, &font.charSet,
                                  &font.edgeSize, &font.italic));
  font.spacing = Font_GetHandleSpacing(-2);
  return font;
}

TEST_F(GraphRestoreFreshStart, AModeChangeKeepsTheDefaultFontAndTakesNoDroppedFiles) {
  ASSERT_EQ(0, Font_SetDefaultStateW(L"IPAGothic", 24, 3, DX_FONTTYPE_NORMAL, 1, 1, 1));
  ASSERT_EQ(0, Font_SetDefaultSpacing(5));
  ASSERT_EQ(1, Font_IsValidHandle(Font_GetDefaultHandle()));
  const DefaultFontInfo before = ReadDefaultFont();
  // Confirms that the font set above is the one being read; two equal readings of some other font
  // would also pass the comparison at the end.
  ASSERT_EQ(24, before.size);
  HWND main = static_cast<HWND>(Window_GetMainHandle());
  // Turns file dropping on, which sets the WS_EX_ACCEPTFILES style checked next. Only then does
  // the missing style at the end show that the mode change cleared it.
  DragAcceptFiles(main, TRUE);
  ASSERT_NE(0, GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  ASSERT_EQ(0, GraphicsConfig_SetScreenMode(800, 600, 32, 60));

  // Asked through -2 and not through a handle number saved earlier, so the check holds for
  // whichever font is the default after the change.
  ASSERT_EQ(1, Font_IsValidHandle(-2)) << "the default font is there after the change";
  const DefaultFontInfo after = ReadDefaultFont();
  EXPECT_STREQ(before.face, after.face);
  EXPECT_EQ(before.size, after.size);
  EXPECT_EQ(before.thickness, after.thickness);
  EXPECT_EQ(before.type, after.type);
  EXPECT_EQ(before.charSet, after.charSet);
  EXPECT_EQ(before.edgeSize, after.edgeSize);
  EXPECT_EQ(before.italic, after.italic);
  EXPECT_EQ(5, after.spacing);
  EXPECT_EQ(0, GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)
      << "the window takes no dropped files";
}

TEST_F(GraphRestoreFreshStart, ARebuildKeepsTheDrawAreaAndTheMatrices) {
  // An area smaller than the screen on every side, so a device restore that reset it to the full
  // screen would be noticed.
  DrawState_SetDrawArea(10, 20, 300, 200);
  Mat4D view = kMat4DIdentity;
  view.m[3][0] = 12.5;
  view.m[3][2] = -40.0;
  ASSERT_EQ(0, Transform_SetViewMatrix(&view));
  // A copy by value taken before the restore; a reference would compare the matrix with itself.
  const Mat4D projection = g_GraphicsSystem.transform.matrices.projection;
  ASSERT_EQ(0, GraphicsSystem_RestoreDevice());
  const IntRect expected = {10, 20, 300, 200};
  EXPECT_EQ(0, std::memcmp(&expected, &g_GraphicsSystem.drawTarget.area, sizeof(IntRect)));
  // Compared byte by byte, so the matrix has to come back exactly and not merely close to what was
  // set.
  EXPECT_EQ(0, std::memcmp(&view, &g_GraphicsSystem.transform.matrices.view, sizeof(Mat4D)));
  EXPECT_EQ(0, std::memcmp(&projection, &g_GraphicsSystem.transform.matrices.projection, sizeof(Mat4D)));
}

TEST_F(GraphRestoreFreshStart, ThirtyTwoToSixteenBitsRefillsFromTheSources) {
  // With no callback registered, the refill checked below has to come from the mode change itself.
  ASSERT_EQ(0, GraphicsConfig_SetRestoreCallback(nullptr));
  const int graph = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 0, 0, 0);
  ASSERT_GE(graph, 0);
  // Painted over before the change, so converting the old pixels to 16 bits would give grey; the
  // grid can only come from the file.
  GraphHandle_FillColor(graph, 9, 9, 9, 255, 0);
  ASSERT_EQ(0, GraphicsConfig_SetScreenMode(640, 480, 16, 60));
  EXPECT_EQ(16, ScreenMode_GetColorBitDepth());
  const MEMIMG& image = GraphHandle_GetRecord(graph, 0)->memImage;
  // An ASSERT, because the loop below reads two bytes per pixel and would misread an image of any
  // other colour type.
  ASSERT_EQ(MemImgColor_16, image.base->colorType) << "set up again in the new colour type";
  EXPECT_EQ(MemImgColor_16, g_GraphicsSystem.screenImages[SoftScreen_Main].base->colorType);
  int wrong = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      uint16_t value = 0;
      std::memcpy(&value, image.pixels + y * image.base->pitch + x * 2, 2);
      const uint32_t rgb = GridRgb(x, y);
      // The grid colour is packed with the image's own colour data, so the case doesn't fix how
      // the 16 bits are shared among red, green and blue.
      const uint32_t expected = ColorData_PackColor(image.base->colorData, rgb >> 16, (rgb >> 8) & 0xFF,
                                                    rgb & 0xFF, 255);
      // The counter moves on a mismatch alone. The first three wrong pixels are reported and the
      // rest only counted, so one broken row pitch doesn't print 1200 messages.
      if (value != expected && wrong++ < 3) {
        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << value;
      }
    }
  }
}

}  // namespace
