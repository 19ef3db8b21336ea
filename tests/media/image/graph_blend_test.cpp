// Graph blends: every blend type and RGBA-mix selection against the numpy reference of
// make_blend_fixtures.py (on the software renderer and with Direct3D 11 reported without shader
// support), then the formulas' edge values, where the blend graph is read, and
// the refusals.
#include "media/image/graph_blend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/base/log.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/image/graph_filter.h"
#include "media/image/rgba_mix_shader.h"
#include "tests/media/graphics/graph_load_support.h"
#include "tests/media/image/filter_test_support.h"
#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

namespace {

using namespace DiVod;
using namespace FilterTestSupport;

// One line of cases.txt: the images are file names within the blends fixture folder, and the
// selectors stay empty for types that take none.
struct BlendCase {
  std::string name;
  int type = 0, ratio = 0;
  std::string source, blend, dest, expected;
  std::vector<int> selectors;
};

// Returns an empty list when the file cannot be opened; RunReferenceTable turns that into a
// failure by asking for at least 100 cases.
std::vector<BlendCase> ReadBlendCases() {
  std::vector<BlendCase> cases;
  std::ifstream in(TestSupport::SourceFolder().substr(2) + "/tests/fixtures/image/blends/cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    BlendCase c;
    // A line that lacks one of the seven fields, or has no number where type or ratio belongs, is
    // skipped, which lets blank lines stand in the table.
    if (!(words >> c.name >> c.type >> c.ratio >> c.source >> c.blend >> c.dest >> c.expected)) continue;
    // Whatever integers follow the seventh field are the selectors; reading stops at the end of
    // the line or at the first word that is not a number.
    for (int selector; words >> selector;) c.selectors.push_back(selector);
    cases.push_back(c);
  }
  return cases;
}

// A blend of the whole source into the destination at (0, 0); selectors for the RGBA mix.
int BlendWhole(int source, int blend, int dest, int ratio, int type, std::vector<int> selectors = {}) {
  int width = 0, height = 0;
  GraphHandle_GetSize(source, &width, &height);
  // The four selectors are always passed on, so a short or empty list is filled up with zeros
  // before it is indexed.
  selectors.resize(4, 0);
  return Filter_Dispatch(1, source, blend, dest, ratio, type, 0, 0, width, height, 0, 0, 0, 0, 0, 0, 0, 0,
                         selectors[0], selectors[1], selectors[2], selectors[3]);
}

// One pixel through a blend into a 1 x 1 destination holding 0x11223344.
uint32_t BlendPixel(uint32_t source, uint32_t blend, int ratio, int type, std::vector<int> selectors = {}) {
  const int s = MakeGraph(Solid(1, 1, source));
  const int b = MakeGraph(Solid(1, 1, blend));
  const int d = MakeGraph(Solid(1, 1, 0x11223344));
  // The result is not checked here. A blend that draws nothing leaves 0x11223344 in the
  // destination, and a failed read gives 0xDEADBEEF, so a caller that expects neither value sees
  // both failures as a wrong pixel.
  BlendWhole(s, b, d, ratio, type, selectors);
  const Pixels out = ReadGraph(d);
  GraphHandle_Delete(s);
  GraphHandle_Delete(b);
  GraphHandle_Delete(d);
  return out.argb.empty() ? 0xDEADBEEF : out.argb[0];
}

// The cases share one start on the software renderer; each gives back its graphs and the API
// and shader support it made the library report.
class GraphBlend : public GraphLoadSupport::SharedGraphicsSession {
 protected:
  // The reported API and shader support are put back first, so that the base class cleans up under
  // the renderer the session was started with.
  void TearDown() override {
    g_GraphicsApiType = GraphicsApi_None;
    g_GraphicsSystem.shaderSupport = 0;
    GraphLoadSupport::SharedGraphicsSession::TearDown();
  }

