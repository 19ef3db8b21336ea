// Start-up, teardown and rebuild of the Direct3D 11 back end on the real device under Wine, and
// the format choice driven by the recording layer where Wine's device cannot show it.
#include "media/windows/d3d11/d3d11_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "media/base/handle.h"
#include "media/base/memory.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/shader_handles.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_brightness_volume.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_device.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_handle_objects.h"
#include "media/windows/d3d11/d3d11_mask.h"
#include "media/windows/d3d11/d3d11_present.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_target_window.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d11_recording_layer.h"
#include "tests/support/d3d11_test_target.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/library_session.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/seeded_image.h"
#include "tests/support/shared_library_start.h"
#include "tests/support/mask_columns.h"

namespace {

using namespace DiVod;
using TestSupport::LogCapture;
using TestSupport::Utf8;

int TotalLive() {
  int total = 0;
  for (int count : g_GraphicsApi.liveCounts) total += count;
  return total;
}

// The cases share one start of the library on the software renderer, whose window the back end
// they start and tear down draws into.
class D3D11Startup : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override { ASSERT_TRUE(TestSupport::UseSharedSoftwareLibrary("d3d11_startup_test")); }
  void TearDown() override {
    Graphics_D3D11_Teardown();
    TestSupport::LeaveSharedLibrary();
  }
};

// A rebuild at another screen size leaves the software renderer's screen at that size: these
// cases start the library of their own and end it.
class D3D11StartupNewMode : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::EndSharedLibrary();
    ASSERT_EQ(TestSupport::StartSoftwareLibraryWithTitle("d3d11_startup_test"), 0);
  }
  void TearDown() override {
    Graphics_D3D11_Teardown();
    Library_End();
    GraphicsConfig_SetUseHardware(1);  // as a fresh process has it
  }
};

TEST_F(D3D11Startup, StartsLogsTearsDownToNothingAndStartsAgain) {
  LogCapture log;
  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  EXPECT_EQ(g_GraphicsSystem.hardwareInUse, 1);
  EXPECT_GE(g_D3D11FormatSet.FeatureLevel, D3D_FEATURE_LEVEL_11_0);
  EXPECT_EQ(g_GraphicsSystem.maxTextureWidth, 16384);
  EXPECT_EQ(g_GraphicsSystem.renderTargetSlotCount, 8);
  EXPECT_EQ(g_GraphicsSystem.vertexColourBgra, 1);
  for (const char8_t* line : {
           u8"使用する機能レベル:D3D_FEATURE_LEVEL_11_",
           u8"画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です",
           u8"16bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です",
           u8"32bit Zバッファフォーマットは DXGI_FORMAT_D32_FLOAT です",
           u8"アルファ付き 32bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です",
           u8"描画用アルファ付き 32bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です",
           u8"最大テクスチャサイズ　幅:16384 高さ:16384",
           u8"各種シェーダー用定数バッファの作成.... 成功",
           u8"各種 ID3D11InputLayout の作成.... 成功",
           u8"深度バッファを作成します.... 成功",
       }) {
    EXPECT_TRUE(log.Contains(Utf8(line))) << Utf8(line);
  }
  // Every base shader and built-in layout exists.
  const D3D11BaseShaderSet& set = g_D3D11BaseShaders;
  EXPECT_TRUE(std::all_of(std::begin(set.baseVertex), std::end(set.baseVertex), [](auto* s) { return s; }));
  EXPECT_TRUE(std::all_of(&set.textured[0][0], &set.textured[0][0] + 224, [](auto* s) { return s; }));
  EXPECT_TRUE(std::all_of(std::begin(set.untextured), std::end(set.untextured), [](auto* s) { return s; }));
  EXPECT_TRUE(set.mask && set.reversedMask && set.simpleTransferVertex && set.simpleTransferVertex8 &&
              set.simpleTransferPixel);
  EXPECT_TRUE(std::all_of(std::begin(g_D3D11InputLayouts.kinds), std::end(g_D3D11InputLayouts.kinds),
                          [](auto* l) { return l; }));
  EXPECT_NE(g_D3D11InputLayouts.simpleTransfer8, nullptr);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_VertexShader], 9);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_PixelShader], 14 + 224 + 10 + 1);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_InputLayout], 9);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_Buffer], 1 + 7);
  EXPECT_NE(g_D3D11StateCache.CommonConstants, nullptr);
  EXPECT_EQ(g_D3D11StateCache.depthStencilView, g_D3D11DepthBuffer.DepthStencilView);

  Graphics_D3D11_Teardown();
  EXPECT_EQ(TotalLive(), 0);
  EXPECT_EQ(g_GraphicsApi.device, nullptr);
  EXPECT_EQ(g_GraphicsApi.d3d11Module, nullptr);
  EXPECT_TRUE(log.Contains(Utf8(u8"Direct3D11 のオブジェクト合計数 : 0")));
  EXPECT_EQ(g_D3D11StateCache.CommonConstants, nullptr);
  EXPECT_EQ(g_D3D11TargetWindowCount, 0);

  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  EXPECT_NE(g_D3D11BaseShaders.baseVertex[0], nullptr);
}

// In exclusive full screen (any policy but 0) the start makes the sub back buffer and draws into
// it from the first frame; in window mode and at policy 0 the first present makes it.
TEST_F(D3D11Startup, ExclusiveFullScreenStartsWithTheSubBackBuffer) {
  const int policy = g_GraphicsSystem.resolutionPolicyRequested;
  struct Case {
    int windowed, policy;
    bool made;
  };
  for (const Case c : {Case{0, 2, true}, Case{0, 1, true}, Case{0, 0, false}, Case{1, 2, false}}) {
    Window_SetWindowModeFlag(c.windowed);
    GraphicsConfig_SetFullScreenResolutionPolicy(c.policy);
    const int started = Graphics_D3D11_Startup();
    const D3D11SubBackBuffer sub = g_D3D11SubBackBuffer;
    const ID3D11RenderTargetView* bound = g_D3D11StateCache.renderTargetViews[0];
    Graphics_D3D11_Teardown();
    GraphicsConfig_SetFullScreenResolutionPolicy(policy);
    Window_SetWindowModeFlag(1);
    ASSERT_EQ(started, 0) << "window mode " << c.windowed << ", policy " << c.policy;
    EXPECT_EQ(sub.Texture != nullptr, c.made) << "window mode " << c.windowed << ", policy " << c.policy;
    if (c.made) {
      EXPECT_EQ(sub.Width, g_GraphicsSystem.screenWidth);
      EXPECT_EQ(bound, sub.TargetView) << "the screen is drawn into it";
    }
  }
  EXPECT_EQ(g_D3D11SubBackBuffer.Texture, nullptr) << "the teardown releases it";
}

