// The mask screen on the software renderer: where the mask holds 0 a draw shows, elsewhere the
// target keeps its pixels; mask handles combine into the mask by mode, clipped at the draw area;
// only the outermost masked draw merges; the buffers grow with the draw target and keep their
// bytes. MaskComposite writes scenes for mask_screen_test.py, which checks them with numpy.
#include "media/graphics/mask_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/image/bmp_image.h"
#include "media/image/color_value.h"
#include "tests/media/graphics/graph_load_support.h"

namespace {

using namespace DiVod;

constexpr uint32_t kBackground = 0x102030;
constexpr uint32_t kBoxColour = 0xC08040;

// The colour of a pixel of a software image as 0xRRGGBB.
uint32_t PixelAt(const MEMIMG& image, int x, int y) {
  const int bytes = image.base->bytesPerPixel;
  uint32_t value = 0;
  std::memcpy(&value, image.pixels + static_cast<intptr_t>(y) * image.base->pitch + x * bytes, bytes);
  int r = 0, g = 0, b = 0, a = 0;
  ColorData_UnpackColor(image.base->colorData, value, &r, &g, &b, &a);
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

const MEMIMG& Screen() { return g_GraphicsSystem.screenImages[SoftScreen_Main]; }

uint8_t MaskByte(int x, int y) { return g_MaskScreen.maskBuffer[y * g_MaskScreen.pitch + x]; }

// The cases share one start on the software renderer; each gives back its mask screen, masks and
// graphs.
class MaskScreen : public GraphLoadSupport::SharedGraphicsSession {
 protected:
  void SetUp() override {
    GraphLoadSupport::SharedGraphicsSession::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, DrawScreen_SetTarget(kDrawTargetBackScreen));
    g_GraphicsSystem.backgroundRed = kBackground >> 16;
    g_GraphicsSystem.backgroundGreen = (kBackground >> 8) & 0xFF;
    g_GraphicsSystem.backgroundBlue = kBackground & 0xFF;
    ASSERT_EQ(0, DrawScreen_ClearAll());
  }
  void TearDown() override {
    if (System_State().started == 1) {
      MaskScreen_Delete();
      MaskHandle_DeleteAll();
      g_GraphicsSystem.backgroundRed = g_GraphicsSystem.backgroundGreen = g_GraphicsSystem.backgroundBlue = 0;
    }
    GraphLoadSupport::SharedGraphicsSession::TearDown();
  }

  // A mask handle from a 24-bit BMP whose pixel (x, y) has blue blue(x, y) and other channels
  // that must not matter.
  template <class Blue>
  int MakeMask(int width, int height, Blue blue) {
    BASEIMAGE image{};
    EXPECT_EQ(0, BaseImage_AllocRGB8(width, height, &image));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t* pixel = image.pixels + y * image.pitch + x * 3;
        pixel[0] = static_cast<uint8_t>(blue(x, y));
        pixel[1] = 0x5A;
        pixel[2] = 0xA5;
      }
    }
    const std::wstring path = folder_.File(L"mask" + std::to_wstring(++made_) + L".bmp");
    EXPECT_EQ(0, BaseImage_WriteBmp(path.c_str(), &image));
    BaseImage_Free(&image);
    return MaskHandle_LoadFileW(path.c_str(), 0);
  }

  TestSupport::ScratchFolder folder_{L"mask_screen"};
  int made_ = 0;
};

TEST_F(MaskScreen, FillDecidesWhetherADrawShows) {
  struct Case {
    const char* name;
    int fill;
    uint32_t inside;
  };
  const Case cases[] = {
      {"fill 0xff hides the whole draw", 1, kBackground},
      {"fill 0 shows all of it", 0, kBoxColour},
  };
  ASSERT_EQ(0, MaskScreen_Create());
  EXPECT_EQ(1, MaskScreen_IsInUse());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, DrawScreen_ClearAll());
    ASSERT_EQ(0, MaskScreen_Fill(c.fill));
    EXPECT_EQ(c.fill ? 0xFF : 0, MaskByte(639, 479));
    ASSERT_EQ(0, Draw2D_Box(10, 20, 110, 70, kBoxColour, 1));
    EXPECT_EQ(c.inside, PixelAt(Screen(), 10, 20));
    EXPECT_EQ(c.inside, PixelAt(Screen(), 109, 69));
    EXPECT_EQ(kBackground, PixelAt(Screen(), 110, 70)) << "outside the box";
  }
}

