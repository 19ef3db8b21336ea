// The mask screen on the machine's Direct3D 9 (under Wine), read back through the back end's own
// screen read lock: a mask of 0xff keeps the target, a mask of 0 lets the draw show everywhere, a
// checkerboard mask gives the same pixels as Direct3D 11 and the software renderer (each drawn by
// a child run of this program, so that every process starts the library once), and a mask that
// grows keeps the masked pixels drawn so far; a graph as the draw target is masked the same way.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/shader_handles.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/base/log.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_mask.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/support/child_program.h"
#include "tests/support/front_end_scene.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/library_session.h"
#include "tests/support/mask_fit_cases.h"
#include "tests/support/scratch_files.h"
#include "tests/support/shared_library_start.h"

namespace {

using namespace DiVod;

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kBackground = 0x182028;
constexpr uint32_t kBoxColour = 0xC08040;

// The back screen as the draw target, cleared to the background, blend mode 0 at 255.
::testing::AssertionResult ClearedBackScreen() {
  if (DrawScreen_SetTarget(kDrawTargetBackScreen) != 0) return ::testing::AssertionFailure() << "draw target";
  g_GraphicsSystem.backgroundRed = kBackground >> 16;
  g_GraphicsSystem.backgroundGreen = (kBackground >> 8) & 0xFF;
  g_GraphicsSystem.backgroundBlue = kBackground & 0xFF;
  if (DrawScreen_ClearAll() != 0) return ::testing::AssertionFailure() << "clear";
  DrawState_SetBlendMode(0, 255);
  return ::testing::AssertionSuccess();
}

// Starts the library on Direct3D 9, Direct3D 11 or the software renderer.
void Start(int api) {
  GraphicsConfig_SetUseDirect3D11(api == GraphicsApi_D3D9 ? 0 : 1);
  TestSupport::SetDirect3D11Available(api == GraphicsApi_D3D11 ? 1 : 0);
  if (api == GraphicsApi_D3D9) {
    ASSERT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(1), 0);
  } else if (api == GraphicsApi_None) {
    ASSERT_EQ(GraphicsConfig_SelectGraphicsApi(0), 0);
  }
  ASSERT_EQ(GraphicsConfig_SetScreenMode(kWidth, kHeight, 32, 60), 0);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d9_mask"), 0);
  ASSERT_EQ(g_GraphicsApiType, api);
  ASSERT_TRUE(ClearedBackScreen());
}

void End() {
  Library_End();
  GraphicsConfig_SetUseDirect3D11(1);
  TestSupport::SetDirect3D11Available(1);
}

// The screen (or the graph of that size) through the read lock as 0x00RRGGBB, rows first.
std::vector<uint32_t> ReadScreen(int target = -1, int width = kWidth, int height = kHeight) {
  std::vector<uint32_t> pixels;
  BASEIMAGE copy = {};
  const IntRect rect = {0, 0, width, height};
  if (DrawScreen_LockRead(&rect, &copy, target, target < 0 ? -1 : 0, target < 0 ? -1 : 0, 1, 0) < 0) return pixels;
  const ColorData& f = copy.format;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t value = 0;
      std::memcpy(&value, copy.pixels + y * copy.pitch + x * f.bytesPerPixel, f.bytesPerPixel);
      pixels.push_back((value >> f.redShift & 255) << 16 | (value >> f.greenShift & 255) << 8 |
                       (value >> f.blueShift & 255));
    }
  }
  DrawScreen_UnlockRead();
  return pixels;
}

uint32_t At(const std::vector<uint32_t>& image, int x, int y) { return image[size_t(y) * kWidth + x]; }

// Sets the mask bytes of the rectangle and hands them to the back end, as a mask handle's draw does.
template <class Value>
void SetMask(const IntRect& rect, Value value) {
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x)
      g_MaskScreen.maskBuffer[y * g_MaskScreen.pitch + x] = static_cast<uint8_t>(value(x, y));
  if (g_GraphicsSystem.hardwareInUse) {
    ASSERT_EQ(MaskScreen_Hardware_UploadMaskBits_PF(&rect), 0);
  }
}

