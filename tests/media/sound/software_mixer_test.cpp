/*
 * Feeds PCM buffers through the software mixer and compares the bytes that come out with a table
 * of reference files or with values worked out by hand. A test sets the output format, puts the
 * accumulator and limiter in a known state, starts its buffers and then pulls frames with direct
 * calls to the mixer, so no sound device sets the pace. Format, accumulator, limiter and the list
 * of playing buffers belong to the library and not to a test, which is why StartMixer comes before
 * any playing and the fixture demands an empty list at the end. The last tests run the mixer
 * against a second thread and count its allocations.
 */
#include "media/sound/software_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/base/memory.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/sound/sound_buffer_support.h"
#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

using namespace DiVod;
using namespace SoundTest;

namespace {

// bits is the size of the stored sample and validBits the part of it in use, so 24 valid bits in
// 32 give a stereo frame of 8 bytes. The float flag, and not the tag, tells float output from
// integer. Zero channels or a zero rate pass through unchecked; the refusal test builds its
// unusable formats that way.
SoundMixFormat OutputFormat(int rate, int channels, int bits, int validBits, int isFloat) {
  SoundMixFormat format{};
  format.formatTag = 0xFFFE;
  format.channels = static_cast<uint16_t>(channels);
  format.samplesPerSecond = static_cast<uint32_t>(rate);
  format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  format.averageBytesPerSecond = format.blockAlign * format.samplesPerSecond;
  format.bitsPerSample = static_cast<uint16_t>(bits);
  format.extraSize = 22;
  format.validBitsPerSample = static_cast<uint32_t>(validBits);
  format.floatFlag = static_cast<uint32_t>(isFloat);
  return format;
}

// A fresh mixer per output: its format, a small accumulator that the calls must grow, and the
// limiter at rest.
void StartMixer(const SoundMixFormat& format) {
  // ASSERT needs a function returning void, and a failure here leaves only this helper: the
  // calling test goes on, already marked as failed.
  ASSERT_EQ(0, Mixer_SetOutputFormat(&format));
  ASSERT_EQ(0, Mixer_AllocBuffer(static_cast<int>(format.floatFlag), 64));
  // No limiting in progress, gain 1 and a release of half a second in frames, 4000 at 8000 Hz.
  // Without this reset a limiter still releasing from an earlier mix would lower the first frames
  // of the next one.
  const MixerLimiterState rest = {0, 1.0, 0, static_cast<int>(format.samplesPerSecond / 2)};
  Mixer_SetLimiterState(&rest);
}

// Mixes frames into an interleaved block of the output's frames, in calls of at most block frames.
std::vector<uint8_t> MixBlock(const SoundMixFormat& format, int frames, int block) {
  // The stride is a whole output frame, as both channel pointers step through the same interleaved
  // block.
  const int stride = format.blockAlign;
  std::vector<uint8_t> out(static_cast<size_t>(frames) * stride);
  for (int done = 0; done < frames; done += block) {
    uint8_t* at = out.data() + static_cast<size_t>(done) * stride;
    // The second pointer is the right channel, one sample after the left: 2 bytes on for 16-bit
    // output, 4 for float. The last call takes what is left, so 4100 frames in blocks of 1024 make
    // four full calls and one of 4. EXPECT is used because ASSERT cannot return from a function
    // with a result.
    EXPECT_EQ(0, SoftwareMixer(at, at + format.bitsPerSample / 8, stride, std::min(block, frames - done)));
  }
  return out;
}

// Joins two bytes, low one first, and reads them as signed: 0xFF 0xFF becomes 65535 and then -1.
// The samples stay interleaved, so channel c of frame n in stereo is at 2 * n + c.
std::vector<int> Int16Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return samples;
}

