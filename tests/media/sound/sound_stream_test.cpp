/*
 * Plays streamed sounds through the sound module and compares the captured output with expected
 * PCM, sample for sample. A typical test builds distinct PCM, wraps it in a WAVE image, loads it
 * with LoadStream, starts it with Sound_Play and draws output with Pull, whose second argument is
 * the number of frames between two refills of the stream's ring. Mismatches then counts the
 * samples that differ from the source PCM or from LoopedExpectation. Chunked streams are built
 * with ChunkSet and AddChunk instead. The rest check the ring's fill level, reading from archives,
 * and refills from a second thread.
 */
#include "media/sound/sound_stream.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/base/archive_file.h"
#include "tests/media/sound/sound_fixtures.h"
#include "tests/support/scratch_files.h"

#include "media/sound/sound_load.h"
#include "media/sound/sound_playback.h"
#include "tests/media/sound/sound_capture_support.h"

using namespace DiVod;
using SoundTest::Frames;
using SoundTest::Pull;
using SoundTest::SoundModuleTest;
using SoundTest::WaveImage16;

namespace {

// The test PCM is made at the capture's own rate, so the output can be compared with it exactly; a
// source at another rate would have to be resampled and would no longer match sample for sample.
constexpr int kRate = SoundTest::kCaptureRate;
// The pump's pace: 10 ms of output between two refills.
constexpr int kTick = kRate / 100;

// Stereo 16-bit PCM whose every frame differs from its neighbours, so a slip of one frame shows.
std::vector<int16_t> DistinctStereo(int frames) {
  // Two samples a frame, left then right. Left climbs by 7 modulo 20011 and right by 1 modulo
  // 9973; the moduli share no factor, so a pair of values comes back only after 20011 x 9973
  // frames, far more than these tests use. Both ranges, -10000 to 10010 and -5000 to 4972, fit 16
  // bits.
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    samples[static_cast<size_t>(i) * 2] = static_cast<int16_t>((i * 7) % 20011 - 10000);
    samples[static_cast<size_t>(i) * 2 + 1] = static_cast<int16_t>(i % 9973 - 5000);
  }
  return samples;
}

// The frames a loop of [loopPoint, loopStart) gives after the first pass up to loopStart.
std::vector<int16_t> LoopedExpectation(const std::vector<int16_t>& pcm, int loopPoint, int loopStart, int frames) {
  // With loopPoint 2, loopStart 4 and 7 frames the source frames are 0, 1, 2, 3, 2, 3, 2:
  // loopStart itself is not played. The PCM must hold at least loopStart frames, since the index
  // is not checked against its size.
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
  // The storage type is a module-wide setting that the load picks up, so it is put back to 0 at
  // once; tests that call Sound_Load directly count on finding it there.
  Sound_SetStorageType(2);
  const HandleId handle = Sound_Load(wave.data(), static_cast<int64_t>(wave.size()), 1, -1);
  Sound_SetStorageType(0);
  return handle;
}

// Counts samples, not frames, so one wrong stereo frame can count twice. Samples missing from the
// capture count as mismatches, but a capture longer than the expectation is not penalised: whoever
// needs silence after the end must pad the expectation with zeros.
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
  // Loaded without LoadStream, so the sound has to be a stream by now, after its loop was set.
  ASSERT_EQ(1, Sound_GetRecord(handle)->isStream);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  Frames frames = Pull(11 * kRate / 2, kTick);
  // 5.5 s heard: 2 s, then three and a half passes of the 1-second span; the position continues
  // from the loop point rather than counting bytes heard.
  EXPECT_EQ(int64_t{kRate} * 4 * 3 / 2, Sound_GetPositionBytes(handle));
  // The position is 1 s of loop point plus half a pass, 1.5 s. Counting what was heard would give
  // 5.5 s, past the 3 s of PCM.
  EXPECT_LE(Sound_GetPositionMs(handle), Sound_GetLengthMs(handle));
  // Half a second more makes 6 s: the first 2 s and four whole passes of the span.
  const Frames rest = Pull(kRate / 2, kTick);
  frames.insert(frames.end(), rest.begin(), rest.end());
  EXPECT_EQ(0, Mismatches(frames, LoopedExpectation(pcm, kRate, 2 * kRate, 6 * kRate)));
  EXPECT_EQ(1, Sound_IsPlaying(handle)) << "a loop point loops even with play type 1";
}

