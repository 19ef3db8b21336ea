// The fixture's quad drawn on Wine's Direct3D 11 device through one model shader family after
// another, its camera, projection, lights and per-pixel-lighting setting set through the graphics
// front end's calls: the special material kinds 3 to 8, one to three lights per pixel (a
// directional, a spot and a point light, with specular), both toon kinds, the second
// diffuse layer by each blend kind, a specular map, a normal map, the second toon kind's sphere
// map by each blend kind, the special output of the view-space normal, both toon kinds with
// their outline, and the quad lit per pixel and per vertex in the shadow of a square drawn into a
// shadow map through the front end's shadow-map calls. With DV_MODEL_FAMILY_PICTURES_FOLDER set each screen is written there as
// 0x00RRGGBB words for model_shader_families_test.py, which compares it with numpy's picture of
// the same case. A record the package leaves empty is logged once, however often it is chosen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/camera.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/transform.h"
#include "media/graphics/transform_state.h"
#include "media/model/model_backend.h"
#include "media/model/model_records.h"
#include "media/model/model_system.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/model/d3d11_model_shaders.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d11_test_target.h"
#include "tests/support/model_fixture.h"
#include "tests/support/renderer_session.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/source_folder.h"

namespace {

using namespace DiVod;

constexpr int kWidth = 320, kHeight = 240;
// The fixture's rigid quad: corners (+-0.5, +-0.5, 0), material diffuse (0.8, 0.6, 0.4).
constexpr int kQuadMesh = 4;
constexpr float kScale = 400.0f;

// The cases; model_shader_families_test.py holds the same table.
struct Case {
  const char* name;
  int materialType;
  int lights;  // 0: lighting off; 1 to 3: directional, then spot, then point light
  int pixelLighting;
  int secondLayer;  // 0: one diffuse texture or none; else the second layer's blend kind + 1
  int specularMap;  // 1: the fixture's plain texture is the specular map
  int normalMap;    // 1: the fixture's plain texture is the normal map
  // The plain texture as sphere map (the second toon kind, lit), blended by kind: 0 none, 1
  // multiplied, 2 added.
  int sphereMap = 0;
  int specialOutput = 0;  // 1: the model module's special output (the view-space normal as a colour)
  // An outline (toon kinds only): its width and minimum dot width; 0, 0: none. With a sphere map
  // or an outline the quad's normals lean outward and away from the camera: the sphere map then
  // changes across the quad, and the outline shows as a ring behind it.
  float outlineWidth = 0.0f, outlineDotWidth = 0.0f;
  // 1: the quad is drawn with a shadow map in use that holds the occluder square (kOccluder).
  int shadow = 0;
};

const Case kCases[] = {
    {"type3", 3, 1, 0, 0, 0, 0},           {"type4", 4, 1, 0, 0, 0, 0},
    {"type5", 5, 1, 0, 0, 0, 0},           {"type6", 6, 1, 0, 0, 0, 0},
    {"type7", 7, 1, 0, 0, 0, 0},           {"type8", 8, 1, 0, 0, 0, 0},
    {"pixel_lights_1", 0, 1, 1, 0, 0, 0},  {"pixel_lights_2", 0, 2, 1, 0, 0, 0},
    {"pixel_lights_3", 0, 3, 1, 0, 0, 0},  {"toon2_lit", 2, 2, 0, 0, 0, 0},
    {"toon2_pixel_lit", 2, 3, 1, 0, 0, 0}, {"toon2_unlit", 2, 0, 0, 0, 0, 0},
    {"layer_blend", 0, 0, 0, 1, 0, 0},     {"layer_add", 0, 0, 0, 2, 0, 0},
    {"layer_multiply", 0, 0, 0, 3, 0, 0},  {"layer_multiply2", 0, 0, 0, 4, 0, 0},
    {"layer_pixel_lit", 0, 1, 1, 2, 0, 0}, {"specular_map", 0, 1, 1, 0, 1, 0},
    {"toon1_lit", 1, 1, 0, 0, 0, 0},       {"toon1_pixel_lit", 1, 2, 1, 0, 0, 0},
    {"normal_map", 0, 1, 1, 0, 0, 1},
    {"toon2_sphere_add", 2, 2, 1, 0, 0, 0, 2},
    {"toon2_sphere_multiply", 2, 1, 0, 0, 0, 0, 1},
    {"special_output", 0, 1, 0, 0, 0, 0, 0, 1},
    {"special_output_normal_map", 0, 1, 1, 0, 0, 1, 0, 1},
    {"toon2_outline", 2, 0, 0, 0, 0, 0, 0, 0, 0.25f, 1e-6f},
    {"toon1_outline_dot_width", 1, 0, 0, 0, 0, 0, 0, 0, 0.001f, 0.06f},
    {"shadow_pixel_lit", 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {"shadow_vertex_lit", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
};

// The occluder: a square facing the camera, centre (x, y) and half size, at depth z, between the
// directional light and the quad; model_shader_families_test.py holds the same.
constexpr float kOccluder[4] = {40.0f, 20.0f, 50.0f, -200.0f};

// The outline's colour; model_shader_families_test.py holds the same.
constexpr float kOutlineColour[3] = {0.125f, 0.25f, 0.875f};

void SetLight(LightParams& p, int kind) {
  p = {};
  p.kind = kind;
  p.diffuse = {0.5f, 0.375f, 0.5f, 1.0f};
  p.specular = {0.375f, 0.375f, 0.375f, 1.0f};
  p.ambient = {0.0625f, 0.125f, 0.0625f, 1.0f};
  p.range = 5000.0f;
  p.attenuation0 = 1.0f;
  p.attenuation1 = 0.002f;
  if (kind == 3) {
    const float d = std::sqrt(0.3f * 0.3f + 0.5f * 0.5f + 1.0f);
    p.direction = {0.3f / d, -0.5f / d, 1.0f / d};
  } else if (kind == 2) {
    p.position = {-200.0f, 100.0f, -300.0f};
    const float d = std::sqrt(200.0f * 200.0f + 100.0f * 100.0f + 300.0f * 300.0f);
    p.direction = {200.0f / d, -100.0f / d, 300.0f / d};
    p.theta = 0.5f;
    p.phi = 1.0f;
    p.falloff = 1.0f;
  } else {
    p.position = {150.0f, 150.0f, -300.0f};
  }
}

class ModelShaderFamilies : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        TestSupport::StartLibraryOn(TestSupport::kD3D11, kWidth, kHeight, "model_shader_families_test"));
    started = true;
    fixture = TestSupport::LoadModelFixture();
    ASSERT_FALSE(fixture.frames.empty()) << "fixture missing: run tools/model/make_model_fixture.py";
    base = TestSupport::BuildModelBase(fixture);
    instance = TestSupport::BuildModelInstance(fixture, base);
    ASSERT_GE(instance, 0);
    ASSERT_EQ(MV1_SetupAllVertexBuffers(0), 0);
    const ModelBaseMesh* baseMesh = TestSupport::ModelRecord(instance)->meshes[kQuadMesh].baseMesh;
    for (int v = 0; v < baseMesh->vertexCount; ++v) {
      const float* record = baseMesh->frame->normals + 9 * Vertex(baseMesh, v)->normalIndex;
      fixtureNormals.insert(fixtureNormals.end(), record, record + 3);
    }
    // The fixture's two textures, point-sampled and clamped: 0 plain, 1 with alpha.
    ModelHandleData* record = TestSupport::ModelRecord(instance);
    for (int t = 0; t < 2; ++t) {
      const std::string path =
          TestSupport::SourceFolder() + "\\tests\\fixtures\\model\\" + (t == 0 ? "plain.png" : "alpha.png");
      ModelTexture& texture = record->textures[t];
      texture.overrideGraph = GraphHandle_LoadFile(path.c_str(), 0);
      ASSERT_GT(texture.overrideGraph, 0) << path;
      texture.useOverride = 1;
      texture.addressU = texture.addressV = D3D11_TEXTURE_ADDRESS_CLAMP;
      texture.filterMode = 0;
    }
  }
  void TearDown() override {
    if (started) Library_End();
  }

