// One model instance drawn through a recording back end: the calling order, the lists a mesh
// goes to (opaque, semi-transparent, late, or one list sorted by material), visibility down the
// frame hierarchy, culling of frames against the camera as numpy expects it, the deferred draw,
// and the reuse of the work buffer.
#include "media/model/model_draw.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "media/base/memory.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/transform.h"
#include "media/model/matrix_math.h"
#include "media/model/model_system.h"
#include "tests/support/model_fixture.h"
#include "tests/support/model_library.h"
#include "tests/support/model_recording_backend.h"

namespace {

using namespace DiVod;
using Calls = std::vector<std::string>;

// Fills the matrix row by row from 16 values in sequence, so the pointer must reach that many:
// index 7 lands in m[1][3], as 7 / 4 is 1 and 7 % 4 is 3.
Mat4D MatrixOf(const double* values) {
  Mat4D matrix;
  for (int index = 0; index < 16; ++index) matrix.m[index / 4][index % 4] = values[index];
  return matrix;
}

// The wording has to match the recorder's text exactly, since whole lists are compared as strings.
Calls Renders(std::initializer_list<int> meshes) {
  Calls calls;
  for (int mesh : meshes) calls.push_back("Render mesh " + std::to_string(mesh));
  return calls;
}

// An empty render list still gives Begin and End, which is what a draw with nothing to render is
// expected to record. Pass shapes as false for a model whose draw does not refresh vertices first.
Calls Framed(const Calls& renders, bool shapes = true) {
  Calls calls;
  if (shapes) calls.push_back("RefreshVertices");
  calls.push_back("Begin");
  calls.insert(calls.end(), renders.begin(), renders.end());
  calls.push_back("End");
  return calls;
}

// The cases share one start on Direct3D 11; each gives back its models, its added colour and its
// world matrix.
class ModelDraw : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedModelLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedModelLibrary("model_draw_test", GraphicsApi_D3D11));
    fixture = TestSupport::LoadModelFixture();
    // A fatal failure here ends the case before its body runs; the steps below would otherwise
    // build a model from an empty scene.
    ASSERT_FALSE(fixture.frames.empty()) << "fixture missing: run tools/model/make_model_fixture.py";
    const Mat4D view = MatrixOf(fixture.view), projection = MatrixOf(fixture.projection);
    // The fixture's own camera has to be in force, because its culling answers are compared with
    // what the draw leaves out.
    Transform_SetViewMatrix(&view);
    Transform_SetUserProjectionMatrix(&projection);
    base = TestSupport::BuildModelBase(fixture);
    instance = TestSupport::BuildModelInstance(fixture, base);
    ASSERT_GE(instance, 0);
  }
  void TearDown() override {
    TestSupport::GiveBackModels();
    // Added colour and world matrix are set outside the fixture object, so a case that changed
    // them would pass its values on to the next one on the shared start.
    DrawState_SetColorAdd(0, 0, 0);
    Transform_SetWorldMatrix(&kMat4DIdentity);
    TestSupport::LeaveSharedLibrary();
  }

  // Clearing first makes the returned list hold the calls of this one draw. The result is checked
  // with EXPECT because an ASSERT cannot be used in a function that returns a value.
  Calls Draw(HandleId handle) {
    recorder.Clear();
    EXPECT_EQ(MV1_DrawModelMeshes(TestSupport::ModelRecord(handle)), 0);
    return recorder.Calls();
  }
  ModelHandleData* Record() { return TestSupport::ModelRecord(instance); }

  TestSupport::ModelFixture fixture;
  // As a member it exists before SetUp and is destroyed after TearDown, so it is still there while
  // the models are given back.
  TestSupport::ModelRecordingBackEnd recorder;
  HandleId base = -1, instance = -1;
};

// Opaque meshes 0 and 2 in visiting order; 1 (texture with alpha) and 7 (opacity 0.999, its frame
// never culled) semi-transparent; 3 (parameter 254, late order) last. Frame 2 is hidden with its
// child 3 (meshes 4 and 5); frames 4 and 6 lie outside the view (meshes 6 and 8).
const Calls kSceneOrder = Renders({0, 2, 1, 7, 3});

