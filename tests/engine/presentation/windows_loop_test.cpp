// The message and choice windows with the landed interpreter: a Japanese message with three
// choices and their branches, run frame by frame in the scene's order (interpreter, update the
// choice, then the message; draw the message, then the choice) with keys put into the input
// state; the branch that runs sets a variable.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/common_event_list.h"
#include "engine/presentation/choice_window.h"
#include "engine/presentation/message_window.h"
#include "engine/presentation/window_calls.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/engine/presentation/text_renderer_support.h"
#include "tests/support/source_folder.h"

namespace {

using namespace InterpreterHarness;

class WindowsLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildInterpreterWorld();
    SetTextCodeConverter(nullptr);  // the real conversion
    TextRendererTest::InstallFakes();
    WindowCalls calls;
    calls.setBlendMode = [](int32_t, int32_t) { return 0; };
    calls.graphRect = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
      return 0;
    };
    calls.graphStretched = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; };
    calls.playSystemSe = [](int32_t entry) { Sounds().push_back(entry); };
    SetWindowCalls(calls);
    Sounds().clear();
    GameFontHandleCache.ResetFontHandleCache();
    GameFontHandleCache.faceNames.assign(4, "Face");
    GameFontHandleCache.textCodePage = 65001;
    GameSystemState.baseFontSize = 20;
    GameSystemState.messageSpeed = 60;
    GameSystemState.messageValues[0] = 0;
    GameSystemState.windowSettings = {-1, -1, -1, -1, 5, 6, 7};
    GameSystemState.textShadow = 0;
    GameSystemState.initialChoice = 0;
  }
  void TearDown() override {
    CloseChoiceWindow();
    CloseMessageWindow();
    SetWindowCalls({});
    SetTextRendererCalls({});
    SetEngineFontServices({});
    TearDownInterpreterWorld();
  }

  static std::vector<int32_t>& Sounds() {
    static std::vector<int32_t> sounds;
    return sounds;
  }

  void Frame(CommandInterpreter& interpreter) {
    BeginFrame();
    RunInterpreterFrame(interpreter);
    UpdateChoiceWindow();
    UpdateMessageWindow();
    DrawMessageWindow();
    DrawChoiceWindow();
    GameInputState = InputState();
  }

  // Runs frames until the choice shows under its message, moves the cursor down one line and
  // decides: the branch of the second choice sets normal variable 1 to 3, and normal variable 2
  // is set to 1 after the branches.
  void PickTheSecondChoice(CommandInterpreter& interpreter) {
    int32_t frames = 0;
    while (!GameChoiceWindow().showing && frames < 100) {
      Frame(interpreter);
      ++frames;
    }
    ASSERT_TRUE(GameChoiceWindow().showing);
    EXPECT_TRUE(GameMessageWindow().showing) << "the message stays while its choice is up";
    // Eight characters of two units at two units an update, then the choice's gate.
    EXPECT_LE(frames, 12);
    Frame(interpreter);
    EXPECT_EQ(GameRuntimeState.choiceCursorPosition, 0);
    GameInputState.dir4Repeat = 2;
    Frame(interpreter);
    EXPECT_EQ(GameRuntimeState.choiceCursorPosition, 1);
    EXPECT_EQ(Read(Normal(1)), 0) << "no branch runs before the decision";
    GameInputState.buttonPressed[kButtonDecide] = 1;
    Frame(interpreter);
    EXPECT_FALSE(GameChoiceWindow().showing);
    EXPECT_FALSE(GameMessageWindow().showing);
    for (int i = 0; i < 3; ++i) Frame(interpreter);
    EXPECT_EQ(Read(Normal(1)), 3);
    EXPECT_EQ(Read(Normal(2)), 1);
    EXPECT_EQ(Sounds(), (std::vector<int32_t>{6, 5})) << "the cursor sound, then the decide sound";
  }
};

TEST_F(WindowsLoop, TheSecondChoiceRunsItsBranch) {
  // Three choices, not cancellable (cancel bits 1 give -1).
  std::vector<EventCommand> list = {Message("どれにしますか？"), Choices(0x13, {"はい", "いいえ", "たぶん"})};
  for (int32_t number = 2; number <= 4; ++number) {
    list.push_back(CaseHeader(number));
    list.push_back(Set(Normal(1), number, 1));
  }
  list.push_back(BranchEnd());
  list.push_back(Set(Normal(2), 1));
  list.push_back(Command(kEndCommandCode));

  CommandInterpreter interpreter;
  StartOn(interpreter, list);
  PickTheSecondChoice(interpreter);
}

TEST_F(WindowsLoop, TheFixtureCommonEventRunsTheSecondChoicesBranch) {
  // The same event written by the game-data writer (make_window_fixtures.py) and read back.
  const std::string previousDataFolder = DataFolder;
  DataFolder = TestSupport::SourceFolder() + "\\tests\\fixtures\\windows\\Data\\";
  ASSERT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
  DataFolder = previousDataFolder;
  ASSERT_EQ(CommonEventList.size(), 1u);
  ASSERT_EQ(CommonEventList[0].commands.size(), 11u) << "ten commands and the closing one";
  CommandInterpreter interpreter;
  interpreter.StartRun(CommandListRef::CommonEvent(0), -1, 0);
  PickTheSecondChoice(interpreter);
  EXPECT_FALSE(interpreter.commands) << "the event ran to its end";
}

TEST_F(WindowsLoop, AMessageAloneWaitsForDecide) {
  std::vector<EventCommand> list = {Message("こんにちは"), Set(Normal(1), 9), Command(kEndCommandCode)};
  CommandInterpreter interpreter;
  StartOn(interpreter, list);
  for (int i = 0; i < 20; ++i) Frame(interpreter);
  EXPECT_TRUE(GameMessageWindow().allTyped);
  EXPECT_EQ(Read(Normal(1)), 0);
  GameInputState.buttonPressed[kButtonDecide] = 1;
  Frame(interpreter);
  Frame(interpreter);
  EXPECT_EQ(Read(Normal(1)), 9);
}

}  // namespace
