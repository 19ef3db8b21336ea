// Writing and reading a large save (a 500 x 500 map, 1,000 events, 100,000 variables) against
// writing and reading the same number of bytes with the file functions alone, in the same run.
// The save should stay within 5 times the plain file time.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/data/database_file.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/shell/save_files.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/base/file_stream.h"
#include "media/base/handle.h"
#include "media/base/message_box.h"

namespace {

// The map is square, so each layer holds 500 x 500 = 250,000 cells.
constexpr int32_t kSide = 500;
constexpr int32_t kEvents = 1000;
constexpr int32_t kVariables = 100000;
// Slot 1 of this base becomes Save/SaveData01.sav, the name BuildLargeGame measures afterwards;
// change both together.
constexpr char kBase[] = "Save/SaveData";

// Answers 1, the Windows code for OK, so an unattended run is not held up by a box.
int SilentBox(void*, const wchar_t*, const wchar_t*, unsigned int) { return 1; }
void SilentReport(const std::string&, const std::string&, const std::string&) {}

// Stays 0 until BuildLargeGame has written the first save. The combined benchmarks take their byte
// rates from it, and the plain one also its buffer size, so they must call BuildLargeGame before
// reading it.
size_t savedBytes = 0;

// Each benchmark calls this first, since a filter may run any one of them alone. The flag makes
// later calls return at once, so all share one game state and one save file.
void BuildLargeGame() {
  static bool built = false;
  if (built) return;
  built = true;
  DiVod::SetMessageBoxHandler(&SilentBox);
  SetErrorBoxPresenter(&SilentReport);
  SetDatabaseLoadExitFunction([](int) {});
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"save_files_bench";
  CreateDirectoryW(folder.c_str(), nullptr);
  // One UTF-16 unit takes at most three bytes in UTF-8, so MAX_PATH * 3 holds any converted path.
  char narrow[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, narrow, sizeof(narrow), nullptr, nullptr);
  GameFolder = narrow;
  SetCurrentFolder(GameFolder);
  GameRuntimeState.RunMode = 1;
  GameBasicDataRecord.basicTexts.assign(kBasicTextCount, std::string());
  GameBasicDataRecord.basicTexts[kBasicTextTitle] = "Bench";

  // The normal variables are sized by system database type 14.
  SystemDatabase.tables.assign(24, DatabaseTable());
  // Type 14, resized below, needs at least 15 entries in both lists; 24 gives the indexes 0 to 23.
  SystemDatabase.types.assign(24, DatabaseType());
  for (DatabaseTable& table : SystemDatabase.tables) table.fieldCodes = {1000};
  SystemDatabase.ResizeDatabaseData(14, kVariables);
  ChangeableDatabase.tables.assign(2, DatabaseTable());
  ChangeableDatabase.types.assign(2, DatabaseType());
  for (DatabaseTable& table : ChangeableDatabase.tables) table.fieldCodes = {1000, 2000};
  ChangeableDatabase.ResizeDatabaseData(0, 100);
  // Must follow the resize of type 14, which gives the number of normal variables, and come before
  // the writes below.
  GameVariableStore.ResetVariableStore();
  // Fills the codes 2000000 to 2099999 with differing values, from 0 up to 99,999 * 7 = 699,993.
  for (int32_t i = 0; i < kVariables; ++i) GameVariableStore.WriteIntVariable(2000000 + i, i * 7);

  CurrentMap& map = GameCurrentMap;
  map.mapId = 1;
  map.mapData.header.width = kSide;
  map.mapData.header.height = kSide;
  // Indexed as layer, x, y: three layers make 750,000 cells.
  map.mapData.layers.assign(3, std::vector<std::vector<int32_t>>(kSide, std::vector<int32_t>(kSide, 0)));
  for (auto& layer : map.mapData.layers) {
    for (int32_t x = 0; x < kSide; ++x) {
      // Neighbouring cells differ, and the remainder keeps each value below 4096: x = 400, y = 0
      // gives 5200 - 4096 = 1104.
      for (int32_t y = 0; y < kSide; ++y) layer[x][y] = (x * 13 + y) % 4096;
    }
  }
  map.events.resize(kEvents);
  for (int32_t i = 0; i < kEvents; ++i) {
    map.events[static_cast<size_t>(i)].id = i;
    // Events fill the map row by row, one to a cell: event 501 stands at x = 1, y = 1, and the
    // 1,000 events take up rows 0 and 1.
    map.events[static_cast<size_t>(i)].x = i % kSide;
    map.events[static_cast<size_t>(i)].y = i / kSide;
  }
  // This untimed write gives savedBytes its value and leaves a file for ReadSaveOnly to read when
  // it runs alone.
  GameSaveManager.WriteSaveFile(1, true, kBase);
  savedBytes = static_cast<size_t>(DiVod::File_GetSizeByPath("Save/SaveData01.sav"));
}

void WriteAndReadSave(benchmark::State& state) {
  BuildLargeGame();
  for (auto _ : state) {
    GameSaveManager.ClearSaveCache();
    benchmark::DoNotOptimize(GameSaveManager.WriteSaveFile(1, true, kBase));
    // Cleared again between the two halves, so the read does not start with anything the write
    // left in the cache.
    GameSaveManager.ClearSaveCache();
    benchmark::DoNotOptimize(GameSaveManager.ReadSaveFile(1, false, false, kBase));
  }
  // Doubled because each iteration moves the save's bytes twice, once out and once in.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(savedBytes) * 2);
}

// The plain file functions: write the save's length, then read it back into a new block (as a
// load does: reused is the same with the block kept from the last read, which under Wine leaves
// out the page faults of fresh memory, the larger part of both).
void WriteAndReadPlainFile(benchmark::State& state) {
  BuildLargeGame();
  const bool reuse = state.range(0) != 0;
  std::vector<uint8_t> bytes(savedBytes, 0x5A);
  std::vector<uint8_t> back;
  for (auto _ : state) {
    FILE* file = _wfopen(L"Save/plain.bin", L"wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    const DiVod::HandleId handle = DiVod::File_OpenRead("Save/plain.bin", 0);
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity, and
    // both variants would then measure the same thing.
    if (!reuse) std::vector<uint8_t>().swap(back);
    // With the block kept, this allocates nothing but still writes zeros over the whole length
    // before the read.
    back.assign(static_cast<size_t>(DiVod::File_GetSizeByPath("Save/plain.bin")), 0);
    DiVod::File_ReadData(back.data(), back.size(), handle);
    // The handle is closed before the next iteration opens the same file for writing.
    DiVod::Handle_Delete(handle);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(savedBytes) * 2);
}

void WriteSaveOnly(benchmark::State& state) {
  BuildLargeGame();
  for (auto _ : state) benchmark::DoNotOptimize(GameSaveManager.WriteSaveFile(1, true, kBase));
}

void ReadSaveOnly(benchmark::State& state) {
  BuildLargeGame();
  for (auto _ : state) {
    GameSaveManager.ClearSaveCache();
    benchmark::DoNotOptimize(GameSaveManager.ReadSaveFile(1, false, false, kBase));
  }
}

BENCHMARK(WriteSaveOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSaveOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteAndReadSave)->Unit(benchmark::kMillisecond);
// Registers two runs, shown as reused:0 (fresh block) and reused:1 (kept block).
BENCHMARK(WriteAndReadPlainFile)->Arg(0)->Arg(1)->ArgName("reused")->Unit(benchmark::kMillisecond);

}  // namespace
