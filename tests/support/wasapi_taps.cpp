/*
 * Swaps the WASAPI back end's global function pointers for making audio clients and mixing a
 * period, with null restoring the library's own functions.
 */
#include "tests/support/wasapi_taps.h"

namespace TestSupport {

namespace {

std::atomic<WasapiMixTap> mixTap{nullptr};

void MixAndTell(void* left, void* right, int stride, uint32_t queuedFrames, uint32_t frames) {
  DiVod::SoundOut_Wasapi_MixPeriod(left, right, stride, queuedFrames, frames);
  // Loaded once, so a tap removed between the check and the call cannot become a null call.
  const WasapiMixTap tap = mixTap.load();
  if (tap != nullptr) tap(queuedFrames, frames);
}

}  // namespace

void SetWasapiActivateHook(DiVod::AudioClientActivate hook) {
  DiVod::g_WasapiActivateAudioClient.store(hook != nullptr ? hook
                                                           : DiVod::SoundOut_Wasapi_ActivateAudioClient);
}

void SetWasapiMixTap(WasapiMixTap tap) {
  mixTap.store(tap);
  DiVod::g_WasapiMixPeriod.store(tap != nullptr ? MixAndTell : DiVod::SoundOut_Wasapi_MixPeriod);
}

}  // namespace TestSupport
