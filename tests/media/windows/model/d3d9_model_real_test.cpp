// The Direct3D 9 model drawing on the machine's Direct3D 9 (under Wine): the fixture's toon quad
// lit by one directional light takes the fixed-function path and, with its outline, draws numpy's
// picture of it (tools/model/make_toon_pixels_fixture.py); the plain quad's pixels, lit by a
// directional or a point light, match Direct3D 11's; a shaped quad, rigid or skinned over four or
// eight bones, covers numpy's shaped (and skinned) positions; a device rebuild releases the model
// buffers and makes them once again; the groups and system arrays carry their allocation tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/base/memory.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/transform.h"
#include "media/graphics/transform_state.h"
#include "media/model/matrix_math.h"
#include "media/model/model_backend.h"
#include "media/model/model_draw.h"
#include "media/model/model_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/model/d3d9_model.h"
#include "media/windows/model/d3d9_model_toon.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d11_test_target.h"
#include "tests/support/d3d9_target_pixels.h"
#include "tests/support/mesh_coverage.h"
#include "tests/support/model_fixture.h"
#include "tests/support/model_library.h"
#include "tests/support/source_folder.h"

namespace {

using namespace DiVod;

constexpr int kRealSize = 128;
// World units to target pixels: x 40 + 20 x, y 40 - 20 y; depth z / 100 + 0.5.
constexpr float kRealScale = 20.0f, kRealOrigin = 40.0f;
constexpr int kRealRigidMesh = 4;

// The projection onto pixels (40 + 20 x, 40 - 20 y) of a viewport of the given size.
Mat4F Projection(float width, float height) {
  const float hw = width / 2, hh = height / 2;
  return {{{kRealScale / hw, 0, 0, 0},
           {0, kRealScale / hh, 0, 0},
           {0, 0, 0.01f, 0},
           {kRealOrigin / hw - 1, 1 - kRealOrigin / hh, 0.5f, 1}}};
}

// An identity view and the projection set through the front end, whose viewport and draw area
// both cover the screen, so the device receives the projection as it is.
void SetFrontEndProjection(const Mat4F& projection) {
  Mat4D wide;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) wide.m[r][c] = projection.m[r][c];
  EXPECT_EQ(Transform_SetViewMatrix(&kMat4DIdentity), 0);
  EXPECT_EQ(Transform_SetUserProjectionMatrix(&wide), 0);
}

struct Scene {
  TestSupport::ModelFixture fixture;
  HandleId base = -1, instance = -1;
  ModelHandleData* Record() const { return TestSupport::ModelRecord(instance); }
  ModelMesh& Mesh() const { return Record()->meshes[kRealRigidMesh]; }
};

// numpy's picture of the toon quad and what it was computed from (toon_pixels.txt).
struct ToonPicture {
  float lightDirection[3], lightDiffuse[3], lightAmbient[3];
  float outlineWidth = 0, outlineColour[3];
  float normals[4][3];
  std::string gradation;
  double brightness[4];
  uint32_t colour[4];  // D3DCOLOR
  int x0 = 0, y0 = 0, width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, width x height from (x0, y0)
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y - y0) * width + (x - x0)]; }
};

template <size_t N>
bool ReadFloats(std::istream& in, float (&values)[N]) {
  for (float& v : values)
    if (!(in >> v)) return false;
  return true;
}

// An empty picture (no pixels) when the file is missing or malformed.
ToonPicture LoadToonPicture() {
  std::ifstream file(TestSupport::SourceFolder() + "\\tests\\fixtures\\model\\toon_pixels.txt");
  ToonPicture picture;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    int v = -1;
    bool good = true;
    if (kind == "light") {
      good = ReadFloats(in, picture.lightDirection) && ReadFloats(in, picture.lightDiffuse) &&
             ReadFloats(in, picture.lightAmbient);
    } else if (kind == "outline") {
      good = (in >> picture.outlineWidth) && ReadFloats(in, picture.outlineColour);
    } else if (kind == "normal") {
      good = (in >> v) && v >= 0 && v < 4 && ReadFloats(in, picture.normals[v]);
    } else if (kind == "gradation") {
      good = static_cast<bool>(in >> picture.gradation);
    } else if (kind == "brightness") {
      good = (in >> v) && v >= 0 && v < 4 && (in >> picture.brightness[v]);
    } else if (kind == "colour") {
      uint32_t a, r, g, b;
      good = (in >> v >> a >> r >> g >> b) && v >= 0 && v < 4;
      if (good) picture.colour[v] = a << 24 | r << 16 | g << 8 | b;
    } else if (kind == "pixels") {
      good = static_cast<bool>(in >> picture.x0 >> picture.y0 >> picture.width >> picture.height);
      for (int y = 0; good && y < picture.height; ++y) {
        good = static_cast<bool>(std::getline(file, line));
        std::istringstream row(line);
        for (int x = 0; good && x < picture.width; ++x) {
          std::string hex;
          good = static_cast<bool>(row >> hex) && hex.size() == 6;
          if (good) picture.pixels.push_back(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
        }
      }
    }
    if (!good) return ToonPicture{};
  }
  return picture;
}

