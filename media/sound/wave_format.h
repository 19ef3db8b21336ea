#pragma once

#include <cstdint>

// The PCM description every sound module passes around: the 18 bytes of a Windows
// WAVEFORMATEX, laid out byte for byte so it can be copied to and from files and the platform
// without conversion, but declared here so portable code needs no Windows header.
namespace DiVod {

#pragma pack(push, 1)
struct WaveFormatEx {
  uint16_t formatTag;  // 1 PCM, 3 IEEE float, 0xFFFE extensible
  uint16_t channels;
  uint32_t samplesPerSecond;
  uint32_t averageBytesPerSecond;
  uint16_t blockAlign;  // bytes of one frame (all channels)
  uint16_t bitsPerSample;
  uint16_t extraSize;  // bytes that follow in an extended format; 0 for PCM
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18, "WAVEFORMATEX is 18 bytes");

constexpr uint16_t kWaveFormatPcm = 1;

// A PCM format with its derived fields filled in.
inline WaveFormatEx WaveFormat_Pcm(int channels, int bitsPerSample, int samplesPerSecond) {
  WaveFormatEx format{};
  format.formatTag = kWaveFormatPcm;
  format.channels = static_cast<uint16_t>(channels);
  format.samplesPerSecond = static_cast<uint32_t>(samplesPerSecond);
  format.blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
  format.averageBytesPerSecond = format.blockAlign * format.samplesPerSecond;
  format.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
  format.extraSize = 0;
  return format;
}

}  // namespace DiVod
