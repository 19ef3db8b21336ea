#pragma once

// The capture output for tests: put in place of the machine's audio device, the next sound start
// mixes with no device and no play thread, and the test pulls frames through SoftwareMixer.
#include "media/sound/software_mixer.h"

namespace TestSupport {

// A non-null format makes the next start a capture output in that format; null returns to the
// machine's device.
void SetCaptureOutput(const DiVod::SoundMixFormat* format);

}  // namespace TestSupport