// The end of the data and the end of playing are separate events: the sound may still count as
// playing while its ring gives out silence.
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
  // The wait is capped at 300 ticks, 3 s of output, so a stream that never stops fails the check
  // below instead of hanging the test.
  while (Sound_IsPlaying(handle) == 1 && ticks < 300) {
    const Frames after = Pull(kTick, kTick);
    for (int16_t sample : after) ASSERT_EQ(0, sample) << "only silence after the end";
    ++ticks;
  }
  EXPECT_EQ(0, Sound_IsPlaying(handle));
  // The last argument 0 asks to go on from the present place, so starting over here comes from the
  // stream having ended, not from the request.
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
  // The 17 extra frames put the stop off the tick grid, so a resume rounded to a refill block
  // would show.
  Frames first = Pull(kTick * 30 + 17, kTick);
  ASSERT_EQ(0, Sound_Stop(handle));
  // Output drawn while stopped is thrown away. If the stream moved on meanwhile, the second
  // capture would not join the first.
  Pull(kTick * 5, kTick);
  ASSERT_EQ(0, Sound_Play(handle, 1, 0));
  Frames second = Pull(kTick * 30, kTick);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(0, Mismatches(first, std::vector<int16_t>(pcm.begin(), pcm.begin() + static_cast<long>(first.size()))));
  EXPECT_EQ(-1, Sound_Play(handle, 1, 0)) << "from-top 0 on a playing stream";
  // From-top 1 is accepted on a playing stream and takes it back to frame 0.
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
  // Bytes in a second of stereo 16-bit data. At 44100 Hz that is 176400, so the bounds below are
  // 130536 and 154350 bytes.
  const int perSecond = kRate * 4;
  // 200 ticks use 2 s of the 5 s of PCM, so the end of the data does not lower the queue.
  for (int tick = 0; tick < 200; ++tick) {
    Pull(kTick, kTick);
    Sound_ProcessStreams();
    const int queued = StreamSound_GetQueuedBytes(sound);
    // One tick of slack, kTick frames of 4 bytes, is allowed below three quarters of a second.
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
  // One second in bytes is frame kRate, which is sample kRate * 2 in the interleaved PCM. The next
  // frame pulled must already be that one, so nothing queued before the seek may still be heard.
  ASSERT_EQ(0, Sound_SetPositionBytes(int64_t{kRate} * 4, handle));
  const Frames frames = Pull(kTick, kTick);
  EXPECT_EQ(0, Mismatches(frames, std::vector<int16_t>(pcm.begin() + kRate * 2, pcm.begin() + kRate * 2 + kTick * 2)));
  EXPECT_EQ(-1, Sound_SetPositionBytes(-4, handle));

  MemStream* stream = MemStream_Open(wave.data(), static_cast<uint32_t>(wave.size()));
  SoundLoadParams params;
  Sound_InitLoadParams(&params);
  int mayClose = 0;
  // Chunks are refused while the sound plays, so it is stopped before the second one is added.
  Sound_Stop(handle);
  ASSERT_EQ(0, AddSreamSound(&params, File_GetMemStreamFunctions(), stream, 0, handle, 2, &mayClose, -1, nullptr));
  MemStream_Close(stream);
  // Byte 400 is frame 100, well inside the data: the second chunk is the reason for the refusal.
  EXPECT_EQ(-1, Sound_SetPositionBytes(400, handle));
  EXPECT_EQ(-1, Sound_SetLoopPointSamples(100, handle));
}

TEST_F(SoundModuleTest, LoopStartWithoutLoopPointEndsOrRestartsThere) {
  const std::vector<int16_t> pcm = DistinctStereo(kRate);
  const std::vector<unsigned char> wave = WaveImage16(pcm, 2, kRate);
  const int loopStart = kRate / 4;
  // Type 1 ends at loopStart and leaves silence; type 3 goes back to frame 0, so the second pulled
  // holds the same quarter second four times.
  for (int playType : {1, 3}) {
    const HandleId handle = LoadStream(wave);
    ASSERT_EQ(0, Sound_SetLoopStartSamples(loopStart, handle));
    ASSERT_EQ(0, Sound_Play(handle, playType, 1));
    const Frames frames = Pull(kRate, kTick);
    std::vector<int16_t> expected;
    if (playType == 3) {
      expected = LoopedExpectation(pcm, 0, loopStart, kRate);
    } else {
      expected.assign(pcm.begin(), pcm.begin() + loopStart * 2);
      expected.resize(static_cast<size_t>(kRate) * 2, 0);
    }
    EXPECT_EQ(0, Mismatches(frames, expected)) << "play type " << playType;
    EXPECT_EQ(playType == 3 ? 1 : 0, Sound_IsPlaying(handle)) << "play type " << playType;
    // Deleted in each round, so that a sound still looping cannot mix into the next capture.
    Handle_Delete(handle);
  }
}

