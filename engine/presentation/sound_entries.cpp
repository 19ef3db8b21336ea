// Loading the sound of a System Database entry on demand, the loop tags of a loaded file, the
// one-time scan of MIDI BGM entries and the release of entries no longer needed.

#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/interpreter_services.h"
#include "engine/data/text_conversion.h"
#include "engine/presentation/midi_player.h"
#include "engine/presentation/sound_library.h"
#include "engine/presentation/sound_manager.h"
#include "engine/state/error_report.h"
#include "engine/state/runtime_state.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "media/base/file_stream.h"
#include "media/base/handle.h"

namespace {

// A tag has to begin within this many bytes of the file; its digits may run on past them, up to
// the file's end.
constexpr size_t kLoopTagScanBytes = 1000;

// A decimal number of the digits from position on, saturating at the largest int64.
int64_t ReadTagNumber(const std::vector<uint8_t>& image, size_t position) {
  int64_t value = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (; position < image.size() && image[position] >= '0' && image[position] <= '9'; ++position) {
    int digit = image[position] - '0';
    // The limit is tested before the multiplication, so nothing overflows: at 922337203685477580 a
    // digit 7 still gives the exact maximum, while an 8 saturates. Once saturated, the value stays
    // there for any further digits.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

bool TagAt(const std::vector<uint8_t>& image, size_t position, const char* tag) {
  size_t length = std::strlen(tag);
  // The length test comes first and keeps memcmp inside the image when a tag is cut off by the
  // file's end.
  return position + length <= image.size() && std::memcmp(image.data() + position, tag, length) == 0;
}

}  // namespace

int32_t SoundEntryRowCount(int32_t kind) {
  if (!SystemDatabase.HasType(kind + 1)) return -1;
  return SystemDatabase.GetDatabaseDataCount(kind + 1);
}

// Through the library's file layer, so a sound packed in the game's archive is found as well as
// one in the data folder.
bool ReadSoundFile(const std::string& utf8Path, std::vector<uint8_t>& bytes) {
  const DiVod::HandleId file = DiVod::File_OpenReadCore(Utf8ToWide(utf8Path), 0, 0);
  if (file == 0) return false;
  // After a failed open the caller's bytes are left as they were; an empty file gives true with no
  // bytes.
  bytes.clear();
  uint8_t block[65536];
  int64_t got = 0;
  while ((got = DiVod::File_ReadData(block, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
  DiVod::Handle_Delete(file);
  return true;
}

std::string SoundEntryFileName(int32_t kind, int32_t index) {
  if (!SystemDatabase.HasType(kind + 1) || index < 0 ||
      index >= SystemDatabase.GetDatabaseDataCount(kind + 1)) {
    return std::string();
  }
  return SystemDatabase.ReadDatabaseString(kind + 1, index, 0);
}

std::map<std::string, int32_t>& SoundFileMapOf(int32_t kind) {
  return kind == kSoundKindSe ? SeFileMap : MusicFileMap;
}

bool SoundNameEndsWith(const std::string& name, const char* extension) {
  size_t length = std::strlen(extension);
  for (size_t back : {size_t{5}, size_t{4}}) {
    if (name.size() < back) continue;
    // For "a.midi" five back lands on ".midi", whose first four characters match; for "a.mid" it
    // takes four back. The size test above keeps start from wrapping below zero.
    size_t start = name.size() - back;
    if (name.compare(start, length, extension) == 0) return true;
  }
  return false;
}

bool SoundNameHasMidi(const std::string& name, bool anywhere) {
  if (anywhere) return name.find(".mid") != std::string::npos || name.find(".MID") != std::string::npos;
  return SoundNameEndsWith(name, ".mid") || SoundNameEndsWith(name, ".MID");
}

void SoundManager::SizeSoundTables() {
  // Twenty flags more than the type has rows: 12 rows give 32, and a missing type, counted as -1,
  // gives 19.
  midiFlags.assign(static_cast<size_t>(std::max(0, SoundEntryRowCount(kSoundKindBgm) + 20)), 0);
  volumeFactor = 2.5;
}

void SoundManager::ScanSoundEntries() {
  // Existing flags are kept, since LoadSoundFile may already have set some for registration slots.
  if (midiFlags.empty()) SizeSoundTables();
  int32_t count = GameRuntimeState.SoundEntryCount[kSoundKindBgm];
  for (int32_t i = 0; i < count && static_cast<size_t>(i) < midiFlags.size(); ++i) {
    std::string name = SoundEntryFileName(kSoundKindBgm, i);
    if (!SoundNameHasMidi(name, false)) continue;
    std::vector<uint8_t> bytes;
    if (ReadSoundFile("Data/" + name, bytes)) {
      // Without the MIDI player library the entry stays silent but still counts as MIDI.
      if (GameMidiPlayer.MidiAvailable == 1) {
        // The song's list number is its row plus 1, the same numbering LoadSoundFile uses for its
        // slots.
        EnsureMidiPlayer().AddListFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), i + 1);
      }
      midiFlags[static_cast<size_t>(i)] = 1;
    } else {
      ShowErrorBox(GetMessageText(L"MIDI読み込みエラー"),
                   FormatText(GetMessageText(L"[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n"), 1, i,
                              name.c_str()),
                   "");
      // Only a flag of 1 makes LoadSoundFromSystemDb turn an entry away as MIDI, so an entry
      // marked -1 can still get as far as reading its file there.
      midiFlags[static_cast<size_t>(i)] = -1;
    }
  }
  scanned = 1;
}

// True does not promise a loaded sound: it is also the answer for index -1, for a kind switched
// off in the settings and for a row past the game's own entries. EntryHandle tells whether there
// is a handle.
bool SoundManager::LoadSoundFromSystemDb(int32_t kind, int32_t index) {
  if (index == -1) return true;
  if (kind < 0 || kind >= kSoundKindCount || index < 0) return false;
  int32_t gate = GameIni.SEandBGM;
  // SEandBGM 1 lets only SE load, 2 only BGM and BGS, 3 all three; with any other value nothing is
  // loaded.
  if (kind != kSoundKindSe && gate != 2 && gate != 3) return true;
  if (kind == kSoundKindSe && gate != 1 && gate != 3) return true;
  if (kind == kSoundKindBgm && static_cast<size_t>(index) < midiFlags.size() &&
      midiFlags[static_cast<size_t>(index)] == 1) {
    return false;
  }
  // Rows from this count on are registration slots, whose handles RegisterSoundFiles enters
  // itself.
  if (index >= GameRuntimeState.SoundEntryCount[kind]) return true;

  SoundLibrary& library = CurrentSoundLibrary();
  bool looping = kind != kSoundKindSe;
  // These two settings take no handle, so they have to be made before Load. LoadSoundFile changes
  // them too, which is why each load sets them anew for its kind.
  library.SetIgnoreLoopTags(looping ? 0 : 1);
  library.SetStorageType(looping ? 2 : 0);
  // A released entry keeps its key with handle 0, so it passes this test and is loaded again.
  if (EntryHandle(kind, index) != 0) return true;

  std::string name = SoundEntryFileName(kind, index);
  std::string path = DataFolderPath + name;
  std::vector<uint8_t> image;
  if (!ReadSoundFile(path, image)) {
    std::string message =
        name.empty()
            ? FormatText(GetMessageText(
                             L"ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d "
                             L"のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"),
                         kind + 1, index)
            : FormatText(GetMessageText(L"ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"), kind + 1, index,
                         path.c_str());
    ShowErrorBox(GetMessageText(L"音声ファイル読み込みエラー"), message, InterpreterLocationText());
    return false;
  }
  // For BGS and SE the extension counts anywhere in the name, so "a.mid.ogg" is refused as well.
  if (kind != kSoundKindBgm && SoundNameHasMidi(name, true)) {
    ShowErrorBox(
        GetMessageText(kind == kSoundKindBgs ? L"音声ファイル読み込みエラー  BGSにMIDIが設定されています"
                                             : L"音声ファイル読み込みエラー\u3000SEにMIDIが設定されています"),
        name, InterpreterLocationText());
    return false;
  }
  int32_t handle = library.Load(image.data(), static_cast<int64_t>(image.size()), 3, -1);
  if (handle == -1) return false;
  // Entered only after a successful load; a failed entry stays at 0 and the next call tries again.
  entryTables[kind][index] = handle;
  // SetChannelTempo scales from this value and not from the present frequency, so changes do not
  // add up: 44100 at 50 percent is 22050, and at 100 percent 44100 again.
  baseFrequencies[handle] = library.GetFrequency(handle);
  if (looping) ReadOggLoopTags(handle, image);
  return true;
}

// Searches the raw bytes for the tag text without parsing the container. If a tag occurs more than
// once in the scanned range, the last one counts.
void SoundManager::ReadOggLoopTags(int32_t handle, const std::vector<uint8_t>& image) {
  int64_t loopStart = 0;
  int64_t loopLength = 0;
  size_t end = std::min(image.size(), kLoopTagScanBytes);
  for (size_t i = 0; i < end; ++i) {
    if (image[i] != 'L') continue;
    if (TagAt(image, i, "LOOPSTART=")) loopStart = ReadTagNumber(image, i + 10);
    if (TagAt(image, i, "LOOPLENGTH=")) loopLength = ReadTagNumber(image, i + 11);
  }
  if (loopStart != 0) loopPoints[handle] = loopStart;
  if (loopLength != 0) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // This map receives start plus length: LOOPSTART=1000 with LOOPLENGTH=5000 stores 1000 in
    // loopPoints and 6000 here.
    loopStartPositions[handle] = loopStart > kMax - loopLength ? kMax : loopStart + loopLength;
  }
}

bool SoundManager::ReleaseSoundEntry(int32_t kind, int32_t index) {
  int32_t handle = EntryHandle(kind, index);
  // EntryHandle gives 0 for a kind out of range, so this test also guards the entryTables access
  // below.
  if (index < 0 || handle == 0 || handle == bgmCurrentHandle || handle == bgsCurrentHandle) return false;
  SoundLibrary& library = CurrentSoundLibrary();
  library.Stop(handle);
  library.Delete(handle);
  baseFrequencies[handle] = 0;
  entryTables[kind][index] = 0;
  // A registered sound is also listed by its path. That listing must go too, or LoadSoundFile
  // would find the path, skip loading and leave a deleted handle in use.
  if (index >= GameRuntimeState.SoundEntryCount[kind]) {
    std::map<std::string, int32_t>& files = SoundFileMapOf(kind);
    auto found = files.find("Data/" + SoundEntryFileName(kind, index));
    if (found != files.end()) {
      library.Stop(found->second);
      library.Delete(found->second);
      files.erase(found);
    }
  }
  return true;
}

void SoundManager::ReleaseSoundByHandle(int32_t kind, int32_t handle) {
  if (handle == 0 || kind < 0 || kind >= kSoundKindCount) return;
  if (kind == kSoundKindBgm && handle == bgmCurrentHandle) return;
  if (kind == kSoundKindBgs && handle == bgsCurrentHandle) return;
  int32_t count = SoundEntryRowCount(kind);
  for (int32_t row = 0; row < count; ++row) {
    auto found = entryTables[kind].find(row);
    if (found == entryTables[kind].end() || found->second != handle) continue;
    baseFrequencies[handle] = 0;
    found->second = 0;
    CurrentSoundLibrary().Stop(handle);
    CurrentSoundLibrary().Delete(handle);
    break;
  }
  std::map<std::string, int32_t>& files = SoundFileMapOf(kind);
  for (auto entry = files.begin(); entry != files.end(); ++entry) {
    if (entry->second == handle) {
      // The erase invalidates entry, so the loop has to end here.
      files.erase(entry);
      break;
    }
  }
}

// With all false, playing sounds and SE handles still listed in pendingEffects stay loaded. With
// all true even the current BGM and BGS go, and the caller must clear their handle fields, as
// ResetSoundTables does.
bool SoundManager::ReleaseSoundHandles(bool all) {
  SoundLibrary& library = CurrentSoundLibrary();
  for (int32_t kind = 0; kind < kSoundKindCount; ++kind) {
    std::map<std::string, int32_t>& files = SoundFileMapOf(kind);
    for (auto& [index, handle] : entryTables[kind]) {
      if (handle == 0) continue;
      if (!all) {
        if (library.IsPlaying(handle) == 1) continue;
        if (kind == kSoundKindSe) {
          bool pending = false;
          for (const PendingSoundEffect& effect : pendingEffects)
            pending = pending || effect.handle == handle;
          if (pending) continue;
        }
      }
      library.Delete(handle);
      baseFrequencies[handle] = 0;
      for (auto entry = files.begin(); entry != files.end();) {
        entry = entry->second == handle ? files.erase(entry) : std::next(entry);
      }
      // handle refers into the table, so this marks the entry as not loaded; it comes last because
      // the steps above still need the number.
      handle = 0;
    }
  }
  if (all) {
    library.DeleteAll();
    MusicFileMap.clear();
    SeFileMap.clear();
  }
  return true;
}

bool SoundManager::ResetSoundTables() {
  midiFlags.clear();
  midiFlags.assign(static_cast<size_t>(std::max(0, SoundEntryRowCount(kSoundKindBgm) + 20)), 0);
  ReleaseSoundHandles(true);
  bgmPreviousHandle = bgmCurrentHandle = bgsPreviousHandle = bgsCurrentHandle = 0;
  // A counter of -1 means no fade, whereas 0 would still be a fade's last update.
  bgmFadeCounter = bgsFadeCounter = bgmFadeLength = bgsFadeLength = -1;
  bgmTargetVolume = bgsTargetVolume = 100;
  bgmTempo = bgsTempo = 100;
  // The zeroed flags no longer mark any MIDI entry, so ScanSoundEntries has to run again to set
  // them.
  scanned = 0;
  currentBgmIsMidi = 0;
  MusicFileMap.clear();
  SeFileMap.clear();
  pendingEffects.clear();
  replacedPlayingEffects.clear();
  return true;
}
