// The Direct3D 9 renderer's life through the recording layer: the start in its order with the
// depth surface sized in powers of two, the plain-interface second pass, the clean-up of every
// failed step, the teardown, the brightness volume, the scene bracket and the dialog-box mode.
#include "media/windows/d3d9/d3d9_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/base/win_api.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_time.h"
#include "media/system/window.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d11/d3d11_brightness_volume.h"
#include "media/windows/d3d9/d3d9_ddraw7.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d9_recording_layer.h"
#include "tests/support/d3d9_shader_pack_faults.h"
#include "tests/support/graphics_back_ends.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using TestSupport::D3D9Script;
using TestSupport::LogCapture;
using TestSupport::Utf8;

// A DirectDraw object that answers at once: its clock moves one 60 Hz frame per blank.
struct FakeDDraw {
  bool createFails = false;
  int live = 0;
  uint64_t now = 0;
} ddraw;
int ddrawToken = 0;

DDraw7Calls FakeDDrawCalls() {
  DDraw7Calls calls = {};
  calls.Create = [](IDirectDraw7** out) -> HRESULT {
    if (ddraw.createFails) return E_FAIL;
    ++ddraw.live;
    *out = reinterpret_cast<IDirectDraw7*>(&ddrawToken);
    return S_OK;
  };
  calls.Initialize = [](IDirectDraw7*) -> HRESULT { return S_OK; };
  calls.SetCooperativeLevel = [](IDirectDraw7*, HWND, DWORD) -> HRESULT { return S_OK; };
  calls.WaitForVerticalBlank = [](IDirectDraw7*) -> HRESULT {
    ddraw.now += System_MsToPerfCount(16);
    return S_OK;
  };
  calls.Release = [](IDirectDraw7*) -> ULONG { return static_cast<ULONG>(--ddraw.live); };
  calls.Counter = []() { return ddraw.now; };
  calls.Sleep = [](DWORD ms) { ddraw.now += System_MsToPerfCount(ms); };
  return calls;
}

