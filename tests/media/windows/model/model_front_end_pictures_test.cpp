// A model quad drawn on Wine's Direct3D 11 and Direct3D 9 devices with its camera, projection,
// light and fog set only through the graphics front end's calls: lit by a directional or a point
// light, seen head-on or at a slant through the front end's perspective projection, fogged with
// the front end's linear fog, and culled by its mesh's cull mode from the front or from behind.
// With DV_MODEL_PICTURES_FOLDER set each screen is written there as 0x00RRGGBB words for
// model_front_end_pictures_test.py, which compares it with numpy's picture of the same scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "media/graphics/camera.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/transform.h"
#include "media/graphics/transform_state.h"
#include "media/model/model_backend.h"
#include "media/model/model_system.h"
#include "media/system/system_core.h"
#include "tests/support/d3d11_test_target.h"
#include "tests/support/model_fixture.h"
#include "tests/support/renderer_session.h"
#include "tests/support/screen_lock_pixels.h"

namespace {

using namespace DiVod;
using TestSupport::Renderer;

constexpr int kWidth = 320, kHeight = 240;
// The fixture's rigid quad: corners (+-0.5, +-0.5, 0), material diffuse (0.8, 0.6, 0.4).
constexpr int kQuadMesh = 4;
// The quad's size in world units (its frame's scale).
constexpr float kScale = 400.0f;

// The scenes; model_front_end_pictures_test.py holds the same table.
struct Scene {
  const char* name;
  Vec3F eye;
  int pointLight;  // 0: directional light
  int fog;         // the front end's default fog: linear from 0 to 1500, white
  int cullMode;    // the mesh's: 0 none, 1 back (counter-clockwise), 2 front (clockwise)
};

constexpr Vec3F kFront = {0, 0, -700}, kSlant = {350, 250, -600}, kBehind = {0, 0, 700};

const Scene kScenes[] = {
    {"directional", kFront, 0, 0, 0},
    {"point", kFront, 1, 0, 0},
    {"fog_linear", kFront, 0, 1, 0},
    {"projected", kSlant, 0, 0, 0},
    {"projected_point_fog", kSlant, 1, 1, 0},
    {"cull_back_from_front", kFront, 0, 0, 1},
    {"cull_front_from_front", kFront, 0, 0, 2},
    {"cull_back_from_behind", kBehind, 0, 0, 1},
    {"cull_front_from_behind", kBehind, 0, 0, 2},
};

class ModelFrontEndPictures : public ::testing::TestWithParam<Renderer> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestSupport::StartLibraryOn(GetParam(), kWidth, kHeight, "model_front_end_pictures_test"));
    started = true;
    fixture = TestSupport::LoadModelFixture();
    ASSERT_FALSE(fixture.frames.empty()) << "fixture missing: run tools/model/make_model_fixture.py";
    base = TestSupport::BuildModelBase(fixture);
    instance = TestSupport::BuildModelInstance(fixture, base);
    ASSERT_GE(instance, 0);
    ASSERT_EQ(MV1_SetupAllVertexBuffers(0), 0);
  }
  void TearDown() override {
    if (started) Library_End();
  }

  ModelMesh& Mesh() const { return TestSupport::ModelRecord(instance)->meshes[kQuadMesh]; }

  // Sets the scene through the front end, draws the quad and reads the screen back.
  std::vector<uint32_t> Draw(const Scene& scene) {
    // The light, through the front end's light calls: the default light off, one directional or
    // point light in its place.
    EXPECT_EQ(Light_DeleteAll(), 0);
    EXPECT_EQ(Light_SetEnable(g_GraphicsSystem.transform.lights.defaultLight, 0), 0);
    const float d = std::sqrt(0.3f * 0.3f + 0.5f * 0.5f + 1.0f);
    const int light = scene.pointLight ? Light_CreatePoint({150.0f, 150.0f, -300.0f}, 5000.0f, 0.4f, 0.001f, 0.0f)
                                       : Light_CreateDirectional({0.3f / d, -0.5f / d, 1.0f / d});
    EXPECT_GE(light, 0);
    EXPECT_EQ(Light_SetDiffuse(light, {0.75f, 0.75f, 0.75f, 1.0f}), 0);
    EXPECT_EQ(Light_SetAmbient(light, {0.25f, 0.25f, 0.25f, 1.0f}), 0);
    EXPECT_EQ(Light_SetSpecular(light, {0, 0, 0, 0}), 0);
    EXPECT_EQ(Light_SetLightingEnable(1), 0);
    EXPECT_EQ(DrawState_SetFogEnable(scene.fog), 0);

    // The quad: scaled up around the origin, its material's ambient colour its diffuse one.
    ModelMesh& mesh = Mesh();
    ModelMaterial* material = mesh.material;
    for (int c = 0; c < 4; ++c) {
      material->ambient[c] = material->diffuse[c];
      material->specular[c] = material->emissive[c] = material->sceneAmbient[c] = 0.0f;
    }
    mesh.baseMesh->cullMode = static_cast<uint8_t>(scene.cullMode);
    mesh.frame->localToWorld.single = {{{kScale, 0, 0, 0}, {0, kScale, 0, 0}, {0, 0, kScale, 0}}};
    mesh.frame->matrix4Valid = 0;
    mesh.effectiveOpacity = 1.0f;
    mesh.effectiveColourScaleFlag = 0;

    // The camera and the front end's perspective projection (60 degrees, near 10, far 10000).
    EXPECT_EQ(Camera_SetPositionTargetUp(scene.eye, {0, 0, 0}, {0, 1, 0}), 0);
    EXPECT_EQ(Transform_UpdateProjection(), 0);

    DrawScreen_ClearAll();
    EXPECT_EQ(MV1_BeginModelDraw_PF(TestSupport::ModelRecord(instance)), 0);
    MV1_RenderMesh_PF(&mesh, -1);
    MV1_EndModelDraw_PF();
    return TestSupport::ReadLockedScreen(kWidth, kHeight);
  }

  bool started = false;
  TestSupport::ModelFixture fixture;
  HandleId base = -1, instance = -1;
};

