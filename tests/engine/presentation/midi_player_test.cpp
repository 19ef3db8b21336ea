// MIDI BGM through the outside MIDI player library, checked against the project's own logging
// stand-in of that library (built as GuruGuruSMF4.dll into a folder of the test build): the
// calls of a start, the master volume of fades in and out, pausing at silence and resuming, the
// hand-over to an audio BGM, the older data versions, registration and the end; and the same
// script with no library at all.

#include <sstream>

#include "engine/data/game_basic_data.h"
#include "engine/presentation/midi_player.h"
#include "engine/presentation/sound_calls.h"
#include "engine/state/runtime_state.h"
#include "tests/engine/presentation/sound_entry_fixture.h"

// After the manager's header: <windows.h> names the system's own sound call PlaySound.
#include <windows.h>
#undef PlaySound

namespace {

using namespace SoundEntryTest;

constexpr int32_t kTown = 0;
constexpr int32_t kSong = 1;  // song.midi: list number 2
constexpr int32_t kField = 7;

class MidiBgm : public SoundEntryFixture {
 protected:
  void SetUp() override {
    SoundEntryFixture::SetUp();
    UnloadMidiPlayerLibrary();
    GameRuntimeState.midiPaused = 0;
    GameRuntimeState.RegistrationSlot = {};
    savedVersion_ = GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion];
    SetDataVersion(300);
  }
  void TearDown() override {
    UnloadMidiPlayerLibrary();
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = savedVersion_;
    SoundEntryFixture::TearDown();
  }
  static void SetDataVersion(int16_t version) {
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = version;
  }
  static std::wstring DoubleFolder() {
    const std::string narrow = GAME_MIDI_DOUBLE_DIR;
    return std::wstring(narrow.begin(), narrow.end());
  }
  // The library's calls since the last take, one per line; none without the library.
  static std::vector<std::string> TakeMidiCalls() {
    if (GameMidiPlayer.module == nullptr) return {};
    using TakeLog = int32_t (*)(char*, int32_t);
    auto take = reinterpret_cast<TakeLog>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(GameMidiPlayer.module), "MidiDouble_TakeLog")));
    if (take == nullptr) return {"no log"};
    std::vector<char> text(static_cast<size_t>(take(nullptr, 0)) + 1);
    take(text.data(), static_cast<int32_t>(text.size()));
    std::vector<std::string> lines;
    std::istringstream stream(text.data());
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> Updates(int count) {
    for (int i = 0; i < count; ++i) manager_.UpdateSoundFades();
    return TakeMidiCalls();
  }

 private:
  int16_t savedVersion_ = 0;
};

TEST_F(MidiBgm, TheLibraryLoadsByNameAndTheScanHandsItTheSongs) {
  ASSERT_TRUE(LoadMidiPlayerLibrary(DoubleFolder()));
  EXPECT_EQ(GameMidiPlayer.MidiAvailable, 1);
  EXPECT_NE(GameMidiPlayer.GGS4Play, nullptr);
  EXPECT_NE(GameMidiPlayer.GGS4GetSmfInformation, nullptr);
  manager_.ScanSoundEntries();
  TakeErrorBoxes();
  // song.midi is entry 1 (list 2); a.Mid is no MIDI name, lost.mid is missing.
  EXPECT_EQ(TakeMidiCalls(), (std::vector<std::string>{"AddListFromMemory 8 1 2"}));
  EXPECT_EQ(EnsureMidiPlayer().SongLengthMs(2), 8000) << "the stand-in's length: 1000 ms a byte";
  MidiClearList();
  EXPECT_EQ(TakeMidiCalls(), (std::vector<std::string>{"GetSmfInformation 36 2", "ClearList"}));
}

