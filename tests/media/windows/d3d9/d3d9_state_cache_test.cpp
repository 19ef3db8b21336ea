// The Direct3D 9 device-state cache as tables of recorded device calls: what each setter sends,
// skips and flushes, with and without the force flag, and the constants it keeps.
#include "media/windows/d3d9/d3d9_state_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using TestSupport::LogCapture;
using TestSupport::Utf8;
using Calls = std::vector<std::string>;

// Tests compare recorded calls as whole strings, so this must match the recording layer's text
// exactly, with state and value in decimal. State(D3DRS_CULLMODE, D3DCULL_CW) gives
// "SetRenderState 22 2".
std::string State(int state, unsigned value) { return "SetRenderState " + std::to_string(state) + " " + std::to_string(value); }
// Same idea for samplers, with the sampler index first, then the device's own state number, then
// the value. Sampler(5, D3DSAMP_MAGFILTER, D3DTEXF_POINT) gives "SetSamplerState 5 5 1".
std::string Sampler(int sampler, int type, unsigned value) {
  return "SetSamplerState " + std::to_string(sampler) + " " + std::to_string(type) + " " + std::to_string(value);
}

// The cache, renderer and constant bank are globals, so each test starts from the values SetUp
// gives them and not from what the previous test left. g_GraphicsSystem is not reset here: a value
// written to it outlives the test unless the test puts it back.
class D3D9StateCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_D3D9StateCache = {};
    g_D3D9Renderer = {};
    // The limits must be set after the renderer is cleared, or they would be zeroed again. The
    // anisotropy test depends on 4 as the ceiling.
    g_D3D9Renderer.caps.MaxAnisotropy = 4;
    g_D3D9Renderer.caps.MaxTextureBlendStages = 8;
    Graphics_D3D9_ShaderConstBank_Init(&g_D3D9ShaderConstBank);
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
    // The lambda captures nothing and finds the layer through its current pointer. Recording
    // "Flush" in the same list as the device calls lets tests check that the flush comes before
    // the state change.
    D3D9StateCache_SetFlushFunction([] { D3D9RecordingLayer::current->Record("Flush"); });
  }
  // TearDown runs before the fixture's members are destroyed, so the callback is gone before the
  // layer it records into.
  void TearDown() override { D3D9StateCache_SetFlushFunction(nullptr); }
  // A float register is four floats wide, so register 43 begins at float 172 and the caller
  // indexes x to w as 0 to 3. It reads the first set of the given kind and checks no bounds.
  const float* Floats(int kind, int reg) {
    return reinterpret_cast<const float*>(g_D3D9ShaderConstBank.sets[kind][0].data) + reg * 4;
  }
  // Bool registers take one int each, so the index is used without the factor of four that Floats
  // needs.
  int Bool(int reg) {
    return reinterpret_cast<const int*>(g_D3D9ShaderConstBank.sets[D3D9Const_VertexBool][0].data)[reg];
  }
  D3D9RecordingLayer layer;
};

// The cleared cache holds cull mode 0, so the first call is a change and the second is not. Only
// the change flushes, sends and raises statesChanged.
TEST_F(D3D9StateCacheTest, UnchangedStatesAreSkippedUnlessForced) {
  EXPECT_EQ(Graphics_D3D9_StateCache_SetCullMode(2), 0);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetCullMode(2), 0);
  EXPECT_EQ(layer.calls(), (Calls{"Flush", State(D3DRS_CULLMODE, D3DCULL_CW)}));
  EXPECT_EQ(g_D3D9StateCache.statesChanged, 1);
  layer.ClearCalls();
  // With the flag up, the equal cached value no longer stops the call, so both identical requests
  // reach the device.
  g_D3D9StateCache.forceReapply = 1;
  Graphics_D3D9_StateCache_SetCullMode(2);
  Graphics_D3D9_StateCache_SetCullMode(2);
  // Forced: sent each time, never flushed.
  EXPECT_EQ(layer.calls(), (Calls{State(D3DRS_CULLMODE, D3DCULL_CW), State(D3DRS_CULLMODE, D3DCULL_CW)}));
}

