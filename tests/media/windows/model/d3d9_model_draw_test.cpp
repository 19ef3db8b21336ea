// The Direct3D 9 mesh drawing on the recording device: with no model shader code every list
// takes the fixed-function path (drawn from user memory in the fixed-function format, toon lists
// lit on the processor, the outline drawn after them; a freely skinned vertex without bones at
// the origin); with shader code the recording device
// accepts, the programmable path binds the declaration of the list's own format, the world
// matrix in the vertex constants and the list's group, and an instanced base draws its copies in
// batches the palette holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/graphics/transform.h"
#include "media/graphics/transform_state.h"
#include "media/model/model_backend.h"
#include "media/model/model_system.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_vertex_decls.h"
#include "media/windows/model/d3d9_model.h"
#include "tests/media/windows/d3d9/d3d9_recorded_library.h"
#include "tests/support/model_fixture.h"

namespace {

using namespace DiVod;

// The fixture's mesh 4: a rigid quad of material 0; mesh 0: a quad skinned between frames 0 and 1.
constexpr int kDrawRigidMesh = 4, kDrawSkinnedMesh = 0;

// Shader code for the recording device, which makes an object of anything.
const DWORD kRecordedShaderCode[4] = {0xFFFE0200, 0x0000FFFF, 0, 0};

template <typename Table>
void FillTable(Table& table, const DWORD* code) {
  for (auto& entry : table) entry.code = code;
}

void FillModelShaders(const DWORD* code) {
  D3D9ModelShaderTables& t = g_D3D9ModelShaders;
  FillTable(t.vertexPlain, code);
  FillTable(t.vertexLit, code);
  FillTable(t.vertexKind1, code);
  FillTable(t.vertexKind2, code);
  FillTable(t.vertexExtended, code);
  FillTable(t.pixelSpecial, code);
  FillTable(t.pixelPlain, code);
  FillTable(t.pixelLit, code);
  FillTable(t.pixelBumpPlain, code);
  FillTable(t.pixelBumpLit, code);
  t.pixelToon.code = code;
  FillTable(t.pixelToonBump, code);
  t.pixelSecond.code = code;
  FillTable(t.pixelExtended, code);
  FillTable(t.pixelExtendedBump, code);
}

class D3D9ModelDraw : public TestSupport::D3D9RecordedLibrary {
 protected:
  void SetUp() override {
    Start();
    fixture = TestSupport::LoadModelFixture();
    ASSERT_FALSE(fixture.frames.empty()) << "fixture missing: run tools/model/make_model_fixture.py";
    base = TestSupport::BuildModelBase(fixture);
    instance = TestSupport::BuildModelInstance(fixture, base);
    ASSERT_GE(instance, 0);
    ASSERT_EQ(MV1_D3D9_CreateBaseVertexBuffers_PF(base, 0, 0), 0);
    Record()->frames[0].localToWorld.single = {{{1, 0, 0, 0.5f}, {0, 1, 0, 0.25f}, {0, 0, 1, 0}}};
    // Bone b is the fixture's frame b.
    bones.resize(fixture.frames.size());
    table.resize(fixture.frames.size());
    for (size_t bone = 0; bone < bones.size(); ++bone) {
      std::memcpy(bones[bone].m, fixture.frames[bone].matrix, sizeof(bones[bone].m));
      table[bone] = &bones[bone];
    }
    Record()->meshes[kDrawSkinnedMesh].frame->boneMatrices = table.data();
  }
  void TearDown() override {
    if (instanced) {
      Record()->matrices = ownMatrices;
      Record()->instanceMatrices = nullptr;
    }
    FillModelShaders(nullptr);
    TestSupport::D3D9RecordedLibrary::TearDown();
  }
  ModelHandleData* Record() { return TestSupport::ModelRecord(instance); }
  int Count(const std::string& prefix) { return static_cast<int>(layer->CallsStartingWith(prefix).size()); }

