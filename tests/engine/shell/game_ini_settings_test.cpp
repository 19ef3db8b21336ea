/*
 * Checks the reading and writing of Game.ini, from text in memory and from files on disk. A read
 * hands its results back by two routes: five values through pointers, the others in the global
 * GameIni. A write takes the start and frame-skip values as arguments and the rest from GameIni.
 * Because that global outlives a test, the fixture resets it around every case, and loops that
 * read repeatedly reset it themselves.
 */
#include "engine/shell/game_ini_settings.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/text_conversion.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/scratch_files.h"

namespace {

// -99 appears in no expected result, so a value the reader fails to set shows up as a mismatch.
// The member order matters: the case table fills this struct by position.
struct ReadValues {
  int32_t start = -99, softMode = -99, windowMode = -99, soundMode = -99, frameSkip = -99;
};

// Only the five pointer values are returned; everything else the text sets stays in GameIni, where
// the caller must look before resetting it.
ReadValues ReadText(const std::string& text) {
  ReadValues v;
  ReadGameIniText(text, &v.start, &v.softMode, &v.windowMode, &v.soundMode, &v.frameSkip);
  return v;
}

class GameIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameIni = GameIniSettings();
    TestSupport::InstallMessageBoxRecorder();
    // Taking the boxes also empties the record, so a test counts only its own.
    TestSupport::TakeRecordedMessageBoxes();
  }
  void TearDown() override {
    GameIni = GameIniSettings();
    SetMessageLanguage(1);
  }
  TestSupport::ScratchFolder folder_{L"game_ini"};
};

// The last three members are compared with GameIni, the ones in expected with the values returned
// through pointers.
struct ReadCase {
  const char* name;
  std::string text;
  ReadValues expected;
  std::string proxy;
  std::string proxyPort;
  int32_t displayNumber;
};

TEST_F(GameIniTest, ReadsTableOfFiles) {
  // 6000 filler characters and a newline put SoftModeFlag at offset 6001.
  const std::string farKey = std::string(6000, '#') + "\nSoftModeFlag=1\n";
  // A missing key gives its default: 0, 0, 1, 3, 0 in the order of ReadValues. A key that is
  // present but has no number gives 0 instead, so "SEandBGM=-" expects 0 and not 3. Display_Number
  // takes a single digit, hence 12 reads as 1, while WindowModeFlag keeps its minus sign.
  const ReadCase cases[] = {
      {"spaces around =", "Start = 1\r\nFrameSkip =  2\r\n", {1, 0, 1, 3, 2}, "", "", 0},
      {"window mode -1", "WindowModeFlag=-1\r\n", {0, 0, -1, 3, 0}, "", "", 0},
      {"window mode 1 on CR LF", "WindowModeFlag=1\r\nSEandBGM=0\r\n", {0, 0, 1, 0, 0}, "", "", 0},
      {"display 12 reads 1", "Display_Number=12\r\n", {0, 0, 1, 3, 0}, "", "", 1},
      {"comment after SEandBGM", "SEandBGM=2  # 0:x 1:y\r\n", {0, 0, 1, 2, 0}, "", "", 0},
      {"proxy CR LF", "Proxy=proxy.example\r\nProxyPort=8080\r\n", {0, 0, 1, 3, 0},
       "proxy.example", "8080", 0},
      {"proxy LF only", "Proxy=proxy.example\nProxyPort=8080\n", {0, 0, 1, 3, 0}, "proxy.example",
       "8080", 0},
      {"proxy last line", "ProxyPort=8080\r\nProxy=proxy.example", {0, 0, 1, 3, 0},
       "proxy.example", "8080", 0},
      {"port before proxy", "ProxyPort=81\r\nProxy=p\r\n", {0, 0, 1, 3, 0}, "p", "81", 0},
      {"missing keys", "Other=5\r\n", {0, 0, 1, 3, 0}, "", "", 0},
      {"empty file", "", {0, 0, 1, 3, 0}, "", "", 0},
      {"not a number", "Start=x\r\nSEandBGM=-\r\n", {0, 0, 1, 0, 0}, "", "", 0},
      {"key past byte 5000", farKey, {0, 1, 1, 3, 0}, "", "", 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameIni = GameIniSettings();
    // Cases without a Proxy line expect an empty string, which holds only if the reader clears the
    // old value.
    GameIni.Proxy = "stale";
    const ReadValues v = ReadText(c.text);
    EXPECT_EQ(v.start, c.expected.start);
    EXPECT_EQ(v.softMode, c.expected.softMode);
    EXPECT_EQ(v.windowMode, c.expected.windowMode);
    EXPECT_EQ(v.soundMode, c.expected.soundMode);
    EXPECT_EQ(v.frameSkip, c.expected.frameSkip);
    EXPECT_EQ(GameIni.Proxy, c.proxy);
    EXPECT_EQ(GameIni.ProxyPort, c.proxyPort);
    EXPECT_EQ(GameIni.Display_Number, c.displayNumber);
  }
}

TEST_F(GameIniTest, MissingKeysTakeDefaults) {
  // These four start at the opposite of their defaults, so a reader that left missing keys
  // untouched would fail.
  GameIni.ScreenShotFlag = 0;
  GameIni.ClipBoard_Use = 0;
  GameIni.F12_Reset = 0;
  GameIni.MainText_to_ClipBoard = 1;
  ReadText("");
  EXPECT_EQ(GameIni.ScreenShotFlag, 1);
  EXPECT_EQ(GameIni.F12_Reset, 1);
  EXPECT_EQ(GameIni.Old_DirectX_Use, 0);
  EXPECT_EQ(GameIni.ClipBoard_Use, 1);
  EXPECT_EQ(GameIni.MainText_to_ClipBoard, 0);
  EXPECT_EQ(GameIni.SelectedText_to_ClipBoard_F2, 0);
}

TEST_F(GameIniTest, ReadsWholeFileFromDisk) {
  // The keys begin at offset 7002, behind the filler and its CR LF, so a read that stops early
  // misses them.
  std::string text = std::string(7000, ';') + "\r\nStart=1\r\nProxy=host\r\nClipBoard_Use=0\r\n";
  const std::wstring path = folder_.File(L"Game.ini");
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end())));
  ReadValues v;
  ReadGameIniFile(WideToUtf8(path.c_str()), &v.start, &v.softMode, &v.windowMode, &v.soundMode,
                  &v.frameSkip);
  EXPECT_EQ(v.start, 1);
  EXPECT_EQ(GameIni.Proxy, "host");
  EXPECT_EQ(GameIni.ClipBoard_Use, 0);

  // The start value 1 and the proxy "host" are still set from the first read; an absent file must
  // replace them with the defaults.
  ReadGameIniFile(WideToUtf8(folder_.File(L"absent.ini").c_str()), &v.start, &v.softMode,
                  &v.windowMode, &v.soundMode, &v.frameSkip);
  EXPECT_EQ(v.start, 0);
  EXPECT_EQ(v.windowMode, 1);
  EXPECT_EQ(GameIni.Proxy, "");
}

