/*
 * Routes the engine's sound calls to the DiVod media library through a replaceable object. One
 * forwarding instance lives here, and a file-level pointer selects it until SetSoundLibrary
 * installs another. Callers reach the selected object through CurrentSoundLibrary, so a
 * replacement takes effect from their next lookup; a reference fetched earlier still leads to the
 * old one.
 */
#include "engine/presentation/sound_library.h"

#include "media/base/handle.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_load.h"
#include "media/sound/sound_playback.h"

namespace {

class MediaSoundLibrary final : public SoundLibrary {
 public:
  int SetIgnoreLoopTags(int flag) override { return DiVod::Sound_SetIgnoreLoopTags(flag); }
  int SetStorageType(int type) override { return DiVod::Sound_SetStorageType(type); }
  int Load(const void* image, int64_t size, int bufferCount, int unionHandle) override {
    return DiVod::Sound_Load(image, size, bufferCount, unionHandle);
  }
  int Duplicate(int handle, int bufferCount) override { return DiVod::Sound_Duplicate(handle, bufferCount); }
  // Deletion uses the general handle call, the same one ReadSoundFile closes its file with.
  int Delete(int handle) override { return DiVod::Handle_Delete(handle); }
  int DeleteAll() override { return DiVod::Sound_DeleteAll(); }
  int Play(int handle, int playType, int fromTop) override {
    return DiVod::Sound_Play(handle, playType, fromTop);
  }
  int Stop(int handle) override { return DiVod::Sound_Stop(handle); }
  int IsPlaying(int handle) override { return DiVod::Sound_IsPlaying(handle); }
  int SetVolume(int volume, int handle) override { return DiVod::Sound_SetVolume(volume, handle); }
  int GetFrequency(int handle) override { return DiVod::Sound_GetFrequency(handle); }
  int SetFrequency(int frequency, int handle) override {
    return DiVod::Sound_SetFrequency(frequency, handle);
  }
  int SetPositionMs(int64_t ms, int handle) override { return DiVod::Sound_SetPositionMs(ms, handle); }
  int SetLoopPointMs(int64_t ms, int handle) override { return DiVod::Sound_SetLoopPointMs(ms, handle); }
  int SetLoopPointSamples(int64_t samples, int handle) override {
    return DiVod::Sound_SetLoopPointSamples(samples, handle);
  }
  int SetLoopStartSamples(int64_t samples, int handle) override {
    return DiVod::Sound_SetLoopStartSamples(samples, handle);
  }
};

MediaSoundLibrary mediaSoundLibrary;
// Initialised with a static address, so it is already set when constructors of other global
// objects run.
SoundLibrary* currentSoundLibrary = &mediaSoundLibrary;

}  // namespace

SoundLibrary& CurrentSoundLibrary() { return *currentSoundLibrary; }

SoundLibrary* SetSoundLibrary(SoundLibrary* library) {
  SoundLibrary* previous = currentSoundLibrary;
  // The pointer is not owned: an installed library must live until it is replaced, and
  // GameSoundManager's destructor may still call it at exit.
  currentSoundLibrary = library != nullptr ? library : &mediaSoundLibrary;
  return previous;
}
