/*
 * Checks what one error report leaves behind: an entry in the log file, text for the debug window,
 * the last error text and one call of the installed presenter. The fixture redirects the file
 * output to a scratch folder and puts a recorder in the presenter's place, so that each result can
 * be read back. Run mode and the reload request decide whether a report happens at all, and the
 * game folder is cut from the lines before they are used.
 */
#include "engine/state/error_report.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine/data/system_calls.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/state/engine_globals.h"
#include "engine/state/runtime_state.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/scratch_files.h"

namespace {

struct Shown {
  std::string line1, line2, line3;
};

// The presenter is a plain function pointer and cannot carry the fixture, so the record is static.
// It outlives each test and has to be cleared in SetUp.
std::vector<Shown>& ShownBoxes() {
  static std::vector<Shown> shown;
  return shown;
}

void RecordBox(const std::string& line1, const std::string& line2, const std::string& line3) {
  ShownBoxes().push_back({line1, line2, line3});
}

// Reports go to a scratch folder (the error log is written in the current folder) and to a
// recording presenter.
class ErrorBoxTest : public ::testing::Test {
 protected:
  // Run mode 1 without a pending reload is a state in which reports are let through; tests of the
  // silent states change it themselves. The location is reset so that no earlier test's position
  // gets into the debug text.
  void SetUp() override {
    GetCurrentDirectoryW(MAX_PATH, previousFolder_);
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.path().c_str()));
    previousPresenter_ = SetErrorBoxPresenter(&RecordBox);
    ShownBoxes().clear();
    GameRuntimeState.RunMode = 1;
    GameRuntimeState.sceneReloadRequest = false;
    GameRuntimeState.lastErrorText.clear();
    DebugLogText.clear();
    DebugWindowRefresh = 0;
    CurrentInterpreter = nullptr;
    CurrentLocation = InterpreterLocation();
    GameFolder = "C:/Games/Quest/";
  }

  void TearDown() override {
    SetErrorBoxPresenter(previousPresenter_);
    // Done before folder_ is destroyed with the fixture, since Windows does not remove a directory
    // that is still a process's current one.
    SetCurrentDirectoryW(previousFolder_);
    GameRuntimeState.RunMode = 0;
  }

  // Reads the file afresh on each call, so it shows everything logged since the test began.
  std::string Log() const { return TestSupport::ReadFileText(folder_.File(L"Game_ErrorLog.txt")); }

 protected:
  // Open to the tests because the last one compares it with the default presenter and installs it
  // again.
  ErrorBoxPresenter previousPresenter_ = nullptr;

 private:
  TestSupport::ScratchFolder folder_{L"error_box"};
  wchar_t previousFolder_[MAX_PATH] = {};
};

TEST_F(ErrorBoxTest, ReportGoesToTheLogTheDebugTextAndTheLastError) {
  // The 3 reappears in the debug text as MapEv3.
  CurrentLocation = {3, -1, 7};
  ShowErrorBox("first", "second", "third");
  EXPECT_EQ(Log(), "first\r\nsecond\r\nthird\r\n--------------------\r\n");
  EXPECT_EQ(LastErrorBoxText(), "first\nsecond\nthird");
  EXPECT_EQ(GameRuntimeState.lastErrorText, "first\nsecond\nthird");
  // The location follows line 3 on its line; without a common event only the map event and the
  // line part.
  EXPECT_EQ(DebugLogText.rfind("first\r\nsecond\r\nthird -->[MapEv3/", 0), 0u);
  EXPECT_EQ(DebugLogText.substr(DebugLogText.size() - 2), "\r\n");
  // 32 is the length of the beginning matched above: 7 for "first" and 8 for "second" with their
  // line ends, then 17 up to the slash. The next line break after it must be the final one, so the
  // location stays on a single line.
  EXPECT_EQ(DebugLogText.find("\r\n", 32), DebugLogText.size() - 2);
  EXPECT_EQ(DebugWindowRefresh, 1);
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].line3, "third");
  // Three empty lines still log three empty lines and the separator, and are shown.
  ShowErrorBox("", "", "");
  // The log is appended to, so the first entry is still in front of the new one, whereas the last
  // error text is replaced.
  EXPECT_EQ(Log(),
            "first\r\nsecond\r\nthird\r\n--------------------\r\n\r\n\r\n\r\n--------------------\r\n");
  EXPECT_EQ(ShownBoxes().size(), 2u);
  EXPECT_EQ(LastErrorBoxText(), "\n\n");
}

