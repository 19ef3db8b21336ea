// ctest: RUN_SERIAL (a full-screen window covers the session's screen)
// Full screen on synthetic displays offered through the function table: the start's check of the
// wanted mode against the display's modes (one retry for 640 x 480 at 16 bits, never a loop),
// and exclusive full screen giving the desktop mode back on deactivation and taking its mode
// again, with every graph restored, on activation.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "media/graphics/graph_create.h"
#include "media/graphics/graph_reload_source.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/image_test_files.h"
#include "tests/support/library_session.h"
#include "tests/support/synthetic_displays.h"

namespace {

using namespace DiVod;
using namespace TestSupport;

// Sets up full screen over synthetic displays but leaves the start to each test, since the mode,
// policy and renderer must be configured before Library_Start. TearDown ends the library before it
// puts the shared settings back and removes the displays last, so it also cleans up after a test
// that stopped at a failed ASSERT.
class FullScreen : public SyntheticDisplays {
 protected:
  void SetUp() override {
    SyntheticDisplays::SetUp();
    ChangeWindowMode(0);
    Window_SetAlwaysRun(1);
    Window_SetTitle(ProcessTitle("FullScreenTest").c_str());
  }
  void TearDown() override {
    Library_End();
    ChangeWindowMode(1);
    GraphicsConfig_SetFullScreenResolutionPolicy(0);
    GraphicsConfig_SetUseHardware(1);
    SyntheticDisplays::TearDown();
  }
};

TEST_F(FullScreen, AMissing640By480By16ModeIsRetriedOnceWith32Bits) {
  struct Case {
    const char* name;
    int useHardware;
    std::vector<DisplayMode> modes;
    // The request is 16 bits in each case, so 32 here shows that the retry changed the wanted
    // mode, while 16 shows that it was left alone.
    int bitsAfterStart;
  };
  const Case cases[] = {
      {"software renderer: 32-bit modes are accepted, the screen stays 16 bits", 0,
       {{640, 480, 32, 60}, {1280, 960, 32, 60}}, 16},
      {"hardware configured: the wanted mode becomes 32 bits", 1, {{640, 480, 32, 60}, {1280, 960, 32, 60}}, 32},
      {"no 640 x 480 mode at all: one retry, then the start goes on", 1, {{1280, 960, 32, 60}}, 32},
  };
  // No Direct3D back end starts: with hardware configured the start still falls to the software
  // renderer, whose display-mode change shows the depth chosen.
  TestSupport::SetDirect3D11Available(0);
  TestSupport::SetDirect3D9Available(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneMonitor(1920, 1080, c.modes);
    InstallFakes();
    GraphicsConfig_SetUseHardware(c.useHardware);
    ASSERT_EQ(0, GraphicsConfig_SetScreenMode(640, 480, 16, 60));
    GraphicsConfig_SetFullScreenResolutionPolicy(1);
    ASSERT_EQ(0, Library_Start());
    EXPECT_EQ(c.bitsAfterStart, ScreenMode_GetColorBitDepth());
    EXPECT_EQ(1, ScreenMode_IsFullScreenNotDesktop());
    ASSERT_FALSE(displayChanges.empty()) << "the software renderer sets the display mode";
    // Only the last recorded change counts. Its width is the monitor's 1920, not the 640 asked
    // for.
    EXPECT_EQ(1920u, displayChanges.back().dmPelsWidth) << "policy 1: the desktop holds the screen";
    EXPECT_EQ(0, Library_End());
    // Emptied after Library_End, so the next case's checks can't be met by a change this one
    // recorded.
    displayChanges.clear();
  }
  TestSupport::SetDirect3D11Available(1);
  TestSupport::SetDirect3D9Available(1);
}

int restores = 0;
// Still restores the graphs after counting, so a restore that does run has its normal effect.
void CountRestore() {
  ++restores;
  GraphicsSystem_RestoreAllGraphs();
}

// Starts in an exact 640 x 480 mode, fills a graph with a known colour, then deactivates and
// activates the window by direct calls. The recorded display changes show the mode being given up
// and retaken, and the graph's pixels show that its contents survived without a restore.
TEST_F(FullScreen, DeactivationGivesTheDesktopBackAndActivationTakesTheModeAgainKeepingEverything) {
  OneMonitor(1920, 1080, {{1280, 960, 32, 60}, {640, 480, 32, 60}});
  GraphicsConfig_SetUseHardware(0);
  ASSERT_EQ(0, GraphicsConfig_SetScreenMode(640, 480, 32, 60));
  GraphicsConfig_SetFullScreenResolutionPolicy(2);
  ASSERT_EQ(0, Library_Start());
  ASSERT_EQ(2, ScreenMode_GetFullScreenResolutionPolicy()) << "an exact mode: 1:1";
  ASSERT_FALSE(displayChanges.empty());
  EXPECT_EQ(640u, displayChanges.back().dmPelsWidth);
  EXPECT_EQ(32u, displayChanges.back().dmBitsPerPel);
  GraphicsConfig_SetRestoreCallback(CountRestore);
  const int blank = GraphHandle_CreateBlank(8, 8, 1);
  ASSERT_GE(blank, 0);
  GraphHandle_FillColor(blank, 0x20, 0x40, 0x60, 255, 0);
  HWND window = static_cast<HWND>(Window_GetMainHandle());
  // Drops the changes made by the start, so entry 0 belongs to the deactivation and entry 1 to the
  // activation.
  displayChanges.clear();
  restores = 0;

  ASSERT_EQ(0, Window_ProcessActivation(0));
  ASSERT_EQ(1u, displayChanges.size());
  EXPECT_EQ(0u, displayChanges[0].dmSize) << "the desktop mode comes back (a null mode)";
  EXPECT_TRUE(IsIconic(window)) << "and the window is minimized";

  ASSERT_EQ(0, Window_ProcessActivation(1));
  // The list was not cleared in between, so a size of 2 means the activation made exactly one
  // change.
  ASSERT_EQ(2u, displayChanges.size());
  EXPECT_EQ(640u, displayChanges[1].dmPelsWidth) << "the full-screen mode is taken again";
  EXPECT_EQ(0, restores) << "nothing the software renderer holds was lost: no restore runs";
  BASEIMAGE image{};
  ASSERT_EQ(0, GraphImage_ReadRectToBaseImage(blank, &image, nullptr));
  // The mask drops alpha and compares colour only: the fill's 0x20, 0x40 and 0x60 pack into
  // 0x204060.
  EXPECT_EQ(0x204060u, ImageArgbAt(image, 3, 3) & 0xFFFFFF) << "the graph and its pixels are kept";
  BaseImage_Free(&image);
  EXPECT_EQ(640, g_GraphicsSystem.screenImages[SoftScreen_Main].width);
}

}  // namespace
