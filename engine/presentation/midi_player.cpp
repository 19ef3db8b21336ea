/*
 * Binds a MIDI library at run time and forwards playback calls to it. Loading fills one global
 * table of function pointers, and the player's methods read that table on each call, so they hold
 * no state and become no-ops while a pointer is null. Unloading resets the table, which returns
 * the methods to that condition until the next successful load.
 */
#include "engine/presentation/midi_player.h"

#include <cstring>

#include "media/base/win_api.h"

MidiPlayerApi GameMidiPlayer;

namespace {

// Every entry point of the library, in the order they are looked up. The ones this program
// does not call are looked up and dropped.
constexpr const char* kUnusedEntryPoints[] = {"GGS4CloseDevice",      "GGS4AddDlsW",          "GGS4AddDlsA",
                                              "GGS4SetMasterPitch",   "GGS4AddListFromFileW", "GGS4AddListFromFileA",
                                              "GGS4EnumList"};

template <typename Function>
void LookUp(HMODULE module, const char* name, Function& entry) {
  // A name the library does not export yields null, which is stored as it is and later makes the
  // matching method skip its call. The step through void* lets one template serve every signature.
  entry = reinterpret_cast<Function>(reinterpret_cast<void*>(DiVod::WinApi.GetProcAddress(module, name)));
}

int32_t ReadInt32At(const uint8_t* record, size_t offset) {
  int32_t value = 0;
  // Copying the bytes avoids reading an int32_t through a uint8_t buffer that may not be aligned
  // for it.
  std::memcpy(&value, record + offset, sizeof(value));
  return value;
}

}  // namespace

bool LoadMidiPlayerLibrary(const std::wstring& folder) {
  if (GameMidiPlayer.module != nullptr) return true;
  DiVod::WinApi_EnsureLoaded();
  const std::wstring path = folder + kMidiPlayerLibraryName;
  HMODULE module = DiVod::WinApi.LoadLibraryW(path.c_str());
  if (module == nullptr) {
    // The module stays null here, so a later call tries the load again.
    GameMidiPlayer.MidiAvailable = 0;
    return false;
  }
  MidiPlayerApi& api = GameMidiPlayer;
  api.module = module;
  LookUp(module, "GGS4OpenDevice", api.GGS4OpenDevice);
  LookUp(module, "GGS4Play", api.GGS4Play);
  LookUp(module, "GGS4Stop", api.GGS4Stop);
  LookUp(module, "GGS4Pause", api.GGS4Pause);
  LookUp(module, "GGS4Restart", api.GGS4Restart);
  LookUp(module, "GGS4SetMasterTempo", api.GGS4SetMasterTempo);
  LookUp(module, "GGS4SetMasterVolume", api.GGS4SetMasterVolume);
  LookUp(module, "GGS4GetPlayerStatus", api.GGS4GetPlayerStatus);
  LookUp(module, "GGS4AddListFromMemory", api.GGS4AddListFromMemory);
  LookUp(module, "GGS4DeleteListItem", api.GGS4DeleteListItem);
  LookUp(module, "GGS4ClearList", api.GGS4ClearList);
  LookUp(module, "GGS4GetSmfInformation", api.GGS4GetSmfInformation);
  for (const char* name : kUnusedEntryPoints) DiVod::WinApi.GetProcAddress(module, name);
  // Depends on the module alone: a missing entry point does not fail the load.
  api.MidiAvailable = 1;
  return true;
}

void UnloadMidiPlayerLibrary() {
  if (GameMidiPlayer.module != nullptr) DiVod::WinApi.FreeLibrary(static_cast<HMODULE>(GameMidiPlayer.module));
  // Must follow FreeLibrary, which needs the old handle. A fresh table nulls the pointers into the
  // unloaded code, so later calls are skipped instead of jumping there.
  GameMidiPlayer = MidiPlayerApi();
}

void MidiPlayer::OpenDevice(int32_t deviceId) {
  if (GameMidiPlayer.GGS4OpenDevice != nullptr) GameMidiPlayer.GGS4OpenDevice(deviceId, nullptr);
}

void MidiPlayer::AddListFromMemory(const void* data, int32_t size, int32_t listNumber) {
  if (GameMidiPlayer.GGS4AddListFromMemory != nullptr) GameMidiPlayer.GGS4AddListFromMemory(data, size, 1, listNumber);
}

void MidiPlayer::DeleteListItem(int32_t listNumber) {
  if (GameMidiPlayer.GGS4DeleteListItem != nullptr) GameMidiPlayer.GGS4DeleteListItem(listNumber);
}

void MidiPlayer::Play(int32_t listNumber, int32_t startMs, int32_t keyShift) {
  // The 0 is the fade-in time, so the song starts without a fade.
  if (GameMidiPlayer.GGS4Play != nullptr) GameMidiPlayer.GGS4Play(1, listNumber, startMs, 0, keyShift);
}

void MidiPlayer::Stop() {
  if (GameMidiPlayer.GGS4Stop != nullptr) GameMidiPlayer.GGS4Stop(0);
}

void MidiPlayer::Pause() {
  if (GameMidiPlayer.GGS4Pause != nullptr) GameMidiPlayer.GGS4Pause();
}

void MidiPlayer::Restart() {
  if (GameMidiPlayer.GGS4Restart != nullptr) GameMidiPlayer.GGS4Restart();
}

void MidiPlayer::SetMasterTempo(float tempo) {
  if (GameMidiPlayer.GGS4SetMasterTempo != nullptr) GameMidiPlayer.GGS4SetMasterTempo(tempo);
}

void MidiPlayer::SetMasterVolume(int32_t volume) {
  if (GameMidiPlayer.GGS4SetMasterVolume != nullptr) GameMidiPlayer.GGS4SetMasterVolume(volume);
}

void MidiPlayer::ClearList() {
  if (GameMidiPlayer.GGS4ClearList != nullptr) GameMidiPlayer.GGS4ClearList();
}

int32_t MidiPlayer::PlayPositionMs() {
  if (GameMidiPlayer.GGS4GetPlayerStatus == nullptr) return 0;
  // Zeroed first, so a record the library leaves unfilled reads as position 0; its returned result
  // is not checked.
  uint8_t status[kMidiPlayerStatusSize] = {};
  GameMidiPlayer.GGS4GetPlayerStatus(status, kMidiPlayerStatusSize);
  // Takes bytes 8 to 11 of the 20.
  return ReadInt32At(status, 8);
}

int32_t MidiPlayer::SongLengthMs(int32_t listNumber) {
  if (GameMidiPlayer.GGS4GetSmfInformation == nullptr) return 0;
  // Zeroed for the same reason: an unfilled record gives length 0.
  uint8_t information[kMidiSmfInformationSize] = {};
  GameMidiPlayer.GGS4GetSmfInformation(information, kMidiSmfInformationSize, listNumber);
  return ReadInt32At(information, 4);
}

MidiPlayer& EnsureMidiPlayer() {
  // Built on the first call and shared by later ones; the library need not be loaded yet.
  static MidiPlayer player;
  return player;
}

void MidiClearList() { EnsureMidiPlayer().ClearList(); }
