#pragma once

#include "media/sound/sound_output.h"
#include "media/sound/sound_services.h"

// stand-in until the sound handles, music and movies land: the starts, ends and per-frame
// services of theirs that the library start, end and message pump call, answering as if no
// sound or movie existed. The sound output and its periodic services are the real ones.
namespace DiVod {

int Sound_Initialize();
int Sound_Terminate();
int Movie_Initialize();
int Movie_Terminate();
int Music_StopCurrent();
int Sound_PauseAll(int pause);
int SoftSound_PauseAllPlayers(int pause);
int Movie_PauseAll();
int Movie_ResumeAll();
int Sound_DeleteFinished();
int Music_UpdatePlayStates();

}  // namespace DiVod