TEST_F(MidiBgm, StartFadeInFadeOutAndTheEnd) {
  ASSERT_TRUE(LoadMidiPlayerLibrary(DoubleFolder()));
  manager_.ScanSoundEntries();
  TakeMidiCalls();
  manager_.PlaySound(kSoundKindBgm, kSong, 2, 0, 0);
  EXPECT_EQ(TakeMidiCalls(),
            (std::vector<std::string>{"SetMasterVolume -127", "SetMasterTempo 1.00", "Play 1 2 0 0 0"}));
  EXPECT_EQ(manager_.currentBgmIsMidi, 1);
  EXPECT_EQ(manager_.bgmCurrentHandle, 0);
  EXPECT_EQ(GameSystemState.bgmToPlay, kSong);
  // Fade in over counter 3 .. 0 to -12 (target 100).
  EXPECT_EQ(Updates(4), (std::vector<std::string>{"SetMasterVolume -125", "SetMasterVolume -97",
                                                  "SetMasterVolume -55", "SetMasterVolume -12"}));
  EXPECT_EQ(manager_.bgmFadeCounter, -1);

  // The same song with a start position restarts it there.
  manager_.PlaySound(kSoundKindBgm, kSong, 0, 2500, 0);
  EXPECT_EQ(TakeMidiCalls(), (std::vector<std::string>{"Stop 0", "Play 1 2 2500 0 0"}));
  EXPECT_EQ(EnsureMidiPlayer().PlayPositionMs(), 2500);
  TakeMidiCalls();

  // Stopping fades out to -125, then stops.
  manager_.PlaySound(kSoundKindBgm, -1, 2, 0, 0);
  EXPECT_EQ(Updates(4), (std::vector<std::string>{"SetMasterVolume -12", "SetMasterVolume -55",
                                                  "SetMasterVolume -97", "SetMasterVolume -125", "Stop 0"}));
}

TEST_F(MidiBgm, SilencePausesAndALaterVolumeResumes) {
  ASSERT_TRUE(LoadMidiPlayerLibrary(DoubleFolder()));
  GameSystemState.variables[kSysBgmVolumeCorrection] = 0;
  manager_.PlaySound(kSoundKindBgm, kSong, 0, 0, 0);
  std::vector<std::string> calls = TakeMidiCalls();
  EXPECT_EQ(calls.back(), "Pause") << "target 0: paused, not stopped";
  EXPECT_EQ(GameRuntimeState.midiPaused, 1);
  EXPECT_EQ(Updates(2), (std::vector<std::string>{"SetMasterVolume -125"})) << "no second pause";

  // The playing song registered again with the master back at 100: its target rises, it resumes.
  GameSystemState.variables[kSysBgmVolumeCorrection] = 100;
  EXPECT_EQ(manager_.RegisterSoundFiles(kSoundKindBgm, 0, 0, 100, 150, 0, "song.midi"), kSoundNotRegistered);
  calls = TakeMidiCalls();
  EXPECT_EQ(calls.back(), "SetMasterTempo 1.50");
  EXPECT_EQ(Updates(1), (std::vector<std::string>{"Restart", "SetMasterVolume -125"}));
  EXPECT_EQ(GameRuntimeState.midiPaused, 0);
  EXPECT_EQ(Updates(1), (std::vector<std::string>{"SetMasterVolume -12"}));
}

TEST_F(MidiBgm, AnAudioBgmTakesOverAndAThirdStopsTheFadingSong) {
  ASSERT_TRUE(LoadMidiPlayerLibrary(DoubleFolder()));
  manager_.PlaySound(kSoundKindBgm, kSong, 0, 0, 0);
  Updates(2);
  manager_.PlaySound(kSoundKindBgm, kTown, 4, 0, 0);
  EXPECT_TRUE(TakeMidiCalls().empty());
  EXPECT_EQ(manager_.previousBgmIsMidi, 1);
  EXPECT_EQ(manager_.currentBgmIsMidi, 0);
  EXPECT_EQ(Updates(1), (std::vector<std::string>{"SetMasterVolume -12"})) << "the song starts fading out";
  // A third BGM while the song still fades: it is stopped at once.
  manager_.PlaySound(kSoundKindBgm, kField, 4, 0, 0);
  EXPECT_EQ(TakeMidiCalls(), (std::vector<std::string>{"Stop 0"}));
  EXPECT_EQ(manager_.previousBgmIsMidi, 0);
}

