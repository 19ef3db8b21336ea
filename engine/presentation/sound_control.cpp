// Playing, stopping and fading the BGM, BGS and sound effects of the System Database entries.
// MIDI BGM entries go to the outside MIDI player library; without it they record their entry
// number and stay silent.

#include <algorithm>
#include <cstdint>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/presentation/midi_player.h"
#include "engine/presentation/sound_library.h"
#include "engine/presentation/sound_manager.h"
#include "engine/state/error_report.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "media/system/system_time.h"

namespace {

// An index that PlaySound treats like -1, the request to stop.
constexpr int32_t kStopIndexAlias = 65535;

// The database types of the sounds are numbered one above their kind, hence kind + 1. The row
// count is asked for only once the type is known to exist.
bool HasEntryRow(int32_t kind, int32_t index) {
  return index >= 0 && SystemDatabase.HasType(kind + 1) &&
         index < SystemDatabase.GetDatabaseDataCount(kind + 1);
}

// Gives 0 for a missing row or a field past the type's last one, the same as an empty value.
// PlaySound relies on this when it reads the items before it has tested for index -1.
int32_t EntryItem(int32_t kind, int32_t index, int32_t item) {
  if (!HasEntryRow(kind, index) || item >= SystemDatabase.GetDatabaseFieldCount(kind + 1)) return 0;
  return SystemDatabase.ReadDatabaseInt(kind + 1, index, item);
}

// The correction variables of the kinds follow one another, so kind serves as the offset from the
// BGM one.
int32_t MasterVolume(int32_t kind) {
  return GameSystemState.variables[static_cast<size_t>(kSysBgmVolumeCorrection + kind)];
}

int32_t PercentOr100(int32_t value) { return value == 0 ? 100 : value; }

// Multiplied in 64 bits, as the product can pass the int32 range before the division: 44100 at 150
// percent gives 66150.
int32_t ScaledFrequency(int32_t base, int32_t percent) {
  return SaturateToInt32(int64_t{base} * percent / 100);
}

// The percent volume of a fading sound at counter c of length L, in library units.
int32_t FadeOutVolume(int32_t c, int32_t length, int32_t start, double factor) {
  // The counter runs down, so c / length is the share still left: c 5 of length 10 with start 80
  // gives 40, or 100 with a factor of 2.5. The fraction is dropped before the factor is applied.
  return static_cast<int32_t>(static_cast<int32_t>(static_cast<double>(c) / length * start) * factor);
}

// Moves from inStart at c == length to target at c == 0. With length 10, c 5, target 50 and
// inStart 20 it gives 25 + 10 = 35 before the factor.
int32_t FadeInVolume(int32_t c, int32_t length, int32_t target, int32_t inStart, double factor) {
  const int32_t rising = static_cast<int32_t>(static_cast<double>(length - c) / length * target);
  return static_cast<int32_t>((rising + static_cast<int32_t>(int64_t{inStart} * c / length)) * factor);
}

}  // namespace

// Any kind but BGM gets the BGS record, here and in ResumeValues, so sound effects must not be
// passed.
std::string& ResumeFileName(int32_t kind) {
  return kind == kSoundKindBgm ? GameSystemState.bgmFileName : GameSystemState.bgsFileName;
}

std::array<int32_t, 3>& ResumeValues(int32_t kind) {
  return kind == kSoundKindBgm ? GameSystemState.bgmValues : GameSystemState.bgsValues;
}

void SetResumeRecord(int32_t kind, const std::string& fileName, int32_t volume, int32_t tempo, int32_t item3) {
  ResumeFileName(kind) = fileName;
  // The order must agree with the kResume indices through which PlaySound writes single values.
  ResumeValues(kind) = {volume, tempo, item3};
}

