// The dispatchers of the draw settings, transforms, lights and fog reach the body of the API in
// use: on the Direct3D 11 and Direct3D 9 recording layers each call leaves its state in that
// back end's cache, registers or device calls; with no hardware API every one answers 0 and
// touches neither back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/transform_state.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_graph_draw.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"
#include "tests/support/d3d11_recording_layer.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;

// Vectors multiply from the left here, so the move sits in the bottom row. Column 0 is then (x, 0,
// 0, tx), which lets one column check see both the scale and the move; y and z never show in that
// column.
Mat4F Scaled(float x, float y, float z, float tx) {
  Mat4F m = {};
  m.m[0][0] = x;
  m.m[1][1] = y;
  m.m[2][2] = z;
  m.m[3][3] = 1.0f;
  m.m[3][0] = tx;
  return m;
}

// Copies the object's own bytes for a later comparison. A pointer member contributes its address,
// not what it points to, so buffer contents behind a pointer need a check of their own.
template <typename T>
std::vector<uint8_t> Bytes(const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  return std::vector<uint8_t>(bytes, bytes + sizeof(T));
}

// A register is four floats, so register 11 starts at float 44 of the buffer's data. The pointer
// goes stale once the buffer is released, so callers fetch it afresh after each SetUp.
const float* D3D11Register(D3D11ConstantBuffer* buffer, int index) {
  return reinterpret_cast<const float*>(buffer->data) + 4 * index;
}
// Register index of a transposed matrix holds its column: (m[0][c], m[1][c], m[2][c], m[3][c]).
bool D3D11HoldsColumn0(int index, const Mat4F& m) {
  // Reads the buffer the cache holds at the moment of the call, so the check stays valid after the
  // fixture has been rebuilt.
  const float* r = D3D11Register(g_D3D11StateCache.TransformConstants, index);
  return r[0] == m.m[0][0] && r[1] == m.m[1][0] && r[2] == m.m[2][0] && r[3] == m.m[3][0];
}