TEST_F(ErrorBoxTest, SilentWhileTheGameIsNotRunning) {
  struct Case {
    int32_t runMode;
    bool reloadPending;
    bool reports;
  };
  const Case cases[] = {
      {1, false, true},   {2, false, true}, {0, false, false},
      {-1, false, false}, {1, true, false}, {0, true, false},
  };
  // Run modes 1 and 2 report, 0 and -1 do not, and a pending reload silences even run mode 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.runMode) + (c.reloadPending ? " reload" : ""));
    ShownBoxes().clear();
    DebugLogText.clear();
    GameRuntimeState.lastErrorText = "before";
    // The log grows from case to case, so only a difference from its earlier content shows that
    // this case wrote to it.
    const std::string logBefore = Log();
    GameRuntimeState.RunMode = c.runMode;
    GameRuntimeState.sceneReloadRequest = c.reloadPending;
    EXPECT_EQ(ErrorBoxCanShow(), c.reports);
    ShowErrorBox("report", "", "");
    EXPECT_EQ(Log() != logBefore, c.reports);
    EXPECT_EQ(ShownBoxes().size(), c.reports ? 1u : 0u);
    EXPECT_EQ(DebugLogText.empty(), !c.reports);
    EXPECT_EQ(GameRuntimeState.lastErrorText, c.reports ? "report\n\n" : "before");
    EXPECT_EQ(GameRuntimeState.RunMode, c.runMode);
  }
}

// The folder set in SetUp ends in a slash, which goes with it: "Data/a.png" remains, without a
// leading slash. The comparison is case-sensitive.
TEST_F(ErrorBoxTest, GameFolderIsHiddenFromTheLines) {
  struct Case {
    const char* line1;
    const char* line2;
    const char* line3;
    const char* shown1;
    const char* shown2;
    const char* shown3;
  };
  const Case cases[] = {
      // Line 1 keeps what follows the first occurrence, wherever it is.
      {"C:/Games/Quest/Data/a.png", "", "", "Data/a.png", "", ""},
      {"Missing: C:/Games/Quest/Data/a.png", "", "", "Data/a.png", "", ""},
      {"C:/Games/Quest/x C:/Games/Quest/y", "", "", "x C:/Games/Quest/y", "", ""},
      // Lines 2 and 3 lose it only at their beginning.
      {"", "C:/Games/Quest/Data/b.png", "C:/Games/Quest/c", "", "Data/b.png", "c"},
      {"", "in C:/Games/Quest/Data/b.png", "see C:/Games/Quest/", "", "in C:/Games/Quest/Data/b.png",
       "see C:/Games/Quest/"},
      // Another folder, or one spelt differently, stays.
      {"C:/Games/Other/a.png", "c:/games/quest/b", "", "C:/Games/Other/a.png", "c:/games/quest/b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line1) + "|" + c.line2 + "|" + c.line3);
    ShownBoxes().clear();
    ShowErrorBox(c.line1, c.line2, c.line3);
    ASSERT_EQ(ShownBoxes().size(), 1u);
    EXPECT_EQ(ShownBoxes()[0].line1, c.shown1);
    EXPECT_EQ(ShownBoxes()[0].line2, c.shown2);
    EXPECT_EQ(ShownBoxes()[0].line3, c.shown3);
    EXPECT_EQ(LastErrorBoxText(), std::string(c.shown1) + "\n" + c.shown2 + "\n" + c.shown3);
  }
  // The log holds the lines as shown.
  EXPECT_EQ(Log().rfind("Data/a.png\r\n\r\n\r\n--------------------\r\n", 0), 0u);
}

TEST_F(ErrorBoxTest, UntilTheShellInstallsItsBoxAReportIsASystemMessageBox) {
  // The presenter in force before this case put its recorder in: the lower layers' own default.
  EXPECT_EQ(previousPresenter_, &ShowErrorReportMessageBox);
  SetErrorBoxPresenter(previousPresenter_);
  // Discards boxes recorded earlier, so that the next call returns those of this report alone.
  TestSupport::TakeRecordedMessageBoxes();
  ShowErrorBox("first", "second", "third");
  const std::vector<TestSupport::RecordedMessageBox> boxes = TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"first\nsecond\nthird");
  EXPECT_EQ(boxes[0].type, kMessageBoxOk | kMessageBoxIconError);
  // With the default back in force the fixture's recorder must not have been called as well.
  EXPECT_TRUE(ShownBoxes().empty());
}

}  // namespace