  void Draw(int mesh) {
    ModelMesh& m = Record()->meshes[mesh];
    m.effectiveOpacity = 1.0f;
    g_GraphicsSystem.transform.matrices.setup3DSent = 1;
    layer->ClearCalls();
    calls = g_GraphicsSystem.drawCallCount;
    ASSERT_EQ(MV1_BeginModelDraw_PF(Record()), 0);
    MV1_RenderMesh_PF(&m, -1);
    MV1_EndModelDraw_PF();
  }
  int DrawCalls() const { return g_GraphicsSystem.drawCallCount - calls; }

  // Makes the base instanced with `count` instances. Each instance's block of matrices holds the
  // bones (the bone table points into the instance's matrices: bone b is matrix b of a block),
  // then the frames; all are identity but for instance k standing `step` x k units to the right.
  void MakeInstanced(int count, float step) {
    ModelBaseHandleData* b = TestSupport::ModelBaseRecord(base);
    b->instancedDrawing = 1;
    const int boneCount = static_cast<int>(fixture.frames.size());
    b->matricesPerInstance = boneCount + b->frameCount;
    b->firstFrameMatrix = boneCount;
    instanceBones.assign(static_cast<size_t>(boneCount), Mat3x4D{});
    for (int bone = 0; bone < boneCount; ++bone)
      table[static_cast<size_t>(bone)] = &instanceBones[static_cast<size_t>(bone)];
    ownMatrices = Record()->matrices;
    Record()->matrices = instanceBones.data();
    instanceMatrices.assign(static_cast<size_t>(count) * b->matricesPerInstance,
                            Mat3x4F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}});
    for (int k = 0; k < count; ++k)
      for (int m = 0; m < b->matricesPerInstance; ++m)
        instanceMatrices[static_cast<size_t>(k) * b->matricesPerInstance + m].m[0][3] =
            step * static_cast<float>(k);
    Record()->instanceMatrices = instanceMatrices.data();
    Record()->instancedDrawCount = count;
    instanced = true;
  }

  TestSupport::ModelFixture fixture;
  HandleId base = -1, instance = -1;
  int calls = 0;
  std::vector<Mat3x4F> bones;
  std::vector<void*> table;
  bool instanced = false;
  void* ownMatrices = nullptr;
  std::vector<Mat3x4D> instanceBones;
  std::vector<Mat3x4F> instanceMatrices;
};

TEST_F(D3D9ModelDraw, WithoutShaderCodeListsDrawFromTheirSystemArrays) {
  const ModelTriangleList& list = *Record()->meshes[kDrawRigidMesh].baseMesh->firstTriangleList;
  Draw(kDrawRigidMesh);
  EXPECT_EQ(Count("DrawIndexedPrimitiveUP"), 1);
  EXPECT_EQ(Count("DrawIndexedPrimitive "), 0);
  EXPECT_EQ(DrawCalls(), 1);
  EXPECT_EQ(g_D3D9StateCache.fvf, MV1_D3D9_FixedFunctionFvf(list.mesh->textureCoordinateSetCount));
  EXPECT_EQ(g_D3D9StateCache.vertexBuffer, nullptr);
  EXPECT_EQ(g_D3D9StateCache.vertexShader, nullptr);
  ASSERT_NE(list.backEndField, 0u) << "the fixed-function array was built";
  // A skinned list is skinned on the processor into world space (the identity world matrix).
  Draw(kDrawSkinnedMesh);
  EXPECT_EQ(Count("DrawIndexedPrimitiveUP"), 1);
  EXPECT_EQ(g_ModelModule.identityWorldSent, 1);
}