// Apart from F12_Reset and ClipBoard_Use, each value differs from its default, so a key lost
// between writing and reading is noticed.
void SetSample() {
  GameIni.SoftModeFlag = 1;
  GameIni.WindowModeFlag = 0;
  GameIni.SEandBGM = 2;
  GameIni.Proxy = "proxy.example";
  GameIni.ProxyPort = "3128";
  GameIni.ScreenShotFlag = 0;
  GameIni.F12_Reset = 1;
  GameIni.Display_Number = 2;
  GameIni.Old_DirectX_Use = 1;
  GameIni.ClipBoard_Use = 1;
  GameIni.MainText_to_ClipBoard = 1;
  GameIni.SelectedText_to_ClipBoard_F2 = 1;
}

// Start=1 and FrameSkip=0 match the arguments the test passes to the writer; the other values
// match SetSample. Only the SEandBGM remark depends on the language.
std::string ExpectedFile(const std::string& comment) {
  return "Start=1\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\nSEandBGM=2  # " + comment +
         "\r\nFrameSkip=0\r\nProxy=proxy.example\r\nProxyPort=3128\r\nScreenShotFlag=0\r\n"
         "F12_Reset=1\r\nDisplay_Number=2\r\nOld_DirectX_Use=1\r\nClipBoard_Use=1\r\n"
         "MainText_to_ClipBoard=1\r\nSelectedText_to_ClipBoard_F2=1\r\n";
}

