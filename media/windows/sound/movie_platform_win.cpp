// The platform movie back ends in the order they are tried: the test frame source when one is
// set, Media Foundation, then DirectShow. A record belongs to the back end whose state it holds.
#include "media/sound/movie.h"
#include "media/sound/movie_frame_source.h"
#include "media/sound/movie_platform.h"
#include "media/windows/sound/dshow_movie_win.h"
#include "media/windows/sound/mf_movie_win.h"

namespace DiVod {

namespace {
int g_skipMediaFoundation = 0;
int g_skipDirectShow = 0;

// Calls the back end that plays the movie.
template <typename Result, typename... Args>
Result Dispatch(MovieHandleData* movie, Result (*mf)(MovieHandleData*, Args...),
                Result (*dshow)(MovieHandleData*, Args...), Result (*source)(MovieHandleData*, Args...),
                Args... args) {
  if (movie->platform.mf != nullptr) return mf(movie, args...);
  if (movie->platform.dshow != nullptr) return dshow(movie, args...);
  return source(movie, args...);
}
}  // namespace

void MovieTestSeam_SkipMediaFoundation(int skip) { g_skipMediaFoundation = skip; }
void MovieTestSeam_SkipDirectShow(int skip) { g_skipDirectShow = skip; }

int MoviePlatform_Open(MovieHandleData* movie, const wchar_t* path) {
  if (!g_skipMediaFoundation) {
    if (MovieFrameSource_Open(movie, path) == 0 || MfMovie_Open(movie, path) == 0) return 0;
  }
  if (g_skipDirectShow) return -1;
  return DShowMovie_Open(movie, path);
}

void MoviePlatform_Release(MovieHandleData* movie) {
  Dispatch(movie, MfMovie_Release, DShowMovie_Release, MovieFrameSource_Release);
}
int MoviePlatform_Update(MovieHandleData* movie) {
  return Dispatch(movie, MfMovie_Update, DShowMovie_Update, MovieFrameSource_Update);
}
int MoviePlatform_Play(MovieHandleData* movie) {
  return Dispatch(movie, MfMovie_Play, DShowMovie_Play, MovieFrameSource_Play);
}
int MoviePlatform_Pause(MovieHandleData* movie) {
  return Dispatch(movie, MfMovie_Pause, DShowMovie_Pause, MovieFrameSource_Pause);
}
int MoviePlatform_Seek(MovieHandleData* movie, int milliseconds) {
  return Dispatch(movie, MfMovie_Seek, DShowMovie_Seek, MovieFrameSource_Seek, milliseconds);
}
int MoviePlatform_SetVolume(MovieHandleData* movie, int volume) {
  return Dispatch(movie, MfMovie_SetVolume, DShowMovie_SetVolume, MovieFrameSource_SetVolume, volume);
}
int MoviePlatform_SetSpeedRate(MovieHandleData* movie, double rate) {
  return Dispatch(movie, MfMovie_SetSpeedRate, DShowMovie_SetSpeedRate, MovieFrameSource_SetSpeedRate, rate);
}
int MoviePlatform_GetPlayState(MovieHandleData* movie) {
  return Dispatch(movie, MfMovie_GetPlayState, DShowMovie_GetPlayState, MovieFrameSource_GetPlayState);
}
int MoviePlatform_GetTotalFrames(MovieHandleData* movie) {
  return Dispatch(movie, MfMovie_GetTotalFrames, DShowMovie_GetTotalFrames, MovieFrameSource_GetTotalFrames);
}
int64_t MoviePlatform_GetFrameTimeUs(MovieHandleData* movie) {
  return Dispatch(movie, MfMovie_GetFrameTimeUs, DShowMovie_GetFrameTimeUs, MovieFrameSource_GetFrameTimeUs);
}
int MoviePlatform_GetPositionMs(MovieHandleData* movie) {
  return Dispatch(movie, MfMovie_GetPositionMs, DShowMovie_GetPositionMs, MovieFrameSource_GetPositionMs);
}
void MoviePlatform_Terminate() { MfMovie_Terminate(); }

}  // namespace DiVod
