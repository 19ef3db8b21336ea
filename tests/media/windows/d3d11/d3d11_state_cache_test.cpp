// The device-state cache, its state objects and constant setters, driven through the recording
// layer: which calls reach the context, which objects are made, what lands in the registers.
#include "media/windows/d3d11/d3d11_state_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_target_window.h"
#include "tests/support/d3d11_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D11RecordingLayer;

// Shared by the whole fixture: SetUp zeroes it, and a test zeroes it again before a step whose
// flushes it wants to count alone.
int flushes = 0;
// Stands in for the renderer's batch flush behind g_D3D11FlushPending, so a setter that flushes
// before changing state shows up as one more count. It returns 0, the value the setters here also
// give for success.
int CountFlush() {
  ++flushes;
  return 0;
}

// A reset cache on a recorded device with its base constant buffers; the calls and flushes of
// the set-up are forgotten.
class D3D11StateCacheTest : public ::testing::Test {
 protected:
  // The order matters. The recorded device and context must stand before the base constant buffers
  // are made, and the buffers before the reset, which binds them. The commit then sends what the
  // reset left dirty, so each test starts with nothing waiting. The counting hook goes in after
  // that, and the recorded calls are cleared last.
  void SetUp() override {
    // The cache is a global, so values from an earlier test would otherwise make a setter compare
    // equal and send nothing.
    g_D3D11StateCache = {};
    g_GraphicsApi.device = reinterpret_cast<ID3D11Device*>(layer_.MakeObject("device"));
    g_GraphicsApi.context = reinterpret_cast<ID3D11DeviceContext*>(layer_.MakeObject("context"));
    ASSERT_EQ(Graphics_D3D11_ConstantBuffer_CreateBase(), 0);
    ASSERT_EQ(Graphics_D3D11_StateCache_ResetToDefaults(), 0);
    // This commit also makes the shared state objects for the default descriptions; a later test
    // that returns to a default expects to find its object already there.
    Graphics_D3D11_StateCache_Commit();
    g_D3D11FlushPending = CountFlush;
    flushes = 0;
    layer_.ClearCalls();
  }
  // The four release calls and the buffer release work through pointers held in the cache, so they
  // must run before it is emptied; emptied first, the objects could no longer be reached.
  void TearDown() override {
    g_D3D11FlushPending = nullptr;
    Graphics_D3D11_StateCache_ReleaseSamplerObjects();
    Graphics_D3D11_StateCache_ReleaseRasterizerObjects();
    Graphics_D3D11_StateCache_ReleaseDepthStencilObjects();
    Graphics_D3D11_StateCache_ReleaseBlendObjects();
    Graphics_D3D11_ConstantBuffer_ReleaseBase();
    g_D3D11StateCache = {};
  }
  // A recorded call is text, its name followed by its numbers, so a prefix without numbers
  // collects the calls to one method and a full string also checks the arguments. For slot ranges
  // the numbers are first slot and count.
  std::vector<std::string> Calls(const std::string& prefix) const { return layer_.CallsStartingWith(prefix); }
  // A register is four floats, so register 46 begins at float 184. This reads the buffer's copy in
  // memory, which the setters write at once; a test can therefore check a value before any commit
  // uploads it. The pointer follows later writes as well, and some tests keep it across several
  // setters.
  const float* Register(D3D11ConstantBuffer* buffer, int index) const {
    return reinterpret_cast<const float*>(buffer->data) + 4 * index;
  }
  D3D11RecordingLayer layer_;
  // An alias of the global, not a copy, so the tests see each change the setters make.
  D3D11StateCache& cache_ = g_D3D11StateCache;
};