// Copies the bytes instead of casting the pointer, since the vector holds bytes and not float
// objects. Samples stay interleaved here too.
std::vector<float> FloatSamples(const std::vector<uint8_t>& bytes) {
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

// Keeps self-mixing switched on around a test and clears the mixer after it.
class MixerTest : public ::testing::Test {
 protected:
  // The buffers a test body holds are destroyed when the body returns, which is before this runs,
  // and their deleter terminates the ones still valid. A node left in the list would therefore
  // point at a deleted record. The accumulator goes last, once nothing is playing.
  void TearDown() override {
    EXPECT_EQ(0, MixerListCount());
    Mixer_FreeBuffer();
  }
  // A member and not a local of the test, so the flag is on before the body starts and still on
  // during TearDown.
  LibraryMixing mixing_;
};

// ---- The reference table: the model's output for every case, at every block size ----

struct SourceSpec {
  // One sound of a case. data names a file of raw PCM, position counts frames, not bytes, and a
  // negative frequency asks for the data's own rate.
  std::string data;
  int channels, bits, rate, volume, pan, frequency, loop, position;
};

// One output format with the sounds mixed into it; expected names the file with the output bytes.
// ReadCases fills this struct and SourceSpec by position, so a field added or moved here has to
// move there as well.
struct MixCase {
  std::string name;
  int frames, rate, channels, bits, valid, isFloat;
  std::string expected;
  std::vector<SourceSpec> sources;
};

// Splits the rest of a line at blanks and each item at its first equals sign, so volume=-600
// becomes the key volume with the value -600. Items without the sign are skipped, a repeated key
// keeps its last value, and a value cannot contain a blank.
std::map<std::string, std::string> Fields(std::istringstream& line) {
  std::map<std::string, std::string> fields;
  std::string item;
  while (line >> item) {
    const size_t equals = item.find('=');
    if (equals != std::string::npos) fields[item.substr(0, equals)] = item.substr(equals + 1);
  }
  return fields;
}

// Ends in a separator, so callers append a bare file name.
std::wstring FixtureFolder() { return TestSupport::SourceFolderW() + L"\\tests\\fixtures\\sound_mixer\\"; }

// Widens one char at a time, which is right for ASCII file names only.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Reads the table line by line. The first word gives the kind, and a source line belongs to the
// nearest case line above it, so the order of lines in the file matters. Blank lines and other
// kinds are passed over.
std::vector<MixCase> ReadCases() {
  std::vector<MixCase> cases;
  std::istringstream text(TestSupport::ReadFileText(FixtureFolder() + L"cases.txt"));
  std::string lineText;
  while (std::getline(text, lineText)) {
    std::istringstream line(lineText);
    std::string kind;
    line >> kind;
    auto f = Fields(line);
    // A missing key throws from at and text that is no number throws from stoi. Either one ends
    // the test with a failure, so a damaged row cannot slip through as zeros.
    auto number = [&](const char* key) { return std::stoi(f.at(key)); };
    if (kind == "case") {
      cases.push_back({f.at("name"),
                       number("frames"),
                       number("rate"),
                       number("channels"),
                       number("bits"),
                       number("valid"),
                       number("float"),
                       f.at("expected"),
                       {}});
    } else if (kind == "source" && !cases.empty()) {
      // The emptiness check in the condition keeps back() from being called before the first case
      // exists.
      cases.back().sources.push_back({f.at("data"), number("channels"), number("bits"), number("rate"),
                                      number("volume"), number("pan"), number("frequency"), number("loop"),
                                      number("position")});
    }
  }
  return cases;
}

// Sets up and starts the sounds of a case in the order of the table. The caller has to hold the
// result while it mixes, because destroying a buffer terminates it. The mixer list points at the
// records themselves; growing or returning the vector moves only the owning pointers, so those
// addresses stay good.
std::vector<BufferPtr> StartSources(const std::vector<SourceSpec>& sources) {
  std::vector<BufferPtr> buffers;
  for (const SourceSpec& spec : sources) {
    const WaveFormatEx format = WaveFormat_Pcm(spec.channels, spec.bits, spec.rate);
    BufferPtr buffer = MakeBuffer(format, TestSupport::ReadFileBytes(FixtureFolder() + Wide(spec.data)));
    EXPECT_NE(nullptr, buffer) << spec.data;
    // The failure is already recorded; skipping the sound lets the remaining cases still run.
    if (buffer == nullptr) continue;
    SoundBuf_SetVolumeAll(buffer.get(), spec.volume);
    SoundBuf_SetPan(buffer.get(), spec.pan);
    // The table's negative value is passed on as 0, which also selects the data's own rate.
    SoundBuf_SetFrequency(buffer.get(), spec.frequency < 0 ? 0 : spec.frequency);
    // The setter takes bytes: frame 3 of 16-bit stereo is byte 12. The position is set before
    // Play, so the first mixed frame already comes from there.
    if (spec.position > 0) SoundBuf_SetCurrentPosition(buffer.get(), spec.position * format.blockAlign);
    SoundBuf_Play(buffer.get(), spec.loop);
    buffers.push_back(std::move(buffer));
  }
  return buffers;
}

// The first mismatch, or an empty text: exact bytes for int output, floats within one 16-bit step.
std::string Compare(const MixCase& c, const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected) {
  // Checked first because the loops below index both blocks by the size of the first.
  if (got.size() != expected.size()) return "size " + std::to_string(got.size());
  const int sampleBytes = c.bits / 8;
  if (c.isFloat) {
    const std::vector<float> gotValues = FloatSamples(got), expectedValues = FloatSamples(expected);
    for (size_t i = 0; i < gotValues.size(); ++i) {
      // Written as a negated comparison so that a NaN counts as a mismatch; a plain greater-than
      // test would be false for NaN and let it pass.
      if (!(std::fabs(gotValues[i] - expectedValues[i]) <= 1.0f / 32768.0f)) {
        return "frame " + std::to_string(i / c.channels) + " channel " + std::to_string(i % c.channels) +
               ": " + std::to_string(gotValues[i]) + " expected " + std::to_string(expectedValues[i]);
      }
    }
    return "";
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != expected[i]) {
      // Turns the byte index back into a place in the sound. In 16-bit stereo, byte 7 is in sample
      // 3, which is frame 1, channel 1, byte 1.
      const size_t sample = i / sampleBytes;
      return "frame " + std::to_string(sample / c.channels) + " channel " +
             std::to_string(sample % c.channels) + " byte " + std::to_string(i % sampleBytes) + ": " +
             std::to_string(got[i]) + " expected " + std::to_string(expected[i]);
    }
  }
  return "";
}

