// The Direct3D 11 mesh drawing on the real device: the fixture's quad lit by one directional
// light against numpy, a two-bone skinned quad covering numpy's skinned positions, the texture
// slot of a material without texture, an instanced base drawn zero times, a device rebuild, 16,384
// instances in batches the bone slots hold, two instances of a shaped quad each drawn shaped, two
// meshes skinned on the processor in one draw, a processor-skinned vertex without a bone in the table, the indices of such
// a list in an instanced base, frames held in double precision with and without a shadow map, the materials
// of both passes giving way to the front end's own, the outline width rule, on screen and as a table, a
// waiting model drawn before the blend graph goes, and the built-in graphs a sphere map without image binds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/transform.h"
#include "media/graphics/transform_state.h"
#include "media/model/matrix_math.h"
#include "media/model/model_backend.h"
#include "media/model/model_draw.h"
#include "media/model/model_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/model/d3d11_model.h"
#include "media/windows/model/d3d11_model_material.h"
#include "media/windows/model/d3d11_model_shaders.h"
#include "tests/support/d3d11_test_target.h"
#include "tests/support/mesh_coverage.h"
#include "tests/support/model_fixture.h"
#include "tests/support/model_library.h"

namespace {

using namespace DiVod;

constexpr int kSize = 128;
// World units to target pixels: x 40 + 20 x, y 40 - 20 y; depth z / 100 + 0.5.
constexpr float kScale = 20.0f, kOrigin = 40.0f;

// The fixture's mesh 4: a rigid quad of material 0 (no texture) facing the camera; mesh 0: the
// same quad skinned between frames 0 and 1.
constexpr int kRigidMesh = 4, kSkinnedMesh = 0;

// The cases share one start on Direct3D 11: each gives back its models, the device calls it
// replaced, the user-shader mode and the screen mode of the start, and finds the lights and the
// draw settings of a fresh start.
class D3D11ModelDraw : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedModelLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedModelLibrary("d3d11_model_draw_test", GraphicsApi_D3D11));
    fixture = TestSupport::LoadModelFixture();
    ASSERT_FALSE(fixture.frames.empty()) << "fixture missing: run tools/model/make_model_fixture.py";
    base = TestSupport::BuildModelBase(fixture);
    instance = TestSupport::BuildModelInstance(fixture, base);
    ASSERT_GE(instance, 0);
  }
  void TearDown() override {
    g_D3D11Calls = D3D11Api_RealCalls();
    g_ModelModule.userShaderMode = 0;
    TestSupport::LeaveSharedModelLibrary();
  }

  ModelHandleData* Record() { return TestSupport::ModelRecord(instance); }
  ModelBaseHandleData* BaseRecord() { return TestSupport::ModelBaseRecord(base); }

  // The fixture's light as the front end's one light; lighting on.
  void UseFixtureLight() {
    LightState& lights = g_GraphicsSystem.transform.lights;
    LightRecord* light = Light_Lookup(lights.defaultLight);
    ASSERT_NE(light, nullptr);
    light->params.kind = 3;
    light->params.direction = {0.0f, -1.0f / std::sqrt(2.0f), 1.0f / std::sqrt(2.0f)};
    light->params.diffuse = {0.75f, 0.75f, 0.75f, 1.0f};
    light->params.ambient = {0.25f, 0.25f, 0.25f, 1.0f};
    light->params.specular = {0, 0, 0, 0};
    light->changed = 1;
    lights.lightingDisabled = 0;
    lights.lightingChanged = 1;
  }

  // An identity view and a projection onto the target's pixels.
  static void ProjectOntoTarget() {
    const double half = kSize / 2.0;
    // Clip x = (40 + 20 x) / 64 - 1, clip y = 1 - (40 - 20 y) / 64.
    const Mat4D projection = {{{kScale / half, 0, 0, 0},
                               {0, kScale / half, 0, 0},
                               {0, 0, 0.01, 0},
                               {kOrigin / half - 1, 1 - kOrigin / half, 0.5, 1}}};
    ASSERT_EQ(Transform_SetViewMatrix(&kMat4DIdentity), 0);
    ASSERT_EQ(Transform_SetUserProjectionMatrix(&projection), 0);
  }

  // Draws meshes in one model draw (begin, render each, end) into `target`, with an identity view
  // and a projection onto the target's pixels, both set through the front end (whose viewport and
  // draw area both cover the screen, so the projection reaches the device as it is).
  // `measure`, when given, then puts the front end's matrices that measure lengths on screen
  // (outline widths) in place without sending anything.
  void DrawMeshes(std::initializer_list<ModelMesh*> meshes, const std::function<void()>& measure = {}) {
    for (ModelMesh* mesh : meshes) {
      mesh->effectiveOpacity = 1.0f;
      mesh->effectiveColourScaleFlag = 0;
    }
    ProjectOntoTarget();
    if (measure) measure();
    ASSERT_EQ(MV1_D3D11_BeginModelDraw_PF(Record()), 0);
    for (ModelMesh* mesh : meshes) MV1_D3D11_RenderMesh_PF(mesh, -1);
    EXPECT_EQ(MV1_D3D11_EndModelDraw_PF(), 0);
  }
  void DrawMesh(ModelMesh* mesh, const std::function<void()>& measure = {}) { DrawMeshes({mesh}, measure); }
  // The mesh drawn alone into a cleared target of its own, read back.
  std::vector<uint32_t> DrawnPixels(ModelMesh* mesh) {
    TestSupport::D3D11TestTarget target(kSize);
    DrawMesh(mesh);
    return target.Pixels();
  }

  static uint32_t At(const std::vector<uint32_t>& pixels, double x, double y) {
    return pixels[static_cast<size_t>(std::floor(y)) * kSize + static_cast<size_t>(std::floor(x))];
  }

  TestSupport::ModelFixture fixture;
  HandleId base = -1, instance = -1;
};

