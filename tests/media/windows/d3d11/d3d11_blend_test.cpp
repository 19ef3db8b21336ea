// Graph blends on the real Direct3D 11 device under Wine, against the software blends run on the
// same inputs: every case of the blend fixtures (each saved side by side, software left and
// Direct3D 11 right, as blend_results\side_by_side\<case>.png), blend positions and areas that
// differ from the source rectangle, the RGBA mix's swapped selections, exact edge values and the
// RGBA mix without the back end's code table.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/image/graph_blend.h"
#include "media/image/graph_filter.h"
#include "media/image/rgba_mix_shader.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "tests/media/image/filter_test_support.h"
#include "tests/support/source_folder.h"

namespace {

using namespace DiVod;
using namespace FilterTestSupport;

using D3D11Blend = D3D11FilterSession;

struct Blend {
  int type = 0, ratio = 0;
  std::vector<int> selectors;
};

struct Area {
  int x1, y1, x2, y2, blendX, blendY, useBlendPos, blendX2, blendY2, useBlendEnd, destX, destY;
};

// The blend of the rectangle into the destination graph made from `dest`, on Direct3D 11
// (hardware 1) or in software; the destination's pixels afterwards.
Pixels RunBlend(int hardware, const Pixels& source, const Pixels& blend, const Pixels& dest, const Blend& b,
                const Area& a) {
  g_GraphicsSystem.shaderSupport = hardware;
  const int s = MakeGraph(source), bl = MakeGraph(blend), d = MakeGraph(dest);
  std::vector<int> selectors = b.selectors;
  selectors.resize(4, 0);
  EXPECT_EQ(Filter_Dispatch(1, s, bl, d, b.ratio, b.type, a.x1, a.y1, a.x2, a.y2, a.blendX, a.blendY,
                            a.useBlendPos, a.blendX2, a.blendY2, a.useBlendEnd, a.destX, a.destY,
                            selectors[0], selectors[1], selectors[2], selectors[3]),
            0);
  const Pixels out = ReadGraph(d);
  for (int graph : {s, bl, d}) GraphHandle_Delete(graph);
  g_GraphicsSystem.shaderSupport = 1;
  return out;
}

Area Whole(const Pixels& source) { return {0, 0, source.width, source.height, 0, 0, 0, 0, 0, 0, 0, 0}; }

int BlendChannelDifference(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift < 32; shift += 8)
    largest = std::max(
        largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return largest;
}

// The largest channel difference, and the first pixel beyond the tolerance in `first`.
int BlendLargestDifference(const Pixels& got, const Pixels& want, int tolerance, std::string* first) {
  if (got.width != want.width || got.height != want.height) {
    *first = "size differs";
    return 256;
  }
  int largest = 0;
  for (int y = 0; y < got.height; ++y) {
    for (int x = 0; x < got.width; ++x) {
      const int difference = BlendChannelDifference(got.At(x, y), want.At(x, y));
      if (difference > tolerance && first->empty()) {
        std::ostringstream out;
        out << "(" << x << "," << y << ") " << std::hex << got.At(x, y) << " software " << want.At(x, y);
        *first = out.str();
      }
      largest = std::max(largest, difference);
    }
  }
  return largest;
}

// Soft light takes a power per channel, which the shader's precision may move by one more step.
int BlendTolerance(int type) {
  return type == BlendType_SoftLight || type == BlendType_PremultipliedFirst + BlendType_SoftLight ? 3 : 2;
}

Pixels SideBySide(const Pixels& left, const Pixels& right) {
  Pixels both = Solid(left.width + right.width, std::max(left.height, right.height), 0);
  for (int y = 0; y < left.height; ++y)
    for (int x = 0; x < left.width; ++x) both.argb[static_cast<size_t>(y) * both.width + x] = left.At(x, y);
  for (int y = 0; y < right.height; ++y)
    for (int x = 0; x < right.width; ++x)
      both.argb[static_cast<size_t>(y) * both.width + left.width + x] = right.At(x, y);
  return both;
}

struct FixtureCase {
  std::string name;
  Blend blend;
  std::string source, blendImage, dest;
};

std::vector<FixtureCase> ReadFixtureCases() {
  std::vector<FixtureCase> cases;
  std::ifstream in(TestSupport::SourceFolder().substr(2) + "/tests/fixtures/image/blends/cases.txt");
  std::string line, expected;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    FixtureCase c;
    if (!(words >> c.name >> c.blend.type >> c.blend.ratio >> c.source >> c.blendImage >> c.dest >> expected))
      continue;
    for (int selector; words >> selector;) c.blend.selectors.push_back(selector);
    cases.push_back(c);
  }
  return cases;
}

