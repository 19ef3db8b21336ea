// The Direct3D 9 present: the picture's placement as a table of window states, the scaled
// copy's filter, and the present through the recording layer (the sub back buffer made once,
// its copy, the swap chain's rectangles, the failures, a minimized window kept at frame pace).
#include "media/windows/d3d9/d3d9_present.h"

#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_time.h"
#include "media/system/window.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_ddraw7.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using TestSupport::D3D9Script;
using TestSupport::LogCapture;
using TestSupport::Utf8;

// Writes the edges as "left,top,right,bottom", so a rectangle can be compared with the strings of
// the table and a mismatch prints readable numbers.
std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST(D3D9PresentPlacement, PictureGoesWhereTheWindowStateSays) {
  struct Case {
    const char* name;
    D3D9PresentInputs in;
    const char* source;
    const char* destination;
  };
  // 640 * 699 / 480 is exactly 932, so this scale makes a picture of 932 x 699, one row short of
  // the 700-row client area below.
  const double fit = 699.0 / 480.0;
  // Builds a plain window whose client area is exactly the scaled picture, 1280 x 960 at scale 2.
  // Inputs not named here stay zero, so each case changes only the inputs it is about.
  const auto window = [](double scale) {
    D3D9PresentInputs in = {};
    in.windowed = 1;
    in.screenWidth = in.mainWidth = 640;
    in.screenHeight = in.mainHeight = 480;
    in.scaleX = in.scaleY = scale;
    in.client = {0, 0, static_cast<LONG>(640 * scale), static_cast<LONG>(480 * scale)};
    return in;
  };
  std::vector<Case> cases;
  cases.push_back({"scale 2", window(2.0), "0,0,640,480", "0,0,1280,960"});
  D3D9PresentInputs fitted = window(fit);
  fitted.maximized = 1;
  fitted.client = {0, 0, 1000, 700};
  // The side margins are (1000 - 932) / 2 = 34, giving 34 to 966. The height of 699 leaves one
  // spare row, which the bottom edge takes by moving to 700.
  cases.push_back({"fitted 1000 x 700, centred, bottom snapped", fitted, "0,0,640,480", "34,0,966,700"});
  D3D9PresentInputs notFitted = fitted;
  notFitted.fitOff = 1;
  // The same scale without fitting: the picture stays at the top-left corner and keeps its true
  // height of 699, with neither centring nor snapping.
  cases.push_back({"maximized with fitting off", notFitted, "0,0,640,480", "0,0,932,699"});
  D3D9PresentInputs small = window(1.5);
  small.emulation320 = 1;
  // Only the source shrinks to 320 x 240; the destination is still the 640 x 480 main size times
  // 1.5.
  cases.push_back({"320 x 240", small, "0,0,320,240", "0,0,960,720"});
  D3D9PresentInputs exclusive = window(2.0);
  exclusive.windowed = 0;
  exclusive.policy = 2;
  exclusive.emulation320 = 1;
  // The scale of 2 and the 320 x 240 setting are both given on purpose: neither may change the
  // rectangles here.
  cases.push_back({"exclusive full screen", exclusive, "0,0,640,480", "0,0,640,480"});
  D3D9PresentInputs desktop = window(1.0);
  desktop.windowed = 0;
  desktop.policy = 0;
  cases.push_back({"full screen on the desktop mode", desktop, "0,0,640,480", "0,0,640,480"});
  D3D9PresentInputs toolbar = window(1.0);
  toolbar.toolbarHeight = 30;
  toolbar.client = {0, 0, 640, 540};
  // The client area is 540 high and the picture 480, so aligning it to the bottom puts its top at
  // 60, not directly under the 30-pixel bar.
  cases.push_back({"tool bar: bottom aligned", toolbar, "0,0,640,480", "0,60,640,540"});
  toolbar.fitOff = 1;
  // Here the top is the bar's height, and 30 + 480 = 510 leaves the spare 30 rows at the bottom.
  cases.push_back({"tool bar, fitting off: below the bar", toolbar, "0,0,640,480", "0,30,640,510"});
  D3D9PresentInputs sub = window(1.0);
  sub.screenWidth = 800;
  sub.screenHeight = 600;
  // The source follows the screen size and the destination the main size, so 800 x 600 is shrunk
  // to 640 x 480 even at scale 1.
  cases.push_back({"screen larger than the main size", sub, "0,0,800,600", "0,0,640,480"});
  for (const Case& c : cases) {
    const D3D9PresentPlacement place = D3D9_PlacePresent(c.in);
    EXPECT_EQ(Text(place.source), c.source) << c.name;
    EXPECT_EQ(Text(place.destination), c.destination) << c.name;
  }
}

