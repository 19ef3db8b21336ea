// The library on the Direct3D 9 renderer: with Direct3D 11 turned off or unable to start the
// graphics start brings it up (on the machine's own Direct3D 9 here), the library's end releases
// it; and, through the recording layer, a lost device noticed at activation rebuilds the whole
// renderer with the caller's matrices, draw area and render targets back, while a mode change
// takes the new size; a face and mip level bound to slot 0 stay the draw target through a
// rebuild; the span calibration reads black with full alpha as dark; and the fog settings reach
// the device's vertex-shader bools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/screen_save.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/transform.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_present.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d11_recording_layer.h"
#include "tests/support/d3d9_recording_layer.h"
#include "tests/support/d3d9_target_pixels.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/library_session.h"
#include "tests/support/screen_lock_pixels.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using TestSupport::LogCapture;
using TestSupport::Utf8;

// The library started on the Direct3D 9 renderer (Direct3D 11 off); 0 when it runs there.
int StartOnDirect3D9(const char* title) {
  GraphicsConfig_SetUseDirect3D11(0);
  if (Graphics_D3D9_ChooseDirect3D9Ex(1) != 0 || TestSupport::StartLibraryWithTitle(title) != 0) return -1;
  return g_GraphicsApiType == GraphicsApi_D3D9 ? 0 : -1;
}

TEST(D3D9Library, RunsOnTheMachinesDirect3D9WhenDirect3D11IsOff) {
  LogCapture log;
  ASSERT_EQ(StartOnDirect3D9("d3d9_library_real"), 0);
  EXPECT_EQ(g_GraphicsSystem.hardwareInUse, 1);
  EXPECT_EQ(Graphics_Hardware_D3D9_IsDeviceCreated_PF(), 1);
  EXPECT_EQ(g_D3D9Renderer.depthWidth, 1024);
  EXPECT_EQ(g_D3D9Renderer.depthHeight, 512);
  EXPECT_NE(g_D3D9Renderer.depthSurface, nullptr);
  // The option is refused once the library runs.
  EXPECT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(0), -1);
  EXPECT_EQ(g_D3D9Api.no9Ex, 0);
  EXPECT_TRUE(log.Contains(Utf8(u8"Ｚバッファを作成します.... 成功")));
  EXPECT_TRUE(log.Contains(Utf8(u8"頂点演算を使用します")));
  EXPECT_TRUE(log.Contains(Utf8(u8"プログラマブルシェーダーを使用します")));
  EXPECT_EQ(g_GraphicsSystem.shaderSupport, 1);
  // A flip presents through the sub back buffer, which becomes the screen's render target.
  EXPECT_EQ(DrawScreen_D3D9_Present_PF(), 0);
  EXPECT_NE(g_D3D9Renderer.subBackBuffer, nullptr);
  EXPECT_EQ(g_D3D9StateCache.renderTargets[0], g_D3D9Renderer.subBackBuffer);
  Library_End();
  GraphicsConfig_SetUseDirect3D11(1);
  EXPECT_EQ(g_D3D9Api.device, nullptr);
  EXPECT_EQ(g_D3D9Renderer.subBackBuffer, nullptr);
  EXPECT_TRUE(log.Contains(Utf8(u8"Direct3DDevice9 の解放 2")));
  EXPECT_TRUE(log.Contains(Utf8(u8"d3d9.dll の解放 1")));
}

// Direct3D 11 allowed but its library missing: the start goes on to Direct3D 9.
TEST(D3D9Library, RunsOnDirect3D9WhenDirect3D11CannotStart) {
  TestSupport::D3D11Script script;
  script.d3d11Loads = false;
  TestSupport::D3D11RecordingLayer d3d11(script);
  TestSupport::SetDirect3D11Available(1);
  GraphicsConfig_SetUseDirect3D11(1);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d9_library_after_d3d11"), 0);
  EXPECT_EQ(g_GraphicsApiType, GraphicsApi_D3D9);
  EXPECT_EQ(g_GraphicsSystem.hardwareInUse, 1);
  EXPECT_EQ(Graphics_Hardware_D3D9_IsDeviceCreated_PF(), 1);
  EXPECT_EQ(Draw2D_Box(0, 0, 4, 4, Color_PackScreen(255, 255, 255), 1), 0);
  Library_End();
  EXPECT_EQ(g_D3D9Api.device, nullptr);
}

