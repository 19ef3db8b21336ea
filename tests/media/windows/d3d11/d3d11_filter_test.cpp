// Graph filters on the real Direct3D 11 device under Wine: where the pass framework reads and
// draws, checked by the pixels read back of the invert filter (whose result the test computes
// itself), the work targets and shaders it keeps, and every colour filter against the software
// filter run on the same inputs.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/image/graph_filter.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_filter.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "tests/media/image/filter_parity_support.h"
#include "tests/media/image/filter_test_support.h"
#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

namespace {

using namespace DiVod;
using namespace FilterTestSupport;

using D3D11Filter = D3D11FilterSession;

TEST_F(D3D11Filter, ThePassesReadAndDrawWhereTheCallSays) {
  for (const PassCase& c : InvertPassCases()) {
    Pixels got, want;
    c.run(&got, &want);
    EXPECT_EQ(Differences(got, want), "") << c.name;
    GraphHandle_DeleteAll();
  }
}

int WorkTargetEntry(int width, int height, int slot) {
  const int ew = Filter_SizeExponent(width), eh = Filter_SizeExponent(height);
  return FilterWorkTargetCache.d3d11[slot + 2 * (eh + 18 * ew)];
}

TEST_F(D3D11Filter, WorkTargetsArePowersOfTwoKeptForTheNextRun) {
  struct Case {
    int width, height, wantWidth, wantHeight;
  };
  for (const Case& c : {Case{100, 60, 128, 64}, Case{1, 1, 1, 1}}) {
    const int graph = MakeGraph(Pattern(c.width, c.height));
    ASSERT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
    const int work = WorkTargetEntry(c.width, c.height, 1);
    int width = 0, height = 0;
    ASSERT_EQ(GraphHandle_GetSize(work, &width, &height), 0) << c.width;
    EXPECT_EQ(width, c.wantWidth);
    EXPECT_EQ(height, c.wantHeight);

    const int graphs = Handle_GetCount(HandleType_Graph), shaders = Handle_GetCount(HandleType_Shader);
    ASSERT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
    EXPECT_EQ(Handle_GetCount(HandleType_Graph), graphs) << "the second run makes no graph";
    EXPECT_EQ(Handle_GetCount(HandleType_Shader), shaders) << "the second run makes no shader";
    EXPECT_EQ(Differences(ReadGraph(graph), Pattern(c.width, c.height)), "") << "inverted twice";
  }
  // A deleted work target is made again when next needed.
  GraphHandle_DeleteAll();
  EXPECT_EQ(WorkTargetEntry(100, 60, 1), -1);
  const int graph = MakeGraph(Pattern(100, 60));
  ASSERT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
  EXPECT_EQ(ReadGraph(graph).At(3, 2), Inverted(Pattern(100, 60).At(3, 2)));
  EXPECT_GE(WorkTargetEntry(100, 60, 1), 0);
}

TEST_F(D3D11Filter, AWorkTargetBeyondTheLargestKeyIsRefused) {
  TestSupport::ScratchFolder folder(L"d3d11_filter_size");
  Log_SetFolder(folder.path().c_str());
  EXPECT_EQ(Filter_D3D11_GetWorkTarget(0, 131073, 4, 0), -1);
  EXPECT_EQ(Filter_D3D11_GetWorkTarget(1, 4, 200000, 1), -1);
  EXPECT_NE(TestSupport::ReadFileText(folder.File(L"Log.txt")).find("作業用描画可能テクスチャの作成に失敗しました"),
            std::string::npos);
  Log_SetFolder(nullptr);
}

TEST_F(D3D11Filter, ResettingTheShaderCacheDeletesItsHandles) {
  const int graph = MakeGraph(Pattern(8, 8));
  const int before = Handle_GetCount(HandleType_Shader);
  ASSERT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
  ASSERT_EQ(Filter_Apply(graph, FilterType_Mono, 0, 0), 0);
  const int old = FilterShaderCache[23];
  ASSERT_GE(old, 0);
  EXPECT_EQ(Handle_GetCount(HandleType_Shader), before + 2);
  EXPECT_EQ(Filter_ResetShaderHandles(), 0);
  EXPECT_EQ(Handle_GetCount(HandleType_Shader), before) << "no handle left behind";
  EXPECT_EQ(FilterShaderCache[23], -1);
  ASSERT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
  const int renewed = FilterShaderCache[23];
  ASSERT_GE(renewed, 0);
  // The old handle is gone, so nothing it was registered on can be written any more.
  EXPECT_EQ(Handle_Delete(old), -1);
  EXPECT_EQ(FilterShaderCache[23], renewed);
  EXPECT_EQ(Handle_GetCount(HandleType_Shader), before + 1);
}

TEST_F(D3D11Filter, ADeviceRebuildLeavesAsManyShadersAsBefore) {
  const int graph = MakeGraph(Pattern(8, 8));
  ASSERT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
  ASSERT_EQ(Filter_Apply(graph, FilterType_Mono, 10, 10), 0);
  const int handles = Handle_GetCount(HandleType_Shader);
  const int objects = g_GraphicsApi.liveCounts[D3D11Object_PixelShader];
  ASSERT_EQ(GraphicsSystem_D3D11_RebuildDevice_PF(1, 640, 480, 32, 60), 0);
  const int kept = MakeGraph(Pattern(8, 8));
  ASSERT_EQ(Filter_Apply(kept, FilterType_Invert), 0);
  ASSERT_EQ(Filter_Apply(kept, FilterType_Mono, 10, 10), 0);
  EXPECT_EQ(Handle_GetCount(HandleType_Shader), handles);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_PixelShader], objects);
  EXPECT_EQ(ReadGraph(kept).At(1, 1) & 0xFF000000u, Pattern(8, 8).At(1, 1) & 0xFF000000u);
}

