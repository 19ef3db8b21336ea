#pragma once

// The sound module started on the capture output (16-bit stereo at 44100 Hz, no device, no
// threads), the mix pulled block by block with the pump's services run between blocks, and
// WAVE images of chosen PCM for the sound module tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/sound/software_mixer.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_services.h"
#include "media/sound/sound_system.h"
#include "tests/media/sound/capture_format.h"
#include "tests/support/sound_capture_output.h"

namespace SoundTest {

// Interleaved stereo frames as the mixer wrote them.
using Frames = std::vector<int16_t>;

// frames of the mix; with a block size, the streams are refilled and the play list pruned
// before every block, as the pump and the sound thread do.
inline Frames Pull(int frames, int block = 0) {
  Frames out(static_cast<size_t>(frames) * 2);
  if (block <= 0) block = frames;
  for (int done = 0; done < frames; done += block) {
    const int count = frames - done < block ? frames - done : block;
    DiVod::Sound_ProcessStreams();
    DiVod::Sound_PrunePlayList();
    DiVod::SoftwareMixer(&out[static_cast<size_t>(done) * 2], &out[static_cast<size_t>(done) * 2 + 1], 4, count);
  }
  return out;
}

// A WAVE file image of 16-bit PCM (interleaved by channels).
inline std::vector<unsigned char> WaveImage16(const std::vector<int16_t>& samples, int channels, int rate) {
  const DiVod::WaveFormatEx format = DiVod::WaveFormat_Pcm(channels, 16, rate);
  int size = 0;
  unsigned char* image = DiVod::Sound_MakeWaveImage(&format, sizeof(format), samples.data(),
                                                    static_cast<int>(samples.size() * 2), &size);
  std::vector<unsigned char> bytes(image, image + size);
  DiVod::Mem_Free(image);
  return bytes;
}

// A mono ramp that repeats every period frames, small enough that a few copies never clip.
inline std::vector<int16_t> Ramp(int frames, int period = 1000, int scale = 7) {
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = static_cast<int16_t>((i % period) * scale - 3000);
  return samples;
}

// The module on the capture output for each test.
class SoundModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    DiVod::Log_SetFileOutput(0);
    const DiVod::SoundMixFormat format = CaptureFormat16();
    TestSupport::SetCaptureOutput(&format);
    ASSERT_EQ(0, DiVod::Sound_Initialize());
  }
  void TearDown() override {
    DiVod::Sound_Terminate();
    TestSupport::SetCaptureOutput(nullptr);
  }
};

}  // namespace SoundTest