TEST_F(GameIniTest, WritesFileByteForByteInBothLanguagesAndReadsItBack) {
  // The remarks are spelled as UTF-8 bytes. The first literal is split before "BGM" because B is a
  // hex digit and would be taken into the escape.
  const struct {
    int32_t language;
    std::string comment;
  } languages[] = {
      {0, "0:SE\xEF\xBD\xA5" "BGM\xE3\x81\xAA\xE3\x81\x97 1:SE\xE3\x81\xAE\xE3\x81\xBF "
          "2:BGM\xE3\x81\xAE\xE3\x81\xBF 3:SE+BGM\xE3\x81\x82\xE3\x82\x8A"},
      {1, "0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON"},
  };
  for (const auto& l : languages) {
    SCOPED_TRACE(l.language);
    SetMessageLanguage(l.language);
    SetSample();
    const std::wstring path = folder_.File(L"Game.ini");
    ASSERT_TRUE(WriteGameIniFile(path, 1, 0));
    EXPECT_EQ(TestSupport::ReadFileText(path), ExpectedFile(l.comment));

    // The copy is needed because the next line wipes GameIni, so that whatever matches afterwards
    // came from the file.
    const GameIniSettings written = GameIni;
    GameIni = GameIniSettings();
    ReadValues v;
    ReadGameIniFile(WideToUtf8(path.c_str()), &v.start, &v.softMode, &v.windowMode, &v.soundMode,
                    &v.frameSkip);
    EXPECT_EQ(v.start, 1);
    EXPECT_EQ(v.softMode, 1);
    EXPECT_EQ(v.windowMode, 0);
    EXPECT_EQ(v.soundMode, 2);
    EXPECT_EQ(v.frameSkip, 0);
    EXPECT_EQ(GameIni.Proxy, written.Proxy);
    EXPECT_EQ(GameIni.ProxyPort, written.ProxyPort);
    EXPECT_EQ(GameIni.ScreenShotFlag, written.ScreenShotFlag);
    EXPECT_EQ(GameIni.F12_Reset, written.F12_Reset);
    EXPECT_EQ(GameIni.Display_Number, written.Display_Number);
    EXPECT_EQ(GameIni.Old_DirectX_Use, written.Old_DirectX_Use);
    EXPECT_EQ(GameIni.ClipBoard_Use, written.ClipBoard_Use);
    EXPECT_EQ(GameIni.MainText_to_ClipBoard, written.MainText_to_ClipBoard);
    EXPECT_EQ(GameIni.SelectedText_to_ClipBoard_F2, written.SelectedText_to_ClipBoard_F2);
  }
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

TEST_F(GameIniTest, ShutdownWritesTheGamesFrameSkip) {
  const std::wstring path = folder_.File(L"Game.ini");
  // 2 differs from the missing-key default of 0, so reading it back proves the argument reached
  // the file.
  ASSERT_TRUE(WriteGameIniFile(path, 0, 2));
  ReadValues v;
  ReadGameIniFile(WideToUtf8(path.c_str()), &v.start, &v.softMode, &v.windowMode, &v.soundMode,
                  &v.frameSkip);
  EXPECT_EQ(v.start, 0);
  EXPECT_EQ(v.frameSkip, 2);
}

TEST_F(GameIniTest, UnwritableFileReportsFailureThroughTheBox) {
  SetMessageLanguage(1);
  // A read-only file: refused on Windows (Wine run as root may still allow it, hence the check).
  const std::wstring readOnly = folder_.File(L"Game.ini");
  ASSERT_TRUE(TestSupport::WriteFileBytes(readOnly, {'S', 't', 'a', 'r', 't', '=', '9'}));
  ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  // Append mode tests for write access without truncating the contents compared at the end.
  FILE* probe = _wfopen(readOnly.c_str(), L"a");
  const bool readOnlyHolds = probe == nullptr;
  if (probe != nullptr) std::fclose(probe);
  // A folder of that name can never be opened for writing.
  const std::wstring folderPath = folder_.File(L"Folder.ini");
  ASSERT_TRUE(CreateDirectoryW(folderPath.c_str(), nullptr));
  std::vector<std::wstring> unwritable = {folderPath};
  if (readOnlyHolds) unwritable.push_back(readOnly);
  for (const std::wstring& path : unwritable) {
    SCOPED_TRACE(WideToUtf8(path.c_str()));
    EXPECT_FALSE(WriteGameIniFile(path, 1, 0));
    // Taken once per path, so each failed write must raise exactly one box.
    const auto boxes = TestSupport::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Could not write to Game.ini.\r\nPlease check the access permissions.");
    EXPECT_EQ(boxes[0].caption, std::wstring(GetMessageTextW(L"書き込みエラー")));
  }
  // Windows refuses to delete a file with the read-only attribute, so it is removed before the
  // test ends.
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
  // The write was tried on this file only if the attribute held; the refusal must leave the old
  // bytes in place.
  if (readOnlyHolds) {
    EXPECT_EQ(TestSupport::ReadFileText(readOnly), "Start=9");
  }
}

}  // namespace
