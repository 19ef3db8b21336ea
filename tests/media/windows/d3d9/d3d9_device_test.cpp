// Device creation and the hardware probe through the recording layer: the 9Ex refusal, the
// exclusive full-screen device, the screen fall-backs, the caps, the texture-format table and its
// lines, the back-buffer lock test with a scripted clock, and the multisample fitting.
#include "media/windows/d3d9/d3d9_device.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_time.h"
#include "media/system/window.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using TestSupport::D3D9Script;
using TestSupport::LogCapture;
using TestSupport::Utf8;

// The two vertex-processing choices as the recording layer spells creation flags: 0x80 is
// D3DCREATE_MIXED_VERTEXPROCESSING and 0x20 is D3DCREATE_SOFTWARE_VERTEXPROCESSING. Expected call
// lists are compared as text, so the spelling must match the record exactly.
constexpr const char* kMixed = "0x80";
constexpr const char* kSoftware = "0x20";

// Builds the text the layer records for a creation: Creation(true, kMixed, 640, 480) gives
// "CreateDeviceEx 0x80 640x480". The colour depth is not part of it, so two tries that differ only
// in depth look alike.
std::string Creation(bool ex, const char* flags, int width, int height) {
  return std::string(ex ? "CreateDeviceEx " : "CreateDevice ") + flags + " " + std::to_string(width) + "x" +
         std::to_string(height);
}

// The start-up's part: d3d9.dll, the interface, and the probe, once more on a plain interface
// when the 9Ex device was refused.
int StartProbe() {
  if (D3D9_LoadLibrary() < 0 || D3D9_CreateInterface() < 0) return -1;
  int result = Graphics_D3D9_CreateDeviceAndProbe();
  // -2 asks for another round and is not a final failure: the interface has to be made again
  // before the second probe. Only one retry is made, so a second -2 would reach the caller as it
  // is.
  if (result == -2) {
    if (D3D9_CreateInterface() < 0) return -1;
    result = Graphics_D3D9_CreateDeviceAndProbe();
  }
  return result;
}

// Undoes StartProbe from the inside out: back buffer, device, interface, library. It must run
// while the recording layer is in scope, so that the releases reach the layer's count of live
// objects. It also serves after a failed start, where the back buffer may be null.
void Stop() {
  if (g_D3D9Renderer.backBuffer != nullptr) g_D3D9Calls.Release(g_D3D9Renderer.backBuffer);
  // Cleared so that a second Stop, or the next start in the same test, does not release a surface
  // that is already gone.
  g_D3D9Renderer.backBuffer = nullptr;
  D3D9Dev_ReleaseDevice();
  D3D9_ReleaseInterface();
  D3D9_FreeLibrary();
}

// The probe works on process-wide state, so each test starts from the same point: windowed,
// 640x480, 16 bits, and renderer globals set to zero.
class D3D9Probe : public ::testing::Test {
 protected:
  void SetUp() override {
    Window_SetWindowModeFlag(1);
    ScreenMode_SetMainScreenSize(640, 480);
    // Deliberately not the desktop's depth: a test that later finds 32 here knows that device
    // creation wrote it.
    g_GraphicsSystem.colorBits = 16;
    g_D3D9Renderer = {};
  }
  // The lock test swaps this function pointer for its scripted clock; without the reset, later
  // tests would go on reading the script.
  void TearDown() override { g_D3D9LockProbeCounter = System_GetPerfCounter; }
};

