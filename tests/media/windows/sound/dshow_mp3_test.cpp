// ctest: RESOURCE_LOCK directshow_graph (Wine rebuilds its filter and renderer lists in the
// prefix's registry whenever a graph is built; a graph built beside another may miss the sound
// renderer or the splitter and come out without the filters these tests put in)
// MP3 decoded whole through a DirectShow graph, with the WAVE reader and both compression-manager
// decoders switched off so the chain reaches the graph: the PCM against ffmpeg's decode, the
// buffer growing past ten times the file, a file that is no MP3, a seek to the last sample, and
// the application ending while a sample is being collected.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/sound/sound_convert.h"
#include "media/system/window.h"
#include "media/windows/sound/dshow_mp3_win.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/sound/sound_fixtures.h"
#include "tests/media/windows/sound/dshow_graph_doubles.h"

namespace {

using namespace DiVod;
using namespace SoundFixtures;

constexpr int kToDirectShow = SoundConvertFlags_NoWave | SoundConvertFlags_NoAcmWave | SoundConvertFlags_NoAcmMp3;
static_assert(kToDirectShow == 0x19);
// Media Foundation off too, so a graph that declines shows as a refusal, not as method 5.
constexpr int kOnlyDirectShow = kToDirectShow | SoundConvertFlags_NoMediaFoundation;

class DShowMp3 : public SoundConvertStartedTest {};

// A silent MPEG-2 Layer III stream at 16000 Hz and 8 kbps: 36-byte frames of 576 mono samples,
// whose side information and main data are all zero.
Bytes QuietMp3(int frames) {
  Bytes file;
  for (int i = 0; i < frames; ++i) {
    const unsigned char header[4] = {0xFF, 0xF3, 0x18, 0xC0};
    file.insert(file.end(), header, header + 4);
    file.insert(file.end(), 32, 0);
  }
  return file;
}

TEST_F(DShowMp3, DecodesCloseToFfmpeg) {
  struct Row {
    const char* file;
    int channels;
    uint32_t rate;
  };
  for (const Row& row : {Row{"mp3_44k_stereo.mp3", 2, 44100}, Row{"mp3_24k_mono.mp3", 1, 24000}}) {
    Conversion conversion(LoadFixture(row.file), kOnlyDirectShow);
    ASSERT_TRUE(conversion.Ok());
    EXPECT_EQ(conversion.Method(), SoundConvertMethod_DShowMp3);
    EXPECT_EQ(conversion.Format().formatTag, 1);
    EXPECT_EQ(conversion.Format().channels, row.channels);
    EXPECT_EQ(conversion.Format().samplesPerSecond, row.rate);
    EXPECT_EQ(conversion.Format().averageBytesPerSecond, conversion.Format().blockAlign * row.rate);
    const int64_t total = SoundConvert_GetTotalBytes(conversion.Data());
    const Bytes decoded = conversion.RunToEnd(4096);
    EXPECT_EQ(static_cast<int64_t>(decoded.size()), total) << "the size is what was collected";
    EXPECT_GE(AlignedSnrDb(LoadFixture(std::string(row.file) + ".ffmpeg.raw"), decoded, row.channels, 2400), 60.0);
  }
}

TEST_F(DShowMp3, CollectsPcmPastTenTimesTheFile) {
  constexpr int kFrames = 6000;  // 216 s
  const Bytes file = QuietMp3(kFrames);
  Conversion conversion(file, kToDirectShow);
  ASSERT_TRUE(conversion.Ok());
  EXPECT_EQ(conversion.Format().samplesPerSecond, 16000u);
  const int64_t total = SoundConvert_GetTotalBytes(conversion.Data());
  // Decoders may drop or add up to a frame at either end.
  EXPECT_GT(total, int64_t{10} * static_cast<int64_t>(file.size()) + 2 * 1048576);
  EXPECT_NEAR(static_cast<double>(total), kFrames * 576.0 * conversion.Format().blockAlign, 2 * 1152.0 * 2);
  const Bytes decoded = conversion.RunToEnd(65536);
  EXPECT_EQ(static_cast<int64_t>(decoded.size()), total);
  bool silent = true;
  for (int16_t sample : AsSamples(decoded)) silent = silent && sample == 0;
  EXPECT_TRUE(silent);
}

TEST_F(DShowMp3, AFileThatIsNoMp3FailsToBuildTheGraph) {
  const std::string line = "A line of text, which no parser takes for a sound.\n";
  Bytes text;
  for (int i = 0; i < 200; ++i) text.insert(text.end(), line.begin(), line.end());
  // Sound files of other kinds too: the system's MPEG splitter takes none of them.
  for (const Bytes& file : {text, LoadFixture("pcm16_mono.wav"), LoadFixture("vorbis_mono.ogg")}) {
    TestSupport::LogCapture log;
    Conversion conversion(file, kOnlyDirectShow | SoundConvertFlags_NoOggVorbis);
    EXPECT_FALSE(conversion.Ok());
    EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"グラフの構築に失敗しました")));
  }
}

