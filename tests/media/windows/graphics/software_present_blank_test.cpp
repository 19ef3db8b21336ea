// The software renderer's present paced by the vertical blank, with a scripted display: the
// library's start makes the DirectDraw object and measures the display, each present with vsync
// on waits for one blank (sleeping through most of the frame first), with vsync off it does not
// wait, and a rebuild of the software screens makes the object again and measures again.
// Also the black fill of its full-screen presents after a display-mode change, and the window
// size processing each fill frame runs. And a mode change whose every try fails to make the object:
// the screens keep their size, and so do the mode and what the present hands GDI; one whose
// display refuses every mode keeps an object, so presents still wait for the blank; and a
// 320 x 240 mode that cannot be made falls back to 640 x 480 at the depth asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/soft/mem_image.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/base/win_api.h"
#include "media/system/window.h"
#include "media/windows/d3d9/d3d9_ddraw7.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

// Each blocking wait moves the clock to the next blank, 60 a second; a sleep moves it by its
// milliseconds.
struct Display {
  uint64_t now = 0, blank = 0, spacing = 0;
  int creates = 0, waits = 0;
  bool createFails = false;
  int failingCreates = 0;  // the next creates that fail
  std::vector<DWORD> sleeps;
};
Display* display = nullptr;

DDraw7Calls Scripted() {
  DDraw7Calls calls = {};
  calls.Create = [](IDirectDraw7** out) -> HRESULT {
    ++display->creates;
    if (display->createFails) return E_FAIL;
    if (display->failingCreates > 0) {
      --display->failingCreates;
      return E_FAIL;
    }
    *out = reinterpret_cast<IDirectDraw7*>(display);
    return S_OK;
  };
  calls.Initialize = [](IDirectDraw7*) -> HRESULT { return S_OK; };
  calls.SetCooperativeLevel = [](IDirectDraw7*, HWND, DWORD) -> HRESULT { return S_OK; };
  calls.WaitForVerticalBlank = [](IDirectDraw7*) -> HRESULT {
    ++display->waits;
    while (display->blank <= display->now) display->blank += display->spacing;
    display->now = display->blank;
    return S_OK;
  };
  calls.Release = [](IDirectDraw7*) -> ULONG { return 0; };
  calls.Counter = []() -> uint64_t { return display->now; };
  calls.Sleep = [](DWORD ms) {
    display->sleeps.push_back(ms);
    display->now += System_MsToPerfCount(ms);
  };
  return calls;
}

// The scripted display in place of DirectDraw's, its blanks 60 a second at the counter's rate as
// the library's start sets it.
void InstallDisplay(Display* scripted) {
  System_InitPerfCounter();
  scripted->spacing = System_MsToPerfCount(50) / 3;
  display = scripted;
  const DDraw7Calls calls = Scripted();
  DDraw7_SetCalls(&calls);
}

struct Case {
  const char* name;
  int waitVSync;
  int waitsPerPresent;
};

class SoftwarePresentBlank : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    InstallDisplay(&screen);
    GraphicsConfig_SetUseHardware(0);
    ASSERT_EQ(GraphicsConfig_SetWaitVSync(GetParam().waitVSync), 0);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("software_present_blank"), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_None);
  }
  void TearDown() override {
    Library_End();
    DDraw7_SetCalls(nullptr);
    display = nullptr;
    GraphicsConfig_SetUseHardware(1);
    GraphicsConfig_SetWaitVSync(1);
  }
  // Waits and sleeps of `presents` flips.
  void Present(int presents, int* waits, std::vector<DWORD>* sleeps) {
    const int before = screen.waits;
    screen.sleeps.clear();
    for (int i = 0; i < presents; ++i) ASSERT_EQ(DrawScreen_Flip(), 0);
    *waits = screen.waits - before;
    *sleeps = screen.sleeps;
  }
  Display screen;
};

TEST_P(SoftwarePresentBlank, StartAndRebuildMakeTheObjectAndEachPresentWaitsAsSet) {
  const Case& c = GetParam();
  EXPECT_EQ(screen.creates, 1);
  EXPECT_NE(DDraw7_GetObject(), nullptr);
  EXPECT_EQ(g_DDraw7.frameInterval, static_cast<int64_t>(screen.spacing)) << "measured at the start";
  int waits = 0;
  std::vector<DWORD> sleeps;
  Present(5, &waits, &sleeps);
  EXPECT_EQ(waits, 5 * c.waitsPerPresent);
  DWORD slept = 0;
  for (DWORD ms : sleeps) slept += ms;
  if (c.waitsPerPresent > 0) {
    // Each wait sleeps to 3 ms before the blank first, so the processor is not held for the frame.
    EXPECT_GE(slept, 5u * 12u);
  } else {
    EXPECT_EQ(slept, 0u);
  }

  g_DDraw7.frameInterval = -1;
  ASSERT_EQ(GraphicsSystem_RebuildDevice_PF(0, 0, 0, 32, 60), 0);
  EXPECT_EQ(screen.creates, 2) << "a rebuild makes the object again";
  EXPECT_EQ(g_DDraw7.frameInterval, static_cast<int64_t>(screen.spacing)) << "and measures again";
  Present(3, &waits, &sleeps);
  EXPECT_EQ(waits, 3 * c.waitsPerPresent);
}

