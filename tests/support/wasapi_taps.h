#pragma once

// Tests' hold on the sound output and its WASAPI back end: the audio client made by a function
// of the test's own in place of IMMDevice::Activate, a tap told of every period the play thread
// mixes, the message pump of the sound-thread stop, and the process-wide mark that WASAPI failed.
#include "media/windows/sound/sound_output_state.h"

namespace TestSupport {

// Null makes the clients through the device again.
void SetWasapiActivateHook(DiVod::AudioClientActivate hook);
// Called after each period with the frames GetCurrentPadding gave and the frames mixed; null
// removes the tap.
using WasapiMixTap = void (*)(uint32_t queuedFrames, uint32_t mixedFrames);
void SetWasapiMixTap(WasapiMixTap tap);
// The pump the sound-thread stop runs while it waits; null returns to the library's pump.
void SetSoundThreadStopPump(int (*pump)());
// Clears the mark a failed WASAPI start leaves, so that the next start tries WASAPI again.
void ClearWasapiUnusable();
// 1 once a WASAPI start failed in this process (the output then goes to DirectSound).
int WasapiUnusable();

}  // namespace TestSupport
