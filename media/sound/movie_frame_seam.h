#pragma once

// stand-in until the movie module lands: the movie records and calls that movie graphs use.
// Opening a movie fails, as if no decoder existed, unless a test has set a frame source
// (MovieTestSeam_SetSource): then every open gives a movie whose frames that source paints, one
// new frame per update.

#include <cstdint>

#include "media/base/handle.h"
#include "media/image/base_image.h"
#include "media/sound/movie_stand_in.h"

namespace DiVod {

struct MovieHandleData;
using MovieUpdateCallback = int (*)(MovieHandleData* movie, intptr_t userValue);

struct MovieHandleData {
  HandleHeader header;
  int theoraFlag;
  void* theoraDecoder;
  // Set to 1 once a frame has been copied to the bound graph.
  int frameShown;
  int frameWidth;
  int frameHeight;
  // The frame holds the colour in its left half and the alpha in its right half.
  int sideBySideAlpha;
  int platformAlpha;
  int forceRgb;
  // 2: the frame rows may not be copied directly.
  int platformState;
  int platformAlphaOutput;
  BASEIMAGE* frameImage;
  int platformYGraph;  // -1 none
  int platformUvGraph;
  MovieUpdateCallback updateCallback;
  intptr_t updateUserValue;
  // Stand-in play state, answered unchanged by the queries.
  int playState;
  int frameIndex;
  int volume;
  int positionMs;
  double speedRate;
  BASEIMAGE frameStorage;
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

// Test seam: with a source every open succeeds with its frames; null brings back failing opens.
// The source is copied.
void MovieTestSeam_SetSource(const MovieFrameSource* source);

MovieHandleData* Movie_GetRecord(int movie);
int Movie_Delete(int movie);
int Movie_SetUpdateCallback(int movie, MovieUpdateCallback callback, intptr_t userValue);
// Advances to the next frame and runs the update callback.
int Movie_UpdateFrame(int movie, int reserved);

int Movie_Play(int movie, int playType, int resume);
int Movie_Pause(int movie, int flag);
int Movie_Seek(int movie, int milliseconds);
int Movie_SetVolume(int volume, int movie);
int Movie_SetSpeedRate(int movie, double rate);
int Movie_GetPlayState(int movie);
int Movie_GetTotalFrames(int movie);
int64_t Movie_GetFrameTimeUs(int movie);
int Movie_GetPositionMs(int movie);

}  // namespace DiVod
