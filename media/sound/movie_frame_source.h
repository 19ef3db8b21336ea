#pragma once

// The test frame source of movie_platform.h as a platform movie: with a source set every file
// opens here and shows its frames; without one every file is declined.
#include <cstdint>

namespace DiVod {

struct MovieHandleData;

int MovieFrameSource_Open(MovieHandleData* movie, const wchar_t* path);
void MovieFrameSource_Release(MovieHandleData* movie);
int MovieFrameSource_Update(MovieHandleData* movie);
int MovieFrameSource_Play(MovieHandleData* movie);
int MovieFrameSource_Pause(MovieHandleData* movie);
int MovieFrameSource_Seek(MovieHandleData* movie, int milliseconds);
int MovieFrameSource_SetVolume(MovieHandleData* movie, int volume);
int MovieFrameSource_SetSpeedRate(MovieHandleData* movie, double rate);
int MovieFrameSource_GetPlayState(MovieHandleData* movie);
int MovieFrameSource_GetTotalFrames(MovieHandleData* movie);
int64_t MovieFrameSource_GetFrameTimeUs(MovieHandleData* movie);
int MovieFrameSource_GetPositionMs(MovieHandleData* movie);

}  // namespace DiVod
