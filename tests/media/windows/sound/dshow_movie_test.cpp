// ctest: RESOURCE_LOCK directshow_graph (Wine rebuilds its filter and renderer lists in the
// prefix's registry whenever a graph is built; a graph built beside another may miss the sound
// renderer or the splitter and come out without the filters these tests put in)
// Movies played through the DirectShow back end under Wine (its graph decodes through the host's
// GStreamer), with Media Foundation skipped by the test seam: raw AVI files written here, each
// shown frame compared with the frame the file holds (frame changes are counted, never timed), and
// a graph whose Stop never comes back left alone at release.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "media/base/archive_file.h"
#include "media/base/win_api.h"
#include "media/image/base_image.h"
#include "media/image/jpeg_image.h"
#include "media/sound/movie.h"
#include "media/sound/theora_decoder.h"
#include "media/windows/sound/dshow_movie_render.h"
#include "media/windows/sound/dshow_movie_win.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/sound/movie_fixtures.h"
#include "tests/media/sound/sound_capture_support.h"
#include "tests/media/windows/sound/dshow_graph_doubles.h"
#include "tests/media/windows/sound/raw_avi.h"
#include "tests/support/scratch_files.h"
#include "tests/support/movie_frame_source.h"

namespace {

using namespace DiVod;
using RawAvi::Bytes;

constexpr int kPlayNormal = 1;
constexpr int kPlayLoop = 3;

// What the update callback saw at each frame change: the frame image as blue, green, red per
// pixel, and the Y and UV graphs' contents.
struct Watch {
  std::vector<Bytes> rgb;
  std::vector<Bytes> y, uv;
  Bytes lastY, lastUv;
};

int OnUpdate(MovieHandleData* movie, intptr_t user) {
  auto* watch = reinterpret_cast<Watch*>(user);
  if (!movie->frameChanged) return 0;
  movie->frameChanged = 0;
  if (movie->platformYGraph >= 0) {
    watch->y.push_back(watch->lastY);
    watch->uv.push_back(watch->lastUv);
    return 0;
  }
  const BASEIMAGE* image = movie->frameImage;
  const int bytes = image->format.bytesPerPixel;
  Bytes pixels;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const uint8_t* p = image->pixels + static_cast<size_t>(y) * image->pitch + static_cast<size_t>(x) * bytes;
      pixels.insert(pixels.end(), p, p + 3);
    }
  }
  watch->rgb.push_back(pixels);
  return 0;
}

// Fake graph side: graphs are numbers, a transfer keeps the copied plane.
Watch* g_watch = nullptr;
int g_shaderModel = 0;
int g_nextGraph = 0;
int ShaderModel() { return g_shaderModel; }
int MakeGraph(int, int, int) { return g_nextGraph++; }
int Transfer(int graph, const uint8_t* pixels, int pitch, int width, int height, int channels) {
  Bytes plane;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
    plane.insert(plane.end(), row, row + static_cast<size_t>(width) * channels);
  }
  (graph % 2 == 0 ? g_watch->lastY : g_watch->lastUv) = plane;
  return 0;
}
int DeleteGraph(int) { return 0; }
int SetDeleteNotify(int, int*) { return 0; }

Bytes AsBgr(const Bytes& xrgb) {
  Bytes out;
  for (size_t i = 0; i < xrgb.size(); i += 4) out.insert(out.end(), xrgb.begin() + i, xrgb.begin() + i + 3);
  return out;
}

class DShowMovieTest : public SoundTest::SoundModuleTest {
 protected:
  void SetUp() override {
    SoundModuleTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(Movie_Initialize(), 0);
    TestSupport::SkipMediaFoundationMovies(1);
    g_watch = &watch_;
    g_nextGraph = 0;
  }
  void TearDown() override {
    Theora_SetGraphServices(nullptr);
    TestSupport::SkipMediaFoundationMovies(0);
    Movie_Terminate();
    SoundModuleTest::TearDown();
  }

