// Showing pictures. A show of 1 to 10,000 in one command against 1 to 1,000: the range walk must
// stay linear (target: at most 12 times the smaller show). One new picture numbered below 10,000
// shown records against one numbered above them: records move cheaply when a show inserts in
// front of them (target: at most 20 times the append). Shape pictures, so no graph is loaded.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"

namespace {

PictureShowRequest Shape() {
  PictureShowRequest request;
  request.kind = kShowWindow;
  request.divisionsX = 16;
  request.divisionsY = 16;
  request.source = "<SQUARE>";
  return request;
}

void BM_ShowRange(benchmark::State& state) {
  const int32_t last = static_cast<int32_t>(state.range(0));
  const PictureShowRequest request = Shape();
  for (auto _ : state) {
    state.PauseTiming();
    ClearPictures(false);
    state.ResumeTiming();
    ShowPicture(1, last, request);
    benchmark::DoNotOptimize(GamePictureList.count);
  }
  state.SetItemsProcessed(state.iterations() * last);
  ClearPictures(false);
}
BENCHMARK(BM_ShowRange)->Arg(1000)->Arg(10000);

constexpr int32_t kShownRecords = 10000;
constexpr int32_t kNewNumbers = 5000;

// Records 10,000 to 19,999; each pass shows new numbers 0 to 4,999 (below them) or 20,000 to
// 24,999 (above them), one show an iteration, and starts again from the 10,000 records.
void BM_ShowOneNewPicture(benchmark::State& state) {
  const bool below = state.range(0) != 0;
  const PictureShowRequest request = Shape();
  int32_t next = kNewNumbers;
  for (auto _ : state) {
    if (next == kNewNumbers) {
      state.PauseTiming();
      ClearPictures(false);
      ShowPicture(kShownRecords, 2 * kShownRecords - 1, request);
      next = 0;
      state.ResumeTiming();
    }
    const int32_t number = below ? kNewNumbers - 1 - next : 2 * kShownRecords + next;
    ShowPicture(number, number, request);
    ++next;
  }
  state.SetItemsProcessed(state.iterations());
  ClearPictures(false);
}
BENCHMARK(BM_ShowOneNewPicture)->ArgName("below")->Arg(1)->Arg(0);

}  // namespace
