// Picture effects. UpdateAllPictures of 1,000 pictures with five running effects each (flash,
// shake, pattern animation, extra zoom and extra angle) against the same pictures without effects
// (target: at most 2 times). ApplyPictureEffect over 10,000 pictures against a bare walk over the
// same range that only touches each record (target: at most 3 times). Records carry no graphs.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/presentation/picture_effects.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_update.h"
#include "engine/state/engine_globals.h"

namespace {

void FillPictures(int32_t count) {
  ClearPictures(false);
  FrameStep = 1;
  for (int32_t number = 1; number <= count; ++number) {
    PictureRecord& record = GamePictureList.records.InsertDefault(GamePictureList.records.size());
    record.number = number;
    record.hidden = 0;
    record.opacity = record.startOpacity = 255;
    record.remainingFrames = -1;
  }
  GamePictureList.RebuildPictureSamples();
}

// Long-running effects, so that every iteration finds them running.
void StartFiveEffects(int32_t count) {
  ApplyPictureEffect(1, count, 0, 200, 0, -100, 1 << 30);
  ApplyPictureEffect(1, count, 3, 5, 3, 100000, 4);
  ApplyPictureEffect(1, count, 10, 1, 4, 0, 3);
  ApplyPictureEffect(1, count, 12, 150, 120, 0, 1 << 30);
  ApplyPictureEffect(1, count, 13, 900, 0, 0, 1 << 30);
}

void BM_UpdateAllPictures(benchmark::State& state) {
  const bool effects = state.range(0) != 0;
  FillPictures(1000);
  if (effects) StartFiveEffects(1000);
  for (auto _ : state) {
    UpdateAllPictures();
    benchmark::DoNotOptimize(GamePictureList.count);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  ClearPictures(false);
}
BENCHMARK(BM_UpdateAllPictures)->Arg(0)->Arg(1);

void BM_ApplyPictureEffect(benchmark::State& state) {
  FillPictures(10000);
  int32_t colour = 0;
  for (auto _ : state) {
    ApplyPictureEffect(1, 10000, 0, colour & 255, 0, 0, 30);
    ++colour;
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  ClearPictures(false);
}
BENCHMARK(BM_ApplyPictureEffect);

// The walk alone: the same range lookup and one field written a record.
void BM_BareWalk(benchmark::State& state) {
  FillPictures(10000);
  int32_t colour = 0;
  for (auto _ : state) {
    PictureRecordVector& records = GamePictureList.records;
    for (size_t index = static_cast<size_t>(GamePictureList.FindPictureIndex(1));
         index < records.size() && records[index].number <= 10000; ++index) {
      records[index].maskFlag = colour;
    }
    benchmark::ClobberMemory();
    ++colour;
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  ClearPictures(false);
}
BENCHMARK(BM_BareWalk);

}  // namespace
