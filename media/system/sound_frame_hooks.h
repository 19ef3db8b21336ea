#pragma once

// What the message pump runs for the sound module each pass. The system module sits below the
// sound module, so the sound output installs its per-frame services here when it starts and
// restores the defaults (nothing to do) when it ends.
namespace DiVod {

struct SoundFrameHooks {
  // The per-frame sound services: device-change check, stream refill, play-list pruning and,
  // without a sound thread, the thread's services. 0, or -1 when sound output is not started.
  int (*runFrameServices)();
};

// Null restores the defaults.
void System_SetSoundFrameHooks(const SoundFrameHooks* hooks);
// The pump's call, once per pass.
int System_RunSoundFrameServices();

}  // namespace DiVod
