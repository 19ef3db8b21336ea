// The 3-D drawing shaders of vertex kind 5: the choice of pack entries from the state the front
// end's calls set (lighting, fog, alpha test, blend mode, lights, shadow maps in use and in their
// set-up), every entry the choice can select made on the device, and lit triangles drawn per
// vertex, per pixel and under a shadow map made and drawn into through the front end, on the
// library started on Direct3D 11, their transforms, lights, material and fog set through the
// front end and drawn by its 3-D polygon call. With
// DV_D3D11_NORMAL3D_FOLDER set the pictures are written there as 0x00RRGGBB words for
// d3d11_normal3d_test.py, which compares them with the Direct3D 9 light and fog formulas.
#include "media/windows/d3d11/d3d11_normal3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/transform.h"
#include "media/graphics/transform_state.h"
#include "media/model/matrix_math.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"
#include "tests/support/d3d11_test_target.h"
#include "tests/support/front_end_scene.h"
#include "tests/support/renderer_session.h"
#include "tests/support/screen_lock_pixels.h"

namespace {

using namespace DiVod;

constexpr int kSize = 64;
constexpr int kScreenWidth = 640, kScreenHeight = 480;

using TestSupport::LightOf;

// Only the given lights, in their order: every other light deleted, the default light off.
void UseOnlyLights(const LightParams* lights, int count, std::vector<int>* handles) {
  ASSERT_EQ(Light_DeleteAll(), 0);
  ASSERT_EQ(Light_SetEnable(g_GraphicsSystem.transform.lights.defaultLight, 0), 0);
  for (int index = 0; index < count; ++index) {
    const int handle = TestSupport::MakeFrontEndLight(lights[index]);
    ASSERT_GE(handle, 0) << index;
    if (handles != nullptr) handles->push_back(handle);
  }
}

// The scenes; d3d11_normal3d_test.py holds the same table. More than three lights are lit per
// pixel; the lights are in the order the front end applies them (directional, spot, point).
struct Scene {
  const char* name;
  int lighting;
  int lightCount;
  LightParams lights[6];
  int specular;
  int fogMode;  // 0 none, 1 exp, 2 exp2, 3 linear
  float fogDensity;
  int shadow;  // 1: a shadow map darkens lights 0-2 left of x = 32
};

const LightParams kSun = LightOf(3, {0, 0, 0}, {0.3f, -0.5f, 1.0f}, 0, 1, 0, 0);
const LightParams kSpot = LightOf(2, {32, 32, -60}, {0, 0, 1}, 1000.0f, 1.0f, 0, 0, 0.6f, 1.2f, 2.0f);

const Scene kScenes[] = {
    {"directional", 1, 1, {kSun}, 1, 0, 1.0f, 0},
    {"point_range", 1, 1, {LightOf(1, {32, 32, 0}, {0, 0, 1}, 50.0f, 0.5f, 0.01f, 0.0002f)}, 1, 0, 1.0f, 0},
    {"spot_cone", 1, 1, {kSpot}, 0, 0, 1.0f, 0},
    {"spot_inner_and_outer",
     1,
     1,
     {LightOf(2, {4, 4, -20}, {0, 0, 1}, 1000.0f, 1.0f, 0, 0, 0.5f, 1.0f, 1.0f)},
     0,
     0,
     1.0f,
     0},
    {"three_lights",
     1,
     3,
     {LightOf(3, {0, 0, 0}, {-0.2f, 0.4f, 1.0f}, 0, 1, 0, 0), kSpot,
      LightOf(1, {10, 50, 10}, {0, 0, 1}, 100.0f, 0.8f, 0.02f, 0.0f)},
     1,
     0,
     1.0f,
     0},
    {"fog_linear", 1, 1, {kSun}, 0, 3, 1.0f, 0},
    {"fog_exp", 1, 1, {kSun}, 0, 1, 0.03f, 0},
    {"fog_exp2", 1, 1, {kSun}, 0, 2, 0.03f, 0},
    {"unlit_fog_linear", 0, 0, {}, 0, 3, 1.0f, 0},
    {"pixel_directional",
     1,
     4,
     {LightOf(3, {0, 0, 0}, {0.3f, -0.5f, 1.0f}, 0, 1, 0, 0, 0, 0, 1, 0.3f),
      LightOf(3, {0, 0, 0}, {-0.6f, 0.2f, 1.0f}, 0, 1, 0, 0, 0, 0, 1, 0.2f),
      LightOf(3, {0, 0, 0}, {0.1f, 0.7f, 0.5f}, 0, 1, 0, 0, 0, 0, 1, 0.25f),
      LightOf(3, {0, 0, 0}, {0.5f, 0.5f, 1.0f}, 0, 1, 0, 0, 0, 0, 1, 0.15f)},
     1,
     0,
     1.0f,
     0},
    {"pixel_points",
     1,
     4,
     {LightOf(1, {32, 32, 0}, {0, 0, 1}, 50.0f, 0.5f, 0.01f, 0.0002f, 0, 0, 1, 0.25f),
      LightOf(1, {12, 14, 10}, {0, 0, 1}, 18.0f, 1.0f, 0.0f, 0.002f, 0, 0, 1, 0.5f),
      LightOf(1, {52, 14, 30}, {0, 0, 1}, 30.0f, 0.3f, 0.05f, 0.0f, 0, 0, 1, 0.4f),
      LightOf(1, {18, 46, 20}, {0, 0, 1}, 40.0f, 1.0f, 0.02f, 0.0f, 0, 0, 1, 0.4f)},
     1,
     0,
     1.0f,
     0},
    {"pixel_spots",
     1,
     4,
     {LightOf(2, {32, 32, -60}, {0, 0, 1}, 1000.0f, 1.0f, 0, 0, 0.6f, 1.2f, 2.0f, 0.3f),
      LightOf(2, {4, 4, -20}, {0, 0, 1}, 1000.0f, 1.0f, 0, 0, 0.5f, 1.0f, 1.0f, 0.3f),
      LightOf(2, {50, 10, 0}, {0, 0, 1}, 1000.0f, 0.8f, 0.01f, 0, 0.4f, 0.9f, 3.0f, 0.3f),
      LightOf(2, {14, 50, -10}, {0.1f, -0.1f, 1}, 80.0f, 1.0f, 0, 0, 0.7f, 1.4f, 0.5f, 0.3f)},
     1,
     0,
     1.0f,
     0},
    {"pixel_six_mixed",
     1,
     6,
     {LightOf(3, {0, 0, 0}, {0.0f, 0.0f, 1.0f}, 0, 1, 0, 0, 0, 0, 1, 0.1f),
      LightOf(3, {0, 0, 0}, {0.7f, 0.1f, 1.0f}, 0, 1, 0, 0, 0, 0, 1, 0.15f),
      LightOf(2, {50, 10, 0}, {0, 0, 1}, 1000.0f, 0.8f, 0.01f, 0, 0.4f, 0.9f, 3.0f, 0.3f),
      LightOf(2, {14, 50, -10}, {0.1f, -0.1f, 1}, 80.0f, 1.0f, 0, 0, 0.7f, 1.4f, 0.5f, 0.3f),
      LightOf(1, {12, 14, 10}, {0, 0, 1}, 18.0f, 1.0f, 0.0f, 0.002f, 0, 0, 1, 0.5f),
      LightOf(1, {52, 14, 30}, {0, 0, 1}, 30.0f, 0.3f, 0.05f, 0.0f, 0, 0, 1, 0.4f)},
     1,
     1,
     0.03f,
     0},
    {"pixel_shadow",
     1,
     4,
     {LightOf(3, {0, 0, 0}, {0.3f, -0.5f, 1.0f}, 0, 1, 0, 0, 0, 0, 1, 0.3f),
      LightOf(2, {32, 32, -60}, {0, 0, 1}, 1000.0f, 1.0f, 0, 0, 0.6f, 1.2f, 2.0f, 0.3f),
      LightOf(1, {32, 32, 0}, {0, 0, 1}, 50.0f, 0.5f, 0.01f, 0.0002f, 0, 0, 1, 0.25f),
      LightOf(1, {18, 46, 20}, {0, 0, 1}, 40.0f, 1.0f, 0.02f, 0.0f, 0, 0, 1, 0.4f)},
     1,
     0,
     1.0f,
     1},
};

class D3D11Normal3D : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        TestSupport::StartLibraryOn(TestSupport::kD3D11, kScreenWidth, kScreenHeight, "d3d11_normal3d_test"));
    started = true;
    // The pack loads on the first 3-D draw; the choice tests read its codes before any.
    ASSERT_EQ(Graphics_D3D11_ShaderArchive_LoadNormal3D(), 1);
  }
  void TearDown() override {
    if (started) Library_End();
  }

  // The scene's lights, material, fog and transforms, all through the front end: the default
  // light is switched off and each of the scene's lights made by the creator of its kind.
  void SetScene(const Scene& scene) {
    // View space is the screen's pixels with depth: x / 320 - 1, 1 - y / 240, z / 100.
    ASSERT_TRUE(TestSupport::UsePixelProjection(kScreenWidth, kScreenHeight));
    UseOnlyLights(scene.lights, scene.lightCount, nullptr);
    ASSERT_EQ(Light_SetLightingEnable(scene.lighting), 0);
    ASSERT_TRUE(TestSupport::SetSceneMaterialAndFog(scene.fogMode, scene.fogDensity));
  }

  // The triangle drawn on the back screen as a 3-D draw prepares it; the top-left kSize x kSize
  // pixels as 0x00RRGGBB.
  std::vector<uint32_t> Draw(const Scene& scene) {
    ShadowMap shadow;
    if (scene.shadow) shadow.Make();
    DrawScreen_ClearAll();
    SetScene(scene);
    EXPECT_EQ(DrawState_SetSpecularEnable(scene.specular), 0);
    // Drawn through the front end's 3-D polygon call, which prepares the draw.
    const Vertex3D triangle[3] = {
        {4, 4, 20, 0, 0, -1, {255, 0, 0, 255}, {40, 40, 40, 255}, 0, 0, 0, 0},
        {60, 8, 40, 0.3f, 0.2f, -1, {0, 255, 0, 255}, {40, 40, 40, 255}, 0, 0, 0, 0},
        {10, 60, 30, -0.4f, 0.3f, -1, {0, 0, 255, 255}, {40, 40, 40, 255}, 0, 0, 0, 0},
    };
    EXPECT_EQ(Draw3D_Polygon(triangle, 1, -1, 0), 0);
    return TestSupport::ReadLockedScreen(kSize, kSize);
  }

  bool started = false;

  // A 64 x 64 shadow map from a light along +z over the target's top-left 64 x 64 pixels, made and
  // drawn into through the front end: an occluder in front of the triangle covers its left half
  // (x below 32), the rest keeps the far depth; lights 0-2 fall in its shadow. In use in slot 0.
  struct ShadowMap {
    int handle = -1;

    void Make() {
      handle = TestSupport::BeginShadowMap(kSize, {0, 0, 1}, {0, 0, -10}, {kSize, kSize, 100});
      ASSERT_GT(handle, 0);
      // Both windings, whatever the cull mode.
      const float corners[12][2] = {{-8, -8}, {32, -8}, {32, 72}, {-8, -8}, {32, 72}, {-8, 72},
                                    {-8, -8}, {32, 72}, {32, -8}, {-8, -8}, {-8, 72}, {32, 72}};
      std::vector<Vertex3D> occluder;
      for (const auto& c : corners)
        occluder.push_back(
            Vertex3D{c[0], c[1], 5, 0, 0, -1, {255, 255, 255, 255}, {0, 0, 0, 255}, 0, 0, 0, 0});
      ASSERT_EQ(Draw3D_Polygon(occluder.data(), 4, -1, 0), 0);
      ASSERT_EQ(ShadowMap_EndSetup(), 0);
      ASSERT_EQ(ShadowMap_SetUse(0, handle), 0);
    }
    ~ShadowMap() {
      if (handle <= 0) return;
      ShadowMap_SetUse(0, -1);
      Handle_Delete(handle);
    }
  };
};