INSTANTIATE_TEST_SUITE_P(VSync, SoftwarePresentBlank, ::testing::Values(Case{"On", 1, 1}, Case{"Off", 0, 0}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// A fill frame gives the window its size for the display again before it paints: the window
// module's size processing runs, and the client record ends as the window's client area (the
// display's size when the desktop mode stays, policy 0), never the empty size the fill stores,
// which would hide the client from the cursor and mouse checks in exclusive full screen.
class SoftwarePresentBlackFill : public ::testing::Test {
 protected:
  void SetUp() override {
    policy = g_GraphicsSystem.resolutionPolicyRequested;
    ASSERT_EQ(TestSupport::StartSoftwareLibraryWithTitle("software_present_black_fill"), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_None);
  }
  void TearDown() override {
    ScreenFlip_SetBlackFillCount(0);
    Window_SetWindowModeFlag(1);
    GraphicsConfig_SetFullScreenResolutionPolicy(policy);
    Library_End();
    GraphicsConfig_SetUseHardware(1);
  }
  int policy = 0;
};

TEST_F(SoftwarePresentBlackFill, EachFillFrameRunsTheWindowSizeProcessing) {
  struct Case {
    const char* name;
    int policy, fillCount;
    bool fitsTheDisplay;
    int emulation320 = 0;
  };
  const Case cases[] = {
      {"no fill pending: the window is left alone", 0, 0, false},
      // The doubled 320 x 240 copy of the desktop mode is made as in a window, without a fill.
      {"desktop mode with the 320 x 240 doubling: no fill", 0, 2, false, 1},
      {"desktop mode kept: the window fits the display", 0, 2, true},
      {"exclusive: the record follows the window", 2, 2, false},
  };
  HWND window = static_cast<HWND>(Window_GetMainHandle());
  ASSERT_NE(window, nullptr);
  const SIZE display = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT start{};
  ASSERT_TRUE(GetClientRect(window, &start));
  ASSERT_NE(start.right, display.cx) << "the window starts smaller than the display";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In window mode the policy is only stored; the flag then makes the presents full-screen ones.
    ASSERT_EQ(GraphicsConfig_SetFullScreenResolutionPolicy(c.policy), 0);
    Window_SetWindowModeFlag(0);
    ScreenFlip_SetBlackFillCount(c.fillCount);
    g_GraphicsSystem.emulation320 = c.emulation320;
    ASSERT_EQ(DrawScreen_Flip(), 0);
    g_GraphicsSystem.emulation320 = 0;
    Window_SetWindowModeFlag(1);
    const int filled = c.fillCount > 0 && c.emulation320 == 0 ? 1 : 0;
    EXPECT_EQ(ScreenFlip_GetBlackFillCount(), c.fillCount - filled);
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    WindowRect record{};
    Window_GetClientAreaRect(&record);
    EXPECT_EQ(record.right - record.left, client.right);
    EXPECT_EQ(record.bottom - record.top, client.bottom);
    if (c.fitsTheDisplay) {
      EXPECT_EQ(client.right, display.cx);
      EXPECT_EQ(client.bottom, display.cy);
    } else if (filled == 0) {
      EXPECT_EQ(client.right, start.right);
      EXPECT_EQ(client.bottom, start.bottom);
    }
  }
}

// The bytes of the pixel buffer GDI is told to read: rows of the header's width (the pitch in
// pixels) from the first line.
struct GdiRead {
  int copies = 0;
  int64_t furthestByte = 0;
  const void* pixels = nullptr;
};
GdiRead* gdiRead = nullptr;

void NoteGdiRead(const void* pixels, const BITMAPINFO* info, int rows) {
  ++gdiRead->copies;
  gdiRead->pixels = pixels;
  const int64_t rowBytes = int64_t{info->bmiHeader.biWidth} * info->bmiHeader.biBitCount / 8;
  gdiRead->furthestByte = std::max(gdiRead->furthestByte, rowBytes * rows);
}

int WINAPI RecordStretch(HDC, int, int, int, int, int, int, int, int sourceHeight, const VOID* pixels,
                         const BITMAPINFO* info, UINT, DWORD) {
  const int rows = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  NoteGdiRead(pixels, info, std::max(rows, sourceHeight));
  return sourceHeight;
}

int WINAPI RecordSetBits(HDC, int, int, DWORD, DWORD, int, int, UINT, UINT lines, const VOID* pixels,
                         const BITMAPINFO* info, UINT) {
  const int rows = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  NoteGdiRead(pixels, info, std::max(rows, static_cast<int>(lines)));
  return static_cast<int>(lines);
}

class SoftwareModeChangeFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallDisplay(&screen);
    ASSERT_EQ(GraphicsConfig_SetScreenMode(320, 240, 32, 60), 0);
    ASSERT_EQ(TestSupport::StartSoftwareLibraryWithTitle("software_mode_change_failure"), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_None);
    stretch = WinApi.StretchDIBits;
    setBits = WinApi.SetDIBitsToDevice;
    changeDisplay = WinApi.ChangeDisplaySettingsA;
  }
  void TearDown() override {
    WinApi.StretchDIBits = stretch;
    WinApi.SetDIBitsToDevice = setBits;
    WinApi.ChangeDisplaySettingsA = changeDisplay;
    gdiRead = nullptr;
    Window_SetWindowModeFlag(1);
    GraphicsConfig_SetFullScreenResolutionPolicy(0);
    Library_End();
    DDraw7_SetCalls(nullptr);
    display = nullptr;
    GraphicsConfig_SetUseHardware(1);
    GraphicsConfig_SetScreenMode(640, 480, 32, 60);
  }
  Display screen;
  decltype(WinApi.StretchDIBits) stretch = nullptr;
  decltype(WinApi.SetDIBitsToDevice) setBits = nullptr;
  decltype(WinApi.ChangeDisplaySettingsA) changeDisplay = nullptr;
};