// Switching the blend graph off draws a model that waits to be drawn first, under the blend
// texture it was queued with, as every change of device state does.
TEST_F(D3D11ModelDraw, SwitchingTheBlendGraphOffDrawsAWaitingModelFirst) {
  GraphCreateParams params;
  GraphCreateParams_InitTexture(&params, 32, 1, 0);
  const int blend = Handle_Create(HandleType_Graph, 0, -1);
  ASSERT_GE(GraphHandle_SetupImage(&params, blend, 16, 16, 1, 1, 0, 0, 0, -1, 0), 0);
  ASSERT_EQ(DrawState_SetBlendGraph(blend, 0, 128, 0), 0);
  ASSERT_NE(g_D3D11DrawParams.blendTexture, nullptr);
  g_ModelModule.deferredInstance = Record();
  EXPECT_EQ(DrawState_SetBlendGraph(-1, 0, 0, 0), 0);
  EXPECT_EQ(g_D3D11DrawParams.blendTexture, nullptr);
  EXPECT_EQ(g_ModelModule.deferredInstance, nullptr) << "the waiting model was drawn";
  g_ModelModule.deferredInstance = nullptr;
  EXPECT_EQ(GraphHandle_Delete(blend), 0);
}

// In user-shader mode with no user shader set, the shaders already bound draw the quad; out of it
// the library's choice binds its own again.
TEST_F(D3D11ModelDraw, UserShaderModeWithoutUserShadersKeepsTheBoundShaders) {
  ASSERT_EQ(MV1_D3D11_CreateBaseVertexBuffers_PF(base, 1, 0), 0);
  ModelMesh& mesh = Record()->meshes[kRigidMesh];
  ASSERT_EQ(Light_ApplyToDevice(), 0);
  ASSERT_EQ(MV1_D3D11_ShaderSetup(&mesh, 0, 0), 1);
  ID3D11PixelShader* const library = g_D3D11StateCache.pixelShader;
  ASSERT_NE(library, nullptr);
  ID3D11PixelShader* const other = g_D3D11BaseShaders.untextured[0];
  ASSERT_NE(other, library);
  Graphics_D3D11_StateCache_SetPixelShader(other, 0);
  g_ModelModule.userShaderMode = 1;
  EXPECT_EQ(MV1_D3D11_ShaderSetup(&mesh, 0, 0), 1);
  EXPECT_EQ(g_D3D11StateCache.pixelShader, other);
  g_ModelModule.userShaderMode = 0;
  EXPECT_EQ(MV1_D3D11_ShaderSetup(&mesh, 0, 0), 1);
  EXPECT_EQ(g_D3D11StateCache.pixelShader, library);
}

TEST_F(D3D11ModelDraw, LitQuadCentreMatchesNumpy) {
  ASSERT_EQ(MV1_D3D11_CreateBaseVertexBuffers_PF(base, 1, 0), 0);
  UseFixtureLight();
  ModelMesh& mesh = Record()->meshes[kRigidMesh];
  // The fixture's lit colour is diffuse x (N.L x light diffuse + light ambient): the material's
  // ambient is its diffuse colour. The frame stands at the origin.
  std::memcpy(mesh.material->ambient, mesh.material->diffuse, sizeof(mesh.material->ambient));
  mesh.frame->localToWorld.single = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  // A 2-D draw before the model left the device's lighting off; the model turns it on again.
  Graphics_D3D11_StateCache_SetLighting(0);
  TestSupport::D3D11TestTarget target(kSize);
  DrawMesh(&mesh);
  const std::vector<uint32_t> pixels = target.Pixels();
  const TestSupport::ModelFixture::Expectation* lit = fixture.Find("lit", {kRigidMesh, 0});
  ASSERT_NE(lit, nullptr);
  // The quad's centre lies on the diagonal between vertices 0 and 2, which share their normal.
  const uint32_t centre = At(pixels, kOrigin, kOrigin);
  for (int channel = 0; channel < 3; ++channel) {
    const int got = static_cast<int>((centre >> (8 * channel)) & 0xFF);
    EXPECT_NEAR(got, lit->values[channel] * 255.0, 2.0) << "channel " << channel;
  }
  EXPECT_EQ(At(pixels, 2, 2), 0u) << "outside the quad the target stays clear";
  // A material without diffuse texture samples the white graph in slot 0.
  EXPECT_EQ(g_D3D11StateCache.pixelResources[0], MV1_D3D11_WhiteTextureView());
  EXPECT_NE(g_D3D11StateCache.pixelResources[0], nullptr);
}

TEST_F(D3D11ModelDraw, TwoBoneSkinnedQuadCoversNumpysSkinnedPositions) {
  ASSERT_EQ(MV1_D3D11_CreateBaseVertexBuffers_PF(base, 1, 0), 0);
  Record()->frames[0].localToWorld.single = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  // Bone b is the fixture's frame b (the skin weights name frames 0 and 1).
  std::vector<Mat3x4F> bones(fixture.frames.size());
  std::vector<void*> table(fixture.frames.size());
  for (size_t bone = 0; bone < bones.size(); ++bone) {
    std::memcpy(bones[bone].m, fixture.frames[bone].matrix, sizeof(bones[bone].m));
    table[bone] = &bones[bone];
  }
  ASSERT_EQ(BaseRecord()->triangleLists[0].bonesUsed, static_cast<int>(bones.size()));
  ModelMesh& mesh = Record()->meshes[kSkinnedMesh];
  mesh.frame->boneMatrices = table.data();
  Light_SetLightingEnable(0);
  TestSupport::D3D11TestTarget target(kSize);
  DrawMesh(&mesh);
  const std::vector<uint32_t> pixels = target.Pixels();
  double centreX = 0, centreY = 0, points[4][2];
  for (int vertex = 0; vertex < 4; ++vertex) {
    const TestSupport::ModelFixture::Expectation* skinned = fixture.Find("skinned", {kSkinnedMesh, vertex});
    ASSERT_NE(skinned, nullptr);
    points[vertex][0] = kOrigin + kScale * skinned->values[0];
    points[vertex][1] = kOrigin - kScale * skinned->values[1];
    centreX += points[vertex][0] / 4;
    centreY += points[vertex][1] / 4;
  }
  // Each corner, pulled two pixels towards the centre, is inside the drawn quad.
  for (int vertex = 0; vertex < 4; ++vertex) {
    const double dx = centreX - points[vertex][0], dy = centreY - points[vertex][1];
    const double length = std::sqrt(dx * dx + dy * dy);
    const double x = points[vertex][0] + 2.5 * dx / length, y = points[vertex][1] + 2.5 * dy / length;
    EXPECT_NE(At(pixels, x, y) >> 24, 0u) << "vertex " << vertex << " at " << x << ", " << y;
  }
  EXPECT_EQ(At(pixels, kSize - 2, kSize - 2), 0u);
}