int restores = 0;

bool SameMatrix(const Mat4D& a, const Mat4D& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

Mat4D Scaled(double scale) {
  Mat4D m = {};
  for (int i = 0; i < 4; ++i) m.m[i][i] = i == 3 ? 1.0 : scale;
  return m;
}

TEST(D3D9Library, LostDeviceRebuildsWithTheCallersViewBackAndAModeChangeTakesTheNewSize) {
  D3D9RecordingLayer layer;
  ASSERT_EQ(StartOnDirect3D9("d3d9_library_lost"), 0);
  restores = 0;
  GraphicsConfig_SetRestoreCallback([] {
    ++restores;
    // A restore function that draws with its own view.
    DrawState_SetDrawArea(0, 0, 10, 10);
    const Mat4D other = Scaled(9.0);
    Transform_SetViewMatrix(&other);
  });
  const Mat4D world = Scaled(2.0), view = Scaled(3.0);
  ASSERT_EQ(Transform_SetWorldMatrix(&world), 0);
  ASSERT_EQ(Transform_SetViewMatrix(&view), 0);
  ASSERT_EQ(DrawState_SetDrawArea(10, 20, 300, 200), 0);
  const TransformMatrices before = g_GraphicsSystem.transform.matrices;
  const int target = g_GraphicsSystem.drawTarget.target, slot0 = g_GraphicsSystem.renderTargetGraph[0];
  const int devices = static_cast<int>(layer.CallsStartingWith("CreateDevice").size());

  // A device in order: the activation's test rebuilds nothing.
  EXPECT_EQ(GraphicsSystem_CheckDeviceLost_PF(), 0);
  EXPECT_EQ(restores, 0);

  layer.script().cooperativeLevel = D3DERR_DEVICELOST;
  EXPECT_EQ(GraphicsSystem_CheckDeviceLost_PF(), 0);
  layer.script().cooperativeLevel = D3D_OK;
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(static_cast<int>(layer.CallsStartingWith("CreateDevice").size()), devices + 1);
  EXPECT_EQ(Graphics_Hardware_D3D9_IsDeviceCreated_PF(), 1);
  EXPECT_EQ(g_GraphicsSystem.hardwareInUse, 1);
  int area[4] = {};
  DrawState_GetDrawArea(area);
  EXPECT_EQ(area[0], 10);
  EXPECT_EQ(area[1], 20);
  EXPECT_EQ(area[2], 300);
  EXPECT_EQ(area[3], 200);
  const TransformMatrices& after = g_GraphicsSystem.transform.matrices;
  EXPECT_TRUE(SameMatrix(after.world, before.world));
  EXPECT_TRUE(SameMatrix(after.view, before.view));
  EXPECT_TRUE(SameMatrix(after.projection, before.projection));
  EXPECT_TRUE(SameMatrix(after.viewport, before.viewport));
  // The screen is render target 0 of the new device.
  EXPECT_EQ(g_GraphicsSystem.drawTarget.target, target);
  EXPECT_EQ(g_GraphicsSystem.renderTargetGraph[0], slot0);
  EXPECT_NE(g_D3D9StateCache.renderTargets[0], nullptr);

  // A mode change: the new size, a depth surface for it, the restore's own view stays.
  restores = 0;
  ASSERT_EQ(GraphicsSystem_RebuildDevice_PF(1, 800, 600, 32, 60), 0);
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(g_GraphicsSystem.screenWidth, 800);
  EXPECT_EQ(g_GraphicsSystem.screenHeight, 600);
  EXPECT_EQ(g_GraphicsSystem.refreshRate, 60);
  EXPECT_EQ(g_D3D9Renderer.depthWidth, 1024);
  EXPECT_EQ(g_D3D9Renderer.depthHeight, 1024);
  EXPECT_EQ(layer.CallsStartingWith("CreateDeviceEx 0x80 800x600").size(), 1u);
  EXPECT_TRUE(SameMatrix(g_GraphicsSystem.transform.matrices.view, Scaled(9.0)));

  Library_End();
  GraphicsConfig_SetUseDirect3D11(1);
  EXPECT_EQ(layer.LiveObjects(), 0);
}

// The two rebuilds a running game meets: a lost device's, and a mode change's at a new size.
struct Rebuild {
  const char* name;
  int (*run)();
};
const Rebuild kRebuilds[] = {
    {"a forced rebuild", [] { return GraphicsSystem_RestoreDevice(); }},
    {"a rebuild at a new size", [] { return GraphicsSystem_RebuildDevice_PF(1, 800, 600, 32, 60); }},
};

// What is drawn to the screen after a rebuild, forced or at a new size, reaches it as before: a
// box on a cleared screen, read straight from the draw screen and again after a flip. The rebuild
// binds the screen again also when a graph held render-target slot 0 before the screen was set.
TEST(D3D9Library, BoxesDrawnAfterARebuildReachTheScreen) {
  ASSERT_EQ(StartOnDirect3D9("d3d9_library_rebuilt_boxes"), 0);
  const int graph = GraphHandle_CreateRenderTarget(64, 64, 0);
  ASSERT_GE(graph, 0);
  const IntRect box = {20, 12, 60, 44};
  const auto drawnBoxOnly = [&](const char* when) {
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    ASSERT_EQ(Draw2D_Box(box.left, box.top, box.right, box.bottom, Color_PackScreen(0x20, 0xC0, 0x40), 1), 0);
    EXPECT_EQ(TestSupport::PixelsOffABoxOnBlack(80, 60, box, 0x20C040u), 0) << when;
  };
  struct Setting {
    const char* name;
    bool graphHeldSlotZero;
  };
  const Setting settings[] = {
      {"the back screen set", false},
      {"the back screen set after a graph held slot 0 at a mip level", true},
  };
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.name);
    if (setting.graphHeldSlotZero) {
      ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, graph, 0, 1), 0);
    }
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    drawnBoxOnly("before the rebuilds");
    for (const Rebuild& rebuild : kRebuilds) {
      SCOPED_TRACE(rebuild.name);
      ASSERT_EQ(rebuild.run(), 0);
      EXPECT_EQ(g_GraphicsSystem.drawTarget.target, kDrawTargetBackScreen);
      drawnBoxOnly("drawn");
      ASSERT_EQ(DrawScreen_Flip(), 0);
      drawnBoxOnly("after a flip");
    }
  }
  Library_End();
  GraphicsConfig_SetUseDirect3D11(1);
}