TEST_F(D3D11Blend, EveryFixtureCaseMatchesTheSoftwareBlend) {
  std::map<std::string, Pixels> images;
  auto image = [&](const std::string& name) -> const Pixels& {
    auto found = images.find(name);
    if (found == images.end()) found = images.emplace(name, LoadFixtureImage("blends", name)).first;
    return found->second;
  };
  const std::vector<FixtureCase> cases = ReadFixtureCases();
  ASSERT_GE(cases.size(), 100u) << "cases.txt read";
  std::vector<bool> typesSeen(kBlendTypeCount, false);
  for (const FixtureCase& c : cases) {
    const Pixels& source = image(c.source);
    const Pixels software = RunBlend(0, source, image(c.blendImage), image(c.dest), c.blend, Whole(source));
    const Pixels hardware = RunBlend(1, source, image(c.blendImage), image(c.dest), c.blend, Whole(source));
    std::string first;
    const int largest = BlendLargestDifference(hardware, software, BlendTolerance(c.blend.type), &first);
    std::cout << "largest difference " << c.name << ": " << largest << "\n";
    EXPECT_LE(largest, BlendTolerance(c.blend.type)) << c.name << " first " << first;
    const int both = MakeGraph(SideBySide(software, hardware));
    EXPECT_EQ(SaveGraphPng(both, L"blend_results\\side_by_side", c.name), 0) << c.name;
    GraphHandle_Delete(both);
    typesSeen[c.blend.type] = true;
  }
  for (int type = 0; type < kBlendTypeCount; ++type) EXPECT_TRUE(typesSeen[type]) << "blend type " << type;
}

