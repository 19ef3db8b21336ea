#include "engine/presentation/sound_manager.h"

SoundManager GameSoundManager;

void PlaySound(int32_t kind, int32_t number, int32_t fadeOrWait, int32_t option, int32_t position) {
  GameSoundManager.calls.push_back({SoundCallKind::Play, {kind, number, fadeOrWait, option, position}, {}});
}

int32_t RegisterSoundFiles(int32_t kind, int32_t fade, int32_t option, int32_t volume, int32_t tempo,
                           int32_t position, const std::string& text, int32_t& volumeOut) {
  SoundManager& manager = GameSoundManager;
  manager.calls.push_back({SoundCallKind::Register, {kind, fade, option, volume, tempo, position}, text});
  SoundRegistration answer;
  answer.volume = volume;
  if (!manager.pendingRegistrations.empty()) {
    answer = manager.pendingRegistrations.front();
    manager.pendingRegistrations.pop_front();
  }
  volumeOut = answer.volume;
  return answer.result;
}

void StartSoundVolumeChange(int32_t channel, int32_t frames, int32_t target) {
  SoundManager& manager = GameSoundManager;
  if (channel < 0 || channel > 1) return;
  const auto index = static_cast<size_t>(channel);
  manager.calls.push_back(
      {SoundCallKind::VolumeChange, {channel, manager.currentVolumes[index], frames, target}, {}});
  manager.currentVolumes[index] = target;
}
