// Shader, buffer and shadow-map handles on the software renderer: their records and callbacks,
// the refusals without a device, the user-shader settings, the render-target slots, the buffer
// ranges, and the library's cached white texture.
#include "media/graphics/shader_handles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_system.h"
#include "tests/media/graphics/graph_test_support.h"
#include "tests/support/image_test_files.h"

namespace {

using namespace DiVod;

// With no graphics device there is no way to create real shaders or hardware buffers. The fixture
// therefore makes bare handles and fills in their records by hand, after which the tests run the
// library's checks, setters and deletion callbacks on them.
class ShaderHandles : public TestSupport::GraphicsSession {
 protected:
  // A Shader handle as a back end would leave it after making the object.
  static int MakeShader(int kind) {
    const int handle = Handle_Create(HandleType_Shader, 0, -1);
    if (handle >= 0) ShaderHandle_GetRecord(handle, 0)->kind = kind;
    return handle;
  }
  // Builds a buffer handle whose data lives in ordinary zeroed memory. A vertex buffer of 8-byte
  // elements with 4 elements gets 32 bytes, the range the copy tests then try to leave.
  static int MakeBuffer(int type, int elementSize, int elementCount) {
    const int handle = Handle_Create(type, 0, -1);
    auto* record = reinterpret_cast<BufferHandleData*>(Handle_LookupNoLock(handle));
    record->elementSize = elementSize;
    record->elementCount = elementCount;
    // The element size is widened before the multiplication, so the product is computed in size_t
    // rather than int.
    record->memory = static_cast<uint8_t*>(DV_ALLOC_ZERO(static_cast<size_t>(elementSize) * elementCount));
    return handle;
  }
};

TEST_F(ShaderHandles, ShadersNeedADevice) {
  const unsigned char code[16] = {};
  EXPECT_EQ(-1, ShaderHandle_CreateFromMemory(ShaderKind_Vertex, code, sizeof(code), 0, 0, 0));
  EXPECT_EQ(-1, ShaderHandle_LoadPixelShaderFromMemory(code, sizeof(code)));
  // A refused creation must give its handle back. A count above zero would mean that the failure
  // path leaks one.
  EXPECT_EQ(0, Handle_GetCount(HandleType_Shader)) << "no handle is left behind";
}

TEST_F(ShaderHandles, UserShaderSettingsTakeOnlyShadersOfTheirKind) {
  const int vertex = MakeShader(ShaderKind_Vertex);
  const int pixel = MakeShader(ShaderKind_Pixel);
  ASSERT_GE(vertex, 0);
  ASSERT_GE(pixel, 0);
  ASSERT_EQ(0, ShaderSetting_SetUserPixelShader(pixel));
  // The kind is checked before anything is stored, so the pixel shader set just before remains in
  // place.
  EXPECT_EQ(-1, ShaderSetting_SetUserPixelShader(vertex)) << "a vertex shader as pixel shader";
  EXPECT_EQ(pixel, g_UserShaderSettings.pixelShader) << "the old setting stays";
  ASSERT_EQ(0, ShaderSetting_SetUserVertexShader(vertex));
  EXPECT_EQ(0, ShaderSetting_SetUserVertexShader(0));
  EXPECT_EQ(0, g_UserShaderSettings.vertexShader) << "0 clears the setting";
  // Deleting the shader must also clear the setting, or later draws would refer to a dead handle.
  // The number kept in this variable serves as the dead handle in the cases below.
  ASSERT_EQ(0, Handle_Delete(pixel));
  EXPECT_EQ(0, g_UserShaderSettings.pixelShader) << "deleting the shader clears the setting";

  const int graph = TestSupport::MakeMemoryGraph(8, 8);
  struct Case {
    const char* name;
    int slot, handle, result;
  };
  const Case cases[] = {
      {"slot 16", 16, graph, -1}, {"slot -1", -1, graph, -1},   {"a graph", 3, graph, 0},
      {"a dead handle", 3, pixel, -1}, {"-1 clears", 3, -1, 0},
  };
  // These are the contents of slot 3 after each case, and the cases build on one another. Slots 16
  // and -1 are out of range and leave 0, the graph is stored, the dead handle is refused and
  // leaves the graph, and -1 finally clears it.
  const int expectedSlot[] = {0, 0, graph, graph, 0};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(cases[i].result, ShaderSetting_SetTexture(cases[i].slot, cases[i].handle));
    EXPECT_EQ(expectedSlot[i], g_UserShaderSettings.textures[3]);
  }
}