// Builds the fixture's model on the started library with its rigid quad at the origin, lit by
// the fixture's light. With `toon`, the quad takes the picture's normals, outline and light and
// becomes a type-1 toon whose gradations are both the picture's texture `gradation`.
void Prepare(Scene& scene, bool pointLight = false, float shiftX = 0.0f, const ToonPicture* toon = nullptr,
             HandleId gradation = -1) {
  scene.fixture = TestSupport::LoadModelFixture();
  ASSERT_FALSE(scene.fixture.frames.empty()) << "fixture missing: run tools/model/make_model_fixture.py";
  if (toon != nullptr) {
    std::vector<TestSupport::ModelFixture::Vertex>& vertices = scene.fixture.meshes[kRealRigidMesh].vertices;
    ASSERT_EQ(vertices.size(), 4u);
    for (int v = 0; v < 4; ++v) std::memcpy(vertices[v].normal, toon->normals[v], sizeof(vertices[v].normal));
  }
  scene.base = TestSupport::BuildModelBase(scene.fixture);
  scene.instance = TestSupport::BuildModelInstance(scene.fixture, scene.base);
  ASSERT_GE(scene.instance, 0);
  ModelMesh& mesh = scene.Mesh();
  if (toon != nullptr) {
    // The outline goes over the list's own triangles.
    ModelTriangleList& list = *mesh.baseMesh->firstTriangleList;
    list.outlineIndices = list.indices;
    list.outlineIndexCount = list.indexCount;
  }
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
  if (toon != nullptr) {
    light->params.direction = {toon->lightDirection[0], toon->lightDirection[1], toon->lightDirection[2]};
    light->params.diffuse = {toon->lightDiffuse[0], toon->lightDiffuse[1], toon->lightDiffuse[2], 1.0f};
    light->params.ambient = {toon->lightAmbient[0], toon->lightAmbient[1], toon->lightAmbient[2], 1.0f};
  }
  light->changed = 1;
  lights.lightingDisabled = 0;
  lights.lightingChanged = 1;
  ModelMaterial* material = mesh.material;
  std::memcpy(material->ambient, material->diffuse, sizeof(material->ambient));
  for (float& c : material->sceneAmbient) c = 0.0f;
  mesh.frame->localToWorld.single = {{{1, 0, 0, shiftX}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  mesh.frame->matrix4Valid = 0;
  mesh.effectiveOpacity = 1.0f;
  mesh.effectiveColourScaleFlag = 0;
  if (toon != nullptr) {
    // The outline lies behind the quad: the depth test keeps the nearer.
    scene.Record()->depthFunction = D3DCMP_LESSEQUAL;
    ModelTexture& slot = scene.Record()->textures[0];
    slot.useOverride = 1;
    slot.overrideGraph = gradation;
    slot.filterMode = 0;
    material->baseMaterial->type = 1;
    material->toonDiffuseTexture = material->toonSpecularTexture = 0;
    material->toonDiffuseBlend = material->toonSpecularBlend = 0;
    material->sphereMapTexture = -1;
    material->outlineWidth = toon->outlineWidth;
    // Above the 1e-7 that stands for the default: the width is never widened to a dot here.
    material->outlineMinimumDotWidth = 2e-7f;
    for (int c = 0; c < 3; ++c) material->outlineColour[c] = toon->outlineColour[c];
    material->outlineColour[3] = 1.0f;
  }
}

// The Direct3D 11 drawing of the scene as 0x00RRGGBB, kRealSize x kRealSize, from the lights of a
// start.
std::vector<uint32_t> DrawOnDirect3D11(bool pointLight, float shiftX) {
  std::vector<uint32_t> out;
  TestSupport::ResetToStartLights();
  Scene scene;
  Prepare(scene, pointLight, shiftX);
  TestSupport::D3D11TestTarget target(kRealSize);
  SetFrontEndProjection(Projection(kRealSize, kRealSize));
  EXPECT_EQ(MV1_BeginModelDraw_PF(scene.Record()), 0);
  MV1_RenderMesh_PF(&scene.Mesh(), -1);
  MV1_EndModelDraw_PF();
  for (uint32_t rgba : target.Pixels())
    out.push_back((rgba & 0xFF) << 16 | (rgba & 0xFF00) | (rgba >> 16 & 0xFF));
  MV1_DeleteAllModels();
  MV1_DeleteAllModelBases();
  return out;
}

// The scenes Direct3D 9 is compared with, as Direct3D 11 draws them.
enum class Direct3D11Scene { kPlain, kPointLit, kMoved };

// Direct3D 11's drawing of `scene`, kRealSize x kRealSize. Every scene is drawn on one start of
// its own the first time one is asked for; empty when that start failed.
const std::vector<uint32_t>& Direct3D11Drawing(Direct3D11Scene scene) {
  static std::vector<uint32_t> drawings[3];
  static bool drawn = false;
  if (!drawn) {
    drawn = true;
    TestSupport::EndSharedModelLibrary();
    EXPECT_EQ(TestSupport::StartModelLibrary("d3d9_model_real_test", GraphicsApi_D3D11), 0);
    if (g_GraphicsApiType == GraphicsApi_D3D11) {
      drawings[0] = DrawOnDirect3D11(false, 0.0f);
      drawings[1] = DrawOnDirect3D11(true, 0.0f);
      drawings[2] = DrawOnDirect3D11(false, 1.5f);
    }
    TestSupport::EndModelLibrary();
  }
  return drawings[static_cast<int>(scene)];
}

// The cases share one start on Direct3D 9: each gives back its models and graphs and finds the
// lights of a fresh start.
class D3D9ModelReal : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedModelLibrary(); }
  void Start() {
    GraphicsConfig_SetUseDirect3D11(0);
    if (System_State().started == 0) {
      ASSERT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(1), 0);
    }
    started = true;
    ASSERT_TRUE(TestSupport::UseSharedModelLibrary("d3d9_model_real_test", GraphicsApi_D3D9));
  }
  void TearDown() override {
    if (started && System_State().started == 1) {
      // The toon's gradation graph, once no model uses it.
      MV1_DeleteAllModels();
      GraphHandle_DeleteAll();
    }
    if (started) TestSupport::LeaveSharedModelLibrary();
    GraphicsConfig_SetUseDirect3D11(1);
  }
  // Draws the scene's quad on the back buffer and reads the top-left kRealSize x kRealSize pixels.
  std::vector<uint32_t> Draw(Scene& scene) {
    D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    SetFrontEndProjection(Projection(static_cast<float>(g_D3D9StateCache.viewport.Width),
                                     static_cast<float>(g_D3D9StateCache.viewport.Height)));
    EXPECT_EQ(MV1_BeginModelDraw_PF(scene.Record()), 0);
    MV1_RenderMesh_PF(&scene.Mesh(), -1);
    MV1_EndModelDraw_PF();
    return TestSupport::ReadD3D9Target(kRealSize, kRealSize);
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
  const int centre = static_cast<int>(kRealOrigin) * kRealSize + static_cast<int>(kRealOrigin);
  for (int shift = 0; shift < 24; shift += 8)
    EXPECT_NEAR(static_cast<int>((got[centre] >> shift) & 0xFF), static_cast<int>((want[centre] >> shift) & 0xFF),
                tolerance)
        << "centre channel at bit " << shift;
}