// Equal lists from both instances show that drawing one does not disturb the state of the other,
// although they share a base.
TEST_F(ModelDraw, TwoInstancesOfABaseDrawInTheBackEndsOrder) {
  const HandleId second = TestSupport::BuildModelInstance(fixture, base);
  EXPECT_EQ(Draw(instance), Framed(kSceneOrder));
  EXPECT_EQ(Draw(second), Framed(kSceneOrder));
  // The count holds for a single draw: it is set to 3, and the draw puts it back to 0.
  Record()->instancedDrawCount = 3;
  Draw(instance);
  EXPECT_EQ(Record()->instancedDrawCount, 0);

  // The base's handle goes first: the record stays for the instances and goes with the second.
  EXPECT_EQ(Handle_Delete(base), 0);
  EXPECT_EQ(Handle_Delete(instance), 0);
  ASSERT_NE(TestSupport::ModelBaseRecord(base), nullptr);
  EXPECT_EQ(Draw(second), Framed(kSceneOrder));
  EXPECT_EQ(Handle_Delete(second), 0);
  EXPECT_EQ(TestSupport::ModelBaseRecord(base), nullptr);
}

// Covers three situations in turn: a flush with nothing deferred, an explicit batch flush, and a
// flush brought about by changing a transform.
TEST_F(ModelDraw, DeferredInstanceIsDrawnByTheNextFlushOnly) {
  recorder.Clear();
  EXPECT_EQ(MV1_FlushDeferredDraw(), 0);
  EXPECT_TRUE(recorder.Calls().empty());
  g_ModelModule.deferredInstance = Record();
  EXPECT_EQ(DrawBatch_Flush(), 0);
  // The flush has to clear the pointer, or the next flush would draw the same instance again.
  EXPECT_EQ(g_ModelModule.deferredInstance, nullptr);
  EXPECT_EQ(recorder.Calls(), Framed(kSceneOrder));
  recorder.Clear();
  g_ModelModule.deferredInstance = Record();
  // An identity matrix with 5 in the first cell of its last row, so it differs from the identity
  // TearDown leaves behind.
  Mat4D world{};
  for (int axis = 0; axis < 4; ++axis) world.m[axis][axis] = 1;
  world.m[3][0] = 5;
  Transform_SetWorldMatrix(&world);
  EXPECT_EQ(recorder.Calls(), Framed(kSceneOrder)) << "a transform change flushes first";
}

TEST_F(ModelDraw, AddedColourIsSavedAroundTheDraw) {
  DrawState_SetColorAdd(10, 20, 30);
  // 200 differs from the caller's red of 10, so a value left over from the draw would show when
  // the colour is read back at the end.
  recorder.materialColourAdd[0] = 200;
  Draw(instance);
  ASSERT_FALSE(recorder.ColourAddAtRender().empty());
  EXPECT_EQ(recorder.ColourAddAtRender()[0], (std::vector<int>{10, 20, 30}));
  int red, green, blue;
  DrawState_GetColorAdd(&red, &green, &blue);
  EXPECT_EQ(std::vector<int>({red, green, blue}), (std::vector<int>{10, 20, 30}));
}