TEST_F(MixerTest, MatchesTheModelForEveryCaseAndBlockSize) {
  const std::vector<MixCase> cases = ReadCases();
  // An unreadable or cut-off table would give few cases or none, and the loop below would then
  // pass without testing anything.
  ASSERT_GE(cases.size(), 60u) << "the fixture table was read";
  for (const MixCase& c : cases) {
    const std::vector<uint8_t> expected = TestSupport::ReadFileBytes(FixtureFolder() + Wide(c.expected));
    const SoundMixFormat format = OutputFormat(c.rate, c.channels, c.bits, c.valid, c.isFloat);
    // The output may not depend on how it is cut into calls. Blocks of one frame put a call
    // boundary after every frame, so play position, fraction and limiter ramp must all carry over;
    // 1024 does most of the work inside one call, and 7 and 441 put the boundaries in uneven
    // places.
    for (int block : {1, 7, 441, 1024}) {
      StartMixer(format);
      // Started afresh for each block size, since mixing moves the positions. The buffers of the
      // previous round went at the end of its scope, so looping ones are out of the list by now.
      std::vector<BufferPtr> buffers = StartSources(c.sources);
      const std::string mismatch = Compare(c, MixBlock(format, c.frames, block), expected);
      EXPECT_EQ("", mismatch) << c.name << " in blocks of " << block;
    }
  }
}

// ---- The documented edge cases ----

TEST_F(MixerTest, TwoInPhaseFullScaleSourcesAreLimitedAndReleasedOverHalfASecond) {
  // At 8000 Hz the release lasts 4000 frames, short enough to follow to its end.
  const SoundMixFormat format = OutputFormat(8000, 2, 16, 16, 0);
  StartMixer(format);
  // One full-scale frame sets off the limiter, then 5000 frames of constant level follow. Two
  // buffers add up to 20000 there, below the limit, so the limiter is not set off again and any
  // change in the output is the gain alone. The 4101 frames mixed below stay inside the 5001 of
  // the data.
  std::vector<uint8_t> pcm = Pcm16({32767, 32767});
  const std::vector<uint8_t> rest = Pcm16Repeated(10000, 10000, 5000);
  pcm.insert(pcm.end(), rest.begin(), rest.end());
  BufferPtr first = MakeBuffer(WaveFormat_Pcm(2, 16, 8000), pcm);
  BufferPtr second = MakeBuffer(WaveFormat_Pcm(2, 16, 8000), pcm);
  SoundBuf_Play(first.get(), 0);
  SoundBuf_Play(second.get(), 0);

  // The sum is 32767 + 32767 = 65534, and the gain that brings it back to 32767 is exactly 0.5.
  const std::vector<int> peak = Int16Samples(MixBlock(format, 1, 1));
  EXPECT_EQ(32767, peak[0]);
  EXPECT_EQ(32767, peak[1]);
  MixerLimiterState state{};
  Mixer_GetLimiterState(&state);
  EXPECT_EQ(1, state.active);
  EXPECT_EQ(0.5, state.gain);
  EXPECT_EQ(4000, state.release) << "half a second of output";

  // The peak was frame 0 and had its own call, so index n here is frame n + 1 of the release.
  // Blocks of 1024 make the ramp run across several calls.
  const std::vector<int> after = Int16Samples(MixBlock(format, 4100, 1024));
  EXPECT_EQ(15000, after[2 * 1999]) << "frame 2000: gain 0.5 + 0.5 x 2000 / 4000";
  // 0.5 + 0.5 x 3999 / 4000 = 0.999875, and 20000 times that is 19997.5; the half is dropped.
  EXPECT_EQ(19997, after[2 * 3998]) << "frame 3999: gain almost back to 1";
  EXPECT_EQ(20000, after[2 * 3999]) << "frame 4000: released";
  Mixer_GetLimiterState(&state);
  EXPECT_EQ(0, state.active);
  EXPECT_EQ(0, state.counter);
}