int MakeGradientGraph(int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 3) << 8 | 0x60;
  BASEIMAGE base = {};
  ColorData_SetXRGB8(&base.format);
  base.width = width;
  base.height = height;
  base.pitch = width * 4;
  base.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  return GraphHandle_CreateFromBaseImage(&base, nullptr, 0, 0);
}

// The scene every API draws: a box and a graph through a checkerboard mask, then a box drawn
// after the mask is gone.
void DrawMaskedScene() {
  ASSERT_EQ(MaskScreen_Create(), 0);
  ASSERT_EQ(MaskScreen_Fill(1), 0);
  SetMask({100, 80, 300, 240}, [](int x, int y) { return ((x / 4 + y / 4) & 1) ? 0xFF : 0; });
  SetMask({320, 260, 420, 360}, [](int x, int y) { return ((x / 8 + y / 2) & 1) ? 0 : 0x80; });
  ASSERT_EQ(Draw2D_Box(90, 70, 310, 250, kBoxColour, 1), 0);
  const int graph = MakeGradientGraph(100, 80);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(Draw2D_Graph(330, 270, graph, 0), 0);
  ASSERT_EQ(MaskScreen_Delete(), 0);
  ASSERT_EQ(Draw2D_Box(500, 400, 520, 420, 0x30C060, 1), 0);
}

std::vector<uint32_t> SceneOn(int api) {
  Start(api);
  DrawMaskedScene();
  std::vector<uint32_t> pixels = ReadScreen();
  End();
  return pixels;
}

constexpr char kFrameVariable[] = "DV_MASK_FRAME";
constexpr char kApiVariable[] = "DV_MASK_FRAME_API";

// Run only as a child: draws the scene on the API named by the environment into the file named.
TEST(D3D9Mask, FrameForAnotherApi) {
  const char* path = std::getenv(kFrameVariable);
  const char* api = std::getenv(kApiVariable);
  if (path == nullptr || api == nullptr) {
    GTEST_SKIP() << "run by MatchesDirect3D11AndTheSoftwareRenderer";
  }
  const std::vector<uint32_t> frame = SceneOn(std::atoi(api));
  ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
  FILE* file = std::fopen(path, "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(frame.data(), 4, frame.size(), file);
  std::fclose(file);
}

std::vector<uint32_t> FrameFromChild(int api) {
  std::vector<uint32_t> frame;
  char folder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + "d3d9_mask_" + std::to_string(GetCurrentProcessId()) + "_" +
                           std::to_string(api) + ".raw";
  const HANDLE child = TestSupport::StartThisProgramAgain(
      L"D3D9Mask.FrameForAnotherApi", {{TestSupport::WideAscii(kFrameVariable), TestSupport::WideAscii(path)},
                                       {TestSupport::WideAscii(kApiVariable), std::to_wstring(api)}});
  if (child == nullptr) return frame;
  TestSupport::WaitForChildProgram(child, 120000);
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return frame;
  frame.resize(size_t(kWidth) * kHeight);
  if (std::fread(frame.data(), 4, frame.size(), file) != frame.size()) frame.clear();
  std::fclose(file);
  std::remove(path.c_str());
  return frame;
}

// The cases share one start on Direct3D 9: each gives back its mask screen and graphs, and the
// back screen is the cleared draw target again.
class D3D9MaskScreen : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { EndShared(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedLibrary(
        "d3d9_mask",
        [] {
          Start(GraphicsApi_D3D9);
          if (::testing::Test::HasFatalFailure()) return ::testing::AssertionFailure() << "library start";
          return ::testing::AssertionSuccess();
        },
        ClearedBackScreen));
  }
  void TearDown() override {
    if (System_State().started == 1) {
      MaskScreen_Delete();
      DrawScreen_SetTarget(kDrawTargetBackScreen);
      GraphHandle_DeleteAll();
    }
    if (HasFailure()) EndShared();
  }
  static void EndShared() {
    TestSupport::EndSharedLibrary();
    TestSupport::SetDirect3D11Available(1);
  }
};

