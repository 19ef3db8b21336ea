// ctest: RUN_BY_SCRIPT (front_soft_test.py, which gives its cases what they read)
// Driven by front_soft_test.py: the graphics front end on the software renderer from the load to
// the window. A picture and a mask come out of a DXA archive; the picture is drawn unscaled,
// stretched, rotated, on a quadrangle and tiled, with shapes and masked draws; the back screen
// as DrawScreen_LockRead gives it is written for the script, then the frame is flipped and the
// script reads the window. On its own it has nothing to show.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_flip.h"
#include "media/soft/mem_image.h"
#include "media/system/system_core.h"
#include "tests/support/image_test_files.h"
#include "tests/support/library_session.h"
#include "tests/support/window_readback.h"

using namespace DiVod;

namespace {

// The scene's places; front_soft_test.py keeps the same table.
constexpr uint32_t kBoxColour = 0xC08040;
constexpr uint32_t kMaskedBoxColour = 0x3060F0;

// The back screen as "P6", read through the lock the layered-window present uses.
void WriteBackScreen(const std::string& path) {
  const IntRect whole = {0, 0, 640, 480};
  BASEIMAGE image{};
  ASSERT_EQ(0, DrawScreen_LockRead(&whole, &image, kDrawTargetBackScreen, 0, 0, 0, 0));
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  std::fprintf(file, "P6\n%d %d\n255\n", image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint32_t argb = TestSupport::ImageArgbAt(image, x, y);
      const unsigned char rgb[3] = {static_cast<unsigned char>(argb >> 16),
                                    static_cast<unsigned char>(argb >> 8), static_cast<unsigned char>(argb)};
      std::fwrite(rgb, 1, 3, file);
    }
  }
  std::fclose(file);
  EXPECT_EQ(0, DrawScreen_UnlockRead());
}

void DrawScene(int picture, int mask) {
  ASSERT_EQ(0, Draw2D_Graph(8, 8, picture, 0));
  ASSERT_EQ(0, Draw2D_GraphStretched(88, 8, 216, 104, picture, 0));
  ASSERT_EQ(0, Draw2D_GraphRotated(300.0f, 64.0f, 1.0, 0.6, picture, 0, 0, 0));
  ASSERT_EQ(0, Draw2D_GraphQuadF(400, 10, 520, 30, 500, 110, 380, 90, picture, 0));
  ASSERT_EQ(0, Draw2D_GraphTiled(8, 130, 158, 230, 8, 130, 1.0, 0.0, picture, 0));
  ASSERT_EQ(0, Draw2D_Box(240, 140, 300, 200, kBoxColour, 1));
  ASSERT_EQ(0, Draw2D_Box(320, 140, 380, 200, 0xFFFFFF, 0));
  ASSERT_EQ(0, Draw2D_Circle(440, 170, 30, 0x40C080, 1, 1));
  ASSERT_EQ(0, Draw2D_Oval(540, 170, 40, 20, 0xE0E020, 0, 2));
  ASSERT_EQ(0, Draw2D_Line(240, 220, 400, 260, 0xFF00FF, 1));
  ASSERT_EQ(0, Draw2D_ThickLine(420, 220, 600, 250, 0x00FFFF, 3));
  ASSERT_EQ(0, Draw2D_Triangle(500, 300, 620, 300, 560, 400, 0x8080FF, 1));

  // Masked: the mask placed once under the picture and once under a box; elsewhere it holds 0,
  // so the draws above would show through it as well.
  ASSERT_EQ(0, MaskScreen_Create());
  ASSERT_EQ(0, MaskScreen_Fill(0));
  ASSERT_EQ(0, MaskHandle_DrawToMaskScreen(200, 300, mask, 2));
  ASSERT_EQ(0, MaskHandle_DrawToMaskScreen(300, 300, mask, 2));
  ASSERT_EQ(0, Draw2D_Graph(200, 300, picture, 0));
  ASSERT_EQ(0, Draw2D_Box(300, 300, 364, 348, kMaskedBoxColour, 1));
  ASSERT_EQ(0, MaskScreen_Delete());
}

TEST(FrontSoft, DrawsFromTheArchiveIntoTheWindow) {
  const char* folderText = std::getenv("DV_FRONT_FOLDER");
  if (folderText == nullptr) {
    FAIL() << "run by front_soft_test.py";
  }
  const std::string folder = folderText;
  ASSERT_EQ(0, GraphicsConfig_SetScreenMode(640, 480, 32, 60));
  ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle("FrontSoftTest"));
  ASSERT_EQ(0, DrawScreen_SetTarget(kDrawTargetBackScreen));
  g_GraphicsSystem.backgroundRed = 0x10;
  g_GraphicsSystem.backgroundGreen = 0x20;
  g_GraphicsSystem.backgroundBlue = 0x30;
  ASSERT_EQ(0, DrawScreen_ClearAll());
  // No folder "Picture" exists: both files are found inside Picture.dxa.
  const int picture = GraphHandle_LoadFileNarrow((folder + "\\Picture\\picture.png").c_str(), 0, 0, 0);
  const int mask = MaskHandle_LoadFile((folder + "\\Picture\\mask.png").c_str());
  ASSERT_GE(picture, 0);
  ASSERT_GE(mask, 0);
  DrawScene(picture, mask);
  WriteBackScreen(folder + "\\back.ppm");
  ASSERT_EQ(0, DrawScreen_Flip());
  EXPECT_TRUE(TestSupport::ShowUntilRead(folder));
  EXPECT_EQ(0, Library_End());
}

}  // namespace
