// Sounds registered at run time by file name, through a recording stand-in of the sound library:
// the registration text, the ring of ten slots, loading each file once, updating the sound that
// plays, "INITIALIZE" and the error boxes.

#include <algorithm>

#include "engine/data/game_basic_data.h"
#include "engine/interpreter/system_variables.h"
#include "engine/presentation/sound_calls.h"
#include "engine/state/runtime_state.h"
#include "tests/engine/presentation/sound_entry_fixture.h"

namespace {

using namespace SoundEntryTest;

// Registers sounds by text and checks the returned row, the row written in SystemDatabase, the
// file maps with their handles, and the calls the library recorded. A registration takes the next
// row of a ring, or, when its file is the BGM being played, changes that sound and returns
// kSoundNotRegistered. Reading the call log empties it, so tests take it just before the step they
// measure. The state is global: SetUp sets the ring position and data version after the base
// fixture has loaded the database and the entry counts.
class SoundRegistration : public SoundEntryFixture {
 protected:
  void SetUp() override {
    SoundEntryFixture::SetUp();
    // With the ring position at zero, the next registration of a kind lands in First(kind); a
    // position left by an earlier test would shift the rows expected below.
    GameRuntimeState.RegistrationSlot = {};
    GameRuntimeState.lastRegisteredVolume = 100;
    savedVersion_ = GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion];
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 300;
    // These files lie in subfolders, so "BGM/town.ogg" is a different file from "town.ogg", the
    // database's own entry in BGM row 0.
    for (const char* name : {"BGM/town.ogg", "BGM/field.ogg", "BGS/rain.ogg"}) {
      DataTest::WriteBytes(temp_.path() / "Data" / PathOf(name), SoundFixtures::LoadFixture("se_second.ogg"));
    }
    DataTest::WriteBytes(temp_.path() / "Data" / "SE" / "hit.wav", SoundFixtures::LoadFixture("pcm16_mono.wav"));
  }
  void TearDown() override {
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = savedVersion_;
    SoundEntryFixture::TearDown();
  }
  // The entry count leaves out the spare rows, so it is also the index of the first spare one: BGM
  // has 9 entries in rows 0 to 8, and its registrations start at row 9.
  int32_t First(int32_t kind) const { return GameRuntimeState.SoundEntryCount[static_cast<size_t>(kind)]; }
  // The fixed 7, 100 and 100 are the third item, the volume and the tempo that apply where the
  // text has no line for them.
  int32_t Register(int32_t kind, const std::string& text, int32_t fade = 0, int32_t startMs = 0) {
    return manager_.RegisterSoundFiles(kind, fade, 7, 100, 100, startMs, text);
  }
  // The table type is the kind plus one. Item 0 is the name, 1 the volume, 2 the tempo and 3 the
  // remaining value.
  static int32_t Item(int32_t kind, int32_t row, int32_t item) {
    return SystemDatabase.ReadDatabaseInt(kind + 1, row, item);
  }
  static std::string Name(int32_t kind, int32_t row) { return SystemDatabase.ReadDatabaseString(kind + 1, row, 0); }
  // Counting also empties the log, so the other calls of that span cannot be checked afterwards.
  size_t Loads() {
    const std::vector<std::string> calls = library_.Take();
    return static_cast<size_t>(
        std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("load", 0) == 0; }));
  }

 private:
  int16_t savedVersion_ = 0;
};

