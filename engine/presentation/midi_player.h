#pragma once

// MIDI music through the outside MIDI player library, GuruGuruSMF4.dll, loaded at start-up
// from the program's folder and called through entry points found by name. The library is
// not part of this program: without it (or without one of its entry points) the calls are
// skipped and MIDI BGM entries stay silent; audio entries are unaffected.
//
// The engine relies on no result of the library. What it relies on: a list item added from
// memory keeps a copy of the data and stays valid until deleted or cleared; Play replaces the
// playing song and starts at the given position; Stop(0) ends it at once; the master volume
// takes the integers the engine passes (-12 for a full BGM down to -125 at silence);
// Pause silences and Restart resumes.

#include <cstdint>
#include <string>

// The library's entry points as this program calls them. Every one may be null.
struct MidiPlayerApi {
  void* module = nullptr;  // the loaded library (HMODULE), null when not loaded
  int32_t(__stdcall* GGS4OpenDevice)(int32_t deviceId, void* window) = nullptr;
  int32_t(__stdcall* GGS4Play)(int32_t option, int32_t listNumber, int32_t startMs, int32_t fadeInMs,
                               int32_t keyShift) = nullptr;
  int32_t(__stdcall* GGS4Stop)(int32_t fadeOutMs) = nullptr;
  int32_t(__stdcall* GGS4Pause)() = nullptr;
  int32_t(__stdcall* GGS4Restart)() = nullptr;
  void(__stdcall* GGS4SetMasterTempo)(float tempo) = nullptr;
  void(__stdcall* GGS4SetMasterVolume)(int32_t volume) = nullptr;
  // Fills a record of size bytes (20 here): the play position in milliseconds at byte 8.
  int32_t(__stdcall* GGS4GetPlayerStatus)(void* status, int32_t size) = nullptr;
  int32_t(__stdcall* GGS4AddListFromMemory)(const void* data, int32_t size, int32_t option,
                                            int32_t listNumber) = nullptr;
  int32_t(__stdcall* GGS4DeleteListItem)(int32_t listNumber) = nullptr;
  void(__stdcall* GGS4ClearList)() = nullptr;
  // Fills a record of size bytes (36 here) for a list item: the song length in milliseconds
  // at byte 4.
  int32_t(__stdcall* GGS4GetSmfInformation)(void* information, int32_t size, int32_t listNumber) = nullptr;
  // 1, or 0 once the library was wanted and could not be loaded.
  int32_t MidiAvailable = 1;
};

extern MidiPlayerApi GameMidiPlayer;

inline constexpr wchar_t kMidiPlayerLibraryName[] = L"GuruGuruSMF4.dll";
// Records the library fills for the two reads.
inline constexpr int32_t kMidiPlayerStatusSize = 20;
inline constexpr int32_t kMidiSmfInformationSize = 36;

// Loads the library from folder (ending with a separator) when it is not loaded yet and looks
// up its nineteen entry points; the twelve this program calls are kept. False (and
// MidiAvailable 0) when the library cannot be loaded; the caller tells the player.
bool LoadMidiPlayerLibrary(const std::wstring& folder);
// Forgets the entry points and frees the library (MidiAvailable back to 1).
void UnloadMidiPlayerLibrary();

// The one MIDI player: a stateless object made on first use that makes every call of the
// library, each skipped when its entry point is missing.
class MidiPlayer {
 public:
  void OpenDevice(int32_t deviceId);
  void AddListFromMemory(const void* data, int32_t size, int32_t listNumber);
  void DeleteListItem(int32_t listNumber);
  void Play(int32_t listNumber, int32_t startMs, int32_t keyShift);
  void Stop();
  void Pause();
  void Restart();
  void SetMasterTempo(float tempo);
  void SetMasterVolume(int32_t volume);
  void ClearList();
  // The playing song's position and a list item's length in milliseconds; 0 without the library.
  int32_t PlayPositionMs();
  int32_t SongLengthMs(int32_t listNumber);
};

MidiPlayer& EnsureMidiPlayer();
// Empties the library's list (shutdown).
void MidiClearList();