TEST_F(D3D11StateCacheTest, ResetLeavesTheDocumentedDefaults) {
  EXPECT_EQ(cache_.drawMode, 0);
  EXPECT_EQ(cache_.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  EXPECT_EQ(cache_.blendMode, 0);
  EXPECT_FALSE(cache_.depthStencilDesc.DepthEnable);
  EXPECT_EQ(cache_.depthStencilDesc.DepthFunc, D3D11_COMPARISON_LESS_EQUAL);
  EXPECT_EQ(cache_.rasterizerDesc.CullMode, D3D11_CULL_NONE);
  EXPECT_EQ(cache_.rasterizerDesc.FillMode, D3D11_FILL_SOLID);
  for (const D3D11_SAMPLER_DESC& desc : cache_.samplerDescs) EXPECT_EQ(desc.MaxAnisotropy, 16u);
  EXPECT_FLOAT_EQ(cache_.material.diffuse.r, 0.8f);
  EXPECT_FLOAT_EQ(cache_.material.power, 20.0f);
  EXPECT_EQ(cache_.fogEnable, 0);
  EXPECT_FLOAT_EQ(cache_.fogEnd, 1.0f);
  EXPECT_EQ(cache_.texCoordTransformOn, 0);
  EXPECT_EQ(cache_.lightingEnable, 1);
  EXPECT_EQ(cache_.ForceReapply, 0);
  // The constant buffers are bound to their slots.
  EXPECT_EQ(cache_.vertexConstantBuffers[1], cache_.TransformConstants->buffer);
  EXPECT_EQ(cache_.pixelConstantBuffers[1], cache_.PixelBaseConstants->buffer);
}

// The reset also tidies the front end's address modes (0 is no mode: it becomes clamp) and leaves
// the shader choice to be made again by the next draw.
TEST_F(D3D11StateCacheTest, ResetClampsUnsetAddressModesAndAsksForANewShaderChoice) {
  DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  // The draw settings are a global that the fixture does not reset, so the test copies them and
  // puts the copy back at the end.
  const DrawSettingsBlock kept = settings;
  settings.addressU[2] = 0;
  settings.addressV[7] = 0;
  settings.addressW[15] = 0;
  settings.addressU[4] = 1;  // wrap stays wrap
  // Set beforehand, so that the 0 expected below can come only from the reset.
  g_D3D11DrawParams.textureChanged = 1;
  ASSERT_EQ(Graphics_D3D11_StateCache_ResetToDefaults(), 0);
  EXPECT_EQ(settings.addressU[2], 3);
  EXPECT_EQ(settings.addressV[7], 3);
  EXPECT_EQ(settings.addressW[15], 3);
  EXPECT_EQ(settings.addressU[4], 1);
  EXPECT_EQ(g_D3D11DrawParams.shaderChoiceDirty, 1);
  EXPECT_EQ(g_D3D11DrawParams.textureChanged, 0);
  EXPECT_EQ(cache_.StatesChanged, 1);
  settings = kept;
}

// The pixel-shader flags go off with their registers: a rebuilt device starts from the registers
// of the old one, and a flag that reads 0 while its register holds 1.0 would never be sent again.
TEST_F(D3D11StateCacheTest, ResetClearsThePixelShaderFlagsWithTheirRegisters) {
  // Both flags are switched on first and seen in their registers, component w of register 3 and x
  // of register 1; without that, the zeros after the reset would prove nothing.
  ASSERT_EQ(Graphics_D3D11_DrawParams_SetIgnoreTextureAlpha(1), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPremultiplyOutput(1), 0);
  ASSERT_FLOAT_EQ(Register(cache_.PixelBaseConstants, 3)[3], 1.0f);
  ASSERT_FLOAT_EQ(Register(cache_.PixelBaseConstants, 1)[0], 1.0f);
  ASSERT_EQ(Graphics_D3D11_StateCache_ResetToDefaults(), 0);
  EXPECT_EQ(g_D3D11DrawParams.ignoreTextureAlpha, 0);
  EXPECT_FLOAT_EQ(Register(cache_.PixelBaseConstants, 3)[3], 0.0f);
  EXPECT_FLOAT_EQ(Register(cache_.PixelBaseConstants, 1)[0], 0.0f);
  // Asked for again, the flag reaches its register.
  ASSERT_EQ(Graphics_D3D11_DrawParams_SetIgnoreTextureAlpha(1), 0);
  EXPECT_FLOAT_EQ(Register(cache_.PixelBaseConstants, 3)[3], 1.0f);
  // The flag lives in the global draw parameters, so it is switched off again before the test
  // ends.
  ASSERT_EQ(Graphics_D3D11_DrawParams_SetIgnoreTextureAlpha(0), 0);
  EXPECT_FLOAT_EQ(Register(cache_.PixelBaseConstants, 3)[3], 0.0f);
}

// Each case runs one setter and checks three things together: its result, the number of flushes
// and the dirty flag of the description it belongs to. An equal value gives 0 with no flush, a
// refused one gives -1 with no flush, and a real change gives one flush and a raised flag.
TEST_F(D3D11StateCacheTest, DescriptionSettersCompareFlushAndFlag) {
  struct Case {
    const char* name;
    int (*set)();
    int expectedResult;
    int expectedFlushes;
    // A pointer to member, so each row names the flag its setter should raise and one loop can
    // serve rasterizer, depth, blend and sampler setters.
    int D3D11StateCache::*dirty;
  };
  // The rows share one cache and run in order, so a row starts from what the rows before it left.
  // Mode 32 is the custom blend, the last mode accepted; its rows pass factor 11 and operation 5
  // to show that these are checked too.
  const Case cases[] = {
      {"cull as it is: nothing", [] { return Graphics_D3D11_StateCache_SetCullMode(0); }, 0, 0,
       &D3D11StateCache::rasterizerDirty},
      {"cull 5 maps to none: nothing", [] { return Graphics_D3D11_StateCache_SetCullMode(5); }, 0, 0,
       &D3D11StateCache::rasterizerDirty},
      {"cull back: flush and flag", [] { return Graphics_D3D11_StateCache_SetCullMode(1); }, 0, 1,
       &D3D11StateCache::rasterizerDirty},
      {"depth write 7 maps to ALL", [] { return Graphics_D3D11_StateCache_SetDepthWrite(7); }, 0, 1,
       &D3D11StateCache::depthStencilDirty},
      {"depth enable 2 is refused", [] { return Graphics_D3D11_StateCache_SetDepthEnable(2); }, -1, 0,
       &D3D11StateCache::depthStencilDirty},
      {"blend mode 33 is refused", [] { return Graphics_D3D11_StateCache_SetBlendDesc(33, 0, 0, 0, 0, 0, 0, 0, 0); },
       -1, 0, &D3D11StateCache::blendDirty},
      {"custom factor 11 is refused",
       [] { return Graphics_D3D11_StateCache_SetBlendDesc(32, 1, 11, 0, 0, 0, 0, 0, 0); }, -1, 0,
       &D3D11StateCache::blendDirty},
      {"custom operation 5 is refused",
       [] { return Graphics_D3D11_StateCache_SetBlendDesc(32, 1, 1, 0, 5, 0, 0, 0, 0); }, -1, 0,
       &D3D11StateCache::blendDirty},
      {"a filter outside the keyed ones is refused",
       [] { return Graphics_D3D11_StateCache_SetSamplerFilter(static_cast<D3D11_FILTER>(3), 0); }, -1, 0,
       &D3D11StateCache::samplersDirty},
      {"blend mode 2: flush and flag", [] { return Graphics_D3D11_StateCache_SetBlendDesc(2, 0, 0, 0, 0, 0, 0, 0, 0); },
       0, 1, &D3D11StateCache::blendDirty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flushes = 0;
    cache_.*c.dirty = 0;
    // Taken after the dirty flag is cleared, so the byte comparison below covers the entire cache:
    // a call that is refused or changes nothing must not leave half of a new description behind.
    const D3D11StateCache before = cache_;
    EXPECT_EQ(c.set(), c.expectedResult);
    EXPECT_EQ(flushes, c.expectedFlushes);
    // The flag is compared with the flush count because the two go together, both 0 or both 1.
    EXPECT_EQ(cache_.*c.dirty, c.expectedFlushes);
    if (c.expectedFlushes == 0) {
      EXPECT_EQ(std::memcmp(&before, &cache_, sizeof(cache_)), 0);
    }
  }
  EXPECT_EQ(cache_.rasterizerDesc.CullMode, D3D11_CULL_BACK);
  EXPECT_EQ(cache_.depthStencilDesc.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ALL);
  // Forced, the same value flushes and flags again.
  cache_.rasterizerDirty = 0;
  flushes = 0;
  // While this is 1 the setter acts even on an equal value: cull mode 1 already stands from the
  // table, yet it counts as a change. It goes back to 0 straight after the call, so later setters
  // compare again.
  cache_.ForceReapply = 1;
  EXPECT_EQ(Graphics_D3D11_StateCache_SetCullMode(1), 0);
  cache_.ForceReapply = 0;
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(cache_.rasterizerDirty, 1);
  EXPECT_TRUE(layer_.calls().empty());  // descriptions reach the device only at the commit
}

TEST_F(D3D11StateCacheTest, SamplerSettersAndTheDrawMode) {
  // Setting one sampler breaks the rule that all samplers follow the draw mode, so the mode
  // becomes -1, which matches no real mode.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 3), 0);
  EXPECT_EQ(cache_.drawMode, -1);
  EXPECT_EQ(cache_.samplerDescs[3].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
  // Mode 1 means linear on every sampler, including the ones that were still on point; mode 0 is
  // the point counterpart.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetDrawMode(1), 0);
  for (const D3D11_SAMPLER_DESC& desc : cache_.samplerDescs) EXPECT_EQ(desc.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
  EXPECT_EQ(cache_.drawMode, 1);
  // All sixteen already linear: no flush, yet the draw mode is forgotten.
  flushes = 0;
  // Sampler -1 addresses all of them at once.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, -1), 0);
  EXPECT_EQ(flushes, 0);
  EXPECT_EQ(cache_.drawMode, -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetDrawMode(3), -1);

  struct Anisotropy {
    int value, sampler, result;
    UINT expected;
    int checkedSampler;
  };
  // The value is held between 1 and 16: 40 becomes 16 on all samplers, seen on sampler 7, and 0
  // becomes 1 on sampler 2. Sampler 16 does not exist; that call still returns 0 but changes
  // nothing, so sampler 2 keeps its 1 instead of taking 8.
  for (const Anisotropy a : {Anisotropy{40, -1, 0, 16, 7}, Anisotropy{0, 2, 0, 1, 2}, Anisotropy{8, 16, 0, 1, 2}}) {
    SCOPED_TRACE(a.value);
    EXPECT_EQ(Graphics_D3D11_StateCache_SetMaxAnisotropy(a.value, a.sampler), a.result);
    EXPECT_EQ(cache_.samplerDescs[a.checkedSampler].MaxAnisotropy, a.expected);
  }
  // Here a sampler index past 15 is an error, unlike in the anisotropy setter above.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_CLAMP, 16), -1);
  // A negative index other than -1 also means all samplers.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetTextureAddressAll(D3D11_TEXTURE_ADDRESS_WRAP, -7), 0);
  for (const D3D11_SAMPLER_DESC& desc : cache_.samplerDescs) {
    EXPECT_EQ(desc.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(desc.AddressW, D3D11_TEXTURE_ADDRESS_WRAP);
  }
}

// Re-sending the whole cache keeps filters that were set sampler by sampler: the draw mode
// stands at -1 then and is not sent, and the next draw mode still reaches every sampler.
TEST_F(D3D11StateCacheTest, ReapplyingKeepsFiltersSetSamplerBySampler) {
  ASSERT_EQ(Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 3), 0);
  ASSERT_EQ(cache_.drawMode, -1);
  // Sends the cache again with the compare switched off. Sending a draw mode here would overwrite
  // all sixteen filters and lose the linear one on sampler 3.
  Graphics_D3D11_StateCache_ReapplyAll();
  EXPECT_EQ(cache_.samplerDescs[3].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
  EXPECT_EQ(cache_.samplerDescs[2].Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);
  EXPECT_EQ(cache_.drawMode, -1);
  // The mode still reads -1, so 0 counts as new. Had the re-application put 0 there, this call
  // could have compared equal and left sampler 3 linear.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDrawMode(0), 0);
  for (const D3D11_SAMPLER_DESC& desc : cache_.samplerDescs) EXPECT_EQ(desc.Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);
}

TEST_F(D3D11StateCacheTest, BindingsSendOnlyWhatChanged) {
  ID3D11ShaderResourceView* views[8] = {};
  // The slots are already empty, so eight nulls are no change and no call goes out.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSResources(0, 8, views), 0);
  EXPECT_TRUE(Calls("PSSetShaderResources").empty());
  views[2] = reinterpret_cast<ID3D11ShaderResourceView*>(layer_.MakeObject("view"));
  views[5] = reinterpret_cast<ID3D11ShaderResourceView*>(layer_.MakeObject("view"));
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSResources(0, 8, views), 0);
  // One call spans from the first changed slot to the last: slots 2 and 5 differ, so it starts at
  // 2 and counts 5 - 2 + 1 = 4, sending the unchanged slots 3 and 4 along.
  EXPECT_EQ(Calls("PSSetShaderResources"), std::vector<std::string>{"PSSetShaderResources 2 4"});

  ID3D11Buffer* buffers[3] = {};
  // Slots 12 to 14 are asked for, but Direct3D 11 has 14 constant buffer slots, 0 to 13, so the
  // range is refused as a whole.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetPSConstantBuffers(12, 3, buffers), -1);

  layer_.ClearCalls();
  D3D11_VIEWPORT viewport = cache_.viewport;
  // A new depth range alone is not taken as a change: the setter returns 0 and sends nothing. A
  // different width does go out.
  viewport.MaxDepth = 0.5f;
  EXPECT_EQ(Graphics_D3D11_StateCache_SetViewport(viewport), 0);
  EXPECT_TRUE(Calls("RSSetViewports").empty());
  viewport.Width += 1;
  EXPECT_EQ(Graphics_D3D11_StateCache_SetViewport(viewport), 0);
  EXPECT_EQ(Calls("RSSetViewports").size(), 1u);
  // Counted since SetUp, so the resource bindings, the refused buffers and both viewport calls
  // cost one flush between them.
  EXPECT_EQ(flushes, 1);

  ID3D11Buffer* vertices = reinterpret_cast<ID3D11Buffer*>(layer_.MakeObject("vertices"));
  ASSERT_EQ(Graphics_D3D11_StateCache_SetVertexBuffer(vertices, 28), 0);
  ID3D11Device* device = g_GraphicsApi.device;
  // With the device gone, binding the same pair still returns 0, because the comparison comes
  // before the device is needed. A different buffer gives -1, and the cache must go on naming the
  // old one, which is what the context still holds.
  g_GraphicsApi.device = nullptr;
  EXPECT_EQ(Graphics_D3D11_StateCache_SetVertexBuffer(vertices, 28), 0);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 28), -1);
  EXPECT_EQ(cache_.vertexBuffer, vertices);
  g_GraphicsApi.device = device;
}

TEST_F(D3D11StateCacheTest, RenderTargetsGoOutOnlyWhenTheirSizesAgree) {
  // The size given to the recorded texture is what the cache compares when it decides whether a
  // set of targets may be bound. Each call makes a new object, so no two steps share a texture by
  // accident.
  auto texture = [&](int size) { return reinterpret_cast<ID3D11Texture2D*>(layer_.MakeObject("Texture2D", size)); };
  auto view = [&] { return reinterpret_cast<ID3D11RenderTargetView*>(layer_.MakeObject("RenderTargetView")); };
  auto depth = [&] { return reinterpret_cast<ID3D11DepthStencilView*>(layer_.MakeObject("DepthStencilView")); };
  struct Step {
    const char* name;
    // The steps capture local textures and views, so a plain function pointer would not do here.
    std::function<int()> bind;
    size_t sends;
  };
  ID3D11Texture2D* big = texture(64);
  ID3D11RenderTargetView* bigView = view();
  // The steps build on each other. Slot 0 holds a 64 target throughout; a 32 one in slot 1 or a 16
  // depth buffer disagrees with it and stops the call, and a 64 one in the same place lets the
  // whole set go out.
  const Step steps[] = {
      {"unbinding a slot that holds nothing costs nothing", [&] { return Graphics_D3D11_StateCache_SetRenderTarget(0, nullptr, nullptr); }, 0},
      {"a 64 target", [&] { return Graphics_D3D11_StateCache_SetRenderTarget(0, big, bigView); }, 1},
      {"the same pair again costs nothing", [&] { return Graphics_D3D11_StateCache_SetRenderTarget(0, big, bigView); }, 0},
      {"a 32 target beside it is held back", [&] { return Graphics_D3D11_StateCache_SetRenderTarget(1, texture(32), view()); }, 0},
      {"a 64 one in its place goes out", [&] { return Graphics_D3D11_StateCache_SetRenderTarget(1, texture(64), view()); }, 1},
      {"a depth buffer of another size blocks", [&] { return Graphics_D3D11_StateCache_SetDepthStencil(texture(16), depth()); }, 0},
      {"a matching depth buffer goes out", [&] { return Graphics_D3D11_StateCache_SetDepthStencil(texture(64), depth()); }, 1},
      {"a slot above 7 is refused", [&] { return Graphics_D3D11_StateCache_SetRenderTarget(8, big, bigView); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    layer_.ClearCalls();
    // The result is left unread, since the loop counts only sends; the refused slot's -1 is
    // checked after the loop.
    step.bind();
    EXPECT_EQ(Calls("OMSetRenderTargets").size(), step.sends);
  }
  EXPECT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(8, big, bigView), -1);
}

TEST_F(D3D11StateCacheTest, ReleasedTargetViewsLeaveEverySlotThatHeldThem) {
  // The window's back buffer view goes into slots 0 and 2 with another view between them, so a
  // release that stopped at the first match would leave a dangling view in slot 2.
  D3D11TargetWindow& window = g_D3D11TargetWindows[1];
  window = {};
  window.BackBuffer = reinterpret_cast<ID3D11Texture2D*>(layer_.MakeObject("Texture2D", 64));
  window.BackBufferTarget = reinterpret_cast<ID3D11RenderTargetView*>(layer_.MakeObject("RenderTargetView"));
  ID3D11Texture2D* other = reinterpret_cast<ID3D11Texture2D*>(layer_.MakeObject("Texture2D", 64));
  ID3D11RenderTargetView* otherView =
      reinterpret_cast<ID3D11RenderTargetView*>(layer_.MakeObject("RenderTargetView"));
  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(0, window.BackBuffer, window.BackBufferTarget), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(1, other, otherView), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(2, window.BackBuffer, window.BackBufferTarget), 0);
  layer_.ClearCalls();
  ASSERT_EQ(Graphics_D3D11_TargetWindow_ReleaseBuffers(1), 0);
  EXPECT_EQ(cache_.renderTargetViews[0], nullptr);
  EXPECT_EQ(cache_.renderTargetViews[2], nullptr);
  EXPECT_EQ(cache_.renderTargets[0], nullptr);
  EXPECT_EQ(cache_.renderTargetViews[1], otherView) << "another view stays";
  const std::vector<std::string>& calls = layer_.calls();
  // Looks for the first recorded call that begins with this name, since its arguments follow in
  // the same string.
  const auto bind = std::find_if(calls.begin(), calls.end(),
                                 [](const std::string& c) { return c.rfind("OMSetRenderTargets", 0) == 0; });
  const auto release = std::find(calls.begin(), calls.end(), "Release RenderTargetView");
  // Needed before the order is compared: if nothing had been released, the end position would make
  // the comparison pass. A missing bind is caught as well, because the end position is not before
  // the release.
  ASSERT_NE(release, calls.end());
  EXPECT_LT(bind, release) << "unbound before it is released";
  // Without a device (a failed rebuild) the slots are emptied all the same.
  g_GraphicsApi.device = nullptr;
  EXPECT_EQ(Graphics_D3D11_StateCache_ForgetRenderTargetView(otherView), 0);
  EXPECT_EQ(cache_.renderTargetViews[1], nullptr);
  EXPECT_EQ(cache_.renderTargets[1], nullptr);
}

// Rests on the commit in SetUp having cleared every dirty flag; a flag left up by it would show
// here as a call.
TEST_F(D3D11StateCacheTest, EmptyCommitSendsNothing) {
  Graphics_D3D11_StateCache_Commit();
  EXPECT_TRUE(layer_.calls().empty());
}

// Shared blend objects are made once for each pair of mode and keepAlpha and then reused, while
// the custom mode owns one object that is replaced at each change.
TEST_F(D3D11StateCacheTest, BlendObjectsAreKeptByModeAndKeepAlpha) {
  auto commitBlend = [&](int mode, int keepAlpha) {
    Graphics_D3D11_StateCache_SetBlendDesc(mode, 1, 4, 5, 0, 4, 5, 0, keepAlpha);
    Graphics_D3D11_StateCache_Commit();
  };
  commitBlend(1, 1);
  commitBlend(1, 0);
  commitBlend(1, 1);
  // Three commits make two objects, because the third asks for the first pair again; each commit
  // still binds, since the bound object differs every time.
  EXPECT_EQ(Calls("CreateBlendState").size(), 2u);
  EXPECT_EQ(Calls("OMSetBlendState").size(), 3u);
  // Mode 1 with keepAlpha 1 sits in entry 2 * 1 + 1 = 3.
  EXPECT_EQ(cache_.boundBlend, cache_.blendCache[3]);
  layer_.ClearCalls();
  // The custom mode makes a private object each time and releases the one before.
  commitBlend(32, 0);
  Graphics_D3D11_StateCache_SetBlendDesc(32, 1, 1, 1, 0, 1, 1, 0, 0);
  Graphics_D3D11_StateCache_Commit();
  // Each custom commit creates its own object. The one release belongs to the second commit, which
  // drops the first custom object; the shared object that was bound before them stays in the cache
  // for reuse.
  EXPECT_EQ(Calls("CreateBlendState").size(), 2u);
  EXPECT_EQ(Calls("Release BlendState").size(), 1u);
  EXPECT_EQ(cache_.blendPrivate, 1);
}

TEST_F(D3D11StateCacheTest, DepthRasterizerAndSamplerKeys) {
  Graphics_D3D11_StateCache_SetDepthEnable(1);
  Graphics_D3D11_StateCache_SetDepthWrite(1);
  Graphics_D3D11_StateCache_Commit();
  // Entry 31 is the one for depth test on, depth write on and the default comparison of less or
  // equal.
  EXPECT_NE(cache_.depthStencilCache[31], nullptr);
  EXPECT_EQ(cache_.boundDepthStencil, cache_.depthStencilCache[31]);

  // A depth bias has no place in the shared objects' key, so the cache makes a private object and
  // marks it as its own to release.
  Graphics_D3D11_StateCache_SetDepthBias(1);
  Graphics_D3D11_StateCache_Commit();
  EXPECT_EQ(cache_.rasterizerPrivate, 1);
  layer_.ClearCalls();
  Graphics_D3D11_StateCache_SetDepthBias(0);
  Graphics_D3D11_StateCache_Commit();
  EXPECT_EQ(cache_.rasterizerPrivate, 0);
  EXPECT_EQ(Calls("Release RasterizerState").size(), 1u);
  EXPECT_TRUE(Calls("CreateRasterizerState").empty());  // the shared object of the reset

  layer_.ClearCalls();
  Graphics_D3D11_StateCache_SetMaxAnisotropy(4, 1);
  Graphics_D3D11_StateCache_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_WRAP, 2);
  Graphics_D3D11_StateCache_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_WRAP, 5);
  Graphics_D3D11_StateCache_Commit();
  // Unlike the shader resources, samplers go out in runs of neighbours that changed: 1 and 2 in
  // one call, 5 in another, with the unchanged 3 and 4 left out.
  EXPECT_EQ(Calls("PSSetSamplers"), (std::vector<std::string>{"PSSetSamplers 1 2", "PSSetSamplers 5 1"}));
  // Anisotropy 4 is outside the key, so sampler 1 has a private object; wrap addressing is part of
  // the key, so sampler 2 uses a shared one.
  EXPECT_EQ(cache_.samplerPrivate[1], 1);
  EXPECT_EQ(cache_.samplerPrivate[2], 0);
}

