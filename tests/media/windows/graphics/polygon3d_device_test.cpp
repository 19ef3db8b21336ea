// The front end's 3-D polygon call on Wine's Direct3D 11 and Direct3D 9 devices: a triangle in
// world space drawn through the front end's matrices, unlit in its vertex colour, lit by one
// directional light of the front end, or textured by nothing for an invalid graph; read back from
// the screen, the same on both devices. With DV_SHADOW_PICTURES_FOLDER set the shadow-mapped
// screen is written there as 0x00RRGGBB words for polygon3d_device_test.py, which compares it
// with numpy's picture of the scene.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/transform.h"
#include "media/model/matrix_math.h"
#include "media/system/system_core.h"
#include "tests/support/d3d11_test_target.h"
#include "tests/support/d3d9_target_pixels.h"
#include "tests/support/front_end_scene.h"
#include "tests/support/renderer_session.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/shared_library_start.h"

namespace {

using namespace DiVod;
using TestSupport::Renderer;

constexpr int kWidth = 320, kHeight = 240;

// What a fresh start leaves of the 3-D settings the cases change.
struct Fresh3D {
  DrawSettingsSnapshot drawState;  // matrices, projection, draw target and area
  CameraState camera;
  DrawSettingsBlock settings;  // fog, material colour sources, specular, global ambient
  MaterialParams material;
  int lighting = 1, defaultLightEnabled = 1;
};

Fresh3D& FreshState() {
  static Fresh3D fresh;
  return fresh;
}

int DefaultLightEnabled() {
  const LightState& lights = g_GraphicsSystem.transform.lights;
  for (const LightRecord* light : lights.slots)
    if (light != nullptr && light->handle == lights.defaultLight) return light->enabled;
  return -1;
}

// The cases of a renderer share one start; each gives back its lights, the material, fog, camera
// and matrices of a fresh start (its shadow maps it deletes itself).
class Polygon3DOnDevices : public ::testing::TestWithParam<Renderer> {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedLibrary(
        std::string("polygon3d_device_test/") + std::to_string(GetParam()),
        [] {
          const ::testing::AssertionResult started =
              TestSupport::StartLibraryOn(GetParam(), kWidth, kHeight, "polygon3d_device_test");
          if (started) {
            Fresh3D& fresh = FreshState();
            DrawState_Save(&fresh.drawState);
            fresh.camera = g_GraphicsSystem.transform.camera;
            fresh.settings = g_GraphicsSystem.drawSettings;
            DrawState_GetMaterial(&fresh.material);
            fresh.lighting = g_GraphicsSystem.transform.lights.lightingDisabled ? 0 : 1;
            fresh.defaultLightEnabled = DefaultLightEnabled();
          }
          return started;
        },
        TestSupport::FreshBackScreen));
  }
  void TearDown() override {
    if (System_State().started == 1 && !TestSupport::SharedStartKey().empty()) GiveBack();
    TestSupport::LeaveSharedLibrary();
  }
  static void GiveBack() {
    const Fresh3D& fresh = FreshState();
    ShadowMap_SetUse(0, -1);
    Light_DeleteAll();
    Light_SetEnable(g_GraphicsSystem.transform.lights.defaultLight, fresh.defaultLightEnabled);
    Light_SetLightingEnable(fresh.lighting);
    DrawState_SetMaterial(&fresh.material);
    const DrawSettingsBlock& s = fresh.settings;
    DrawState_SetGlobalAmbient(s.globalAmbient[0], s.globalAmbient[1], s.globalAmbient[2], s.globalAmbient[3]);
    DrawState_SetMaterialColorSources(s.materialDiffuse, s.materialSpecular);
    DrawState_SetSpecularEnable(s.specularOff ? 0 : 1);
    DrawState_SetFogMode(s.fogMode);
    DrawState_SetFogColor(s.fogColor);
    DrawState_SetFogStartEnd(s.fogStart, s.fogEnd);
    DrawState_SetFogDensity(s.fogDensity);
    DrawState_SetFogEnable(s.fogEnable);
    DrawState_Restore(&fresh.drawState);
    g_GraphicsSystem.transform.camera = fresh.camera;
    DrawSettingsSnapshot now;
    DrawState_Save(&now);
    EXPECT_EQ(std::memcmp(&now, &fresh.drawState, sizeof(now)), 0) << "the draw state of a fresh start";
  }
};

