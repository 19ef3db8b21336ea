/*
 * Runs event commands of code 10001 through the interpreter and checks the sub-commands that
 * restart the program, make folders, take screenshots, copy files and set chip images. The fixture
 * swaps the services for recorders, which append one line of text per call to a shared list, so a
 * test can compare what was asked and in which order. Folders and copies act on real files in a
 * scratch game folder instead. The list, the services and the system state outlive a test, so
 * SetUp resets them and TearDown puts the services back.
 */
#include "engine/interpreter/system_command.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/system_calls.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;
using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

EventCommand System(int32_t sub, const std::string& text = "") { return Command(10001, {sub}, 0, {text}); }

std::vector<unsigned char> SystemBytes(const std::string& text) { return {text.begin(), text.end()}; }

// What the services were asked, in order.
std::vector<std::string>& SystemCalls() {
  // The recorders are free functions without access to the fixture, so the list is a
  // function-local static that they and the tests reach alike.
  static std::vector<std::string> calls;
  return calls;
}
void RecordCloseDebugWindow() { SystemCalls().push_back("close debug window"); }
void RecordRelease() { SystemCalls().push_back("release objects"); }
void RecordDeleteAll() { SystemCalls().push_back("delete handles"); }
void RecordLibraryEnd() { SystemCalls().push_back("library end"); }
void RecordWriteGameIni(int32_t start, int32_t frameSkip) {
  SystemCalls().push_back("Game.ini " + std::to_string(start) + " " + std::to_string(frameSkip));
}
void RecordStart(const std::wstring& program, const std::wstring& parameters) {
  SystemCalls().push_back("start " + std::string(WideToUtf8(program)) + " | " + WideToUtf8(parameters));
}
// Recording the code and returning, instead of ending the process, lets Run come back so that the
// restart test can check the whole sequence.
void RecordEnd(int32_t code) { SystemCalls().push_back("exit " + std::to_string(code)); }
int32_t RecordJpeg(int32_t width, int32_t height, const std::string& file, int32_t quality) {
  SystemCalls().push_back("jpeg " + std::to_string(width) + "x" + std::to_string(height) + " " + file + " " +
                          std::to_string(quality));
  return 0;
}

class SystemCommandTest : public InterpreterTest {
 protected:
  // The base class goes first. The services replaced here are kept in previous_ for TearDown, and
  // the system state and the tile flag start from known values because sub-command 20 changes
  // them.
  void SetUp() override {
    InterpreterTest::SetUp();
    SystemCalls().clear();
    SystemCommandServices services;
    services.closeDebugWindow = &RecordCloseDebugWindow;
    services.releaseProcessObjects = &RecordRelease;
    services.deleteAllHandles = &RecordDeleteAll;
    services.libraryEnd = &RecordLibraryEnd;
    services.writeGameIni = &RecordWriteGameIni;
    services.startProgram = &RecordStart;
    services.endProcess = &RecordEnd;
    services.saveScreenJpeg = &RecordJpeg;
    previous_ = SetSystemCommandServices(services);
    GameSystemState = SystemState();
    GameRuntimeState.tileImagesChanged = false;
  }
  void TearDown() override {
    SetSystemCommandServices(previous_);
    GameSystemState = SystemState();
    InterpreterTest::TearDown();
  }

