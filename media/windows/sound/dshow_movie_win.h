#pragma once

// The DirectShow movie back end: a filter graph renders the file, its video ending in the
// library's D_CMovieRender and its sound in the graph's own audio renderer. A movie record plays
// through here exactly when its platform data holds a DirectShow state.
#include <cstdint>

namespace DiVod {

struct MovieHandleData;
class D_CMovieRender;

// Opens the file (an archive member through a temporary copy); sets the frame image and size.
// 0, or -1 with a line logged and nothing held.
int DShowMovie_Open(MovieHandleData* movie, const wchar_t* path);
void DShowMovie_Release(MovieHandleData* movie);
int DShowMovie_Update(MovieHandleData* movie);
int DShowMovie_Play(MovieHandleData* movie);
int DShowMovie_Pause(MovieHandleData* movie);
int DShowMovie_Seek(MovieHandleData* movie, int milliseconds);
int DShowMovie_SetVolume(MovieHandleData* movie, int volume);
int DShowMovie_SetSpeedRate(MovieHandleData* movie, double rate);
int DShowMovie_GetPlayState(MovieHandleData* movie);
int DShowMovie_GetTotalFrames(MovieHandleData* movie);
int64_t DShowMovie_GetFrameTimeUs(MovieHandleData* movie);
int DShowMovie_GetPositionMs(MovieHandleData* movie);

// Frame time (100 ns) and frame count from the graph's stop position, its count in frames (0 when
// the graph refuses counting in frames), its duration and the video header's time per frame:
// stop / frames when counted (1/60 s without a duration); otherwise the header's time per frame
// (1/60 s when it gives none) and the stop position divided by it.
void DShowMovie_FrameTiming(int64_t stop, int64_t frames, int64_t duration, int64_t averageTimePerFrame,
                            int64_t* frameTime, int* frameCount);

// What the back end found at open, for checks: the renderer (null for a record not played
// here), the stop position and frame time in 100 ns, the temporary copy's path (empty when none).
struct DShowMovieInfo {
  D_CMovieRender* renderer;
  int64_t stopPosition;
  int64_t frameTime;
  int frameCount;
  const wchar_t* temporaryPath;
};
DShowMovieInfo DShowMovie_GetInfo(MovieHandleData* movie);

}  // namespace DiVod
