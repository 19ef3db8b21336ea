#include "media/sound/sound_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/sound/sound_load.h"
#include "media/sound/sound_playback.h"
#include "tests/media/sound/sound_capture_support.h"

using namespace DiVod;
using SoundTest::Frames;
using SoundTest::Pull;
using SoundTest::SoundModuleTest;
using SoundTest::WaveImage16;

namespace {

constexpr int kRate = SoundTest::kCaptureRate;
// The pump's pace: 10 ms of output between two refills.
constexpr int kTick = kRate / 100;

// Stereo 16-bit PCM whose every frame differs from its neighbours, so a slip of one frame shows.
std::vector<int16_t> DistinctStereo(int frames) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    samples[static_cast<size_t>(i) * 2] = static_cast<int16_t>((i * 7) % 20011 - 10000);
    samples[static_cast<size_t>(i) * 2 + 1] = static_cast<int16_t>(i % 9973 - 5000);
  }
  return samples;
}

// The frames a loop of [loopPoint, loopStart) gives after the first pass up to loopStart.
std::vector<int16_t> LoopedExpectation(const std::vector<int16_t>& pcm, int loopPoint, int loopStart, int frames) {
  std::vector<int16_t> out;
  int frame = 0;
  for (int n = 0; n < frames; ++n) {
    out.push_back(pcm[static_cast<size_t>(frame) * 2]);
    out.push_back(pcm[static_cast<size_t>(frame) * 2 + 1]);
    if (++frame == loopStart) frame = loopPoint;
  }
  return out;
}

// A stream sound from a memory copy of a WAVE image of the PCM (the image must outlive the load).
HandleId LoadStream(const std::vector<unsigned char>& wave) {
  Sound_SetStorageType(2);
  const HandleId handle = Sound_Load(wave.data(), static_cast<int64_t>(wave.size()), 1, -1);
  Sound_SetStorageType(0);
  return handle;
}

long Mismatches(const Frames& got, const std::vector<int16_t>& expected) {
  long count = 0;
  for (size_t i = 0; i < expected.size() && i < got.size(); ++i) count += got[i] != expected[i];
  return count + static_cast<long>(got.size() < expected.size() ? expected.size() - got.size() : 0);
}

TEST_F(SoundModuleTest, LoopPointAndLoopStartRepeatTheirSpanSampleForSample) {
  const std::vector<int16_t> pcm = DistinctStereo(3 * kRate);
  const std::vector<unsigned char> wave = WaveImage16(pcm, 2, kRate);
  const HandleId handle = Sound_Load(wave.data(), static_cast<int64_t>(wave.size()), 3, -1);
  ASSERT_NE(-1, handle);
  ASSERT_EQ(0, Sound_SetLoopPointSamples(kRate, handle));
  ASSERT_EQ(0, Sound_SetLoopStartSamples(2 * kRate, handle));
  ASSERT_EQ(1, Sound_GetRecord(handle)->isStream);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  Frames frames = Pull(11 * kRate / 2, kTick);
  // 5.5 s heard: 2 s, then three and a half passes of the 1-second span; the position continues
  // from the loop point rather than counting bytes heard.
  EXPECT_EQ(int64_t{kRate} * 4 * 3 / 2, Sound_GetPositionBytes(handle));
  EXPECT_LE(Sound_GetPositionMs(handle), Sound_GetLengthMs(handle));
  const Frames rest = Pull(kRate / 2, kTick);
  frames.insert(frames.end(), rest.begin(), rest.end());
  EXPECT_EQ(0, Mismatches(frames, LoopedExpectation(pcm, kRate, 2 * kRate, 6 * kRate)));
  EXPECT_EQ(1, Sound_IsPlaying(handle)) << "a loop point loops even with play type 1";
}