// Starts, changes or stops one entry. For BGM and BGS it moves the current sound to the previous
// fields, sets the new target volume and starts the fade counter; UpdateSoundFades then does the
// cross-fade step by step. A sound effect is only queued in pendingEffects and is started by that
// same update when its delay has run out.
void SoundManager::PlaySound(int32_t kind, int32_t index, int32_t fade, int32_t startMs, int32_t seId) {
  if (index == kStopIndexAlias) index = -1;
  // A negative fade would make the fade length 0 or less, and the fades divide by it.
  fade = std::max(fade, 0);
  // BGM and BGS pass with 2 or 3 and sound effects with 1 or 3, so 3 lets everything through.
  const int32_t gate = GameIni.SEandBGM;
  if (kind != kSoundKindSe && gate != 2 && gate != 3) {
    // The wanted entry is still noted although nothing is loaded or heard; indices below -1 change
    // nothing.
    if (index >= -1)
      (kind == kSoundKindBgm ? GameSystemState.bgmToPlay : GameSystemState.bgsToPlay) = index;
    return;
  }
  if (kind == kSoundKindSe && gate != 1 && gate != 3) return;
  // Must come before the BGM branch, which reads the MIDI flags found by the scan.
  if (scanned == 0) ScanSoundEntries();
  SoundLibrary& library = CurrentSoundLibrary();

  if (kind == kSoundKindBgm) {
    SystemState& state = GameSystemState;
    // The same BGM again: the song goes on, and only a non-zero startMs moves it to another
    // position.
    if (index == state.bgmToPlay) {
      if (index < 0) return;
      if (startMs != 0 && currentBgmIsMidi != 0) {
        EnsureMidiPlayer().Stop();
        EnsureMidiPlayer().Play(midiListNumber, startMs, 0);
      } else if (startMs != 0) {
        library.Stop(bgmCurrentHandle);
        library.SetPositionMs(startMs, bgmCurrentHandle);
        library.Play(bgmCurrentHandle, kSoundPlayLoop, 0);
      }
      GameEventRuntimeState.bgmPlayingVolume = PercentOr100(EntryItem(kind, index, 1));
      return;
    }
    // A new request while an older song is still fading out: only one previous handle can be held,
    // so the older one is silenced and released now, unless it is the very sound being asked for.
    if (bgmPreviousHandle != 0 && bgmPreviousHandle != EntryHandle(kind, index)) {
      library.SetVolume(0, bgmPreviousHandle);
      ReleaseSoundByHandle(kSoundKindBgm, bgmPreviousHandle);
    }
    // A MIDI song still held as the previous one is stopped here, because its flag is overwritten
    // next and the fade would then no longer reach it.
    if (previousBgmIsMidi != 0 && currentBgmIsMidi == 0) {
      EnsureMidiPlayer().Stop();
      DiVod::System_WaitMs(1);
    }
    previousBgmIsMidi = currentBgmIsMidi;
    bgmPreviousHandle = bgmCurrentHandle;
    // For a stop, the old target becomes the start of the fade-out and the new target is 0; the
    // old sound lives on in bgmPreviousHandle.
    if (index == -1) {
      bgmFadeOutStartVolume = bgmTargetVolume;
      currentBgmIsMidi = 0;
      bgmTargetVolume = 0;
      const int32_t current = state.bgmToPlay;
      // Without a fade the sound is deleted at once, and its table entry is set to 0 so that the
      // table no longer offers the deleted handle.
      if (fade == 0 && current >= 0) {
        const int32_t handle = EntryHandle(kind, current);
        if (current < GameRuntimeState.SoundEntryCount[kind] && handle != 0) library.Delete(handle);
        entryTables[kind][current] = 0;
        baseFrequencies[handle] = 0;
      }
      state.bgmToPlay = -1;
      bgmCurrentHandle = 0;
      // With fade 0 the counter starts at 1. At a FrameStep of 1 the first update runs at c 1 and
      // the second at c 0, where the end volume is reached and the old sound released.
      bgmFadeCounter = bgmFadeLength = fade + 1;
      bgmFadeInStartVolume = 0;
      ResumeFileName(kind).clear();
      return;
    }
    state.bgmToPlay = index;
    if (index < 0) return;
    // An index past the scanned flags counts as not MIDI.
    const int32_t midiFlag =
        static_cast<size_t>(index) < midiFlags.size() ? midiFlags[static_cast<size_t>(index)] : 0;
    // A MIDI file missing at the scan (-1) plays nothing: the old BGM goes on as it was.
    if (midiFlag == 1) {
      StartMidiBgm(index, fade, startMs);
      return;
    }
    if (midiFlag != 0) return;

    currentBgmIsMidi = 0;
    if (bgmPreviousHandle != 0) ReleaseSoundByHandle(kSoundKindBgs, bgmPreviousHandle);
    const int32_t item1 = EntryItem(kind, index, 1);
    const int32_t item2 = EntryItem(kind, index, 2);
    const int32_t item3 = EntryItem(kind, index, 3);
    // A false result and a handle of 0 are separate cases: false ends here without a message, with
    // the fade and resume values set, while a 0 handle after a true result is reported as a failed
    // load.
    if (!LoadSoundFromSystemDb(kind, index)) {
      bgmFadeCounter = bgmFadeLength = fade + 1;
      bgmTargetVolume = ResumeValues(kind)[kResumeVolume] = item1;
      ResumeValues(kind)[kResumeTempo] = bgmTempo;
      ResumeValues(kind)[kResumeItem3] = item3;
      return;
    }
    const int32_t handle = EntryHandle(kind, index);
    if (handle == 0) {
      ShowErrorBox(GetMessageText(L"サウンドデータを正常に読み込めませんでした"), SoundEntryFileName(kind, index), "");
      // Back to -1, so that a later request for this entry is not taken for the song already
      // playing and tries the load again.
      state.bgmToPlay = -1;
      bgmFadeOutStartVolume = bgmTargetVolume;
      bgmTargetVolume = 0;
      bgmCurrentHandle = 0;
      bgmFadeInStartVolume = 0;
      GameEventRuntimeState.bgmPlayingVolume = 0;
      ResumeFileName(kind).clear();
      return;
    }
    bgmCurrentHandle = handle;
    bgmFadeOutStartVolume = bgmTargetVolume;
    const int32_t volume = PercentOr100(item1);
    // An item1 of 80 at a master volume of 50 gives 40, while bgmPlayingVolume keeps the 80. An
    // item1 of 0 counts as 100.
    bgmTargetVolume = static_cast<int32_t>(int64_t{volume} * MasterVolume(kind) / 100);
    GameEventRuntimeState.bgmPlayingVolume = volume;
    bgmFadeInStartVolume = 0;
    bgmFadeCounter = bgmFadeLength = fade + 1;
    ApplyLoopPoints(handle, item3);
    bgmTempo = item2 > 0 ? item2 : 100;
    // Scaled from the stored base frequency and not from the present one, so repeated changes do
    // not add up; -1 is passed when the entry gives no tempo.
    library.SetFrequency(item2 > 0 ? ScaledFrequency(baseFrequencies[handle], item2) : -1, handle);
    // Only a different sound begins silent for the fade-in. When old and new share a handle it
    // keeps its volume and, without a start position, is not started again.
    if (bgmPreviousHandle != handle) library.SetVolume(0, handle);
    if (startMs >= 1) {
      library.SetPositionMs(startMs, handle);
      library.Play(handle, kSoundPlayLoop, 0);
    } else if (bgmPreviousHandle != handle) {
      library.Play(handle, kSoundPlayLoop, 1);
    }
    SetResumeRecord(kind, SoundEntryFileName(kind, index), volume, bgmTempo, item3);
    return;
  }

  if (kind == kSoundKindBgs) {
    SystemState& state = GameSystemState;
    // Unlike the BGM, a repeated BGS request ignores startMs.
    if (index == state.bgsToPlay) return;
    if (bgsPreviousHandle != 0 && bgsPreviousHandle != EntryHandle(kind, index)) {
      library.SetVolume(0, bgsPreviousHandle);
      ReleaseSoundByHandle(kSoundKindBgs, bgsPreviousHandle);
    }
    bgsPreviousHandle = bgsCurrentHandle;
    const int32_t item1 = EntryItem(kind, index, 1);
    const int32_t item2 = EntryItem(kind, index, 2);
    const int32_t item3 = EntryItem(kind, index, 3);
    if (index == -1) {
      bgsFadeOutStartVolume = bgsTargetVolume;
      bgsTargetVolume = 0;
      const int32_t current = state.bgsToPlay;
      if (fade == 0 && current >= 0) {
        const int32_t handle = EntryHandle(kind, current);
        if (current < GameRuntimeState.SoundEntryCount[kind] && handle != 0) library.Delete(handle);
        entryTables[kind][current] = 0;
      }
    } else if (!LoadSoundFromSystemDb(kind, index)) {
      bgsFadeCounter = bgsFadeLength = fade + 1;
      bgsTargetVolume = ResumeValues(kind)[kResumeVolume] = item1;
      ResumeValues(kind)[kResumeTempo] = bgsTempo;
      ResumeValues(kind)[kResumeItem3] = item3;
      return;
    }
    const int32_t handle = EntryHandle(kind, index);
    if (index < 0 || handle == 0) {
      // A stop has already moved the volumes above. Doing it twice would make the fade-out start
      // at 0 and cut the old sound off.
      if (index >= 0) {
        bgsFadeOutStartVolume = bgsTargetVolume;
        bgsTargetVolume = 0;
      }
      state.bgsToPlay = -1;
      bgsCurrentHandle = 0;
      bgsFadeCounter = bgsFadeLength = fade + 1;
      bgsFadeInStartVolume = 0;
      if (index >= 0) GameEventRuntimeState.bgsPlayingVolume = ResumeValues(kind)[kResumeVolume];
      ResumeFileName(kind).clear();
      return;
    }
    state.bgsToPlay = index;
    bgsCurrentHandle = handle;
    bgsFadeOutStartVolume = bgsTargetVolume;
    const int32_t volume = PercentOr100(item1);
    // Kept at 1 or more, unlike the BGM: item1 1 at a master volume of 50 would be divided down to
    // 0.
    bgsTargetVolume = std::max<int32_t>(1, static_cast<int32_t>(int64_t{volume} * MasterVolume(kind) / 100));
    bgsFadeInStartVolume = 0;
    bgsFadeCounter = bgsFadeLength = fade + 1;
    GameEventRuntimeState.bgsPlayingVolume = volume;
    ApplyLoopPoints(handle, item3);
    bgsTempo = item2 != 0 ? item2 : 100;
    library.SetFrequency(item2 != 0 ? ScaledFrequency(baseFrequencies[handle], item2) : -1, handle);
    if (startMs >= 1) library.SetPositionMs(startMs, handle);
    // The last argument is 0 after a position was set just before, and 1 for a start without one.
    library.Play(handle, kSoundPlayLoop, startMs >= 1 ? 0 : 1);
    library.SetVolume(0, handle);
    SetResumeRecord(kind, SoundEntryFileName(kind, index), item1, bgsTempo, item3);
    return;
  }

  if (kind != kSoundKindSe || MasterVolume(kind) <= 0) return;
  if (index >= 0) LoadSoundFromSystemDb(kind, index);
  if (index == -1) {
    if (fade == 0) {
      StopSoundEffects(seId);
    } else {
      // A queued handle of -1 is no sound but a stop of the group seId, carried out when the delay
      // ends.
      pendingEffects.push_back({-1, fade, seId});
    }
    return;
  }
  const int32_t own = EntryHandle(kind, index);
  int32_t handle = own;
  // A non-zero id plays its own copy, so that the effect can overlap itself and be stopped with
  // its group. The copy belongs to the queue entry and is deleted with it; id 0 plays the table's
  // handle itself.
  if (seId != 0 && handle != 0) handle = library.Duplicate(handle, 1);
  // A sound that did not load (or a failed copy) would otherwise be listed as handle 0 or -1,
  // and -1 runs as a timed stop of its group.
  if (handle == 0 || handle == -1) return;
  pendingEffects.push_back({handle, fade, seId});
  const int32_t item1 = EntryItem(kind, index, 1);
  const int32_t item2 = EntryItem(kind, index, 2);
  const int32_t master = MasterVolume(kind);
  // An item1 of 30 at a master volume of 50 gives 15; an item1 of 0 gives the full 50.
  const int32_t volume =
      item1 != 0 ? std::max<int32_t>(1, static_cast<int32_t>(int64_t{item1} * master / 100)) : master;
  library.SetVolume(static_cast<int32_t>(volume * volumeFactor), handle);
  // The base frequency is looked up under the table's handle, since handle may be a fresh copy.
  library.SetFrequency(item2 != 0 ? ScaledFrequency(baseFrequencies[own], item2) : -1, handle);
}