// A line that is absent keeps the value passed to the call, while a line that is present but empty
// reads as 0. Numbers may have leading blanks or a sign, stop at the first other character
// ("1200ms" gives 1200) and saturate at the int32 limits. The name needs at least two characters
// before the first line feed; a shorter one is refused with -1 and changes neither the ring nor
// the last volume.
TEST_F(SoundRegistration, TextsAreSplitIntoNameVolumeTempoAndItemThree) {
  struct Case {
    const char* what;
    std::string text;
    int32_t result;  // 0: the first slot
    std::string name;
    int32_t volume, tempo, item3;
  };
  const Case cases[] = {
      {"three lines", "BGM/town.ogg\r\n80\r\n120", 0, "BGM/town.ogg", 80, 120, 7},
      {"an empty second line reads 0", "BGM/town.ogg\n\n90", 0, "BGM/town.ogg", 0, 90, 7},
      {"line four runs to the end", "BGM/town.ogg\n 50\n-5\n1200ms\nmore", 0, "BGM/town.ogg", 50, -5, 1200},
      {"signs and saturation", "BGM/town.ogg\n+99999999999\n-99999999999", 0, "BGM/town.ogg", 2147483647,
       -2147483647 - 1, 7},
      {"two characters without a line feed", "ab", 0, "ab", 100, 100, 7},
      {"a one-character first line", "a\n80", -1, "", 0, 0, 0},
      {"a first line feed at the start", "\n80", -1, "", 0, 0, 0},
      {"an empty text", "", -1, "", 0, 0, 0},
      {"only carriage returns", "\r\r", -1, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameRuntimeState.RegistrationSlot = {};
    // No case gives a volume of -1, so finding it afterwards proves that nothing was written.
    GameRuntimeState.lastRegisteredVolume = -1;
    const int32_t result = Register(kSoundKindBgm, c.text);
    // "ab" names no file in the Data folder but still takes a row as BGM; boxes a case may have
    // raised are not what is tested here.
    TakeErrorBoxes();
    if (c.result == -1) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(GameRuntimeState.RegistrationSlot[kSoundKindBgm], 0);
      EXPECT_EQ(GameRuntimeState.lastRegisteredVolume, -1) << "a refused text sets no volume";
      continue;
    }
    ASSERT_EQ(result, First(kSoundKindBgm));
    EXPECT_EQ(Name(kSoundKindBgm, result), c.name);
    EXPECT_EQ(Item(kSoundKindBgm, result, 1), c.volume);
    EXPECT_EQ(Item(kSoundKindBgm, result, 2), c.tempo);
    EXPECT_EQ(Item(kSoundKindBgm, result, 3), c.item3);
    EXPECT_EQ(GameRuntimeState.lastRegisteredVolume, c.volume);
  }
}

// SE has 5 entries, so the ring covers rows 5 to 14 and the eleventh registration is back at row
// 5. The ring position names the next slot: after eleven registrations it is 11 modulo 10, which
// is 1.
TEST_F(SoundRegistration, SlotsRunInARingAndOnlyTheLatestKeepsItsName) {
  const int32_t first = First(kSoundKindSe);
  std::vector<int32_t> slots;
  for (int i = 0; i < 11; ++i) slots.push_back(Register(kSoundKindSe, "SE/hit.wav"));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(slots[static_cast<size_t>(i)], first + i);
  EXPECT_EQ(slots[10], first) << "the eleventh registration reuses the first slot";
  EXPECT_EQ(Name(kSoundKindSe, first), "SE/hit.wav");
  EXPECT_EQ(Name(kSoundKindSe, first + 9), "") << "the previous slot's name is cleared";
  EXPECT_EQ(GameRuntimeState.RegistrationSlot[kSoundKindSe], 1);
  const int32_t handle = manager_.EntryHandle(kSoundKindSe, first);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(SeFileMap.at("Data/SE/hit.wav"), handle);
}

// Music handles are kept by file path in MusicFileMap, which BGM and BGS share, so a second
// registration finds the handle there. A start position other than 0 throws that handle away and
// loads the file again.
TEST_F(SoundRegistration, AFileLoadsOnceUnlessAStartPositionAsksAgain) {
  EXPECT_EQ(Register(kSoundKindBgm, "BGM/town.ogg"), First(kSoundKindBgm));
  EXPECT_EQ(Loads(), 1u);
  const int32_t handle = MusicFileMap.at("Data/BGM/town.ogg");
  Register(kSoundKindBgm, "BGM/town.ogg");
  EXPECT_EQ(Loads(), 0u);
  Register(kSoundKindBgs, "BGM/town.ogg");
  EXPECT_EQ(Loads(), 0u) << "BGM and BGS of one file share one handle";
  EXPECT_EQ(manager_.EntryHandle(kSoundKindBgs, First(kSoundKindBgs)), handle);

  Register(kSoundKindBgm, "BGM/town.ogg", 0, 500);
  const std::vector<std::string> calls = library_.Take();
  // The old handle is deleted before the new one is loaded, so the file never has two live
  // handles.
  EXPECT_EQ(calls.front(), "delete " + std::to_string(handle));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("load", 0) == 0; }),
            1);
  EXPECT_NE(MusicFileMap.at("Data/BGM/town.ogg"), handle);
}