TEST_F(DShowMp3, ASeekToTheLastSampleGivesTheRestThenTheEnd) {
  Conversion conversion(LoadFixture("mp3_24k_mono.mp3"), kOnlyDirectShow);
  ASSERT_TRUE(conversion.Ok());
  const int64_t total = SoundConvert_GetTotalBytes(conversion.Data());
  const int blockAlign = conversion.Format().blockAlign;
  const Bytes whole = conversion.RunToEnd(4096);
  ASSERT_EQ(static_cast<int64_t>(whole.size()), total);
  const int64_t lastSample = total / blockAlign - 1;
  // From the start: a seek within a few bytes of where the conversion stands is not made.
  ASSERT_EQ(SoundConvert_SeekSample(conversion.Data(), 0), 0);
  ASSERT_EQ(SoundConvert_SeekSample(conversion.Data(), lastSample), 0);
  const Bytes rest = conversion.Run(4096);
  ASSERT_EQ(static_cast<int>(rest.size()), blockAlign);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.end() - blockAlign));
  EXPECT_TRUE(conversion.Run(4096).empty());
  EXPECT_EQ(SoundConvert_IsEnd(conversion.Data()), 1);
}

// The second sample is held inside the callback, as it is asked for its data, while the set-up
// thread, told that the application ends, gives the conversion up; what the collection holds is
// read again once the set-up thread is about to stop the graph, and the sample is then let go. The
// system's filter graph and memory allocator are stand-ins that pass everything on and run this.
struct HeldSample {
  SoundConvertData* data = nullptr;
  HANDLE stopping = nullptr;
  std::atomic<int> arrivals{0};
  int64_t heldAt = -1;        // bytes collected when the sample was held
  int64_t whenStopping = -1;  // bytes collected once the graph was about to be stopped
};

void HoldTheSecondSample(void* context) {
  auto* held = static_cast<HeldSample*>(context);
  if (++held->arrivals != 2) return;
  held->heldAt = SoundConvert_DShowMp3TotalBytes(held->data);
  Window_State().quit = 1;
  WaitForSingleObject(held->stopping, INFINITE);
}

void LetTheSampleGo(void* context) {
  auto* held = static_cast<HeldSample*>(context);
  held->whenStopping = SoundConvert_DShowMp3TotalBytes(held->data);
  SetEvent(held->stopping);
}

TEST_F(DShowMp3, TheApplicationEndingWhileASampleIsCollectedKeepsItsBufferUntilTheGraphStops) {
  HeldSample held;
  held.stopping = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(held.stopping, nullptr);
  const Bytes file = QuietMp3(6000);
  auto data = std::make_unique<SoundConvertData>();
  held.data = data.get();
  TestSupport::LogCapture log;
  int result = 0;
  {
    DShowDoubles::WatchedGraphs watched({HoldTheSecondSample, LetTheSampleGo, &held});
    MemStream* stream = MemStream_Open(file.data(), static_cast<uint32_t>(file.size()));
    result = SoundConvert_Setup(data.get(), File_GetMemStreamFunctions(), stream, kOnlyDirectShow, 2, 0);
    MemStream_Close(stream);
  }
  if (result == 0) SoundConvert_Close(data.get());
  Window_State().quit = 0;
  CloseHandle(held.stopping);
  EXPECT_NE(result, 0);
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"MP3変換の途中でソフトが終了しました")));
  ASSERT_GE(held.arrivals.load(), 2);
  EXPECT_GT(held.heldAt, 0);
  EXPECT_EQ(held.whenStopping, held.heldAt) << "the buffer a sample is being copied into was let go first";
}

}  // namespace
