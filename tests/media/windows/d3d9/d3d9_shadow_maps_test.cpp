// ShadowMap objects through the recording layer (formats by bit depth, the failures of each step
// and what stays for the release) and the shadow-map constants as the bank holds them.
#include "media/windows/d3d9/d3d9_shadow_maps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/transform_state.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using TestSupport::LogCapture;
using TestSupport::Utf8;

// Checks how a shadow map gets its device objects and how its settings reach the shader constant
// bank, with a recording layer standing in for Direct3D 9. The fixture registers the handle type
// and makes one map. Two tests run the creation and release functions and compare the recorded
// calls; the other two fill the global shadow-map slots, run an update function and read the
// registers back from the bank. The slots, lights, renderer record and bank are globals, so SetUp
// and TearDown reset them around each test.
class D3D9ShadowMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from a cleared record so that the five formats below do not depend on what an earlier
    // test left behind.
    g_D3D9Renderer = {};
    D3DFORMAT* formats = g_D3D9Renderer.textureFormats;
    formats[42] = D3DFMT_G16R16;
    formats[43] = D3DFMT_R16F;
    formats[44] = D3DFMT_R32F;
    formats[51] = D3DFMT_D16;
    formats[53] = D3DFMT_D32;
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
    ASSERT_EQ(Handle_RegisterType(HandleType_ShadowMap, static_cast<int>(sizeof(ShadowMapHandleData)), 64,
                                  ShadowMapHandle_OnCreate, ShadowMapHandle_OnDelete, nullptr, L"ShadowMap"),
              0);
    handle = Handle_Create(HandleType_ShadowMap, 0, -1);
    ASSERT_GE(handle, 0);
    map = ShadowMapHandle_GetRecord(handle, 0);
    // Width and height differ on purpose: swapped arguments would show up in the recorded creation
    // calls.
    map->width = 256;
    map->height = 128;
    Graphics_D3D9_ShaderConstBank_Init(&g_D3D9ShaderConstBank);
  }
  void TearDown() override {
    GraphicsSystemState& g = g_GraphicsSystem;
    for (int& slot : g.shadowMapSlots) slot = 0;
    // The light test stores the addresses of its own local records here, and those are gone by the
    // time TearDown runs.
    g.transform.lights = {};
    // Released while the type is still registered and the layer still lives, because map points at
    // the handle's record and the objects were made by the layer.
    Graphics_Hardware_D3D9_ReleaseShadowMapTextures_PF(map);
    Handle_UnregisterType(HandleType_ShadowMap);
  }
  // A register of set 0 of a kind, as four floats.
  static const float* Register(int kind, int index) {
    // One register is four floats, 16 bytes, so register 44 starts at byte 704. The pointer looks
    // into the bank itself, not at a copy.
    return reinterpret_cast<const float*>(g_D3D9ShaderConstBank.sets[kind][0].data + 16 * index);
  }
  D3D9RecordingLayer layer;
  int handle = -1;
  ShadowMapHandleData* map = nullptr;
};

// The numbers in the expected calls are D3DFORMAT values. Depth index 0 goes with D3DFMT_D16 (80),
// which SetUp put in entry 51, and index 2 with D3DFMT_D32 (71) in entry 53. A depth of 24 with
// floatFormat 0 still ends at the 32-bit float colour format, entry 44.
TEST_F(D3D9ShadowMaps, FormatsFollowTheBitDepth) {
  struct Case {
    const char* name;
    int floatFormat, bitDepth;
    int colourFormat, depthIndex;
    const char* texture;
    const char* depth;
  };
  const Case cases[] = {
      {"16-bit float", 1, 16, 43, 0, "CreateTexture 256 128 1 1 111 0 & null",
       "CreateDepthStencilSurface 256 128 80 0 0 0 & null"},
      {"16-bit integer", 0, 16, 42, 0, "CreateTexture 256 128 1 1 34 0 & null",
       "CreateDepthStencilSurface 256 128 80 0 0 0 & null"},
      {"32-bit", 1, 32, 44, 2, "CreateTexture 256 128 1 1 114 0 & null",
       "CreateDepthStencilSurface 256 128 71 0 0 0 & null"},
      {"any other depth takes 32 bits", 0, 24, 44, 2, "CreateTexture 256 128 1 1 114 0 & null",
       "CreateDepthStencilSurface 256 128 71 0 0 0 & null"},
  };
  for (const Case& c : cases) {
    layer.ClearCalls();
    map->floatFormat = c.floatFormat;
    map->bitDepth = c.bitDepth;
    ASSERT_EQ(Graphics_D3D9_CreateShadowMapTextures(map, 0), 0) << c.name;
    const D3D9ShadowMapObjects* objects = Graphics_D3D9_ShadowMapObjectsOf(map);
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->colourFormat, c.colourFormat) << c.name;
    EXPECT_EQ(objects->depthIndex, c.depthIndex) << c.name;
    // The order counts: the depth surface is made before the texture, and the surface is fetched
    // last because it comes from the texture.
    const std::vector<std::string> expected = {c.depth, c.texture, "TexGetSurfaceLevel CreateTexture 0"};
    EXPECT_EQ(layer.calls(), expected) << c.name;
    EXPECT_NE(objects->texture, nullptr);
    EXPECT_NE(objects->surface, nullptr);
    EXPECT_NE(objects->depth, nullptr);
    // Made once: asking again makes nothing.
    layer.ClearCalls();
    ASSERT_EQ(Graphics_D3D9_CreateShadowMapTextures(map, 0), 0);
    EXPECT_TRUE(layer.calls().empty()) << c.name;
    // Released depth, surface, texture, each cleared.
    ASSERT_EQ(Graphics_Hardware_D3D9_ReleaseShadowMapTextures_PF(map), 0);
    const std::vector<std::string> released = {"Release CreateDepthStencilSurface", "Release surface level",
                                               "Release CreateTexture"};
    EXPECT_EQ(layer.CallsStartingWith("Release"), released) << c.name;
    EXPECT_EQ(Graphics_D3D9_ShadowMapObjectsOf(map), nullptr);
    // The one object left is the device made in SetUp, so the map has leaked nothing.
    EXPECT_EQ(layer.LiveObjects(), 1) << c.name;
  }
}