TEST_F(MixerTest, HalfRateStepsByHalfAndRampsTheLastFrameToSilence) {
  const SoundMixFormat format = OutputFormat(44100, 2, 16, 16, 0);
  StartMixer(format);
  // 22050 Hz into 44100 Hz moves 0.5 source frames for each output frame. SetFrequency is not
  // called, so the difference in rates alone has to turn resampling on.
  BufferPtr buffer = MakeBuffer(WaveFormat_Pcm(1, 16, 22050), Pcm16({1000, 3000}));
  SoundBuf_Play(buffer.get(), 0);
  const std::vector<int> first = Int16Samples(MixBlock(format, 1, 1));
  EXPECT_EQ(1000, first[0]);
  EXPECT_EQ(1, buffer->resampling);
  EXPECT_EQ(0.5, buffer->fractionalPosition);
  const std::vector<int> rest = Int16Samples(MixBlock(format, 5, 5));
  // The mono source reaches both channels; the even indices pick the left one.
  const std::vector<int> left = {rest[0], rest[2], rest[4], rest[6], rest[8]};
  // Positions 0.5, 1, 1.5 and 2: halfway between 1000 and 3000, then 3000 itself, then halfway
  // from 3000 to the silence after the end, then nothing.
  EXPECT_EQ((std::vector<int>{2000, 3000, 1500, 0, 0}), left);
  EXPECT_EQ(0, SoundBuf_CheckPlay(buffer.get()));
  EXPECT_FALSE(InMixerList(buffer.get()));
  int play = 0, write = 0;
  SoundBuf_GetCurrentPosition(buffer.get(), &play, &write);
  // In bytes: two mono frames of 2 bytes.
  EXPECT_EQ(4, play) << "a buffer played to its end stands at its length";
}

