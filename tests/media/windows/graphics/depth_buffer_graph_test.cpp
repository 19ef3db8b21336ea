// The depth-buffer graph on Wine's Direct3D 11 and Direct3D 9 devices: which depth buffer the
// device draws with for each draw target and depth-buffer graph (the graph's only when it is at
// least as large as a graph target, or has a screen target's size), a graph Direct3D 9 cannot
// use refused, a deleted depth-buffer graph giving the target its own depth buffer back, and a
// shadow map as the draw target drawing into its own colour and depth buffers whatever the
// depth-buffer graph.
#include <d3d11.h>
#include <d3d9.h>
#include <gtest/gtest.h>

#include <utility>

#include "media/base/handle.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/shader_handles.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_handle_objects.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_target_window.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_shadow_maps.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/support/renderer_session.h"

namespace {

using namespace DiVod;
using TestSupport::Renderer;

constexpr int kWidth = 320, kHeight = 240;

// The depth buffer bound on the device, as an opaque pointer.
const void* BoundDepth() {
  if (g_GraphicsApiType == GraphicsApi_D3D11) return g_D3D11StateCache.depthStencilView;
  IDirect3DSurface9* surface = nullptr;
  if (D3D9Dev_GetDepthStencilSurface(&surface) != D3D_OK || surface == nullptr) return nullptr;
  surface->Release();
  return surface;
}

// A graph's own depth buffer; null when it has none.
const void* OwnDepth(HandleId graph) {
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr || record->orig == nullptr) return nullptr;
  const GraphTexturePiece* piece = &record->orig->pieces[0];
  if (g_GraphicsApiType == GraphicsApi_D3D11) {
    const D3D11GraphTexture* texture = D3D11GraphTexture_Of(piece);
    return texture != nullptr && texture->DepthStencilViews != nullptr ? texture->DepthStencilViews[0]
                                                                       : nullptr;
  }
  const D3D9GraphTexture* texture = D3D9GraphTexture_Of(piece);
  return texture != nullptr ? texture->depthSurface : nullptr;
}

// The screen's depth buffer.
const void* ScreenDepth() {
  if (g_GraphicsApiType == GraphicsApi_D3D11) return g_D3D11DepthBuffer.DepthStencilView;
  return g_D3D9Renderer.depthSurface;
}

class DepthBufferGraph : public ::testing::TestWithParam<Renderer> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestSupport::StartLibraryOn(GetParam(), kWidth, kHeight, "depth_buffer_graph_test"));
    started = true;
    target = GraphHandle_CreateRenderTarget(64, 64, 0);
    larger = GraphHandle_CreateRenderTarget(128, 128, 0);
    smaller = GraphHandle_CreateRenderTarget(32, 32, 0);
    screenSized = GraphHandle_CreateRenderTarget(kWidth, kHeight, 0);
    for (HandleId graph : {target, larger, smaller, screenSized}) {
      ASSERT_GT(graph, 0);
      ASSERT_NE(OwnDepth(graph), nullptr) << "a drawable graph has its own depth buffer";
    }
  }
  void TearDown() override {
    if (started) Library_End();
  }

 public:
  bool started = false;
  HandleId target = -1, larger = -1, smaller = -1, screenSized = -1;
};

TEST_P(DepthBufferGraph, TheTargetDrawsWithTheDepthBufferTheRuleGives) {
  struct Case {
    const char* name;
    HandleId DepthBufferGraph::*drawTarget;  // null: the back screen
    HandleId DepthBufferGraph::*depthGraph;  // null: none
    HandleId DepthBufferGraph::*expected;    // null: the screen's depth buffer
  };
  const Case cases[] = {
      {"graph target without depth graph: its own", &DepthBufferGraph::target, nullptr,
       &DepthBufferGraph::target},
      {"larger depth graph serves the graph target", &DepthBufferGraph::target, &DepthBufferGraph::larger,
       &DepthBufferGraph::larger},
      {"smaller depth graph is passed over", &DepthBufferGraph::target, &DepthBufferGraph::smaller,
       &DepthBufferGraph::target},
      {"screen target takes a depth graph of its size", nullptr, &DepthBufferGraph::screenSized,
       &DepthBufferGraph::screenSized},
      {"screen target passes a small depth graph over", nullptr, &DepthBufferGraph::larger, nullptr},
      {"screen target without depth graph", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DrawScreen_SetDepthBufferGraph(-1), 0);
    ASSERT_EQ(DrawScreen_SetTarget(c.drawTarget != nullptr ? this->*c.drawTarget : kDrawTargetBackScreen), 0);
    ASSERT_EQ(DrawScreen_SetDepthBufferGraph(c.depthGraph != nullptr ? this->*c.depthGraph : -1), 0);
    const void* want = c.expected != nullptr ? OwnDepth(this->*c.expected) : ScreenDepth();
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(BoundDepth(), want);
    // A change of target keeps the depth-buffer graph and applies the rule again.
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(DrawScreen_SetTarget(c.drawTarget != nullptr ? this->*c.drawTarget : kDrawTargetBackScreen), 0);
    EXPECT_EQ(BoundDepth(), want);
  }
}

TEST_P(DepthBufferGraph, DeletingTheDepthGraphGivesTheTargetItsOwnAgain) {
  ASSERT_EQ(DrawScreen_SetTarget(target), 0);
  ASSERT_EQ(DrawScreen_SetDepthBufferGraph(larger), 0);
  ASSERT_EQ(BoundDepth(), OwnDepth(larger));
  ASSERT_EQ(Handle_Delete(larger), 0);
  EXPECT_EQ(g_GraphicsSystem.drawTarget.depthBufferGraph, kNoDepthBufferGraph);
  EXPECT_EQ(BoundDepth(), OwnDepth(target));
}

