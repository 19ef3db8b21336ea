// The memory PNG decoder on 1920 x 1080 files against libpng's simplified API decoding the same
// bytes into the same layout. Both write into a block freshly taken from the library allocator,
// as a reader must (touching new pages is a large part of either's time). The counter x_libpng is
// the decoder's time over libpng's; the target is at most 1.
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/support/shortest_run.h"
#include "media/base/file_stream.h"
#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/png_decoder.h"

namespace {

using namespace DiVod;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A photograph-like picture: smooth gradients with a little noise, so every filter type occurs.
std::vector<unsigned char> MakePng(png_uint_32 format) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = format;
  const int channels = PNG_IMAGE_SAMPLE_CHANNELS(format);
  std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * channels);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      for (int c = 0; c < channels; ++c) {
        const int value = (x * (c + 1) / 8 + y * (3 - c) / 5 + static_cast<int>(noise >> 29)) & 0xFF;
        pixels[(static_cast<size_t>(y) * kWidth + x) * channels + c] = static_cast<unsigned char>(value);
      }
    }
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<unsigned char> bytes(size);
  png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
  bytes.resize(size);
  return bytes;
}

void DecodeWithDecoder(const std::vector<unsigned char>& bytes, benchmark::State& state) {
  MemStream* stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  StreamSource source{*File_GetMemStreamFunctions(), stream};
  BASEIMAGE image{};
  if (ImageLoader_MemoryPng(&source, &image, 0) != 0) state.SkipWithError("the decoder declined");
  benchmark::DoNotOptimize(image.pixels);
  BaseImage_Free(&image);
  MemStream_Close(stream);
}

void DecodeWithLibpng(const std::vector<unsigned char>& bytes, png_uint_32 format) {
  png_image reference;
  std::memset(&reference, 0, sizeof(reference));
  reference.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&reference, bytes.data(), bytes.size());
  reference.format = format;
  void* out = DV_ALLOC(PNG_IMAGE_SIZE(reference));
  png_image_finish_read(&reference, nullptr, out, 0, nullptr);
  benchmark::DoNotOptimize(out);
  DV_FREE(out);
}

void BM_MemoryPngDecode(benchmark::State& state, png_uint_32 format, png_uint_32 libpngFormat) {
  const std::vector<unsigned char> bytes = MakePng(format);
  double decoderSeconds = 0, libpngSeconds = 0;
  // The two alternate which runs first, so neither always meets the pages the other just freed.
  bool decoderFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = Clock::now();
      if ((turn == 0) == decoderFirst) {
        DecodeWithDecoder(bytes, state);
        decoderSeconds += std::chrono::duration<double>(Clock::now() - start).count();
      } else {
        DecodeWithLibpng(bytes, libpngFormat);
        libpngSeconds += std::chrono::duration<double>(Clock::now() - start).count();
      }
    }
    decoderFirst = !decoderFirst;
  }
  state.counters["x_libpng"] = decoderSeconds / libpngSeconds;
  state.counters["limit"] = 1.0;
}

BENCHMARK_CAPTURE(BM_MemoryPngDecode, rgb8, PNG_FORMAT_RGB, PNG_FORMAT_BGR)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSupport::Iterations(8));
BENCHMARK_CAPTURE(BM_MemoryPngDecode, rgba8, PNG_FORMAT_RGBA, PNG_FORMAT_BGRA)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSupport::Iterations(8));
BENCHMARK_CAPTURE(BM_MemoryPngDecode, grey8, PNG_FORMAT_GRAY, PNG_FORMAT_GRAY)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSupport::Iterations(8));

}  // namespace
