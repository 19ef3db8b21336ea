// Sounds given by file name at run time: the sound command's file-name mode and a map's own
// BGM and BGS turn the file into the System Database entry of one of ten registration slots
// that follow the game's own rows of the kind, used in a ring.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/interpreter_services.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/presentation/midi_player.h"
#include "engine/presentation/sound_calls.h"
#include "engine/presentation/sound_library.h"
#include "engine/presentation/sound_manager.h"
#include "engine/state/error_report.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "engine/data/engine_utilities.h"

namespace {

constexpr char kResetText[] = "INITIALIZE";

// A decimal number as the registration lines give it (blanks and tabs may stand before it).
int32_t ReadLineNumber(const std::string& line) { return ReadLeadingDecimal(line, kBlanksSpaceTab); }

void WriteEntryInt(int32_t type, int32_t row, int32_t item, int32_t value) {
  // Only an item the type declares as an integer item is written.
  if (int32_t* cell = SystemDatabase.GetDatabaseIntAddress(type, row, item)) *cell = value;
}

int32_t MasterVolume(int32_t kind) {
  return GameSystemState.variables[static_cast<size_t>(kSysBgmVolumeCorrection + kind)];
}

int32_t ScaledFrequency(int32_t base, int32_t percent) {
  return SaturateToInt32(int64_t{base} * percent / 100);
}

bool ContainsImageExtension(const std::string& path) {
  for (const char* extension : {".png", ".PNG", ".jpg", ".JPG"}) {
    if (path.find(extension) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int32_t SoundManager::RegisterSoundFiles(int32_t kind, int32_t fade, int32_t item3, int32_t volume, int32_t tempo,
                                         int32_t startMs, const std::string& text) {
  if (kind < 0 || kind >= kSoundKindCount) return -1;
  if (text == kResetText) {
    PlaySound(kSoundKindBgm, -1, 0, 0, -1);
    PlaySound(kSoundKindBgs, -1, 0, 0, -1);
    ResetSoundTables();
    return kSoundNotRegistered;
  }
  const int32_t type = kind + 1;
  int32_t& ring = GameRuntimeState.RegistrationSlot[static_cast<size_t>(kind)];
  ring = std::clamp(ring, 0, kSoundRegistrationRows - 1);
  const int32_t first = GameRuntimeState.SoundEntryCount[static_cast<size_t>(kind)];
  const int32_t slot = first + ring;
  if (SystemDatabase.HasType(type) && SystemDatabase.GetDatabaseDataCount(type) <= slot) {
    SystemDatabase.ResizeDatabaseData(type, slot + 1);
  }

  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (c != '\r') cleaned += c;
  }
  if (cleaned.empty()) return -1;
  const size_t firstBreak = cleaned.find('\n');
  if (firstBreak != std::string::npos && firstBreak <= 1) return -1;

  // Line 1 the file name; lines 2 and 3 volume and tempo; the rest of the text item 3.
  std::vector<std::string> lines;
  size_t start = 0;
  while (lines.size() < 3) {
    const size_t end = cleaned.find('\n', start);
    if (end == std::string::npos) break;
    lines.push_back(cleaned.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(cleaned.substr(start));
  const std::string name = lines[0];
  if (lines.size() > 1) volume = ReadLineNumber(lines[1]);
  if (lines.size() > 2) tempo = ReadLineNumber(lines[2]);
  if (lines.size() > 3) item3 = ReadLineNumber(lines[3]);
  GameRuntimeState.lastRegisteredVolume = volume;

  const std::string path = "Data/" + name;
  SoundLibrary& library = CurrentSoundLibrary();
  if (startMs != 0) {
    // A start position loads the file afresh, the playing BGS's too: its new entry is then
    // registered and played from that position. The playing BGM is kept (deleting it would cut
    // the music); its registration updates it and jumps to the position instead.
    for (std::map<std::string, int32_t>* files : {&MusicFileMap, &SeFileMap}) {
      auto found = files->find(path);
      if (found == files->end()) continue;
      const int32_t loaded = found->second;
      if (files == &MusicFileMap && loaded == bgmCurrentHandle) continue;
      library.Delete(loaded);
      files->erase(found);
      // The deleted sound no longer plays as the BGS.
      if (loaded == bgsCurrentHandle) bgsCurrentHandle = 0;
      if (loaded == bgsPreviousHandle) bgsPreviousHandle = 0;
    }
  }
  LoadSoundFile(kind, slot, name);
  std::map<std::string, int32_t>& files = SoundFileMapOf(kind);
  const auto loaded = files.find(path);
  const int32_t handle = loaded == files.end() ? 0 : loaded->second;

  if (kind == kSoundKindSe) {
    const int32_t replaced = EntryHandle(kind, slot);
    if (replaced != 0 && library.IsPlaying(replaced) == 1 &&
        std::find(replacedPlayingEffects.begin(), replacedPlayingEffects.end(), replaced) ==
            replacedPlayingEffects.end()) {
      replacedPlayingEffects.push_back(replaced);
    }
    entryTables[kind][slot] = handle;
    SystemDatabase.WriteDatabaseString(type, slot, 0, name);
    WriteEntryInt(type, slot, 1, volume);
    WriteEntryInt(type, slot, 2, tempo);
  } else {
    bool updatesPlaying = false;
    if (kind == kSoundKindBgm) {
      updatesPlaying = currentBgmIsMidi != 0 ? ResumeFileName(kind) == name
                                             : handle != 0 && handle == bgmCurrentHandle;
    } else {
      // A missing file (handle 0) while no BGS plays finds the current handle 0 too: it counts as
      // an update, and the slot is left as it was.
      updatesPlaying = handle == bgsCurrentHandle;
    }
    if (updatesPlaying) {
      UpdatePlayingSound(kind, fade, volume, tempo, startMs);
      return kSoundNotRegistered;
    }
    entryTables[kind][slot] = handle;
    SystemDatabase.WriteDatabaseString(type, slot, 0, name);
    WriteEntryInt(type, slot, 1, volume);
    WriteEntryInt(type, slot, 2, tempo);
    WriteEntryInt(type, slot, 3, item3);
  }

  // Only the latest registration of a kind keeps its file name in the database.
  SystemDatabase.WriteDatabaseString(type, first + (ring + kSoundRegistrationRows - 1) % kSoundRegistrationRows, 0,
                                     std::string());
  ring = (ring + 1) % kSoundRegistrationRows;
  return slot;
}

void SoundManager::StartVolumeChange(int32_t kind, int32_t frames, int32_t target) {
  if (kind != kSoundKindBgm && kind != kSoundKindBgs) return;
  const bool bgm = kind == kSoundKindBgm;
  const int32_t length = std::max(1, frames);
  int32_t& present = bgm ? bgmTargetVolume : bgsTargetVolume;
  (bgm ? bgmFadeInStartVolume : bgsFadeInStartVolume) = present;
  (bgm ? bgmFadeOutStartVolume : bgsFadeOutStartVolume) = present;
  (bgm ? bgmFadeCounter : bgsFadeCounter) = length;
  (bgm ? bgmFadeLength : bgsFadeLength) = length;
  present = target;
}

void SoundManager::SetChannelTempo(int32_t kind, int32_t tempo) {
  if (kind != kSoundKindBgm && kind != kSoundKindBgs) return;
  const bool bgm = kind == kSoundKindBgm;
  (bgm ? bgmTempo : bgsTempo) = tempo;
  if (bgm && currentBgmIsMidi != 0) {
    EnsureMidiPlayer().SetMasterTempo(static_cast<float>(tempo * 0.01));
    return;
  }
  const int32_t handle = bgm ? bgmCurrentHandle : bgsCurrentHandle;
  if (handle != 0) CurrentSoundLibrary().SetFrequency(ScaledFrequency(baseFrequencies[handle], tempo), handle);
}

void SoundManager::UpdatePlayingSound(int32_t kind, int32_t fade, int32_t volume, int32_t tempo, int32_t startMs) {
  const bool bgm = kind == kSoundKindBgm;
  StartVolumeChange(kind, fade + 1, static_cast<int32_t>(int64_t{volume} * MasterVolume(kind) / 100));
  // The MIDI song takes its tempo before a restart, an audio sound its frequency after one.
  if (bgm && currentBgmIsMidi != 0) {
    SetChannelTempo(kind, tempo);
    if (startMs != 0) {
      EnsureMidiPlayer().Stop();
      EnsureMidiPlayer().Play(midiListNumber, startMs, 0);
    }
  } else {
    if (bgm && startMs != 0) {
      SoundLibrary& library = CurrentSoundLibrary();
      library.Stop(bgmCurrentHandle);
      library.SetPositionMs(startMs, bgmCurrentHandle);
      library.Play(bgmCurrentHandle, kSoundPlayLoop, 0);
    }
    SetChannelTempo(kind, tempo);
  }
  ResumeValues(kind)[kResumeVolume] = bgm ? bgmTargetVolume : bgsTargetVolume;
  ResumeValues(kind)[kResumeTempo] = tempo;
}

void SoundManager::LoadSoundFile(int32_t kind, int32_t slot, const std::string& name) {
  const std::string path = "Data/" + name;
  const bool midiName = SoundNameEndsWith(path, ".mid") || SoundNameEndsWith(path, ".MID");
  bool midiSlot = false;
  bool skipMapCheck = false;
  if (kind == kSoundKindBgm) {
    if (slot >= 0 && static_cast<size_t>(slot) >= midiFlags.size()) midiFlags.resize(static_cast<size_t>(slot) + 1, 0);
    if (slot >= 0) midiFlags[static_cast<size_t>(slot)] = midiName ? 1 : 0;
    midiSlot = midiName;
    skipMapCheck = midiName;
  } else if (kind == kSoundKindBgs) {
    skipMapCheck = midiName;
  }
  std::map<std::string, int32_t>& files = SoundFileMapOf(kind);
  if (!skipMapCheck && files.count(path) != 0) return;
  if (ContainsImageExtension(path)) {
    ShowErrorBox(GetMessageText(L"音声ファイル読み込みエラー\u3000強制終了の可能性があります"),
                 FormatText(GetMessageText(L"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), path.c_str()),
                 InterpreterLocationText());
  }
  std::vector<uint8_t> bytes;
  if (!ReadSoundFile(path, bytes)) {
    ShowErrorBox(GetMessageText(L"音声ファイル読み込みエラー"),
                 FormatText(GetMessageText(L"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), path.c_str()), "");
    return;
  }
  SoundLibrary& library = CurrentSoundLibrary();
  const bool looping = kind != kSoundKindSe;
  library.SetIgnoreLoopTags(looping ? 0 : 1);
  library.SetStorageType(looping ? 2 : 0);
  const int32_t size = static_cast<int32_t>(std::min<size_t>(bytes.size(), std::numeric_limits<int32_t>::max()));
  if (midiSlot) {
    EnsureMidiPlayer().AddListFromMemory(bytes.data(), size, slot + 1);
    return;
  }
  if (kind == kSoundKindBgm) EnsureMidiPlayer().DeleteListItem(slot + 1);
  const int32_t handle = library.Load(bytes.data(), static_cast<int64_t>(bytes.size()), 3, -1);
  if (handle == -1) return;
  files[path] = handle;
  baseFrequencies[handle] = library.GetFrequency(handle);
  if (kind == kSoundKindBgm) ReadOggLoopTags(handle, bytes);
}