TEST_F(MaskScreen, WithoutUseDrawingGoesStraightToTheTarget) {
  ASSERT_EQ(0, MaskScreen_Create());
  ASSERT_EQ(0, MaskScreen_Fill(1));
  ASSERT_EQ(0, MaskScreen_SetUse(0));
  EXPECT_EQ(0, MaskScreen_IsInUse());
  EXPECT_EQ(&Screen(), g_GraphicsSystem.softTarget);
  ASSERT_EQ(0, Draw2D_Box(0, 0, 8, 8, kBoxColour, 1));
  EXPECT_EQ(kBoxColour, PixelAt(Screen(), 4, 4));
  ASSERT_EQ(0, MaskScreen_SetUse(1));
  EXPECT_EQ(&g_MaskScreen.workImage, g_GraphicsSystem.softTarget) << "in use, drawing goes to the work image";
  ASSERT_EQ(0, MaskScreen_Delete());
  EXPECT_EQ(&Screen(), g_GraphicsSystem.softTarget) << "the deleted mask's work image is no target";
  EXPECT_EQ(-1, MaskScreen_Fill(0)) << "no mask buffer";
}

TEST_F(MaskScreen, MaskHandlesCombineByMode) {
  // The mask screen holds 0x0F everywhere; the mask's bytes are 0x3C, 0x3C, ... in 13 columns so
  // both the four-byte steps and the rest are used.
  struct Case {
    const char* name;
    int mode;
    uint8_t expected;
  };
  const Case cases[] = {
      {"mode 0 ANDs", 0, 0x0C}, {"mode 1 ORs", 1, 0x3F}, {"mode 2 copies", 2, 0x3C}, {"mode 3 leaves it", 3, 0x0F}};
  ASSERT_EQ(0, MaskScreen_Create());
  const int mask = MakeMask(13, 5, [](int, int) { return 0x3C; });
  ASSERT_GE(mask, 0);
  int width = 0, height = 0;
  ASSERT_EQ(0, MaskHandle_GetSize(&width, &height, mask));
  EXPECT_EQ(13, width);
  EXPECT_EQ(5, height);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(g_MaskScreen.maskBuffer, 0x0F, static_cast<size_t>(g_MaskScreen.pitch) * g_MaskScreen.maskHeight);
    ASSERT_EQ(0, MaskHandle_DrawToMaskScreen(100, 50, mask, c.mode));
    for (int x = 100; x < 113; ++x) EXPECT_EQ(c.expected, MaskByte(x, 52)) << "column " << x;
    EXPECT_EQ(0x0F, MaskByte(113, 52)) << "right of the mask";
    EXPECT_EQ(0x0F, MaskByte(100, 55)) << "below the mask";
  }
  EXPECT_EQ(0, AnyHandle_Delete(mask));
  EXPECT_EQ(-1, MaskHandle_DrawToMaskScreen(0, 0, mask, 2)) << "a deleted handle";
  EXPECT_EQ(-1, MaskHandle_GetSize(&width, &height, mask));
}

TEST_F(MaskScreen, AMaskIsClippedAtTheDrawAreaAndTakesTheBlueChannel) {
  ASSERT_EQ(0, MaskScreen_Create());
  const auto blue = [](int x, int y) { return (x * 7 + y * 3) & 0xFF; };
  const int mask = MakeMask(30, 20, blue);
  ASSERT_GE(mask, 0);
  ASSERT_EQ(0, MaskHandle_DrawToMaskScreen(-10, -10, mask, 2));
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(blue(x + 10, y + 10), MaskByte(x, y)) << x << ", " << y;
  }
  EXPECT_EQ(0, MaskByte(20, 0)) << "nothing beyond the clipped mask";
  DrawState_SetDrawArea(5, 5, 640, 480);
  ASSERT_EQ(0, MaskScreen_Fill(0));
  ASSERT_EQ(0, MaskHandle_DrawToMaskScreen(0, 0, mask, 2));
  EXPECT_EQ(0, MaskByte(4, 4)) << "outside the draw area";
  EXPECT_EQ(blue(5, 5), MaskByte(5, 5));
}

