// ctest: RESOURCE_LOCK directshow_graph (Wine rebuilds its filter and renderer lists in the
// prefix's registry whenever a graph is built; a graph built beside another may miss the sound
// renderer or the splitter and come out without the filters these tests put in)
// A DirectShow graph whose Stop never comes back (Wine's GStreamer parser that cannot end its
// stream thread on a damaged file) does not hold the program: the MP3 decoder reports its failure
// and the next conversion goes on, while the graph left to its thread stays intact until that
// Stop comes back after the case.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include <string>

#include "media/base/win_api.h"
#include "media/sound/movie.h"
#include "media/sound/sound_convert.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/sound/sound_capture_support.h"
#include "tests/media/sound/sound_fixtures.h"
#include "tests/media/windows/sound/dshow_graph_doubles.h"
#include "tests/media/windows/sound/raw_avi.h"
#include "tests/support/movie_frame_source.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;
using namespace SoundFixtures;

// Only the DirectShow MP3 decoder: no WAVE reader, no compression manager, no Media Foundation.
constexpr int kOnlyDirectShow = SoundConvertFlags_NoWave | SoundConvertFlags_NoAcmWave | SoundConvertFlags_NoAcmMp3 |
                                SoundConvertFlags_NoMediaFoundation;

// The first graph's Stop waits until the case lets it go; later graphs stop as usual.
struct StuckStop {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> stops{0};
  std::atomic<DWORD> stuckThreadId{0};
  HANDLE stuckThread = nullptr;
  std::atomic<bool> heldStopReturned{false};  // the held graph's own Stop came back once let go
  ~StuckStop() {
    CloseHandle(release);
    if (stuckThread != nullptr) CloseHandle(stuckThread);
  }

  // Lets the held Stop come back, with the library's function table released meanwhile; true when
  // the graph's own Stop then came back and the thread it was made on ended, exit code 0.
  bool LetGoPastTheLibrarysEnd() {
    DiVod::WinApi_Release();
    SetEvent(release);
    DWORD code = STILL_ACTIVE;
    const bool ended = stuckThread != nullptr && WaitForSingleObject(stuckThread, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeThread(stuckThread, &code) && code == 0;
    DiVod::WinApi_EnsureLoaded();
    return ended && heldStopReturned;
  }
};

void HoldTheFirstStop(void* context) {
  auto* stuck = static_cast<StuckStop*>(context);
  if (++stuck->stops != 1) return;
  stuck->stuckThreadId = GetCurrentThreadId();
  stuck->stuckThread = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentThreadId());
  WaitForSingleObject(stuck->release, INFINITE);
}

void NoteTheFirstStopDone(void* context) {
  auto* stuck = static_cast<StuckStop*>(context);
  if (stuck->stuckThreadId == GetCurrentThreadId()) stuck->heldStopReturned = true;
}

class DShowGraphStop : public SoundConvertStartedTest {};

TEST_F(DShowGraphStop, AnMp3GraphThatNeverStopsFailsTheConversionAndTheNextOneGoesOn) {
  const Bytes file = LoadFixture("mp3_44k_stereo.mp3");
  StuckStop stuck;
  ASSERT_NE(stuck.release, nullptr);
  WinApi_EnsureLoaded();  // a later first load would overwrite the stand-in's entry
  DShowDoubles::WatchedGraphs watched({nullptr, HoldTheFirstStop, &stuck, NoteTheFirstStopDone});
  {
    TestSupport::LogCapture log;
    Conversion held(file, kOnlyDirectShow);
    EXPECT_FALSE(held.Ok());
    EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"MP3変換の途中でエラーが発生しました")));
    EXPECT_EQ(stuck.stops.load(), 1);
    EXPECT_NE(stuck.stuckThreadId.load(), GetCurrentThreadId()) << "the stop was waited for on a thread of its own";
  }
  // The record the stuck graph's grabber wrote into is gone; the next file decodes whole.
  {
    Conversion next(file, kOnlyDirectShow);
    ASSERT_TRUE(next.Ok());
    EXPECT_EQ(next.Method(), SoundConvertMethod_DShowMp3);
    EXPECT_GT(next.RunToEnd(4096).size(), 0u);
  }
  EXPECT_EQ(stuck.stops.load(), 2);
  // The module ends while the first Stop is still held; that Stop then comes back on its own
  // thread into the graph, which was left whole for it, and the thread ends without the
  // library's function table.
  EXPECT_EQ(SoundConvert_Terminate(), 0);
  EXPECT_TRUE(stuck.LetGoPastTheLibrarysEnd());
  EXPECT_EQ(SoundConvert_Initialize(), 0) << "for the fixture's own end";
}

class DShowMovieStop : public SoundTest::SoundModuleTest {
 protected:
  void SetUp() override {
    SoundModuleTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(Movie_Initialize(), 0);
    TestSupport::SkipMediaFoundationMovies(1);
  }
  void TearDown() override {
    TestSupport::SkipMediaFoundationMovies(0);
    Movie_Terminate();
    SoundModuleTest::TearDown();
  }

  // A ten-frame picture-only AVI, opened through DirectShow and playing; -1 when it does not open.
  int PlayAvi() {
    const std::wstring path = folder_.File(L"movie" + std::to_wstring(++files_) + L".avi");
    constexpr int kWidth = 16, kHeight = 8;
    const RawAvi::Bytes file = RawAvi::Write(kWidth, kHeight, 24, 0, 10, RawAvi::BottomUpRgb24Frames(kWidth, kHeight, 10));
    if (!TestSupport::WriteFileBytes(path, file)) return -1;
    const int movie = Movie_Open(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
    if (movie >= 0 && Movie_Play(movie, 1, 0) != 0) {
      Movie_Delete(movie);
      return -1;
    }
    return movie;
  }

  TestSupport::ScratchFolder folder_{L"dshowstop"};
  int files_ = 0;
};

TEST_F(DShowMovieStop, AMovieGraphThatNeverStopsIsLeftAloneAndTheNextMoviePlays) {
  StuckStop stuck;
  ASSERT_NE(stuck.release, nullptr);
  WinApi_EnsureLoaded();  // a later first load would overwrite the stand-in's entry
  DShowDoubles::WatchedGraphs watched({nullptr, HoldTheFirstStop, &stuck, NoteTheFirstStopDone});
  {
    TestSupport::LogCapture log;
    const int held = PlayAvi();
    ASSERT_GE(held, 0);
    Movie_Delete(held);
    EXPECT_EQ(stuck.stops.load(), 1);
    EXPECT_NE(stuck.stuckThreadId.load(), GetCurrentThreadId()) << "the stop was waited for on a thread of its own";
    EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"DirectShow のグラフが止まらないため、そのまま残します")));
  }
  const int next = PlayAvi();
  ASSERT_GE(next, 0);
  Movie_Delete(next);
  EXPECT_EQ(stuck.stops.load(), 2);
  Movie_Terminate();
  EXPECT_TRUE(stuck.LetGoPastTheLibrarysEnd());
  EXPECT_EQ(Movie_Initialize(), 0) << "for the fixture's own end";
}

}  // namespace
