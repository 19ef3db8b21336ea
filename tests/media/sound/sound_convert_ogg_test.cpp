// Ogg Vorbis and Opus conversion against the libraries called directly in the test over the same
// bytes (exact), against the host tools' decodes (oggdec within 1 LSB, ffmpeg within 60 dB SNR),
// the loop tags, the movie-audio open and decoding through a file stream.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/archive_file.h"
#include "media/base/file_stream.h"
#include "media/base/memory.h"
#include "media/sound/sound_convert.h"
#include "tests/media/sound/library_decoders.h"
#include "tests/media/sound/sound_fixtures.h"

namespace {

using namespace DiVod;
using namespace SoundFixtures;

// Decodes in pieces of 4096 bytes, the same size the conversion reports as its block size.
// totalSamples counts samples per channel, so the callers multiply it by 2 and by the channels to
// get bytes.
Bytes DecodeWithVorbisfile(const Bytes& bytes, int64_t* totalSamples) {
  std::vector<unsigned char> buffer(4096);
  Bytes out;
  LibraryDecoders::DecodeWithVorbisfile(bytes, buffer, &out, totalSamples);
  return out;
}

Bytes DecodeWithOpusfile(const Bytes& bytes) {
  // The longest Opus packet is 120 ms, 5760 samples per channel at 48000 Hz. The buffer is 92160
  // bytes, room for four such packets in 16-bit stereo (23040 bytes each).
  std::vector<unsigned char> buffer(5760 * 2 * 8);
  Bytes out;
  LibraryDecoders::DecodeWithOpusfile(bytes, buffer, &out);
  return out;
}

// Compares only up to the end of the shorter input and gives 0 when either is empty, so a caller
// has to check the sizes as well. The subtraction is done in int, so even -32768 against 32767
// does not overflow.
int LargestSampleDifference(const Bytes& a, const Bytes& b) {
  std::vector<int16_t> x = AsSamples(a), y = AsSamples(b);
  int largest = 0;
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) largest = std::max(largest, std::abs(x[i] - y[i]));
  return largest;
}

class OggConversion : public SoundConvertTest {};

struct VorbisCase {
  const char* what;
  const char* file;
  // Used twice: as the set-up argument that opens the file as movie audio, and to choose the flags
  // that go with it.
  int movieAudio;
  const char* vorbisOnly;  // the same Vorbis pages as a plain file, for vorbisfile's own decode
  int channels;
  int rate;
  // Tells whether a fixture named after the file with .oggdec.raw added is there to load; the
  // movie row has none.
  bool hasOggdecOracle;
};

const VorbisCase kVorbisCases[] = {
    {"stereo", "vorbis_stereo.ogg", 0, "vorbis_stereo.ogg", 2, 44100, true},
    {"mono", "vorbis_mono.ogg", 0, "vorbis_mono.ogg", 1, 22050, true},
    {"Vorbis track of a Theora movie", "movie_theora_vorbis.ogv", 1, "movie_theora_vorbis.ogv.vorbis.ogg", 1,
     22050, false},
    {"plain Vorbis file opened as movie audio", "vorbis_mono.ogg", 1, "vorbis_mono.ogg", 1, 22050, true},
};

// The same library called directly must give identical bytes, which checks the reading, the format
// and the run logic around it. The oggdec decode is a second opinion from another program and may
// differ by 1 in a sample.
TEST_F(OggConversion, VorbisEqualsVorbisfileAndStaysNearOggdec) {
  for (const VorbisCase& row : kVorbisCases) {
    SCOPED_TRACE(row.what);
    // Starts at -1 so that a count that was never filled in cannot pass: the byte count below
    // would be negative, which no decoded size equals.
    int64_t totalSamples = -1;
    Bytes direct = DecodeWithVorbisfile(LoadFixture(row.vorbisOnly), &totalSamples);
    ASSERT_FALSE(direct.empty());

    // The movie load skips every decoder but Vorbis.
    Conversion conversion(LoadFixture(row.file), row.movieAudio ? 0x7D : 0, row.movieAudio);
    ASSERT_TRUE(conversion.Ok());
    EXPECT_EQ(conversion.Method(), SoundConvertMethod_OggVorbis);
    EXPECT_EQ(conversion.Format().formatTag, 1);
    EXPECT_EQ(conversion.Format().channels, row.channels);
    EXPECT_EQ(conversion.Format().samplesPerSecond, static_cast<uint32_t>(row.rate));
    EXPECT_EQ(conversion.Format().bitsPerSample, 16);
    EXPECT_EQ(conversion.Format().blockAlign, 2 * row.channels);
    EXPECT_EQ(conversion.Data()->blockSize, 4096);
    // For stereo, 1000 samples per channel are 1000 * 2 * 2 = 4000 bytes.
    EXPECT_EQ(SoundConvert_GetTotalBytes(conversion.Data()), totalSamples * 2 * row.channels);

    Bytes converted = conversion.RunToEnd(1500);
    EXPECT_EQ(converted, direct);
    EXPECT_EQ(static_cast<int64_t>(converted.size()), totalSamples * 2 * row.channels);
    if (row.hasOggdecOracle) {
      Bytes oggdec = LoadFixture(std::string(row.file) + ".oggdec.raw");
      // Needed beside the sample comparison, which ignores whatever one side has beyond the end of
      // the other.
      EXPECT_EQ(converted.size(), oggdec.size());
      EXPECT_LE(LargestSampleDifference(converted, oggdec), 1);
    }
  }
}