  // Writes the movie into the scratch folder and opens it; -1 when it does not open.
  int OpenAvi(const Bytes& file, int* width = nullptr, int* height = nullptr) {
    const std::wstring path = folder_.File(L"movie" + std::to_wstring(++files_) + L".avi");
    if (!TestSupport::WriteFileBytes(path, file)) return -1;
    const int movie = Movie_Open(-1, nullptr, path.c_str(), nullptr, 0, width, height, 0, 0, 0);
    if (movie >= 0) Movie_SetUpdateCallback(movie, OnUpdate, reinterpret_cast<intptr_t>(&watch_));
    return movie;
  }

  // Updates until the last of `count` frames was seen (or a bounded number of updates ran), and
  // gives the frame each shown picture scores best against (higher is closer). Frames are shown
  // in order, each once, ending with the last; a busy machine may show two frames between two
  // updates, so at least half must have been seen.
  std::vector<int> WatchFrames(int movie, int count, const std::function<double(size_t seen, int frame)>& score) {
    auto shown = [&] { return watch_.rgb.size() + watch_.y.size(); };
    auto best = [&](size_t seen) {
      int frame = 0;
      for (int f = 1; f < count; ++f) {
        if (score(seen, f) > score(seen, frame)) frame = f;
      }
      return frame;
    };
    for (int i = 0; i < 5000 && (shown() == 0 || best(shown() - 1) != count - 1); ++i) {
      Movie_UpdateFrame(movie, 0);
      Sleep(2);
    }
    std::vector<int> frames;
    for (size_t seen = 0; seen < shown(); ++seen) frames.push_back(best(seen));
    EXPECT_GE(frames.size() * 2, static_cast<size_t>(count));
    EXPECT_FALSE(frames.empty() || frames.back() != count - 1) << "the last frame was shown";
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i], frames[i - 1]) << "in order, each once";
    return frames;
  }
  // Scores by exact equality with expected pictures.
  static std::function<double(size_t, int)> Equals(const std::vector<Bytes>& seen, const std::vector<Bytes>& expected) {
    return [&seen, &expected](size_t at, int frame) { return seen[at] == expected[frame] ? 1.0 : 0.0; };
  }

  // Closes a movie whose graphs are the fake ones.
  void Delete(int movie) {
    MovieHandleData* record = Movie_GetRecord(movie);
    record->platformYGraph = record->platformUvGraph = -1;
    Movie_Delete(movie);
  }

  void UseShaderModel(int model) {
    g_shaderModel = model;
    const TheoraGraphServices services = {ShaderModel, MakeGraph, Transfer, DeleteGraph, SetDeleteNotify};
    Theora_SetGraphServices(&services);
  }

  TestSupport::ScratchFolder folder_{L"dshowmovie"};
  int files_ = 0;
  Watch watch_;
};

TEST_F(DShowMovieTest, BottomUpRgb24ShowsEveryFrameUprightAndEqual) {
  constexpr int kWidth = 64, kHeight = 48, kFrames = 8;
  int width = 0, height = 0;
  const int movie =
      OpenAvi(RawAvi::Write(kWidth, kHeight, 24, 0, 10, RawAvi::BottomUpRgb24Frames(kWidth, kHeight, kFrames)),
              &width, &height);
  ASSERT_GE(movie, 0);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  MovieHandleData* record = Movie_GetRecord(movie);
  const DShowMovieInfo info = DShowMovie_GetInfo(record);
  ASSERT_NE(info.renderer, nullptr);
  EXPECT_EQ(info.renderer->formatCode, MovieFormat_RGB24);
  EXPECT_EQ(info.renderer->bottomUp, 1);
  // The graph refuses counting in frames: the frame time comes from the video header.
  EXPECT_EQ(Movie_GetFrameTimeUs(movie), 100000);
  EXPECT_EQ(Movie_GetTotalFrames(movie), kFrames);
  EXPECT_EQ(record->duration, 8000000);
  ASSERT_EQ(Movie_Seek(movie, 300), 0);
  EXPECT_EQ(Movie_GetPositionMs(movie), 300);
  ASSERT_EQ(Movie_Seek(movie, 0), 0);

  std::vector<Bytes> upright;
  for (int f = 0; f < kFrames; ++f) upright.push_back(AsBgr(RawAvi::UprightXrgb(kWidth, kHeight, f)));
  ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
  const std::vector<int> frames = WatchFrames(movie, kFrames, Equals(watch_.rgb, upright));
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(watch_.rgb[i] == upright[frames[i]]) << "shown " << i;
  // The end of the stream ends a movie that does not loop: a frame time after its last frame,
  // the bound only a graph that stopped reaches.
  int playing = 1;
  const ULONGLONG deadline = GetTickCount64() + 120000;
  while ((playing = Movie_GetPlayState(movie)) == 1 && GetTickCount64() < deadline) Sleep(2);
  EXPECT_EQ(playing, 0) << "the stream's end never ended the movie in 120 s";
  EXPECT_EQ(record->stopped, 1);

  ASSERT_EQ(Movie_Pause(movie, 0), 0);
  EXPECT_EQ(Movie_SetVolume(5000, movie), 0);
  Movie_Delete(movie);
}