HRESULT FailingInputLayout(const D3D11_INPUT_ELEMENT_DESC*, UINT, const void*, SIZE_T, ID3D11InputLayout**) {
  return E_FAIL;
}

TEST_F(D3D11Startup, FailureAtTheInputLayoutsFreesEverything) {
  LogCapture log;
  g_D3D11Calls.CreateInputLayout = FailingInputLayout;
  const int result = Graphics_D3D11_Startup();
  g_D3D11Calls = D3D11Api_RealCalls();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(TotalLive(), 0);
  EXPECT_EQ(g_GraphicsApi.device, nullptr);
  EXPECT_EQ(g_GraphicsApi.factory, nullptr);
  EXPECT_EQ(g_GraphicsApi.d3d11Module, nullptr);
  EXPECT_EQ(g_GraphicsApi.dxgiModule, nullptr);
  EXPECT_EQ(g_D3D11StateCache.CommonConstants, nullptr);
  EXPECT_EQ(g_D3D11BaseShaders.baseVertex[0], nullptr);
  EXPECT_EQ(g_D3D11ConstantBufferCount, 0);
  EXPECT_TRUE(log.Contains(Utf8(u8"標準描画用の ID3D11InputLayout の作成に失敗")));
}

TEST_F(D3D11StartupNewMode, RebuildToANewSizeBalancesTheCounts) {
  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_ResetToDefaults(), 0);
  // A frame: the present's re-send, then the next draw's commit.
  const auto frame = [] {
    EXPECT_EQ(GraphicsSystem_D3D11_ReapplyDeviceState_PF(), 0);
    Graphics_D3D11_StateCache_Commit();
  };
  const auto rebuildAndDraw = [&] {
    EXPECT_EQ(GraphicsSystem_D3D11_RebuildDevice_PF(1, 800, 600, 32, 60), 0);
    frame();
    return std::to_array(g_GraphicsApi.liveCounts);
  };
  // A device keeps every state object it made until its teardown (here also those of the
  // defaults that the first frame left), while a new one makes only those the descriptions in
  // force need. So once a rebuild has left the first device behind, each rebuild makes exactly
  // what it released: every object counts on both sides.
  frame();
  const std::array<int, D3D11Object_KindCount> before = rebuildAndDraw();
  EXPECT_EQ(rebuildAndDraw(), before);
  const D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
  EXPECT_EQ(main.BackBufferDesc.Width, 800u);
  EXPECT_EQ(main.BackBufferDesc.Height, 600u);
  EXPECT_EQ(g_D3D11DepthBuffer.Width, 800);
}

TEST_F(D3D11StartupNewMode, RebuildKeepsTheCachedStateForTheNextReapply) {
  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_ResetToDefaults(), 0);
  Graphics_D3D11_StateCache_SetCullMode(1);
  // Registers written only when their value changes: the reapply does not write them again.
  Graphics_D3D11_StateCache_SetFogColor(0x336699);
  Graphics_D3D11_StateCache_SetFogRange(10.0f, 250.0f);
  Graphics_D3D11_StateCache_SetAlphaTestFunc(D3D11_COMPARISON_GREATER);
  Graphics_D3D11_StateCache_SetAlphaTestThreshold(128);
  const float area[4][4] = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
  Graphics_D3D11_StateCache_SetDrawAreaMatrix(area);
  Graphics_D3D11_StateCache_Commit();
  D3D11ConstantBuffer* const* const bases[] = {
      &g_D3D11StateCache.CommonConstants,    &g_D3D11StateCache.TransformConstants, &g_D3D11StateCache.TextureConstants,
      &g_D3D11StateCache.SkinConstants,      &g_D3D11StateCache.PixelBaseConstants, &g_D3D11StateCache.ShadowConstants,
      &g_D3D11StateCache.FilterConstants};
  std::vector<std::vector<uint8_t>> before;
  for (D3D11ConstantBuffer* const* base : bases) before.emplace_back((*base)->data, (*base)->data + (*base)->size);
  ASSERT_EQ(GraphicsSystem_D3D11_RebuildDevice_PF(1, 320, 240, 32, 60), 0);
  // The state objects went with the old device; the description stays and the rebuild sends it
  // to the new one.
  EXPECT_NE(g_D3D11StateCache.boundRasterizer, nullptr);
  EXPECT_EQ(g_D3D11StateCache.rasterizerDesc.CullMode, D3D11_CULL_BACK);
  // The re-application of the cache, the first half of the next present's re-send, leaves the
  // new constant buffers holding what the old ones held, on the device as in their copies; only
  // the pixel-base constants (buffer 4) are written again by its shader choice, from the draw
  // settings.
  Graphics_D3D11_StateCache_ReapplyAll();
  EXPECT_NE(g_D3D11StateCache.boundRasterizer, nullptr);
  EXPECT_EQ(g_D3D11StateCache.CommonConstants->dirty, 0);
  for (size_t index = 0; index < before.size(); ++index) {
    const D3D11ConstantBuffer* buffer = *bases[index];
    ASSERT_NE(buffer, nullptr);
    const std::vector<uint8_t> held(buffer->data, buffer->data + buffer->size);
    if (index != 4) {
      EXPECT_TRUE(held == before[index]) << "buffer " << index;
    }
    Graphics_D3D11_StateCache_Commit();
    EXPECT_TRUE(TestSupport::D3D11BufferBytes(buffer->buffer) == held) << "buffer " << index;
  }
  // The second half, the draw preparation, brings back what the draw settings rule: a plain
  // draw has no culling, and an untextured one no alpha test. What it changed reaches the
  // device with the next draw's commit.
  EXPECT_EQ(GraphicsSystem_D3D11_ReapplyDeviceState_PF(), 0);
  EXPECT_EQ(g_D3D11StateCache.rasterizerDesc.CullMode, D3D11_CULL_NONE);
  EXPECT_EQ(g_D3D11StateCache.alphaTestReference, -1);
  Graphics_D3D11_StateCache_Commit();
  for (size_t index = 0; index < before.size(); ++index) {
    const D3D11ConstantBuffer* buffer = *bases[index];
    EXPECT_TRUE(TestSupport::D3D11BufferBytes(buffer->buffer) ==
                std::vector<uint8_t>(buffer->data, buffer->data + buffer->size))
        << "buffer " << index;
  }
  Graphics_D3D11_Teardown();
  EXPECT_EQ(TotalLive(), 0);
}

