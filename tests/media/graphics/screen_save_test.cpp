// Saves of the draw screen and of graphs, and the pixel read. The files' pixels are checked by
// screen_save_test.py with PIL (BMP and PNG exact, JPEG by PSNR); DDS by the library's own reader.
#include "media/graphics/screen_save.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/screen_flip.h"
#include "media/image/color_value.h"
#include "media/image/image_loader.h"
#include "tests/media/graphics/graph_load_support.h"

namespace {

using namespace DiVod;

// Each test gets a running software library whose back screen holds a known pattern, and a scratch
// folder of its own to write into. The saves are then judged by their return value, by reading the
// file back, or by the script that runs the last test.
class ScreenSave : public GraphLoadSupport::GraphicsSession {
 protected:
  void SetUp() override {
    GraphLoadSupport::GraphicsSession::SetUp();
    ASSERT_EQ(0, DrawScreen_SetTarget(kDrawTargetBackScreen));
    ASSERT_EQ(0, DrawScreen_ClearAll());
    // A pattern whose every pixel of the saved rectangles differs from its neighbours.
    for (int y = 0; y < 64; y += 4) {
      // The area is covered by 4x4 blocks, each coloured from its own corner: red 2x, green 3y,
      // blue x + y. The largest values are 184, 180 and 152, so no channel spills into the next.
      // The block at (4, 0) is 0x080004.
      for (int x = 0; x < 96; x += 4) Draw2D_Box(x, y, x + 4, y + 4, (x * 2u) << 16 | (y * 3u) << 8 | (x + y), 1);
    }
  }
  TestSupport::ScratchFolder folder_{L"screen_save"};
};

TEST_F(ScreenSave, RectanglesMustLieInsideTheTargetAndWriterFailuresAreReported) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    int expected;
  };
  // The right and bottom edges are exclusive, so 640 and 480 are still allowed on a 640x480 target
  // while 641 is not. A rectangle without a positive width is an error, not an empty file.
  const Case cases[] = {
      {"empty width", 10, 10, 10, 20, -1},
      {"reversed", 20, 10, 10, 20, -1},
      {"left of the target", -1, 0, 10, 10, -1},
      {"past the right edge", 630, 0, 641, 10, -1},
      {"exactly to the right and bottom edges", 600, 440, 640, 480, 0},
  };
  const std::wstring path = folder_.File(L"rect.bmp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, DrawScreen_SaveToFileW(c.x1, c.y1, c.x2, c.y2, path.c_str(), ScreenSave_Bmp, 80, 0, -1));
  }
  // The rectangle here is valid and the folders do not exist, so the failure can only come from
  // the writing step and must be passed on to the caller.
  const std::wstring nowhere = folder_.File(L"missing\\folder\\rect.png");
  EXPECT_EQ(-1, DrawScreen_SaveToFileW(0, 0, 8, 8, nowhere.c_str(), ScreenSave_Png, 80, 0, -1))
      << "a writer that cannot write";
  EXPECT_EQ(-1, DrawScreen_SaveToFileW(0, 0, 8, 8, path.c_str(), 7, 80, 0, -1)) << "a type that writes nothing";
  EXPECT_EQ(-1, GraphHandle_SaveToFileW(12345, 0, 0, 8, 8, path.c_str(), ScreenSave_Png, 80, 0, -1));
}

TEST_F(ScreenSave, ADdsSaveReadsBackThroughTheImageReader) {
  const std::wstring path = folder_.File(L"rect.dds");
  ASSERT_EQ(0, DrawScreen_SaveToFileW(4, 8, 68, 40, path.c_str(), ScreenSave_Dds, 80, 0, -1));
  // The saved file becomes an image of its own, which the test owns and frees at the end.
  BASEIMAGE saved{};
  ASSERT_EQ(0, ImageLoad_RunDefault(path.c_str(), nullptr, 0, 0, 0, 0, 0, &saved, nullptr, nullptr));
  BASEIMAGE screen{};
  const IntRect rect = {4, 8, 68, 40};
  // The same rectangle is read straight from the screen. The lock is held until the comparison is
  // finished, because the image may point at the locked memory; the unlock ends its use.
  ASSERT_EQ(0, DrawScreen_LockRead(&rect, &screen, -1, 0, 0, 1, 0));
  ASSERT_EQ(64, saved.width);
  ASSERT_EQ(32, saved.height);
  int wrong = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Only the colour channels are compared, since the fourth byte need not survive the file
      // format.
      if ((TestSupport::ImageArgbAt(saved, x, y) & 0xFFFFFF) != (TestSupport::ImageArgbAt(screen, x, y) & 0xFFFFFF))
        ++wrong;
    }
  }
  DrawScreen_UnlockRead();
  BaseImage_Free(&saved);
  EXPECT_EQ(0, wrong);
}

