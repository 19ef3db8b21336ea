// Sound handles. Sound_Load of a one-second Ogg sound effect (storage type 0, three buffers)
// against vorbisfile's own whole decode of the same bytes in the same run (target: within 1.3x);
// the engine reloads a sound effect on every play, so this is the cost of each play. The stream
// refill per second of streamed Ogg audio against vorbisfile decoding the same audio (target:
// within 1.1x; the refill pass includes mixing the one stream so that its cursor moves), and the
// longest hold of the Sound type lock per refill tick with ten streams playing, recorded as the
// counter LongestLockUs (main-thread sound calls wait on it). All on the capture output.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "bench/media/sound/sound_bench_fixtures.h"
#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/sound/software_mixer.h"
#include "media/sound/sound_load.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_playback.h"
#include "media/sound/sound_services.h"
#include "media/sound/sound_system.h"
#include "tests/media/sound/capture_format.h"
#include "tests/media/sound/library_decoders.h"
#include "tests/support/sound_capture_output.h"

namespace {

using namespace DiVod;
using Bytes = std::vector<unsigned char>;

constexpr int kRate = SoundTest::kCaptureRate;
constexpr int kTick = kRate / 100;

// The sound module on a 16-bit stereo capture output for one benchmark.
class CaptureModule {
 public:
  CaptureModule() {
    Log_SetFileOutput(0);
    const SoundMixFormat format = SoundTest::CaptureFormat16();
    TestSupport::SetCaptureOutput(&format);
    ok_ = Sound_Initialize() == 0;
  }
  ~CaptureModule() {
    Sound_Terminate();
    TestSupport::SetCaptureOutput(nullptr);
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

void BM_SoundLoadSoundEffect(benchmark::State& state) {
  CaptureModule module;
  const Bytes bytes = SoundBench::LoadFixture(L"se_second.ogg");
  if (!module.ok() || bytes.empty()) {
    state.SkipWithError("no sound module or fixture");
    return;
  }
  for (auto _ : state) {
    const HandleId handle = Sound_Load(bytes.data(), static_cast<int64_t>(bytes.size()), 3, -1);
    if (handle == -1) {
      state.SkipWithError("load failed");
      break;
    }
    Handle_Delete(handle);
  }
}

void BM_VorbisfileWholeDecode(benchmark::State& state) {
  const Bytes bytes = SoundBench::LoadFixture(L"se_second.ogg");
  std::vector<unsigned char> buffer(4096);
  for (auto _ : state) {
    Bytes out;
    if (LibraryDecoders::DecodeWithVorbisfile(bytes, buffer, &out) <= 0) {
      state.SkipWithError("fixture missing or not decodable");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// One second of output a pass: ten-millisecond ticks of refill, then mixing.
void BM_StreamRefillPerSecond(benchmark::State& state) {
  CaptureModule module;
  const Bytes bytes = SoundBench::LoadFixture(L"se_second.ogg");
  const int streams = static_cast<int>(state.range(0));
  if (!module.ok() || bytes.empty()) {
    state.SkipWithError("no sound module or fixture");
    return;
  }
  Sound_SetStorageType(2);
  for (int index = 0; index < streams; ++index) {
    const HandleId handle = Sound_Load(bytes.data(), static_cast<int64_t>(bytes.size()), 1, -1);
    Sound_Play(handle, SoundPlay_Loop, 1);
  }
  Sound_SetStorageType(0);
  std::vector<int16_t> frames(kTick * 2);
  LARGE_INTEGER frequency, before, after;
  QueryPerformanceFrequency(&frequency);
  double longestUs = 0;
  for (auto _ : state) {
    for (int tick = 0; tick < 100; ++tick) {
      QueryPerformanceCounter(&before);
      Sound_ProcessStreams();
      QueryPerformanceCounter(&after);
      const double us = (after.QuadPart - before.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
      if (us > longestUs) longestUs = us;
      SoftwareMixer(&frames[0], &frames[1], 4, kTick);
    }
  }
  state.counters["LongestLockUs"] = longestUs;
}

}  // namespace

BENCHMARK(BM_SoundLoadSoundEffect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VorbisfileWholeDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamRefillPerSecond)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
