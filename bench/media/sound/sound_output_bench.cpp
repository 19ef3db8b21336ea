// The WASAPI play thread on the test system's device: CPU time of the play thread per second of
// output with 32 buffers playing (target: under 3% of one core), with the intervals between
// mixer calls recorded (their mean and largest, in milliseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "bench/support/processor_time.h"
#include "bench/support/shortest_run.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_output.h"
#include "media/windows/sound/sound_output_state.h"
#include "tests/support/wasapi_taps.h"

namespace {

using namespace DiVod;

// Takes the play thread's processor time while the benchmark's own thread does little but sleep.
// RecordMixerCall, set as the mix tap, adds up the frames mixed and the times between calls in the
// shared atomics. The benchmark polls the frame total to see when a second of output has passed.
// The tap goes in before SoundOut_Initialize and comes out after SoundOut_Terminate, so it covers
// the whole run.
std::atomic<long long> mixedFrames{0};
std::atomic<long long> lastCallTicks{0};
std::atomic<long long> intervalTicksSum{0};
std::atomic<long long> intervalTicksMax{0};
std::atomic<int> intervalCount{0};

long long Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

void RecordMixerCall(uint32_t, uint32_t mixed) {
  const long long now = Ticks();
  // The exchange stores this call's time and returns the previous one. Zero means there was no
  // earlier call, so n calls give n - 1 intervals.
  const long long last = lastCallTicks.exchange(now);
  if (last != 0) {
    const long long interval = now - last;
    intervalTicksSum += interval;
    long long seen = intervalTicksMax.load();
    // A failed exchange reloads seen, so the loop ends when interval is stored or a value at least
    // as large is already there.
    while (interval > seen && !intervalTicksMax.compare_exchange_weak(seen, interval)) {
    }
    ++intervalCount;
  }
  mixedFrames += mixed;
}

void PlayThreadWithThirtyTwoBuffers(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  TestSupport::SetWasapiMixTap(RecordMixerCall);
  if (SoundOut_Initialize() != 0 || SoundOut_GetState()->playThread == nullptr) {
    state.SkipWithError("WASAPI did not start");
    return;
  }
  std::vector<std::unique_ptr<SoundBufferData>> buffers;
  for (int i = 0; i < 32; ++i) {
    const WaveFormatEx format = WaveFormat_Pcm(2, 16, i % 2 == 0 ? 44100 : 48000);
    buffers.push_back(std::make_unique<SoundBufferData>());
    SoundBufferData* buffer = buffers.back().get();
    SoundBuf_Initialize(buffer, static_cast<int>(format.averageBytesPerSecond), &format, nullptr);
    for (size_t byte = 0; byte < buffer->samples->size; ++byte)
      buffer->samples->data[byte] = static_cast<uint8_t>(byte * 37);
    // Volumes run from 0 down to -700 and repeat after eight buffers.
    SoundBuf_SetVolumeAll(buffer, -100 * (i % 8));
    SoundBuf_Play(buffer, 1);
  }
  const long long framesPerSecond = SoundOut_GetFormat()->mixer.samplesPerSecond;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double cpuSeconds = 0.0, outputSeconds = 0.0;
  for (auto _ : state) {
    const long long startFrames = mixedFrames.load();
    const double startCpu = BenchSupport::ThreadProcessorSeconds(SoundOut_GetState()->playThread);
    while (mixedFrames.load() - startFrames < framesPerSecond) Sleep(5);
    cpuSeconds += BenchSupport::ThreadProcessorSeconds(SoundOut_GetState()->playThread) - startCpu;
    // The wait can overshoot by part of a sleep or a mixer call, so the real frame count is used:
    // 48480 frames at 48000 per second count as 1.01 seconds.
    outputSeconds +=
        static_cast<double>(mixedFrames.load() - startFrames) / static_cast<double>(framesPerSecond);
  }
  state.counters["cpu_percent_of_core"] = outputSeconds > 0 ? 100.0 * cpuSeconds / outputSeconds : 0.0;
  // At least 1, so that the mean doesn't divide by zero when no interval was recorded.
  const int intervals = std::max(1, intervalCount.load());
  // Ticks to milliseconds: a sum of 100000 over 10 intervals at 10000000 ticks per second gives 1
  // ms.
  state.counters["interval_mean_ms"] = 1000.0 * static_cast<double>(intervalTicksSum.load()) / intervals /
                                       static_cast<double>(frequency.QuadPart);
  state.counters["interval_max_ms"] =
      1000.0 * static_cast<double>(intervalTicksMax.load()) / static_cast<double>(frequency.QuadPart);
  for (auto& buffer : buffers) SoundBuf_Terminate(buffer.get());
  SoundOut_Terminate();
  TestSupport::SetWasapiMixTap(nullptr);
}
BENCHMARK(PlayThreadWithThirtyTwoBuffers)
    ->Iterations(BenchSupport::Iterations(3))
    ->Unit(benchmark::kMillisecond);

}  // namespace