TEST_F(D3D11ModelDraw, InstancedBaseWithNoInstancesDrawsNothing) {
  BaseRecord()->instancedDrawing = 1;
  BaseRecord()->matricesPerInstance = 1;
  for (int l = 0; l < BaseRecord()->triangleListCount; ++l) BaseRecord()->triangleLists[l].instanceBatchCount = 4;
  ASSERT_EQ(MV1_D3D11_CreateBaseVertexBuffers_PF(base, 1, 0), 0);
  Mat3x4F matrices[8] = {};
  Record()->instanceMatrices = matrices;
  Record()->instancedDrawCount = 0;
  TestSupport::D3D11TestTarget target(kSize);
  const int calls = g_GraphicsSystem.drawCallCount;
  DrawMesh(&Record()->meshes[kRigidMesh]);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls);
  EXPECT_NE(g_D3D11StateCache.vertexBuffer, nullptr) << "the list's buffers are still bound";
  for (uint32_t pixel : target.Pixels()) ASSERT_EQ(pixel, 0u);
}

TEST_F(D3D11ModelDraw, DeviceRebuildReleasesTheBuffersAndMakesThemAgainOnce) {
  ASSERT_EQ(MV1_SetupAllVertexBuffers(0), 0);
  ASSERT_TRUE(BaseRecord()->buffersSetUp);
  UseFixtureLight();
  ModelMesh& mesh = Record()->meshes[kRigidMesh];
  std::memcpy(mesh.material->ambient, mesh.material->diffuse, sizeof(mesh.material->ambient));
  mesh.frame->localToWorld.single = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const std::vector<uint32_t> before = DrawnPixels(&mesh);
  EXPECT_NE(At(before, kOrigin, kOrigin), 0u);
  const int groups = BaseRecord()->bufferGroupCount;
  ASSERT_GT(groups, 0);
  // The rebuild tears the device down (releasing the model buffers) and sets them up again.
  ASSERT_EQ(GraphicsSystem_RestoreDevice(), 0);
  // The next present applies the cached device state to the new device.
  ASSERT_EQ(GraphicsSystem_ReapplyDeviceState_PF(), 0);
  EXPECT_TRUE(BaseRecord()->buffersSetUp);
  EXPECT_EQ(BaseRecord()->bufferGroupCount, groups);
  for (int l = 0; l < BaseRecord()->triangleListCount; ++l) EXPECT_NE(BaseRecord()->triangleLists[l].bufferGroup, nullptr);
  // Each buffer exists once: releasing and setting up again balance.
  const int buffers = g_GraphicsApi.liveCounts[D3D11Object_Buffer];
  ASSERT_EQ(MV1_ReleaseAllVertexBuffers(), 0);
  EXPECT_FALSE(BaseRecord()->buffersSetUp);
  const int released = buffers - g_GraphicsApi.liveCounts[D3D11Object_Buffer];
  EXPECT_GE(released, 2 * groups);
  for (int l = 0; l < BaseRecord()->triangleListCount; ++l) EXPECT_EQ(BaseRecord()->triangleLists[l].bufferGroup, nullptr);
  ASSERT_EQ(MV1_SetupAllVertexBuffers(0), 0);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_Buffer], buffers);
  // The quad draws from the new buffers, lit by the light the rebuild sends again.
  TestSupport::D3D11TestTarget target(kSize);
  const int calls = g_GraphicsSystem.drawCallCount;
  DrawMesh(&mesh);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls + 1);
  const auto* group = static_cast<const D3D11ModelBufferGroup*>(mesh.baseMesh->firstTriangleList->bufferGroup);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(g_D3D11StateCache.vertexBuffer, group->bufferPair[0]);
  EXPECT_EQ(g_D3D11StateCache.indexBuffer, group->bufferPair[1]);
  // The state objects were made again on the new device, and the quad's pixels are the same.
  EXPECT_NE(g_D3D11StateCache.boundRasterizer, nullptr);
  EXPECT_NE(g_D3D11StateCache.boundBlend, nullptr);
  EXPECT_NE(g_D3D11StateCache.boundDepthStencil, nullptr);
  // Every object the draw bound belongs to the new device.
  const auto onDevice = [](ID3D11DeviceChild* object) {
    if (object == nullptr) return true;
    ID3D11Device* device = nullptr;
    object->GetDevice(&device);
    if (device != nullptr) device->Release();
    return device == g_GraphicsApi.device;
  };
  const D3D11StateCache& cache = g_D3D11StateCache;
  EXPECT_TRUE(onDevice(cache.boundRasterizer));
  EXPECT_TRUE(onDevice(cache.boundBlend));
  EXPECT_TRUE(onDevice(cache.boundDepthStencil));
  for (ID3D11SamplerState* sampler : cache.boundSamplers) EXPECT_TRUE(onDevice(sampler));
  EXPECT_TRUE(onDevice(cache.vertexShader));
  EXPECT_TRUE(onDevice(cache.pixelShader));
  EXPECT_TRUE(onDevice(cache.inputLayout));
  for (ID3D11Buffer* buffer : cache.vertexConstantBuffers) EXPECT_TRUE(onDevice(buffer));
  for (ID3D11Buffer* buffer : cache.pixelConstantBuffers) EXPECT_TRUE(onDevice(buffer));
  for (ID3D11ShaderResourceView* view : cache.pixelResources) EXPECT_TRUE(onDevice(view));
  const std::vector<uint32_t> after = target.Pixels();
  ASSERT_EQ(after.size(), before.size());
  size_t differing = 0;
  for (size_t index = 0; index < after.size(); ++index) differing += after[index] != before[index] ? 1 : 0;
  EXPECT_EQ(differing, 0u) << "centre before " << std::hex << At(before, kOrigin, kOrigin) << ", after "
                           << At(after, kOrigin, kOrigin);
}

// A rebuild at a new size, as a window size change makes it: the quad draws as before.
TEST_F(D3D11ModelDraw, QuadDrawsTheSameAfterARebuildAtANewSize) {
  ASSERT_EQ(MV1_SetupAllVertexBuffers(0), 0);
  Light_SetLightingEnable(0);
  ModelMesh& mesh = Record()->meshes[kRigidMesh];
  mesh.frame->localToWorld.single = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const std::vector<uint32_t> before = DrawnPixels(&mesh);
  ASSERT_NE(At(before, kOrigin, kOrigin), 0u);
  ASSERT_EQ(GraphicsSystem_RebuildDevice_PF(1, 640, 480, 32, 60), 0);
  const int calls = g_GraphicsSystem.drawCallCount;
  const std::vector<uint32_t> after = DrawnPixels(&mesh);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls + 1);
  ASSERT_EQ(after.size(), before.size());
  size_t differing = 0;
  for (size_t index = 0; index < after.size(); ++index) differing += after[index] != before[index] ? 1 : 0;
  EXPECT_EQ(differing, 0u);
}