// Lights of the given kinds (3 directional, 2 spot, 1 point, in the order the front end hands
// them over) made through the front end and handed to the device; their handles.
std::vector<int> ApplyLights(std::initializer_list<int> kinds) {
  std::vector<LightParams> lights;
  for (int kind : kinds)
    lights.push_back(LightOf(kind, {32, 32, -60}, {0, 0, 1}, 1000.0f, 1.0f, 0, 0, 0.6f, 1.2f));
  std::vector<int> handles;
  UseOnlyLights(lights.data(), static_cast<int>(lights.size()), &handles);
  EXPECT_EQ(Light_ApplyToDevice(), 0);
  return handles;
}

// The entries the choice makes of the front end's state once the front end's 3-D polygon call has
// prepared a draw with it; that draw bound them.
D3D11Normal3DChoice ChooseAfterADraw() {
  const Vertex3D triangle[3] = {
      {4, 4, 20, 0, 0, -1, {255, 0, 0, 255}, {0, 0, 0, 255}, 0, 0, 0, 0},
      {20, 4, 20, 0, 0, -1, {255, 0, 0, 255}, {0, 0, 0, 255}, 0, 0, 0, 0},
      {4, 20, 20, 0, 0, -1, {255, 0, 0, 255}, {0, 0, 0, 255}, 0, 0, 0, 0},
  };
  EXPECT_EQ(Draw3D_Polygon(triangle, 1, -1, 0), 0);
  const D3D11Normal3DChoice choice = Graphics_D3D11_Normal3D_Choose();
  EXPECT_EQ(g_D3D11StateCache.vertexShader, g_D3D11BaseShaders.normal3DVertex[choice.vertexEntry]);
  EXPECT_EQ(g_D3D11StateCache.pixelShader, g_D3D11BaseShaders.normal3DPixel[choice.pixelEntry]);
  return choice;
}

