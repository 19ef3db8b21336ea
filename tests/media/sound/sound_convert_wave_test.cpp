// The WAVE reader over every WAVE fixture: format, the whole decode against sox's own decode of
// the same file (or the result the conversion rules give), loop points, whole conversion, and the
// files it must decline.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/memory.h"
#include "media/sound/sound_convert.h"
#include "tests/media/sound/sound_fixtures.h"

namespace {

using namespace DiVod;
using namespace SoundFixtures;

// One row per fixture, with the output format expected of the reader rather than the one stored in
// the file. The oracle is only a suffix: "pcm8_mono.wav" with ".sox.raw" loads
// "pcm8_mono.wav.sox.raw". A loopStart below zero also means that the loop query itself must
// return -1.
struct WaveCase {
  const char* what;
  const char* file;
  const char* oracle;  // the fixture's name is put before it
  int channels;
  int rate;
  int bits;
  int blockAlign;
  int64_t loopStart;  // -1: no loop
  int64_t loopEnd;
};

// In these rows blockAlign is channels times output bytes per sample, so 24-bit stereo gives 2 * 3
// = 6. Float input is listed with its 16-bit result. The 24-bit header with align 4 over 2
// channels leaves 2 bytes a sample, hence 16 bits. The loop end 4294967295 is the largest unsigned
// 32-bit value and must come through as a positive 64-bit number, not as -1, which stands for no
// loop.
const WaveCase kWaveCases[] = {
    {"8-bit mono", "pcm8_mono.wav", ".sox.raw", 1, 22050, 8, 1, -1, -1},
    {"8-bit stereo", "pcm8_stereo.wav", ".sox.raw", 2, 22050, 8, 2, -1, -1},
    {"16-bit mono", "pcm16_mono.wav", ".sox.raw", 1, 22050, 16, 2, -1, -1},
    {"16-bit stereo", "pcm16_stereo.wav", ".sox.raw", 2, 22050, 16, 4, -1, -1},
    {"24-bit mono", "pcm24_mono.wav", ".sox.raw", 1, 22050, 24, 3, -1, -1},
    {"24-bit stereo", "pcm24_stereo.wav", ".sox.raw", 2, 22050, 24, 6, -1, -1},
    {"32-bit mono", "pcm32_mono.wav", ".sox.raw", 1, 22050, 32, 4, -1, -1},
    {"32-bit stereo", "pcm32_stereo.wav", ".sox.raw", 2, 22050, 32, 8, -1, -1},
    {"extensible 24-bit stereo read as PCM", "extensible24_stereo.wav", ".sox.raw", 2, 22050, 24, 6, -1, -1},
    {"RF64 with ds64", "rf64_stereo.wav", ".sox.raw", 2, 22050, 16, 4, -1, -1},
    {"float from sox becomes 16-bit", "float_sox_stereo.wav", ".expected.raw", 2, 22050, 16, 4, -1, -1},
    {"float rows truncated and clamped", "float_rows_stereo.wav", ".expected.raw", 2, 11025, 16, 4, -1, -1},
    {"extensible float read as float", "float_extensible_stereo.wav", ".expected.raw", 2, 11025, 16, 4, -1,
     -1},
    {"16-byte fmt, 16 bits, align 4", "fmt16_align4_16bit.wav", ".expected.raw", 2, 11025, 16, 4, -1, -1},
    {"16-byte fmt, 24 bits, align 4 gives 16", "fmt16_align4_24bit.wav", ".expected.raw", 2, 11025, 16, 4, -1,
     -1},
    {"odd LIST and fact chunks skipped with pad", "odd_chunks.wav", ".expected.raw", 2, 11025, 16, 4, -1, -1},
    {"partial trailing frame not delivered", "partial_frame.wav", ".expected.raw", 2, 11025, 16, 4, -1, -1},
    {"smpl after data", "smpl_after.wav", ".expected.raw", 2, 11025, 16, 4, 1000, 2000},
    {"smpl before data", "smpl_before.wav", ".expected.raw", 2, 11025, 16, 4, 300, 400},
    {"smpl after wins, end as stored", "smpl_both.wav", ".expected.raw", 2, 11025, 16, 4, 1000, 4294967295LL},
    {"59-byte smpl after data: no loop", "smpl_after_59.wav", ".expected.raw", 2, 11025, 16, 4, -1, -1},
    {"59-byte smpl before data: no loop", "smpl_before_59.wav", ".expected.raw", 2, 11025, 16, 4, -1, -1},
};

// Runs without SoundConvert_Initialize, unlike tests built on SoundConvertStartedTest, because the
// WAVE reader needs no started platform decoders.
class WaveReader : public SoundConvertTest {};

TEST_F(WaveReader, DecodesEveryFixtureLikeItsOracle) {
  for (const WaveCase& row : kWaveCases) {
    SCOPED_TRACE(row.what);
    Bytes expected = LoadFixture(std::string(row.file) + row.oracle);
    ASSERT_FALSE(expected.empty());
    Conversion conversion(LoadFixture(row.file));
    ASSERT_TRUE(conversion.Ok());
    EXPECT_EQ(conversion.Method(), SoundConvertMethod_Wave);

    // Zeroed here, as is wholeFormat below, so that a member which neither call writes still
    // compares equal in the memcmp.
    WaveFormatEx format{};
    EXPECT_EQ(SoundConvert_GetFormat(conversion.Data(), &format), 0);
    EXPECT_EQ(format.formatTag, 1);
    EXPECT_EQ(format.channels, row.channels);
    EXPECT_EQ(format.samplesPerSecond, static_cast<uint32_t>(row.rate));
    EXPECT_EQ(format.bitsPerSample, row.bits);
    EXPECT_EQ(format.blockAlign, row.blockAlign);
    EXPECT_EQ(format.averageBytesPerSecond, static_cast<uint32_t>(row.blockAlign * row.rate));

    EXPECT_EQ(SoundConvert_GetTotalBytes(conversion.Data()), static_cast<int64_t>(expected.size()));
    // 777 is odd, so with frames of 2, 4, 6 or 8 bytes the pieces end inside a frame. The reader
    // has to carry on in mid-frame without losing or repeating a byte.
    EXPECT_EQ(conversion.RunToEnd(777), expected);
    EXPECT_EQ(SoundConvert_IsEnd(conversion.Data()), 1);

    // Seeded with 7, a value found in no row, so a call that leaves the outputs unwritten for a
    // file without a loop cannot pass as -1.
    int64_t loopStart = 7;
    int64_t loopEnd = 7;
    EXPECT_EQ(SoundConvert_GetLoopArea(conversion.Data(), &loopStart, &loopEnd), row.loopStart < 0 ? -1 : 0);
    EXPECT_EQ(loopStart, row.loopStart);
    EXPECT_EQ(loopEnd, row.loopEnd);

    // The whole conversion after the runs starts again from the first sample.
    Bytes whole;
    WaveFormatEx wholeFormat{};
    ASSERT_TRUE(conversion.ConvertWhole(&whole, &wholeFormat));
    EXPECT_EQ(std::memcmp(&wholeFormat, &format, sizeof(format)), 0);
    EXPECT_EQ(whole, expected);
  }
}

TEST_F(WaveReader, FloatRowsGiveTheStatedSamples) {
  Conversion conversion(LoadFixture("float_rows_stereo.wav"));
  ASSERT_TRUE(conversion.Ok());
  // 14 bytes are seven 16-bit samples, three and a half stereo frames, so the run also stops
  // between the channels of a frame.
  std::vector<int16_t> samples = AsSamples(conversion.Run(7 * 2));
  ASSERT_EQ(samples.size(), 7u);
  // 1.0, -1.0, 0.5, -0.5, 0.25, 1.5, -2.0
  EXPECT_EQ(samples, (std::vector<int16_t>{32767, -32768, 16384, -16384, 8192, 32767, -32768}));
  // Whole output: half the float bytes.
  EXPECT_EQ(SoundConvert_GetTotalBytes(conversion.Data()) * 2, conversion.Data()->dataSize);
}

TEST_F(WaveReader, ShortFileEndsWhereItsBytesDo) {
  // The data chunk claims twice the bytes the file holds and the file ends inside a frame.
  Bytes expected = LoadFixture("short_data.wav.expected.raw");
  Conversion conversion(LoadFixture("short_data.wav"));
  ASSERT_TRUE(conversion.Ok());
  // The total comes from the size the chunk claims, not from the bytes present, so callers must
  // take it as an upper bound and go by what Run returns.
  EXPECT_EQ(SoundConvert_GetTotalBytes(conversion.Data()), static_cast<int64_t>(2 * expected.size()));
  EXPECT_EQ(conversion.RunToEnd(4096), expected);
  EXPECT_EQ(SoundConvert_IsEnd(conversion.Data()), 1);
  Bytes nothing(16);
  EXPECT_EQ(SoundConvert_Run(conversion.Data(), nothing.data(), 16), 0);
}

// The block's count must be what was decoded, half of GetTotalBytes for this file. A count taken
// from the claimed total would hand the caller bytes that no decode has filled.
TEST_F(WaveReader, WholeConversionCountsOnlyDeliveredBytes) {
  Bytes expected = LoadFixture("short_data.wav.expected.raw");
  Conversion conversion(LoadFixture("short_data.wav"));
  ASSERT_TRUE(conversion.Ok());
  Bytes whole;
  ASSERT_TRUE(conversion.ConvertWhole(&whole));
  EXPECT_EQ(whole, expected);
}

// An RF64 header whose "ds64" declares dataBytes while only 64 bytes follow.
Bytes Rf64Claiming(uint64_t dataBytes) {
  // Both 32-bit size fields hold 0xFFFFFFFF, which in RF64 sends the reader to "ds64" for the real
  // sizes. That chunk is 28 bytes: three 64-bit values (file size, data size, frame count) and a
  // 32-bit table length of 0. The frame count is dataBytes / 4 because a 16-bit stereo frame takes
  // 4 bytes.
  Bytes out;
  auto put = [&out](const void* p, size_t n) {
    out.insert(out.end(), static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + n);
  };
  auto u32 = [&put](uint32_t v) { put(&v, 4); };
  auto u64 = [&put](uint64_t v) { put(&v, 8); };
  put("RF64", 4), u32(0xFFFFFFFF), put("WAVE", 4);
  put("ds64", 4), u32(28), u64(dataBytes + 36), u64(dataBytes), u64(dataBytes / 4), u32(0);
  const uint16_t fmt[8] = {1, 2, 0xAC44, 0, 0xB110, 0x0002, 4, 16};  // 2 ch, 44100, 176400 B/s
  put("fmt ", 4), u32(16), put(fmt, 16);
  put("data", 4), u32(0xFFFFFFFF);
  out.resize(out.size() + 64, 0x10);
  return out;
}

// 3 << 30 is 3221225472, above the int32_t limit of 2147483647, so the size cannot be reported
// through count. The refusal must leave the conversion at its start, since the run at the end
// still expects the full 64 bytes.
TEST_F(WaveReader, WholeOutputBeyondA32BitCountFailsCleanly) {
  Conversion big(Rf64Claiming(uint64_t{3} << 30));
  ASSERT_TRUE(big.Ok());
  EXPECT_EQ(SoundConvert_GetTotalBytes(big.Data()), int64_t{3} << 30);
  // Recognisable values, to show that a failed call writes neither output.
  void* block = reinterpret_cast<void*>(1);
  int32_t count = 5;
  EXPECT_EQ(SoundConvert_ConvertWhole(big.Data(), nullptr, &block, &count), -1);
  EXPECT_EQ(block, reinterpret_cast<void*>(1));
  EXPECT_EQ(count, 5);
  // Streaming still delivers what is there and ends.
  EXPECT_EQ(big.RunToEnd(4096).size(), 64u);
}

struct DeclinedCase {
  const char* what;
  const char* file;
};

const DeclinedCase kDeclinedCases[] = {
    {"64-bit float", "declined_float64.wav"},
    {"zero channels", "declined_zero_channels.wav"},
    {"zero rate", "declined_zero_rate.wav"},
    {"zero block align", "declined_zero_align.wav"},
    {"extensible with an unknown sub-format", "declined_extensible_guid.wav"},
    {"no data chunk", "declined_no_data.wav"},
    {"ADPCM is left to the platform decoders", "declined_adpcm.wav"},
};

TEST_F(WaveReader, DeclinesWhatItCannotRead) {
  for (const DeclinedCase& row : kDeclinedCases) {
    SCOPED_TRACE(row.what);
    Bytes bytes = LoadFixture(row.file);
    // An empty file is refused as well, so without this check a fixture that failed to load would
    // pass as declined.
    ASSERT_FALSE(bytes.empty());
    // Media Foundation is kept out so that it cannot accept a file the WAVE reader has passed on,
    // which would hide the refusal.
    Conversion conversion(bytes, SoundConvertFlags_NoMediaFoundation);
    EXPECT_FALSE(conversion.Ok());
    EXPECT_EQ(conversion.Data()->initialized, 0);
    // A refused set-up leaves nothing to close and Close reports -1, which is why Conversion's
    // destructor closes only after a successful set-up.
    EXPECT_EQ(SoundConvert_Close(conversion.Data()), -1);
  }
}

}  // namespace
