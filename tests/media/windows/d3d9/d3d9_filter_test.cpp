// Graph filters and blends on the machine's Direct3D 9 (under Wine): where the passes read and
// draw (the invert filter, whose result the test computes itself), every filter and blend case of
// the fixtures against the software result on the same inputs, the draw settings, targets, depth
// surface, viewport and user-shader textures as they were after each filter, the bicubic and
// Lanczos-3 rescaling against the reference kernels, the work targets and
// shaders kept for the next run and across a device rebuild, a run without shader support, and the
// filters without a body here that must leave an in-place destination untouched.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/shader_handles.h"
#include "media/image/graph_blend.h"
#include "media/image/graph_filter.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_filter.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/media/image/filter_parity_support.h"
#include "tests/media/image/filter_test_support.h"
#include "tests/media/image/resample_reference.h"
#include "tests/support/graphics_caps_forcing.h"
#include "tests/support/library_session.h"
#include "tests/support/source_folder.h"

namespace {

using namespace DiVod;
using namespace FilterTestSupport;

// One library start on the Direct3D 9Ex device for the suite's cases: a start makes the window,
// the device and every shader, which costs more than most cases. Each case gives back its graphs,
// the filter shaders it made, the capabilities and the draw settings (target, area, blend).
class D3D9Filter : public ::testing::Test {
 protected:
  // Each step runs only if the one before it returned 0, so any failure leaves started_ false and
  // SetUp then reports it in every case of the suite. The Direct3D 9Ex choice and the 640 x 480
  // mode come before the library start, which makes the window and device from them.
  static void SetUpTestSuite() {
    GraphicsConfig_SetUseDirect3D11(0);
    started_ = Graphics_D3D9_ChooseDirect3D9Ex(1) == 0 && GraphicsConfig_SetScreenMode(640, 480, 32, 60) == 0 &&
               TestSupport::StartLibraryWithTitle("d3d9_filter_test") == 0;
  }
  // The back end choice is process-wide, so it goes back to Direct3D 11 for suites that run after
  // this one. It changes only after Library_End, when no device is in use.
  static void TearDownTestSuite() {
    Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
  }
  // A fatal failure here keeps the test body from running, so the cases may rely on a started
  // Direct3D 9 device with shader support. The settings are saved last, before the body can change
  // them.
  void SetUp() override {
    ASSERT_TRUE(started_) << "the library did not start";
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D9);
    ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
    DrawState_Save(&settings_);
  }
  // The capabilities come first, so the rest of the cleanup runs with shader support on. The draw
  // settings are restored before the graphs are deleted, because a case may have left one of its
  // graphs as the draw target.
  void TearDown() override {
    TestSupport::SetGraphicsCapsOverride(nullptr);
    g_GraphicsSystem.shaderSupport = 1;
    DrawState_Restore(&settings_);
    GraphHandle_DeleteAll();
    Filter_ResetShaderHandles();
  }

 private:
  // Static because SetUpTestSuite runs without a fixture object, while googletest builds a new
  // object for each case.
  static inline bool started_ = false;
  DrawSettingsSnapshot settings_{};
};

TEST_F(D3D9Filter, ThePassesReadAndDrawWhereTheCallSays) {
  for (const PassCase& c : InvertPassCases()) {
    Pixels got, want;
    c.run(&got, &want);
    EXPECT_EQ(Differences(got, want), "") << c.name;
    // Frees this case's graphs so that the next one starts without them.
    GraphHandle_DeleteAll();
  }
  // From one graph into another drawable graph the pass draws straight into the destination:
  // one draw, nothing gathered or copied.
  const int source = MakeGraph(Pattern(100, 60)), dest = MakeDrawableGraph(Solid(100, 60, 0));
  // Read after both graphs are made, so anything drawn while making them is not counted against
  // the pass.
  const int draws = g_GraphicsSystem.drawCallCount;
  EXPECT_EQ(Filter_ApplyBlt(source, dest, FilterType_Invert), 0);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, draws + 1);
}

// The cache is a flat array: two slots for each pair of exponents, with 18 height exponents for
// each width exponent. With a width exponent of 7, a height exponent of 6 and slot 1, the index is
// 1 + 2 * (6 + 18 * 7) = 265.
int WorkTargetEntry(int width, int height, int slot) {
  const int ew = Filter_SizeExponent(width), eh = Filter_SizeExponent(height);
  return FilterWorkTargetCache.d3d9[slot + 2 * (eh + 18 * ew)];
}

