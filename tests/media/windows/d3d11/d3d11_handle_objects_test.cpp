// Constant buffers, model layouts, the objects of VertexBuffer, IndexBuffer and ShadowMap
// handles, the shadow-map constants, user shaders of other kinds and the brightness volume, on
// the real device.
#include "media/windows/d3d11/d3d11_handle_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/base/memory.h"
#include "media/base/win_api.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/shader_handles.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_brightness_volume.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d11_recording_layer.h"
#include "tests/support/d3d11_test_target.h"
#include "tests/support/library_session.h"
#include "tests/support/shared_library_start.h"

namespace {

using namespace DiVod;
using TestSupport::LogCapture;
using TestSupport::D3D11LiveObjects;
using TestSupport::Utf8;

// The cases share one start of the library on the software renderer, whose window each case's
// own start of the Direct3D 11 back end draws into; each tears its back end down again.
class D3D11HandleObjects : public ::testing::Test {
 protected:
  // Runs once, after the fixture's last case, so all its cases share one library start while the
  // back end is started afresh for each of them.
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedSoftwareLibrary("d3d11_handle_objects_test"));
    // A fatal failure here skips the case's body, but googletest still runs TearDown.
    ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  }
  void TearDown() override {
    // The real call table goes back first: a case that stops at a failed ASSERT while a call is
    // replaced would otherwise pass its failing function on to the next case's start.
    g_D3D11Calls = D3D11Api_RealCalls();
    Graphics_D3D11_Teardown();
    TestSupport::LeaveSharedLibrary();
  }
};

// Sizes must be whole 16-byte registers: 40 is 2 * 16 + 8 and is refused with a log line and a
// null result, while 48 is 3 * 16 and is made. The new buffer starts zeroed, not dirty and at the
// head of the list.
TEST_F(D3D11HandleObjects, ConstantBufferSizesSlotsAndDeletion) {
  LogCapture log;
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Create(40, 0), nullptr);
  EXPECT_TRUE(log.Contains(Utf8(u8"定数バッファのサイズは１６の倍数である必要があります")));
  D3D11ConstantBuffer* first = Graphics_D3D11_ConstantBuffer_Create(48, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size, 48);
  EXPECT_EQ(first->dirty, 0);
  EXPECT_TRUE(std::all_of(first->data, first->data + 48, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(g_D3D11ConstantBufferList, first);

  // The same buffer five times over, since only the slot range matters. Direct3D 11 has 14
  // constant buffer slots, so 10 + 5 = 15 runs past the end and 10 + 4 = 14 just fits, its last
  // slot being 13.
  D3D11ConstantBuffer* pair[5] = {first, first, first, first, first};
  ID3D11Buffer* before[D3D11ConstantSlots];
  // A copy of the cached slots taken before the refused call, to show that a range that is too
  // long binds nothing, not even the slots that would have fitted.
  std::memcpy(before, g_D3D11StateCache.pixelConstantBuffers, sizeof(before));
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_BindToPS(10, 5, pair), -1);
  EXPECT_EQ(std::memcmp(before, g_D3D11StateCache.pixelConstantBuffers, sizeof(before)), 0);
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_BindToPS(10, 4, pair), 0);
  EXPECT_EQ(g_D3D11StateCache.pixelConstantBuffers[13], first->buffer);

  // Deleting a bound buffer clears its cached slots, so another buffer there is sent.
  Graphics_D3D11_StateCache_SetVSConstantBuffers(2, 1, &first->buffer);
  // The buffer now sits in pixel slots 1 and 10 to 13 and in vertex slot 2, so the deletion has to
  // search both stages and cannot stop at the first match.
  Graphics_D3D11_StateCache_SetPSConstantBuffers(1, 1, &first->buffer);
  // From here on the record must not be read; the checks below look only at the cache.
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Delete(first), 0);
  EXPECT_EQ(g_D3D11StateCache.vertexConstantBuffers[2], nullptr);
  EXPECT_EQ(g_D3D11StateCache.pixelConstantBuffers[1], nullptr);
  EXPECT_EQ(g_D3D11StateCache.pixelConstantBuffers[10], nullptr);
}

