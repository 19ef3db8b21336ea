#pragma once

// The platform movie back ends (Media Foundation, then DirectShow) as the movie handles see them.
// A test may set a frame source: then every file opens as a platform movie whose frames that
// source paints, one new frame per update, so the graph side can be checked on any frame layout.

#include <cstdint>

#include "media/image/base_image.h"

namespace DiVod {

struct MovieHandleData;
struct DShowMovie;
struct MfMovie;

// The platform back ends' part of a movie record.
struct MoviePlatformData {
  DShowMovie* dshow;  // the DirectShow back end's state; null when another back end plays it
  MfMovie* mf;        // the Media Foundation back end's state; null when another back end plays it
  // The test frame source's play state.
  int playState;
  int frameIndex;
  int volume;
  int positionMs;
  double speedRate;
  BASEIMAGE frame;
};

// What a test movie shows: frames of width x height (XRGB8), frame i painted by `paint`.
struct MovieFrameSource {
  int width;
  int height;
  int sideBySideAlpha;
  int frameCount;
  int64_t frameTimeUs;
  void (*paint)(BASEIMAGE* frame, int frameIndex, void* user);
  void* user;
};

// Test seam: with a source every file opens with its frames; null brings back declining opens.
// The source is copied.
void MovieTestSeam_SetSource(const MovieFrameSource* source);
// Test seam: 1 sends every file past Media Foundation (and the frame source) to DirectShow.
void MovieTestSeam_SkipMediaFoundation(int skip);
// Test seam: 1 declines every file DirectShow would be asked to open. Under Wine its graph hands
// any file to GStreamer, which takes seconds to refuse one that is no movie.
void MovieTestSeam_SkipDirectShow(int skip);

// Opens the file for the movie: sets its frame image and size; 0, or -1 when no back end takes it.
int MoviePlatform_Open(MovieHandleData* movie, const wchar_t* path);
void MoviePlatform_Release(MovieHandleData* movie);
// Brings the frame up to date and runs the update callback.
int MoviePlatform_Update(MovieHandleData* movie);
int MoviePlatform_Play(MovieHandleData* movie);
int MoviePlatform_Pause(MovieHandleData* movie);
int MoviePlatform_Seek(MovieHandleData* movie, int milliseconds);
int MoviePlatform_SetVolume(MovieHandleData* movie, int volume);
int MoviePlatform_SetSpeedRate(MovieHandleData* movie, double rate);
int MoviePlatform_GetPlayState(MovieHandleData* movie);
int MoviePlatform_GetTotalFrames(MovieHandleData* movie);
int64_t MoviePlatform_GetFrameTimeUs(MovieHandleData* movie);
int MoviePlatform_GetPositionMs(MovieHandleData* movie);
void MoviePlatform_Terminate();

}  // namespace DiVod