TEST(D3D9PresentPlacement, ScaledCopyFilter) {
  struct Case {
    int scalingMode;
    DWORD caps;
    D3DTEXTUREFILTERTYPE filter;
  };
  // Mode 1 gives point sampling even where linear magnification is available. The other modes give
  // linear only with the magnification bit; the linear minification bit alone is not enough.
  const Case cases[] = {{1, D3DPTFILTERCAPS_MAGFLINEAR, D3DTEXF_POINT},
                        {0, D3DPTFILTERCAPS_MAGFLINEAR, D3DTEXF_LINEAR},
                        {0, D3DPTFILTERCAPS_MINFLINEAR, D3DTEXF_POINT},
                        {2, D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFPOINT, D3DTEXF_LINEAR}};
  for (const Case& c : cases) EXPECT_EQ(D3D9_ScaledCopyFilter(c.scalingMode, c.caps), c.filter) << c.scalingMode;
}

int blankWaits = 0;
// Only the address is used, as a non-null DirectDraw object; the replacement calls never look
// behind it.
int ddrawObjectToken = 0;
// A simulated performance counter, moved on only by the replacement blank wait and sleep. It is
// not reset between tests, so it never runs backwards.
uint64_t ddrawClock = 0;

// Runs the present over the recording layer and a replaced DirectDraw 7, so calls can be compared
// as text and time passes without real waiting.
class D3D9Present : public ::testing::Test {
 protected:
  // Sets the globals to a 640 x 480 window in 32-bit colour with vertical-sync waits on. The
  // device is not started here, because a test may first need a log capture or a script of
  // failures.
  void SetUp() override {
    Window_SetWindowModeFlag(1);
    ScreenMode_SetMainScreenSize(640, 480);
    g_GraphicsSystem.colorBits = 32;
    g_GraphicsSystem.vsyncOff = 0;
    g_D3D9Renderer = {};
    g_D3D9StateCache.inScene = 0;
    blankWaits = 0;
    DDraw7Calls calls = {};
    calls.Create = [](IDirectDraw7** out) -> HRESULT {
      *out = reinterpret_cast<IDirectDraw7*>(&ddrawObjectToken);
      return S_OK;
    };
    calls.Initialize = [](IDirectDraw7*) -> HRESULT { return S_OK; };
    calls.SetCooperativeLevel = [](IDirectDraw7*, HWND, DWORD) -> HRESULT { return S_OK; };
    calls.WaitForVerticalBlank = [](IDirectDraw7*) -> HRESULT {
      ++blankWaits;
      // Each blank moves the clock by 16 ms, about one frame at 60 Hz, so code that measures its
      // waits sees time pass.
      ddrawClock += System_MsToPerfCount(16);
      return S_OK;
    };
    calls.Release = [](IDirectDraw7*) -> ULONG { return 0; };
    calls.Counter = []() { return ddrawClock; };
    calls.Sleep = [](DWORD ms) { ddrawClock += System_MsToPerfCount(ms); };
    DDraw7_SetCalls(&calls);
  }
  void TearDown() override {
    // The teardown must come before the layer is destroyed, since the renderer still holds the
    // layer's objects. In tests that tear down themselves and keep the layer, this is a second
    // teardown.
    if (layer) Graphics_D3D9_Teardown();
    layer.reset();
    DDraw7_SetCalls(nullptr);
    Window_State().minimized = 0;
  }
  // Installs the layer, starts the renderer on it and drops the startup's calls, so a test sees
  // only its own. The assignment builds a new layer before destroying the old one, so tests that
  // start again reset `layer` first. The returned reference ends with that layer.
  D3D9RecordingLayer& Start(D3D9Script script = {}) {
    layer = std::make_unique<D3D9RecordingLayer>(std::move(script));
    EXPECT_EQ(Graphics_D3D9_Startup(), 0);
    layer->ClearCalls();
    return *layer;
  }
  std::unique_ptr<D3D9RecordingLayer> layer;
};