// The teardown releases in its fixed order: the batch's buffer, the input layouts, the base
// shaders, the constant buffers, the depth buffer (view, then texture), the brightness volume
// (view, then texture), the window's swap chain and last the device.
TEST_F(D3D11Startup, TheTeardownReleasesInItsOrder) {
  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_ResetToDefaults(), 0);
  const D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
  const std::vector<std::pair<const char*, const void*>> objects = {
      {"batch vertex buffer", g_D3D11VertexBatch.buffer},
      {"input layout", g_D3D11InputLayouts.kinds[0]},
      {"base vertex shader", g_D3D11BaseShaders.baseVertex[0]},
      {"constant buffer", g_D3D11StateCache.CommonConstants->buffer},
      {"depth view", g_D3D11DepthBuffer.DepthStencilView},
      {"depth texture", g_D3D11DepthBuffer.Texture},
      {"brightness view", g_D3D11BrightnessVolume.view},
      {"brightness texture", g_D3D11BrightnessVolume.texture},
      {"swap chain", main.SwapChain},
      {"device", g_GraphicsApi.device},
  };
  for (const auto& object : objects) ASSERT_NE(object.second, nullptr) << object.first;
  static std::vector<const void*> released;
  static ULONG (*realRelease)(IUnknown*) = nullptr;
  released.clear();
  realRelease = g_D3D11Calls.Release;
  g_D3D11Calls.Release = [](IUnknown* object) {
    released.push_back(object);
    return realRelease(object);
  };
  Graphics_D3D11_Teardown();
  g_D3D11Calls.Release = realRelease;
  size_t previous = 0;
  for (const auto& object : objects) {
    const auto at = std::find(released.begin(), released.end(), object.second);
    ASSERT_NE(at, released.end()) << object.first << " is not released";
    const size_t index = static_cast<size_t>(at - released.begin());
    EXPECT_GE(index, previous) << object.first << " is released too early";
    previous = index;
  }
  EXPECT_EQ(TotalLive(), 0);
}

TEST_F(D3D11StartupNewMode, RebuildAfterAFailedStartTouchesNothing) {
  LogCapture log;
  g_D3D11Calls.CreateInputLayout = FailingInputLayout;
  EXPECT_EQ(GraphicsSystem_D3D11_RebuildDevice_PF(1, 800, 600, 32, 60), -1);
  g_D3D11Calls = D3D11Api_RealCalls();
  EXPECT_EQ(TotalLive(), 0);
  EXPECT_EQ(g_D3D11TargetWindowCount, 0);
}

TEST(D3D11GraphicsStart, TriesDirect3D11First) {
  LogCapture log;
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d11_graphics_start"), 0);
  EXPECT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
  EXPECT_EQ(g_GraphicsSystem.hardwareInUse, 1);
  EXPECT_EQ(Graphics_Hardware_IsDeviceCreated_PF(), 1);
  EXPECT_EQ(Graphics_Hardware_GetShaderModel_PF(), 500);
  // The reset of the device state ran: the screen is render target 0 (the sub back buffer once a
  // present made it, the main window's back buffer before).
  const D3D11SubBackBuffer& sub = g_D3D11SubBackBuffer;
  EXPECT_EQ(g_D3D11StateCache.renderTargets[0], sub.Texture != nullptr ? sub.Texture
                                                                       : g_D3D11TargetWindows[g_D3D11MainTargetIndex].BackBuffer);
  EXPECT_NE(g_D3D11StateCache.boundBlend, nullptr);
  // The batch is mapped and empty; the front end's flush request draws what it holds. The frames
  // the start presented each ended with the draw preparation of a plain draw, whose shader
  // choice without a texture leaves the untextured vertex kind.
  EXPECT_TRUE(log.Contains(Utf8(u8"標準描画用の頂点バッファの作成.... 成功")));
  ASSERT_NE(g_D3D11VertexBatch.mapped, nullptr);
  EXPECT_EQ(g_D3D11VertexBatch.vertexType, 0);
  ASSERT_NE(Graphics_D3D11_VertexBatch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3), nullptr);
  Graphics_D3D11_VertexBatch_Commit(3);
  const int draws = g_GraphicsSystem.drawCallCount;
  EXPECT_EQ(Graphics_Hardware_FlushPendingVertices_PF(0), 0);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, draws + 1);
  Library_End();
  EXPECT_EQ(TotalLive(), 0);
  EXPECT_TRUE(log.Contains(Utf8(u8"Direct3D11 のオブジェクト合計数 : 0")));
}

TEST(D3D11GraphicsStart, UserShadersLiveWithTheirHandlesAndSurviveARebuild) {
  LogCapture log;
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d11_user_shader"), 0);
  ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
  const D3D11ShaderCode& base = g_D3D11BaseShaders.codes[D3D11BaseEntry_Untextured];
  const int vertexShaders = g_GraphicsApi.liveCounts[D3D11Object_PixelShader];
  const int handle = Handle_Create(HandleType_Shader, 0, -1);
  ASSERT_GE(handle, 0);
  void* code = DV_ALLOC(base.size);
  std::memcpy(code, base.code, base.size);
  ASSERT_EQ(Graphics_Hardware_CreateUserShader_PF(handle, 1, code, base.size, 1, 0), 0);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_PixelShader], vertexShaders + 1);
  // Code that is no shader: the message, nothing kept.
  const int second = Handle_Create(HandleType_Shader, 0, -1);
  static char garbage[64] = "not a shader";
  EXPECT_EQ(Graphics_Hardware_CreateUserShader_PF(second, 1, garbage, sizeof(garbage), 0, 0), -1);
  EXPECT_TRUE(log.Contains(Utf8(u8"ピクセルシェーダーの作成に失敗しました")));
  EXPECT_EQ(Graphics_Hardware_CreateUserShader_PF(-5, 1, garbage, sizeof(garbage), 1, 0), -1);
  // A rebuild makes the object again from the kept code.
  ASSERT_EQ(GraphicsSystem_D3D11_RebuildDevice_PF(1, 640, 480, 32, 60), 0);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_PixelShader], vertexShaders + 1);
  Handle_Delete(handle);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_PixelShader], vertexShaders);
  Library_End();
  EXPECT_EQ(TotalLive(), 0);
}

// ---------------------------------------------------------------------------------------------
// The front end's mask screen and draw area across a rebuild.

