#pragma once

// Movie handles: a movie is always played into a graph, which brings it up to the current play
// time at every draw. Opening tries Theora in Ogg (decoded here, its Vorbis track loaded as a
// Sound handle of its own), then the platform's Media Foundation and DirectShow back ends (files
// only). For Theora movies the play time runs on the microsecond counter and turns into a frame
// number in 16.16 fixed point with 128-bit intermediates, so a fake clock gives exact frames.
//
// Play state: opened, paused or ended: stopped 1, playing 0; running: stopped 0, playing 1;
// paused by window deactivation: stopped 1, playing 1 (Movie_ResumeAll resumes only those).

#include <cstdint>

#include "media/base/handle.h"
#include "media/image/base_image.h"
#include "media/sound/movie_platform.h"

namespace DiVod {

struct TheoraDecoder;
struct MovieHandleData;
using MovieUpdateCallback = int (*)(MovieHandleData* movie, intptr_t userValue);

// Movie-open options, filled from the movie defaults (all 0: every movie may give Y/UV graphs,
// and a 32-bit platform frame is read as XRGB8).
struct MovieOpenParams {
  int options[3];
};

constexpr int kMovieMaximum = 100;
constexpr int kMoviePlayLoopBit = 2;

struct MovieHandleData {
  HandleHeader header;
  int ownerGraph;
  int playType;
  int theoraFlag;
  TheoraDecoder* theoraDecoder;
  int64_t lastUpdateTime;  // microseconds
  int64_t playTime;        // microseconds of movie time played
  int length;              // ms
  int frameCount;
  void* stream;
  int streamKind;  // 0 file stream, 1 memory stream
  double framesPerSecond;
  int soundOutlastsMovie;
  int soundHandle;  // -1 none
  int soundFrequency;
  int soundLength;  // ms
  double speedRate;
  int64_t lastFrameChange;  // microseconds
  int64_t duration;         // 100 ns
  int frameWidth;
  int frameHeight;
  MovieOpenParams openParams;
  int playing;
  int stopped;
  int callbackRan;
  MoviePlatformData platform;
  int frameChanged;
  BASEIMAGE* frameImage;
  int platformYGraph;  // -1 none
  int platformUvGraph;
  MovieUpdateCallback updateCallback;
  intptr_t updateUserValue;
  // The movie option given to the open: the graph side takes the frames as RGB images.
  int forceRgb;
  // Read by the graph side; the back ends here never set them.
  int sideBySideAlpha;
  int platformAlpha;
  int platformState;  // 2: the frame rows may not be copied directly
  int platformAlphaOutput;
  // Set by the graph side once a frame has been copied to the bound graph.
  int frameShown;
};

int Movie_Initialize();
int Movie_Terminate();
int Movie_InitOpenParam(MovieOpenParams* params);

// Opens the movie at path (or the size bytes at memoryImage, which must outlive the movie) for
// the graph owner; reports the frame size. A non-zero movieOption makes the movie hand its
// pictures to the graph as RGB images even where the device could convert Y and UV graphs
// (the force-RGB flag); reserved is 0. A Movie handle, or -1.
int Movie_Open(int ownerGraph, const MovieOpenParams* params, const wchar_t* path, const void* memoryImage,
               int size, int* width, int* height, int movieOption, int reserved, int async);
MovieHandleData* Movie_GetRecord(int movie);
int Movie_Delete(int movie);

// playType -1 keeps the last one; with resume 1 only a movie that is still marked playing starts.
int Movie_Play(int movie, int playType, int resume);
// keep 1 leaves the playing mark (as window deactivation does).
int Movie_Pause(int movie, int keep);
int Movie_Seek(int movie, int milliseconds);
int Movie_SetVolume(int volume, int movie);
int Movie_SetSpeedRate(int movie, double rate);
int Movie_GetPlayState(int movie);
int Movie_GetTotalFrames(int movie);
int64_t Movie_GetFrameTimeUs(int movie);
int Movie_GetPositionMs(int movie);
int Movie_UpdateFrame(int movie, int reserved);
int Movie_SetUpdateCallback(int movie, MovieUpdateCallback callback, intptr_t userValue);
int Movie_RequestTheoraRefresh(int movie);
int Movie_PauseAll();
int Movie_ResumeAll();

}  // namespace DiVod
