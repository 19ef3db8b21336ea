// The model module from library start to end on both hardware APIs and on the software renderer:
// registration of the two handle types, the device hooks over every base and instance, and the
// built-in graphs (decoded by the image reader and read back from the device).
#include "media/model/model_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/base/memory.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/screen_mode.h"
#include "media/image/base_image.h"
#include "media/image/image_loader.h"
#include "media/image/pixel_access.h"
#include "media/model/live2d_system.h"
#include "media/model/model_backend.h"
#include "media/model/model_draw.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/model_fixture.h"
#include "tests/support/model_library.h"
#include "tests/support/model_recording_backend.h"

namespace {

using namespace DiVod;

// The pixel of column x and row y is at pixels[y * width + x]. A value-initialised image, 0 x 0
// with no pixels, stands for a failed read, so callers check the size before they index.
struct GreyImage {
  int width, height;
  std::vector<uint32_t> pixels;  // ARGB, row by row
};

// Appends row by row, which is what makes the y * width + x indexing of the tests valid. The
// source image is only read here; freeing it stays with the caller.
GreyImage ReadBack(const BASEIMAGE& image) {
  GreyImage out{image.width, image.height, {}};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) out.pixels.push_back(BaseImage_ReadPixelARGB(&image, x, y));
  return out;
}

// Copies the built-in bytes into the container that the reader helper takes, decodes them and
// keeps only the pixels. A non-zero reader result returns the empty image before BaseImage_Free,
// so the free runs only for an image that was really filled.
GreyImage DecodeBuiltIn(ModelBuiltInImage builtIn) {
  BASEIMAGE image;
  const TestSupport::Bytes bytes(builtIn.data, builtIn.data + builtIn.size);
  if (TestSupport::RunReader(ImageLoader_Tga, bytes, &image) != 0) return {};
  GreyImage out = ReadBack(image);
  BaseImage_Free(&image);
  return out;
}

// The null rectangle asks for the whole graph. The pixels are copied out before the temporary
// image is freed, and a failed read gives the empty image, which the size checks of the callers
// then report.
GreyImage ReadGraph(HandleId graph) {
  BASEIMAGE image;
  if (GraphImage_ReadRectToBaseImage(graph, &image, nullptr) != 0) return {};
  GreyImage out = ReadBack(image);
  BaseImage_Free(&image);
  return out;
}

// The toon ramp in four steps: 64 pixels each of 00, 55, AA, FF.
uint32_t ToonStep(int x) { return 0xFF000000u | 0x010101u * (0x55u * static_cast<uint32_t>(x / 64)); }
// Multiplying by 0x010101 repeats x in all three colour bytes: x = 128 gives 0xFF808080. It holds
// for x from 0 to 255 only, since 256 would carry into the next channel.
uint32_t Gradation(int x) { return 0xFF000000u | 0x010101u * static_cast<uint32_t>(x); }

// Needs no library start, because the images are decoded from memory. The byte size is checked
// apart from the pixels, so a changed table shows even where it still decodes to the same picture.
TEST(ModelBuiltInImages, DecodeByTheTgaReaderToTheirTables) {
  struct Case {
    const char* name;
    ModelBuiltInImage image;
    int size, width, height;
    uint32_t (*pixel)(int x);
    uint32_t compared;  // a 24-bit image has no alpha to compare
  };
  const Case cases[] = {
      {"white 8 x 8, alpha 255", MV1_BuiltInImage_White(), 84, 8, 8, [](int) { return 0xFFFFFFFFu; }, 0xFFFFFFFFu},
      {"black 8 x 8", MV1_BuiltInImage_Black(), 76, 8, 8, [](int) { return 0xFF000000u; }, 0xFFFFFFu},
      {"toon ramp 256 x 8", MV1_BuiltInImage_ToonSteps(), 172, 256, 8, ToonStep, 0xFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.image.size, c.size);
    const GreyImage image = DecodeBuiltIn(c.image);
    // These two must be ASSERT: after a failed decode the image is 0 x 0, and the loop below would
    // index an empty vector.
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(image.pixels[y * c.width + x] & c.compared, c.pixel(x) & c.compared) << x << "," << y;
  }
}