TEST_F(D3D9MaskScreen, TheFillDecidesWhetherADrawShows) {
  ASSERT_EQ(MaskScreen_Create(), 0);
  EXPECT_EQ(g_D3D9MaskTargets.width, 1024) << "sides are powers of two";
  EXPECT_EQ(g_D3D9MaskTargets.height, 512);
  struct Case {
    const char* name;
    int fill;
    uint32_t inside;
  };
  const Case cases[] = {{"mask 0xff keeps the target", 1, kBackground}, {"mask 0 shows the draw", 0, kBoxColour}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    ASSERT_EQ(MaskScreen_Fill(c.fill), 0);
    ASSERT_EQ(Draw2D_Box(50, 40, 250, 200, kBoxColour, 1), 0);
    ASSERT_EQ(MaskScreen_SetUse(0), 0);
    const std::vector<uint32_t> screen = ReadScreen();
    ASSERT_EQ(screen.size(), size_t(kWidth) * kHeight);
    int wrongInside = 0, wrongOutside = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool inside = x >= 50 && x < 250 && y >= 40 && y < 200;
        if (inside) wrongInside += At(screen, x, y) != c.inside;
        else wrongOutside += At(screen, x, y) != kBackground;
      }
    }
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(wrongOutside, 0);
    ASSERT_EQ(MaskScreen_SetUse(1), 0);
  }
}

TEST_F(D3D9MaskScreen, AGrowingMaskKeepsWhatWasDrawnAndTheMask) {
  ASSERT_EQ(MaskScreen_Create(), 0);
  ASSERT_EQ(MaskScreen_Fill(1), 0);
  SetMask({0, 0, 200, 100}, [](int x, int) { return x < 100 ? 0 : 0xFF; });
  // An open masked draw: its pixels are in the mask screen only when the mask grows.
  ASSERT_EQ(MaskScreen_BeginMaskedDraw(0, 0, 200, 100), 0);
  ASSERT_EQ(Draw2D_Box(0, 0, 200, 100, kBoxColour, 1), 0);
  ASSERT_EQ(MaskScreen_CreateBuffers(1, 1100, 600), 0);
  EXPECT_EQ(g_D3D9MaskTargets.width, 2048);
  EXPECT_EQ(g_D3D9MaskTargets.height, 1024);
  ASSERT_EQ(MaskScreen_EndMaskedDraw(0, 0, 200, 100), 0);
  ASSERT_EQ(MaskScreen_SetUse(0), 0);
  const std::vector<uint32_t> screen = ReadScreen();
  ASSERT_EQ(screen.size(), size_t(kWidth) * kHeight);
  int wrong = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) wrong += At(screen, x, y) != (x < 100 ? kBoxColour : kBackground);
  EXPECT_EQ(wrong, 0);
}

