// The Media Foundation movie back end under Wine on the 320x240 H.264 fixture (25 frames a
// second): one movie update per fake clock step of one frame time, each pulling the next frame
// from the reader and converting it to the RGB frame image (no shaders, so no Y/UV graphs). The
// movie loops, so the reposition at each wrap is counted too. Reported as the frames made per
// second over the movie's frame rate (target: at least 10); the open is timed apart.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <chrono>
#include <cstdint>

#include "bench/media/sound/sound_bench_fixtures.h"
#include "media/sound/movie.h"
#include "media/sound/theora_decoder.h"
#include "media/system/system_time.h"
#include "media/windows/sound/mf_movie_win.h"

namespace {

using namespace DiVod;

constexpr int kPlayLoop = 3;

int64_t g_now = 0;
int64_t FakeMicroseconds() { return g_now; }
int ShaderModelNone() { return 0; }

void BM_MfMovieFrames(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const TheoraGraphServices services = {ShaderModelNone, nullptr, nullptr, nullptr, nullptr};
  Theora_SetGraphServices(&services);
  g_now = 1000000;
  System_SetMicrosecondSource(FakeMicroseconds);
  const auto openStart = std::chrono::steady_clock::now();
  int width = 0, height = 0;
  const int movie = Movie_Open(-1, nullptr, SoundBench::FixturePath(L"h264_320x240.mp4").c_str(), nullptr, 0,
                               &width, &height, 0, 0, 0);
  MovieHandleData* record = movie < 0 ? nullptr : Movie_GetRecord(movie);
  state.counters["open_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - openStart).count();
  if (record == nullptr || record->platform.mf == nullptr || width != 320 || height != 240 ||
      Movie_Play(movie, kPlayLoop, 0) != 0) {
    state.SkipWithError("the movie did not open through Media Foundation");
  } else {
    const int64_t frameTime = Movie_GetFrameTimeUs(movie);
    const int64_t start = g_now;
    int64_t step = 0;
    int previous = MfMovie_GetInfo(record).currentFrame;
    for (auto _ : state) {
      // The middle of the next frame's time, so the clock never drifts off one frame per update.
      g_now = start + ++step * frameTime + frameTime / 2;
      Movie_UpdateFrame(movie, 0);
      const MfMovieInfo info = MfMovie_GetInfo(record);
      if (info.currentFrame == previous || info.lastReadFrame != info.currentFrame) {
        state.SkipWithError("an update did not make the next frame");
        break;
      }
      previous = info.currentFrame;
      benchmark::DoNotOptimize(record->frameImage->pixels);
    }
    const double movieRate = 1e6 / static_cast<double>(frameTime);
    state.counters["movie_fps"] = movieRate;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_framerate"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / movieRate, benchmark::Counter::kIsRate);
  }
  if (movie >= 0) Movie_Delete(movie);
  Movie_Terminate();
  System_SetMicrosecondSource(nullptr);
  Theora_SetGraphServices(nullptr);
}
BENCHMARK(BM_MfMovieFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
