#pragma once

// The capture output the sound module tests and benchmarks mix into: 16-bit stereo at 44100 Hz.
#include "media/sound/software_mixer.h"

namespace SoundTest {

constexpr int kCaptureRate = 44100;

inline DiVod::SoundMixFormat CaptureFormat16() {
  DiVod::SoundMixFormat format{};
  format.formatTag = 1;
  format.channels = 2;
  format.samplesPerSecond = kCaptureRate;
  format.blockAlign = 4;
  format.averageBytesPerSecond = kCaptureRate * 4;
  format.bitsPerSample = 16;
  format.validBitsPerSample = 16;
  format.floatFlag = 0;
  return format;
}

}  // namespace SoundTest
