// A Theora movie graph on each renderer the player runs on: the graphics start gives the decoder
// its graph calls and the graphics end takes them back; with the library's shaders (Direct3D 11
// and Direct3D 9) the frames reach the graph as Y and UV graphs through the conversion filter, on
// the software renderer through the processor's conversion; either way the graph shows ffmpeg's
// picture of the frame within the conversion's rounding. A load with the movie option takes the
// processor's conversion everywhere. The Y and UV graphs are a one-channel and a two-channel 8-bit
// graph, and their frames come within 2 of the processor's conversion of the same frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_movie.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_data.h"
#include "media/sound/movie.h"
#include "media/sound/theora_decoder.h"
#include "media/system/system_time.h"
#include "tests/media/graphics/graph_load_support.h"
#include "tests/media/sound/movie_fixtures.h"
#include "tests/support/shared_library_start.h"

namespace {

using namespace DiVod;
using GraphLoadSupport::GraphPixels;

int64_t g_now = 0;
int64_t Now() { return g_now; }

struct Renderer {
  const char* name;
  int hardware;
  int direct3D11;
  int api;
  bool planeGraphs;  // frames go over as Y and UV graphs
};

const Renderer kRenderers[] = {
    {"Direct3D11", 1, 1, GraphicsApi_D3D11, true},
    {"Direct3D9", 1, 0, GraphicsApi_D3D9, true},
    {"Software", 0, 0, GraphicsApi_None, false},
};

// How far a graph is from ffmpeg's B, G, R, 0 frame: the largest difference of any colour channel.
int FurthestFrom(const GraphPixels& pixels, const std::vector<unsigned char>& bgr0) {
  int furthest = 0;
  for (size_t i = 0; i < pixels.argb.size() && i * 4 + 2 < bgr0.size(); ++i) {
    for (int channel = 0; channel < 3; ++channel) {
      const int got = static_cast<int>(pixels.argb[i] >> (8 * channel) & 0xFF);
      furthest = std::max(furthest, std::abs(got - bgr0[i * 4 + static_cast<size_t>(channel)]));
    }
  }
  return furthest;
}

// The channels of a graph's format: (channel count, bits per channel), (0, 0) for a colour graph.
std::pair<int, int> ChannelsOf(int graph) {
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr || record->orig == nullptr) return {-1, -1};
  const ColorData* format = ColorData_ForFormatCode(record->orig->formatCode);
  if (format == nullptr) return {-1, -1};
  return {format->channelCount, format->channelBits};
}

// The largest difference of any colour channel between two read-backs of one frame.
int FurthestApart(const GraphPixels& a, const GraphPixels& b) {
  int furthest = a.argb.size() == b.argb.size() ? 0 : 256;
  for (size_t i = 0; i < a.argb.size() && i < b.argb.size(); ++i) {
    for (int channel = 0; channel < 3; ++channel) {
      const int left = static_cast<int>(a.argb[i] >> (8 * channel) & 0xFF);
      const int right = static_cast<int>(b.argb[i] >> (8 * channel) & 0xFF);
      furthest = std::max(furthest, std::abs(left - right));
    }
  }
  return furthest;
}

// The cases of a renderer share one start; each gives back its graphs and its clock.
class GraphMovieRenderers : public testing::TestWithParam<Renderer> {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    const Renderer& renderer = GetParam();
    ASSERT_TRUE(TestSupport::UseSharedLibrary(
        renderer.name,
        [&] {
          GraphicsConfig_SetUseHardware(renderer.hardware);
          GraphicsConfig_SetUseDirect3D11(renderer.direct3D11);
          GraphicsConfig_SetScreenMode(640, 480, 32, 60);
          if (TestSupport::StartLibraryWithTitle("graph_movie_renderers_test") != 0)
            return testing::AssertionFailure() << "library start";
          return testing::AssertionSuccess();
        },
        [] { return testing::AssertionSuccess(); }));
    ASSERT_EQ(GraphicsSystem_GetApiType(), renderer.api);
    g_now = 9000000;
    System_SetMicrosecondSource(Now);
  }
  void TearDown() override {
    if (System_State().started == 1) GraphHandle_DeleteAll();
    System_SetMicrosecondSource(nullptr);
    TestSupport::LeaveSharedLibrary();
  }
};