// One library start for the suite's cases (a start makes the window, the device and every
// shader, which costs more than a rebuild). Each case starts on a 640 x 480 screen drawing to the
// back screen; it gives back that size (a rebuild when its own rebuilds left another), the draw
// settings, its mask screen and its graphs.
class D3D11Rebuilt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetStartSize();
    started_ = TestSupport::StartLibraryWithTitle("d3d11_rebuilt") == 0;
  }
  static void TearDownTestSuite() {
    Library_End();
    SetStartSize();
  }
  void SetUp() override {
    ASSERT_TRUE(started_) << "the library did not start";
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
    ASSERT_EQ(g_GraphicsSystem.screenWidth, 640);
    ASSERT_EQ(g_GraphicsSystem.screenHeight, 480);
    DrawState_Save(&settings_);
    ASSERT_EQ(DrawScreen_SetTarget(kGraphBackScreen), 0);
  }
  void TearDown() override {
    MaskScreen_Delete();
    if (g_GraphicsSystem.screenWidth != 640 || g_GraphicsSystem.screenHeight != 480) {
      EXPECT_EQ(GraphicsSystem_D3D11_RebuildDevice_PF(1, 640, 480, g_GraphicsSystem.colorBits,
                                                      g_GraphicsSystem.refreshRate),
                0);
    }
    DrawState_Restore(&settings_);
    GraphHandle_DeleteAll();
  }
  static void SetStartSize() {
    GraphicsConfig_SetScreenMode(640, 480, g_GraphicsSystem.colorBits, g_GraphicsSystem.refreshRate);
  }
  static inline bool started_ = false;
  DrawSettingsSnapshot settings_{};
};

// The forced rebuild keeps the mode and the draw area; a new mode starts with the whole screen.
struct Rebuild {
  const char* name;
  int (*run)();
  int width, height;
  bool keepsDrawArea;
};
const Rebuild kRebuilds[] = {
    {"a forced rebuild", [] { return GraphicsSystem_RestoreDevice(); }, 640, 480, true},
    {"a rebuild at a new size", [] { return GraphicsSystem_D3D11_RebuildDevice_PF(1, 800, 600, 32, 60); },
     800, 600, false},
};

// The mask's textures are made anew on the new device: a masked draw after the rebuild reaches
// the screen through them, only where the mask lets it.
TEST_F(D3D11Rebuilt, TheMaskScreenInUseComesBackWithItsTargets) {
  constexpr int kShownRight = 40, kWidth = 80, kHeight = 60;
  const IntRect box = {20, 12, 60, 44};
  const auto maskedBoxShowsLeftOfTheEdge = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(MaskScreen_SetUse(0), 0);
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    ASSERT_EQ(MaskScreen_SetUse(1), 0);
    ASSERT_TRUE(TestSupport::ShowMaskColumnsLeftOf(kShownRight));
    ASSERT_EQ(Draw2D_Box(box.left, box.top, box.right, box.bottom, Color_PackScreen(0x20, 0xC0, 0x40), 1), 0);
    ASSERT_EQ(MaskScreen_SetUse(0), 0);
    EXPECT_EQ(TestSupport::PixelsOffABoxOnBlack(kWidth, kHeight, {box.left, box.top, kShownRight, box.bottom},
                                                0x20C040u),
              0);
    ASSERT_EQ(MaskScreen_SetUse(1), 0);
  };
  ASSERT_EQ(MaskScreen_Create(), 0);
  maskedBoxShowsLeftOfTheEdge("before any rebuild");
  for (const Rebuild& rebuild : kRebuilds) {
    SCOPED_TRACE(rebuild.name);
    ASSERT_EQ(rebuild.run(), 0);
    EXPECT_EQ(MaskScreen_IsInUse(), 1);
    // The buffers and the device's targets exist again and cover the draw target.
    ASSERT_NE(g_MaskScreen.maskBuffer, nullptr);
    EXPECT_GE(g_MaskScreen.maskWidth, g_GraphicsSystem.drawTarget.width);
    EXPECT_GE(g_MaskScreen.maskHeight, g_GraphicsSystem.drawTarget.height);
    EXPECT_NE(g_D3D11MaskTargets.screenTarget, nullptr);
    EXPECT_GE(g_D3D11MaskTargets.width, g_GraphicsSystem.drawTarget.width);
    maskedBoxShowsLeftOfTheEdge("after the rebuild");
  }
  ASSERT_EQ(MaskScreen_Delete(), 0);
}

