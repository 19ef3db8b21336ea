// Reload sources and restoring, and the transfer rules restoring relies on: every handle and
// pixel comes back from its source, derived graphs share one record, a memory source survives its
// caller's buffer, each graph keeps its own transparent-colour choice; transfers never read past
// their images, and a palette without the transparent colour marks no index.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_reload_source.h"
#include "media/graphics/graph_transfer.h"
#include "media/image/base_image_edit.h"
#include "tests/media/graphics/graph_load_support.h"

namespace {

using namespace DiVod;
using namespace GraphLoadSupport;

class GraphRestore : public GraphicsSession {};

TEST_F(GraphRestore, RestoreBringsBackEveryHandleAndPixel) {
  std::vector<unsigned char>* bytes = new std::vector<unsigned char>(FixtureBytes(L"grid.png"));
  const int fromFile = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 0, 0);
  const int mirrored = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 1, 0);
  const int fromMemory =
      GraphHandle_CreateFromMemImage(bytes->data(), static_cast<int>(bytes->size()), nullptr, 0, 1, 0);
  std::vector<int> cells(12, -1);
  ASSERT_EQ(GraphHandle_CreateDividedFromMemImage(bytes->data(), static_cast<int>(bytes->size()), 12, 4, 3,
                                                  10, 10, cells.data(), 1, 0, nullptr, 0),
            0);
  // The records hold copies: the caller's buffer may go.
  std::fill(bytes->begin(), bytes->end(), 0);
  delete bytes;
  const int derived = GraphHandle_DeriveRect(5, 7, 20, 10, fromFile);
  ASSERT_GE(fromFile, 0);
  ASSERT_GE(mirrored, 0);
  ASSERT_GE(fromMemory, 0);
  ASSERT_GE(derived, 0);

  std::vector<int> all = {fromFile, mirrored, fromMemory, derived};
  all.insert(all.end(), cells.begin(), cells.end());
  for (int graph : all) ASSERT_EQ(GraphHandle_FillColor(graph, 1, 2, 3, 255, 0), 0);
  ExpectColours(
      fromFile, 40, 30, [](int, int) { return 0x010203u; }, "wiped");
  const int count = GraphHandle_GetCount();

  GraphicsSystem_RestoreAllGraphs();

  EXPECT_EQ(GraphHandle_GetCount(), count);
  ExpectColours(fromFile, 40, 30, GridRgb, "file");
  ExpectColours(
      mirrored, 40, 30, [](int x, int y) { return GridRgb(39 - x, y); }, "mirrored file");
  ExpectColours(fromMemory, 40, 30, GridRgb, "freed memory source");
  ExpectColours(
      derived, 20, 10, [](int x, int y) { return GridRgb(5 + x, 7 + y); }, "derived");
  for (int j = 0; j < 12; ++j) {
    ExpectColours(
        cells[j], 10, 10, [&](int x, int y) { return GridRgb(j % 4 * 10 + x, j / 4 * 10 + y); },
        "cell " + std::to_string(j));
  }
}

TEST_F(GraphRestore, TenDerivedGraphsShareOneRecord) {
  const int source = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 0, 0);
  ASSERT_GE(source, 0);
  const GraphReloadSource* record = GraphHandle_GetRecord(source, 0)->reloadSource;
  ASSERT_NE(record, nullptr);
  std::vector<int> derived;
  for (int i = 0; i < 10; ++i) {
    derived.push_back(GraphHandle_DeriveRect(i * 3, i, 10, 10, source));
    ASSERT_GE(derived.back(), 0);
    EXPECT_EQ(GraphHandle_GetRecord(derived.back(), 0)->reloadSource, record);
  }
  EXPECT_EQ(record->referenceCount, 11);
  ASSERT_EQ(GraphHandle_Delete(source), 0);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(GraphHandle_Delete(derived[i]), 0);
  GraphHandleData* last = GraphHandle_GetRecord(derived[9], 0);
  ASSERT_EQ(last->reloadSource, record);
  EXPECT_EQ(record->referenceCount, 1);
  EXPECT_EQ(std::wstring(record->fileName), FixturePath(L"grid.png")) << "the full path";
  GraphHandle_FillColor(derived[9], 0, 0, 0, 255, 0);
  GraphicsSystem_RestoreAllGraphs();
  ExpectColours(
      derived[9], 10, 10, [](int x, int y) { return GridRgb(27 + x, 9 + y); }, "the tenth");
}

