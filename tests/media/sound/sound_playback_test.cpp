/*
 * Drives the sound module through its public calls and checks what comes out. Most tests pull
 * mixed frames by hand from a capture output, so time moves by exact frame counts and each result
 * can be compared with the source samples. The last group runs on DirectSound buffers, where a
 * device moves the positions, so those tests poll and compare order instead of exact values. Tests
 * load wave or Ogg bytes to a handle, start it, advance the output, then read samples, positions
 * or the sound's record. Settings shared by the whole module, such as the volume curve, are put
 * back after use.
 */
#include "media/sound/sound_playback.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/sound/sound_load.h"
#include "media/sound/sound_stream.h"
#include "media/base/thread.h"
#include "media/base/win_api.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_system.h"
#include "media/windows/sound/sound_output_state.h"
#include "tests/media/sound/sound_capture_support.h"
#include "tests/media/sound/sound_fixtures.h"
#include "tests/support/wasapi_taps.h"

using namespace DiVod;
using SoundFixtures::Bytes;
using SoundTest::Frames;
using SoundTest::Pull;
using SoundTest::Ramp;
using SoundTest::SoundModuleTest;
using SoundTest::WaveImage16;

namespace {

// Returns the new handle, or -1 when the load fails. The buffers argument sets how many copies of
// the sound can play at once.
HandleId LoadPlaybackBytes(const Bytes& bytes, int buffers) {
  return Sound_Load(bytes.data(), static_cast<int64_t>(bytes.size()), buffers, -1);
}

// The left channel of the captured frames.
std::vector<int> Left(const Frames& frames) {
  // Frames hold left and right samples in turn, so there are half as many frames as values and
  // frame i has its left sample at i * 2.
  std::vector<int> left(frames.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = frames[i * 2];
  return left;
}

// Gives silence outside the samples, before the start as well as after the end. Expected mixes can
// then add each sound at its own offset without checking whether it has begun or finished.
int At(const std::vector<int16_t>& samples, long index) {
  return index >= 0 && index < static_cast<long>(samples.size()) ? samples[static_cast<size_t>(index)] : 0;
}

// ---- Volume ----

TEST_F(SoundModuleTest, VolumeCurvesGiveTheirCentibelsAndGains) {
  // Centibels here are hundredths of a decibel, so the gain is 10^(centibels / 2000). Volume 64 on
  // the old curve gives -600, a gain of about 0.501, and the flat 10000 wave comes out near 5011.
  struct Case {
    int volume;
    int newCurve;
    int oldCurve;
  };
  const Case cases[] = {{0, -10000, -10000}, {1, -10000, -2406}, {64, -3001, -600}, {128, -1496, -299},
                        {200, -527, -105},   {255, 0, 0},         {300, 352, 70}};
  const std::vector<int16_t> flat(4000, 10000);
  const Bytes wave = WaveImage16(flat, 1, 44100);
  for (const Case& c : cases) {
    for (int old : {0, 1}) {
      const int expected = old ? c.oldCurve : c.newCurve;
      EXPECT_EQ(expected, Sound_VolumeToCentibels(c.volume, old)) << c.volume << " old " << old;
      // The curve has to be chosen before the volume is set, because the centibels stored in the
      // record are worked out under the curve in force at that call.
      Sound_SetOldVolumeCurve(old);
      const HandleId handle = LoadPlaybackBytes(wave, 1);
      ASSERT_EQ(0, Sound_SetVolume(c.volume, handle));
      EXPECT_EQ(expected, Sound_GetRecord(handle)->volume[7]);
      ASSERT_EQ(0, Sound_Play(handle, 1, 1));
      const Frames frames = Pull(4);
      // -10000 is treated as full silence. The formula would give 0.00001 there, which also
      // truncates to 0 on a sample of 10000.
      const double gain = expected <= -10000 ? 0.0 : std::pow(10.0, expected / 2000.0);
      // The gain goes through float to follow single-precision mixing, and the comparison allows a
      // difference of 1 for rounding. Index 2 is the left sample of the second frame; the wave is
      // flat, so the choice of frame does not matter.
      const int sample = static_cast<int>(10000 * static_cast<double>(static_cast<float>(gain)));
      EXPECT_NEAR(sample > 32767 ? 32767 : sample, frames[2], 1) << c.volume << " old " << old;
      Sound_Stop(handle);
      Handle_Delete(handle);
    }
  }
  // The curve belongs to the module and not to a handle, so it goes back to the new one. The loop
  // test further down relies on that when it expects -527 for volume 200.
  Sound_SetOldVolumeCurve(0);
}

TEST_F(SoundModuleTest, CentibelSetterPanAndFrequencyAreStored) {
  const HandleId handle = LoadPlaybackBytes(WaveImage16(Ramp(1000), 1, 22050), 2);
  struct Case {
    int value;
    int centibels;
  };
  // The stored value is the argument minus 10000, with a floor of -10000: 5000 gives -5000, and -3
  // would give -10003 but is held at -10000. Values above 10000 amplify, so 10500 gives 500.
  for (const Case& c : {Case{10000, 0}, Case{5000, -5000}, Case{-3, -10000}, Case{10500, 500}}) {
    ASSERT_EQ(0, Sound_SetVolumeCentibels(c.value, handle));
    EXPECT_EQ(c.centibels, Sound_GetRecord(handle)->volume[0]) << c.value;
    // The setter must reach the separate buffers too, so the second copy is checked as well as the
    // sound's own record.
    EXPECT_EQ(c.centibels, Sound_GetRecord(handle)->buffers[1].volume[3]) << c.value;
  }
  // A pan outside -10000 to 10000 is accepted and clamped to the nearer limit, not refused.
  EXPECT_EQ(0, Sound_SetPan(20000, handle));
  EXPECT_EQ(10000, Sound_GetPan(handle));
  EXPECT_EQ(0, Sound_SetPan(-20000, handle));
  EXPECT_EQ(-10000, Sound_GetPan(handle));
  EXPECT_EQ(22050, Sound_GetFrequency(handle));
  EXPECT_EQ(0, Sound_SetFrequency(30000, handle));
  EXPECT_EQ(30000, Sound_GetFrequency(handle));
  // A frequency of -1 brings back the rate the sound was loaded with, here 22050.
  EXPECT_EQ(0, Sound_SetFrequency(-1, handle));
  EXPECT_EQ(22050, Sound_GetFrequency(handle));
}

// ---- Playback on the capture output ----

TEST_F(SoundModuleTest, WaveAndOggEffectsAppearInTheMixAsTheirDecodedPcm) {
  std::vector<int16_t> stereo(2 * 20000);
  // Values run from -3000 to 2999. The subtraction wraps in size_t when the remainder is below
  // 3000, and the cast to 16 bits turns it back into the negative number.
  for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<int16_t>((i * 37) % 6000 - 3000);
  const Bytes wave = WaveImage16(stereo, 2, 44100);
  const Bytes ogg = SoundFixtures::LoadFixture("vorbis_stereo.ogg");
  // The Ogg file is decoded separately here, so the mix is compared with PCM that did not pass
  // through the sound being played.
  SoundFixtures::Conversion oggDecode(ogg);
  Bytes oggPcm;
  ASSERT_TRUE(oggDecode.ConvertWhole(&oggPcm));
  const std::vector<int16_t> oggSamples = SoundFixtures::AsSamples(oggPcm);

  const HandleId waveSound = LoadPlaybackBytes(wave, 3);
  const HandleId oggSound = LoadPlaybackBytes(ogg, 3);
  ASSERT_NE(-1, waveSound);
  ASSERT_NE(-1, oggSound);
  EXPECT_EQ(0, Sound_GetRecord(oggSound)->isStream);
  // The starts are counted in output frames. The 20000-frame wave runs from 300 to 20300, so it
  // overlaps the Ogg sound from frame 1234 on and ends well before frame 30000.
  const long waveStart = 300, oggStart = 1234, total = 30000;
  Frames mix = Pull(static_cast<int>(waveStart));
  ASSERT_EQ(0, Sound_Play(waveSound, 1, 1));
  Frames more = Pull(static_cast<int>(oggStart - waveStart));
  mix.insert(mix.end(), more.begin(), more.end());
  ASSERT_EQ(0, Sound_Play(oggSound, 1, 1));
  more = Pull(static_cast<int>(total - oggStart), 512);
  mix.insert(mix.end(), more.begin(), more.end());

  long mismatches = 0;
  for (long frame = 0; frame < total; ++frame) {
    for (int channel = 0; channel < 2; ++channel) {
      // Each sound is read at its own offset. At frame 299 the wave index is -2 or -1, which At
      // turns into 0; at frame 300 it is 0 or 1, the first stereo pair.
      int expected = At(stereo, (frame - waveStart) * 2 + channel) + At(oggSamples, (frame - oggStart) * 2 + channel);
      // The mixer is expected to saturate at the 16-bit limits, not wrap around, where the two
      // sounds add up beyond them.
      expected = expected > 32767 ? 32767 : (expected < -32768 ? -32768 : expected);
      // Counting gives one failure with a total, where a check per sample could print up to 60000.
      if (mix[static_cast<size_t>(frame * 2 + channel)] != expected) ++mismatches;
    }
  }
  EXPECT_EQ(0, mismatches);
  EXPECT_EQ(0, Sound_IsPlaying(waveSound));
  EXPECT_EQ(0, Sound_IsPlaying(oggSound));
}

TEST_F(SoundModuleTest, BuffersTakeTurnsAndFromTopRestartsTheFirstCopy) {
  const std::vector<int16_t> ramp = Ramp(5000);
  const HandleId handle = LoadPlaybackBytes(WaveImage16(ramp, 1, 44100), 3);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  std::vector<int> left = Left(Pull(100));
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  std::vector<int> more = Left(Pull(100));
  left.insert(left.end(), more.begin(), more.end());
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  more = Left(Pull(100));
  left.insert(left.end(), more.begin(), more.end());
  ASSERT_EQ(0, Sound_Play(handle, 1, 1)) << "all three play: the fourth takes the first again";
  more = Left(Pull(200));
  left.insert(left.end(), more.begin(), more.end());
  long mismatches = 0;
  for (long frame = 0; frame < 500; ++frame) {
    // The fourth start cuts off the first copy and begins it again at frame 300, while the other
    // two run on. At frame 350 the sum is ramp[50] + ramp[250] + ramp[150].
    const long firstStart = frame < 300 ? 0 : 300;
    const int expected = At(ramp, frame - firstStart) + At(ramp, frame - 100) + At(ramp, frame - 200);
    if (left[static_cast<size_t>(frame)] != expected) ++mismatches;
  }
  EXPECT_EQ(0, mismatches);

  // Without from-top a playing copy is left alone.
  EXPECT_EQ(0, Sound_Play(handle, 1, 0));
  EXPECT_EQ(1, Sound_IsPlaying(handle));
}

// Stands in for the sleep between a normal play's checks: it notes that the call waited and stops
// the sound, so a wait that should not have happened still ends.
HandleId g_waitedOn = -1;
bool g_waited = false;
// It has the signature of the system Sleep, so it can take that entry in the WinApi table. The
// handle to stop comes from g_waitedOn, which must be set before the play call.
void WINAPI StopInsteadOfSleeping(DWORD) {
  g_waited = true;
  Sound_Stop(g_waitedOn);
}

TEST_F(SoundModuleTest, NormalPlayWithoutFromTopReturnsAtOnceWhenTheNextCopyPlays) {
  struct Case {
    const char* name;
    int buffers;
    int startType;  // every copy is started with it first
  };
  // With one copy, the next to be used is that copy itself. With two, both have been started, so
  // the turn is back at the first; either way the next copy is already playing.
  const Case cases[] = {{"one looping copy", 1, 3}, {"two copies played once", 2, 1}};
  const std::vector<int16_t> ramp = Ramp(4000);
  for (const Case& c : cases) {
    const HandleId handle = LoadPlaybackBytes(WaveImage16(ramp, 1, 44100), c.buffers);
    for (int copy = 0; copy < c.buffers; ++copy) ASSERT_EQ(0, Sound_Play(handle, c.startType, 1)) << c.name;
    Pull(250);
    g_waitedOn = handle;
    g_waited = false;
    // The table must be filled before its Sleep entry is saved, so that the pointer put back
    // afterwards is the loaded one.
    WinApi_EnsureLoaded();
    const auto systemSleep = WinApi.Sleep;
    WinApi.Sleep = StopInsteadOfSleeping;
    EXPECT_EQ(0, Sound_Play(handle, 0, 0)) << c.name;
    // Restored right after the call, before any check, because other code uses the same table.
    WinApi.Sleep = systemSleep;
    EXPECT_FALSE(g_waited) << c.name << ": the call waited for the sound to end";
    EXPECT_EQ(1, Sound_IsPlaying(handle)) << c.name;
    // Every copy goes on where it stood: each started at the same frame, 250 frames ago.
    EXPECT_EQ(c.buffers * ramp[250], Left(Pull(1))[0]) << c.name;
    Sound_Stop(handle);
    Handle_Delete(handle);
  }
}

TEST_F(SoundModuleTest, OneBufferSoundStoppedHalfWayResumesThere) {
  const std::vector<int16_t> ramp = Ramp(3000, 3000, 2);
  const HandleId handle = LoadPlaybackBytes(WaveImage16(ramp, 1, 44100), 1);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  Pull(1500);
  ASSERT_EQ(0, Sound_Stop(handle));
  EXPECT_EQ(0, Sound_IsPlaying(handle));
  // 1500 mono frames of 16 bits make 3000 bytes.
  EXPECT_EQ(1500 * 2, Sound_GetPositionBytes(handle));
  // 1500 * 1000 / 44100 is 34.01, cut to 34; the full length of 3000 samples below gives 68.03 and
  // so 68.
  EXPECT_EQ(34, Sound_GetPositionMs(handle));
  EXPECT_EQ(0, Left(Pull(10))[0]) << "silent while stopped";
  // With from-top 0 the stopped copy carries on at frame 1500; the later start with from-top 1
  // goes back to frame 0.
  ASSERT_EQ(0, Sound_Play(handle, 1, 0));
  EXPECT_EQ(ramp[1500], Left(Pull(1))[0]);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  EXPECT_EQ(ramp[0], Left(Pull(1))[0]);

  EXPECT_EQ(3000, Sound_GetLengthSamples(handle));
  EXPECT_EQ(68, Sound_GetLengthMs(handle));
  EXPECT_EQ(-1, Sound_SetPositionBytes(-2, handle)) << "negative positions are refused";
  EXPECT_EQ(-1, Sound_SetPositionMs(-1, handle));
  // The sound is 6000 bytes long and a position must lie below that, so the length itself is
  // refused.
  EXPECT_EQ(-1, Sound_SetPositionBytes(6000, handle)) << "at the end";
  // 50 ms at 44100 Hz is 2205 frames, or 4410 bytes.
  EXPECT_EQ(0, Sound_SetPositionMs(50, handle));
  EXPECT_EQ(2205 * 2, Sound_GetPositionBytes(handle));
}

TEST_F(SoundModuleTest, IsPlayingTurnsZeroInTheBlockWhereTheMixerPassesTheEnd) {
  const HandleId handle = LoadPlaybackBytes(WaveImage16(Ramp(1000), 1, 44100), 2);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  for (int block = 0; block < 18; ++block) {
    Pull(64);
    // After block 14 the mixer has taken 960 frames and the sound still plays; block 15 brings it
    // to 1024, past the 1000-frame end. The state must change in that same block, not one later.
    const bool passedEnd = (block + 1) * 64 >= 1000;
    EXPECT_EQ(passedEnd ? 0 : 1, Sound_IsPlaying(handle)) << "after block " << block;
  }
  Sound_PrunePlayList();
  EXPECT_EQ(0, Sound_GetRecord(handle)->inPlayList);
}

TEST_F(SoundModuleTest, PauseAllTwiceThenResumeRestartsEachPausedBufferOnce) {
  const std::vector<int16_t> ramp = Ramp(20000);
  const HandleId handle = LoadPlaybackBytes(WaveImage16(ramp, 1, 44100), 2);
  const HandleId idle = LoadPlaybackBytes(WaveImage16(ramp, 1, 44100), 1);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  Pull(100);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  Pull(100);
  ASSERT_EQ(0, Sound_PauseAll(1));
  // By now both copies are already stopped. The second pause must not replace the note of which
  // ones were playing, or the resume would have nothing to start.
  ASSERT_EQ(0, Sound_PauseAll(1));
  EXPECT_EQ(1, Sound_IsPlaying(handle)) << "paused while playing counts as playing";
  EXPECT_EQ(0, Left(Pull(50))[10]) << "nothing sounds while paused";
  Sound_PrunePlayList();
  EXPECT_EQ(1, Sound_GetRecord(handle)->inPlayList) << "a paused sound stays in the play list";
  ASSERT_EQ(0, Sound_PauseAll(0));
  ASSERT_EQ(0, Sound_PauseAll(0)) << "a second resume restarts nothing more";
  const std::vector<int> left = Left(Pull(1));
  // The first copy had played 200 frames and the second 100. The 50 frames pulled during the pause
  // must not count, or this would be ramp[250] + ramp[150].
  EXPECT_EQ(ramp[200] + ramp[100], left[0]) << "both copies go on where they stood, once each";
  EXPECT_EQ(0, Sound_IsPlaying(idle));
}

TEST_F(SoundModuleTest, LoopSettersCheckTheirPositions) {
  const HandleId handle = LoadPlaybackBytes(WaveImage16(Ramp(44100), 1, 44100), 1);
  EXPECT_EQ(-1, Sound_SetLoopPointSamples(44100, handle)) << "at the length";
  // -5 is refused, while -1 is accepted below because it means no loop point.
  EXPECT_EQ(-1, Sound_SetLoopPointSamples(-5, handle));
  EXPECT_EQ(-1, Sound_SetLoopStartSamples(50000, handle));
  EXPECT_EQ(0, Sound_GetRecord(handle)->isStream) << "refused calls leave it a memory sound";
  EXPECT_EQ(0, Sound_SetLoopPointSamples(-1, handle)) << "removing a loop that is not there";
  // Volume and pan are set while this is still a memory sound, so the checks at the end show that
  // both survive the change to a stream.
  EXPECT_EQ(0, Sound_SetVolume(200, handle));
  EXPECT_EQ(0, Sound_SetPan(-3000, handle));
  EXPECT_EQ(0, Sound_SetLoopPointMs(100, handle));
  // The record is looked up after the change, through the unchanged handle.
  const SoundHandleData* sound = Sound_GetRecord(handle);
  ASSERT_NE(nullptr, sound);
  EXPECT_EQ(1, sound->isStream) << "a loop makes it a stream under the same handle";
  // 100 ms at 44100 Hz is 4410 samples.
  EXPECT_EQ(4410, sound->stream.chunks[0].loopPoint);
  EXPECT_EQ(-527, sound->volume[0]);
  EXPECT_EQ(-3000, Sound_GetPan(handle));
}

}  // namespace

// ---- On DirectSound's own buffers ----

namespace {

// The sound module on the Wine device's DirectSound buffers, as a failed WASAPI start leaves it.
class PlaybackOnDirectSound : public testing::Test {
 protected:
  // The order matters: the capture output is removed and WASAPI is marked unusable before
  // Sound_Initialize, since that call settles which kind of buffer the module uses. COM is started
  // ahead of it on this thread.
  void SetUp() override {
    Log_SetFileOutput(0);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    TestSupport::SetCaptureOutput(nullptr);
    SoundOut_GetState()->wasapiUnusable = 1;
    ASSERT_EQ(0, Sound_Initialize());
    ASSERT_EQ(0, SoundBuf_IsSelfMixing()) << "the buffers are DirectSound's";
  }
  // The module shuts down while COM is still up. The WASAPI mark is then cleared so that it does
  // not carry over into later tests.
  void TearDown() override {
    Sound_Terminate();
    TestSupport::ClearWasapiUnusable();
    CoUninitialize();
  }
};

// Waits on the device's progress: true once the condition holds, false when it never comes.
template <typename Condition>
bool DeviceReaches(Condition condition) {
  // The condition is tried before each sleep, so a true one returns without waiting. 5000 passes
  // of 2 ms give the device at least ten seconds; the condition is evaluated once more at the end,
  // so it should stay true once reached.
  for (int pass = 0; pass < 5000 && !condition(); ++pass) Thread_Sleep(2);
  return condition();
}

// Asks one copy's DirectSound buffer directly, while Sound_IsPlaying answers for the whole sound
// and also counts a paused one as playing.
int CopyPlays(HandleId handle, int copy) { return SoundBuf_DS_IsPlaying(&Sound_GetRecord(handle)->buffers[copy]); }

// Returns the play cursor and drops the write cursor. The starting value of -1 keeps a wait for a
// position above 0 from passing if nothing was filled in.
int CopyPosition(HandleId handle, int copy) {
  int play = -1, write = -1;
  SoundBuf_DS_GetPosition(&Sound_GetRecord(handle)->buffers[copy], &play, &write);
  return play;
}

// Each start of a three-copy sound takes another copy in turn, the others sounding on; the fourth,
// from the top, takes the first one started again and restarts it while the other two go on.
TEST_F(PlaybackOnDirectSound, CopiesTakeTurnsAndTheFourthStartRestartsTheFirst) {
  // 88200 samples at 44100 Hz last two seconds, which leaves the copies room to keep sounding
  // while the checks run.
  const HandleId handle = LoadPlaybackBytes(WaveImage16(Ramp(88200), 1, 44100), 3);
  ASSERT_NE(-1, handle);
  std::vector<int> order;  // the copies in the order they started
  for (int start = 0; start < 3; ++start) {
    ASSERT_EQ(0, Sound_Play(handle, 1, 1));
    int started = -1, playing = 0;
    for (int copy = 0; copy < 3; ++copy) {
      if (CopyPlays(handle, copy) != 1) continue;
      ++playing;
      // The copy just started is the one that plays but is not yet in the order list, so the test
      // does not depend on which index the module picks.
      if (std::find(order.begin(), order.end(), copy) == order.end()) started = copy;
    }
    EXPECT_EQ(start + 1, playing) << "start " << start << " left the copies before it sounding";
    ASSERT_NE(-1, started) << "start " << start << " took no copy that was not playing";
    order.push_back(started);
    // The next start comes once this copy has moved on, so each copy stands behind the one before.
    ASSERT_TRUE(DeviceReaches([&] { return CopyPosition(handle, started) > 0; })) << start;
  }
  const int first = order[0], second = order[1], third = order[2];
  // Waits until the head start of the second copy over the third shows in the reported positions,
  // before the fourth start is made.
  ASSERT_TRUE(DeviceReaches([&] { return CopyPosition(handle, second) > CopyPosition(handle, third); }));
  const int secondBefore = CopyPosition(handle, second);
  ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  // The first copy had the longest run, so it can be behind the third only if it went back to the
  // top.
  EXPECT_LT(CopyPosition(handle, first), CopyPosition(handle, third)) << "the first copy started again";
  // Equality is allowed because the device may not have moved between the two reads.
  EXPECT_GE(CopyPosition(handle, second), secondBefore) << "the second copy went on";
  for (int copy = 0; copy < 3; ++copy) EXPECT_EQ(1, CopyPlays(handle, copy)) << copy;
  // Without from-top the next copy, already playing, is left alone.
  const int secondNow = CopyPosition(handle, second);
  ASSERT_EQ(0, Sound_Play(handle, 1, 0));
  EXPECT_GE(CopyPosition(handle, second), secondNow);
  EXPECT_EQ(0, Sound_Stop(handle));
  for (int copy = 0; copy < 3; ++copy) EXPECT_EQ(0, CopyPlays(handle, copy)) << copy;
}

// Pause-all stops every copy that plays and holds its place, a second pause changes nothing, and
// the resume starts each paused copy once where it stood; a copy and a sound that were not playing
// stay stopped.
TEST_F(PlaybackOnDirectSound, PauseAllHoldsEveryPlayingCopyAndTheResumeGoesOnWhereEachStood) {
  const HandleId handle = LoadPlaybackBytes(WaveImage16(Ramp(88200), 1, 44100), 3);
  const HandleId idle = LoadPlaybackBytes(WaveImage16(Ramp(88200), 1, 44100), 1);
  ASSERT_NE(-1, handle);
  ASSERT_NE(-1, idle);
  // The first start loops, the second plays once.
  int copies[2] = {-1, -1};
  for (int start = 0; start < 2; ++start) {
    ASSERT_EQ(0, Sound_Play(handle, start == 0 ? 3 : 1, 1));
    for (int copy = 0; copy < 3; ++copy) {
      // On the first pass copies[0] is still -1 and excludes nothing; on the second it keeps the
      // looping copy from being taken for the new one.
      if (CopyPlays(handle, copy) == 1 && copy != copies[0]) copies[start] = copy;
    }
    ASSERT_NE(-1, copies[start]) << start;
    ASSERT_TRUE(DeviceReaches([&] { return CopyPosition(handle, copies[start]) > 0; })) << start;
  }
  // The three indices add up to 3, so taking away the two in use leaves the idle one: with 0 and 2
  // started, it is 1.
  const int unused = 3 - copies[0] - copies[1];
  ASSERT_EQ(0, Sound_PauseAll(1));
  int held[2];
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(0, CopyPlays(handle, copies[i])) << i;
    held[i] = CopyPosition(handle, copies[i]);
  }
  EXPECT_EQ(0, CopyPlays(handle, unused)) << "never started";
  EXPECT_EQ(1, Sound_IsPlaying(handle)) << "paused while playing counts as playing";
  ASSERT_EQ(0, Sound_PauseAll(1));
  // Stopped buffers do not move, so the positions must match exactly here, while after the resume
  // they may only be equal or further on.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(held[i], CopyPosition(handle, copies[i])) << i;
  ASSERT_EQ(0, Sound_PauseAll(0));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(1, CopyPlays(handle, copies[i])) << i;
    EXPECT_GE(CopyPosition(handle, copies[i]), held[i]) << i << " went on where it stood";
  }
  EXPECT_EQ(0, CopyPlays(handle, unused));
  EXPECT_EQ(0, Sound_IsPlaying(idle));
  ASSERT_EQ(0, Sound_PauseAll(0)) << "a second resume starts nothing more";
  // Each copy kept its own way of playing: the second ends, the first loops on.
  EXPECT_TRUE(DeviceReaches([&] { return CopyPlays(handle, copies[1]) == 0; })) << "the second copy ended";
  EXPECT_EQ(1, CopyPlays(handle, copies[0])) << "the first copy loops on";
}

}  // namespace