  // A shadow map seen from the directional light (SetLight) holding the occluder square alone, made
  // once; the map's clear is the far depth. The map is larger than the screen.
  int OccluderShadowMap() {
    if (shadowMap > 0) return shadowMap;
    const int map = ShadowMap_Create(512, 512, 32);
    EXPECT_GT(map, 0);
    if (map <= 0) return map;
    const float d = std::sqrt(0.3f * 0.3f + 0.5f * 0.5f + 1.0f);
    EXPECT_EQ(ShadowMap_SetLightDirection(map, {0.3f / d, -0.5f / d, 1.0f / d}), 0);
    EXPECT_EQ(ShadowMap_SetDrawArea(map, {-250, -250, -260}, {250, 250, 50}), 0);
    EXPECT_EQ(ShadowMap_BeginSetup(map), 0);
    GraphicsSystemState& g = g_GraphicsSystem;
    const int keptRed = g.backgroundRed;
    g.backgroundRed = 255;
    DrawScreen_ClearAll();
    g.backgroundRed = keptRed;
    const float x = kOccluder[0], y = kOccluder[1], half = kOccluder[2], z = kOccluder[3];
    // Both windings, whatever cull mode the model drawing left on the device.
    const float corners[12][2] = {{x - half, y - half}, {x + half, y + half}, {x + half, y - half},
                                  {x - half, y - half}, {x - half, y + half}, {x + half, y + half},
                                  {x - half, y - half}, {x + half, y - half}, {x + half, y + half},
                                  {x - half, y - half}, {x + half, y + half}, {x - half, y + half}};
    Vertex3D square[12];
    for (int v = 0; v < 12; ++v)
      square[v] = Vertex3D{corners[v][0], corners[v][1], z, 0, 0, -1, {255, 255, 255, 255}, {0, 0, 0, 255}, 0, 0, 0, 0};
    EXPECT_EQ(Draw3D_Polygon(square, 4, -1, 0), 0);
    EXPECT_EQ(ShadowMap_EndSetup(), 0);
    shadowMap = map;
    return map;
  }