// A type-1 toon material with an outline over the list's own triangles: the list, then the
// outline in its colour, every vertex pushed along its normal by one width, which covers on screen
// (at the frame's place, along the camera's right) the larger of the material's width and its
// minimum dot width (1.125 pixels below 1e-7).
TEST_F(D3D9ModelDraw, ToonListsAreLitAndOutlined) {
  struct Case {
    const char* what;
    float width, minimumDotWidth;
  };
  const Case cases[] = {
      {"a width wider than its dot width is kept", 0.05f, 1e-6f},
      {"a dot width of 0 widens to 1.125 pixels", 1e-4f, 0.0f},
      {"a dot width of 3 widens to 3 pixels", 1e-4f, 3.0f},
  };
  ModelMesh& mesh = Record()->meshes[kDrawRigidMesh];
  ModelTriangleList& list = *mesh.baseMesh->firstTriangleList;
  mesh.material->baseMaterial->type = 1;
  mesh.material->toonDiffuseTexture = -1;
  mesh.material->toonSpecularTexture = -2;
  mesh.material->sphereMapTexture = -1;
  mesh.material->outlineColour[0] = 1.0f;
  list.outlineIndices = list.indices;
  list.outlineIndexCount = list.indexCount;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mesh.material->outlineWidth = c.width;
    mesh.material->outlineMinimumDotWidth = c.minimumDotWidth;
    Draw(kDrawRigidMesh);
    EXPECT_EQ(Count("DrawIndexedPrimitiveUP"), 2) << "the list, then its outline";
    EXPECT_EQ(DrawCalls(), 2);
    EXPECT_EQ(g_D3D9StateCache.fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE)) << "the outline's format";
    EXPECT_EQ(g_D3D9StateCache.cullMode, 2);
    // The outline vertices: opaque red, each pushed from the array's position along its normal
    // by one width.
    const uint8_t* array = MV1_D3D9_FixedFunctionArray(&list);
    const uint8_t* outline = MV1_D3D9_OutlineArray(&list);
    ASSERT_NE(outline, nullptr);
    float width = -1.0f;
    for (int v = 0; v < list.vertexCount; ++v) {
      float source[6], pushed[3];
      uint32_t colour;
      std::memcpy(source, array + v * list.fixedFunctionStride, sizeof(source));
      std::memcpy(pushed, outline + 16 * v, sizeof(pushed));
      std::memcpy(&colour, outline + 16 * v + 12, 4);
      EXPECT_EQ(colour, 0xFFFF0000u);
      for (int ch = 0; ch < 3; ++ch) {
        if (source[3 + ch] == 0.0f) {
          EXPECT_EQ(pushed[ch], source[ch]);
          continue;
        }
        const float k = (pushed[ch] - source[ch]) / source[3 + ch];
        if (width < 0) width = k;
        EXPECT_NEAR(k, width, 1e-4f * (1 + width)) << "vertex " << v;
      }
    }
    // The screen pixels a width covers at the frame's place, by the front end's own transform.
    const Mat4D& view = g_GraphicsSystem.transform.matrices.view;
    const Vec3D place = {0.5, 0.25, 0.0};
    const auto pixels = [&](double w) {
      const Vec3D from = Transform_WorldToScreenD(place);
      const Vec3D to = Transform_WorldToScreenD(
          {place.x + w * view.m[0][0], place.y + w * view.m[1][0], place.z + w * view.m[2][0]});
      return std::fabs(to.x - from.x);
    };
    const double dot = c.minimumDotWidth < 1e-7f ? 1.125 : c.minimumDotWidth;
    const double wanted = std::max(pixels(c.width), dot);
    EXPECT_NEAR(pixels(width), wanted, 1e-3 * wanted) << "outline width " << width;
    EXPECT_GE(width, c.width * 0.999f);
    EXPECT_EQ(g_D3D9StateCache.lighting, g_GraphicsSystem.transform.lights.lightingDisabled ? 0 : 1)
        << "lighting back to the front end's setting";
  }
}