TEST_F(SoundModuleTest, LoopOnAMemorySoundConvertsItKeepingItsSettingsAndPlace) {
  const std::vector<int16_t> pcm = DistinctStereo(kRate);
  const std::vector<unsigned char> wave = WaveImage16(pcm, 2, kRate);
  const HandleId handle = Sound_Load(wave.data(), static_cast<int64_t>(wave.size()), 1, -1);
  // Pan, volume and frequency are set before the loop point because the change to a stream has to
  // carry them over.
  ASSERT_EQ(0, Sound_SetPan(-10000, handle));  // left only: the right channel stays silent
  ASSERT_EQ(0, Sound_SetVolumeCentibels(9000, handle));
  ASSERT_EQ(0, Sound_SetVolume(255, handle));
  ASSERT_EQ(0, Sound_SetFrequency(kRate, handle));
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  Frames frames = Pull(1000);
  ASSERT_EQ(0, Sound_SetLoopPointSamples(kRate / 2, handle));
  const SoundHandleData* sound = Sound_GetRecord(handle);
  ASSERT_NE(nullptr, sound) << "the same HandleId";
  EXPECT_EQ(1, sound->isStream);
  EXPECT_EQ(-10000, Sound_GetPan(handle));
  EXPECT_EQ(0, sound->volume[0]);
  EXPECT_EQ(kRate, Sound_GetFrequency(handle));
  // 1000 frames of 4 bytes were heard before the change, and the new stream must stand at the same
  // place.
  EXPECT_EQ(1000 * 4, Sound_GetPositionBytes(handle));
  // From-top 0 fails on a playing stream, so a result of 0 also shows that the change left the
  // sound stopped at its place.
  ASSERT_EQ(0, Sound_Play(handle, 1, 0));
  // Together with the first 1000 frames this is one pass up to the end of the PCM, just short of
  // the jump back to the loop point.
  const Frames rest = Pull(kRate - 1000, kTick);
  frames.insert(frames.end(), rest.begin(), rest.end());
  std::vector<int16_t> leftOnly = pcm;
  for (size_t i = 1; i < leftOnly.size(); i += 2) leftOnly[i] = 0;
  EXPECT_EQ(0, Mismatches(frames, leftOnly)) << "the output goes on across the change";
}

TEST_F(SoundModuleTest, OggLoopTagsMakeAStreamThatLoopsThem) {
  const SoundFixtures::Bytes ogg = SoundFixtures::LoadFixture("se_second_loop.ogg");  // loop 11025..33075
  SoundFixtures::Conversion decode(ogg);
  SoundFixtures::Bytes pcmBytes;
  ASSERT_TRUE(decode.ConvertWhole(&pcmBytes));
  const std::vector<int16_t> pcm = SoundFixtures::AsSamples(pcmBytes);
  // No loop call is made here and the play type is 1: the loop can come only from the file's tags.
  // The comparison is exact, so the fixture has to be stereo at kRate.
  const HandleId handle = Sound_Load(ogg.data(), static_cast<int64_t>(ogg.size()), 3, -1);
  ASSERT_NE(-1, handle);
  EXPECT_EQ(1, Sound_GetRecord(handle)->isStream);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  const Frames frames = Pull(kRate * 3 / 2, kTick);
  EXPECT_EQ(0, Mismatches(frames, LoopedExpectation(pcm, 11025, 33075, kRate * 3 / 2)));
}