// When an object can't be created, the bound samplers must stay as they are and the dirty flags
// must stay up, so that a later pick tries the same change again.
TEST_F(D3D11StateCacheTest, FailedPickKeepsWhatTheDeviceHolds) {
  ID3D11SamplerState* const boundBefore = cache_.boundSamplers[2];
  Graphics_D3D11_StateCache_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_MIRROR, 1);
  Graphics_D3D11_StateCache_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_MIRROR, 2);
  // From here the recorded device answers each creation with this error, until the script is set
  // back to S_OK.
  layer_.script().createResult = E_OUTOFMEMORY;
  EXPECT_EQ(Graphics_D3D11_StateCache_PickSamplerObjects(), -1);
  EXPECT_EQ(cache_.boundSamplers[2], boundBefore);
  EXPECT_EQ(cache_.samplerDirty[1], 1);
  EXPECT_EQ(cache_.samplersDirty, 1);
  EXPECT_TRUE(Calls("PSSetSamplers").empty());
  layer_.script().createResult = S_OK;
  EXPECT_EQ(Graphics_D3D11_StateCache_PickSamplerObjects(), 0);
  // Both samplers still waited, so the retry sends them in one run of two from slot 1.
  EXPECT_EQ(Calls("PSSetSamplers"), std::vector<std::string>{"PSSetSamplers 1 2"});
}

