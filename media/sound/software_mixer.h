#pragma once

#include <cstdint>

// The library's own mixer, used while the library mixes (the WASAPI output): each call reads
// every buffer of the mixer list at its own rate, applies its gain and pan, adds all of them into
// a stereo accumulator, limits peaks with a gain that recovers over half a second, and writes the
// result in the output's sample format. It runs under the mixer lock and allocates nothing once
// the accumulator is as large as the blocks asked for.
namespace DiVod {

// The mixer's view of the output format, as the output fills it from the endpoint's format.
struct SoundMixFormat {
  uint16_t formatTag;
  uint16_t channels;  // the first one or two are written
  uint32_t samplesPerSecond;
  uint32_t averageBytesPerSecond;
  uint16_t blockAlign;
  uint16_t bitsPerSample;  // container bits: 16, 24 or 32
  uint16_t extraSize;
  uint32_t validBitsPerSample;  // 16, 24 or 32
  uint32_t floatFlag;           // 1 for 32-bit IEEE float samples
  uint32_t reserved;
};

// Peak limiter state, carried from call to call.
struct MixerLimiterState {
  int active;
  double gain;  // the gain the limiter last set; the gain in force rises from it back to 1
  int counter;  // frames since it was set
  int release;  // frames to rise back to 1: output rate / 2
};

// Takes the output format (and with it the limiter release); 0, or -1 for a format the mixer
// cannot write.
int Mixer_SetOutputFormat(const SoundMixFormat* format);
// Sets the float-mix flag and replaces the accumulator with a zeroed one of that many frames.
int Mixer_AllocBuffer(int floatFlag, int frames);
void Mixer_FreeBuffer();

// Writes frameCount frames: the first (or only) channel at left, the second at right, both
// advancing by stride bytes per frame. 0, or -1 when the library does not mix.
int SoftwareMixer(void* left, void* right, int stride, int frameCount);

void Mixer_GetLimiterState(MixerLimiterState* state);
void Mixer_SetLimiterState(const MixerLimiterState* state);

// 8-bit unsigned samples through this table: entry v = v x 257 - 32768.
const int16_t* Mixer_Get8BitTable();

}  // namespace DiVod
