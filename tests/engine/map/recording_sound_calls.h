#pragma once

// Records the sound calls the map makes, in order; registrations answer from a queue a test
// fills (else nothing registered), and a volume change jumps to its target.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/presentation/sound_calls.h"

namespace MapTest {

enum class SoundCallKind { Play, Register, VolumeChange, Preload, Release, ReleaseUnused };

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

struct RecordedSoundCalls {
  std::array<int32_t, 2> currentVolumes{100, 100};
  std::vector<SoundCall> calls;
  std::deque<SoundRegistration> pendingRegistrations;
};

inline RecordedSoundCalls& SoundRecorder() {
  static RecordedSoundCalls recorder;
  return recorder;
}

inline SoundCallServices RecordingSoundCalls() {
  SoundCallServices services;
  services.play = [](int32_t kind, int32_t number, int32_t fadeOrWait, int32_t startMs, int32_t seId) {
    SoundRecorder().calls.push_back({SoundCallKind::Play, {kind, number, fadeOrWait, startMs, seId}, {}});
  };
  services.registerFiles = [](int32_t kind, int32_t fade, int32_t option, int32_t volume, int32_t tempo,
                              int32_t position, const std::string& text, int32_t& volumeOut) {
    RecordedSoundCalls& recorder = SoundRecorder();
    recorder.calls.push_back({SoundCallKind::Register, {kind, fade, option, volume, tempo, position}, text});
    SoundRegistration answer;
    answer.volume = volume;
    if (!recorder.pendingRegistrations.empty()) {
      answer = recorder.pendingRegistrations.front();
      recorder.pendingRegistrations.pop_front();
    }
    volumeOut = answer.volume;
    return answer.result;
  };
  services.volumeChange = [](int32_t channel, int32_t frames, int32_t target) {
    RecordedSoundCalls& recorder = SoundRecorder();
    if (channel < 0 || channel > 1) return;
    const auto index = static_cast<size_t>(channel);
    recorder.calls.push_back({SoundCallKind::VolumeChange, {channel, recorder.currentVolumes[index], frames, target}, {}});
    recorder.currentVolumes[index] = target;
  };
  services.preload = [](int32_t kind, int32_t number) {
    SoundRecorder().calls.push_back({SoundCallKind::Preload, {kind, number}, {}});
  };
  services.releaseEntry = [](int32_t kind, int32_t number) {
    SoundRecorder().calls.push_back({SoundCallKind::Release, {kind, number}, {}});
  };
  services.releaseUnused = [] { SoundRecorder().calls.push_back({SoundCallKind::ReleaseUnused, {}, {}}); };
  return services;
}

}  // namespace MapTest