// Runs after PlaySound has handed the old song to the previous fields, because it overwrites the
// current ones. A MIDI song has no library handle, so bgmCurrentHandle becomes 0 and the fades
// find the song through currentBgmIsMidi.
void SoundManager::StartMidiBgm(int32_t index, int32_t fade, int32_t startMs) {
  if (GameMidiPlayer.MidiAvailable != 1) return;
  MidiPlayer& midi = EnsureMidiPlayer();
  currentBgmIsMidi = 1;
  bgmCurrentHandle = 0;
  bgmFadeOutStartVolume = bgmTargetVolume;
  // Turned down before Play, so that the song is not heard at an earlier volume before the first
  // fade step.
  midi.SetMasterVolume(-127);
  const int32_t item1 = EntryItem(kSoundKindBgm, index, 1);
  bgmTempo = PercentOr100(EntryItem(kSoundKindBgm, index, 2));
  midi.SetMasterTempo(static_cast<float>(bgmTempo * 0.01));
  const int32_t volume = PercentOr100(item1);
  bgmTargetVolume = static_cast<int32_t>(int64_t{volume} * MasterVolume(kSoundKindBgm) / 100);
  GameEventRuntimeState.bgmPlayingVolume = volume;
  bgmFadeInStartVolume = 0;
  bgmFadeCounter = bgmFadeLength = fade + 1;
  // Item 3 is a loop point for other BGM but a key shift here, so the resume record below gets 0
  // in its place.
  const int32_t keyShift = std::clamp(EntryItem(kSoundKindBgm, index, 3), -24, 24);
  midiListNumber = index + 1;
  midi.Play(midiListNumber, startMs, keyShift);
  // The pause is noted in midiPaused so that UpdateMidiFadeIn can restart the song when the target
  // is no longer 0.
  if (bgmTargetVolume == 0) {
    midi.Pause();
    GameRuntimeState.midiPaused = 1;
  } else {
    GameRuntimeState.midiPaused = 0;
  }
  SetResumeRecord(kSoundKindBgm, SoundEntryFileName(kSoundKindBgm, index), volume, bgmTempo, 0);
}