TEST(DShowMovieTiming, FramesCountedOrNotGiveATimeAndACount) {
  struct Row {
    int64_t stop, frames, duration, averageTimePerFrame;
    int64_t frameTime;
    int frameCount;
  };
  const Row rows[] = {
      {8000000, 8, 8000000, 1000000, 1000000, 8},  // counted in frames
      {8000000, 8, 0, 1000000, 166666, 8},        // counted, but no duration
      {8000000, 0, 8000000, 1000000, 1000000, 8},  // refused: the header's time per frame
      {8000000, 0, 8000000, 0, 166666, 48},        // refused and no time per frame
      {0, 0, 0, 0, 166666, 0},                     // a source with no duration
  };
  for (const Row& row : rows) {
    int64_t frameTime = -1;
    int frameCount = -1;
    DShowMovie_FrameTiming(row.stop, row.frames, row.duration, row.averageTimePerFrame, &frameTime, &frameCount);
    EXPECT_EQ(frameTime, row.frameTime) << row.stop << " " << row.frames << " " << row.averageTimePerFrame;
    EXPECT_EQ(frameCount, row.frameCount) << row.stop << " " << row.frames << " " << row.averageTimePerFrame;
  }
}

TEST_F(DShowMovieTest, ALoopingMoviePlaysOnceAndHoldsItsLastFrame) {
  constexpr int kWidth = 32, kHeight = 16, kFrames = 4;
  const int movie =
      OpenAvi(RawAvi::Write(kWidth, kHeight, 24, 0, 20, RawAvi::BottomUpRgb24Frames(kWidth, kHeight, kFrames)));
  ASSERT_GE(movie, 0);
  std::vector<Bytes> upright;
  for (int f = 0; f < kFrames; ++f) upright.push_back(AsBgr(RawAvi::UprightXrgb(kWidth, kHeight, f)));
  ASSERT_EQ(Movie_Play(movie, kPlayLoop, 0), 0);
  WatchFrames(movie, kFrames, Equals(watch_.rgb, upright));
  const size_t shown = watch_.rgb.size();
  // Four frame times more: the graph does not start again.
  for (int i = 0; i < 100; ++i) {
    Movie_UpdateFrame(movie, 0);
    Sleep(2);
  }
  EXPECT_EQ(watch_.rgb.size(), shown);
  EXPECT_TRUE(watch_.rgb.back() == upright.back());
  EXPECT_EQ(Movie_GetPlayState(movie), 1) << "a looping movie keeps counting as playing";
  Movie_Delete(movie);
}