// A vertex skinned freely on the processor whose first bone is -1 has no bones: its pairs end
// before they start, so it takes no matrix (whatever its first weight and the pairs after it) and
// lands at the origin with no normal. A bone index outside the frame's table names no matrix
// either: its pair adds nothing. The frame's bone table (sixty bones) is large enough to be read
// in place, and the entries before it and the one after it hold a matrix that would move the
// vertex elsewhere.
TEST_F(D3D9ModelDraw, AFreelySkinnedVertexWithoutABoneInTheTableTakesNoBone) {
  using FreeVertex = TestSupport::FreeSkinVertex;
  using Case = TestSupport::FreeSkinCase;
  const Case cases[] = {{-1, 1.0f, {-1, 0.0f}, 0}, {-1, 0.5f, {0, 0.5f}, 0},  {-1, 1.0f, {0, 1.0f}, 1},
                        {0, 1.0f, {-1, 0.0f}, 0},  {0, 0.5f, {0, 0.5f}, 1},   {60, 1.0f, {-1, 0.0f}, 0},
                        {60, 1.0f, {-1, 0.0f}, 1}, {60, 0.5f, {60, 0.5f}, 0}, {-2, 1.0f, {-1, 0.0f}, 1},
                        {-2, 0.5f, {60, 0.5f}, 0}};
  ModelMesh& mesh = Record()->meshes[kDrawRigidMesh];
  ModelTriangleList& list = *mesh.baseMesh->firstTriangleList;
  std::vector<FreeVertex> records(static_cast<size_t>(list.vertexCount));
  std::vector<Vec3F> positions(records.size());
  for (size_t v = 0; v < records.size(); ++v) {
    records[v] = {};
    std::memcpy(&positions[v], static_cast<const ModelRigidSkinRecord*>(list.skinRecords)[v].position, 12);
    std::memcpy(records[v].head.position, &positions[v], 12);
    records[v].head.normal[2] = -1.0f;
  }
  list.type = ModelTriangleList_SkinFree;
  list.skinRecords = records.data();
  list.skinRecordStride = sizeof(FreeVertex);
  list.weightsPerVertex = 2;
  Mat3x4F before = {{{1, 0, 0, 5}, {0, 1, 0, 5}, {0, 0, 1, 0}}};
  Mat3x4F bone = {{{1, 0, 0, -0.5f}, {0, 1, 0, -0.25f}, {0, 0, 1, 0}}};
  Mat3x4D beforeD = {{{1, 0, 0, 5}, {0, 1, 0, 5}, {0, 0, 1, 0}}};
  Mat3x4D boneD = {{{1, 0, 0, -0.5}, {0, 1, 0, -0.25}, {0, 0, 1, 0}}};
  // Sixty bones, each the same matrix, between two entries before the table and one after it.
  std::vector<void*> single(63, &bone), dual(63, &boneD);
  for (size_t outside : {size_t{0}, size_t{1}, size_t{62}}) {
    single[outside] = &before;
    dual[outside] = &beforeD;
  }
  ModelBaseFrame* baseFrame = mesh.frame->baseFrame;
  void** const ownTable = mesh.frame->boneMatrices;
  const int ownCount = baseFrame->boneMatrixCount;
  const int ownPrecision = g_GraphicsSystem.doublePrecisionMatrix;
  baseFrame->boneMatrixCount = 60;
  for (const Case& c : cases) {
    for (FreeVertex& record : records) {
      record.pairs[0] = {c.firstBone, c.firstWeight};
      record.pairs[1] = c.second;
    }
    g_GraphicsSystem.doublePrecisionMatrix = c.doublePrecision;
    mesh.frame->boneMatrices = (c.doublePrecision ? dual.data() : single.data()) + 2;
    Draw(kDrawRigidMesh);
    EXPECT_EQ(Count("DrawIndexedPrimitiveUP"), 1);
    const uint8_t* array = MV1_D3D9_FixedFunctionArray(&list);
    ASSERT_NE(array, nullptr);
    for (int v = 0; v < list.vertexCount; ++v) {
      float got[6];
      std::memcpy(got, array + static_cast<size_t>(v) * list.fixedFunctionStride, sizeof(got));
      // With bone 0 the vertex moves by (-0.5, -0.25, 0) and keeps its normal; without, nothing.
      const bool boned = c.firstBone == 0;
      const float want[6] = {boned ? positions[v].x - 0.5f : 0.0f, boned ? positions[v].y - 0.25f : 0.0f,
                             boned ? positions[v].z : 0.0f, 0.0f, 0.0f, boned ? -1.0f : 0.0f};
      for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << "vertex " << v << " component " << i << ", first bone "
                                            << c.firstBone << ", first weight " << c.firstWeight
                                            << ", double precision " << c.doublePrecision;
    }
  }
  g_GraphicsSystem.doublePrecisionMatrix = ownPrecision;
  baseFrame->boneMatrixCount = ownCount;
  mesh.frame->boneMatrices = ownTable;
}

