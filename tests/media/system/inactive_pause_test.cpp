// ctest: RUN_SERIAL TIMED (it measures the pump's wait and the repaint spacing, which a loaded machine stretches)
// The pause while the main window is inactive, through the library's real window: WM_ACTIVATEAPP
// sent to it pauses the sounds and movies, the message pump then waits (repainting the window at
// most every 64 ms) until an activation arrives, and the activation resumes what it paused.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_start.h"
#include "media/sound/movie.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_load.h"
#include "media/sound/sound_playback.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/system/window.h"
#include "tests/media/sound/movie_fixtures.h"
#include "tests/media/sound/sound_capture_support.h"
#include "tests/support/library_session.h"

using namespace DiVod;

namespace {

constexpr char kTitle[] = "InactivePauseTest";
constexpr int kPausedMilliseconds = 600;
constexpr int kLoopPlay = 3;

// The window's repaint bookkeeping as the pump saw it at each message it dispatched.
struct RepaintSeen {
  int time;
  int pending;
};
std::vector<RepaintSeen> seen;
std::atomic<bool> watching{false};

intptr_t WatchRepaints(void*, uint32_t, uintptr_t, intptr_t) {
  if (!watching) return 0;
  const WindowState& state = Window_State();
  seen.push_back({state.lastRepaintTime, state.repaintPending});
  return 0;
}

// The times the back screen was copied to the window again: a change of the noted time while a
// repaint was pending (a change while none was pending only starts one).
std::vector<int> CopyTimes() {
  std::vector<int> copies;
  for (size_t k = 1; k < seen.size(); ++k) {
    if (seen[k].time != seen[k - 1].time && seen[k - 1].pending != 0) copies.push_back(seen[k].time);
  }
  return copies;
}

TEST(InactivePause, TheInactiveWindowWaitsRepaintsSparinglyAndResumesWhatItPaused) {
  GraphicsConfig_SetUseHardware(0);
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle(kTitle));
  Window_SetAlwaysRun(0);
  // The window is repainted from the back screen while the game draws there.
  ASSERT_EQ(0, DrawScreen_SetTarget(kDrawTargetBackScreen));
  HWND main = static_cast<HWND>(Window_GetMainHandle());
  SendMessageW(main, WM_ACTIVATE, WA_ACTIVE, 0);
  ASSERT_EQ(1, Window_IsActive());

  const std::vector<unsigned char> wave = SoundTest::WaveImage16(SoundTest::Ramp(44100), 1, 44100);
  const int sound = Sound_Load(wave.data(), static_cast<int64_t>(wave.size()), 1, -1);
  ASSERT_GE(sound, 0);
  ASSERT_EQ(0, Sound_Play(sound, kLoopPlay, 1));
  const int movie = Movie_Open(-1, nullptr, MovieFixtures::FixturePath("small_100x60.ogv").c_str(), nullptr,
                               0, nullptr, nullptr, 0, 0, 0);
  ASSERT_GE(movie, 0);
  ASSERT_EQ(0, Movie_Play(movie, kLoopPlay, 0));
  ASSERT_EQ(1, Sound_IsPlaying(sound));
  ASSERT_EQ(0, Movie_GetRecord(movie)->stopped);

  // Deactivation outside the pump is applied at once.
  SendMessageW(main, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(0, Window_IsActive());
  SoundHandleData* record = Sound_GetRecord(sound);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(1, record->stoppedByPauseAll[0]) << "the sound is paused";
  EXPECT_EQ(0, SoundBuf_CheckPlay(&record->buffers[0]));
  EXPECT_EQ(1, Sound_IsPlaying(sound)) << "the game still sees it playing";
  EXPECT_EQ(1, Movie_GetRecord(movie)->stopped) << "the movie is paused";

  // Another thread keeps a corner of the window invalid and posts a message every millisecond
  // (each one lets the hook see the repaint bookkeeping), then activates the window.
  seen.clear();
  Window_SetHookProc(WatchRepaints);
  watching = true;
  std::thread other([main] {
    const ULONGLONG start = GetTickCount64();
    ULONGLONG lastInvalidation = 0;
    while (GetTickCount64() - start < static_cast<ULONGLONG>(kPausedMilliseconds)) {
      const ULONGLONG now = GetTickCount64();
      if (now - lastInvalidation >= 20) {
        RECT corner{0, 0, 8, 8};
        InvalidateRect(main, &corner, FALSE);
        lastInvalidation = now;
      }
      PostMessageW(main, WM_NULL, 0, 0);
      Sleep(1);
    }
    SendMessageW(main, WM_ACTIVATE, WA_ACTIVE, 0);
  });
  const ULONGLONG before = GetTickCount64();
  const int result = Library_ProcessMessages();
  const ULONGLONG waited = GetTickCount64() - before;
  other.join();
  watching = false;
  Window_SetHookProc(nullptr);

  EXPECT_EQ(0, result);
  EXPECT_GE(waited, static_cast<ULONGLONG>(kPausedMilliseconds - 50)) << "the pump waits while inactive";
  EXPECT_EQ(1, Window_IsActive());
  EXPECT_EQ(0, record->stoppedByPauseAll[0]) << "the activation resumes the sound";
  EXPECT_EQ(1, SoundBuf_CheckPlay(&record->buffers[0]));
  EXPECT_EQ(0, Movie_GetRecord(movie)->stopped) << "and the movie";
  EXPECT_EQ(1, Movie_GetRecord(movie)->playing);

  const std::vector<int> copies = CopyTimes();
  EXPECT_GE(copies.size(), 3u) << "the window is repainted while the game waits";
  for (size_t k = 1; k < copies.size(); ++k) {
    EXPECT_GE(copies[k] - copies[k - 1], 64) << "copy " << k;
  }

  // Once active, the pump returns at once.
  const ULONGLONG again = GetTickCount64();
  EXPECT_EQ(0, Library_ProcessMessages());
  EXPECT_LT(GetTickCount64() - again, static_cast<ULONGLONG>(kPausedMilliseconds - 50));
  Movie_Delete(movie);
  Library_End();
}

}  // namespace
