/*
 * Loads basic game data files into GameBasicData and checks the byte, text and number lists, the
 * corrections made after reading, and what the user is told when something is wrong. Most tests
 * load a prepared file by name; others patch or cut the bytes of such a file and load the result
 * from a temporary folder. A load also changes globals, namely CharsetIndex, the message language
 * and GameEditorVersion, so tests set or check these around it. Message boxes are recorded in two
 * lists, one for system boxes and one for the on-screen error box, and taking a list empties it.
 */
#include "engine/data/game_basic_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/system_calls.h"
#include "tests/engine/data/database_test_support.h"

namespace {

namespace fs = std::filesystem;
using DatabaseTest::DbFixtureRoot;

const std::string kDamagedText =
    "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません";

std::string GamePath(const std::string& name) { return DbFixtureRoot() + "game\\" + name + ".dat"; }

class BasicGameData : public DatabaseTest::DatabaseTestBase {
 protected:
  void SetUp() override {
    DatabaseTest::DatabaseTestBase::SetUp();
    // The member was constructed before SetUp ran, so it has to be built again once the base class
    // has set the language.
    data_ = GameBasicData();  // its default title in the language just set
  }

  // A fresh record per test; the process-wide one is built before any test can set the language.
  GameBasicData data_;

  int32_t Load(const std::string& name, bool report = true) {
    return data_.LoadGameDat(GamePath(name), report);
  }

  int32_t ScreenWidth() const { return data_.Number(kBasicNumberScreenWidth); }
  int32_t ScreenHeight() const { return data_.Number(kBasicNumberScreenHeight); }