TEST_F(D3D9ModelDraw, ProgrammablePathBindsTheListsFormatAndGroup) {
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
  FillModelShaders(kRecordedShaderCode);
  ModelMesh& mesh = Record()->meshes[kDrawRigidMesh];
  const ModelTriangleList& list = *mesh.baseMesh->firstTriangleList;
  const D3D9ModelBufferGroup* group = MV1_D3D9_ListGroup(&list);
  ASSERT_NE(group, nullptr);
  Draw(kDrawRigidMesh);
  EXPECT_EQ(Count("DrawIndexedPrimitiveUP"), 0);
  const std::vector<std::string> draws = layer->CallsStartingWith("DrawIndexedPrimitive ");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0], "DrawIndexedPrimitive 4 " + std::to_string(list.baseVertex) + " 0 " +
                          std::to_string(list.vertexCount) + " " + std::to_string(list.firstIndex) + " " +
                          std::to_string(list.indexCount / 3));
  EXPECT_EQ(g_D3D9StateCache.vertexBuffer, group->triple.vertexBuffer);
  EXPECT_EQ(g_D3D9StateCache.indexBuffer, group->triple.indexBuffer);
  // One UV set: the declaration with two coordinate sets, as the group holds them.
  EXPECT_EQ(g_D3D9StateCache.declaration, g_D3D9VertexDeclarations.model[0][0][2]);
  // The frame's compact world matrix in VS c94 to c96 of usage set 0.
  const auto* registers =
      reinterpret_cast<const float*>(g_D3D9ShaderConstBank.sets[D3D9Const_VertexFloat][0].data) + 4 * 94;
  EXPECT_EQ(std::memcmp(registers, &mesh.frame->localToWorld.single, sizeof(Mat3x4F)), 0);

  // The skinned quad: the four-bone declaration and the bone palette from c94.
  Draw(kDrawSkinnedMesh);
  EXPECT_EQ(Count("DrawIndexedPrimitive "), 1);
  EXPECT_EQ(g_D3D9StateCache.declaration, g_D3D9VertexDeclarations.model[0][1][2]);
}

std::vector<D3DMATRIX> viewsSent;
HRESULT (*recordedSetTransform)(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) = nullptr;
HRESULT KeepViews(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (state == D3DTS_VIEW && matrix != nullptr) viewsSent.push_back(*matrix);
  return recordedSetTransform(state, matrix);
}

