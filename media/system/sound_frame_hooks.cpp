/*
 * Holds one atomically swapped function pointer that the message pump calls; a no-op default
 * stands in for null, so the call needs no null check.
 */
#include "media/system/sound_frame_hooks.h"

#include <atomic>

namespace DiVod {

namespace {
int NoFrameServices() { return 0; }

std::atomic<int (*)()> runFrameServices{NoFrameServices};
}  // namespace

void System_SetSoundFrameHooks(const SoundFrameHooks* hooks) {
  runFrameServices.store(hooks != nullptr && hooks->runFrameServices != nullptr ? hooks->runFrameServices
                                                                                : NoFrameServices);
}

int System_RunSoundFrameServices() { return runFrameServices.load()(); }

}  // namespace DiVod