  // Runs every case of the reference table and compares exactly; each result is also written as
  // blend_results\<folder>\<case>.png beside the test program, one folder per API side by side.
  void RunReferenceTable(const char* what, const wchar_t* folder) {
    const std::wstring results = std::wstring(L"blend_results\\") + folder;
    const std::vector<BlendCase> cases = ReadBlendCases();
    ASSERT_GE(cases.size(), 100u) << "cases.txt read";
    std::map<std::string, Pixels> images;
    // Loads each fixture once and hands out a reference into the map. The references stay valid
    // while further images are added, because std::map does not move its elements; a container
    // that relocates them would break this. A failed load is kept as an empty picture.
    auto image = [&](const std::string& name) -> const Pixels& {
      auto found = images.find(name);
      if (found == images.end()) found = images.emplace(name, LoadFixtureImage("blends", name)).first;
      return found->second;
    };
    for (const BlendCase& c : cases) {
      const int source = MakeGraph(image(c.source));
      const int blend = MakeGraph(image(c.blend));
      const int dest = MakeGraph(image(c.dest));
      ASSERT_TRUE(source >= 0 && blend >= 0 && dest >= 0) << c.name;
      EXPECT_EQ(BlendWhole(source, blend, dest, c.ratio, c.type, c.selectors), 0) << what << " " << c.name;
      // Differences returns an empty string only when the sizes and all pixels agree, alpha
      // included, so there is no tolerance here. An expected image that failed to load shows up as
      // a size difference.
      EXPECT_EQ(Differences(ReadGraph(dest), image(c.expected)), "") << what << " " << c.name;
      EXPECT_EQ(SaveGraphPng(dest, results, c.name), 0) << c.name;
      GraphHandle_Delete(source);
      GraphHandle_Delete(blend);
      GraphHandle_Delete(dest);
    }
  }
};

TEST_F(GraphBlend, EveryTypeMatchesTheReferenceInSoftware) { RunReferenceTable("software", L"software"); }

// Direct3D 11 has a shader for every blend type, but a device without shader support blends in
// software.
TEST_F(GraphBlend, EveryTypeMatchesTheReferenceOnDirect3D11WithoutShaderSupport) {
  // Only what the library reports is changed; the session underneath is still the one started in
  // software.
  g_GraphicsApiType = GraphicsApi_D3D11;
  g_GraphicsSystem.shaderSupport = 0;
  RunReferenceTable("Direct3D 11", L"d3d11");
}

TEST_F(GraphBlend, BlendResultsAtTheEdges) {
  // Filter_BlendResult works on one channel, before ratio and alpha come in. The expected values
  // pin down rounding and branch limits: (255 x 255) >> 8 is 254, not 255, and (2 x 200 x 127) >>
  // 8 is 198. Overlay changes formula between source values 127 and 128, hard light between the
  // same blend values. Types without a result per channel give -1, which lies outside the 0 to 255
  // of a channel.
  struct Case {
    const char* what;
    int type, source, blend, expected;
  };
  // clang-format off
  const Case cases[] = {
      {"multiple of 255 and 255 gives 254", BlendType_Multiple, 255, 255, 254},
      {"screen of 0 and 0 gives 1", BlendType_Screen, 0, 0, 1},
      {"screen of 255 and 255 gives 255", BlendType_Screen, 255, 255, 255},
      {"difference has no absolute value", BlendType_Difference, 10, 200, 0},
      {"difference of a brighter source", BlendType_Difference, 200, 10, 190},
      {"dodge with a white blend gives 255", BlendType_Dodge, 0, 255, 255},
      {"dodge is capped at 255", BlendType_Dodge, 100, 155, 255},
      {"dodge below the cap", BlendType_Dodge, 50, 155, 128},
      {"burn of black on black gives 0", BlendType_Burn, 0, 0, 0},
      {"burn of white keeps 255", BlendType_Burn, 255, 0, 255},
      {"burn truncates towards zero", BlendType_Burn, 128, 255, 128},
      {"burn just below white", BlendType_Burn, 254, 2, 170},
      {"overlay at 127 over black gives 0", BlendType_Overlay, 127, 0, 0},
      {"overlay at 128 over black gives 1", BlendType_Overlay, 128, 0, 1},
      {"overlay of white on white", BlendType_Overlay, 255, 255, 255},
      {"hard light tests the blend: 127", BlendType_HardLight, 200, 127, 198},
      {"hard light tests the blend: 128", BlendType_HardLight, 0, 128, 1},
      {"exclusion of white and white gives 1", BlendType_Exclusion, 255, 255, 1},
      {"exclusion of black and white", BlendType_Exclusion, 0, 255, 255},
      {"soft light keeps black", BlendType_SoftLight, 0, 77, 0},
      {"soft light keeps white", BlendType_SoftLight, 255, 200, 255},
      {"soft light of a mid blend keeps the source", BlendType_SoftLight, 100, 128, 100},
      {"soft light of a dark blend darkens", BlendType_SoftLight, 100, 60, 60},
      {"darken", BlendType_Darken, 90, 40, 40},
      {"lighten", BlendType_Lighten, 90, 40, 90},
      {"add saturates", BlendType_Add, 200, 100, 255},
      {"normal is the blend", BlendType_Normal, 3, 250, 250},
      {"the RGBA mix has no result", BlendType_RgbaMix, 3, 250, -1},
      {"alpha types have no colour result", BlendType_NormalAlpha, 3, 250, -1},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(Filter_BlendResult(c.type, c.source, c.blend), c.expected) << c.what;
}

// Every (S, Bl) pair of every colour type (red and green of the source against red and inverted
// green of the blend, under blend alphas that vary over the image) follows
// S + (((F - S) x b x Ab) >> 16): the loops four pixels at a time and their scalar tails alike.
TEST_F(GraphBlend, EveryChannelPairFollowsTheWeighting) {
  // Across 256 x 256 pixels, red pairs x with y, green pairs x with 255 - y and blue pairs y with
  // x, so each channel meets all 65536 combinations of source and blend value. The alpha pattern
  // changes from pixel to pixel, which gives neighbours different weights.
  Pixels source = Solid(256, 256, 0), blend = Solid(256, 256, 0);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const uint32_t alpha = static_cast<uint32_t>((x * 7 + y * 13) & 255);
      source.argb[static_cast<size_t>(y) * 256 + x] = 0xFF000000u | static_cast<uint32_t>(x) << 16 |
                                                      static_cast<uint32_t>(x) << 8 |
                                                      static_cast<uint32_t>(y);
      blend.argb[static_cast<size_t>(y) * 256 + x] = alpha << 24 | static_cast<uint32_t>(y) << 16 |
                                                     static_cast<uint32_t>(255 - y) << 8 |
                                                     static_cast<uint32_t>(x);
    }
  }
  const int sourceGraph = MakeGraph(source), blendGraph = MakeGraph(blend);
  for (int type : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) {
    for (int ratio : {255, 128, 1}) {
      // The ratio becomes a weight out of 256 with the fraction dropped: 255 gives 256, 128 gives
      // 128 (from about 128.5) and 1 gives 1. The test has to convert it this way to predict exact
      // bytes.
      const int b = static_cast<int>(static_cast<float>(ratio) / 255.0f * 256.0);
      // The destination starts with alpha 0, while the expected pixels have alpha 255, so the
      // source's alpha must be carried over.
      const int dest = MakeGraph(Solid(256, 256, 0));
      ASSERT_EQ(BlendWhole(sourceGraph, blendGraph, dest, ratio, type), 0);
      const Pixels out = ReadGraph(dest);
      int wrong = 0;
      // Both loops stop after three wrong pixels, so one broken formula does not report up to
      // 65536 failures for each type and ratio.
      for (int y = 0; y < 256 && wrong < 3; ++y) {
        for (int x = 0; x < 256 && wrong < 3; ++x) {
          const int k = b * ((x * 7 + y * 13) & 255);
          // The largest weight is 256 x 255 = 65280, just below 65536, and the shift rounds down.
          // Moving from 16 up to 128 therefore adds (112 x 65280) >> 16 = 111 and stops at 127,
          // while moving from 128 down to 16 subtracts the full 112. Dividing by 65536 instead
          // would round negative steps towards zero and miss by one.
          auto moved = [&](int s, int bl) { return s + (((Filter_BlendResult(type, s, bl) - s) * k) >> 16); };
          const uint32_t want = 0xFF000000u | static_cast<uint32_t>(moved(x, y)) << 16 |
                                static_cast<uint32_t>(moved(x, 255 - y)) << 8 |
                                static_cast<uint32_t>(moved(y, x));
          if (out.At(x, y) != want) {
            ++wrong;
            ADD_FAILURE() << "type " << type << " ratio " << ratio << " at (" << x << "," << y << ") got "
                          << std::hex << out.At(x, y) << " wanted " << want;
          }
        }
      }
      GraphHandle_Delete(dest);
    }
  }
  GraphHandle_Delete(sourceGraph);
  GraphHandle_Delete(blendGraph);
}

