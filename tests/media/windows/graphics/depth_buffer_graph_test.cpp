// The depth-buffer graph on Wine's Direct3D 11 and Direct3D 9 devices: which depth buffer the
// device draws with for each draw target and depth-buffer graph (the graph's only when it is at
// least as large as a graph target, or has a screen target's size), a graph Direct3D 9 cannot
// use refused, a deleted depth-buffer graph giving the target its own depth buffer back, and a
// shadow map as the draw target drawing into its own colour and depth buffers whatever the
// depth-buffer graph. The shadow maps are made, drawn into (set up from their light and ended),
// handed to 3-D drawing and bound again after a device rebuild through the front end's calls.
#include <d3d11.h>
#include <d3d9.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "media/base/handle.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_save.h"
#include "media/image/base_image.h"
#include "media/image/color_value.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/shader_handles.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_handle_objects.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_target_window.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_shadow_maps.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/support/renderer_session.h"
#include "tests/support/shared_library_start.h"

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
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedLibraryOn(GetParam(), kWidth, kHeight, "depth_buffer_graph_test"));
    target = GraphHandle_CreateRenderTarget(64, 64, 0);
    larger = GraphHandle_CreateRenderTarget(128, 128, 0);
    smaller = GraphHandle_CreateRenderTarget(32, 32, 0);
    screenSized = GraphHandle_CreateRenderTarget(kWidth, kHeight, 0);
    for (HandleId graph : {target, larger, smaller, screenSized}) {
      ASSERT_GT(graph, 0);
      ASSERT_NE(OwnDepth(graph), nullptr) << "a drawable graph has its own depth buffer";
    }
  }
  // The case's graphs and depth-buffer graph given back, for the next case on the same start.
  void TearDown() override {
    if (System_State().started == 1) {
      DrawScreen_SetDepthBufferGraph(-1);
      DrawScreen_SetTarget(kDrawTargetBackScreen);
      for (HandleId graph : {target, larger, smaller, screenSized}) {
        if (graph > 0 && GraphHandle_GetRecord(graph, 0) != nullptr) Handle_Delete(graph);
      }
    }
    TestSupport::LeaveSharedLibrary();
  }

 public:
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
HandleId MakeShadowMap() { return ShadowMap_Create(128, 128, 32); }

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
  EXPECT_EQ(DrawScreen_SetTarget(handle), -1) << "a map is drawn into only through its set-up";
  ASSERT_EQ(ShadowMap_BeginSetup(handle), 0);
  EXPECT_EQ(DrawScreen_GetTarget(), handle);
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