// Cuts m to an integer, then bends it by data version. Up to 210, values of 0 or less are halved,
// so -100 becomes -50; above 210 only the part below -110 is halved, so -120 becomes -115.
void SoundManager::SetMidiMasterVolume(double m) const {
  int32_t n = static_cast<int32_t>(m);
  const bool newVolumes = GameBasicDataRecord.Number(kBasicNumberDataVersion) > 210;
  if (!newVolumes && n <= 0) n /= 2;
  if (newVolumes && n < -110) n -= (n + 110) / 2;
  EnsureMidiPlayer().SetMasterVolume(n);
}

// A non-zero item3 is a loop point in milliseconds and wins outright; the sample positions stored
// for the handle, loop start included, count only when it is 0.
void SoundManager::ApplyLoopPoints(int32_t handle, int32_t item3) {
  SoundLibrary& library = CurrentSoundLibrary();
  if (item3 != 0) {
    library.SetLoopPointMs(item3, handle);
    return;
  }
  auto point = loopPoints.find(handle);
  if (point != loopPoints.end() && point->second != 0) {
    library.SetLoopPointSamples(point->second, handle);
  } else {
    // Set to 0 explicitly, as the handle may still carry the loop point of an earlier play.
    library.SetLoopPointMs(0, handle);
  }
  auto start = loopStartPositions.find(handle);
  if (start != loopStartPositions.end() && start->second != 0)
    library.SetLoopStartSamples(start->second, handle);
}