TEST_F(MidiBgm, OlderDataHalvesTheMasterVolume) {
  ASSERT_TRUE(LoadMidiPlayerLibrary(DoubleFolder()));
  SetDataVersion(200);
  manager_.PlaySound(kSoundKindBgm, kSong, 1, 0, 0);
  TakeMidiCalls();
  // (0 - 110) x 1.27 = -139 halved; (50 - 110) x 1.27 = -76 halved; -12 halved.
  EXPECT_EQ(Updates(3), (std::vector<std::string>{"SetMasterVolume -69", "SetMasterVolume -38",
                                                  "SetMasterVolume -6"}));
}

TEST_F(MidiBgm, KeyShiftIsClampedAndRegisteredSongsGoToTheirSlotList) {
  ASSERT_TRUE(LoadMidiPlayerLibrary(DoubleFolder()));
  *SystemDatabase.GetDatabaseIntAddress(1, kSong, 3) = 40;
  manager_.PlaySound(kSoundKindBgm, kSong, 0, 0, 0);
  EXPECT_EQ(TakeMidiCalls().back(), "Play 1 2 0 0 24");

  const int32_t first = GameRuntimeState.SoundEntryCount[kSoundKindBgm];
  DataTest::WriteBytes(temp_.path() / "Data" / "BGM" / "tune.mid", std::vector<uint8_t>{'M', 'T', 'h', 'd'});
  EXPECT_EQ(manager_.RegisterSoundFiles(kSoundKindBgm, 0, 0, 100, 100, 0, "BGM/tune.mid"), first);
  EXPECT_EQ(TakeMidiCalls(), (std::vector<std::string>{"AddListFromMemory 4 1 " + std::to_string(first + 1)}));
  EXPECT_EQ(manager_.midiFlags[static_cast<size_t>(first)], 1);
  TakeErrorBoxes();
  // An audio file registered in the next slot takes that slot's list item away.
  DataTest::WriteBytes(temp_.path() / "Data" / "BGM" / "town.ogg", SoundFixtures::LoadFixture("se_second.ogg"));
  manager_.RegisterSoundFiles(kSoundKindBgm, 0, 0, 100, 100, 0, "BGM/town.ogg");
  EXPECT_EQ(TakeMidiCalls(), (std::vector<std::string>{"DeleteListItem " + std::to_string(first + 2)}));
}

TEST_F(MidiBgm, WithoutTheLibraryTheSameScriptCallsNothing) {
  EXPECT_FALSE(LoadMidiPlayerLibrary(L"Z:\\no such folder\\"));
  EXPECT_EQ(GameMidiPlayer.MidiAvailable, 0);
  manager_.ScanSoundEntries();
  TakeErrorBoxes();
  EXPECT_EQ(manager_.midiFlags[kSong], 1) << "the entry still counts as MIDI";
  manager_.PlaySound(kSoundKindBgm, kSong, 2, 0, 0);
  EXPECT_EQ(GameSystemState.bgmToPlay, kSong) << "the number is recorded";
  EXPECT_EQ(manager_.currentBgmIsMidi, 0) << "nothing sounds";
  manager_.UpdateSoundFades();
  manager_.PlaySound(kSoundKindBgm, kTown, 0, 0, 0);
  manager_.UpdateSoundFades();
  manager_.RegisterSoundFiles(kSoundKindBgm, 0, 0, 100, 100, 0, "song.midi");
  MidiClearList();
  EXPECT_EQ(EnsureMidiPlayer().PlayPositionMs(), 0);
  EXPECT_EQ(EnsureMidiPlayer().SongLengthMs(2), 0);
  EXPECT_NE(manager_.bgmCurrentHandle, 0) << "the audio BGM plays as ever";
}

}  // namespace