// On the software renderer the model module stays uninitialised, so the calls must cope with
// missing types. Setting up buffers, drawing and querying a mesh answer -1, while releasing and
// shutting down find nothing to do and answer 0.
TEST(ModelSoftware, TypesAreNeverRegistered) {
  ASSERT_EQ(TestSupport::StartSoftwareLibraryWithTitle("model_system_test"), 0);
  EXPECT_EQ(g_ModelModule.initialised, 0);
  EXPECT_EQ(HandleTypeTable[HandleType_ModelBase].registered, 0);
  EXPECT_EQ(HandleTypeTable[HandleType_Model].registered, 0);
  EXPECT_EQ(MV1_SetupAllVertexBuffers(0), -1);
  EXPECT_EQ(MV1_ReleaseAllVertexBuffers(), 0);
  // The records are built on the stack because no handle can be made without the types. The
  // instance is linked to its base, so the -1 of the draw does not come from a missing base.
  ModelBaseHandleData base{};
  ModelHandleData instance{};
  instance.base = &base;
  EXPECT_EQ(MV1_DrawModelMeshes(&instance), -1);
  EXPECT_EQ(MV1_IsMeshSemiTransparent(0, 0), -1);
  EXPECT_EQ(MV1_ShutdownSystem(), 0);
  DiVod::Library_End();
}

// The library starts on Direct3D 11; the Direct3D 9 back end does not start the library yet, so its
// share is the dispatch below.
// The cases share one start; each gives back its models and graphs.
class ModelSystem : public ::testing::Test {
 protected:
  // Runs once after the last case of the suite, as the cases themselves only leave the shared
  // library and do not end it.
  static void TearDownTestSuite() { TestSupport::EndSharedModelLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedModelLibrary("model_system_test", GraphicsApi_D3D11));
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
    // A failed load shows as a fixture without frames, hence the check that follows. Being an
    // ASSERT in SetUp, it also keeps the test body from running.
    fixture = TestSupport::LoadModelFixture();
    ASSERT_FALSE(fixture.frames.empty()) << "fixture missing: run tools/model/make_model_fixture.py";
  }
  // The models go back while the library still runs; only then does the case leave the shared
  // start, so the next case finds no handles of this one.
  void TearDown() override {
    TestSupport::GiveBackModels();
    TestSupport::LeaveSharedLibrary();
  }

  TestSupport::ModelFixture fixture;
};

// Cases on a start of their own: what the start makes, a device rebuild and a screen mode change.
class ModelSystemFreshStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any shared start is ended first, so that the start below is a real one and not a second
    // start on top of a running library.
    TestSupport::EndSharedModelLibrary();
    ASSERT_EQ(TestSupport::StartModelLibrary("model_system_test", GraphicsApi_D3D11), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
    fixture = TestSupport::LoadModelFixture();
    ASSERT_FALSE(fixture.frames.empty()) << "fixture missing: run tools/model/make_model_fixture.py";
  }
  void TearDown() override { TestSupport::EndModelLibrary(); }

  TestSupport::ModelFixture fixture;
};

TEST_F(ModelSystemFreshStart, LibraryStartRegistersBothTypesOnce) {
  EXPECT_EQ(g_ModelModule.initialised, 1);
  EXPECT_EQ(HandleTypeTable[HandleType_ModelBase].maximum, 0x8000);
  EXPECT_EQ(HandleTypeTable[HandleType_Model].maximum, 0x8000);
  const HandleId base = TestSupport::BuildModelBase(fixture);
  ASSERT_GE(base, 0);
  // 7 is only a marker that a repeated initialisation would overwrite; it is not a graph made
  // here. The base built above serves the same purpose for the handle table. The field goes back
  // to -1, its value for no graph, before the teardown can take 7 for a handle.
  g_ModelModule.whiteNoTextureGraph = 7;
  // A second registration changes nothing: the types, their handles and the module's fields stay.
  EXPECT_EQ(MV1_RegisterHandleTypes(), 0);
  EXPECT_NE(TestSupport::ModelBaseRecord(base), nullptr);
  EXPECT_EQ(Handle_GetCount(HandleType_ModelBase), 1);
  EXPECT_EQ(g_ModelModule.whiteNoTextureGraph, 7);
  g_ModelModule.whiteNoTextureGraph = -1;
}