TEST_F(MixerTest, SamplesReachTheOutputFormsAsDescribed) {
  // 8-bit 0, 127, 128, 255 and 16-bit -1, -32768, 1000 through each output form.
  struct Case {
    const char* name;
    int bits, validBits, isFloat, sourceBits;
    std::vector<uint8_t> source;
    std::vector<uint8_t> expected;  // left channel of each frame
  };
  // In the 8-bit row v becomes v x 257 - 32768, so 0 gives -32768, 127 gives -129, 128 gives 128
  // and 255 gives 32767, which reaches both ends of the 16-bit range. In the wider integer rows
  // the 16-bit value fills the top bytes: 1000 is 0x03E8 and appears as 0, 0xE8, 0x03 in 24 bits.
  // For floats, -32768 is -1.0 and 16384 is 0.5.
  const Case cases[] = {
      {"8-bit through the table",
       16,
       16,
       0,
       8,
       {0, 127, 128, 255},
       {0x00, 0x80, 0x7F, 0xFF, 0x80, 0x00, 0xFF, 0x7F}},
      {"16-bit", 16, 16, 0, 16, Pcm16({-1, -32768}), {0xFF, 0xFF, 0x00, 0x80}},
      {"24-bit packed", 24, 24, 0, 16, Pcm16({-1, 1000}), {0, 0xFF, 0xFF, 0, 0xE8, 0x03}},
      {"24 valid bits in 32 are left-justified and signed",
       32,
       24,
       0,
       16,
       Pcm16({-1, -32768}),
       {0, 0, 0xFF, 0xFF, 0, 0, 0x00, 0x80}},
      {"32-bit", 32, 32, 0, 16, Pcm16({-1, 1000}), {0, 0, 0xFF, 0xFF, 0, 0, 0xE8, 0x03}},
      {"float", 32, 32, 1, 16, Pcm16({-32768, 16384}), {0, 0, 0x80, 0xBF, 0, 0, 0, 0x3F}},
  };
  for (const Case& c : cases) {
    const SoundMixFormat format = OutputFormat(48000, 2, c.bits, c.validBits, c.isFloat);
    StartMixer(format);
    const std::vector<uint8_t> source = c.source;
    // Made at the output's rate, so nothing is resampled and one source sample gives one output
    // frame.
    BufferPtr buffer = MakeBuffer(WaveFormat_Pcm(1, c.sourceBits, 48000), source);
    SoundBuf_Play(buffer.get(), 0);
    const int frames = buffer->length;
    const std::vector<uint8_t> out = MixBlock(format, frames, frames);
    std::vector<uint8_t> left;
    for (int frame = 0; frame < frames; ++frame) {
      // Takes the first sample of each frame: for packed 24-bit stereo, bytes 0 to 2 out of every
      // 6.
      const auto at = out.begin() + frame * format.blockAlign;
      left.insert(left.end(), at, at + c.bits / 8);
    }
    EXPECT_EQ(c.expected, left) << c.name;
  }
}

TEST_F(MixerTest, PanAndMonoOutputTable) {
  struct Case {
    const char* name;
    int channels;  // of the output
    int isFloat;
    int pan;
    std::vector<float> expected;  // first frame, in 16-bit units
  };
  // The average of 1000 and 3001 is 2000.5. Integer output drops the half and float output keeps
  // it, which is why the two mono rows differ.
  const Case cases[] = {
      {"pan 10000 silences the left and keeps the right", 2, 0, 10000, {0, 3001}},
      {"pan -10000 silences the right and keeps the left", 2, 0, -10000, {1000, 0}},
      {"pan 10000 into floats", 2, 1, 10000, {0, 3001}},
      {"a mono output gets the average", 1, 0, 0, {2000}},
      {"a mono float output gets the average", 1, 1, 0, {2000.5f}},
  };
  for (const Case& c : cases) {
    const SoundMixFormat format =
        OutputFormat(48000, c.channels, c.isFloat ? 32 : 16, c.isFloat ? 32 : 16, c.isFloat);
    StartMixer(format);
    BufferPtr buffer = MakeBuffer(WaveFormat_Pcm(2, 16, 48000), Pcm16({1000, 3001}));
    SoundBuf_SetPan(buffer.get(), c.pan);
    // Looping keeps the one-frame buffer in the list after its only frame, hence the Stop below.
    SoundBuf_Play(buffer.get(), 1);
    const std::vector<uint8_t> out = MixBlock(format, 1, 1);
    std::vector<float> got;
    if (c.isFloat) {
      // Scaling by a power of two is exact in a float, so the comparison needs no tolerance.
      for (float value : FloatSamples(out)) got.push_back(value * 32768.0f);
    } else {
      for (int value : Int16Samples(out)) got.push_back(static_cast<float>(value));
    }
    EXPECT_EQ(c.expected, got) << c.name;
    SoundBuf_Stop(buffer.get(), 1);
  }
}

TEST_F(MixerTest, AnExtremeVolumeNeitherOverflowsNorTraps) {
  // 40000 cB is a gain of 10^20: one product stays within 32 bits and the limiter takes it; a
  // crowd of them wraps the sum (noise) instead of overflowing.
  const SoundMixFormat format = OutputFormat(48000, 2, 16, 16, 0);
  StartMixer(format);
  std::vector<BufferPtr> buffers;
  auto addLoudBuffer = [&] {
    // Left and right sit at opposite ends of the range, so both signs go through the amplified
    // product.
    buffers.push_back(MakeBuffer(WaveFormat_Pcm(2, 16, 48000), Pcm16Repeated(32767, -32768, 8)));
    SoundBuf_SetVolumeAll(buffers.back().get(), 40000);
    SoundBuf_Play(buffers.back().get(), 1);
  };
  addLoudBuffer();
  const std::vector<int> one = Int16Samples(MixBlock(format, 4, 4));
  EXPECT_EQ(32767, one[0]);
  EXPECT_EQ(-32768, one[1]);
  for (int i = 0; i < 39; ++i) addLoudBuffer();
  // Forty loud buffers play now, and the values of a wrapped sum are not checked: only that the
  // call comes back with 0.
  std::vector<uint8_t> out(16);
  EXPECT_EQ(0, SoftwareMixer(out.data(), out.data() + 2, 4, 4));
  for (const BufferPtr& buffer : buffers) SoundBuf_Stop(buffer.get(), 1);
}

