#pragma once

// stand-in for the Media Foundation movie back end, reached through the platform dispatch: the
// test frame source of movie_platform.h plays here; every other file is declined.
#include <cstdint>

namespace DiVod {

struct MovieHandleData;

int MovieStandIn_Open(MovieHandleData* movie, const wchar_t* path);
void MovieStandIn_Release(MovieHandleData* movie);
int MovieStandIn_Update(MovieHandleData* movie);
int MovieStandIn_Play(MovieHandleData* movie);
int MovieStandIn_Pause(MovieHandleData* movie);
int MovieStandIn_Seek(MovieHandleData* movie, int milliseconds);
int MovieStandIn_SetVolume(MovieHandleData* movie, int volume);
int MovieStandIn_SetSpeedRate(MovieHandleData* movie, double rate);
int MovieStandIn_GetPlayState(MovieHandleData* movie);
int MovieStandIn_GetTotalFrames(MovieHandleData* movie);
int64_t MovieStandIn_GetFrameTimeUs(MovieHandleData* movie);
int MovieStandIn_GetPositionMs(MovieHandleData* movie);
void MovieStandIn_Terminate();

}  // namespace DiVod
