// Updating and drawing pictures. 1,000 and 5,000 pictures that move and turn every frame, updated
// and drawn through a back end that only counts the calls, against one bare Draw2D_GraphStretched
// of a 32 x 32 graph on the software renderer. Target: the update and draw of one picture at most
// 3 times that one call (compare the time per item).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_update.h"
#include "media/graphics/draw_graph.h"
#include "tests/media/graphics/draw_test_graphs.h"
#include "tests/support/library_session.h"

namespace {

int64_t& CallCount() {
  static int64_t count = 0;
  return count;
}

int32_t Count2(int32_t, int32_t) { return static_cast<int32_t>(++CallCount()); }
int32_t Count3(int32_t, int32_t, int32_t) { return static_cast<int32_t>(++CallCount()); }
int32_t CountPivot(int32_t, int32_t, int32_t, int32_t, float, float, float, int32_t, int32_t, int32_t,
                   int32_t) {
  return static_cast<int32_t>(++CallCount());
}

void CountingBackEnd() {
  PictureDrawCalls calls;
  calls.setBlendMode = Count2;
  calls.setBrightness = Count3;
  calls.rotatedPivotFast = CountPivot;
  SetPictureDrawCalls(calls);
}

// count pictures of one 32 x 32 cell, each under way on a long move that also turns it.
void ShowMovingPictures(int32_t count) {
  ClearPictures(false);
  for (int32_t number = 0; number < count; ++number) {
    PictureRecord& record = GamePictureList.records.InsertDefault(GamePictureList.records.size());
    record.number = number;
    record.hidden = 0;
    record.splitGraphs = {1};
    record.cellWidth = record.startCellWidth = record.cellHeight = record.startCellHeight = 32;
    record.opacity = record.startOpacity = 255;
    record.startX = number % 600;
    record.targetX = record.startX + 40;
    record.startY = number % 440;
    record.targetY = record.startY + 30;
    record.angle = 3600;
    record.startAngle = number % 3600;
    record.remainingFrames = record.totalFrames = 1000000000;
  }
  GamePictureList.RebuildPictureSamples();
}

void BM_UpdateAndDrawMovingPictures(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  CountingBackEnd();
  ShowMovingPictures(count);
  for (auto _ : state) {
    UpdateAllPictures();
    DrawAllPictures(0);
  }
  benchmark::DoNotOptimize(CallCount());
  state.SetItemsProcessed(state.iterations() * count);
  ClearPictures(false);
  SetPictureDrawCalls({});
}
BENCHMARK(BM_UpdateAndDrawMovingPictures)->Arg(1000)->Arg(5000);

void BM_BareStretchedDraw(benchmark::State& state) {
  static const int graph = [] {
    TestSupport::StartSoftwareLibraryWithTitle("picture_draw_bench");
    DrawTest::SetUpSoftScreens(640, 480);
    return DrawTest::MakeMemoryGraph(32, 32, 7);
  }();
  int position = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DiVod::Draw2D_GraphStretched(position % 600, position % 440, position % 600 + 32,
                                                          position % 440 + 32, graph, 1));
    position += 37;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareStretchedDraw);

}  // namespace
