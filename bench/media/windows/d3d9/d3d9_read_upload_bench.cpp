// Screen reads and image upload on the Direct3D 9 device (Direct3D 11 off). Targets: locking the
// whole 640 x 480 screen for reading costs at most two single-pixel reads; uploading 100 images
// of 256 x 256 into their graph textures runs at a third or more of the throughput of
// Pixels_ConvertBlt of the same images alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/support/renderer_choice.h"
#include "media/base/handle.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/screen_save.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/image/pixel_convert.h"
#include "tests/support/seeded_image.h"

namespace {

using namespace DiVod;

// Both throughput figures use these counts, so one pass is 100 * 256 * 256 * 4 = 26,214,400 bytes
// in the upload and in the conversion alike.
constexpr int kGraphs = 100, kSide = 256;

// Seeded images with random alpha.
struct Image : TestSupport::SeededImage {
  Image(int width, int height, unsigned seed) : SeededImage(width, height, seed, false) {}
};

// graphs[i] and images[i] belong together: the upload sends each image into the graph of the same
// index, so both vectors must keep the same length and order.
struct Device {
  std::vector<int> graphs;
  std::vector<Image> images;
};
Device& Started() {
  // Built by the first benchmark that asks and then shared by reference, so starting the library,
  // making the graphs and filling the images stay outside the timed loops.
  static Device device = [] {
    Device made;
    // The screen size is set ahead of the library start in the next call; the whole-screen
    // rectangle and the pixel coordinates below repeat 640 and 480 and must change with it.
    GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    BenchSupport::RunningOn(GraphicsApi_D3D9, "d3d9_read_upload_bench");
    GraphCreateParams params;
    GraphCreateParams_InitTexture(&params, 32, 1, 0);
    for (int index = 0; index < kGraphs; ++index) {
      const int graph = Handle_Create(HandleType_Graph, 0, -1);
      GraphHandle_SetupImage(&params, graph, kSide, kSide, 1, 1, 0, 0, 0, -1, 0);
      made.graphs.push_back(graph);
      // Seeds run from 1 to 100, one for each image.
      made.images.emplace_back(kSide, kSide, static_cast<unsigned>(index + 1));
    }
    DrawScreen_SetTarget(kGraphBackScreen);
    return made;
  }();
  return device;
}

void BM_D3D9LockWholeScreen(benchmark::State& state) {
  Started();
  const IntRect all = {0, 0, 640, 480};
  for (auto _ : state) {
    BASEIMAGE image = {};
    // Lock and unlock are timed as a pair, and each pass begins with a zeroed image description.
    benchmark::DoNotOptimize(DrawScreen_LockRead(&all, &image, -1, -1, -1, 1, 0));
    DrawScreen_UnlockRead();
  }
}
BENCHMARK(BM_D3D9LockWholeScreen)->Unit(benchmark::kMicrosecond);

void BM_D3D9ReadOnePixel(benchmark::State& state) {
  Started();
  uint32_t colour = 0;
  int position = 0;
  for (auto _ : state) {
    // The step of 37 moves both coordinates at each read: position 666 gives x = 26 and y = 186.
    // It shares no factor with 640 or 480, so the pixels repeat only after 1920 reads.
    benchmark::DoNotOptimize(DrawScreen_GetPixel(position % 640, position % 480, &colour));
    position += 37;
  }
}
BENCHMARK(BM_D3D9ReadOnePixel)->Unit(benchmark::kMicrosecond);

void BM_D3D9Upload100Graphs256(benchmark::State& state) {
  Device& device = Started();
  const IntRect all = {0, 0, kSide, kSide};
  for (auto _ : state) {
    for (int index = 0; index < kGraphs; ++index)
      GraphImage_TransferBaseImage(&all, 0, 0, device.graphs[index], &device.images[index].base, nullptr, 0, 0, 0, 0);
  }
  state.SetBytesProcessed(state.iterations() * kGraphs * kSide * kSide * 4);
}
BENCHMARK(BM_D3D9Upload100Graphs256)->Unit(benchmark::kMillisecond);

// The conversion alone, into one buffer of the texture's format.
void BM_ConvertBlt100Images256(benchmark::State& state) {
  Device& device = Started();
  // One image's worth of 32-bit pixels, overwritten by each conversion in turn; its rows are kSide
  // * 4 = 1024 bytes apart.
  std::vector<uint32_t> target(size_t(kSide) * kSide);
  ColorData format = {};
  ColorData_SetARGB8(&format);
  const PixelRect all = {0, 0, kSide, kSide};
  for (auto _ : state) {
    for (int index = 0; index < kGraphs; ++index) {
      const BASEIMAGE& image = device.images[index].base;
      Pixels_ConvertBlt(reinterpret_cast<uint8_t*>(target.data()), kSide * 4, &format, image.pixels, image.pitch,
                        &image.format, nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, kDitherNone, 0, 0, 0, 0);
    }
    // Makes the compiler treat the converted pixels as read, since nothing here looks at them.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kGraphs * kSide * kSide * 4);
}
BENCHMARK(BM_ConvertBlt100Images256)->Unit(benchmark::kMillisecond);

}  // namespace