TEST_F(D3D9ModelReal, ToonQuadAndItsOutlineMatchNumpysPicture) {
  const ToonPicture picture = LoadToonPicture();
  ASSERT_FALSE(picture.pixels.empty()) << "fixture missing: run tools/model/make_toon_pixels_fixture.py";
  Start();
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1) << "shaders are in use, yet no model shader code exists";
  const std::wstring path = TestSupport::SourceFolderW() + L"\\tests\\fixtures\\model\\" +
                            std::wstring(picture.gradation.begin(), picture.gradation.end());
  const HandleId gradation = GraphHandle_LoadFileWide(path.c_str(), 1, 0, 0);
  ASSERT_GE(gradation, 0);
  int textureWidth = 0, textureHeight = 0;
  ASSERT_EQ(GraphHandle_GetTextureSize(gradation, &textureWidth, &textureHeight), 0);
  ASSERT_EQ(textureWidth, 16) << "the coordinates address the image's own texels";
  ASSERT_EQ(textureHeight, 16);
  Scene scene;
  Prepare(scene, false, 0.0f, &picture, gradation);
  const int calls = g_GraphicsSystem.drawCallCount;
  const std::vector<uint32_t> pixels = Draw(scene);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls + 2) << "the quad, then its outline";
  RecordProperty("StageTempRegister", g_D3D9Renderer.stageTempRegister);

  const ModelTriangleList& list = *scene.Mesh().baseMesh->firstTriangleList;
  const uint8_t* array = MV1_D3D9_FixedFunctionArray(&list);
  ASSERT_NE(array, nullptr) << "the quad took the fixed-function path";
  for (int v = 0; v < list.vertexCount; ++v) {
    const int vertex = list.vertexMap[v];
    const uint8_t* record = array + v * list.fixedFunctionStride;
    float set1[2];
    uint32_t colour;
    std::memcpy(set1, record + D3D9ToonSet1Offset, sizeof(set1));
    std::memcpy(&colour, record + 24, sizeof(colour));
    EXPECT_NEAR(set1[0], picture.brightness[vertex], 1e-5) << "vertex " << vertex;
    EXPECT_EQ(set1[1], set1[0]);
    EXPECT_EQ(colour, picture.colour[vertex]) << "vertex " << vertex;
  }

  // Gouraud colours and the blends round on the device as they please: a few steps either way.
  constexpr int kTolerance = 3;
  uint32_t outlineColour = 0;
  for (float c : picture.outlineColour) outlineColour = outlineColour << 8 | static_cast<uint32_t>(c * 255.0f);
  int drawn = 0, differing = 0, outline = 0;
  std::ostringstream firstDifferences;
  for (int y = picture.y0; y < picture.y0 + picture.height; ++y)
    for (int x = picture.x0; x < picture.x0 + picture.width; ++x) {
      const uint32_t want = picture.At(x, y), got = pixels[static_cast<size_t>(y) * kRealSize + x];
      if (want != 0) ++drawn;
      if (want == outlineColour) ++outline;
      int worst = 0;
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)));
      if (worst > kTolerance && differing++ < 8)
        firstDifferences << " (" << x << ", " << y << ") " << std::hex << got << " for " << want << std::dec;
    }
  EXPECT_GT(outline, 200) << "the outline shows around the quad";
  EXPECT_GT(drawn, 800);
  EXPECT_EQ(differing, 0) << differing << " of " << drawn << " drawn pixels differ:" << firstDifferences.str();
}