// The cases run in table order on one cache, so each depends on the value the one before it left.
// Cull 5 follows cull 2, for example, which makes its counter-clockwise result a real change.
TEST_F(D3D9StateCacheTest, LibraryValuesMapToDeviceValues) {
  struct Case {
    const char* name;
    int (*set)(int);
    int value;
    std::string sent;
  };
  const Case cases[] = {
      {"cull 0 none", Graphics_D3D9_StateCache_SetCullMode, 0, State(D3DRS_CULLMODE, D3DCULL_NONE)},
      {"cull 1 counter-clockwise", Graphics_D3D9_StateCache_SetCullMode, 1, State(D3DRS_CULLMODE, D3DCULL_CCW)},
      {"cull 2 clockwise", Graphics_D3D9_StateCache_SetCullMode, 2, State(D3DRS_CULLMODE, D3DCULL_CW)},
      {"cull 5 counter-clockwise", Graphics_D3D9_StateCache_SetCullMode, 5, State(D3DRS_CULLMODE, D3DCULL_CCW)},
      {"depth 2 is off", Graphics_D3D9_StateCache_SetDepthEnable, 2, State(D3DRS_ZENABLE, FALSE)},
      {"then depth 1 is on", Graphics_D3D9_StateCache_SetDepthEnable, 1, State(D3DRS_ZENABLE, TRUE)},
      {"vertex diffuse", Graphics_D3D9_StateCache_SetUseVertexDiffuse, 1,
       State(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1)},
      {"vertex specular off", Graphics_D3D9_StateCache_SetUseVertexSpecular, 0,
       State(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL)},
  };
  // Both values differ from what the first request for each state asks. Left at 0, the requests
  // for specular 0 and cull 0 would count as unchanged and send nothing.
  g_D3D9StateCache.useVertexSpecular = 255;
  g_D3D9StateCache.cullMode = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layer.ClearCalls();
    c.set(c.value);
    // The prefix filter drops the flushes, and comparing with a list of one also proves that no
    // second render state was sent.
    EXPECT_EQ(layer.CallsStartingWith("SetRenderState"), Calls{c.sent});
  }
  // The cache keeps the library's number, not the device's; the last depth case asked for 1.
  EXPECT_EQ(g_D3D9StateCache.depthEnable, 1);
  // The two vertex colour switches also reach the shaders through vertex float register 43: x is 1
  // after diffuse was turned on, y is 0 after specular was turned off.
  EXPECT_EQ(Floats(D3D9Const_VertexFloat, 43)[0], 1.0f);
  EXPECT_EQ(Floats(D3D9Const_VertexFloat, 43)[1], 0.0f);
}