  static const ModelMeshVertex* Vertex(const ModelBaseMesh* mesh, int v) {
    return reinterpret_cast<const ModelMeshVertex*>(static_cast<const uint8_t*>(mesh->vertices) +
                                                    static_cast<size_t>(v) * mesh->vertexStride);
  }

  // The quad's geometry for the case: with a normal map the tangent (1, 0, 0) and binormal
  // (0, 1, 0) beside each corner's normal; with a sphere map or an outline the normals
  // (+-0.5, +-0.5, sqrt(1/2)) by the signs of the corner's position, and the list's own triangles
  // as its outline. The vertex buffers are made again when it changes.
  void SetGeometry(const Case& c, ModelMesh& mesh) {
    const bool leaning = c.sphereMap != 0 || c.outlineWidth > 0.0f || c.outlineDotWidth > 0.0f;
    const int wanted = (c.normalMap ? 1 : 0) | (leaning ? 2 : 0);
    if (wanted == geometry) return;
    ModelBaseMesh* baseMesh = mesh.baseMesh;
    const auto* positions = static_cast<const uint8_t*>(baseMesh->frame->positions);
    for (int v = 0; v < baseMesh->vertexCount; ++v) {
      const ModelMeshVertex* vertex = Vertex(baseMesh, v);
      const auto* position = reinterpret_cast<const float*>(
          positions + static_cast<size_t>(vertex->positionIndex) * baseMesh->frame->positionStride);
      float* record = baseMesh->frame->normals + 9 * vertex->normalIndex;
      const float outward[3] = {position[0] > 0 ? 0.5f : -0.5f, position[1] > 0 ? 0.5f : -0.5f, 0.70710677f};
      std::memcpy(record, leaning ? outward : &fixtureNormals[3 * static_cast<size_t>(v)], 3 * sizeof(float));
      const float frame[6] = {1, 0, 0, 0, 1, 0};
      std::memcpy(record + 3, frame, sizeof(frame));
    }
    mesh.material->baseMaterial->normalMap = c.normalMap;
    mesh.material->baseMaterial->normalMapTexture = 0;
    ModelTriangleList& list = *baseMesh->firstTriangleList;
    list.outlineIndices = leaning ? list.indices : nullptr;
    list.outlineIndexCount = leaning ? list.indexCount : 0;
    EXPECT_EQ(MV1_ReleaseAllVertexBuffers(), 0);
    EXPECT_EQ(MV1_SetupAllVertexBuffers(0), 0);
    geometry = wanted;
  }