// In double precision the programmable path sends the frame's world matrix times the front end's
// view, formed in double, and draws under an identity device view, putting the front end's view
// back afterwards; with a shadow map in a slot it sends the world matrix alone and leaves the
// view as it is. Checked by where the sent compact matrix takes the corners of the unit cube.
TEST_F(D3D9ModelDraw, DoublePrecisionSendsWorldTimesViewUnderAnIdentityView) {
  FillModelShaders(kRecordedShaderCode);
  ModelMesh& mesh = Record()->meshes[kDrawRigidMesh];
  TransformMatrices& matrices = g_GraphicsSystem.transform.matrices;
  const TransformMatrices keptMatrices = matrices;
  const int keptPrecision = g_GraphicsSystem.doublePrecisionMatrix;
  const int keptSlot = g_GraphicsSystem.shadowMapSlots[1];
  const auto keptWorld = mesh.frame->localToWorld;
  // A world far from the origin (where float sums lose the fine part) and a view that brings it back.
  const Mat3x4D world = {{{0.0, -2.0, 0.0, 100000.25}, {2.0, 0.0, 0.0, -50000.5}, {0.0, 0.0, 2.0, 3.125}}};
  const Mat4D view = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {-100000.0, 0.0, 50000.0, 1}}};
  mesh.frame->localToWorld.dual = world;
  matrices.view = view;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) matrices.viewF.m[r][c] = static_cast<float>(view.m[r][c]);
  g_GraphicsSystem.doublePrecisionMatrix = 1;
  recordedSetTransform = g_D3D9Calls.SetTransform;
  g_D3D9Calls.SetTransform = KeepViews;
  const auto apply = [](const Mat3x4D& m, const double p[3], double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + m.m[r][3];
  };
  for (int shadowSlot : {0, 5}) {
    SCOPED_TRACE(shadowSlot != 0 ? "a shadow map in a slot" : "no shadow map");
    g_GraphicsSystem.shadowMapSlots[1] = shadowSlot;
    viewsSent.clear();
    Draw(kDrawRigidMesh);
    ASSERT_EQ(Count("DrawIndexedPrimitive "), 1);
    const auto* registers =
        reinterpret_cast<const float*>(g_D3D9ShaderConstBank.sets[D3D9Const_VertexFloat][0].data) + 4 * 94;
    for (int corner = 0; corner < 8; ++corner) {
      const double p[3] = {double(corner & 1), double((corner >> 1) & 1), double((corner >> 2) & 1)};
      double inWorld[3], wanted[3];
      apply(world, p, inWorld);
      if (shadowSlot != 0) {
        std::memcpy(wanted, inWorld, sizeof(wanted));
      } else {
        for (int c = 0; c < 3; ++c)
          wanted[c] = inWorld[0] * view.m[0][c] + inWorld[1] * view.m[1][c] + inWorld[2] * view.m[2][c] + view.m[3][c];
      }
      for (int r = 0; r < 3; ++r) {
        const double got = registers[4 * r] * p[0] + registers[4 * r + 1] * p[1] + registers[4 * r + 2] * p[2] +
                           registers[4 * r + 3];
        EXPECT_NEAR(got, wanted[r], shadowSlot != 0 ? 0.02 : 1e-5) << "corner " << corner << " row " << r;
      }
    }
    // The device's view during the draw, and after it.
    std::vector<size_t> viewCalls;
    size_t drawAt = 0;
    for (size_t i = 0; i < layer->calls().size(); ++i) {
      if (layer->calls()[i].rfind("SetTransform 2 ", 0) == 0) viewCalls.push_back(i);
      if (layer->calls()[i].rfind("DrawIndexedPrimitive ", 0) == 0) drawAt = i;
    }
    ASSERT_EQ(viewCalls.size(), viewsSent.size());
    if (shadowSlot != 0) {
      EXPECT_TRUE(viewsSent.empty()) << "the view is never replaced";
      continue;
    }
    ASSERT_EQ(viewsSent.size(), 2u);
    EXPECT_LT(viewCalls[0], drawAt);
    EXPECT_GT(viewCalls[1], drawAt);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(viewsSent[0].m[r][c], r == c ? 1.0f : 0.0f) << "identity during the draw";
        EXPECT_EQ(viewsSent[1].m[r][c], matrices.viewF.m[r][c]) << "the front end's view after it";
      }
    }
  }
  g_D3D9Calls.SetTransform = recordedSetTransform;
  g_GraphicsSystem.shadowMapSlots[1] = keptSlot;
  g_GraphicsSystem.doublePrecisionMatrix = keptPrecision;
  matrices = keptMatrices;
  mesh.frame->localToWorld = keptWorld;
}

