// The fallback font: with GDI unable to make any font, the default font comes from the built-in
// font data image and draws the built-in pictures of codes 0-127, compared here with the
// committed glyph text they were made from (tools/fontdata/fallback_glyphs.txt).
#include "media/font/font_fallback.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/base/thread.h"
#include "media/font/font_gdi.h"
#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/graphics/graph_handle.h"
#include "media/soft/mem_image.h"
#include "media/soft/mem_image_blit.h"
#include "media/system/system_core.h"
#include "tests/media/graphics/draw_test_graphs.h"
#include "tests/support/font_platform_faults.h"
#include "tests/support/library_session.h"
#include "tests/support/source_folder.h"

using namespace DiVod;

namespace {

// Rows of '#' and '.' of one code's cell.
std::vector<std::string> ReferenceCell(int code) {
  std::ifstream file(TestSupport::SourceFolder() + "\\tools\\fontdata\\fallback_glyphs.txt");
  std::string line;
  const std::string header = "code " + std::to_string(code);
  while (std::getline(file, line)) {
    if (line != header) continue;
    std::vector<std::string> rows;
    for (int y = 0; y < 16 && std::getline(file, line); ++y) rows.push_back(line);
    return rows;
  }
  return {};
}

class FallbackFont : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestSupport::SetFontCreationFailure(1);
    ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle("font_fallback_test"));
  }
  static void TearDownTestSuite() {
    Library_End();
    TestSupport::SetFontCreationFailure(0);
  }
  // Each case leaves the fallback font as the suite's start made it: GDI failing again and the
  // fonts of the case deleted, so the next use makes the fallback font anew.
  void TearDown() override {
    TestSupport::SetFontCreationFailure(1);
    Font_DeleteAll();
  }
};

TEST_F(FallbackFont, DrawingAShowsPictureCell65AndAdvancesEight) {
  ASSERT_EQ(0, DrawTest::SetUpSoftScreens(64, 48));
  MEMIMG& screen = g_GraphicsSystem.screenImages[SoftScreen_Main];
  MemImg_FillArea(&screen, nullptr, 0);
  FontHandleData* font = Font_GetHandleData(-2);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->fromFontData, 1);
  EXPECT_EQ(Font_State().defaults.defaultIsFallback, 1);
  EXPECT_EQ(Font_GetTextWidthW(L"A", 0, -1, -2, 0), 8);
  EXPECT_EQ(Font_GetTextWidthW(L"Hi!", 0, -1, -2, 0), 24);

  ASSERT_EQ(0, Font_DrawTextW(10, 20, L"A", -1, 0x00FF00, -2, 0, 0));
  const std::vector<std::string> cell = ReferenceCell(65);
  ASSERT_EQ(cell.size(), 16u);
  int differing = 0, ink = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool inCell = x >= 10 && x < 18 && y >= 20 && y < 36;
      const bool expectedInk = inCell && cell[y - 20][x - 10] == '#';
      const uint32_t got = DrawTest::Pixel(screen, x, y) & 0xFFFFFF;
      differing += got != (expectedInk ? 0xFFFFFFu : 0u) ? 1 : 0;
      ink += expectedInk ? 1 : 0;
    }
  }
  EXPECT_GT(ink, 10);
  EXPECT_EQ(differing, 0);
}

// The fallback font maps every code from 0 to 127 to its cell's graph, code 0 (an empty text)
// included, each 8 x 16 and advancing 8.
TEST_F(FallbackFont, MapsEveryCodeFrom0To127ToItsCell) {
  FontHandleData* font = Font_GetHandleData(-2);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->imageGlyphCount, 128);
  for (int code = 0; code < 128; ++code) {
    const FontGlyphSlot& entry = font->imageGlyphs[code];
    EXPECT_EQ(entry.code, static_cast<uint32_t>(code));
    EXPECT_EQ(entry.isImage, 1) << "code " << code;
    EXPECT_EQ(entry.advance, 8) << "code " << code;
    EXPECT_EQ(entry.width, 8) << "code " << code;
    EXPECT_EQ(entry.height, 16) << "code " << code;
    EXPECT_GE(entry.slotIndex, 0) << "code " << code;
  }
}