// The first colour value of a shadow map's colour buffer (its format's first 32-bit float
// channel); NaN when it cannot be read.
float ShadowMapFirstValue(HandleId handle) {
  const ShadowMapHandleData* map = ShadowMapHandle_GetRecord(handle, 0);
  float value = std::numeric_limits<float>::quiet_NaN();
  if (g_GraphicsApiType == GraphicsApi_D3D11) {
    const D3D11ShadowMapTextures* textures = Graphics_D3D11_ShadowMapTexturesOf(map);
    BASEIMAGE image = {};
    ID3D11Texture2D* staging = nullptr;
    const IntRect corner = {0, 0, 1, 1};
    if (textures == nullptr || Graphics_D3D11_Texture_MapForRead(textures->colour, 0, 0, &corner, &image, &staging) < 0)
      return value;
    std::memcpy(&value, image.pixels, 4);
    D3D11Ctx_Unmap(staging, 0);
    D3D11Obj_ReleaseTexture2D(staging);
    return value;
  }
  const D3D9ShadowMapObjects* objects = Graphics_D3D9_ShadowMapObjectsOf(map);
  D3DSURFACE_DESC desc = {};
  IDirect3DSurface9* copy = nullptr;
  if (objects == nullptr || D3D9Surf_GetDesc(objects->surface, &desc) != D3D_OK ||
      D3D9Dev_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
          D3D_OK)
    return value;
  D3DLOCKED_RECT locked = {};
  if (D3D9Dev_GetRenderTargetData(objects->surface, copy) == D3D_OK &&
      D3D9Surf_LockRect(copy, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    std::memcpy(&value, locked.pBits, 4);
    D3D9Surf_UnlockRect(copy);
  }
  g_D3D9Calls.Release(copy);
  return value;
}

// Ends a map's set-up, takes the mask screen away and checks that the screen kept the white
// drawn at (8, 8) before the set-up; the map is deleted.
void EndSetupBesideTheMaskAndExpectTheScreenKept(HandleId handle) {
  ASSERT_EQ(ShadowMap_EndSetup(), 0);
  ASSERT_EQ(MaskScreen_SetUse(0), 0);
  ASSERT_EQ(MaskScreen_Delete(), 0);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  uint32_t pixel = 0;
  ASSERT_EQ(DrawScreen_GetPixel(8, 8, &pixel), 0);
  EXPECT_EQ(pixel & 0xFFFFFF, 0xFFFFFFu) << "the screen keeps what was drawn on it";
  EXPECT_EQ(Handle_Delete(handle), 0);
}

// A mask screen that exists (out of use) leaves a shadow map's set-up drawing into the map: the
// map is bound with its depth buffer, and what is drawn does not reach the screen.
TEST_P(DepthBufferGraph, AShadowMapSetUpBesideAMaskScreenDrawsIntoTheMap) {
  ASSERT_EQ(Draw2D_FillBox(0, 0, 32, 32, Color_PackScreen(255, 255, 255)), 0);
  const HandleId handle = MakeShadowMap();
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MaskScreen_Create(), 0);
  ASSERT_EQ(ShadowMap_BeginSetup(handle), 0);
  const auto [colour, depth] = ShadowMapBuffers(handle);
  if (GetParam() == TestSupport::kD3D11) {
    EXPECT_EQ(g_D3D11StateCache.renderTargetViews[0], colour);
  } else {
    EXPECT_EQ(g_D3D9StateCache.renderTargets[0], colour);
  }
  EXPECT_EQ(BoundDepth(), depth);
  ASSERT_EQ(Draw2D_FillBox(0, 0, 32, 32, Color_PackScreen(0, 0, 0)), 0);
  EndSetupBesideTheMaskAndExpectTheScreenKept(handle);
}

// The same set-up with the window painted and its messages handled between every two steps, as a
// loaded session may deliver them (another test's window moved over this one, say): a paint
// shows the back screen in the window and must leave what was drawn on it.
TEST_P(DepthBufferGraph, AShadowMapSetUpBesideAMaskScreenKeepsTheScreenThroughPaints) {
  const auto paint = [] {
    HWND window = static_cast<HWND>(Window_GetMainHandle());
    ASSERT_NE(window, nullptr);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    ASSERT_EQ(System_ProcessMessages(), 0);
  };
  ASSERT_EQ(Draw2D_FillBox(0, 0, 32, 32, Color_PackScreen(255, 255, 255)), 0);
  paint();
  const HandleId handle = MakeShadowMap();
  ASSERT_GT(handle, 0);
  paint();
  ASSERT_EQ(MaskScreen_Create(), 0);
  paint();
  ASSERT_EQ(ShadowMap_BeginSetup(handle), 0);
  paint();
  ASSERT_EQ(Draw2D_FillBox(0, 0, 32, 32, Color_PackScreen(0, 0, 0)), 0);
  paint();
  ASSERT_EQ(ShadowMap_EndSetup(), 0);
  paint();
  ASSERT_EQ(MaskScreen_SetUse(0), 0);
  paint();
  ASSERT_EQ(MaskScreen_Delete(), 0);
  paint();
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  paint();
  uint32_t pixel = 0;
  ASSERT_EQ(DrawScreen_GetPixel(8, 8, &pixel), 0);
  EXPECT_EQ(pixel & 0xFFFFFF, 0xFFFFFFu) << "the screen keeps what was drawn on it";
  EXPECT_EQ(Handle_Delete(handle), 0);
}

float ShadowMapTexel(HandleId handle, int x, int y);
void ClearToRed();