// Y and interleaved U, V of a YUY2 frame, as ffmpeg's yuv422p planes give them.
void Yuy2Planes(const Bytes& frame, int width, int height, Bytes* y, Bytes* uv) {
  y->clear();
  uv->clear();
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; x += 2) {
      const unsigned char* p = &frame[(static_cast<size_t>(row) * width + x) * 2];
      y->push_back(p[0]);
      y->push_back(p[2]);
    }
  }
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; x += 2) {
      const unsigned char* p = &frame[(static_cast<size_t>(row) * width + x) * 2];
      uv->push_back(p[1]);
      uv->push_back(p[3]);
    }
  }
}

TEST_F(DShowMovieTest, Yuy2GivesPlanesFromShaderModel200AndOnlyColourBelow) {
  constexpr int kWidth = 32, kHeight = 16, kFrames = 4;
  const std::vector<Bytes> frames = RawAvi::Yuy2Frames(kWidth, kHeight, kFrames);
  const Bytes file = RawAvi::Write(kWidth, kHeight, 16, RawAvi::FourCc("YUY2"), 20, frames);

  UseShaderModel(200);
  int movie = OpenAvi(file);
  ASSERT_GE(movie, 0);
  D_CMovieRender* renderer = DShowMovie_GetInfo(Movie_GetRecord(movie)).renderer;
  EXPECT_EQ(renderer->formatCode, MovieFormat_YUY2);
  EXPECT_NE(renderer->yuvBuffer, nullptr);
  std::vector<Bytes> ys(kFrames), uvs(kFrames);
  for (int f = 0; f < kFrames; ++f) Yuy2Planes(frames[f], kWidth, kHeight, &ys[f], &uvs[f]);
  ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
  const std::vector<int> shownPlanes = WatchFrames(movie, kFrames, Equals(watch_.y, ys));
  for (size_t i = 0; i < shownPlanes.size(); ++i) {
    EXPECT_TRUE(watch_.y[i] == ys[shownPlanes[i]]) << "shown " << i;
    EXPECT_TRUE(watch_.uv[i] == uvs[shownPlanes[i]]) << "shown " << i;
  }
  Delete(movie);

  watch_ = {};
  UseShaderModel(199);
  movie = OpenAvi(file);
  ASSERT_GE(movie, 0);
  renderer = DShowMovie_GetInfo(Movie_GetRecord(movie)).renderer;
  EXPECT_EQ(renderer->yuvBuffer, nullptr);
  // Full-range BT.601: the colour of each pixel from its own Y and its pair's U and V.
  auto largestDifference = [&](const Bytes& shown, int f) {
    int largest = 0;
    for (int row = 0; row < kHeight; ++row) {
      for (int x = 0; x < kWidth; ++x) {
        const unsigned char* pair = &frames[f][(static_cast<size_t>(row) * kWidth + (x & ~1)) * 2];
        const double luma = pair[(x & 1) * 2], u = pair[1] - 128.0, v = pair[3] - 128.0;
        const double bgr[3] = {luma + 1.772 * u, luma - 0.344136 * u - 0.714136 * v, luma + 1.402 * v};
        for (int c = 0; c < 3; ++c) {
          const int expected = static_cast<int>(std::lround(std::min(255.0, std::max(0.0, bgr[c]))));
          const int got = shown[(static_cast<size_t>(row) * kWidth + x) * 3 + c];
          largest = std::max(largest, std::abs(expected - got));
        }
      }
    }
    return largest;
  };
  ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
  const std::vector<int> shownColour = WatchFrames(
      movie, kFrames, [&](size_t at, int f) { return -static_cast<double>(largestDifference(watch_.rgb[at], f)); });
  EXPECT_TRUE(watch_.y.empty());
  int largest = 0;
  for (size_t i = 0; i < shownColour.size(); ++i)
    largest = std::max(largest, largestDifference(watch_.rgb[i], shownColour[i]));
  EXPECT_LE(largest, 2);
  Delete(movie);
}