// Id -1 matches every queued entry, another id only its own group. Ids 0 and -1 go on to stop the
// table's own sounds and the replaced ones, because effects with id 0 play without a copy.
void SoundManager::StopSoundEffects(int32_t id) {
  SoundLibrary& library = CurrentSoundLibrary();
  for (size_t i = 0; i < pendingEffects.size();) {
    const PendingSoundEffect effect = pendingEffects[i];
    if (id != -1 && effect.id != id) {
      ++i;
      continue;
    }
    if (effect.handle != -1) {
      library.Stop(effect.handle);
      // Only copies are deleted; the handle of an id 0 entry stays in the table for its next play.
      if (effect.id != 0) library.Delete(effect.handle);
    }
    // i stays where it is, as the next entry moves into this place.
    pendingEffects.erase(pendingEffects.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (id != 0 && id != -1) return;
  for (const auto& [index, handle] : entryTables[kSoundKindSe]) {
    if (handle != 0) library.Stop(handle);
  }
  for (int32_t handle : replacedPlayingEffects) {
    if (library.IsPlaying(handle) == 1) library.Stop(handle);
  }
  replacedPlayingEffects.clear();
}

void SoundManager::PlaySystemSe(int32_t index) {
  // Being non-zero, id -1 makes PlaySound play a copy. Entries without a file name are passed over
  // before any load is tried.
  if (index >= 0 && !SoundEntryFileName(kSoundKindSe, index).empty()) PlaySound(kSoundKindSe, index, 0, 0, -1);
}

// Ends one fade step: at c 0 the old sound is released, then the counter goes down. It halts at 0
// before turning -1: with FrameStep 2 a counter of 3 runs through 3, 1 and 0. Without that halt
// the step that sets the end volume and releases the old sound would be skipped.
void SoundManager::EndFadeStep(int32_t kind, int32_t& previousHandle, int32_t& counter) {
  const int32_t c = counter;
  if (previousHandle != 0 && c == 0) {
    ReleaseSoundByHandle(kind, previousHandle);
    previousHandle = 0;
  }
  counter = c <= 0 ? -1 : std::max(c - FrameStep, 0);
}

void SoundManager::UpdateMidiFadeIn(int32_t c, int32_t length) {
  MidiPlayer& midi = EnsureMidiPlayer();
  // Pauses only at c 0, when the fall to silence has been played through.
  if ((bgmTargetVolume == 0 || MasterVolume(kSoundKindBgm) == 0) && c == 0) {
    if (GameRuntimeState.midiPaused == 0) midi.Pause();
    GameRuntimeState.midiPaused = 1;
    return;
  }
  // Wakes a song paused by an earlier fade or by StartMidiBgm as soon as the target is not 0.
  if (GameRuntimeState.midiPaused != 0 && bgmTargetVolume != 0) {
    GameRuntimeState.midiPaused = 0;
    midi.Restart();
  }
  const double rising = static_cast<double>(length - c) / length * bgmTargetVolume;
  // Turns percent into the player's scale: 100 gives -12.7 and 0 gives -139.7, before
  // SetMidiMasterVolume bends the value.
  SetMidiMasterVolume((rising + static_cast<double>(int64_t{bgmFadeInStartVolume} * c / length) - 110) * 1.27);
}

// Carries out what PlaySound set up: a step of the BGM fade, a step of the BGS fade, then the
// effect queue. A counter of -1 means that no fade is running. volumeFactor is set first because
// the fades below use it, as does PlaySound for later effects.
void SoundManager::UpdateSoundFades() {
  SoundLibrary& library = CurrentSoundLibrary();
  volumeFactor = GameBasicDataRecord.Number(kBasicNumberDataVersion) > 210 ? 2.5 : 1.0;

  if (bgmFadeCounter != -1) {
    const int32_t c = bgmFadeCounter;
    const int32_t length = std::max(bgmFadeLength, 1);
    // The MIDI song fading out: from the fade-out start down by the elapsed share of 127.
    const double midiFadeOut = (bgmFadeOutStartVolume - 110) * 1.27 - (length - c) * 127.0 / length;
    // After a stop there is only an old song to lower; otherwise the old one falls while the new
    // one rises in the same step.
    if (GameSystemState.bgmToPlay == -1) {
      if (previousBgmIsMidi != 0) {
        SetMidiMasterVolume(midiFadeOut);
        // EndFadeStep releases by handle and a MIDI song has none, so it is stopped here.
        if (c == 0) EnsureMidiPlayer().Stop();
      } else if (bgmPreviousHandle != 0) {
        library.SetVolume(FadeOutVolume(c, length, bgmFadeOutStartVolume, volumeFactor), bgmPreviousHandle);
        if (c == 0) library.Stop(bgmPreviousHandle);
      }
    } else {
      if (previousBgmIsMidi != 0 && currentBgmIsMidi == 0) {
        SetMidiMasterVolume(midiFadeOut);
        if (c == 0) EnsureMidiPlayer().Stop();
      } else if (previousBgmIsMidi == 0) {
        // A sound that is both old and new must not count as old, or EndFadeStep would release it
        // while it plays. The BGS part does the same.
        if (bgmPreviousHandle == bgmCurrentHandle) bgmPreviousHandle = 0;
        if (bgmPreviousHandle != 0) {
          library.SetVolume(FadeOutVolume(c, length, bgmFadeOutStartVolume, volumeFactor), bgmPreviousHandle);
        }
      }
      if (currentBgmIsMidi != 0) {
        UpdateMidiFadeIn(c, length);
      } else if (bgmCurrentHandle != 0) {
        library.SetVolume(FadeInVolume(c, length, bgmTargetVolume, bgmFadeInStartVolume, volumeFactor),
                          bgmCurrentHandle);
      }
    }
    EndFadeStep(kSoundKindBgm, bgmPreviousHandle, bgmFadeCounter);
  }

  if (bgsFadeCounter != -1) {
    const int32_t c = bgsFadeCounter;
    const int32_t length = std::max(bgsFadeLength, 1);
    if (bgsPreviousHandle == bgsCurrentHandle) bgsPreviousHandle = 0;
    if (bgsPreviousHandle != 0) {
      library.SetVolume(FadeOutVolume(c, length, bgsFadeOutStartVolume, volumeFactor), bgsPreviousHandle);
    }
    if (bgsCurrentHandle != 0) {
      library.SetVolume(FadeInVolume(c, length, bgsTargetVolume, bgsFadeInStartVolume, volumeFactor),
                        bgsCurrentHandle);
    }
    EndFadeStep(kSoundKindBgs, bgsPreviousHandle, bgsFadeCounter);
  }

  // Starts what is due before the second loop changes the delays. An entry with delay 0 is played
  // here, set to -1 below, and removed by a later update once it has stopped playing.
  for (size_t i = 0; i < pendingEffects.size(); ++i) {
    const PendingSoundEffect effect = pendingEffects[i];
    if (effect.handle != -1 && library.IsPlaying(effect.handle) != 1) library.Stop(effect.handle);
    if (effect.delay != 0) continue;
    if (effect.handle == -1) {
      StopSoundEffects(effect.id);
      // StopSoundEffects erases from the list being walked, this entry included, so i can no
      // longer be used.
      break;
    }
    library.Play(effect.handle, kSoundPlayBack, 1);
  }
  for (size_t i = 0; i < pendingEffects.size();) {
    PendingSoundEffect& effect = pendingEffects[i];
    if (effect.delay < 0 && library.IsPlaying(effect.handle) != 1) {
      // Copied first, because after the erase the reference would no longer mean this entry.
      const PendingSoundEffect finished = effect;
      pendingEffects.erase(pendingEffects.begin() + static_cast<std::ptrdiff_t>(i));
      ReleaseSoundByHandle(kSoundKindSe, finished.handle);
      if (finished.id != 0) library.Delete(finished.handle);
      continue;
    }
    // A waiting delay halts at 0 so that the first loop sees it: 3 with FrameStep 2 goes to 1,
    // then 0. -1 marks an entry whose turn has come.
    effect.delay = effect.delay > 0 ? std::max(effect.delay - FrameStep, 0) : -1;
    ++i;
  }
}