// An instanced base whose lists ask for 16,384 copies per call: each list keeps only the copies
// whose matrices fit the 54 bone slots (54 of the rigid quad, 27 of the two-bone quad), and
// 16,384 instances draw in as many calls as those batches need, the last instance with its own
// matrix.
TEST_F(D3D11ModelDraw, SixteenThousandInstancesDrawInBatchesTheBoneSlotsHold) {
  constexpr int kInstances = 16384;
  ModelBaseHandleData* record = BaseRecord();
  record->instancedDrawing = 1;
  const int bones = static_cast<int>(fixture.frames.size());
  record->matricesPerInstance = bones + Record()->base->frameCount;
  record->firstFrameMatrix = bones;
  for (int l = 0; l < record->triangleListCount; ++l)
    record->triangleLists[l].instanceBatchCount = kInstances;
  ASSERT_EQ(MV1_D3D11_CreateBaseVertexBuffers_PF(base, 1, 0), 0);
  EXPECT_EQ(record->bufferGroupCount, 1) << "every list fits one group of its format";
  // The bone table points into the instance's matrices: bone b is matrix b of each instance block.
  std::vector<Mat3x4D> instanceBones(static_cast<size_t>(bones));
  std::vector<void*> table(static_cast<size_t>(bones));
  for (int b = 0; b < bones; ++b) table[static_cast<size_t>(b)] = &instanceBones[static_cast<size_t>(b)];
  void* const ownMatrices = Record()->matrices;
  Record()->matrices = instanceBones.data();
  const Mat3x4F identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  std::vector<Mat3x4F> matrices(static_cast<size_t>(kInstances) * record->matricesPerInstance, identity);
  // The last instance stands 2.5 units to the right of all the others.
  for (int m = 0; m < record->matricesPerInstance; ++m)
    matrices[static_cast<size_t>(kInstances - 1) * record->matricesPerInstance + m].m[0][3] = 2.5f;
  Record()->instanceMatrices = matrices.data();
  Record()->instancedDrawCount = kInstances;
  Light_SetLightingEnable(0);
  struct Case {
    int mesh, copies;
  };
  for (const Case c : {Case{kRigidMesh, 54}, Case{kSkinnedMesh, 54 / bones}}) {
    ModelMesh& mesh = Record()->meshes[c.mesh];
    void** const ownTable = mesh.frame->boneMatrices;
    mesh.frame->boneMatrices = table.data();
    EXPECT_EQ(MV1_InstanceBatchCopies(mesh.baseMesh->firstTriangleList, 1), c.copies) << "mesh " << c.mesh;
    TestSupport::D3D11TestTarget target(kSize);
    const int calls = g_GraphicsSystem.drawCallCount;
    DrawMesh(&mesh);
    EXPECT_EQ(g_GraphicsSystem.drawCallCount - calls, (kInstances + c.copies - 1) / c.copies)
        << "mesh " << c.mesh;
    const std::vector<uint32_t> pixels = target.Pixels();
    EXPECT_NE(At(pixels, kOrigin, kOrigin), 0u) << "mesh " << c.mesh;
    EXPECT_NE(At(pixels, kOrigin + 2.5 * kScale, kOrigin), 0u) << "mesh " << c.mesh << ": the last instance";
    EXPECT_EQ(At(pixels, kSize - 2, 2), 0u) << "mesh " << c.mesh;
    mesh.frame->boneMatrices = ownTable;
  }
  Record()->matrices = ownMatrices;
  Record()->instanceMatrices = nullptr;
}

// Two instances of an instanced base whose quad carries a shape, drawn as the player draws a
// model: the shapes go into the instance's own buffer, which the batched draw reads in place of
// the base's, so it holds every copy at the stride the draw reads (a rigid list of an instanced
// base has blend data, 84 bytes a vertex). Both copies cover numpy's shaped positions, each moved
// by its own instance's matrix, and nothing beyond them.
TEST_F(D3D11ModelDraw, TwoInstancesOfAShapedQuadDrawBothCopiesShaped) {
  const float shifts[2] = {-1.0f, 1.5f};
  for (const bool skinned : {false, true}) {
    SCOPED_TRACE(skinned ? "four-bone list" : "rigid list");
    const TestSupport::ModelFixture shaped = TestSupport::MakeShapedQuadFixture(fixture, skinned);
    ASSERT_FALSE(shaped.frames.empty());
    const HandleId shapedBase = TestSupport::BuildModelBase(shaped);
    const HandleId shapedInstance = TestSupport::BuildModelInstance(shaped, shapedBase);
    ASSERT_GE(shapedInstance, 0);
    ModelBaseHandleData* baseRecord = TestSupport::ModelBaseRecord(shapedBase);
    ModelHandleData* record = TestSupport::ModelRecord(shapedInstance);
    ASSERT_EQ(baseRecord->triangleLists[0].type, skinned ? ModelTriangleList_Skin4 : ModelTriangleList_Rigid);
    baseRecord->instancedDrawing = 1;
    baseRecord->triangleLists[0].instanceBatchCount = 2;
    // Each instance's block: the bone's matrix, then the frame's; the bone table names the first.
    baseRecord->matricesPerInstance = 2;
    baseRecord->firstFrameMatrix = 1;
    ASSERT_EQ(MV1_D3D11_CreateBaseVertexBuffers_PF(shapedBase, 1, 0), 0);
    ASSERT_NE(record->listInstances[0].vertexSlot->second, nullptr)
        << "the shaped list has a buffer of its own";
    Mat3x4D bone = {};
    void* table[1] = {&bone};
    void* const ownMatrices = record->matrices;
    void** const ownTable = record->frames[0].boneMatrices;
    record->matrices = &bone;
    record->frames[0].boneMatrices = table;
    Mat3x4F matrices[4];
    for (int k = 0; k < 2; ++k)
      matrices[2 * k] = matrices[2 * k + 1] = {{{1, 0, 0, shifts[k]}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    record->instanceMatrices = matrices;
    record->instancedDrawCount = 2;
    Light_SetLightingEnable(0);
    ProjectOntoTarget();
    TestSupport::D3D11TestTarget target(kSize);
    const int calls = g_GraphicsSystem.drawCallCount;
    EXPECT_EQ(MV1_DrawModelMeshes(record), 0);
    EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls + 1) << "both copies in one batch";
    const std::vector<uint32_t> pixels = target.Pixels();
    record->matrices = ownMatrices;
    record->frames[0].boneMatrices = ownTable;
    record->instanceMatrices = nullptr;

    // The two copies as one mesh of four triangles.
    std::vector<TestSupport::PixelPoint> corners;
    std::vector<uint16_t> indices;
    for (int k = 0; k < 2; ++k) {
      for (uint16_t index : shaped.meshes[0].lists[0])
        indices.push_back(static_cast<uint16_t>(index + 4 * k));
      for (int vertex = 0; vertex < 4; ++vertex) {
        const TestSupport::ModelFixture::Expectation* position = shaped.Find("shaped", {0, vertex});
        ASSERT_NE(position, nullptr);
        corners.push_back(
            {kOrigin + kScale * (position->values[0] + shifts[k]), kOrigin - kScale * position->values[1]});
      }
    }
    const TestSupport::MeshCoverage coverage =
        TestSupport::CompareCoverage(pixels, kSize, corners, indices, 1.0);
    EXPECT_GT(coverage.inside, 300);
    EXPECT_EQ(coverage.undrawn, 0) << coverage.undrawn << " of " << coverage.inside
                                   << " covered pixels left clear:" << coverage.firstWrong;
    EXPECT_EQ(coverage.stray, 0) << coverage.stray
                                 << " pixels drawn outside the shaped copies:" << coverage.firstWrong;
  }
}

// Counts the uploads into one buffer.
ID3D11Resource* countedBuffer = nullptr;
int countedUploads = 0;
void (*realUpdateSubresource)(ID3D11Resource*, UINT, const D3D11_BOX*, const void*, UINT, UINT) = nullptr;
void CountingUpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                               UINT rowPitch, UINT depthPitch) {
  if (resource == countedBuffer) ++countedUploads;
  realUpdateSubresource(resource, subresource, box, data, rowPitch, depthPitch);
}