// Both back ends on their recording layers: a reset Direct3D 11 cache with its base constant
// buffers, and a Direct3D 9 device with an empty cache and constant bank.
class StateDispatch : public ::testing::Test {
 protected:
  // Also called by hand in the middle of a test, each time after a TearDown, so it must build
  // everything from nothing. A failed ASSERT here leaves only this function; a table run that
  // called it carries on.
  void SetUp() override {
    // Saved before anything is overwritten. On a rebuild TearDown has already put the old values
    // back, so these copies never pick up a test's own settings.
    previousApi_ = g_GraphicsApiType;
    previousSystem_ = g_GraphicsSystem;
    g_D3D11StateCache = {};
    g_GraphicsApi.device = reinterpret_cast<ID3D11Device*>(layer11_.MakeObject("device"));
    g_GraphicsApi.context = reinterpret_cast<ID3D11DeviceContext*>(layer11_.MakeObject("context"));
    ASSERT_EQ(Graphics_D3D11_ConstantBuffer_CreateBase(), 0);
    ASSERT_EQ(Graphics_D3D11_StateCache_ResetToDefaults(), 0);
    Graphics_D3D11_StateCache_Commit();
    g_D3D9StateCache = {};
    g_D3D9Renderer = {};
    // The renderer was just zeroed, so the limits a real device would report are filled in by
    // hand.
    g_D3D9Renderer.caps.MaxTextureBlendStages = 8;
    g_D3D9Renderer.caps.MaxAnisotropy = 16;
    Graphics_D3D9_ShaderConstBank_Init(&g_D3D9ShaderConstBank);
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer9_.MakeObject("device"));
    // A front end whose transforms and draw area the bodies read.
    TransformMatrices& t = g_GraphicsSystem.transform.matrices;
    t.mode2D = 0;
    // The different scale and move values make the order of multiplication visible: projection x
    // viewport gives column 0 as (2, 0, 0, 5), while viewport x projection would move by 5 x 2 =
    // 10.
    t.projectionF = Scaled(2.0f, 3.0f, 1.0f, 0.0f);
    t.viewportF = Scaled(1.0f, 1.0f, 1.0f, 5.0f);
    t.drawAreaViewportInverseF = Scaled(1.0f, 1.0f, 1.0f, 0.0f);
    t.projection2DF = Scaled(1.0f, 1.0f, 1.0f, 0.0f);
    // The rectangle is 100 wide and 200 high, and matches the one the draw-area row passes as
    // arguments.
    g_GraphicsSystem.drawTarget.area = {10, 20, 110, 220};
    // The fog row passes no argument, so this setting is the only source for the 1 it expects.
    g_GraphicsSystem.drawSettings.fogEnable = 1;
    // The top byte is left at 0, while the Direct3D 9 row expects 0xFF804020, so the check also
    // covers the alpha that the body fills in.
    g_GraphicsSystem.drawSettings.brightness = 0x00804020;
    // Values the rows must write, so that none already holds them.
    reinterpret_cast<float*>(g_D3D11StateCache.ShadowConstants->data)[0] = 0.0f;
    g_D3D11VertexBatch.diffuseColour = 0;
    g_D3D9VertexBatch.diffuseColor = 0;
    // Must stay last: it drops whatever the set-up itself recorded, so the run without an API can
    // demand empty logs at its end.
    layer11_.ClearCalls();
    layer9_.ClearCalls();
  }
  // The releases work on the objects the cache holds, so they come before the cache is emptied and
  // before the device and context are cleared. Restoring the whole graphics system at the end also
  // undoes everything the rows stored through the front end's setters.
  void TearDown() override {
    g_GraphicsApiType = previousApi_;
    Graphics_D3D11_StateCache_ReleaseSamplerObjects();
    Graphics_D3D11_StateCache_ReleaseRasterizerObjects();
    Graphics_D3D11_StateCache_ReleaseDepthStencilObjects();
    Graphics_D3D11_StateCache_ReleaseBlendObjects();
    Graphics_D3D11_ConstantBuffer_ReleaseBase();
    g_D3D11StateCache = {};
    g_GraphicsApi.device = nullptr;
    g_GraphicsApi.context = nullptr;
    g_D3D9StateCache = {};
    g_D3D9Renderer = {};
    g_D3D9Api.device = nullptr;
    g_GraphicsSystem = previousSystem_;
  }
  void RunRows();
  void RunPreparationRows();
  // Looks for an exact, whole line anywhere in the log since it was last cleared; neither position
  // nor count matters. A line ending in & names the call and its plain arguments but not the data
  // passed by pointer.
  bool D3D9Sent(const std::string& line) const {
    const auto& calls = layer9_.calls();
    return std::find(calls.begin(), calls.end(), line) != calls.end();
  }

  int previousApi_ = 0;
  // A full copy rather than single fields, since rows write to several parts of the system state.
  GraphicsSystemState previousSystem_ = {};
  TestSupport::D3D11RecordingLayer layer11_;
  TestSupport::D3D9RecordingLayer layer9_;
};

// One dispatcher call with what it must return and leave behind. The same row runs three times,
// under Direct3D 11, Direct3D 9 and no API, so its call must be repeatable and must set up any
// front-end state it depends on.
struct Row {
  const char* name;
  std::function<int()> call;
  // Kept apart because the back ends may answer differently, as in the depth-buffer row with 0 and
  // -1. Without an API these are not used: the answer must be 0.
  int d3d11Result, d3d9Result;
  // What the Direct3D 11 body leaves behind, and what the Direct3D 9 body leaves behind.
  std::function<bool()> d3d11Effect, d3d9Effect;
};

// Counts registers of four floats from the start of the first pixel float set, so register 22
// begins at float 88.
const float* D3D9PixelRegister(int index) {
  return reinterpret_cast<const float*>(g_D3D9ShaderConstBank.sets[D3D9Const_PixelFloat][0].data) + 4 * index;
}

// The set and commit rows write to the same register, so each pair has different values: world
// column 0 is (4, 0, 0, 7) and then (9, 0, 0, 3). The second row cannot pass on what the first one
// left.
Mat4F g_world = Scaled(4.0f, 1.0f, 1.0f, 7.0f);
Mat4F g_worldLater = Scaled(9.0f, 1.0f, 1.0f, 3.0f);
Mat4F g_view = Scaled(6.0f, 1.0f, 1.0f, 8.0f);
Mat4F g_viewLater = Scaled(5.0f, 1.0f, 1.0f, 2.0f);
LightParams g_light = {};
GraphOrigData g_plainImage = {};
GraphHandleData g_plainGraph = {};