// The steps of a shadow map's set-up beside a mask screen, as AShadowMapSetUpBesideAMaskScreenDrawsIntoTheMap
// takes them.
const char* const kSetUpSteps[] = {"white box on the screen", "map made",        "mask screen made",
                                   "set-up begun",            "black box drawn", "set-up ended",
                                   "mask out of use",         "mask deleted",    "back screen the target"};
constexpr int kSetUpStepCount = sizeof(kSetUpSteps) / sizeof(kSetUpSteps[0]);

// Runs the set-up on a cleared back screen with `between` called after step `gap`, and checks
// that the screen kept the white drawn before the set-up and that the map took the black drawn
// during it; the map is deleted.
template <typename Between>
void SetUpBesideTheMaskWith(int gap, Between between) {
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(DrawScreen_ClearAll(), 0);
  HandleId handle = -1;
  for (int step = 0; step < kSetUpStepCount; ++step) {
    switch (step) {
      case 0:
        ASSERT_EQ(Draw2D_FillBox(0, 0, 32, 32, Color_PackScreen(255, 255, 255)), 0);
        break;
      case 1:
        handle = MakeShadowMap();
        ASSERT_GT(handle, 0);
        break;
      case 2:
        ASSERT_EQ(MaskScreen_Create(), 0);
        break;
      case 3:
        ASSERT_EQ(ShadowMap_BeginSetup(handle), 0);
        // The map starts red, so that the black box shows in it.
        ClearToRed();
        break;
      case 4:
        ASSERT_EQ(Draw2D_FillBox(0, 0, 32, 32, Color_PackScreen(0, 0, 0)), 0);
        break;
      case 5:
        ASSERT_EQ(ShadowMap_EndSetup(), 0);
        break;
      case 6:
        ASSERT_EQ(MaskScreen_SetUse(0), 0);
        break;
      case 7:
        ASSERT_EQ(MaskScreen_Delete(), 0);
        break;
      default:
        ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
        break;
    }
    if (step == gap) between();
  }
  uint32_t pixel = 0;
  ASSERT_EQ(DrawScreen_GetPixel(8, 8, &pixel), 0);
  EXPECT_EQ(pixel & 0xFFFFFF, 0xFFFFFFu) << "the screen keeps what was drawn on it";
  EXPECT_EQ(ShadowMapTexel(handle, 8, 8), 0.0f) << "the black box reached the map";
  EXPECT_EQ(Handle_Delete(handle), 0);
}

// The window's paint, its messages handled: a paint of the back screen shows it in the window.
void PaintAndPump() {
  HWND window = static_cast<HWND>(Window_GetMainHandle());
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
  System_ProcessMessages();
}

// The main window's outer rectangle, for a disturbance that moves or sizes it to put it back.
RECT MainWindowRect() {
  RECT rect = {};
  GetWindowRect(static_cast<HWND>(Window_GetMainHandle()), &rect);
  return rect;
}