// Without a device the return values differ, some setters giving 0 and others -1, but the cached
// values checked at the end stay as they were. A caller therefore can't take 0 as proof that a
// state was stored.
TEST_F(D3D9StateCacheTest, WithoutDeviceNothingIsStored) {
  g_D3D9Api.device = nullptr;
  struct Case {
    const char* name;
    int result;
    int expected;
  };
  const RECT rect = {0, 0, 10, 10};
  const D3DVIEWPORT9 viewport = {0, 0, 10, 10, 0.0f, 1.0f};
  const Mat4F matrix = {};
  // Index 0 differs from the stage's own number, so resetting the indices would have something to
  // change here. It is still 0 at the end.
  g_D3D9StateCache.blend.stages[3].texCoordIndex = 0;
  // The setters run here, in list order, while the table is being built. The loop below only
  // compares results, and the new index buffer is merely a non-null address that differs from the
  // cached null.
  const Case cases[] = {
      {"cull", Graphics_D3D9_StateCache_SetCullMode(2), 0},
      {"depth bias", Graphics_D3D9_StateCache_SetDepthBias(3), -1},
      {"fill", Graphics_D3D9_StateCache_SetFillMode(D3DFILL_WIREFRAME), -1},
      {"depth write", Graphics_D3D9_StateCache_SetDepthWrite(1), -1},
      {"draw mode", Graphics_D3D9_StateCache_SetDrawMode(1), -1},
      {"scissor", Graphics_D3D9_StateCache_SetScissorRect(&rect), -1},
      {"viewport", Graphics_D3D9_StateCache_SetViewport(&viewport), -1},
      {"fog enable", Graphics_D3D9_StateCache_SetFogEnable(1), 0},
      {"an unchanged binding", Graphics_D3D9_StateCache_SetIndexBuffer(nullptr), 0},
      {"a new binding",
       Graphics_D3D9_StateCache_SetIndexBuffer(reinterpret_cast<IDirect3DIndexBuffer9*>(&layer)), -1},
      {"reapply", Graphics_D3D9_StateCache_ReapplyAll(), 0},
      {"texture-coordinate transform, all stages",
       Graphics_D3D9_StateCache_SetTexCoordTransform(1, &matrix, -1), 0},
      {"texture-coordinate transform, one stage",
       Graphics_D3D9_StateCache_SetTexCoordTransform(1, &matrix, 2), 0},
      {"texture-coordinate indices", Graphics_D3D9_StateCache_ResetTexCoordIndices(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
  EXPECT_EQ(g_D3D9StateCache.cullMode, 0);
  EXPECT_EQ(g_D3D9StateCache.fogEnable, 0);
  EXPECT_EQ(g_D3D9StateCache.indexBuffer, nullptr);
  EXPECT_EQ(g_D3D9StateCache.texTransformOn[2], 0);
  EXPECT_EQ(g_D3D9StateCache.blend.stages[3].texCoordIndex, 0);
  EXPECT_TRUE(layer.calls().empty());
}

// Setting one filter directly breaks the match between the samplers and the cached draw mode, so
// the cache has to forget that mode. Otherwise the next request for the same mode would be skipped
// and the odd filter would stay.
TEST_F(D3D9StateCacheTest, SamplerFilterMakesTheNextDrawModeDiffer) {
  // Kinds 16, 17 and 18 name the magnification, minification and mip filters; others do nothing.
  struct Case {
    const char* name;
    int kind;
    Calls sent;
  };
  // The device numbers its magnification, minification and mip filters 5, 6 and 7, while this
  // setter takes 16, 17 and 18. An unknown kind returns 0 like a known one, so the recorded calls
  // are what tells them apart. No flush appears in either case.
  const Case cases[] = {
      {"kind 16 magnification", 16, {Sampler(5, D3DSAMP_MAGFILTER, D3DTEXF_POINT)}},
      {"kind 18 mip", 18, {Sampler(5, D3DSAMP_MIPFILTER, D3DTEXF_POINT)}},
      {"kind 15 is none", 15, {}},
      {"kind 19 is none", 19, {}},
      {"the device's own minification number is none", D3DSAMP_MINFILTER, {}},
  };
  ASSERT_EQ(Graphics_D3D9_StateCache_SetDrawMode(1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layer.ClearCalls();
    EXPECT_EQ(Graphics_D3D9_StateCache_SetSamplerFilter(5, c.kind, D3DTEXF_POINT), 0);
    EXPECT_EQ(layer.calls(), c.sent);
  }
  // Asking for mode 1 again puts sampler 5 back to linear, so the next steps start with one known
  // difference.
  ASSERT_EQ(Graphics_D3D9_StateCache_SetDrawMode(1), 0);
  layer.ClearCalls();
  ASSERT_EQ(Graphics_D3D9_StateCache_SetSamplerFilter(3, 17, D3DTEXF_POINT), 0);
  EXPECT_EQ(layer.calls(), Calls{Sampler(3, D3DSAMP_MINFILTER, D3DTEXF_POINT)});
  // Mode 3 marks filters that were set one by one. Since 3 is not 1, the request below is not
  // skipped.
  EXPECT_EQ(g_D3D9StateCache.drawMode, 3);
  layer.ClearCalls();
  ASSERT_EQ(Graphics_D3D9_StateCache_SetDrawMode(1), 0);
  // The mode is applied to all samplers, but each filter is still compared with its cached value.
  // Only sampler 3's minification had changed, so that is the single filter sent after the flush.
  EXPECT_EQ(layer.calls(), (Calls{"Flush", Sampler(3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR)}));
  // Mode 2 here keeps a linear magnification; an unknown mode changes nothing.
  layer.ClearCalls();
  Graphics_D3D9_StateCache_SetDrawMode(2);
  // Sampler 0 was already linear for magnification, so going from mode 1 to mode 2 sends only its
  // minification filter.
  EXPECT_EQ(layer.CallsStartingWith("SetSamplerState 0"), Calls{Sampler(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC)});
  EXPECT_EQ(Graphics_D3D9_StateCache_SetDrawMode(7), -1);
  EXPECT_EQ(g_D3D9StateCache.drawMode, 2);
}

// The request for 8 is cut to the device limit of 4 before it is stored, so the cache holds what
// the device was given. Index -1 means all samplers, which for anisotropy covers only samplers 0
// to 3.
TEST_F(D3D9StateCacheTest, AnisotropyIsLimitedToTheDevice) {
  ASSERT_EQ(Graphics_D3D9_StateCache_SetMaxAnisotropy(8, -1), 0);
  Calls expected = {"Flush"};
  for (int sampler = 0; sampler < 4; ++sampler) expected.push_back(Sampler(sampler, D3DSAMP_MAXANISOTROPY, 4));
  EXPECT_EQ(layer.calls(), expected);
  EXPECT_EQ(g_D3D9StateCache.maxAnisotropyAll, 4);
  layer.ClearCalls();
  // One sampler: no flush, and the all-samplers value is no longer known.
  Graphics_D3D9_StateCache_SetMaxAnisotropy(0, 2);
  // The requested 0 is raised to 1, so values are limited at both ends.
  EXPECT_EQ(layer.calls(), (Calls{Sampler(2, D3DSAMP_MAXANISOTROPY, 1)}));
  EXPECT_EQ(g_D3D9StateCache.maxAnisotropyAll, -1);
  // Sampler index 16 yields 0 here, whereas the address-mode setter returns -1 for the same index.
  EXPECT_EQ(Graphics_D3D9_StateCache_SetMaxAnisotropy(2, 16), 0);
}

// For address modes, -1 covers all 16 samplers. The cleared cache holds 0 and wrap is 1, so every
// sampler differs and gets a call.
TEST_F(D3D9StateCacheTest, AddressModesForAllSamplers) {
  ASSERT_EQ(Graphics_D3D9_StateCache_SetTextureAddressU(D3DTADDRESS_WRAP, -1), 0);
  EXPECT_EQ(layer.CallsStartingWith("SetSamplerState").size(), 16u);
  layer.ClearCalls();
  Graphics_D3D9_StateCache_SetTextureAddressU(D3DTADDRESS_WRAP, -1);
  EXPECT_TRUE(layer.calls().empty());
  // A single sampler is compared with the value the all-samplers call stored for it, so nothing is
  // sent or flushed.
  Graphics_D3D9_StateCache_SetTextureAddressU(D3DTADDRESS_WRAP, 5);
  EXPECT_TRUE(layer.calls().empty());
  // The combined setter changes all three axes behind one flush, not one flush per axis.
  Graphics_D3D9_StateCache_SetTextureAddress(D3DTADDRESS_MIRROR, 5);
  EXPECT_EQ(layer.calls(), (Calls{"Flush", Sampler(5, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR),
                                  Sampler(5, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR),
                                  Sampler(5, D3DSAMP_ADDRESSW, D3DTADDRESS_MIRROR)}));
  EXPECT_EQ(Graphics_D3D9_StateCache_SetTextureAddressV(D3DTADDRESS_WRAP, 16), -1);
}

// Turning off the highest light makes the cache look downwards for the next one that is on. With 2
// and 7 on, turning off 7 gives 2.
TEST_F(D3D9StateCacheTest, LightEnableTracksTheHighestIndex) {
  Graphics_D3D9_StateCache_SetLightEnable(5, 1);
  EXPECT_EQ(g_D3D9StateCache.highestLight, 5);
  Graphics_D3D9_StateCache_SetLightEnable(5, 0);
  // 0 is also the value when no light is on, so highestLight alone can't tell that from light 0
  // being on.
  EXPECT_EQ(g_D3D9StateCache.highestLight, 0);
  Graphics_D3D9_StateCache_SetLightEnable(2, 1);
  Graphics_D3D9_StateCache_SetLightEnable(7, 1);
  Graphics_D3D9_StateCache_SetLightEnable(7, 0);
  EXPECT_EQ(g_D3D9StateCache.highestLight, 2);
  EXPECT_EQ(layer.CallsStartingWith("LightEnable 7").size(), 2u);
}

TEST_F(D3D9StateCacheTest, LightAndMaterialConstants) {
  D3DMATERIAL9 material = {};
  material.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
  material.Emissive = {0.1f, 0.0f, 0.0f, 0.0f};
  material.Power = 8.0f;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetMaterial(&material), 0);
  // The specular power goes to both shader kinds, at vertex float 13 and pixel float 4.
  EXPECT_EQ(Floats(D3D9Const_VertexFloat, 13)[0], 8.0f);
  EXPECT_EQ(Floats(D3D9Const_PixelFloat, 4)[0], 8.0f);
  // The material was set first, so this call has to combine the new ambient with the cached
  // material. Red is 1.0 x 0.5 + 0.1 = 0.6, and green is 0 x 0.5 + 0 = 0.
  Graphics_D3D9_StateCache_SetAmbient(D3DCOLOR_ARGB(255, 255, 0, 0));
  // ambient x material ambient + emissive.
  EXPECT_FLOAT_EQ(Floats(D3D9Const_VertexFloat, 1)[0], 0.6f);
  EXPECT_FLOAT_EQ(Floats(D3D9Const_PixelFloat, 1)[1], 0.0f);
  D3DLIGHT9 light = {};
  light.Type = D3DLIGHT_SPOT;
  light.Ambient = {1.0f, 0.5f, 0.0f, 1.0f};
  light.Range = 3.0f;
  // Equal cone angles leave no band between the inner and outer cone. Vertex float 27 then holds
  // the finite 100000 in z.
  light.Theta = light.Phi = 1.0f;
  light.Position = {1.0f, 2.0f, 3.0f};
  // The last row moves x by 10, so the light at x = 1 lands at 11 in view space. The matrix must
  // be in place before SetLight, which is given the untransformed position.
  g_GraphicsSystem.transform.matrices.viewF = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}};
  Graphics_D3D9_StateCache_SetLight(1, &light);
  Graphics_D3D9_StateCache_SetLightEnable(1, 1);
  EXPECT_EQ(Floats(D3D9Const_VertexFloat, 21)[0], 11.0f);  // position through the view matrix
  EXPECT_EQ(Floats(D3D9Const_VertexFloat, 21)[3], 1.0f);
  EXPECT_EQ(Floats(D3D9Const_VertexFloat, 26)[0], 9.0f);   // range squared
  EXPECT_EQ(Floats(D3D9Const_VertexFloat, 27)[2], 100000.0f);  // theta = phi
  // Light ambient times material ambient: green is 0.5 x 0.5 = 0.25 for the vertex shader, and red
  // is 1.0 x 0.5 = 0.5 for the pixel shader below.
  EXPECT_FLOAT_EQ(Floats(D3D9Const_VertexFloat, 25)[1], 0.25f);  // ambient product while enabled
  EXPECT_FLOAT_EQ(Floats(D3D9Const_PixelFloat, 14)[0], 0.5f);
  EXPECT_EQ(Bool(5 + 3), 1);
  EXPECT_EQ(Bool(6 + 3), 1);
  // Enabling the light updates constants but does not send the light description a second time.
  EXPECT_EQ(layer.CallsStartingWith("SetLight ").size(), 1u);
  // SetUp leaves g_GraphicsSystem alone, so the matrix is cleared here to keep it out of later
  // tests.
  g_GraphicsSystem.transform.matrices.viewF = {};
}

TEST_F(D3D9StateCacheTest, FogConstantsAndBools) {
  g_GraphicsSystem.shaderSupport = 1;
  // Bools 0-2 name the mode, bool 3 says it is not NONE; the fog enable writes bool 3 too, so
  // the one set last holds it.
  Graphics_D3D9_StateCache_SetFogVertexMode(D3DFOG_EXP2);
  EXPECT_EQ(Bool(0), 0);
  EXPECT_EQ(Bool(1), 0);
  EXPECT_EQ(Bool(2), 1);
  EXPECT_EQ(Bool(3), 1);
  Graphics_D3D9_StateCache_SetFogEnable(1);
  Graphics_D3D9_StateCache_SetFogEnable(0);
  // Turning fog off clears bool 3 although the mode is still EXP2.
  EXPECT_EQ(Bool(3), 0);
  Graphics_D3D9_StateCache_SetFogVertexMode(D3DFOG_LINEAR);
  EXPECT_EQ(Bool(0), 1);
  EXPECT_EQ(Bool(2), 0);
  EXPECT_EQ(Bool(3), 1);
  Graphics_D3D9_StateCache_SetFogEnable(1);
  // The reverse order: fog stays enabled, but choosing NONE last clears bool 3.
  Graphics_D3D9_StateCache_SetFogVertexMode(D3DFOG_NONE);
  EXPECT_EQ(Bool(0), 0);
  EXPECT_EQ(Bool(3), 0);
  // Without programmable shaders the mode writes no bool.
  g_GraphicsSystem.shaderSupport = 0;
  Graphics_D3D9_StateCache_SetFogVertexMode(D3DFOG_EXP);
  EXPECT_EQ(Bool(1), 0);
  EXPECT_EQ(Bool(3), 0);
  Graphics_D3D9_StateCache_SetFogStartEnd(10.0f, 30.0f);
  Graphics_D3D9_StateCache_SetFogDensity(0.5f);
  // Linear fog is stored ready for a multiply and add: x is end / (end - start) = 30 / 20 = 1.5,
  // and y is -1 / 20 = -0.05. z holds the density unchanged.
  EXPECT_FLOAT_EQ(Floats(D3D9Const_VertexFloat, 10)[0], 1.5f);
  EXPECT_FLOAT_EQ(Floats(D3D9Const_VertexFloat, 10)[1], -0.05f);
  EXPECT_FLOAT_EQ(Floats(D3D9Const_VertexFloat, 10)[2], 0.5f);
  Graphics_D3D9_StateCache_SetFogColor(D3DCOLOR_XRGB(255, 0, 51));
  // Colour bytes become fractions of 255, so blue 51 is 0.2.
  EXPECT_FLOAT_EQ(Floats(D3D9Const_PixelFloat, 8)[2], 0.2f);
  // Unchanged start and end still flush, and send nothing.
  layer.ClearCalls();
  Graphics_D3D9_StateCache_SetFogStartEnd(10.0f, 30.0f);
  EXPECT_EQ(layer.calls(), Calls{"Flush"});
}

TEST_F(D3D9StateCacheTest, TargetViewportAndScissor) {
  LogCapture log;
  layer.lastPresent.BackBufferWidth = 800;
  layer.lastPresent.BackBufferHeight = 600;
  auto* surface = static_cast<IDirect3DSurface9*>(layer.MakeObject("target"));
  g_D3D9Api.direct3d9 = static_cast<IDirect3D9*>(layer.MakeObject("direct3d9"));
  g_D3D9StateCache.inScene = 1;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(surface, 0), 0);
  // This is a reference into the cache, so the width check after the refused viewport reads the
  // live value, not an old copy.
  const D3DVIEWPORT9& v = g_D3D9StateCache.viewport;
  // Setting target 0 also sets a viewport covering the whole surface, here 800 by 600 with a depth
  // range up to 1.
  EXPECT_EQ(v.Width, 800u);
  EXPECT_EQ(v.Height, 600u);
  EXPECT_EQ(v.MaxZ, 1.0f);
  // The viewport ended the open scene.
  EXPECT_EQ(layer.CallsStartingWith("EndScene").size(), 1u);
  EXPECT_EQ(g_D3D9StateCache.inScene, 0);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(surface, 8), -1);
  // A refused viewport is logged and not kept.
  layer.script().failing["SetViewport"] = D3DERR_INVALIDCALL;
  EXPECT_EQ(Graphics_D3D9_StateCache_SetViewportRect(0, 0, 100, 100), -1);
  EXPECT_EQ(v.Width, 800u);
  // The device's error is logged in lower-case hexadecimal; 8876086c is D3DERR_INVALIDCALL. The
  // caller itself only sees -1.
  EXPECT_TRUE(log.Contains(Utf8(u8"ビューポートのセットに失敗しました ErrorCode 8876086c")));
}