// The last argument of the conversion is the sample width in bytes, so 1 gives 8-bit output. The
// declined widths are tried with Media Foundation off, so that it cannot take the file in the
// Vorbis decoder's place.
TEST_F(OggConversion, VorbisSampleWidthChoosesTheOutput) {
  // 8-bit output is unsigned, as 8-bit PCM is: a quiet tone stays near 128.
  Conversion narrow(LoadFixture("vorbis_mono.ogg"), 0, 0, 1);
  ASSERT_TRUE(narrow.Ok());
  EXPECT_EQ(narrow.Format().bitsPerSample, 8);
  EXPECT_EQ(narrow.Format().blockAlign, 1);
  Bytes samples = narrow.RunToEnd();
  ASSERT_EQ(static_cast<int64_t>(samples.size()), SoundConvert_GetTotalBytes(narrow.Data()));
  int64_t sum = 0;
  for (unsigned char sample : samples) sum += sample;
  EXPECT_NEAR(static_cast<double>(sum) / samples.size(), 128.0, 2.0);
  // Widths the decoder cannot give are declined.
  for (int width : {0, 3, 4})
    EXPECT_FALSE(Conversion(LoadFixture("vorbis_mono.ogg"), SoundConvertFlags_NoMediaFoundation, 0, width).Ok()) << width;
}

// Seeks in the movie's audio track must count only that track's samples, although its pages are
// mixed with video pages in the file.
TEST_F(OggConversion, MovieTrackSeeksLikeThePlainTrack) {
  Bytes plain = Conversion(LoadFixture("movie_theora_vorbis.ogv.vorbis.ogg")).RunToEnd();
  Conversion movie(LoadFixture("movie_theora_vorbis.ogv"), 0x7D, 1);
  ASSERT_TRUE(movie.Ok());
  // The track is 16-bit mono, so bytes / 2 are samples, and the target is a third of the way in:
  // 60000 bytes would give sample 10000, byte 20000.
  const int64_t sample = static_cast<int64_t>(plain.size()) / 2 / 3;
  // Moves the conversion off its start first, so that the seek begins in the middle of a stream
  // already in use.
  movie.Run(5000);
  ASSERT_EQ(SoundConvert_SeekSample(movie.Data(), sample), 0);
  EXPECT_EQ(movie.RunToEnd(), Bytes(plain.begin() + sample * 2, plain.end()));
}

struct LoopTagCase {
  const char* what;
  const char* file;
  int64_t loopStart;  // kToEnd: the stream's total samples
  // The end is a position and not a length: start 44100 with length 88200 ends at 132300.
  int64_t loopEnd;
};
// Kept apart from -1, which stands for no loop in the table. The loop test replaces it with the
// length of the stream it has opened.
constexpr int64_t kToEnd = -2;

const LoopTagCase kLoopTagCases[] = {
    {"start 44100, length 88200", "tags_start_length.ogg", 44100, 132300},
    {"length only", "tags_length_only.ogg", 0, 1000},
    {"start only runs to the end", "tags_start_only.ogg", 500, kToEnd},
    {"negative start counts as none", "tags_negative_start.ogg", 0, 100},
    {"zero length runs to the end", "tags_zero_length.ogg", 500, kToEnd},
    {"no comments: no loop", "tags_none.ogg", -1, -1},
    {"lower-case names are no tags", "tags_lower_case.ogg", -1, -1},
    {"the later of two starts counts", "tags_two_starts.ogg", 700, kToEnd},
    {"spaces and sign before the number; text is 0", "tags_spaces_sign.ogg", 250, kToEnd},
};