  // Sets the case through the front end, draws the quad and reads the screen back.
  std::vector<uint32_t> Draw(const Case& c) {
    EXPECT_EQ(Light_DeleteAll(), 0);
    LightState& lights = g_GraphicsSystem.transform.lights;
    const int kinds[3] = {3, 2, 1};
    for (int l = 0; l < c.lights; ++l) {
      const int handle = l == 0 ? lights.defaultLight : Light_CreateRecord();
      LightRecord* light = Light_Lookup(handle);
      EXPECT_NE(light, nullptr);
      if (light == nullptr) return {};
      SetLight(light->params, kinds[l]);
      light->changed = 1;
    }
    lights.lightingChanged = 1;
    EXPECT_EQ(Light_SetLightingEnable(c.lights > 0 ? 1 : 0), 0);
    EXPECT_EQ(DrawState_SetUsePixelLighting(c.pixelLighting), 0);

    ModelMesh& mesh = TestSupport::ModelRecord(instance)->meshes[kQuadMesh];
    ModelMaterial* material = mesh.material;
    material->baseMaterial->type = c.materialType;
    for (int ch = 0; ch < 4; ++ch) {
      material->ambient[ch] = material->diffuse[ch];
      material->emissive[ch] = material->sceneAmbient[ch] = 0.0f;
      material->specular[ch] = ch < 3 ? 0.5f : 1.0f;
    }
    material->power = 8.0f;
    // The texture cases: the plain texture first, the one with alpha second, no specular unless a
    // specular map shows it.
    const bool textured = c.secondLayer != 0 || c.specularMap != 0;
    if (c.secondLayer != 0)
      for (int ch = 0; ch < 3; ++ch) material->specular[ch] = 0.0f;
    material->diffuseTextureCount = textured ? (c.secondLayer != 0 ? 2 : 1) : 0;
    material->diffuseTexture[0] = textured ? 0 : -1;
    material->diffuseTexture[1] = 1;
    material->secondLayerBlend = c.secondLayer - 1;
    material->specularMapCount = c.specularMap;
    material->specularMapTexture = 0;
    // The first toon kind's gradations: the plain texture for both, each taken as it is.
    material->toonDiffuseTexture = material->toonSpecularTexture = c.materialType == 1 ? 0 : -1;
    material->toonDiffuseBlend = material->toonSpecularBlend = 0;
    material->sphereMapTexture = c.sphereMap != 0 ? 0 : -1;
    material->sphereMapBlend = c.sphereMap;
    SetGeometry(c, mesh);
    material->outlineWidth = c.outlineWidth;
    material->outlineMinimumDotWidth = c.outlineDotWidth;
    for (int ch = 0; ch < 3; ++ch) material->outlineColour[ch] = kOutlineColour[ch];
    material->outlineColour[3] = 1.0f;
    g_ModelModule.specialOutputMode = c.specialOutput;
    mesh.frame->localToWorld.single = {{{kScale, 0, 0, 0}, {0, kScale, 0, 0}, {0, 0, kScale, 0}}};
    mesh.frame->matrix4Valid = 0;
    mesh.effectiveOpacity = 1.0f;
    mesh.effectiveColourScaleFlag = 0;

    EXPECT_EQ(ShadowMap_SetUse(0, c.shadow ? OccluderShadowMap() : -1), 0);
    EXPECT_EQ(Camera_SetPositionTargetUp({0, 0, -700}, {0, 0, 0}, {0, 1, 0}), 0);
    EXPECT_EQ(Transform_UpdateProjection(), 0);
    DrawScreen_ClearAll();
    EXPECT_EQ(MV1_BeginModelDraw_PF(TestSupport::ModelRecord(instance)), 0);
    MV1_RenderMesh_PF(&mesh, -1);
    MV1_EndModelDraw_PF();
    g_ModelModule.specialOutputMode = 0;
    EXPECT_EQ(ShadowMap_SetUse(0, -1), 0);
    return TestSupport::ReadLockedScreen(kWidth, kHeight);
  }