// Position of the first call line that starts with `prefix`; -1 when none does.
int IndexOf(const std::vector<std::string>& calls, const std::string& prefix) {
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

class D3D9Life : public ::testing::Test {
 protected:
  void SetUp() override {
    Window_SetWindowModeFlag(1);
    ScreenMode_SetMainScreenSize(640, 480);
    g_GraphicsSystem.colorBits = 32;
    g_GraphicsSystem.hardwareInUse = 0;
    g_D3D9Renderer = {};
    g_D3D9StateCache.inScene = 0;
    ddraw = {};
    const DDraw7Calls calls = FakeDDrawCalls();
    DDraw7_SetCalls(&calls);
  }
  void TearDown() override {
    if (layer) Graphics_D3D9_Teardown();
    layer.reset();
    DDraw7_SetCalls(nullptr);
    TestSupport::SetDirect3D9Available(1);
  }
  D3D9RecordingLayer& Layer(D3D9Script script = {}) {
    // The old layer goes first: its end puts the real calls back.
    layer.reset();
    layer = std::make_unique<D3D9RecordingLayer>(std::move(script));
    return *layer;
  }
  std::unique_ptr<D3D9RecordingLayer> layer;
};

TEST_F(D3D9Life, StartsInOrderAndTheTeardownReleasesEverything) {
  LogCapture log;
  D3D9RecordingLayer& calls = Layer();
  ASSERT_EQ(GraphicsSystem_D3D9_InitializeDevice_PF(), 0);
  EXPECT_EQ(g_GraphicsSystem.hardwareInUse, 1);
  EXPECT_EQ(Graphics_Hardware_D3D9_IsDeviceCreated_PF(), 1);
  EXPECT_EQ(ddraw.live, 1);
  const std::vector<std::string>& made = calls.calls();
  const std::vector<int> order = {
      IndexOf(made, "LoadLibrary d3d9"), IndexOf(made, "Direct3DCreate9Ex 32"), IndexOf(made, "CreateDeviceEx"),
      IndexOf(made, "CreateDepthStencilSurface 1024 512 80 0 0 1"),
      IndexOf(made, "SetDepthStencilSurface CreateDepthStencilSurface"), IndexOf(made, "Clear 0 null 2 0 1 0")};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_GE(order[i], 0) << i;
    if (i > 0) {
      EXPECT_LT(order[i - 1], order[i]) << i;
    }
  }
  EXPECT_EQ(g_D3D9Renderer.depthWidth, 1024);
  EXPECT_EQ(g_D3D9Renderer.depthHeight, 512);
  EXPECT_TRUE(log.Contains(Utf8(u8"Ｚバッファを作成します.... 成功")));

  calls.ClearCalls();
  g_D3D9StateCache.inScene = 1;
  EXPECT_EQ(GraphicsSystem_D3D9_TerminateDevice_PF(), 0);
  EXPECT_EQ(calls.LiveObjects(), 0);
  EXPECT_EQ(ddraw.live, 0);
  EXPECT_EQ(g_D3D9StateCache.inScene, 0);
  EXPECT_EQ(g_D3D9Api.device, nullptr);
  EXPECT_EQ(g_D3D9Api.direct3d9, nullptr);
  EXPECT_EQ(g_D3D9Api.d3d9Module, nullptr);
  EXPECT_EQ(g_D3D9Renderer.depthSurface, nullptr);
  EXPECT_EQ(g_D3D9Renderer.backBuffer, nullptr);
  const std::vector<std::string>& released = calls.calls();
  const int depth = IndexOf(released, "Release CreateDepthStencilSurface");
  const int backBuffer = IndexOf(released, "Release GetBackBuffer");
  const int device = IndexOf(released, "Release device");
  const int direct3d = IndexOf(released, "Release direct3d9ex");
  const int library = IndexOf(released, "FreeLibrary d3d9.dll");
  EXPECT_TRUE(depth >= 0 && depth < backBuffer && backBuffer < device && device < direct3d && direct3d < library);
  EXPECT_TRUE(log.Contains(Utf8(u8"Direct3DDevice9 の解放 2")));
  EXPECT_TRUE(log.Contains(Utf8(u8"d3d9.dll の解放 1")));
  // A second teardown finds nothing to release.
  calls.ClearCalls();
  EXPECT_EQ(Graphics_D3D9_Teardown(), 0);
  EXPECT_TRUE(calls.CallsStartingWith("Release").empty());
}

TEST_F(D3D9Life, ABackEndNotEnabledLeavesTheStartToTheNextRenderer) {
  D3D9RecordingLayer& calls = Layer();
  TestSupport::SetDirect3D9Available(0);
  EXPECT_EQ(GraphicsSystem_D3D9_InitializeDevice_PF(), -1);
  EXPECT_TRUE(calls.calls().empty());
  EXPECT_EQ(ddraw.live, 0);
}

TEST_F(D3D9Life, RefusedNineExDevicesStartOnAPlainInterfaceInTheSecondPass) {
  D3D9Script script;
  script.createDevice = [](bool ex, DWORD, const D3DPRESENT_PARAMETERS&) {
    return ex ? D3DERR_NOTAVAILABLE : D3D_OK;
  };
  D3D9RecordingLayer& calls = Layer(script);
  ASSERT_EQ(Graphics_D3D9_Startup(), 0);
  EXPECT_EQ(calls.CallsStartingWith("Direct3DCreate9").size(), 2u);
  EXPECT_LT(IndexOf(calls.calls(), "Direct3DCreate9Ex"), IndexOf(calls.calls(), "Direct3DCreate9 32"));
  EXPECT_EQ(calls.CallsStartingWith("CreateDeviceEx").size(), 2u);
  EXPECT_EQ(calls.CallsStartingWith("CreateDevice ").size(), 1u);
  EXPECT_EQ(g_D3D9Api.deviceEx, nullptr);
  EXPECT_EQ(calls.NameOf(g_D3D9Api.device), "device");
  EXPECT_EQ(g_GraphicsSystem.hardwareInUse, 1);
  // The refusal holds for the rest of the process: a start after a teardown asks for no 9Ex.
  Graphics_D3D9_Teardown();
  calls.ClearCalls();
  ASSERT_EQ(Graphics_D3D9_Startup(), 0);
  EXPECT_TRUE(calls.CallsStartingWith("Direct3DCreate9Ex").empty());
  g_D3D9Api.no9Ex = 0;
}

