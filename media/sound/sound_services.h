#pragma once

// The periodic services that keep sounds going: run by the sound thread every 10 ms and, from
// the message pump, once per frame. Each returns 0, or -1 when the sound output is not started.
namespace DiVod {

int Sound_ProcessStreams();
int Sound_ProcessBufferCycles();
int Sound_PrunePlayList();
int SoftSound_ProcessPlayers();
// Restarts WASAPI on the new default device once the notification client reported one; 0.
int Sound_ProcessDeviceChange();

// The sound thread's pass: the Sound-type services under the Sound type lock, then the soft-sound
// players under the SoftSound type lock, never both locks at once.
void Sound_RunThreadServices();
// The pump's pass: device change, streams and play list; without a sound thread also the
// thread's services.
int Sound_RunFrameServices();

// The four services the thread's and the pump's passes run, by default the functions above.
struct SoundServiceTable {
  int (*processStreams)();
  int (*processBufferCycles)();
  int (*prunePlayList)();
  int (*processSoftSoundPlayers)();
};
extern SoundServiceTable g_SoundServices;

}  // namespace DiVod
