/*
 * Checks the control side of a library-mixed sound buffer: set-up, sharing, play state, position,
 * frequency, volume, pan and locking. The mixer is not run here, so a position moves only when a
 * test sets it, and results are read both through the functions and straight from the record's
 * fields. Buffers that share samples hold one reference-counted block, and playing buffers stand
 * in a list common to the library. The fixture watches both: when a test is over the list must be
 * empty and the number of memory blocks back where it began.
 */
#include "media/sound/sound_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "media/base/memory.h"
#include "tests/media/sound/sound_buffer_support.h"

using namespace DiVod;
using namespace SoundTest;

namespace {

// A frame is 4 bytes in this format and 2 in the mono one; the byte offsets and sizes in the
// tables below are worked out from that.
const WaveFormatEx kStereo16 = WaveFormat_Pcm(2, 16, 44100);
const WaveFormatEx kMono16 = WaveFormat_Pcm(1, 16, 44100);

// Turns self-mixing on for a test and checks that its buffers left nothing behind.
class SoundBufferTest : public ::testing::Test {
 protected:
  // The count is compared with its value at the start and not with 0, as blocks from outside the
  // test may already exist.
  void SetUp() override { blocksAtStart_ = Mem_GetBlockCount(); }
  // The test's own buffers are gone by now, because locals of the body are destroyed first. A
  // block still counted is therefore a reference that was not given back.
  void TearDown() override {
    EXPECT_EQ(0, MixerListCount());
    EXPECT_EQ(blocksAtStart_, Mem_GetBlockCount()) << "every sample block was freed";
  }
  LibraryMixing mixing_;
  int blocksAtStart_ = 0;
};

TEST_F(SoundBufferTest, SetUpGivesAStoppedBufferAtFullVolume) {
  BufferPtr buffer = NewRecord();
  // 4003 bytes are 1000 frames of 4 and 3 bytes over. The length counts the whole frames, while
  // the block keeps the size that was asked for.
  ASSERT_EQ(0, SoundBuf_Initialize(buffer.get(), 4000 + 3, &kStereo16, nullptr));
  EXPECT_EQ(1, buffer->valid);
  EXPECT_EQ(1000, buffer->length) << "whole frames only";
  // -1 stands for the data's own rate; SoundBuf_GetFrequency turns it into the 44100 Hz of the
  // format.
  EXPECT_EQ(-1, buffer->frequency);
  EXPECT_EQ(0, buffer->pan);
  for (int volume : buffer->volume) EXPECT_EQ(0, volume);
  EXPECT_EQ(1.0f, buffer->gain.load());
  EXPECT_EQ(0.0f, buffer->panFactor.load());
  EXPECT_EQ(0, SoundBuf_CheckPlay(buffer.get()));
  ASSERT_NE(nullptr, buffer->samples);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer->samples->data) % 16) << "16-byte aligned";
  EXPECT_EQ(4003u, buffer->samples->size);
  int hz = 0;
  ASSERT_EQ(0, SoundBuf_GetFrequency(buffer.get(), &hz));
  EXPECT_EQ(44100, hz) << "the data's own rate";
}

TEST_F(SoundBufferTest, SetUpRefusesWhatItCannotHold) {
  WaveFormatEx noFrame = kStereo16;
  noFrame.blockAlign = 0;
  BufferPtr valid = MakeBuffer(kStereo16, Pcm16({1, 2}));
  ASSERT_NE(nullptr, valid);
  BufferPtr invalid = NewRecord();
  struct Case {
    const char* name;
    std::function<int(SoundBufferData*)> setUp;
  };
  // The fourth row duplicates through SoundBuf_Initialize, whose last argument is the source
  // buffer; size and format are then left at 0 and null.
  const Case cases[] = {
      {"no format", [](SoundBufferData* b) { return SoundBuf_Initialize(b, 16, nullptr, nullptr); }},
      {"a frame of 0 bytes",
       [&](SoundBufferData* b) { return SoundBuf_Initialize(b, 16, &noFrame, nullptr); }},
      {"a negative size", [](SoundBufferData* b) { return SoundBuf_Initialize(b, -4, &kStereo16, nullptr); }},
      {"a duplicate of an invalid buffer",
       [&](SoundBufferData* b) { return SoundBuf_Initialize(b, 0, nullptr, invalid.get()); }},
      {"no source to duplicate", [](SoundBufferData* b) { return SoundBuf_Duplicate(b, nullptr); }},
  };
  for (const Case& c : cases) {
    // A new record for each row, so the flag checked below can only have been set by the refused
    // call.
    BufferPtr buffer = NewRecord();
    EXPECT_EQ(-1, c.setUp(buffer.get())) << c.name;
    EXPECT_EQ(0, buffer->valid) << c.name;
  }
  // The refusal must leave the old contents alone: 16 bytes would have made 4 frames, and the
  // length is still 1.
  EXPECT_EQ(-1, SoundBuf_Initialize(valid.get(), 16, &kStereo16, nullptr)) << "an already valid buffer";
  EXPECT_EQ(1, valid->length);
}