TEST_F(D3D9MaskScreen, AMaskedDrawIntoAGraphGoesThroughTheMask) {
  const int target = GraphHandle_CreateRenderTarget(128, 64, 0);
  ASSERT_GE(target, 0);
  ASSERT_EQ(DrawScreen_SetTarget(target), 0);
  // The graph's own colour, unlike the screen's, so that pixels taken from the screen show.
  constexpr uint32_t kGraphColour = 0x4070A0;
  g_GraphicsSystem.backgroundRed = kGraphColour >> 16;
  g_GraphicsSystem.backgroundGreen = (kGraphColour >> 8) & 0xFF;
  g_GraphicsSystem.backgroundBlue = kGraphColour & 0xFF;
  ASSERT_EQ(DrawScreen_ClearAll(), 0);
  ASSERT_EQ(MaskScreen_Create(), 0);
  ASSERT_EQ(MaskScreen_Fill(1), 0);
  SetMask({0, 0, 128, 64}, [](int x, int y) { return ((x / 8 + y / 8) & 1) ? 0xFF : 0; });
  ASSERT_EQ(Draw2D_Box(0, 0, 128, 64, kBoxColour, 1), 0);
  ASSERT_EQ(MaskScreen_Delete(), 0);
  const IntRect rect = {0, 0, 128, 64};
  BASEIMAGE image = {};
  ASSERT_EQ(DrawScreen_LockRead(&rect, &image, target, 0, 0, 1, 0), 0);
  int wrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, image.pixels + y * image.pitch + x * 4, 4);
      wrong += (pixel & 0xFFFFFF) != (((x / 8 + y / 8) & 1) ? kGraphColour : kBoxColour);
    }
  }
  DrawScreen_UnlockRead();
  EXPECT_EQ(wrong, 0) << "the graph keeps its pixels where the mask is not 0";
}

// A red near box, then a green far box over it, in one masked draw over a width x height target
// with the mask 0 only left of x = 40; and, in the read-back of that target (rows `width` pixels
// long), the count of pixels of (0, 0, 128, 64) that are not the nearer box's where the mask
// shows them, or the background elsewhere.
constexpr IntRect kNearDepthBox = {20, 12, 60, 44}, kFarDepthBox = {24, 20, 90, 60};

::testing::AssertionResult DrawMaskedDepthBoxes(int width, int height) {
  if (MaskScreen_Create() != 0 || MaskScreen_Fill(1) != 0) return ::testing::AssertionFailure() << "mask screen";
  SetMask({0, 0, 128, 64}, [](int x, int) { return x < 40 ? 0 : 0xFF; });
  if (!TestSupport::DrawDepthBoxes(width, height, {{kNearDepthBox, 20.0f, 0xFF0000u}, {kFarDepthBox, 60.0f, 0x00FF00u}},
                                   true))
    return ::testing::AssertionFailure() << "depth boxes";
  return ::testing::AssertionSuccess();
}

int WrongDepthBoxPixels(const std::vector<uint32_t>& pixels, int width) {
  int wrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      const auto inside = [&](const IntRect& box) {
        return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      };
      uint32_t want = kBackground;
      if (x < 40 && inside(kFarDepthBox)) want = 0x00FF00u;
      if (x < 40 && inside(kNearDepthBox)) want = 0xFF0000u;
      const uint32_t pixel = pixels[size_t(y) * width + x];
      if (pixel != want && wrong++ < 4) ADD_FAILURE() << x << "," << y << ": " << std::hex << pixel << " not " << want;
    }
  }
  return wrong;
}

// A masked 3-D draw into a graph with a depth buffer of its own is depth tested against that one,
// not the screen's: with the screen's depth near, of two rectangles, the nearer drawn first, the
// nearer shows where they overlap, and both only where the mask is 0.
TEST_F(D3D9MaskScreen, AMaskedThreeDDrawIntoAGraphIsDepthTestedAgainstItsOwnDepthBuffer) {
  DrawSettingsSnapshot settings{};
  DrawState_Save(&settings);
  ASSERT_TRUE(TestSupport::DrawDepthBoxes(kWidth, kHeight, {{{0, 0, 200, 200}, 5.0f, 0x102030u}}, false));
  GraphCreateParams params{};
  GraphCreateParams_InitRenderTarget(&params, 32, 1);
  params.depthBufferFlag = 1;
  const int graph = Handle_Create(HandleType_Graph, 0, -1);
  ASSERT_GE(graph, 0);
  ASSERT_GE(GraphHandle_SetupImage(&params, graph, 128, 64, 1, 1, 0, 0, 0, -1, 0), 0);
  ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
  ASSERT_EQ(DrawScreen_ClearAll(), 0);
  ASSERT_TRUE(DrawMaskedDepthBoxes(128, 64));
  ASSERT_EQ(MaskScreen_Delete(), 0);
  const std::vector<uint32_t> pixels = ReadScreen(graph, 128, 64);
  ASSERT_EQ(pixels.size(), size_t(128) * 64);
  EXPECT_EQ(WrongDepthBoxPixels(pixels, 128), 0);
  DrawState_Restore(&settings);
}