TEST_F(D3D9Probe, RefusedNineExDevicesFallToAPlainInterfaceWithoutScreenFallBack) {
  LogCapture log;
  D3D9Script script;
  // Refuses by interface kind alone, whatever the flags and size, so the plain device succeeds at
  // its first try.
  script.createDevice = [](bool ex, DWORD, const D3DPRESENT_PARAMETERS&) {
    return ex ? D3DERR_NOTAVAILABLE : D3D_OK;
  };
  D3D9RecordingLayer layer(script);
  ASSERT_EQ(StartProbe(), 0);
  // Both vertex-processing modes are tried on the 9Ex interface before it is given up. The size
  // stays 640x480 throughout: a 9Ex refusal leads to the plain interface, not to another screen.
  const std::vector<std::string> expected = {Creation(true, kMixed, 640, 480), Creation(true, kSoftware, 640, 480),
                                             Creation(false, kMixed, 640, 480)};
  EXPECT_EQ(layer.CallsStartingWith("CreateDevice"), expected);
  EXPECT_EQ(g_D3D9Api.no9Ex, 1);
  EXPECT_EQ(g_D3D9Api.direct3d9Ex, nullptr);
  EXPECT_EQ(layer.NameOf(g_D3D9Api.direct3d9), "direct3d9");
  // The mixed mode counts as hardware vertex processing; only the software retry leaves this at 0.
  EXPECT_EQ(g_D3D9Renderer.hardwareVertexProcessing, 1);
  EXPECT_TRUE(log.Contains(Utf8(u8"Direct3DDevice9Ex の作成に失敗しました")));
  EXPECT_TRUE(log.Contains(Utf8(u8"ハードウエア頂点演算を使用します")));
  // The refused interface was released; the plain device has no frame latency.
  EXPECT_EQ(layer.CallsStartingWith("Release direct3d9ex").size(), 1u);
  EXPECT_TRUE(layer.CallsStartingWith("SetMaximumFrameLatency").empty());
  Stop();
  EXPECT_EQ(layer.LiveObjects(), 0);
}

TEST_F(D3D9Probe, NineExDeviceClearsThreeTimesWithPresentsAndTakesTheSwapChain) {
  D3D9RecordingLayer layer;
  // Four different channel values, so that swapped channels would change the packed colour
  // 0xFF102030 (alpha, red, green, blue).
  g_GraphicsSystem.backgroundRed = 0x10;
  g_GraphicsSystem.backgroundGreen = 0x20;
  g_GraphicsSystem.backgroundBlue = 0x30;
  g_GraphicsSystem.backgroundAlpha = 0xFF;
  ASSERT_EQ(D3D9_LoadLibrary(), 0);
  ASSERT_EQ(D3D9_CreateInterface(), 0);
  // Drops what loading the library and making the interface recorded, so that the exact list below
  // begins with the device creation's own first call.
  layer.ClearCalls();
  ASSERT_EQ(D3D9Dev_CreateForScreen(), 0);
  // The arguments in the order of IDirect3DDevice9::Clear: no rectangles, flag 1 for the colour
  // target only, the colour in decimal (0xFF102030 is 4279246896), depth 1 and stencil 0.
  const std::string clear = "Clear 0 null 1 " + std::to_string(0xFF102030u) + " 1 0";
  const std::string present = "Present null null null null";
  // The fourth clear has no present after it, so the back buffer is left holding the background
  // colour. The comparison is of the whole list: an added, missing or reordered call fails the
  // test.
  const std::vector<std::string> expected = {
      "D3D9GetDeviceCaps 0", Creation(true, kMixed, 640, 480), "SetMaximumFrameLatency 1", "SetRenderState 7 1",
      clear, present, clear, present, clear, present, clear, "GetSwapChain 0 &"};
  EXPECT_EQ(layer.calls(), expected);
  EXPECT_EQ(layer.lastPresent.SwapEffect, D3DSWAPEFFECT_COPY);
  EXPECT_EQ(layer.lastPresent.Windowed, TRUE);
  EXPECT_EQ(layer.lastPresent.Flags, static_cast<DWORD>(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER));
  EXPECT_EQ(layer.lastPresent.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_ONE));
  // The desktop's 32 bits become the screen's.
  EXPECT_EQ(g_GraphicsSystem.colorBits, 32);
  // The layer names an object after the call that handed it out, which is how the stored pointer
  // is tied to the GetSwapChain call above.
  EXPECT_EQ(layer.NameOf(g_D3D9Api.swapChain), "GetSwapChain");
  Stop();
}