TEST_F(OggConversion, LoopTagsGiveTheLoopArea) {
  for (const LoopTagCase& row : kLoopTagCases) {
    SCOPED_TRACE(row.what);
    Conversion conversion(LoadFixture(row.file));
    ASSERT_TRUE(conversion.Ok());
    // Loop points are in samples, so the total in bytes is divided by the bytes of one sample
    // across the channels.
    const int64_t total = SoundConvert_GetTotalBytes(conversion.Data()) / conversion.Format().blockAlign;
    ASSERT_GT(total, 0);
    // No row expects 7, so both outputs must really be written, also when there is no loop and
    // both become -1.
    int64_t loopStart = 7, loopEnd = 7;
    int result = SoundConvert_GetLoopArea(conversion.Data(), &loopStart, &loopEnd);
    EXPECT_EQ(result, row.loopStart == -1 ? -1 : 0);
    EXPECT_EQ(loopStart, row.loopStart);
    EXPECT_EQ(loopEnd, row.loopEnd == kToEnd ? total : row.loopEnd);
    // Either output may be left out.
    loopEnd = 7;
    // loopEnd was put back to 7 first; otherwise the value left by the call above would pass even
    // if this call wrote nothing.
    EXPECT_EQ(SoundConvert_GetLoopArea(conversion.Data(), nullptr, &loopEnd), result);
    EXPECT_EQ(loopEnd, row.loopEnd == kToEnd ? total : row.loopEnd);
  }
}

// Carries no rate, because Opus decodes at 48000 Hz whatever the source was.
struct OpusCase {
  const char* file;
  int channels;
};

TEST_F(OggConversion, OpusEqualsOpusfileAndStaysNearFfmpeg) {
  for (const OpusCase& row : {OpusCase{"opus_stereo.opus", 2}, OpusCase{"opus_mono.opus", 1}}) {
    SCOPED_TRACE(row.file);
    Bytes bytes = LoadFixture(row.file);
    Bytes direct = DecodeWithOpusfile(bytes);
    ASSERT_FALSE(direct.empty());
    Conversion conversion(bytes);
    ASSERT_TRUE(conversion.Ok());
    EXPECT_EQ(conversion.Method(), SoundConvertMethod_Opus);
    EXPECT_EQ(conversion.Format().channels, row.channels);
    EXPECT_EQ(conversion.Format().samplesPerSecond, 48000u);
    EXPECT_EQ(conversion.Format().averageBytesPerSecond, 48000u * 2 * row.channels);
    EXPECT_EQ(SoundConvert_GetTotalBytes(conversion.Data()), static_cast<int64_t>(direct.size()));
    Bytes converted = conversion.RunToEnd(3000);
    EXPECT_EQ(converted, direct);
    Bytes ffmpeg = LoadFixture(std::string(row.file) + ".ffmpeg.raw");
    EXPECT_EQ(converted.size(), ffmpeg.size());
    EXPECT_GE(SignalToNoiseDb(ffmpeg, converted), 60.0);
    // Also checks that both outputs may be left out in the same call.
    EXPECT_EQ(SoundConvert_GetLoopArea(conversion.Data(), nullptr, nullptr), -1);
  }
}

// One second of 48000 Hz, 16-bit stereo is 48000 * 2 * 2 = 192000 bytes, which ties the reported
// length to a number worked out without any decoder.
TEST_F(OggConversion, StereoOpusSecondIs192000Bytes) {
  Conversion conversion(LoadFixture("opus_stereo.opus"));
  ASSERT_TRUE(conversion.Ok());
  EXPECT_EQ(SoundConvert_GetTotalBytes(conversion.Data()), 192000);
  Bytes whole;
  ASSERT_TRUE(conversion.ConvertWhole(&whole));
  EXPECT_EQ(whole.size(), 192000u);
}