TEST_F(D3D9StateCacheTest, BindingsSendOnlyWhatExists) {
  auto* buffer = static_cast<IDirect3DVertexBuffer9*>(layer.MakeObject("vertices"));
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 32);
  EXPECT_TRUE(layer.calls().empty());
  // The stride is stored even though a null buffer sends nothing.
  EXPECT_EQ(g_D3D9StateCache.vertexStride, 32u);
  // The stride is already cached as 32, so it is the changed buffer that causes this call.
  Graphics_D3D9_StateCache_SetVertexBuffer(buffer, 32);
  EXPECT_EQ(layer.calls(), Calls{"SetStreamSource 0 vertices 0 32"});
  layer.ClearCalls();
  auto* declaration = static_cast<IDirect3DVertexDeclaration9*>(layer.MakeObject("declaration"));
  Graphics_D3D9_StateCache_SetVertexDeclaration(declaration);
  Graphics_D3D9_StateCache_SetVertexDeclaration(declaration);
  Graphics_D3D9_StateCache_SetFVF(D3DFVF_XYZRHW);
  // The repeated declaration is skipped. Switching to a fixed vertex format first unbinds the
  // declaration, then sends the format, where 4 is D3DFVF_XYZRHW.
  EXPECT_EQ(layer.calls(), (Calls{"SetVertexDeclaration declaration", "SetVertexDeclaration null", "SetFVF 4"}));
  layer.ClearCalls();
  // A library shader stays for a keep request.
  auto* pixel = static_cast<IDirect3DPixelShader9*>(layer.MakeObject("pixel"));
  g_D3D9StateCache.statesChanged = 0;
  Graphics_D3D9_StateCache_SetPixelShader(pixel, 1);
  // Binding a shader does not count as a state change, unlike the cull mode above.
  EXPECT_EQ(g_D3D9StateCache.statesChanged, 0);
  EXPECT_EQ(Graphics_D3D9_StateCache_ClearPixelShader(1), 0);
  EXPECT_EQ(g_D3D9StateCache.pixelShader, pixel);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  // The keep request leaves no trace in the calls; only the later clear with 0 sends null.
  EXPECT_EQ(layer.calls(), (Calls{"SetPixelShader pixel", "SetPixelShader null"}));
}

