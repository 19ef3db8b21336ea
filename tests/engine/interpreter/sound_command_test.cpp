// The sound command through the real SoundManager: the interpreter runs command 140 with the
// sound calls left to their defaults, so the game's SoundManager plays, stops, preloads, releases
// and registers the System Database entries of the sound-entry fixture, while the media library's
// sound calls are recorded by the stand-in library.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/presentation/sound_calls.h"
#include "engine/state/runtime_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/engine/presentation/sound_entry_fixture.h"

namespace {

using namespace InterpreterHarness;

constexpr VariableCallId kNumberVariable = NumberedVariableId(0, 6);
constexpr int32_t kOperationPlay = 0x0, kOperationPreload = 0x1, kOperationRelease = 0x2;
constexpr int32_t kKindBgs = 0x10, kKindSe = 0x20;
constexpr int32_t kSoundFromVariable = 0x1000000, kFromFile = 0x2000000;

EventCommand Sound(std::vector<int32_t> args, const std::string& file = "") {
  return Command(140, std::move(args), 0, {file});
}

// The interpreter's world, then the sound-entry fixture's System Database types 1 to 3 (BGM, BGS,
// SE) and files in their place; every other type stays the world's.
class SoundCommandTest : public SoundEntryTest::SoundEntryFixture {
 protected:
  void SetUp() override {
    BuildInterpreterWorld();
    const Database world = SystemDatabase;
    SoundEntryTest::SoundEntryFixture::SetUp();
    const Database sounds = SystemDatabase;
    SystemDatabase = world;
    for (size_t type = 1; type <= 3; ++type) SystemDatabase.tables[type] = sounds.tables[type];
    savedVersion_ = GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion];
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 300;
    GameRuntimeState.RegistrationSlot = {};
    previousCalls_ = SetSoundCallServices(SoundCallServices());
    GameSoundManager = SoundManager();
    library_.Take();
  }
  void TearDown() override {
    GameSoundManager = SoundManager();
    MusicFileMap.clear();
    SeFileMap.clear();
    SetSoundCallServices(previousCalls_);
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = savedVersion_;
    SoundEntryTest::SoundEntryFixture::TearDown();
    TearDownInterpreterWorld();
  }

  // Runs the commands on a fresh interpreter for one frame; the library's calls they made.
  std::vector<std::string> Run(std::vector<EventCommand> list) {
    list_ = std::move(list);
    interpreter_ = CommandInterpreter();
    StartOn(interpreter_, list_, -1);
    RunFrames(interpreter_, 1);
    return library_.Take();
  }
  static bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  std::vector<EventCommand> list_;
  CommandInterpreter interpreter_;
  SoundCallServices previousCalls_;
  int16_t savedVersion_ = 0;
};

TEST_F(SoundCommandTest, PlayAndStopTheBgmEntry) {
  // BGM 0 ("town.ogg") with a fade of 20 frames; the next command runs in the same frame.
  std::vector<std::string> calls = Run(Program({Sound({kOperationPlay | 0 << 8, 20, 0}), Set(Normal(1), 1)}));
  const int32_t handle = GameSoundManager.EntryHandle(kSoundKindBgm, 0);
  ASSERT_NE(handle, 0) << "the entry was loaded";
  EXPECT_EQ(GameSoundManager.bgmCurrentHandle, handle);
  EXPECT_EQ(GameSystemState.bgmToPlay, 0);
  EXPECT_TRUE(Has(calls, "play " + std::to_string(handle) + " 3 1")) << testing::PrintToString(calls);
  EXPECT_EQ(Read(Normal(1)), 1);
  EXPECT_TRUE(library_.playing.count(handle) != 0);

  // 65535 stops it: at once with no fade, and the entry's sound is released.
  calls = Run(Program({Sound({kOperationPlay | 0xFFFF << 8, 0, 0})}));
  EXPECT_EQ(GameSystemState.bgmToPlay, -1);
  EXPECT_EQ(GameSoundManager.bgmCurrentHandle, 0);
  EXPECT_EQ(GameSoundManager.EntryHandle(kSoundKindBgm, 0), 0);
  EXPECT_TRUE(Has(calls, "delete " + std::to_string(handle))) << testing::PrintToString(calls);
}

