// The software present of a 640 x 480 32-bit screen against one bare SetDIBitsToDevice of the
// same pixels into the same window. Target: within 1.1x of the bare copy.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstring>

#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_stand_in.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/image/color_data.h"
#include "media/soft/mem_image.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace {

using namespace DiVod;

// The library started once for the whole program, in window mode, never waiting for a blank.
const MEMIMG& StartedScreen() {
  static bool started = false;
  if (!started) {
    MemImg_SetDefaultColorType(1);
    GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    GraphicsConfig_SetWaitVSync(0);
    ChangeWindowMode(1);
    Window_SetAlwaysRun(1);
    Library_Start();
    DrawScreen_SetTarget(-2);
    MEMIMG& screen = g_GraphicsSystem.screenImages[SoftScreen_Main];
    for (int y = 0; y < screen.height; ++y) std::memset(screen.pixels + y * screen.base->pitch, y, screen.width * 4);
    started = true;
  }
  return g_GraphicsSystem.screenImages[SoftScreen_Main];
}

void BM_SoftwarePresent(benchmark::State& state) {
  StartedScreen();
  for (auto _ : state) benchmark::DoNotOptimize(DrawScreen_Present_PF());
}
BENCHMARK(BM_SoftwarePresent)->Unit(benchmark::kMicrosecond);

void BM_BareSetDIBitsToDevice(benchmark::State& state) {
  const MEMIMG& screen = StartedScreen();
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = screen.base->pitch / 4;
  info.header.biHeight = -screen.height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 32;
  info.header.biCompression = BI_BITFIELDS;
  info.masks[0] = 0xFF0000;
  info.masks[1] = 0xFF00;
  info.masks[2] = 0xFF;
  HWND window = static_cast<HWND>(Window_GetMainHandle());
  HDC dc = GetDC(window);
  for (auto _ : state) {
    benchmark::DoNotOptimize(SetDIBitsToDevice(dc, 0, 0, screen.width, screen.height, 0, 0, 0, screen.height,
                                               screen.pixels, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS));
  }
  ReleaseDC(window, dc);
}
BENCHMARK(BM_BareSetDIBitsToDevice)->Unit(benchmark::kMicrosecond);

}  // namespace