TEST_F(MixerTest, TerminatingOneOfTwoSharersKeepsTheOtherPlaying) {
  const SoundMixFormat format = OutputFormat(48000, 2, 16, 16, 0);
  StartMixer(format);
  BufferPtr source = MakeBuffer(WaveFormat_Pcm(2, 16, 48000), Pcm16({100, 200, 300, 400}));
  BufferPtr copy = NewRecord();
  ASSERT_EQ(0, SoundBuf_Duplicate(copy.get(), source.get()));
  SoundBuf_Play(source.get(), 1);
  SoundBuf_Play(copy.get(), 1);
  // Both are in the list, and the source goes before a frame is mixed. Had it stayed, the values
  // below would be the sum of two equal sounds, 200 and 400 instead of 100 and 200.
  ASSERT_EQ(0, SoundBuf_Terminate(source.get()));
  // The data holds two frames, so the third is the copy looping back to its start.
  EXPECT_EQ((std::vector<int>{100, 200, 300, 400, 100, 200}), Int16Samples(MixBlock(format, 3, 3)));
  EXPECT_EQ(1, SoundBuf_CheckPlay(copy.get()));
  SoundBuf_Stop(copy.get(), 1);
}

TEST_F(MixerTest, ABufferPlayedAgainFromItsEndStopsOrStartsOver) {
  const SoundMixFormat format = OutputFormat(48000, 2, 16, 16, 0);
  StartMixer(format);
  BufferPtr buffer = MakeBuffer(WaveFormat_Pcm(2, 16, 48000), Pcm16({100, 200, 300, 400}));
  SoundBuf_Play(buffer.get(), 0);
  // Two frames of sound and one of silence; the buffer stops with its position at the end of the
  // data.
  EXPECT_EQ((std::vector<int>{100, 200, 300, 400, 0, 0}), Int16Samples(MixBlock(format, 3, 3)));
  // Play itself succeeds and does not rewind. The next mix finds nothing left to read, writes
  // silence and stops the buffer again, whereas the looping start further down wraps to frame 0.
  ASSERT_EQ(0, SoundBuf_Play(buffer.get(), 0)) << "again, without a new position";
  EXPECT_EQ((std::vector<int>{0, 0}), Int16Samples(MixBlock(format, 1, 1)));
  EXPECT_EQ(0, SoundBuf_CheckPlay(buffer.get()));
  ASSERT_EQ(0, SoundBuf_Play(buffer.get(), 1)) << "again, looping";
  EXPECT_EQ((std::vector<int>{100, 200, 300, 400, 100, 200}), Int16Samples(MixBlock(format, 3, 3)));
  SoundBuf_Stop(buffer.get(), 1);
}

