// The SoundManager on the real sound library (capture output). PlaySound of a one-second Ogg
// sound effect whose entry is released after each play, so every play loads it again as a
// game's sound effects do, against Sound_Load of the same bytes (target: within 1.2x); and one
// UpdateSoundFades with 32 pending sound effects (target: under 1% of a 60 fps frame, 167 us).
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/media/sound/sound_bench_fixtures.h"
#include "engine/data/database.h"
#include "engine/presentation/sound_manager.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/sound/sound_load.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_system.h"
#include "tests/media/sound/capture_format.h"
#include "tests/support/sound_capture_output.h"

#undef PlaySound

namespace {

using Bytes = std::vector<unsigned char>;

// The sound module on the capture output and one SE entry, "se.ogg", in a Data folder of its own.
class SoundEntryWorld {
 public:
  SoundEntryWorld() {
    DiVod::Log_SetFileOutput(0);
    const DiVod::SoundMixFormat format = SoundTest::CaptureFormat16();
    TestSupport::SetCaptureOutput(&format);
    ok_ = DiVod::Sound_Initialize() == 0;
    bytes_ = SoundBench::LoadFixture(L"se_second.ogg");
    folder_ = std::filesystem::temp_directory_path() / "sound_manager_bench";
    std::filesystem::create_directories(folder_ / "Data");
    std::ofstream(folder_ / "Data" / "se.ogg", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    DataFolderPath = (folder_ / "Data").string() + "\\";
    GameIni.SEandBGM = 3;
    SystemDatabase = Database();
    SystemDatabase.kind = kSystemDatabaseKind;
    SystemDatabase.tables.resize(4);
    SystemDatabase.types.resize(4);
    SystemDatabase.tables[3].fieldCodes = {2000, 1000, 1001, 1002};
    SystemDatabase.ResizeDatabaseData(3, 1 + kSoundRegistrationRows);
    SystemDatabase.WriteDatabaseString(3, 0, 0, "se.ogg");
    GameRuntimeState.SoundEntryCount = {0, 0, 1};
    GameSystemState.variables[static_cast<size_t>(kSysBgmVolumeCorrection + kSoundKindSe)] = 100;
    ok_ = ok_ && !bytes_.empty();
  }
  ~SoundEntryWorld() {
    DiVod::Sound_Terminate();
    TestSupport::SetCaptureOutput(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  bool ok() const { return ok_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  bool ok_ = false;
  Bytes bytes_;
  std::filesystem::path folder_;
};

void BM_PlaySoundEffectLoadingIt(benchmark::State& state) {
  SoundEntryWorld world;
  if (!world.ok()) {
    state.SkipWithError("no sound module or fixture");
    return;
  }
  SoundManager manager;
  for (auto _ : state) {
    manager.PlaySound(kSoundKindSe, 0, 0, 0, 0);
    if (manager.EntryHandle(kSoundKindSe, 0) == 0) {
      state.SkipWithError("the entry did not load");
      break;
    }
    manager.ReleaseSoundEntry(kSoundKindSe, 0);
    manager.pendingEffects.clear();
  }
}

void BM_SoundLoadOfTheSameBytes(benchmark::State& state) {
  SoundEntryWorld world;
  if (!world.ok()) {
    state.SkipWithError("no sound module or fixture");
    return;
  }
  DiVod::Sound_SetIgnoreLoopTags(1);
  DiVod::Sound_SetStorageType(0);
  for (auto _ : state) {
    const DiVod::HandleId handle =
        DiVod::Sound_Load(world.bytes().data(), static_cast<int64_t>(world.bytes().size()), 3, -1);
    if (handle == -1) {
      state.SkipWithError("load failed");
      break;
    }
    DiVod::Handle_Delete(handle);
  }
}

void BM_UpdateSoundFadesWith32PendingEffects(benchmark::State& state) {
  SoundEntryWorld world;
  if (!world.ok()) {
    state.SkipWithError("no sound module or fixture");
    return;
  }
  SoundManager manager;
  // 32 copies waiting far in the future: every update checks each and counts its delay.
  for (int i = 0; i < 32; ++i) manager.PlaySound(kSoundKindSe, 0, 1 << 30, 0, 7);
  for (auto _ : state) manager.UpdateSoundFades();
  manager.StopSoundEffects(-1);
}

BENCHMARK(BM_PlaySoundEffectLoadingIt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundLoadOfTheSameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateSoundFadesWith32PendingEffects)->Unit(benchmark::kMicrosecond);

}  // namespace