TEST_P(GraphMovieRenderers, FramesReachTheGraphByTheRendererPath) {
  const TheoraGraphServices* services = Theora_GetGraphServices();
  ASSERT_NE(services->makeGraph, nullptr) << "installed by the graphics start";
  ASSERT_NE(services->shaderModel, nullptr);
  EXPECT_EQ(services->shaderModel() > 199, GetParam().planeGraphs);

  // The movie option of the load asks for RGB pictures: the processor's conversion then fills
  // the graph on every renderer, and the decoder's Y and UV graphs keep the opening picture.
  struct Load {
    int movieOption;
    bool planeGraphs;
  };
  const Load loads[] = {{0, GetParam().planeGraphs}, {1, false}};
  struct Frame {
    int64_t playTime;
    int frame;
  };
  const Frame frames[] = {{0, 0}, {1233334, 37}};
  GraphPixels shown[2][2];  // by load, by frame
  for (size_t l = 0; l < 2; ++l) {
    const Load& load = loads[l];
    SCOPED_TRACE("movie option " + std::to_string(load.movieOption));
    const int graph = GraphHandle_LoadFileWide(MovieFixtures::FixturePath("av_320x240.ogv").c_str(), 1, 0,
                                               load.movieOption);
    ASSERT_GE(graph, 0);
    MovieHandleData* movie = Movie_GetRecord(GraphHandle_GetRecord(graph, 0)->orig->movieHandle);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->forceRgb, load.movieOption);
    ASSERT_EQ(GraphMovie_Play(graph, 1, 0), 0);
    const int64_t start = g_now;
    for (size_t n = 0; n < 2; ++n) {
      const Frame& f = frames[n];
      g_now = start + f.playTime;
      ASSERT_EQ(Movie_UpdateFrame(GraphHandle_GetRecord(graph, 0)->orig->movieHandle, 0), 0);
      ASSERT_EQ(Theora_GetCurrentFrame(movie->theoraDecoder), f.frame);
      EXPECT_EQ(Theora_GetYGraph(movie->theoraDecoder) >= 0, GetParam().planeGraphs) << "frame " << f.frame;
      EXPECT_EQ(Theora_GetUvGraph(movie->theoraDecoder) >= 0, GetParam().planeGraphs) << "frame " << f.frame;
      if (GetParam().planeGraphs) {
        EXPECT_EQ(ChannelsOf(Theora_GetYGraph(movie->theoraDecoder)), std::make_pair(1, 8))
            << "frame " << f.frame;
        EXPECT_EQ(ChannelsOf(Theora_GetUvGraph(movie->theoraDecoder)), std::make_pair(2, 8))
            << "frame " << f.frame;
      }
      shown[l][n] = GraphLoadSupport::ReadGraph(graph);
      const GraphPixels& pixels = shown[l][n];
      ASSERT_EQ(pixels.width, 320);
      ASSERT_EQ(pixels.height, 240);
      const std::vector<unsigned char> bgr0 =
          MovieFixtures::Load("av_320x240.ogv.f" + std::to_string(f.frame) + ".bgr0");
      EXPECT_LE(FurthestFrom(pixels, bgr0), 2) << "frame " << f.frame;
    }
    EXPECT_EQ(GraphHandle_Delete(graph), 0);
  }
  for (size_t n = 0; n < 2; ++n) {
    EXPECT_LE(FurthestApart(shown[0][n], shown[1][n]), 2) << "frame " << frames[n].frame << " of both paths";
  }
}

TEST_P(GraphMovieRenderers, TheGraphicsEndTakesTheDecoderCallsBack) {
  ASSERT_NE(Theora_GetGraphServices()->makeGraph, nullptr);
  const int graph = GraphHandle_LoadFileWide(MovieFixtures::FixturePath("small_100x60.ogv").c_str(), 1, 0, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(GraphMovie_Play(graph, 1, 0), 0);
  g_now += 100000;
  ASSERT_EQ(Movie_UpdateFrame(GraphHandle_GetRecord(graph, 0)->orig->movieHandle, 0), 0);
  // The movie and its graphs go with the graphics end.
  Library_End();
  EXPECT_EQ(Theora_GetGraphServices()->makeGraph, nullptr);
  EXPECT_EQ(Theora_GetGraphServices()->shaderModel, nullptr);
  EXPECT_EQ(Theora_GetGraphServices()->transfer, nullptr);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("graph_movie_renderers_test"), 0);
  EXPECT_NE(Theora_GetGraphServices()->makeGraph, nullptr) << "a new start installs them again";
}

// One suite per renderer, so that the cases of a renderer run one after another on its start.
std::string RendererName(const testing::TestParamInfo<Renderer>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Direct3D11, GraphMovieRenderers, testing::Values(kRenderers[0]), RendererName);
INSTANTIATE_TEST_SUITE_P(Direct3D9, GraphMovieRenderers, testing::Values(kRenderers[1]), RendererName);
INSTANTIATE_TEST_SUITE_P(Software, GraphMovieRenderers, testing::Values(kRenderers[2]), RendererName);

}  // namespace
