// The test frame source of movie_platform.h, played as a platform movie: one new frame per update.
#include <algorithm>

#include "media/sound/movie.h"
#include "media/sound/movie_platform.h"
#include "media/sound/movie_frame_source.h"

namespace DiVod {

namespace {

MovieFrameSource g_source;
int g_sourceSet = 0;

// Draws into the frame held in the movie's platform data, using its current frameIndex. It does
// nothing without a source or a paint function.
void PaintFrame(MovieHandleData* movie) {
  if (g_sourceSet && g_source.paint)
    g_source.paint(&movie->platform.frame, movie->platform.frameIndex, g_source.user);
}

}  // namespace

void MovieTestSeam_SetSource(const MovieFrameSource* source) {
  g_sourceSet = source != nullptr;
  if (source) g_source = *source;
}

// All refusals come before the allocation, so a -1 leaves the movie's fields untouched by this
// function. A null path is refused, which rules out memory images.
int MovieFrameSource_Open(MovieHandleData* movie, const wchar_t* path) {
  if (!g_sourceSet || path == nullptr || g_source.width <= 0 || g_source.height <= 0) return -1;
  MoviePlatformData& platform = movie->platform;
  if (BaseImage_AllocXRGB8(g_source.width, g_source.height, &platform.frame) < 0) return -1;
  movie->frameImage = &platform.frame;
  movie->frameWidth = g_source.width;
  movie->frameHeight = g_source.height;
  movie->sideBySideAlpha = g_source.sideBySideAlpha;
  platform.speedRate = 1.0;
  platform.volume = 10000;
  // Comes after the allocation because it draws into platform.frame; the movie then shows a
  // picture before its first update.
  PaintFrame(movie);
  return 0;
}

void MovieFrameSource_Release(MovieHandleData* movie) {
  BaseImage_Free(&movie->platform.frame);
  // Clears the pointer only if it refers to the frame just freed; an image set from elsewhere is
  // kept.
  if (movie->frameImage == &movie->platform.frame) movie->frameImage = nullptr;
}

int MovieFrameSource_Update(MovieHandleData* movie) {
  // The last frame is held: with frameCount 2 the first update paints frame 1 and later ones paint
  // nothing. Play state does not matter here.
  if (g_sourceSet && movie->platform.frameIndex + 1 < g_source.frameCount) {
    ++movie->platform.frameIndex;
    PaintFrame(movie);
  }
  if (movie->updateCallback) {
    movie->updateCallback(movie, movie->updateUserValue);
    // Set whenever a callback was called, whether or not this update painted a new frame.
    movie->callbackRan = 1;
  }
  return 0;
}

int MovieFrameSource_Play(MovieHandleData* movie) {
  movie->platform.playState = 1;
  return 0;
}

int MovieFrameSource_Pause(MovieHandleData* movie) {
  movie->platform.playState = 0;
  return 0;
}

int MovieFrameSource_Seek(MovieHandleData* movie, int milliseconds) {
  movie->platform.positionMs = milliseconds;
  return 0;
}

int MovieFrameSource_SetVolume(MovieHandleData* movie, int volume) {
  // Keeps the volume within 0 to 10000: -5 is stored as 0 and 12000 as 10000.
  movie->platform.volume = std::clamp(volume, 0, 10000);
  return 0;
}

int MovieFrameSource_SetSpeedRate(MovieHandleData* movie, double rate) {
  movie->platform.speedRate = rate;
  return 0;
}

int MovieFrameSource_GetPlayState(MovieHandleData* movie) { return movie->platform.playState; }
// Answers from the shared source, not from the movie, so it turns to -1 for open movies once the
// source is cleared.
int MovieFrameSource_GetTotalFrames(MovieHandleData*) { return g_sourceSet ? g_source.frameCount : -1; }
int64_t MovieFrameSource_GetFrameTimeUs(MovieHandleData*) { return g_sourceSet ? g_source.frameTimeUs : -1; }
int MovieFrameSource_GetPositionMs(MovieHandleData* movie) { return movie->platform.positionMs; }

}  // namespace DiVod
