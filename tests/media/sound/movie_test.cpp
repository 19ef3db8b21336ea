// Movie handles on a fake microsecond clock and the capture output: the frame the timing names
// at each update (16.16 rates, 128-bit products), speed, loops, the end of a movie with and
// without its sound, the play states of pause, play and window deactivation, seeks, and opens
// from files, memory images and things that are no movie.

#include "media/sound/movie.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/base/archive_file.h"
#include "media/base/log.h"
#include "media/image/image_tables.h"
#include "media/sound/movie_platform.h"
#include "media/sound/sound_playback.h"
#include "media/sound/theora_decoder.h"
#include "media/system/system_time.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/sound/movie_fixtures.h"
#include "tests/media/sound/sound_capture_support.h"

namespace {

using namespace DiVod;

int64_t g_now = 0;
int64_t FakeMicroseconds() { return g_now; }

constexpr int kPlayNormal = 1;
constexpr int kPlayLoop = 3;

class MovieTest : public SoundTest::SoundModuleTest {
 protected:
  void SetUp() override {
    SoundModuleTest::SetUp();
    ImageTables_Build();
    g_now = 1000000;
    System_SetMicrosecondSource(FakeMicroseconds);
    ASSERT_EQ(Movie_Initialize(), 0);
  }
  void TearDown() override {
    Movie_Terminate();
    System_SetMicrosecondSource(nullptr);
    SoundModuleTest::TearDown();
  }
  int Open(const std::string& name) {
    return Movie_Open(-1, nullptr, MovieFixtures::FixturePath(name).c_str(), nullptr, 0, nullptr, nullptr, 0,
                      0, 0);
  }
  // A 16 x 16 movie of `frames` frames, one every `secondsPerFrame` seconds, with no sound track.
  static MovieFixtures::Bytes SlowMovie(int frames, ogg_uint32_t secondsPerFrame) {
    return MovieFixtures::EncodeTheora({16, 16, 0, 0, 16, 16, TH_PF_420, frames, 1, secondsPerFrame});
  }
  // The memory image as a movie (it must outlive the movie).
  static int OpenImage(const MovieFixtures::Bytes& image) {
    return Movie_Open(0, nullptr, nullptr, image.data(), static_cast<int>(image.size()), nullptr, nullptr, 0,
                      0, 0);
  }
  // Moves the clock to `playTime` microseconds after the play started at `start`, then updates.
  int FrameAt(int movie, int64_t start, int64_t playTime) {
    g_now = start + playTime;
    EXPECT_EQ(Movie_UpdateFrame(movie, 0), 0);
    return Theora_GetCurrentFrame(Movie_GetRecord(movie)->theoraDecoder);
  }
  uint64_t ShownHash(int movie) {
    TheoraDecoder* decoder = Movie_GetRecord(movie)->theoraDecoder;
    TheoraPlanes planes{};
    Theora_CopyCurrentPlanes(decoder, &planes);
    std::vector<uint8_t> y(static_cast<size_t>(planes.yWidth) * planes.yHeight);
    std::vector<uint8_t> uv(static_cast<size_t>(planes.uvWidth) * planes.uvHeight * 2);
    planes.y = y.data();
    planes.uv = uv.data();
    Theora_CopyCurrentPlanes(decoder, &planes);
    return MovieFixtures::Fnv1a(uv.data(), uv.size(), MovieFixtures::Fnv1a(y.data(), y.size()));
  }
};

TEST_F(MovieTest, At29_97FramesStartWherePlayTimeTimesTheFixedRateReachesThem) {
  const int movie = Open("ntsc_64x48.ogv");
  ASSERT_GE(movie, 0);
  MovieHandleData* record = Movie_GetRecord(movie);
  EXPECT_EQ(record->theoraFlag, 1);
  EXPECT_EQ(Movie_GetFrameTimeUs(movie), 33366);
  const int count = Movie_GetTotalFrames(movie);
  ASSERT_GT(count, 30);
  ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
  const int64_t start = g_now;
  // (int)(29.97 x 65536) = 1964113: frame n begins at ceil(n x 65536000000 / 1964113).
  for (int n = 1; n < count; n += 7) {
    const int64_t begins = (static_cast<int64_t>(n) * 65536000000LL + 1964112) / 1964113;
    EXPECT_EQ(FrameAt(movie, start, begins - 1), n - 1) << "just before frame " << n;
    EXPECT_EQ(FrameAt(movie, start, begins), n) << "frame " << n;
  }
}

TEST_F(MovieTest, HalfSpeedHalvesTheElapsedTime) {
  const int movie = Open("small_100x60.ogv");
  ASSERT_GE(movie, 0);
  ASSERT_EQ(Movie_SetSpeedRate(movie, 0.5), 0);
  ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
  const int64_t start = g_now;
  struct Case {
    int64_t elapsed;
    int frame;
  };
  // At 30 fps frame n begins at ceil(n x 65536000000 / 1966080) = ceil(n x 33333.33) of movie time.
  // Each update adds its own elapsed time x 32768 / 65536, truncated.
  const Case cases[] = {{66666, 0}, {66668, 1}, {200004, 3}, {333340, 5}, {666680, 10}};
  for (const Case& c : cases) EXPECT_EQ(FrameAt(movie, start, c.elapsed), c.frame) << c.elapsed;
}

// A speed change while the movie runs moves the movie's own time, not only its sound: the time
// played up to the change counts at the rate it was played at, and the time after it at the new
// rate. At 30 fps frame n begins at ceil(n x 33333.33) microseconds of movie time.
TEST_F(MovieTest, ASpeedChangeWhilePlayingMovesTheMoviesTimeFromThen) {
  const int movie = Open("small_100x60.ogv");
  ASSERT_GE(movie, 0);
  ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
  const int64_t start = g_now;
  // 200000 us at speed 1: movie time 200000, frame 6 (it begins at 200000).
  EXPECT_EQ(FrameAt(movie, start, 200000), 6);
  // 100000 us more at 1 before the change, then the change to a quarter of the speed.
  g_now = start + 300000;
  ASSERT_EQ(Movie_SetSpeedRate(movie, 0.25), 0);
  // Movie time 300000 at the change: frame 9. 400000 us later at 16384 / 65536: 100000 more, so
  // 400000 in all, frame 12 (it begins at 400000); a movie that counted the 100000 before the
  // change at the new rate would stand at 200000 + 500000 / 4 = 325000, frame 9.
  EXPECT_EQ(FrameAt(movie, start, 700000), 12);
  // Double speed from there: 100000 us make 200000 of movie time, 600000 in all: frame 18.
  g_now = start + 700000;
  ASSERT_EQ(Movie_SetSpeedRate(movie, 2.0), 0);
  EXPECT_EQ(FrameAt(movie, start, 800000), 18);
  // A stopped movie's rate change moves nothing; its next run goes at the rate set.
  ASSERT_EQ(Movie_Pause(movie, 0), 0);
  g_now = start + 900000;
  ASSERT_EQ(Movie_SetSpeedRate(movie, 0.5), 0);
  EXPECT_EQ(Theora_GetCurrentFrame(Movie_GetRecord(movie)->theoraDecoder), 18);
  ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
  // Play time restarts at frame 18 x (1000000 / 30) = 600000; 140000 us at half speed add 70000.
  EXPECT_EQ(FrameAt(movie, start + 900000, 140000), 20);
}

TEST_F(MovieTest, ALoopingMovieWrapsToFrameModCountAndShowsItsPlanes) {
  const std::vector<uint64_t> hashes = MovieFixtures::PlaneHashes("small_100x60.ogv");
  const int movie = Open("small_100x60.ogv");
  ASSERT_GE(movie, 0);
  const int count = Movie_GetTotalFrames(movie);
  ASSERT_EQ(count, static_cast<int>(hashes.size()));
  ASSERT_EQ(Movie_Play(movie, kPlayLoop, 0), 0);
  const int64_t start = g_now;
  const int64_t frameUs = 33334;
  for (int n : {5, count - 1, count + 3, 2 * count + 11, 3 * count}) {
    const int want = n % count;
    EXPECT_EQ(FrameAt(movie, start, n * frameUs), want) << "movie frame " << n;
    EXPECT_EQ(ShownHash(movie), hashes[static_cast<size_t>(want)]) << "movie frame " << n;
    EXPECT_EQ(Movie_GetPlayState(movie), 1);
  }
}

TEST_F(MovieTest, ANonLoopingMovieStopsOnlyAfterItsSoundTrackEnds) {
  const int movie = Open("av_320x240.ogv");
  ASSERT_GE(movie, 0);
  MovieHandleData* record = Movie_GetRecord(movie);
  ASSERT_GE(record->soundHandle, 0) << "the Vorbis track";
  EXPECT_GT(record->soundLength, 1900);
  ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
  const int64_t start = g_now;
  const int last = record->frameCount - 1;
  EXPECT_EQ(FrameAt(movie, start, 5000000), last);
  EXPECT_EQ(FrameAt(movie, start, 6000000), last);
  EXPECT_EQ(Movie_GetPlayState(movie), 1) << "its sound still plays";
  // The track is heard in the mix, then runs out.
  const SoundTest::Frames mix = SoundTest::Pull(44100 * 3, 4410);
  long loud = 0;
  for (size_t i = 0; i < 44100; ++i) loud += std::abs(mix[i]) > 500 ? 1 : 0;
  EXPECT_GT(loud, 10000) << "the sine of the sound track";
  EXPECT_EQ(FrameAt(movie, start, 7000000), last);
  EXPECT_EQ(Movie_GetPlayState(movie), 0);
  EXPECT_EQ(record->stopped, 1);
}

TEST_F(MovieTest, ALoopingMovieRestartsItsSoundTrackAtTheWrapAndSpeedReachesIt) {
  const int movie = Open("av_320x240.ogv");
  ASSERT_GE(movie, 0);
  MovieHandleData* record = Movie_GetRecord(movie);
  ASSERT_GE(record->soundHandle, 0);
  ASSERT_EQ(record->soundOutlastsMovie, 0) << "sound length " << record->soundLength;
  ASSERT_EQ(Movie_Play(movie, kPlayLoop, 0), 0);
  const int64_t start = g_now;
  EXPECT_EQ(FrameAt(movie, start, 1990000), 59);
  SoundTest::Pull(44100 * 21 / 10, 4410);
  EXPECT_NE(Sound_IsPlaying(record->soundHandle), 1) << "the track ran out before the movie wrapped";
  EXPECT_EQ(FrameAt(movie, start, 2100000), 3);
  EXPECT_EQ(Sound_IsPlaying(record->soundHandle), 1) << "restarted at the wrap";
  EXPECT_LT(Sound_GetPositionMs(record->soundHandle), 50);

  const int frequency = record->soundFrequency;
  EXPECT_EQ(frequency, 44100);
  ASSERT_EQ(Movie_SetSpeedRate(movie, 0.5), 0);
  EXPECT_EQ(Sound_GetFrequency(record->soundHandle), 22050);
  EXPECT_EQ(Movie_SetVolume(7000, movie), 0);
}

TEST_F(MovieTest, PlayPauseAndWindowDeactivationFollowTheStateTable) {
  const int a = Open("small_100x60.ogv");
  const int b = Open("small_100x60.ogv");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  MovieHandleData* ra = Movie_GetRecord(a);
  MovieHandleData* rb = Movie_GetRecord(b);
  auto state = [](const MovieHandleData* r) {
    return std::to_string(r->stopped) + std::to_string(r->playing);
  };
  EXPECT_EQ(state(ra), "10") << "opened";
  EXPECT_EQ(Movie_Play(a, kPlayLoop, 1), 0);
  EXPECT_EQ(state(ra), "10") << "resume-only on a movie that is not playing";
  EXPECT_EQ(Movie_Play(a, kPlayLoop, 0), 0);
  EXPECT_EQ(Movie_Play(b, kPlayLoop, 0), 0);
  EXPECT_EQ(state(ra), "01") << "running";
  EXPECT_EQ(Movie_Play(a, kPlayNormal, 0), 0);
  EXPECT_EQ(ra->playType, kPlayLoop) << "playing a running movie changes nothing";
  EXPECT_EQ(Movie_Pause(b, 0), 0);
  EXPECT_EQ(state(rb), "10") << "paused by the user";
  EXPECT_EQ(Movie_Pause(b, 0), 0);
  EXPECT_EQ(state(rb), "10");
  EXPECT_EQ(Movie_PauseAll(), 0);
  EXPECT_EQ(state(ra), "11") << "paused by deactivation";
  EXPECT_EQ(state(rb), "10");
  // The clock runs on while deactivated; the movie does not.
  const int shown = Theora_GetCurrentFrame(ra->theoraDecoder);
  g_now += 500000;
  Movie_UpdateFrame(a, 0);
  EXPECT_EQ(Theora_GetCurrentFrame(ra->theoraDecoder), shown);
  EXPECT_EQ(Movie_ResumeAll(), 0);
  EXPECT_EQ(state(ra), "01");
  EXPECT_EQ(state(rb), "10") << "the user's pause stays";
  g_now += 100000;
  Movie_UpdateFrame(a, 0);
  EXPECT_EQ(Theora_GetCurrentFrame(ra->theoraDecoder), shown + 3) << "from where it was, not the wall clock";
  EXPECT_EQ(Movie_Pause(a, 1), 0);
  EXPECT_EQ(state(ra), "11") << "the keep flag";
  EXPECT_EQ(Movie_Play(a, -1, 1), 0);
  EXPECT_EQ(state(ra), "01");
  EXPECT_EQ(ra->playType, kPlayLoop) << "-1 keeps the play type";
}

TEST_F(MovieTest, SeekSetsTheFrameAndPlayTimeAndRefusesTheLength) {
  const std::vector<uint64_t> hashes = MovieFixtures::PlaneHashes("av_320x240.ogv");
  const int movie = Open("av_320x240.ogv");
  ASSERT_GE(movie, 0);
  MovieHandleData* record = Movie_GetRecord(movie);
  EXPECT_EQ(record->length, 2000);
  EXPECT_EQ(Movie_Seek(movie, 2000), -1) << "the length";
  EXPECT_EQ(Movie_Seek(movie, 1000), 0);
  EXPECT_EQ(Theora_GetCurrentFrame(record->theoraDecoder), 30);
  EXPECT_EQ(Movie_GetPositionMs(movie), 1000);
  // A time before the start is refused only by the length: it names frame 0, and the sound track
  // goes to its start with the picture.
  ASSERT_GE(record->soundHandle, 0);
  EXPECT_EQ(Movie_Seek(movie, -500), 0);
  EXPECT_EQ(Theora_GetCurrentFrame(record->theoraDecoder), 0);
  EXPECT_EQ(record->playTime, 0);
  EXPECT_EQ(Movie_GetPositionMs(movie), 0);
  EXPECT_EQ(Sound_GetPositionMs(record->soundHandle), 0);
  EXPECT_EQ(ShownHash(movie), hashes[0]);
  EXPECT_EQ(Movie_Seek(movie, 1000), 0);
  EXPECT_EQ(Sound_GetPositionMs(record->soundHandle), 1000);
  ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
  Movie_UpdateFrame(movie, 0);
  EXPECT_EQ(Theora_GetCurrentFrame(record->theoraDecoder), 30) << "the play time starts at the frame";
  EXPECT_EQ(ShownHash(movie), hashes[30]);
  EXPECT_EQ(Movie_Seek(movie, 1234), 0);
  EXPECT_EQ(Theora_GetCurrentFrame(record->theoraDecoder), 37);
  EXPECT_EQ(ShownHash(movie), hashes[37]);
  EXPECT_EQ(record->frameChanged, 0);
  g_now += 33334;
  Movie_UpdateFrame(movie, 0);
  EXPECT_EQ(Theora_GetCurrentFrame(record->theoraDecoder), 38);
  EXPECT_EQ(record->frameChanged, 1);
}

TEST_F(MovieTest, AnArchiveMemberPlaysLikeTheFile) {
  const std::vector<uint64_t> hashes = MovieFixtures::PlaneHashes("small_100x60.ogv");
  TestSupport::ScratchFolder folder(L"moviearchive");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File(L"movie_archive.zorv"),
                                          MovieFixtures::Load("movie_archive.dxa")));
  ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
  Archive_SetExtensionW(L"zorv");
  Archive_SetKeyString(nullptr);
  Archive_SetFolderFirst(0);
  Archive_SetUse(1);
  const int movie =
      Movie_Open(0, nullptr, L"movie_archive\\small_100x60.ogv", nullptr, 0, nullptr, nullptr, 0, 0, 0);
  EXPECT_GE(movie, 0);
  if (movie >= 0) {
    Movie_Seek(movie, 500);
    EXPECT_EQ(ShownHash(movie), hashes[15]);
    Movie_Delete(movie);
  }
  Archive_TerminateLayer();
  SetCurrentDirectoryW(previous);
}