TEST_F(D3D9Life, AFailedStepReleasesWhatWasMadeAndFails) {
  struct Case {
    const char* name;
    void (*arrange)(D3D9Script&);
    const char8_t* line;
  };
  const Case cases[] = {
      {"no d3d9.dll", [](D3D9Script& s) { s.d3d9Loads = false; }, u8"d3d9.dll の読み込みに失敗しました"},
      {"no DirectDraw", [](D3D9Script&) { ddraw.createFails = true; }, u8"オブジェクトの取得に失敗しました"},
      {"no interface",
       [](D3D9Script& s) {
         s.has9Ex = false;
         s.create9Succeeds = false;
       },
       u8"IDirect3D9 オブジェクトの取得に失敗しました"},
      {"no device",
       [](D3D9Script& s) {
         s.createDevice = [](bool, DWORD, const D3DPRESENT_PARAMETERS&) { return D3DERR_NOTAVAILABLE; };
       },
       u8"Direct3DDevice9 の作成に失敗しました"},
      {"no depth surface", [](D3D9Script& s) { s.failing["CreateDepthStencilSurface"] = E_OUTOFMEMORY; },
       u8"Ｚバッファの作成に失敗しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ddraw = {};
    g_D3D9Api.no9Ex = 0;
    D3D9Script script;
    c.arrange(script);
    D3D9RecordingLayer& calls = Layer(script);
    g_GraphicsSystem.hardwareInUse = 1;
    EXPECT_EQ(Graphics_D3D9_Startup(), -1);
    EXPECT_EQ(g_GraphicsSystem.hardwareInUse, 0);
    EXPECT_EQ(calls.LiveObjects(), 0);
    EXPECT_EQ(ddraw.live, 0);
    EXPECT_EQ(g_D3D9Api.device, nullptr);
    EXPECT_EQ(g_D3D9Api.swapChain, nullptr);
    EXPECT_EQ(g_D3D9Api.direct3d9, nullptr);
    EXPECT_EQ(g_D3D9Api.d3d9Module, nullptr);
    EXPECT_EQ(g_D3D9Renderer.depthSurface, nullptr);
    EXPECT_TRUE(log.Contains(Utf8(c.line)));
    layer.reset();
  }
  g_D3D9Api.no9Ex = 0;
}

TEST_F(D3D9Life, DepthSurfaceSidesArePowersOfTwoNotBelowTheScreen) {
  struct Case {
    int width, height, depthWidth, depthHeight;
  };
  const Case cases[] = {{640, 480, 1024, 512}, {800, 600, 1024, 1024}, {1024, 768, 1024, 1024},
                        {1025, 300, 2048, 512}, {1, 2, 1, 2},           {320, 240, 512, 256}};
  D3D9RecordingLayer& calls = Layer();
  ASSERT_EQ(Graphics_D3D9_Startup(), 0);
  const int live = calls.LiveObjects();
  for (const Case& c : cases) {
    g_GraphicsSystem.screenWidth = c.width;
    g_GraphicsSystem.screenHeight = c.height;
    calls.ClearCalls();
    ASSERT_EQ(Graphics_D3D9_DepthBuffer_Create(), 0);
    const std::string expected = "CreateDepthStencilSurface " + std::to_string(c.depthWidth) + " " +
                                 std::to_string(c.depthHeight) + " 80 0 0 1";
    EXPECT_EQ(IndexOf(calls.calls(), "Release CreateDepthStencilSurface"), 0) << c.width;
    EXPECT_EQ(IndexOf(calls.calls(), expected), 1) << c.width;
    // The old surface went, the new one is the device's.
    EXPECT_EQ(calls.LiveObjects(), live);
  }
}

TEST_F(D3D9Life, BrightnessVolumeHoldsEachColourAtFullBrightness) {
  D3D9RecordingLayer& calls = Layer();
  ASSERT_EQ(Graphics_D3D9_Startup(), 0);
  const int live = calls.LiveObjects();
  // Start-up made one already (programmable shaders are on): a new one takes its place.
  ASSERT_NE(g_D3D9Renderer.brightnessVolume, nullptr);
  calls.ClearCalls();
  ASSERT_EQ(Graphics_D3D9_CreateBrightnessVolume(), 0);
  const std::vector<std::string> expected = {
      "Release CreateVolumeTexture", "CreateVolumeTexture 128 128 128 1 0 22 0 & null", "CreateVolumeTexture 128 128 128 1 0 22 2 & null",
      "VolLockBox CreateVolumeTexture", "VolUnlockBox CreateVolumeTexture",
      "UpdateTexture CreateVolumeTexture CreateVolumeTexture", "Release CreateVolumeTexture"};
  EXPECT_EQ(calls.calls(), expected);
  EXPECT_EQ(calls.LiveObjects(), live);
  EXPECT_EQ(calls.NameOf(g_D3D9Renderer.brightnessVolume), "CreateVolumeTexture");
  const D3DLOCKED_BOX& box = calls.lastVolumeLock;
  int wrong = 0;
  for (int z = 0; z < 128; ++z) {
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        const uint8_t* texel = static_cast<const uint8_t*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch + x * 4;
        uint8_t red = 255, green = 255, blue = 255;
        if (x >= 8 || y >= 8 || z >= 8) Graphics_MaximizeRgbBrightness(2 * x, 2 * y, 2 * z, &red, &green, &blue);
        if (texel[0] != blue || texel[1] != green || texel[2] != red || texel[3] != 255) ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  const uint8_t* corner = static_cast<const uint8_t*>(box.pBits) + 127 * box.SlicePitch + 8 * 4;
  EXPECT_EQ(corner[0], 255);  // (8, 0, 127): blue is the largest channel
  EXPECT_EQ(corner[1], 0);    // green 0 is the smallest channel
  EXPECT_EQ(corner[2], 16);   // red 16 against blue 254 and green 0
}

TEST_F(D3D9Life, BrightnessVolumeFailuresReleaseBothTexturesAndSaySo) {
  struct Case {
    const char* failing;
    const char8_t* line;
  };
  const Case cases[] = {
      {"CreateVolumeTexture", u8"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました"},
      {"VolLockBox", u8"転送元用ボリュームテクスチャのロックに失敗しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    LogCapture log;
    D3D9Script script;
    D3D9RecordingLayer& calls = Layer(script);
    ASSERT_EQ(Graphics_D3D9_Startup(), 0);
    const int live = calls.LiveObjects();
    calls.ClearCalls();
    calls.script().failing[c.failing] = E_OUTOFMEMORY;
    EXPECT_EQ(Graphics_D3D9_CreateBrightnessVolume(), -1);
    // The start-up's volume went with the failed one.
    EXPECT_EQ(calls.LiveObjects(), live - 1);
    EXPECT_EQ(g_D3D9Renderer.brightnessVolume, nullptr);
    EXPECT_TRUE(calls.CallsStartingWith("UpdateTexture").empty());
    EXPECT_TRUE(log.Contains(Utf8(c.line)));
    Graphics_D3D9_Teardown();
  }
}

TEST(D3D9Brightness, ColoursTakeTheirHueAtFullBrightness) {
  struct Case {
    int red, green, blue;
    uint8_t outRed, outGreen, outBlue;
  };
  const Case cases[] = {{200, 100, 50, 255, 128, 64}, {10, 20, 30, 85, 170, 255},   {300, 0, 0, 255, 0, 0},
                        {254, 254, 0, 255, 255, 0},   {100, 100, 100, 255, 255, 255}, {0, 0, 0, 255, 255, 255},
                        {0, 0, 2, 0, 0, 255}};
  for (const Case& c : cases) {
    uint8_t red = 1, green = 1, blue = 1;
    Graphics_MaximizeRgbBrightness(c.red, c.green, c.blue, &red, &green, &blue);
    EXPECT_EQ(red, c.outRed) << c.red << " " << c.green << " " << c.blue;
    EXPECT_EQ(green, c.outGreen) << c.red << " " << c.green << " " << c.blue;
    EXPECT_EQ(blue, c.outBlue) << c.red << " " << c.green << " " << c.blue;
  }
}

TEST_F(D3D9Life, SceneBracketOpensOnceAndTheDialogBoxModeClosesIt) {
  D3D9RecordingLayer& calls = Layer();
  // Without a device nothing is sent.
  EXPECT_EQ(GraphicsSystem_D3D9_SetDialogBoxMode_PF(1), 0);
  Graphics_D3D9_Scene_Begin();
  EXPECT_TRUE(calls.calls().empty());
  ASSERT_EQ(Graphics_D3D9_Startup(), 0);
  calls.ClearCalls();
  Graphics_D3D9_Scene_Begin();
  Graphics_D3D9_Scene_Begin();
  EXPECT_EQ(g_D3D9StateCache.inScene, 1);
  EXPECT_EQ(GraphicsSystem_D3D9_SetDialogBoxMode_PF(1), 0);
  EXPECT_EQ(g_D3D9StateCache.inScene, 0);
  Graphics_D3D9_Scene_End();
  EXPECT_EQ(GraphicsSystem_D3D9_SetDialogBoxMode_PF(0), 0);
  const std::vector<std::string> expected = {"BeginScene", "EndScene", "SetDialogBoxMode 1", "SetDialogBoxMode 0"};
  EXPECT_EQ(calls.calls(), expected);
}

TEST_F(D3D9Life, DeviceLostTestClosesTheSceneAndAsksTheDevice) {
  D3D9RecordingLayer& calls = Layer();
  EXPECT_EQ(GraphicsSystem_D3D9_CheckDeviceLost_PF(), 0);
  EXPECT_TRUE(calls.calls().empty());
  ASSERT_EQ(Graphics_D3D9_Startup(), 0);
  Graphics_D3D9_Scene_Begin();
  calls.ClearCalls();
  // A device in order: the scene closes, nothing is rebuilt.
  EXPECT_EQ(GraphicsSystem_D3D9_CheckDeviceLost_PF(), 0);
  const std::vector<std::string> expected = {"EndScene", "TestCooperativeLevel"};
  EXPECT_EQ(calls.calls(), expected);
}

TEST_F(D3D9Life, ShaderModelFollowsTheCapsWhileShadersAreOn) {
  struct Case {
    DWORD vertex, pixel;
    int model;
  };
  const Case cases[] = {{D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), 300},
                        {D3DVS_VERSION(2, 0), D3DPS_VERSION(3, 0), 200},
                        {D3DVS_VERSION(1, 1), D3DPS_VERSION(2, 0), 200},
                        {D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), 0}};
  D3D9RecordingLayer& calls = Layer();
  EXPECT_EQ(Graphics_Hardware_D3D9_GetShaderModel_PF(), 0);
  ASSERT_EQ(Graphics_D3D9_Startup(), 0);
  g_GraphicsSystem.shaderSupport = 0;
  EXPECT_EQ(Graphics_Hardware_D3D9_GetShaderModel_PF(), 0);
  g_GraphicsSystem.shaderSupport = 1;
  for (const Case& c : cases) {
    calls.script().adapterCaps.VertexShaderVersion = c.vertex;
    calls.script().adapterCaps.PixelShaderVersion = c.pixel;
    EXPECT_EQ(Graphics_Hardware_D3D9_GetShaderModel_PF(), c.model) << std::hex << c.vertex << " " << c.pixel;
  }
  g_GraphicsSystem.shaderSupport = 0;
}

// The base shaders made at the start: every shader the stage set-up selects, the nine mask
// shaders, the 2-D vertex shader and the shadow-map shaders (drawing into maps and drawing lit
// polygons with maps in use); register 0 of both stages written
// in every case.
TEST_F(D3D9Life, StartMakesTheBaseShadersAndTheirFailuresTurnShadersOff) {
  LogCapture log;
  D3D9RecordingLayer& calls = Layer();
  ASSERT_EQ(Graphics_D3D9_Startup(), 0);
  EXPECT_EQ(g_GraphicsSystem.shaderSupport, 1);
  EXPECT_TRUE(log.Contains(Utf8(u8"プログラマブルシェーダーを使用します")));
  // 7 without texture, 28 with one texture (none with a blend graph, which the stages draw), 9
  // mask shaders and, on this shader model 3 device, 3 for 3-D polygons drawn into a shadow map
  // and 7 x 5 for lit ones drawn with shadow maps in use; the 2-D vertex shader and the two
  // shadow-map ones.
  EXPECT_EQ(calls.CallsStartingWith("CreatePixelShader").size(), 82u);
  EXPECT_EQ(calls.CallsStartingWith("CreateVertexShader").size(), 3u);
  EXPECT_NE(g_D3D9BaseShaders.shadowApplyVertex, nullptr);
  for (int set = 0; set < D3D9StageSetCount; ++set) {
    const auto& apply = g_D3D9BaseShaders.shadowApplyPixel[set];
    EXPECT_NE(apply[0][0][0], nullptr) << set;
    for (int colour = 0; colour < 2; ++colour) {
      for (int alpha = 0; alpha < 2; ++alpha)
        EXPECT_NE(apply[1][colour][alpha], nullptr) << set << colour << alpha;
    }
  }
  EXPECT_NE(g_D3D9BaseShaders.shadowSetupVertex, nullptr);
  for (int textured = 0; textured < 2; ++textured) {
    for (int ignoreAlpha = 0; ignoreAlpha <= textured; ++ignoreAlpha) {
      EXPECT_NE(g_D3D9BaseShaders.shadowSetupPixel[textured][ignoreAlpha], nullptr) << textured << ignoreAlpha;
    }
  }
  for (int set = 0; set < D3D9StageSetCount; ++set) {
    EXPECT_NE(Graphics_D3D9_Shader_NoTexture(set), nullptr) << set;
    for (int colour = 0; colour < 2; ++colour) {
      for (int alpha = 0; alpha < 2; ++alpha) {
        EXPECT_NE(Graphics_D3D9_Shader_OneTexture(set, colour, alpha), nullptr);
      }
    }
  }
  EXPECT_NE(Graphics_D3D9_Shader_OneTexture(2, 0, 1), Graphics_D3D9_Shader_OneTexture(2, 0, 0));
  const int live = calls.LiveObjects();
  Graphics_D3D9_ReleaseShaders();
  EXPECT_EQ(calls.LiveObjects(), live - 85);
  EXPECT_EQ(g_D3D9BaseShaders.mask, nullptr);

  struct Case {
    const char* missing;     // a file the pack lacks, or null
    const char* failing;     // a creation that fails, or null
    int pixelShader20;
    const char8_t* line;     // the failure line, or null
  };
  const Case cases[] = {
      {"ps_mask_blend_use_grhandle_chg_reverse.pso", nullptr, 1, u8"マスク処理用シェーダーオブジェクトの作成に失敗しました"},
      {"ps_nonetex_type4_ach0.pso", nullptr, 1, u8"基本シェーダーオブジェクトの作成に失敗しました"},
      {"ps_blend0_type6_igcolor1_igtalpha0_ach0.pso", nullptr, 1, u8"基本シェーダーオブジェクトの作成に失敗しました"},
      {nullptr, "CreatePixelShader", 1, u8"基本シェーダーオブジェクトの作成に失敗しました"},
      {nullptr, "CreateVertexShader", 1, u8"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました"},
      {nullptr, nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing ? c.missing : c.failing ? c.failing : "pixel shader 1.x");
    LogCapture caseLog;
    TestSupport::SetMissingShaderPackFile(c.missing);
    if (c.failing) calls.script().failing[c.failing] = E_OUTOFMEMORY;
    g_D3D9Renderer.pixelShader20 = c.pixelShader20;
    Graphics_D3D9_ShaderConstBank_Init(&g_D3D9ShaderConstBank);
    EXPECT_EQ(Graphics_D3D9_CreateBaseShaders(), 1);
    EXPECT_EQ(g_GraphicsSystem.shaderSupport, 0);
    const std::string text = caseLog.Text();
    const size_t off = text.find(Utf8(u8"プログラマブルシェーダーを使用しません"));
    EXPECT_NE(off, std::string::npos);
    if (c.line != nullptr) {
      EXPECT_LT(text.find(Utf8(c.line)), off);
    } else {
      EXPECT_TRUE(calls.CallsStartingWith("CreatePixelShader").empty());
    }
    // Register 0 of both stages holds its constants all the same.
    const D3D9ShaderConstBank& bank = g_D3D9ShaderConstBank;
    const float* vertex = reinterpret_cast<const float*>(bank.sets[D3D9Const_VertexFloat][0].data);
    const float* pixel = reinterpret_cast<const float*>(bank.sets[D3D9Const_PixelFloat][0].data);
    EXPECT_EQ(vertex[1], 1.0f);
    EXPECT_EQ(pixel[1], 0.5f);
    EXPECT_EQ(pixel[3], 2.0f);
    // Whatever was made before the failure went again.
    Graphics_D3D9_ReleaseShaders();
    EXPECT_EQ(calls.LiveObjects(), live - 85);
    calls.script().failing.clear();
    calls.ClearCalls();
  }
  TestSupport::SetMissingShaderPackFile(nullptr);
  g_D3D9Renderer.pixelShader20 = 1;
}

int desktopRestores = 0;

LONG WINAPI CountDesktopRestores(LPDEVMODEA mode, DWORD flags) {
  if (mode == nullptr && flags == 0) ++desktopRestores;
  return DISP_CHANGE_SUCCESSFUL;
}

// A display mode the software full screen changed goes back to the desktop's at the teardown,
// once; a teardown with the desktop mode in force changes nothing.
TEST_F(D3D9Life, TeardownPutsBackTheDesktopModeTheSoftwareFullScreenChanged) {
  WinApi_EnsureLoaded();
  const auto saved = WinApi.ChangeDisplaySettingsA;
  WinApi.ChangeDisplaySettingsA = CountDesktopRestores;
  desktopRestores = 0;
  for (int changed : {1, 0}) {
    SCOPED_TRACE(changed);
    Layer();
    ASSERT_EQ(Graphics_D3D9_Startup(), 0);
    g_GraphicsSystem.displayModeChanged = changed;
    EXPECT_EQ(Graphics_D3D9_Teardown(), 0);
    EXPECT_EQ(g_GraphicsSystem.displayModeChanged, 0);
    EXPECT_EQ(desktopRestores, 1);
  }
  WinApi.ChangeDisplaySettingsA = saved;
}

// Model shaders by their packed indices: the standard pair when its code is there, the
// six-light pair when more lights are on or the standard pair has no code, nothing otherwise.
TEST_F(D3D9Life, ModelShadersDecodeTheirIndicesAndFallBackToTheSixLightPair) {
  D3D9RecordingLayer& calls = Layer();
  ASSERT_EQ(Graphics_D3D9_Startup(), 0);
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
  static const DWORD code[2] = {0xFFFE0300, 0x0000FFFF};
  D3D9ModelShaderTables& t = g_D3D9ModelShaders;
  // Vertex: kind 0, x 0, y 1, z 3 (vertex shader 3.0 forces p to 1): 2 x (3 + 20 x 49).
  const int vertexIndex = 40 + 2 * 3;
  // Pixel: g 5, v 1 (pixel shader 3.0 forces o to 1): 2 x (5 + 10 x 41).
  const int pixelIndex = 2 * 5 + 20;
  // Six lights: entry 7; pixel d 3 is w 1, i84 1 of the first form: entry 3.
  t.vertexLit[1966].code = code;
  t.pixelLit[830].code = code;
  t.vertexExtended[7].code = code;
  t.pixelExtended[3].code = code;
  g_D3D9ShaderVariants.moreLights = 0;
  EXPECT_EQ(Graphics_D3D9_Shader_SelectModelShaders(vertexIndex, 7, pixelIndex, 3), 1);
  ASSERT_NE(t.vertexLit[1966].object, nullptr);
  ASSERT_NE(t.pixelLit[830].object, nullptr);
  EXPECT_EQ(g_D3D9StateCache.vertexShader, t.vertexLit[1966].object);
  EXPECT_EQ(g_D3D9StateCache.pixelShader, t.pixelLit[830].object);
  EXPECT_EQ(t.vertexExtended[7].object, nullptr);
  // More lights take the six-light pair.
  g_D3D9ShaderVariants.moreLights = 1;
  EXPECT_EQ(Graphics_D3D9_Shader_SelectModelShaders(vertexIndex, 7, pixelIndex, 3), 1);
  EXPECT_EQ(g_D3D9StateCache.vertexShader, t.vertexExtended[7].object);
  EXPECT_EQ(g_D3D9StateCache.pixelShader, t.pixelExtended[3].object);
  g_D3D9ShaderVariants.moreLights = 0;
  // z 4 has no code: the six-light pair stands in; without it nothing is bound.
  EXPECT_EQ(Graphics_D3D9_Shader_SelectModelShaders(40 + 2 * 4, 7, pixelIndex, 3), 1);
  EXPECT_EQ(g_D3D9StateCache.vertexShader, t.vertexExtended[7].object);
  Graphics_D3D9_StateCache_SetVertexShader(t.vertexLit[1966].object, 0);
  EXPECT_EQ(Graphics_D3D9_Shader_SelectModelShaders(40 + 2 * 4, -1, pixelIndex, -1), 0);
  EXPECT_EQ(g_D3D9StateCache.vertexShader, t.vertexLit[1966].object);
  // Without programmable shaders nothing is bound; releasing frees every model shader made.
  g_GraphicsSystem.shaderSupport = 0;
  EXPECT_EQ(Graphics_D3D9_Shader_SelectModelShaders(vertexIndex, 7, pixelIndex, 3), 0);
  g_GraphicsSystem.shaderSupport = 1;
  const int live = calls.LiveObjects();
  Graphics_D3D9_ReleaseShaders();
  EXPECT_EQ(t.vertexLit[1966].object, nullptr);
  EXPECT_EQ(t.pixelExtended[3].object, nullptr);
  EXPECT_EQ(calls.LiveObjects(), live - 85 - 4);
  std::memset(&t, 0, sizeof(t));
}

}  // namespace
