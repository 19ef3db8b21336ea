#pragma once

// The sound manager as the map sees it: playing a registered BGM, BGS or SE entry, registering
// sound files named by text, and the BGM and BGS volume changes. Stand-in until the sound
// manager is built: nothing is played; every call is recorded in order, registrations answer
// from a queue a test may fill (else -10, nothing registered), and a volume change jumps to its
// target.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

inline constexpr int32_t kSoundKindBgm = 0;
inline constexpr int32_t kSoundKindBgs = 1;
inline constexpr int32_t kSoundKindSe = 2;
// RegisterSoundFiles: no file registered, or the playing sound of the kind was updated instead.
inline constexpr int32_t kSoundNotRegistered = -10;

enum class SoundCallKind { Play, Register, VolumeChange };

// One recorded call; the meaning of values follows the call's argument order.
struct SoundCall {
  SoundCallKind kind = SoundCallKind::Play;
  std::vector<int32_t> values;
  std::string text;

  bool operator==(const SoundCall& other) const {
    return kind == other.kind && values == other.values && text == other.text;
  }
};

// The answer of one registration: the entry number and the volume it leaves for the caller.
struct SoundRegistration {
  int32_t result = kSoundNotRegistered;
  int32_t volume = 100;
};

struct SoundManager {
  // Current BGM and BGS volumes in percent.
  std::array<int32_t, 2> currentVolumes{100, 100};
  std::vector<SoundCall> calls;
  std::deque<SoundRegistration> pendingRegistrations;
};

extern SoundManager GameSoundManager;

// Plays entry number of kind (-1 with BGM or BGS stops that kind); fadeOrWait in frames.
void PlaySound(int32_t kind, int32_t number, int32_t fadeOrWait, int32_t option, int32_t position);
// Registers the files named by text; returns the last entry registered or kSoundNotRegistered,
// and the volume given with the text through volume.
int32_t RegisterSoundFiles(int32_t kind, int32_t fade, int32_t option, int32_t volume, int32_t tempo,
                           int32_t position, const std::string& text, int32_t& volumeOut);
// Moves the BGM (0) or BGS (1) volume from its current value to target over frames.
void StartSoundVolumeChange(int32_t channel, int32_t frames, int32_t target);