TEST_F(D3D11StateCacheTest, ConstantSettersWriteTheirRegisters) {
  float world[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetWorldMatrix(world), 0);
  for (int column = 0; column < 3; ++column) {
    // Each register takes one column of the matrix: register 11 becomes 1, 5, 9, 13. The fourth
    // column, 4, 8, 12, 16, is not stored.
    for (int row = 0; row < 4; ++row) EXPECT_EQ(Register(cache_.TransformConstants, 11 + column)[row], world[row][column]);
  }
  EXPECT_EQ(Register(cache_.TransformConstants, 14)[0], 0.0f);  // the register after them untouched
  ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureFactor(0.25f, 0.5f, 0.75f, 1.0f), 0);
  EXPECT_EQ(Register(cache_.PixelBaseConstants, 0)[2], 0.75f);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetAlphaTestThreshold(51), 0);
  // The threshold comes in as 0 to 255 and is stored as a fraction: 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(Register(cache_.PixelBaseConstants, 1)[1], 0.2f);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetAlphaTestFunc(7), 0);
  int32_t comparison;
  // The comparison is stored as an integer in the register, so its bits are copied out instead of
  // being read as a float.
  std::memcpy(&comparison, Register(cache_.PixelBaseConstants, 2), 4);
  EXPECT_EQ(comparison, 7);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetFogColor(0x00FF8000), 0);
  // The colour is packed as red, green, blue from the high byte down: green 0x80 gives 128 / 255.
  // The top byte is 0, yet the fourth component is set to 1.
  EXPECT_FLOAT_EQ(Register(cache_.CommonConstants, 47)[1], 128.0f / 255.0f);
  EXPECT_EQ(Register(cache_.CommonConstants, 47)[3], 1.0f);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetFogRange(10.0f, 110.0f), 0);
  const float* fog = Register(cache_.CommonConstants, 46);
  // The setter stores the fog line as offset and slope: 110 / 100 = 1.1 and -1 / 100 = -0.01, so
  // distance 60 gives 1.1 - 0.6 = 0.5.
  EXPECT_FLOAT_EQ(fog[0] + fog[1] * 60.0f, 0.5f);  // (end - d) / (end - start) at d = 60
  EXPECT_EQ(cache_.TransformConstants->dirty, 1);
  // The commit uploads each dirty buffer once and clears its flag.
  layer_.ClearCalls();
  Graphics_D3D11_StateCache_Commit();
  // Six setters ran, but they touched three buffers, and each buffer is uploaded once however many
  // registers changed in it.
  EXPECT_EQ(Calls("UpdateSubresource").size(), 3u);  // transform, pixel base, common
  EXPECT_EQ(cache_.TransformConstants->dirty, 0);
}