TEST_F(D3D9ModelReal, PlainQuadMatchesDirect3D11) {
  const std::vector<uint32_t> reference = Direct3D11Drawing(Direct3D11Scene::kPlain);
  Start();
  Scene scene;
  Prepare(scene);
  ExpectSamePixels(Draw(scene), reference, 3);
}

TEST_F(D3D9ModelReal, PointLitQuadMatchesDirect3D11) {
  const std::vector<uint32_t> reference = Direct3D11Drawing(Direct3D11Scene::kPointLit);
  Start();
  Scene scene;
  Prepare(scene, true);
  ExpectSamePixels(Draw(scene), reference, 6);
}

TEST_F(D3D9ModelReal, MovedFrameDrawsWhereDirect3D11DrawsIt) {
  const std::vector<uint32_t> reference = Direct3D11Drawing(Direct3D11Scene::kMoved);
  Start();
  Scene scene;
  Prepare(scene, false, 1.5f);
  const std::vector<uint32_t> pixels = Draw(scene);
  ExpectSamePixels(pixels, reference, 3);
}

// The instance drawn as the player draws a model, in one draw call, on the cleared back buffer;
// its top-left kRealSize x kRealSize pixels.
std::vector<uint32_t> DrawWholeModel(ModelHandleData* record) {
  D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  SetFrontEndProjection(Projection(static_cast<float>(g_D3D9StateCache.viewport.Width),
                                   static_cast<float>(g_D3D9StateCache.viewport.Height)));
  const int calls = g_GraphicsSystem.drawCallCount;
  EXPECT_EQ(MV1_DrawModelMeshes(record), 0);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls + 1);
  return TestSupport::ReadD3D9Target(kRealSize, kRealSize);
}