// The colour of one pixel of a graph's face and level, read back from the device; 0xDEADBEEF
// when it cannot be read.
uint32_t FaceLevelPixel(int graph, int face, int level, int x, int y) {
  const IntRect rect = {x, y, x + 1, y + 1};
  BASEIMAGE image = {};
  if (DrawScreen_LockRead(&rect, &image, graph, face, level, 1, 0) != 0) return 0xDEADBEEF;
  uint32_t texel = 0;
  std::memcpy(&texel, image.pixels, 4);
  const ColorData& f = image.format;
  DrawScreen_UnlockRead();
  return (texel >> f.redShift & 0xFF) << 16 | (texel >> f.greenShift & 0xFF) << 8 | (texel >> f.blueShift & 0xFF);
}

// A face and a mip level bound to render-target slot 0 stay the draw target through a rebuild,
// forced or at a new size: the draw area is the level's 16 x 16, a clear and a box land there and
// are read back at that size, and the face beyond the level's size is not drawn over. (This
// renderer draws every level of a face into the face's top level, so the level is found at the
// top-left of the face.)
TEST(D3D9Library, AFaceAndMipLevelInSlotZeroStayTheDrawTargetThroughARebuild) {
  ASSERT_EQ(StartOnDirect3D9("d3d9_library_level_rebuild"), 0);
  struct Case {
    const char* name;
    int cubeMap, face;
  };
  const Case cases[] = {{"a plain graph", 0, 0}, {"a cube map's face 3", 1, 3}};
  constexpr uint32_t kCleared = 0xC86400, kBox = 0x00FF80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphCreateParams params{};
    GraphCreateParams_InitRenderTarget(&params, 32, 1);
    params.cubeMapFlag = c.cubeMap;
    const int graph = GraphBuild_Blank(&params, 32, 32, 0, 0, 0, 0, 0);
    GraphCreateParams_FreeHandleArray(&params);
    ASSERT_GE(graph, 0);
    for (const Rebuild& rebuild : kRebuilds) {
      SCOPED_TRACE(rebuild.name);
      ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, graph, c.face, 1), 0);
      ASSERT_EQ(rebuild.run(), 0);
      const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
      EXPECT_EQ(target.target, graph);
      EXPECT_EQ(target.surfaceIndex, c.face);
      EXPECT_EQ(target.mipLevel, 1);
      int area[4] = {};
      DrawState_GetDrawArea(area);
      EXPECT_EQ(area[2], 16);
      EXPECT_EQ(area[3], 16);
      // Face 0's top level first holds a colour the level's drawing does not use (the fill leaves
      // the draw target as it is).
      ASSERT_EQ(GraphHandle_FillColor(graph, 0x10, 0x20, 0x30, 255, 0), 0);
      g_GraphicsSystem.backgroundRed = 0xC8;
      g_GraphicsSystem.backgroundGreen = 0x64;
      g_GraphicsSystem.backgroundBlue = 0x00;
      ASSERT_EQ(DrawScreen_ClearAll(), 0);
      ASSERT_EQ(Draw2D_FillBox(4, 4, 32, 32, Color_PackScreen(0x00, 0xFF, 0x80)), 0);
      uint32_t colour = 0;
      ASSERT_EQ(DrawScreen_GetPixel(1, 1, &colour), 0);
      EXPECT_EQ(colour & 0xFFFFFF, kCleared);
      ASSERT_EQ(DrawScreen_GetPixel(15, 15, &colour), 0);
      EXPECT_EQ(colour & 0xFFFFFF, kBox);
      // The level ends at 16 pixels.
      EXPECT_EQ(DrawScreen_GetPixel(16, 15, &colour), -1);
      EXPECT_EQ(FaceLevelPixel(graph, c.face, 1, 15, 15), kBox);
      // Beyond the level's size the face is neither cleared nor drawn over.
      for (const auto& [x, y] : {std::pair{20, 20}, std::pair{31, 4}, std::pair{4, 31}}) {
        const uint32_t kept = FaceLevelPixel(graph, c.face, 0, x, y);
        EXPECT_NE(kept, kCleared) << x << "," << y;
        EXPECT_NE(kept, kBox) << x << "," << y;
        if (c.face == 0) {
          EXPECT_EQ(kept, 0x102030u) << x << "," << y;
        }
      }
    }
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(GraphHandle_Delete(graph), 0);
  }
  g_GraphicsSystem.backgroundRed = g_GraphicsSystem.backgroundGreen = g_GraphicsSystem.backgroundBlue = 0;
  Library_End();
  GraphicsConfig_SetUseDirect3D11(1);
}