// The front end's sub-back-buffer step reaches Direct3D 9: in exclusive full screen it makes the
// sub back buffer, in a window nothing.
TEST_F(D3D9Present, TheSubBackBufferStepMakesItInExclusiveFullScreenOnly) {
  Start();
  // SetUp does not set these two globals, so the test has to put them back itself.
  const int api = g_GraphicsApiType, policy = g_GraphicsSystem.resolutionPolicyInEffect;
  g_GraphicsApiType = GraphicsApi_D3D9;
  g_GraphicsSystem.resolutionPolicyInEffect = 1;
  EXPECT_EQ(Graphics_Hardware_SetupSubBackBuffer_PF(1), 0);
  EXPECT_EQ(g_D3D9Renderer.subBackBuffer, nullptr) << "in a window";
  // Only the window flag changes between the two calls, so the second result can come from nothing
  // else.
  Window_SetWindowModeFlag(0);
  EXPECT_EQ(Graphics_Hardware_SetupSubBackBuffer_PF(1), 0);
  EXPECT_NE(g_D3D9Renderer.subBackBuffer, nullptr) << "in exclusive full screen";
  Window_SetWindowModeFlag(1);
  g_GraphicsSystem.resolutionPolicyInEffect = policy;
  g_GraphicsApiType = api;
}

TEST_F(D3D9Present, FirstPresentMakesTheSubBackBufferThenCopiesAndPresents) {
  D3D9RecordingLayer& calls = Start();
  // An open scene must be ended before the copies, so EndScene heads the expected calls.
  g_D3D9StateCache.inScene = 1;
  ASSERT_EQ(DrawScreen_D3D9_Present_PF(), 0);
  const std::string format = std::to_string(static_cast<int>(g_D3D9Renderer.backBufferFormat));
  // The back buffer's picture is copied into the new surface before the back buffer is filled with
  // 0; the other order would lose what was already drawn.
  const std::vector<std::string> made = {
      "EndScene", "CreateTexture 640 480 1 1 " + format + " 0 & null", "TexGetSurfaceLevel CreateTexture 0",
      "StretchRect GetBackBuffer null surface level null 0", "ColorFill GetBackBuffer null 0",
      "SetRenderTarget 0 surface level", "SetViewport &"};
  // StretchRect's arguments are source, source rectangle, destination, destination rectangle and
  // filter: a given part of the sub back buffer goes to the whole back buffer, unfiltered.
  const std::vector<std::string> presented = {"StretchRect surface level & GetBackBuffer null 0",
                                              "SwapChainPresent GetSwapChain 0,0,640,480 0,0,640,480"};
  std::vector<std::string> expected = made;
  expected.insert(expected.end(), presented.begin(), presented.end());
  EXPECT_EQ(calls.calls(), expected);
  // The state cache has to agree with the SetRenderTarget call just made.
  EXPECT_EQ(g_D3D9StateCache.renderTargets[0], g_D3D9Renderer.subBackBuffer);
  // The next flips only copy and present.
  calls.ClearCalls();
  ASSERT_EQ(DrawScreen_D3D9_Present_PF(), 0);
  EXPECT_EQ(calls.calls(), presented);
  // The teardown takes the sub back buffer and its texture with it.
  Graphics_D3D9_Teardown();
  EXPECT_EQ(calls.LiveObjects(), 0);
  EXPECT_EQ(g_D3D9Renderer.subBackBuffer, nullptr);
  EXPECT_EQ(g_D3D9Renderer.subBackBufferTexture, nullptr);
}