void PlaceMainWindow(const RECT& rect) {
  SetWindowPos(static_cast<HWND>(Window_GetMainHandle()), nullptr, rect.left, rect.top,
               rect.right - rect.left, rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The same set-up with one message a loaded session may deliver to the window handled between
// two of its steps, each message between each two steps in turn: the screen keeps its white, and
// the map takes the black drawn while it is set up.
TEST_P(DepthBufferGraph, AShadowMapSetUpBesideAMaskScreenKeepsTheScreenThroughWindowMessages) {
  HWND window = static_cast<HWND>(Window_GetMainHandle());
  ASSERT_NE(window, nullptr);
  const RECT placed = MainWindowRect();
  const int wasActive = Window_IsActive();
  struct Disturbance {
    const char* name;
    void (*deliver)(HWND window, const RECT& placed);
  };
  const Disturbance disturbances[] = {
      {"a paint of the whole window", [](HWND, const RECT&) { PaintAndPump(); }},
      {"the window deactivated and activated again",
       [](HWND w, const RECT&) {
         SendMessageW(w, WM_ACTIVATEAPP, FALSE, 0);
         SendMessageW(w, WM_ACTIVATE, WA_INACTIVE, 0);
         System_ProcessMessages();
         EXPECT_EQ(Window_IsActive(), 0);
         SendMessageW(w, WM_ACTIVATEAPP, TRUE, 0);
         SendMessageW(w, WM_ACTIVATE, WA_ACTIVE, 0);
         System_ProcessMessages();
         EXPECT_EQ(Window_IsActive(), 1);
       }},
      {"a posted WM_SIZE of the window's own size, then a paint",
       [](HWND w, const RECT&) {
         RECT client = {};
         GetClientRect(w, &client);
         PostMessageW(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
         PaintAndPump();
       }},
      {"a posted WM_DISPLAYCHANGE of the same colour depth, then a paint",
       [](HWND w, const RECT&) {
         PostMessageW(w, WM_DISPLAYCHANGE, 32,
                      MAKELPARAM(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
         PaintAndPump();
       }},
      {"the window made larger and painted, then put back and painted",
       [](HWND, const RECT& rect) {
         PlaceMainWindow({rect.left, rect.top, rect.right + 80, rect.bottom + 60});
         PaintAndPump();
         PlaceMainWindow(rect);
         PaintAndPump();
       }},
      {"the window moved and painted, then put back",
       [](HWND, const RECT& rect) {
         PlaceMainWindow({rect.left + 40, rect.top + 30, rect.right + 40, rect.bottom + 30});
         PaintAndPump();
         PlaceMainWindow(rect);
         System_ProcessMessages();
       }},
      {"the window scaled by 1.5 and painted (the back buffers resized), then scaled back and painted",
       [](HWND, const RECT& rect) {
         ASSERT_EQ(Window_SetScale(1.5, 1.5), 0);
         PaintAndPump();
         // A paint shows the window only the back screen (not a map being set up).
         if (g_GraphicsApiType == GraphicsApi_D3D11 && DrawScreen_GetTarget() == kDrawTargetBackScreen) {
           EXPECT_EQ(g_D3D11TargetWindows[g_D3D11MainTargetIndex].BackBufferDesc.Width, UINT(kWidth * 3 / 2));
         }
         ASSERT_EQ(Window_SetScale(1.0, 1.0), 0);
         PaintAndPump();
         PlaceMainWindow(rect);
         System_ProcessMessages();
       }},
      {"the window minimised and restored (neither activating it), painted in each",
       [](HWND w, const RECT&) {
         ShowWindow(w, SW_SHOWMINNOACTIVE);
         PaintAndPump();
         EXPECT_TRUE(IsIconic(w));
         ShowWindow(w, SW_SHOWNOACTIVATE);
         PaintAndPump();
       }},
  };
  for (const Disturbance& d : disturbances) {
    for (int gap = 0; gap < kSetUpStepCount; ++gap) {
      SCOPED_TRACE(std::string(d.name) + " after: " + kSetUpSteps[gap]);
      SetUpBesideTheMaskWith(gap, [&] { d.deliver(window, placed); });
      if (HasFatalFailure()) return;
    }
  }
  // The activation the window had before (another program's window may have the focus).
  if (!wasActive) SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
  const RECT after = MainWindowRect();
  EXPECT_TRUE(EqualRect(&placed, &after)) << "the window is back in its place: (" << after.left << ", "
                                          << after.top << ")-(" << after.right << ", " << after.bottom << ")";
}

// Device work that holds the device back behind the calls that queue drawing: copies between two
// large textures made on the device directly, beside the library, so that the library's state
// stays as it is.
class DeviceBacklog {
 public:
  DeviceBacklog() {
    if (g_GraphicsApiType == GraphicsApi_D3D11) {
      D3D11_TEXTURE2D_DESC desc = {};
      desc.Width = desc.Height = kSide;
      desc.MipLevels = desc.ArraySize = 1;
      desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
      desc.SampleDesc.Count = 1;
      desc.Usage = D3D11_USAGE_DEFAULT;
      desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
      for (ID3D11Texture2D*& texture : textures_) {
        if (g_GraphicsApi.device->CreateTexture2D(&desc, nullptr, &texture) != S_OK) texture = nullptr;
      }
    } else {
      for (IDirect3DSurface9*& surface : surfaces_) {
        if (g_D3D9Api.device->CreateRenderTarget(kSide, kSide, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &surface,
                                                 nullptr) != D3D_OK)
          surface = nullptr;
      }
    }
  }
  ~DeviceBacklog() {
    for (ID3D11Texture2D* texture : textures_) {
      if (texture != nullptr) texture->Release();
    }
    for (IDirect3DSurface9* surface : surfaces_) {
      if (surface != nullptr) surface->Release();
    }
  }
  bool Made() const {
    return (textures_[0] != nullptr && textures_[1] != nullptr) || (surfaces_[0] != nullptr && surfaces_[1] != nullptr);
  }
  // Queues the copies, each way in turn.
  void Queue(int copies) {
    for (int i = 0; i < copies; ++i) {
      if (textures_[0] != nullptr) g_GraphicsApi.context->CopyResource(textures_[i % 2], textures_[1 - i % 2]);
      if (surfaces_[0] != nullptr)
        g_D3D9Api.device->StretchRect(surfaces_[1 - i % 2], nullptr, surfaces_[i % 2], nullptr, D3DTEXF_NONE);
    }
  }

 private:
  static constexpr UINT kSide = 4096;
  ID3D11Texture2D* textures_[2] = {};
  IDirect3DSurface9* surfaces_[2] = {};
};

// The same set-up with the device held back behind the calls at each step in turn (as on a loaded
// machine, where the device's thread runs far behind the program's): what the device does in the
// end is what the calls asked, so the screen keeps its white and the map takes the black.
TEST_P(DepthBufferGraph, AShadowMapSetUpBesideAMaskScreenKeepsTheScreenWithTheDeviceHeldBack) {
  DeviceBacklog backlog;
  ASSERT_TRUE(backlog.Made());
  for (int gap = 0; gap < kSetUpStepCount; ++gap) {
    SCOPED_TRACE(std::string("device held back after: ") + kSetUpSteps[gap]);
    SetUpBesideTheMaskWith(gap, [&] { backlog.Queue(20); });
    if (HasFatalFailure()) return;
  }
}

// A clear while the mask is in use and a shadow map is being drawn into clears the map, not the
// screen below the mask.
TEST_P(DepthBufferGraph, AClearWithTheMaskInUseClearsTheShadowMapBeingDrawnInto) {
  const uint32_t white = Color_PackScreen(255, 255, 255);
  ASSERT_EQ(Draw2D_FillBox(0, 0, 32, 32, white), 0);
  const HandleId handle = MakeShadowMap();
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MaskScreen_Create(), 0);
  ASSERT_EQ(ShadowMap_BeginSetup(handle), 0);
  // The set-up puts the mask out of use; the game turns it on again while drawing into the map.
  ASSERT_EQ(MaskScreen_SetUse(1), 0);
  ASSERT_EQ(g_MaskScreen.useInEffect, 1);
  // The map starts full of 0.75, the value of no clear colour.
  if (g_GraphicsApiType == GraphicsApi_D3D11) {
    const FLOAT full[4] = {0.75f, 0.75f, 0.75f, 0.75f};
    D3D11Ctx_ClearRenderTargetView(Graphics_D3D11_ShadowMapTexturesOf(ShadowMapHandle_GetRecord(handle, 0))->targetView,
                                   full);
  } else {
    ASSERT_EQ(D3D9Dev_ColorFill(Graphics_D3D9_ShadowMapObjectsOf(ShadowMapHandle_GetRecord(handle, 0))->surface,
                                nullptr, D3DCOLOR_ARGB(191, 191, 191, 191)),
              D3D_OK);
  }
  ASSERT_NEAR(ShadowMapFirstValue(handle), 0.75f, 0.01f);
  g_GraphicsSystem.backgroundRed = g_GraphicsSystem.backgroundGreen = g_GraphicsSystem.backgroundBlue = 0;
  ASSERT_EQ(DrawScreen_ClearAll(), 0);
  EXPECT_EQ(ShadowMapFirstValue(handle), 0.0f) << "the map is cleared to the background";
  EndSetupBesideTheMaskAndExpectTheScreenKept(handle);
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
  ASSERT_EQ(ShadowMap_BeginSetup(handle), 0);
  EXPECT_EQ(BoundDepth(), depth);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  EXPECT_EQ(Handle_Delete(handle), 0);
}

// The first channel of a shadow map's texel (x, y) as the device holds it; NaN when it cannot
// be read.
float ShadowMapTexel(HandleId handle, int x, int y) {
  const float none = std::numeric_limits<float>::quiet_NaN();
  DrawBatch_Flush();
  const ShadowMapHandleData* map = ShadowMapHandle_GetRecord(handle, 0);
  if (map == nullptr) return none;
  // Every float format of a map keeps the first channel in the texel's first four bytes.
  const auto texelBytes = [](int channels) { return channels * 4; };
  if (g_GraphicsApiType == GraphicsApi_D3D11) {
    const D3D11ShadowMapTextures* textures = Graphics_D3D11_ShadowMapTexturesOf(map);
    if (textures == nullptr || textures->colour == nullptr) return none;
    D3D11_TEXTURE2D_DESC desc = {};
    textures->colour->GetDesc(&desc);
    const int channels = desc.Format == DXGI_FORMAT_R32_FLOAT ? 1 : desc.Format == DXGI_FORMAT_R32G32_FLOAT ? 2
                         : desc.Format == DXGI_FORMAT_R32G32B32A32_FLOAT                                 ? 4
                                                                                                         : 0;
    if (channels == 0) return none;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (g_GraphicsApi.device->CreateTexture2D(&desc, nullptr, &staging) != S_OK) return none;
    g_GraphicsApi.context->CopyResource(staging, textures->colour);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    float value = none;
    if (g_GraphicsApi.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      std::memcpy(&value, static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * texelBytes(channels),
                  4);
      g_GraphicsApi.context->Unmap(staging, 0);
    }
    staging->Release();
    return value;
  }
  const D3D9ShadowMapObjects* objects = Graphics_D3D9_ShadowMapObjectsOf(map);
  if (objects == nullptr || objects->surface == nullptr) return none;
  D3DSURFACE_DESC desc = {};
  objects->surface->GetDesc(&desc);
  const int channels = desc.Format == D3DFMT_R32F ? 1 : desc.Format == D3DFMT_G32R32F ? 2
                       : desc.Format == D3DFMT_A32B32G32R32F                        ? 4
                                                                                    : 0;
  if (channels == 0) return none;
  IDirect3DSurface9* plain = nullptr;
  if (g_D3D9Api.device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &plain,
                                                    nullptr) != D3D_OK) {
    return none;
  }
  float value = none;
  D3DLOCKED_RECT locked = {};
  if (g_D3D9Api.device->GetRenderTargetData(objects->surface, plain) == D3D_OK &&
      plain->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    std::memcpy(&value, static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * texelBytes(channels), 4);
    plain->UnlockRect();
  }
  plain->Release();
  return value;
}

// Clears the draw target with a red background: a map takes 1.0 in its first channel.
void ClearToRed() {
  GraphicsSystemState& g = g_GraphicsSystem;
  const int kept[3] = {g.backgroundRed, g.backgroundGreen, g.backgroundBlue};
  g.backgroundRed = 255;
  g.backgroundGreen = g.backgroundBlue = 0;
  DrawScreen_ClearAll();
  g.backgroundRed = kept[0];
  g.backgroundGreen = kept[1];
  g.backgroundBlue = kept[2];
}

Vec3F Project(Vec3F p, const Mat4F& m) {
  float out[4];
  for (int c = 0; c < 4; ++c) out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
  return Vec3F{out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

TEST_P(DepthBufferGraph, DrawingIntoAShadowMapIsSetUpAndEndedThroughTheFrontEnd) {
  GraphicsSystemState& g = g_GraphicsSystem;
  EXPECT_EQ(ShadowMap_Create(0, 32, 32), -1);
  const HandleId handle = ShadowMap_Create(64, 32, 32);
  ASSERT_GT(handle, 0);
  int width = 0, height = 0;
  ASSERT_EQ(ShadowMapHandle_GetSize(handle, &width, &height), 0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);
  const ShadowMapHandleData* map = ShadowMapHandle_GetRecord(handle, 0);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(Camera_SetPositionTargetUp({0, 200, -500}, {0, 0, 0}, {0, 1, 0}), 0);
  const Mat4F view = g.transform.matrices.viewF;
  ASSERT_EQ(DrawState_SetFogEnable(1), 0);
  EXPECT_EQ(ShadowMap_BeginSetup(handle + 1), -1) << "no live map";
  ASSERT_EQ(ShadowMap_SetLightDirection(handle, {0, -1, 0}), 0);
  ASSERT_EQ(ShadowMap_SetDrawArea(handle, {-100, 0, -50}, {100, 40, 50}), 0);

  ASSERT_EQ(ShadowMap_BeginSetup(handle), 0);
  EXPECT_EQ(DrawScreen_GetTarget(), handle);
  EXPECT_EQ(g.shadowMapInSetup, handle);
  EXPECT_EQ(g.drawSettings.fogEnable, 0) << "no fog in a map";
  EXPECT_EQ(g.drawTarget.width, 64);
  EXPECT_EQ(DrawScreen_SetTarget(handle), 0) << "the map set again stays in its drawing";
  EXPECT_EQ(g.shadowMapInSetup, handle);
  // Seen from the light straight down, the area fills the map: its top at depth 0, its bottom at
  // depth 1, its x across the map's height and its z across the map's width.
  const Mat4F& lightView = map->viewProjection;
  struct Point {
    Vec3F place, expected;
  };
  for (const Point& p : {Point{{0, 40, 0}, {0, 0, 0}}, Point{{0, 0, 0}, {0, 0, 1}},
                         Point{{100, 20, 50}, {-1, 1, 0.5f}}, Point{{-100, 20, -50}, {1, -1, 0.5f}}}) {
    const Vec3F got = Project(p.place, lightView);
    EXPECT_NEAR(got.x, p.expected.x, 1e-5f);
    EXPECT_NEAR(got.y, p.expected.y, 1e-5f);
    EXPECT_NEAR(got.z, p.expected.z, 1e-5f);
  }
  // The device draws through the map's view and projection.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_FLOAT_EQ(g.transform.matrices.viewF.m[r][c], map->viewMatrix.m[r][c]);
      EXPECT_FLOAT_EQ(g.transform.matrices.projectionF.m[r][c], map->projectionMatrix.m[r][c]);
    }
  }
  ClearToRed();
  EXPECT_EQ(ShadowMapTexel(handle, 3, 5), 1.0f) << "the clear reaches the map";

  ASSERT_EQ(ShadowMap_EndSetup(), 0);
  EXPECT_EQ(ShadowMap_EndSetup(), -1) << "ended already";
  EXPECT_EQ(DrawScreen_GetTarget(), kDrawTargetBackScreen);
  EXPECT_EQ(g.shadowMapSetup, 0);
  EXPECT_EQ(g.drawSettings.fogEnable, 1);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(g.transform.matrices.viewF.m[r][c], view.m[r][c], 1e-4f);
  }
  EXPECT_EQ(BoundDepth(), ScreenDepth());

  // A change of draw target ends the drawing as well, and the new target is drawn into.
  ASSERT_EQ(ShadowMap_BeginSetup(handle), 0);
  ASSERT_EQ(DrawScreen_SetTarget(target), 0);
  EXPECT_EQ(g.shadowMapSetup, 0);
  EXPECT_EQ(g.shadowMapInSetup, 0);
  EXPECT_EQ(DrawScreen_GetTarget(), target);
  EXPECT_EQ(BoundDepth(), OwnDepth(target));
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(DrawState_SetFogEnable(0), 0);
  EXPECT_EQ(Handle_Delete(handle), 0);
}

// Register r of a shadow-map slot's matrix in the back end's vertex constants, element k.
float SlotMatrixElement(int slot, int r, int k) {
  if (g_GraphicsApiType == GraphicsApi_D3D11) {
    const float* registers = reinterpret_cast<const float*>(g_D3D11StateCache.TextureConstants->data);
    return registers[slot * 16 + r * 4 + k];
  }
  const uint8_t* data = g_D3D9ShaderConstBank.sets[D3D9Const_VertexFloat][0].data;
  return reinterpret_cast<const float*>(data + 16 * (44 + 4 * slot + r))[k];
}

TEST_P(DepthBufferGraph, ShadowMapSlotsReachTheDeviceConstants) {
  GraphicsSystemState& g = g_GraphicsSystem;
  const HandleId handle = MakeShadowMap();
  ASSERT_GT(handle, 0);
  ASSERT_EQ(ShadowMap_SetLightDirection(handle, {1, -2, 1}), 0);
  ASSERT_EQ(ShadowMap_SetDrawArea(handle, {-10, -10, -10}, {10, 10, 10}), 0);
  ASSERT_EQ(ShadowMap_BeginSetup(handle), 0);
  ASSERT_EQ(ShadowMap_EndSetup(), 0);
  EXPECT_EQ(ShadowMap_SetUse(3, handle), -1);
  EXPECT_EQ(ShadowMap_SetUse(-1, handle), -1);
  EXPECT_EQ(ShadowMap_SetUse(0, target), -1) << "a graph is no shadow map";
  ASSERT_EQ(ShadowMap_SetUse(1, handle), 0);
  ASSERT_EQ(ShadowMap_SetUse(1, handle), 0);
  EXPECT_EQ(g.shadowMapSlots[1], handle);
  EXPECT_EQ(g.shadowMapSlotCount, 1);
  const Mat4F& m = ShadowMapHandle_GetRecord(handle, 0)->viewProjection;
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(SlotMatrixElement(1, r, k), m.m[k][r]) << r << k;
  }
  EXPECT_EQ(SlotMatrixElement(0, 3, 3), -1.0f) << "slot 0 holds none";
  ASSERT_EQ(ShadowMap_SetUse(1, -1), 0);
  EXPECT_EQ(g.shadowMapSlots[1], 0);
  EXPECT_EQ(g.shadowMapSlotCount, 0);
  EXPECT_EQ(SlotMatrixElement(1, 3, 3), -1.0f);
  // Deleting a map in use empties its slot.
  ASSERT_EQ(ShadowMap_SetUse(2, handle), 0);
  EXPECT_EQ(Handle_Delete(handle), 0);
  EXPECT_EQ(g.shadowMapSlots[2], 0);
  EXPECT_EQ(g.shadowMapSlotCount, 0);
}

TEST_P(DepthBufferGraph, AMapBeingDrawnIntoIsBoundAgainAfterADeviceRebuild) {
  const HandleId handle = MakeShadowMap();
  ASSERT_GT(handle, 0);
  ASSERT_EQ(ShadowMap_SetDrawArea(handle, {-10, -10, -10}, {10, 10, 10}), 0);
  ASSERT_EQ(ShadowMap_BeginSetup(handle), 0);
  ASSERT_EQ(GraphicsSystem_RestoreDevice(), 0);
  ASSERT_EQ(g_GraphicsSystem.hardwareInUse, 1);
  EXPECT_EQ(DrawScreen_GetTarget(), handle);
  EXPECT_EQ(g_GraphicsSystem.shadowMapInSetup, handle);
  const auto [colour, depth] = ShadowMapBuffers(handle);
  ASSERT_TRUE(DepthOfTheDeviceInUse(depth));
  EXPECT_EQ(BoundDepth(), depth);
  // What is drawn next reaches the new map.
  ClearToRed();
  EXPECT_EQ(ShadowMapTexel(handle, 100, 7), 1.0f);
  ASSERT_EQ(ShadowMap_EndSetup(), 0);
  EXPECT_EQ(DrawScreen_GetTarget(), kDrawTargetBackScreen);
  EXPECT_EQ(Handle_Delete(handle), 0);
}

// One instantiation a renderer, so that each renderer's cases run one after another on one start.
INSTANTIATE_TEST_SUITE_P(Direct3D11, DepthBufferGraph, ::testing::Values(TestSupport::kD3D11),
                         TestSupport::RendererName);
INSTANTIATE_TEST_SUITE_P(Direct3D9, DepthBufferGraph, ::testing::Values(TestSupport::kD3D9), TestSupport::RendererName);

}  // namespace