  std::wstring File(const std::string& name) const { return folder_.File(Utf8ToWide(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

  ScratchGameFolder folder_{L"system_command"};
  SystemCommandServices previous_;
};

TEST_F(SystemCommandTest, PathsOutsideTheGameFolderAreRefusedWithTheFolderReport) {
  WriteFileBytes(File("a.txt"), SystemBytes("source"));
  // "Save/../../out" steps into a folder and then out past the game folder, so a check of the
  // first characters alone would miss it. "./here" stays inside and is refused all the same, as
  // the report's text says.
  const std::string refused[] = {"../out",         "/root",  "\\root", "C:\\out",
                                 "Save/../../out", "./here", "%TEMP%"};
  for (const std::string& path : refused) {
    Errors().clear();
    SystemCalls().clear();
    // A path is tried in four roles: new folder, screenshot, copy destination and copy source.
    // That gives four reports in program order, and the screenshot's report carries the added
    // .jpg.
    Run(Program({System(16, path), System(17, path + ".jpg"), System(18, "a.txt>>" + path),
                 System(18, path + ">>b.txt")}));
    ASSERT_EQ(Errors().size(), 4u) << path;
    EXPECT_EQ(Errors()[0].first, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)") << path;
    EXPECT_EQ(Errors()[0].second, path);
    EXPECT_EQ(Errors()[1].second, path + ".jpg");
    EXPECT_EQ(Errors()[2].second, path);
    EXPECT_EQ(Errors()[3].second, path);
    EXPECT_TRUE(SystemCalls().empty()) << "no screenshot for " << path;
  }
  EXPECT_FALSE(Exists("b.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder_.path() + L"\\..\\out"));
}

TEST_F(SystemCommandTest, FoldersAndScreenshotsInsideTheGameFolder) {
  // The second request for the same folder must pass silently. The recorder writes no image, so
  // the screenshot is checked by its log line and not on disk.
  Run(Program({System(16, "Shots"), System(16, "Shots"), System(17, "Shots/one.jpg")}));
  EXPECT_TRUE(std::filesystem::is_directory(File("Shots")));
  EXPECT_TRUE(Errors().empty()) << "an existing folder is no error";
  ASSERT_EQ(SystemCalls().size(), 1u);
  // The command gives only the file name; the size 640x480 and the quality 95 are filled in by the
  // code under test.
  EXPECT_EQ(SystemCalls()[0], "jpeg 640x480 Shots/one.jpg 95");
}

TEST_F(SystemCommandTest, ACopyReplacesItsDestinationOnlyWithAWholeCopy) {
  WriteFileBytes(File("a.txt"), SystemBytes("new text"));
  WriteFileBytes(File("b.txt"), SystemBytes("old text"));
  Run(Program({System(18, "a.txt>>b.txt")}));
  EXPECT_EQ(ReadFileBytes(File("b.txt")), SystemBytes("new text"));

  struct Case {
    const char* name;
    std::string text;
  };
  // Each text names a copy that can't be done, and b.txt must still hold the text of the first
  // copy. Windows file names ignore case, so B.TXT and b.txt are one file, and opening it for
  // writing first would empty the source.
  const Case kept[] = {
      {"a missing source", "missing.txt>>b.txt"},
      {"the destination itself", "b.txt>>b.txt"},
      {"the destination by another spelling", "B.TXT>>b.txt"},
      {"a folder as the source", "Sub>>b.txt"},
  };
  std::filesystem::create_directory(File("Sub"));
  for (const Case& c : kept) {
    Run(Program({System(18, c.text)}));
    EXPECT_EQ(ReadFileBytes(File("b.txt")), SystemBytes("new text")) << c.name;
  }
  EXPECT_TRUE(Errors().empty());
  // Nothing of the copy is left beside the destination.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    (void)entry;
    ++entries;
  }
  // The three entries are a.txt, b.txt and the folder Sub; a temporary file left by a copy would
  // make a fourth.
  EXPECT_EQ(entries, 3u);
}

TEST_F(SystemCommandTest, ACopyWithoutItsSeparatorIsReported) {
  Run(Program({Comment(), System(18, "a.txt b.txt")}), 1, 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "[Copy Error] Not found \">>\"");
  EXPECT_NE(Errors()[0].second.find("1"), std::string::npos) << "the location names the line";
  EXPECT_EQ(Errors()[0].third, "");
}

TEST_F(SystemCommandTest, ChipImageSettingsAreParsed) {
  struct Case {
    const char* name;
    std::string text;
    bool found;
    ChipImageSetting expected;
  };
  // The form is file=>chip,x,y/frames,wait. With "5" alone there is no separator to move past, so
  // chip, x and y all read 5, while frames and wait fall back to 1. In "a=>b=>2" the numbers start
  // at "b", which is no digit, so chip, x and y are 0.
  const Case cases[] = {
      {"a full setting", "Tiles/Water.png=>12,-4,8/3,10", true, {"Tiles/Water.png", 12, -4, 8, 3, 10}},
      {"blanks and signs before the numbers", "w.png=> +7, -2 ,  3 /2,5x", true, {"w.png", 7, -2, 3, 2, 5}},
      {"a number alone is read again as x and y", "w.png=>5", true, {"w.png", 5, 5, 5, 1, 1}},
      {"frame count 0 and a negative wait give 1", "w.png=>5,1,2/0,-4", true, {"w.png", 5, 1, 2, 1, 1}},
      {"chip 0", "w.png=>0,1,2/3,4", true, {"w.png", 0, 1, 2, 3, 4}},
      {"the first arrow splits", "a=>b=>2", true, {"a", 0, 0, 0, 1, 1}},
      {"no arrow", "w.png>5", false, {}},
      {"RESET in another case", "reset", false, {}},
  };
  for (const Case& c : cases) {
    ChipImageSetting setting;
    ASSERT_EQ(ParseChipImageSetting(c.text, setting), c.found) << c.name;
    if (!c.found) continue;
    EXPECT_EQ(setting.file, c.expected.file) << c.name;
    EXPECT_EQ(setting.chip, c.expected.chip) << c.name;
    EXPECT_EQ(setting.x, c.expected.x) << c.name;
    EXPECT_EQ(setting.y, c.expected.y) << c.name;
    EXPECT_EQ(setting.frames, c.expected.frames) << c.name;
    EXPECT_EQ(setting.wait, c.expected.wait) << c.name;
  }
}

TEST_F(SystemCommandTest, ChipImageSettingsFillTheListsAndRESETEmptiesThem) {
  Run(Program({System(20, "Tiles/Water.png=>3,1,2/4,5")}));
  const SystemState& state = GameSystemState;
  // Chip 3 is stored at index 4, chip + 1, so the lists need 3 + 2 = 5 entries.
  ASSERT_EQ(state.mapSettingFileNames.size(), 5u) << "grown to chip + 2 entries";
  EXPECT_EQ(state.mapSettingFileNames[4], "Tiles/Water.png");
  EXPECT_EQ(state.mapSettingOffsetsX[4], 1);
  EXPECT_EQ(state.mapSettingOffsetsY[4], 2);
  EXPECT_EQ(state.mapSettingFrameCounts[4], 4);
  EXPECT_EQ(state.mapSettingFrameIntervals[4], 5);
  EXPECT_EQ(state.mapSettingFrameIntervals.size(), 5u);
  EXPECT_TRUE(GameRuntimeState.tileImagesChanged);

  GameRuntimeState.tileImagesChanged = false;
  Run(Program({System(20, "Other.png=>0,1,2/4,5")}));
  EXPECT_FALSE(GameRuntimeState.tileImagesChanged) << "chip 0 changes nothing";
  EXPECT_EQ(state.mapSettingFileNames.size(), 5u);

  // The match with RESET is case-sensitive: "Reset" is taken for a setting without an arrow and
  // reported.
  Run(Program({System(20, "Reset")}));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "[MapSetting Error] Not found \"=>\"");

  Run(Program({System(20, "RESET")}));
  EXPECT_TRUE(state.mapSettingFileNames.empty());
  EXPECT_TRUE(state.mapSettingOffsetsX.empty());
  EXPECT_TRUE(state.mapSettingFrameIntervals.empty());
  EXPECT_FALSE(GameRuntimeState.tileImagesChanged) << "RESET asks for no refresh";
}

TEST_F(SystemCommandTest, AChipBeyondTheLargestATilesetHoldsIsRefused) {
  Run(Program({System(20, "w.png=>" + std::to_string(kLargestChipImageNumber) + ",0,0/1,1")}));
  EXPECT_EQ(GameSystemState.mapSettingFileNames.size(), static_cast<size_t>(kLargestChipImageNumber) + 2);
  GameSystemState = SystemState();
  // The lists start empty, so growth would show. 2147483647 is the largest int32_t, so chip + 2
  // would overflow in 32 bits, and 99999999999 doesn't fit in one at all.
  for (const char* chip : {"100032", "2147483647", "99999999999"}) {
    Run(Program({System(20, std::string("w.png=>") + chip + ",0,0/1,1")}));
    EXPECT_TRUE(GameSystemState.mapSettingFileNames.empty()) << chip;
  }
  EXPECT_TRUE(Errors().empty()) << "reported only in test play";
  TestPlayFlag = 1;
  // The refusal speaks the game's language.
  const std::string largest = std::to_string(kLargestChipImageNumber);
  const struct {
    int32_t language;
    std::string text;
  } languages[] = {{0, "[MapSetting Error] " + largest + " を超えるチップ番号です: 2147483647"},
                   {1, "[MapSetting Error] Chip number beyond " + largest + ": 2147483647"}};
  const int32_t previous = GetMessageLanguage();
  for (const auto& l : languages) {
    SetMessageLanguage(l.language);
    Errors().clear();
    Run(Program({System(20, "w.png=>2147483647")}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, l.text);
  }
  SetMessageLanguage(previous);
}

TEST_F(SystemCommandTest, RestartEndsEverythingInOrderAndStartsTheProgramAgain) {
  DebugWindowOpen = 1;
  GameSystemState.frameSkipSetting = 2;
  CommandLineText = "Test_Of_Main extra";
  Run(Program({System(14)}));
  const std::string program = WideToUtf8(SystemExecutablePath());
  // The order matters: the debug window, objects and handles go before the library ends, Game.ini
  // is written before the new program starts, and the exit comes last. The 2 in "Game.ini 0 2" is
  // the frame skip setting made above.
  const std::vector<std::string> expected = {"close debug window",
                                             "release objects",
                                             "delete handles",
                                             "library end",
                                             "Game.ini 0 2",
                                             "start " + program + " | Test_Of_Main extra",
                                             "exit 0"};
  EXPECT_EQ(SystemCalls(), expected);
  EXPECT_TRUE(folder_.IsCurrent()) << "the game folder is current";
  CommandLineText.clear();
}

TEST_F(SystemCommandTest, OtherSubCommandsDoNothing) {
  // These are 0 and numbers beside the handled ones, plus -14 to show that the sign counts. The
  // text is a valid chip setting, so a number wrongly routed to 20 would fill the lists.
  for (int32_t sub : {0, 13, 15, 19, 21, -14}) Run(Program({System(sub, "x=>5")}));
  EXPECT_TRUE(SystemCalls().empty());
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(GameSystemState.mapSettingFileNames.empty());
}

}  // namespace