// The whole re-application sends the draw texture too and chooses the shaders for it, which bind
// its view for the pixel shader.
TEST_F(D3D11StateCacheTest, ReapplyingSendsTheDrawTextureAndChoosesTheShaders) {
  D3D11DrawParams& params = g_D3D11DrawParams;
  // These parameters are global too; the copy goes back at the end, so the recorded texture does
  // not reach later tests.
  const D3D11DrawParams kept = params;
  auto* texture = reinterpret_cast<ID3D11Texture2D*>(layer_.MakeObject("texture"));
  auto* view = reinterpret_cast<ID3D11ShaderResourceView*>(layer_.MakeObject("view"));
  params.texture = texture;
  params.textureView = view;
  params.shaderChoiceDirty = 1;
  params.textureChanged = 1;
  // Emptied by hand, so the view found here afterwards must have been bound during the
  // re-application.
  cache_.pixelResources[0] = nullptr;
  Graphics_D3D11_StateCache_ReapplyAll();
  EXPECT_EQ(params.texture, texture);
  EXPECT_EQ(cache_.pixelResources[0], view);
  EXPECT_FALSE(Calls("PSSetShaderResources").empty());
  EXPECT_EQ(params.shaderChoiceDirty, 0) << "the shaders were chosen";
  EXPECT_EQ(params.textureChanged, 0);
  EXPECT_EQ(cache_.ForceReapply, 0);
  params = kept;
}