// Runs the table under each API in turn, with state carried from row to row, then rebuilds the
// fixture and runs the calls once more with no API to show that nothing moves.
void StateDispatch::RunRows() {
  g_light.kind = 3;
  g_light.diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
  g_plainGraph.orig = &g_plainImage;
  // References to the globals themselves, so after the rebuild further down they show the fresh
  // cache and its new buffers.
  const D3D11StateCache& c11 = g_D3D11StateCache;
  const D3D9StateCache& c9 = g_D3D9StateCache;
  // Returns a check to be run later; the search has to happen after the row's call, when the line
  // can be in the log. The text is captured by value because the argument is gone by then.
  auto sent = [this](std::string line) {
    return std::function<bool()>([this, line] { return D3D9Sent(line); });
  };
  // Recorded states are decimal numbers: the fog colour 0x112233 appears as 1122867, and the fog
  // start 10.0f as its bit pattern 0x41200000, which is 1092616192.
  const Row rows[] = {
      {"world matrix set now", [] { return Graphics_Hardware_SetWorldTransform_PF(&g_world); }, 0, 0,
       [] { return D3D11HoldsColumn0(11, g_world); }, sent("SetTransform 256 &")},
      {"world matrix committed", [] { return Graphics_Hardware_CommitWorldMatrix_PF(&g_worldLater); }, 0, 0,
       [] { return D3D11HoldsColumn0(11, g_worldLater); }, sent("SetTransform 256 &")},
      {"view matrix set now", [] { return Graphics_Hardware_SetViewTransform_PF(&g_view); }, 0, 0,
       [] { return D3D11HoldsColumn0(8, g_view); }, sent("SetTransform 2 &")},
      {"view matrix committed", [] { return Graphics_Hardware_CommitViewMatrix_PF(&g_viewLater); }, 0, 0,
       [] { return D3D11HoldsColumn0(8, g_viewLater); }, sent("SetTransform 2 &")},
      // projection x viewport x draw-area matrix: diag (2, 3, 1, 1) moved by 5 in x.
      {"projection committed", [] { return Graphics_Hardware_CommitProjectionMatrix_PF(nullptr); }, 0, 0,
       [] { return D3D11HoldsColumn0(4, Scaled(2.0f, 3.0f, 1.0f, 5.0f)); }, sent("SetTransform 3 &")},
      {"draw area with its projection",
       [] {
         // The earlier row left scale 2 in register 4. A new scale of 7 and a cleared applied mark
         // mean the expected column (7, 0, 0, 5) can come only from this call.
         g_GraphicsSystem.transform.matrices.projectionF = Scaled(7.0f, 1.0f, 1.0f, 0.0f);
         g_GraphicsSystem.transform.matrices.projectionApplied = 0;
         return Graphics_Hardware_ApplyDrawArea_PF(10, 20, 110, 220);
       },
       0, 0,
       [&c11] {
         // The viewport takes sizes, not corners: 110 - 10 = 100 wide and 220 - 20 = 200 high.
         return c11.viewport.TopLeftX == 10.0f && c11.viewport.Width == 100.0f &&
                c11.viewport.Height == 200.0f && D3D11HoldsColumn0(4, Scaled(7.0f, 1.0f, 1.0f, 5.0f)) &&
                g_GraphicsSystem.transform.matrices.projectionApplied == 1;
       },
       [this] {
         return D3D9Sent("SetTransform 3 &") && D3D9Sent("SetViewport &") &&
                g_GraphicsSystem.transform.matrices.projectionApplied == 1;
       }},
      {"fog follows the setting", [] { return Graphics_Hardware_SyncFogEnable_PF(); }, 0, 0,
       [&c11] { return c11.fogEnable == 1; },
       [&c9, this] { return c9.fogEnable == 1 && D3D9Sent("SetRenderState 28 1"); }},
      {"fog colour", [] { return Graphics_Hardware_ApplyFogColor_PF(0x112233); }, 0, 0,
       [&c11] { return c11.fogColour == 0x112233u; }, sent("SetRenderState 34 1122867")},
      {"fog linear", [] { return Graphics_Hardware_ApplyFogMode_PF(3); }, 0, 0,
       [&c11] { return c11.fogMode == 3; }, sent("SetRenderState 140 3")},
      {"fog from 10 to 20", [] { return Graphics_Hardware_ApplyFogRange_PF(10.0f, 20.0f); }, 0, 0,
       [&c11] { return c11.fogStart == 10.0f && c11.fogEnd == 20.0f; }, sent("SetRenderState 36 1092616192")},
      {"lighting on, then off",
       [] {
         // Switching on first makes the later off a real change. If the first call fails, its code
         // is returned and the result check reports it.
         const int on = Graphics_Hardware_EnableLighting_PF(1);
         return on != 0 ? on : Graphics_Hardware_EnableLighting_PF(0);
       },
       0, 0, [&c11] { return c11.lightingEnable == 0; },
       [&c9, this] {
         // The log is cleared between rows, not between these two calls, so both lines must be
         // present while the cache holds the last value.
         return c9.lighting == 0 && D3D9Sent("SetRenderState 137 1") && D3D9Sent("SetRenderState 137 0");
       }},
      {"light 0's parameters", [] { return Graphics_Hardware_SetLightParams_PF(0, &g_light); }, 0, 0,
       [&c11] { return c11.lights[0].diffuse.r == 0.5f; }, sent("SetLight 0 &")},
      {"light 1 on", [] { return Graphics_Hardware_EnableLight_PF(1, 1); }, 0, 0,
       [&c11] { return c11.lightEnable[1] == 1; }, sent("LightEnable 1 1")},
      {"bilinear sampling", [] { return Graphics_Hardware_ApplySampleFilter_PF(1); }, 0, 0,
       [&c11] { return c11.drawMode == 1; }, [&c9] { return c9.drawMode == 1; }},
      {"U wraps, V clamps on sampler 2", [] { return Graphics_Hardware_ApplyTextureAddressUV_PF(1, 3, 2); },
       0, 0, [&c11] { return c11.samplerDescs[2].AddressU == 1 && c11.samplerDescs[2].AddressV == 3; },
       sent("SetSamplerState 2 1 1")},
      {"texture transform on", [] { return Graphics_Hardware_ApplyTextureTransform_PF(1, &g_world, 1); }, 0,
       0, [&c11] { return c11.texCoordTransformOn == 1; }, sent("SetTransform 17 &")},
      {"added colour",
       [] {
         // The setting and the arguments differ slightly in the third channel, 0.5 against 128 /
         // 255 = about 0.502, so the checks can tell which of the two a back end wrote.
         float* add = g_GraphicsSystem.drawSettings.colorAddF;
         add[0] = 1.0f;
         add[1] = 0.0f;
         add[2] = 0.5f;
         return Graphics_Hardware_ApplyColorAdd_PF(255, 0, 128);
       },
       0, 0,
       [&c11] {
         // Direct3D 11 writes the integer arguments divided by 255.
         const float* r = D3D11Register(c11.PixelBaseConstants, 4);
         return r[0] == 1.0f && r[1] == 0.0f && r[2] == 128.0f / 255.0f;
       },
       [] {
         // Direct3D 9 writes the stored floats: the first channel lands in component 1 and the
         // third, exactly 0.5, in component 3.
         const float* r = D3D9PixelRegister(22);
         return r[1] == 1.0f && r[3] == 0.5f;
       }},
      {"vertex colour from the brightness", [] { return Graphics_Hardware_UpdateDiffuseColor_PF(); }, 0, 0,
       [] { return g_D3D11VertexBatch.diffuseColour == Graphics_D3D11_PackDrawDiffuseColor(); },
       [] { return g_D3D9VertexBatch.diffuseColor == 0xFF804020u; }},
      {"shadow-map parameters",
       [] {
         // This dispatcher returns nothing, so the row supplies the 0 that the table compares.
         Graphics_Hardware_UpdateShadowMapParams_PF();
         return 0;
       },
       0, 0, [&c11] { return D3D11Register(c11.ShadowConstants, 0)[0] == 1.0f; },
       [] { return D3D9PixelRegister(D3D9PixelShadowParamsRegister)[0] == 1.0f; }},
      // Only Direct3D 9 asks for a depth surface of its own.
      {"a graph that is not drawable as depth buffer",
       [] { return Graphics_Hardware_CheckDepthBufferUsable_PF(-2, &g_plainGraph); }, 0, -1,
       [] { return true; }, [] { return true; }},
  };
  for (GraphicsApiType api : {GraphicsApi_D3D11, GraphicsApi_D3D9}) {
    g_GraphicsApiType = api;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(api == GraphicsApi_D3D11 ? "Direct3D 11: " : "Direct3D 9: ") + row.name);
      // Both world rows expect the same line, as do both view rows; without this the first call's
      // line would satisfy the second row's check.
      layer9_.ClearCalls();
      // The call happens inside this comparison, so it has to stay ahead of the effect check.
      EXPECT_EQ(row.call(), api == GraphicsApi_D3D11 ? row.d3d11Result : row.d3d9Result);
      EXPECT_TRUE(api == GraphicsApi_D3D11 ? row.d3d11Effect() : row.d3d9Effect());
    }
  }
  // No hardware API: every row answers 0 and neither back end changes.
  TearDown();
  // The two passes above have changed both caches and filled the logs. Rebuilding gives a known
  // starting point, with both vertex colours at 0. The API is switched off only afterwards, as
  // SetUp saves the current type for TearDown to restore.
  SetUp();
  g_GraphicsApiType = GraphicsApi_None;
  const std::vector<uint8_t> before11 = Bytes(g_D3D11StateCache);
  const std::vector<uint8_t> before9 = Bytes(g_D3D9StateCache);
  const std::vector<uint8_t> before9Constants = Bytes(g_D3D9ShaderConstBank);
  // The cache's bytes cover only the buffers' addresses, so a sample of the contents is kept too:
  // the first float of the projection, view and world matrices and of the shadow parameters.
  const float before11Registers[4] = {
      D3D11Register(c11.TransformConstants, 4)[0], D3D11Register(c11.TransformConstants, 8)[0],
      D3D11Register(c11.TransformConstants, 11)[0], D3D11Register(c11.ShadowConstants, 0)[0]};
  // Only the calls run here, not the effects. The logs are not cleared between rows, so the empty
  // checks at the end cover the whole table.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("no API: ") + row.name);
    EXPECT_EQ(row.call(), 0);
  }
  EXPECT_TRUE(before11 == Bytes(g_D3D11StateCache));
  EXPECT_TRUE(before9 == Bytes(g_D3D9StateCache));
  EXPECT_TRUE(before9Constants == Bytes(g_D3D9ShaderConstBank));
  EXPECT_EQ(g_D3D11VertexBatch.diffuseColour, 0u);
  EXPECT_EQ(g_D3D9VertexBatch.diffuseColor, 0u);
  EXPECT_EQ(D3D11Register(c11.TransformConstants, 4)[0], before11Registers[0]);
  EXPECT_EQ(D3D11Register(c11.TransformConstants, 8)[0], before11Registers[1]);
  EXPECT_EQ(D3D11Register(c11.TransformConstants, 11)[0], before11Registers[2]);
  EXPECT_EQ(D3D11Register(c11.ShadowConstants, 0)[0], before11Registers[3]);
  EXPECT_TRUE(layer11_.calls().empty());
  EXPECT_TRUE(layer9_.calls().empty());
}