TEST_F(D3D9ShadowMaps, EachFailedStepLogsItsLineAndKeepsWhatWasMade) {
  // With 16 bits and floatFormat left as the new record has it, creation looks at entry 42, the
  // one blanked below.
  map->bitDepth = 16;
  {
    LogCapture log;
    g_D3D9Renderer.textureFormats[42] = D3DFMT_UNKNOWN;
    EXPECT_EQ(Graphics_D3D9_CreateShadowMapTextures(map, 0), -1);
    EXPECT_TRUE(
        log.Contains(Utf8(u8"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした")));
    // The format is looked up before the device is asked for anything, so this failure makes no
    // call.
    EXPECT_TRUE(layer.calls().empty());
    g_D3D9Renderer.textureFormats[42] = D3DFMT_G16R16;
  }
  {
    LogCapture log;
    layer.script().failing = {{"CreateDepthStencilSurface", E_OUTOFMEMORY}};
    EXPECT_EQ(Graphics_D3D9_CreateShadowMapTextures(map, 0), -1);
    EXPECT_TRUE(log.Contains(Utf8(u8"シャドウマップ用深度サーフェスの作成に失敗しました")));
    // The depth surface comes first, so its failure ends the creation before a texture is tried.
    EXPECT_EQ(layer.CallsStartingWith("CreateTexture").size(), 0u);
  }
  {
    LogCapture log;
    layer.script().failing = {{"CreateTexture", E_OUTOFMEMORY}};
    EXPECT_EQ(Graphics_D3D9_CreateShadowMapTextures(map, 0), -1);
    EXPECT_TRUE(log.Contains(Utf8(u8"シャドウマップ用テクスチャの作成に失敗しました")));
    // The depth surface made before the failure stays in the record. The next attempt uses it
    // again and the release in TearDown frees it.
    EXPECT_NE(Graphics_D3D9_ShadowMapObjectsOf(map)->depth, nullptr);
    EXPECT_EQ(Graphics_D3D9_ShadowMapObjectsOf(map)->texture, nullptr);
  }
  // The surface cannot be had: the texture stays, and the next creation only fetches the surface.
  D3D9ApiCalls calls = g_D3D9Calls;
  // Only this entry of the call table is replaced. The copy taken above is put back afterwards, or
  // the retry would fail in the same way.
  g_D3D9Calls.TexGetSurfaceLevel = [](IDirect3DTexture9*, UINT, IDirect3DSurface9**) -> HRESULT { return E_FAIL; };
  layer.script().failing.clear();
  {
    LogCapture log;
    EXPECT_EQ(Graphics_D3D9_CreateShadowMapTextures(map, 0), -1);
    EXPECT_TRUE(log.Contains(Utf8(u8"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました")));
    EXPECT_NE(Graphics_D3D9_ShadowMapObjectsOf(map)->texture, nullptr);
    EXPECT_EQ(Graphics_D3D9_ShadowMapObjectsOf(map)->surface, nullptr);
  }
  g_D3D9Calls = calls;
  layer.ClearCalls();
  EXPECT_EQ(Graphics_D3D9_CreateShadowMapTextures(map, 0), 0);
  // A single call proves that both the depth surface and the texture were kept from the earlier
  // attempts.
  EXPECT_EQ(layer.calls(), std::vector<std::string>{"TexGetSurfaceLevel CreateTexture 0"});
  EXPECT_NE(Graphics_D3D9_ShadowMapObjectsOf(map)->surface, nullptr);
}