// A pattern whose every pixel differs, alpha too.
Pixels BlendPattern(int width, int height, int seed) {
  Pixels p = Solid(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.argb[static_cast<size_t>(y) * width + x] =
          static_cast<uint32_t>((x * 11 + y * 3 + seed) % 256) << 24 |
          static_cast<uint32_t>((x * 7 + seed) % 256) << 16 |
          static_cast<uint32_t>((y * 5 + seed * 3) % 256) << 8 | static_cast<uint32_t>((x * y + seed) % 256);
  return p;
}

// The blend graph as the software blend must see it to match a hardware blend at the area: the
// area's pixels laid over the source rectangle (nearest pixel where the area has another size).
Pixels BlendAsSoftwareReadsIt(const Pixels& blend, const Pixels& source, const Area& a) {
  Pixels moved = Solid(source.width, source.height, 0);
  const int w = a.x2 - a.x1, h = a.y2 - a.y1;
  const int areaW = a.useBlendEnd ? a.blendX2 - a.blendX : w,
            areaH = a.useBlendEnd ? a.blendY2 - a.blendY : h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      moved.argb[static_cast<size_t>(a.y1 + y) * moved.width + a.x1 + x] =
          blend.At(a.blendX + x * areaW / w, a.blendY + y * areaH / h);
  return moved;
}

TEST_F(D3D11Blend, BlendPositionsAndAreasAreReadWhereTheJobSays) {
  const Pixels source = BlendPattern(40, 30, 0), blend = BlendPattern(64, 48, 90),
               dest = Solid(50, 40, 0x11223344);
  struct Case {
    const char* what;
    Area area;
    int pointSampling;
  };
  // clang-format off
  const Case cases[] = {
      {"blend position inside a larger blend graph", {5, 4, 30, 24, 17, 9, 1, 0, 0, 0, 5, 4}, 0},
      {"the rectangle put elsewhere in the destination", {0, 0, 20, 16, 40, 30, 1, 0, 0, 0, 27, 21}, 0},
      {"a blend area of the rectangle's size", {3, 2, 23, 18, 10, 20, 1, 30, 36, 1, 3, 2}, 0},
      {"a blend area half the rectangle's size, point sampled", {2, 2, 34, 26, 8, 6, 1, 24, 18, 1, 10, 12}, 1},
  };
  // clang-format on
  const Blend blends[] = {{BlendType_Overlay, 200, {}},
                          {BlendType_NormalAlpha, 255, {}},
                          {BlendType_PremultipliedFirst + BlendType_AddAlpha, 128, {}},
                          {BlendType_RgbaMix, 0, {2, 6, 0, 7}}};
  for (const Case& c : cases) {
    FilterOption_PointSampling = c.pointSampling;
    const Pixels moved = BlendAsSoftwareReadsIt(blend, source, c.area);
    Area softwareArea = c.area;
    softwareArea.useBlendPos = softwareArea.useBlendEnd = 0;
    for (const Blend& b : blends) {
      const Pixels hardware = RunBlend(1, source, blend, dest, b, c.area);
      const Pixels software = RunBlend(0, source, moved, dest, b, softwareArea);
      std::string first;
      EXPECT_LE(BlendLargestDifference(hardware, software, BlendTolerance(b.type), &first),
                BlendTolerance(b.type))
          << c.what << ", type " << b.type << " first " << first;
    }
  }
}

// A selection whose shader reads the two graphs exchanged gives what its mirror image gives with
// the graphs exchanged, and what the software blend gives; the generic family too.
TEST_F(D3D11Blend, SwappedSelectionsEqualTheirMirrorImages) {
  const Pixels first = BlendPattern(33, 21, 7), second = BlendPattern(33, 21, 150), dest = Solid(33, 21, 0);
  const std::vector<std::vector<int>> selections = {{4, 5, 6, 7}, {6, 6, 6, 0}, {4, 5, 6, 1}, {0, 1, 2, 5},
                                                    {2, 2, 2, 7}, {5, 5, 5, 3}, {7, 0, 5, 2}, {3, 3, 3, 4},
                                                    {0, 1, 2, 3}, {2, 1, 0, 3}, {7, 7, 4, 6}};
  for (const std::vector<int>& selectors : selections) {
    std::vector<int> mirror;
    for (int selector : selectors) mirror.push_back(RgbaMix_MirrorSelector(selector));
    for (int type : {BlendType_RgbaMix, BlendType_RgbaMixPremultiplied}) {
      const Blend b{type, 128, selectors}, mirrored{type, 128, mirror};
      const Pixels software = RunBlend(0, first, second, dest, b, Whole(first));
      const Pixels hardware = RunBlend(1, first, second, dest, b, Whole(first));
      const Pixels exchanged = RunBlend(1, second, first, dest, mirrored, Whole(first));
      const std::string what = "selectors " + std::to_string(selectors[0]) + std::to_string(selectors[1]) +
                               std::to_string(selectors[2]) + std::to_string(selectors[3]) + " type " +
                               std::to_string(type);
      EXPECT_EQ(Differences(hardware, software), "") << what;
      EXPECT_EQ(Differences(exchanged, software), "") << what << ", mirror image";
    }
  }
}

TEST_F(D3D11Blend, EdgeValuesAreExact) {
  for (const BlendEdgeCase& c : BlendEdgeCases()) {
    const Pixels out = RunBlend(1, Solid(3, 2, c.source), Solid(3, 2, c.blend), Solid(3, 2, 0x11223344),
                                Blend{c.type, c.ratio, c.selectors}, Whole(Solid(3, 2, 0)));
    ASSERT_EQ(out.argb.size(), 6u) << c.what;
    EXPECT_EQ(out.At(2, 1), c.expected) << c.what << std::hex << " got " << out.At(2, 1);
  }
}

// Without the back end's code table a selection of four source channels draws nothing and is
// still reported done; the named and generic families are not affected.
TEST_F(D3D11Blend, WithoutTheCodeTableFourSourceChannelsDrawNothing) {
  ASSERT_EQ(g_D3D11RgbaMixCodesPresent, 1);
  const Pixels source = BlendPattern(8, 6, 3), blend = BlendPattern(8, 6, 99), dest = Solid(8, 6, 0x11223344);
  Filter_ResetShaderHandles();
  g_D3D11RgbaMixCodesPresent = 0;
  EXPECT_EQ(
      Differences(RunBlend(1, source, blend, dest, Blend{BlendType_RgbaMix, 0, {0, 1, 2, 3}}, Whole(source)),
                  dest),
      "");
  EXPECT_EQ(FilterShaderCache[180], -1);
  EXPECT_EQ(
      Differences(RunBlend(1, source, blend, dest, Blend{BlendType_RgbaMix, 0, {0, 1, 2, 5}}, Whole(source)),
                  RunBlend(0, source, blend, dest, Blend{BlendType_RgbaMix, 0, {0, 1, 2, 5}}, Whole(source))),
      "");
  g_D3D11RgbaMixCodesPresent = 1;
  EXPECT_EQ(
      Differences(RunBlend(1, source, blend, dest, Blend{BlendType_RgbaMix, 0, {0, 1, 2, 3}}, Whole(source)),
                  source),
      "");
  EXPECT_GE(FilterShaderCache[180], 0);
}

// Blending into the blend graph itself, and in place, reads each graph before the result lands,
// drawable graphs included.
TEST_F(D3D11Blend, BlendingIntoTheBlendGraphOrTheSource) {
  const Pixels sourcePixels = BlendPattern(20, 12, 5), blendPixels = BlendPattern(20, 12, 200);
  const Pixels want = RunBlend(0, sourcePixels, blendPixels, Solid(20, 12, 0),
                               Blend{BlendType_Screen, 180, {}}, Whole(sourcePixels));
  for (int into : {0, 1}) {
    const int s = MakeDrawableGraph(sourcePixels), b = MakeDrawableGraph(blendPixels);
    ASSERT_TRUE(s >= 0 && b >= 0);
    const int dest = into == 0 ? s : b;
    ASSERT_EQ(Filter_Dispatch(1, s, b, dest, 180, BlendType_Screen, 0, 0, 20, 12, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    std::string first;
    EXPECT_LE(BlendLargestDifference(ReadGraph(dest), want, 2, &first), 2)
        << (into ? "into the blend graph" : "in place") << " first " << first;
    GraphHandle_Delete(s);
    GraphHandle_Delete(b);
  }
}

}  // namespace
