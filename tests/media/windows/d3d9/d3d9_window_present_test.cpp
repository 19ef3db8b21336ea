// What Direct3D 9 shows in the real window (Direct3D 11 off, so the start chooses Direct3D 9 on
// its own): boxes and a graph drawn at whole positions, flipped, then read back from the window
// through GDI, equal the scene computed here pixel for pixel, and a second frame replaces the
// first. A watchdog ends the program when a present hangs, so the case fails instead of waiting.
// The window is read while it is shown on top of the session: ctest: RUN_SERIAL
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"
#include "tests/support/library_session.h"
#include "tests/support/seeded_image.h"
#include "tests/support/window_pixels.h"

namespace {

using namespace DiVod;

constexpr int kWindowWidth = 640, kWindowHeight = 480;

// Ends the whole program when the case has not finished in time: a present that never returns
// would otherwise hold the test until ctest's own timeout, with nothing said about where.
class Watchdog {
 public:
  explicit Watchdog(DWORD milliseconds) : milliseconds_(milliseconds) {
    finished_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &Watchdog::Watch, this, 0, nullptr);
  }
  ~Watchdog() {
    SetEvent(finished_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(finished_);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  static DWORD WINAPI Watch(void* parameter) {
    const Watchdog* self = static_cast<const Watchdog*>(parameter);
    if (WaitForSingleObject(self->finished_, self->milliseconds_) == WAIT_TIMEOUT) {
      std::fprintf(stderr, "watchdog: the Direct3D 9 case did not finish in %lu ms (a present hung)\n",
                   self->milliseconds_);
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
  }
  DWORD milliseconds_;
  HANDLE finished_ = nullptr;
  HANDLE thread_ = nullptr;
};

using Image = TestSupport::SeededImage;

// The expected frame, drawn by plain loops: 0x00RRGGBB, top row first.
struct Frame {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(kWindowWidth) * kWindowHeight, 0);
  void Box(int x1, int y1, int x2, int y2, uint32_t rgb) {
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) pixels[static_cast<size_t>(y) * kWindowWidth + x] = rgb;
  }
  // The image at its own size, or each pixel repeated scale times in both directions.
  void Put(int left, int top, const Image& image, int scale) {
    for (int y = 0; y < image.base.height * scale; ++y)
      for (int x = 0; x < image.base.width * scale; ++x)
        pixels[static_cast<size_t>(top + y) * kWindowWidth + left + x] =
            image.pixels[static_cast<size_t>(y / scale) * image.base.width + x / scale] & 0xFFFFFF;
  }
};

int FrameMismatches(const std::vector<uint32_t>& shown, const Frame& expected) {
  if (shown.size() != expected.pixels.size()) return kWindowWidth * kWindowHeight;
  int count = 0;
  for (size_t index = 0; index < shown.size(); ++index) count += shown[index] != expected.pixels[index];
  return count;
}

// Flips and reads the window until it shows the frame: the window may still be mapping when the
// first frame is presented, and a loaded machine's X server maps it late. The bound (a minute of
// rounds) only a window that never maps reaches. Returns the mismatches of the last read.
int FlipUntilShown(const Frame& expected) {
  int mismatches = kWindowWidth * kWindowHeight;
  for (int round = 0; round < 600 && mismatches != 0; ++round) {
    EXPECT_EQ(DrawScreen_Flip(), 0);
    Library_ProcessMessages();
    Sleep(round == 0 ? 0 : 100);
    mismatches = FrameMismatches(TestSupport::ReadWindowPixels(kWindowWidth, kWindowHeight), expected);
  }
  return mismatches;
}

class D3D9WindowPresent : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphicsConfig_SetUseDirect3D11(0);
    ASSERT_EQ(GraphicsConfig_SetScreenMode(kWindowWidth, kWindowHeight, 32, 60), 0);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d9_window_present"), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D9) << "with Direct3D 11 off the start chooses Direct3D 9";
    DrawScreen_SetTarget(kDrawTargetBackScreen);
    DrawState_SetBlendMode(0, 255);
  }
  void TearDown() override {
    Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
  }
  Watchdog watchdog_{90000};
};

TEST_F(D3D9WindowPresent, FlippedFramesShowInTheWindow) {
  Image image(64, 48, 29);
  const int graph = GraphHandle_CreateFromBaseImage(&image.base, nullptr, 1, 0);
  ASSERT_GE(graph, 0);

  Frame first;
  DrawScreen_ClearAll();
  ASSERT_EQ(Draw2D_Box(10, 20, 210, 120, Color_PackScreen(255, 0, 0), 1), 0);
  first.Box(10, 20, 210, 120, 0xFF0000);
  ASSERT_EQ(Draw2D_Box(150, 90, 400, 300, Color_PackScreen(30, 200, 90), 1), 0);
  first.Box(150, 90, 400, 300, 0x1EC85A);
  ASSERT_EQ(Draw2D_Graph(420, 40, graph, 0), 0);
  first.Put(420, 40, image, 1);
  ASSERT_EQ(Draw2D_GraphStretched(300, 320, 428, 416, graph, 0), 0);
  first.Put(300, 320, image, 2);
  EXPECT_EQ(FlipUntilShown(first), 0) << "the first frame in the window";

  // The next frame replaces the first: a stale or frozen picture fails here.
  Frame second;
  DrawScreen_ClearAll();
  ASSERT_EQ(Draw2D_Box(0, 0, kWindowWidth, kWindowHeight, Color_PackScreen(20, 40, 60), 1), 0);
  second.Box(0, 0, kWindowWidth, kWindowHeight, 0x14283C);
  ASSERT_EQ(Draw2D_Graph(100, 200, graph, 0), 0);
  second.Put(100, 200, image, 1);
  ASSERT_EQ(Draw2D_Box(500, 400, 640, 480, Color_PackScreen(250, 250, 10), 1), 0);
  second.Box(500, 400, 640, 480, 0xFAFA0A);
  EXPECT_EQ(FlipUntilShown(second), 0) << "the second frame in the window";
}

}  // namespace