TEST_F(GraphBlend, PixelValuesAtTheEdges) {
  for (const BlendEdgeCase& c : BlendEdgeCases()) {
    // The second BlendPixel call is evaluated only when the comparison fails, as part of the
    // message; it repeats the blend to show the result in hexadecimal.
    EXPECT_EQ(BlendPixel(c.source, c.blend, c.ratio, c.type, c.selectors), c.expected)
        << c.what << std::hex << " got " << BlendPixel(c.source, c.blend, c.ratio, c.type, c.selectors);
  }
}

// An opaque pattern whose every pixel differs.
Pixels BlendPattern(int width, int height, int seed) {
  // Red depends on x alone and green on y alone, so a pixel tells its own position. Steps of 7 and
  // 5 repeat only after 256 columns or rows, which is the limit for the sizes used. The seed
  // shifts both channels to set two patterns apart.
  Pixels p = Solid(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.argb[static_cast<size_t>(y) * width + x] = 0xFF000000u |
                                                   static_cast<uint32_t>((x * 7 + seed) % 256) << 16 |
                                                   static_cast<uint32_t>((y * 5 + seed) % 256) << 8 | 0x40;
  return p;
}

// The darken blend of two patterns, pixel by pixel: the smaller of each channel.
uint32_t Darker(uint32_t a, uint32_t b) {
  // Alpha comes from the first argument, as the colour types keep the source's alpha. The plain
  // minimum is exact only for opaque blends at ratio 255: a darkening step is rounded down and so
  // reaches the blend value in full.
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    out |= (shift == 24 ? x : (x < y ? x : y)) << shift;
  }
  return out;
}