// Peak signal-to-noise ratio in dB of two images of the same size.
double PsnrDb(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sum == 0 ? 1e9 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

TEST_F(DShowMovieTest, MjpegFramesComeWithin40DbOfTheirPictures) {
  constexpr int kWidth = 64, kHeight = 48, kFrames = 4;
  // Smooth pictures, each frame its own, written as JPEG by the image module at full quality.
  std::vector<Bytes> pictures, jpegs;
  for (int f = 0; f < kFrames; ++f) {
    BASEIMAGE image{};
    ASSERT_EQ(BaseImage_AllocXRGB8(kWidth, kHeight, &image), 0);
    Bytes bgr;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const unsigned char pixel[3] = {static_cast<unsigned char>(40 + x * 2 + f * 20),
                                        static_cast<unsigned char>(60 + y * 2), static_cast<unsigned char>(200 - x - y)};
        uint8_t* p = image.pixels + static_cast<size_t>(y) * image.pitch + x * 4;
        p[0] = pixel[0], p[1] = pixel[1], p[2] = pixel[2], p[3] = 255;
        bgr.insert(bgr.end(), pixel, pixel + 3);
      }
    }
    const std::wstring path = folder_.File(L"frame" + std::to_wstring(f) + L".jpg");
    ASSERT_EQ(Jpeg_WriteImage(path.c_str(), nullptr, &image, 100, 0), 0);
    BaseImage_Free(&image);
    pictures.push_back(bgr);
    jpegs.push_back(TestSupport::ReadFileBytes(path));
  }
  const int movie = OpenAvi(RawAvi::Write(kWidth, kHeight, 24, RawAvi::FourCc("MJPG"), 20, jpegs));
  ASSERT_GE(movie, 0);
  ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
  const std::vector<int> shown =
      WatchFrames(movie, kFrames, [&](size_t at, int f) { return PsnrDb(pictures[f], watch_.rgb[at]); });
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_GE(PsnrDb(pictures[shown[i]], watch_.rgb[i]), 40.0) << "shown " << i;
  Movie_Delete(movie);
}

// Movies ffmpeg made, with ffmpeg's own decode of each into "bgr0" frames beside them, in the
// folder GAME_DSHOW_FFMPEG_DIR names (dshow_ffmpeg_test.py makes them and runs this test).
TEST_F(DShowMovieTest, FfmpegMoviesShowFfmpegsFrames) {
  const char* folder = std::getenv("GAME_DSHOW_FFMPEG_DIR");
  if (folder == nullptr) {
    GTEST_SKIP() << "run by dshow_ffmpeg_test.py";
  }
  constexpr int kWidth = 64, kHeight = 48;
  struct Row {
    const char* name;
    double leastPsnr;  // 0: every frame exactly equal
  };
  for (const Row& row : {Row{"raw_bgr24.avi", 0}, Row{"mjpeg.avi", 40}, Row{"h264.mp4", 40}}) {
    SCOPED_TRACE(row.name);
    const std::string base = std::string(folder) + "\\" + row.name;
    const Bytes decoded = TestSupport::ReadFileBytes(std::wstring(base.begin(), base.end()) + L".bgr0");
    const size_t frameBytes = size_t{kWidth} * kHeight * 4;
    ASSERT_GT(decoded.size(), 0u);
    std::vector<Bytes> expected;
    for (size_t at = 0; at + frameBytes <= decoded.size(); at += frameBytes)
      expected.push_back(AsBgr(Bytes(decoded.begin() + at, decoded.begin() + at + frameBytes)));
    watch_ = {};
    const std::wstring path(base.begin(), base.end());
    const int movie = Movie_Open(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
    ASSERT_GE(movie, 0);
    Movie_SetUpdateCallback(movie, OnUpdate, reinterpret_cast<intptr_t>(&watch_));
    ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
    const std::vector<int> shown = WatchFrames(movie, static_cast<int>(expected.size()), [&](size_t at, int f) {
      return PsnrDb(expected[f], watch_.rgb[at]);
    });
    for (size_t i = 0; i < shown.size(); ++i) {
      if (row.leastPsnr == 0) {
        EXPECT_TRUE(watch_.rgb[i] == expected[shown[i]]) << "shown " << i;
      } else {
        EXPECT_GE(PsnrDb(expected[shown[i]], watch_.rgb[i]), row.leastPsnr) << "shown " << i;
      }
    }
    Movie_Delete(movie);
  }
}

TEST_F(DShowMovieTest, AnArchiveMemberPlaysFromATemporaryCopyGoneAfterRelease) {
  const Bytes member = MovieFixtures::Load("small_100x60.ogv");
  TestSupport::ScratchFolder folder(L"dshowarchive");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File(L"movie_archive.zorv"),
                                          MovieFixtures::Load("movie_archive.dxa")));
  ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
  Archive_SetExtensionW(L"zorv");
  Archive_SetKeyString(nullptr);
  Archive_SetFolderFirst(0);
  Archive_SetUse(1);
  // The Theora member goes straight to this back end.
  MovieHandleData record{};
  record.platformYGraph = record.platformUvGraph = -1;
  EXPECT_EQ(DShowMovie_Open(&record, L"movie_archive/small_100x60.ogv"), 0);
  const std::wstring copy = DShowMovie_GetInfo(&record).temporaryPath;
  EXPECT_FALSE(copy.empty());
  EXPECT_TRUE(TestSupport::ReadFileBytes(copy) == member) << "byte for byte the member";
  EXPECT_EQ(record.frameWidth, 100);
  EXPECT_EQ(record.frameHeight, 60);
  DShowMovie_Release(&record);
  EXPECT_EQ(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES) << "deleted with the movie";
  Archive_TerminateLayer();
  SetCurrentDirectoryW(previous);
}

