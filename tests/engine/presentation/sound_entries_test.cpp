// Loading and releasing the sound entries of the System Database, through a recording stand-in
// of the sound library, over entry files copied from the sound fixture set.

#include <fstream>

#include "engine/data/text_conversion.h"
#include "tests/engine/presentation/sound_entry_fixture.h"

#include "media/base/archive_file.h"
#include "tests/media/base/dxa_fixtures.h"

namespace {

using namespace SoundEntryTest;

// Adds nothing to SoundEntryFixture; it gives these tests a suite name of their own. They drive
// the fixture's manager directly and read the effect from its tables and from the recorded library
// calls.
class SoundEntries : public SoundEntryFixture {};

TEST_F(SoundEntries, ScanMarksMidiBgmByTheEndOfTheName) {
  manager_.ScanSoundEntries();
  // The flags cover more rows than the game's own BGM entries, and the first ones line up with the
  // BGM numbers.
  ASSERT_EQ(manager_.midiFlags.size(), kBgm.size() + kSoundRegistrationRows + 20);
  EXPECT_EQ(manager_.scanned, 1);
  EXPECT_EQ(manager_.midiFlags[0], 0);   // town.ogg
  // A flag is 1 for a MIDI name whose file exists, 0 for a name that is not MIDI, and -1 for a
  // MIDI name whose file is missing.
  EXPECT_EQ(manager_.midiFlags[1], 1);   // song.midi counts as MIDI
  EXPECT_EQ(manager_.midiFlags[2], 0);   // a.Mid does not
  EXPECT_EQ(manager_.midiFlags[3], -1);  // lost.mid is missing
  std::vector<DataTest::ErrorBoxReport> boxes = TakeErrorBoxes();
  // The missing.ogg at BGM number 5 is not reported by the scan, which complains about missing
  // MIDI files alone. Other files are reported when they are loaded.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].line1, "MIDI読み込みエラー");
  // The first number in the message is the database type, which is the sound kind plus 1; the
  // second is the entry.
  EXPECT_EQ(boxes[0].line2, "[初期化]MIDIファイル Type1-3:lost.mid が見つかりません\n");
  EXPECT_EQ(boxes[0].line3, "");
  // A MIDI BGM never loads as a Sound handle: its data belongs to the MIDI player.
  EXPECT_FALSE(manager_.LoadSoundFromSystemDb(kSoundKindBgm, 1));
  EXPECT_EQ(manager_.EntryHandle(kSoundKindBgm, 1), 0);
}

TEST_F(SoundEntries, NameEndingLooksAtTheLastFourOrFivePlaces) {
  struct Case {
    const char* name;
    bool endsWith;
    bool contains;
  };
  for (const Case& c : {Case{"a.mid", true, true}, Case{"a.midi", true, true}, Case{"a.MID", true, true},
                        Case{"a.Mid", false, false}, Case{"a.midis", false, true}, Case{".mid", true, true},
                        Case{"mid", false, false}, Case{"", false, false}, Case{"x.mid.ogg", false, true}}) {
    // With false the ending must be .mid or .midi, in lower case or, as a.MID shows, in capitals;
    // mixed case fails. With true the text may stand anywhere in the name, so x.mid.ogg matches.
    EXPECT_EQ(SoundNameHasMidi(c.name, false), c.endsWith) << c.name;
    EXPECT_EQ(SoundNameHasMidi(c.name, true), c.contains) << c.name;
  }
}

TEST_F(SoundEntries, LoadSetsTheLibraryUpAndReadsLoopTags) {
  ASSERT_TRUE(manager_.LoadSoundFromSystemDb(kSoundKindBgm, 0));
  const int32_t handle = manager_.EntryHandle(kSoundKindBgm, 0);
  ASSERT_EQ(handle, 100);
  // The whole file is read first and handed over from memory, so the load call carries its size in
  // bytes.
  const std::vector<std::string> expected = {
      "ignoreLoopTags 0", "storageType 2",
      "load " + std::to_string(SoundFixtures::LoadFixture("tags_start_length.ogg").size()) + " 3 -1"};
  EXPECT_EQ(library_.Take(), expected);
  EXPECT_EQ(manager_.baseFrequencies[handle], 44100);
  EXPECT_EQ(manager_.loopPoints[handle], 44100);
  // Despite its name this map holds the end of the loop, LOOPSTART + LOOPLENGTH: 44100 + 88200 =
  // 132300.
  EXPECT_EQ(manager_.loopStartPositions[handle], 132300);
  // Loaded once: a second request only repeats the settings.
  EXPECT_TRUE(manager_.LoadSoundFromSystemDb(kSoundKindBgm, 0));
  EXPECT_EQ(library_.Take(), (std::vector<std::string>{"ignoreLoopTags 0", "storageType 2"}));

  // "LOOPSTART=" followed by blanks and a sign, "LOOPLENGTH=" by letters: neither is a loop.
  ASSERT_TRUE(manager_.LoadSoundFromSystemDb(kSoundKindBgm, 6));
  const int32_t letters = manager_.EntryHandle(kSoundKindBgm, 6);
  // An entry without a usable tag stays out of the map altogether; no 0 is stored for it.
  EXPECT_EQ(manager_.loopPoints.count(letters), 0u);
  EXPECT_EQ(manager_.loopStartPositions.count(letters), 0u);

  // A sound effect is decoded into memory and never reads loop tags.
  library_.Take();
  ASSERT_TRUE(manager_.LoadSoundFromSystemDb(kSoundKindSe, 0));
  EXPECT_EQ(library_.Take()[0], "ignoreLoopTags 1");
  EXPECT_EQ(manager_.loopPoints.count(manager_.EntryHandle(kSoundKindSe, 0)), 0u);
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

TEST_F(SoundEntries, LoadRefusalsAndTheirReports) {
  struct Case {
    int32_t kind;
    int32_t index;
    const char* title;
    std::string message;
  };
  const std::string data = DataFolderPath;
  // The MIDI refusals quote the bare name from the database, while a missing file is quoted with
  // its full path under the data folder.
  const std::vector<Case> cases = {
      {kSoundKindSe, 1, "音声ファイル読み込みエラー\u3000SEにMIDIが設定されています", "se.mid"},
      {kSoundKindBgs, 1, "音声ファイル読み込みエラー  BGSにMIDIが設定されています", "wind.mid"},
      {kSoundKindSe, 2, "音声ファイル読み込みエラー",
       "ｼｽﾃﾑDBﾀｲﾌﾟ3-2 のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"},
      {kSoundKindBgm, 5, "音声ファイル読み込みエラー",
       "ｼｽﾃﾑDBﾀｲﾌﾟ1-5:" + data + "missing.ogg が見つかりません"},
      {kSoundKindSe, 3, "音声ファイル読み込みエラー", "ｼｽﾃﾑDBﾀｲﾌﾟ3-3:" + data + "gone.wav が見つかりません"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(manager_.LoadSoundFromSystemDb(c.kind, c.index)) << c.message;
    EXPECT_EQ(manager_.EntryHandle(c.kind, c.index), 0);
    std::vector<DataTest::ErrorBoxReport> boxes = TakeErrorBoxes();
    ASSERT_EQ(boxes.size(), 1u) << c.message;
    EXPECT_EQ(boxes[0].line1, c.title);
    EXPECT_EQ(boxes[0].line2, c.message);
    EXPECT_EQ(boxes[0].line3, kLocation);
  }
  // Each of these refusals happens before the library is asked to load anything.
  for (const std::string& call : library_.Take()) EXPECT_EQ(call.rfind("load", 0), std::string::npos) << call;

  // A failed decode is silent.
  library_.loadResult = -1;
  // This entry's file exists, so the request gets past the name and file checks and fails at the
  // load itself.
  EXPECT_FALSE(manager_.LoadSoundFromSystemDb(kSoundKindSe, 0));
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

TEST_F(SoundEntries, NothingToDoCountsAsSuccess) {
  struct Case {
    int32_t gate;
    int32_t kind;
    int32_t index;
  };
  // Stop requests, kinds switched off by SEandBGM, and registration rows past the game's own.
  for (const Case& c : {Case{3, kSoundKindBgm, -1}, Case{1, kSoundKindBgm, 0}, Case{0, kSoundKindBgs, 0},
                        Case{2, kSoundKindSe, 0}, Case{3, kSoundKindSe, static_cast<int32_t>(kSe.size())}}) {
    GameIni.SEandBGM = c.gate;
    // True does not mean that a sound is loaded: the handle stays 0, so a caller has to look at
    // EntryHandle before using it.
    EXPECT_TRUE(manager_.LoadSoundFromSystemDb(c.kind, c.index));
    EXPECT_EQ(manager_.EntryHandle(c.kind, c.index), 0);
  }
  EXPECT_TRUE(library_.Take().empty());
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

// Feeds ReadOggLoopTags plain byte strings, as the reader searches for the tag text and needs no
// real Ogg file.
TEST_F(SoundEntries, LoopTagsReadOnlyTheFirstThousandBytesAndSaturate) {
  struct Case {
    std::string image;
    int64_t loopPoint;       // 0: none
    int64_t loopStartPoint;  // 0: none
  };
  const std::string pad(600, 'x');
  // A missing start counts as 0, so a length of 10 alone gives 0 + 10 = 10. Of two LOOPSTART tags
  // the later wins, giving 7. Numbers too large for 64 bits stop at INT64_MAX, and so does the
  // sum: 9223372036854775800 + 100 would pass the limit of ...807.
  const std::vector<Case> cases = {
      {pad + "LOOPSTART=44100\x01LOOPLENGTH=88200", 44100, 132300},
      {"LOOPSTART=abc LOOPLENGTH=10", 0, 10},
      {"LOOPSTART=5 LOOPSTART=7", 7, 0},
      {std::string(990, 'x') + "LOOPSTART=99", 99, 0},  // the tag begins inside the first 1000 bytes
      {std::string(1000, 'x') + "LOOPSTART=99", 0, 0},
      {"LOOPSTART=12", 12, 0},  // the digits end with the image
      {"LOOPSTAR", 0, 0},
      {"LOOPSTART=99999999999999999999999 LOOPLENGTH=5", INT64_MAX, INT64_MAX},
      {"LOOPSTART=9223372036854775800 LOOPLENGTH=100", 9223372036854775800, INT64_MAX},
  };
  int32_t handle = 1;
  for (const Case& c : cases) {
    // The copy has no terminating zero, so digits at the very end must be bounded by the size of
    // the image.
    const std::vector<uint8_t> image(c.image.begin(), c.image.end());
    manager_.ReadOggLoopTags(handle, image);
    // Absent entries are compared as 0; asking count first keeps the lookup from adding one.
    EXPECT_EQ(manager_.loopPoints.count(handle) ? manager_.loopPoints[handle] : 0, c.loopPoint) << c.image;
    EXPECT_EQ(manager_.loopStartPositions.count(handle) ? manager_.loopStartPositions[handle] : 0,
              c.loopStartPoint)
        << c.image;
    // A fresh handle per case keeps loops found earlier from showing up in a later one.
    ++handle;
  }
}

TEST_F(SoundEntries, ReleaseKeepsWhatIsStillInUse) {
  ASSERT_TRUE(manager_.LoadSoundFromSystemDb(kSoundKindBgm, 0));
  ASSERT_TRUE(manager_.LoadSoundFromSystemDb(kSoundKindBgs, 0));
  ASSERT_TRUE(manager_.LoadSoundFromSystemDb(kSoundKindSe, 0));
  const int32_t bgm = manager_.EntryHandle(kSoundKindBgm, 0);
  const int32_t bgs = manager_.EntryHandle(kSoundKindBgs, 0);
  const int32_t se = manager_.EntryHandle(kSoundKindSe, 0);
  // Sets up one sound of each sort: a BGM that is current and playing, an effect still in the
  // pending list, and a BGS that nothing uses apart from its file map entry.
  manager_.bgmCurrentHandle = bgm;
  library_.playing.insert(bgm);
  manager_.pendingEffects.push_back({se, 5, 0});
  MusicFileMap["Data/rain.ogg"] = bgs;
  library_.Take();

  // The current BGM is never released by entry.
  EXPECT_FALSE(manager_.ReleaseSoundEntry(kSoundKindBgm, 0));
  EXPECT_FALSE(manager_.ReleaseSoundEntry(kSoundKindBgm, 3));  // not loaded
  EXPECT_FALSE(manager_.ReleaseSoundEntry(kSoundKindBgm, -1));
  EXPECT_TRUE(library_.Take().empty());

  EXPECT_TRUE(manager_.ReleaseSoundHandles(false));
  // The idle BGS is the one handle let go. This bulk release deletes without the stop call that
  // ReleaseSoundEntry makes first.
  EXPECT_EQ(library_.Take(), std::vector<std::string>{"delete " + std::to_string(bgs)});
  EXPECT_EQ(manager_.EntryHandle(kSoundKindBgm, 0), bgm);
  EXPECT_EQ(manager_.EntryHandle(kSoundKindBgs, 0), 0);
  EXPECT_EQ(manager_.EntryHandle(kSoundKindSe, 0), se);
  EXPECT_EQ(manager_.baseFrequencies[bgs], 0);
  // The file map must forget the handle too, or a later lookup by name would return a deleted
  // sound.
  EXPECT_TRUE(MusicFileMap.empty());

  // Once the effect has left the list its entry goes like any other.
  manager_.pendingEffects.clear();
  EXPECT_TRUE(manager_.ReleaseSoundEntry(kSoundKindSe, 0));
  EXPECT_EQ(library_.Take(),
            (std::vector<std::string>{"stop " + std::to_string(se), "delete " + std::to_string(se)}));

  EXPECT_TRUE(manager_.ReleaseSoundHandles(true));
  // With true even the current, playing BGM goes, and a deleteAll follows for whatever the library
  // still holds.
  EXPECT_EQ(library_.Take(), (std::vector<std::string>{"delete " + std::to_string(bgm), "deleteAll"}));
  EXPECT_EQ(manager_.EntryHandle(kSoundKindBgm, 0), 0);
}

TEST_F(SoundEntries, ReleaseByHandleSparesTheCurrentSoundAndDropsFileMapEntries) {
  ASSERT_TRUE(manager_.LoadSoundFromSystemDb(kSoundKindBgm, 0));
  const int32_t bgm = manager_.EntryHandle(kSoundKindBgm, 0);
  MusicFileMap["Data/a.ogg"] = bgm;
  MusicFileMap["Data/b.ogg"] = 555;
  library_.Take();

  manager_.bgmCurrentHandle = bgm;
  // The current BGM is spared, and handle 0 means no sound, so neither call changes the library or
  // the file map.
  manager_.ReleaseSoundByHandle(kSoundKindBgm, bgm);
  manager_.ReleaseSoundByHandle(kSoundKindBgm, 0);
  EXPECT_TRUE(library_.Take().empty());
  EXPECT_EQ(MusicFileMap.size(), 2u);

  // As a BGS the handle is not in the table: only the file map forgets it.
  manager_.ReleaseSoundByHandle(kSoundKindBgs, bgm);
  EXPECT_TRUE(library_.Take().empty());
  // The handle is still the current BGM here, yet its map entry goes: the protection looks at the
  // current sound of the kind that was passed.
  EXPECT_EQ(MusicFileMap.count("Data/a.ogg"), 0u);
  EXPECT_EQ(manager_.EntryHandle(kSoundKindBgm, 0), bgm);

  manager_.bgmCurrentHandle = 0;
  manager_.ReleaseSoundByHandle(kSoundKindBgm, bgm);
  EXPECT_EQ(library_.Take(),
            (std::vector<std::string>{"stop " + std::to_string(bgm), "delete " + std::to_string(bgm)}));
  EXPECT_EQ(manager_.EntryHandle(kSoundKindBgm, 0), 0);
  // The entry for handle 555 belongs to another sound and stays.
  EXPECT_EQ(MusicFileMap.size(), 1u);
}

TEST_F(SoundEntries, ReleasingARegistrationSlotDropsItsFile) {
  // The first row after the game's own effects, where files registered at run time are kept.
  const int32_t slot = GameRuntimeState.SoundEntryCount[kSoundKindSe];
  SystemDatabase.WriteDatabaseString(kSoundKindSe + 1, slot, 0, "SE/ping.wav");
  manager_.entryTables[kSoundKindSe][slot] = 300;
  // A different handle under the same file name shows that the map is searched by the row's path,
  // with the data folder in front: both 300 and 301 are stopped and deleted.
  SeFileMap["Data/SE/ping.wav"] = 301;
  EXPECT_TRUE(manager_.ReleaseSoundEntry(kSoundKindSe, slot));
  EXPECT_EQ(library_.Take(), (std::vector<std::string>{"stop 300", "delete 300", "stop 301", "delete 301"}));
  EXPECT_TRUE(SeFileMap.empty());
}

TEST_F(SoundEntries, ResetClearsEverythingAndAsksForANewScan) {
  // The scan leaves flags of 1 and -1 behind, so the check of the flags at the end has something
  // to clear. The box for lost.mid is taken away next.
  manager_.ScanSoundEntries();
  TakeErrorBoxes();
  ASSERT_TRUE(manager_.LoadSoundFromSystemDb(kSoundKindBgm, 0));
  manager_.bgmCurrentHandle = manager_.EntryHandle(kSoundKindBgm, 0);
  manager_.bgmFadeCounter = 4;
  manager_.bgsTargetVolume = 30;
  manager_.bgmTempo = 150;
  manager_.currentBgmIsMidi = 1;
  manager_.pendingEffects.push_back({7, 0, 0});
  manager_.replacedPlayingEffects.push_back(8);
  SeFileMap["Data/x.wav"] = 9;
  library_.Take();

  EXPECT_TRUE(manager_.ResetSoundTables());
  EXPECT_EQ(library_.Take().back(), "deleteAll");
  EXPECT_EQ(manager_.EntryHandle(kSoundKindBgm, 0), 0);
  EXPECT_EQ(manager_.bgmCurrentHandle, 0);
  // -1 means no fade is running; 0 would still be a fade with one update to go.
  EXPECT_EQ(manager_.bgmFadeCounter, -1);
  EXPECT_EQ(manager_.bgsTargetVolume, 100);
  EXPECT_EQ(manager_.bgmTempo, 100);
  EXPECT_EQ(manager_.currentBgmIsMidi, 0);
  EXPECT_EQ(manager_.scanned, 0);
  EXPECT_TRUE(manager_.pendingEffects.empty());
  EXPECT_TRUE(manager_.replacedPlayingEffects.empty());
  EXPECT_TRUE(SeFileMap.empty());
  // Holds whether the reset empties the flags or fills them with zeros.
  EXPECT_EQ(std::count(manager_.midiFlags.begin(), manager_.midiFlags.end(), 0),
            static_cast<long>(manager_.midiFlags.size()));
}

// A game packed into Data.zorv: the entry files are read through the library's file layer, which
// finds them inside the archive named after the data folder.
TEST_F(SoundEntries, EntryFilesAreReadFromTheGameArchive) {
  const DxaFixtures::Bytes archive =
      DxaFixtures::ReadFileBytes(DxaFixtures::ArchivePath("combo-key-c-lzhuff.dxa"));
  ASSERT_FALSE(archive.empty());
  // The archive sits beside the data folder and bears its name, which is how a path under Data
  // leads into it.
  ASSERT_TRUE(DxaFixtures::WriteFileBytes(temp_.path().wstring() + L"\\Data.zorv", archive));
  DiVod::Archive_SetExtensionW(L"zorv");
  DiVod::Archive_SetKeyString(nullptr);
  DiVod::Archive_SetFolderFirst(0);
  DiVod::Archive_SetUse(1);

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadSoundFile(DataFolderPath + "Map\\Map001.mps", bytes));
  EXPECT_TRUE(bytes == DxaFixtures::GenBytes(13, 2047));
  // A name the archive does not contain is refused like a missing loose file.
  EXPECT_FALSE(ReadSoundFile(DataFolderPath + "Map\\Map009.mps", bytes));

  SystemDatabase.WriteDatabaseString(kSoundKindBgm + 1, 0, 0, "Map/Map001.mps");
  library_.Take();
  ASSERT_TRUE(manager_.LoadSoundFromSystemDb(kSoundKindBgm, 0));
  // The 2047 bytes are a test pattern and no sound. The recording library does not decode them, so
  // the size shows that the archive's entry was what got loaded.
  EXPECT_EQ(library_.Take(), (std::vector<std::string>{"ignoreLoopTags 0", "storageType 2", "load 2047 3 -1"}));
  EXPECT_TRUE(TakeErrorBoxes().empty());
  // The archive settings belong to the library and not to this fixture, so they are ended here
  // before other tests read loose files.
  DiVod::Archive_TerminateLayer();
}

// Entry files are read whole whatever their size: empty, below, at and past the block the tail
// is read in, and far past it; a missing file is refused and leaves the bytes alone.
TEST_F(SoundEntries, SoundFilesAreReadWhole) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{200003}}) {
    std::vector<uint8_t> written(size);
    // The i / 251 term shifts the pattern as it goes on, so a block that is lost, repeated or
    // swapped changes the bytes. With i * 7 alone they would repeat every 256.
    for (size_t i = 0; i < size; ++i) written[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const std::string path = DataFolderPath + "whole.bin";
    {
      // The inner scope closes the file, which writes out the buffered bytes before ReadSoundFile
      // opens it.
      std::ofstream file(Utf8ToWide(path), std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(written.data()), static_cast<std::streamsize>(size));
    }
    // Old content in the buffer has to be replaced and not added to; for the empty file the result
    // must be empty.
    std::vector<uint8_t> read = {1, 2, 3};
    ASSERT_TRUE(ReadSoundFile(path, read)) << size;
    EXPECT_EQ(read, written) << size;
  }
  std::vector<uint8_t> untouched = {9};
  EXPECT_FALSE(ReadSoundFile(DataFolderPath + "missing.bin", untouched));
  EXPECT_EQ(untouched, std::vector<uint8_t>{9});
}

}  // namespace