TEST_F(SoundCommandTest, NumberSourceThreePlaysMinusOneAndStopsTheBgs) {
  Run(Program({Sound({kOperationPlay | kKindBgs | 0 << 8, 0, 0})}));
  const int32_t handle = GameSoundManager.EntryHandle(kSoundKindBgs, 0);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(GameSystemState.bgsToPlay, 0);
  Run(Program({Sound({0x3000000 | kOperationPlay | kKindBgs | 5 << 8, 0, 0})}));
  EXPECT_EQ(GameSystemState.bgsToPlay, -1) << "source 3 plays -1 whatever the number";
  EXPECT_EQ(GameSoundManager.bgsCurrentHandle, 0);
}

TEST_F(SoundCommandTest, PreloadAndReleaseTheSoundEffectEntry) {
  GameVariableStore.WriteIntVariable(kNumberVariable, 0);
  std::vector<std::string> calls =
      Run(Program({Sound({kSoundFromVariable | kOperationPreload | kKindSe, 0, kNumberVariable})}));
  const int32_t handle = GameSoundManager.EntryHandle(kSoundKindSe, 0);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("load", 0) == 0; }), 1);
  EXPECT_TRUE(library_.playing.empty()) << "a preload plays nothing";

  // A variable holding -1 releases nothing.
  GameVariableStore.WriteIntVariable(kNumberVariable, -1);
  calls = Run(Program({Sound({kSoundFromVariable | kOperationRelease | kKindSe, 0, kNumberVariable})}));
  EXPECT_TRUE(calls.empty()) << testing::PrintToString(calls);
  EXPECT_EQ(GameSoundManager.EntryHandle(kSoundKindSe, 0), handle);

  GameVariableStore.WriteIntVariable(kNumberVariable, 0);
  calls = Run(Program({Sound({kSoundFromVariable | kOperationRelease | kKindSe, 0, kNumberVariable})}));
  EXPECT_EQ(GameSoundManager.EntryHandle(kSoundKindSe, 0), 0);
  EXPECT_TRUE(Has(calls, "delete " + std::to_string(handle))) << testing::PrintToString(calls);
}

TEST_F(SoundCommandTest, AFileIsRegisteredAndPlaysFromItsSlot) {
  DataTest::WriteBytes(temp_.path() / "Data" / "BGM" / "theme.ogg", SoundFixtures::LoadFixture("se_second.ogg"));
  const int32_t first = GameRuntimeState.SoundEntryCount[kSoundKindBgm];
  const std::vector<std::string> calls = Run(Program({Sound({kFromFile | kOperationPlay, 0, 0, 0}, "BGM/theme.ogg")}));
  const int32_t handle = GameSoundManager.EntryHandle(kSoundKindBgm, first);
  ASSERT_NE(handle, 0) << "the first run-time slot holds the file";
  EXPECT_EQ(MusicFileMap.at("Data/BGM/theme.ogg"), handle);
  EXPECT_EQ(SystemDatabase.ReadDatabaseString(1, first, 0), "BGM/theme.ogg");
  EXPECT_EQ(GameSystemState.bgmToPlay, first);
  EXPECT_EQ(GameSoundManager.bgmCurrentHandle, handle);
  EXPECT_TRUE(Has(calls, "play " + std::to_string(handle) + " 3 1")) << testing::PrintToString(calls);
  // The entry scan reports the fixture's missing MIDI entry; nothing is reported of the file.
  for (const DataTest::ErrorBoxReport& box : TakeErrorBoxes())
    EXPECT_EQ(box.line2.find("theme.ogg"), std::string::npos) << box.line1 << " / " << box.line2;
}

}  // namespace