// The tail offsets follow from the element sizes: TANGENT and BINORMAL take 12 bytes each,
// BLENDINDICES 4 and BLENDWEIGHT 16. With bump and two skinning sets that gives 64, 76, 88, 92,
// 108 and 112.
TEST_F(D3D11HandleObjects, ModelLayoutsPlaceTheirElements) {
  struct Expected {
    const char* name;
    UINT index;
    UINT offset;
  };
  struct Case {
    int bump, skinning;
    std::vector<Expected> tail;  // the elements after the six common ones
  };
  const Case cases[] = {
      {0, 0, {}},
      {0, 1, {{"BLENDINDICES", 0, 64}, {"BLENDWEIGHT", 0, 68}}},
      {1, 0, {{"TANGENT", 0, 64}, {"BINORMAL", 0, 76}}},
      {1, 2,
       {{"TANGENT", 0, 64},
        {"BINORMAL", 0, 76},
        {"BLENDINDICES", 0, 88},
        {"BLENDWEIGHT", 0, 92},
        {"BLENDINDICES", 1, 108},
        {"BLENDWEIGHT", 1, 112}}},
  };
  // With the flag at 1, a model layout that followed it would give its two colour elements another
  // format, and the checks on elements 2 and 3 would fail.
  g_GraphicsSystem.vertexColourBgra = 1;
  for (const Case& c : cases) {
    // Bump and skinning become two digits in the trace: 12 means bump 1 with skinning 2.
    SCOPED_TRACE(c.bump * 10 + c.skinning);
    // The longest case, bump with skinning 2, fills 6 + 6 = 12 elements.
    D3D11_INPUT_ELEMENT_DESC elements[D3D11ModelLayoutMaxElements];
    const int count = Graphics_D3D11_ModelLayoutElements(c.bump, c.skinning, elements);
    // A fatal check, because the loop below would read unset elements if fewer had been written.
    ASSERT_EQ(count, 6 + static_cast<int>(c.tail.size()));
    // The colours stay R8G8B8A8 whatever order the 2-D kinds take.
    EXPECT_EQ(elements[2].Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(elements[3].Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(elements[5].AlignedByteOffset, 48u);
    for (size_t i = 0; i < c.tail.size(); ++i) {
      EXPECT_STREQ(elements[6 + i].SemanticName, c.tail[i].name);
      EXPECT_EQ(elements[6 + i].SemanticIndex, c.tail[i].index);
      EXPECT_EQ(elements[6 + i].AlignedByteOffset, c.tail[i].offset);
    }
  }
  // Every format's layout is made against the model pack's first vertex-lit shader of it, once.
  for (int bump = 0; bump < 2; ++bump) {
    for (int skinning = 0; skinning < 3; ++skinning) {
      EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(bump, skinning), 0) << bump << skinning;
      ID3D11InputLayout* made = g_D3D11ModelLayouts[bump][skinning];
      EXPECT_NE(made, nullptr);
      EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(bump, skinning), 0);
      EXPECT_EQ(g_D3D11ModelLayouts[bump][skinning], made);
    }
  }
  // Skinning runs from 0 to 2, so 3 is the first value past the end.
  EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(1, 3), -1);
}

// Fills in only the size and format of a new handle's record; the device textures come from a
// separate call to Graphics_D3D11_ShadowMap_CreateTextures. The record belongs to the handle, so
// the pointer holds until the caller deletes that handle.
ShadowMapHandleData* NewShadowMap(int width, int height, int bitDepth, int floatFormat) {
  const int handle = Handle_Create(HandleType_ShadowMap, 0, -1);
  // EXPECT rather than ASSERT, since googletest's fatal checks can only be used in functions that
  // return void.
  EXPECT_GE(handle, 0);
  auto* record = reinterpret_cast<ShadowMapHandleData*>(Handle_LookupNoLock(handle));
  record->width = width;
  record->height = height;
  record->bitDepth = bitDepth;
  record->floatFormat = floatFormat;
  return record;
}

// Replaces the call of the same purpose in g_D3D11Calls. It leaves the out pointer unwritten, so
// the code under test has to go by the result alone.
HRESULT FailRenderTargetView(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC*, ID3D11RenderTargetView**) {
  return E_FAIL;
}