TEST_F(D3D9Present, RefusedTextureFallsBackToARenderTargetAndNeitherFails) {
  {
    LogCapture log;
    D3D9Script script;
    script.failing["CreateTexture"] = E_OUTOFMEMORY;
    D3D9RecordingLayer& calls = Start(script);
    ASSERT_EQ(Graphics_D3D9_SubBackBuffer_Create(), 0);
    EXPECT_EQ(calls.NameOf(g_D3D9Renderer.subBackBuffer), "CreateRenderTarget");
    // With a plain render target there is no texture to draw from, which is what later sends the
    // scaled copy through StretchRect.
    EXPECT_EQ(g_D3D9Renderer.subBackBufferTexture, nullptr);
    EXPECT_EQ(calls.CallsStartingWith("CreateRenderTarget 640 480").size(), 1u);
    EXPECT_TRUE(log.Contains(Utf8(u8"サブバックバッファ用テクスチャの作成に失敗しました  Format:")));
    Graphics_D3D9_Teardown();
    EXPECT_EQ(calls.LiveObjects(), 0);
  }
  LogCapture log;
  D3D9Script script;
  script.failing["CreateTexture"] = E_OUTOFMEMORY;
  script.failing["CreateRenderTarget"] = E_OUTOFMEMORY;
  // The first layer goes before the second is built; its renderer was torn down at the end of the
  // block above.
  layer.reset();
  Start(script);
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Create(), -1);
  EXPECT_EQ(g_D3D9Renderer.subBackBuffer, nullptr);
  EXPECT_TRUE(log.Contains(Utf8(u8"サブバックバッファの作成に失敗しました")));
  // Without a sub back buffer the back buffer is presented as it is.
  layer->ClearCalls();
  EXPECT_EQ(D3D9Dev_PresentScreen(), 0);
  EXPECT_EQ(layer->CallsStartingWith("SwapChainPresent").size(), 1u);
  EXPECT_TRUE(layer->CallsStartingWith("StretchRect").empty());
}