// Three chunks of distinct PCM in one stream.
struct ChunkSet {
  std::vector<std::vector<int16_t>> pcm;
  std::vector<std::vector<unsigned char>> images;
  explicit ChunkSet(int frames) {
    // Each chunk is 100 frames longer than the one before and raised by 2000, so a wrong order or
    // a lost repeat shifts or changes the output. Dividing by 4 first keeps the largest value at
    // 2502 + 6000 = 8502. Index 3 serves for the adds that must be refused.
    for (int index = 0; index < 4; ++index) {
      std::vector<int16_t> samples = DistinctStereo(frames + index * 100);
      for (int16_t& sample : samples) sample = static_cast<int16_t>(sample / 4 + index * 2000);
      images.push_back(WaveImage16(samples, 2, kRate));
      pcm.push_back(samples);
    }
  }
};

// Repeat counts the extra plays: 0 plays the chunk once, 2 plays it three times. Returns 0 when
// the chunk was taken and -1 when it was refused.
int AddChunk(HandleId handle, const std::vector<unsigned char>& image, int repeat) {
  MemStream* stream = MemStream_Open(image.data(), static_cast<uint32_t>(image.size()));
  SoundLoadParams params;
  Sound_InitLoadParams(&params);
  int mayClose = 0;
  const int result = AddSreamSound(&params, File_GetMemStreamFunctions(), stream, repeat, handle, 2, &mayClose, -1,
                                   nullptr);
  // The chunks are played after this close, so the add must be finished with the stream by the
  // time it returns.
  MemStream_Close(stream);
  return result;
}

TEST_F(SoundModuleTest, ChunksPlayInOrderWithTheirRepeatsAndRefuseWhatDoesNotFit) {
  const ChunkSet set(kRate / 10);
  const HandleId handle = Sound_CreateHandle(0, nullptr);
  ASSERT_EQ(0, AddChunk(handle, set.images[0], 1));
  ASSERT_EQ(0, AddChunk(handle, set.images[1], 0));
  ASSERT_EQ(0, AddChunk(handle, set.images[2], 2));
  EXPECT_EQ(-1, AddChunk(handle, set.images[3], 0)) << "a fourth chunk";
  const std::vector<unsigned char> mono = WaveImage16(std::vector<int16_t>(1000, 1), 1, kRate);
  EXPECT_EQ(-1, AddChunk(handle, mono, 0)) << "a chunk of another format";
  EXPECT_EQ(3, Sound_GetRecord(handle)->stream.chunkCount);

  std::vector<int16_t> expected;
  // The repeats 1, 0 and 2 written out as the order heard.
  for (int chunk : {0, 0, 1, 2, 2, 2}) expected.insert(expected.end(), set.pcm[chunk].begin(), set.pcm[chunk].end());
  // Takes off the one extra play of chunk 0 and the two of chunk 2. With F = kRate / 10, 6F + 700
  // frames are heard and the length is 3F + 300.
  EXPECT_EQ(static_cast<int64_t>(expected.size() / 2 - set.pcm[0].size() / 2 - 2 * set.pcm[2].size() / 2),
            Sound_GetLengthSamples(handle))
      << "the length counts each chunk once";
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  EXPECT_EQ(-1, AddChunk(handle, set.images[3], 0)) << "a chunk added while playing";
  const int frames = static_cast<int>(expected.size() / 2);
  const Frames got = Pull(frames + kTick, kTick);
  expected.resize(expected.size() + kTick * 2, 0);
  EXPECT_EQ(0, Mismatches(got, expected));
  EXPECT_EQ(-1, Sound_SetLoopStartSamples(10, handle)) << "no loop on a stream of several chunks";
}

TEST_F(SoundModuleTest, ChangingBetweenLoopingAndNotAfterTheEndStartsOver) {
  const std::vector<int16_t> pcm = DistinctStereo(kRate / 5);
  const std::vector<unsigned char> wave = WaveImage16(pcm, 2, kRate);
  const HandleId handle = LoadStream(wave);
  ASSERT_EQ(0, Sound_Play(handle, 3, 1));
  Pull(kRate / 5 + 500, kTick);  // past the end once: all chunks played
  ASSERT_EQ(0, Sound_Stop(handle));
  // Going on from the present place would give frame 500 of the second pass. The change from type
  // 3 to type 1 after all the data has played makes it frame 0.
  ASSERT_EQ(0, Sound_Play(handle, 1, 0));
  const Frames frames = Pull(kTick, kTick);
  EXPECT_EQ(0, Mismatches(frames, std::vector<int16_t>(pcm.begin(), pcm.begin() + kTick * 2)));
}