// The machine's device creation, refused for every back buffer but one 640 pixels wide (or for
// every one): the creation's own tries at other sizes fail too.
bool refuseEveryDevice = false;
D3D9ApiCalls realDeviceCalls;
bool Refused(const D3DPRESENT_PARAMETERS* parameters) {
  return refuseEveryDevice || parameters->BackBufferWidth != 640;
}
HRESULT RefusingCreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                             D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** out) {
  if (Refused(parameters)) return D3DERR_NOTAVAILABLE;
  return realDeviceCalls.CreateDevice(adapter, type, focus, flags, parameters, out);
}
HRESULT RefusingCreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                               D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode,
                               IDirect3DDevice9Ex** out) {
  if (Refused(parameters)) return D3DERR_NOTAVAILABLE;
  return realDeviceCalls.CreateDeviceEx(adapter, type, focus, flags, parameters, mode, out);
}

// A mode whose device cannot be made is not a mode change that worked: the change goes back to
// the mode it left, on the same renderer, with a device to draw on, and the request answers as a
// request that could not be met (-2 only where the screen ended at 640 x 480, 16 bits, refresh 0).
// When no mode can be made the change fails with its log line.
TEST(D3D9Library, AModeWhoseDeviceCannotBeMadeFallsBackToTheModeItLeft) {
  LogCapture log;
  // An earlier case may have left another mode asked for.
  ASSERT_EQ(GraphicsConfig_SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(StartOnDirect3D9("d3d9_library_refused_mode"), 0);
  const int width = g_GraphicsSystem.screenWidth, height = g_GraphicsSystem.screenHeight;
  const int bits = g_GraphicsSystem.colorBits, refresh = g_GraphicsSystem.refreshRate;
  ASSERT_EQ(width, 640);
  realDeviceCalls = g_D3D9Calls;
  g_D3D9Calls.CreateDevice = RefusingCreateDevice;
  g_D3D9Calls.CreateDeviceEx = RefusingCreateDeviceEx;
  refuseEveryDevice = false;

  const int expected = width == 640 && height == 480 && bits == 16 && refresh == 0 ? -2 : -1;
  EXPECT_EQ(GraphicsConfig_SetScreenMode(800, 600, 32, 60), expected);
  EXPECT_EQ(g_GraphicsApiType, GraphicsApi_D3D9);
  EXPECT_EQ(g_GraphicsSystem.hardwareInUse, 1);
  EXPECT_EQ(Graphics_Hardware_D3D9_IsDeviceCreated_PF(), 1);
  EXPECT_EQ(g_GraphicsSystem.screenWidth, width);
  EXPECT_EQ(g_GraphicsSystem.screenHeight, height);
  EXPECT_FALSE(log.Contains(Utf8(u8"予期せぬ画面モード変更不能現象が起きました2")));
  // The device it fell back to draws.
  const IntRect box = {20, 12, 60, 44};
  ASSERT_EQ(DrawScreen_ClearAll(), 0);
  ASSERT_EQ(Draw2D_Box(box.left, box.top, box.right, box.bottom, Color_PackScreen(0x20, 0xC0, 0x40), 1), 0);
  EXPECT_EQ(TestSupport::PixelsOffABoxOnBlack(80, 60, box, 0x20C040u), 0);

  refuseEveryDevice = true;
  EXPECT_EQ(GraphicsSystem_ChangeScreenMode(800, 600, 32, 0, 60, 0), -1);
  EXPECT_TRUE(log.Contains(Utf8(u8"予期せぬ画面モード変更不能現象が起きました2")));
  EXPECT_EQ(Graphics_Hardware_D3D9_IsDeviceCreated_PF(), 0);
  g_D3D9Calls = realDeviceCalls;
  refuseEveryDevice = false;
  Library_End();
  GraphicsConfig_SetUseDirect3D11(1);
  EXPECT_EQ(g_D3D9Api.device, nullptr);
}

// The fog settings reach the machine's device as the vertex-shader bools the shaders read:
// bools 0-2 name the mode, bool 3 says fog is on, written by the mode and the enable alike.
TEST(D3D9Library, FogSettingsReachTheDevicesVertexShaderBools) {
  ASSERT_EQ(StartOnDirect3D9("d3d9_library_fog_bools"), 0);
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
  const auto bools = [] {
    BOOL values[4] = {};
    EXPECT_EQ(g_D3D9Api.device->GetVertexShaderConstantB(0, values, 4), D3D_OK);
    return std::vector<int>(values, values + 4);
  };
  ASSERT_EQ(DrawState_SetFogEnable(0), 0);
  ASSERT_EQ(DrawState_SetFogMode(D3DFOG_NONE), 0);
  EXPECT_EQ(bools(), (std::vector<int>{0, 0, 0, 0}));
  ASSERT_EQ(DrawState_SetFogMode(D3DFOG_EXP), 0);
  EXPECT_EQ(bools(), (std::vector<int>{0, 1, 0, 1}));
  ASSERT_EQ(DrawState_SetFogEnable(1), 0);
  ASSERT_EQ(DrawState_SetFogEnable(0), 0);
  EXPECT_EQ(bools(), (std::vector<int>{0, 1, 0, 0}));
  ASSERT_EQ(DrawState_SetFogMode(D3DFOG_LINEAR), 0);
  EXPECT_EQ(bools(), (std::vector<int>{1, 0, 0, 1}));
  ASSERT_EQ(DrawState_SetFogMode(D3DFOG_NONE), 0);
  EXPECT_EQ(bools(), (std::vector<int>{0, 0, 0, 0}));
  Library_End();
  GraphicsConfig_SetUseDirect3D11(1);
}

// The span calibration reads its two pixels through the screen read; black comes back with full
// alpha and still counts as dark. Each case gives the raw pixels the reads find, in turn.
TEST(D3D9Library, SpanCalibrationComparesTheColourWithTheBackground) {
  D3D9RecordingLayer layer;
  ASSERT_EQ(StartOnDirect3D9("d3d9_library_calibration"), 0);
  constexpr uint32_t kDark = 0x00000000, kLit = 0x00FFFFFF;
  struct Case {
    std::vector<uint32_t> reads;  // left of the rim, the rim; again for a second test
    float start;
  };
  const Case cases[] = {
      {{kDark, kLit}, -0.5f},
      {{kLit, kLit, kDark, kLit}, -0.1f},
      {{kLit, kLit, kLit, kLit}, 0.0f},
      {{kDark, kDark, kDark, kDark}, 0.0f},
  };
  for (const Case& c : cases) {
    size_t next = 0;
    layer.script().fillLock = [&](const std::string&, uint8_t* bits, int) {
      if (next < c.reads.size()) std::memcpy(bits, &c.reads[next], 4);
      ++next;
    };
    EXPECT_EQ(GraphicsSystem_D3D9_SetupAfterInit_PF(), 0);
    EXPECT_EQ(next, c.reads.size()) << c.reads.size() << " reads";
    EXPECT_EQ(g_D3D9Renderer.spanStart, c.start) << c.reads.size() << " reads";
    EXPECT_EQ(g_D3D9Renderer.spanEnd, -0.5f);
  }
  layer.script().fillLock = nullptr;
  Library_End();
  GraphicsConfig_SetUseDirect3D11(1);
}

}  // namespace