TEST_F(SoundBufferTest, DuplicateSharesTheBlockAndCopiesTheSettings) {
  BufferPtr source = MakeBuffer(kStereo16, Pcm16({1, 2, 3, 4}));
  ASSERT_NE(nullptr, source);
  // Values other than the defaults, so a setting that was not copied would show. The volume goes
  // to channel 3 to prove that more than the first channel is carried over.
  SoundBuf_SetPan(source.get(), -2500);
  SoundBuf_SetVolume(source.get(), 3, -700);
  SoundBuf_SetFrequency(source.get(), 22050);
  BufferPtr copy = NewRecord();
  ASSERT_EQ(0, SoundBuf_Duplicate(copy.get(), source.get()));
  // The same pointer, not equal contents: the samples exist once and the count says that two
  // buffers use them.
  EXPECT_EQ(source->samples, copy->samples);
  EXPECT_EQ(2, source->samples->referenceCount.load());
  EXPECT_EQ(-2500, copy->pan);
  EXPECT_EQ(-700, copy->volume[3]);
  EXPECT_EQ(22050, copy->frequency);
  EXPECT_EQ(2, copy->length);
  EXPECT_EQ(0, std::memcmp(&kStereo16, &copy->format, sizeof(WaveFormatEx)));
  EXPECT_EQ(0, copy->playing);
  // The copied 22050 Hz differs from the data's 44100 Hz, yet the flag starts at 0: the frequency
  // setting is copied, the mixing state is not.
  EXPECT_EQ(0, copy->resampling);
}

TEST_F(SoundBufferTest, TerminatingOneOfTwoSharersKeepsTheBlockForTheOther) {
  BufferPtr source = MakeBuffer(kStereo16, Pcm16({100, 200, 300, 400}));
  ASSERT_NE(nullptr, source);
  BufferPtr copy = NewRecord();
  ASSERT_EQ(0, SoundBuf_Duplicate(copy.get(), source.get()));
  // Playing when it is terminated, so termination also has to take it out of the list.
  ASSERT_EQ(0, SoundBuf_Play(source.get(), 1));
  ASSERT_EQ(0, SoundBuf_Terminate(source.get()));
  EXPECT_EQ(0, source->valid);
  EXPECT_FALSE(InMixerList(source.get())) << "a terminated buffer stops";
  EXPECT_EQ(-1, SoundBuf_Play(source.get(), 0));
  // Back from 2 to 1. The block may go only with its last user, so the samples read below must be
  // unchanged; index 2 is the left sample of the second frame.
  ASSERT_EQ(1, copy->samples->referenceCount.load());
  const int16_t* data = reinterpret_cast<const int16_t*>(copy->samples->data);
  EXPECT_EQ(300, data[2]);
  EXPECT_EQ(0, SoundBuf_Play(copy.get(), 0));
  EXPECT_EQ(0, SoundBuf_Stop(copy.get(), 1));
}

TEST_F(SoundBufferTest, PlayAndStopJoinAndLeaveTheMixerList) {
  BufferPtr buffer = MakeBuffer(kMono16, Pcm16({1, 2, 3}));
  ASSERT_NE(nullptr, buffer);
  ASSERT_EQ(0, SoundBuf_Play(buffer.get(), 1));
  EXPECT_TRUE(InMixerList(buffer.get()));
  EXPECT_EQ(1, SoundBuf_CheckPlay(buffer.get()));
  EXPECT_EQ(1, buffer->loop);
  // A second node for the same buffer would have it mixed twice, so the list must still hold one.
  ASSERT_EQ(0, SoundBuf_Play(buffer.get(), 0)) << "playing again only changes the loop flag";
  EXPECT_EQ(1, MixerListCount());
  EXPECT_EQ(0, buffer->loop);
  ASSERT_EQ(0, SoundBuf_Stop(buffer.get(), 1));
  EXPECT_FALSE(InMixerList(buffer.get()));
  EXPECT_EQ(0, SoundBuf_CheckPlay(buffer.get()));
  EXPECT_EQ(0, SoundBuf_Stop(buffer.get(), 0)) << "stopping a stopped buffer";
}