TEST_F(MovieTest, PlayTimesPast35MinutesKeepTheirPlace) {
  // One frame per 100 s: frame 22 lies at 36 minutes 40 seconds, past 2^31 microseconds.
  const MovieFixtures::Bytes image = SlowMovie(25, 100);
  const int movie = OpenImage(image);
  ASSERT_GE(movie, 0);
  MovieHandleData* record = Movie_GetRecord(movie);
  EXPECT_EQ(record->length, 2500000);
  EXPECT_EQ(record->soundHandle, -1) << "no sound track: it plays silently";
  // (int)(0.01 x 65536) = 655: 2300000 ms names frame 2300000000 x 655 / 65536000000 = 22.
  ASSERT_EQ(Movie_Seek(movie, 2300000), 0);
  EXPECT_EQ(Theora_GetCurrentFrame(record->theoraDecoder), 22);
  EXPECT_GT(record->playTime, int64_t{1} << 31);
  ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
  g_now += 1000;
  Movie_UpdateFrame(movie, 0);
  EXPECT_EQ(Theora_GetCurrentFrame(record->theoraDecoder), 22) << "resumed where it was";
  EXPECT_EQ(record->frameChanged, 0);
  g_now += 101000000;  // frames last 65536000000 / 655 microseconds
  Movie_UpdateFrame(movie, 0);
  EXPECT_EQ(Theora_GetCurrentFrame(record->theoraDecoder), 23);
  EXPECT_EQ(Movie_GetPositionMs(movie), 2300000);
}