TEST_F(StateDispatch, EachDispatcherReachesTheBodyOfTheApiInUse) { RunRows(); }

// What the front end's setters store, each back end's draw preparation sends: the setters run
// with no API (nothing reaches a device then), the preparation of a draw with the named bits under
// the API. The blend and shader part of the preparation is left out (its own tests draw it).
struct PreparationRow {
  // A setting goes in through the front end and comes out in a draw's preparation. The effects run
  // after that preparation, and there is no result to compare.
  const char* name;
  std::function<void()> set;
  // Each back end has its own set of bits, so one row carries a mask for each.
  uint32_t d3d11Flags;
  unsigned d3d9Flags;
  std::function<bool()> d3d11Effect, d3d9Effect;
};

// White ambient and black emissive leave the scene's ambient unchanged in register 44: 0.5 x 1 + 0
// = 0.5 and 0.25 x 1 + 0 = 0.25. Both are exact in binary, so the checks can compare with ==.
MaterialParams g_material = {{0.5f, 0.25f, 0.75f, 1.0f},
                             {1.0f, 1.0f, 1.0f, 1.0f},
                             {0.1f, 0.2f, 0.3f, 0.0f},
                             {0.0f, 0.0f, 0.0f, 0.0f},
                             12.0f};

// Unlike the dispatcher table, every row here gets a freshly built fixture, so no row depends on
// its order or on what another one stored.
void StateDispatch::RunPreparationRows() {
  const D3D11StateCache& c11 = g_D3D11StateCache;
  const D3D9StateCache& c9 = g_D3D9StateCache;
  const uint32_t keep11 = D3D11Draw_KeepBlendAndShaders;
  const unsigned keep9 = D3D9Prepare_KeepBlend;
  const PreparationRow rows[] = {
      {"back faces culled", [] { DrawState_SetCullMode(1); }, keep11 | D3D11Draw_Cull,
       keep9 | D3D9Prepare_Cull, [&c11] { return c11.rasterizerDesc.CullMode == D3D11_CULL_BACK; },
       [&c9, this] { return c9.cullMode == 1 && D3D9Sent("SetRenderState 22 3"); }},
      {"culling off without the cull bit", [] { DrawState_SetCullMode(1); }, keep11, keep9,
       [&c11] { return c11.rasterizerDesc.CullMode == D3D11_CULL_NONE; }, [&c9] { return c9.cullMode == 0; }},
      {"the material with the scene's ambient light",
       [] {
         // Both setters are needed: the ambient register combines the material's colours with the
         // scene's light.
         DrawState_SetMaterial(&g_material);
         DrawState_SetGlobalAmbient(0.5f, 0.25f, 0.0f, 0.0f);
       },
       keep11 | D3D11Draw_Lighting, keep9 | D3D9Prepare_Lit,
       [&c11] {
         // Register 44: scene ambient x material ambient + emissive.
         const float* ambient = D3D11Register(c11.CommonConstants, 44);
         // The preparation must also leave the changed mark at 0, so that the next draw does not
         // see the material as new.
         return c11.material.diffuse.g == 0.25f && c11.material.power == 12.0f && ambient[0] == 0.5f &&
                ambient[1] == 0.25f && g_GraphicsSystem.drawSettings.materialChanged == 0;
       },
       [&c9, this] {
         return c9.material.Diffuse.g == 0.25f && c9.globalAmbient[0] == 0.5f && D3D9Sent("SetMaterial &") &&
                g_GraphicsSystem.drawSettings.materialChanged == 0;
       }},
      {"the material's own colours light the vertices", [] { DrawState_SetMaterialColorSources(1, 1); },
       keep11 | D3D11Draw_Lighting, keep9 | D3D9Prepare_Lit,
       // Direct3D 11 keeps taking the vertex colours.
       [&c11] { return c11.useVertexDiffuse == 1 && c11.useVertexSpecular == 1; },
       [&c9] { return c9.useVertexDiffuse == 0 && c9.useVertexSpecular == 0; }},
      {"specular switched off", [] { DrawState_SetSpecularEnable(0); }, keep11 | D3D11Draw_Specular,
       keep9 | D3D9Prepare_Specular,
       // Direct3D 11 follows the draw's specular bit alone.
       [&c11] { return c11.specularEnable == 1; }, [&c9] { return c9.specular == 0; }},
  };
  for (GraphicsApiType api : {GraphicsApi_D3D11, GraphicsApi_D3D9}) {
    for (const PreparationRow& row : rows) {
      SCOPED_TRACE(std::string(api == GraphicsApi_D3D11 ? "Direct3D 11: " : "Direct3D 9: ") + row.name);
      // The first pass undoes the SetUp that the test framework ran, and the framework's own
      // TearDown closes the last one, so the calls stay paired.
      TearDown();
      SetUp();
      g_GraphicsApiType = GraphicsApi_None;
      // The restored system state might carry a mark already; from 0, only the row's own setter
      // can raise it before the preparation.
      g_GraphicsSystem.drawSettings.materialChanged = 0;
      row.set();
      // Switched on only after the setter has run, so whatever reaches the back end comes from the
      // preparation and not from the setter's own dispatch.
      g_GraphicsApiType = api;
      if (api == GraphicsApi_D3D11) {
        // A cull mode already on the device, so that switching it off shows.
        if ((row.d3d11Flags & D3D11Draw_Cull) == 0) Graphics_D3D11_StateCache_SetCullMode(2);
        Graphics_D3D11_PrepareDraw(row.d3d11Flags);
        EXPECT_TRUE(row.d3d11Effect());
      } else {
        // A cull mode already on the device, so that switching it off shows.
        if ((row.d3d9Flags & D3D9Prepare_Cull) == 0) Graphics_D3D9_StateCache_SetCullMode(2);
        Graphics_D3D9_PrepareDraw(row.d3d9Flags);
        EXPECT_TRUE(row.d3d9Effect());
      }
    }
  }
}

TEST_F(StateDispatch, DrawPreparationSendsTheFrontEndsSettings) { RunPreparationRows(); }

}  // namespace