TEST_F(GraphBlend, TheBlendGraphIsReadAtTheSourceRectangle) {
  struct Case {
    const char* what;
    // x2 and y2 lie one past the last pixel: 2, 1 to 6, 4 is a rectangle 4 wide and 3 high.
    int x1, y1, x2, y2, blendX, blendY, useBlendPos, destX, destY;
    // The source rectangle actually blended and where it lands.
    int fromX, fromY, width, height, toX, toY;
  };
  // clang-format off
  const Case cases[] = {
      {"a blend position does not move the software read", 2, 1, 6, 4, 9, 7, 1, 0, 0, 2, 1, 4, 3, 0, 0},
      {"a rectangle put elsewhere", 1, 1, 5, 5, 0, 0, 0, 6, 3, 1, 1, 4, 4, 6, 3},
      {"a negative left edge is clipped", -3, 0, 4, 2, 0, 0, 0, 0, 0, 0, 0, 4, 2, 3, 0},
      {"a negative destination clips the source", 0, 0, 6, 3, 0, 0, 0, -2, 0, 2, 0, 4, 3, 0, 0},
      {"a destination smaller than the rectangle", 0, 0, 12, 10, 0, 0, 0, 7, 5, 0, 0, 5, 5, 7, 5},
  };
  // clang-format on
  const Pixels sourcePixels = BlendPattern(12, 10, 0), blendPixels = BlendPattern(12, 10, 100);
  const Pixels before = Solid(12, 10, 0x11223344);
  for (const Case& c : cases) {
    const int source = MakeGraph(sourcePixels);
    const int blend = MakeGraph(blendPixels);
    const int dest = MakeGraph(before);
    ASSERT_EQ(Filter_Dispatch(1, source, blend, dest, 255, BlendType_Darken, c.x1, c.y1, c.x2, c.y2, c.blendX,
                              c.blendY, c.useBlendPos, 0, 0, 0, c.destX, c.destY),
              0)
        << c.what;
    // The expected picture starts as the untouched destination, so drawing outside the landing
    // area fails too. For the negative left edge, columns -3 to -1 are dropped: 4 columns from
    // source x 0 land at x 3, not at 0. For destination x -2 the first two source columns are
    // lost, so reading starts at x 2 and 4 of the 6 columns remain.
    Pixels want = before;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        want.argb[static_cast<size_t>(c.toY + y) * want.width + c.toX + x] =
            Darker(sourcePixels.At(c.fromX + x, c.fromY + y), blendPixels.At(c.fromX + x, c.fromY + y));
      }
    }
    EXPECT_EQ(Differences(ReadGraph(dest), want), "") << c.what;
    GraphHandle_Delete(source);
    GraphHandle_Delete(blend);
    GraphHandle_Delete(dest);
  }
}