TEST_F(D3D9Filter, WorkTargetsAndShadersAreKeptForTheNextRunAndAcrossARebuild) {
  struct Case {
    int width, height, wantWidth, wantHeight;
  };
  // A work target's sides are the graph's sides rounded up to powers of two: 100 x 60 needs 128 x
  // 64, and 1 x 1 stays 1 x 1, the smallest case.
  for (const Case& c : {Case{100, 60, 128, 64}, Case{1, 1, 1, 1}}) {
    const int graph = MakeGraph(Pattern(c.width, c.height));
    ASSERT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
    // Looked up only after the first run, which is what fills the entry. The invert filter's
    // in-place result goes through slot 1.
    const int work = WorkTargetEntry(c.width, c.height, 1);
    int width = 0, height = 0;
    ASSERT_EQ(GraphHandle_GetSize(work, &width, &height), 0) << c.width;
    EXPECT_EQ(width, c.wantWidth);
    EXPECT_EQ(height, c.wantHeight);
    // Counted between the two runs: the first may make the work target and the shader, the second
    // must find both.
    const int graphs = Handle_GetCount(HandleType_Graph), shaders = Handle_GetCount(HandleType_Shader);
    ASSERT_EQ(Filter_Apply(graph, FilterType_Invert), 0);
    EXPECT_EQ(Handle_GetCount(HandleType_Graph), graphs) << "the second run makes no graph";
    EXPECT_EQ(Handle_GetCount(HandleType_Shader), shaders) << "the second run makes no shader";
    // Two inversions cancel each other, so the untouched pattern is the expected picture. A stale
    // work target or a skipped second run would show here.
    EXPECT_EQ(Differences(ReadGraph(graph), Pattern(c.width, c.height)), "") << "inverted twice";
  }

  // Filters of every kind of pass, then the device made again through the back end's rebuild:
  // the same pixels, as many shader handles and no more.
  const Pixels pattern = Pattern(40, 24);
  // Runs four filters and one blend on freshly made graphs and returns the pixels in a fixed
  // order, so two calls can be compared index by index. The graphs are not deleted here; they stay
  // until TearDown, which is why the caller counts shader handles and not graphs.
  auto runAll = [&]() {
    std::vector<Pixels> results;
    const int source = MakeGraph(pattern);
    const int blend = MakeGraph(Pattern(40, 24));
    for (int type : {FilterType_Invert, FilterType_Mono, FilterType_Gauss, FilterType_Level}) {
      const int dest = MakeGraph(Solid(40, 24, 0));
      // The argument list depends on the filter type: Gauss takes two values here and the level
      // filter five. The invert filter needs none, so the pair in the last branch matters for the
      // mono filter.
      if (type == FilterType_Gauss) {
        EXPECT_EQ(Filter_ApplyBlt(source, dest, type, 8, 100), 0);
      } else if (type == FilterType_Level) {
        EXPECT_EQ(Filter_ApplyBlt(source, dest, type, 20, 230, 180, 0, 255), 0);
      } else {
        EXPECT_EQ(Filter_ApplyBlt(source, dest, type, 10, 20), 0);
      }
      results.push_back(ReadGraph(dest));
    }
    const int dest = MakeGraph(Solid(40, 24, 0));
    // The blend goes through the dispatcher: ratio 200, then the blend type, then the source
    // rectangle from 0,0 to 40,24, drawn at 0,0 in the destination.
    EXPECT_EQ(Filter_Dispatch(1, source, blend, dest, 200, BlendType_Screen, 0, 0, 40, 24, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    results.push_back(ReadGraph(dest));
    return results;
  };
  const std::vector<Pixels> before = runAll();
  // Taken after a full run, when every shader the five operations need exists. A rebuild that made
  // new handles without giving up the old ones would raise this number.
  const int shaders = Handle_GetCount(HandleType_Shader);
  // The second round rebuilds a device that itself came from a rebuild, so state that survives
  // only one rebuild is caught too.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(GraphicsSystem_D3D9_RebuildDevice_PF(1, 640, 480, 32, 60), 0) << round;
    const std::vector<Pixels> after = runAll();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(Differences(after[i], before[i]), "") << round << " " << i;
    EXPECT_EQ(Handle_GetCount(HandleType_Shader), shaders) << "no shader handle leaked by rebuild " << round;
  }
}

// The draw settings, targets, depth surface (with its reference count), viewport and the
// user-shader textures of slots 0 and 1 a caller had before a filter.
struct DeviceSnapshot {
  // Pointers kept for comparing addresses only. The snapshot holds no reference on them, so they
  // must not be used as surfaces later.
  IDirect3DSurface9* targets[8];
  IDirect3DSurface9* depth;
  // Meaningful only next to another snapshot of the same surface: a difference means that
  // something between the two took or dropped a reference.
  ULONG depthReferences;
  D3DVIEWPORT9 viewport;
  int blendMode, blendParam, sampleMode, alphaTestMode, alphaTestRef, fogEnable, depthUse, lightingOff;
  int textures[2];
};

// Render targets come from the state cache's record, while the depth surface and the viewport are
// asked of the device itself. Taking a snapshot must change nothing, or the one taken after a
// filter would differ through the measuring alone.
DeviceSnapshot Snapshot() {
  // Zeroed so that fields which are not filled in, such as the viewport without a device, still
  // compare equal between two snapshots.
  DeviceSnapshot s{};
  std::memcpy(s.targets, g_D3D9StateCache.renderTargets, sizeof(s.targets));
  IDirect3DSurface9* depth = nullptr;
  D3D9Dev_GetDepthStencilSurface(&depth);
  s.depth = depth;
  // Direct3D 9 hands out the depth surface with an added reference. Releasing it at once undoes
  // that, and the returned number is the count without it: a surface held 2 times goes to 3, then
  // back to 2, and 2 is stored.
  if (depth != nullptr) s.depthReferences = g_D3D9Calls.Release(depth);
  if (g_D3D9Api.device != nullptr) g_D3D9Api.device->GetViewport(&s.viewport);
  const DrawSettingsBlock& d = g_GraphicsSystem.drawSettings;
  s.blendMode = d.blendMode;
  s.blendParam = d.blendParam;
  s.sampleMode = d.sampleMode;
  s.alphaTestMode = d.alphaTestMode;
  s.alphaTestRef = d.alphaTestRef;
  s.fogEnable = d.fogEnable;
  s.depthUse = d.depth3D.use;
  s.lightingOff = g_GraphicsSystem.transform.lights.lightingDisabled;
  s.textures[0] = g_UserShaderSettings.textures[0];
  s.textures[1] = g_UserShaderSettings.textures[1];
  return s;
}

// Names each difference in one string, and an empty string means equal. Comparing the result with
// "" therefore prints exactly what a filter left changed.
std::string Compare(const DeviceSnapshot& a, const DeviceSnapshot& b) {
  std::ostringstream out;
  for (int i = 0; i < 8; ++i)
    if (a.targets[i] != b.targets[i]) out << " render target " << i;
  if (a.depth != b.depth) out << " depth surface";
  // Checked apart from the address, since a filter may put the same surface back and still keep a
  // reference to it.
  if (a.depthReferences != b.depthReferences)
    out << " depth references " << a.depthReferences << " then " << b.depthReferences;
  // The bytes compared include the depth range, but the message prints only position and size. Two
  // identical rectangles in the message therefore mean that MinZ or MaxZ changed.
  if (std::memcmp(&a.viewport, &b.viewport, sizeof(a.viewport)) != 0)
    out << " viewport " << a.viewport.X << "," << a.viewport.Y << " " << a.viewport.Width << "x" << a.viewport.Height
        << " then " << b.viewport.X << "," << b.viewport.Y << " " << b.viewport.Width << "x" << b.viewport.Height;
  if (a.blendMode != b.blendMode || a.blendParam != b.blendParam) out << " blend";
  if (a.sampleMode != b.sampleMode) out << " sampling";
  if (a.alphaTestMode != b.alphaTestMode || a.alphaTestRef != b.alphaTestRef) out << " alpha test";
  if (a.fogEnable != b.fogEnable) out << " fog";
  if (a.depthUse != b.depthUse) out << " depth use";
  if (a.lightingOff != b.lightingOff) out << " lighting";
  if (a.textures[0] != b.textures[0] || a.textures[1] != b.textures[1]) out << " user-shader textures";
  return out.str();
}

TEST_F(D3D9Filter, EachFilterLeavesTheDeviceAsTheCallerHadIt) {
  const Pixels pattern = Pattern(64, 32);
  // Taken before the test changes anything; the end of the test puts back from it what the
  // fixture's saved settings do not cover.
  const DeviceSnapshot initial = Snapshot();
  const int target = MakeDrawableGraph(Solid(200, 100, 0xFF000000u));
  const int slot0 = MakeGraph(pattern), slot1 = MakeGraph(pattern);
  ASSERT_EQ(DrawScreen_SetTarget(target), 0);
  // The area, blend, sampling, alpha test, fog and depth values are chosen to be distinctive, so a
  // filter that resets a setting to some default instead of restoring the caller's value is
  // noticed.
  DrawState_SetDrawArea(10, 5, 150, 90);
  DrawState_SetBlendMode(1, 128);
  DrawState_SetSampleFilter(0);
  DrawState_SetAlphaTest(5, 40);
  DrawState_SetFogEnable(1);
  DrawState_SetUseDepthBuffer3D(1);
  ShaderSetting_SetTexture(0, slot0);
  ShaderSetting_SetTexture(1, slot1);
  const int source = MakeGraph(pattern), blend = MakeGraph(Pattern(64, 32));
  const int gradient = MakeGraph(Pattern(16, 1));
  // Each run is handed a fresh destination, which the in-place run and the one into the draw
  // target ignore.
  struct Run {
    const char* name;
    std::function<int(int dest)> call;
  };
  // The lambdas capture the graph handles by reference and are called only inside this test. The
  // in-place run changes the source picture for the runs after it, which does not matter because
  // only device state is compared, not pixels.
  const std::vector<Run> runs = {
      {"invert", [&](int dest) { return Filter_ApplyBlt(source, dest, FilterType_Invert); }},
      {"invert in place", [&](int) { return Filter_Apply(source, FilterType_Invert); }},
      {"level", [&](int dest) { return Filter_ApplyBlt(source, dest, FilterType_Level, 10, 240, 150, 0, 255); }},
      {"gradient map", [&](int dest) { return Filter_ApplyBlt(source, dest, FilterType_GradientMap, gradient, 0); }},
      {"gauss", [&](int dest) { return Filter_ApplyBlt(source, dest, FilterType_Gauss, 16, 300); }},
      {"down-scale", [&](int dest) { return Filter_ApplyBlt(source, dest, FilterType_DownScale, 4); }},
      {"blend", [&](int dest) {
         return Filter_Dispatch(1, source, blend, dest, 255, BlendType_Overlay, 0, 0, 64, 32, 0, 0, 0, 0, 0, 0, 0, 0);
       }},
      {"into the draw target", [&](int) { return Filter_ApplyBlt(source, target, FilterType_Invert); }},
  };
  for (const Run& run : runs) {
    const int dest = MakeGraph(Solid(64, 32, 0));
    // Taken after the destination is made, so that only the filter call lies between the two
    // snapshots.
    const DeviceSnapshot before = Snapshot();
    EXPECT_EQ(run.call(dest), 0) << run.name;
    const DeviceSnapshot after = Snapshot();
    EXPECT_EQ(Compare(before, after), "") << run.name;
    GraphHandle_Delete(dest);
  }
  // What the draw settings' snapshot of the fixture does not hold goes back as the start left it.
  DrawState_SetAlphaTest(initial.alphaTestMode, initial.alphaTestRef);
  DrawState_SetFogEnable(initial.fogEnable);
  DrawState_SetUseDepthBuffer3D(initial.depthUse);
  // Slots 0 and 1 give up this test's graphs before TearDown deletes them.
  ShaderSetting_SetTexture(0, initial.textures[0]);
  ShaderSetting_SetTexture(1, initial.textures[1]);
}

TEST_F(D3D9Filter, BrightClipClipsTheBrighterPixelsFor5AndTheDarkerForEveryOtherComparison) {
  ExpectBrightClipComparisons();
}

TEST_F(D3D9Filter, WithoutShaderSupportOnePassGivesTheSoftwareResult) {
  // Starts from an override that forces nothing, so shader support is the only capability changed.
  TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
  caps.shaderSupport = 0;
  ASSERT_EQ(TestSupport::SetGraphicsCapsOverride(&caps), 0);
  // Makes sure the override reached the graphics system; otherwise the run below would test the
  // shader path.
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 0);
  const Pixels photo = LoadFixtureImage("filters", "photo.png");
  const Pixels want = LoadFixtureImage("filters", "out_gauss_8_100.png");
  ASSERT_GT(photo.width, 0);
  const int graph = MakeGraph(photo);
  const int draws = g_GraphicsSystem.drawCallCount;
  // Source and destination are the same graph, so the software filter has to cope with reading and
  // writing one picture.
  ASSERT_EQ(Filter_ApplyBlt(graph, graph, FilterType_Gauss, 8, 100), 0);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, draws) << "nothing drawn on the device";
  // No tolerance here: this run is done in software, so it must equal the stored picture exactly.
  EXPECT_EQ(Differences(ReadGraph(graph), want), "");
}

