// The JPEG reader on a 1920 x 1080 colour file against a bare libjpeg scanline loop over the same
// bytes (memory source, each scanline straight into its row of a block freshly taken from the
// library allocator, as any reader must keep the image). The counter x_bare is the reader's time
// over the loop's; the target is at most 1.1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "bench/support/shortest_run.h"
#include "media/base/file_stream.h"
#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/jpeg_image.h"

namespace {

using namespace DiVod;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::vector<unsigned char> MakeJpeg() {
  std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  uint32_t noise = 777;
  for (size_t i = 0; i < rgb.size(); ++i) {
    noise = noise * 1103515245u + 12345u;
    const size_t pixel = i / 3;
    rgb[i] = static_cast<unsigned char>((pixel % kWidth) / 8 + (pixel / kWidth) / 5 * (i % 3) + (noise >> 30));
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  size_t size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.next_scanline) * kWidth * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<unsigned char> bytes(out, out + size);
  std::free(out);
  return bytes;
}

void BareScanlineLoop(const std::vector<unsigned char>& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  const size_t pitch = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
  auto pixels = static_cast<unsigned char*>(DV_ALLOC(pitch * cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + pitch * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  benchmark::DoNotOptimize(pixels);
  DV_FREE(pixels);
}

void ReadWithReader(const std::vector<unsigned char>& bytes, benchmark::State& state) {
  MemStream* stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  StreamSource source{*File_GetMemStreamFunctions(), stream};
  BASEIMAGE image{};
  if (ImageLoader_Jpeg(&source, &image, 0) != 0) state.SkipWithError("the reader refused");
  benchmark::DoNotOptimize(image.pixels);
  BaseImage_Free(&image);
  MemStream_Close(stream);
}

void BM_JpegRead(benchmark::State& state) {
  const std::vector<unsigned char> bytes = MakeJpeg();
  double readerSeconds = 0, bareSeconds = 0;
  // The two alternate which runs first, so neither always meets the pages the other just freed.
  bool readerFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = Clock::now();
      if ((turn == 0) == readerFirst) {
        ReadWithReader(bytes, state);
        readerSeconds += std::chrono::duration<double>(Clock::now() - start).count();
      } else {
        BareScanlineLoop(bytes);
        bareSeconds += std::chrono::duration<double>(Clock::now() - start).count();
      }
    }
    readerFirst = !readerFirst;
  }
  state.counters["x_bare"] = readerSeconds / bareSeconds;
  state.counters["limit"] = 1.1;
}

BENCHMARK(BM_JpegRead)->Unit(benchmark::kMillisecond)->Iterations(BenchSupport::Iterations(8));

}  // namespace