TEST_F(MaskScreen, OnlyTheOutermostMaskedDrawMerges) {
  ASSERT_EQ(0, MaskScreen_Create());
  ASSERT_EQ(0, MaskScreen_Fill(0));
  ASSERT_EQ(0, MaskScreen_BeginMaskedDraw(0, 0, 640, 480));
  ASSERT_EQ(0, Draw2D_Box(0, 0, 16, 16, kBoxColour, 1));  // brackets itself: nested
  EXPECT_EQ(kBackground, PixelAt(Screen(), 8, 8)) << "the nested end does not merge";
  ASSERT_EQ(0, MaskScreen_EndMaskedDraw(0, 0, 640, 480));
  EXPECT_EQ(kBoxColour, PixelAt(Screen(), 8, 8)) << "the outermost end merges";
  EXPECT_EQ(0, g_MaskScreen.nesting);
  EXPECT_EQ(0, MaskScreen_EndMaskedDraw(0, 0, 640, 480));
  EXPECT_EQ(0, g_MaskScreen.nesting) << "a stray end leaves the nesting at 0";
}

// A masked draw left open (as the deferred model drawing leaves it) is closed over the old area
// before the draw area changes: what was drawn in it reaches the screen.
TEST_F(MaskScreen, ChangingTheDrawAreaClosesAnOpenMaskedDraw) {
  ASSERT_EQ(0, MaskScreen_Create());
  ASSERT_EQ(0, MaskScreen_Fill(0));
  ASSERT_EQ(0, MaskScreen_BeginMaskedDraw(0, 0, 640, 480));
  ASSERT_EQ(0, Draw2D_Box(0, 0, 16, 16, kBoxColour, 1));
  g_MaskScreen.pendingMaskedDrawEnd = 1;
  EXPECT_EQ(kBackground, PixelAt(Screen(), 8, 8)) << "still open";
  ASSERT_EQ(0, DrawState_SetDrawArea(100, 100, 200, 200));
  EXPECT_EQ(kBoxColour, PixelAt(Screen(), 8, 8)) << "closed, merged over the old area";
  EXPECT_EQ(0, g_MaskScreen.pendingMaskedDrawEnd);
  EXPECT_EQ(0, g_MaskScreen.nesting);
}

TEST_F(MaskScreen, TheBuffersGrowWithTheDrawTargetAndKeepTheirBytes) {
  ASSERT_EQ(0, MaskScreen_Create());
  ASSERT_EQ(640, g_MaskScreen.maskWidth);
  g_MaskScreen.maskBuffer[479 * g_MaskScreen.pitch + 639] = 0x77;
  g_MaskScreen.maskBuffer[3 * g_MaskScreen.pitch + 5] = 0x55;
  const int big = GraphHandle_CreateBlank(801, 600, 1);
  ASSERT_GE(big, 0);
  ASSERT_EQ(0, DrawScreen_SetTarget(big));
  EXPECT_EQ(801, g_MaskScreen.maskWidth);
  EXPECT_EQ(600, g_MaskScreen.maskHeight);
  EXPECT_EQ(804, g_MaskScreen.pitch);
  EXPECT_EQ(0x77, MaskByte(639, 479));
  EXPECT_EQ(0x55, MaskByte(5, 3));
  EXPECT_EQ(0, MaskByte(800, 599)) << "the new part shows";
  EXPECT_EQ(&g_MaskScreen.workImage, g_GraphicsSystem.softTarget);
  EXPECT_EQ(801, g_MaskScreen.workImage.width);
  const int small = GraphHandle_CreateBlank(64, 32, 1);
  ASSERT_EQ(0, DrawScreen_SetTarget(small));
  EXPECT_EQ(801, g_MaskScreen.maskWidth) << "a smaller target keeps the larger buffer";
  EXPECT_EQ(0x77, MaskByte(639, 479));
}

