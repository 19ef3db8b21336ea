/*
 * Runs debug text commands through an interpreter and compares the global state they leave behind:
 * the log text, the two watch lists, the refresh mark and the recorded message boxes. A request
 * takes effect in the watch lists first, and later stores made by interpreters then add log lines
 * of their own. The expected log strings include the place of the running command, so the event
 * numbers passed to Run or StartOn and the position of a command in its list are part of each
 * expectation.
 */
#include "engine/interpreter/debug_text_command.h"

#include <gtest/gtest.h>

#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

class DebugTextCommandTest : public InterpreterTest {};

TEST_F(DebugTextCommandTest, AMessageBoxShowsItsTextAndTheLineIsLoggedToo) {
  DebugWindowOpen = 1;
  Run(Program({DebugText("MessageBox:Hello \\self")}), 1, 2);
  const std::vector<TestSupport::RecordedMessageBox> boxes = TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Hello <c:2>");
  EXPECT_EQ(boxes[0].caption, L"Message");
  EXPECT_EQ(boxes[0].type, 0u);
  EXPECT_EQ(DebugLogText, LogText("MessageBox:Hello <c:2> -->[ｺﾓﾝ2/0行]\r\n"));
}

TEST_F(DebugTextCommandTest, APlainTextIsLoggedLineByLineWithItsPlace) {
  LoadTestMap(1, {{4, "", {{0, {}}}}});
  DebugWindowOpen = 1;
  list_ = Program({Comment(), DebugText("first\nsecond")});
  StartOn(interpreter_, list_, 4, -1);
  RunFrames(interpreter_, 1);
  EXPECT_EQ(DebugLogText, LogText("first\r\nsecond -->[MapEv4/1行]\r\n"));
  EXPECT_EQ(DebugWindowRefresh, 1);
}

TEST_F(DebugTextCommandTest, AClosedDebugWindowGetsNoTextButWatchesStillChange) {
  // A single refresh mark is expected after all three commands, and the log stays empty even
  // though both watches are entered.
  Run(Program({DebugText("plain"), DebugText("PictureWatch:ON=12"), DebugText("ValWatch:ON=2000005")}));
  EXPECT_EQ(DebugLogText, LogText(""));
  EXPECT_EQ(PictureWatchList.count(12), 1u);
  EXPECT_EQ(VariableWatchList.count(2000005), 1u);
  EXPECT_EQ(DebugWindowRefresh, 1);
}

TEST_F(DebugTextCommandTest, WatchRequestsSwitchOnOffOrOffWithoutAKeyword) {
  DebugWindowOpen = 1;
  struct Case {
    const char* text;
    int32_t picture;
    bool watched;
    const char* line;
  };
  // The rows build on each other: 12 is switched on and then off, and so is -7. Number reading
  // skips a blank and stops at the first other character, so " -7x" gives -7 and "none" gives 0.
  const Case cases[] = {
      {"PictureWatch:ON=12", 12, true, "# 開始 ﾋﾟｸﾁｬ番号監視 12\r\n"},
      {"PictureWatch:12", 12, false, "# 終了 ﾋﾟｸﾁｬ番号監視 12\r\n"},
      {"PictureWatch:ON= -7x", -7, true, "# 開始 ﾋﾟｸﾁｬ番号監視 -7\r\n"},
      {"PictureWatch:OFF=-7", -7, false, "# 終了 ﾋﾟｸﾁｬ番号監視 -7\r\n"},
      {"PictureWatch:ON=none", 0, true, "# 開始 ﾋﾟｸﾁｬ番号監視 0\r\n"},
  };
  for (const Case& c : cases) {
    DebugLogText.clear();
    Run(Program({DebugText(c.text)}));
    EXPECT_EQ(PictureWatchList.count(c.picture), c.watched ? 1u : 0u) << c.text;
    EXPECT_EQ(DebugLogText, LogText(c.line)) << c.text;
  }
}

TEST_F(DebugTextCommandTest, AWatchedSelfVariableIsLoggedWhenAnyInterpreterStoresIt) {
  DebugWindowOpen = 1;
  // Run as common event 4, the relative number 1600003 means slot 3 of that event: 15000000 + 4 *
  // 100 + 3 = 15000403.
  Run(Program({DebugText("ValWatch:ON=1600003")}), 1, 4);
  EXPECT_EQ(VariableWatchList.count(15000403), 1u);
  EXPECT_EQ(DebugLogText, LogText("# 開始 変数監視=> 15000403\r\n"));

  DebugLogText.clear();
  CommandInterpreter caller;
  const std::vector<EventCommand> list = Program({Comment(), Set(CommonSelfVariableId(4, 3), 99)});
  // This second interpreter runs as common event 1 but stores into event 4's variable, so the
  // logged place names the writer, not the owner.
  StartOn(caller, list, -1, 1);
  RunFrames(caller, 1);
  EXPECT_EQ(DebugLogText, LogText("# ValWatch=>  15000403 = 99\r\n     -->[ｺﾓﾝ1/1行]\r\n"));

  DebugLogText.clear();
  // The store of 5 follows the stop request, so it must add no line after the stop message.
  Run(Program({DebugText("ValWatch:OFF=1600003"), Set(ThisCommonSelf(3), 5)}), 1, 4);
  EXPECT_EQ(VariableWatchList.count(15000403), 0u);
  EXPECT_EQ(DebugLogText, LogText("# 停止 変数監視=> 15000403\r\n"));
}

TEST_F(DebugTextCommandTest, AStringStoreToAWatchedVariableLogsTheText) {
  DebugWindowOpen = 1;
  VariableWatchList[StringVar(3)] = 1;
  CommandInterpreter interpreter;
  interpreter.StoreStringResult(StringVar(3), "abc");
  EXPECT_NE(DebugLogText.find(LogText("# ValWatch=>  3000003 = abc")), std::string::npos);
}

TEST_F(DebugTextCommandTest, WatchingAMapSelfVariableWithoutAMapEventIsReported) {
  Run(Program({DebugText("ValWatch:ON=1100002")}));
  EXPECT_TRUE(VariableWatchList.empty());
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].first.find("=> 1100002"), std::string::npos);
}

}  // namespace