TEST_F(D3D11HandleObjects, ShadowMapTexturesAreMadeWholeOrNotAtAll) {
  LogCapture log;
  // The back end already has objects of its own, so the counts below are compared with this
  // baseline and not with zero.
  const int live = D3D11LiveObjects();
  ShadowMapHandleData* map = NewShadowMap(64, 32, 16, 0);
  ASSERT_EQ(Graphics_D3D11_ShadowMap_CreateTextures(map, 0), 0);
  const D3D11ShadowMapTextures* maps = Graphics_D3D11_ShadowMapTexturesOf(map);
  ASSERT_NE(maps, nullptr);
  // These numbers are the library's own format indices, not DXGI values: TextureFormat[42] gives
  // the DXGI format checked below. A 16-bit map gets 42 with depth format 0, and the 32-bit map
  // further down gets 44 with depth format 2.
  EXPECT_EQ(maps->colourFormat, 42);
  EXPECT_EQ(maps->depthFormat, 0);
  ASSERT_NE(maps->colour, nullptr);
  EXPECT_NE(maps->colourView, nullptr);
  EXPECT_NE(maps->targetView, nullptr);
  EXPECT_NE(maps->depthView, nullptr);
  D3D11_TEXTURE2D_DESC desc = {};
  maps->colour->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Height, 32u);
  EXPECT_EQ(desc.Format, g_D3D11FormatSet.TextureFormat[42]);
  // Five objects: the colour texture, its shader view, its target view, the depth texture and the
  // depth view.
  EXPECT_EQ(D3D11LiveObjects(), live + 5);
  // A second call makes nothing more.
  EXPECT_EQ(Graphics_D3D11_ShadowMap_CreateTextures(map, 0), 0);
  EXPECT_EQ(D3D11LiveObjects(), live + 5);
  // As the draw target: its colour texture with its own depth buffer.
  const D3D11StateCache& cache = g_D3D11StateCache;
  ASSERT_EQ(Graphics_D3D11_BindDrawTarget(nullptr, nullptr, map, nullptr, 0), 0);
  EXPECT_EQ(cache.renderTargetViews[0], maps->targetView);
  EXPECT_EQ(cache.depthStencilView, maps->depthView);
  // Clears the depth binding, so the check after ApplyDepthBuffer cannot pass on what
  // BindDrawTarget left there.
  Graphics_D3D11_StateCache_SetDepthStencil(nullptr, nullptr);
  const int savedTarget = g_GraphicsSystem.drawTarget.target;
  // ApplyDepthBuffer takes no argument and finds the map through the global draw target, which is
  // therefore pointed at the map's handle for one call and then put back.
  g_GraphicsSystem.drawTarget.target = map->header.handle;
  EXPECT_EQ(Graphics_Hardware_D3D11_ApplyDepthBuffer_PF(), 0);
  EXPECT_EQ(cache.depthStencilView, maps->depthView);
  g_GraphicsSystem.drawTarget.target = savedTarget;
  // The views are unbound before they are released, so that neither the cache nor the device
  // context still refers to them when the live count is taken.
  Graphics_D3D11_StateCache_SetRenderTarget(0, nullptr, nullptr);
  Graphics_D3D11_StateCache_SetDepthStencil(nullptr, nullptr);
  EXPECT_EQ(Graphics_Hardware_D3D11_ReleaseShadowMapTextures_PF(map), 0);
  EXPECT_EQ(Graphics_D3D11_ShadowMapTexturesOf(map), nullptr);
  EXPECT_EQ(D3D11LiveObjects(), live);

  // A failed render-target view leaves neither the depth buffer nor the colour texture behind.
  ShadowMapHandleData* wide = NewShadowMap(48, 16, 32, 0);
  g_D3D11Calls.CreateRenderTargetView = FailRenderTargetView;
  EXPECT_EQ(Graphics_D3D11_ShadowMap_CreateTextures(wide, 0), -1);
  // The real calls return before the second try, which has to succeed on the same handle and so
  // shows that the failed one left nothing in its way.
  g_D3D11Calls = D3D11Api_RealCalls();
  EXPECT_EQ(D3D11LiveObjects(), live);
  EXPECT_EQ(Graphics_D3D11_ShadowMapTexturesOf(wide), nullptr);
  // The log gives the DXGI format as a number, looked up through index 44, the colour format of a
  // 32-bit map, followed by the map's own width and height.
  const std::string line = Utf8(u8"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:") +
                           std::to_string(static_cast<int>(g_D3D11FormatSet.TextureFormat[44])) +
                           "  SizeX:48  SizeY:16";
  EXPECT_TRUE(log.Contains(line)) << line;
  // The next try makes everything.
  EXPECT_EQ(Graphics_D3D11_ShadowMap_CreateTextures(wide, 0), 0);
  EXPECT_EQ(Graphics_D3D11_ShadowMapTexturesOf(wide)->depthFormat, 2);
  EXPECT_EQ(D3D11LiveObjects(), live + 5);
  Graphics_Hardware_D3D11_ReleaseShadowMapTextures_PF(wide);
  EXPECT_EQ(D3D11LiveObjects(), live);
  Handle_Delete(wide->header.handle);
  Handle_Delete(map->header.handle);
}