  bool started = false;
  TestSupport::ModelFixture fixture;
  HandleId base = -1, instance = -1;
  std::vector<float> fixtureNormals;  // the quad's normals, by vertex, as the fixture gives them
  int geometry = 0;                   // as SetGeometry last made it
  int shadowMap = 0;                  // as OccluderShadowMap made it
};

TEST_F(ModelShaderFamilies, EachFamilyDrawsTheQuad) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> pixels = Draw(c);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_NE(pixels[(kHeight / 2) * kWidth + kWidth / 2], 0u) << "the list was drawn";
    EXPECT_TRUE(TestSupport::WritePicture("DV_MODEL_FAMILY_PICTURES_FOLDER", c.name, pixels));
  }
}

// A record the package leaves empty fails the list's draw; it is logged on the first draw only.
TEST_F(ModelShaderFamilies, AnEmptyRecordIsLoggedOnce) {
  ASSERT_NE(Graphics_D3D11_ShaderArchive_LoadModel(), 0);
  TestSupport::LogCapture log;
  // The special-kind pixel shader of type 8 without the custom alpha test, emptied for the test.
  auto* codes = const_cast<D3D11ShaderCode*>(Graphics_D3D11_ModelCodes());
  D3D11ShaderCode& code = codes[MV1_D3D11_FamilyFirst(ModelFamily_SpecialKindPixel) + 8 * 2];
  const D3D11ShaderCode kept = code;
  code.size = 0;
  const std::string message = "MV1_D3D11_ShaderSetup";
  const Case type8 = {"type8", 8, 1, 0, 0, 0, 0};
  for (int frame = 0; frame < 3; ++frame) {
    const std::vector<uint32_t> pixels = Draw(type8);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    EXPECT_EQ(pixels[(kHeight / 2) * kWidth + kWidth / 2], 0u) << "the list is not drawn";
  }
  code = kept;
  EXPECT_EQ(log.Count(message), 1u);
  // With its program back the list draws again.
  EXPECT_NE(Draw(type8)[(kHeight / 2) * kWidth + kWidth / 2], 0u);
}

// With a shadow map in use the lit quad draws frame after frame through its shadow programs,
// and nothing is logged.
TEST_F(ModelShaderFamilies, AShadowMappedQuadDrawsEveryFrameWithoutFailures) {
  TestSupport::LogCapture log;
  for (const Case& c : kCases) {
    if (!c.shadow) continue;
    SCOPED_TRACE(c.name);
    for (int frame = 0; frame < 3; ++frame) {
      const std::vector<uint32_t> pixels = Draw(c);
      ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
      EXPECT_NE(pixels[(kHeight / 2) * kWidth + kWidth / 2], 0u) << "the list was drawn";
    }
  }
  EXPECT_EQ(log.Count("MV1_D3D11_ShaderSetup"), 0u);
}

}  // namespace
