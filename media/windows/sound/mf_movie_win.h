#pragma once

// The Media Foundation movie back end: a source reader decodes the first video stream as I420
// frames, pulled here on the movie's own clock; the sound track is the same file loaded as a
// Sound handle that only Media Foundation may decode. A movie record plays through here exactly
// when its platform data holds a Media Foundation state.
#include <cstdint>

struct IMFSourceReader;

namespace DiVod {

struct MovieHandleData;

// Opens the file (an archive member through a temporary copy); sets the frame image and size.
// 0, or -1 with nothing held and nothing logged.
int MfMovie_Open(MovieHandleData* movie, const wchar_t* path);
// The open from the reader on: takes over the reader's reference (released on failure too) and
// loads the sound track from soundPath when it is given.
int MfMovie_OpenReader(MovieHandleData* movie, IMFSourceReader* reader, const wchar_t* soundPath);
void MfMovie_Release(MovieHandleData* movie);
int MfMovie_Update(MovieHandleData* movie);
int MfMovie_Play(MovieHandleData* movie);
int MfMovie_Pause(MovieHandleData* movie);
int MfMovie_Seek(MovieHandleData* movie, int milliseconds);
int MfMovie_SetVolume(MovieHandleData* movie, int volume);
int MfMovie_SetSpeedRate(MovieHandleData* movie, double rate);
int MfMovie_GetPlayState(MovieHandleData* movie);
int MfMovie_GetTotalFrames(MovieHandleData* movie);
int64_t MfMovie_GetFrameTimeUs(MovieHandleData* movie);
int MfMovie_GetPositionMs(MovieHandleData* movie);
// Module end: ends Media Foundation when an open started it.
void MfMovie_Terminate();

// Where the planes of an I420 buffer of `length` bytes lie for a width x height frame: the first
// of the decoders' usual roundings whose total fits. 0, or -1 when none fits.
struct MfI420Layout {
  int yPitch, yRows;
  int chromaPitch, chromaRows;
};
int MfMovie_GuessI420Layout(int width, int height, uint32_t length, MfI420Layout* layout);

// What the back end holds, for checks: frame rate as used (a numerator or denominator of 0 is
// taken as 1/60 s per frame), frame time in 100 ns, frame count, the frame to show and the last
// one read, the Y and interleaved UV buffers with their pitch, the temporary copy's path (empty
// when none). All zero for a record not played here.
struct MfMovieInfo {
  uint32_t numerator, denominator;
  int64_t frameTime;
  int frameCount;
  int currentFrame;
  int lastReadFrame;
  const uint8_t* yBuffer;
  const uint8_t* uvBuffer;
  int planePitch;
  const wchar_t* temporaryPath;
};
MfMovieInfo MfMovie_GetInfo(MovieHandleData* movie);

}  // namespace DiVod