// With the instance's skip-normal-pass field set only the outline pass draws: a toon material's
// outline alone, and nothing for a material without one.
TEST_F(D3D9ModelDraw, SkippingTheNormalPassDrawsOnlyTheOutline) {
  ModelMesh& mesh = Record()->meshes[kDrawRigidMesh];
  ModelTriangleList& list = *mesh.baseMesh->firstTriangleList;
  list.outlineIndices = list.indices;
  list.outlineIndexCount = list.indexCount;
  mesh.material->toonDiffuseTexture = -1;
  mesh.material->toonSpecularTexture = -2;
  mesh.material->sphereMapTexture = -1;
  mesh.material->outlineWidth = 0.05f;
  mesh.material->outlineMinimumDotWidth = 1e-6f;
  struct Case {
    const char* what;
    int type, skip, draws;
  };
  const Case cases[] = {
      {"a toon material: the list and its outline", 1, 0, 2},
      {"a toon material, skipped: its outline alone", 1, 1, 1},
      {"a plain material, skipped: nothing", 0, 1, 0},
  };
  for (const Case& c : cases) {
    mesh.material->baseMaterial->type = c.type;
    Record()->skipNormalPass = c.skip;
    Draw(kDrawRigidMesh);
    EXPECT_EQ(Count("DrawIndexedPrimitiveUP"), c.draws) << c.what;
    EXPECT_EQ(DrawCalls(), c.draws) << c.what;
    if (c.draws == 1) {
      EXPECT_EQ(g_D3D9StateCache.fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE)) << "the outline's format";
    }
  }
  Record()->skipNormalPass = 0;
}

TEST_F(D3D9ModelDraw, InvisibleMaterialsDrawNothing) {
  ModelMesh& mesh = Record()->meshes[kDrawRigidMesh];
  mesh.material->diffuse[3] = 1e-7f;
  Draw(kDrawRigidMesh);
  EXPECT_EQ(DrawCalls(), 0);
  EXPECT_EQ(Count("DrawIndexedPrimitive"), 0);
}

// 16,384 instances of an instanced base: each call draws the copies whose matrices the 54-matrix
// palette holds (54 of the rigid quad, 54 / bones of the skinned one), the palette never reaches
// past the last vertex register, and every call's vertices stay inside 16-bit indices.
TEST_F(D3D9ModelDraw, SixteenThousandInstancesDrawInBatchesThePaletteHolds) {
  constexpr int kInstances = 16384;
  FillModelShaders(kRecordedShaderCode);
  ASSERT_EQ(MV1_D3D9_ReleaseBaseVertexBuffers_PF(base), 0);
  MakeInstanced(kInstances, 0.0f);
  for (int mesh : {kDrawRigidMesh, kDrawSkinnedMesh})
    Record()->meshes[mesh].baseMesh->firstTriangleList->instanceBatchCount = kInstances;
  ASSERT_EQ(MV1_D3D9_CreateBaseVertexBuffers_PF(base, 0, 0), 0);
  const int bones = static_cast<int>(fixture.frames.size());
  struct Case {
    int mesh, copies;
  };
  for (const Case c : {Case{kDrawRigidMesh, 54}, Case{kDrawSkinnedMesh, 54 / bones}}) {
    const ModelTriangleList& list = *Record()->meshes[c.mesh].baseMesh->firstTriangleList;
    EXPECT_EQ(MV1_InstanceBatchCopies(&list, 1), c.copies) << "mesh " << c.mesh;
    Draw(c.mesh);
    const std::vector<std::string> draws = layer->CallsStartingWith("DrawIndexedPrimitive ");
    EXPECT_EQ(static_cast<int>(draws.size()), (kInstances + c.copies - 1) / c.copies) << "mesh " << c.mesh;
    EXPECT_EQ(DrawCalls(), static_cast<int>(draws.size()));
    for (const std::string& draw : draws) {
      int type = 0, baseVertex = 0, minimum = 0, vertices = 0;
      ASSERT_EQ(std::sscanf(draw.c_str(), "DrawIndexedPrimitive %d %d %d %d", &type, &baseVertex, &minimum,
                            &vertices),
                4);
      EXPECT_LE(vertices, list.vertexCount * c.copies) << draw;
      EXPECT_LE(vertices, 65536) << draw;
    }
    const std::vector<std::string> palettes = layer->CallsStartingWith("SetVertexShaderConstantF 94 ");
    EXPECT_FALSE(palettes.empty()) << "mesh " << c.mesh;
    for (const std::string& palette : palettes) {
      int start = 0, registers = 0;
      ASSERT_EQ(std::sscanf(palette.c_str(), "SetVertexShaderConstantF %d & %d", &start, &registers), 2);
      EXPECT_LE(start + registers, 256) << palette;
    }
  }
}