TEST_F(SoundRegistration, RegisteringThePlayingBgmFadesItToTheNewVolume) {
  const int32_t slot = Register(kSoundKindBgm, "BGM/town.ogg");
  manager_.PlaySound(kSoundKindBgm, slot, 0, 0, 0);
  // Two updates bring the music to its target volume of 100, which gives the fade below a known
  // starting point.
  manager_.UpdateSoundFades();
  manager_.UpdateSoundFades();
  const int32_t handle = manager_.bgmCurrentHandle;
  ASSERT_NE(handle, 0);
  EXPECT_EQ(manager_.bgmTargetVolume, 100);
  library_.Take();

  // The file is the one playing, so volume 50 and tempo 200 go to the channel and the resume
  // values instead of a row. A fade of 9 gives a counter and length of 10, and tempo 200 doubles
  // the frequency from 44100 to 88200.
  EXPECT_EQ(Register(kSoundKindBgm, "BGM/town.ogg\n50\n200", 9), kSoundNotRegistered);
  EXPECT_EQ(manager_.bgmFadeCounter, 10);
  EXPECT_EQ(manager_.bgmFadeLength, 10);
  EXPECT_EQ(manager_.bgmFadeInStartVolume, 100);
  EXPECT_EQ(manager_.bgmTargetVolume, 50);
  EXPECT_EQ(manager_.bgmTempo, 200);
  EXPECT_EQ(GameSystemState.bgmValues[kResumeVolume], 50);
  EXPECT_EQ(GameSystemState.bgmValues[kResumeTempo], 200);
  EXPECT_EQ(library_.Take(), (std::vector<std::string>{"frequency 88200 " + std::to_string(handle)}));
  EXPECT_EQ(GameRuntimeState.RegistrationSlot[kSoundKindBgm], 1) << "an update takes no slot";

  // The counter runs 10 .. 0: the tenth update is still on the way (45 + 10 percent), the
  // eleventh gives the new volume (50 x 2.5).
  for (int i = 0; i < 10; ++i) manager_.UpdateSoundFades();
  // At counter 1 the volume is 45 + 10 = 55 percent; 55 x 2.5 is 137.5, cut to 137.
  EXPECT_EQ(library_.Take().back(), "volume 137 " + std::to_string(handle));
  manager_.UpdateSoundFades();
  EXPECT_EQ(library_.Take().back(), "volume 125 " + std::to_string(handle));

  // With a start position the music also jumps there; the playing sound is not loaded afresh.
  EXPECT_EQ(Register(kSoundKindBgm, "BGM/town.ogg", 0, 3000), kSoundNotRegistered);
  const std::string h = std::to_string(handle);
  // The text has no tempo line, so the tempo falls back to 100 and the frequency to 44100. The
  // position is set between the stop and the new play.
  EXPECT_EQ(library_.Take(), (std::vector<std::string>{"stop " + h, "positionMs 3000 " + h, "play " + h + " 3 0",
                                                        "frequency 44100 " + h}));
  EXPECT_EQ(MusicFileMap.at("Data/BGM/town.ogg"), handle);
}