// Two instances share one base, so the expected list has two instance releases and a single base
// release. The block count is taken before any record exists but with the types registered, which
// is why it ends two lower and not equal.
TEST_F(ModelSystem, ShutdownReleasesEveryRecordAndUnregisters) {
  const int blocksBefore = Mem_GetBlockCount();
  const HandleId base = TestSupport::BuildModelBase(fixture);
  ASSERT_GE(TestSupport::BuildModelInstance(fixture, base), 0);
  ASSERT_GE(TestSupport::BuildModelInstance(fixture, base), 0);
  // Installed after the models are built, so the list starts with the first call of the shutdown
  // and not with the creation of buffers.
  TestSupport::ModelRecordingBackEnd recorder;
  EXPECT_EQ(MV1_ShutdownSystem(), 0);
  EXPECT_EQ(g_ModelModule.initialised, 0);
  EXPECT_EQ(HandleTypeTable[HandleType_Model].registered, 0);
  EXPECT_EQ(HandleTypeTable[HandleType_ModelBase].registered, 0);
  // Instances first (each releasing its buffers), then the base, then the renderer.
  const std::vector<std::string> expected = {"ReleaseModelBuffers", "ReleaseModelBuffers", "ReleaseBaseBuffers",
                                             "ReleaseBaseExtras"};
  std::vector<std::string> calls = recorder.Calls();
  // Makes sure there are four calls to compare and a separate last one. Calls between the fourth
  // and the last are allowed and not checked.
  ASSERT_GE(calls.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), expected);
  EXPECT_EQ(calls.back(), "ShutdownRenderer");
  // Every block of the records is gone, and with the types their two slot arrays.
  EXPECT_EQ(Mem_GetBlockCount(), blocksBefore - 2);
}

// The second base has no instance, so it is reached only if the walk goes over the bases
// themselves and not through the instances. Here the bases are released before the instance, the
// reverse of the shutdown order. Setting up again records one creation for each base and none for
// the instance.
TEST_F(ModelSystem, DeviceHooksVisitEveryBaseAndInstance) {
  const HandleId first = TestSupport::BuildModelBase(fixture);
  const HandleId second = TestSupport::BuildModelBase(fixture);
  ASSERT_GE(TestSupport::BuildModelInstance(fixture, first), 0);
  ASSERT_GE(second, 0);
  TestSupport::ModelRecordingBackEnd recorder;
  EXPECT_EQ(MV1_ReleaseAllVertexBuffers(), 0);
  EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"ReleaseBaseBuffers", "ReleaseBaseBuffers", "ReleaseModelBuffers"}));
  recorder.Clear();
  EXPECT_EQ(MV1_SetupAllVertexBuffers(0), 0);
  EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"CreateBase 1 0", "CreateBase 1 0"}));
}

// Only the two ends of the record are pinned: the old buffers go first and the new ones are made
// last. What the rebuild calls in between is left open.
TEST_F(ModelSystemFreshStart, DeviceRebuildRecreatesTheBuffers) {
  ASSERT_GE(TestSupport::BuildModelBase(fixture), 0);
  TestSupport::ModelRecordingBackEnd recorder;
  ASSERT_EQ(GraphicsSystem_RestoreDevice(), 0);
  const std::vector<std::string>& calls = recorder.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "ReleaseBaseBuffers");
  EXPECT_EQ(calls.back(), "CreateBase 1 0");
}