TEST_F(MaskScreen, DeletingTheTargetGraphKeepsDrawingInTheWorkImage) {
  ASSERT_EQ(0, MaskScreen_Create());
  ASSERT_EQ(0, MaskScreen_Fill(0));
  const int graph = GraphHandle_CreateBlank(32, 32, 1);
  ASSERT_EQ(0, DrawScreen_SetTarget(graph));
  ASSERT_EQ(0, GraphHandle_Delete(graph));
  EXPECT_EQ(&g_MaskScreen.workImage, g_GraphicsSystem.softTarget);
  ASSERT_EQ(0, Draw2D_Box(0, 0, 16, 16, kBoxColour, 1));
  EXPECT_EQ(kBoxColour, PixelAt(Screen(), 8, 8)) << "the merge brings the draw to the screen";
}

// Scenes for mask_screen_test.py: it writes the checkerboard mask and the picture, and checks each
// dumped image against a numpy composite.
void WritePpm(const std::wstring& path, const MEMIMG& image, int width, int height) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(nullptr, file);
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t rgb = PixelAt(image, x, y);
      const unsigned char bytes[3] = {static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                                      static_cast<unsigned char>(rgb)};
      std::fwrite(bytes, 1, 3, file);
    }
  }
  std::fclose(file);
}

TEST_F(MaskScreen, CompositeScenes) {
  const char* folderText = std::getenv("DV_MASK_FOLDER");
  if (folderText == nullptr) {
    GTEST_SKIP() << "run by mask_screen_test.py";
  }
  const std::string narrow(folderText);
  const std::wstring folder(narrow.begin(), narrow.end());
  const int picture = GraphHandle_LoadFileWide((folder + L"\\picture.png").c_str(), 0, 0, 0);
  const int mask = MaskHandle_LoadFileW((folder + L"\\checker.png").c_str(), 0);
  ASSERT_GE(picture, 0);
  ASSERT_GE(mask, 0);
  ASSERT_EQ(0, MaskScreen_Create());

  // "plain": mask at (0, 0), picture at (5, 6).
  ASSERT_EQ(0, MaskHandle_DrawToMaskScreen(0, 0, mask, 2));
  ASSERT_EQ(0, Draw2D_Graph(5, 6, picture, 0));
  WritePpm(folder + L"\\plain.ppm", Screen(), 200, 150);

  // "offset": mask at (-10, -10), picture at (0, 0).
  ASSERT_EQ(0, DrawScreen_ClearAll());
  ASSERT_EQ(0, MaskScreen_Fill(0));
  ASSERT_EQ(0, MaskHandle_DrawToMaskScreen(-10, -10, mask, 2));
  ASSERT_EQ(0, Draw2D_Graph(0, 0, picture, 0));
  WritePpm(folder + L"\\offset.ppm", Screen(), 200, 150);

  // "nested": the plain scene drawn twice inside one outer masked draw over the whole screen.
  ASSERT_EQ(0, DrawScreen_ClearAll());
  ASSERT_EQ(0, MaskScreen_Fill(0));
  ASSERT_EQ(0, MaskHandle_DrawToMaskScreen(0, 0, mask, 2));
  ASSERT_EQ(0, MaskScreen_BeginMaskedDraw(0, 0, 640, 480));
  ASSERT_EQ(0, Draw2D_Graph(50, 50, picture, 0));
  ASSERT_EQ(0, Draw2D_Graph(5, 6, picture, 0));
  ASSERT_EQ(0, MaskScreen_EndMaskedDraw(0, 0, 640, 480));
  WritePpm(folder + L"\\nested.ppm", Screen(), 200, 150);

  // "grown": the mask placed at (600, 440) on the screen, then a larger graph target: the bytes
  // stay where they were and the picture drawn across them is masked by them.
  ASSERT_EQ(0, MaskScreen_Fill(0));
  ASSERT_EQ(0, MaskHandle_DrawToMaskScreen(600, 440, mask, 2));
  const int big = GraphHandle_CreateBlank(800, 600, 1);
  ASSERT_GE(big, 0);
  ASSERT_EQ(0, DrawScreen_SetTarget(big));
  ASSERT_EQ(0, DrawScreen_ClearAll());
  ASSERT_EQ(0, Draw2D_Graph(590, 430, picture, 0));
  const MEMIMG& graphImage = GraphHandle_GetRecord(big, 0)->memImage;
  MEMIMG corner{};
  MemImg_MakeSub(&corner, &graphImage, 560, 400, 240, 200);
  WritePpm(folder + L"\\grown.ppm", corner, 240, 200);
  std::printf("SCENES WRITTEN\n");
}

}  // namespace