TEST_F(D3D9StateCacheTest, TexCoordTransforms) {
  Mat4F matrix = {};
  // The stage's transform is already off, so turning it off sends nothing and does not flush.
  Graphics_D3D9_StateCache_SetTexCoordTransform(0, &matrix, 2);
  EXPECT_TRUE(layer.calls().empty());
  Graphics_D3D9_StateCache_SetTexCoordTransform(1, &matrix, 2);
  Graphics_D3D9_StateCache_SetTexCoordTransform(1, &matrix, 2);
  // State 24 is the stage's transform flag with value 3, and transform 18 is the first texture
  // transform, 16, plus stage 2. On the second call the flag is unchanged and skipped, but the
  // matrix is flushed and sent again without being compared.
  EXPECT_EQ(layer.calls(), (Calls{"Flush", "SetTextureStageState 2 24 3", "SetTransform 18 &", "Flush",
                                  "SetTransform 18 &"}));
  layer.ClearCalls();
  Graphics_D3D9_StateCache_SetTexCoordTransform(0, &matrix, 8);
  EXPECT_TRUE(layer.calls().empty());
}

TEST_F(D3D9StateCacheTest, ReapplyAllSendsEverythingForced) {
  g_D3D9StateCache.depthEnable = 1;
  g_D3D9StateCache.drawMode = 1;
  ASSERT_EQ(Graphics_D3D9_StateCache_ReapplyAll(), 0);
  EXPECT_EQ(g_D3D9StateCache.forceReapply, 0);
  // The trailing spaces matter: without one, "SetRenderState 8" would also match states such as
  // 80. Depth enable is checked with its value, 1.
  for (const char* state : {"SetRenderState 28 ", "SetRenderState 7 1", "SetRenderState 14 ", "SetRenderState 23 ",
                            "SetRenderState 195 ", "SetRenderState 8 ", "SetRenderState 22 ", "SetRenderState 9 ",
                            "SetMaterial", "SetViewport", "SetScissorRect"}) {
    EXPECT_FALSE(layer.CallsStartingWith(state).empty()) << state;
  }
  // Filters of 16 samplers, base U and V; the stage set-up's new stage count sends the draw mode
  // (16 samplers) and the anisotropy (4 samplers) once more.
  EXPECT_EQ(layer.CallsStartingWith("SetSamplerState").size(), 48u + 8u + 48u + 4u);
  // Each constant bank goes out whole from register 0 in a single call, vertex kinds before pixel
  // kinds.
  const Calls constants = {"SetVertexShaderConstantF 0 & 256", "SetVertexShaderConstantI 0 & 16",
                           "SetVertexShaderConstantB 0 & 16", "SetPixelShaderConstantF 0 & 224",
                           "SetPixelShaderConstantI 0 & 16", "SetPixelShaderConstantB 0 & 16"};
  EXPECT_EQ(layer.CallsStartingWith("Set").size() > constants.size(), true);
  Calls sentConstants;
  for (const std::string& line : layer.calls()) {
    if (line.find("ShaderConstant") != std::string::npos) sentConstants.push_back(line);
  }
  // Filtering kept the recorded order, so this checks the sequence as well as that each bank is
  // sent exactly once.
  EXPECT_EQ(sentConstants, constants);
  EXPECT_EQ(Floats(D3D9Const_PixelFloat, 0)[3], 2.0f);
}

}  // namespace

