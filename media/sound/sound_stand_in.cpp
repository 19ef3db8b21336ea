#include "media/sound/sound_stand_in.h"

namespace DiVod {

// stand-in: there is no sound device, no sound and no movie; everything succeeds doing nothing.
int Sound_Initialize() { return 0; }
int Sound_Terminate() { return 0; }
int Movie_Initialize() { return 0; }
int Movie_Terminate() { return 0; }
int Music_StopCurrent() { return 0; }
int Sound_PauseAll(int) { return 0; }
int SoftSound_PauseAllPlayers(int) { return 0; }
int Movie_PauseAll() { return 0; }
int Movie_ResumeAll() { return 0; }
int Sound_DeleteFinished() { return 0; }
int Music_UpdatePlayStates() { return 0; }

}  // namespace DiVod
