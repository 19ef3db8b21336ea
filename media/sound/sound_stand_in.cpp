#include "media/sound/sound_stand_in.h"

namespace DiVod {

// stand-in: there is no movie; everything succeeds doing nothing.
int Movie_Initialize() { return 0; }
int Movie_Terminate() { return 0; }
int Movie_PauseAll() { return 0; }
int Movie_ResumeAll() { return 0; }

}  // namespace DiVod