TEST_F(SoundModuleTest, StreamPlaysToItsEndThenSilenceThenStops) {
  const std::vector<int16_t> pcm = DistinctStereo(kRate / 2);
  const std::vector<unsigned char> wave = WaveImage16(pcm, 2, kRate);
  const HandleId handle = LoadStream(wave);
  ASSERT_NE(-1, handle);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  Frames frames = Pull(kRate / 2 + kTick, kTick);
  std::vector<int16_t> expected = pcm;
  expected.resize(expected.size() + kTick * 2, 0);
  EXPECT_EQ(0, Mismatches(frames, expected));
  int ticks = 0;
  while (Sound_IsPlaying(handle) == 1 && ticks < 300) {
    const Frames after = Pull(kTick, kTick);
    for (int16_t sample : after) ASSERT_EQ(0, sample) << "only silence after the end";
    ++ticks;
  }
  EXPECT_EQ(0, Sound_IsPlaying(handle));
  ASSERT_EQ(0, Sound_Play(handle, 1, 0));
  frames = Pull(kTick, kTick);
  EXPECT_EQ(0, Mismatches(frames, std::vector<int16_t>(pcm.begin(), pcm.begin() + kTick * 2)))
      << "the next play starts at the beginning";
}

TEST_F(SoundModuleTest, StopThenPlayContinuesAtTheExactFrame) {
  const std::vector<int16_t> pcm = DistinctStereo(2 * kRate);
  const std::vector<unsigned char> wave = WaveImage16(pcm, 2, kRate);
  const HandleId handle = LoadStream(wave);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  Frames first = Pull(kTick * 30 + 17, kTick);
  ASSERT_EQ(0, Sound_Stop(handle));
  Pull(kTick * 5, kTick);
  ASSERT_EQ(0, Sound_Play(handle, 1, 0));
  Frames second = Pull(kTick * 30, kTick);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(0, Mismatches(first, std::vector<int16_t>(pcm.begin(), pcm.begin() + static_cast<long>(first.size()))));
  EXPECT_EQ(-1, Sound_Play(handle, 1, 0)) << "from-top 0 on a playing stream";
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  Frames restarted = Pull(kTick, kTick);
  EXPECT_EQ(0, Mismatches(restarted, std::vector<int16_t>(pcm.begin(), pcm.begin() + kTick * 2)));
}

TEST_F(SoundModuleTest, RingKeepsBetweenThreeQuartersAndSevenEighthsQueued) {
  const std::vector<int16_t> pcm = DistinctStereo(5 * kRate);
  const std::vector<unsigned char> wave = WaveImage16(pcm, 2, kRate);
  const HandleId handle = LoadStream(wave);
  SoundHandleData* sound = Sound_GetRecord(handle);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  const int perSecond = kRate * 4;
  for (int tick = 0; tick < 200; ++tick) {
    Pull(kTick, kTick);
    Sound_ProcessStreams();
    const int queued = StreamSound_GetQueuedBytes(sound);
    EXPECT_GE(queued, perSecond * 3 / 4 - kTick * 4) << tick;
    EXPECT_LE(queued, perSecond * 7 / 8) << tick;
  }
  // A full ring takes nothing more.
  EXPECT_EQ(-1, StreamSound_Refill(sound));
}

TEST_F(SoundModuleTest, SeekOnAStreamOfTwoChunksFailsAndAPlayingSeekResumesThere) {
  const std::vector<int16_t> pcm = DistinctStereo(2 * kRate);
  const std::vector<unsigned char> wave = WaveImage16(pcm, 2, kRate);
  const HandleId handle = LoadStream(wave);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  Pull(kTick * 3, kTick);
  ASSERT_EQ(0, Sound_SetPositionBytes(int64_t{kRate} * 4, handle));
  const Frames frames = Pull(kTick, kTick);
  EXPECT_EQ(0, Mismatches(frames, std::vector<int16_t>(pcm.begin() + kRate * 2, pcm.begin() + kRate * 2 + kTick * 2)));
  EXPECT_EQ(-1, Sound_SetPositionBytes(-4, handle));

  MemStream* stream = MemStream_Open(wave.data(), static_cast<uint32_t>(wave.size()));
  SoundLoadParams params;
  Sound_InitLoadParams(&params);
  int mayClose = 0;
  Sound_Stop(handle);
  ASSERT_EQ(0, AddSreamSound(&params, File_GetMemStreamFunctions(), stream, 0, handle, 2, &mayClose, -1, nullptr));
  MemStream_Close(stream);
  EXPECT_EQ(-1, Sound_SetPositionBytes(400, handle));
  EXPECT_EQ(-1, Sound_SetLoopPointSamples(100, handle));
}

}  // namespace