// The fixture's quad (mesh 0) at numpy's positions of `kind` covers the pixels inside it and
// nothing beyond.
void ExpectQuadCovers(const std::vector<uint32_t>& pixels, const TestSupport::ModelFixture& fixture,
                      const char* kind) {
  std::vector<TestSupport::PixelPoint> corners;
  for (int vertex = 0; vertex < 4; ++vertex) {
    const TestSupport::ModelFixture::Expectation* placed = fixture.Find(kind, {0, vertex});
    ASSERT_NE(placed, nullptr) << kind << " " << vertex;
    corners.push_back(
        {kRealOrigin + kRealScale * placed->values[0], kRealOrigin - kRealScale * placed->values[1]});
  }
  const TestSupport::MeshCoverage coverage =
      TestSupport::CompareCoverage(pixels, kRealSize, corners, fixture.meshes[0].lists[0], 1.0);
  EXPECT_GT(coverage.inside, 150);
  EXPECT_EQ(coverage.undrawn, 0) << coverage.undrawn << " of " << coverage.inside
                                 << " covered pixels left clear:" << coverage.firstWrong;
  EXPECT_EQ(coverage.stray, 0) << coverage.stray << " pixels drawn outside the " << kind
                               << " quad:" << coverage.firstWrong;
}

// The scene's shaped quad drawn as the player draws a model: the shapes blended into the instance
// on the way, then the device draws the list on the fixed-function path (no Direct3D 9 model
// shader exists, though the device takes shaders and the list has a buffer of the instance's
// own), which covers numpy's shaped positions and nothing beyond them.
TEST_F(D3D9ModelReal, ShapedQuadDrawsAtItsShapedPositions) {
  const TestSupport::ModelFixture fixture =
      TestSupport::MakeShapedQuadFixture(TestSupport::LoadModelFixture(), false);
  ASSERT_FALSE(fixture.frames.empty()) << "fixture missing: run tools/model/make_model_fixture.py";
  Start();
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
  const HandleId base = TestSupport::BuildModelBase(fixture);
  const HandleId instance = TestSupport::BuildModelInstance(fixture, base);
  ASSERT_GE(instance, 0);
  ASSERT_EQ(MV1_SetupAllVertexBuffers(0), 0);
  const ModelInstanceVertexSlot* slot = TestSupport::ModelRecord(instance)->listInstances[0].vertexSlot;
  ASSERT_NE(slot->first, nullptr) << "the shaped list has a buffer of the instance's own";
  ASSERT_EQ(Light_SetLightingEnable(0), 0);
  ExpectQuadCovers(DrawWholeModel(TestSupport::ModelRecord(instance)), fixture, "shaped");
}

// Mesh `mesh` of the shaped-skin description alone, with its shape and numpy's positions as mesh
// 0's; the bone frames stay.
TestSupport::ModelFixture KeepShapedSkinMesh(const TestSupport::ModelFixture& all, int mesh) {
  TestSupport::ModelFixture fixture = all;
  fixture.meshes = {all.meshes[mesh]};
  fixture.shapes.clear();
  for (TestSupport::ModelFixture::Shape shape : all.shapes) {
    if (shape.mesh != mesh) continue;
    shape.mesh = 0;
    fixture.shapes.push_back(shape);
  }
  fixture.expectations.clear();
  for (TestSupport::ModelFixture::Expectation expectation : all.expectations) {
    if (expectation.kind != "shapeskinned" || expectation.index[0] != mesh) continue;
    expectation.index[0] = 0;
    fixture.expectations.push_back(expectation);
  }
  return fixture;
}

