// The software present of a 640 x 480 32-bit screen against one bare SetDIBitsToDevice of the
// same pixels into the same window. Target: within 1.1x of the bare copy. The bare copy holds one
// device context for the whole loop; the present gets and releases the window's context each
// frame (its class has no context of its own), and the third case shows what that pair costs.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstring>

#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/image/color_data.h"
#include "media/soft/mem_image.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace {

using namespace DiVod;

// The library started once for the whole program on the software renderer (as a game in soft mode
// starts it), in window mode, never waiting for a blank. Null when the start failed (a second copy
// of the program refused, say): there is no screen to present then.
const MEMIMG* StartedScreen() {
  static int started = -1;  // not tried yet, 0 failed, 1 started
  if (started < 0) {
    GraphicsConfig_SetUseHardware(0);
    MemImg_SetDefaultColorType(1);
    GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    GraphicsConfig_SetWaitVSync(0);
    ChangeWindowMode(1);
    Window_SetAlwaysRun(1);
    started = 0;
    MEMIMG& screen = g_GraphicsSystem.screenImages[SoftScreen_Main];
    if (Library_Start() != 0 || DrawScreen_SetTarget(-2) != 0 || screen.pixels == nullptr) return nullptr;
    for (int y = 0; y < screen.height; ++y) std::memset(screen.pixels + y * screen.base->pitch, y, screen.width * 4);
    started = 1;
  }
  return started == 1 ? &g_GraphicsSystem.screenImages[SoftScreen_Main] : nullptr;
}

// The started screen, or null after reporting the failed start as the benchmark's error.
const MEMIMG* ScreenOrError(benchmark::State& state) {
  const MEMIMG* screen = StartedScreen();
  if (screen == nullptr) state.SkipWithError("the library did not start on the software renderer");
  return screen;
}

void BM_SoftwarePresent(benchmark::State& state) {
  if (ScreenOrError(state) == nullptr) return;
  for (auto _ : state) benchmark::DoNotOptimize(DrawScreen_Present_PF());
}
BENCHMARK(BM_SoftwarePresent)->Unit(benchmark::kMicrosecond);

struct ScreenBitFields {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

ScreenBitFields DescribeScreen(const MEMIMG& screen) {
  ScreenBitFields info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = screen.base->pitch / 4;
  info.header.biHeight = -screen.height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 32;
  info.header.biCompression = BI_BITFIELDS;
  info.masks[0] = 0xFF0000;
  info.masks[1] = 0xFF00;
  info.masks[2] = 0xFF;
  return info;
}

int CopyScreen(HDC dc, const MEMIMG& screen, const ScreenBitFields& info) {
  return SetDIBitsToDevice(dc, 0, 0, screen.width, screen.height, 0, 0, 0, screen.height, screen.pixels,
                           reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
}

void BM_BareSetDIBitsToDevice(benchmark::State& state) {
  const MEMIMG* started = ScreenOrError(state);
  if (started == nullptr) return;
  const MEMIMG& screen = *started;
  const ScreenBitFields info = DescribeScreen(screen);
  HWND window = static_cast<HWND>(Window_GetMainHandle());
  HDC dc = GetDC(window);
  for (auto _ : state) benchmark::DoNotOptimize(CopyScreen(dc, screen, info));
  ReleaseDC(window, dc);
}
BENCHMARK(BM_BareSetDIBitsToDevice)->Unit(benchmark::kMicrosecond);

// For reading the figures only: the bare copy with the context got and released around it.
void BM_BareSetDIBitsToDeviceWithContextPerFrame(benchmark::State& state) {
  const MEMIMG* started = ScreenOrError(state);
  if (started == nullptr) return;
  const MEMIMG& screen = *started;
  const ScreenBitFields info = DescribeScreen(screen);
  HWND window = static_cast<HWND>(Window_GetMainHandle());
  for (auto _ : state) {
    HDC dc = GetDC(window);
    benchmark::DoNotOptimize(CopyScreen(dc, screen, info));
    ReleaseDC(window, dc);
  }
}
BENCHMARK(BM_BareSetDIBitsToDeviceWithContextPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