// One frame per 10000 s for 220 frames: the length (2.2e9 ms), the last frames' positions (2.15e9
// ms and on) and a frame's time (1e10 microseconds) lie past an int; the ms values are held at its
// end, the frame time is given whole.
TEST_F(MovieTest, AMovieLongerThanAnIntOfMillisecondsKeepsItsLengthPositionAndFrameTime) {
  const MovieFixtures::Bytes image = SlowMovie(220, 10000);
  const int movie = OpenImage(image);
  ASSERT_GE(movie, 0);
  MovieHandleData* record = Movie_GetRecord(movie);
  EXPECT_EQ(Movie_GetTotalFrames(movie), 220);
  EXPECT_EQ(record->length, 2147483647);
  EXPECT_EQ(Movie_GetFrameTimeUs(movie), int64_t{10000000000});
  // (int)(0.0001 x 65536) = 6: 2000000000 ms names frame 2000000000000 x 6 / 65536000000 = 183.
  ASSERT_EQ(Movie_Seek(movie, 2000000000), 0);
  EXPECT_EQ(Theora_GetCurrentFrame(record->theoraDecoder), 183);
  EXPECT_EQ(Movie_GetPositionMs(movie), 1830000000);
  ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
  // Frame 216 begins at 216 x 65536000000 / 6 = 2359296000000 microseconds of play time.
  g_now += 2359296000000 - record->playTime;
  Movie_UpdateFrame(movie, 0);
  EXPECT_EQ(Theora_GetCurrentFrame(record->theoraDecoder), 216);
  EXPECT_EQ(Movie_GetPositionMs(movie), 2147483647) << "2160000000 ms, held at the int's end";
  Movie_Delete(movie);
}