TEST_F(D3D11HandleObjects, ShadowMapConstantsFollowTheSlots) {
  D3D11StateCache& cache = g_D3D11StateCache;
  GraphicsSystemState& gs = g_GraphicsSystem;
  // Both pointers look into the buffers' system copies. Each shadow slot has 8 floats in
  // ShadowConstants and 16 in TextureConstants, one register of four per matrix column, hence 3 *
  // 8 = 24 and 3 * 16 = 48 floats to fill.
  float* shadow = reinterpret_cast<float*>(cache.ShadowConstants->data);
  float* texture = reinterpret_cast<float*>(cache.TextureConstants->data);
  // 7 marks floats the update does not write: an empty slot must come out as five values followed
  // by three untouched sevens.
  for (int i = 0; i < 24; ++i) shadow[i] = 7.0f;
  for (int i = 0; i < 48; ++i) texture[i] = 7.0f;
  EXPECT_EQ(Graphics_Hardware_D3D11_UpdateShadowMapParams_PF(), 0);
  EXPECT_EQ(Graphics_Hardware_D3D11_UpdateShadowMapMatrices_PF(), 0);
  for (int slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(slot);
    const float* first = shadow + slot * 8;
    EXPECT_EQ(std::vector<float>(first, first + 8), (std::vector<float>{1, 0, 1, 1, 1, 7, 7, 7}));
    for (int column = 0; column < 4; ++column) {
      const float* reg = texture + (slot * 4 + column) * 4;
      // Every column of an empty slot's matrix is (0, 0, 0, -1), so a position with w = 1 gives -1
      // in all four results wherever it lies.
      EXPECT_EQ(std::vector<float>(reg, reg + 4), (std::vector<float>{0, 0, 0, -1}));
    }
  }
  EXPECT_EQ(cache.ShadowConstants->dirty, 1);
  EXPECT_EQ(cache.TextureConstants->dirty, 1);

  // A map in slot 1: its parameters, and its matrix by columns.
  ShadowMapHandleData* map = NewShadowMap(16, 16, 16, 1);
  // Each entry names its own place, row * 4 + column, so a matrix copied by rows would show:
  // column 2 must read 2, 6, 10, 14, where row 2 would read 8, 9, 10, 11.
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) map->viewProjection.m[row][column] = float(row * 4 + column);
  }
  gs.shadowMapSlots[1] = map->header.handle;
  Graphics_Hardware_D3D11_UpdateShadowMapParams_PF();
  Graphics_Hardware_D3D11_UpdateShadowMapMatrices_PF();
  // Slot 1 starts at float 1 * 8 = 8. Slot 0 still holds no map, and its first float keeps the
  // value 1.
  EXPECT_FLOAT_EQ(shadow[8], 0.002f);
  EXPECT_FLOAT_EQ(shadow[9], 0.0007f);
  EXPECT_EQ(shadow[0], 1.0f);
  // Slot 1 begins at register 4, so its column 2 is register 6, which starts at float 24.
  const float* column2 = texture + (4 + 2) * 4;
  EXPECT_EQ(std::vector<float>(column2, column2 + 4), (std::vector<float>{2, 6, 10, 14}));

  // Device lights 0-2 applied from front-end lights: the one that opts out of map 1 loses its
  // flag in slot 1 only; a fourth light has no flag to lose.
  Light_DeleteAllAndDefault();
  for (int i = 0; i < 4; ++i) Light_CreateDirectional(Vec3F{0.0f, -1.0f, float(i)});
  // This call fills deviceCount and deviceOrder, which the lines below need to get from a device
  // light's position to its front-end slot.
  ASSERT_EQ(Light_ApplyToDevice(), 0);
  LightState& lights = gs.transform.lights;
  ASSERT_EQ(lights.deviceCount, 4);
  // The light flags are floats 2 to 4 of a shadow slot, one for each of device lights 0 to 2.
  // Opting light 1 out of map 1 therefore clears float 8 + 2 + 1 = 11 and gives (1, 0, 1).
  lights.slots[lights.deviceOrder[1]]->useShadowMap[1] = 0;
  lights.slots[lights.deviceOrder[3]]->useShadowMap[1] = 0;
  // The same map also goes into slot 0, where all three flags must stay 1, because the lights
  // opted out by slot number and not by map.
  gs.shadowMapSlots[0] = map->header.handle;
  Graphics_Hardware_D3D11_UpdateShadowMapParams_PF();
  EXPECT_EQ(std::vector<float>(shadow + 8 + 2, shadow + 8 + 5), (std::vector<float>{1, 0, 1}));
  EXPECT_EQ(std::vector<float>(shadow + 2, shadow + 5), (std::vector<float>{1, 1, 1}));
  // Without a map in the slot the flags stay set.
  gs.shadowMapSlots[1] = 0;
  Graphics_Hardware_D3D11_UpdateShadowMapParams_PF();
  // The lights' opt-outs are still in force here; with no map in the slot they have no effect, and
  // the first two floats return to 1 and 0.
  EXPECT_EQ(std::vector<float>(shadow + 8, shadow + 8 + 5), (std::vector<float>{1, 0, 1, 1, 1}));
  // The slots and lights are global and outlive this case in the shared library, so they are
  // reset, and the slot is emptied before the handle it names is deleted.
  gs.shadowMapSlots[0] = 0;
  Light_DeleteAllAndDefault();
  Handle_Delete(map->header.handle);

  // Both flags are cleared by hand, so the ones read below can only come from the notification.
  g_D3D11DrawParams.shaderChoiceDirty = 0;
  cache.StatesChanged = 0;
  EXPECT_EQ(Graphics_Hardware_D3D11_NotifyShadowMapSlot_PF(), 0);
  EXPECT_EQ(g_D3D11DrawParams.shaderChoiceDirty, 1);
  EXPECT_EQ(cache.StatesChanged, 1);
}

