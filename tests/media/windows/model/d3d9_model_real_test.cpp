// The Direct3D 9 model drawing on the machine's Direct3D 9 (under Wine): the fixture's toon quad
// lit by one directional light takes the fixed-function path, its brightness coordinates equal
// numpy's lighting and it covers the pixels of the Direct3D 11 drawing of the same quad; the plain
// quad's pixels, lit by a directional or a point light, match Direct3D 11's; a device rebuild releases the model buffers and makes them
// once again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/transform_state.h"
#include "media/graphics/graphics_start.h"
#include "media/model/matrix_math.h"
#include "media/model/model_backend.h"
#include "media/model/model_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/model/d3d9_model.h"
#include "media/windows/model/d3d9_model_toon.h"
#include "tests/support/d3d11_test_target.h"
#include "tests/support/d3d9_target_pixels.h"
#include "tests/support/model_fixture.h"
#include "tests/support/model_library.h"

namespace {

using namespace DiVod;

constexpr int kSize = 128;
// World units to target pixels: x 40 + 20 x, y 40 - 20 y; depth z / 100 + 0.5.
constexpr float kScale = 20.0f, kOrigin = 40.0f;
constexpr int kRigidMesh = 4;

// The projection onto pixels (40 + 20 x, 40 - 20 y) of a viewport of the given size.
Mat4F Projection(float width, float height) {
  const float hw = width / 2, hh = height / 2;
  return {{{kScale / hw, 0, 0, 0}, {0, kScale / hh, 0, 0}, {0, 0, 0.01f, 0}, {kOrigin / hw - 1, 1 - kOrigin / hh, 0.5f, 1}}};
}

struct Scene {
  TestSupport::ModelFixture fixture;
  HandleId base = -1, instance = -1;
  ModelHandleData* Record() const { return TestSupport::ModelRecord(instance); }
  ModelMesh& Mesh() const { return Record()->meshes[kRigidMesh]; }
};

// Builds the fixture's model on the started library with its rigid quad at the origin, lit by
// the fixture's light; `toon` makes its material a type-1 toon without outline.
void Prepare(Scene& scene, bool toon, bool pointLight = false, float shiftX = 0.0f) {
  scene.fixture = TestSupport::LoadModelFixture();
  ASSERT_FALSE(scene.fixture.frames.empty()) << "fixture missing: run tools/model/make_model_fixture.py";
  scene.base = TestSupport::BuildModelBase(scene.fixture);
  scene.instance = TestSupport::BuildModelInstance(scene.fixture, scene.base);
  ASSERT_GE(scene.instance, 0);
  ASSERT_EQ(MV1_SetupAllVertexBuffers(0), 0);
  LightState& lights = g_GraphicsSystem.transform.lights;
  LightRecord* light = Light_Lookup(lights.defaultLight);
  ASSERT_NE(light, nullptr);
  light->params.kind = 3;
  light->params.direction = {0.0f, -1.0f / std::sqrt(2.0f), 1.0f / std::sqrt(2.0f)};
  light->params.diffuse = {0.75f, 0.75f, 0.75f, 1.0f};
  light->params.ambient = {0.25f, 0.25f, 0.25f, 1.0f};
  light->params.specular = {0, 0, 0, 0};
  if (pointLight) {
    light->params.kind = 1;
    light->params.position = {0.5f, 0.5f, -2.0f};
    light->params.range = 100.0f;
    light->params.attenuation0 = 0.5f;
    light->params.attenuation1 = 0.125f;
    light->params.attenuation2 = 0.0f;
  }
  light->changed = 1;
  lights.lightingDisabled = 0;
  lights.lightingChanged = 1;
  ModelMesh& mesh = scene.Mesh();
  ModelMaterial* material = mesh.material;
  std::memcpy(material->ambient, material->diffuse, sizeof(material->ambient));
  for (float& c : material->sceneAmbient) c = 0.0f;
  mesh.frame->localToWorld.single = {{{1, 0, 0, shiftX}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  mesh.frame->matrix4Valid = 0;
  mesh.effectiveOpacity = 1.0f;
  mesh.effectiveColourScaleFlag = 0;
  if (toon) {
    material->baseMaterial->type = 1;
    material->toonDiffuseTexture = -1;
    material->toonSpecularTexture = -2;
    // The highlight is added (kind 1): the blended kind 0 keeps only the highlight stage's colour
    // on devices that send stage results to TEMP.
    material->toonSpecularBlend = 1;
    material->sphereMapTexture = -1;
    material->outlineWidth = 0.0f;
    material->outlineMinimumDotWidth = 0.0f;
  }
}

// The Direct3D 11 drawing of the scene as 0x00RRGGBB, kSize x kSize.
std::vector<uint32_t> DrawOnDirect3D11(bool toon, bool pointLight = false, float shiftX = 0.0f) {
  std::vector<uint32_t> out;
  EXPECT_EQ(TestSupport::StartModelLibrary("d3d9_model_real_test", GraphicsApi_D3D11), 0);
  {
    Scene scene;
    Prepare(scene, toon, pointLight, shiftX);
    TestSupport::D3D11TestTarget target(kSize);
    g_GraphicsSystem.transform.matrices.setup3DSent = 1;
    EXPECT_EQ(MV1_BeginModelDraw_PF(scene.Record()), 0);
    const Mat4F projection = Projection(kSize, kSize);
    Graphics_D3D11_StateCache_SetViewMatrix(kMat4FIdentity.m);
    Graphics_D3D11_StateCache_SetProjectionMatrix(projection.m);
    MV1_RenderMesh_PF(&scene.Mesh(), -1);
    MV1_EndModelDraw_PF();
    for (uint32_t rgba : target.Pixels())
      out.push_back((rgba & 0xFF) << 16 | (rgba & 0xFF00) | (rgba >> 16 & 0xFF));
  }
  TestSupport::EndModelLibrary();
  return out;
}

class D3D9ModelReal : public ::testing::Test {
 protected:
  void Start() {
    GraphicsConfig_SetUseDirect3D11(0);
    ASSERT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(1), 0);
    ASSERT_EQ(TestSupport::StartModelLibrary("d3d9_model_real_test", GraphicsApi_D3D9), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D9);
    started = true;
  }
  void TearDown() override {
    if (started) TestSupport::EndModelLibrary();
    GraphicsConfig_SetUseDirect3D11(1);
  }
  // Draws the scene's quad on the back buffer and reads the top-left kSize x kSize pixels.
  std::vector<uint32_t> Draw(Scene& scene) {
    D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    g_GraphicsSystem.transform.matrices.setup3DSent = 1;
    EXPECT_EQ(MV1_BeginModelDraw_PF(scene.Record()), 0);
    const Mat4F projection = Projection(static_cast<float>(g_D3D9StateCache.viewport.Width),
                                        static_cast<float>(g_D3D9StateCache.viewport.Height));
    Graphics_D3D9_StateCache_SetViewMatrix(&kMat4FIdentity);
    D3D9Dev_SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&projection));
    MV1_RenderMesh_PF(&scene.Mesh(), -1);
    MV1_EndModelDraw_PF();
    return TestSupport::ReadD3D9Target(kSize, kSize);
  }
  bool started = false;
};

