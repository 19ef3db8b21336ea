// The vertex batch as device calls: 537 boxes in one draw and the 538th flushing first, a change
// of primitive type, a flush of nothing, an end request and a suppressed blend graph dropping the
// vertices, primitive counts by type, and the reset's pre-filled vertices.
#include "media/windows/d3d9/d3d9_vertex_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/system/system_core.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using Calls = std::vector<std::string>;

class D3D9Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    g_D3D9StateCache = {};
    g_D3D9StateCache.inScene = 1;
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
    g_D3D9Api.direct3d9 = static_cast<IDirect3D9*>(layer.MakeObject("direct3d9"));
    Graphics_D3D9_VertexBatch_InitBuffers();
    Graphics_D3D9_VertexBatch_SetTextureCount(0);
    D3D9StateCache_SetFlushFunction([] {});
  }
  void TearDown() override { D3D9StateCache_SetFlushFunction(nullptr); }
  void Box() {
    uint8_t* vertices = Graphics_D3D9_VertexBatch_Reserve(0, D3DPT_TRIANGLELIST, 6);
    ASSERT_NE(vertices, nullptr);
    Graphics_D3D9_VertexBatch_Commit(6);
  }
  Calls Draws() const { return layer.CallsStartingWith("DrawPrimitiveUP"); }
  D3D9RecordingLayer layer;
};

TEST_F(D3D9Batch, FiveHundredThirtySevenBoxesGoInOneDrawAndTheNextFlushesFirst) {
  for (int box = 0; box < 537; ++box) Box();
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(g_D3D9VertexBatch.pendingCount, 3222);
  const int calls = g_GraphicsSystem.drawCallCount;
  Box();
  EXPECT_EQ(Draws(), Calls{"DrawPrimitiveUP 4 1074 & 20"});
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls + 1);
  EXPECT_EQ(g_D3D9VertexBatch.pendingCount, 6);
  EXPECT_EQ(layer.CallsStartingWith("SetFVF").front(), "SetFVF 68");
  // A line after the boxes draws the boxes first.
  layer.ClearCalls();
  ASSERT_NE(Graphics_D3D9_VertexBatch_Reserve(0, D3DPT_LINELIST, 2), nullptr);
  Graphics_D3D9_VertexBatch_Commit(2);
  EXPECT_EQ(Draws(), Calls{"DrawPrimitiveUP 4 2 & 20"});
  EXPECT_EQ(g_D3D9VertexBatch.primitiveType, D3DPT_LINELIST);
  EXPECT_EQ(g_D3D9VertexBatch.pendingCount, 2);
}

TEST_F(D3D9Batch, PrimitiveCountsByType) {
  struct Case {
    D3DPRIMITIVETYPE type;
    int vertices;
    const char* draw;
  };
  const Case cases[] = {{D3DPT_TRIANGLELIST, 7, "DrawPrimitiveUP 4 2 & 20"}, {D3DPT_POINTLIST, 5, "DrawPrimitiveUP 1 5 & 20"},
                        {D3DPT_LINELIST, 5, "DrawPrimitiveUP 2 2 & 20"},     {D3DPT_LINESTRIP, 5, "DrawPrimitiveUP 3 4 & 20"},
                        {D3DPT_TRIANGLESTRIP, 5, "DrawPrimitiveUP 5 3 & 20"}, {D3DPT_TRIANGLEFAN, 5, "DrawPrimitiveUP 6 3 & 20"}};
  for (const Case& c : cases) {
    layer.ClearCalls();
    ASSERT_NE(Graphics_D3D9_VertexBatch_Reserve(0, c.type, c.vertices), nullptr);
    Graphics_D3D9_VertexBatch_Commit(c.vertices);
    ASSERT_EQ(Graphics_Hardware_D3D9_FlushPendingVertices_PF(0), 0);
    EXPECT_EQ(Draws(), Calls{c.draw}) << c.type;
  }
}

TEST_F(D3D9Batch, FlushesThatDrawNothing) {
  // Nothing pending: only the write pointer goes back.
  ASSERT_EQ(Graphics_Hardware_D3D9_FlushPendingVertices_PF(0), 0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(g_D3D9VertexBatch.writePointer, g_D3D9VertexBatch.areaStart[0][0]);
  // A suppressed blend graph drops the vertices, at the flush and when a draw makes room.
  const int calls = g_GraphicsSystem.drawCallCount;
  g_D3D9VertexBatch.suppressDraw = 1;
  Box();
  ASSERT_EQ(Graphics_Hardware_D3D9_FlushPendingVertices_PF(0), 0);
  for (int box = 0; box < 538; ++box) Box();
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, calls);
  g_D3D9VertexBatch.suppressDraw = 0;
  // After an end request the vertices go unseen.
  System_RequestEnd();
  Box();
  ASSERT_EQ(Graphics_Hardware_D3D9_FlushPendingVertices_PF(0), 0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(g_D3D9VertexBatch.pendingCount, 0);
  System_ClearEndRequest();
  Box();
  // Without a device the flush fails and keeps the batch.
  const int pending = g_D3D9VertexBatch.pendingCount;
  g_D3D9Api.device = nullptr;
  EXPECT_EQ(Graphics_Hardware_D3D9_FlushPendingVertices_PF(0), -1);
  EXPECT_EQ(g_D3D9VertexBatch.pendingCount, pending);
  EXPECT_EQ(Graphics_D3D9_VertexBatch_Reserve(0, D3DPT_TRIANGLELIST, 6), nullptr);
}

TEST_F(D3D9Batch, ResetPrefillsTheTransformedVerticesAndLeavesOnePoint) {
  const D3D9VertexBatch& b = g_D3D9VertexBatch;
  for (int textures = 0; textures < 3; ++textures) {
    const int stride = D3D9Batch_Stride(0, textures), capacity = D3D9Batch_Capacity(0, textures);
    const uint8_t* last = b.areaStart[0][textures] + (capacity - 1) * stride;
    float z = 1.0f, rhw = 0.0f;
    std::memcpy(&z, last + 8, 4);
    std::memcpy(&rhw, last + 12, 4);
    EXPECT_EQ(z, 0.0f) << textures;
    EXPECT_EQ(rhw, 1.0f) << textures;
  }
  DWORD specular = 0;
  std::memcpy(&specular, b.areaStart[0][2] + 1637 * 40 + 20, 4);
  EXPECT_EQ(specular, 0xFFFFFFFFu);
  EXPECT_EQ(b.diffuseColor, 0xFFFFFFFFu);
  ASSERT_EQ(Graphics_D3D9_VertexBatch_RestartWithPoint(), 0);
  EXPECT_EQ(b.pendingCount, 1);
  EXPECT_EQ(b.primitiveType, D3DPT_POINTLIST);
  // Capacities and formats by kind.
  EXPECT_EQ(D3D9Batch_Capacity(0, 0), 3225);
  EXPECT_EQ(D3D9Batch_Capacity(0, 1), 2340);
  EXPECT_EQ(D3D9Batch_Capacity(0, 2), 1638);
  EXPECT_EQ(D3D9Batch_Capacity(1, 0), 4096);
  EXPECT_EQ(D3D9Batch_Capacity(1, 1), 2730);
  EXPECT_EQ(D3D9Batch_FormatIndex(0, 2), 3);
}

}  // namespace