// Shadow map slot n uses pixel resource and sampler 8 + n. Maps go into slots 0 and 2 with a gap
// between them, to show that each keeps its own place instead of being packed together.
TEST_F(D3D11HandleObjects, ShaderChoiceBindsTheSlotsShadowMaps) {
  D3D11StateCache& cache = g_D3D11StateCache;
  GraphicsSystemState& gs = g_GraphicsSystem;
  ShadowMapHandleData* first = NewShadowMap(16, 16, 32, 0);
  ShadowMapHandleData* third = NewShadowMap(8, 8, 16, 1);
  ASSERT_EQ(Graphics_D3D11_ShadowMap_CreateTextures(first, 0), 0);
  ASSERT_EQ(Graphics_D3D11_ShadowMap_CreateTextures(third, 0), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDrawMode(0), 0);
  // No shadow maps counted: the slots are left alone even with handles in them.
  gs.shadowMapSlots[0] = first->header.handle;
  gs.shadowMapSlots[2] = third->header.handle;
  gs.shadowMapSlotCount = 0;
  ASSERT_EQ(Graphics_D3D11_DrawParams_ApplyShaders(), 0);
  // The views must still be null although two slots hold handles with finished textures: the count
  // decides whether the slots are looked at.
  for (int slot = 8; slot < 11; ++slot) EXPECT_EQ(cache.pixelResources[slot], nullptr) << slot;
  EXPECT_EQ(cache.samplerDescs[8].Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);
  // Two maps: views 8 and 10, the empty slot between them null, both samplers clamped and linear.
  gs.shadowMapSlotCount = 2;
  ASSERT_EQ(Graphics_D3D11_DrawParams_ApplyShaders(), 0);
  EXPECT_EQ(cache.pixelResources[8], Graphics_D3D11_ShadowMapTexturesOf(first)->colourView);
  EXPECT_EQ(cache.pixelResources[9], nullptr);
  // The count is 2, yet slot 2 is bound, so it cannot serve as an upper limit for the slot index:
  // a loop over slots 0 and 1 would miss this map.
  EXPECT_EQ(cache.pixelResources[10], Graphics_D3D11_ShadowMapTexturesOf(third)->colourView);
  for (int sampler : {8, 10}) {
    SCOPED_TRACE(sampler);
    const D3D11_SAMPLER_DESC& desc = cache.samplerDescs[sampler];
    EXPECT_EQ(desc.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(desc.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(desc.AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(desc.AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
  }
  // Slot 1 is empty, so its sampler keeps the point filter, as sampler 8 did while no maps were
  // counted.
  EXPECT_EQ(cache.samplerDescs[9].Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);
  gs.shadowMapSlots[0] = gs.shadowMapSlots[2] = 0;
  gs.shadowMapSlotCount = 0;
  ID3D11ShaderResourceView* none[16] = {};
  // Unbinds resources 0 to 15, and with them 8 and 10, before the textures behind those views are
  // released.
  Graphics_D3D11_StateCache_SetPSResources(0, 16, none);
  Graphics_Hardware_D3D11_ReleaseShadowMapTextures_PF(first);
  Graphics_Hardware_D3D11_ReleaseShadowMapTextures_PF(third);
  Handle_Delete(first->header.handle);
  Handle_Delete(third->header.handle);
}

TEST_F(D3D11HandleObjects, UserShadersOfOtherKindsAreRefused) {
  LogCapture log;
  const int handle = Handle_Create(HandleType_Shader, 0, -1);
  ASSERT_GE(handle, 0);
  const D3D11ShaderCode& base = g_D3D11BaseShaders.codes[D3D11BaseEntry_Untextured];
  const int live = D3D11LiveObjects();
  // The value 3 is one past the geometry kind, 2, used further down, and -1 lies below the range.
  for (int kind : {-1, 3}) {
    SCOPED_TRACE(kind);
    const int blocks = Mem_GetBlockCount();
    // The 1 passed after the size hands the block over to the call, which frees it even when it
    // refuses the kind; the block must therefore come from the library's allocator. The bytes are
    // a working shader, so only the kind can be the reason for the refusal.
    void* code = DV_ALLOC(base.size);
    std::memcpy(code, base.code, base.size);
    EXPECT_EQ(Graphics_Hardware_D3D11_CreateUserShader_PF(handle, kind, code, base.size, 1, 0), -1);
    // The caller's block was freed; nothing was kept or made.
    EXPECT_EQ(Mem_GetBlockCount(), blocks);
    EXPECT_EQ(D3D11LiveObjects(), live);
  }
  const auto* record = reinterpret_cast<ShaderHandleData*>(Handle_LookupNoLock(handle));
  EXPECT_EQ(record->code, nullptr);
  EXPECT_EQ(record->backEnd->objects[0], nullptr);
  // A kind that is turned away is not reported as a failed shader creation.
  EXPECT_FALSE(log.Contains(Utf8(u8"シェーダーの作成に失敗しました")));
  Handle_Delete(handle);
}

// The state cache binds a user's shader by its Shader handle, as not the library's, and only a live
// handle of the matching kind.
TEST_F(D3D11HandleObjects, UserShadersBindByHandleOfTheirKind) {
  const int handle = Handle_Create(HandleType_Shader, 0, -1);
  ASSERT_GE(handle, 0);
  const D3D11ShaderCode& base = g_D3D11BaseShaders.codes[D3D11BaseEntry_Untextured];
  // Here the argument after the size is 0, so base.code stays with the library's shader table, and
  // the handle needs no block of its own from the caller.
  ASSERT_EQ(Graphics_Hardware_D3D11_CreateUserShader_PF(handle, ShaderKind_Pixel, base.code, base.size, 0, 0),
            0);
  const auto* record = reinterpret_cast<ShaderHandleData*>(Handle_LookupNoLock(handle));
  ASSERT_NE(record->backEnd->objects[0], nullptr);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetVertexShaderHandle(handle), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetGeometryShaderHandle(handle), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetPixelShaderHandle(handle), 0);
  EXPECT_EQ(g_D3D11StateCache.pixelShader, record->backEnd->objects[0]);
  EXPECT_EQ(g_D3D11StateCache.pixelShaderIsLibrarys, 0);
  // The shader is unbound before its handle goes. The number is then stale, and binding by it must
  // fail just as it does for -1.
  Graphics_D3D11_StateCache_SetPixelShader(nullptr, 0);
  Handle_Delete(handle);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetPixelShaderHandle(handle), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetPixelShaderHandle(-1), -1);
}

// The system refuses the pages of any block of 64 MiB or more.
LPVOID WINAPI RefuseHugeBlocks(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  // 64 << 20 is 67,108,864 bytes, exactly the size of the test's code, so a copy of it reaches the
  // limit while smaller requests pass. The system function is called directly, because
  // WinApi.VirtualAlloc points here during the test and would recurse.
  if (size >= (SIZE_T(64) << 20)) return nullptr;
  return ::VirtualAlloc(address, size, type, protect);
}

// Stands outside the fixture because it runs on a recording layer instead of the started back end,
// so it starts and ends the library itself.
TEST(D3D11UserShaders, AGeometryShaderWhoseCopyCannotBeKeptIsReleased) {
  ASSERT_EQ(TestSupport::StartSoftwareLibraryWithTitle("d3d11_user_shader_copy"), 0);
  LogCapture log;
  const int handle = Handle_Create(HandleType_Shader, 0, -1);
  ASSERT_GE(handle, 0);
  // The layer accepts any code; the copy of code this big needs pages the system refuses.
  std::vector<uint8_t> code(SIZE_T(64) << 20, 0x5A);
  {
    TestSupport::D3D11RecordingLayer layer;
    const auto realVirtualAlloc = WinApi.VirtualAlloc;
    WinApi.VirtualAlloc = RefuseHugeBlocks;
    const int result =
        Graphics_Hardware_D3D11_CreateUserShader_PF(handle, 2, code.data(), static_cast<int>(code.size()), 0, 0);
    // The real function goes back before any check, so that nothing the checks allocate is
    // refused.
    WinApi.VirtualAlloc = realVirtualAlloc;
    EXPECT_EQ(result, -1);
    // One creation call with no object left alive shows the order: the device made the shader,
    // keeping the copy failed, and the shader was then released.
    EXPECT_EQ(layer.CallsStartingWith("CreateGeometryShader").size(), 1u);
    EXPECT_EQ(layer.LiveObjects(), 0);
  }
  EXPECT_TRUE(log.Contains(Utf8(u8"メモリの確保に失敗しました")));
  const auto* record = reinterpret_cast<ShaderHandleData*>(Handle_LookupNoLock(handle));
  EXPECT_EQ(record->code, nullptr);
  EXPECT_EQ(record->backEnd->objects[0], nullptr);
  Handle_Delete(handle);
  Library_End();
}

// Each texel is its own position scaled until the largest channel is 255, with x as blue, y as
// green and z as red. For (25, 50, 100), z gives 255, y gives 50 * 255 / 100 = 127.5, stored as
// 128, and x gives 63.75, stored as 64.
TEST_F(D3D11HandleObjects, BrightnessVolumeHoldsFullBrightnessColours) {
  const D3D11BrightnessVolume& volume = g_D3D11BrightnessVolume;
  ASSERT_NE(volume.texture, nullptr);
  ASSERT_NE(volume.view, nullptr);
  D3D11_TEXTURE3D_DESC desc = {};
  volume.texture->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 128u);
  EXPECT_EQ(desc.Depth, 128u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  // The processor can read only a staging copy, which may have no bind flags. The rest of the
  // description is kept, because CopyResource needs both textures to match in size and format.
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  TestSupport::D3D11Released<ID3D11Texture3D> staging;
  ASSERT_EQ(g_GraphicsApi.device->CreateTexture3D(&desc, nullptr, &staging.object), S_OK);
  D3D11Ctx_CopyResource(staging.object, volume.texture);
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  ASSERT_EQ(D3D11Ctx_Map(staging.object, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  // Rows and slices are stepped by the mapped pitches, since the driver may pad them beyond 128 *
  // 4 bytes. The lambda reads mapped memory and is valid only until the Unmap below.
  const auto texel = [&](int x, int y, int z) {
    const uint8_t* bytes = static_cast<const uint8_t*>(mapped.pData) + size_t(z) * mapped.DepthPitch +
                           size_t(y) * mapped.RowPitch + x * 4;
    return std::vector<int>(bytes, bytes + 4);
  };
  EXPECT_EQ(texel(64, 0, 0), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(texel(25, 50, 100), (std::vector<int>{255, 128, 64, 255}));
  EXPECT_EQ(texel(50, 50, 50), (std::vector<int>{255, 255, 255, 255}));  // grey: white
  // The faults are counted and checked once after the loops, so a bad volume gives one failed
  // check and not up to 128 * 128 * 128 of them.
  int darkNotWhite = 0, dim = 0;
  for (int z = 0; z < 128; ++z) {
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        const std::vector<int> t = texel(x, y, z);
        if (std::max({t[0], t[1], t[2]}) != 255 || t[3] != 255) ++dim;
        // The 512 texels nearest black must be plain white: (7, 0, 0) is white, not full blue, and
        // (0, 0, 0) has no largest channel to scale by.
        if (x < 8 && y < 8 && z < 8 && t != std::vector<int>{255, 255, 255, 255}) ++darkNotWhite;
      }
    }
  }
  D3D11Ctx_Unmap(staging.object, 0);
  EXPECT_EQ(dim, 0);
  EXPECT_EQ(darkNotWhite, 0);
  // The teardown takes both objects.
  const int live = D3D11LiveObjects();
  // The staging texture is still alive and part of the baseline just taken, so the drop of two is
  // the volume's texture and view alone.
  Graphics_D3D11_ReleaseBrightnessVolume();
  EXPECT_EQ(D3D11LiveObjects(), live - 2);
}

struct MadeBufferHandle {
  int handle;
  BufferHandleData* record;
};

// A vertex buffer handle (12-byte elements) and an index buffer handle (2-byte ones), eight
// elements each, zeroed in memory and made on the device.
void MakeVertexAndIndexBufferHandles(std::vector<MadeBufferHandle>* made) {
  // This order fixes the result: made[0] is the vertex buffer and made[1] the index buffer, as the
  // callers assume. Results go out through a parameter because the ASSERTs need a void function.
  for (int type : {HandleType_VertexBuffer, HandleType_IndexBuffer}) {
    const int handle = Handle_Create(type, 0, -1);
    ASSERT_GE(handle, 0);
    auto* record = reinterpret_cast<BufferHandleData*>(Handle_LookupNoLock(handle));
    record->elementSize = type == HandleType_VertexBuffer ? 12 : 2;
    record->elementCount = 8;
    // This is the system copy, 12 * 8 = 96 bytes for vertices and 2 * 8 = 16 for indices. It is
    // set before the device buffer is made.
    record->memory = static_cast<uint8_t*>(DV_ALLOC_ZERO(record->elementSize * 8));
    ASSERT_EQ(Graphics_D3D11_BufferObject_Create(record, type == HandleType_IndexBuffer, 0), 0);
    made->push_back({handle, record});
  }
}

// Data sent by the front end reaches the buffers of handles, and a device rebuild (objects
// released, the back end ended and started again, objects made anew) fills the new buffers from
// the system copies.
TEST_F(D3D11HandleObjects, BuffersAreRefilledAfterARebuild) {
  std::vector<MadeBufferHandle> made;
  ASSERT_NO_FATAL_FAILURE(MakeVertexAndIndexBufferHandles(&made));
  // Three vertices hold bytes 1 to 36 and four indices 0xA0 to 0xA7. None is zero, so the sent
  // bytes stand out from the zeroed rest.
  std::vector<uint8_t> vertices(3 * 12), indices(4 * 2);
  for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = uint8_t(i + 1);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(0xA0 + i);
  // Through the front end and its dispatcher, as on a Direct3D 11 start.
  const int api = g_GraphicsApiType;
  // The shared library runs on the software renderer, so the dispatcher is switched to Direct3D 11
  // just for these two calls.
  g_GraphicsApiType = GraphicsApi_D3D11;
  // The first argument is the starting element: vertices 2 to 4 cover bytes 24 to 59 of 96, and
  // indices 4 to 7 cover bytes 8 to 15, up to the very end of the buffer.
  EXPECT_EQ(VertexBuffer_SetData(2, vertices.data(), 3, made[0].handle), 0);
  EXPECT_EQ(IndexBuffer_SetData(4, indices.data(), 4, made[1].handle), 0);
  g_GraphicsApiType = api;
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const MadeBufferHandle& m : made) {
      auto* buffer = static_cast<ID3D11Buffer*>(m.record->backEnd->objects[0]);
      ASSERT_NE(buffer, nullptr);
      // Compares the whole buffer with the system copy, so a write at the wrong offset or over the
      // zeroed parts would show as well.
      EXPECT_EQ(TestSupport::D3D11BufferBytes(buffer),
                std::vector<uint8_t>(m.record->memory, m.record->memory + m.record->elementSize * 8));
    }
  };
  check("sent");
  EXPECT_EQ(made[0].record->memory[2 * 12], 1);
  EXPECT_EQ(made[1].record->memory[4 * 2], 0xA0);
  // The order matters: device objects are released while their device still exists, and made anew
  // only once the next one has started. The handles and their system copies live through it all.
  ASSERT_EQ(Graphics_D3D11_ReleaseHandleObjects(), 0);
  for (const MadeBufferHandle& m : made) EXPECT_EQ(m.record->backEnd->objects[0], nullptr);
  Graphics_D3D11_Teardown();
  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  ASSERT_EQ(Graphics_D3D11_RecreateHandleObjects(), 0);
  check("rebuilt");
  // Counted after the restart, because the new back end has its own set of objects; the drop of
  // two is one buffer for each handle.
  const int live = D3D11LiveObjects();
  for (const MadeBufferHandle& m : made) {
    Graphics_Hardware_D3D11_ReleaseBufferObject_PF(m.record);
    Handle_Delete(m.handle);
  }
  EXPECT_EQ(D3D11LiveObjects(), live - 2);
}

// Clears the out pointer as well as failing, so the caller is left holding no stale buffer.
HRESULT FailBuffer(const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Buffer** out) {
  *out = nullptr;
  return E_OUTOFMEMORY;
}

// A buffer the new device cannot make says so once in the log, by kind, and leaves its handle
// without a device buffer (the system copy stays for a later rebuild).
TEST_F(D3D11HandleObjects, BuffersThatCannotBeMadeAgainAreLogged) {
  std::vector<MadeBufferHandle> made;
  ASSERT_NO_FATAL_FAILURE(MakeVertexAndIndexBufferHandles(&made));
  ASSERT_EQ(Graphics_D3D11_ReleaseHandleObjects(), 0);
  Graphics_D3D11_Teardown();
  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  LogCapture log;
  // Replaced only after the start, so that the back end itself comes up on the real calls.
  g_D3D11Calls.CreateBuffer = FailBuffer;
  // The rebuild reports success even though both buffers fail: a lost buffer concerns its own
  // handle and does not stop the others.
  EXPECT_EQ(Graphics_D3D11_RecreateHandleObjects(), 0);
  g_D3D11Calls = D3D11Api_RealCalls();
  // There is one handle of each kind, so a count of 1 shows that each failure is logged once and
  // under its own kind's message.
  EXPECT_EQ(log.Count(Utf8(u8"頂点バッファハンドル用の頂点バッファの作成に失敗しました\r\n")), 1u);
  EXPECT_EQ(log.Count(Utf8(u8"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\r\n")),
            1u);
  for (const MadeBufferHandle& m : made) {
    EXPECT_EQ(m.record->backEnd->objects[0], nullptr);
    EXPECT_NE(m.record->memory, nullptr);
    Handle_Delete(m.handle);
  }
}

}  // namespace