namespace {

TEST_F(D3D9StateCacheTest, ResetToDefaultsStartsTheCache) {
  g_D3D9Api.direct3d9 = static_cast<IDirect3D9*>(layer.MakeObject("direct3d9"));
  g_D3D9Renderer.backBuffer = static_cast<IDirect3DSurface9*>(layer.MakeObject("back buffer"));
  g_GraphicsSystem.screenWidth = 640;
  g_GraphicsSystem.screenHeight = 480;
  DrawSettingsBlock& wishes = g_GraphicsSystem.drawSettings;
  // 0 is not a valid address mode, since the device's modes start at 1. It shows how the reset
  // treats a setting nobody chose, while sampler 4's V axis below keeps a real choice.
  for (int sampler = 0; sampler < 16; ++sampler) wishes.addressU[sampler] = wishes.addressV[sampler] = wishes.addressW[sampler] = 0;
  wishes.addressV[4] = D3DTADDRESS_WRAP;
  ASSERT_EQ(Graphics_D3D9_StateCache_ResetToDefaults(), 0);
  const D3D9StateCache& c = g_D3D9StateCache;
  // The first start has draw mode 0 cached: point filters; the wishes of 0 became CLAMP.
  const Calls sampler4 = layer.CallsStartingWith("SetSamplerState 4 ");
  // This must stop the test when it fails, because the next lines step six entries past begin().
  ASSERT_GE(sampler4.size(), 6u);
  EXPECT_EQ(Calls(sampler4.begin(), sampler4.begin() + 6),
            (Calls{Sampler(4, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), Sampler(4, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
                   Sampler(4, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP), Sampler(4, D3DSAMP_MAGFILTER, D3DTEXF_POINT),
                   Sampler(4, D3DSAMP_MINFILTER, D3DTEXF_POINT), Sampler(4, D3DSAMP_MIPFILTER, D3DTEXF_POINT)}));
  // The replacement is written back into the draw settings too, not just sent to the device.
  EXPECT_EQ(wishes.addressU[4], D3DTADDRESS_CLAMP);
  EXPECT_EQ(layer.CallsStartingWith(Sampler(D3DVERTEXTEXTURESAMPLER2, D3DSAMP_MIPFILTER, D3DTEXF_NONE)).size(), 1u);
  // The first draw preparation takes the draw settings' sampling.
  EXPECT_EQ(c.drawMode, g_GraphicsSystem.drawSettings.sampleMode);
  // The stage set-up without texture: stage 0 takes the vertex colour, every other stage is off.
  EXPECT_EQ(c.blend.stageCount, 1);
  EXPECT_EQ(c.blend.stages[0].colorOp, D3DTOP_SELECTARG2);
  EXPECT_EQ(c.blend.stages[0].alphaOp, D3DTOP_SELECTARG2);
  // All 16 cached stages are checked, although the renderer's limit in this fixture is 8.
  for (int stage = 1; stage < 16; ++stage) {
    EXPECT_EQ(c.blend.stages[stage].colorOp, D3DTOP_DISABLE) << stage;
    EXPECT_EQ(c.blend.stages[stage].alphaOp, D3DTOP_DISABLE) << stage;
  }
  EXPECT_EQ(c.viewport.Width, 640u);
  EXPECT_EQ(c.depthFunc, D3DCMP_LESSEQUAL);
  EXPECT_EQ(c.renderTargets[0], g_D3D9Renderer.backBuffer);
  EXPECT_EQ(layer.CallsStartingWith("GetMaterial").size(), 1u);
  // The scene opens before the preparation.
  EXPECT_EQ(layer.CallsStartingWith("BeginScene").size(), 1u);
  EXPECT_EQ(c.inScene, 1);
  // The force flag must be down again afterwards, or every later setter would send unchanged
  // values and skip its flush.
  EXPECT_EQ(c.forceReapply, 0);
}

// Syncing copies the front end's fog switch through the cache, so the second call finds it
// unchanged and sends nothing.
TEST_F(D3D9StateCacheTest, FogEnableFollowsTheFrontEnd) {
  g_GraphicsSystem.drawSettings.fogEnable = 1;
  Graphics_Hardware_D3D9_SyncFogEnable_PF();
  Graphics_Hardware_D3D9_SyncFogEnable_PF();
  EXPECT_EQ(layer.CallsStartingWith("SetRenderState 28 "), Calls{State(D3DRS_FOGENABLE, 1)});
  g_GraphicsSystem.drawSettings.fogEnable = 0;
}

}  // namespace

namespace {

// The fields are written directly, without the setters, so the cache holds values the device has
// never received. That is the situation after a device is replaced, when comparing with the cache
// alone would send nothing.
TEST_F(D3D9StateCacheTest, RestoreSendsTheCachedStateToANewDevice) {
  D3D9StateCache& c = g_D3D9StateCache;
  c.cullMode = 2;
  c.depthEnable = 2;
  c.fogEnable = 1;
  c.lights[3].Type = D3DLIGHT_DIRECTIONAL;
  c.lightEnabled[3] = 1;
  c.addressU[6] = D3DTADDRESS_WRAP;
  // The area holds edges, not sizes: the width is 110 - 10 = 100 and the height 70 - 20 = 50. The
  // scissor keeps the edges, so its bottom stays 70.
  g_GraphicsSystem.drawTarget.area = {10, 20, 110, 70};
  ASSERT_EQ(Graphics_D3D9_RestoreStates(), 0);
  EXPECT_EQ(layer.calls().front(), State(D3DRS_DITHERENABLE, FALSE));
  EXPECT_EQ(c.forceReapply, 0);
  EXPECT_EQ(c.viewport.X, 10u);
  EXPECT_EQ(c.viewport.Width, 100u);
  EXPECT_EQ(c.viewport.Height, 50u);
  EXPECT_EQ(c.scissor.bottom, 70);
  // Only light 3 has a type; the lights whose type is still 0 are not sent.
  EXPECT_EQ(layer.CallsStartingWith("SetLight ").size(), 1u);
  EXPECT_EQ(layer.CallsStartingWith("LightEnable 3 1").size(), 1u);
  EXPECT_FALSE(layer.CallsStartingWith(Sampler(6, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP)).empty());
  EXPECT_FALSE(layer.CallsStartingWith(State(D3DRS_CULLMODE, D3DCULL_CW)).empty());
  // The cached depth value 2 goes through the same mapping as in the setter and arrives as FALSE.
  EXPECT_FALSE(layer.CallsStartingWith(State(D3DRS_ZENABLE, FALSE)).empty());
  EXPECT_FALSE(layer.CallsStartingWith(State(D3DRS_FOGENABLE, TRUE)).empty());
  // Stage state 11 is the texture-coordinate index, and stage 7 gets its own number back.
  EXPECT_EQ(layer.CallsStartingWith("SetTextureStageState 7 11 7").size(), 1u);
  g_GraphicsSystem.drawTarget.area = {};
  // Without a device the restore reports -1, whereas ReapplyAll returns 0 in the same situation.
  g_D3D9Api.device = nullptr;
  EXPECT_EQ(Graphics_D3D9_RestoreStates(), -1);
}

}  // namespace