// The shaped quads skinned over eight bones (the description's frames), drawn as the player draws
// a model: the shape goes into the instance on the way and the device skins the shaped positions
// on the fixed-function path, so the quad covers numpy's shaped and skinned positions. The
// eight-bone quad weighs bones in its last four slots, and a vertex whose first weight is exactly
// 1 follows that bone alone.
TEST_F(D3D9ModelReal, ShapedSkinnedQuadsDrawAtTheirShapedSkinnedPositions) {
  const TestSupport::ModelFixture all =
      TestSupport::LoadModelFixture("tests\\fixtures\\model\\shaped_skin.txt");
  ASSERT_EQ(all.meshes.size(), 2u) << "fixture missing: run tools/model/make_model_fixture.py";
  Start();
  ASSERT_EQ(Light_SetLightingEnable(0), 0);
  // Bone b is the description's frame b.
  std::vector<Mat3x4F> bones(all.frames.size());
  std::vector<void*> table(all.frames.size());
  for (size_t bone = 0; bone < bones.size(); ++bone) {
    std::memcpy(bones[bone].m, all.frames[bone].matrix, sizeof(bones[bone].m));
    table[bone] = &bones[bone];
  }
  struct Case {
    const char* name;
    int mesh;
    int listType;
  };
  const Case cases[] = {{"four bones", 0, ModelTriangleList_Skin4},
                        {"eight bones", 1, ModelTriangleList_Skin8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestSupport::ModelFixture fixture = KeepShapedSkinMesh(all, c.mesh);
    const HandleId base = TestSupport::BuildModelBase(fixture);
    const HandleId instance = TestSupport::BuildModelInstance(fixture, base);
    ASSERT_GE(instance, 0);
    const ModelTriangleList& list = TestSupport::ModelBaseRecord(base)->triangleLists[0];
    ASSERT_EQ(list.type, c.listType);
    ASSERT_EQ(MV1_SetupAllVertexBuffers(0), 0);
    ModelHandleData* record = TestSupport::ModelRecord(instance);
    record->frames[0].boneMatrices = table.data();
    const std::vector<uint32_t> pixels = DrawWholeModel(record);
    EXPECT_NE(MV1_D3D9_FixedFunctionArray(&list), nullptr) << "the list took the fixed-function path";
    ExpectQuadCovers(pixels, fixture, "shapeskinned");
    record->frames[0].boneMatrices = nullptr;
  }
}

TEST_F(D3D9ModelReal, DeviceRebuildReleasesTheBuffersAndMakesThemOnce) {
  Start();
  Scene scene;
  Prepare(scene);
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

// Every block the back end allocates for a base carries the back end's tag with the line of its
// kind, as the leak report shows it: the first group of a format, a group opened after it, and a
// list's fixed-function and outline arrays.
TEST_F(D3D9ModelReal, BlocksCarryTheirAllocationTags) {
  Start();
  // Two rigid lists of 1,000 vertices and 7,500 indices, stored as 54 copies each in an instanced
  // base: the second would take the group to 810,000 indices, so it opens another group.
  TestSupport::ModelFixture big;
  big.materials.resize(1);
  big.frames.resize(1);
  for (int m = 0; m < 2; ++m) {
    TestSupport::ModelFixture::Mesh mesh;
    mesh.vertices.resize(1000, TestSupport::ModelFixture::Vertex{{0, 0, 0}, {0, 0, -1}, {0, 0}});
    std::vector<uint16_t> indices(7500);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>(i % 1000);
    mesh.lists.push_back(indices);
    big.meshes.push_back(mesh);
  }
  const HandleId bigBase = TestSupport::BuildModelBase(big);
  ASSERT_GE(bigBase, 0);
  ModelBaseHandleData* base = TestSupport::ModelBaseRecord(bigBase);
  base->instancedDrawing = 1;
  for (int l = 0; l < base->triangleListCount; ++l) base->triangleLists[l].instanceBatchCount = 54;
  ASSERT_EQ(MV1_InstanceBatchCopies(&base->triangleLists[0], 1), 54);

  TestSupport::LogCapture log;
  ASSERT_EQ(MV1_D3D9_CreateBaseVertexBuffers_PF(bigBase, 1, 0), 0);
  EXPECT_EQ(base->bufferGroupCount, 2);
  ASSERT_TRUE(MV1_D3D9_BuildFixedFunctionVertices(&base->triangleLists[0]));
  ASSERT_TRUE(MV1_D3D9_BuildOutlineVertices(&base->triangleLists[0]));
  Mem_DumpAll();
  std::istringstream report(log.Text());
  std::map<std::string, int> tagged;
  for (std::string line; std::getline(report, line);) {
    const size_t at = line.find("line:");
    if (line.find("file:ViDoridD3D9 ") == std::string::npos || at == std::string::npos) continue;
    tagged[line.substr(at + 5, line.find(' ', at) - at - 5)] += 1;
  }
  const std::map<std::string, int> expected = {{"2327", 1}, {"2341", 1}, {"1050", 1}, {"2111", 1}};
  EXPECT_EQ(tagged, expected);
  EXPECT_EQ(Handle_Delete(bigBase), 0);
}

}  // namespace