TEST_F(SoundModuleTest, LongRingStaysBelowItsLimitAndAShortfallRefillsToTheTarget) {
  TestSupport::ScratchFolder folder(L"soundring");
  const std::vector<int16_t> pcm = DistinctStereo(20 * kRate);
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File(L"long.wav"), WaveImage16(pcm, 2, kRate)));
  const HandleId handle = Sound_LoadBgmW(folder.File(L"long.wav").c_str());
  SoundHandleData* sound = Sound_GetRecord(handle);
  ASSERT_EQ(1, sound->stream.longBuffer);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  const int perSecond = kRate * 4;
  // 100 steps of 5 ticks play 5 s, which leaves 15 s of data: more than the 12.9 s limit, so it is
  // the ring and not the end of the file that bounds the queue.
  for (int tick = 0; tick < 100; ++tick) {
    Pull(kTick * 5, kTick * 5);
    EXPECT_LT(StreamSound_GetQueuedBytes(sound), perSecond * 129 / 10) << tick;
  }

  const std::vector<unsigned char> wave = WaveImage16(DistinctStereo(5 * kRate), 2, kRate);
  const HandleId shortRing = LoadStream(wave);
  SoundHandleData* shortSound = Sound_GetRecord(shortRing);
  Sound_SetVolume(0, handle);
  ASSERT_EQ(0, Sound_Play(shortRing, 1, 1));
  Pull(kRate * 8 / 10);  // no refill for 0.8 s: the queue runs nearly dry
  // A short ring holds at most 7/8 s, so 0.8 s of playing leaves no more than 0.075 s.
  ASSERT_LT(StreamSound_GetQueuedBytes(shortSound), perSecond / 10);
  EXPECT_EQ(0, StreamSound_Refill(shortSound));
  // The shortfall is counted in whole 1/512 s, so the queue lands within one of them of the
  // target: 192/512 s of a short ring, in whole frames.
  const int target = perSecond * 192 / 512 / 4 * 4;
  // At 44100 Hz the target is 176400 * 192 / 512 = 66150, cut to whole frames as 66148, and the
  // queue must stay below 66148 + 344 + 4 = 66496.
  EXPECT_GE(StreamSound_GetQueuedBytes(shortSound), target);
  EXPECT_LT(StreamSound_GetQueuedBytes(shortSound), target + perSecond / 512 + 4);
}

TEST_F(SoundModuleTest, ArchiveMemberStreamsLikeTheFolderCopy) {
  TestSupport::ScratchFolder folder(L"soundarchive");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File(L"sound_archive.zorv"),
                                          SoundFixtures::LoadFixture("sound_archive.dxa")));
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File(L"plain.wav"), SoundFixtures::LoadFixture("pcm24_stereo.wav")));
  // Both paths below are relative, so the scratch folder has to be the current one while they are
  // opened.
  ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
  Archive_SetExtensionW(L"zorv");
  Archive_SetKeyString(nullptr);
  Archive_SetFolderFirst(0);
  Archive_SetUse(1);
  std::vector<Frames> outputs;
  // The scratch folder has no subfolder sound_archive, so the first path can be served only by the
  // archive of that name, whose extension is the one set above.
  for (const wchar_t* path : {L"sound_archive\\pcm24_stereo.wav", L"plain.wav"}) {
    const HandleId handle = Sound_LoadBgmW(path);
    ASSERT_NE(-1, handle);
    EXPECT_EQ(SoundStorage_StreamFile, Sound_GetRecord(handle)->stream.chunks[0].storageType);
    ASSERT_EQ(0, Sound_Play(handle, 1, 1));
    outputs.push_back(Pull(kRate / 2, kTick));
    Handle_Delete(handle);
  }
  Archive_TerminateLayer();
  // Put back before the scratch folder goes out of scope, as Windows does not remove a folder that
  // is a process's current one.
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(outputs[0], outputs[1]);
  // Two silent captures would also be equal, so the output must hold real sound.
  long nonZero = 0;
  for (int16_t sample : outputs[0]) nonZero += sample != 0;
  EXPECT_GT(nonZero, 1000);
}