TEST_F(D3D9Present, FailedCopyOrPresentFails) {
  struct Case {
    const char* failing;
    const char8_t* line;
  };
  // 0x8876086c is D3DERR_INVALIDCALL, the result scripted below.
  const Case cases[] = {{"StretchRect", u8"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x8876086c"},
                        {"SwapChainPresent", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    LogCapture log;
    layer.reset();
    D3D9RecordingLayer& calls = Start();
    ASSERT_EQ(Graphics_D3D9_SubBackBuffer_Create(), 0);
    // The failure is set only now because making the sub back buffer uses StretchRect too.
    calls.script().failing[c.failing] = D3DERR_INVALIDCALL;
    calls.ClearCalls();
    EXPECT_EQ(D3D9Dev_PresentScreen(), -1);
    if (c.line != nullptr) {
      EXPECT_TRUE(log.Contains(Utf8(c.line)));
      // After a failed copy the present must not be tried, or a stale picture would be shown.
      EXPECT_TRUE(calls.CallsStartingWith("SwapChainPresent").empty());
    }
    Graphics_D3D9_Teardown();
  }
}

TEST_F(D3D9Present, MinimizedWindowThatAlwaysRunsWaitsForTheBlankInsteadOfPresenting) {
  D3D9RecordingLayer& calls = Start();
  Window_State().minimized = 1;
  const int alwaysRun = Window_GetAlwaysRun();
  Window_SetAlwaysRun(1);
  // Counts from here, leaving out any wait made during startup.
  blankWaits = 0;
  EXPECT_EQ(DrawScreen_D3D9_Present_PF(), 0);
  EXPECT_TRUE(calls.CallsStartingWith("SwapChainPresent").empty());
  EXPECT_EQ(blankWaits, 1);
  // Without vertical-sync waits it does not wait either.
  g_GraphicsSystem.vsyncOff = 1;
  EXPECT_EQ(DrawScreen_D3D9_Present_PF(), 0);
  EXPECT_EQ(blankWaits, 1);
  g_GraphicsSystem.vsyncOff = 0;
  Window_SetAlwaysRun(alwaysRun);
}

// The scaled full-screen copy: the sub back buffer's texture drawn as a quad over the display
// rectangle, point-sampled in scaling mode 1; a plain render-target sub back buffer is stretched
// with the filter of the scaling mode.
TEST_F(D3D9Present, ScaledFullScreenCopyDrawsTheTextureAsAQuadOrStretchesThePlainSurface) {
  D3D9RecordingLayer& calls = Start();
  ASSERT_EQ(Graphics_D3D9_SubBackBuffer_Create(), 0);
  ASSERT_NE(g_D3D9Renderer.subBackBufferTexture, nullptr);
  // A quarter of the 640 x 480 sub back buffer, so the texture coordinates must end at 320 / 640 =
  // 240 / 480 = 0.5.
  const RECT source = {0, 0, 320, 240};
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    g_GraphicsSystem.scalingMode = mode;
    calls.ClearCalls();
    calls.drawnVertices.clear();
    EXPECT_EQ(D3D9Dev_DrawSubBackBufferScaled(&source), 0);
    EXPECT_TRUE(calls.CallsStartingWith("StretchRect").empty());
    // 1 is D3DTEXF_POINT and 2 is D3DTEXF_LINEAR; sampler states 5 and 6 below are the
    // magnification and minification filters.
    const std::string filter = mode == 1 ? "1" : "2";
    EXPECT_EQ(calls.CallsStartingWith("SetSamplerState 0 5 " + filter).size(), 1u);
    EXPECT_EQ(calls.CallsStartingWith("SetSamplerState 0 6 " + filter).size(), 1u);
    EXPECT_EQ(calls.CallsStartingWith("SetRenderTarget 0 GetBackBuffer").size(), 1u);
    EXPECT_EQ(g_D3D9StateCache.blend.stages[0].texture, g_D3D9Renderer.subBackBufferTexture);
    ASSERT_EQ(calls.drawnVertices.size(), 1u);
    const std::vector<uint8_t>& bytes = calls.drawnVertices[0];
    // Four vertices of 28 bytes: x, y, z and rhw in 16, the colour in 4, u and v in 8.
    ASSERT_EQ(bytes.size(), 4u * 28u);
    const RECT& d = {g_GraphicsSystem.scaledRect.left, g_GraphicsSystem.scaledRect.top,
                     g_GraphicsSystem.scaledRect.right, g_GraphicsSystem.scaledRect.bottom};
    struct Corner {
      float x, y, u, v;
    };
    // Direct3D 9 puts pixel centres at whole coordinates, so corners move by half a pixel to line
    // texels up with pixels. The order, top pair then bottom pair, is that of a triangle strip.
    const Corner corners[4] = {{d.left - 0.5f, d.top - 0.5f, 0.0f, 0.0f},
                               {d.right - 0.5f, d.top - 0.5f, 0.5f, 0.0f},
                               {d.left - 0.5f, d.bottom - 0.5f, 0.0f, 0.5f},
                               {d.right - 0.5f, d.bottom - 0.5f, 0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i) {
      float vertex[7];
      std::memcpy(vertex, bytes.data() + 28 * i, sizeof(vertex));
      uint32_t colour;
      // The fifth slot holds colour bits, not a number, so it is read again as an integer from
      // offset 16.
      std::memcpy(&colour, bytes.data() + 28 * i + 16, 4);
      EXPECT_EQ(vertex[0], corners[i].x) << i;
      EXPECT_EQ(vertex[1], corners[i].y) << i;
      EXPECT_EQ(vertex[3], 1.0f) << i;
      EXPECT_EQ(colour, 0xFFFFFFFFu) << i;
      EXPECT_EQ(vertex[5], corners[i].u) << i;
      EXPECT_EQ(vertex[6], corners[i].v) << i;
    }
    // The screen's render target is back.
    EXPECT_EQ(g_D3D9StateCache.renderTargets[0], g_D3D9Renderer.subBackBuffer);
  }
  Graphics_D3D9_Teardown();
  layer.reset();

  D3D9Script script;
  script.failing["CreateTexture"] = E_OUTOFMEMORY;
  D3D9RecordingLayer& plain = Start(script);
  ASSERT_EQ(Graphics_D3D9_SubBackBuffer_Create(), 0);
  for (int mode : {1, 0}) {
    g_GraphicsSystem.scalingMode = mode;
    // Linear magnification is offered in both passes, so point sampling in mode 1 comes from the
    // mode and not from a missing capability.
    g_D3D9Renderer.caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MAGFLINEAR;
    plain.ClearCalls();
    EXPECT_EQ(D3D9Dev_DrawSubBackBufferScaled(&source), 0);
    // The prefix stops just before the filter, which is therefore the last character of the
    // recorded call.
    const std::vector<std::string> copies = plain.CallsStartingWith("StretchRect CreateRenderTarget & GetBackBuffer & ");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].back(), mode == 1 ? '1' : '2');
  }
  // SetUp does not reset the scaling mode, so it would otherwise carry over into later tests.
  g_GraphicsSystem.scalingMode = 0;
}

}  // namespace