TEST_F(SoundBufferTest, PositionsAreWholeFramesBelowTheLength) {
  BufferPtr buffer = MakeBuffer(kStereo16, Pcm16Repeated(0, 0, 10));
  ASSERT_NE(nullptr, buffer);
  struct Case {
    const char* name;
    int bytes;
    int result;
    int frameAfter;
  };
  // The rows build on one another: the three refused positions expect frame 9 because the row
  // before them set it. Byte 22 lies inside frame 5, as 22 / 4 is 5 with 2 over, and 40 is refused
  // because frames 0 to 9 are the whole buffer.
  const Case cases[] = {
      {"frame 3", 12, 0, 3},
      {"a byte inside frame 5 sets frame 5", 22, 0, 5},
      {"the last frame", 36, 0, 9},
      {"exactly the length fails", 40, -1, 9},
      {"past the length fails", 400, -1, 9},
      {"a negative position fails", -4, -1, 9},
      {"frame 0", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, SoundBuf_SetCurrentPosition(buffer.get(), c.bytes)) << c.name;
    int play = -1, write = -1;
    ASSERT_EQ(0, SoundBuf_GetCurrentPosition(buffer.get(), &play, &write));
    EXPECT_EQ(c.frameAfter * 4, play) << c.name;
    // With no mixing under way, the play and write positions are the same.
    EXPECT_EQ(c.frameAfter * 4, write) << c.name;
    // The whole-frame and the fractional position must move together, or a resampled buffer would
    // go on from the old place.
    EXPECT_EQ(c.frameAfter, buffer->mixPosition) << c.name;
    EXPECT_EQ(static_cast<double>(c.frameAfter), buffer->fractionalPosition) << c.name;
  }
}

TEST_F(SoundBufferTest, FrequencySetsTheResamplingFlag) {
  BufferPtr buffer = MakeBuffer(kMono16, Pcm16Repeated(0, 0, 50));
  ASSERT_NE(nullptr, buffer);
  struct Case {
    const char* name;
    int hz;
    int result;
    int field;
    int reported;
    int resampling;
  };
  // Order matters here as well: the resampling flag is turned on before the rows that turn it off,
  // and the refused rate expects the values left by the row above it.
  const Case cases[] = {
      {"another rate resamples", 22050, 0, 22050, 22050, 1},
      {"the data's rate stops resampling", 44100, 0, 44100, 44100, 0},
      {"a rate again", 48000, 0, 48000, 48000, 1},
      {"0 is the data's own rate", 0, 0, -1, 44100, 0},
      {"-1 is the data's own rate too", -1, 0, -1, 44100, 0},
      {"another negative rate is refused", -22050, -1, -1, 44100, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, SoundBuf_SetFrequency(buffer.get(), c.hz)) << c.name;
    EXPECT_EQ(c.field, buffer->frequency) << c.name;
    int hz = 0;
    ASSERT_EQ(0, SoundBuf_GetFrequency(buffer.get(), &hz));
    EXPECT_EQ(c.reported, hz) << c.name;
    EXPECT_EQ(c.resampling, buffer->resampling) << c.name;
  }
  // Mid-step, returning to the own rate keeps resampling until a position is set.
  SoundBuf_SetFrequency(buffer.get(), 30000);
  // Puts the buffer between two frames by hand, as a resampling mix would leave it. With the flag
  // cleared at 7.5 the half frame would be lost.
  buffer->mixPosition = 7;
  buffer->fractionalPosition = 7.5;
  SoundBuf_SetFrequency(buffer.get(), 0);
  EXPECT_EQ(1, buffer->resampling);
  // Byte 20 is frame 10, a whole position, so nothing is left over that needs resampling.
  ASSERT_EQ(0, SoundBuf_SetCurrentPosition(buffer.get(), 20));
  EXPECT_EQ(0, buffer->resampling);
}

