// The platform movie back ends in the order they are tried: Media Foundation (with the test frame
// source), then DirectShow. A record is the DirectShow back end's when it holds its state.
#include "media/sound/movie.h"
#include "media/sound/movie_platform.h"
#include "media/sound/movie_platform_stand_in.h"
#include "media/windows/sound/dshow_movie_win.h"

namespace DiVod {

namespace {
int g_skipMediaFoundation = 0;
int g_skipDirectShow = 0;
}

void MovieTestSeam_SkipMediaFoundation(int skip) { g_skipMediaFoundation = skip; }
void MovieTestSeam_SkipDirectShow(int skip) { g_skipDirectShow = skip; }

int MoviePlatform_Open(MovieHandleData* movie, const wchar_t* path) {
  if (!g_skipMediaFoundation && MovieStandIn_Open(movie, path) == 0) return 0;
  if (g_skipDirectShow) return -1;
  return DShowMovie_Open(movie, path);
}

void MoviePlatform_Release(MovieHandleData* movie) {
  if (movie->platform.dshow != nullptr) {
    DShowMovie_Release(movie);
  } else {
    MovieStandIn_Release(movie);
  }
}

int MoviePlatform_Update(MovieHandleData* movie) {
  return movie->platform.dshow ? DShowMovie_Update(movie) : MovieStandIn_Update(movie);
}
int MoviePlatform_Play(MovieHandleData* movie) {
  return movie->platform.dshow ? DShowMovie_Play(movie) : MovieStandIn_Play(movie);
}
int MoviePlatform_Pause(MovieHandleData* movie) {
  return movie->platform.dshow ? DShowMovie_Pause(movie) : MovieStandIn_Pause(movie);
}
int MoviePlatform_Seek(MovieHandleData* movie, int milliseconds) {
  return movie->platform.dshow ? DShowMovie_Seek(movie, milliseconds) : MovieStandIn_Seek(movie, milliseconds);
}
int MoviePlatform_SetVolume(MovieHandleData* movie, int volume) {
  return movie->platform.dshow ? DShowMovie_SetVolume(movie, volume) : MovieStandIn_SetVolume(movie, volume);
}
int MoviePlatform_SetSpeedRate(MovieHandleData* movie, double rate) {
  return movie->platform.dshow ? DShowMovie_SetSpeedRate(movie, rate) : MovieStandIn_SetSpeedRate(movie, rate);
}
int MoviePlatform_GetPlayState(MovieHandleData* movie) {
  return movie->platform.dshow ? DShowMovie_GetPlayState(movie) : MovieStandIn_GetPlayState(movie);
}
int MoviePlatform_GetTotalFrames(MovieHandleData* movie) {
  return movie->platform.dshow ? DShowMovie_GetTotalFrames(movie) : MovieStandIn_GetTotalFrames(movie);
}
int64_t MoviePlatform_GetFrameTimeUs(MovieHandleData* movie) {
  return movie->platform.dshow ? DShowMovie_GetFrameTimeUs(movie) : MovieStandIn_GetFrameTimeUs(movie);
}
int MoviePlatform_GetPositionMs(MovieHandleData* movie) {
  return movie->platform.dshow ? DShowMovie_GetPositionMs(movie) : MovieStandIn_GetPositionMs(movie);
}
void MoviePlatform_Terminate() { MovieStandIn_Terminate(); }

}  // namespace DiVod