void ExpectSamePixels(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int tolerance) {
  ASSERT_EQ(got.size(), want.size());
  int differing = 0, inside = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (want[i] != 0) ++inside;
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = std::abs(static_cast<int>((got[i] >> shift) & 0xFF) - static_cast<int>((want[i] >> shift) & 0xFF));
      worst = d > worst ? d : worst;
    }
    if (worst > tolerance) ++differing;
  }
  EXPECT_GT(inside, 100) << "the quad covers pixels";
  // Edge pixels may fall on either side of the two rasterisers' rules.
  EXPECT_LT(differing, inside / 20 + 1) << differing << " of " << inside << " pixels differ";
  const int centre = static_cast<int>(kOrigin) * kSize + static_cast<int>(kOrigin);
  for (int shift = 0; shift < 24; shift += 8)
    EXPECT_NEAR(static_cast<int>((got[centre] >> shift) & 0xFF), static_cast<int>((want[centre] >> shift) & 0xFF),
                tolerance)
        << "centre channel at bit " << shift;
}

TEST_F(D3D9ModelReal, ToonQuadIsLitOnTheProcessorLikeNumpyAndCoversDirect3D11sQuad) {
  // Direct3D 11 draws nothing of a toon material here, so its plain drawing of the same quad
  // gives the pixels the toon quad must cover.
  const std::vector<uint32_t> reference = DrawOnDirect3D11(false);
  Start();
  Scene scene;
  Prepare(scene, true);
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1) << "shaders are in use, yet no model shader code exists";
  const int calls = g_GraphicsSystem.drawCallCount;
  const std::vector<uint32_t> pixels = Draw(scene);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls + 1);
  const ModelTriangleList& list = *scene.Mesh().baseMesh->firstTriangleList;
  const uint8_t* array = MV1_D3D9_FixedFunctionArray(&list);
  ASSERT_NE(array, nullptr) << "the quad took the fixed-function path";
  // numpy's lit colour is the material diffuse x (N.L x 0.75 + 0.25); the brightness coordinate
  // is its largest channel (no scene ambient, no emissive).
  for (int v = 0; v < list.vertexCount; ++v) {
    const TestSupport::ModelFixture::Expectation* lit = scene.fixture.Find("lit", {kRigidMesh, list.vertexMap[v]});
    ASSERT_NE(lit, nullptr);
    const double brightness = std::max({lit->values[0], lit->values[1], lit->values[2]});
    float set1[2];
    std::memcpy(set1, array + v * list.fixedFunctionStride + D3D9ToonSet1Offset, sizeof(set1));
    EXPECT_NEAR(set1[0], brightness, 1e-5) << "vertex " << v;
    EXPECT_EQ(set1[1], set1[0]);
  }
  ASSERT_EQ(pixels.size(), reference.size());
  int inside = 0, differing = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (reference[i] != 0) ++inside;
    if ((reference[i] != 0) != (pixels[i] != 0)) ++differing;
  }
  EXPECT_GT(inside, 100);
  EXPECT_LT(differing, inside / 20 + 1) << differing << " of " << inside << " pixels differ in coverage";
}

