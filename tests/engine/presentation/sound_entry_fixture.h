#pragma once

// The System Database sound entries the SoundManager tests share: BGM, BGS and SE rows with ten
// spare rows each, read from the database the game-data writer made
// (make_sound_entry_fixtures.py), their files copied from the sound fixture set into a Data folder
// of the test's own, error boxes recorded, and the sound library replaced by the recording
// stand-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/data/database_file.h"
#include "engine/state/engine_globals.h"
#include "engine/data/interpreter_services.h"
#include "engine/presentation/sound_manager.h"
#include "engine/state/system_state.h"
#include "engine/state/game_ini_settings.h"
#include "tests/engine/data/data_test_support.h"
#include "tests/engine/presentation/esound_stand_in.h"
#include "tests/media/sound/sound_fixtures.h"
#include "tests/support/source_folder.h"

// <windows.h> names the system's own sound call PlaySound; the manager's member is meant here.
#undef PlaySound

namespace SoundEntryTest {

using DataTest::PathOf;

inline constexpr char kLocation[] = "LOCATION";
inline std::string LocationForTests() { return kLocation; }

struct EntrySpec {
  std::string name;
  const char* source;  // fixture copied as the entry's file ("midi": a MIDI header); null: no file
  int32_t volume = 0;  // items 1 to 3
  int32_t tempo = 0;
  int32_t item3 = 0;
};

// BGM, BGS and SE rows as the writer's database holds them; ten spare rows per kind follow for
// registrations.
inline const std::vector<EntrySpec> kBgm = {{"town.ogg", "tags_start_length.ogg"},
                                            {"song.midi", "midi"},
                                            {"a.Mid", "midi"},
                                            {"lost.mid", nullptr},
                                            {"", nullptr},
                                            {"missing.ogg", nullptr},
                                            {"letters.ogg", "tags_spaces_sign.ogg"},
                                            {"field.ogg", "se_second.ogg", 50, -5, 0},
                                            {"fast.ogg", "se_second.ogg", 0, 150, 1200}};
inline const std::vector<EntrySpec> kBgs = {{"rain.ogg", "se_second_loop.ogg", 1}, {"wind.mid", "midi"}};
inline const std::vector<EntrySpec> kSe = {{"hit.wav", "pcm16_mono.wav"},
                                           {"se.mid", "midi"},
                                           {"", nullptr},
                                           {"gone.wav", nullptr},
                                           {"soft.wav", "pcm16_mono.wav", 50, 200}};

class SoundEntryFixture : public DataTest::DataTestBase {
 protected:
  void SetUp() override {
    DataTest::DataTestBase::SetUp();
    std::filesystem::current_path(temp_.path());
    GameRuntimeState.RunMode = 1;
    GameIni.SEandBGM = 3;
    DataFolderPath = temp_.Text() + "Data\\";
    InterpreterServices services;
    services.processLocationText = &LocationForTests;
    previousServices_ = SetInterpreterServices(services);
    savedSystem_ = SystemDatabase;
    savedDataFolder_ = DataFolder;
    SystemDatabase = Database();
    DataFolder = TestSupport::SourceFolder() + "\\tests\\fixtures\\sound_entries\\Data\\";
    ASSERT_EQ(LoadDatabaseFile(SystemDatabase, "BasicData/SysDataBase"), 1);
    SystemDatabase.kind = kSystemDatabaseKind;
    DataFolder = savedDataFolder_;
    const std::vector<EntrySpec>* kinds[] = {&kBgm, &kBgs, &kSe};
    for (int32_t kind = 0; kind < kSoundKindCount; ++kind) AddKind(kind, *kinds[kind]);
    MusicFileMap.clear();
    SeFileMap.clear();
    GameSystemState = SystemState();
    for (int32_t kind = 0; kind < kSoundKindCount; ++kind) {
      GameSystemState.variables[static_cast<size_t>(kSysBgmVolumeCorrection + kind)] = 100;
    }
    FrameStep = 1;
  }

  void TearDown() override {
    SystemDatabase = savedSystem_;
    DataFolder = savedDataFolder_;
    SetInterpreterServices(previousServices_);
    DataTest::DataTestBase::TearDown();
  }

  void AddKind(int32_t kind, const std::vector<EntrySpec>& entries) {
    const int32_t type = kind + 1;
    const int32_t rows = static_cast<int32_t>(entries.size()) + kSoundRegistrationRows;
    ASSERT_EQ(SystemDatabase.tables[type].fieldCodes, (std::vector<int32_t>{2000, 1000, 1001, 1002}));
    ASSERT_EQ(static_cast<int32_t>(SystemDatabase.tables[type].rows.size()), rows);
    for (size_t i = 0; i < entries.size(); ++i) {
      const int32_t row = static_cast<int32_t>(i);
      // The writer's rows and this list must describe the same entries.
      ASSERT_EQ(SystemDatabase.ReadDatabaseString(type, row, 0), entries[i].name);
      ASSERT_EQ(*SystemDatabase.GetDatabaseIntAddress(type, row, 1), entries[i].volume);
      ASSERT_EQ(*SystemDatabase.GetDatabaseIntAddress(type, row, 2), entries[i].tempo);
      ASSERT_EQ(*SystemDatabase.GetDatabaseIntAddress(type, row, 3), entries[i].item3);
      if (entries[i].source == nullptr) continue;
      const std::vector<uint8_t> bytes = std::string(entries[i].source) == "midi"
                                             ? std::vector<uint8_t>{'M', 'T', 'h', 'd', 0, 0, 0, 6}
                                             : SoundFixtures::LoadFixture(entries[i].source);
      DataTest::WriteBytes(temp_.path() / "Data" / PathOf(entries[i].name), bytes);
    }
    GameRuntimeState.SoundEntryCount[kind] = rows - kSoundRegistrationRows;
  }

  static std::vector<DataTest::ErrorBoxReport> TakeErrorBoxes() {
    std::vector<DataTest::ErrorBoxReport> reports = std::move(DataTest::RecordedErrorBoxes());
    DataTest::RecordedErrorBoxes().clear();
    return reports;
  }

  DataTest::TempFolder temp_;
  RecordingSoundLibrary library_;
  SoundManager manager_;

 private:
  InterpreterServices previousServices_;
  Database savedSystem_;
  std::string savedDataFolder_;
};

}  // namespace SoundEntryTest