// A graph larger than the screen as the draw target: the mask grows to it, and a fill decides
// over the whole graph, beyond the screen's width and height too, as it does in the mask buffer.
TEST_F(D3D9MaskScreen, AFillCoversADrawTargetLargerThanTheScreen) {
  constexpr int kGraphWidth = 1000, kGraphHeight = 600;
  constexpr uint32_t kGraphColour = 0x4070A0;
  // Beyond the screen on both sides.
  constexpr IntRect kFar = {700, 500, 900, 580};
  const int target = GraphHandle_CreateRenderTarget(kGraphWidth, kGraphHeight, 0);
  ASSERT_GE(target, 0);
  ASSERT_EQ(MaskScreen_Create(), 0);
  ASSERT_EQ(DrawScreen_SetTarget(target), 0);
  ASSERT_GE(g_MaskScreen.maskWidth, kGraphWidth);
  ASSERT_GE(g_MaskScreen.maskHeight, kGraphHeight);
  g_GraphicsSystem.backgroundRed = kGraphColour >> 16;
  g_GraphicsSystem.backgroundGreen = (kGraphColour >> 8) & 0xFF;
  g_GraphicsSystem.backgroundBlue = kGraphColour & 0xFF;
  struct Case {
    const char* name;
    int before;  // the mask bytes there before the fill
    int fill;
    uint32_t drawn;
  };
  const Case cases[] = {{"a fill of 0xff over a mask of 0 keeps the graph", 0, 1, kGraphColour},
                        {"a fill of 0 over a mask of 0xff shows the draw", 0xFF, 0, kBoxColour}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(MaskScreen_SetUse(0), 0);
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    ASSERT_EQ(MaskScreen_SetUse(1), 0);
    SetMask(kFar, [&](int, int) { return c.before; });
    ASSERT_EQ(MaskScreen_Fill(c.fill), 0);
    ASSERT_EQ(Draw2D_Box(kFar.left, kFar.top, kFar.right, kFar.bottom, kBoxColour, 1), 0);
    ASSERT_EQ(MaskScreen_SetUse(0), 0);
    BASEIMAGE image = {};
    ASSERT_EQ(DrawScreen_LockRead(&kFar, &image, target, 0, 0, 1, 0), 0);
    int wrong = 0;
    for (int y = 0; y < kFar.bottom - kFar.top; ++y) {
      for (int x = 0; x < kFar.right - kFar.left; ++x) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, image.pixels + y * image.pitch + x * 4, 4);
        wrong += (pixel & 0xFFFFFF) != c.drawn;
      }
    }
    DrawScreen_UnlockRead();
    EXPECT_EQ(wrong, 0);
  }
}