TEST_P(ModelFrontEndPictures, ScenesDrawTheirPictures) {
  const std::string api = GetParam() == TestSupport::kD3D11 ? "d3d11" : "d3d9";
  for (const Scene& scene : kScenes) {
    SCOPED_TRACE(scene.name);
    const std::vector<uint32_t> pixels = Draw(scene);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    // The corner stays the clear colour; a culled quad leaves the centre clear, a drawn one not.
    EXPECT_EQ(pixels[0], 0u);
    const bool culled = (scene.cullMode == 1 && scene.eye.z < 0) || (scene.cullMode == 2 && scene.eye.z > 0);
    const uint32_t centre = pixels[(kHeight / 2) * kWidth + kWidth / 2];
    if (culled) {
      EXPECT_EQ(centre, 0u);
    } else {
      EXPECT_NE(centre, 0u);
    }
    EXPECT_TRUE(
        TestSupport::WritePicture("DV_MODEL_PICTURES_FOLDER", (api + "_" + scene.name).c_str(), pixels));
  }
}

// Both devices take the projection's depth in [0, 1]: a quad between the near plane (10) and
// twice the near distance is drawn, on Direct3D 11 as on Direct3D 9. Were the depth taken as
// [-1, 1], anything closer than twice the near distance would be clipped away.
TEST_P(ModelFrontEndPictures, QuadJustBeyondTheNearPlaneIsDrawn) {
  TransformMatrices& t = g_GraphicsSystem.transform.matrices;
  t.nearZ = 10.0;
  t.farZ = 10000.0;
  for (const float distance : {11.0f, 15.0f, 19.0f}) {
    SCOPED_TRACE(distance);
    const Scene scene = {"near", {0, 0, -distance}, 0, 0, 0};
    const std::vector<uint32_t> pixels = Draw(scene);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    // The quad fills the screen at this distance.
    EXPECT_NE(pixels[(kHeight / 2) * kWidth + kWidth / 2], 0u);
    EXPECT_NE(pixels[0], 0u);
  }
  // Nearer than the near plane it is clipped on both.
  const std::vector<uint32_t> clipped = Draw(Scene{"too near", {0, 0, -9.0f}, 0, 0, 0});
  ASSERT_EQ(clipped.size(), static_cast<size_t>(kWidth) * kHeight);
  EXPECT_EQ(clipped[(kHeight / 2) * kWidth + kWidth / 2], 0u);
}

INSTANTIATE_TEST_SUITE_P(Apis, ModelFrontEndPictures,
                         ::testing::Values(TestSupport::kD3D11, TestSupport::kD3D9),
                         TestSupport::RendererName);

}  // namespace
