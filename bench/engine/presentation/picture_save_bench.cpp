// The pictures block of a save. Writing (both passes) and reading the block of 5,000 pictures
// against the save cursor writing and reading as many 32-bit items as the block holds bytes / 4:
// the block's own work must stay small beside the cursor's (target: at most 2 times).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/data/save_cursor.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_save.h"

namespace {

constexpr int32_t kPictures = 5000;

PictureList Scene() {
  PictureList list;
  for (int32_t i = 0; i < kPictures; ++i) {
    PictureRecord record;
    record.number = i;
    record.source = i % 3 == 0 ? "Picture/some picture.png" : "<SQUARE>";
    record.isSized = static_cast<uint8_t>(i % 3 != 0);
    record.targetX = i, record.targetY = 2 * i;
    record.filters = {{1, 10, 20, 30, 0}};
    list.records.push_back(record);
  }
  return list;
}

// Both passes into the cursor's buffer, which keeps its capacity from one write to the next.
size_t WriteBlock(const PictureList& list) {
  GameSaveCursor.position = 0;
  GameSaveCursor.BeginWrite(true);
  SavePictures(list);
  GameSaveCursor.BeginWrite(false);
  SavePictures(list);
  return GameSaveCursor.buffer.size();
}

std::vector<uint8_t> Block() {
  WriteBlock(Scene());
  return GameSaveCursor.buffer;
}

int32_t BlockItems() {
  static const int32_t items = static_cast<int32_t>(Block().size() / 4);
  return items;
}

void BM_WritePictureBlock(benchmark::State& state) {
  const PictureList list = Scene();
  for (auto _ : state) benchmark::DoNotOptimize(WriteBlock(list));
  state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_WritePictureBlock);

void BM_ReadPictureBlock(benchmark::State& state) {
  const std::vector<uint8_t> block = Block();
  PictureList list;
  for (auto _ : state) {
    GameSaveCursor.BeginRead(block);
    benchmark::DoNotOptimize(RestorePictures(list, false));
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_ReadPictureBlock);

void BM_WriteCursorItems(benchmark::State& state) {
  const int32_t items = BlockItems();
  for (auto _ : state) {
    GameSaveCursor.position = 0;
    for (bool measure : {true, false}) {
      GameSaveCursor.BeginWrite(measure);
      for (int32_t i = 0; i < items; ++i) GameSaveCursor.WriteInt32(i);
    }
    benchmark::DoNotOptimize(GameSaveCursor.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_WriteCursorItems);

void BM_ReadCursorItems(benchmark::State& state) {
  const int32_t items = BlockItems();
  const std::vector<uint8_t> bytes(static_cast<size_t>(items) * 4, 7);
  for (auto _ : state) {
    GameSaveCursor.BeginRead(bytes);
    int32_t value = 0, sum = 0;
    for (int32_t i = 0; i < items; ++i) sum += GameSaveCursor.ReadInt32(value) ? value : 0;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_ReadCursorItems);

}  // namespace