TEST_F(D3D11Normal3D, ChoosesTheEntriesOfTheState) {
  D3D11StateCache& cache = g_D3D11StateCache;
  GraphicsSystemState& gs = g_GraphicsSystem;
  // Lighting off, linear fog on, blend mode 0 onto the screen (no alpha), no texture.
  ASSERT_EQ(DrawState_SetBlendMode(0, 255), 0);
  ASSERT_EQ(DrawState_SetAlphaTest(-1, 0), 0);
  ASSERT_EQ(Light_SetLightingEnable(0), 0);
  ASSERT_EQ(DrawState_SetFogEnable(1), 0);
  ASSERT_EQ(DrawState_SetFogMode(3), 0);
  D3D11Normal3DChoice choice = ChooseAfterADraw();
  EXPECT_EQ(choice.vertexEntry, D3D11Normal3D_UnlitVertex + 3);
  EXPECT_EQ(choice.pixelEntry, D3D11Normal3D_UnlitPixel + 0);
  // Fog off counts as mode 0; the alpha test picks the odd pixel entry.
  ASSERT_EQ(DrawState_SetFogEnable(0), 0);
  ASSERT_EQ(DrawState_SetAlphaTest(D3D11_COMPARISON_GREATER_EQUAL, 16), 0);
  choice = ChooseAfterADraw();
  EXPECT_EQ(choice.vertexEntry, D3D11Normal3D_UnlitVertex);
  EXPECT_EQ(choice.pixelEntry, D3D11Normal3D_UnlitPixel + 1);
  // Blend mode 3 takes the class of mode 16.
  ASSERT_EQ(DrawState_SetBlendMode(3, 255), 0);
  choice = ChooseAfterADraw();
  EXPECT_EQ(choice.pixelEntry, D3D11Normal3D_UnlitPixel + D3D11BlendPresetTable[16].pixelClass * 2 + 1);
  // Both back: the even entry of blend mode 0's class again.
  ASSERT_EQ(DrawState_SetBlendMode(0, 255), 0);
  ASSERT_EQ(DrawState_SetAlphaTest(-1, 0), 0);
  EXPECT_EQ(ChooseAfterADraw().pixelEntry, D3D11Normal3D_UnlitPixel + 0);

  // A shadow map in use in slot 0.
  const int map = ShadowMap_Create(kSize, kSize, 32);
  ASSERT_GT(map, 0);
  ASSERT_EQ(ShadowMap_SetUse(0, map), 0);
  EXPECT_EQ(gs.shadowMapSlotCount, 1);
  // Lit: lights 0-2 directional, spot, point (L3 and M3 from the tables), exp2 fog, shadow maps.
  ASSERT_EQ(Light_SetLightingEnable(1), 0);
  ASSERT_EQ(DrawState_SetFogEnable(1), 0);
  ASSERT_EQ(DrawState_SetFogMode(2), 0);
  std::vector<int> handles = ApplyLights({3, 2, 1});
  ASSERT_EQ(handles.size(), 3u);
  const D3D11LightComboTables& combos = g_D3D11LightCombos;
  const int l3 = combos.threeLights[(3 * 4 + 2) * 4 + 1];
  const int m3 = combos.threeMerged[(2 * 3 + 1) * 3 + 1];
  EXPECT_EQ(m3, combos.threeMerged[(2 * 3 + 1) * 3 + 1]);
  choice = Graphics_D3D11_Normal3D_Choose();
  EXPECT_EQ(choice.vertexEntry, D3D11Normal3D_PerVertexVertex + (1 * 4 + 2) * 20 + l3);
  EXPECT_EQ(choice.pixelEntry, D3D11Normal3D_PerVertexPixel + ((1 * 10 + m3) * 7 + 0) * 2 + 0);
  // A disabled light counts as none.
  ASSERT_EQ(Light_SetEnable(handles[2], 0), 0);
  ASSERT_EQ(Light_ApplyToDevice(), 0);
  EXPECT_EQ(cache.lightEnable[2], 0);
  choice = Graphics_D3D11_Normal3D_Choose();
  EXPECT_EQ(choice.vertexEntry,
            D3D11Normal3D_PerVertexVertex + (1 * 4 + 2) * 20 + combos.threeLights[(3 * 4 + 2) * 4 + 0]);

  // Four lights applied: per-pixel, by the six-light number; only while both entries have code.
  handles = ApplyLights({3, 3, 2, 1});
  ASSERT_EQ(handles.size(), 4u);
  EXPECT_EQ(gs.transform.lights.deviceCount, 4);
  const int l6 = combos.sixLights[((((3 * 4 + 3) * 4 + 2) * 4 + 1) * 4 + 0) * 4 + 0];
  const int perPixelVertex = D3D11Normal3D_PerPixelVertex + 1 * 4 + 2;
  const int perPixelPixel = D3D11Normal3D_PerPixelPixel + ((1 * 84 + l6) * 7 + 0) * 2 + 0;
  choice = Graphics_D3D11_Normal3D_Choose();
  EXPECT_EQ(choice.vertexEntry, perPixelVertex);
  EXPECT_EQ(choice.pixelEntry, perPixelPixel);
  D3D11ShaderCode* codes = const_cast<D3D11ShaderCode*>(Graphics_D3D11_Normal3DCodes());
  for (int entry : {perPixelVertex, perPixelPixel}) {
    SCOPED_TRACE(entry);
    const D3D11ShaderCode saved = codes[entry];
    codes[entry].size = 0;
    choice = Graphics_D3D11_Normal3D_Choose();
    EXPECT_GE(choice.vertexEntry, D3D11Normal3D_PerVertexVertex);
    EXPECT_GE(choice.pixelEntry, D3D11Normal3D_PerVertexPixel);
    codes[entry] = saved;
  }
  // Three lights applied: per-vertex although the per-pixel codes exist.
  ASSERT_EQ(Light_SetEnable(handles[3], 0), 0);
  ASSERT_EQ(Light_ApplyToDevice(), 0);
  EXPECT_EQ(gs.transform.lights.deviceCount, 3);
  choice = Graphics_D3D11_Normal3D_Choose();
  EXPECT_GE(choice.vertexEntry, D3D11Normal3D_PerVertexVertex);

  // Drawing into a shadow map wins over everything.
  ASSERT_EQ(ShadowMap_BeginSetup(map), 0);
  ASSERT_EQ(DrawState_SetAlphaTest(D3D11_COMPARISON_GREATER_EQUAL, 16), 0);
  choice = ChooseAfterADraw();
  EXPECT_EQ(choice.vertexEntry, D3D11Normal3D_ShadowVertex);
  EXPECT_EQ(choice.pixelEntry, D3D11Normal3D_ShadowPixel + 1);
  ASSERT_EQ(ShadowMap_EndSetup(), 0);
  ASSERT_EQ(DrawState_SetAlphaTest(-1, 0), 0);
  ASSERT_EQ(ShadowMap_SetUse(0, -1), 0);
  EXPECT_EQ(Handle_Delete(map), 0);
}