TEST_F(ModelSystemFreshStart, AScreenModeChangeDeletesTheInstancesAndKeepsTheBases) {
  const HandleId base = TestSupport::BuildModelBase(fixture);
  const HandleId instance = TestSupport::BuildModelInstance(fixture, base);
  ASSERT_GE(instance, 0);
  // The Live2D type as the library's start registers it, where its core library is missing here.
  const bool registered = HandleTypeTable[HandleType_Live2DModel].registered != 0;
  // Registers the type only where the library start did not, since the deletion of Live2D models
  // must be seen on either kind of machine. The flag is kept so that the last line undoes only a
  // registration made here.
  if (!registered) {
    ASSERT_GE(Handle_RegisterType(HandleType_Live2DModel, sizeof(Live2DModelHandleData), 16,
                                  Live2D_InitModelHandle, Live2D_ReleaseModelHandle, nullptr, L"Live2DModel"),
              0);
  }
  ASSERT_GE(Handle_Create(HandleType_Live2DModel, 0, -1), 0);
  // The same mode without a force flag makes nothing again.
  ASSERT_EQ(GraphicsSystem_ChangeScreenMode(-1, -1, -1, 0, -1, 0), 0);
  EXPECT_EQ(Handle_GetCount(HandleType_Model), 1);
  EXPECT_EQ(Handle_GetCount(HandleType_Live2DModel), 1);
  // A real change of mode: both counts of instances fall from 1 to 0, while the base is still
  // counted. The old instance handle then fails its lookup, and the mesh query answers -1.
  ASSERT_EQ(GraphicsSystem_ChangeScreenMode(800, 600, 32, 0, 60, 0), 0);
  EXPECT_EQ(Handle_GetCount(HandleType_Model), 0);
  EXPECT_EQ(Handle_GetCount(HandleType_Live2DModel), 0);
  EXPECT_EQ(Handle_GetCount(HandleType_ModelBase), 1);
  EXPECT_EQ(MV1_IsMeshSemiTransparent(instance, 0), -1);
  // The base lives on with its buffers on the new device: a new instance of it goes through the
  // model draw to the back end.
  EXPECT_TRUE(TestSupport::ModelBaseRecord(base)->buffersSetUp);
  const HandleId again = TestSupport::BuildModelInstance(fixture, base);
  ASSERT_GE(again, 0);
  TestSupport::ModelRecordingBackEnd recorder;
  EXPECT_EQ(MV1_DrawModelMeshes(TestSupport::ModelRecord(again)), 0);
  EXPECT_FALSE(recorder.Calls().empty());
  if (!registered) Handle_UnregisterType(HandleType_Live2DModel);
}

// The graph is made on the first request and the same handle is returned until the graph is
// deleted. After that the next request must make a new graph under a different handle, not return
// the stale one.
TEST_F(ModelSystem, ToonTexturesAreMadeOnceAndAgainAfterDeletion) {
  // 0 and -3 lie on either side of the two valid numbers, -1 for the stepped ramp and -2 for the
  // smooth one.
  EXPECT_EQ(MV1_GetDefaultToonTexture(0), -1);
  EXPECT_EQ(MV1_GetDefaultToonTexture(-3), -1);
  struct Case {
    int number;
    uint32_t (*pixel)(int x);
  };
  for (const Case c : {Case{-1, ToonStep}, Case{-2, Gradation}}) {
    SCOPED_TRACE(c.number);
    const HandleId graph = MV1_GetDefaultToonTexture(c.number);
    ASSERT_GE(graph, 0);
    EXPECT_EQ(MV1_GetDefaultToonTexture(c.number), graph);
    EXPECT_EQ(GraphHandle_GetRecord(graph, 0)->libraryInternal, 1);
    const GreyImage image = ReadGraph(graph);
    ASSERT_EQ(image.width, 256);
    ASSERT_EQ(image.height, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 256; ++x) ASSERT_EQ(image.pixels[y * 256 + x] | 0xFF000000u, c.pixel(x)) << x << "," << y;
    ASSERT_EQ(GraphHandle_Delete(graph), 0);
    const HandleId again = MV1_GetDefaultToonTexture(c.number);
    EXPECT_GE(again, 0);
    EXPECT_NE(again, graph);
    EXPECT_EQ(GraphHandle_IsValid(again), 1);
  }
}