TEST_F(D3D11Filter, TheLevelCurveGraphIsMadeOnceAndRefilledForANewGamma) {
  const Pixels pattern = Pattern(16, 8);
  const int source = MakeGraph(pattern), dest = MakeGraph(Solid(16, 8, 0));
  ASSERT_EQ(Filter_ApplyBlt(source, dest, FilterType_Level, 0, 255, 100, 0, 255), 0);
  const int curve = FilterShaderCache[kFilterLevelGammaGraphSlot];
  ASSERT_GE(curve, 0);
  // Gamma 1.0 over the full ranges keeps each byte within the one step the output scale loses.
  const Pixels identity = ReadGraph(dest);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_LE(ChannelDifference(identity.At(x, y), pattern.At(x, y)), 1) << x << "," << y;
  const int graphs = Handle_GetCount(HandleType_Graph);
  ASSERT_EQ(Filter_ApplyBlt(source, dest, FilterType_Level, 0, 255, 200, 0, 255), 0);
  EXPECT_EQ(FilterShaderCache[kFilterLevelGammaGraphSlot], curve) << "refilled, not made again";
  EXPECT_EQ(Handle_GetCount(HandleType_Graph), graphs);
  // Gamma 2: a byte v becomes trunc(255 x (v / 255)^0.5) (the table's entry for v, as the
  // input range maps v to itself).
  const uint32_t in = pattern.At(5, 3), out = ReadGraph(dest).At(5, 3);
  const int red = (in >> 16) & 0xFF;
  const int want = static_cast<int>(std::pow(red / 255.0, 0.5) * 255.0);
  EXPECT_LE(std::abs(static_cast<int>((out >> 16) & 0xFF) - want), 2) << std::hex << in << " " << out;
}

// The rebuild keeps the graphs but makes their textures again empty: the level filter's curve is
// made again on its next use, so a levels picture keeps its pixels across a mode change.
TEST_F(D3D11Filter, TheLevelCurveIsMadeAgainAfterADeviceRebuild) {
  const Pixels pattern = Pattern(16, 8);
  const int dest = MakeGraph(Solid(16, 8, 0));
  ASSERT_EQ(Filter_ApplyBlt(MakeGraph(pattern), dest, FilterType_Level, 0, 255, 100, 0, 255), 0);
  ASSERT_GE(FilterShaderCache[kFilterLevelGammaGraphSlot], 0);
  ASSERT_EQ(GraphicsSystem_D3D11_RebuildDevice_PF(1, 640, 480, 32, 60), 0);
  // The game's restore fills its own graphs again; here a fresh source stands for that.
  ASSERT_EQ(Filter_ApplyBlt(MakeGraph(pattern), dest, FilterType_Level, 0, 255, 100, 0, 255), 0);
  const Pixels after = ReadGraph(dest);
  int offCurve = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) offCurve += ChannelDifference(after.At(x, y), pattern.At(x, y)) > 1 ? 1 : 0;
  EXPECT_EQ(offCurve, 0) << "pixels more than one step from gamma 1.0's result; (5, 3) is " << std::hex << after.At(5, 3)
                    << " for " << pattern.At(5, 3);
}

TEST_F(D3D11Filter, FloatColourScaleMultipliesThenAdds) {
  // Red 0x40, green 0x20, blue 0x10, alpha 0x80; scale (2, 0.5, 1, 1), add (0, 0.25, 0, 0.5).
  const int source = MakeGraph(Solid(4, 4, 0x80402010)), dest = MakeGraph(Solid(4, 4, 0));
  ASSERT_EQ(Filter_ApplyBlt(source, dest, FilterType_FloatColorScale, 2.0, 0.5, 1.0, 1.0, 0.0, 0.25, 0.0, 0.5), 0);
  const uint32_t got = ReadGraph(dest).At(2, 2);
  EXPECT_LE(ChannelDifference(got, 0xFF805010u), 1) << std::hex << got;
}

