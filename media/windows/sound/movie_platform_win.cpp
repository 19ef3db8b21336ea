// The platform movie back ends in the order they are tried: Media Foundation, then DirectShow. A
// movie is played by the back end that opened it.
#include "media/sound/movie.h"
#include "media/sound/movie_platform.h"
#include "media/windows/sound/dshow_movie_win.h"
#include "media/windows/sound/mf_movie_win.h"

namespace DiVod {

namespace {

// The entries are matched to the members of MovieBackEnd by position alone. Update, play, pause
// and several getters share one signature, so two swapped names would still compile and call the
// wrong function.
const MovieBackEnd kMediaFoundation = {MfMovie_Open,           MfMovie_Release,        MfMovie_Update,
                                       MfMovie_Play,           MfMovie_Pause,          MfMovie_Seek,
                                       MfMovie_SetVolume,      MfMovie_SetSpeedRate,   MfMovie_GetPlayState,
                                       MfMovie_GetTotalFrames, MfMovie_GetFrameTimeUs, MfMovie_GetPositionMs};
const MovieBackEnd kDirectShow = {
    DShowMovie_Open,         DShowMovie_Release,        DShowMovie_Update,         DShowMovie_Play,
    DShowMovie_Pause,        DShowMovie_Seek,           DShowMovie_SetVolume,      DShowMovie_SetSpeedRate,
    DShowMovie_GetPlayState, DShowMovie_GetTotalFrames, DShowMovie_GetFrameTimeUs, DShowMovie_GetPositionMs};

// Calls the back end that plays the movie; a movie that none opened answers `none`.
template <typename Result, typename... Args>
Result Dispatch(MovieHandleData* movie, Result (*MovieBackEnd::*call)(MovieHandleData*, Args...), Result none,
                Args... args) {
  // Result and Args are deduced from the member pointer and from the passed values alike, so both
  // must agree exactly. That is why the frame time passes int64_t{-1} and not a plain -1.
  const MovieBackEnd* backEnd = movie->platform.backEnd;
  return backEnd != nullptr ? (backEnd->*call)(movie, args...) : none;
}

}  // namespace

// The first null ends the search in MoviePlatform_Open, so used slots must stay packed at the
// front.
const MovieBackEnd* g_MovieBackEnds[kMovieBackEndSlots] = {&kMediaFoundation, &kDirectShow, nullptr, nullptr};
const MovieBackEnd* MovieBackEnd_MediaFoundation() { return &kMediaFoundation; }
const MovieBackEnd* MovieBackEnd_DirectShow() { return &kDirectShow; }

// Offers the movie to each back end in turn until one returns 0. After -1 no back end has been
// bound here.
int MoviePlatform_Open(MovieHandleData* movie, const wchar_t* path) {
  for (const MovieBackEnd* backEnd : g_MovieBackEnds) {
    if (backEnd == nullptr) break;
    if (backEnd->open(movie, path) == 0) {
      // Bound only after a successful open; from here on Dispatch sends the movie's calls to this
      // table.
      movie->platform.backEnd = backEnd;
      return 0;
    }
  }
  return -1;
}

// A movie that no back end opened is accepted and nothing is released.
void MoviePlatform_Release(MovieHandleData* movie) {
  const MovieBackEnd* backEnd = movie->platform.backEnd;
  if (backEnd != nullptr) backEnd->release(movie);
  // Clearing the pointer makes a second release do nothing and later calls answer -1 instead of
  // reaching a released movie.
  movie->platform.backEnd = nullptr;
}
int MoviePlatform_Update(MovieHandleData* movie) { return Dispatch(movie, &MovieBackEnd::update, -1); }
int MoviePlatform_Play(MovieHandleData* movie) { return Dispatch(movie, &MovieBackEnd::play, -1); }
int MoviePlatform_Pause(MovieHandleData* movie) { return Dispatch(movie, &MovieBackEnd::pause, -1); }
int MoviePlatform_Seek(MovieHandleData* movie, int milliseconds) {
  return Dispatch(movie, &MovieBackEnd::seek, -1, milliseconds);
}
int MoviePlatform_SetVolume(MovieHandleData* movie, int volume) {
  return Dispatch(movie, &MovieBackEnd::setVolume, -1, volume);
}
int MoviePlatform_SetSpeedRate(MovieHandleData* movie, double rate) {
  return Dispatch(movie, &MovieBackEnd::setSpeedRate, -1, rate);
}
int MoviePlatform_GetPlayState(MovieHandleData* movie) {
  return Dispatch(movie, &MovieBackEnd::getPlayState, -1);
}
int MoviePlatform_GetTotalFrames(MovieHandleData* movie) {
  return Dispatch(movie, &MovieBackEnd::getTotalFrames, -1);
}
int64_t MoviePlatform_GetFrameTimeUs(MovieHandleData* movie) {
  return Dispatch(movie, &MovieBackEnd::getFrameTimeUs, int64_t{-1});
}
int MoviePlatform_GetPositionMs(MovieHandleData* movie) {
  return Dispatch(movie, &MovieBackEnd::getPositionMs, -1);
}
// Only Media Foundation gets a shutdown call here.
void MoviePlatform_Terminate() { MfMovie_Terminate(); }

}  // namespace DiVod
