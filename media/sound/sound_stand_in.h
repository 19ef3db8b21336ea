#pragma once

#include "media/sound/sound_output.h"
#include "media/sound/sound_services.h"
#include "media/sound/sound_system.h"

// stand-in until the movie handles land: the starts, ends and pause calls of theirs that the
// library start, end and window code call, answering as if no movie existed.
namespace DiVod {

int Movie_Initialize();
int Movie_Terminate();
int Movie_PauseAll();
int Movie_ResumeAll();

}  // namespace DiVod