TEST_F(D3D11ModelDraw, TwoProcessorSkinnedMeshesAreSkinnedOnceEachPerDraw) {
  // Meshes 4 and 5 (material 0, frames 2 and 3) become lists skinned on the processor, each
  // vertex bound with weight 1 to bone 0 of its frame's table.
  struct FreeVertex {
    ModelFreeSkinRecord head;
    ModelFreeSkinWeight pairs[2];
  };
  constexpr int kMeshes[2] = {4, 5};
  std::vector<FreeVertex> records[2];
  for (int m = 0; m < 2; ++m) {
    ModelTriangleList& list = BaseRecord()->triangleLists[kMeshes[m]];
    ASSERT_EQ(list.mesh, &BaseRecord()->meshes[kMeshes[m]]);
    records[m].resize(static_cast<size_t>(list.vertexCount));
    for (int v = 0; v < list.vertexCount; ++v) {
      FreeVertex& record = records[m][static_cast<size_t>(v)];
      record = {};
      std::memcpy(record.head.position, static_cast<const ModelRigidSkinRecord*>(list.skinRecords)[v].position, 12);
      record.head.normal[2] = -1.0f;
      record.pairs[0] = {0, 1.0f};
      record.pairs[1] = {-1, 0.0f};
    }
    list.type = ModelTriangleList_SkinFree;
    list.skinRecords = records[m].data();
    list.skinRecordStride = sizeof(FreeVertex);
    list.weightsPerVertex = 2;
  }
  ASSERT_EQ(MV1_D3D11_CreateBaseVertexBuffers_PF(base, 1, 0), 0);
  const auto* group = static_cast<const D3D11ModelBufferGroup*>(BaseRecord()->triangleLists[kMeshes[0]].bufferGroup);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(BaseRecord()->triangleLists[kMeshes[1]].bufferGroup, group) << "both lists share the rigid format's group";
  // Bone 0 of each mesh moves its quad to its own place, drawn unlit in the diffuse colour.
  Mat3x4F bones[2];
  void* tables[2][1] = {{&bones[0]}, {&bones[1]}};
  for (int m = 0; m < 2; ++m) Record()->meshes[kMeshes[m]].frame->boneMatrices = tables[m];
  Light_SetLightingEnable(0);
  realUpdateSubresource = g_D3D11Calls.UpdateSubresource;
  g_D3D11Calls.UpdateSubresource = CountingUpdateSubresource;
  countedBuffer = group->bufferPair[0];
  struct Place {
    float x[2], y[2];
  };
  const Place places[] = {{{-1.0f, 1.0f}, {0.0f, 0.5f}}, {{0.75f, -0.75f}, {-0.5f, 1.0f}}};
  for (const Place& place : places) {
    for (int m = 0; m < 2; ++m) bones[m] = {{{1, 0, 0, place.x[m]}, {0, 1, 0, place.y[m]}, {0, 0, 1, 0}}};
    TestSupport::D3D11TestTarget target(kSize);
    countedUploads = 0;
    const int calls = g_GraphicsSystem.drawCallCount;
    DrawMeshes({&Record()->meshes[kMeshes[0]], &Record()->meshes[kMeshes[1]]});
    EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls + 2);
    EXPECT_EQ(countedUploads, 2) << "each mesh's vertices are skinned and sent once";
    const std::vector<uint32_t> pixels = target.Pixels();
    for (int m = 0; m < 2; ++m) {
      const double x = kOrigin + kScale * place.x[m], y = kOrigin - kScale * place.y[m];
      EXPECT_EQ(At(pixels, x, y), 0xFF6699CCu) << "mesh " << kMeshes[m] << " at " << x << ", " << y;
    }
    EXPECT_EQ(At(pixels, kOrigin, kOrigin), 0u) << "nothing stays where the records place the quads";
  }
  g_D3D11Calls.UpdateSubresource = realUpdateSubresource;
}