TEST_F(SoundModuleTest, RefillThreadAndMainThreadShareTwentyStreams) {
  const std::vector<int16_t> pcm = DistinctStereo(3 * kRate);
  const std::vector<unsigned char> wave = WaveImage16(pcm, 2, kRate);
  std::vector<HandleId> handles;
  for (int index = 0; index < 20; ++index) {
    handles.push_back(LoadStream(wave));
    ASSERT_NE(-1, handles.back());
    // Only stream 0 is audible: the other 19 keep the refills and calls busy without adding to the
    // capture.
    if (index > 0) Sound_SetVolume(0, handles.back());
  }
  std::atomic<int> stop{0};
  std::thread refiller([&stop] {
    while (stop.load() == 0) {
      Sound_RunThreadServices();
      Sleep(1);
    }
  });
  ASSERT_EQ(0, Sound_Play(handles[0], 1, 1));
  Frames heard;
  for (int step = 0; step < 150; ++step) {
    // Picks streams 1 to 19, never the one heard. As 19 and 4 share no factor, 76 steps bring each
    // of them to each of the four cases, and 150 steps are made.
    const HandleId other = handles[1 + step % 19];
    switch (step % 4) {
      case 0: Sound_Play(other, 3, 0); break;
      case 1: Sound_Stop(other); break;
      // A whole number of 4-byte frames within the first of the 3 seconds.
      case 2: Sound_SetPositionBytes(int64_t{4} * (step * 97 % kRate), other); break;
      default: Sound_Play(other, 1, 1); break;
    }
    const Frames block = Pull(kTick / 2, kTick / 2);
    heard.insert(heard.end(), block.begin(), block.end());
  }
  // Deletes streams 1, 4, 7 and so on to 19 while the refill thread is still running, so a handle
  // can go away between two of its rounds.
  for (int index = 1; index < 20; index += 3) Handle_Delete(handles[static_cast<size_t>(index)]);
  const Frames block = Pull(kTick * 10, kTick);
  heard.insert(heard.end(), block.begin(), block.end());
  stop.store(1);
  refiller.join();
  EXPECT_EQ(0, Mismatches(heard, std::vector<int16_t>(pcm.begin(), pcm.begin() + static_cast<long>(heard.size()))))
      << "the stream heard plays its PCM in order";
}

TEST_F(SoundModuleTest, EightBitStreamEndsInSilenceBytesOf127UntilTheRingStops) {
  // Half a refill tick past a whole number of ticks: the block where the data ends also plays
  // the silence written after it, before the next refill finds the end passed and stops the ring.
  std::vector<uint8_t> pcm(kRate / 10 + kTick / 2);
  // Values run from 64 to 191 and neighbours differ, so the output runs from 64 x 257 - 32768 =
  // -16320 to 16319.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(64 + i % 128);
  const WaveFormatEx format = WaveFormat_Pcm(1, 8, kRate);
  int size = 0;
  unsigned char* image = Sound_MakeWaveImage(&format, sizeof(format), pcm.data(), static_cast<int>(pcm.size()), &size);
  const std::vector<unsigned char> wave(image, image + size);
  // The image is the library's allocation, so it is copied into the vector and given back with
  // Mem_Free.
  Mem_Free(image);
  const HandleId handle = LoadStream(wave);
  ASSERT_NE(-1, handle);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  const Frames frames = Pull(kRate / 5, kTick);
  for (size_t i = 0; i < pcm.size(); ++i) {
    ASSERT_EQ(pcm[i] * 257 - 32768, frames[i * 2]) << i;
  }
  // The silence of a stream's 8-bit data is bytes of 127, which the 8-bit table makes
  // 127 x 257 - 32768 = -129 on both sides; once the ring has stopped nothing sounds.
  const size_t stopped = (pcm.size() + kTick - 1) / kTick * kTick;
  // The data fills ten and a half ticks and the ring stops at the next tick border, the eleventh.
  // At 44100 Hz that makes 4630 frames of data, -129 up to frame 4850 and 0 from 4851.
  for (size_t i = pcm.size(); i < frames.size() / 2; ++i) {
    const int16_t expected = i < stopped ? -129 : 0;
    ASSERT_EQ(expected, frames[i * 2]) << i;
    ASSERT_EQ(expected, frames[i * 2 + 1]) << i;
  }
  EXPECT_EQ(0, Sound_IsPlaying(handle));
}

}  // namespace