TEST_F(D3D9Filter, FiltersWithoutABodyLeaveTheDestinationAlone) {
  const Pixels pattern = Pattern(32, 16);
  const int graph = MakeGraph(pattern);
  // The call reports success although nothing is drawn, so the return value alone would not show a
  // destination overwritten with an empty work target. The pixels have to be compared.
  ASSERT_EQ(Filter_Apply(graph, FilterType_FloatColorScale, 2.0, 0.5, 1.0, 1.0, 0.0, 0.25, 0.0, 0.5), 0);
  EXPECT_EQ(Differences(ReadGraph(graph), pattern), "") << "an undrawn work target is not copied back";
  // The same in-place run on a graph that can itself be drawn into.
  const int drawable = MakeDrawableGraph(pattern);
  ASSERT_EQ(Filter_Apply(drawable, FilterType_FloatColorScale, 2.0, 0.5, 1.0, 1.0, 0.0, 0.25, 0.0, 0.5), 0);
  EXPECT_EQ(Differences(ReadGraph(drawable), pattern), "");
}

// ---- Rescaling ----

TEST_F(D3D9Filter, RescalingMatchesTheReferenceKernels) {
  const Pixels photo = LoadFixtureImage("filters", "photo.png");
  ASSERT_GT(photo.width, 0);
  // A 30 x 20 picture cut from the corner of a 40 x 24 graph whose rest is magenta: its texture
  // goes on beyond the picture, which must not show.
  Pixels framed = Pattern(40, 24);
  // Columns 30 to 39 and rows 20 to 23 turn magenta, a strong colour, so that a kernel reading
  // past the picture's right or lower edge changes the result by much more than the allowed 1.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x)
      if (x >= 30 || y >= 20) framed.argb[static_cast<size_t>(y) * 40 + x] = 0xFFFF00FFu;
  // The same 30 x 20 pixels on their own. The reference is computed from this copy, which has no
  // magenta that could leak in.
  Pixels picture = Solid(30, 20, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) picture.argb[static_cast<size_t>(y) * 30 + x] = framed.At(x, y);
  struct Case {
    const char* name;
    int type;
    double scale;
    bool cut;
  };
  const Case cases[] = {
      {"bicubic down to half", FilterType_Bicubic, 0.5, false},
      {"bicubic at the same size", FilterType_Bicubic, 1.0, false},
      {"bicubic up by 1.5", FilterType_Bicubic, 1.5, false},
      {"bicubic up by 2", FilterType_Bicubic, 2.0, false},
      {"bicubic of a picture in a larger texture", FilterType_Bicubic, 1.5, true},
      {"Lanczos-3 down to half", FilterType_Lanczos3, 0.5, false},
      {"Lanczos-3 at the same size", FilterType_Lanczos3, 1.0, false},
      {"Lanczos-3 up by 1.5", FilterType_Lanczos3, 1.5, false},
      {"Lanczos-3 up by 2", FilterType_Lanczos3, 2.0, false},
      {"Lanczos-3 of a picture in a larger texture", FilterType_Lanczos3, 1.5, true},
  };
  for (const Case& c : cases) {
    const Pixels& in = c.cut ? picture : photo;
    // Sizes are cut to whole pixels: the 30 x 20 picture at 1.5 gives 45 x 30. The same numbers go
    // to the target graph, the filter and the reference, so the three agree on rounding.
    const int outW = static_cast<int>(in.width * c.scale), outH = static_cast<int>(in.height * c.scale);
    // In the cut case the source is a part of the larger graph, so its picture ends before its
    // texture does.
    const int source = c.cut ? GraphHandle_DeriveRect(0, 0, 30, 20, MakeGraph(framed)) : MakeGraph(in);
    ASSERT_GE(source, 0) << c.name;
    const int target = MakeDrawableGraph(Solid(outW, outH, 0));
    // Read once both graphs exist, so that only the filter's own drawing is counted.
    const int draws = g_GraphicsSystem.drawCallCount;
    ASSERT_EQ(Filter_ApplyBlt(source, target, c.type, outW, outH), 0) << c.name;
    EXPECT_EQ(g_GraphicsSystem.drawCallCount, draws + 1) << c.name << ": one pass straight into the target";
    const Pixels got = ReadGraph(target);
    SaveGraphPng(target, L"filter_results\\d3d9_hardware", std::string("rescale ") + c.name);
    GraphHandle_DeleteAll();
    // Every pixel, the borders too: the shader repeats the picture's edges as the reference does.
    const Pixels want = Resample(in, outW, outH, c.type == FilterType_Lanczos3);
    std::string first;
    // Allows a difference of 1 for rounding and covers the whole output. The text in first points
    // to a pixel beyond that limit for the failure message.
    const int largest = LargestDifference(got, want, 0, 0, outW, outH, 1, &first);
    std::cout << "largest difference " << c.name << ": " << largest << "\n";
    EXPECT_LE(largest, 1) << c.name << " first " << first;
  }
}

