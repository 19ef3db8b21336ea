// A Theora movie graph takes a frame over only when the decoder has a new one it did not show
// yet: drawn four times in a frame it is filled once, and after a device reset once more.
// Whether a draw filled the graph is seen by marking its pixels before the draw.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_movie.h"
#include "media/soft/mem_image.h"
#include "media/sound/movie.h"
#include "media/sound/theora_decoder.h"
#include "media/system/system_time.h"
#include "tests/media/graphics/graph_load_support.h"
#include "tests/media/sound/movie_fixtures.h"

namespace {

using namespace DiVod;

int64_t g_clock = 0;
int64_t Clock() { return g_clock; }

// The fourth byte of a pixel that no conversion writes.
constexpr uint32_t kMark = 0x5AFF00FF;
constexpr int kMarkedRows = 4;

// Paints the first rows of the graph's pixels with the mark.
void Mark(GraphHandleData* record) {
  MEMIMG& image = record->memImage;
  for (int y = 0; y < kMarkedRows; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.pixels + static_cast<intptr_t>(y) * image.base->pitch);
    for (int x = 0; x < image.width; ++x) row[x] = kMark;
  }
}

// True when no marked pixel is left: the movie's frame was copied over them.
bool Filled(const GraphHandleData* record) {
  const MEMIMG& image = record->memImage;
  for (int y = 0; y < kMarkedRows; ++y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(image.pixels + static_cast<intptr_t>(y) * image.base->pitch);
    for (int x = 0; x < image.width; ++x)
      if (row[x] == kMark) return false;
  }
  return true;
}

class GraphMovieFrames : public GraphLoadSupport::GraphicsSession {
 protected:
  void SetUp() override {
    GraphicsSession::SetUp();
    g_clock = 3000000;
    System_SetMicrosecondSource(Clock);
  }
  void TearDown() override {
    System_SetMicrosecondSource(nullptr);
    GraphicsSession::TearDown();
  }
  // Draws the graph `draws` times with the mark painted before each; how many draws filled it.
  static int FilledDraws(int graph, GraphHandleData* record, int draws) {
    int filled = 0;
    for (int draw = 0; draw < draws; ++draw) {
      Mark(record);
      Draw2D_Graph(0, 0, graph, 0);
      filled += Filled(record) ? 1 : 0;
    }
    return filled;
  }
};

TEST_F(GraphMovieFrames, EachNewFrameIsTakenOverOnceHoweverOftenItIsDrawn) {
  const int graph = GraphHandle_LoadFileWide(MovieFixtures::FixturePath("av_320x240.ogv").c_str(), 1, 0, 0);
  ASSERT_GE(graph, 0);
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(MemImg_IsValid(&record->memImage)) << "the software renderer keeps the graph in memory";
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(GraphMovie_Play(graph, 1, 0), 0);

  struct Step {
    const char* what;
    int64_t advance;  // microseconds of play before the frame's draws
    bool refresh;     // the device was reset before the frame
    int filled;       // draws of the four that filled the graph
  };
  // At 30 frames a second a frame lasts 33333 microseconds.
  const Step steps[] = {
      {"the first frame", 0, false, 1},
      {"the same frame again", 10000, false, 0},
      {"the next frame", 30000, false, 1},
      {"three frames on", 100000, false, 1},
      {"no new frame", 1000, false, 0},
      {"after a device reset", 1000, true, 1},
  };
  for (const Step& step : steps) {
    g_clock += step.advance;
    if (step.refresh) {
      ASSERT_EQ(Movie_RequestTheoraRefresh(record->orig->movieHandle), 0);
    }
    EXPECT_EQ(FilledDraws(graph, record, 4), step.filled)
        << step.what << ", frame " << Theora_GetCurrentFrame(Movie_GetRecord(record->orig->movieHandle)->theoraDecoder);
  }
}

TEST_F(GraphMovieFrames, APausedMovieIsNotTakenOverAgain) {
  const int graph = GraphHandle_LoadFileWide(MovieFixtures::FixturePath("small_100x60.ogv").c_str(), 1, 0, 0);
  ASSERT_GE(graph, 0);
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(GraphMovie_Play(graph, 1, 0), 0);
  g_clock += 200000;
  EXPECT_EQ(FilledDraws(graph, record, 2), 1);
  ASSERT_EQ(GraphMovie_Pause(graph, 0), 0);
  g_clock += 200000;
  EXPECT_EQ(FilledDraws(graph, record, 4), 0);
}

}  // namespace