TEST_F(DShowMovieTest, AFileWithoutAPictureFailsToOpen) {
  const std::wstring path = folder_.File(L"text.avi");
  const std::string text = "not a movie at all\n";
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, Bytes(text.begin(), text.end())));
  TestSupport::LogCapture log;
  EXPECT_EQ(Movie_Open(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0), -1);
  EXPECT_TRUE(log.Contains("RenderFile faired!"));
  EXPECT_TRUE(log.Contains("Movie File Open Error : "));
  EXPECT_TRUE(log.Contains("text.avi"));
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"ムービーファイルオープン処理時にエラーが発生しました")));
}

TEST_F(DShowMovieTest, AGraphThatNeverStopsIsLeftToItsThreadAtReleaseAndTheNextMoviePlays) {
  constexpr int kWidth = 16, kHeight = 8;
  const Bytes file = RawAvi::Write(kWidth, kHeight, 24, 0, 10, RawAvi::BottomUpRgb24Frames(kWidth, kHeight, 10));
  DShowDoubles::HeldStop held;
  ASSERT_TRUE(held.Ready());
  DShowDoubles::WatchedGraphs watched(held.Watch());
  {
    TestSupport::LogCapture log;
    const int stuck = OpenAvi(file);
    ASSERT_GE(stuck, 0);
    ASSERT_EQ(Movie_Play(stuck, kPlayNormal, 0), 0);
    Delete(stuck);
    EXPECT_EQ(held.Stops(), 1);
    EXPECT_FALSE(held.HeldOn(GetCurrentThreadId())) << "the stop was waited for on a thread of its own";
    EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"DirectShow のグラフが止まらないため、そのまま残します")));
  }
  const int next = OpenAvi(file);
  ASSERT_GE(next, 0);
  ASSERT_EQ(Movie_Play(next, kPlayNormal, 0), 0);
  Delete(next);
  EXPECT_EQ(held.Stops(), 2);
  EXPECT_FALSE(held.GraphLetGoOnTheStopsThread()) << "the graph is left whole while its Stop is held";
  // The module ends while the first Stop is still held; that Stop then comes back on its own
  // thread into the graph, which was left whole for it, and that thread lets the graph go.
  Movie_Terminate();
  EXPECT_TRUE(held.LetGoPastTheLibrarysEnd());
  EXPECT_TRUE(held.GraphLetGoOnTheStopsThread()) << "its last Release is made by the Stop's thread";
  EXPECT_EQ(Movie_Initialize(), 0) << "for the fixture's own end";
}

}  // namespace