TEST_F(D3D11Normal3D, EveryEntryTheChoiceCanSelectIsMade) {
  const D3D11ShaderCode* codes = Graphics_D3D11_Normal3DCodes();
  int made = 0;
  for (int entry = 0; entry < D3D11Normal3DPackEntries; ++entry) {
    SCOPED_TRACE(entry);
    ASSERT_NE(codes[entry].size, 0);
    if (Graphics_D3D11_Normal3D_IsVertexEntry(entry)) {
      TestSupport::D3D11Released<ID3D11VertexShader> shader;
      EXPECT_EQ(D3D11Dev_CreateVertexShader(codes[entry].code, codes[entry].size, nullptr, &shader.object),
                S_OK);
      made += shader.object != nullptr;
    } else {
      TestSupport::D3D11Released<ID3D11PixelShader> shader;
      EXPECT_EQ(D3D11Dev_CreatePixelShader(codes[entry].code, codes[entry].size, nullptr, &shader.object),
                S_OK);
      made += shader.object != nullptr;
    }
  }
  EXPECT_EQ(made, D3D11Normal3DPackEntries);
}

TEST_F(D3D11Normal3D, SetupMakesEachObjectOnceAndBindsIt) {
  D3D11StateCache& cache = g_D3D11StateCache;
  // Unlit without fog; no 3-D draw has been made.
  ASSERT_EQ(Light_SetLightingEnable(0), 0);
  ASSERT_EQ(DrawState_SetFogEnable(0), 0);
  EXPECT_EQ(g_D3D11DrawParams.texture, nullptr);
  const int before = g_GraphicsApi.liveCounts[D3D11Object_VertexShader];
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  const D3D11Normal3DChoice choice = Graphics_D3D11_Normal3D_Choose();
  EXPECT_EQ(cache.vertexShader, g_D3D11BaseShaders.normal3DVertex[choice.vertexEntry]);
  EXPECT_EQ(cache.pixelShader, g_D3D11BaseShaders.normal3DPixel[choice.pixelEntry]);
  EXPECT_EQ(cache.vertexShaderIsLibrarys, 0);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_VertexShader], before + 1);
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_VertexShader], before + 1);
  // The base shaders' release takes the 3-D objects with it.
  Graphics_D3D11_ReleaseBaseShaders();
  EXPECT_EQ(g_D3D11BaseShaders.normal3DVertex[choice.vertexEntry], nullptr);
  EXPECT_EQ(g_D3D11BaseShaders.normal3DPixel[choice.pixelEntry], nullptr);
}

TEST_F(D3D11Normal3D, LitTrianglesDrawTheirScenes) {
  for (const Scene& scene : kScenes) {
    SCOPED_TRACE(scene.name);
    const std::vector<uint32_t> pixels = Draw(scene);
    // Outside the triangle the clear colour stays; inside it is drawn.
    EXPECT_EQ(pixels[kSize * kSize - 1], 0u);
    EXPECT_NE(pixels[30 * kSize + 20], 0u);
    EXPECT_TRUE(TestSupport::WritePicture("DV_D3D11_NORMAL3D_FOLDER", scene.name, pixels));
  }
}

}  // namespace
