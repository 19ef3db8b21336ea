// Screen modes and displays: the display list read through the function table from synthetic
// monitors and devices, the full-screen mode each resolution policy chooses, the scaled
// rectangle and the position mapping, the display under the cursor, and the software display
// mode change with its refresh-rate fallback.
#include "media/graphics/screen_mode.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/base/win_api.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "tests/support/synthetic_displays.h"

namespace {

using namespace DiVod;

using namespace TestSupport;

// The fixture runs the code under test against made-up hardware. A test fills in the inherited
// members (the monitors, the cursor, whether a refresh rate is refused), calls the library, and
// then reads either the global graphics state or the list of display changes that were asked for.
// Every test starts from a 640x480 screen at 32 bits, and the expected modes and rectangles are
// worked out from that size unless a test sets another.
class ScreenDisplays : public TestSupport::SyntheticDisplays {
 protected:
  // The base set-up runs first, and the screen values are written after it. The drawn size and the
  // main size are set to the same numbers, and rate 0 means that a chosen mode is not tied to a
  // refresh rate.
  void SetUp() override {
    TestSupport::SyntheticDisplays::SetUp();
    GraphicsSystemState& g = g_GraphicsSystem;
    g.screenWidth = g.mainScreenWidth = 640;
    g.screenHeight = g.mainScreenHeight = 480;
    g.colorBits = 32;
    g.refreshRate = 0;
  }
};

TEST_F(ScreenDisplays, TheListComesFromTheMonitorsAndTheirDevices) {
  // The primary monitor is deliberately the second entry. A lookup that simply took index 0 would
  // then give the wrong answer for the display in use. The other monitor lies to its left, so its
  // coordinates are negative.
  monitors = {
      {{-1280, 0, 0, 1024}, false, L"\\\\.\\DISPLAY2", 1280, 1024, 32, 75, {{1280, 1024, 32, 75}}},
      {{0, 0, 1920, 1080},
       true,
       L"\\\\.\\DISPLAY1",
       1920,
       1080,
       32,
       60,
       {{640, 480, 8, 60}, {640, 480, 16, 60}, {1920, 1080, 32, 60}, {640, 480, 16, 60}, {1920, 1080, 32, 50}}},
  };
  // Nothing asks for the list between the assignment above and this call, so the query itself has
  // to read the monitors.
  ASSERT_EQ(2, DisplayInfo_GetDisplayCount());
  EXPECT_EQ(1, DisplayInfo_GetInUseIndex()) << "the primary monitor";
  const DisplayInfo* primary = DisplayInfo_Get(1);
  ASSERT_NE(nullptr, primary);
  EXPECT_EQ(1, primary->primary);
  EXPECT_EQ(1920, primary->physicalWidth) << "an unknown physical size is the desktop size";
  EXPECT_EQ(144, primary->dpiX);
  EXPECT_EQ(120, primary->dpiY);
  EXPECT_EQ(-1280, DisplayInfo_Get(0)->monitorLeft);
  EXPECT_EQ(std::wstring(L"\\\\.\\DISPLAY2"), DisplayInfo_Get(0)->deviceName);
  // Of the five modes offered, the 8-bit one goes and so does the second 640x480x16 at 60, which
  // leaves three. 1920x1080x32 stays twice because 60 and 50 Hz count as different modes.
  ASSERT_EQ(3, DisplayInfo_GetModeCount(1)) << "8-bit modes and repeats are left out";
  // The mode index comes first and the display index second. The device's order survives the
  // filtering: 640x480x16 is mode 0, the 60 Hz desktop mode 1 and the 50 Hz one mode 2.
  EXPECT_EQ(50, DisplayInfo_GetMode(2, 1).refreshRate);
  EXPECT_EQ(1, DisplayInfo_GetModeCount(0));
  EXPECT_EQ(75, DisplayInfo_GetMode(0, 0).refreshRate) << "each device's modes go to its own monitor";
  // Index 3 is one past the last mode of this display. The answer is a mode with -1 in each field,
  // so a caller has to look at the fields to notice the failure.
  const DisplayMode none = DisplayInfo_GetMode(3, 1);
  EXPECT_EQ(-1, none.width);
  EXPECT_EQ(-1, none.height);
  EXPECT_EQ(-1, none.colorBits);
  EXPECT_EQ(-1, none.refreshRate);
  EXPECT_EQ(-1, DisplayInfo_GetModeCount(2));

  // The display under the cursor: the right edge pixel of a monitor is not on it.
  cursor = {0, 500};
  // Index -1 asks for the display under the cursor. At x = 0 the cursor is on the exclusive right
  // edge of display 0 and on the first column of display 1, so display 1 must win.
  ASSERT_EQ(0, GraphicsConfig_SetDisplayIndex(-1));
  EXPECT_EQ(1, DisplayInfo_GetInUseIndex());
  // One pixel further left is the last column of display 0. The display in use was 1 until now, so
  // the change to 0 comes from this call.
  cursor = {-1, 500};
  ASSERT_EQ(0, GraphicsConfig_SetDisplayIndex(-1));
  EXPECT_EQ(0, DisplayInfo_GetInUseIndex());
  cursor = {5000, 0};
  EXPECT_EQ(-1, GraphicsConfig_SetDisplayIndex(-1)) << "on no display";
  EXPECT_EQ(-1, GraphicsConfig_SetDisplayIndex(2));
}

TEST_F(ScreenDisplays, EachPolicyChoosesItsFullScreenMode) {
  struct Case {
    const char* name;
    int policy;
    int desktopWidth, desktopHeight;
    std::vector<DisplayMode> modes;
    DisplayMode expected;
    int policyInEffect;
  };
  // The screen is 640x480x32. For policy 2, 1280x960 is an exact double, while 1920x1080 is no
  // multiple because three times 480 would be 1440. A double at 32 bits beats an exact size at 16
  // bits. For policy 3, 1920x1080x16 wins only when the best 32-bit mode, here 1280x1024, is
  // smaller.
  const Case cases[] = {
      {"0: the desktop", 0, 1920, 1080, {{1280, 960, 32, 60}}, {1920, 1080, 32, 60}, 0},
      {"1: the desktop holds the screen", 1, 1920, 1080, {{1280, 960, 32, 60}}, {1920, 1080, 32, 60}, 1},
      {"1: a smaller desktop goes as 3", 1, 600, 400, {{800, 600, 32, 60}, {1280, 960, 32, 60}},
       {1280, 960, 32, 60}, 3},
      {"2: an exact mode stays 1:1", 2, 1920, 1080, {{1280, 960, 32, 60}, {640, 480, 32, 60}},
       {640, 480, 32, 60}, 2},
      {"2: only a double mode is scaled", 2, 1920, 1080, {{1280, 960, 32, 60}}, {1280, 960, 32, 60}, 3},
      {"2: the screen's bits first", 2, 1920, 1080, {{640, 480, 16, 60}, {1280, 960, 32, 60}},
       {1280, 960, 32, 60}, 3},
      {"2: no multiple goes as 1", 2, 1920, 1080, {{1920, 1080, 32, 60}}, {1920, 1080, 32, 60}, 1},
      {"3: the largest mode of the screen's bits", 3, 1920, 1080,
       {{1920, 1080, 16, 60}, {1280, 1024, 32, 60}, {1920, 1080, 32, 60}}, {1920, 1080, 32, 60}, 3},
      {"3: the largest of all when no such mode is as large", 3, 1920, 1080,
       {{1920, 1080, 16, 60}, {1280, 1024, 32, 60}}, {1920, 1080, 16, 60}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneMonitor(c.desktopWidth, c.desktopHeight, c.modes);
    // Only the requested policy is written. The chooser records the policy it ended up with
    // separately, and the last check of the loop reads that one, so a request for 2 can correctly
    // report 1 or 3.
    g_GraphicsSystem.resolutionPolicyRequested = c.policy;
    ASSERT_EQ(0, FullScreen_ChooseDisplayMode());
    const GraphicsSystemState& g = g_GraphicsSystem;
    EXPECT_EQ(c.expected.width, g.fullScreenWidth);
    EXPECT_EQ(c.expected.height, g.fullScreenHeight);
    EXPECT_EQ(c.expected.colorBits, g.fullScreenBits);
    EXPECT_EQ(c.expected.refreshRate, g.fullScreenRefresh);
    EXPECT_EQ(c.policyInEffect, ScreenMode_GetFullScreenResolutionPolicy());
  }
  // Both policy fields are globals that this fixture's own SetUp does not write, so the test
  // clears them itself.
  g_GraphicsSystem.resolutionPolicyRequested = g_GraphicsSystem.resolutionPolicyInEffect = 0;
}

TEST_F(ScreenDisplays, TheScreenIsScaledIntoTheCentreAndPositionsMapBothWays) {
  struct Case {
    const char* name;
    int screenWidth, screenHeight, desktopWidth, desktopHeight;
    IntRect expected;
  };
  // The scale is the smaller of the two ratios. For 640x480 on 1920x1080 these are 3 and 2.25,
  // which gives 1440x1080 and bars of (1920 - 1440) / 2 = 240. For 800x600 on 1280x1024 they are
  // 1.6 and about 1.71, which gives 1280x960 and bars of 32.
  const Case cases[] = {
      {"640x480 on 1920x1080: bars left and right", 640, 480, 1920, 1080, {240, 0, 1680, 1080}},
      {"800x600 on 1280x1024: bars above and below", 800, 600, 1280, 1024, {0, 32, 1280, 992}},
      {"same shape fills", 640, 480, 1280, 960, {0, 0, 1280, 960}},
  };
  GraphicsSystemState& g = g_GraphicsSystem;
  g.resolutionPolicyRequested = g.resolutionPolicyInEffect = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneMonitor(c.desktopWidth, c.desktopHeight, {});
    g.screenWidth = c.screenWidth;
    g.screenHeight = c.screenHeight;
    ASSERT_EQ(0, FullScreen_UpdateScaledRect());
    EXPECT_EQ(0, std::memcmp(&c.expected, &g.scaledRect, sizeof(IntRect)))
        << g.scaledRect.left << ", " << g.scaledRect.top << ", " << g.scaledRect.right << ", "
        << g.scaledRect.bottom;
    int x = 0, y = 0;
    // The centre of the screen must land on the centre of the scaled rectangle. In the first case
    // (320, 240) becomes (960, 540).
    ASSERT_EQ(0, ScreenCoords_ScreenToWindow(c.screenWidth / 2, c.screenHeight / 2, &x, &y));
    EXPECT_EQ((c.expected.left + c.expected.right) / 2, x);
    EXPECT_EQ((c.expected.top + c.expected.bottom) / 2, y);
    // The inputs go in by value, so the same two variables can take the result of the way back.
    ASSERT_EQ(0, ScreenCoords_WindowToScreen(x, y, &x, &y));
    EXPECT_EQ(c.screenWidth / 2, x);
    EXPECT_EQ(c.screenHeight / 2, y);
  }
  g.screenWidth = 640;
  g.screenHeight = 480;
}

// The software full-screen present places the screen by the scaled rectangle of the moment, not
// the last one something else (a mouse read) happened to compute.
TEST_F(ScreenDisplays, TheSoftwareFullScreenPresentScalesIntoTheCurrentRectangle) {
  struct Case {
    const char* name;
    int policy, screenWidth, screenHeight;
    SoftPresentPlan expected;
  };
  // The expected fields are the stretch flag, the destination position and size, and the source
  // size. 640x480 scales by 2.25 and 320x240 by 4.5, so both fill the same 1440x1080 area at x =
  // 240.
  const Case cases[] = {
      {"policy 0, 640x480 on 1920x1080", 0, 640, 480, {1, 240, 0, 1440, 1080, 640, 480}},
      {"policy 1, 320x240 on 1920x1080", 1, 320, 240, {1, 240, 0, 1440, 1080, 320, 240}},
      {"policy 2 copies 1:1", 2, 640, 480, {0, 0, 0, 640, 480, 640, 480}},
  };
  GraphicsSystemState& g = g_GraphicsSystem;
  OneMonitor(1920, 1080, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No display mode is chosen in this test, so the policy in effect is set by hand together with
    // the requested one.
    g.resolutionPolicyRequested = g.resolutionPolicyInEffect = c.policy;
    g.screenWidth = g.mainScreenWidth = c.screenWidth;
    g.screenHeight = g.mainScreenHeight = c.screenHeight;
    // An empty rectangle stands in for an outdated one. A plan that used it without computing it
    // afresh could not give the 1440x1080 destination.
    g.scaledRect = IntRect{0, 0, 0, 0};
    const SoftPresentPlan plan = ScreenFlip_PlanSoftPresent(1920, 1080, 0, 1.0, 1.0, 0);
    EXPECT_EQ(0, std::memcmp(&c.expected, &plan, sizeof(SoftPresentPlan)))
        << plan.stretch << ": " << plan.destX << ", " << plan.destY << ", " << plan.destWidth << " x "
        << plan.destHeight << " from " << plan.sourceWidth << " x " << plan.sourceHeight;
  }
  g.resolutionPolicyRequested = g.resolutionPolicyInEffect = 0;
  g.screenWidth = g.mainScreenWidth = 640;
  g.screenHeight = g.mainScreenHeight = 480;
}

TEST_F(ScreenDisplays, ADeviceRefusingTheRefreshRateGetsTheModeAtRateZero) {
  OneMonitor(1920, 1080, {{1280, 960, 32, 60}, {640, 480, 32, 60}});
  GraphicsSystemState& g = g_GraphicsSystem;
  g.resolutionPolicyRequested = 2;
  g.refreshRate = 60;
  refuseFrequency = true;
  ASSERT_EQ(0, ScreenMode_ChangeDisplaySettings_PF());
  // The first attempt carries the 60 Hz rate and is refused. The second asks for the same mode
  // with the frequency flag left out, and the stored rate then drops to 0 to match what was set.
  ASSERT_EQ(2u, displayChanges.size());
  EXPECT_EQ(640u, displayChanges[1].dmPelsWidth);
  EXPECT_EQ(32u, displayChanges[1].dmBitsPerPel);
  EXPECT_EQ(0u, displayChanges[1].dmFields & DM_DISPLAYFREQUENCY);
  EXPECT_EQ(0, g.refreshRate);

  // A 24-bit desktop mode cannot be served.
  monitors[0].bits = 24;
  // The display list still holds the old 32-bit desktop mode. Freeing it makes the next query read
  // the changed monitor.
  DisplayInfo_FreeList();
  g.resolutionPolicyRequested = 0;
  displayChanges.clear();
  // Policy 0 takes the desktop mode as it is, now 24 bits. The failure has to come before any
  // change is requested, which the empty list proves.
  EXPECT_EQ(-1, ScreenMode_ChangeDisplaySettings_PF());
  EXPECT_TRUE(displayChanges.empty());
  g.resolutionPolicyRequested = g.resolutionPolicyInEffect = 0;
}

TEST(ScreenMode, MainScreenSizeAndArgumentChecks) {
  // A size of zero by zero selects the default of 640x480 rather than failing.
  ASSERT_EQ(0, ScreenMode_SetMainScreenSize(0, 0));
  int width = 0, height = 0;
  ScreenMode_GetMainScreenSize(&width, &height);
  EXPECT_EQ(640, width);
  EXPECT_EQ(480, height);
  EXPECT_EQ(-1, GraphicsConfig_SetScreenMode(800, 600, 24, 0));
  EXPECT_EQ(-1, GraphicsConfig_SetScreenMode(0, 600, 16, 0));
  // Zero colour bits are accepted and stored as 16, unlike 24 bits or a width of zero, which are
  // refused above.
  ASSERT_EQ(0, GraphicsConfig_SetScreenMode(800, 600, 0, 0)) << "before the start it only stores";
  EXPECT_EQ(16, ScreenMode_GetColorBitDepth());
  ScreenMode_GetMainScreenSize(&width, &height);
  EXPECT_EQ(800, width);
}

}  // namespace
