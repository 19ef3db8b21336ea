/*
 * Plays a movie without decoding a file: opening allocates one image, the test's paint callback
 * fills it, and each update steps to the next frame. The source and the skip flags are shared by
 * all movies, while position, volume and frame index live in each movie's platform data. Every
 * setter rebuilds the library's back-end list, so it has to run before the open it should affect.
 */
#include "tests/support/movie_frame_source.h"

#include <algorithm>

#include "media/sound/movie.h"
#include "media/sound/movie_platform.h"

namespace TestSupport {

namespace {

using DiVod::MovieHandleData;

struct FrameSourceState {
  MovieFrameSource source{};
  int sourceSet = 0;
  int skipMediaFoundation = 0;
  int skipDirectShow = 0;
};
FrameSourceState state;

void PaintFrame(MovieHandleData* movie) {
  if (state.sourceSet && state.source.paint)
    state.source.paint(&movie->platform.frame, movie->platform.frameIndex, state.source.user);
}

int Open(MovieHandleData* movie, const wchar_t* path) {
  if (!state.sourceSet || path == nullptr || state.source.width <= 0 || state.source.height <= 0) return -1;
  DiVod::MoviePlatformData& platform = movie->platform;
  if (DiVod::BaseImage_AllocXRGB8(state.source.width, state.source.height, &platform.frame) < 0) return -1;
  // Points into the movie's own platform data, so Release frees the image once and clears this
  // pointer only while it still refers to that image.
  movie->frameImage = &platform.frame;
  movie->frameWidth = state.source.width;
  movie->frameHeight = state.source.height;
  movie->sideBySideAlpha = state.source.sideBySideAlpha;
  platform.speedRate = 1.0;
  platform.volume = 10000;
  PaintFrame(movie);
  return 0;
}

void Release(MovieHandleData* movie) {
  DiVod::BaseImage_Free(&movie->platform.frame);
  if (movie->frameImage == &movie->platform.frame) movie->frameImage = nullptr;
}

int Update(MovieHandleData* movie) {
  // With a frameCount of 3 the index stops at 2 and the last picture stays unpainted from then on.
  // The play state is not consulted, and the callback below runs even when no frame was advanced.
  if (state.sourceSet && movie->platform.frameIndex + 1 < state.source.frameCount) {
    ++movie->platform.frameIndex;
    PaintFrame(movie);
  }
  if (movie->updateCallback) {
    movie->updateCallback(movie, movie->updateUserValue);
    movie->callbackRan = 1;
  }
  return 0;
}

int Play(MovieHandleData* movie) {
  movie->platform.playState = 1;
  return 0;
}
int Pause(MovieHandleData* movie) {
  movie->platform.playState = 0;
  return 0;
}
// Only the position is stored; the frame index and the picture stay as they are.
int Seek(MovieHandleData* movie, int milliseconds) {
  movie->platform.positionMs = milliseconds;
  return 0;
}
int SetVolume(MovieHandleData* movie, int volume) {
  movie->platform.volume = std::clamp(volume, 0, 10000);
  return 0;
}
int SetSpeedRate(MovieHandleData* movie, double rate) {
  movie->platform.speedRate = rate;
  return 0;
}
int GetPlayState(MovieHandleData* movie) { return movie->platform.playState; }
// The -1 answers a movie that is still open after its source was removed.
int GetTotalFrames(MovieHandleData*) { return state.sourceSet ? state.source.frameCount : -1; }
int64_t GetFrameTimeUs(MovieHandleData*) { return state.sourceSet ? state.source.frameTimeUs : -1; }
int GetPositionMs(MovieHandleData* movie) { return movie->platform.positionMs; }

const DiVod::MovieBackEnd kFrameSource = {Open,         Release,        Update,         Play,
                                          Pause,        Seek,           SetVolume,      SetSpeedRate,
                                          GetPlayState, GetTotalFrames, GetFrameTimeUs, GetPositionMs};

// The list an open tries: the frame source and Media Foundation unless passed over, then
// DirectShow unless passed over.
void Install() {
  // Unused slots stay null, and copying the whole array clears entries of an earlier, longer list.
  const DiVod::MovieBackEnd* list[DiVod::kMovieBackEndSlots] = {};
  int count = 0;
  if (!state.skipMediaFoundation) {
    if (state.sourceSet) list[count++] = &kFrameSource;
    list[count++] = DiVod::MovieBackEnd_MediaFoundation();
  }
  if (!state.skipDirectShow) list[count++] = DiVod::MovieBackEnd_DirectShow();
  std::copy(list, list + DiVod::kMovieBackEndSlots, DiVod::g_MovieBackEnds);
}

}  // namespace

void SetMovieFrameSource(const MovieFrameSource* source) {
  // Null keeps the old copy but marks it unset. The struct is copied, yet whatever its user
  // pointer refers to must outlive the painting.
  state.sourceSet = source != nullptr;
  if (source) state.source = *source;
  Install();
}

void SkipMediaFoundationMovies(int skip) {
  state.skipMediaFoundation = skip;
  Install();
}

void SkipDirectShowMovies(int skip) {
  state.skipDirectShow = skip;
  Install();
}

}  // namespace TestSupport