TEST_F(MixerTest, ABufferTheMixerCannotTakeIsStoppedWithOneLogLine) {
  TestSupport::LogCapture log;
  const SoundMixFormat format = OutputFormat(48000, 2, 16, 16, 0);
  StartMixer(format);
  WaveFormatEx floatFormat = WaveFormat_Pcm(1, 32, 48000);
  floatFormat.formatTag = 3;
  WaveFormatEx padded = WaveFormat_Pcm(2, 16, 48000);
  padded.blockAlign = 6;
  WaveFormatEx noRate = WaveFormat_Pcm(2, 16, 0);
  struct Case {
    const char* name;
    WaveFormatEx format;
    int bytes;
  };
  // The fourth row holds 2 bytes, less than one frame of 4, so its length is 0. The last has
  // neither a rate in its format nor a frequency set, so there is no step to move by.
  const Case cases[] = {
      {"three channels", WaveFormat_Pcm(3, 16, 48000), 600},
      {"32-bit float samples", floatFormat, 400},
      {"frames padded past their samples", padded, 600},
      {"no frames at all", WaveFormat_Pcm(2, 16, 48000), 2},
      {"no rate and no frequency", noRate, 400},
  };
  for (const Case& c : cases) {
    // Filled with a value other than silence, so any sample the mixer did read would show in the
    // output.
    BufferPtr buffer = MakeBuffer(c.format, std::vector<uint8_t>(static_cast<size_t>(c.bytes), 0x40));
    ASSERT_NE(nullptr, buffer) << c.name;
    // Starting is accepted for these formats; the refusal comes from the mixer when it meets the
    // buffer in its list.
    ASSERT_EQ(0, SoundBuf_Play(buffer.get(), 1)) << c.name;
    const std::vector<int> out = Int16Samples(MixBlock(format, 8, 8));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int v) { return v == 0; })) << c.name;
    EXPECT_EQ(0, SoundBuf_CheckPlay(buffer.get())) << c.name;
    EXPECT_FALSE(InMixerList(buffer.get())) << c.name;
  }
  // One more call after the rejections. The buffers have left the list, so the count stays at one
  // line for each of the five.
  MixBlock(format, 8, 8);
  EXPECT_EQ(5u,
            log.Count(TestSupport::Utf8(u8"自前ミキシングで扱えない形式のサウンドバッファを停止しました")));
}

TEST_F(MixerTest, RefusesWithoutLibraryMixingOrAUsableOutput) {
  const SoundMixFormat format = OutputFormat(48000, 2, 16, 16, 0);
  StartMixer(format);
  std::vector<uint8_t> out(400);
  // Switched back on straight after the check, because the calls below would otherwise fail for
  // this reason and not for their own.
  SoundBuf_SetSelfMixing(0);
  EXPECT_EQ(-1, SoftwareMixer(out.data(), out.data() + 2, 4, 100));
  SoundBuf_SetSelfMixing(1);
  EXPECT_EQ(-1, SoftwareMixer(out.data(), nullptr, 4, 100)) << "stereo needs both pointers";
  EXPECT_EQ(-1, SoftwareMixer(out.data(), out.data() + 2, 4, -1));
  EXPECT_EQ(0, SoftwareMixer(out.data(), out.data() + 2, 4, 0));
  TestSupport::LogCapture log;
  // In order: 8-bit integer output, floats of 16 bits, a rate of 0 and no channels.
  const SoundMixFormat unusable[] = {OutputFormat(48000, 2, 8, 8, 0), OutputFormat(48000, 2, 16, 16, 1),
                                     OutputFormat(0, 2, 16, 16, 0), OutputFormat(48000, 0, 16, 16, 0)};
  // A refused format must leave the earlier one in force, as the mix at the end of this test still
  // expects 16-bit stereo.
  for (const SoundMixFormat& bad : unusable) EXPECT_EQ(-1, Mixer_SetOutputFormat(&bad));
  EXPECT_EQ(4u, log.Count(TestSupport::Utf8(u8"自前ミキシングで扱えない出力フォーマットです")));
  // A larger block than the accumulator was made for grows it.
  BufferPtr buffer = MakeBuffer(WaveFormat_Pcm(2, 16, 48000), Pcm16Repeated(7, -7, 3000));
  SoundBuf_Play(buffer.get(), 0);
  const std::vector<int> grown = Int16Samples(MixBlock(format, 3000, 3000));
  // The last of the 3000 frames, so the whole block was mixed and not just the part that fitted
  // the first accumulator.
  EXPECT_EQ(7, grown[2 * 2999]);
  EXPECT_EQ(-7, grown[2 * 2999 + 1]);
}

// ---- Threads and allocation ----