// Each row takes a freshly built model, changes at most one aspect of it and compares the answer
// with 0 for opaque or 1 for semi-transparent.
TEST_F(ModelDraw, SemiTransparencyOfAMesh) {
  struct Case {
    const char* name;
    int mesh;
    // A plain function pointer is enough because the lambdas in the table capture nothing; nullptr
    // tests the mesh as the fixture built it.
    void (*change)(ModelHandleData* instance, ModelMesh* mesh);
    int expected;
  };
  const Case cases[] = {
      {"alpha blending at 255, opaque diffuse, no texture", 0, nullptr, 0},
      {"texture with alpha", 1, nullptr, 1},
      {"texture without alpha", 2, nullptr, 0},
      {"parameter 254", 3, nullptr, 1},
      {"opacity 0.999", 7, nullptr, 1},
      {"blend-mode override 0", 0, [](ModelHandleData*, ModelMesh* m) { m->blendModeOverride = 0; }, 1},
      {"blend-mode override 1", 0, [](ModelHandleData*, ModelMesh* m) { m->blendModeOverride = 1; }, 0},
      {"parameter override 254", 0, [](ModelHandleData*, ModelMesh* m) { m->blendParameterOverride = 254; }, 1},
      {"diffuse alpha 0.5", 0, [](ModelHandleData*, ModelMesh* m) { m->material->diffuse[3] = 0.5f; }, 1},
      {"diffuse alpha scale 0.5",
       0,
       [](ModelHandleData*, ModelMesh* m) {
         // The flag brings the whole array into use, so the factors go to 1 first and then index 3
         // alone lowers the diffuse alpha.
         m->effectiveColourScaleFlag = 1;
         for (float& scale : m->effectiveColourScales) scale = 1;
         m->effectiveColourScales[3] = 0.5f;
       },
       1},
      {"vertex diffuse with vertex alpha", 0,
       [](ModelHandleData*, ModelMesh* m) { m->baseMesh->useVertexDiffuse = m->baseMesh->vertexAlpha = 1; }, 1},
      {"vertex diffuse without vertex alpha ignores the material alpha", 0,
       [](ModelHandleData*, ModelMesh* m) {
         // An alpha of 0.5 makes this mesh semi-transparent in the earlier row; with the colour
         // taken from vertices that have no alpha, the same value must not count.
         m->baseMesh->useVertexDiffuse = 1;
         m->material->diffuse[3] = 0.5f;
       },
       0},
      {"override graph with alpha", 2,
       [](ModelHandleData* i, ModelMesh*) { i->textures[0].useOverride = i->textures[0].overrideAlpha = 1; }, 1},
      {"replacement graph without alpha", 1,
       [](ModelHandleData* i, ModelMesh*) { i->textures[1].useReplacement = 1; }, 0},
      {"alternative graph with alpha", 2,
       [](ModelHandleData* i, ModelMesh*) {
         i->textures[0].baseTexture->useAlternative = i->textures[0].baseTexture->alternativeAlpha = 1;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some rows change the base mesh or base texture, which instances share. A new base for each
    // row keeps those changes from reaching the next.
    const HandleId handle = TestSupport::BuildModelInstance(fixture, TestSupport::BuildModelBase(fixture));
    ModelHandleData* record = TestSupport::ModelRecord(handle);
    // The change has to follow this query. Made earlier, the effective scales that a row writes
    // could be overwritten when the effective state is computed.
    ASSERT_EQ(MV1_IsMeshSemiTransparent(handle, c.mesh) >= 0, true);  // computes the effective state
    ModelMesh* mesh = &record->meshes[c.mesh];
    if (c.change != nullptr) c.change(record, mesh);
    // The answer is kept once this flag is set. Clearing it forces a new decision, so mesh 0 can
    // go from 0 to 1 after an override; the query then sets the flag again.
    mesh->semiTransparencyDetermined = 0;
    EXPECT_EQ(MV1_IsMeshSemiTransparent(handle, c.mesh), c.expected);
    EXPECT_EQ(mesh->semiTransparencyDetermined, 1);
  }
  const int meshes = static_cast<int>(fixture.meshes.size());
  // Valid mesh indexes run from 0 to the count less one, so -1 and the count itself are the
  // nearest values that must fail. Callers have to tell -1 apart from a true answer.
  EXPECT_EQ(MV1_IsMeshSemiTransparent(instance, -1), -1);
  EXPECT_EQ(MV1_IsMeshSemiTransparent(instance, meshes), -1);
  EXPECT_EQ(MV1_IsMeshSemiTransparent(-1, 0), -1);
}

// Mesh 7 is semi-transparent but follows mesh 0 directly, because both use material 0 and
// transparency no longer splits the list. That 0 stays ahead of 7 shows equal materials keep their
// visiting order.
TEST_F(ModelDraw, MaterialSortIsOneStableList) {
  TestSupport::ModelBaseRecord(base)->materialSort = 1;
  // Materials: meshes 0 and 7 use 0, mesh 2 uses 1, mesh 1 uses 2, mesh 3 uses 3.
  EXPECT_EQ(Draw(instance), Framed(Renders({0, 7, 2, 1, 3})));
  // The single list is dropped whole in mode 1, even its semi-transparent meshes 1, 7 and 3, and
  // drawn whole in mode 2.
  g_ModelModule.semiTransparentDrawMode = 1;
  EXPECT_EQ(Draw(instance), Framed({}));
  g_ModelModule.semiTransparentDrawMode = 2;
  EXPECT_EQ(Draw(instance), Framed(Renders({0, 7, 2, 1, 3})));
}

// Mode 1 leaves out the opaque list and keeps the semi-transparent and late ones; mode 2 does the
// reverse. Together the two results make up the five meshes of a normal draw.
TEST_F(ModelDraw, SemiTransparentDrawModeChoosesTheLists) {
  g_ModelModule.semiTransparentDrawMode = 1;
  EXPECT_EQ(Draw(instance), Framed(Renders({1, 7, 3})));
  g_ModelModule.semiTransparentDrawMode = 2;
  EXPECT_EQ(Draw(instance), Framed(Renders({0, 2})));
}

TEST_F(ModelDraw, HiddenFrameHidesItsDescendants) {
  // This draw settles the frame state, so what the next one shows depends on the change mark.
  Draw(instance);
  ModelFrame& root = Record()->frames[0];
  root.visible = 0;
  // The field is written directly, so its change has to be marked by hand for the draw to work out
  // visibility again. Mesh 7 remains because its frame is not below frame 0.
  MV1_ChangeMask_Set(&root.drawStateChange);
  EXPECT_EQ(Draw(instance), Framed(Renders({7})));
  root.visible = 1;
  ModelFrame& hidden = Record()->frames[2];
  hidden.visible = 1;
  // One mark on the root serves both edits, as it also makes the frames below it be worked out
  // again. Meshes 4 and 5 then join the opaque list after 2, ahead of the semi-transparent 1 and
  // 7.
  MV1_ChangeMask_Set(&root.drawStateChange);
  EXPECT_EQ(Draw(instance), Framed(Renders({0, 2, 4, 5, 1, 7, 3})));
}

// Mesh 0 gets the model's factor alone, 0.5. Mesh 2 hangs on frame 1, which has a factor of its
// own, so it gets 0.5 * 0.5 = 0.25 for both colour and opacity.
TEST_F(ModelDraw, ColourScalesAndOpacityMultiplyDownTheFrames) {
  ModelHandleData* record = Record();
  record->colourScaleFlag = 1;
  for (float& scale : record->colourScales) scale = 0.5f;
  record->opacity = 0.5f;
  ModelFrame& child = record->frames[1];
  child.colourScaleFlag = 1;
  for (float& scale : child.colourScales) scale = 0.5f;
  child.opacity = 0.5f;
  ModelMesh& untouched = record->meshes[4];
  untouched.effectiveColourScales[0] = 9;
  Draw(instance);
  EXPECT_FLOAT_EQ(record->meshes[0].effectiveColourScales[0], 0.5f);
  EXPECT_FLOAT_EQ(record->meshes[2].effectiveColourScales[5], 0.25f);
  EXPECT_FLOAT_EQ(record->meshes[2].effectiveOpacity, 0.25f);
  EXPECT_EQ(record->meshes[2].effectiveColourScaleFlag, 1);
  // Without any scale on the way, a mesh's effective scales keep their values.
  record->colourScaleFlag = 0;
  // 9 is a marker that no product of these factors gives. Frame 1 keeps its scale, but mesh 4 is
  // not below it, so its flag must end at 0 with the array left alone; readers have to check the
  // flag before using the scales.
  untouched.effectiveColourScales[0] = 9;
  // The size is in bytes, hence the division by 4 to count words, and -1 sets all the bits of a
  // word.
  for (int word = 0; word < record->changeWordsSize / 4; ++word) record->changeWords[word] = -1;  // everything changed
  Draw(instance);
  EXPECT_EQ(untouched.effectiveColourScaleFlag, 0);
  EXPECT_FLOAT_EQ(untouched.effectiveColourScales[0], 9);
}

TEST_F(ModelDraw, FramesAreCulledAsNumpyExpects) {
  std::set<int> expected;
  for (size_t mesh = 0; mesh < fixture.meshes.size(); ++mesh) {
    const int frame = fixture.meshes[mesh].frame;
    bool visible = true;
    // Climbs to the root, where the parent is negative. One hidden ancestor is enough to hide the
    // mesh, whatever its own frame says.
    for (int f = frame; f >= 0; f = fixture.frames[f].parent) visible = visible && fixture.frames[f].visible;
    const auto* culled = fixture.Find("culled", {frame});
    ASSERT_NE(culled, nullptr);
    // A frame marked noCulling is expected even where numpy calls it outside the view; a hidden
    // one is left out in either case.
    if (visible && (fixture.frames[frame].noCulling || culled->values[0] == 0)) expected.insert(static_cast<int>(mesh));
  }
  ASSERT_NE(expected.size(), fixture.meshes.size()) << "the scene culls some frames";
  // One list in material order holds every drawn mesh, whatever its transparency.
  TestSupport::ModelBaseRecord(base)->materialSort = 1;
  for (const int doublePrecision : {0, 1}) {
    SCOPED_TRACE(doublePrecision ? "double-precision matrices" : "single-precision matrices");
    if (doublePrecision) {
      for (int frame = 0; frame < static_cast<int>(fixture.frames.size()); ++frame) {
        ModelFrame& record = Record()->frames[frame];
        // Taken by value before the loop writes to dual, so the source stays intact even if both
        // forms share storage.
        const Mat3x4F single = record.localToWorld.single;
        for (int row = 0; row < 3; ++row)
          for (int column = 0; column < 4; ++column) record.localToWorld.dual.m[row][column] = single.m[row][column];
      }
    }
    g_GraphicsSystem.doublePrecisionMatrix = doublePrecision;
    // A set, because only membership matters here, not order. Begin, End and RefreshVertices lack
    // the prefix and are skipped; the number starts at character 12, right after it.
    std::set<int> drawn;
    for (const std::string& call : Draw(instance))
      if (call.rfind("Render mesh ", 0) == 0) drawn.insert(std::stoi(call.substr(12)));
    EXPECT_EQ(drawn, expected);
  }
  g_GraphicsSystem.doublePrecisionMatrix = 0;
}

TEST_F(ModelDraw, SecondDrawReusesTheWorkBuffer) {
  Draw(instance);
  ModelMesh** buffer = g_ModelModule.drawWork;
  // An unchanged request count proves more than an unchanged pointer: the second draw asks this
  // allocator for nothing at all.
  const int64_t requests = Mem_GetRequestCount();
  Draw(instance);
  EXPECT_EQ(Mem_GetRequestCount(), requests);
  EXPECT_EQ(g_ModelModule.drawWork, buffer);
  // Room is made for the model's full mesh count, not just for the meshes that pass visibility and
  // culling.
  EXPECT_EQ(g_ModelModule.drawWorkCapacity, static_cast<int>(fixture.meshes.size()));
}

// Checks both sides of the limit: a chain of exactly that many frames is built and drawn, while
// one frame more is refused when the instance is built, before any draw.
TEST_F(ModelDraw, FrameHierarchyDeeperThanTheWalkIsRefused) {
  const TestSupport::ModelFixture deepest = TestSupport::MakeFrameChainFixture(kModelFrameDepthLimit);
  const HandleId chainBase = TestSupport::BuildModelBase(deepest);
  const HandleId chain = TestSupport::BuildModelInstance(deepest, chainBase);
  ASSERT_GE(chain, 0);
  EXPECT_EQ(Draw(chain), Framed(Renders({0}), false)) << "the walk reaches the deepest frame";

  const TestSupport::ModelFixture tooDeep = TestSupport::MakeFrameChainFixture(kModelFrameDepthLimit + 1);
  const HandleId deepBase = TestSupport::BuildModelBase(tooDeep);
  EXPECT_EQ(TestSupport::BuildModelInstance(tooDeep, deepBase), -1);
  // One reference, the handle's own, means that the refused instance left none behind; an extra
  // one would keep the base from being freed.
  EXPECT_EQ(TestSupport::ModelBaseRecord(deepBase)->referenceCount, 1);
}

}  // namespace
