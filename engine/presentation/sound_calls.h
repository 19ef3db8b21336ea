#pragma once

// The sound manager's calls as the map and the scene make them, through replaceable functions so
// that their tests can record them. By default they go to the SoundManager.

#include <cstdint>
#include <string>

// RegisterSoundFiles: no file registered, or the playing sound of the kind was updated instead.
inline constexpr int32_t kSoundNotRegistered = -10;

struct SoundCallServices {
  // Plays entry number of kind (-1 with BGM or BGS stops that kind); fadeOrWait in frames.
  void (*play)(int32_t kind, int32_t number, int32_t fadeOrWait, int32_t startMs, int32_t seId) = nullptr;
  // Registers the files named by text; the last entry registered or kSoundNotRegistered, and the
  // volume given with the text through volumeOut.
  int32_t (*registerFiles)(int32_t kind, int32_t fade, int32_t option, int32_t volume, int32_t tempo,
                           int32_t position, const std::string& text, int32_t& volumeOut) = nullptr;
  // Moves the BGM (0) or BGS (1) volume from its current value to target over frames.
  void (*volumeChange)(int32_t channel, int32_t frames, int32_t target) = nullptr;
  // Loads entry number of kind ahead of its first play.
  void (*preload)(int32_t kind, int32_t number) = nullptr;
  // Releases the sound of one entry; releases every loaded sound that is not playing.
  void (*releaseEntry)(int32_t kind, int32_t number) = nullptr;
  void (*releaseUnused)() = nullptr;
};

// Installs services (null members take the defaults); returns the previous ones.
SoundCallServices SetSoundCallServices(const SoundCallServices& services);

void PlayGameSound(int32_t kind, int32_t number, int32_t fadeOrWait, int32_t startMs, int32_t seId);
int32_t RegisterSoundFiles(int32_t kind, int32_t fade, int32_t option, int32_t volume, int32_t tempo,
                           int32_t position, const std::string& text, int32_t& volumeOut);
void StartSoundVolumeChange(int32_t channel, int32_t frames, int32_t target);
void PreloadGameSound(int32_t kind, int32_t number);
void ReleaseGameSound(int32_t kind, int32_t number);
void ReleaseUnusedGameSounds();

// Serves the sound members of the system variables (volumes and tempos of the BGM and BGS
// channels) from the SoundManager, keeping the other members as they are.
void InstallSoundVariableServices();