TEST_F(D3D11StateCacheTest, LightsFogAndTransformRegisters) {
  ASSERT_EQ(Graphics_D3D11_StateCache_SetFogRange(0.0f, 1.0f), 0);
  const float* fog = Register(cache_.CommonConstants, 46);
  // For the range 0 to 1 the offset is 1 / 1 and the slope -1 / 1; the last component holds e as a
  // float.
  EXPECT_EQ(fog[0], 1.0f);
  EXPECT_EQ(fog[1], -1.0f);
  EXPECT_EQ(fog[3], 2.7182817f);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetFogColor(0xFF8000), 0);
  EXPECT_EQ(Register(cache_.CommonConstants, 47)[0], 1.0f);
  EXPECT_EQ(Register(cache_.CommonConstants, 47)[2], 0.0f);

  LightParams light = {};
  light.kind = 1;
  light.range = 10.0f;
  light.theta = light.phi = 1.0f;
  light.position.x = 1.0f;
  light.ambient.r = 0.5f;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetLightParams(2, light), 0);
  // The registers of light 2 begin at 14, so block[4 + 3] is the w of register 15 and block[16 +
  // 3] the w of register 18.
  const float* block = Register(cache_.CommonConstants, 14);
  // The range is stored squared, 10 * 10.
  EXPECT_EQ(block[4 + 3], 100.0f);
  // Equal cone angles make the difference of the cosines 0, so this large fixed value takes the
  // place of 1 / 0.
  EXPECT_EQ(block[16 + 3], 100000.0f);
  // The cone's cosines are worked out in double precision and stored as floats.
  for (float outerAngle : {0.3f, 1.0f, 2.5f, 3.1f}) {
    SCOPED_TRACE(outerAngle);
    light.phi = outerAngle;
    light.theta = outerAngle / 3.0f;
    ASSERT_EQ(Graphics_D3D11_StateCache_SetLightParams(2, light), 0);
    // The halving is done in float and the cosine in double; the comparison is exact, so another
    // order could miss by the last bit. For an outer angle of 1 the cosines are about 0.8776 and
    // 0.9861, and the stored factor about 9.21.
    const float outer = static_cast<float>(std::cos(static_cast<double>(outerAngle / 2.0f)));
    const float inner = static_cast<float>(std::cos(static_cast<double>(light.theta / 2.0f)));
    EXPECT_EQ(block[12 + 3], outer);
    EXPECT_EQ(block[16 + 3], 1.0f / (inner - outer));
  }
  EXPECT_EQ(Graphics_D3D11_StateCache_SetLightParams(6, light), -1);
  // A new view matrix moves the light although it is not enabled.
  const float view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetViewMatrix(view), 0);
  // Light positions are stored in view space: (1, 0, 0) moved by the view's last row (5, 6, 7)
  // gives 6 for x and 6 for y.
  EXPECT_EQ(Register(cache_.CommonConstants, 15)[0], 6.0f);
  EXPECT_EQ(Register(cache_.CommonConstants, 15)[1], 6.0f);

  struct Step {
    int slot, flag, highest;
  };
  // Switching off light 3 must search down to the next one still on, light 0. With none on the
  // value is also 0, so 0 alone does not say that light 0 is on.
  for (const Step step : {Step{0, 1, 0}, Step{3, 1, 3}, Step{3, 0, 0}, Step{0, 0, 0}}) {
    SCOPED_TRACE(step.slot * 10 + step.flag);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetLightEnable(step.slot, step.flag), 0);
    EXPECT_EQ(cache_.highestEnabledLight, step.highest);
  }
  MaterialParams material = cache_.material;
  material.power = 0.0f;
  const uint32_t extra[4] = {};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetMaterial(material, extra), 0);
  // A power of 0 is stored as a tiny positive number instead.
  EXPECT_EQ(Register(cache_.CommonConstants, 45)[0], 1e-11f);

  const float scale[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.25f, 0, 1}};
  layer_.ClearCalls();
  // Cleared by hand, so a write by the next call would show.
  cache_.TextureConstants->dirty = 0;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetTexCoordTransform(0, scale), 0);
  EXPECT_EQ(cache_.TextureConstants->dirty, 0);  // off after off writes nothing
  ASSERT_EQ(Graphics_D3D11_StateCache_SetTexCoordTransform(1, scale), 0);
  // The registers take the matrix by columns, so the offset 0.5 of the last row lands in w of
  // register 12, and the scale 3 in y of register 13.
  EXPECT_EQ(Register(cache_.TextureConstants, 12)[3], 0.5f);
  EXPECT_EQ(Register(cache_.TextureConstants, 13)[1], 3.0f);

  flushes = 0;
  ASSERT_EQ(Graphics_Hardware_D3D11_ApplyColorAdd_PF(255, 0, 128), 0);
  ASSERT_EQ(Graphics_Hardware_D3D11_ApplyColorAdd_PF(255, 0, 128), 0);
  // The colour add does not compare either: the same values twice cost two flushes.
  EXPECT_EQ(flushes, 2);
  EXPECT_FLOAT_EQ(Register(cache_.PixelBaseConstants, 4)[2], 128.0f / 255.0f);

  // The premultiplied-output flag compares with nothing: the same flag again still flushes the
  // batch and writes the register.
  for (const int flag : {1, 1, 0, 0}) {
    SCOPED_TRACE(flag);
    flushes = 0;
    cache_.PixelBaseConstants->dirty = 0;
    ASSERT_EQ(Graphics_D3D11_StateCache_SetPremultiplyOutput(flag), 0);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(cache_.PixelBaseConstants->dirty, 1);
    EXPECT_EQ(Register(cache_.PixelBaseConstants, 1)[0], flag ? 1.0f : 0.0f);
  }
}

}  // namespace