// BGS differs from BGM here: with a start position the playing handle is deleted, the file is
// loaded again and the registration takes a row, so the caller has to play that new row itself.
TEST_F(SoundRegistration, ThePlayingBgsWithAStartPositionIsLoadedAfreshIntoANewRow) {
  const int32_t first = First(kSoundKindBgs);
  ASSERT_EQ(Register(kSoundKindBgs, "BGS/rain.ogg\n80"), first);
  manager_.PlaySound(kSoundKindBgs, first, 0, 0, 0);
  const int32_t playing = manager_.bgsCurrentHandle;
  ASSERT_NE(playing, 0);
  library_.Take();

  // The second registration of the file takes the next slot and writes its row; the previous
  // slot's name is cleared.
  const int32_t second = manager_.RegisterSoundFiles(kSoundKindBgs, 0, 250, 60, 120, 4000, "BGS/rain.ogg");
  ASSERT_EQ(second, first + 1);
  EXPECT_EQ(Name(kSoundKindBgs, second), "BGS/rain.ogg");
  EXPECT_EQ(Item(kSoundKindBgs, second, 1), 60);
  EXPECT_EQ(Item(kSoundKindBgs, second, 2), 120);
  EXPECT_EQ(Item(kSoundKindBgs, second, 3), 250);
  EXPECT_EQ(Name(kSoundKindBgs, first), "");
  std::vector<std::string> calls = library_.Take();
  // front() on an empty vector is undefined, so the test ends here if nothing was called.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "delete " + std::to_string(playing));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("load", 0) == 0; }),
            1);
  const int32_t fresh = MusicFileMap.at("Data/BGS/rain.ogg");
  EXPECT_EQ(manager_.EntryHandle(kSoundKindBgs, second), fresh);

  // Played as the command plays it: from the start position.
  manager_.PlaySound(kSoundKindBgs, second, 0, 4000, 0);
  EXPECT_EQ(manager_.bgsCurrentHandle, fresh);
  calls = library_.Take();
  const std::string h = std::to_string(fresh);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "positionMs 4000 " + h), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "play " + h + " 3 0"), calls.end());
}

TEST_F(SoundRegistration, AMissingBgsFileWhileNoBgsPlaysCountsAsAnUpdate) {
  // The missing file's handle 0 equals the current BGS handle 0: nothing is registered.
  const int32_t result = Register(kSoundKindBgs, "BGS/none.ogg");
  EXPECT_EQ(result, -10);
  EXPECT_EQ(manager_.EntryHandle(kSoundKindBgs, First(kSoundKindBgs)), 0);
  EXPECT_EQ(Name(kSoundKindBgs, First(kSoundKindBgs)), "");
  const std::vector<DataTest::ErrorBoxReport> boxes = TakeErrorBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].line1, "音声ファイル読み込みエラー");
  EXPECT_EQ(boxes[0].line2, "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/BGS/none.ogg」が見つかりません\n");
  EXPECT_EQ(boxes[0].line3, "");
}

// The ".png" inside the name is enough for the warning, although the real extension is .wav. The
// third line of the box is the location text, which the missing-file box leaves empty.
TEST_F(SoundRegistration, AnImageNameWarnsAndLoadingGoesOn) {
  DataTest::WriteBytes(temp_.path() / "Data" / "SE" / "face.png.wav", SoundFixtures::LoadFixture("pcm16_mono.wav"));
  const int32_t result = Register(kSoundKindSe, "SE/face.png.wav");
  EXPECT_NE(manager_.EntryHandle(kSoundKindSe, result), 0);
  const std::vector<DataTest::ErrorBoxReport> boxes = TakeErrorBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].line1, "音声ファイル読み込みエラー\u3000強制終了の可能性があります");
  EXPECT_EQ(boxes[0].line2, "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/SE/face.png.wav」は画像ファイルの可能性があります");
  EXPECT_EQ(boxes[0].line3, kLocation);
}

TEST_F(SoundRegistration, AReplacedSoundEffectStillPlayingIsStoppedWithTheOthers) {
  const int32_t slot = Register(kSoundKindSe, "SE/hit.wav");
  const int32_t first = manager_.EntryHandle(kSoundKindSe, slot);
  library_.playing.insert(first);
  // The tenth of these is the eleventh registration in all, so it returns to the first slot and
  // pushes out the handle marked as playing. That handle must be remembered, because no row leads
  // to it any more.
  for (int i = 0; i < 10; ++i) Register(kSoundKindSe, "BGM/field.ogg");
  EXPECT_EQ(manager_.replacedPlayingEffects, (std::vector<int32_t>{first}));
  library_.Take();
  manager_.StopSoundEffects(-1);
  const std::vector<std::string> calls = library_.Take();
  EXPECT_EQ(calls.back(), "stop " + std::to_string(first));
  EXPECT_TRUE(manager_.replacedPlayingEffects.empty());
}