  // Loads bytes written to a file of this test's folder.
  int32_t LoadBytes(const std::vector<uint8_t>& bytes) {
    // Repeated calls in one test overwrite the same file. Reporting is on, so any box a load
    // brings up is recorded.
    const fs::path path = temp_.path() / "Game.dat";
    DataTest::WriteBytes(path, bytes);
    return data_.LoadGameDat(DataTest::TextOf(path), true);
  }
};

TEST_F(BasicGameData, DefaultsAreThoseOfANewGame) {
  // Byte 17, the character set, starts as 1; byte 20, the message language, and byte 21, the
  // screen size mode, start as 0. Later tests rely on these when a file lacks them.
  const int8_t bytes[kBasicByteCount] = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                                         0,  1, 0, 0, 1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  EXPECT_EQ(data_.basicBytes, std::vector<int8_t>(std::begin(bytes), std::end(bytes)));
  ASSERT_EQ(data_.basicTexts.size(), 13u);
  EXPECT_EQ(data_.basicTexts[kBasicTextTitle], "新規ゲーム名");
  EXPECT_EQ(data_.basicTexts[1], "0000-0000");
  EXPECT_EQ(data_.basicTexts[12], "");
  const std::vector<int16_t> numbers = {0,  1,  1,  2,  2,     4,   4,   8,   8, 16, 16,
                                        32, 32, 64, 64, 10000, 640, 480, 310, 0, 0};
  ASSERT_EQ(data_.basicNumbers.size(), 22u);
  // The last of the 22 numbers is left out here because the editor version is checked by range
  // below.
  EXPECT_EQ(std::vector<int16_t>(data_.basicNumbers.begin(), data_.basicNumbers.begin() + 21), numbers);
  const int32_t editorVersion = data_.Number(kBasicNumberEditorVersion);
  EXPECT_TRUE(editorVersion < 20000 || editorVersion > 24399);
  // -1 means that no file has been read yet; a load sets 1 for UTF-8 data and 0 for the game code
  // page.
  EXPECT_EQ(data_.utf8Flag, -1);

  // The game-data writer's new game (with only the data version set) holds the same entries.
  GameBasicData written;
  ASSERT_EQ(written.LoadGameDat(GamePath("version_utf8"), true), 1);
  EXPECT_EQ(written.basicBytes, data_.basicBytes);
  // This compares the full list, so it also covers the editor version that the list above leaves
  // out.
  EXPECT_EQ(written.basicNumbers, data_.basicNumbers);
  EXPECT_EQ(written.basicTexts, data_.basicTexts);
}

TEST_F(BasicGameData, ReadsPlainAndScrambledFiles) {
  ASSERT_EQ(Load("plain"), 1);
  EXPECT_EQ(data_.basicTexts[kBasicTextTitle], "Sample Game");
  EXPECT_EQ(data_.basicTexts[3], "MS Gothic");
  EXPECT_EQ(data_.basicTexts[8], "caption");
  EXPECT_EQ(data_.Byte(kBasicByteFrameRate), 30);
  EXPECT_EQ(ScreenWidth(), 800);
  EXPECT_EQ(ScreenHeight(), 600);
  EXPECT_EQ(data_.Number(kBasicNumberDataVersion), 229);
  EXPECT_EQ(data_.utf8Flag, 1);
  // A successful load publishes the editor version in a global; a damaged file sets it to 0.
  EXPECT_EQ(GameEditorVersion, 21050);

  GameBasicData scrambled;
  ASSERT_EQ(scrambled.LoadGameDat(GamePath("scrambled_cp932"), true), 1);
  EXPECT_EQ(scrambled.basicTexts[kBasicTextTitle], "サンプル");
  EXPECT_EQ(scrambled.utf8Flag, 0);
  EXPECT_EQ(scrambled.Number(kBasicNumberScreenWidth), 800);
  // The serial is rebuilt from the bytes the two position tables point at, not the stored text.
  EXPECT_EQ(scrambled.basicTexts[kBasicTextSerial], "hidden");

  GameBasicData serial;
  ASSERT_EQ(serial.LoadGameDat(GamePath("serial"), true), 1);
  EXPECT_EQ(serial.basicTexts[kBasicTextSerial], "serial-text");
  // Covers all three loads above, which ran with reporting on.
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

TEST_F(BasicGameData, CharacterSetByteSetsCharsetAndLanguage) {
  struct Case {
    const char* file;
    int32_t charset;
    int32_t language;
  } cases[] = {
      {"charset_0_english", 1, 1},
      {"charset_1_japanese", 1, 0},
      {"charset_3", 3, 1},
      {"charset_negative", 1, 1},
      // A byte that names no locale entry reads the texts as entry 1; the language still
      // follows the byte as stored.
      {"charset_100", 1, 1},
      {"charset_105", 1, 1},
      {"charset_127", 1, 1},
  };
  for (const Case& c : cases) {
    // 4 and 7 appear in none of the expected results, so a load that leaves either global alone
    // fails the test.
    CharsetIndex = 4;
    SetMessageLanguage(7);
    GameBasicData data;
    EXPECT_EQ(data.LoadGameDat(GamePath(c.file), true), 1) << c.file;
    EXPECT_EQ(CharsetIndex, c.charset) << c.file;
    EXPECT_EQ(GetMessageLanguage(), c.language) << c.file;
    EXPECT_EQ(CurrentDataLocale(), LocaleTable[c.charset]) << c.file;
  }
}

// Byte 17 (read as a signed byte) and byte 20 patched into a file of the game-data writer: below
// 1 and 1 take the language from byte 20, 2 and above give English; the charset index is the
// byte when it names a locale entry, else 1.
TEST_F(BasicGameData, CharacterSetBytePatchedOverItsWholeRange) {
  const std::vector<uint8_t> written = DataTest::ReadBytes(DataTest::PathOf(GamePath("charset_1_japanese")));
  // Header (10 bytes), the byte count, then the bytes: byte n lies at 14 + n.
  ASSERT_GT(written.size(), 14u + kBasicByteCount);
  // Confirms the computed offset before anything is patched: this file is known to store 1 as its
  // character set.
  ASSERT_EQ(written[14 + kBasicByteCharset], 1);
  struct Case {
    uint8_t charsetByte;
    int32_t charset;
    int32_t languageWithByte20Is0;
    // The language and the charset index are decided separately. Byte 7 names no locale entry, so
    // the index falls back to 1, yet the language is English because 7 is above 1. Byte 255 is -1
    // and so leaves the language to byte 20.
    int32_t languageWithByte20Is1;
  } cases[] = {
      {0, 1, 0, 1}, {1, 1, 0, 1},   {3, 3, 1, 1},   {6, 6, 1, 1},
      {7, 1, 1, 1}, {100, 1, 1, 1}, {101, 1, 1, 1}, {255, 1, 0, 1},  // 255 is -1
  };
  for (const Case& c : cases) {
    for (uint8_t languageByte : {0, 1}) {
      std::vector<uint8_t> bytes = written;
      bytes[14 + kBasicByteCharset] = c.charsetByte;
      bytes[14 + kBasicByteMessageLanguage] = languageByte;
      CharsetIndex = 4;
      SetMessageLanguage(7);
      // The braces turn the byte into an int; a uint8_t would be printed as a character.
      ASSERT_EQ(LoadBytes(bytes), 1) << int{c.charsetByte};
      EXPECT_EQ(CharsetIndex, c.charset) << int{c.charsetByte} << " / " << int{languageByte};
      EXPECT_EQ(GetMessageLanguage(), languageByte == 0 ? c.languageWithByte20Is0 : c.languageWithByte20Is1)
          << int{c.charsetByte} << " / " << int{languageByte};
    }
  }
}

TEST_F(BasicGameData, ShorterByteListKeepsTheEntriesItLacks) {
  ASSERT_EQ(Load("twenty_bytes"), 1);
  EXPECT_EQ(data_.basicBytes.size(), 35u);
  // Byte 19 is the last one the file holds and replaces the default 1. Bytes 20 to 34 stay as they
  // were.
  EXPECT_EQ(data_.Byte(19), 2);
  EXPECT_EQ(data_.Byte(20), 0);
  EXPECT_EQ(data_.Byte(22), 1);
  // Byte 21 kept its default 0: the screen follows the tile size 16.
  EXPECT_EQ(ScreenWidth(), 320);
  EXPECT_EQ(ScreenHeight(), 240);

  GameBasicData reloaded;
  ASSERT_EQ(reloaded.LoadGameDat(GamePath("plain"), true), 1);
  // Loading does not reset the record first. The short list overwrites bytes 0 to 19, so byte 21
  // is still the 1 that came from the plain file, and that changes how the screen size is found.
  ASSERT_EQ(reloaded.LoadGameDat(GamePath("twenty_bytes"), true), 1);
  EXPECT_EQ(reloaded.Byte(kBasicByteScreenSizeMode), 1);     // from the previous file
  EXPECT_EQ(reloaded.Number(kBasicNumberScreenWidth), 640);  // the stored number, not the tile size
}

TEST_F(BasicGameData, SizesStepsAndVersionAreCorrected) {
  struct Case {
    const char* file;
    int32_t width, height;
    std::vector<int16_t> steps;  // numbers 1 .. 14
    int32_t dataVersion;
  } cases[] = {
      {"tile_16", 320, 240, {1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64}, 10000},
      {"size_clamp", 1920, 100, {1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64}, 10000},
      {"steps", 640, 480, {1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 1, 64}, 10000},
      {"version_cp932", 640, 480, {1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64}, 229},
      {"version_utf8", 640, 480, {1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64}, 10000},
  };
  for (const Case& c : cases) {
    GameBasicData data;
    ASSERT_EQ(data.LoadGameDat(GamePath(c.file), true), 1) << c.file;
    EXPECT_EQ(data.Number(kBasicNumberScreenWidth), c.width) << c.file;
    EXPECT_EQ(data.Number(kBasicNumberScreenHeight), c.height) << c.file;
    // The range from 1 up to but not including 15 picks the fourteen steps.
    EXPECT_EQ(std::vector<int16_t>(data.basicNumbers.begin() + 1, data.basicNumbers.begin() + 15), c.steps)
        << c.file;
    EXPECT_EQ(data.Number(kBasicNumberDataVersion), c.dataVersion) << c.file;
  }
}

TEST_F(BasicGameData, NewerDataBringsAWarningOnlyWhenReporting) {
  // Newer data is a warning, not a failure: the load returns 1 with or without the box.
  ASSERT_EQ(Load("newer_player"), 1);
  const auto boxes = TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(L"ゲームデータのバージョン:3.11\r\nGame.exeのバージョン:3.10"),
            std::wstring::npos);
  EXPECT_EQ(boxes[0].caption, L"エラー");
  EXPECT_EQ(boxes[0].type, kMessageBoxOk);
  EXPECT_EQ(Load("newer_player", false), 1);
  // Reporting is on again here, so the silence comes from the file's version and not from the
  // flag.
  EXPECT_EQ(Load("plain"), 1);
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

TEST_F(BasicGameData, MissingFileIsReportedOnlyWhenAsked) {
  EXPECT_EQ(Load("absent", false), 0);
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
  EXPECT_EQ(Load("absent", true), 0);
  const auto boxes = TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // Position 0 means that the box text begins with this message; more text may follow it.
  EXPECT_EQ(boxes[0].text.find(Utf8ToWide("基本情報データ " + GamePath("absent") + " が見つかりません。")),
            0u);
  EXPECT_EQ(boxes[0].caption, L"読み込みエラー");
  EXPECT_EQ(boxes[0].type, kMessageBoxOkCancel);
  // A missing file leaves the record as it was, with no encoding decided and the default title in
  // place.
  EXPECT_EQ(data_.utf8Flag, -1);
  EXPECT_EQ(data_.basicTexts[kBasicTextTitle], "新規ゲーム名");
}

TEST_F(BasicGameData, DamagedFilesAreReportedAndStillCorrected) {
  struct Case {
    const char* file;
    int32_t width, height;
  } cases[] = {
      {"closing_c4", 1920, 480},
      {"damaged_with_bad_sizes", 1920, 100},
      {"position_outside", 640, 480},
      {"long_text", 640, 480},  // a text longer than the 512-byte buffer
  };
  for (const Case& c : cases) {
    GameBasicData data;
    // Reporting is off, yet an error box is expected below: the flag silences a missing file but
    // not a damaged one. Although the result is 0, the sizes and steps must already be corrected,
    // since the record can still be used afterwards.
    EXPECT_EQ(data.LoadGameDat(GamePath(c.file), false), 0) << c.file;
    EXPECT_EQ(data.Number(kBasicNumberScreenWidth), c.width) << c.file;
    EXPECT_EQ(data.Number(kBasicNumberScreenHeight), c.height) << c.file;
    for (int32_t step = kBasicNumberFirstStep; step <= kBasicNumberLastStep; ++step)
      EXPECT_GE(data.Number(step), 1);
    // Taking the boxes inside the loop gives each file its own count, so one report too many is
    // tied to the file that caused it.
    const auto reports = TakeErrorBoxes();
    ASSERT_EQ(reports.size(), 1u) << c.file;
    EXPECT_EQ(reports[0].line1, kDamagedText);
    EXPECT_EQ(reports[0].line2, "");
    EXPECT_EQ(reports[0].line3, "");
    EXPECT_EQ(GameEditorVersion, 0) << c.file;
  }
}

TEST_F(BasicGameData, DamageAtStartUpIsShownInASystemBox) {
  // At start-up the on-screen error box is silent; the damage must still be seen.
  GameRuntimeState.RunMode = 0;
  EXPECT_EQ(Load("closing_c4"), 0);
  EXPECT_TRUE(TakeErrorBoxes().empty());
  const auto boxes = TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Utf8ToWide(kDamagedText));
}

TEST_F(BasicGameData, CutAndBadlyCountedFilesFailSafely) {
  const std::vector<uint8_t> whole = DataTest::ReadBytes(DataTest::PathOf(GamePath("plain")));
  ASSERT_GT(whole.size(), 100u);
  // Tries every length from an empty file to one byte short of the whole; each must give 0.
  for (size_t length = 0; length < whole.size(); ++length) {
    // A load keeps whatever its file does not supply, so a fresh record stops one length from
    // affecting the next.
    data_ = GameBasicData();
    EXPECT_EQ(
        LoadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))),
        0)
        << length;
  }
  // The byte count, patched to values no file can hold.
  for (uint32_t count : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u}) {
    std::vector<uint8_t> patched = whole;
    // The count lies at bytes 10 to 13, lowest byte first: 0x7FFFFFFF is stored as FF FF FF 7F.
    // Read as signed numbers the three counts are -1, the largest value and the smallest.
    for (int k = 0; k < 4; ++k) patched[10 + static_cast<size_t>(k)] = static_cast<uint8_t>(count >> (8 * k));
    EXPECT_EQ(LoadBytes(patched), 0) << count;
  }
  // Damage found outside start-up goes to the error box, so no system box may appear even though
  // LoadBytes asks for reports.
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

}  // namespace