// The blend graph is read at the source rectangle's place: where that lies outside it, the body
// cannot have its work images, logs through the dispatcher and leaves the destination alone.
TEST_F(GraphBlend, ABlendGraphSmallerThanTheRectangleLeavesTheDestination) {
  TestSupport::ScratchFolder folder(L"graph_blend_test");
  // The log goes to a folder of this test's own, so the message searched for below can only come
  // from this blend.
  Log_SetFolder(folder.path().c_str());
  const int source = MakeGraph(Solid(8, 8, 0xFF808080));
  const int blend = MakeGraph(Solid(4, 4, 0xFF000000));
  const int dest = MakeGraph(Solid(8, 8, 0x11223344));
  EXPECT_EQ(BlendWhole(source, blend, dest, 255, BlendType_Darken), 0)
      << "a body's failure is not the dispatcher's";
  EXPECT_NE(TestSupport::ReadFileText(folder.File(L"Log.txt"))
                .find("グラフィックフィルターの処理に失敗しました Type:9 Blend:1"),
            std::string::npos);
  // The blend graph does cover this corner, yet it must be unchanged as well: the blend is dropped
  // as a whole and not drawn for the 4 x 4 part that could be read.
  EXPECT_EQ(ReadGraph(dest).At(0, 0), 0x11223344u);
  EXPECT_EQ(ReadGraph(dest).At(7, 7), 0x11223344u);
  // Logging lets go of the folder while the ScratchFolder object still exists.
  Log_SetFolder(nullptr);
  for (int graph : {source, blend, dest}) GraphHandle_Delete(graph);
}