// Whichever of its alpha formats the device gives the mask image, a draw shows only where the
// mask byte is 0: a byte of 1, 15, 16 or 128 keeps the target as 255 does, though the alpha of
// a 16-bit format has fewer bits than the byte.
TEST_F(D3D9MaskScreen, EveryAlphaFormatKeepsTheTargetWhereTheMaskIsNotZero) {
  constexpr int kImageFormat = 4;  // the device's alpha-channel format for the mask image
  const D3DFORMAT chosen = g_D3D9Renderer.textureFormats[kImageFormat];
  // A column of each mask value, 20 pixels wide.
  const int values[] = {0, 1, 15, 16, 127, 128, 255};
  constexpr int kColumn = 20, kTop = 40, kBottom = 120;
  const int right = kColumn * static_cast<int>(std::size(values));
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
  for (const D3DFORMAT format : formats) {
    SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format));
    g_D3D9Renderer.textureFormats[kImageFormat] = format;
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    ASSERT_EQ(MaskScreen_Create(), 0);
    ASSERT_EQ(MaskScreen_Fill(1), 0);
    SetMask({0, kTop, right, kBottom}, [&](int x, int) { return values[x / kColumn]; });
    ASSERT_EQ(Draw2D_Box(0, kTop, right, kBottom, kBoxColour, 1), 0);
    ASSERT_EQ(MaskScreen_Delete(), 0);
    g_D3D9Renderer.textureFormats[kImageFormat] = chosen;
    const std::vector<uint32_t> screen = ReadScreen();
    ASSERT_EQ(screen.size(), size_t(kWidth) * kHeight);
    for (size_t column = 0; column < std::size(values); ++column) {
      int wrong = 0;
      const uint32_t expected = values[column] == 0 ? kBoxColour : kBackground;
      for (int y = kTop; y < kBottom; ++y)
        for (int x = int(column) * kColumn; x < int(column + 1) * kColumn; ++x) wrong += At(screen, x, y) != expected;
      EXPECT_EQ(wrong, 0) << "mask byte " << values[column];
    }
  }
  g_D3D9Renderer.textureFormats[kImageFormat] = chosen;
}

// A face of a cube map bound to render-target slot 0 while the mask is in use is drawn into
// through the mask from the first draw on, as a draw target set with the mask in use is.
TEST_F(D3D9MaskScreen, AFaceBoundToSlotZeroWithTheMaskInUseIsDrawnThroughTheMask) {
  GraphCreateParams params{};
  GraphCreateParams_InitRenderTarget(&params, 32, 1);
  params.cubeMapFlag = 1;
  const int graph = GraphBuild_Blank(&params, 64, 64, 0, 0, 0, 0, 0);
  GraphCreateParams_FreeHandleArray(&params);
  ASSERT_GE(graph, 0);
  constexpr int kFace = 3;
  constexpr uint32_t kGraphColour = 0x4070A0;
  ASSERT_EQ(MaskScreen_Create(), 0);
  ASSERT_EQ(MaskScreen_SetUse(0), 0);
  ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, graph, kFace, 0), 0);
  g_GraphicsSystem.backgroundRed = kGraphColour >> 16;
  g_GraphicsSystem.backgroundGreen = (kGraphColour >> 8) & 0xFF;
  g_GraphicsSystem.backgroundBlue = kGraphColour & 0xFF;
  ASSERT_EQ(DrawScreen_ClearAll(), 0);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(MaskScreen_SetUse(1), 0);
  ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, graph, kFace, 0), 0);
  ASSERT_EQ(MaskScreen_Fill(1), 0);
  SetMask({0, 0, 64, 64}, [](int x, int y) { return ((x / 8 + y / 8) & 1) ? 0xFF : 0; });
  ASSERT_EQ(Draw2D_Box(0, 0, 64, 64, kBoxColour, 1), 0);
  ASSERT_EQ(MaskScreen_SetUse(0), 0);
  const IntRect rect = {0, 0, 64, 64};
  BASEIMAGE image = {};
  ASSERT_EQ(DrawScreen_LockRead(&rect, &image, graph, kFace, 0, 1, 0), 0);
  int wrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, image.pixels + y * image.pitch + x * 4, 4);
      wrong += (pixel & 0xFFFFFF) != (((x / 8 + y / 8) & 1) ? kGraphColour : kBoxColour);
    }
  }
  DrawScreen_UnlockRead();
  EXPECT_EQ(wrong, 0) << "the face keeps its pixels where the mask is not 0";
}

