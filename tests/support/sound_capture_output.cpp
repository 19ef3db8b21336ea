/*
 * Installs an output device whose start only sets the mixer's format and allocates its buffer, and
 * whose end frees that buffer.
 */
#include "tests/support/sound_capture_output.h"

#include "media/sound/sound_output.h"

namespace TestSupport {

namespace {

constexpr int kCaptureInitialFrames = 4800;
DiVod::SoundMixFormat captureFormat;

int StartCapture(DiVod::SoundMixFormat* format) {
  if (DiVod::Mixer_SetOutputFormat(&captureFormat) != 0 ||
      DiVod::Mixer_AllocBuffer(static_cast<int>(captureFormat.floatFlag), kCaptureInitialFrames) != 0)
    return -1;
  *format = captureFormat;
  return 0;
}

void EndCapture() { DiVod::Mixer_FreeBuffer(); }

const DiVod::SoundOutputDevice kCapture = {StartCapture, EndCapture};

}  // namespace

void SetCaptureOutput(const DiVod::SoundMixFormat* format) {
  // Copied because StartCapture reads the format later, when the caller's own may be gone.
  if (format != nullptr) captureFormat = *format;
  DiVod::g_SoundOutputDevice = format != nullptr ? &kCapture : nullptr;
}

}  // namespace TestSupport