// Exclusive full screen: a discarding back buffer of the chosen display mode (here the desktop's,
// 32 bits) at its refresh rate, and the mode change said.
TEST_F(D3D9Probe, ExclusiveFullScreenTakesTheChosenDisplayMode) {
  // The policy belongs to the library's configuration and the fixture does not reset it, so the
  // test keeps the requested one and puts it back at the end.
  const int policy = g_GraphicsSystem.resolutionPolicyRequested;
  Window_SetWindowModeFlag(0);
  GraphicsConfig_SetFullScreenResolutionPolicy(1);
  LogCapture log;
  D3D9RecordingLayer layer;
  ASSERT_EQ(D3D9_LoadLibrary(), 0);
  ASSERT_EQ(D3D9_CreateInterface(), 0);
  ASSERT_EQ(D3D9Dev_CreateForScreen(), 0);
  const GraphicsSystemState& g = g_GraphicsSystem;
  // Checked with ASSERT because the X8R8G8B8 back buffer expected below holds only for a 32-bit
  // mode.
  ASSERT_EQ(g.fullScreenBits, 32);
  EXPECT_GT(g.fullScreenWidth, 0);
  EXPECT_EQ(layer.lastPresent.Windowed, FALSE);
  EXPECT_EQ(layer.lastPresent.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(layer.lastPresent.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(layer.lastPresent.BackBufferWidth, static_cast<UINT>(g.fullScreenWidth));
  EXPECT_EQ(layer.lastPresent.BackBufferHeight, static_cast<UINT>(g.fullScreenHeight));
  EXPECT_EQ(layer.lastPresent.FullScreen_RefreshRateInHz, static_cast<UINT>(g.fullScreenRefresh));
  // The numbers come from the state the mode choice filled in, since they depend on the display
  // the test runs on. A 1920x1080 mode at 60 Hz would give "1920 x 1080" and "60Hz".
  EXPECT_TRUE(log.Contains(Utf8(u8"画面解像度を ") + std::to_string(g.fullScreenWidth) + " x " +
                           std::to_string(g.fullScreenHeight) + Utf8(u8"  リフレッシュレートを ") +
                           std::to_string(g.fullScreenRefresh) + Utf8(u8"Hz に変更します")));
  Stop();
  GraphicsConfig_SetFullScreenResolutionPolicy(policy);
  Window_SetWindowModeFlag(1);
}

// The start-up clears take the background colour in a window; a full screen clears to black, the
// desktop-sized one of policy 0 too. (Policy 2, the other colour, needs a display mode that is a
// whole multiple of the screen, which the test display need not offer: its mode choice then falls
// back to another policy.)
TEST_F(D3D9Probe, StartUpClearColourFollowsTheWindowAndThePolicy) {
  const int policy = g_GraphicsSystem.resolutionPolicyRequested;
  struct Case {
    const char* name;
    int windowed, policy;
    bool background;
  };
  const Case cases[] = {
      {"a window", 1, 0, true},
      {"full screen, policy 0", 0, 0, false},
      {"full screen, policy 1", 0, 1, false},
  };
  g_GraphicsSystem.backgroundRed = 0x10;
  g_GraphicsSystem.backgroundGreen = 0x20;
  g_GraphicsSystem.backgroundBlue = 0x30;
  g_GraphicsSystem.backgroundAlpha = 0xFF;
  // Each round has its own layer and its own start and stop, so the clears counted belong to one
  // case only.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window_SetWindowModeFlag(c.windowed);
    GraphicsConfig_SetFullScreenResolutionPolicy(c.policy);
    D3D9RecordingLayer layer;
    ASSERT_EQ(D3D9_LoadLibrary(), 0);
    ASSERT_EQ(D3D9_CreateInterface(), 0);
    layer.ClearCalls();
    ASSERT_EQ(D3D9Dev_CreateForScreen(), 0);
    // Full screen expects the colour 0, whose alpha is zero too, although the background colour
    // set above is still in the state.
    const std::string clear = "Clear 0 null 1 " + std::to_string(c.background ? 0xFF102030u : 0u) + " 1 0";
    int clears = 0, matching = 0;
    std::string other;
    // The clears are counted twice, in total and with the expected colour. A differing one is kept
    // for the failure message; if several differ, the last is shown.
    for (const std::string& call : layer.calls()) {
      if (call.rfind("Clear ", 0) != 0) continue;
      ++clears;
      matching += call == clear ? 1 : 0;
      if (call != clear) other = call;
    }
    // Three clears that are presented and one final clear, the same number in a window and in full
    // screen.
    EXPECT_EQ(clears, 4);
    EXPECT_EQ(matching, clears) << "clears with another colour than " << clear << ": " << other;
    Stop();
    // SetUp runs once per test and not per round, so the renderer globals are cleared here by
    // hand.
    g_D3D9Renderer = {};
  }
  GraphicsConfig_SetFullScreenResolutionPolicy(policy);
  Window_SetWindowModeFlag(1);
}

TEST_F(D3D9Probe, ScreenFallsBackTo32BitsThen800x600AndSaysSo) {
  LogCapture log;
  D3D9Script script;
  script.has9Ex = false;
  // Only the width decides, which makes every try at 640x480 fail and the first one at 800x600
  // succeed.
  script.createDevice = [](bool, DWORD, const D3DPRESENT_PARAMETERS& p) {
    return p.BackBufferWidth == 800 ? D3D_OK : D3DERR_NOTAVAILABLE;
  };
  D3D9RecordingLayer layer(script);
  ASSERT_EQ(StartProbe(), 0);
  // Mixed then software at 640x480, the same pair once more for the 32-bit step, then 800x600,
  // where the mixed try already works. Four refused calls make two log lines, because one line
  // covers a mixed and software pair.
  const std::vector<std::string> expected = {
      Creation(false, kMixed, 640, 480), Creation(false, kSoftware, 640, 480), Creation(false, kMixed, 640, 480),
      Creation(false, kSoftware, 640, 480), Creation(false, kMixed, 800, 600)};
  EXPECT_EQ(layer.CallsStartingWith("CreateDevice"), expected);
  EXPECT_EQ(g_GraphicsSystem.screenWidth, 800);
  EXPECT_EQ(g_GraphicsSystem.screenHeight, 600);
  EXPECT_EQ(g_GraphicsSystem.colorBits, 32);
  // Each refused creation says so; the smaller screen tried next adds no line of its own.
  EXPECT_EQ(log.Count(Utf8(u8"Direct3DDevice9 の作成に失敗しました")), 2u);
  EXPECT_FALSE(log.Contains(Utf8(u8"画面サイズを")));
  Stop();
}

TEST_F(D3D9Probe, FourFailuresFailAndSoftwareRetryIsLogged) {
  LogCapture log;
  D3D9Script script;
  script.has9Ex = false;
  script.createDevice = [](bool, DWORD, const D3DPRESENT_PARAMETERS&) { return D3DERR_NOTAVAILABLE; };
  D3D9RecordingLayer layer(script);
  EXPECT_EQ(StartProbe(), -1);
  // Four screen settings with two vertex-processing modes each make eight calls, and one log line
  // per setting makes four. The width is left at 1024, the last size tried.
  EXPECT_EQ(layer.CallsStartingWith("CreateDevice").size(), 8u);
  EXPECT_EQ(g_GraphicsSystem.screenWidth, 1024);
  EXPECT_EQ(log.Count(Utf8(u8"Direct3DDevice9 の作成に失敗しました")), 4u);
  Stop();

  // Only the software retry works: it is said so, and the probe logs the adapter's code as the
  // hardware one.
  LogCapture log2;
  // The adapter and the created device report different vertex shader versions here, so the log
  // shows which source each line uses: 200 from the adapter for the hardware, 300 from the device
  // for the emulation.
  D3D9Script software;
  software.has9Ex = false;
  software.adapterCaps.VertexShaderVersion = D3DVS_VERSION(2, 0);
  software.deviceCaps.VertexShaderVersion = D3DVS_VERSION(3, 0);
  software.createDevice = [](bool, DWORD flags, const D3DPRESENT_PARAMETERS&) {
    // Compares the whole flag word, so a software creation that carried an additional flag would
    // be refused as well.
    return flags == D3DCREATE_SOFTWARE_VERTEXPROCESSING ? D3D_OK : D3DERR_NOTAVAILABLE;
  };
  D3D9RecordingLayer layer2(software);
  ASSERT_EQ(StartProbe(), 0);
  EXPECT_EQ(g_D3D9Renderer.hardwareVertexProcessing, 0);
  EXPECT_TRUE(log2.Contains(Utf8(u8"ソフトウエア頂点演算を使用します")));
  EXPECT_TRUE(log2.Contains(Utf8(u8"ハードウェア頂点シェーダーバージョンコード：200")));
  EXPECT_TRUE(log2.Contains(Utf8(u8"エミュレーション頂点シェーダーバージョンコード：300")));
  Stop();
}

TEST_F(D3D9Probe, CapsFillTheGraphicsState) {
  LogCapture log;
  D3D9Script script;
  // Values chosen to reach the limits: a texture size of 0 becomes 256 in both directions, and 12
  // render targets are cut to 8.
  script.deviceCaps.MaxTextureWidth = 0;
  script.deviceCaps.MaxTextureHeight = 0;
  script.deviceCaps.NumSimultaneousRTs = 12;
  script.deviceCaps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
  // Replaces the whole set of misc caps, so only these two bits are reported. The test expects
  // subtractive blending to be emulated under them.
  script.deviceCaps.PrimitiveMiscCaps = D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_SEPARATEALPHABLEND;
  script.deviceCaps.PixelShaderVersion = D3DPS_VERSION(2, 0);
  script.deviceCaps.MaxPrimitiveCount = 0x55555;
  script.deviceCaps.MaxVertexIndex = 0xFFFFFF;
  D3D9RecordingLayer layer(script);
  // Emptied first, so that values left by an earlier test cannot satisfy the checks.
  g_GraphicsSystem.deviceCaps = {};
  ASSERT_EQ(StartProbe(), 0);
  const GraphicsSystemState& g = g_GraphicsSystem;
  EXPECT_EQ(g.deviceCaps.maxPrimitiveCount, 0x55555);
  EXPECT_EQ(g.deviceCaps.maxVertexIndex, 0xFFFFFF);
  EXPECT_EQ(g.deviceCaps.separateAlphaBlend, 1);
  EXPECT_EQ(g.deviceCaps.probeFlags[0], 1);
  EXPECT_EQ(g.deviceCaps.probeFlags[1], 1);
  EXPECT_EQ(g.maxTextureWidth, 256);
  EXPECT_EQ(g.maxTextureHeight, 256);
  EXPECT_EQ(g.deviceCaps.maxTextureSize, 256);
  EXPECT_EQ(g.renderTargetSlotCount, 8);
  EXPECT_EQ(g.deviceCaps.powerOfTwoRequired, 1);
  EXPECT_EQ(g.deviceCaps.nonPowerOfTwoConditional, 1);
  EXPECT_EQ(g.deviceCaps.squareRequired, 0);
  EXPECT_EQ(g.nativeSubtractBlend, 0);
  EXPECT_EQ(g.skipsHalfPixelOffset, 0);
  EXPECT_EQ(g.multisampleCount, 0);
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  EXPECT_EQ(r.stageTempRegister, 1);
  // A sum of 2 means that both 2.0 flags are set. Pixel shader 2.0 is enough for that pair, while
  // the 3.0 pair stays off as a whole.
  EXPECT_EQ(r.vertexShader20 + r.pixelShader20, 2);
  EXPECT_EQ(r.vertexShader30 + r.pixelShader30, 0);  // both or neither
  EXPECT_TRUE(log.Contains(Utf8(u8"最大テクスチャサイズ　幅:256 高さ:256")));
  EXPECT_TRUE(log.Contains(Utf8(u8"減算合成のハードウェア対応：エミュレート")));
  EXPECT_TRUE(log.Contains(Utf8(u8"テクスチャステージテンポラリレジスタ：使用可")));
  EXPECT_TRUE(log.Contains("Driver:recorded.dll  Description:Recorded Adapter"));
  EXPECT_TRUE(log.Contains(Utf8(u8"ピクセルシェーダーバージョンコード：200")));
  Stop();
}

TEST_F(D3D9Probe, DrawableSixteenBitFollowsTheBackBuffer) {
  struct Case {
    D3DFORMAT backBuffer;
    D3DFORMAT expected;
    const char8_t* line;
  };
  // A 16-bit back buffer gives its own format, while a 32-bit one leads to X1R5G5B5, which the log
  // line calls D3DFMT_R5G5B5. As the two expected formats differ, an entry left from the first
  // round could not pass the second.
  const Case cases[] = {
      {D3DFMT_R5G6B5, D3DFMT_R5G6B5, u8"描画用 16bit カラーフォーマットは D3DFMT_R5G6B5 です"},
      {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, u8"描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.line));
    LogCapture log;
    D3D9Script script;
    script.backBufferFormat = c.backBuffer;
    D3D9RecordingLayer layer(script);
    ASSERT_EQ(StartProbe(), 0);
    EXPECT_EQ(g_D3D9Renderer.backBufferFormat, c.backBuffer);
    EXPECT_EQ(g_D3D9Renderer.textureFormats[35], c.expected);
    EXPECT_TRUE(log.Contains(Utf8(c.line)));
    Stop();
  }
}

TEST_F(D3D9Probe, FormatTableFollowsWhatTheDeviceOffers) {
  LogCapture log;
  D3D9Script script;
  // No DXT, no 16-bit alpha, no half floats, no L8; depth only as D16.
  script.formatSupported = [](DWORD usage, D3DRESOURCETYPE, D3DFORMAT format) {
    // Depth formats are told apart by the usage asked for, not by the format, so this must come
    // before the switch, whose default would accept them.
    if (usage == D3DUSAGE_DEPTHSTENCIL) return format == D3DFMT_D16;
    switch (format) {
      case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
      case D3DFMT_A4R4G4B4: case D3DFMT_A16B16G16R16F: case D3DFMT_L8: case D3DFMT_X8R8G8B8:
        return false;
      default:
        return true;
    }
  };
  D3D9RecordingLayer layer(script);
  // A leftover from an earlier probe: entry 53 must end as D16, which shows that the table is
  // filled anew and an old format is not kept.
  g_D3D9Renderer.textureFormats[53] = D3DFMT_D24X8;
  ASSERT_EQ(StartProbe(), 0);
  const D3DFORMAT* f = g_D3D9Renderer.textureFormats;
  // The screen has 32 bits (the desktop's).
  struct Entry {
    int index;
    D3DFORMAT expected;
  };
  // A refused format leads either to a substitute or to D3DFMT_UNKNOWN. With X8R8G8B8 refused, the
  // 32-bit colour format becomes R5G6B5, as the log says; entry 11 holds A8R8G8B8 while A4R4G4B4
  // is refused; the DXT entries 19 and 23 have no substitute and stay unknown.
  const Entry entries[] = {
      {51, D3DFMT_D16}, {52, D3DFMT_D16}, {53, D3DFMT_D16},
      {6, D3DFMT_R5G6B5}, {7, D3DFMT_R5G6B5}, {8, D3DFMT_A8R8G8B8}, {9, D3DFMT_A8R8G8B8},
      {10, D3DFMT_A1R5G5B5}, {11, D3DFMT_A8R8G8B8},
      {0, D3DFMT_R5G6B5}, {1, D3DFMT_R5G6B5}, {2, D3DFMT_A8R8G8B8}, {5, D3DFMT_A8R8G8B8},
      {12, D3DFMT_A1R5G5B5}, {13, D3DFMT_A8R8G8B8}, {16, D3DFMT_A8R8G8B8}, {17, D3DFMT_A8R8G8B8}, {18, D3DFMT_A8R8G8B8},
      {19, D3DFMT_UNKNOWN}, {23, D3DFMT_UNKNOWN},
      {24, D3DFMT_A16B16G16R16}, {25, D3DFMT_UNKNOWN}, {26, D3DFMT_A32B32G32R32F}, {29, D3DFMT_R16F},
      {36, D3DFMT_R5G6B5}, {37, D3DFMT_A8R8G8B8}, {39, D3DFMT_UNKNOWN}, {41, D3DFMT_A8L8},
      {49, D3DFMT_R5G6B5}, {50, D3DFMT_A8R8G8B8},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.index);
    EXPECT_EQ(f[e.index], e.expected);
  }
  EXPECT_TRUE(log.Contains(Utf8(u8"32bit カラーフォーマットは D3DFMT_R5G6B5 です")));
  EXPECT_TRUE(log.Contains(Utf8(u8"VUＴ１テクスチャフォーマットは使えません")));
  EXPECT_TRUE(log.Contains(Utf8(u8"VUＴ５テクスチャフォーマットは使えません")));
  EXPECT_TRUE(log.Contains(Utf8(u8"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした")));
  EXPECT_TRUE(log.Contains(Utf8(u8"24bit Zバッファフォーマットは D3DFMT_D16 です")));
  // The script refuses X8R8G8B8 and accepts R5G6B5 for any usage but depth, so the vertex texture
  // queries get the same answers as the texture ones.
  EXPECT_TRUE(log.Contains(Utf8(u8"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません")));
  EXPECT_TRUE(log.Contains(Utf8(u8"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できます")));
  Stop();
}

TEST_F(D3D9Probe, MissingRequiredFormatEndsTheProbe) {
  struct Case {
    // Cases with fewer than three formats leave the rest zero, which is D3DFMT_UNKNOWN.
    D3DFORMAT refused[3];
    const char8_t* line;
  };
  // The second case still offers A1R5G5B5 and fails all the same, so that format alone does not
  // meet the need for 16-bit alpha. The third refuses it too and ends with the same message.
  const Case cases[] = {
      {{D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, u8"使用できる 16bit カラーフォーマットが見つかりませんでした"},
      {{D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, u8"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした"},
      {{D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
       u8"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.line));
    LogCapture log;
    D3D9Script script;
    script.formatSupported = [&c](DWORD, D3DRESOURCETYPE, D3DFORMAT format) {
      for (D3DFORMAT r : c.refused) {
        // Skips the unused slots of the case, so that a query for D3DFMT_UNKNOWN is not refused by
        // accident.
        if (r != D3DFMT_UNKNOWN && r == format) return false;
      }
      return true;
    };
    D3D9RecordingLayer layer(script);
    EXPECT_EQ(StartProbe(), -1);
    EXPECT_TRUE(log.Contains(Utf8(c.line)));
    // The device stays for the start-up to release.
    EXPECT_EQ(D3D9Dev_IsCreated(), 1);
    Stop();
  }
}

// The lock test's clock: each reading a scripted step later than the one before.
std::vector<uint64_t> steps;
// The clock's state lies outside the test because the probe calls a plain function, which cannot
// capture anything. Each case resets it.
size_t stepIndex = 0;
uint64_t now = 0;
uint64_t ScriptedCounter() {
  // Steps before it returns, so the first reading is the first step and not 0. The steps {1, 10,
  // 1, 50} read 1, 11, 12, 62: 10 ticks for the lock and 50 for the render target. The list wraps
  // round, so {1} will do for a steady clock, but an empty list would divide by zero.
  now += steps[stepIndex++ % steps.size()];
  return now;
}

TEST_F(D3D9Probe, LockTestTimesBothTransfers) {
  struct Case {
    const char* name;
    int width, height;
    std::vector<uint64_t> steps;  // start, lock end, render-target start, render-target end
    std::map<std::string, HRESULT> failing;
    int expectedLock;
    const char8_t* line;
    int expectedSize;
  };
  // The lock must be strictly faster: 30 against 30 leaves it off. Where the render target fails,
  // the readings begin 1000, 1010, 2010, and the start reading 2010 stands as its time against 10
  // for the lock, so the lock wins; a measured difference of 1 would have turned the result round.
  const Case cases[] = {
      {"locking faster", 640, 480, {1, 10, 1, 50}, {}, 1, u8"バックバッファロックを使用します", 256},
      {"equal times do not lock", 640, 480, {1, 30, 1, 30}, {}, 0, u8"バックバッファロックを使用しません", 256},
      {"a small screen uses 128", 200, 150, {1, 10, 1, 50}, {}, 1, u8"バックバッファロックを使用します", 128},
      {"a refused back-buffer lock", 640, 480, {1}, {{"SurfLockRect GetBackBuffer", D3DERR_INVALIDCALL}}, 0,
       u8"バックバッファはロックできません", 256},
      {"a failing render target keeps the start value", 640, 480, {1000, 10, 1000, 1},
       {{"CreateRenderTarget", D3DERR_OUTOFVIDEOMEMORY}}, 1, u8"バックバッファロックを使用します", 256},
      {"no memory surface", 640, 480, {1}, {{"CreateOffscreenPlainSurface", E_OUTOFMEMORY}}, 0,
       u8"バックバッファはロックできません", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    steps = c.steps;
    stepIndex = 0;
    now = 0;
    g_D3D9LockProbeCounter = ScriptedCounter;
    ScreenMode_SetMainScreenSize(c.width, c.height);
    D3D9Script script;
    // Keyed by the recorded call, with the object's name where there is one: "SurfLockRect
    // GetBackBuffer" refuses the lock of the back buffer only, and other surfaces still lock.
    script.failing = c.failing;
    D3D9RecordingLayer layer(script);
    // A lock or surface that fails is a verdict against locking, not an error, so the probe still
    // returns 0 in those cases.
    ASSERT_EQ(StartProbe(), 0);
    EXPECT_EQ(g_D3D9Renderer.backBufferLock, c.expectedLock);
    EXPECT_TRUE(log.Contains(Utf8(c.line)));
    const std::string size = std::to_string(c.expectedSize);
    const std::vector<std::string> surfaces = layer.CallsStartingWith("CreateOffscreenPlainSurface");
    ASSERT_FALSE(surfaces.empty());
    // Matches width and height with the space after them, so that 128 cannot pass for the
    // beginning of a longer number.
    EXPECT_EQ(surfaces.front().rfind("CreateOffscreenPlainSurface " + size + " " + size + " ", 0), 0u);
    Stop();
    // Everything the passes made is released.
    EXPECT_EQ(layer.LiveObjects(), 0);
  }
}

TEST(D3D9Multisample, CountAndQualityFitFormatAndDepth) {
  // This test does not use the fixture, so it sets the window mode itself.
  Window_SetWindowModeFlag(1);
  struct Case {
    const char* name;
    int colourMax, depthMax;  // highest count offered; levels 3 for colour, 2 for depth
    int count;
    DWORD quality;
    int failAtOnce;
    int expectedResult, expectedCount;
    DWORD expectedQuality;
  };
  // Quality runs from 0 to one below the levels offered, and the smaller of colour (3 levels) and
  // depth (2 levels) limits it: 5 becomes 2 for colour, then 1 for depth. With failAtOnce set, the
  // refusal returns -1 and leaves the count at 4, while the quality is still set to 0.
  const Case cases[] = {
      {"offered as asked", 8, 8, 4, 5, 0, 0, 4, 1},
      {"lowered to what colour offers", 2, 8, 8, 0, 0, 0, 2, 0},
      {"lowered further for depth", 8, 4, 8, 3, 0, 0, 4, 1},
      {"none offered ends at 0", 0, 8, 4, 2, 0, 0, 0, 0},
      {"refused at once", 2, 8, 4, 2, 1, -1, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D9Script script;
    const int colourMax = c.colourMax, depthMax = c.depthMax;
    // The multisample type's number is its sample count, so it compares directly with the highest
    // count offered; 0 levels means not offered. Depth is recognised by D16 alone, and any other
    // format is answered as colour.
    script.multisampleLevels = [colourMax, depthMax](D3DFORMAT format, D3DMULTISAMPLE_TYPE type) -> DWORD {
      if (format == D3DFMT_D16) return static_cast<int>(type) <= depthMax ? 2 : 0;
      return static_cast<int>(type) <= colourMax ? 3 : 0;
    };
    D3D9RecordingLayer layer(script);
    // Both are passed by address and changed in place, so every case works on copies of its
    // values.
    int count = c.count;
    DWORD quality = c.quality;
    EXPECT_EQ(D3D9_FitMultiSampleSettings(D3DFMT_A8R8G8B8, &count, &quality, c.failAtOnce), c.expectedResult);
    EXPECT_EQ(count, c.expectedCount);
    EXPECT_EQ(quality, c.expectedQuality);
  }
}

}  // namespace