TEST_F(ScreenSave, PixelsAreReadThroughTheOutParameter) {
  // A box excludes its right and bottom edges, so this one covers the single pixel (200, 200).
  ASSERT_EQ(0, Draw2D_Box(200, 200, 201, 201, Color_PackScreen(255, 255, 255), 1));
  uint32_t color = 0;
  ASSERT_EQ(0, DrawScreen_GetPixel(200, 200, &color));
  // White reads as all ones, which as a signed integer is -1, the failure code. Hence the result
  // and the colour travel separately.
  EXPECT_EQ(0xFFFFFFFFu, color) << "white is a colour, not a failure";
  ASSERT_EQ(0, DrawScreen_GetPixel(4, 0, &color));
  EXPECT_EQ(0x00080004u, color) << "the raw pixel of (4, 0)";
  // An arbitrary value is stored first, so that a failing read that wrote anything would be
  // noticed.
  color = 7;
  EXPECT_EQ(-1, DrawScreen_GetPixel(640, 0, &color));
  EXPECT_EQ(-1, DrawScreen_GetPixel(0, -1, &color));
  EXPECT_EQ(7u, color) << "untouched on failure";
}

// The software read gives the raw pixel of a 16- or 32-bit screen; an 8-bit screen, drawn in
// 32-bit images, has no pixel of its depth and reads as a failure, leaving the colour as it was.
TEST(ScreenPixelRead, OnlySixteenAndThirtyTwoBitScreensGiveAPixel) {
  struct Case {
    const char* name;
    int colorBits;
    int expected;
    uint32_t color;  // after the read of a white pixel, 7 before it
  };
  const Case cases[] = {
      {"16 bits: R5G6B5 white", 16, 0, 0xFFFFu},
      {"32 bits: XRGB8 white with its spare byte", 32, 0, 0xFFFFFFFFu},
      {"8 bits: no pixel", 8, -1, 7u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The depth has to be set before the library starts, which is why each case starts and ends
    // the library itself instead of using the fixture.
    GraphicsConfig_SetScreenMode(640, 480, c.colorBits, 60);
    ASSERT_EQ(TestSupport::StartSoftwareLibraryWithTitle("GraphLoadTest"), 0);
    EXPECT_EQ(0, DrawScreen_SetTarget(kDrawTargetBackScreen));
    EXPECT_EQ(0, Draw2D_Box(10, 10, 11, 11, Color_PackScreen(255, 255, 255), 1));
    uint32_t color = 7;
    EXPECT_EQ(c.expected, DrawScreen_GetPixel(10, 10, &color));
    EXPECT_EQ(c.color, color);
    Library_End();
  }
  // The mode is global and outlives the library session, so 32 bits are put back for the tests
  // that follow.
  GraphicsConfig_SetScreenMode(640, 480, 32, 60);
}

// Files for screen_save_test.py: picture.png drawn at (10, 20) and saved in every form.
TEST_F(ScreenSave, FilesForPil) {
  const char* folderText = std::getenv("DV_SAVE_FOLDER");
  if (folderText == nullptr) {
    GTEST_SKIP() << "run by screen_save_test.py";
  }
  const std::string narrow(folderText);
  // Each char is widened by itself, which gives the right path for plain ASCII folder names.
  const std::wstring folder(narrow.begin(), narrow.end());
  const int picture = GraphHandle_LoadFileWide((folder + L"\\picture.png").c_str(), 0, 0, 0);
  ASSERT_GE(picture, 0);
  ASSERT_EQ(0, Draw2D_Graph(10, 20, picture, 0));
  // The rectangle is 100x80, from the position where the picture was drawn, so the file holds the
  // picture without any surroundings.
  ASSERT_EQ(0, DrawScreen_SaveToFileW(10, 20, 110, 100, (folder + L"\\screen.bmp").c_str(), ScreenSave_Bmp, 80, 0, -1));
  ASSERT_EQ(0, DrawScreen_SaveToFileW(10, 20, 110, 100, (folder + L"\\screen.png").c_str(), ScreenSave_Png, 80, 0, 9));
  ASSERT_EQ(0, DrawScreen_SaveJpeg(10, 20, 110, 100, (narrow + "\\screen.jpg").c_str(), 95, 0));
  // The same picture also goes through a drawable graph, to cover saving from a graph. Only the
  // inner part from (20, 10) to (60, 50) is saved, so a wrong offset shows in the file.
  const int drawable = GraphHandle_CreateBlank(100, 80, 1);
  ASSERT_EQ(0, DrawScreen_SetTarget(drawable));
  ASSERT_EQ(0, Draw2D_Graph(0, 0, picture, 0));
  ASSERT_EQ(0, DrawScreen_SetTarget(kDrawTargetBackScreen));
  ASSERT_EQ(0, DrawScreen_SaveGraphPng(drawable, 20, 10, 60, 50, (narrow + "\\graph.png").c_str(), 6));
  // A failed ASSERT leaves the test early, so this line is printed only after every save has
  // succeeded.
  std::printf("FILES WRITTEN\n");
}

}  // namespace