// The screen's pixels with depth: x / 160 - 1, 1 - y / 120, z / 100.
void PixelProjection() { ASSERT_TRUE(TestSupport::UsePixelProjection(kWidth, kHeight)); }

bool Near(uint32_t pixel, int red, int green, int blue) {
  return std::abs(static_cast<int>(pixel >> 16 & 0xFF) - red) <= 3 &&
         std::abs(static_cast<int>(pixel >> 8 & 0xFF) - green) <= 3 &&
         std::abs(static_cast<int>(pixel & 0xFF) - blue) <= 3;
}

TEST_P(Polygon3DOnDevices, ATriangleIsDrawnUnlitAndLitThroughTheFrontEnd) {
  const Vertex3D triangle[3] = {
      {10, 10, 20, 0, 0, -1, {200, 100, 50, 255}, {0, 0, 0, 255}, 0, 0, 0, 0},
      {200, 10, 20, 0, 0, -1, {200, 100, 50, 255}, {0, 0, 0, 255}, 0, 0, 0, 0},
      {10, 200, 20, 0, 0, -1, {200, 100, 50, 255}, {0, 0, 0, 255}, 0, 0, 0, 0},
  };
  EXPECT_EQ(Draw3D_Polygon(triangle, 1, 0x12345, 0), -1) << "no such graph";
  struct Case {
    const char* name;
    int lighting;
    int red, green, blue;
  };
  // Lit: the vertex colour as the diffuse colour, half a white light straight on, nothing else.
  const Case cases[] = {{"unlit: the vertex colour", 0, 200, 100, 50}, {"lit", 1, 100, 50, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawScreen_ClearAll();
    PixelProjection();
    ASSERT_EQ(Light_DeleteAll(), 0);
    ASSERT_EQ(Light_SetEnable(g_GraphicsSystem.transform.lights.defaultLight, 0), 0);
    const int light = Light_CreateDirectional({0, 0, 1});
    ASSERT_GE(light, 0);
    ASSERT_EQ(Light_SetDiffuse(light, {0.5f, 0.5f, 0.5f, 1.0f}), 0);
    ASSERT_EQ(Light_SetAmbient(light, {0, 0, 0, 0}), 0);
    ASSERT_EQ(Light_SetSpecular(light, {0, 0, 0, 0}), 0);
    ASSERT_EQ(Light_SetLightingEnable(c.lighting), 0);
    ASSERT_EQ(DrawState_SetGlobalAmbient(0, 0, 0, 0), 0);
    MaterialParams material = {};
    material.diffuse = {1, 1, 1, 1};
    ASSERT_EQ(DrawState_SetMaterial(&material), 0);
    ASSERT_EQ(DrawState_SetMaterialColorSources(0, 0), 0);
    ASSERT_EQ(DrawState_SetSpecularEnable(0), 0);
    ASSERT_EQ(Draw3D_Polygon(triangle, 1, -1, 0), 0);
    const std::vector<uint32_t> pixels = TestSupport::ReadLockedScreen(kWidth, kHeight);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    const uint32_t inside = pixels[50 * kWidth + 50];
    EXPECT_TRUE(Near(inside, c.red, c.green, c.blue)) << std::hex << inside;
    EXPECT_EQ(pixels[220 * kWidth + 300], 0u) << "outside the triangle";
  }
  ASSERT_EQ(Light_SetLightingEnable(1), 0);
}

// Two squares facing up, white: the ground at y = 0 and a smaller board above it at y = 50.
std::vector<Vertex3D> GroundAndBoard() {
  std::vector<Vertex3D> vertices;
  const auto square = [&](float half, float y) {
    const float corners[6][2] = {{-half, -half}, {half, -half}, {-half, half},
                                 {half, -half},  {half, half},  {-half, half}};
    for (const auto& c : corners)
      vertices.push_back(Vertex3D{c[0], y, c[1], 0, 1, 0, {255, 255, 255, 255}, {0, 0, 0, 255}, 0, 0, 0, 0});
  };
  square(100, 0);
  square(30, 50);
  return vertices;
}

// One white directional light straight down (diffuse 0.6, ambient 0.2), a white material, the
// camera above and in front of the scene.
void LightFromAbove() {
  ASSERT_EQ(Camera_SetPositionTargetUp({0, 300, -300}, {0, 0, 0}, {0, 1, 0}), 0);
  ASSERT_EQ(Light_DeleteAll(), 0);
  ASSERT_EQ(Light_SetEnable(g_GraphicsSystem.transform.lights.defaultLight, 0), 0);
  const int light = Light_CreateDirectional({0, -1, 0});
  ASSERT_GE(light, 0);
  ASSERT_EQ(Light_SetDiffuse(light, {0.6f, 0.6f, 0.6f, 1.0f}), 0);
  ASSERT_EQ(Light_SetAmbient(light, {0.2f, 0.2f, 0.2f, 1.0f}), 0);
  ASSERT_EQ(Light_SetSpecular(light, {0, 0, 0, 0}), 0);
  ASSERT_EQ(Light_SetLightingEnable(1), 0);
  ASSERT_EQ(DrawState_SetGlobalAmbient(0, 0, 0, 0), 0);
  MaterialParams material = {};
  material.diffuse = material.ambient = {1, 1, 1, 1};
  ASSERT_EQ(DrawState_SetMaterial(&material), 0);
  ASSERT_EQ(DrawState_SetMaterialColorSources(0, 0), 0);
  ASSERT_EQ(DrawState_SetSpecularEnable(0), 0);
}

// A size x size map of the scene from the light over the ground's square, its depth range the
// heights 60 (near) to -1 (far), left in its set-up; the map's handle.
int BeginBoardShadowMap(const std::vector<Vertex3D>& scene, int size = 256) {
  const int map = TestSupport::BeginShadowMap(size, {0, -1, 0}, {-100, -1, -100}, {100, 60, 100});
  EXPECT_GT(map, 0);
  EXPECT_EQ(Draw3D_Polygon(scene.data(), static_cast<int>(scene.size() / 3), -1, 0), 0);
  return map;
}

class ShadowMapDepthOnD3D9 : public Polygon3DOnDevices {};

// The depth words of the map in its set-up, read from the device's bound target, rows first.
std::vector<uint32_t> ReadShadowMapWords(Renderer renderer, int size) {
  DrawBatch_Flush();
  if (renderer == TestSupport::kD3D9) return TestSupport::ReadD3D9TargetWords(size, size);
  return TestSupport::D3D11TextureWords(g_D3D11StateCache.renderTargets[0]);
}

float WordDepth(uint32_t word) {
  float value;
  std::memcpy(&value, &word, sizeof(value));
  return value;
}

// Direct3D 9 draws polygons into a shadow map through its own shaders, which write the depth (the
// fixed-function stages would write the lit colour, the same for board and ground); the draws
// after the set-up are lit by the fixed-function stages again.
TEST_P(ShadowMapDepthOnD3D9, DrawingIntoAShadowMapStoresTheDepth) {
  const std::vector<Vertex3D> scene = GroundAndBoard();
  LightFromAbove();
  const int map = BeginBoardShadowMap(scene);
  ASSERT_GT(map, 0);
  const std::vector<uint32_t> words = TestSupport::ReadD3D9TargetWords(256, 256);
  ASSERT_EQ(ShadowMap_EndSetup(), 0);
  ASSERT_EQ(words.size(), 256u * 256u);
  const auto depth = [&](int x, int y) { return WordDepth(words[y * 256 + x]); };
  struct Spot {
    const char* name;
    int x, y;
    float depth;  // (60 - height) / 61
  };
  const Spot spots[] = {{"the board", 128, 128, 10.0f / 61}, {"the ground", 20, 20, 60.0f / 61},
                        {"the ground", 236, 128, 60.0f / 61}};
  for (const Spot& spot : spots) {
    SCOPED_TRACE(spot.name);
    EXPECT_NEAR(depth(spot.x, spot.y), spot.depth, 0.01f) << spot.x << "," << spot.y;
  }
  DrawScreen_ClearAll();
  ASSERT_EQ(Draw3D_Polygon(scene.data(), static_cast<int>(scene.size() / 3), -1, 0), 0);
  const std::vector<uint32_t> pixels = TestSupport::ReadLockedScreen(kWidth, kHeight);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  const Vec3D board = Transform_WorldToScreenD({0, 50, 0});
  const uint32_t pixel = pixels[static_cast<int>(board.y) * kWidth + static_cast<int>(board.x)];
  EXPECT_TRUE(Near(pixel, 204, 204, 204)) << std::hex << pixel;
  EXPECT_EQ(Handle_Delete(map), 0);
}

// A 512 x 512 map on the 320 x 240 screen is drawn into whole: the board at its middle reaches the
// rows and columns past the screen's size, and the ground its far corner.
TEST_P(Polygon3DOnDevices, TheWholeMapIsDrawnInto) {
  constexpr int kSize = 512;
  const std::vector<Vertex3D> scene = GroundAndBoard();
  LightFromAbove();
  const int map = BeginBoardShadowMap(scene, kSize);
  ASSERT_GT(map, 0);
  int area[4] = {};
  DrawState_GetDrawArea(area);
  EXPECT_EQ(area[2], kSize) << "the draw area's right";
  EXPECT_EQ(area[3], kSize) << "the draw area's bottom";
  const std::vector<uint32_t> words = ReadShadowMapWords(GetParam(), kSize);
  ASSERT_EQ(ShadowMap_EndSetup(), 0);
  ASSERT_EQ(words.size(), static_cast<size_t>(kSize) * kSize);
  struct Spot {
    const char* name;
    int x, y;
    float depth;  // (60 - height) / 61
  };
  // The board covers the middle 154 x 154 pixels (its 60 of the ground's 200 units).
  const Spot spots[] = {{"the board's middle", 256, 256, 10.0f / 61},
                        {"the board below the screen's rows", 300, 300, 10.0f / 61},
                        {"the board right of the screen's columns", 328, 200, 10.0f / 61},
                        {"the board below the screen, within its columns", 200, 328, 10.0f / 61},
                        {"the ground's far corner", 500, 500, 60.0f / 61},
                        {"the ground's near corner", 12, 12, 60.0f / 61},
                        {"the ground right of the screen", 500, 12, 60.0f / 61}};
  for (const Spot& spot : spots) {
    SCOPED_TRACE(spot.name);
    EXPECT_NEAR(WordDepth(words[spot.y * kSize + spot.x]), spot.depth, 0.01f) << spot.x << "," << spot.y;
  }
  EXPECT_EQ(Handle_Delete(map), 0);
}

// The board's shadow, drawn into a shadow map from the light and read when the 3-D polygons are
// drawn with the map in use, on both devices: ground under the board keeps only the ambient
// light, ground beside it and the board itself are fully lit.
TEST_P(Polygon3DOnDevices, TheBoardShadowsTheGroundBelowIt) {
  const std::vector<Vertex3D> scene = GroundAndBoard();
  const int polygons = static_cast<int>(scene.size() / 3);
  LightFromAbove();
  const int map = BeginBoardShadowMap(scene);
  ASSERT_GT(map, 0);
  ASSERT_EQ(ShadowMap_EndSetup(), 0);

  ASSERT_EQ(ShadowMap_SetUse(0, map), 0);
  DrawScreen_ClearAll();
  ASSERT_EQ(Draw3D_Polygon(scene.data(), polygons, -1, 0), 0);
  const std::vector<uint32_t> pixels = TestSupport::ReadLockedScreen(kWidth, kHeight);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  EXPECT_TRUE(TestSupport::WritePicture(
      "DV_SHADOW_PICTURES_FOLDER",
      GetParam() == TestSupport::kD3D9 ? "d3d9_board_shadow" : "d3d11_board_shadow", pixels));
  struct Spot {
    const char* name;
    Vec3D place;
    int level;  // 255 x (ambient, plus the diffuse light where lit)
  };
  const Spot spots[] = {{"ground in the shadow", {0, 0, -20}, 51},
                        {"ground beside it", {0, 0, -80}, 204},
                        {"the board", {0, 50, 0}, 204}};
  for (const Spot& spot : spots) {
    SCOPED_TRACE(spot.name);
    const Vec3D screen = Transform_WorldToScreenD(spot.place);
    const int x = static_cast<int>(screen.x), y = static_cast<int>(screen.y);
    ASSERT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << x << "," << y;
    const uint32_t pixel = pixels[y * kWidth + x];
    EXPECT_TRUE(Near(pixel, spot.level, spot.level, spot.level)) << std::hex << pixel;
  }
  ASSERT_EQ(ShadowMap_SetUse(0, -1), 0);
  EXPECT_EQ(Handle_Delete(map), 0);
}

// With a shadow map in use Direct3D 9 lights the polygons on the processor: a map that shadows
// nothing leaves the picture the fixed-function stages draw without one, for every kind of light,
// specular light, the material's colour sources and the fog modes. A start of its own: the picture
// compared is the one the fixed-function stages of a fresh device draw.
class ShadowMapLeavesTheLightingOnD3D9 : public Polygon3DOnDevices {
 protected:
  void SetUp() override {
    TestSupport::EndSharedLibrary();
    Polygon3DOnDevices::SetUp();
  }
  void TearDown() override {
    Polygon3DOnDevices::TearDown();
    TestSupport::EndSharedLibrary();
  }
};

struct LightingCase {
  const char* name;
  LightParams light;
  int specular;
  int diffuseFromMaterial;
  int fogMode;  // 0 none, 1 exp, 2 exp2, 3 linear
};

// The case's light alone, the material and fog set, and the triangle drawn; the top-left 64 x 64
// pixels.
std::vector<uint32_t> DrawLitTriangle(const LightingCase& c) {
  DrawScreen_ClearAll();
  PixelProjection();
  EXPECT_EQ(Light_DeleteAll(), 0);
  EXPECT_EQ(Light_SetEnable(g_GraphicsSystem.transform.lights.defaultLight, 0), 0);
  EXPECT_GE(TestSupport::MakeFrontEndLight(c.light), 0);
  EXPECT_EQ(Light_SetLightingEnable(1), 0);
  EXPECT_TRUE(TestSupport::SetSceneMaterialAndFog(c.fogMode, 0.03f));
  EXPECT_EQ(DrawState_SetMaterialColorSources(c.diffuseFromMaterial, 1), 0);
  EXPECT_EQ(DrawState_SetSpecularEnable(c.specular), 0);
  const Vertex3D triangle[3] = {
      {4, 4, 20, 0, 0, -1, {255, 0, 0, 255}, {40, 40, 40, 255}, 0, 0, 0, 0},
      {60, 8, 40, 0.3f, 0.2f, -1, {0, 255, 0, 255}, {40, 40, 40, 255}, 0, 0, 0, 0},
      {10, 60, 30, -0.4f, 0.3f, -1, {0, 0, 255, 255}, {40, 40, 40, 255}, 0, 0, 0, 0},
  };
  EXPECT_EQ(Draw3D_Polygon(triangle, 1, -1, 0), 0);
  const std::vector<uint32_t> screen = TestSupport::ReadLockedScreen(kWidth, kHeight);
  std::vector<uint32_t> corner;
  for (int y = 0; y < 64 && !screen.empty(); ++y)
    corner.insert(corner.end(), screen.begin() + y * kWidth, screen.begin() + y * kWidth + 64);
  return corner;
}

// Two 64 x 64 pictures differ by no more than 3 in any channel of any pixel.
void ExpectSamePicture(const std::vector<uint32_t>& picture, const std::vector<uint32_t>& expected) {
  ASSERT_EQ(picture.size(), expected.size());
  int worst = 0, at = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int error =
          std::abs(static_cast<int>(picture[i] >> shift & 0xFF) - static_cast<int>(expected[i] >> shift & 0xFF));
      if (error > worst) {
        worst = error;
        at = static_cast<int>(i);
      }
    }
  }
  EXPECT_LE(worst, 3) << "at " << at % 64 << "," << at / 64 << std::hex << ": " << picture[at] << " against "
                      << expected[at];
}