TEST_F(SoftwareModeChangeFailure, TheScreensAndTheModeKeepTheirSizeAndThePresentStaysInTheImage) {
  const GraphicsSystemState& g = g_GraphicsSystem;
  const MEMIMG& main = g.screenImages[SoftScreen_Main];
  ASSERT_EQ(main.base->width, 320);
  const int memImgType = MemImg_GetDefaultColorType();
  screen.createFails = true;
  const int createsBefore = screen.creates;
  EXPECT_NE(GraphicsConfig_SetScreenMode(640, 480, 16, 60), 0);
  EXPECT_GT(screen.creates - createsBefore, 1) << "the mode asked for and the fallbacks were tried";

  EXPECT_EQ(g.screenWidth, 320);
  EXPECT_EQ(g.screenHeight, 240);
  int width = 0, height = 0;
  ScreenMode_GetMainScreenSize(&width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_EQ(g.colorBits, 32);
  EXPECT_EQ(g.refreshRate, 60);
  EXPECT_EQ(MemImg_GetDefaultColorType(), memImgType);
  ASSERT_TRUE(MemImg_IsValid(&main));
  EXPECT_EQ(main.base->width, 320);
  EXPECT_EQ(main.base->height, 240);

  GdiRead read;
  gdiRead = &read;
  WinApi.StretchDIBits = RecordStretch;
  WinApi.SetDIBitsToDevice = RecordSetBits;
  ASSERT_EQ(DrawScreen_Flip(), 0);
  ASSERT_EQ(read.copies, 1);
  EXPECT_EQ(read.pixels, main.pixels);
  EXPECT_LE(read.furthestByte, int64_t{main.base->pitch} * main.base->height)
      << "GDI is told to read past the screen image";

  // A later change that can make the object goes through.
  screen.createFails = false;
  WinApi.StretchDIBits = stretch;
  WinApi.SetDIBitsToDevice = setBits;
  EXPECT_EQ(GraphicsConfig_SetScreenMode(640, 480, 32, 60), 0);
  EXPECT_EQ(g.screenImages[SoftScreen_Main].base->width, 640);
}

// A display that refuses every mode: each try of the change and each fallback fails there,
// after the object was made.
LONG WINAPI RefuseDisplayMode(DEVMODEA*, DWORD) { return DISP_CHANGE_FAILED; }

TEST_F(SoftwareModeChangeFailure, AFailedDisplayChangeLeavesPresentsWaitingForTheBlank) {
  WinApi.ChangeDisplaySettingsA = RefuseDisplayMode;
  // In a window the policy is only stored; the flag then makes the change a full-screen one.
  ASSERT_EQ(GraphicsConfig_SetFullScreenResolutionPolicy(2), 0);
  Window_SetWindowModeFlag(0);
  EXPECT_NE(GraphicsConfig_SetScreenMode(640, 480, 32, 60), 0);
  Window_SetWindowModeFlag(1);
  EXPECT_EQ(g_GraphicsSystem.screenWidth, 320);
  EXPECT_NE(DDraw7_GetObject(), nullptr) << "the mode put back has its object";
  const int waitsBefore = screen.waits;
  ASSERT_EQ(DrawScreen_Flip(), 0);
  EXPECT_EQ(screen.waits - waitsBefore, 1) << "the present waits for the vertical blank";
}

TEST_F(SoftwareModeChangeFailure, A320By240ModeThatCannotBeMadeFallsBackTo640By480AtTheDepthAsked) {
  ASSERT_EQ(GraphicsConfig_SetScreenMode(800, 600, 32, 60), 0);
  screen.failingCreates = 1;
  GraphicsConfig_SetScreenMode(320, 240, 16, 60);
  const GraphicsSystemState& g = g_GraphicsSystem;
  EXPECT_EQ(g.screenWidth, 640);
  EXPECT_EQ(g.screenHeight, 480);
  EXPECT_EQ(g.colorBits, 16) << "the first fallback keeps the depth asked, not the 800 x 600 mode's";
  EXPECT_EQ(g.screenImages[SoftScreen_Main].base->width, 640);
}

}  // namespace