TEST_F(D3D11Filter, AShaderThatCannotBeMadeIsLoggedAndTriedAgain) {
  TestSupport::ScratchFolder folder(L"d3d11_filter_missing");
  Log_SetFolder(folder.path().c_str());
  const int slot = 48;  // a slot no filter uses
  EXPECT_EQ(Filter_D3D11_FetchShader(slot, "NoSuchShader.pso"), -1);
  EXPECT_EQ(FilterShaderCache[slot], -1);
  EXPECT_EQ(Filter_D3D11_FetchShader(slot, "NoSuchShader.pso"), -1);
  const std::string log = TestSupport::ReadFileText(folder.File(L"Log.txt"));
  const std::string line = "フィルター用シェーダーの作成に失敗しました NoSuchShader.pso";
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find(line, first + 1), std::string::npos) << "once per call";
  EXPECT_GE(Filter_D3D11_FetchShader(slot, "Invert.pso"), 0);
  Log_SetFolder(nullptr);

  // A pass that cannot draw leaves the destination as it was, in place too.
  const Pixels pattern = Pattern(16, 8);
  const int graph = MakeGraph(pattern);
  FilterShaderCache[23] = 0x7FFFFFF0;  // a handle that names nothing
  EXPECT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
  EXPECT_EQ(Differences(ReadGraph(graph), pattern), "");
  FilterShaderCache[23] = -1;
}

TEST_F(D3D11Filter, BrightClipClipsTheBrighterPixelsFor5AndTheDarkerForEveryOtherComparison) {
  ExpectBrightClipComparisons();
}

// ---- Parity with the software filters ----

TEST_F(D3D11Filter, EveryColourFilterMatchesTheSoftwareFilter) {
  std::map<std::string, Pixels> images;
  auto image = [&](const std::string& name) -> const Pixels& {
    auto found = images.find(name);
    if (found == images.end()) found = images.emplace(name, LoadFixtureImage("filters", name)).first;
    return found->second;
  };
  int checked = 0;
  for (const ReferenceCase& c : ReadCases()) {
    // The rescaling filters do nothing in software, and the down-scale reads the whole rectangle on
    // the device where software reads whole blocks: they have tests of their own.
    if (c.type == FilterType_Bicubic || c.type == FilterType_Lanczos3 || c.type == FilterType_DownScale) continue;
    ++checked;
    Pixels results[2];
    for (int hardware = 0; hardware < 2; ++hardware) {
      g_GraphicsSystem.shaderSupport = hardware;
      const int source = MakeGraph(image(c.source));
      const int dest = MakeGraph(image(c.dest));
      ASSERT_GE(source, 0) << c.name;
      int a[8] = {};
      for (size_t i = 0; i < c.args.size() && i < 8; ++i)
        a[i] = c.args[i][0] == '@' ? MakeGraph(image(c.args[i].substr(1))) : std::stoi(c.args[i]);
      int type = c.type;
      if (!hardware && TakesOwnChroma(type)) {
        type = WithUvGraph(type);
        a[0] = MakeGraph(OwnChroma(image(c.source)));
      }
      if (type == FilterType_YuvToRgbAlpha || type == FilterType_YuvToRgbUvAlpha) {
        const Pixels& y = image(c.source);
        Filter_ApplyRectBlt(source, dest, 0, 0, y.width / 2, y.height, 0, 0, type, a[0], a[1]);
      } else {
        Filter_ApplyBlt(source, dest, type, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
      }
      results[hardware] = ReadGraph(dest);
      if (hardware) SaveGraphPng(dest, L"filter_results\\d3d11_hardware", c.name);
      GraphHandle_DeleteAll();
    }
    g_GraphicsSystem.shaderSupport = 1;
    const Pixels& software = results[0];
    const Pixels& hardware = results[1];
    ASSERT_EQ(hardware.width, software.width) << c.name;
    ASSERT_EQ(hardware.height, software.height) << c.name;
    const Pixels& source = image(c.source);
    const int limit = ThresholdLimit(c);
    const bool premultiplied = c.type >= FilterType_PremultipliedFirst;
    int largest = 0, excluded = 0;
    std::string first;
    for (int y = 0; y < software.height; ++y) {
      for (int x = 0; x < software.width; ++x) {
        const int difference = ChannelDifference(hardware.At(x, y), software.At(x, y));
        if (limit >= 0 && x < source.width && y < source.height &&
            std::abs(Luma12(source.At(x, y), premultiplied) - limit) <= 2 * 4096) {
          excluded += difference > 0;
          continue;
        }
        if (difference > Tolerance(c.type) && first.empty()) {
          std::ostringstream out;
          out << "(" << x << "," << y << ") " << std::hex << hardware.At(x, y) << " software " << software.At(x, y);
          first = out.str();
        }
        largest = std::max(largest, difference);
      }
    }
    std::cout << "largest difference " << c.name << ": " << largest << "\n";
    EXPECT_LE(largest, Tolerance(c.type)) << c.name << " first " << first;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
