#pragma once

// The engine's music and sound-effect control: the entry tables of BGM (kind 0), BGS (1) and
// SE (2), System Database types 1 to 3, loaded on demand into the media library's Sound handles,
// with the fades of the two looping kinds and the list of pending sound effects.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// <windows.h> names the system's own sound call PlaySound; the manager's member is meant here.
#undef PlaySound

inline constexpr int32_t kSoundKindBgm = 0;
inline constexpr int32_t kSoundKindBgs = 1;
inline constexpr int32_t kSoundKindSe = 2;
inline constexpr int32_t kSoundKindCount = 3;
// Rows past the game's own entries of each kind that are kept for run-time registrations.
inline constexpr int32_t kSoundRegistrationRows = 10;

struct PendingSoundEffect {
  int32_t handle = 0;  // -1: a timed stop of the group
  int32_t delay = 0;   // frames: > 0 waiting, 0 start now, -1 started
  int32_t id = 0;      // stop group
};

class SoundManager {
 public:
  SoundManager();
  SoundManager(const SoundManager&) = default;
  SoundManager& operator=(const SoundManager&) = default;
  ~SoundManager();
  // Deletes the library's sounds and forgets their files now, while the library runs; the
  // process-wide manager's destructor then has nothing left to delete.
  void ReleaseLibrarySounds();

  std::array<std::map<int32_t, int32_t>, kSoundKindCount> entryTables;
  std::map<int32_t, int32_t> baseFrequencies;
  std::map<int32_t, int64_t> loopPoints;
  std::map<int32_t, int64_t> loopStartPositions;
  int32_t bgmPreviousHandle = 0;
  int32_t bgmCurrentHandle = 0;
  int32_t bgsPreviousHandle = 0;
  int32_t bgsCurrentHandle = 0;
  int32_t bgmFadeCounter = -1;
  int32_t bgsFadeCounter = -1;
  int32_t bgmFadeLength = -1;
  int32_t bgsFadeLength = -1;
  int32_t bgmTargetVolume = 100;
  int32_t bgsTargetVolume = 100;
  int32_t bgmTempo = 100;
  int32_t bgsTempo = 100;
  int32_t bgmFadeOutStartVolume = 0;
  int32_t bgsFadeOutStartVolume = 0;
  int32_t bgmFadeInStartVolume = 0;
  int32_t bgsFadeInStartVolume = 0;
  std::vector<PendingSoundEffect> pendingEffects;
  std::vector<int32_t> midiFlags;
  uint8_t currentBgmIsMidi = 0;
  uint8_t previousBgmIsMidi = 0;
  uint8_t scanned = 0;
  int32_t midiListNumber = 0;
  std::vector<int32_t> replacedPlayingEffects;
  double volumeFactor = 2.5;

  // The play and stop command of all three kinds; index -1 (or 65535) stops. fade is the fade
  // length in frames for BGM and BGS and the delay for SE; seId 0 plays the entry's own sound,
  // any other a duplicate in that stop group.
  void PlaySound(int32_t kind, int32_t index, int32_t fade, int32_t startMs, int32_t seId);
  // -1: every group.
  void StopSoundEffects(int32_t id);
  void PlaySystemSe(int32_t index);
  // Once a frame: the BGM and BGS fades and the pending sound effects.
  void UpdateSoundFades();

  // Entry loading and release.
  void SizeSoundTables();
  void ScanSoundEntries();
  bool LoadSoundFromSystemDb(int32_t kind, int32_t index);
  void ReadOggLoopTags(int32_t handle, const std::vector<uint8_t>& image);
  bool ReleaseSoundEntry(int32_t kind, int32_t index);
  void ReleaseSoundByHandle(int32_t kind, int32_t handle);
  bool ReleaseSoundHandles(bool all);
  bool ResetSoundTables();

  // Run-time registration: the file named by text becomes the entry of the kind's next
  // registration slot. The slot number; -1 when the text is refused; kSoundNotRegistered
  // (-10) when nothing more is to be done ("INITIALIZE", or the playing sound was updated).
  int32_t RegisterSoundFiles(int32_t kind, int32_t fade, int32_t item3, int32_t volume, int32_t tempo,
                             int32_t startMs, const std::string& text);
  // Loads "Data/" + name into the kind's file map (a MIDI BGM into the MIDI player's list).
  void LoadSoundFile(int32_t kind, int32_t slot, const std::string& name);

  // Moves the BGM (0) or BGS (1) volume from its present target to target (percent scale) over
  // frames updates (at least 1).
  void StartVolumeChange(int32_t kind, int32_t frames, int32_t target);
  // The tempo of the playing BGM (0) or BGS (1) in percent: the MIDI song's master tempo, else
  // the sound's frequency from its base frequency.
  void SetChannelTempo(int32_t kind, int32_t tempo);

  // The loop of a looping entry's sound: item 3 in milliseconds, else its loop tags.
  void ApplyLoopPoints(int32_t handle, int32_t item3);

  // The handle of an entry, 0 when it is not loaded.
  int32_t EntryHandle(int32_t kind, int32_t index) const;

 private:
  // The end of a fade update: the outgoing sound goes once the counter is 0, and the counter
  // steps by the frame step, to -1 after the update at 0.
  void EndFadeStep(int32_t kind, int32_t& previousHandle, int32_t& counter);
  // A registration of the sound that plays now: its volume, tempo and position change.
  void UpdatePlayingSound(int32_t kind, int32_t fade, int32_t volume, int32_t tempo, int32_t startMs);
  // The MIDI master volume for the fade value m (percent scale less 110, times 1.27).
  void SetMidiMasterVolume(double m) const;
  // The start of a MIDI BGM entry through the MIDI player library.
  void StartMidiBgm(int32_t index, int32_t fade, int32_t startMs);
  // The incoming MIDI song's step of a fade: pause at silence, resume, then its master volume.
  void UpdateMidiFadeIn(int32_t c, int32_t length);
};

// File path -> Sound handle of sounds registered at run time: BGM and BGS share one map.
extern std::map<std::string, int32_t> MusicFileMap;
extern std::map<std::string, int32_t> SeFileMap;

extern SoundManager GameSoundManager;

// Rows of System Database type kind + 1, -1 when the database has no such type.
int32_t SoundEntryRowCount(int32_t kind);
// The file-name test of the sound tables: "ends with" looks at the positions length - 5 and
// length - 4 only, so "a.mid" and "a.midi" match and "a.Mid" does not.
bool SoundNameEndsWith(const std::string& name, const char* extension);
bool SoundNameHasMidi(const std::string& name, bool anywhere);
// The whole file at a UTF-8 path, or false when it does not open.
bool ReadSoundFile(const std::string& utf8Path, std::vector<uint8_t>& bytes);
// MusicFileMap for BGM and BGS, SeFileMap for SE.
std::map<std::string, int32_t>& SoundFileMapOf(int32_t kind);
// Item 0 of the kind's entry row, empty when there is no such row.
std::string SoundEntryFileName(int32_t kind, int32_t index);
// The resume record of the BGM (kind 0) or the BGS (kind 1) in the running system state: the
// fields of the save block that a load starts the sound again from, and that system strings
// 33, 34 and variables 95-98 read.
std::string& ResumeFileName(int32_t kind);
std::array<int32_t, 3>& ResumeValues(int32_t kind);
void SetResumeRecord(int32_t kind, const std::string& fileName, int32_t volume, int32_t tempo, int32_t item3);
