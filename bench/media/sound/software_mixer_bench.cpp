// The software mixer: a game's worth of voices into the usual WASAPI format (target: at least 100
// seconds of audio mixed per second of CPU), and the cost per voice-frame of each specialised
// inner loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "media/sound/software_mixer.h"
#include "media/sound/sound_buffer.h"

namespace {

using namespace DiVod;

constexpr int kOutputRate = 48000;
constexpr int kBlockFrames = 480;  // 10 ms, the device period

struct Voices {
  std::vector<std::unique_ptr<SoundBufferData>> buffers;
  ~Voices() {
    for (auto& buffer : buffers) SoundBuf_Terminate(buffer.get());
  }
  void Add(int channels, int bits, int rate, int volume, int pan) {
    const WaveFormatEx format = WaveFormat_Pcm(channels, bits, rate);
    buffers.push_back(std::make_unique<SoundBufferData>());
    SoundBufferData* buffer = buffers.back().get();
    SoundBuf_Initialize(buffer, rate * format.blockAlign, &format, nullptr);  // one second
    for (size_t i = 0; i < buffer->samples->size; ++i)
      buffer->samples->data[i] = static_cast<uint8_t>(i * 37);
    SoundBuf_SetVolumeAll(buffer, volume);
    SoundBuf_SetPan(buffer, pan);
    SoundBuf_Play(buffer, 1);
  }
};

void StartFloatStereo(int isFloat) {
  SoundBuf_SetSelfMixing(1);
  SoundMixFormat format{};
  format.channels = 2;
  format.samplesPerSecond = kOutputRate;
  format.bitsPerSample = isFloat ? 32 : 16;
  format.validBitsPerSample = format.bitsPerSample;
  format.blockAlign = static_cast<uint16_t>(2 * format.bitsPerSample / 8);
  format.floatFlag = static_cast<uint32_t>(isFloat);
  Mixer_SetOutputFormat(&format);
  Mixer_AllocBuffer(isFloat, 1024);
}

// 32 voices of 16-bit stereo, half at 44100 Hz (resampled), into 48 kHz float stereo.
void ThirtyTwoVoices(benchmark::State& state) {
  StartFloatStereo(1);
  Voices voices;
  for (int i = 0; i < 32; ++i)
    voices.Add(2, 16, i % 2 == 0 ? 44100 : kOutputRate, -100 * (i % 8), 500 * (i % 5 - 2));
  std::vector<float> out(2 * kBlockFrames);
  for (auto _ : state) {
    SoftwareMixer(out.data(), out.data() + 1, 8, kBlockFrames);
    benchmark::DoNotOptimize(out.data());
  }
  // Seconds of audio per second of CPU.
  state.counters["times_real_time"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlockFrames / kOutputRate, benchmark::Counter::kIsRate);
}
BENCHMARK(ThirtyTwoVoices);

// One specialised loop: 16 voices of one source format, so the per-call limiter and writing
// spread thin. Arguments: channels, bits, float accumulator, gain applied, resampled.
void VoiceLoop(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const int bits = static_cast<int>(state.range(1));
  const int isFloat = static_cast<int>(state.range(2));
  const int withGain = static_cast<int>(state.range(3));
  const int resampled = static_cast<int>(state.range(4));
  StartFloatStereo(isFloat);
  Voices voices;
  constexpr int kVoices = 16;
  for (int i = 0; i < kVoices; ++i)
    voices.Add(channels, bits, resampled ? 44100 : kOutputRate, withGain ? -600 : 0, 0);
  std::vector<uint8_t> out(static_cast<size_t>(kBlockFrames) * 8);
  const int sampleBytes = isFloat ? 4 : 2;
  for (auto _ : state) {
    SoftwareMixer(out.data(), out.data() + sampleBytes, 2 * sampleBytes, kBlockFrames);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["time_per_voice_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlockFrames * kVoices,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void VoiceLoopArguments(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"ch", "bits", "float", "gain", "resampled"});
  for (int resampled : {0, 1}) {
    for (int channels : {1, 2}) {
      for (int bits : {8, 16, 24}) {
        // A float accumulator always applies the gains.
        for (auto [isFloat, withGain] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
          benchmark->Args({channels, bits, isFloat, withGain, resampled});
        }
      }
    }
  }
}
BENCHMARK(VoiceLoop)->Apply(VoiceLoopArguments);

}  // namespace