TEST_F(GraphRestore, AMissingSourceFileIsSkipped) {
  TestSupport::ScratchFolder folder(L"graph_restore");
  const std::wstring copy = folder.File(L"grid.png");
  ASSERT_TRUE(TestSupport::WriteFileBytes(copy, FixtureBytes(L"grid.png")));
  const int gone = GraphHandle_LoadFileWide(copy.c_str(), 1, 0, 0);
  const int kept = GraphHandle_LoadFileWide(FixturePath(L"grid.png").c_str(), 1, 0, 0);
  ASSERT_GE(gone, 0);
  ASSERT_GE(kept, 0);
  ASSERT_EQ(_wremove(copy.c_str()), 0);
  GraphHandle_FillColor(gone, 9, 9, 9, 255, 0);
  GraphHandle_FillColor(kept, 9, 9, 9, 255, 0);
  GraphicsSystem_RestoreAllGraphs();
  ExpectColours(
      gone, 40, 30, [](int, int) { return 0x090909u; }, "source deleted: content stays");
  ExpectColours(kept, 40, 30, GridRgb, "the next graph is still restored");
}

TEST_F(GraphRestore, EachGraphKeepsItsOwnTransparentColourChoice) {
  GraphCreateSetting_SetTransColor(255, 0, 255);
  GraphCreateSetting_SetUseTransColor(0);
  const int unkeyed = GraphHandle_LoadFileWide(FixturePath(L"keyed.png").c_str(), 1, 0, 0);
  GraphCreateSetting_SetUseTransColor(1);
  const int keyed = GraphHandle_LoadFileWide(FixturePath(L"keyed.png").c_str(), 1, 0, 0);
  ASSERT_GE(unkeyed, 0);
  ASSERT_GE(keyed, 0);
  auto usesKey = [](int graph) {
    return GraphHandle_GetRecord(graph, 0)->orig->memImage.base->useTransparentColor;
  };
  EXPECT_EQ(usesKey(unkeyed), 0);
  EXPECT_EQ(usesKey(keyed), 1);
  // Restoring under the opposite setting changes neither.
  GraphCreateSetting_SetUseTransColor(0);
  GraphicsSystem_RestoreAllGraphs();
  EXPECT_EQ(usesKey(keyed), 1);
  GraphCreateSetting_SetUseTransColor(1);
  GraphicsSystem_RestoreAllGraphs();
  EXPECT_EQ(usesKey(unkeyed), 0);
}

TEST_F(GraphRestore, TransfersReadOnlyInsideTheirImages) {
  BASEIMAGE image{}, alpha{};
  ASSERT_EQ(BaseImage_AllocARGB8(8, 8, &image), 0);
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
    const int graph = GraphHandle_CreateBlank(16, 16, 0);
    ASSERT_GE(graph, 0);
    GraphHandle_FillColor(graph, 7, 7, 7, 255, 0);
    EXPECT_EQ(GraphImage_TransferBaseImage(&c.rect, 0, 0, graph, &image, c.alpha, 0, 0, 0, 0), c.result)
        << c.what;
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
    uint32_t transparentValue;
  };
  const Case cases[] = {
      {"black is in no entry", 0, 0, 0, 0xFFFF},
      {"the second entry", 10, 200, 10, 1},
      {"the fourth entry", 250, 250, 250, 3},
  };
  for (const Case& c : cases) {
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
  ASSERT_EQ(GraphImage_ReadRectToBaseImage(graph, &out, nullptr), 0);
  EXPECT_EQ(out.width, 30);
  EXPECT_EQ(out.height, 20);
  EXPECT_EQ(out.format.alphaMask, 0xFF000000u);
  EXPECT_EQ(TestSupport::ImageArgbAt(out, 29, 19) & 0xFFFFFF, 0x0A141Eu);
  BaseImage_Free(&out);
  const IntRect area = {5, 5, 9, 7};
  ASSERT_EQ(GraphImage_ReadRectToBaseImage(graph, &out, &area), 0);
  EXPECT_EQ(out.width, 4);
  EXPECT_EQ(out.height, 2);
  BaseImage_Free(&out);
  BASEIMAGE untouched{};
  EXPECT_EQ(GraphImage_ReadRectToBaseImage(graph + 1, &untouched, nullptr), -1);
  EXPECT_EQ(untouched.pixels, nullptr);
  const IntRect outside = {25, 0, 31, 5};
  EXPECT_EQ(GraphImage_ReadRectToBaseImage(graph, &untouched, &outside), -1);
  EXPECT_EQ(untouched.pixels, nullptr);
}

}  // namespace
