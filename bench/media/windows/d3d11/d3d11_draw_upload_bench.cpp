// Graph drawing and image upload on the Direct3D 11 device. Targets: the CPU time of one batched
// 32 x 32 sprite on one texture (Draw2D_Graph, mode 0) a fifth or less of the software renderer's
// mode-0 blit of it (MemImg_DrawAt); uploading a 1024 x 1024 image into its graph texture at a
// third or more of the throughput of Pixels_ConvertBlt of the same image alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_data.h"
#include "media/image/pixel_convert.h"
#include "media/soft/mem_image.h"
#include "media/soft/mem_image_blit.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_graph_draw.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "tests/support/library_session.h"
#include "tests/support/seeded_image.h"

namespace {

using namespace DiVod;

// Random ARGB images (seed 3).
struct Image : TestSupport::SeededImage {
  Image(int width, int height) : SeededImage(width, height, 3, false) {}
};

// The library on Direct3D 11 with a 32 x 32 sprite graph and a 1024 x 1024 texture graph, made once.
struct Device {
  int sprite = -1, big = -1;
  Image bigImage{1024, 1024};
};
Device& Started() {
  static Device device = [] {
    Device made;
    GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    TestSupport::StartLibraryWithTitle("d3d11_draw_upload_bench");
    Image sprite(32, 32);
    made.sprite = GraphHandle_CreateFromBaseImage(&sprite.base, nullptr, 1, 0);
    GraphCreateParams params;
    GraphCreateParams_InitTexture(&params, 32, 1, 0);
    made.big = Handle_Create(HandleType_Graph, 0, -1);
    GraphHandle_SetupImage(&params, made.big, 1024, 1024, 1, 1, 0, 0, 0, -1, 0);
    DrawScreen_SetTarget(kGraphBackScreen);
    DrawState_SetBlendMode(0, 255);
    return made;
  }();
  return device;
}

void BM_D3D11BatchedSprite32(benchmark::State& state) {
  const int sprite = Started().sprite;
  int position = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Draw2D_Graph(position % 600, position % 440, sprite, 0));
    position += 37;
  }
  DrawBatch_Flush();
}
BENCHMARK(BM_D3D11BatchedSprite32);

// The back end's body alone, without the front end's prologue.
void BM_D3D11BatchedSprite32Body(benchmark::State& state) {
  GraphHandleData* sprite = GraphHandle_GetRecord(Started().sprite, 0);
  int position = 0;
  for (auto _ : state) {
    const int x = position % 600, y = position % 440;
    benchmark::DoNotOptimize(
        Graphics_Hardware_D3D11_DrawGraphUnscaled_PF(x, y, float(x), float(y), sprite, nullptr, 0, 1));
    position += 37;
  }
  DrawBatch_Flush();
}
BENCHMARK(BM_D3D11BatchedSprite32Body);

void BM_SoftMode0Blit32(benchmark::State& state) {
  MemImg_InitTables();
  MEMIMG target = {}, source = {};
  MemImg_Setup(&target, 640, 480, 0, 1, 0, 0, 0);
  MemImg_Setup(&source, 32, 32, 0, 1, 0, 0, 0);
  std::mt19937 random(1);
  for (int i = 0; i < source.base->pitch * source.base->height; ++i) source.base->pixels[i] = uint8_t(random());
  const IntRect area = {0, 0, 640, 480};
  MemImg_SetDrawArea(&area);
  MemImg_SetDrawBright(0xFFFFFF);
  MemImg_SetBlendMode(0, 255);
  int position = 0;
  for (auto _ : state) {
    MemImg_DrawAt(&target, &source, position % 600, position % 440, 0, nullptr);
    position += 37;
    benchmark::ClobberMemory();
  }
  MemImg_Release(&target);
  MemImg_Release(&source);
}
BENCHMARK(BM_SoftMode0Blit32);

void BM_D3D11Upload1024(benchmark::State& state) {
  Device& device = Started();
  const IntRect all = {0, 0, 1024, 1024};
  for (auto _ : state) {
    GraphImage_TransferBaseImage(&all, 0, 0, device.big, &device.bigImage.base, nullptr, 0, 0, 0, 0);
  }
  state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
}
BENCHMARK(BM_D3D11Upload1024)->Unit(benchmark::kMillisecond);

// The device's own share of the upload: UpdateSubresource of the converted bytes.
void BM_UpdateSubresource1024(benchmark::State& state) {
  Device& device = Started();
  ID3D11Texture2D* texture = D3D11GraphTexture_Of(&GraphHandle_GetRecord(device.big, 0)->orig->pieces[0])->Texture;
  const D3D11_BOX box = {0, 0, 0, 1024, 1024, 1};
  for (auto _ : state) D3D11Ctx_UpdateSubresource(texture, 0, &box, device.bigImage.base.pixels, 1024 * 4, 0);
  state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
}
BENCHMARK(BM_UpdateSubresource1024)->Unit(benchmark::kMillisecond);

// The conversion alone, into the format of the graph's texture.
void BM_ConvertBlt1024(benchmark::State& state) {
  Device& device = Started();
  const GraphHandleData* record = GraphHandle_GetRecord(device.big, 0);
  D3D11_TEXTURE2D_DESC desc = {};
  D3D11Texture2D_GetDesc(D3D11GraphTexture_Of(&record->orig->pieces[0])->Texture, &desc);
  const ColorData* format = Graphics_D3D11_GetColorDataOfFormat(desc.Format);
  std::vector<uint8_t> destination(size_t(1024) * 1024 * 4);
  const PixelRect rect = {0, 0, 1024, 1024};
  const BASEIMAGE& image = device.bigImage.base;
  for (auto _ : state) {
    Pixels_ConvertBlt(destination.data(), 1024 * 4, format, image.pixels, image.pitch, &image.format, nullptr, 0,
                      nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
}
BENCHMARK(BM_ConvertBlt1024)->Unit(benchmark::kMillisecond);

}  // namespace