TEST_F(SoundBufferTest, VolumeAndPanRefreshGainAndPanFactor) {
  BufferPtr buffer = MakeBuffer(kStereo16, Pcm16({0, 0}));
  ASSERT_NE(nullptr, buffer);
  struct Case {
    const char* name;
    int volume;
    int pan;
    double gain;
    double panFactor;
  };
  // Volume and pan are hundredths of a decibel, so the gain is 10 to the power of volume / 2000:
  // -1000 gives 0.316 and 352 about 1.5. The pan factor is what the quieter side loses, 1 - 0.316
  // = 0.684, positive for the left and negative for the right. At -10000 the formula would give
  // 0.00001, but the result is exactly 0.
  const Case cases[] = {
      {"full volume, centre", 0, 0, 1.0, 0.0},
      {"pan 10000 silences the left", 0, 10000, 1.0, 1.0},
      {"pan 1000 leaves 0.316 of the left", 0, 1000, 1.0, 1.0 - std::pow(10.0, -0.5)},
      {"pan -1000 is the mirror", 0, -1000, 1.0, -(1.0 - std::pow(10.0, -0.5))},
      {"pan -10000 silences the right", 0, -10000, 1.0, -1.0},
      {"-1000 cB", -1000, 0, std::pow(10.0, -0.5), 0.0},
      {"-9999 cB is quiet, not silent", -9999, 0, std::pow(10.0, -4.9995), 0.0},
      {"-10000 cB is silence", -10000, 0, 0.0, 0.0},
      {"above 0 amplifies", 352, 0, std::pow(10.0, 0.176), 0.0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, SoundBuf_SetVolumeAll(buffer.get(), c.volume));
    ASSERT_EQ(0, SoundBuf_SetPan(buffer.get(), c.pan));
    // Compared as floats without a tolerance, so the expected value is worked out in double and
    // rounded once.
    EXPECT_EQ(static_cast<float>(c.gain), buffer->gain.load()) << c.name;
    EXPECT_EQ(static_cast<float>(c.panFactor), buffer->panFactor.load()) << c.name;
    EXPECT_NE(0.0f, SoundBuf_GainOfVolume(-9999));
  }
  // A plain number beside the table, whose expected values come from the same kind of power
  // formula.
  EXPECT_NEAR(0.684, SoundBuf_PanFactorOfPan(1000), 0.0005);
  // Only channel 0 drives the gain; channels outside 0..7 are refused.
  ASSERT_EQ(0, SoundBuf_SetVolumeAll(buffer.get(), 0));
  ASSERT_EQ(0, SoundBuf_SetVolume(buffer.get(), 1, -5000));
  EXPECT_EQ(1.0f, buffer->gain.load());
  // -2000 is 20 dB down, a gain of 0.1.
  ASSERT_EQ(0, SoundBuf_SetVolume(buffer.get(), 0, -2000));
  EXPECT_EQ(0.1f, buffer->gain.load());
  EXPECT_EQ(-1, SoundBuf_SetVolume(buffer.get(), 8, 0));
  EXPECT_EQ(-1, SoundBuf_SetVolume(buffer.get(), -1, 0));
  ASSERT_EQ(0, SoundBuf_SetPan(buffer.get(), -3000));
  int volume = 0, pan = 0;
  // Channel 1 keeps its own value although channel 0 was changed after it.
  ASSERT_EQ(0, SoundBuf_GetVolume(buffer.get(), 1, &volume));
  EXPECT_EQ(-5000, volume);
  ASSERT_EQ(0, SoundBuf_GetPan(buffer.get(), &pan));
  EXPECT_EQ(-3000, pan);
}