TEST_F(ShaderHandles, BufferDataStaysInsideTheBuffer) {
  const int vertices = MakeBuffer(HandleType_VertexBuffer, 8, 4);
  const int indices = MakeBuffer(HandleType_IndexBuffer, 2, 6);
  std::vector<uint8_t> data(64, 0xAB);
  struct Case {
    const char* name;
    int start, count, result;
  };
  // The rule is that start and count are not negative and that their sum is at most 4. Start 1
  // with count 4 reaches 5 and fails, 2 with 2 ends exactly at 4, and a count of zero at position
  // 4 is a valid copy of nothing.
  const Case cases[] = {
      {"one past the end", 1, 4, -1}, {"negative start", -1, 2, -1},   {"negative count", 2, -1, -1},
      {"exactly to the end", 2, 2, 0}, {"nothing at the end", 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* record = reinterpret_cast<BufferHandleData*>(Handle_LookupNoLock(vertices));
    // The memory is cleared before each case and the source is all 0xAB, so counting that byte
    // gives the number of bytes copied. Two elements of 8 bytes give 16. A refused call must show
    // 0, which also rules out a partial copy.
    std::memset(record->memory, 0, 32);
    EXPECT_EQ(c.result, VertexBuffer_SetData(c.start, data.data(), c.count, vertices));
    const int copied = c.result == 0 ? c.count * 8 : 0;
    int written = 0;
    for (int i = 0; i < 32; ++i) written += record->memory[i] == 0xAB ? 1 : 0;
    EXPECT_EQ(copied, written) << "bytes copied";
  }
  EXPECT_EQ(0, IndexBuffer_SetData(0, data.data(), 6, indices));
  EXPECT_EQ(-1, IndexBuffer_SetData(0, data.data(), 7, indices));
  // The range would fit here, so the refusal comes from the handle's type alone.
  EXPECT_EQ(-1, VertexBuffer_SetData(0, data.data(), 1, indices)) << "an index buffer is no vertex buffer";
}

TEST_F(ShaderHandles, OnlySlotZeroOfTheRenderTargetsWorksWithoutHardware) {
  GraphCreateParams params;
  GraphCreateParams_FromSettings(&params);
  const int graph = TestSupport::MakeMemoryGraph(32, 16, &params);
  ASSERT_EQ(0, DrawScreen_SetRenderTargetSlot(0, graph, 0, 0));
  EXPECT_EQ(graph, DrawScreen_GetTarget()) << "slot 0 is the draw target";
  // Choosing the graph as target also sets the drawing area to its full size, here 32 wide.
  EXPECT_EQ(32, g_GraphicsSystem.drawTarget.area.right);
  EXPECT_EQ(-1, DrawScreen_SetRenderTargetSlot(1, graph, 0, 0));
  EXPECT_EQ(-1, DrawScreen_SetRenderTargetSlot(0, graph, 0, 1)) << "a mip level needs hardware";
  EXPECT_EQ(-1, DrawScreen_SetRenderTargetSlot(-1, graph, 0, 0));
  // The three refused calls must leave the target chosen by the first one untouched.
  EXPECT_EQ(graph, DrawScreen_GetTarget());
}

TEST_F(ShaderHandles, ShadowMapsStartWithTheirDefaultsAndLeaveTheirSlotsWhenDeleted) {
  const int shadowMap = Handle_Create(HandleType_ShadowMap, 0, -1);
  ShadowMapHandleData* record = ShadowMapHandle_GetRecord(shadowMap, 0);
  ASSERT_NE(nullptr, record);
  EXPECT_FLOAT_EQ(0.002f, record->adjustDepth);
  EXPECT_FLOAT_EQ(0.0007f, record->enableAdjustDepth);
  EXPECT_FLOAT_EQ(1.0f, record->projectionMatrix.m[3][3]);
  EXPECT_EQ(-1, record->setupState[0]);
  // The size is written straight into the record, because without a device no real map exists to
  // give one.
  record->width = 64;
  record->height = 32;
  int width = 0, height = 0;
  ASSERT_EQ(0, ShadowMapHandle_GetSize(shadowMap, &width, &height));
  EXPECT_EQ(64, width);
  int lost = 0;
  // The flag is a local variable that the deletion writes through this pointer. It has to live
  // until after the deletion, which it does here.
  record->lostFlag = &lost;
  // The map is placed in slot 1, so its deletion has to find it there, clear the slot and bring
  // the slot count back to 0.
  g_GraphicsSystem.shadowMapSlots[1] = shadowMap;
  g_GraphicsSystem.shadowMapSlotCount = 1;
  EXPECT_EQ(-1, ShadowMap_EndSetup()) << "no set-up is in progress";
  ASSERT_EQ(0, ShadowMapHandle_DeleteAll());
  EXPECT_EQ(0, g_GraphicsSystem.shadowMapSlots[1]);
  EXPECT_EQ(0, g_GraphicsSystem.shadowMapSlotCount);
  EXPECT_EQ(1, lost);
  EXPECT_EQ(-1, ShadowMapHandle_GetSize(shadowMap, &width, &height));
}

// Row-vector transforms: v x M with M's upper 3 x 3.
Vec3F Turn(const Mat4F& m, Vec3F v) {
  // Each result component is the vector multiplied by one column of the matrix. The translation
  // row is left out because a direction has no position.
  return Vec3F{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
               v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
               v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

TEST_F(ShaderHandles, TheLightDirectionTurnsOntoTheViewAxis) {
  struct Case {
    const char* name;
    Vec3F direction;
  };
  // The zero vector is not passed to the library. It marks the case that checks the matrices a new
  // handle starts with, so it has to come first, before any call changes the shared record.
  const Case cases[] = {
      {"a new shadow map lights straight down", {0, 0, 0}},
      {"down again, which takes x for its right", {0, -5, 0}},
      {"slanted", {1, -2, 3}},
      {"along x", {-4, 0, 0}},
  };
  const int shadowMap = Handle_Create(HandleType_ShadowMap, 0, -1);
  ShadowMapHandleData* record = ShadowMapHandle_GetRecord(shadowMap, 0);
  ASSERT_NE(nullptr, record);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool fresh = c.direction.x == 0 && c.direction.y == 0 && c.direction.z == 0;
    if (!fresh) {
      ASSERT_EQ(0, ShadowMap_SetLightDirection(shadowMap, c.direction));
    }
    const Vec3F direction = fresh ? Vec3F{0, -1, 0} : c.direction;
    EXPECT_FLOAT_EQ(direction.y, record->lightDirection.y) << "kept as given";
    // A rotation keeps lengths, so the whole length of the direction must end up in z. For (1, -2,
    // 3) that is the square root of 14, about 3.742, with x and y at zero.
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    for (const Mat4F* matrix : {&record->viewMatrix, &record->lightRotation}) {
      const Vec3F turned = Turn(*matrix, direction);
      EXPECT_NEAR(0.0f, turned.x, 1e-5f);
      EXPECT_NEAR(0.0f, turned.y, 1e-5f);
      EXPECT_NEAR(length, turned.z, 1e-5f) << "the light runs along +z";
      // Turning the unit x and y vectors gives the first two rows of the matrix. Unit length of
      // the first and a zero product between the two show that the matrix does not stretch or skew
      // them.
      const Vec3F x = Turn(*matrix, {1, 0, 0}), y = Turn(*matrix, {0, 1, 0});
      EXPECT_NEAR(1.0f, x.x * x.x + x.y * x.y + x.z * x.z, 1e-5f) << "no scaling";
      EXPECT_NEAR(0.0f, x.x * y.x + x.y * y.y + x.z * y.z, 1e-5f) << "no shearing";
    }
  }
  // Straight down: right = x x down = (0, 0, -1), up = down x right = (1, 0, 0).
  ASSERT_EQ(0, ShadowMap_SetLightDirection(shadowMap, {0, -1, 0}));
  // With row vectors the axes stand in the columns: right (0, 0, -1), up (1, 0, 0), and the light
  // direction (0, -1, 0) last. Multiplying (0, -1, 0) by this matrix gives (0, 0, 1).
  const float expected[3][3] = {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column)
      EXPECT_FLOAT_EQ(expected[row][column], record->viewMatrix.m[row][column]);
  }
  EXPECT_EQ(-1, ShadowMap_SetLightDirection(shadowMap + 1, {0, -1, 0})) << "not a live shadow map";
  ASSERT_EQ(0, ShadowMapHandle_DeleteAll());
  EXPECT_EQ(-1, ShadowMap_SetLightDirection(shadowMap, {0, -1, 0})) << "deleted";
}

TEST_F(ShaderHandles, TheWhiteTextureIsCachedInternalAndMadeAgainAfterItsDeletion) {
  const int white = GraphHandle_GetWhiteTexture();
  ASSERT_GE(white, 0);
  EXPECT_EQ(white, GraphHandle_GetWhiteTexture()) << "cached";
  const GraphHandleData* record = GraphHandle_GetRecord(white, 0);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(1, record->libraryInternal);
  EXPECT_EQ(8, record->width);
  BASEIMAGE image{};
  ASSERT_EQ(0, GraphImage_ReadRectToBaseImage(white, &image, nullptr));
  // Pixel (7, 7) is the last one of the 8x8 texture, so the fill has to reach the far corner.
  EXPECT_EQ(0xFFFFFFu, TestSupport::ImageArgbAt(image, 7, 7) & 0xFFFFFF);
  BaseImage_Free(&image);
  // The cached number is now dead. If the deletion did not also reset the cache, the next request
  // would return that same number, which the comparison below rules out.
  ASSERT_EQ(0, GraphHandle_DeleteLibraryInternal());
  EXPECT_EQ(0, GraphHandle_IsValid(white));
  const int again = GraphHandle_GetWhiteTexture();
  EXPECT_GE(again, 0);
  EXPECT_NE(white, again) << "made again, not the deleted handle";
  GraphHandle_GetSsaoRandomTexture();  // made or refused, never a crash
}

}  // namespace