TEST_P(ShadowMapLeavesTheLightingOnD3D9, AMapThatShadowsNothingKeepsTheFixedFunctionPicture) {
  using TestSupport::LightOf;
  const LightParams kHalfSun = LightOf(3, {0, 0, 0}, {0.3f, -0.5f, 1.0f}, 0, 1, 0, 0, 0, 0, 1, 0.5f);
  const LightingCase cases[] = {
      {"directional, specular", kHalfSun, 1, 1, 0},
      {"point within its range", LightOf(1, {32, 32, 0}, {0, 0, 1}, 50, 0.5f, 0.01f, 0.0002f, 0, 0, 1, 0.5f),
       1, 1, 0},
      {"spot cone", LightOf(2, {32, 32, -60}, {0, 0, 1}, 1000, 1, 0, 0, 0.6f, 1.2f, 2.0f, 0.5f), 0, 1, 0},
      {"vertex colours as the diffuse", kHalfSun, 0, 0, 0},
      {"linear fog", kHalfSun, 0, 1, 3},
      {"exp2 fog", kHalfSun, 1, 1, 2},
  };
  // Far depth everywhere over the whole scene.
  const int map = TestSupport::BeginShadowMap(64, {0, 0, 1}, {-1000, -1000, -1000}, {1000, 1000, 1000});
  ASSERT_GT(map, 0);
  ASSERT_EQ(ShadowMap_EndSetup(), 0);
  std::vector<uint32_t> firstFixedFunction;
  for (const LightingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> fixedFunction = DrawLitTriangle(c);
    if (&c == &cases[0]) firstFixedFunction = fixedFunction;
    ASSERT_EQ(ShadowMap_SetUse(0, map), 0);
    const std::vector<uint32_t> applied = DrawLitTriangle(c);
    ASSERT_EQ(ShadowMap_SetUse(0, -1), 0);
    ASSERT_EQ(fixedFunction.size(), 64u * 64u);
    ASSERT_EQ(applied.size(), fixedFunction.size());
    EXPECT_NE(fixedFunction[30 * 64 + 20], 0u) << "the triangle is drawn";
    ExpectSamePicture(applied, fixedFunction);
  }

  // Specular light right after a draw without it, which the stages drew through a pixel shader
  // (the shadow map's draw leaves the stages to be built again): the stages alone add the specular
  // sum, no pixel shader may stay bound. The picture is the fresh device's, whose specular light
  // at pixel (5, 5) is the light's specular (0.3, 0.35, 0.4) times the material's 0.5 times
  // (N.H)^8 at the first corner, N (0, 0, -1), H halfway between the way to the light (-0.3, 0.5,
  // -1) and the way to the eye (-4, -4, -20), N.H 0.963: 255 x (0.1109, 0.1294, 0.1479); with the
  // other corners' (0.6, 0.7, 0.8) and (8.4, 9.8, 11.2) weighted (0.967, 0.016, 0.017) at the
  // pixel, (27.5, 32.1, 36.7) above the picture without specular light.
  SCOPED_TRACE("specular light after a draw without it");
  LightingCase matt = cases[0];
  matt.specular = 0;
  const std::vector<uint32_t> without = DrawLitTriangle(matt);
  const std::vector<uint32_t> again = DrawLitTriangle(cases[0]);
  ExpectSamePicture(again, firstFixedFunction);
  ASSERT_EQ(without.size(), firstFixedFunction.size());
  const uint32_t shining = firstFixedFunction[5 * 64 + 5], plain = without[5 * 64 + 5];
  // The whole light there: the material's emissive (0.05, 0, 0.1), its ambient (0.2, 0.3, 0.4)
  // times the global ambient 0.1 and the light's ambient (0.1, 0.125, 0.15), its diffuse (0.8, 0.6,
  // 0.4) times the light's (0.5, 0.45, 0.4) times N.L 0.864 at the first corner, 255 x (0.4355,
  // 0.3007, 0.3382), (123.0, 84.8, 91.0) and (106.7, 73.7, 84.5) at the others, weighted, plus the
  // specular light.
  EXPECT_TRUE(Near(shining, 138, 109, 123)) << std::hex << shining;
  const float specular[3] = {27.5f, 32.1f, 36.7f};
  for (int k = 0; k < 3; ++k) {
    const int shift = 16 - 8 * k;
    EXPECT_NEAR(static_cast<int>(shining >> shift & 0xFF) - static_cast<int>(plain >> shift & 0xFF), specular[k],
                3.0f)
        << "channel " << k << std::hex << ": " << shining << " against " << plain;
  }
  ASSERT_EQ(DrawState_SetFogEnable(0), 0);
  EXPECT_EQ(Handle_Delete(map), 0);
}

INSTANTIATE_TEST_SUITE_P(Apis, ShadowMapLeavesTheLightingOnD3D9, ::testing::Values(TestSupport::kD3D9),
                         TestSupport::RendererName);
INSTANTIATE_TEST_SUITE_P(Apis, ShadowMapDepthOnD3D9, ::testing::Values(TestSupport::kD3D9),
                         TestSupport::RendererName);

// One suite per renderer, so that the cases of a renderer run one after another on its start.
INSTANTIATE_TEST_SUITE_P(Direct3D11, Polygon3DOnDevices, ::testing::Values(TestSupport::kD3D11),
                         TestSupport::RendererName);
INSTANTIATE_TEST_SUITE_P(Direct3D9, Polygon3DOnDevices, ::testing::Values(TestSupport::kD3D9),
                         TestSupport::RendererName);

}  // namespace