// A vertex skinned on the processor whose first bone is -1 has no bones: its pairs end before
// they start, so it takes no matrix (whatever its first weight and whatever pairs follow), and a
// quad of such vertices collapses to the origin and draws nothing. A bone index outside the
// frame's table (one bone here) names no matrix either: its pair adds nothing. The entries before
// the bone table and the one after it hold matrices that would move the quad into view, and bone 0
// another.
TEST_F(D3D11ModelDraw, AProcessorSkinnedVertexWithoutABoneInTheTableTakesNoBone) {
  using FreeVertex = TestSupport::FreeSkinVertex;
  using Case = TestSupport::FreeSkinCase;
  // Bone 0 first draws the quad: the cases without bones are measured on a drawing that shows.
  const Case cases[] = {{-1, 1.0f, {-1, 0.0f}, 0}, {-1, 0.5f, {-1, 0.0f}, 0}, {-1, 0.5f, {0, 0.5f}, 0},
                        {-1, 0.5f, {0, 0.5f}, 1},  {0, 1.0f, {-1, 0.0f}, 0},  {0, 1.0f, {-1, 0.0f}, 1},
                        {1, 1.0f, {-1, 0.0f}, 0},  {1, 1.0f, {-1, 0.0f}, 1},  {1, 0.5f, {1, 0.5f}, 0},
                        {-2, 1.0f, {-1, 0.0f}, 0}, {-2, 0.5f, {1, 0.5f}, 1}};
  ModelTriangleList& list = BaseRecord()->triangleLists[kRigidMesh];
  std::vector<FreeVertex> records(static_cast<size_t>(list.vertexCount));
  for (int v = 0; v < list.vertexCount; ++v) {
    FreeVertex& record = records[static_cast<size_t>(v)];
    record = {};
    std::memcpy(record.head.position, static_cast<const ModelRigidSkinRecord*>(list.skinRecords)[v].position, 12);
    record.head.normal[2] = -1.0f;
  }
  list.type = ModelTriangleList_SkinFree;
  list.skinRecords = records.data();
  list.skinRecordStride = sizeof(FreeVertex);
  list.weightsPerVertex = 2;
  ASSERT_EQ(MV1_D3D11_CreateBaseVertexBuffers_PF(base, 1, 0), 0);
  Mat3x4F before = {{{1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {0, 0, 1, 0}}};
  Mat3x4F bone = {{{1, 0, 0, -0.5f}, {0, 1, 0, -0.5f}, {0, 0, 1, 0}}};
  Mat3x4D beforeD = {{{1, 0, 0, 0.5}, {0, 1, 0, 0.5}, {0, 0, 1, 0}}};
  Mat3x4D boneD = {{{1, 0, 0, -0.5}, {0, 1, 0, -0.5}, {0, 0, 1, 0}}};
  void* table[4] = {&before, &before, &bone, &before};
  void* tableD[4] = {&beforeD, &beforeD, &boneD, &beforeD};
  ModelMesh& mesh = Record()->meshes[kRigidMesh];
  void** const ownTable = mesh.frame->boneMatrices;
  const int ownCount = mesh.frame->baseFrame->boneMatrixCount;
  const int ownPrecision = g_GraphicsSystem.doublePrecisionMatrix;
  mesh.frame->baseFrame->boneMatrixCount = 1;
  Light_SetLightingEnable(0);
  for (const Case& c : cases) {
    for (FreeVertex& record : records) {
      record.pairs[0] = {c.firstBone, c.firstWeight};
      record.pairs[1] = c.second;
    }
    g_GraphicsSystem.doublePrecisionMatrix = c.doublePrecision;
    mesh.frame->boneMatrices = (c.doublePrecision ? tableD : table) + 2;
    list.backEndField = 0;
    TestSupport::D3D11TestTarget target(kSize);
    DrawMesh(&mesh);
    const std::vector<uint32_t> pixels = target.Pixels();
    int drawn = 0;
    for (uint32_t pixel : pixels) drawn += pixel != 0 ? 1 : 0;
    if (c.firstBone == 0) {
      EXPECT_GT(drawn, 300) << "double precision " << c.doublePrecision;
      EXPECT_NE(At(pixels, kOrigin - 0.5 * kScale, kOrigin + 0.5 * kScale), 0u) << "the quad where bone 0 puts it";
      continue;
    }
    EXPECT_EQ(drawn, 0) << "first pair (" << c.firstBone << ", " << c.firstWeight << "), second pair ("
                        << c.second.bone << ", " << c.second.weight << "), double precision " << c.doublePrecision;
  }
  g_GraphicsSystem.doublePrecisionMatrix = ownPrecision;
  mesh.frame->boneMatrices = ownTable;
  mesh.frame->baseFrame->boneMatrixCount = ownCount;
}

// A list skinned on the processor in an instanced base has no vertices in the group (each
// instance's are written at draw time), but its indices are in the group's index buffer all the
// same: every copy of the list's own, each copy's raised by the list's vertex count.
TEST_F(D3D11ModelDraw, AnInstancedListSkinnedOnTheProcessorHasItsIndices) {
  struct FreeVertex {
    ModelFreeSkinRecord head;
    ModelFreeSkinWeight pairs[2];
  };
  constexpr int kCopies = 3;
  ModelTriangleList& list = BaseRecord()->triangleLists[kRigidMesh];
  std::vector<FreeVertex> records(static_cast<size_t>(list.vertexCount));
  for (int v = 0; v < list.vertexCount; ++v) {
    FreeVertex& record = records[static_cast<size_t>(v)];
    record = {};
    std::memcpy(record.head.position, static_cast<const ModelRigidSkinRecord*>(list.skinRecords)[v].position,
                12);
    record.head.normal[2] = -1.0f;
    record.pairs[0] = {0, 1.0f};
    record.pairs[1] = {-1, 0.0f};
  }
  list.type = ModelTriangleList_SkinFree;
  list.skinRecords = records.data();
  list.skinRecordStride = sizeof(FreeVertex);
  list.weightsPerVertex = 2;
  BaseRecord()->instancedDrawing = 1;
  BaseRecord()->matricesPerInstance = 1;
  for (int l = 0; l < BaseRecord()->triangleListCount; ++l)
    BaseRecord()->triangleLists[l].instanceBatchCount = kCopies;
  ASSERT_EQ(MV1_D3D11_CreateBaseVertexBuffers_PF(base, 1, 0), 0);
  const auto* group = static_cast<const D3D11ModelBufferGroup*>(list.bufferGroup);
  ASSERT_NE(group, nullptr);
  ASSERT_NE(group->bufferPair[1], nullptr);
  const std::vector<uint8_t> bytes = TestSupport::D3D11BufferBytes(group->bufferPair[1]);
  ASSERT_GE(bytes.size(),
            (static_cast<size_t>(list.firstIndex) + static_cast<size_t>(list.indexCount) * kCopies) * 2);
  int wrong = 0;
  for (int k = 0; k < kCopies; ++k) {
    for (int i = 0; i < list.indexCount; ++i) {
      uint16_t index = 0;
      std::memcpy(&index, bytes.data() + 2 * (static_cast<size_t>(list.firstIndex) + k * list.indexCount + i),
                  2);
      const int expected = list.indices[i] + k * list.vertexCount;
      if (index != expected && wrong++ < 4)
        ADD_FAILURE() << "copy " << k << " index " << i << ": " << index << ", not " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(D3D11ModelDraw, OutlineWidensToTheMinimumDotWidthOnScreen) {
  // The rigid quad with a toon material: its outline pass draws the quad again with every vertex
  // pushed along its normal, here straight up, by the outline width.
  ModelTriangleList& list = BaseRecord()->triangleLists[kRigidMesh];
  list.outlineIndices = list.indices;
  list.outlineIndexCount = list.indexCount;
  const ModelBaseMesh& baseMesh = BaseRecord()->meshes[kRigidMesh];
  for (int v = 0; v < baseMesh.vertexCount; ++v) {
    float* normal = baseMesh.frame->normals + 9 * static_cast<const ModelMeshVertex*>(baseMesh.vertices)[v].normalIndex;
    normal[0] = 0.0f, normal[1] = 1.0f, normal[2] = 0.0f;
  }
  ASSERT_EQ(MV1_D3D11_CreateBaseVertexBuffers_PF(base, 1, 0), 0);
  ModelMesh& mesh = Record()->meshes[kRigidMesh];
  mesh.frame->localToWorld.single = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  mesh.material->baseMaterial->type = 1;
  const float width = 0.25f, minimum = 1.125f;
  mesh.material->outlineWidth = width;
  mesh.material->outlineMinimumDotWidth = minimum;
  const float green[4] = {0, 1, 0, 1};
  std::memcpy(mesh.material->outlineColour, green, sizeof(green));
  Record()->outlineOffLibrary = 0;
  Light_SetLightingEnable(0);
  // The front end's matrices measure the width on screen: two pixels per unit, so the outline is
  // d = 0.5 pixels wide and grows to 1.125 pixels, w x 2.25. The device draws 20 pixels per unit.
  auto measure = [] {
    TransformMatrices& matrices = g_GraphicsSystem.transform.matrices;
    const Mat4D identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    matrices.world = matrices.view = matrices.projection = identity;
    matrices.viewport = {{{2, 0, 0, 0}, {0, -2, 0, 0}, {0, 0, 1, 0}, {kOrigin, kOrigin, 0, 1}}};
    matrices.combinedUpToDate = 0;
  };
  TestSupport::D3D11TestTarget target(kSize);
  DrawMesh(&mesh, measure);
  const std::vector<uint32_t> pixels = target.Pixels();
  const double drawnWidth = width * 2.25;
  ASSERT_FLOAT_EQ(MV1_D3D11_OutlineWidth(width, minimum, 0.5), static_cast<float>(drawnWidth));
  // The outline's top edge in pixels; the first row whose centre lies below it is green.
  const double edge = kOrigin - kScale * (0.5 + drawnWidth);
  int top = -1;
  for (int y = 0; y < kSize && top < 0; ++y)
    if (At(pixels, kOrigin, y) == 0xFF00FF00u) top = y;
  EXPECT_NEAR(top, std::ceil(edge - 0.5), 1.0) << "the unwidened outline would start at row "
                                                 << std::ceil(kOrigin - kScale * (0.5 + width) - 0.5);
  EXPECT_EQ(At(pixels, kOrigin, kOrigin - kScale * drawnWidth), 0xFF00FF00u) << "the outline covers the moved quad";
}

// Each material a mesh sends, its own in the normal pass and the outline's, must give way to
// the front end's own material at the front end's next lit draw.
TEST_F(D3D11ModelDraw, ModelMaterialsGiveWayToTheFrontEndsNextLitDraw) {
  struct Case {
    const char* pass;
    bool outline;
    float red, green, blue;  // the material the pass sends as diffuse
  };
  const Case cases[] = {{"normal pass", false, 0.75f, 0.25f, 0.5f},
                        {"outline pass", true, 0.5f, 0.125f, 0.0f}};
  ModelMesh& mesh = Record()->meshes[kRigidMesh];
  mesh.effectiveColourScaleFlag = 0;
  ModelMaterial& material = *mesh.material;
  const float diffuse[4] = {0.75f, 0.25f, 0.5f, 1.0f}, outline[4] = {0.5f, 0.125f, 0.0f, 1.0f};
  std::memcpy(material.diffuse, diffuse, sizeof(diffuse));
  std::memcpy(material.outlineColour, outline, sizeof(outline));
  LightState& lights = g_GraphicsSystem.transform.lights;
  const MaterialParams own = lights.defaultMaterial;
  lights.defaultMaterial.diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
  lights.lightingDisabled = 0;
  lights.lightingChanged = 0;
  for (const Case& c : cases) {
    // A lit front-end draw has just sent the front end's material.
    g_GraphicsSystem.drawSettings.materialChanged = 0;
    if (c.outline) {
      MV1_D3D11_SetupOutlineMaterial(&mesh, 1.0f);
    } else {
      ASSERT_TRUE(MV1_D3D11_SetupMeshMaterial(&mesh)) << c.pass;
    }
    const LightColorF sent = g_D3D11StateCache.material.diffuse;
    EXPECT_EQ(sent.r, c.red) << c.pass;
    EXPECT_EQ(sent.g, c.green) << c.pass;
    EXPECT_EQ(sent.b, c.blue) << c.pass;

    Graphics_D3D11_PrepareDraw(D3D11Draw_Lighting | D3D11Draw_3D);
    const LightColorF after = g_D3D11StateCache.material.diffuse;
    EXPECT_EQ(after.r, 0.25f) << c.pass;
    EXPECT_EQ(after.g, 0.5f) << c.pass;
    EXPECT_EQ(after.b, 0.75f) << c.pass;
  }
  lights.defaultMaterial = own;
}

// Matrices held in double precision: without a shadow map the frame is drawn relative to the
// camera (frame x view on the processor, the device's view identity for the draw); with a
// shadow-map slot in use it goes in world space under the device's view. Either way the quad
// lands where frame and view put it, and the device's view is the front end's again afterwards.
TEST_F(D3D11ModelDraw, DoublePrecisionFramesLandWhereFrameAndViewPutThem) {
  ASSERT_EQ(MV1_D3D11_CreateBaseVertexBuffers_PF(base, 1, 0), 0);
  Light_SetLightingEnable(0);
  ModelMesh& mesh = Record()->meshes[kRigidMesh];
  const int ownPrecision = g_GraphicsSystem.doublePrecisionMatrix;
  const int ownSlot = g_GraphicsSystem.shadowMapSlots[0];
  // The frame moves the quad one unit right, the view one unit down: its centre is (1, -1),
  // pixel (60, 60), and the quad covers pixels 50 to 70 both ways.
  const Mat4D view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 1}}};
  for (const int shadowSlot : {0, 1}) {
    g_GraphicsSystem.doublePrecisionMatrix = 1;
    g_GraphicsSystem.shadowMapSlots[0] = shadowSlot;
    mesh.frame->localToWorld.dual = {{{1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    TestSupport::D3D11TestTarget target(kSize);
    DrawMesh(&mesh, [&view] { ASSERT_EQ(Transform_SetViewMatrix(&view), 0); });
    const std::vector<uint32_t> pixels = target.Pixels();
    g_GraphicsSystem.doublePrecisionMatrix = ownPrecision;
    g_GraphicsSystem.shadowMapSlots[0] = ownSlot;
    EXPECT_NE(At(pixels, 60.5, 60.5) >> 24, 0u) << "shadow-map slot " << shadowSlot;
    EXPECT_NE(At(pixels, 52.5, 68.5) >> 24, 0u) << "shadow-map slot " << shadowSlot;
    EXPECT_EQ(At(pixels, 40.5, 40.5), 0u) << "not at the origin; shadow-map slot " << shadowSlot;
    EXPECT_EQ(At(pixels, 60.5, 40.5), 0u) << "the view's move is applied; shadow-map slot " << shadowSlot;
    EXPECT_EQ(At(pixels, 40.5, 60.5), 0u) << "the frame's move is applied; shadow-map slot " << shadowSlot;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(g_D3D11StateCache.viewMatrix[r][c], static_cast<float>(view.m[r][c]))
            << "device view [" << r << "][" << c << "], shadow-map slot " << shadowSlot;
  }
}

TEST_F(D3D11ModelDraw, ListsWithoutBuffersAreSkipped) {
  // The base's buffers were never made: every list lacks its group.
  ASSERT_FALSE(BaseRecord()->buffersSetUp);
  BaseRecord()->triangleLists[0].type = ModelTriangleList_SkinFree;
  TestSupport::D3D11TestTarget target(kSize);
  const int calls = g_GraphicsSystem.drawCallCount;
  DrawMesh(&Record()->meshes[kRigidMesh]);
  DrawMesh(&Record()->meshes[kSkinnedMesh]);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls);
  EXPECT_EQ(BaseRecord()->triangleLists[0].backEndBlock, nullptr) << "nothing was skinned";
}

// A toon sphere map whose texture has no image stands for the built-in white graph (blend kind 2)
// or black graph (other kinds). Those two are made once, when the white one does not exist, and
// every later mesh draw binds the same graph: no new graphs pile up draw after draw.
TEST_F(D3D11ModelDraw, ASphereMapWithoutImageBindsTheBuiltInGraphsMadeOnce) {
  struct Case {
    const char* what;
    int blend;
    bool white;
  };
  const Case cases[] = {{"blend kind 2 samples white", 2, true},
                        {"blend kind 0 samples black", 0, false},
                        {"blend kind 1 samples black", 1, false}};
  ModelMesh& mesh = Record()->meshes[kRigidMesh];
  ModelMaterial& material = *mesh.material;
  ModelBaseMaterial& baseMaterial = *material.baseMaterial;
  ModelBaseTexture& texture = BaseRecord()->textures[0];
  ASSERT_EQ(Record()->textures[0].baseTexture, &texture);
  const int ownType = baseMaterial.type, ownSphere = material.sphereMapTexture,
            ownBlend = material.sphereMapBlend;
  baseMaterial.type = 2;
  material.sphereMapTexture = 0;
  texture.noImage = 1;
  for (const Case& c : cases) {
    material.sphereMapBlend = c.blend;
    MV1_D3D11_BindMeshTextures(&mesh);
    const HandleId white = g_ModelModule.whiteNoTextureGraph, black = g_ModelModule.blackNoTextureGraph;
    ASSERT_GE(white, 0) << c.what;
    ASSERT_GE(black, 0) << c.what;
    const int graphs = HandleTypeTable[HandleType_Graph].count;
    for (int draw = 0; draw < 3; ++draw) {
      MV1_D3D11_BindMeshTextures(&mesh);
      EXPECT_EQ(g_ModelModule.whiteNoTextureGraph, white) << c.what << ", draw " << draw;
      EXPECT_EQ(g_ModelModule.blackNoTextureGraph, black) << c.what << ", draw " << draw;
    }
    EXPECT_EQ(HandleTypeTable[HandleType_Graph].count, graphs) << c.what;
    ID3D11ShaderResourceView* expected = MV1_D3D11_GraphView(c.white ? white : black);
    EXPECT_NE(expected, nullptr) << c.what;
    EXPECT_EQ(g_D3D11StateCache.pixelResources[5], expected) << c.what;
  }
  texture.noImage = 0;
  baseMaterial.type = ownType;
  material.sphereMapTexture = ownSphere;
  material.sphereMapBlend = ownBlend;
}

TEST(D3D11ModelOutline, OutlineIsWidenedToTheMinimumDotWidth) {
  struct Case {
    const char* what;
    float width, minimum;
    double screenLength;
    float expected;
  };
  const Case cases[] = {
      {"half a pixel against 1.125 widens by 2.25", 0.01f, 1.125f, 0.5, 0.01f * 2.25f},
      {"two pixels keep their width", 0.01f, 1.125f, 2.0, 0.01f},
      {"a minimum of 0 behaves as 1.125", 0.02f, 0.0f, 0.5, 0.02f * 2.25f},
      {"exactly the minimum keeps the width", 0.5f, 3.0f, 3.0, 0.5f},
      {"an outline of no length on screen grows by 1e7", 0.25f, 1.0f, 1e-9, 0.25f * 1e7f},
      {"width 0 stays 0", 0.0f, 2.0f, 0.0, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(MV1_D3D11_OutlineWidth(c.width, c.minimum, c.screenLength), c.expected) << c.what;
}

}  // namespace