TEST_F(MixerTest, StartsStopsAndMovesOnOneThreadWhileAnotherMixes) {
  const SoundMixFormat format = OutputFormat(48000, 2, 32, 32, 1);
  StartMixer(format);
  constexpr int kBuffers = 1000;
  std::vector<BufferPtr> buffers;
  // The index varies what the mixer meets: one in three is resampled from 44100 Hz, mono and
  // stereo alternate, and the lengths differ so that the ends fall at different times.
  for (int i = 0; i < kBuffers; ++i) {
    const int rate = i % 3 == 0 ? 44100 : 48000;
    buffers.push_back(MakeBuffer(WaveFormat_Pcm(1 + i % 2, 16, rate), Pcm16Repeated(i, -i, 60 + i % 90)));
    ASSERT_NE(nullptr, buffers.back());
  }
  std::atomic<bool> done{false};
  // The changes begin once the mixer runs: on a loaded machine the controller could otherwise make
  // all of them before the mixing thread mixed once.
  std::atomic<bool> mixing{false};
  std::thread controller([&] {
    while (!mixing) std::this_thread::yield();
    // A fixed seed repeats the same list of changes on every run; how they interleave with the
    // mixing still varies.
    std::mt19937 random(25);
    for (int step = 0; step < 20000; ++step) {
      SoundBufferData* buffer = buffers[random() % kBuffers].get();
      switch (random() % 4) {
        case 0:
          SoundBuf_Play(buffer, static_cast<int>(random() % 2));
          break;
        case 1:
          SoundBuf_Stop(buffer, 1);
          break;
        case 2:
          // Up to frame 199, which is past the end of the stereo buffers. Refused positions are
          // part of the mix, so the result is not checked.
          SoundBuf_SetCurrentPosition(buffer, static_cast<int>(random() % 200) * buffer->format.blockAlign);
          break;
        default:
          // 0, 11025 or 22050 Hz, where 0 returns to the data's own rate.
          SoundBuf_SetFrequency(buffer, static_cast<int>(random() % 3) * 11025);
          break;
      }
    }
    done = true;
  });
  std::vector<uint8_t> out(64 * 8);
  int calls = 0;
  // Mixes before it tests the flag, since the controller waits for the first call to finish. The
  // check is an EXPECT because an ASSERT would return while the thread is still joinable, and that
  // ends the program.
  do {
    EXPECT_EQ(0, SoftwareMixer(out.data(), out.data() + 4, 8, 64));
    ++calls;
    mixing = true;
  } while (!done);
  // Nothing changes the buffers after this, so the three views compared below belong to one
  // moment.
  controller.join();
  EXPECT_GT(calls, 0);
  int playing = 0;
  for (const BufferPtr& buffer : buffers) {
    const int plays = SoundBuf_CheckPlay(buffer.get());
    // The play state, the real list and the buffer's own flag have to agree. The total below also
    // catches a buffer listed twice, which a search for it alone would not notice.
    EXPECT_EQ(plays == 1, InMixerList(buffer.get()));
    EXPECT_EQ(plays, buffer->inMixerList);
    playing += plays;
  }
  EXPECT_EQ(playing, MixerListCount());
  for (const BufferPtr& buffer : buffers) SoundBuf_Stop(buffer.get(), 1);
}

TEST_F(MixerTest, SteadyStateCallsAllocateNothing) {
  const SoundMixFormat format = OutputFormat(48000, 2, 32, 32, 1);
  StartMixer(format);
  std::vector<BufferPtr> buffers;
  for (int i = 0; i < 32; ++i) {
    // Even indices are mono and resampled, odd ones stereo at the output's rate, and the sample
    // size runs through 8, 16 and 24 bits. The 6000 bytes are whole frames in each of these
    // layouts.
    const int rate = i % 2 == 0 ? 44100 : 48000;
    buffers.push_back(
        MakeBuffer(WaveFormat_Pcm(1 + i % 2, 8 * (1 + i % 3), rate), std::vector<uint8_t>(6000, 0x55)));
    SoundBuf_SetVolumeAll(buffers.back().get(), -100 * i);
    SoundBuf_Play(buffers.back().get(), 1);
  }
  std::vector<uint8_t> out(1024 * 8);
  // The warm-up: it grows the accumulator to 1024 frames. The counted calls below ask for 441 to
  // 940 frames and so fit in it, and the request counter is read only after this call.
  ASSERT_EQ(0, SoftwareMixer(out.data(), out.data() + 4, 8, 1024));
  const int64_t requests = Mem_GetRequestCount();
  for (int call = 0; call < 1000; ++call) {
    ASSERT_EQ(0, SoftwareMixer(out.data(), out.data() + 4, 8, 441 + call % 500));
  }
  EXPECT_EQ(requests, Mem_GetRequestCount());
  // The buffers loop, so all of them were still being mixed in the last counted call.
  EXPECT_EQ(32, MixerListCount());
  for (const BufferPtr& buffer : buffers) SoundBuf_Stop(buffer.get(), 1);
}

}  // namespace