TEST_P(DepthBufferGraph, AGraphThatIsNoDepthBufferIsRefusedOnDirect3D9) {
  const HandleId plain = GraphHandle_CreateBlank(128, 128, 0);
  ASSERT_GT(plain, 0);
  ASSERT_EQ(DrawScreen_SetTarget(target), 0);
  EXPECT_EQ(DrawScreen_SetDepthBufferGraph(-5), 0) << "none";
  EXPECT_EQ(DrawScreen_SetDepthBufferGraph(0x12345), -1) << "not a graph";
  const int result = DrawScreen_SetDepthBufferGraph(plain);
  if (GetParam() == TestSupport::kD3D9) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(g_GraphicsSystem.drawTarget.depthBufferGraph, kNoDepthBufferGraph);
    EXPECT_EQ(BoundDepth(), OwnDepth(target));
  } else {
    // Direct3D 11 checks nothing: the graph serves, without a depth texture of its own.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(BoundDepth(), nullptr);
  }
}

// A 128 x 128 ShadowMap handle with its device objects, or -1.
HandleId MakeShadowMap() {
  const HandleId handle = Handle_Create(HandleType_ShadowMap, 0, -1);
  ShadowMapHandleData* map = handle > 0 ? ShadowMapHandle_GetRecord(handle, 0) : nullptr;
  if (map == nullptr) return -1;
  map->width = map->height = 128;
  map->bitDepth = 32;
  const int made = g_GraphicsApiType == GraphicsApi_D3D11 ? Graphics_D3D11_ShadowMap_CreateTextures(map, 0)
                                                          : Graphics_D3D9_CreateShadowMapTextures(map, 0);
  return made == 0 ? handle : -1;
}

// A shadow map's render-target view or surface and its depth buffer; nulls without objects.
std::pair<const void*, const void*> ShadowMapBuffers(HandleId handle) {
  const ShadowMapHandleData* map = ShadowMapHandle_GetRecord(handle, 0);
  if (map == nullptr) return {nullptr, nullptr};
  if (g_GraphicsApiType == GraphicsApi_D3D11) {
    const D3D11ShadowMapTextures* textures = Graphics_D3D11_ShadowMapTexturesOf(map);
    if (textures == nullptr) return {nullptr, nullptr};
    return {textures->targetView, textures->depthView};
  }
  const D3D9ShadowMapObjects* objects = Graphics_D3D9_ShadowMapObjectsOf(map);
  if (objects == nullptr) return {nullptr, nullptr};
  return {objects->surface, objects->depth};
}

TEST_P(DepthBufferGraph, AShadowMapTargetDrawsIntoItsOwnBuffers) {
  const HandleId handle = MakeShadowMap();
  ASSERT_GT(handle, 0);
  const auto [colour, depth] = ShadowMapBuffers(handle);
  ASSERT_NE(depth, nullptr);
  ASSERT_EQ(DrawScreen_SetDepthBufferGraph(larger), 0);
  ASSERT_EQ(DrawScreen_SetTarget(handle), 0);
  EXPECT_EQ(g_GraphicsSystem.drawTarget.width, 128);
  EXPECT_EQ(g_GraphicsSystem.drawTarget.height, 128);
  EXPECT_EQ(BoundDepth(), depth);
  if (GetParam() == TestSupport::kD3D11) {
    EXPECT_EQ(g_D3D11StateCache.renderTargetViews[0], colour);
  } else {
    EXPECT_EQ(g_D3D9StateCache.renderTargets[0], colour);
  }
  // Applying the depth buffer again keeps the map's.
  EXPECT_EQ(DrawScreen_ApplyDepthBuffer(), 0);
  EXPECT_EQ(BoundDepth(), depth);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  EXPECT_EQ(BoundDepth(), ScreenDepth());
  EXPECT_EQ(Handle_Delete(handle), 0);
}

// Whether a shadow map's depth buffer belongs to the device in use.
bool DepthOfTheDeviceInUse(const void* depth) {
  if (depth == nullptr) return false;
  if (g_GraphicsApiType == GraphicsApi_D3D11) {
    ID3D11Device* device = nullptr;
    static_cast<ID3D11DepthStencilView*>(const_cast<void*>(depth))->GetDevice(&device);
    if (device != nullptr) device->Release();
    return device == g_GraphicsApi.device;
  }
  IDirect3DDevice9* device = nullptr;
  static_cast<IDirect3DSurface9*>(const_cast<void*>(depth))->GetDevice(&device);
  if (device != nullptr) device->Release();
  return device == g_D3D9Api.device;
}

TEST_P(DepthBufferGraph, ShadowMapsAreMadeAgainAfterADeviceRebuild) {
  const HandleId handle = MakeShadowMap();
  ASSERT_GT(handle, 0);
  ASSERT_EQ(GraphicsSystem_RestoreDevice(), 0);
  ASSERT_EQ(g_GraphicsSystem.hardwareInUse, 1);
  const auto [colour, depth] = ShadowMapBuffers(handle);
  EXPECT_NE(colour, nullptr);
  EXPECT_TRUE(DepthOfTheDeviceInUse(depth));
  // The new objects are the device's: the map serves as a draw target.
  ASSERT_EQ(DrawScreen_SetTarget(handle), 0);
  EXPECT_EQ(BoundDepth(), depth);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  EXPECT_EQ(Handle_Delete(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Apis, DepthBufferGraph, ::testing::Values(TestSupport::kD3D11, TestSupport::kD3D9),
                         TestSupport::RendererName);

}  // namespace
