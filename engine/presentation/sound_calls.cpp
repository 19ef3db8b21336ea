/*
 * Passes sound requests to GameSoundManager through a table of function pointers that can be
 * replaced. Each public play, register, volume, preload and release function forwards to one
 * member of the table held by Services(), whose defaults adapt the manager's methods to those
 * signatures. The volume and tempo setters for the system variables go into a separate table and
 * call the manager directly, past the replaceable one.
 */
#include "engine/presentation/sound_calls.h"

#include "engine/interpreter/system_variables.h"
#include "engine/presentation/sound_manager.h"
#include "engine/state/runtime_state.h"

namespace {

void PlayThroughManager(int32_t kind, int32_t number, int32_t fadeOrWait, int32_t startMs, int32_t seId) {
  GameSoundManager.PlaySound(kind, number, fadeOrWait, startMs, seId);
}

int32_t RegisterThroughManager(int32_t kind, int32_t fade, int32_t item3, int32_t volume, int32_t tempo,
                               int32_t startMs, const std::string& text, int32_t& volumeOut) {
  const int32_t result = GameSoundManager.RegisterSoundFiles(kind, fade, item3, volume, tempo, startMs, text);
  // Read only after the registration, so that a volume it leaves in the runtime state is the one
  // handed back.
  volumeOut = GameRuntimeState.lastRegisteredVolume;
  return result;
}

void ChangeVolumeThroughManager(int32_t channel, int32_t frames, int32_t target) {
  GameSoundManager.StartVolumeChange(channel, frames, target);
}

void PreloadThroughManager(int32_t kind, int32_t number) { GameSoundManager.LoadSoundFromSystemDb(kind, number); }
void ReleaseThroughManager(int32_t kind, int32_t number) { GameSoundManager.ReleaseSoundEntry(kind, number); }
void ReleaseUnusedThroughManager() { GameSoundManager.ReleaseSoundHandles(false); }

// System variables 95 to 101: the new value is reached at the next update.
void SetChannelVolume(int32_t channel, int32_t percent) { GameSoundManager.StartVolumeChange(channel, 1, percent); }
void SetChannelTempo(int32_t channel, int32_t percent) { GameSoundManager.SetChannelTempo(channel, percent); }

SoundCallServices WithDefaults(SoundCallServices services) {
  if (services.play == nullptr) services.play = PlayThroughManager;
  if (services.registerFiles == nullptr) services.registerFiles = RegisterThroughManager;
  if (services.volumeChange == nullptr) services.volumeChange = ChangeVolumeThroughManager;
  if (services.preload == nullptr) services.preload = PreloadThroughManager;
  if (services.releaseEntry == nullptr) services.releaseEntry = ReleaseThroughManager;
  if (services.releaseUnused == nullptr) services.releaseUnused = ReleaseUnusedThroughManager;
  return services;
}

SoundCallServices& Services() {
  // A local static is built on the first call, so the table is ready even if a static initialiser
  // elsewhere asks for a sound.
  static SoundCallServices services = WithDefaults({});
  return services;
}

}  // namespace

SoundCallServices SetSoundCallServices(const SoundCallServices& services) {
  // A copy, not a reference: the next line overwrites the table that Services() refers to.
  const SoundCallServices previous = Services();
  // A null member means the default and not the function installed before, so a partly filled
  // table resets what it leaves out.
  Services() = WithDefaults(services);
  return previous;
}

void PlayGameSound(int32_t kind, int32_t number, int32_t fadeOrWait, int32_t startMs, int32_t seId) {
  Services().play(kind, number, fadeOrWait, startMs, seId);
}

int32_t RegisterSoundFiles(int32_t kind, int32_t fade, int32_t option, int32_t volume, int32_t tempo,
                           int32_t position, const std::string& text, int32_t& volumeOut) {
  return Services().registerFiles(kind, fade, option, volume, tempo, position, text, volumeOut);
}

void StartSoundVolumeChange(int32_t channel, int32_t frames, int32_t target) {
  Services().volumeChange(channel, frames, target);
}

void PreloadGameSound(int32_t kind, int32_t number) { Services().preload(kind, number); }
void ReleaseGameSound(int32_t kind, int32_t number) { Services().releaseEntry(kind, number); }
void ReleaseUnusedGameSounds() { Services().releaseUnused(); }

void InstallSoundVariableServices() {
  SystemVariableServices services = GetSystemVariableServices();
  // Target and current volume take the same function, so a write to either starts the same
  // one-frame change.
  services.setChannelTargetVolume = SetChannelVolume;
  services.setChannelCurrentVolume = SetChannelVolume;
  services.setChannelTempo = SetChannelTempo;
  SetSystemVariableServices(services);
}