// The render-target surfaces the back end asks of the device while installed, refused when told.
struct MaskFitSurfaces {
  static inline int asked = 0;
  static inline bool refuse = false;
  static HRESULT Create(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality,
                               BOOL lockable, IDirect3DSurface9** out, HANDLE* shared) {
    ++asked;
    if (refuse) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    return D3D9Api_RealCalls().CreateRenderTarget(width, height, format, samples, quality, lockable, out, shared);
  }
  explicit MaskFitSurfaces(bool refuseAll) {
    asked = 0;
    refuse = refuseAll;
    g_D3D9Calls.CreateRenderTarget = Create;
  }
  ~MaskFitSurfaces() { g_D3D9Calls.CreateRenderTarget = D3D9Api_RealCalls().CreateRenderTarget; }
};

// A 128 x 64 drawable graph, with a depth buffer of its own or without.
int MaskFitGraph(bool depth) {
  GraphCreateParams params{};
  GraphCreateParams_InitRenderTarget(&params, 32, 1);
  params.depthBufferFlag = depth ? 1 : 0;
  const int graph = Handle_Create(HandleType_Graph, 0, -1);
  if (graph < 0 || GraphHandle_SetupImage(&params, graph, 128, 64, 1, 1, 0, 0, 0, -1, 0) < 0) return -1;
  return graph;
}

// The 1024 x 512 mask screen texture of a 640 x 480 screen takes the drawing of every one-sample
// target it covers, with no second surface and no copy at each draw; only a target whose own
// depth buffer would not go beside the texture gets a mask screen surface of its own shape.
TEST_F(D3D9MaskScreen, TheMaskScreenTextureTakesTheDrawingOfEveryTargetItCovers) {
  for (const TestSupport::MaskFitCase& c : TestSupport::kMaskFitCases) {
    SCOPED_TRACE(c.name);
    const int target = c.graph == 0 ? kDrawTargetBackScreen : MaskFitGraph(c.graph == 2);
    ASSERT_NE(target, -1);
    ASSERT_EQ(DrawScreen_SetTarget(target), 0);
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    MaskFitSurfaces surfaces(false);
    ASSERT_EQ(MaskScreen_Create(), 0);
    ASSERT_EQ(g_D3D9MaskTargets.width, 1024);
    ASSERT_EQ(MaskScreen_Fill(1), 0);
    SetMask({0, 0, 128, 64}, [](int x, int y) { return ((x / 8 + y / 8) & 1) ? 0xFF : 0; });
    for (int draw = 0; draw < 3; ++draw) ASSERT_EQ(Draw2D_Box(draw * 10, 0, 128, 64, kBoxColour, 1), 0);
    const bool intoTexture = g_D3D9StateCache.renderTargets[0] == g_D3D9MaskTargets.renderSurface;
    EXPECT_EQ(intoTexture, c.intoTexture);
    EXPECT_EQ(MaskFitSurfaces::asked, c.intoTexture ? 0 : 1) << "surfaces asked of the device";
    ASSERT_EQ(MaskScreen_Delete(), 0);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    if (c.graph != 0) {
      ASSERT_EQ(GraphHandle_Delete(target), 0);
    }
  }
}

// A masked 3-D draw on the screen, which goes into the mask screen texture itself, is depth
// tested against the screen's depth surface beside it: of two rectangles, the nearer drawn first,
// the nearer shows where they overlap, and both only where the mask is 0.
TEST_F(D3D9MaskScreen, AMaskedThreeDDrawOnTheScreenIsDepthTested) {
  DrawSettingsSnapshot settings{};
  DrawState_Save(&settings);
  ASSERT_TRUE(DrawMaskedDepthBoxes(kWidth, kHeight));
  EXPECT_EQ(g_D3D9StateCache.renderTargets[0], g_D3D9MaskTargets.renderSurface);
  ASSERT_EQ(MaskScreen_Delete(), 0);
  DrawState_Restore(&settings);
  const std::vector<uint32_t> screen = ReadScreen();
  ASSERT_EQ(screen.size(), size_t(kWidth) * kHeight);
  EXPECT_EQ(WrongDepthBoxPixels(screen, kWidth), 0);
}