// Blends into a third graph first and takes that as the reference for the two runs where the
// destination is also an input. The mix {4, 0, 2, 1} takes red from the blend and green from the
// source's red, so writing red before reading the old value would spoil green.
TEST_F(GraphBlend, BlendingWithinOneGraphMatchesSeparateGraphs) {
  const Pixels sourcePixels = BlendPattern(9, 7, 3), blendPixels = BlendPattern(9, 7, 150);
  struct Case {
    const char* what;
    int type;
    std::vector<int> selectors;
  };
  // clang-format off
  const Case cases[] = {
      {"darken", BlendType_Darken, {}},
      {"premultiplied normal with alpha", BlendType_PremultipliedFirst + BlendType_NormalAlpha, {}},
      {"RGBA mix crossing channels", BlendType_RgbaMix, {4, 0, 2, 1}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const int source = MakeGraph(sourcePixels), blend = MakeGraph(blendPixels),
              dest = MakeGraph(Solid(9, 7, 0));
    ASSERT_EQ(BlendWhole(source, blend, dest, 200, c.type, c.selectors), 0) << c.what;
    const Pixels want = ReadGraph(dest);
    // The source as its own destination, then the blend graph as the destination.
    ASSERT_EQ(BlendWhole(source, blend, source, 200, c.type, c.selectors), 0) << c.what;
    EXPECT_EQ(Differences(ReadGraph(source), want), "") << c.what << ", in place";
    // The run before has overwritten the source graph, so the last run needs a fresh one. The
    // blend graph is still intact here because it serves as the destination only in the final
    // step.
    const int again = MakeGraph(sourcePixels);
    ASSERT_EQ(BlendWhole(again, blend, blend, 200, c.type, c.selectors), 0) << c.what;
    EXPECT_EQ(Differences(ReadGraph(blend), want), "") << c.what << ", into the blend graph";
    for (int graph : {source, blend, dest, again}) GraphHandle_Delete(graph);
  }
}

// A selection and its mirror image with source and blend graph exchanged give the same pixels,
// and so does the selection the shader choice hands a swapped pass, on its exchanged graphs.
TEST_F(GraphBlend, SwappedSelectionsEqualTheirMirrorImages) {
  const Pixels first = BlendPattern(6, 5, 11), second = BlendPattern(6, 5, 190);
  // Selectors 0 to 3 name the source's red, green, blue and alpha, 4 to 7 the same channels of the
  // blend graph. The lists range from one graph alone to mixtures of both.
  const std::vector<std::vector<int>> selections = {{4, 5, 6, 7}, {6, 6, 6, 0}, {4, 5, 6, 1}, {0, 1, 2, 5},
                                                    {2, 2, 2, 7}, {7, 0, 5, 2}, {3, 3, 3, 4}};
  // Passes ratio 0 on purpose: the RGBA mix copies the selected channels whatever the ratio is.
  auto mix = [&](const Pixels& source, const Pixels& blend, const std::vector<int>& selectors) {
    const int s = MakeGraph(source), b = MakeGraph(blend), d = MakeGraph(Solid(6, 5, 0));
    EXPECT_EQ(BlendWhole(s, b, d, 0, BlendType_RgbaMix, selectors), 0);
    const Pixels out = ReadGraph(d);
    for (int graph : {s, b, d}) GraphHandle_Delete(graph);
    return out;
  };
  for (const std::vector<int>& selectors : selections) {
    std::vector<int> mirror;
    // The mirror of a selector names the same channel of the other graph, so {4, 5, 6, 1} becomes
    // {0, 1, 2, 5}; with the graphs exchanged too, both changes cancel out.
    for (int selector : selectors) mirror.push_back(RgbaMix_MirrorSelector(selector));
    const Pixels want = mix(first, second, selectors);
    EXPECT_EQ(Differences(mix(second, first, mirror), want), "")
        << selectors[0] << selectors[1] << selectors[2];
    RgbaMixShaderChoice choice;
    Filter_ChooseRgbaMixShader(selectors.data(), 0, &choice);
    const std::vector<int> passed(choice.selectors, choice.selectors + 4);
    // The choice may rewrite the selectors and ask for exchanged graphs. Both parts belong
    // together: using the new selectors without following the swapped flag would read the wrong
    // graph.
    const Pixels got = choice.swapped ? mix(second, first, passed) : mix(first, second, passed);
    EXPECT_EQ(Differences(got, want), "") << "as the shader choice passes " << selectors[0] << selectors[1];
  }
}

// The body takes a straight type with its premultiplied flag set as the premultiplied type.
TEST_F(GraphBlend, ThePremultipliedFlagActsAsThePremultipliedType) {
  const Pixels sourcePixels = LoadFixtureImage("blends", "source_pma.png");
  const Pixels blendPixels = LoadFixtureImage("blends", "blend_pma.png");
  // A fixture that failed to load has width 0; without this check the loop would go on with empty
  // pictures.
  ASSERT_GT(sourcePixels.width, 0);
  for (int base :
       {BlendType_Normal, BlendType_SoftLight, BlendType_NormalAlpha, BlendType_MultipleAlphaOnly}) {
    const int source = MakeGraph(sourcePixels), blend = MakeGraph(blendPixels);
    const int viaType = MakeGraph(Solid(sourcePixels.width, sourcePixels.height, 0));
    const int viaFlag = MakeGraph(Solid(sourcePixels.width, sourcePixels.height, 0));
    ASSERT_EQ(BlendWhole(source, blend, viaType, 200, BlendType_PremultipliedFirst + base), 0);
    // The job is filled in by hand because the flag is an argument of the body itself. Fields not
    // set below stay zero, so the rectangle starts at (0, 0) and lands there.
    FilterJob job{};
    job.isBlend = 1;
    job.type = base;
    // The body takes the ratio as a fraction, so this matches the 200 out of 255 given to the
    // dispatcher above.
    job.blendRatio = 200 / 255.0f;
    job.sourceHandle = source;
    job.blendHandle = blend;
    job.destHandle = viaFlag;
    job.srcX2 = sourcePixels.width;
    job.srcY2 = sourcePixels.height;
    ASSERT_EQ(Filter_BasicBlend(&job, 1), 0) << base;
    EXPECT_EQ(Differences(ReadGraph(viaFlag), ReadGraph(viaType)), "") << "type " << base;
    for (int graph : {source, blend, viaType, viaFlag}) GraphHandle_Delete(graph);
  }
}

TEST_F(GraphBlend, RefusesSelectorsThatNameNoChannel) {
  const int source = MakeGraph(Solid(4, 4, 0xFF102030));
  const int blend = MakeGraph(Solid(4, 4, 0xFF405060));
  const int dest = MakeGraph(Solid(4, 4, 0x11223344));
  struct Case {
    const char* what;
    int api, shaderSupport, type;
    std::vector<int> selectors;
  };
  // clang-format off
  const Case cases[] = {
      {"selector 8 in software", GraphicsApi_None, 0, BlendType_RgbaMix, {8, 1, 2, 3}},
      {"selector 15 on Direct3D 11", GraphicsApi_D3D11, 1, BlendType_RgbaMix, {0, 1, 2, 15}},
      {"selector -1, premultiplied", GraphicsApi_None, 0, BlendType_RgbaMixPremultiplied, {0, -1, 2, 3}},
      {"selector 16 on Direct3D 9", GraphicsApi_D3D9, 1, BlendType_RgbaMix, {0, 1, 16, 3}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Only the reported values change, as the session runs on the software renderer. The refusal
    // therefore has to come before any device work, whichever API is reported.
    g_GraphicsApiType = c.api;
    g_GraphicsSystem.shaderSupport = c.shaderSupport;
    // A refused selector comes back as -1 from the dispatcher itself, unlike a body that fails
    // after being started, where the dispatcher returns 0 and logs.
    EXPECT_EQ(BlendWhole(source, blend, dest, 255, c.type, c.selectors), -1) << c.what;
    EXPECT_EQ(ReadGraph(dest).At(3, 3), 0x11223344u) << c.what;
  }
  // Back to software before the accepted call, which really has to draw.
  g_GraphicsApiType = GraphicsApi_None;
  g_GraphicsSystem.shaderSupport = 0;
  EXPECT_EQ(BlendWhole(source, blend, dest, 255, BlendType_RgbaMix, {7, 6, 5, 4}), 0)
      << "selectors 4-7 are taken";
  // Selectors {7, 6, 5, 4} read the blend pixel 0xFF405060 backwards: red takes its alpha FF,
  // green its blue 60, blue its green 50 and alpha its red 40.
  EXPECT_EQ(ReadGraph(dest).At(3, 3), 0x40FF6050u);
  for (int graph : {source, blend, dest}) GraphHandle_Delete(graph);
}

}  // namespace
