#pragma once

// The platform movie back ends (Media Foundation, then DirectShow) as the movie handles see them.

#include <cstdint>

#include "media/image/base_image.h"

namespace DiVod {

struct MovieHandleData;
struct DShowMovie;
struct MfMovie;
struct MovieBackEnd;

// The platform back ends' part of a movie record.
struct MoviePlatformData {
  DShowMovie* dshow;  // the DirectShow back end's state; null when another back end plays it
  MfMovie* mf;        // the Media Foundation back end's state; null when another back end plays it
  const MovieBackEnd* backEnd;  // the back end that opened the movie; null before
  // Play state of a back end that keeps it here rather than in a player of its own.
  int playState;
  int frameIndex;
  int volume;
  int positionMs;
  double speedRate;
  BASEIMAGE frame;
};

// One platform movie back end: opens a file into the movie's record (0, or -1 when it does not
// take the file) and plays what it opened.
struct MovieBackEnd {
  int (*open)(MovieHandleData* movie, const wchar_t* path);
  void (*release)(MovieHandleData* movie);
  int (*update)(MovieHandleData* movie);
  int (*play)(MovieHandleData* movie);
  int (*pause)(MovieHandleData* movie);
  int (*seek)(MovieHandleData* movie, int milliseconds);
  int (*setVolume)(MovieHandleData* movie, int volume);
  int (*setSpeedRate)(MovieHandleData* movie, double rate);
  int (*getPlayState)(MovieHandleData* movie);
  int (*getTotalFrames)(MovieHandleData* movie);
  int64_t (*getFrameTimeUs)(MovieHandleData* movie);
  int (*getPositionMs)(MovieHandleData* movie);
};

// The back ends an open tries in turn, up to the first null entry: Media Foundation, then
// DirectShow.
constexpr int kMovieBackEndSlots = 4;
extern const MovieBackEnd* g_MovieBackEnds[kMovieBackEndSlots];
const MovieBackEnd* MovieBackEnd_MediaFoundation();
const MovieBackEnd* MovieBackEnd_DirectShow();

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