TEST_F(D3D9ShadowMaps, ParametersPerSlotAndLight) {
  GraphicsSystemState& g = g_GraphicsSystem;
  // Slot 0 holds the map, slot 1 nothing, slot 2 a handle that is not one.
  g.shadowMapSlots[0] = handle;
  g.shadowMapSlots[1] = 0;
  g.shadowMapSlots[2] = handle + 1;
  // Two enabled lights; the second does not cast slot 0's shadow.
  LightRecord first = {}, second = {};
  for (int& use : first.useShadowMap) use = 1;
  for (int& use : second.useShadowMap) use = 1;
  second.useShadowMap[0] = 0;
  LightState& lights = g.transform.lights;
  lights.slots[3] = &first;
  lights.slots[8] = &second;
  // Lights are numbered by their place in deviceOrder, not by slot: slot 3 becomes light 0 and
  // slot 8 becomes light 1.
  lights.deviceOrder[0] = 3;
  lights.deviceOrder[1] = 8;
  lights.deviceCount = 2;
  ASSERT_EQ(Graphics_Hardware_D3D9_UpdateShadowMapParams_PF(), 0);
  float f[16];
  // The registers are joined into 16 floats because a slot takes five and so crosses register
  // borders: two values, then one factor for each of three lights. Slot 1 starts at f[5], and its
  // light factors are f[7] to f[9].
  for (int r = 0; r < 4; ++r) std::memcpy(f + 4 * r, Register(D3D9Const_PixelFloat, D3D9PixelShadowParamsRegister + r), 16);
  const float expected[16] = {0.002f, 0.0007f, 1.0f, 0.0f, 1.0f,  // slot 0: the map's, light 1 left out
                              1.0f,   0.0f,    1.0f, 1.0f, 1.0f,  // slot 1: none
                              1.0f,   0.0f,    1.0f, 1.0f, 1.0f,  // slot 2: not a ShadowMap
                              0.0f};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(f[i], expected[i]) << "f" << i;
  // The four registers are the set's own, clear of the lights' registers below them.
  const D3D9ConstSetRecord& record = g_D3D9ShaderConstBank.sets[D3D9Const_PixelFloat][0];
  // One range means the four registers were marked as a single run. Its end is exclusive, one past
  // the last register.
  ASSERT_EQ(record.rangeCount, 1);
  EXPECT_EQ(record.ranges[0].first, D3D9PixelShadowParamsRegister);
  EXPECT_EQ(record.ranges[0].end, D3D9PixelShadowParamsRegister + 4);
  EXPECT_GT(D3D9PixelShadowParamsRegister, 20);
  // The draw's shadow-map word turns the last float on.
  g_D3D9DrawParams.shadowMapWord = 1;
  ASSERT_EQ(Graphics_Hardware_D3D9_UpdateShadowMapParams_PF(), 0);
  EXPECT_EQ(Register(D3D9Const_PixelFloat, D3D9PixelShadowParamsRegister + 3)[3], 1.0f);
  // Neither SetUp nor TearDown touches the draw parameters, so the word is put back here.
  g_D3D9DrawParams.shadowMapWord = 0;
}

TEST_F(D3D9ShadowMaps, MatricesTransposedIntoTheVertexRegisters) {
  // Each element gets a value of its own, row in the tens and column in the units, so a misplaced
  // one can be told from its number.
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) map->viewProjection.m[row][column] = static_cast<float>(10 * row + column);
  g_GraphicsSystem.shadowMapSlots[0] = handle;
  ASSERT_EQ(Graphics_Hardware_D3D9_UpdateShadowMapMatrices_PF(), 0);
  for (int r = 0; r < 4; ++r) {
    const float* reg = Register(D3D9Const_VertexFloat, 44 + r);
    // Register 44 + r holds column r of the matrix: register 45 is 1, 11, 21, 31.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(reg[k], static_cast<float>(10 * k + r)) << r << k;
  }
  for (int r = 48; r < 56; ++r) {
    const float* reg = Register(D3D9Const_VertexFloat, r);
    EXPECT_EQ(reg[0], 0.0f);
    EXPECT_EQ(reg[1], 0.0f);
    EXPECT_EQ(reg[2], 0.0f);
    // Slots 1 and 2 are empty, yet their eight registers are written too. A dot product of (0, 0,
    // 0, -1) with a position whose w is 1 gives -1 whatever x, y and z are.
    EXPECT_EQ(reg[3], -1.0f) << r;
  }
  const D3D9ConstSetRecord& record = g_D3D9ShaderConstBank.sets[D3D9Const_VertexFloat][0];
  ASSERT_EQ(record.rangeCount, 1);
  // Three maps of four registers each go in as one run, 44 to 55, with 56 as the exclusive end.
  EXPECT_EQ(record.ranges[0].first, 44);
  EXPECT_EQ(record.ranges[0].end, 56);
}

}  // namespace
