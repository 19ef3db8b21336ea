// Media Foundation under Wine: method 5 set up on the 2-second MP3 fixture and run to its end,
// reported as the audio's duration over the time taken (target: at least 10), after one set-up
// that loads the system's parser.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/media/sound/sound_bench_fixtures.h"
#include "media/base/file_stream.h"
#include "media/sound/sound_convert.h"

namespace {

using namespace DiVod;

constexpr int kToMediaFoundation = 0x3F;

void BM_MfDecode(benchmark::State& state) {
  const std::vector<unsigned char> file = SoundBench::LoadFixture(L"mp3_44k_stereo.mp3");
  if (file.empty() || SoundConvert_Initialize() != 0) {
    state.SkipWithError("no fixture or no conversion module");
    return;
  }
  std::vector<unsigned char> buffer(65536);
  double audioSeconds = 0;
  // The first set-up in a process loads the system's parser and its plugins (about half a second
  // under Wine); it is timed apart, and the loop measures the decoding of every later file.
  const auto warmStart = std::chrono::steady_clock::now();
  {
    SoundConvertData data{};
    void* stream = MemStream_Open(file.data(), static_cast<uint32_t>(file.size()));
    if (SoundConvert_Setup(&data, File_GetMemStreamFunctions(), stream, kToMediaFoundation, 2, 0) == 0)
      SoundConvert_Close(&data);
    MemStream_Close(stream);
  }
  state.counters["first_setup_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - warmStart).count();
  for (auto _ : state) {
    SoundConvertData data{};
    void* stream = MemStream_Open(file.data(), static_cast<uint32_t>(file.size()));
    if (SoundConvert_Setup(&data, File_GetMemStreamFunctions(), stream, kToMediaFoundation, 2, 0) != 0 ||
        data.method != SoundConvertMethod_MediaFoundation) {
      MemStream_Close(stream);
      state.SkipWithError("Media Foundation did not take the file");
      break;
    }
    int64_t total = 0;
    for (int64_t got = 1; got > 0;) {
      got = SoundConvert_Run(&data, buffer.data(), static_cast<int64_t>(buffer.size()));
      total += got;
    }
    audioSeconds = static_cast<double>(total) / data.outputFormat.averageBytesPerSecond;
    SoundConvert_Close(&data);
    MemStream_Close(stream);
  }
  state.counters["audio_s"] = audioSeconds;
  state.counters["x_realtime"] = benchmark::Counter(audioSeconds * state.iterations(), benchmark::Counter::kIsRate);
  SoundConvert_Terminate();
}
BENCHMARK(BM_MfDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