// Without model shader code an instanced base draws on the fixed-function path: every instance
// once, the rigid quad through its instance's frame matrix, the skinned one through its
// instance's bone matrices.
TEST_F(D3D9ModelDraw, WithoutShaderCodeAnInstancedBaseDrawsEveryCopy) {
  constexpr int kInstances = 5;
  MakeInstanced(kInstances, 1.0f);
  for (int mesh : {kDrawRigidMesh, kDrawSkinnedMesh}) {
    Draw(mesh);
    EXPECT_EQ(Count("DrawIndexedPrimitiveUP"), kInstances) << "mesh " << mesh;
    EXPECT_EQ(DrawCalls(), kInstances) << "mesh " << mesh;
  }
  // The last skinned copy went through its own instance's bones: its first vertex stands four
  // units right of the bind position.
  const ModelTriangleList& list = *Record()->meshes[kDrawSkinnedMesh].baseMesh->firstTriangleList;
  const auto* first = reinterpret_cast<const float*>(MV1_D3D9_FixedFunctionArray(&list));
  EXPECT_NEAR(first[0], kInstances - 1 + fixture.meshes[kDrawSkinnedMesh].vertices[0].position[0], 1e-5);
}

// Without model shader code the outline of an instanced toon base follows every copy the normal
// pass drew: the rigid quad's outline through each copy's frame matrix, the skinned quad's skinned
// again by each copy's bones.
TEST_F(D3D9ModelDraw, WithoutShaderCodeAnInstancedToonBaseOutlinesEveryCopy) {
  constexpr int kInstances = 5;
  constexpr float kStep = 1.0f;
  MakeInstanced(kInstances, kStep);
  for (int mesh : {kDrawRigidMesh, kDrawSkinnedMesh}) {
    SCOPED_TRACE(mesh == kDrawRigidMesh ? "rigid quad" : "skinned quad");
    ModelMesh& m = Record()->meshes[mesh];
    ModelTriangleList& list = *m.baseMesh->firstTriangleList;
    m.material->baseMaterial->type = 2;
    m.material->toonDiffuseTexture = m.material->toonSpecularTexture = m.material->sphereMapTexture = -1;
    m.material->outlineWidth = 0.05f;
    list.outlineIndices = list.indices;
    list.outlineIndexCount = list.indexCount;
    layer->indexedDraws.clear();
    Draw(mesh);
    EXPECT_EQ(DrawCalls(), 2 * kInstances) << "every copy, then every copy's outline";
    std::vector<const TestSupport::D3D9RecordingLayer::IndexedDraw*> outlines;
    for (const auto& draw : layer->indexedDraws)
      if (draw.stride == 16) outlines.push_back(&draw);
    ASSERT_EQ(static_cast<int>(outlines.size()), kInstances);
    for (int k = 0; k < kInstances; ++k) {
      float first[3], copy[3];
      std::memcpy(first, outlines[0]->vertices.data(), sizeof(first));
      std::memcpy(copy, outlines[static_cast<size_t>(k)]->vertices.data(), sizeof(copy));
      if (mesh == kDrawRigidMesh) {
        // The same outline vertices, in the frame's space, each time through its copy's world.
        EXPECT_EQ(outlines[static_cast<size_t>(k)]->vertices, outlines[0]->vertices) << "copy " << k;
        EXPECT_FLOAT_EQ(outlines[static_cast<size_t>(k)]->world._41, kStep * static_cast<float>(k)) << "copy " << k;
        continue;
      }
      // Skinned in world space: copy k stands k steps to the right of copy 0.
      EXPECT_NEAR(copy[0] - first[0], kStep * static_cast<float>(k), 1e-5) << "copy " << k;
      EXPECT_NEAR(copy[1], first[1], 1e-5) << "copy " << k;
      EXPECT_NEAR(copy[2], first[2], 1e-5) << "copy " << k;
    }
  }
}

}  // namespace
