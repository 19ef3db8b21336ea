// ctest: RUN_BY_SCRIPT (screen_present_test.py, which gives its cases what they read)
// Driven by screen_present_test.py: draws a pattern into the software back screen, flips, and
// reports where the window's client area lies; the script reads the screen with xwd and compares.
// On its own it has nothing to show.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/soft/mem_image.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/support/library_session.h"
#include "tests/support/window_readback.h"

using namespace DiVod;

namespace {

uint32_t PatternPixel(int x, int y) {
  const uint32_t red = (x * 3 + y) & 0xFF, green = (y * 5 + x * 2) & 0xFF, blue = (x ^ y) & 0xFF;
  return red << 16 | green << 8 | blue;
}

// Fills the main screen with the pattern and writes it as "P6" so the script knows what to expect.
void DrawPattern(const std::string& expectedPath) {
  MEMIMG& screen = g_GraphicsSystem.screenImages[SoftScreen_Main];
  std::FILE* file = std::fopen(expectedPath.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  std::fprintf(file, "P6\n%d %d\n255\n", screen.width, screen.height);
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const uint32_t value = PatternPixel(x, y);
      std::memcpy(screen.pixels + y * screen.base->pitch + x * 4, &value, 4);
      const unsigned char rgb[3] = {static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value)};
      std::fwrite(rgb, 1, 3, file);
    }
  }
  std::fclose(file);
}

TEST(ScreenPresent, ShowsTheBackScreenInTheWindow) {
  const char* mode = std::getenv("DV_PRESENT_MODE");
  const char* folder = std::getenv("DV_PRESENT_FOLDER");
  if (mode == nullptr || folder == nullptr) {
    FAIL() << "run by screen_present_test.py";
  }
  const std::string which = mode;
  MemImg_SetDefaultColorType(1);
  ASSERT_EQ(0, GraphicsConfig_SetScreenMode(320, 240, 32, 60));
  if (which == "emulation") g_GraphicsSystem.emulation320 = 1;
  if (which == "scale2") Window_SetScale(2.0, 2.0);
  ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle("ScreenPresentTest"));
  ASSERT_EQ(0, DrawScreen_SetTarget(-2));
  ASSERT_EQ(320, g_GraphicsSystem.screenImages[SoftScreen_Main].width);
  DrawPattern(std::string(folder) + "\\expected.ppm");
  ASSERT_EQ(0, DrawScreen_Flip());

  EXPECT_TRUE(TestSupport::ShowUntilRead(folder));
  EXPECT_EQ(0, Library_End());
}

}  // namespace
