#pragma once

// What the hardware filter tests of both Direct3D back ends share: a pattern of distinct pixels,
// the invert filter's expected result, the filter fixture cases with their tolerances against the
// software filters, and the luminance limit a threshold filter's pixels may fall either side of.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/image/graph_filter.h"
#include "tests/media/image/filter_test_support.h"
#include "tests/support/graphics_caps_forcing.h"
#include "tests/support/source_folder.h"

namespace FilterTestSupport {

using namespace DiVod;

// Every pixel different, alpha varying too.
inline Pixels Pattern(int width, int height) {
  Pixels p = Solid(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.argb[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(0x80 + (x + y) % 0x80) << 24 |
                                                   static_cast<uint32_t>(x * 7 % 256) << 16 |
                                                   static_cast<uint32_t>(y * 5 % 256) << 8 |
                                                   static_cast<uint32_t>((x * y) % 256);
  return p;
}

inline int ChannelDifference(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift < 32; shift += 8)
    largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return largest;
}

inline uint32_t Inverted(uint32_t argb) { return (argb & 0xFF000000u) | (~argb & 0x00FFFFFFu); }

// `before` with the rectangle (x, y, w, h) taken from source at (sx, sy), inverted.
inline Pixels InvertedInto(const Pixels& before, const Pixels& source, int sx, int sy, int w, int h, int x, int y) {
  Pixels want = before;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      want.argb[static_cast<size_t>(y + j) * want.width + x + i] = Inverted(source.At(sx + i, sy + j));
  return want;
}

struct ReferenceCase {
  std::string name;
  int type = 0;
  std::string source, dest;
  std::vector<std::string> args;
};

inline std::vector<ReferenceCase> ReadCases() {
  std::vector<ReferenceCase> cases;
  std::ifstream in(TestSupport::SourceFolder().substr(2) + "/tests/fixtures/image/filters/cases.txt");
  std::string line, expected;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    ReferenceCase c;
    if (!(words >> c.name >> c.type >> c.source >> c.dest >> expected)) continue;
    for (std::string arg; words >> arg;) c.args.push_back(arg);
    cases.push_back(c);
  }
  return cases;
}

// Per-channel tolerance of each colour filter type against software.
inline int Tolerance(int type) {
  const int base = type >= FilterType_PremultipliedFirst ? type - 18 : type;
  switch (base) {
    case FilterType_Invert:
    case FilterType_Replacement:
      return 0;
    case FilterType_PremultipliedAlpha:
    case FilterType_InterpolatedAlpha:
    case FilterType_YuvToRgb:
    case FilterType_YuvToRgbUv:
    case FilterType_YuvToRgbAlpha:
    case FilterType_YuvToRgbUvAlpha:
      return 1;
    default:
      return 2;
  }
}

// The YUV conversions without a UV graph (types 13 and 15) run on the hardware only: each pixel
// carries its own chroma, U in green and V in red beside Y in blue. Their software reference is
// the conversion with a UV graph (types 14 and 16) whose UV graph is that chroma at the source's
// size: U in blue, V in green.
inline bool TakesOwnChroma(int type) { return type == FilterType_YuvToRgb || type == FilterType_YuvToRgbAlpha; }
inline int WithUvGraph(int type) {
  return type == FilterType_YuvToRgb ? FilterType_YuvToRgbUv
                                     : type == FilterType_YuvToRgbAlpha ? FilterType_YuvToRgbUvAlpha : type;
}
inline Pixels OwnChroma(const Pixels& source) {
  Pixels uv = source;
  for (uint32_t& pixel : uv.argb) pixel = 0xFF000000u | ((pixel >> 16) & 0xFF) << 8 | ((pixel >> 8) & 0xFF);
  return uv;
}

// The software filters' luminance (12-bit) of a pixel, straight colour for the premultiplied types.
inline int Luma12(uint32_t argb, bool premultiplied) {
  int red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
  const int alpha = argb >> 24;
  if (premultiplied) {
    auto straight = [&](int v) { return alpha == 0 ? 0 : std::min(255, v * 255 / alpha); };
    red = straight(red);
    green = straight(green);
    blue = straight(blue);
  }
  return Filter_Luma12(red, green, blue);
}

// The luminance limit a threshold filter compares with, or -1 for the other filters.
inline int ThresholdLimit(const ReferenceCase& c) {
  const int base = c.type >= FilterType_PremultipliedFirst ? c.type - 18 : c.type;
  if (base == FilterType_BrightClip) return std::stoi(c.args[1]) * 4096;
  if (base == FilterType_TwoColor) return std::stoi(c.args[0]) * 4096;
  return -1;
}

// Where the passes of a one-pass filter read and draw, shown by the invert filter: in place,
// into drawable and undrawable graphs, from derived and split graphs, between positions and into
// the draw screen. Each case runs the filter and gives the result and what it must be.
struct PassCase {
  const char* name;
  std::function<void(Pixels* got, Pixels* want)> run;
};

inline std::vector<PassCase> InvertPassCases() {
  const Pixels pattern = Pattern(100, 60);
  const Pixels plain = Solid(100, 60, 0x80402010);
  return {
      {"in place",
       [=](Pixels* got, Pixels* want) {
         const int graph = MakeGraph(pattern);
         EXPECT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
         *got = ReadGraph(graph);
         *want = InvertedInto(pattern, pattern, 0, 0, 100, 60, 0, 0);
       }},
      {"in place to another position",
       [=](Pixels* got, Pixels* want) {
         const int graph = MakeGraph(pattern);
         EXPECT_EQ(Filter_ApplyRectBlt(graph, graph, 0, 0, 50, 30, 40, 20, FilterType_Invert), 0);
         *got = ReadGraph(graph);
         *want = InvertedInto(pattern, pattern, 0, 0, 50, 30, 40, 20);
       }},
      {"into another drawable graph",
       [=](Pixels* got, Pixels* want) {
         const int source = MakeGraph(pattern), dest = MakeDrawableGraph(plain);
         EXPECT_EQ(Filter_ApplyBlt(source, dest, FilterType_Invert), 0);
         *got = ReadGraph(dest);
         *want = InvertedInto(plain, pattern, 0, 0, 100, 60, 0, 0);
       }},
      {"into an undrawable graph",
       [=](Pixels* got, Pixels* want) {
         const int source = MakeGraph(pattern), dest = MakeGraph(plain);
         EXPECT_EQ(Filter_ApplyBlt(source, dest, FilterType_Invert), 0);
         *got = ReadGraph(dest);
         *want = InvertedInto(plain, pattern, 0, 0, 100, 60, 0, 0);
       }},
      {"from a drawable graph into itself",
       [=](Pixels* got, Pixels* want) {
         const int graph = MakeDrawableGraph(pattern);
         EXPECT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
         *got = ReadGraph(graph);
         *want = InvertedInto(pattern, pattern, 0, 0, 100, 60, 0, 0);
       }},
      {"from a derived graph not at its texture's origin",
       [=](Pixels* got, Pixels* want) {
         const int base = MakeGraph(pattern);
         const int derived = GraphHandle_DeriveRect(10, 5, 40, 30, base);
         const Pixels small = Solid(40, 30, 0x80402010);
         const int dest = MakeGraph(small);
         EXPECT_EQ(Filter_ApplyBlt(derived, dest, FilterType_Invert), 0);
         *got = ReadGraph(dest);
         *want = InvertedInto(small, pattern, 10, 5, 40, 30, 0, 0);
       }},
      {"from a graph split into pieces",
       [=](Pixels* got, Pixels* want) {
         const int dest = MakeGraph(plain);
         TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
         caps.maxTextureSize = 64;
         TestSupport::SetGraphicsCapsOverride(&caps);
         const int source = MakeGraph(pattern);
         TestSupport::SetGraphicsCapsOverride(nullptr);
         ASSERT_GT(GraphHandle_GetRecord(source, 0)->drawPieceCount, 1);
         EXPECT_EQ(Filter_ApplyBlt(source, dest, FilterType_Invert), 0);
         *got = ReadGraph(dest);
         *want = InvertedInto(plain, pattern, 0, 0, 100, 60, 0, 0);
       }},
      {"source and destination positions that differ",
       [=](Pixels* got, Pixels* want) {
         const int source = MakeGraph(pattern), dest = MakeGraph(plain);
         EXPECT_EQ(Filter_ApplyRectBlt(source, dest, 10, 5, 60, 45, 30, 12, FilterType_Invert), 0);
         *got = ReadGraph(dest);
         *want = InvertedInto(plain, pattern, 10, 5, 50, 40, 30, 12);
       }},
      {"into the draw screen",
       [=](Pixels* got, Pixels* want) {
         const int source = MakeGraph(pattern);
         EXPECT_EQ(DrawScreen_ClearAll(), 0);
         EXPECT_EQ(Filter_ApplyRectBlt(source, kFilterDrawScreen, 0, 0, 100, 60, 20, 10, FilterType_Invert), 0);
         BASEIMAGE screen{};
         const IntRect rect = {20, 10, 120, 70};
         ASSERT_EQ(GraphImage_ReadRectToBaseImage(kFilterDrawScreen, &screen, &rect), 0);
         *got = FromImage(screen);
         BaseImage_Free(&screen);
         *want = InvertedInto(plain, pattern, 0, 0, 100, 60, 0, 0);
         // The screen keeps no alpha: colours are compared.
         for (uint32_t& pixel : got->argb) pixel |= 0xFF000000u;
         for (uint32_t& pixel : want->argb) pixel |= 0xFF000000u;
       }},
  };
}

}  // namespace FilterTestSupport
