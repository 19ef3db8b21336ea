// Compressed WAVE and MP3 through the Audio Compression Manager, with only the compression-manager
// decoders left in the chain, against the decodes of sox and ffmpeg.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/sound/sound_convert.h"
#include "media/windows/sound/sound_convert_acm_win.h"
#include "tests/media/sound/sound_fixtures.h"

namespace {

using namespace DiVod;
using namespace SoundFixtures;

// Everything but the two compression-manager decoders is switched off.
constexpr int kOnlyAcm = SoundConvertFlags_NoWave | SoundConvertFlags_NoOggVorbis | SoundConvertFlags_NoOpus |
                         SoundConvertFlags_NoDShowMp3 | SoundConvertFlags_NoMediaFoundation;

class SoundConvertAcm : public SoundConvertStartedTest {};

// Every row has an exact expected decode, so the length reported before decoding, the pieces read
// in runs and the one-call conversion must all agree to the byte. The third row reuses the first
// row's oracle: both files must decode to the same samples.
TEST_F(SoundConvertAcm, AdpcmDecodesEqualTheOracles) {
  struct Row {
    const char* file;
    const char* oracle;
    int channels;
  };
  // Wine's IMA ADPCM decoder agrees with sox, its MS ADPCM decoder with ffmpeg.
  const Row rows[] = {{"ima_adpcm_mono.wav", "ima_adpcm_mono.wav.sox.raw", 1},
                      {"ms_adpcm_stereo.wav", "ms_adpcm_stereo.wav.ffmpeg.raw", 2},
                      {"bext_first_adpcm.wav", "ima_adpcm_mono.wav.sox.raw", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Conversion conversion(LoadFixture(row.file), kOnlyAcm);
    ASSERT_TRUE(conversion.Ok());
    EXPECT_EQ(conversion.Method(), SoundConvertMethod_Acm);
    EXPECT_EQ(conversion.Format().formatTag, 1);
    EXPECT_EQ(conversion.Format().channels, row.channels);
    EXPECT_EQ(conversion.Format().bitsPerSample, 16);
    const Bytes oracle = LoadFixture(row.oracle);
    EXPECT_EQ(SoundConvert_GetTotalBytes(conversion.Data()), static_cast<int64_t>(oracle.size()));
    EXPECT_TRUE(conversion.RunToEnd(3000) == oracle);
    // Converting in one call is a separate way to the same bytes, checked on the conversion that
    // has just been run to its end.
    Bytes whole;
    ASSERT_TRUE(conversion.ConvertWhole(&whole));
    EXPECT_TRUE(whole == oracle);
  }
}

// MP3 decoders round differently, so the comparison with ffmpeg is a signal-to-noise ratio and not
// byte equality. At 60 dB the difference has about a thousandth of the signal's amplitude.
// Equality is asked only between files decoded by the same codec.
TEST_F(SoundConvertAcm, Mp3DecodesMatchFfmpeg) {
  struct Row {
    const char* file;
    const char* oracle;
    uint32_t rate;
    int channels;
  };
  const Row rows[] = {
      {"mp3_44k_stereo.mp3", "mp3_44k_stereo.mp3.ffmpeg.raw", 44100, 2},
      {"mp3_24k_mono.mp3", "mp3_24k_mono.mp3.ffmpeg.raw", 24000, 1},
      {"mp3_11k_mono.mp3", "mp3_11k_mono.mp3.ffmpeg.raw", 11025, 1},
      // Tags before and after the frames change nothing.
      {"mp3_id3v23.mp3", "mp3_24k_mono.mp3.ffmpeg.raw", 24000, 1},
      {"mp3_id3v24_footer.mp3", "mp3_24k_mono.mp3.ffmpeg.raw", 24000, 1},
      {"mp3_id3v1_tail.mp3", "mp3_24k_mono.mp3.ffmpeg.raw", 24000, 1},
  };
  // Decoded once and compared with every 24000 Hz row. For the untagged row this checks that a
  // second decode repeats the first, for the tagged rows that the tags add and remove no samples.
  const Bytes plain24 = Conversion(LoadFixture("mp3_24k_mono.mp3"), kOnlyAcm).RunToEnd();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Conversion conversion(LoadFixture(row.file), kOnlyAcm);
    ASSERT_TRUE(conversion.Ok());
    EXPECT_EQ(conversion.Method(), SoundConvertMethod_Acm);
    EXPECT_EQ(conversion.Format().samplesPerSecond, row.rate);
    EXPECT_EQ(conversion.Format().channels, row.channels);
    const Bytes decoded = conversion.RunToEnd(4096);
    EXPECT_GE(AlignedSnrDb(LoadFixture(row.oracle), decoded, row.channels, 2400), 60.0);
    // The rate works as the selector only because all 24000 Hz rows carry the same audio. A new
    // row at that rate with other audio would need its own reference.
    if (row.rate == 24000) {
      EXPECT_TRUE(decoded == plain24);
    }
    // The counted frames give the length: whole frames of samples.
    const int64_t total = SoundConvert_GetTotalBytes(conversion.Data());
    // A Layer III frame holds 1152 samples per channel at 44100 Hz and 576 at 24000 or 11025 Hz,
    // so 576 divides both. The total must be a multiple of 2304 bytes for stereo and 1152 for
    // mono.
    EXPECT_EQ(total % (2 * row.channels * 576), 0);
    // The total comes from counting frames and not from decoding, so it is held only to a loose
    // lower bound, unlike the exact ADPCM length.
    EXPECT_GE(total, static_cast<int64_t>(decoded.size()) / 2);
  }
}

TEST_F(SoundConvertAcm, FrameScanFindsTheAudio) {
  const Bytes plain = LoadFixture("mp3_24k_mono.mp3");
  struct Row {
    const char* file;
    int64_t dataStart;
    int64_t dataSize;
  };
  // The tagged file is the tag followed by the plain file's frames, so the difference of the two
  // sizes is the offset where the audio must start, and no tag length has to be written into the
  // table.
  const Bytes tagged = LoadFixture("mp3_id3v24_footer.mp3");
  const Row rows[] = {
      {"mp3_24k_mono.mp3", 0, static_cast<int64_t>(plain.size())},
      // The ID3v2.4 footer counts: the frames start after tag size + 20.
      {"mp3_id3v24_footer.mp3", static_cast<int64_t>(tagged.size() - plain.size()),
       static_cast<int64_t>(plain.size())},
      // The 128-byte TAG block is not part of the data.
      {"mp3_id3v1_tail.mp3", 0, static_cast<int64_t>(plain.size())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Conversion conversion(LoadFixture(row.file), kOnlyAcm);
    ASSERT_TRUE(conversion.Ok());
    EXPECT_EQ(conversion.Data()->dataStart, row.dataStart);
    EXPECT_EQ(conversion.Data()->dataSize, row.dataSize);
  }
}

// With kOnlyAcm no other decoder is left to take a file that the compression manager declines, so
// a decline shows as a failed set-up. The rows with flags 0 leave the whole chain on.
TEST_F(SoundConvertAcm, DeclinedFilesGoOnDownTheChain) {
  struct Row {
    const char* what;
    const char* file;
    int flags;
    bool accepted;
  };
  const Row rows[] = {
      {"22050 Hz frames before 44100 Hz frames start at the first 44100 Hz one", "mp3_mixed_rates.mp3", kOnlyAcm,
       true},
      {"22050 Hz frames after the 44100 Hz ones decline", "mp3_mixed_rates_back.mp3", kOnlyAcm, false},
      {"free format declines", "mp3_free_format.mp3", kOnlyAcm, false},
      {"LIST before fmt declines", "list_first_adpcm.wav", kOnlyAcm, false},
      {"the ACM WAVE bit leaves ADPCM undecoded", "ima_adpcm_mono.wav",
       kOnlyAcm | SoundConvertFlags_NoAcmWave, false},
      {"the ACM MP3 bit leaves MP3 undecoded", "mp3_24k_mono.mp3", kOnlyAcm | SoundConvertFlags_NoAcmMp3, false},
      {"ADPCM through the full chain", "ms_adpcm_stereo.wav", 0, true},
      {"MP3 through the full chain", "declined_tone.mp3", 0, true},
      {"PCM still goes to the WAVE reader", "pcm16_stereo.wav", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Conversion conversion(LoadFixture(row.file), row.flags);
    ASSERT_EQ(conversion.Ok(), row.accepted);
  }
  // Acceptance alone does not tell where decoding starts. The 44100 Hz format together with a data
  // start above 0 shows that the leading 22050 Hz frames were passed over.
  Conversion mixed(LoadFixture("mp3_mixed_rates.mp3"), kOnlyAcm);
  ASSERT_TRUE(mixed.Ok());
  EXPECT_EQ(mixed.Format().samplesPerSecond, 44100u);
  EXPECT_GT(mixed.Data()->dataStart, 0);
  EXPECT_GT(mixed.RunToEnd().size(), 0u);
}

// Counts the calls to the codec's convert and the output bytes they make.
int convertCalls = 0;
// Both counters run on across calls, so a test sets them to 0 just before the stretch it measures.
int64_t convertedBytes = 0;
// Has to hold the table's own entry before CountingConvert is installed, because the wrapper calls
// through it without a check.
decltype(AcmFunctions::StreamConvert) realConvert = nullptr;
// Takes the place of the table's StreamConvert entry, so its signature and calling convention must
// match. The output length is read after the real call, since the codec fills in cbDstLengthUsed
// there.
MMRESULT WINAPI CountingConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
  MMRESULT result = realConvert(stream, header, flags);
  ++convertCalls;
  convertedBytes += header->cbDstLengthUsed;
  return result;
}

// A jump back to the loop point should not decode everything before it again. The test runs past
// the loop point, checks that a second stream waits close to it, then counts the codec work that
// the seek costs.
TEST_F(SoundConvertAcm, LoopStreamMakesTheJumpBackCheap) {
  constexpr int64_t kLoopBytes = 100000;
  const Bytes whole = Conversion(LoadFixture("mp3_44k_stereo.mp3"), kOnlyAcm).RunToEnd();
  ASSERT_GT(whole.size(), 200000u);
  Conversion conversion(LoadFixture("mp3_44k_stereo.mp3"), kOnlyAcm);
  ASSERT_TRUE(conversion.Ok());
  SoundConvertData* data = conversion.Data();
  // The loop position is given in samples: 100000 bytes of 16-bit stereo are 25000 samples of 4
  // bytes.
  SoundConvert_SetLoopPosition(data, kLoopBytes / 4);
  conversion.Run(180000);
  const AcmState* state = SoundConvert_AcmStateOf(data);
  // The waiting stream may stop at most 10240 bytes short of the loop point (100000 - 10240 =
  // 89760) and may not pass it, because decoded output cannot be taken back.
  EXPECT_GE(state->loopOutputCount, 89760);
  EXPECT_LE(state->loopOutputCount, kLoopBytes);

  AcmFunctions* table = SoundConvert_AcmFunctionTable();
  realConvert = table->StreamConvert;
  // The function table is shared, so the counting entry stays in only for the one seek. The seek
  // is checked with EXPECT and not ASSERT, so a failure there still reaches the line that puts the
  // real entry back.
  table->StreamConvert = CountingConvert;
  convertCalls = 0;
  convertedBytes = 0;
  EXPECT_EQ(SoundConvert_SeekSample(data, kLoopBytes / 4), 0);
  table->StreamConvert = realConvert;
  // The loop stream may stand exactly at the loop point, and then nothing is decoded at all.
  EXPECT_LE(convertedBytes, 10240 + data->blockSize);
  EXPECT_LE(convertCalls, 2);
  // The position counts output bytes, while the seek took samples: 25000 * 4 = 100000.
  EXPECT_EQ(data->position, kLoopBytes);
  const Bytes after = conversion.Run(50000);
  EXPECT_TRUE(after == Bytes(whole.begin() + kLoopBytes, whole.begin() + kLoopBytes + 50000));
}

TEST_F(SoundConvertAcm, SeeksLandOnTheWholeDecode) {
  const Bytes whole = Conversion(LoadFixture("ms_adpcm_stereo.wav"), kOnlyAcm).RunToEnd();
  Conversion conversion(LoadFixture("ms_adpcm_stereo.wav"), kOnlyAcm);
  ASSERT_TRUE(conversion.Ok());
  // One conversion serves all the seeks, so each starts where the last run ended. After sample
  // 5000 and 400 bytes (100 stereo samples) it stands at 5100, and the seek to 100 goes backwards;
  // 9000 goes forwards again.
  for (int64_t sample : {5000, 100, 9000, 0, 2500}) {
    SCOPED_TRACE(sample);
    ASSERT_EQ(SoundConvert_SeekSample(conversion.Data(), sample), 0);
    const Bytes got = conversion.Run(400);
    EXPECT_TRUE(got == Bytes(whole.begin() + sample * 4, whole.begin() + sample * 4 + 400));
  }
}

// Every jump back reuses a stream that has already decoded (the loop stream after a swap, the
// main stream sent to the start), and each must decode exactly as a freshly opened one.
TEST_F(SoundConvertAcm, RepeatedLoopsAndRestartsLandOnTheWholeDecode) {
  struct Row {
    const char* file;
    int64_t loopSample;
  };
  const Row rows[] = {{"mp3_44k_stereo.mp3", 30000}, {"mp3_24k_mono.mp3", 12000}, {"mp3_11k_mono.mp3", 4000},
                      {"ima_adpcm_mono.wav", 3000}, {"ms_adpcm_stereo.wav", 3000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const Bytes whole = Conversion(LoadFixture(row.file), kOnlyAcm).RunToEnd();
    Conversion conversion(LoadFixture(row.file), kOnlyAcm);
    ASSERT_TRUE(conversion.Ok());
    SoundConvertData* data = conversion.Data();
    // Samples become bytes through the output format: 30000 stereo samples are byte 120000, 12000
    // mono samples byte 24000.
    const int64_t loopByte = row.loopSample * data->outputFormat.blockAlign;
    // The comparisons below build ranges up to loopByte + 2000 from the whole decode, which is
    // valid only while that lies inside it.
    ASSERT_LT(loopByte + 2000, static_cast<int64_t>(whole.size()));
    SoundConvert_SetLoopPosition(data, row.loopSample);
    // The first pass runs from the start of the file, the later ones from 2000 bytes after the
    // loop point, so the streams change roles between passes.
    for (int pass = 0; pass < 3; ++pass) {
      SCOPED_TRACE(pass);
      const Bytes rest = conversion.RunToEnd();
      ASSERT_EQ(data->position, static_cast<int64_t>(whole.size()));
      ASSERT_EQ(SoundConvert_SeekSample(data, row.loopSample), 0);
      EXPECT_TRUE(conversion.Run(2000) == Bytes(whole.begin() + loopByte, whole.begin() + loopByte + 2000));
    }
    // A restart after the loops must give the full decode, and the loop point must still be
    // reachable after that restart.
    ASSERT_EQ(SoundConvert_SeekSample(data, 0), 0);
    EXPECT_TRUE(conversion.RunToEnd() == whole);
    ASSERT_EQ(SoundConvert_SeekSample(data, row.loopSample), 0);
    EXPECT_TRUE(conversion.Run(2000) == Bytes(whole.begin() + loopByte, whole.begin() + loopByte + 2000));
  }
}

// Stands in for the library loader and answers as if the compression manager's library could not
// be loaded.
HMODULE WINAPI NoLibrary(const char*) { return nullptr; }

// The module is already started here, so it is stopped before the loader is replaced. A failed
// start must leave conversions that decline files, and a later start with the default loader must
// succeed.
TEST_F(SoundConvertAcm, MissingCompressionManagerLeavesTheDecodersOut) {
  SoundConvert_Terminate();
  SoundConvert_SetAcmLibraryLoader(NoLibrary);
  EXPECT_EQ(SoundConvert_Initialize(), -1);
  SoundConvert_SetAcmLibraryLoader(nullptr);
  EXPECT_FALSE(Conversion(LoadFixture("ima_adpcm_mono.wav"), kOnlyAcm).Ok());
  EXPECT_FALSE(Conversion(LoadFixture("mp3_24k_mono.mp3"), kOnlyAcm).Ok());
  EXPECT_EQ(SoundConvert_Initialize(), 0);
}

}  // namespace