// A conversion over a file stream of the library (opened from the path through the current
// access table) decodes like one over memory, also after a seek to the middle; the stream is
// closed at the end.
void ExpectStreamDecodesLikeMemory(const char* name, const std::wstring& path, int inArchive) {
  SCOPED_TRACE(name);
  Bytes fromMemory = Conversion(LoadFixture(name)).RunToEnd();
  // The ASSERT checks in here leave only this helper, so the loops in the calling tests go on with
  // the next name.
  void* stream = FileAccess_Open(path.c_str(), 0, 0, 0);
  ASSERT_NE(stream, nullptr);
  // Shows where the bytes came from. Without it the archive test would also pass on a loose file
  // with the same path.
  EXPECT_EQ(FileAccess_IsInArchive(stream), inArchive);
  SoundConvertData data{};
  ASSERT_EQ(SoundConvert_Setup(&data, File_GetStreamFunctions(), stream, 0, 2, 0), 0);
  // The 100 spare bytes let a decode that runs too long show up as a size difference instead of
  // being cut off at the expected length.
  Bytes fromFile(fromMemory.size() + 100);
  fromFile.resize(
      static_cast<size_t>(SoundConvert_Run(&data, fromFile.data(), static_cast<int64_t>(fromFile.size()))));
  EXPECT_EQ(fromFile, fromMemory);
  const int64_t align = data.outputFormat.blockAlign;
  // Rounded down to a whole sample: 1004 bytes with 4-byte samples give 502 / 4 = 125, byte 500.
  // The tail is then 504 bytes, so the check below uses middle * align and not half the size.
  const int64_t middle = static_cast<int64_t>(fromMemory.size()) / 2 / align;
  ASSERT_EQ(SoundConvert_SeekSample(&data, middle), 0);
  Bytes tail(fromMemory.size());
  tail.resize(static_cast<size_t>(SoundConvert_Run(&data, tail.data(), static_cast<int64_t>(tail.size()))));
  EXPECT_EQ(static_cast<int64_t>(tail.size()), static_cast<int64_t>(fromMemory.size()) - middle * align);
  // The conversion reads through the stream, so it is closed before the stream is.
  EXPECT_EQ(SoundConvert_Close(&data), 0);
  FileStream_Close(stream);
}

// Read both as loose files and as archive members, so a name added here must also be in the
// archive fixture.
const char* const kStreamedFixtures[] = {"vorbis_mono.ogg", "opus_mono.opus", "pcm24_stereo.wav"};

TEST_F(OggConversion, FileStreamDecodesLikeMemory) {
  for (const char* name : kStreamedFixtures) ExpectStreamDecodesLikeMemory(name, FixturePath(name), 0);
}

// A game folder of the test's own as the current folder, holding the sound fixture archive.
class ArchivedSound : public SoundConvertTest {
 protected:
  void SetUp() override {
    SoundConvertTest::SetUp();
    // Saved before the first check that can fail, because TearDown runs even after a failed SetUp
    // and goes back to this folder.
    GetCurrentDirectoryW(MAX_PATH, previousFolder_);
    ASSERT_TRUE(
        TestSupport::WriteFileBytes(scratch_.File(L"sound_archive.zorv"), LoadFixture("sound_archive.dxa")));
    ASSERT_TRUE(SetCurrentDirectoryW(scratch_.path().c_str()));
    // Makes sound_archive.zorv an archive, so that the path sound_archive\vorbis_mono.ogg finds
    // its member in it; the scratch folder has no real folder of that name.
    Archive_SetExtensionW(L"zorv");
    Archive_SetKeyString(nullptr);
    Archive_SetFolderFirst(0);
    Archive_SetUse(1);
  }
  void TearDown() override {
    Archive_TerminateLayer();
    // Has to happen before scratch_ is destroyed, which follows TearDown: Windows does not remove
    // a folder that is a process's current one.
    SetCurrentDirectoryW(previousFolder_);
  }

  TestSupport::ScratchFolder scratch_{L"sound_archive"};
  wchar_t previousFolder_[MAX_PATH];
};

TEST_F(ArchivedSound, MembersDecodeLikeMemory) {
  // The fixture script packs these same files into the archive.
  for (const char* name : kStreamedFixtures) {
    // Widens the name character by character, which is enough for the plain ASCII fixture names.
    // The 1 demands that the stream comes from the archive.
    ExpectStreamDecodesLikeMemory(name, L"sound_archive\\" + std::wstring(name, name + std::strlen(name)), 1);
  }
}

}  // namespace
