// Pixels_ConvertBlt per path on a 1920 x 1080 rectangle, each against memcpy of the destination
// bytes. The counter x_memcpy is the conversion's time over memcpy's; the targets are at most
// 1.25 for the same layout, 4 for the dedicated pairs and 15 for the general conversion.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "media/image/color_data.h"
#include "media/image/pixel_convert.h"

namespace {

using namespace DiVod;
using Clock = std::chrono::steady_clock;

// Measures one pixel conversion per format pair and reports it as a multiple of a memcpy timed in
// the same iteration. Masks and PaletteFormat build the format descriptions, a Pair joins two of
// them with its options and limit, and BM_Convert does the timing. The limit is only published as
// a counter next to the ratio; nothing here compares the two.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

ColorData Masks(int depth, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  ColorData cd;
  ColorData_FromMasks(&cd, depth, red, green, blue, alpha, 0, 0, 0);
  return cd;
}

// The description is zeroed first, so any field the palette call leaves alone still has a defined
// value.
ColorData PaletteFormat() {
  ColorData cd;
  std::memset(&cd, 0, sizeof(cd));
  ColorData_SetPal8(&cd, 0);
  return cd;
}

// Destination comes before source, the reverse of the order in the case names. A limit of 0 marks
// a case without a target.
struct Pair {
  ColorData dst, src;
  int colorKey, dither;
  double limit;
};

void BM_Convert(benchmark::State& state, Pair pair) {
  const int srcBytes = pair.src.bytesPerPixel, dstBytes = pair.dst.bytesPerPixel;
  std::vector<uint8_t> src(static_cast<size_t>(kWidth) * kHeight * srcBytes);
  // Repeatable scattered bytes: the multiplication wraps and bits 13 to 20 are kept, so i = 1
  // gives 0xBB whether size_t has 32 or 64 bits.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  const size_t dstSize = static_cast<size_t>(kWidth) * kHeight * dstBytes;
  std::vector<uint8_t> dst(dstSize);
  const PixelRect rect = {0, 0, kWidth, kHeight};
  // Each iteration also times a memcpy of the destination bytes, so both meet the same load.
  std::vector<uint8_t> copyFrom(dstSize, 0x5A), copyTo(dstSize);
  double convertSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Rows are packed with no padding, so each pitch is width times bytes per pixel: 5760 for a
    // 24-bit source.
    Pixels_ConvertBlt(dst.data(), kWidth * dstBytes, &pair.dst, src.data(), kWidth * srcBytes, &pair.src,
                      nullptr, 0, nullptr, 0, 0, &rect, 0, pair.colorKey, 0x00FF00FF, pair.dither, 0, 0, 0,
                      0);
    // Makes the compiler treat the written pixels as observed, so the stores cannot be dropped or
    // moved past the clock reading.
    benchmark::ClobberMemory();
    // One reading ends the conversion and starts the copy, so no time falls between the two.
    const auto middle = Clock::now();
    std::memcpy(copyTo.data(), copyFrom.data(), dstSize);
    benchmark::ClobberMemory();
    convertSeconds += std::chrono::duration<double>(middle - start).count();
    copySeconds += std::chrono::duration<double>(Clock::now() - middle).count();
  }
  // A ratio of summed times, not a mean of ratios: 30 ms of converting over 20 ms of copying gives
  // 1.5.
  state.counters["x_memcpy"] = convertSeconds / copySeconds;
  state.counters["limit"] = pair.limit;
  // Counts destination bytes only, while the iteration time also includes the memcpy, so the
  // reported rate is lower than the conversion's own.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dstSize));
}

const ColorData kR5G6B5 = Masks(16, 0xF800, 0x07E0, 0x001F, 0);
const ColorData kX1R5G5B5 = Masks(16, 0x7C00, 0x03E0, 0x001F, 0);
// Differs from the previous format only in its alpha mask, the top bit.
const ColorData kA1R5G5B5 = Masks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
const ColorData kR8G8B8 = Masks(24, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorData kX8R8G8B8 = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorData kA8R8G8B8 = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
const ColorData kA8B8G8R8 = Masks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);

BENCHMARK_CAPTURE(BM_Convert, same_layout_ARGB8, Pair{kA8R8G8B8, kA8R8G8B8, 0, 0, 1.25});
BENCHMARK_CAPTURE(BM_Convert, same_layout_R5G6B5, Pair{kR5G6B5, kR5G6B5, 0, 0, 1.25});
BENCHMARK_CAPTURE(BM_Convert, dedicated_ARGB8_to_ABGR8, Pair{kA8B8G8R8, kA8R8G8B8, 0, 0, 4});
BENCHMARK_CAPTURE(BM_Convert, dedicated_XRGB8_to_R5G6B5, Pair{kR5G6B5, kX8R8G8B8, 0, 0, 4});
BENCHMARK_CAPTURE(BM_Convert, dedicated_RGB8_to_XRGB8, Pair{kX8R8G8B8, kR8G8B8, 0, 0, 4});
BENCHMARK_CAPTURE(BM_Convert, dedicated_R5G6B5_to_ABGR8, Pair{kA8B8G8R8, kR5G6B5, 0, 0, 4});
BENCHMARK_CAPTURE(BM_Convert, dedicated_X1R5G5B5_to_R5G6B5, Pair{kR5G6B5, kX1R5G5B5, 0, 0, 4});
BENCHMARK_CAPTURE(BM_Convert, dedicated_P8_to_ARGB8, Pair{kA8R8G8B8, PaletteFormat(), 0, 0, 4});
BENCHMARK_CAPTURE(BM_Convert, dedicated_RGB8_to_X1R5G5B5, Pair{kX1R5G5B5, kR8G8B8, 0, 0, 4});
// The key colour is passed in every case; the 1 here is what sets the keyed cases apart.
BENCHMARK_CAPTURE(BM_Convert, dedicated_key_RGB8_to_A1R5G5B5, Pair{kA1R5G5B5, kR8G8B8, 1, 0, 4});
BENCHMARK_CAPTURE(BM_Convert, key_one_layout_XRGB8_to_ARGB8, Pair{kA8R8G8B8, kX8R8G8B8, 1, 0, 4});
// Same source as the dedicated ABGR8 case above; only the destination's red and blue order
// differs, yet the limit rises from 4 to 15.
BENCHMARK_CAPTURE(BM_Convert, general_R5G6B5_to_ARGB8, Pair{kA8R8G8B8, kR5G6B5, 0, 0, 15});
BENCHMARK_CAPTURE(BM_Convert, general_ARGB8_to_R5G6B5, Pair{kR5G6B5, kA8R8G8B8, 0, 0, 15});
// Dither is part of the interface only (no caller in the player asks for it): timed, no target.
BENCHMARK_CAPTURE(BM_Convert, general_RGB8_to_R5G6B5_dither, Pair{kR5G6B5, kR8G8B8, 0, kDitherOrdered, 0});

}  // namespace