// A rebuild with the mask in use draws into the mask screen again: the first masked draw after
// it, with no change of the mask's use between, shows only where the mask is 0 and leaves the
// rest of the screen as the rebuild left it.
TEST_F(D3D11Rebuilt, TheFirstMaskedDrawAfterARebuildShowsWhereTheMaskIsZero) {
  constexpr int kShownRight = 40, kWidth = 80, kHeight = 60;
  const IntRect box = {20, 12, 60, 44};
  constexpr uint32_t kGreen = 0x20C040u;
  ASSERT_EQ(MaskScreen_Create(), 0);
  for (const Rebuild& rebuild : kRebuilds) {
    SCOPED_TRACE(rebuild.name);
    ASSERT_EQ(MaskScreen_SetUse(1), 0);
    ASSERT_EQ(rebuild.run(), 0);
    ASSERT_EQ(MaskScreen_IsInUse(), 1);
    // The mask's bits are set anew (the rebuild made its buffer again); that does not bind.
    ASSERT_TRUE(TestSupport::ShowMaskColumnsLeftOf(kShownRight));
    const std::vector<uint32_t> before = TestSupport::ReadLockedScreen(kWidth, kHeight);
    ASSERT_EQ(before.size(), size_t(kWidth) * kHeight);
    ASSERT_EQ(Draw2D_Box(box.left, box.top, box.right, box.bottom, Color_PackScreen(0x20, 0xC0, 0x40), 1), 0);
    ASSERT_EQ(MaskScreen_SetUse(0), 0);
    const std::vector<uint32_t> after = TestSupport::ReadLockedScreen(kWidth, kHeight);
    ASSERT_EQ(after.size(), before.size());
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool shows = x >= box.left && x < kShownRight && y >= box.top && y < box.bottom;
        const size_t at = size_t(y) * kWidth + x;
        if (after[at] != (shows ? kGreen : before[at]) && wrong++ < 4)
          ADD_FAILURE() << x << "," << y << ": " << std::hex << after[at];
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  ASSERT_EQ(MaskScreen_Delete(), 0);
}

// A rebuild lets go of the handles' objects and makes them anew kind by kind: graphs, shadow
// maps, vertex buffers, index buffers, shaders.
TEST_F(D3D11Rebuilt, HandleObjectsAreReleasedAndMadeAgainKindByKind) {
  GraphCreateParams params;
  GraphCreateParams_InitRenderTarget(&params, 32, 1);
  const int graph = Handle_Create(HandleType_Graph, 0, -1);
  ASSERT_EQ(GraphHandle_SetupImage(&params, graph, 16, 16, 1, 1, 0, 0, 0, -1, 0), 0);
  const int shadowMap = ShadowMap_Create(32, 32, 16);
  ASSERT_GT(shadowMap, 0);
  const int vertices = VertexBuffer_Create(4, 0);
  const int indices = IndexBuffer_Create(6, 0);
  ASSERT_GE(vertices, 0);
  ASSERT_GE(indices, 0);
  const D3D11ShaderCode& base = g_D3D11BaseShaders.codes[D3D11BaseEntry_Untextured];
  const int shader = Handle_Create(HandleType_Shader, 0, -1);
  ASSERT_GE(shader, 0);
  void* code = DV_ALLOC(base.size);
  std::memcpy(code, base.code, base.size);
  ASSERT_EQ(Graphics_Hardware_CreateUserShader_PF(shader, 1, code, base.size, 1, 0), 0);
  // Each kind's object, in the order the kinds go.
  const auto objects = [&] {
    return std::vector<const void*>{
        D3D11GraphTexture_Of(&GraphHandle_GetRecord(graph, 0)->orig->pieces[0])->Texture,
        Graphics_D3D11_ShadowMapTexturesOf(ShadowMapHandle_GetRecord(shadowMap, 0))->colour,
        reinterpret_cast<BufferHandleData*>(Handle_GetLoadedRecord(HandleType_VertexBuffer, vertices, 0))
            ->backEnd->objects[0],
        reinterpret_cast<BufferHandleData*>(Handle_GetLoadedRecord(HandleType_IndexBuffer, indices, 0))
            ->backEnd->objects[0],
        reinterpret_cast<ShaderHandleData*>(Handle_GetLoadedRecord(HandleType_Shader, shader, 0))->backEnd->objects[0],
    };
  };
  const char* const kinds[] = {"graph", "shadow map", "vertex buffer", "index buffer", "shader"};
  const std::vector<const void*> old = objects();
  for (const void* object : old) ASSERT_NE(object, nullptr);
  static std::vector<const void*> released, made;
  released.clear();
  made.clear();
  const D3D11ApiCalls real = g_D3D11Calls;
  static D3D11ApiCalls realCalls;
  realCalls = real;
  g_D3D11Calls.Release = [](IUnknown* object) {
    released.push_back(object);
    return realCalls.Release(object);
  };
  g_D3D11Calls.CreateTexture2D = [](const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture2D** out) {
    const HRESULT result = realCalls.CreateTexture2D(desc, data, out);
    if (result == S_OK) made.push_back(*out);
    return result;
  };
  g_D3D11Calls.CreateBuffer = [](const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Buffer** out) {
    const HRESULT result = realCalls.CreateBuffer(desc, data, out);
    if (result == S_OK) made.push_back(*out);
    return result;
  };
  g_D3D11Calls.CreatePixelShader = [](const void* bytes, SIZE_T size, ID3D11ClassLinkage* linkage,
                                      ID3D11PixelShader** out) {
    const HRESULT result = realCalls.CreatePixelShader(bytes, size, linkage, out);
    if (result == S_OK) made.push_back(*out);
    return result;
  };
  const int rebuilt = GraphicsSystem_D3D11_RebuildDevice_PF(1, 640, 480, g_GraphicsSystem.colorBits,
                                                            g_GraphicsSystem.refreshRate);
  g_D3D11Calls = real;
  ASSERT_EQ(rebuilt, 0);
  const std::vector<const void*> remade = objects();
  const auto orderIn = [&](const std::vector<const void*>& list, const std::vector<const void*>& wanted,
                           const char* what) {
    size_t previous = 0;
    for (size_t kind = 0; kind < wanted.size(); ++kind) {
      const auto at = std::find(list.begin(), list.end(), wanted[kind]);
      ASSERT_NE(at, list.end()) << kinds[kind] << " is not " << what;
      const size_t index = static_cast<size_t>(at - list.begin());
      EXPECT_GE(index, previous) << kinds[kind] << " is " << what << " too early";
      previous = index;
    }
  };
  orderIn(released, old, "released");
  orderIn(made, remade, "made");
  Handle_Delete(shader);
  Handle_Delete(indices);
  Handle_Delete(vertices);
  Handle_Delete(shadowMap);
}

TEST_F(D3D11Rebuilt, AForcedRebuildKeepsTheDrawAreaANewSizeTakesTheWholeScreen) {
  ASSERT_EQ(DrawState_SetDrawArea(16, 16, 48, 40), 0);
  const IntRect kept = {16, 16, 48, 40};
  for (const Rebuild& rebuild : kRebuilds) {
    SCOPED_TRACE(rebuild.name);
    ASSERT_EQ(rebuild.run(), 0);
    const IntRect expected = rebuild.keepsDrawArea ? kept : IntRect{0, 0, rebuild.width, rebuild.height};
    int area[4] = {};
    DrawState_GetDrawArea(area);
    EXPECT_EQ((std::array<int, 4>{area[0], area[1], area[2], area[3]}),
              (std::array<int, 4>{expected.left, expected.top, expected.right, expected.bottom}));
    EXPECT_EQ(g_GraphicsSystem.drawTarget.notDraw, 0);
    // The device clips to it: the viewport the next draw and the next present send.
    const D3D11_VIEWPORT& viewport = g_D3D11StateCache.viewport;
    EXPECT_EQ(viewport.TopLeftX, float(expected.left));
    EXPECT_EQ(viewport.TopLeftY, float(expected.top));
    EXPECT_EQ(viewport.Width, float(expected.right - expected.left));
    EXPECT_EQ(viewport.Height, float(expected.bottom - expected.top));
    // The window's back buffer keeps, or takes, the screen size.
    const D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
    EXPECT_EQ(main.BackBufferDesc.Width, UINT(rebuild.width));
    EXPECT_EQ(main.BackBufferDesc.Height, UINT(rebuild.height));
  }
}

// What is drawn after a rebuild reaches the screen as before it: a box on a cleared screen, read
// back after the flip and straight from the draw screen.
TEST_F(D3D11Rebuilt, BoxesDrawnAfterARebuildReachTheScreen) {
  constexpr int kLeft = 20, kTop = 12, kRight = 60, kBottom = 44, kWidth = 80, kHeight = 60;
  const auto boxOnly = [&](const char* when) {
    EXPECT_EQ(TestSupport::PixelsOffABoxOnBlack(kWidth, kHeight, {kLeft, kTop, kRight, kBottom}, 0x20C040u), 0)
        << when;
  };
  const auto drawBox = [&] {
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    ASSERT_EQ(Draw2D_Box(kLeft, kTop, kRight, kBottom, Color_PackScreen(0x20, 0xC0, 0x40), 1), 0);
  };
  drawBox();
  boxOnly("before any rebuild");
  for (const Rebuild& rebuild : kRebuilds) {
    SCOPED_TRACE(rebuild.name);
    ASSERT_EQ(rebuild.run(), 0);
    drawBox();
    boxOnly("drawn");
    ASSERT_EQ(DrawScreen_Flip(), 0);
    drawBox();
    boxOnly("after a flip");
  }
}

// The second start step leaves the draw target cleared to the background.
TEST_F(D3D11Rebuilt, TheSecondStartStepClearsTheDrawTargets) {
  ASSERT_EQ(DrawScreen_ClearAll(), 0);
  ASSERT_EQ(Draw2D_Box(0, 0, 80, 60, Color_PackScreen(0x20, 0xC0, 0x40), 1), 0);
  ASSERT_EQ(TestSupport::PixelsOffABoxOnBlack(80, 60, {0, 0, 80, 60}, 0x20C040u), 0);
  ASSERT_EQ(GraphicsSystem_D3D11_SetupAfterInit_PF(), 0);
  EXPECT_EQ(TestSupport::PixelsOffABoxOnBlack(80, 60, {0, 0, 0, 0}, 0), 0);
}

// A textured quad drawn before a rebuild and again after it: the rebuild leaves no view of the
// old device as the draw texture or bound for the pixel shader, and the second draw shows the
// graph's pixels from its new texture.
TEST_F(D3D11Rebuilt, ATexturedGraphDrawsAgainAfterARebuildWithNoReleasedViewBound) {
  constexpr int kSize = 16, kAt = 8;
  TestSupport::SeededImage image(kSize, kSize, 31);
  const int graph = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
  ASSERT_GE(graph, 0);
  const auto drawAndRead = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    ASSERT_EQ(DrawState_SetBlendMode(0, 255), 0);
    ASSERT_EQ(Draw2D_Graph(kAt, kAt, graph, 0), 0);
    DrawBatch_Flush();
    const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kAt + kSize, kAt + kSize);
    ASSERT_EQ(screen.size(), size_t(kAt + kSize) * (kAt + kSize));
    int wrong = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) wrong += screen[(kAt + y) * (kAt + kSize) + kAt + x] != image.At(x, y) ? 1 : 0;
    EXPECT_EQ(wrong, 0);
  };
  drawAndRead("before any rebuild");
  for (const Rebuild& rebuild : kRebuilds) {
    SCOPED_TRACE(rebuild.name);
    ASSERT_EQ(rebuild.run(), 0);
    const D3D11GraphTexture* texture = D3D11GraphTexture_Of(&GraphHandle_GetRecord(graph, 0)->orig->pieces[0]);
    ASSERT_NE(texture, nullptr);
    // Nothing but the graph's new view, or none, is the draw texture or bound after the rebuild.
    EXPECT_TRUE(g_D3D11DrawParams.textureView == nullptr || g_D3D11DrawParams.textureView == texture->ShaderResourceView);
    for (ID3D11ShaderResourceView* bound : g_D3D11StateCache.pixelResources)
      EXPECT_TRUE(bound == nullptr || bound == texture->ShaderResourceView || bound == g_D3D11BrightnessVolume.view);
    // Its texture came back empty: the game's restore fills it again.
    const IntRect whole = {0, 0, kSize, kSize};
    ASSERT_EQ(GraphImage_TransferBaseImage(&whole, 0, 0, graph, &image.base, nullptr, 0, 0, 0, 0), 0);
    drawAndRead("after the rebuild");
  }
}