TEST_F(MovieTest, MemoryImagesOpenLikeFilesAndWhatIsNoMovieFails) {
  const MovieFixtures::Bytes image = MovieFixtures::Load("av_320x240.ogv");
  int width = 0, height = 0;
  const int movie =
      Movie_Open(7, nullptr, nullptr, image.data(), static_cast<int>(image.size()), &width, &height, 0, 0, 0);
  ASSERT_GE(movie, 0);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  MovieHandleData* record = Movie_GetRecord(movie);
  EXPECT_EQ(record->ownerGraph, 7);
  EXPECT_EQ(record->streamKind, 1);
  EXPECT_GE(record->soundHandle, 0) << "the track from the same image";
  EXPECT_EQ(Movie_GetTotalFrames(movie), 60);

  // A memory image that is no Ogg Theora movie fails with the memory line, an empty one too.
  const std::string memoryLine = TestSupport::Utf8(u8"ムービーファイルオープン処理時に失敗しました");
  const MovieFixtures::Bytes vorbis = MovieFixtures::Load("vorbis_only.ogg");
  const struct {
    const char* what;
    const void* image;
    int size;
  } notMovies[] = {
      {"Vorbis only", vorbis.data(), static_cast<int>(vorbis.size())},
      {"no bytes", vorbis.data(), 0},
      {"no image", nullptr, 0},
  };
  for (const auto& c : notMovies) {
    SCOPED_TRACE(c.what);
    TestSupport::LogCapture log;
    EXPECT_EQ(Movie_Open(0, nullptr, nullptr, c.image, c.size, nullptr, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(log.Count(memoryLine), 1u) << log.Text();
  }
  EXPECT_EQ(Open("vorbis_only.ogg"), -1) << "no platform back end takes it either";
  EXPECT_EQ(Open("missing.ogv"), -1);
  EXPECT_EQ(Movie_GetRecord(-1), nullptr);
  EXPECT_EQ(Movie_GetRecord(record->soundHandle), nullptr) << "a handle of another type";
  EXPECT_EQ(Movie_GetTotalFrames(record->soundHandle), -1);
  EXPECT_EQ(Movie_Play(12345, 1, 0), -1);
}

int g_platformOpens = 0;

// A platform back end that counts the files it is asked to open and takes none of them.
int CountPlatformOpen(MovieHandleData*, const wchar_t*) {
  ++g_platformOpens;
  return -1;
}

// A file holding a Theora stream that the decoder refuses as damaged is not handed to the
// platform's parsers (Wine's hangs on it as the movie is released, so that a game showing it never
// ends); a file that is no Ogg, or an Ogg without a Theora stream, still is. Either way the open
// fails with the file's log line.
TEST_F(MovieTest, AFileTheTheoraReaderRefusesAsDamagedIsNotGivenToThePlatform) {
  const MovieFixtures::Bytes genuine = MovieFixtures::Load("small_100x60.ogv");
  const std::vector<size_t> pages = MovieFixtures::PageOffsets(genuine);
  ASSERT_GE(pages.size(), 5u) << "the claim is not on the first data page";
  MovieFixtures::Bytes claimsTooMuch = genuine;
  MovieFixtures::SetPageGranule(&claimsTooMuch, pages.back(), MovieFixtures::GranuleOfFrame(2000000));
  // The first data page's claim, the pages after it counting from 0; a claim near 2^31 once built a
  // table of 16 GiB whose refusal sent the file on to the platform.
  MovieFixtures::Bytes firstPageClaims = genuine;
  MovieFixtures::SetPageGranule(
      &firstPageClaims, MovieFixtures::FirstDataPage(genuine),
      MovieFixtures::GranuleOfFrame((int64_t{1} << 31) - 2, MovieFixtures::KeyframeShift(genuine)));
  MovieFixtures::Bytes cutInTheHeaders = genuine;
  cutInTheHeaders.resize(pages[1] + 10);
  struct Case {
    const char* what;
    MovieFixtures::Bytes bytes;
    int platformOpens;
  };
  const Case cases[] = {
      {"a page claiming frame 2000000", claimsTooMuch, 0},
      {"a first data page claiming a frame near 2^31", firstPageClaims, 0},
      {"cut inside the headers", cutInTheHeaders, 0},
      {"no Ogg", MovieFixtures::Bytes(4000, 0x4F), 1},
      {"an Ogg without a Theora stream", MovieFixtures::Load("vorbis_only.ogg"), 1},
  };
  const std::string fileLine = TestSupport::Utf8(u8"ムービーファイルオープン処理時にエラーが発生しました");
  const MovieBackEnd counting = {CountPlatformOpen, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr,           nullptr, nullptr, nullptr, nullptr, nullptr};
  const MovieBackEnd* saved[kMovieBackEndSlots];
  std::copy(g_MovieBackEnds, g_MovieBackEnds + kMovieBackEndSlots, saved);
  std::fill(g_MovieBackEnds, g_MovieBackEnds + kMovieBackEndSlots, nullptr);
  g_MovieBackEnds[0] = &counting;
  TestSupport::ScratchFolder folder(L"movie_test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = folder.File(L"movie.ogv");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, c.bytes));
    g_platformOpens = 0;
    TestSupport::LogCapture log;
    EXPECT_EQ(Movie_Open(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(g_platformOpens, c.platformOpens);
    EXPECT_TRUE(log.Contains(fileLine)) << log.Text();
  }
  std::copy(saved, saved + kMovieBackEndSlots, g_MovieBackEnds);
}

}  // namespace
