#pragma once

#include "media/sound/software_mixer.h"

// The sound output: joins the sound-buffer layer and the software mixer to the platform. WASAPI
// in shared mode is always tried first (the library mixes every sound into the endpoint buffer
// on a play thread of its own); DirectSound, where the platform mixes, is the fall-back. The
// module also owns the sound thread that keeps the sounds fed, and follows changes of the
// default audio device.
namespace DiVod {

// 0 started, -1 failed or already started. The sound module calls it before its own set-up.
int SoundOut_Initialize();
// Starts the sound thread when the machine has more than one logical processor; 0.
int SoundOut_StartThread();
// Stops the sound thread, if one runs, pumping messages while it ends; 0.
int SoundOut_StopThread();
// Ends the active back end; 0.
int SoundOut_Terminate();
// 1 while an output runs; every public sound call refuses to work while it is 0.
int SoundOut_IsStarted();
// 1 while a sound thread runs the services.
int SoundOut_HasSoundThread();

// The WASAPI back end: 0, or -1 after marking WASAPI unusable and clearing the self-mixing flag.
int SoundOut_Wasapi_Initialize();
// Safe when nothing is open; 0.
int SoundOut_Wasapi_Terminate();
// 1 once the notification client saw a new default render device; the flag is cleared.
int SoundOut_TakeDeviceChanged();
// Ends WASAPI and starts it on the new default device. A failed restart keeps the library
// mixing into nothing (buffers and calls go on silently) and keeps watching for the next change.
int SoundOut_Wasapi_Restart();

// The window procedure routes MM_MCINOTIFY here; the library has no MIDI output, so nothing.
int SoundOut_HandleMidiNotify(void* window, unsigned long long wParam, long long lParam);

// An output of the caller's own in place of the machine's audio device: `start` sets up the
// mixer for it and gives its format (0, or -1 when it cannot run), `end` closes it. While it runs
// the library mixes only when the caller pulls frames (no device, no play or sound thread). Null,
// the default: WASAPI, else DirectSound.
struct SoundOutputDevice {
  int (*start)(SoundMixFormat* format);
  void (*end)();
};
extern const SoundOutputDevice* g_SoundOutputDevice;

// Test hooks.
// The pump the thread stop runs while waiting; null returns to System_ProcessMessages.
void SoundOut_SetPumpForTest(int (*pump)());
// Clears the process-wide WASAPI-unusable flag so a later start tries WASAPI again.
void SoundOut_ResetWasapiUnusableForTest();
int SoundOut_IsWasapiUnusable();

}  // namespace DiVod