TEST_F(SoundRegistration, InitializeStopsBothAndResetsTheTables) {
  const int32_t slot = Register(kSoundKindBgm, "BGM/town.ogg");
  manager_.PlaySound(kSoundKindBgm, slot, 0, 0, 0);
  Register(kSoundKindSe, "SE/hit.wav");
  // "INITIALIZE" is taken as a command and not as a file name: no row is returned, and the empty
  // live set shows that all loaded handles were released.
  EXPECT_EQ(Register(kSoundKindBgm, "INITIALIZE"), kSoundNotRegistered);
  EXPECT_EQ(GameSystemState.bgmToPlay, -1);
  EXPECT_EQ(manager_.bgmCurrentHandle, 0);
  EXPECT_EQ(manager_.scanned, 0);
  EXPECT_TRUE(MusicFileMap.empty());
  EXPECT_TRUE(SeFileMap.empty());
  EXPECT_TRUE(library_.live.empty());
}

TEST_F(SoundRegistration, TheMapsCallReportsTheVolumeInEffect) {
  // Starting from 0 proves that the 60 was written by the call; the text's volume line wins over
  // the 100 passed in.
  int32_t volume = 0;
  const int32_t result = RegisterSoundFiles(kSoundKindBgm, 0, 0, 100, 100, 0, "BGM/field.ogg\n60", volume);
  EXPECT_EQ(result, First(kSoundKindBgm));
  EXPECT_EQ(volume, 60);
}

}  // namespace

namespace {

// Keeps the registration set-up but gives the variable tests a suite name of their own.
class SoundVariables : public SoundRegistration {};

TEST_F(SoundVariables, VolumeAndTempoVariablesReachThePlayingChannels) {
  const SystemVariableServices saved = GetSystemVariableServices();
  InstallSoundVariableServices();
  // The variable services act on the global GameSoundManager and not on manager_, so the test puts
  // a fresh manager there and the saved one back at the end.
  const SoundManager savedManager = GameSoundManager;
  GameSoundManager = SoundManager();
  GameSoundManager.PlaySound(kSoundKindBgm, 0, 0, 0, 0);
  GameSoundManager.UpdateSoundFades();
  GameSoundManager.UpdateSoundFades();
  const std::string h = std::to_string(GameSoundManager.bgmCurrentHandle);
  library_.Take();

  // Channel 0 is BGM and channel 1 BGS. Tempo 150 gives 44100 x 1.5 = 66150.
  GetSystemVariableServices().setChannelTempo(0, 150);
  EXPECT_EQ(library_.Take(), (std::vector<std::string>{"frequency 66150 " + h}));
  EXPECT_EQ(GameSoundManager.bgmTempo, 150);

  GetSystemVariableServices().setChannelTargetVolume(0, 40);
  EXPECT_EQ(GameSoundManager.bgmTargetVolume, 40);
  EXPECT_EQ(GameSoundManager.bgmFadeInStartVolume, 100) << "reached from the present volume";
  // Counter and length 1: the first update still gives the old volume, the second the new.
  GameSoundManager.UpdateSoundFades();
  GameSoundManager.UpdateSoundFades();
  // Library volumes are percent x 2.5: the old 100 gives 250, the new 40 gives 100.
  EXPECT_EQ(library_.Take(), (std::vector<std::string>{"volume 250 " + h, "volume 100 " + h}));

  // A map's sound file value: a change over one frame to the given volume.
  StartSoundVolumeChange(0, 1, 80);
  GameSoundManager.UpdateSoundFades();
  GameSoundManager.UpdateSoundFades();
  EXPECT_EQ(library_.Take(), (std::vector<std::string>{"volume 100 " + h, "volume 200 " + h}));

  GetSystemVariableServices().setChannelTempo(1, 50);  // no BGS plays: nothing to call
  EXPECT_TRUE(library_.Take().empty());
  // The tables are reset while the test's manager is still in place. The checks above are EXPECTs,
  // so these last lines run even when one has failed.
  GameSoundManager.ResetSoundTables();
  GameSoundManager = savedManager;
  SetSystemVariableServices(saved);
}

}  // namespace