namespace {

std::vector<uint32_t> ReadTarget(int width, int height) { return TestSupport::ReadD3D9Target(width, height); }

TEST(D3D9Library, ShapesOnTheMachinesDirect3D9) {
  ASSERT_EQ(StartOnDirect3D9("d3d9_library_shapes"), 0);
  DrawScreen_SetTarget(kDrawTargetBackScreen);
  DrawScreen_ClearAll();
  const uint32_t red = Color_PackScreen(255, 0, 0), green = Color_PackScreen(0, 255, 0);
  const uint32_t blue = Color_PackScreen(0, 0, 255), white = Color_PackScreen(255, 255, 255);
  ASSERT_EQ(Draw2D_Box(10, 10, 30, 20, red, 1), 0);
  ASSERT_EQ(Draw2D_Box(40, 10, 60, 30, green, 0), 0);
  ASSERT_EQ(Draw2D_Line(10, 40, 50, 40, blue, 1), 0);
  ASSERT_EQ(Draw2D_Circle(100, 100, 20, white, 1, 1), 0);
  ASSERT_EQ(Graphics_Hardware_FlushPendingVertices_PF(0), 0);
  const int width = 160, height = 140;
  const std::vector<uint32_t> pixels = ReadTarget(width, height);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(width * height));
  const auto at = [&](int x, int y) { return pixels[y * width + x]; };
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = at(x, y);
      const bool inBox = x >= 10 && x < 30 && y >= 10 && y < 20;
      const bool inFrameBox = x >= 40 && x < 60 && y >= 10 && y < 30;
      const bool onFrame = inFrameBox && (x == 40 || x == 59 || y == 10 || y == 29);
      const bool onLine = y == 40 && x >= 10 && x < 50;
      const double dx = x - 100, dy = y - 100, distance = std::sqrt(dx * dx + dy * dy);
      if (inBox && pixel != 0xFF0000) ++wrong;
      if (onFrame && pixel != 0x00FF00) ++wrong;
      if (inFrameBox && !onFrame && pixel != 0) ++wrong;
      if (onLine && pixel != 0x0000FF) ++wrong;
      // The circle within a pixel of its radius either way.
      if (distance <= 19.0 && pixel != 0xFFFFFF) ++wrong;
      if (distance >= 21.5 && !inBox && !inFrameBox && !onLine && pixel != 0) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  // The calibration found the rule its spans need: the row through the centre ends at x + r.
  EXPECT_EQ(at(80, 100), 0xFFFFFFu);
  EXPECT_EQ(at(120, 100), 0xFFFFFFu);
  EXPECT_EQ(at(79, 100), 0u);
  EXPECT_EQ(at(121, 100), 0u);
  Library_End();
  GraphicsConfig_SetUseDirect3D11(1);
}

}  // namespace