TEST_F(D3D9ModelReal, PlainQuadMatchesDirect3D11) {
  const std::vector<uint32_t> reference = DrawOnDirect3D11(false);
  Start();
  Scene scene;
  Prepare(scene, false);
  ExpectSamePixels(Draw(scene), reference, 3);
}

TEST_F(D3D9ModelReal, PointLitQuadMatchesDirect3D11) {
  const std::vector<uint32_t> reference = DrawOnDirect3D11(false, true);
  Start();
  Scene scene;
  Prepare(scene, false, true);
  ExpectSamePixels(Draw(scene), reference, 6);
}

TEST_F(D3D9ModelReal, MovedFrameDrawsWhereDirect3D11DrawsIt) {
  const std::vector<uint32_t> reference = DrawOnDirect3D11(false, false, 1.5f);
  Start();
  Scene scene;
  Prepare(scene, false, false, 1.5f);
  const std::vector<uint32_t> pixels = Draw(scene);
  ExpectSamePixels(pixels, reference, 3);
}

TEST_F(D3D9ModelReal, DeviceRebuildReleasesTheBuffersAndMakesThemOnce) {
  Start();
  Scene scene;
  Prepare(scene, false);
  ModelBaseHandleData* base = TestSupport::ModelBaseRecord(scene.base);
  ASSERT_TRUE(base->buffersSetUp);
  const int groups = base->bufferGroupCount;
  ASSERT_GT(groups, 0);
  ASSERT_EQ(GraphicsSystem_RestoreDevice(), 0);
  EXPECT_TRUE(base->buffersSetUp);
  EXPECT_EQ(base->bufferGroupCount, groups) << "made once: no second set of groups";
  int perCategory = 0;
  for (int category = 0; category < kModelBufferCategoryCount; ++category) perCategory += base->groupsPerCategory[category];
  EXPECT_EQ(perCategory, groups);
  for (int l = 0; l < base->triangleListCount; ++l) {
    const D3D9ModelBufferGroup* group = MV1_D3D9_ListGroup(&base->triangleLists[l]);
    ASSERT_NE(group, nullptr);
    EXPECT_NE(group->triple.vertexBuffer, nullptr);
    EXPECT_NE(group->triple.indexBuffer, nullptr);
  }
  // The quad draws from the new buffers' lists after the rebuild.
  const int calls = g_GraphicsSystem.drawCallCount;
  D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  g_GraphicsSystem.transform.matrices.setup3DSent = 1;
  EXPECT_EQ(MV1_BeginModelDraw_PF(scene.Record()), 0);
  MV1_RenderMesh_PF(&scene.Mesh(), -1);
  MV1_EndModelDraw_PF();
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls + 1);
}

}  // namespace
