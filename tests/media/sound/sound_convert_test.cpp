// The conversion record and its dispatch: the decoder chain and its skip flags, seeking in every
// method, the end flag, whole conversion after runs, and the module's start and end.
#include "media/sound/sound_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/base/memory.h"
#include "tests/media/sound/sound_fixtures.h"

namespace {

using namespace DiVod;
using namespace SoundFixtures;

class SoundConvertChain : public SoundConvertTest {};

struct ChainCase {
  const char* what;
  const char* file;
  int flags;
  int method;  // -1: refused
};

const ChainCase kChainCases[] = {
    {"PCM WAVE by the WAVE reader", "pcm16_stereo.wav", 0, SoundConvertMethod_Wave},
    {"Ogg Vorbis by the Vorbis method", "vorbis_stereo.ogg", 0, SoundConvertMethod_OggVorbis},
    {"Opus is declined by Vorbis and taken by Opus", "opus_mono.opus", 0, SoundConvertMethod_Opus},
    {"Opus with the Opus bit set is refused", "opus_mono.opus", SoundConvertFlags_NoOpus | SoundConvertFlags_NoMediaFoundation, -1},
    {"WAVE with the WAVE bit set is refused", "pcm16_stereo.wav", SoundConvertFlags_NoWave | SoundConvertFlags_NoMediaFoundation, -1},
    {"Vorbis with the Vorbis bit set is refused", "vorbis_mono.ogg", SoundConvertFlags_NoOggVorbis | SoundConvertFlags_NoMediaFoundation, -1},
    {"flags 0x7D refuse an MP3", "declined_tone.mp3", 0x7D, -1},
    {"flags 0x7D keep Vorbis", "vorbis_mono.ogg", 0x7D, SoundConvertMethod_OggVorbis},
    {"flags 0x7D refuse a WAVE", "pcm16_mono.wav", 0x7D, -1},
    {"ADPCM WAVE goes past the WAVE reader", "declined_adpcm.wav", SoundConvertFlags_NoMediaFoundation, -1},
};

TEST_F(SoundConvertChain, FirstDecoderThatAcceptsWins) {
  for (const ChainCase& row : kChainCases) {
    SCOPED_TRACE(row.what);
    Conversion conversion(LoadFixture(row.file), row.flags);
    ASSERT_EQ(conversion.Ok(), row.method >= 0);
    if (row.method >= 0) {
      EXPECT_EQ(conversion.Method(), row.method);
      EXPECT_EQ(conversion.Data()->initialized, 1);
      EXPECT_EQ(conversion.Data()->position, 0);
      EXPECT_EQ(conversion.Data()->loopPosition, 0);
    }
  }
}

TEST_F(SoundConvertChain, EmptyAndUninitialisedRecordsAreSafe) {
  Conversion empty(Bytes{});
  EXPECT_FALSE(empty.Ok());
  SoundConvertData zeroed{};
  unsigned char buffer[8];
  EXPECT_EQ(SoundConvert_Run(&zeroed, buffer, 8), 0);
  EXPECT_EQ(SoundConvert_SeekSample(&zeroed, 100), -1);
  EXPECT_EQ(SoundConvert_GetTotalBytes(&zeroed), 0);
  int64_t start = 0, end = 0;
  EXPECT_EQ(SoundConvert_GetLoopArea(&zeroed, &start, &end), -1);
  EXPECT_EQ(start, -1);
  EXPECT_EQ(end, -1);
  void* block = nullptr;
  int32_t count = 0;
  EXPECT_EQ(SoundConvert_ConvertWhole(&zeroed, nullptr, &block, &count), -1);
  EXPECT_EQ(SoundConvert_Close(&zeroed), -1);
  EXPECT_EQ(SoundConvert_Setup(nullptr, File_GetMemStreamFunctions(), nullptr, 0, 2, 0), -1);
}

TEST_F(SoundConvertChain, ModuleStartsAndEndsOnce) {
  EXPECT_EQ(SoundConvert_Terminate(), -1);
  EXPECT_EQ(SoundConvert_Initialize(), 0);
  EXPECT_EQ(SoundConvert_Initialize(), -1);
  EXPECT_EQ(SoundConvert_Terminate(), 0);
  EXPECT_EQ(SoundConvert_Terminate(), -1);
}

TEST_F(SoundConvertChain, LoopPositionIsSamplesTimesBlockAlign) {
  Conversion conversion(LoadFixture("pcm24_stereo.wav"));
  ASSERT_TRUE(conversion.Ok());
  EXPECT_EQ(SoundConvert_SetLoopPosition(conversion.Data(), 1000), 0);
  EXPECT_EQ(conversion.Data()->loopPosition, 6000);
}

// Reads made through a memory stream, so that a test sees whether a decoder looked at a file.
int readsSeen = 0;

int64_t CountedRead(void* buffer, size_t elementSize, size_t count, void* stream) {
  ++readsSeen;
  return MemStream_Read(buffer, elementSize, count, stream);
}

const StreamFunctions kCountedFunctions = {MemStream_Tell, MemStream_Seek,      CountedRead,
                                           MemStream_Eof,  MemStream_IdleCheck, MemStream_Close};

// The reads a refused set-up made with the given flags; -1 when a decoder accepted the file.
int ReadsOfARefusedSetup(const Bytes& bytes, int flags) {
  auto data = std::make_unique<SoundConvertData>();
  MemStream* stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  readsSeen = 0;
  const int result = SoundConvert_Setup(data.get(), &kCountedFunctions, stream, flags, 2, 0);
  const int reads = readsSeen;
  if (result == 0) SoundConvert_Close(data.get());
  MemStream_Close(stream);
  return result == 0 ? -1 : reads;
}

class SoundConvertPlatformChain : public SoundConvertStartedTest {};

TEST_F(SoundConvertPlatformChain, AnOggFileBothOggReadersRefuseNeverReachesThePlatformDecoders) {
  // The first page's checksum broken: Vorbis finds no identification header, Opus no OpusHead.
  Bytes badChecksum = LoadFixture("vorbis_stereo.ogg");
  ASSERT_GT(badChecksum.size(), 26u);
  badChecksum[22] ^= 0x5A;
  const std::string noise = "OggS and then no page at all, only words.";
  const Bytes capturePatternOnly(noise.begin(), noise.end());
  const Bytes text(noise.begin() + 5, noise.end());
  // Media Foundation and DirectShow stay off throughout: the compression manager's decoders alone
  // show whether the platform chain looked at the file, by the reads they add.
  constexpr int kAcmOnly = SoundConvertFlags_NoDShowMp3 | SoundConvertFlags_NoMediaFoundation;
  constexpr int kNoAcm = SoundConvertFlags_NoAcmWave | SoundConvertFlags_NoAcmMp3;
  struct Case {
    const char* what;
    const Bytes* file;
    int flags;
    bool platformTried;
  };
  const Case cases[] = {
      {"a broken Vorbis file refused by both readers", &badChecksum, kAcmOnly, false},
      {"the capture pattern and noise, refused by both readers", &capturePatternOnly, kAcmOnly, false},
      {"with the Opus reader off, the platform may know the file", &badChecksum, kAcmOnly | SoundConvertFlags_NoOpus,
       true},
      {"with the Vorbis reader off, the platform may know the file", &badChecksum,
       kAcmOnly | SoundConvertFlags_NoOggVorbis, true},
      {"a file that is not Ogg goes on to the platform", &text, kAcmOnly, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const int reads = ReadsOfARefusedSetup(*row.file, row.flags);
    const int readsWithoutPlatform = ReadsOfARefusedSetup(*row.file, row.flags | kNoAcm);
    ASSERT_GE(reads, 0) << "refused";
    EXPECT_EQ(reads != readsWithoutPlatform, row.platformTried) << reads << " reads against " << readsWithoutPlatform;
  }
}

class SoundConvertSeek : public SoundConvertTest {};

const char* const kSeekFixtures[] = {"pcm16_stereo.wav", "pcm8_mono.wav",     "float_sox_stereo.wav",
                                     "rf64_stereo.wav",  "vorbis_stereo.ogg", "opus_stereo.opus",
                                     "opus_mono.opus"};

// Opus output after a seek is not bit-exact with the continuous decode: the decoder starts again
// with 80 ms of pre-roll and needs a while to settle. So Opus is held to the same length and,
// from 80 ms after the seek on, to 50 dB SNR; everything else to equality.
void ExpectSameSound(const std::string& name, const Bytes& actual, const Bytes& expected, int64_t align) {
  if (!name.ends_with(".opus")) {
    EXPECT_EQ(actual, expected);
    return;
  }
  ASSERT_EQ(actual.size(), expected.size());
  const size_t settled = static_cast<size_t>(3840 * align);
  if (actual.size() < 2 * settled) return;
  EXPECT_GE(SignalToNoiseDb(Bytes(expected.begin() + settled, expected.end()),
                            Bytes(actual.begin() + settled, actual.end())),
            50.0);
}

TEST_F(SoundConvertSeek, NextBytesAreTheWholeDecodeFromTheSample) {
  for (const char* name : kSeekFixtures) {
    Bytes bytes = LoadFixture(name);
    Bytes whole = Conversion(bytes).RunToEnd(4096);
    Conversion probe(bytes);
    ASSERT_TRUE(probe.Ok());
    const int64_t align = probe.Format().blockAlign;
    const int64_t frames = static_cast<int64_t>(whole.size()) / align;
    ASSERT_GT(frames, 100);
    for (int64_t sample : {int64_t{0}, frames / 2, frames / 3 + 7, frames - 1}) {
      SCOPED_TRACE(std::string(name) + " from sample " + std::to_string(sample));
      Conversion conversion(bytes);
      // Start somewhere else, so the seek is never one within the no-op distance.
      conversion.Run(sample < frames / 2 ? 6000 : 40);
      EXPECT_EQ(SoundConvert_SeekSample(conversion.Data(), sample), 0);
      EXPECT_EQ(conversion.Data()->position, sample * align);
      EXPECT_EQ(SoundConvert_IsEnd(conversion.Data()), 0);
      ExpectSameSound(name, conversion.RunToEnd(1234), Bytes(whole.begin() + sample * align, whole.end()),
                      align);
    }
  }
}

TEST_F(SoundConvertSeek, SeekWithin16BytesChangesNothing) {
  for (const char* name : kSeekFixtures) {
    SCOPED_TRACE(name);
    Conversion conversion(LoadFixture(name));
    ASSERT_TRUE(conversion.Ok());
    const int64_t align = conversion.Format().blockAlign;
    const int64_t total = static_cast<int64_t>(conversion.RunToEnd().size());
    ASSERT_EQ(SoundConvert_IsEnd(conversion.Data()), 1);
    unsigned char buffer[64];
    EXPECT_EQ(SoundConvert_Run(conversion.Data(), buffer, sizeof(buffer)), 0);

    // The last whole sample less than 16 bytes back: nothing happens, the end stays.
    const int64_t nearby = (total - 15 + align - 1) / align;
    EXPECT_EQ(SoundConvert_SeekSample(conversion.Data(), nearby), 0);
    EXPECT_EQ(SoundConvert_IsEnd(conversion.Data()), 1);
    EXPECT_EQ(conversion.Data()->position, total);
    EXPECT_EQ(SoundConvert_Run(conversion.Data(), buffer, sizeof(buffer)), 0);

    // 16 bytes or more away: a real seek, the end flag cleared, the tail delivered again.
    const int64_t back = (total - 16) / align;
    EXPECT_EQ(SoundConvert_SeekSample(conversion.Data(), back), 0);
    EXPECT_EQ(SoundConvert_IsEnd(conversion.Data()), 0);
    EXPECT_EQ(conversion.RunToEnd(7).size(), static_cast<size_t>(total - back * align));
    EXPECT_EQ(SoundConvert_IsEnd(conversion.Data()), 1);
  }
}

TEST_F(SoundConvertSeek, BadSamplesAreRefused) {
  Conversion conversion(LoadFixture("pcm16_stereo.wav"));
  ASSERT_TRUE(conversion.Ok());
  conversion.Run(400);
  EXPECT_EQ(SoundConvert_SeekSample(conversion.Data(), -1), -1);
  EXPECT_EQ(SoundConvert_SeekSample(conversion.Data(), INT64_MAX), -1);
  EXPECT_EQ(conversion.Data()->position, 400);
  // Past the end: the run ends at once.
  EXPECT_EQ(SoundConvert_SeekSample(conversion.Data(), 1 << 30), 0);
  EXPECT_EQ(conversion.Run(100).size(), 0u);
  EXPECT_EQ(SoundConvert_IsEnd(conversion.Data()), 1);
}

TEST_F(SoundConvertSeek, WholeConversionAfterAShortRunStartsAtTheBeginning) {
  // Runs that moved less than the seek threshold must not shift the whole conversion.
  for (const char* name : kSeekFixtures) {
    SCOPED_TRACE(name);
    Bytes bytes = LoadFixture(name);
    Bytes whole = Conversion(bytes).RunToEnd();
    Conversion conversion(bytes);
    conversion.Run(8);
    Bytes converted;
    ASSERT_TRUE(conversion.ConvertWhole(&converted));
    ExpectSameSound(name, converted, whole, conversion.Format().blockAlign);
  }
}

TEST_F(SoundConvertSeek, WholeConversionRightAfterSetupIsThePlainDecode) {
  for (const char* name : kSeekFixtures) {
    SCOPED_TRACE(name);
    Bytes bytes = LoadFixture(name);
    Bytes converted;
    ASSERT_TRUE(Conversion(bytes).ConvertWhole(&converted));
    EXPECT_EQ(converted, Conversion(bytes).RunToEnd());
  }
}

}  // namespace