// A mask screen surface of the target's shape that the device refuses is asked for and logged
// once, not at every bind of every frame; drawing goes on through the mask screen texture.
TEST_F(D3D9MaskScreen, AMaskScreenSurfaceTheDeviceRefusesIsAskedForAndLoggedOnce) {
  const int graph = MaskFitGraph(true);
  ASSERT_GE(graph, 0);
  TestSupport::ScratchFolder folder(L"d3d9_mask_refused");
  Log_SetFolder(folder.path().c_str());
  {
    MaskFitSurfaces surfaces(true);
    ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    ASSERT_EQ(MaskScreen_Create(), 0);
    ASSERT_EQ(MaskScreen_Fill(1), 0);
    SetMask({0, 0, 128, 64}, [](int x, int) { return x < 64 ? 0 : 0xFF; });
    for (int frame = 0; frame < 3; ++frame) {
      ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
      ASSERT_EQ(Draw2D_Box(0, 0, 128, 64, kBoxColour, 1), 0);
      ASSERT_EQ(Draw2D_Box(0, 0, 128, 32, kBoxColour, 1), 0);
    }
    EXPECT_EQ(MaskFitSurfaces::asked, 1);
    ASSERT_EQ(MaskScreen_Delete(), 0);
  }
  const std::vector<uint32_t> pixels = ReadScreen(graph, 128, 64);
  Log_SetFolder(nullptr);
  const std::string log = TestSupport::ReadFileText(folder.File(L"Log.txt"));
  const std::string line = "マスク用スクリーンテクスチャの作成に失敗しました";
  EXPECT_EQ(TestSupport::CountLogLines(log, line), 1) << log;
  ASSERT_EQ(pixels.size(), size_t(128) * 64);
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) wrong += pixels[size_t(y) * 128 + x] != (x < 64 ? kBoxColour : kBackground);
  EXPECT_EQ(wrong, 0) << "the draw goes through the mask";
}

TEST(D3D9Mask, MatchesDirect3D11AndTheSoftwareRenderer) {
  const std::vector<uint32_t> d3d11 = FrameFromChild(GraphicsApi_D3D11);
  const std::vector<uint32_t> soft = FrameFromChild(GraphicsApi_None);
  const std::vector<uint32_t> d3d9 = SceneOn(GraphicsApi_D3D9);
  ASSERT_EQ(d3d9.size(), size_t(kWidth) * kHeight);
  ASSERT_EQ(d3d11.size(), d3d9.size());
  ASSERT_EQ(soft.size(), d3d9.size());
  int fromD3D11 = 0, fromSoft = 0, boxShown = 0, boxKept = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      fromD3D11 += At(d3d9, x, y) != At(d3d11, x, y);
      fromSoft += At(d3d9, x, y) != At(soft, x, y);
    }
  }
  for (int y = 80; y < 240; ++y) {
    for (int x = 100; x < 300; ++x) {
      const bool shows = ((x / 4 + y / 4) & 1) == 0;
      boxShown += shows && At(d3d9, x, y) == kBoxColour;
      boxKept += !shows && At(d3d9, x, y) == kBackground;
    }
  }
  EXPECT_EQ(fromD3D11, 0);
  EXPECT_EQ(fromSoft, 0);
  EXPECT_EQ(boxShown, 200 * 160 / 2) << "the box shows on the squares of mask 0";
  EXPECT_EQ(boxKept, 200 * 160 / 2) << "the target stays on the others";
  EXPECT_EQ(At(d3d9, 510, 410), 0x30C060u) << "drawing after the mask goes straight to the screen";
}

}  // namespace