// The device draws the whole rectangle into the reduced size; software reads whole blocks only and
// leaves out the columns and rows past the last.
TEST_F(D3D9Filter, DownScaleTakesTheWholeRectangle) {
  for (const DownScaleCase& c : DownScaleCases()) {
    ASSERT_GT(c.source.width, 0) << c.name;
    Pixels results[2];
    for (int hardware = 0; hardware < 2; ++hardware) {
      // Setting the flag directly picks the path for the next filter call: 0 runs the software
      // filter, 1 the shader pass. The loop value is also the index into results.
      g_GraphicsSystem.shaderSupport = hardware;
      const int source = MakeGraph(c.source), target = MakeDrawableGraph(c.dest);
      EXPECT_EQ(Filter_ApplyBlt(source, target, FilterType_DownScale, c.factor), 0) << c.name;
      results[hardware] = ReadGraph(target);
      GraphHandle_DeleteAll();
    }
    g_GraphicsSystem.shaderSupport = 1;
    // The two results are not expected to be equal where the source does not divide into whole
    // blocks, so the shared check gets both along with the case.
    ExpectDownScaleAsDefined(c, results[0], results[1]);
  }
}

// ---- Parity with the software filters and blends ----

TEST_F(D3D9Filter, EveryFilterAndBlendMatchesTheSoftwareResult) {
  std::map<std::string, Pixels> images;
  // Loads each picture on first use and keeps it. Returning a reference is sound because std::map
  // does not move its elements when others are added, so earlier references stay valid while more
  // pictures load.
  auto image = [&](const std::string& folder, const std::string& name) -> const Pixels& {
    const std::string key = folder + "/" + name;
    auto found = images.find(key);
    if (found == images.end()) found = images.emplace(key, LoadFixtureImage(folder, name)).first;
    return found->second;
  };
  int checked = 0;
  for (const ReferenceCase& c : ReadCases()) {
    // No body here: nothing to compare.
    if (c.type == FilterType_Ssao || c.type == FilterType_FloatColorScale) continue;
    // The rescaling filters do nothing in software, and the down-scale reads the whole rectangle on
    // the device where software reads whole blocks: they have tests of their own.
    if (c.type == FilterType_Bicubic || c.type == FilterType_Lanczos3 || c.type == FilterType_DownScale) continue;
    ++checked;
    Pixels results[2];
    for (int hardware = 0; hardware < 2; ++hardware) {
      g_GraphicsSystem.shaderSupport = hardware;
      const int source = MakeGraph(image("filters", c.source));
      // The destination starts as a picture of its own, so pixels that a filter should leave alone
      // are compared too.
      const int dest = MakeGraph(image("filters", c.dest));
      ASSERT_GE(source, 0) << c.name;
      int a[8] = {};
      // An argument that starts with '@' names a picture and becomes the handle of a graph made
      // from it; anything else is read as a whole number. So "@map.png" gives a graph of map.png
      // and "16" gives 16. Missing arguments stay 0 and those past the eighth are ignored.
      for (size_t i = 0; i < c.args.size() && i < 8; ++i)
        a[i] = c.args[i][0] == '@' ? MakeGraph(image("filters", c.args[i].substr(1))) : std::stoi(c.args[i]);
      int type = c.type;
      // For these types the software run switches to the variant that takes the chroma as a
      // separate graph. That graph is built from the source itself and replaces the first
      // argument, while the device run keeps the original type.
      if (!hardware && TakesOwnChroma(type)) {
        type = WithUvGraph(type);
        a[0] = MakeGraph(OwnChroma(image("filters", c.source)));
      }
      // These two types get a source rectangle of half the picture's width: a source 64 wide
      // passes 0 to 32. The plain call has no rectangle, so they go through the rectangle form.
      if (type == FilterType_YuvToRgbAlpha || type == FilterType_YuvToRgbUvAlpha) {
        const Pixels& y = image("filters", c.source);
        Filter_ApplyRectBlt(source, dest, 0, 0, y.width / 2, y.height, 0, 0, type, a[0], a[1]);
      } else {
        Filter_ApplyBlt(source, dest, type, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
      }
      results[hardware] = ReadGraph(dest);
      if (hardware) SaveGraphPng(dest, L"filter_results\\d3d9_hardware", c.name);
      // Also deletes the graphs made for the arguments, whose handles live only in a. It must come
      // after the result has been read back.
      GraphHandle_DeleteAll();
    }
    g_GraphicsSystem.shaderSupport = 1;
    const Pixels& software = results[0];
    const Pixels& hardware = results[1];
    ASSERT_EQ(hardware.width, software.width) << c.name;
    ASSERT_EQ(hardware.height, software.height) << c.name;
    const Pixels& source = image("filters", c.source);
    // A negative limit means that the case has no threshold, and then no pixel is skipped.
    const int limit = ThresholdLimit(c);
    const bool premultiplied = c.type >= FilterType_PremultipliedFirst;
    int largest = 0;
    std::string first;
    for (int y = 0; y < software.height; ++y) {
      for (int x = 0; x < software.width; ++x) {
        // Both pictures have the same size by the assertions above, so one pair of coordinates is
        // valid in each.
        const int difference = FilterTestSupport::ChannelDifference(hardware.At(x, y), software.At(x, y));
        // Close to a threshold, a tiny rounding difference can put a pixel on the other side and
        // change it completely. Pixels whose value lies within 2 * 4096 = 8192 of the limit are
        // therefore left out. The bounds come first because the destination may be larger than the
        // source.
        if (limit >= 0 && x < source.width && y < source.height &&
            std::abs(Luma12(source.At(x, y), premultiplied) - limit) <= 2 * 4096) {
          continue;
        }
        // Keeps only the first pixel over the tolerance, in row order. Its coordinates are written
        // before std::hex takes effect, so they stay decimal.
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
  // An empty or unreadable case list would otherwise pass without comparing anything.
  EXPECT_GT(checked, 20);

  // The blends of the blend fixtures, every type.
  std::ifstream in(TestSupport::SourceFolder().substr(2) + "/tests/fixtures/image/blends/cases.txt");
  std::string line, expected;
  int blends = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, sourceName, blendName, destName;
    int type = 0, ratio = 0;
    // A line without all seven fields, such as an empty one, is skipped. The last field only has
    // to be present: the comparison below is with the software result computed on the same inputs.
    if (!(words >> name >> type >> ratio >> sourceName >> blendName >> destName >> expected)) continue;
    // The RGBA mix's four channel selectors follow; the other types have none.
    int selectors[4] = {};
    // Reading stops at the first missing number, and the selectors not read stay 0.
    for (int i = 0, selector; i < 4 && words >> selector; ++i) selectors[i] = selector;
    const Pixels& source = image("blends", sourceName);
    Pixels results[2];
    for (int hardware = 0; hardware < 2; ++hardware) {
      g_GraphicsSystem.shaderSupport = hardware;
      const int s = MakeGraph(source), b = MakeGraph(image("blends", blendName)), d = MakeGraph(image("blends", destName));
      // The rectangle covers the whole source and goes to 0,0 of the destination. The selectors
      // are passed for every type, as zeros where the line has none.
      EXPECT_EQ(Filter_Dispatch(1, s, b, d, ratio, type, 0, 0, source.width, source.height, 0, 0, 0, 0, 0, 0, 0, 0,
                                selectors[0], selectors[1], selectors[2], selectors[3]),
                0)
          << name;
      results[hardware] = ReadGraph(d);
      GraphHandle_DeleteAll();
    }
    g_GraphicsSystem.shaderSupport = 1;
    int largest = 0;
    std::string first;
    // Soft light and its premultiplied form, which sits at the same offset after the first
    // premultiplied type, may differ by 3; the other types by 2.
    const int tolerance = type == BlendType_SoftLight || type == BlendType_PremultipliedFirst + BlendType_SoftLight ? 3 : 2;
    ASSERT_EQ(results[1].width, results[0].width) << name;
    for (int y = 0; y < results[0].height; ++y) {
      for (int x = 0; x < results[0].width; ++x) {
        const int difference = FilterTestSupport::ChannelDifference(results[1].At(x, y), results[0].At(x, y));
        if (difference > tolerance && first.empty()) {
          std::ostringstream out;
          out << "(" << x << "," << y << ") " << std::hex << results[1].At(x, y) << " software " << results[0].At(x, y);
          first = out.str();
        }
        largest = std::max(largest, difference);
      }
    }
    std::cout << "largest difference " << name << ": " << largest << "\n";
    EXPECT_LE(largest, tolerance) << name << " first " << first;
    ++blends;
  }
  // If the case file cannot be opened, the loop above never runs and only this check fails.
  EXPECT_GT(blends, 20);
}

}  // namespace

namespace {

// A drawable graph of four samples per pixel holding the pixels.
int MakeMultisampledGraph(const Pixels& pixels) {
  // Makes a blank multisampled graph, copies the pixels into a temporary image and transfers that
  // into the graph. Returns the handle, or -1 if any step fails.
  GraphCreateParams params{};
  GraphCreateParams_InitRenderTarget(&params, 32, 1);
  params.multisampleCount = 4;
  const int graph = GraphBuild_Blank(&params, pixels.width, pixels.height, 0, 0, 0, 0, 0);
  GraphCreateParams_FreeHandleArray(&params);
  BASEIMAGE image{};
  // The image is allocated only if the graph was made, so an early return leaves no image to free.
  if (graph < 0 || BaseImage_AllocARGB8(pixels.width, pixels.height, &image) != 0) return -1;
  // Copied row by row because the image's pitch may be larger than four bytes per pixel times the
  // width.
  for (int y = 0; y < pixels.height; ++y)
    std::memcpy(image.pixels + y * image.pitch, &pixels.argb[static_cast<size_t>(y) * pixels.width],
                4 * static_cast<size_t>(pixels.width));
  const int result = GraphImage_BlitToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph);
  // Freed whatever the transfer returned, since the pixels are in the graph by then or not needed.
  BaseImage_Free(&image);
  return result == 0 ? graph : -1;
}

TEST_F(D3D9Filter, MultisampledGraphsGiveTheSamePixels) {
  const Pixels pattern = Pattern(48, 24);
  const int source = MakeGraph(pattern);
  // A multisampled destination: the pass draws into its sample surface, which is resolved after.
  const int plainDest = MakeDrawableGraph(Solid(48, 24, 0)), sampledDest = MakeMultisampledGraph(Solid(48, 24, 0));
  ASSERT_GE(sampledDest, 0);
  // Without this check, a device that gave an ordinary graph would let the test compare two plain
  // destinations and pass.
  ASSERT_EQ(GraphHandle_IsMultisampled(sampledDest), 1);
  ASSERT_EQ(Filter_ApplyBlt(source, plainDest, FilterType_Invert), 0);
  ASSERT_EQ(Filter_ApplyBlt(source, sampledDest, FilterType_Invert), 0);
  EXPECT_EQ(Differences(ReadGraph(sampledDest), ReadGraph(plainDest)), "");
  // Checks the plain result against an inversion computed by the test, so two results that are
  // equal but both wrong do not pass.
  EXPECT_EQ(Differences(ReadGraph(plainDest), InvertedInto(Solid(48, 24, 0), pattern, 0, 0, 48, 24, 0, 0)), "");

  // A gradient map whose gradient graph is the multisampled draw target, or its top row derived
  // from it, reads what was drawn into it (its samples, resolved first; without that it would read
  // the texture's black): the same result as from an ordinary graph holding those pixels, read back
  // afterwards.
  for (const bool derived : {false, true}) {
    SCOPED_TRACE(derived ? "the top row derived from the draw target" : "the draw target itself");
    // The derived case uses a target 16 x 2, so its top row is a real part of a larger graph; the
    // direct case uses 16 x 1.
    const int drawn = MakeGraph(Pattern(16, 1)),
              sampled = MakeMultisampledGraph(Solid(16, derived ? 2 : 1, 0));
    ASSERT_GE(sampled, 0);
    ASSERT_EQ(DrawScreen_SetTarget(sampled), 0);
    DrawState_SetBlendMode(0, 255);
    // Fills the target by drawing, so the pattern lands in its samples. The source of this draw is
    // an ordinary graph.
    ASSERT_EQ(Draw2D_Graph(0, 0, drawn, 1), 0);
    const int sampledGradient = derived ? GraphHandle_DeriveRect(0, 0, 16, 1, sampled) : sampled;
    ASSERT_GE(sampledGradient, 0);
    const int viaSampled = MakeGraph(Solid(48, 24, 0)), viaPlain = MakeGraph(Solid(48, 24, 0));
    // Runs while the multisampled graph is still the draw target, which is the situation under
    // test. The target changes to the back screen only afterwards.
    ASSERT_EQ(Filter_ApplyBlt(source, viaSampled, FilterType_GradientMap, sampledGradient, 0), 0);
    DrawScreen_SetTarget(kDrawTargetBackScreen);
    // Read after the filter, so that the filter is the first to need the drawn samples and this
    // read cannot resolve them for it.
    const Pixels gradient = ReadGraph(sampledGradient);
    // Shows that the drawing reached the target. With an all-zero gradient both filter runs would
    // agree and prove nothing.
    ASSERT_NE(gradient.At(5, 0), 0u);
    ASSERT_EQ(Filter_ApplyBlt(source, viaPlain, FilterType_GradientMap, MakeGraph(gradient), 0), 0);
    EXPECT_EQ(Differences(ReadGraph(viaSampled), ReadGraph(viaPlain)), "");
  }
}

}  // namespace