TEST_F(SoundBufferTest, LockGivesOneOrTwoPartsInsideTheBlock) {
  // One second of 16-bit mono at 44100 Hz.
  BufferPtr buffer = MakeBuffer(kMono16, std::vector<uint8_t>(88200));
  ASSERT_NE(nullptr, buffer);
  uint8_t* data = buffer->samples->data;
  struct Case {
    const char* name;
    int offset;
    int bytes;
    int result;
    int part1Offset;
    int length1;
    int length2;
  };
  // A region that runs past the end goes on at the start. 44100 + 88200 gives 44100 bytes up to
  // the end and 44100 from the beginning; 88000 + 202 gives 200 and 2. Offsets are plain bytes and
  // are not rounded to frames, so 88199 leaves 1 byte and then 3.
  const Case cases[] = {
      {"a second from the middle wraps into two halves", 44100, 88200, 0, 44100, 44100, 44100},
      {"the whole buffer from its start", 0, 88200, 0, 0, 88200, 0},
      {"a region inside", 1000, 2000, 0, 1000, 2000, 0},
      {"a region ending exactly at the end", 88000, 200, 0, 88000, 200, 0},
      {"a region just over the end", 88000, 202, 0, 88000, 200, 2},
      {"a start inside a frame stays inside the block", 88199, 4, 0, 88199, 1, 3},
      {"a start at the end is refused", 88200, 2, -1, 0, 0, 0},
      {"more than the buffer is refused", 0, 88202, -1, 0, 0, 0},
      {"a negative start is refused", -2, 2, -1, 0, 0, 0},
      {"a negative size is refused", 0, -2, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    void* part1 = nullptr;
    // Starts as a value that is not null, so a lock without a second part has to write null
    // itself. The lengths start at -1 for the same reason.
    void* part2 = reinterpret_cast<void*>(1);
    int length1 = -1, length2 = -1;
    ASSERT_EQ(c.result, SoundBuf_Lock(buffer.get(), c.offset, c.bytes, &part1, &length1, &part2, &length2))
        << c.name;
    // A refused lock gives nothing to unlock, and what it leaves in the outputs is not checked.
    if (c.result != 0) continue;
    EXPECT_EQ(data + c.part1Offset, part1) << c.name;
    EXPECT_EQ(c.length1, length1) << c.name;
    EXPECT_EQ(c.length2, length2) << c.name;
    EXPECT_EQ(c.length2 > 0 ? data : nullptr, part2) << c.name;
    EXPECT_EQ(0, SoundBuf_Unlock(buffer.get(), part1, length1, part2, length2));
  }
}

TEST_F(SoundBufferTest, AnInvalidBufferRefusesEveryOperation) {
  BufferPtr buffer = MakeBuffer(kMono16, Pcm16({1, 2}));
  ASSERT_NE(nullptr, buffer);
  // The record outlives its termination and still belongs to the pointer, whose deleter sees that
  // it is no longer valid and does not terminate it a second time.
  ASSERT_EQ(0, SoundBuf_Terminate(buffer.get()));
  SoundBufferData* b = buffer.get();
  int value = 0;
  void* part = nullptr;
  // Wraps calls with different arguments in one form, so a single loop can demand -1 from them.
  // For the play check this sets an invalid buffer apart from a stopped one, which gives 0.
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"terminate", [&] { return SoundBuf_Terminate(b); }},
      {"check play", [&] { return SoundBuf_CheckPlay(b); }},
      {"play", [&] { return SoundBuf_Play(b, 1); }},
      {"stop", [&] { return SoundBuf_Stop(b, 1); }},
      {"get position", [&] { return SoundBuf_GetCurrentPosition(b, &value, &value); }},
      {"set position", [&] { return SoundBuf_SetCurrentPosition(b, 0); }},
      {"get frequency", [&] { return SoundBuf_GetFrequency(b, &value); }},
      {"set frequency", [&] { return SoundBuf_SetFrequency(b, 22050); }},
      {"get pan", [&] { return SoundBuf_GetPan(b, &value); }},
      {"get volume", [&] { return SoundBuf_GetVolume(b, 0, &value); }},
      {"set pan", [&] { return SoundBuf_SetPan(b, 0); }},
      {"set volume", [&] { return SoundBuf_SetVolume(b, 0, 0); }},
      {"set volume all", [&] { return SoundBuf_SetVolumeAll(b, 0); }},
      {"refresh", [&] { return SoundBuf_RefreshVolume(b); }},
      {"lock", [&] { return SoundBuf_Lock(b, 0, 2, &part, &value, &part, &value); }},
      {"unlock", [&] { return SoundBuf_Unlock(b, nullptr, 0, nullptr, 0); }},
      {"null buffer", [&] { return SoundBuf_Play(nullptr, 0); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(-1, call()) << name;
  // The refused Play calls must not have put the dead record in the list, where the mixer would go
  // on to read it.
  EXPECT_EQ(0, MixerListCount());
}

}  // namespace