// The layout core's transparency flag reaches the image glyphs: without it the picture's
// transparent pixels cover the target too, so the whole 8 x 16 cell is written over the grey.
TEST_F(FallbackFont, ImageGlyphsLeaveOutTheirTransparentPixelsOnlyWhenAsked) {
  FontHandleData* font = Font_GetHandleData(-2);
  ASSERT_NE(font, nullptr);
  MEMIMG image = {};
  ASSERT_EQ(MemImg_SetupOfType(&image, 32, 32, MemImgColor_32), 0);
  const int clip[4] = {0, 0, 32, 32};
  int written[2] = {};
  for (int transparent : {0, 1}) {
    MemImg_FillArea(&image, nullptr, 0x123456);
    ASSERT_GE(Font_DrawTextCore(1, 4, 4, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, L"A", -1, 0xFFFFFF, &image, clip,
                                transparent, font, 0, 0, nullptr),
              0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        written[transparent] += (DrawTest::Pixel(image, x, y) & 0xFFFFFF) != 0x123456;
  }
  MemImg_Release(&image);
  EXPECT_EQ(written[0], 8 * 16) << "the whole cell";
  EXPECT_GT(written[1], 10);
  EXPECT_LT(written[1], 8 * 16) << "only the ink";
}

TEST_F(FallbackFont, IsKeptWhileTheSettingsChange) {
  const int before = Font_GetDefaultHandle();
  ASSERT_GE(before, 0);
  Font_SetDefaultSize(24);
  ASSERT_NE(Font_GetHandleData(-2), nullptr);
  EXPECT_EQ(Font_GetDefaultHandle(), before);
  EXPECT_EQ(Font_GetHandleData(-2)->fromFontData, 1);
}

// GDI back, the fallback font still serves until the engine resets its fonts; after that the
// default font is asked of GDI again and the default settings count once more.
TEST_F(FallbackFont, AResetWithGdiBackLetsTheDefaultSettingsWorkAgain) {
  ASSERT_EQ(Font_GetHandleData(-2)->fromFontData, 1);
  TestSupport::SetFontCreationFailure(0);
  Font_SetDefaultSize(24);
  ASSERT_NE(Font_GetHandleData(-2), nullptr);
  EXPECT_EQ(Font_GetHandleData(-2)->fromFontData, 1) << "kept until a reset";

  for (const bool reinitialize : {false, true}) {
    SCOPED_TRACE(reinitialize ? "Font_Reinitialize" : "Font_DeleteAll");
    TestSupport::SetFontCreationFailure(1);
    Font_DeleteAll();
    ASSERT_EQ(Font_GetHandleData(-2)->fromFontData, 1) << "GDI still failing: the fallback font again";
    TestSupport::SetFontCreationFailure(0);
    if (reinitialize) {
      Font_Reinitialize(0);
    } else {
      Font_DeleteAll();
    }
    EXPECT_EQ(Font_State().defaults.defaultIsFallback, 0);
    FontHandleData* font = Font_GetHandleData(-2);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fromFontData, 0);
    ASSERT_EQ(Font_SetDefaultSize(20), 0);
    EXPECT_EQ(Font_GetHandleData(-2)->size, 20);
    EXPECT_EQ(Font_GetHandleData(-2)->fromFontData, 0);
  }
  TestSupport::SetFontCreationFailure(1);
}

// Made while asynchronous loading is on, the fallback font is loaded like any font-data font made
// then: its set-up is queued to a loader thread, whose end of the load the handle reports (the
// callback is set here as the font handle is made), and waited for before its pictures are added.
int finishedLoads = 0;
uint32_t finishingThread = 0;
HandleInitCallback fontInit = nullptr;

void CountFinishedLoad(HandleId, intptr_t) {
  ++finishedLoads;
  finishingThread = Thread_GetCurrentId();
}

void WatchTheLoad(HandleHeader* record) {
  fontInit(record);
  record->loadFinished = CountFinishedLoad;
}

TEST_F(FallbackFont, IsSetUpByALoaderThreadWhileAsynchronousLoadingIsOn) {
  finishedLoads = 0;
  fontInit = HandleTypeTable[HandleType_Font].initCallback;
  HandleTypeTable[HandleType_Font].initCallback = WatchTheLoad;
  System_SetAsyncLoadOn(1);
  Font_DeleteAll();  // the default font is made again: GDI fails, so the fallback font
  FontHandleData* font = Font_GetHandleData(-2);
  System_SetAsyncLoadOn(0);
  HandleTypeTable[HandleType_Font].initCallback = fontInit;
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->fromFontData, 1);
  EXPECT_EQ(Font_State().defaults.defaultIsFallback, 1);
  EXPECT_EQ(finishedLoads, 1) << "one queued load ended: the fallback font's";
  EXPECT_NE(finishingThread, Thread_GetCurrentId()) << "set up by a loader thread";
  EXPECT_EQ(font->header.pendingLoads, 0);
  EXPECT_EQ(Font_GetTextWidthW(L"Hi!", 0, -1, -2, 0), 24) << "its pictures were added after the load";
}

// The fallback font is kept only while its glyph graphs live: without them the next use asks GDI.
TEST_F(FallbackFont, IsGivenUpWhenItsGlyphGraphsAreGone) {
  ASSERT_EQ(Font_GetHandleData(-2)->fromFontData, 1);
  const int graph = Font_GetHandleData(-2)->imageGlyphs[0].slotIndex;
  ASSERT_EQ(GraphHandle_Delete(graph), 0);
  ASSERT_EQ(Font_FallbackGlyphsExist(), 0);
  TestSupport::SetFontCreationFailure(0);
  FontHandleData* font = Font_GetHandleData(-2);
  TestSupport::SetFontCreationFailure(1);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->fromFontData, 0);
  EXPECT_EQ(Font_State().defaults.defaultIsFallback, 0);
}

// Made again after one of its glyph graphs was deleted, the fallback font's set of 128 graphs
// replaces the old set whole: the old set's 127 survivors are deleted, not left behind.
TEST_F(FallbackFont, AGlyphSetMadeAgainLeavesNoGraphsOfTheOldSet) {
  ASSERT_EQ(Font_GetHandleData(-2)->fromFontData, 1);
  const int graphsWithTheSet = GraphHandle_GetCount();
  ASSERT_EQ(GraphHandle_Delete(Font_GetHandleData(-2)->imageGlyphs[65].slotIndex), 0);
  ASSERT_EQ(GraphHandle_GetCount(), graphsWithTheSet - 1);
  FontHandleData* font = Font_GetHandleData(-2);  // GDI still failing: the fallback font again
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->fromFontData, 1);
  EXPECT_EQ(Font_FallbackGlyphsExist(), 1);
  EXPECT_EQ(GraphHandle_GetCount(), graphsWithTheSet) << "one set of 128 glyph graphs";
  EXPECT_EQ(Font_GetTextWidthW(L"A", 0, -1, -2, 0), 8);
}

}  // namespace
