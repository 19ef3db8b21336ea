#pragma once

// Tests' hold on the WASAPI back end: the audio client made by a function of the test's own in
// place of IMMDevice::Activate, and a tap told of every period the play thread mixes.
#include "media/windows/sound/sound_output_state.h"

namespace TestSupport {

// Null makes the clients through the device again.
void SetWasapiActivateHook(DiVod::AudioClientActivate hook);
// Called after each period with the frames GetCurrentPadding gave and the frames mixed; null
// removes the tap.
using WasapiMixTap = void (*)(uint32_t queuedFrames, uint32_t mixedFrames);
void SetWasapiMixTap(WasapiMixTap tap);

}  // namespace TestSupport
