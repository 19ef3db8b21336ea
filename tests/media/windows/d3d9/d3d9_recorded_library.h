#pragma once

// The library started on the Direct3D 9 recording layer (Direct3D 11 off), with power-of-two
// textures forced so images leave unused edges in their pieces, and graphs made from explicit
// creation parameters. The end checks that every recorded object was given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/system/system_core.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"
#include "tests/support/d3d9_recording_layer.h"
#include "tests/support/graphics_caps_forcing.h"
#include "tests/support/library_session.h"

namespace TestSupport {

using namespace DiVod;

// A 2-D graph vertex as the batch sent it.
struct D3D9SentVertex {
  float x, y, u, v, blendU, blendV;
  uint32_t colour;
};

// The vertices of a 2-D vertex block of the one- or two-texture layout.
inline std::vector<D3D9SentVertex> D3D9_ReadGraphVertices(const std::vector<uint8_t>& block,
                                                          int textureCount) {
  std::vector<D3D9SentVertex> vertices;
  const size_t stride = textureCount == 2 ? 40 : 28;
  for (size_t at = 0; at + stride <= block.size(); at += stride) {
    D3D9SentVertex v = {};
    std::memcpy(&v.x, &block[at], 4);
    std::memcpy(&v.y, &block[at + 4], 4);
    std::memcpy(&v.colour, &block[at + 16], 4);
    const size_t coordinates = textureCount == 2 ? at + 24 : at + 20;
    if (textureCount == 2) {
      std::memcpy(&v.blendU, &block[coordinates], 4);
      std::memcpy(&v.blendV, &block[coordinates + 4], 4);
    }
    std::memcpy(&v.u, &block[textureCount == 2 ? at + 32 : coordinates], 4);
    std::memcpy(&v.v, &block[textureCount == 2 ? at + 36 : coordinates + 4], 4);
    vertices.push_back(v);
  }
  return vertices;
}

class D3D9RecordedLibrary : public ::testing::Test {
 protected:
  void TearDown() override {
    if (layer) {
      Library_End();
      EXPECT_EQ(layer->LiveObjects(), 0) << "every object given back";
    }
    GraphicsConfig_SetUseDirect3D11(1);
    TestSupport::SetGraphicsCapsOverride(nullptr);
    layer.reset();
  }
  TestSupport::D3D9RecordingLayer& Start(TestSupport::D3D9Script script = {}, int allow9Ex = 1) {
    layer = std::make_unique<TestSupport::D3D9RecordingLayer>(std::move(script));
    GraphicsConfig_SetUseDirect3D11(0);
    EXPECT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(allow9Ex), 0);
    EXPECT_EQ(TestSupport::StartLibraryWithTitle(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()), 0);
    EXPECT_EQ(g_GraphicsApiType, GraphicsApi_D3D9);
    // Textures in powers of two, so an image leaves an unused edge in its piece.
    TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
    caps.powerOfTwoRequired = 1;
    TestSupport::SetGraphicsCapsOverride(&caps);
    layer->ClearCalls();
    return *layer;
  }
  static int MakeGraph(const GraphCreateParams& params, int width, int height, int alpha = 1, int imageKind = 0,
                       int mipOverride = -1) {
    const int graph = Handle_Create(HandleType_Graph, 0, -1);
    if (graph < 0) return -1;
    if (GraphHandle_SetupImage(&params, graph, width, height, 1, alpha, 0, 0, imageKind, mipOverride, 0) < 0) {
      GraphHandle_Delete(graph);
      return -1;
    }
    return graph;
  }
  // Draws go to the back screen with a 640 x 480 draw area, nothing pending and nothing recorded.
  void DrawOnBackScreen() {
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(DrawState_SetDrawArea(0, 0, 640, 480), 0);
    Graphics_Hardware_D3D9_FlushPendingVertices_PF(0);
    layer->drawnVertices.clear();
    layer->indexedDraws.clear();
  }
  // The vertices the batch sent since the last call (what was pending is sent first).
  std::vector<D3D9SentVertex> SentGraphVertices(int textureCount = 1) {
    Graphics_Hardware_D3D9_FlushPendingVertices_PF(0);
    std::vector<D3D9SentVertex> vertices;
    for (const std::vector<uint8_t>& draw : layer->drawnVertices) {
      const std::vector<D3D9SentVertex> block = D3D9_ReadGraphVertices(draw, textureCount);
      vertices.insert(vertices.end(), block.begin(), block.end());
    }
    layer->drawnVertices.clear();
    return vertices;
  }
  // A graph cut into textures of at most `maxTextureSize` (powers of two still forced).
  static int MakePiecedGraph(int width, int height, int maxTextureSize) {
    TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
    caps.powerOfTwoRequired = 1;
    caps.maxTextureSize = maxTextureSize;
    TestSupport::SetGraphicsCapsOverride(&caps);
    const int graph = MakeGraph(TextureParams(), width, height);
    caps.maxTextureSize = 0;
    TestSupport::SetGraphicsCapsOverride(&caps);
    return graph;
  }
  static GraphOrigData* Orig(int graph) { return GraphHandle_GetRecord(graph, 0)->orig; }
  static D3D9GraphTexture* Piece(int graph, int index = 0) { return D3D9GraphTexture_Of(&Orig(graph)->pieces[index]); }
  static GraphCreateParams TextureParams(int mipCount = 0) {
    GraphCreateParams params;
    GraphCreateParams_InitTexture(&params, 32, 1, 0);
    params.mipCount = mipCount;
    return params;
  }
  std::unique_ptr<TestSupport::D3D9RecordingLayer> layer;
};

}  // namespace TestSupport
