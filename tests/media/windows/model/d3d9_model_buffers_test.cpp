// The Direct3D 9 model buffers: the vertex formats and group limits as tables, the vertex
// writer on the fixture's lists, and the packing of the fixture's base into groups on the
// recording device (formats the device cannot draw, free-skinned lists, a second creation, a
// failed creation, release, the instance buffers of shape meshes and their refresh, an instance
// without its base).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_system.h"
#include "media/model/model_backend.h"
#include "media/model/model_system.h"
#include "media/windows/model/d3d9_model.h"
#include "tests/media/windows/d3d9/d3d9_recorded_library.h"
#include "tests/support/model_fixture.h"

namespace {

using namespace DiVod;

// The stride is 32 bytes plus 16 for each coordinate set, 24 for a normal map and 20 or 40 for
// four or eight bones; the rigid format without a normal map carries 32 more. Kind 2 with a normal
// map and 8 sets gives 32 + 128 + 24 + 40 = 224. The category is kind x 18 + normal map x 9 +
// sets, so that same case lands on 53.
TEST(D3D9ModelBufferFormats, StridesCategoriesAndFormatCodes) {
  struct Case {
    int kind, normalMap, sets, stride, category;
    DWORD fvf;
  };
  // Only the rigid format without a normal map has a format code; the others give 0. In the code
  // the number of sets is added from bit 8 upwards, and each set has two bits from bit 16 upwards,
  // where 2 stands for four-wide coordinates.
  const Case cases[] = {
      {0, 0, 0, 64, 0, 0xD2},
      {0, 0, 2, 96, 2, 0xD2 | 0x200 | 0x2 << 16 | 0x2 << 18},
      {0, 1, 2, 88, 11, 0},
      {1, 0, 2, 84, 20, 0},
      {1, 1, 1, 92, 28, 0},
      {2, 0, 2, 104, 38, 0},
      {2, 1, 8, 224, 53, 0},
  };
  for (const Case& c : cases) {
    const std::string what = "kind " + std::to_string(c.kind) + " normal map " + std::to_string(c.normalMap) +
                             " sets " + std::to_string(c.sets);
    EXPECT_EQ(MV1_D3D9_VertexStride(c.kind, c.normalMap, c.sets), c.stride) << what;
    EXPECT_EQ(MV1_D3D9_Category(c.kind, c.normalMap, c.sets), c.category) << what;
    EXPECT_EQ(MV1_D3D9_GroupFvf(c.kind, c.normalMap, c.sets), c.fvf) << what;
  }
  EXPECT_EQ(MV1_D3D9_CoordinateSets(0), 0);
  EXPECT_EQ(MV1_D3D9_CoordinateSets(1), 2) << "one UV set gives two coordinate sets";
  EXPECT_EQ(MV1_D3D9_CoordinateSets(3), 3);
  // Fixed-function arrays: two more sets than UV sets, all four-wide.
  EXPECT_EQ(MV1_D3D9_FixedFunctionFvf(1), 0xD2u | 0x300u | 0x2u << 16 | 0x2u << 18 | 0x2u << 20);
  EXPECT_EQ(MV1_D3D9_ListSkinKind(ModelTriangleList_Rigid, 0), 0);
  EXPECT_EQ(MV1_D3D9_ListSkinKind(ModelTriangleList_Rigid, 1), 1) << "instanced copies go through bone matrices";
  EXPECT_EQ(MV1_D3D9_ListSkinKind(ModelTriangleList_Skin8, 0), 2);
  EXPECT_EQ(MV1_D3D9_ListSkinKind(ModelTriangleList_SkinFree, 0), -1) << "free skinning has no GPU format";
}

// The first total below each limit and the limit itself are tested as a pair: 0x50000 + 0x10000
// vertices is 393216 and opens a group, one vertex less stays. Each pair keeps the other total far
// from its limit, so only one of the two conditions can decide the answer.
TEST(D3D9ModelBufferFormats, ListsThatWouldReachALimitOpenANewGroup) {
  struct Case {
    const char* what;
    int vertexTotal, indexTotal, vertices, indices, want;
  };
  const Case cases[] = {
      {"an empty group takes any list", 0, 0, 0x70000, 0xD0000, 0},
      {"393215 vertices fit", 0x50000, 300, 0x10000 - 1, 300, 0},
      {"393216 vertices open a group", 0x50000, 300, 0x10000, 300, 1},
      {"786431 indices fit", 100, 0xB0000, 10, 0x10000 - 1, 0},
      {"786432 indices open a group", 100, 0xB0000, 10, 0x10000, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MV1_D3D9_NeedsNewGroup(c.vertexTotal, c.indexTotal, c.vertices, c.indices), c.want) << c.what;
}

// Gives each test a base and one instance built from the fixture on a recording device, but no
// model buffers: the tests create those themselves, so they can change list types, device support
// or scripted failures first. The checks work by clearing the recorded calls, running one
// operation and counting what it did.
class D3D9ModelBuffers : public TestSupport::D3D9RecordedLibrary {
 protected:
  // A fatal assertion here makes GoogleTest skip the test body, so the tests can use base and
  // instance without checking them again. The base is built first because the instance is built on
  // it.
  void SetUp() override {
    Start();
    fixture = TestSupport::LoadModelFixture();
    ASSERT_FALSE(fixture.frames.empty()) << "fixture missing: run tools/model/make_model_fixture.py";
    base = TestSupport::BuildModelBase(fixture);
    instance = TestSupport::BuildModelInstance(fixture, base);
    ASSERT_GE(instance, 0);
    ASSERT_TRUE(MV1_D3D9_DeviceReady());
  }
  ModelBaseHandleData* Base() { return TestSupport::ModelBaseRecord(base); }
  // Matches by prefix over everything recorded since the last ClearCalls, whichever object the
  // call was made on. Clear the calls right before the operation to be counted, or earlier work is
  // included.
  int Count(const std::string& prefix) { return static_cast<int>(layer->CallsStartingWith(prefix).size()); }
  // The lists of shape meshes: each gets a buffer of the instance's own.
  int ShapeLists() {
    ModelBaseHandleData* b = Base();
    int lists = 0;
    for (int f = 0; f < b->frameCount; ++f) {
      // The result counts lists, not meshes: a flagged mesh with two lists adds two. Tests add it
      // to the base's own buffer counts.
      if (b->frames[f].shapeCount == 0) continue;
      for (int m = 0; m < b->frames[f].meshCount; ++m)
        if (b->frames[f].firstMesh[m].shapeFlag) lists += b->frames[f].firstMesh[m].triangleListCount;
    }
    return lists;
  }

  TestSupport::ModelFixture fixture;
  HandleId base = -1, instance = -1;
};

TEST_F(D3D9ModelBuffers, GroupsHoldEveryListOfTheirFormat) {
  // Without shader support the four-bone group would not be made and the counts below would not
  // hold.
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
  layer->ClearCalls();
  ASSERT_EQ(MV1_D3D9_CreateBaseVertexBuffers_PF(base, 3, 0), 0);
  ModelBaseHandleData* b = Base();
  EXPECT_TRUE(b->buffersSetUp);
  EXPECT_EQ(b->setupOption, 3);
  // Groups are counted twice in the base, per category and in total; the two must agree.
  int groups = 0;
  for (int category = 0; category < kModelBufferCategoryCount; ++category) groups += b->groupsPerCategory[category];
  EXPECT_EQ(groups, b->bufferGroupCount);
  // One UV set: two coordinate sets; rigid lists in category 2, four-bone lists in 20.
  EXPECT_EQ(b->groupsPerCategory[2], 1);
  EXPECT_EQ(b->groupsPerCategory[20], 1);
  EXPECT_EQ(b->bufferGroupCount, 2);
  EXPECT_EQ(Count("CreateVertexBuffer"), 2 + ShapeLists()) << "the base's and the instance's";
  EXPECT_EQ(Count("CreateIndexBuffer"), 2);
  // Two groups with one vertex and one index buffer each make four. The instance's shape buffers
  // add nothing to this count: creation leaves them to the later refresh, which shapeRefresh
  // requests.
  EXPECT_EQ(Count("BufUnlock"), 4) << "every buffer is unlocked after filling";
  // Lists follow each other in their group.
  int expectedFirst[kModelBufferCategoryCount] = {};
  // Each category keeps its own running index position. A list puts its triangle indices first and
  // its outline indices straight after them: with 300 and 120, a list starting at 0 has its
  // outline at 300, and the next list of that category starts at 420.
  for (int l = 0; l < b->triangleListCount; ++l) {
    const ModelTriangleList& list = b->triangleLists[l];
    const D3D9ModelBufferGroup* group = MV1_D3D9_ListGroup(&list);
    ASSERT_NE(group, nullptr) << "list " << l;
    const int category = list.type == ModelTriangleList_Rigid ? 2 : 20;
    EXPECT_EQ(group, b->firstGroup[category]);
    EXPECT_EQ(list.firstIndex, expectedFirst[category]) << "list " << l;
    EXPECT_EQ(list.firstOutlineIndex, list.firstIndex + list.indexCount);
    expectedFirst[category] += list.indexCount + list.outlineIndexCount;
    EXPECT_EQ(group->vertexStride, list.type == ModelTriangleList_Rigid ? 96 : 84);
  }
  // A second creation makes nothing.
  layer->ClearCalls();
  // buffersSetUp is still set, so the call succeeds without touching the device. Calling creation
  // again is therefore harmless, but it also does not rebuild anything; that takes a release
  // first.
  ASSERT_EQ(MV1_D3D9_CreateBaseVertexBuffers_PF(base, 3, 0), 0);
  EXPECT_EQ(Count("CreateVertexBuffer"), 0);
  // Release gives every buffer back and forgets the places; releasing again does nothing.
  ASSERT_EQ(MV1_D3D9_ReleaseBaseVertexBuffers_PF(base), 0);
  // The calls were cleared before the second creation, so only the releases of this one call are
  // counted: two vertex and two index buffers of the base plus one for each shape list of the
  // instance.
  EXPECT_EQ(Count("Release"), 4 + ShapeLists());
  EXPECT_FALSE(b->buffersSetUp);
  EXPECT_EQ(b->bufferGroupCount, 0);
  for (int l = 0; l < b->triangleListCount; ++l) EXPECT_EQ(b->triangleLists[l].bufferGroup, nullptr);
  // Releasing a valid base that has no buffers is a success; only a handle that does not resolve
  // gives -1.
  EXPECT_EQ(MV1_D3D9_ReleaseBaseVertexBuffers_PF(base), 0);
  EXPECT_EQ(MV1_D3D9_ReleaseBaseVertexBuffers_PF(-5), -1);
}

TEST_F(D3D9ModelBuffers, WithoutShadersOnlyRigidListsWithoutNormalMapGetBuffers) {
  g_GraphicsSystem.shaderSupport = 0;
  // One list becomes free-skinned, so the loop below meets a second reason for having no group
  // besides the missing shaders. The type must change before creation, which is when lists are
  // assigned to groups.
  Base()->triangleLists[0].type = ModelTriangleList_SkinFree;
  ASSERT_EQ(MV1_D3D9_CreateBaseVertexBuffers_PF(base, 0, 0), 0);
  // Shader support is a global of the graphics system and matters here only during creation, so it
  // is put back at once for the release and whatever runs afterwards.
  g_GraphicsSystem.shaderSupport = 1;
  ModelBaseHandleData* b = Base();
  EXPECT_EQ(b->bufferGroupCount, 1);
  EXPECT_EQ(b->groupsPerCategory[20], 0) << "the skinned group was dropped";
  for (int l = 0; l < b->triangleListCount; ++l) {
    const ModelTriangleList& list = b->triangleLists[l];
    if (list.type == ModelTriangleList_Rigid) {
      EXPECT_NE(list.bufferGroup, nullptr) << "list " << l;
    } else {
      EXPECT_EQ(list.bufferGroup, nullptr) << "list " << l;
    }
  }
  ASSERT_EQ(MV1_D3D9_ReleaseBaseVertexBuffers_PF(base), 0);
}

// Shader support stays on here, unlike in the test above, so the missing group can only come from
// the list's type. Creation as a whole still succeeds.
TEST_F(D3D9ModelBuffers, FreeSkinnedListsNeverGetAGroup) {
  Base()->triangleLists[0].type = ModelTriangleList_SkinFree;
  ASSERT_EQ(MV1_D3D9_CreateBaseVertexBuffers_PF(base, 0, 0), 0);
  EXPECT_EQ(Base()->triangleLists[0].bufferGroup, nullptr);
  ASSERT_EQ(MV1_D3D9_ReleaseBaseVertexBuffers_PF(base), 0);
}

TEST_F(D3D9ModelBuffers, AFailedCreationReleasesEverythingAndCanBeRetried) {
  // Index buffers are made after a vertex buffer, so failing them stops creation halfway, with
  // something already made that has to be given back.
  layer->script().failing["CreateIndexBuffer"] = E_OUTOFMEMORY;
  layer->ClearCalls();
  EXPECT_EQ(MV1_D3D9_CreateBaseVertexBuffers_PF(base, 0, 0), -1);
  EXPECT_FALSE(Base()->buffersSetUp);
  EXPECT_EQ(Base()->bufferGroupCount, 0);
  EXPECT_EQ(Count("Release"), Count("CreateVertexBuffer")) << "the vertex buffer made is given back";
  // A group pointer left in a list would point at a released group, and buffersSetUp left set
  // would make the retry below return early as a second creation. Both have to be undone for the
  // retry to work.
  for (int l = 0; l < Base()->triangleListCount; ++l) EXPECT_EQ(Base()->triangleLists[l].bufferGroup, nullptr);
  layer->script().failing.clear();
  EXPECT_EQ(MV1_D3D9_CreateBaseVertexBuffers_PF(base, 0, 0), 0);
  EXPECT_TRUE(Base()->buffersSetUp);
  ASSERT_EQ(MV1_D3D9_ReleaseBaseVertexBuffers_PF(base), 0);
}

TEST_F(D3D9ModelBuffers, OneUvSetRepeatsItsCoordinatesInTheSecondSet) {
  const ModelTriangleList& list = Base()->triangleLists[0];
  ASSERT_EQ(list.mesh->textureCoordinateSetCount, 1);
  const int kind = MV1_D3D9_ListSkinKind(list.type, 0);
  const int stride = MV1_D3D9_VertexStride(kind, 0, 2);
  // Finds the two 16-byte coordinate sets by counting back from the end of the vertex. The rigid
  // format has 32 further bytes behind them, so they start at 96 - 32 - 32 = 32 there and at 84 -
  // 32 = 52 in the four-bone format.
  const int coordinates = stride - 32 - (kind == 0 ? 32 : 0);
  std::vector<uint8_t> vertex(stride, 0xCD);
  // Writes vertex 1 of the list as copy 0, the last argument being the copy number. No device
  // buffer is involved, so the writer is tested on its own.
  MV1_D3D9_WriteGroupVertex(vertex.data(), &list, 1, kind, 0, 2, nullptr, 0);
  float sets[8];
  std::memcpy(sets, vertex.data() + coordinates, sizeof(sets));
  // A list numbers its own vertices; vertexMap turns that number into the mesh's vertex, which is
  // how the fixture stores its coordinates.
  const auto& source = fixture.meshes[0].vertices[list.vertexMap[1]];
  EXPECT_EQ(sets[0], source.uv[0]);
  EXPECT_EQ(sets[1], source.uv[1]);
  EXPECT_EQ(sets[2], 1.0f);
  EXPECT_EQ(sets[3], 1.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sets[4 + i], sets[i]) << "element " << i;
  // Copy 2 of a four-bone list raises its bone slots by 3 x 2 x bones.
  if (list.type == ModelTriangleList_Skin4) {
    std::vector<uint8_t> copy(stride, 0);
    MV1_D3D9_WriteGroupVertex(copy.data(), &list, 1, kind, 0, 2, nullptr, 2);
    // The four bone bytes follow the 12-byte position. With 5 bones used, copy 2 adds 3 x 2 x 5 =
    // 30, so a byte of 3 becomes 33. The sum is formed as an int, so a value that wrapped round in
    // the byte would fail the comparison.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(copy[12 + i], vertex[12 + i] + 6 * list.bonesUsed) << "bone " << i;
  }
}

TEST_F(D3D9ModelBuffers, ShapeMeshesGetInstanceBuffersAndTheirPositionSource) {
  ModelBaseHandleData* b = Base();
  ModelHandleData* record = TestSupport::ModelRecord(instance);
  const int expected = ShapeLists();
  // With no shape lists the counts below would hold even if instance buffers were never made.
  ASSERT_GT(expected, 0) << "the fixture has a shape mesh";
  layer->ClearCalls();
  ASSERT_EQ(MV1_D3D9_CreateBaseVertexBuffers_PF(base, 0, 0), 0);
  EXPECT_EQ(Count("CreateVertexBuffer"), 2 + expected);
  // Creation only marks the instance as needing a refresh; the refresh call does the work and
  // clears the mark, so later calls have nothing to do until it is set again.
  EXPECT_TRUE(record->shapeRefresh);
  EXPECT_EQ(MV1_D3D9_RefreshModelVertices_PF(instance), 0);
  EXPECT_FALSE(record->shapeRefresh);
  layer->ClearCalls();
  ASSERT_EQ(MV1_D3D9_ReleaseBaseVertexBuffers_PF(base), 0);
  EXPECT_EQ(Count("Release"), 4 + expected) << "the instance's buffers go with the base's";
  for (int l = 0; l < b->triangleListCount; ++l) {
    const ModelInstanceVertexSlot* slot = record->listInstances[l].vertexSlot;
    // A list may have no slot at all. Where a slot remains after the release, its buffer pointer
    // must be null, because the buffer behind it has gone.
    if (slot != nullptr) {
      EXPECT_EQ(slot->first, nullptr);
    }
  }
}

}  // namespace

namespace {

// Without an instance buffer to take them, the deformed positions go to the list's shape
// position source (the fixed-function path reads them there): numpy's shaped positions.
TEST_F(D3D9ModelBuffers, ShapeRefreshWritesThePositionSourceWhenNoBufferTakesIt) {
  // The test stands in for a loader: it lends the mesh a deformed vertex array and each list a
  // position source, raises the refresh marks, and then compares every list vertex with the
  // fixture's shaped position.
  ModelBaseHandleData* b = Base();
  ModelHandleData* record = TestSupport::ModelRecord(instance);
  ASSERT_FALSE(b->buffersSetUp) << "no groups: no instance buffers";
  int meshIndex = -1;
  for (int m = 0; m < b->meshCount; ++m)
    if (b->meshes[m].shapeFlag) meshIndex = m;
  ASSERT_GE(meshIndex, 0);
  ModelMesh& mesh = record->meshes[meshIndex];
  const ModelBaseMesh& baseMesh = b->meshes[meshIndex];
  // The outer vector gets its full size at once, since raw pointers into the inner ones are handed
  // to the instance and must stay valid.
  std::vector<std::vector<float>> sources(baseMesh.triangleListCount);
  for (int l = 0; l < baseMesh.triangleListCount; ++l) {
    const ModelTriangleList& list = baseMesh.firstTriangleList[l];
    // The size is in floats, so the byte count is divided by 4. The 4 extra floats are the 16
    // bytes that aligning the start may use up, and the -99 fill makes a position that was never
    // written fail the comparison.
    sources[l].assign(static_cast<size_t>(MV1_D3D9_SkinRecordStride(&list)) * list.vertexCount / 4 + 4, -99.0f);
    mesh.firstListInstance[l].shapePositions = sources[l].data();
  }
  // The instance's deformed vertices (a loader would make them).
  std::vector<float> deformed(static_cast<size_t>(6) * baseMesh.vertexCount);
  mesh.deformedVertices = deformed.data();
  // Both marks are set by hand, one on the instance and one on the frame that owns the shapes,
  // because no shape rate was changed through the library here.
  record->shapeRefresh = 1;
  mesh.frame->shapeChanged = 1;
  ASSERT_EQ(MV1_D3D9_RefreshModelVertices_PF(instance), 0);
  // The array belongs to this test's vector; the pointer is taken back so that the instance does
  // not keep it after the vector is destroyed. The shape position pointers are cleared below for
  // the same reason.
  mesh.deformedVertices = nullptr;
  for (int l = 0; l < baseMesh.triangleListCount; ++l) {
    const ModelTriangleList& list = baseMesh.firstTriangleList[l];
    // The records begin at the first 16-byte boundary inside the source, not at its first float,
    // so the reader has to apply the same rounding as the writer.
    const uint8_t* records = MV1_D3D9_Aligned16(sources[l].data());
    for (int v = 0; v < list.vertexCount; ++v) {
      // Expected positions are keyed by mesh and mesh vertex, so one entry can serve several list
      // vertices that share a vertex.
      const TestSupport::ModelFixture::Expectation* shaped = fixture.Find("shaped", {meshIndex, list.vertexMap[v]});
      ASSERT_NE(shaped, nullptr);
      float position[3];
      std::memcpy(position, records + static_cast<size_t>(v) * MV1_D3D9_SkinRecordStride(&list) +
                                MV1_D3D9_SkinPositionOffset(&list), sizeof(position));
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(position[c], shaped->values[c], 1e-5) << "vertex " << v << " axis " << c;
    }
    mesh.firstListInstance[l].shapePositions = nullptr;
  }
}

// A device rebuild forced through the back end releases every model buffer and makes each once.
TEST_F(D3D9ModelBuffers, DeviceRebuildReleasesAndRemakesTheBuffersOnce) {
  ASSERT_EQ(MV1_SetupAllVertexBuffers(0), 0);
  ASSERT_TRUE(Base()->buffersSetUp);
  // Two groups with a vertex and an index buffer each, plus the instance's shape buffers. The
  // count after the rebuild must equal this exactly: a higher one would mean that some buffers
  // were made twice.
  const int buffers = 4 + ShapeLists();
  layer->ClearCalls();
  ASSERT_EQ(GraphicsSystem_RestoreDevice(), 0);
  EXPECT_TRUE(Base()->buffersSetUp);
  EXPECT_EQ(Base()->bufferGroupCount, 2);
  EXPECT_EQ(Count("CreateVertexBuffer") + Count("CreateIndexBuffer"), buffers);
  int releasedModelBuffers = 0;
  // The trailing space keeps the match to the plain Release call, and the name test drops other
  // kinds of object. The result is only a lower bound because vertex and index buffers that do not
  // belong to models can match too.
  for (const std::string& line : layer->CallsStartingWith("Release "))
    if (line.find("VertexBuffer") != std::string::npos || line.find("IndexBuffer") != std::string::npos) ++releasedModelBuffers;
  EXPECT_GE(releasedModelBuffers, buffers);
  for (int l = 0; l < Base()->triangleListCount; ++l) EXPECT_NE(Base()->triangleLists[l].bufferGroup, nullptr);
}

// An instance that has lost its base makes no buffers and refreshes nothing, on either back end,
// instead of reading through the missing base.
TEST_F(D3D9ModelBuffers, AnInstanceWithoutABaseMakesAndRefreshesNothing) {
  ModelHandleData* record = TestSupport::ModelRecord(instance);
  ModelBaseHandleData* const own = record->base;
  record->base = nullptr;
  // The refresh mark is set so that the refresh calls have a reason to go on to the base, instead
  // of returning early because nothing is due.
  record->shapeRefresh = 1;
  layer->ClearCalls();
  // A missing base counts as nothing to do, so all four calls report success with 0 and not an
  // error.
  EXPECT_EQ(MV1_D3D9_CreateModelVertexBuffers_PF(instance, 0), 0);
  EXPECT_EQ(MV1_D3D11_CreateModelVertexBuffers_PF(instance, 0), 0);
  EXPECT_EQ(MV1_D3D9_RefreshModelVertices_PF(instance), 0);
  EXPECT_EQ(MV1_D3D11_RefreshModelVertices_PF(instance), 0);
  EXPECT_EQ(Count("CreateVertexBuffer"), 0);
  // The base is put back so that the fixture is torn down with the instance in the state in which
  // it was built.
  record->base = own;
}

}  // namespace