// The device state a frame leaves behind, set through the cache behind the draw settings (as a
// filter pass or a model draw does), does not outlive the present: it re-sends the kept blend
// settings and the preparation of a plain draw, so the next frame's box is drawn as the
// settings say.
TEST_F(D3D11Rebuilt, ThePresentPutsBackStateSetBehindTheDrawSettings) {
  constexpr int kWidth = 80, kHeight = 60;
  const IntRect box = {20, 12, 60, 44};
  const auto drawBox = [&] {
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    ASSERT_EQ(Draw2D_Box(box.left, box.top, box.right, box.bottom, Color_PackScreen(0x20, 0xC0, 0x40), 1), 0);
  };
  struct Change {
    const char* name;
    void (*make)();
  };
  const Change changes[] = {
      {"a blend that writes nothing",
       [] {
         g_D3D11StateCache.explicitBlendDesc.RenderTarget[0].RenderTargetWriteMask = 0;
         Graphics_D3D11_StateCache_SetBlendDesc(-1, 0, 0, 0, 0, 0, 0, 0, 0);
       }},
      {"another library pixel shader",
       [] { Graphics_D3D11_StateCache_SetPixelShader(g_D3D11BaseShaders.simpleTransferPixel, 1); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    drawBox();
    change.make();
    ASSERT_EQ(DrawScreen_Flip(), 0);
    drawBox();
    EXPECT_EQ(TestSupport::PixelsOffABoxOnBlack(kWidth, kHeight, box, 0x20C040u), 0);
    g_D3D11StateCache.explicitBlendDesc.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  }
}

// Direct3D 11 is the library's first choice; Direct3D 9 takes over when its device cannot be
// made, the software renderer when neither can start or when the game asks for it.
TEST(D3D11GraphicsStart, StartsOnDirect3D11WhereItsDeviceCanBeMade) {
  struct Case {
    const char* name;
    int useHardware;
    bool deviceFails;
    int direct3D9;
    int api;
  };
  const Case cases[] = {
      {"by default", 1, false, 1, GraphicsApi_D3D11},
      {"a start step fails: Direct3D 9", 1, true, 1, GraphicsApi_D3D9},
      {"a start step fails without Direct3D 9: the software renderer", 1, true, 0, GraphicsApi_None},
      {"software asked for", 0, false, 1, GraphicsApi_None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(GraphicsConfig_SetUseHardware(c.useHardware), 0);
    TestSupport::SetDirect3D9Available(c.direct3D9);
    if (c.deviceFails) g_D3D11Calls.CreateInputLayout = FailingInputLayout;
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d11_graphics_start"), 0);
    g_D3D11Calls = D3D11Api_RealCalls();
    EXPECT_EQ(g_GraphicsApiType, c.api);
    EXPECT_EQ(g_GraphicsApi.device != nullptr, c.api == GraphicsApi_D3D11);
    EXPECT_EQ(g_GraphicsSystem.hardwareInUse, c.api == GraphicsApi_None ? 0 : 1);
    if (c.api != GraphicsApi_D3D11) {
      EXPECT_EQ(TotalLive(), 0);
    }
    Library_End();
  }
  GraphicsConfig_SetUseHardware(1);
  TestSupport::SetDirect3D9Available(1);
}

// ---------------------------------------------------------------------------------------------
// Format choice on devices Wine does not have.

TEST(D3D11Formats, FallBackWhereTheDeviceLacksAFormat) {
  TestSupport::D3D11Script script;
  script.formatSupport = [](DXGI_FORMAT format) -> UINT {
    switch (format) {
      case DXGI_FORMAT_BC1_UNORM:
      case DXGI_FORMAT_D24_UNORM_S8_UINT:
        return 0;
      case DXGI_FORMAT_B5G6R5_UNORM:
        return D3D11_FORMAT_SUPPORT_TEXTURE2D;  // sampled, not drawn into
      case DXGI_FORMAT_B5G5R5A1_UNORM:
        return D3D11_FORMAT_SUPPORT_TEXTURE2D;
      default:
        return 0xFFFFFFFFu;
    }
  };
  TestSupport::D3D11RecordingLayer layer(script);
  LogCapture log;
  ASSERT_EQ(Graphics_D3D11_ChooseFormatSet(), 0);
  const D3D11FormatSet& set = g_D3D11FormatSet;
  EXPECT_EQ(set.TextureFormat[6], DXGI_FORMAT_B5G6R5_UNORM);
  EXPECT_EQ(set.TextureFormat[10], DXGI_FORMAT_B5G5R5A1_UNORM);
  EXPECT_EQ(set.TextureFormat[12], DXGI_FORMAT_B5G5R5A1_UNORM);  // DXT1 falls to the alpha-test format
  EXPECT_EQ(set.TextureFormat[13], DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(set.TextureFormat[15], DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(set.TextureFormat[35], DXGI_FORMAT_B8G8R8X8_UNORM);  // no B5G6R5 render target
  EXPECT_EQ(set.DepthStencilViewFormat[1], DXGI_FORMAT_D16_UNORM);
  EXPECT_EQ(set.DepthTextureFormat[1], DXGI_FORMAT_D16_UNORM);
  EXPECT_EQ(set.DepthStencilViewFormat[2], DXGI_FORMAT_D32_FLOAT);
  EXPECT_TRUE(log.Contains(Utf8(u8"VUＴ１テクスチャフォーマットは使えません")));
  EXPECT_TRUE(log.Contains(Utf8(u8"VUＴ２テクスチャフォーマットは使えません")));
  EXPECT_TRUE(log.Contains(Utf8(u8"VUＴ３テクスチャフォーマットは DXGI_FORMAT_BC2_UNORM です")));
  EXPECT_TRUE(log.Contains(Utf8(u8"24bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です")));
  EXPECT_TRUE(log.Contains(Utf8(u8"描画用 16bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です")));
}

TEST(D3D11Formats, ListedCodesWithoutAnyFormatHoldZeroAndSaySo) {
  TestSupport::D3D11Script script;
  script.formatSupport = [](DXGI_FORMAT format) -> UINT {
    return format == DXGI_FORMAT_R8G8B8A8_UNORM ? 0xFFFFFFFFu : 0u;
  };
  TestSupport::D3D11RecordingLayer layer(script);
  LogCapture log;
  ASSERT_EQ(Graphics_D3D11_ChooseFormatSet(), 0);
  const D3D11FormatSet& set = g_D3D11FormatSet;
  EXPECT_EQ(set.TextureFormat[24], DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(set.TextureFormat[27], DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(set.TextureFormat[38], DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(set.TextureFormat[35], DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_TRUE(log.Contains(Utf8(u8"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした")));
  EXPECT_TRUE(log.Contains(Utf8(u8"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした")));
  EXPECT_TRUE(log.Contains(Utf8(u8"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした")));
  EXPECT_TRUE(log.Contains(Utf8(u8"描画用１チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です")));
}

// ---------------------------------------------------------------------------------------------
// Swap chains through the recording layer: the flags, the resize and the full-screen switch.

class D3D11SwapChainRecorded : public ::testing::Test {
 protected:
  void SetUp() override {
    g_GraphicsApi.device = reinterpret_cast<ID3D11Device*>(layer_.MakeObject("device"));
    g_GraphicsApi.context = reinterpret_cast<ID3D11DeviceContext*>(layer_.MakeObject("context"));
    g_GraphicsApi.factory2 = reinterpret_cast<IDXGIFactory2*>(layer_.MakeObject("factory2"));
    g_GraphicsApi.factory = g_GraphicsApi.factory2;
    g_GraphicsSystem.screenWidth = 640;
    g_GraphicsSystem.screenHeight = 480;
  }
  void TearDown() override {
    for (int index = 0; index < D3D11MaxTargetWindows; ++index) Graphics_D3D11_TargetWindow_Release(nullptr, index);
    g_D3D11MainTargetFullScreen = 0;
    g_D3D11StateCache = {};
  }
  TestSupport::D3D11RecordingLayer layer_;
  HWND window_ = reinterpret_cast<HWND>(0x1234);
};

TEST_F(D3D11SwapChainRecorded, WindowedChainKeepsItsModeSwitchFlagThroughResizes) {
  const int index = Graphics_D3D11_TargetWindow_GetOrCreate(window_, 1);
  ASSERT_EQ(index, 0);
  EXPECT_EQ(Graphics_D3D11_TargetWindow_GetOrCreate(window_, 1), 0);  // found again, not made twice
  EXPECT_EQ(layer_.CallsStartingWith("CreateSwapChainForHwnd"),
            std::vector<std::string>{"CreateSwapChainForHwnd 640x480 flags 2 windowed 1"});
  EXPECT_EQ(layer_.CallsStartingWith("MakeWindowAssociation"), std::vector<std::string>{"MakeWindowAssociation 3"});
  // A back buffer bound as a render target is unbound for the resize and bound again.
  Graphics_D3D11_StateCache_SetRenderTarget(2, g_D3D11TargetWindows[0].BackBuffer,
                                            g_D3D11TargetWindows[0].BackBufferTarget);
  ASSERT_EQ(Graphics_D3D11_TargetWindow_ResizeBuffers(index, 800, 600), 0);
  EXPECT_EQ(layer_.CallsStartingWith("ResizeBuffers"), std::vector<std::string>{"ResizeBuffers 2 800x600 flags 2"});
  EXPECT_EQ(g_D3D11StateCache.renderTargets[2], g_D3D11TargetWindows[0].BackBuffer);
  EXPECT_EQ(Graphics_D3D11_TargetWindow_ResizeBuffers(index, 0, 600), -1);
  // A failed resize leaves no back-buffer objects behind.
  layer_.script().resizeResult = E_FAIL;
  EXPECT_EQ(Graphics_D3D11_TargetWindow_ResizeBuffers(index, 640, 480), -1);
  EXPECT_EQ(g_D3D11TargetWindows[0].BackBuffer, nullptr);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_Texture2D], 0);
}

TEST_F(D3D11SwapChainRecorded, FullScreenSwitchFollowsTheStateItHas) {
  ASSERT_EQ(Graphics_D3D11_TargetWindow_GetOrCreate(window_, 1), 0);
  Graphics_D3D11_TargetWindow_SetFullscreen(1);
  Graphics_D3D11_TargetWindow_SetFullscreen(1);
  Graphics_D3D11_TargetWindow_SetFullscreen(0);
  EXPECT_EQ(layer_.CallsStartingWith("SetFullscreenState"),
            (std::vector<std::string>{"SetFullscreenState 1 output", "SetFullscreenState 0 unknown"}));
}

TEST_F(D3D11SwapChainRecorded, FailedChainLeavesTheSlotFree) {
  layer_.script().swapChainResult = DXGI_ERROR_UNSUPPORTED;
  EXPECT_EQ(Graphics_D3D11_TargetWindow_GetOrCreate(window_, 1), -1);
  EXPECT_EQ(g_D3D11TargetWindowCount, 0);
  EXPECT_EQ(g_D3D11TargetWindows[0].SwapChain, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Light-combination tables against an independent enumeration: every sorted combination ranked
// in the order of its digits read as a base-4 number, largest type first.

TEST(D3D11LightCombos, NumberEverySortedCombinationInOrder) {
  Graphics_D3D11_BuildLightComboTables();
  const D3D11LightComboTables& tables = g_D3D11LightCombos;
  auto check = [](int lights, int base, const int16_t* table, auto storedType, const uint8_t* types) {
    int number = 0;
    int total = 1;
    for (int k = 0; k < lights; ++k) total *= base;
    for (int index = 0; index < total; ++index) {
      std::vector<int> digits(lights);
      for (int k = lights - 1, rest = index; k >= 0; --k, rest /= base) digits[k] = rest % base;
      const bool sorted = std::is_sorted(digits.rbegin(), digits.rend());
      SCOPED_TRACE(index);
      if (!sorted) {
        EXPECT_EQ(table[index], 0);
        continue;
      }
      EXPECT_EQ(table[index], number);
      for (int k = 0; k < lights; ++k) EXPECT_EQ(types[number * lights + k], storedType(digits[k]));
      ++number;
    }
    return number;
  };
  auto same = [](int t) { return t; };
  EXPECT_EQ(check(6, 4, tables.sixLights, same, &tables.sixLightTypes[0][0]), 84);
  EXPECT_EQ(check(3, 4, tables.threeLights, same, &tables.threeLightTypes[0][0]), 20);
  EXPECT_EQ(check(3, 3, tables.threeMerged, [](int u) { return u == 2 ? 3 : u; }, &tables.threeMergedTypes[0][0]), 10);
  EXPECT_EQ(tables.sixLights[4095], 83);
  EXPECT_EQ(tables.threeLights[63], 19);
  EXPECT_EQ(tables.threeMerged[26], 9);
}

TEST(D3D11Shaders, CreatingStopsAtTheFirstFailureAndSaysWhere) {
  TestSupport::D3D11RecordingLayer layer;
  g_GraphicsApi.device = reinterpret_cast<ID3D11Device*>(layer.MakeObject("device"));
  static const unsigned char code[4] = {};
  const D3D11ShaderCode codes[3] = {{code, 4}, {code, 4}, {code, 4}};
  ID3D11PixelShader* objects[3] = {};
  g_D3D11Calls.CreatePixelShader = [](const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11PixelShader** out) -> HRESULT {
    static int calls = 0;
    if (++calls == 2) return E_FAIL;
    *out = reinterpret_cast<ID3D11PixelShader*>(TestSupport::D3D11RecordingLayer::current->MakeObject("PixelShader"));
    return S_OK;
  };
  EXPECT_EQ(Graphics_D3D11_CreatePixelShaders(codes, objects, 3), -2);
  EXPECT_NE(objects[0], nullptr);
  EXPECT_EQ(objects[2], nullptr);
}

TEST(D3D11Shaders, CodeTableRunningPastItsBlockFailsTheLoad) {
  // Two entries of 4 and 8 bytes but only 10 bytes of code.
  std::vector<uint8_t> image = {4, 0, 8, 0};
  image.resize(image.size() + 10);
  // A literal-only LZ stream: decoded size, encoded size, an escape byte absent from the data.
  std::vector<uint8_t> lz = {uint8_t(image.size()), 0, 0, 0, uint8_t(image.size() + 9), 0, 0, 0, 0xFF};
  lz.insert(lz.end(), image.begin(), image.end());
  void* block = nullptr;
  D3D11ShaderCode entries[2];
  EXPECT_EQ(D3D11_ExpandCodeTable(lz.data(), static_cast<int64_t>(lz.size()), 2, &block, entries), -1);
  lz[4 + 0] = uint8_t(image.size() + 9);
  image[2] = 6;
  std::copy(image.begin(), image.end(), lz.begin() + 9);
  ASSERT_EQ(D3D11_ExpandCodeTable(lz.data(), static_cast<int64_t>(lz.size()), 2, &block, entries), 0);
  EXPECT_EQ(entries[1].size, 6);
  EXPECT_EQ(static_cast<const uint8_t*>(entries[1].code), static_cast<uint8_t*>(block) + 4 + 4);
  Mem_Free(block);
}

}  // namespace