// The alpha is compared too, unlike in the toon test, so both graphs must read back fully opaque.
TEST_F(ModelSystem, NoTextureGraphsAreWhiteAndBlack) {
  EXPECT_GE(MV1_SetupNoTextureGraphs(), 0);
  struct Case {
    HandleId graph;
    uint32_t colour;
  };
  // The handles are copied out of the module here, which works only after the setup call above has
  // filled the fields.
  for (const Case c : {Case{g_ModelModule.whiteNoTextureGraph, 0xFFFFFFFFu}, Case{g_ModelModule.blackNoTextureGraph, 0xFF000000u}}) {
    ASSERT_GE(c.graph, 0);
    EXPECT_EQ(GraphHandle_GetRecord(c.graph, 0)->libraryInternal, 1);
    const GreyImage image = ReadGraph(c.graph);
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 8);
    for (uint32_t pixel : image.pixels) ASSERT_EQ(pixel, c.colour);
  }
  // Copied first, because deleting the graph sets the module's field to -1. That reset keeps the
  // module from holding the handle of a deleted graph.
  const HandleId white = g_ModelModule.whiteNoTextureGraph;
  GraphHandle_Delete(white);
  EXPECT_EQ(g_ModelModule.whiteNoTextureGraph, -1);
}

// Needs no library: the API number is written straight into the global and a recorder stands
// behind the dispatchers. Each of the eleven dispatchers is called once, so a hardware API records
// 11 calls. With no API or the unknown number 7 nothing is recorded, and the checked results are
// still 0.
TEST(ModelBackEnd, DispatchersSwitchOnTheApi) {
  const int apiWas = g_GraphicsApiType;
  struct Case {
    int api;
    size_t calls;
  };
  for (const Case c : {Case{GraphicsApi_None, 0}, Case{GraphicsApi_D3D9, 11}, Case{GraphicsApi_D3D11, 11}, Case{7, 0}}) {
    SCOPED_TRACE(c.api);
    g_GraphicsApiType = c.api;
    TestSupport::ModelRecordingBackEnd recorder;
    ModelBaseHandleData base{};
    ModelHandleData instance{};
    ModelFrame frame{};
    // Links mesh, frame and instance both ways, so that a path from the mesh to its instance does
    // not meet a null pointer.
    frame.instance = &instance;
    ModelMesh mesh{};
    mesh.frame = &frame;
    instance.meshes = &mesh;
    ModelTriangleList list{};
    EXPECT_EQ(MV1_BeginModelDraw_PF(&instance), 0);
    MV1_RenderMesh_PF(&mesh, -1);
    EXPECT_EQ(MV1_EndModelDraw_PF(), 0);
    EXPECT_EQ(MV1_RefreshModelVertices_PF(1), 0);
    EXPECT_EQ(MV1_CreateBaseVertexBuffers_PF(1, 1, 0), 0);
    EXPECT_EQ(MV1_CreateModelVertexBuffers_PF(1, 0), 0);
    EXPECT_EQ(MV1_ReleaseBaseExtras_PF(&base), 0);
    EXPECT_EQ(MV1_FreeBaseElementData_PF(&list), 0);
    EXPECT_EQ(MV1_ReleaseBaseVertexBuffers_PF(1), 0);
    EXPECT_EQ(MV1_ReleaseModelVertexBuffers_PF(1), 0);
    EXPECT_EQ(MV1_ShutdownRenderer_PF(), 0);
    EXPECT_EQ(recorder.Calls().size(), c.calls);
  }
  // The API number is global to the process. The loop uses EXPECT, which does not return on
  // failure, so this restore is reached even after a mismatch.
  g_GraphicsApiType = apiWas;
}


}  // namespace
